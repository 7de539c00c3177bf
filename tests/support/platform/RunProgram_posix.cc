#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "oRunProgram.hh"

namespace {

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

int RunWithRedirection(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& workDir, const ProgramLimits& limits,
                       const std::filesystem::path& outFile, const std::filesystem::path& errFile) {
  std::string command = "cd " + Quote(workDir.string()) + " && ";
  // The shell's ulimit sets the soft and the hard limit, for the program only.
  if (limits.openFiles >= 0) command += "ulimit -n " + std::to_string(limits.openFiles) + " && ";
  command += Quote(program.string());
  for (const std::string& argument : arguments) command += " " + Quote(argument);
  command += " </dev/null >" + Quote(outFile.string()) + " 2>" + Quote(errFile.string());
  const int raw = std::system(command.c_str());
  if (raw == -1 || !WIFEXITED(raw)) return -1;
  return WEXITSTATUS(raw);
}

std::filesystem::path TestProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

bool HasOpenFileLimit() { return true; }

bool CanSetOpenFileLimit(long openFiles) {
  rlimit current = {};
  if (openFiles < 0 || getrlimit(RLIMIT_NOFILE, &current) != 0) return false;
  // Root may raise the hard limit; anyone else only up to it.
  return geteuid() == 0 || current.rlim_max == RLIM_INFINITY || static_cast<rlim_t>(openFiles) <= current.rlim_max;
}
