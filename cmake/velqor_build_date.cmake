# Writes the source that holds the program's build date, at every build:
#   cmake -DOUTPUT=<file.cc> -P velqor_build_date.cmake
# The file is rewritten only when its text changes, so a build in the same
# second as the last one recompiles nothing. Runs on the build host for the
# native and the cross build alike.
if(NOT OUTPUT)
  message(FATAL_ERROR "velqor_build_date.cmake needs -DOUTPUT=<file>")
endif()
string(TIMESTAMP VELQOR_BUILD_DATE "%a %d %b %Y %H:%M:%S +0000" UTC)
set(text "// Written at every build by cmake/velqor_build_date.cmake; not kept in the sources.
#include \"oBuildDate.hh\"

const char* Velqor_BuildDate() { return \"${VELQOR_BUILD_DATE}\"; }
")
set(previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
