/*
 * Runs a program through the shell and reports its exit status, and finds the running binary's
 * folder through /proc, as Linux offers it.
 */
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds \' and reopens: it's
  // becomes 'it'\''s'.
  for (char c : text) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

int RunWithRedirection(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& workDir, const std::filesystem::path& outFile,
                       const std::filesystem::path& errFile) {
  std::string command = "cd " + Quote(workDir.string()) + " && " + Quote(program.string());
  for (const std::string& argument : arguments) command += " " + Quote(argument);
  command += " </dev/null >" + Quote(outFile.string()) + " 2>" + Quote(errFile.string());
  const int raw = std::system(command.c_str());
  // -1 means no exit status: system failed or the shell did not exit normally.
  if (raw == -1 || !WIFEXITED(raw)) return -1;
  return WEXITSTATUS(raw);
}

std::filesystem::path TestProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }
