#ifndef VELQOR_FRAME_OOUTPUTMANAGER_HH
#define VELQOR_FRAME_OOUTPUTMANAGER_HH

#include <fstream>
#include <string>

// The one output manager of a run: creates the output folder ROOT/ and the
// log ROOT/ROOT.log, registers itself in mp_Instance (where the conversion
// finds it) and its log with the message sink (SetMessageLog), and writes the
// COMMAND LINE CONTEXT block.
// The constructor ends the process with exit status 1 on any failure.
class oOutputManager {
 public:
  oOutputManager(const std::string& outputRoot, int verbose);
  ~oOutputManager();
  oOutputManager(const oOutputManager&) = delete;
  oOutputManager& operator=(const oOutputManager&) = delete;

  int InitOutputDirectory();
  int InitLogFile();
  int LogCommandLine(int argc, char** argv);
  int LogCPUTime();

  const std::string& GetRootName() const { return rootName; }
  const std::string& GetPathPrefix() const { return pathPrefix; }
  std::ofstream& GetLogStream() { return logStream; }
  // The log-copy condition for this manager's stream.
  bool IsLogUsable() const { return !logStream.fail() && !logStream.bad(); }
  // An opened log that a write failed on: lines after that failure are missing
  // from it. Never true for the reserved root, whose log is never opened.
  bool HasLostLogLines() const { return logStream.is_open() && !IsLogUsable(); }

  static oOutputManager* mp_Instance;

 private:
  // Becomes the process's output manager: mp_Instance, and the log of the
  // message sink.
  void Register();

  std::ofstream logStream;
  bool isDirectoryReady = false;
  std::string rootName;
  std::string pathPrefix;
  int verbose = 0;
};

#endif
