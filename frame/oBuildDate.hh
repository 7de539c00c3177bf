#ifndef VELQOR_FRAME_OBUILDDATE_HH
#define VELQOR_FRAME_OBUILDDATE_HH

// The date and time at which this program was built, in UTC, as the help page
// shows it: "Wed 05 Mar 2025 14:03:09 +0000". The defining source is written
// at every build (cmake/velqor_build_date.cmake), not at configure time.
const char* Velqor_BuildDate();

#endif
