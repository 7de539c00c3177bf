#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "oRunProgram.hh"

namespace {

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Windows has no limit of open files per process to set, and it commits every
// allocation against its memory and page file, so no address-space limit is
// needed to refuse what it does not have: the limits are not used.
int RunWithRedirection(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& workDir, const ProgramLimits&,
                       const std::filesystem::path& outFile, const std::filesystem::path& errFile) {
  // cmd.exe strips one outer pair of quotes from a /c line that begins with
  // one; the extra pair keeps ours intact.
  std::string command = "\"cd /d " + Quote(workDir.string()) + " && " + Quote(program.string());
  for (const std::string& argument : arguments) command += " " + Quote(argument);
  command += " <NUL >" + Quote(outFile.string()) + " 2>" + Quote(errFile.string()) + "\"";
  // Under Wine, cmd.exe now and then fails to start a program that is there
  // ("Can't recognize ... as an internal or external command", status 9009,
  // which the converter itself never returns): such a start is tried again.
  const int kNotStarted = 9009;
  int status = kNotStarted;
  for (int attempt = 0; attempt < 3 && status == kNotStarted; ++attempt) status = std::system(command.c_str());
  return status;
}

std::filesystem::path TestProgramFolder() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, length)).parent_path();
}

bool HasOpenFileLimit() { return false; }

bool CanSetOpenFileLimit(long) { return false; }

// Windows sets no limit of threads per user or per process: memory alone
// bounds them, which starting them finds.
std::string TaskLimitBelow(long) { return ""; }
