/*
 * Sets up the output folder and log of a run and connects that log to the message sink. The
 * constructor checks the root name, creates the folder, opens the log and registers itself last;
 * each step reports failure by a non-zero return, which the constructor turns into the end of the
 * process. The context and time blocks go straight to the log stream, past the sink and its lock.
 * The destructor closes the log and withdraws the registration.
 */
#include "oOutputManager.hh"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "oMessage.hh"
#include "oOutputNames.hh"
#include "oPlatform.hh"

oOutputManager* oOutputManager::mp_Instance = nullptr;

namespace {

const char kReservedRoot[] = "___NO_LOG___";

// The constructor's own error lines reach the console only, before the
// process ends.
[[noreturn]] void FailConstruction(const std::string& line) {
  ConsoleErr(line + "\n");
  std::exit(1);
}

}  // namespace

oOutputManager::oOutputManager(const std::string& outputRoot, int verboseLevel)
    : rootName(outputRoot), verbose(verboseLevel) {
  if (rootName.empty()) FailConstruction("***** oOutputManager::Constructor() -> Root name is empty !");
  // The reserved root creates no folder and opens no file, yet mp_Instance is still set. The first
  // write to the unopened stream puts it in a failed state, after which the sink skips it.
  if (rootName == kReservedRoot) {
    Register();
    return;
  }
  // The root names both the folder and the files in it, so "a/b" would put the log at
  // "a/b/a/b.log", in a folder that is never created.
  if (rootName.find_first_of("/\\") != std::string::npos)
    FailConstruction("***** oOutputManager::Constructor() -> Output root name must not contain any '/' or '\\' !");
  if (InitOutputDirectory() != 0)
    FailConstruction("***** oOutputManager::Constructor() -> Failed to initialize output directory !");
  // InitLogFile refuses to run until InitOutputDirectory has set isDirectoryReady, so these two
  // steps cannot be swapped.
  if (InitLogFile() != 0) FailConstruction("***** oOutputManager::Constructor() -> Failed to initialize log file !");
  Register();
}

void oOutputManager::Register() {
  mp_Instance = this;
  // The sink keeps a plain pointer to this object's stream, which is why the destructor has to
  // take it back.
  SetMessageLog(&logStream);
}

oOutputManager::~oOutputManager() {
  if (verbose > 2) ConsoleOut("oOutputManager::Destructor() -> Destroy\n");
  if (IsLogUsable()) logStream.close();
  // If a later manager has registered since, its registration is left in place.
  if (mp_Instance == this) {
    mp_Instance = nullptr;
    SetMessageLog(nullptr);
  }
}

int oOutputManager::InitOutputDirectory() {
  const std::filesystem::path folder(OutputFolderName(pathPrefix, rootName));
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // A folder that already exists is no error and is reused with its contents.
  if (error || !std::filesystem::is_directory(folder, error)) {
    ConsoleErr("***** oOutputManager::InitOutputDirectory() -> Failed to correctly create the output directory '" +
               OutputFolderName(pathPrefix, rootName) + "' !\n");
    return 1;
  }
  isDirectoryReady = true;
  return 0;
}

int oOutputManager::InitLogFile() {
  if (!isDirectoryReady) {
    ConsoleErr("***** oOutputManager::InitLogFile() -> Output directory '" +
               OutputFolderName(pathPrefix, rootName) + "' is not valid !\n");
    return 1;
  }
  const std::string logPath = LogFileName(pathPrefix, rootName);
  // An earlier log of the same root is emptied.
  logStream.open(logPath, std::ios::out | std::ios::trunc);
  if (logStream.fail()) {
    ConsoleErr("***** oOutputManager::InitLogFile() -> Failed to create log file '" + logPath + "' !\n");
    return 1;
  }
  return 0;
}

int oOutputManager::LogCommandLine(int argc, char** argv) {
  if (!IsLogUsable()) return 1;
  const std::string rule(98, '=');
  std::string arguments;
  for (int i = 0; i < argc; ++i) arguments += std::string(argv[i]) + " ";
  const std::string lines[] = {
      rule,
      std::string(38, ' ') + "COMMAND LINE CONTEXT",
      rule,
      arguments,
      "Date of execution (since Epoch): " + std::to_string(Platform_CurrentTime()),
      "Code precision in bytes: " + std::to_string(sizeof(float)),
      rule,
  };
  // Failures during these writes do not change the return value; they show afterwards through
  // IsLogUsable and HasLostLogLines.
  for (const std::string& line : lines) logStream << line << std::endl;
  return 0;
}

int oOutputManager::LogCPUTime() {
  if (!IsLogUsable()) return 1;
  const std::string rule = "=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=";
  logStream << rule << std::endl;
  logStream << "Current CPU time: " << std::to_string(Platform_CurrentTime()) << std::endl;
  logStream << rule << std::endl;
  return 0;
}
