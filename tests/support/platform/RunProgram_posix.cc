#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "oRunProgram.hh"

namespace {

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds \' and reopens: it's
  // becomes 'it'\''s'.
  for (char c : text) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The number a cgroup file holds; -1 for "max", or when it cannot be read.
long CgroupNumber(const std::filesystem::path& file) {
  std::ifstream in(file);
  long number = -1;
  if (!(in >> number)) return -1;
  return number;
}

// The tasks that one pids cgroup still admits; -1 where it sets no limit.
long TaskRoomOf(const std::filesystem::path& group) {
  const long most = CgroupNumber(group / "pids.max");
  if (most < 0) return -1;
  const long current = CgroupNumber(group / "pids.current");
  return current < 0 ? most : most - current;
}

long SmallerRoom(long a, long b) { return a < 0 ? b : (b < 0 || a < b) ? a : b; }

// Where a line of /proc/self/cgroup places this process in a pids
// hierarchy: "0::/path" (cgroup v2) or "N:...,pids,...:/path" (cgroup v1).
struct PidsCgroup {
  // Empty for a line of another v1 controller.
  std::filesystem::path mount;
  std::filesystem::path group;
};

PidsCgroup PidsCgroupOf(const std::string& line) {
  const std::size_t first = line.find(':');
  const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
  if (second == std::string::npos) return {};
  const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
  std::string mount;
  if (controllers == ",,") mount = "/sys/fs/cgroup";
  if (controllers.find(",pids,") != std::string::npos) mount = "/sys/fs/cgroup/pids";
  if (mount.empty()) return {};
  const std::string path = line.substr(second + 1);
  return {mount, path == "/" ? mount : mount + path};
}

// The tasks that this process's pids cgroups and their ancestors still
// admit (a container's process limit); -1 where none sets a limit.
long CgroupTaskRoom() {
  std::ifstream membership("/proc/self/cgroup");
  long room = -1;
  std::string line;
  while (std::getline(membership, line)) {
    const PidsCgroup place = PidsCgroupOf(line);
    if (place.mount.empty()) continue;
    for (std::filesystem::path group = place.group; group.has_relative_path(); group = group.parent_path()) {
      room = SmallerRoom(room, TaskRoomOf(group));
      if (group == place.mount) break;
    }
  }
  return room;
}

// Under strict accounting (vm.overcommit_memory=2) the stack of every thread
// is committed when the thread is made: the KiB that can still be committed,
// -1 under the other settings.
long CommitRoomKiB() {
  std::ifstream setting("/proc/sys/vm/overcommit_memory");
  int mode = -1;
  if (!(setting >> mode) || mode != 2) return -1;
  std::ifstream info("/proc/meminfo");
  long limit = -1;
  long committed = -1;
  std::string key;
  long value = 0;
  std::string unit;
  while (info >> key >> value) {
    std::getline(info, unit);
    if (key == "CommitLimit:") limit = value;
    if (key == "Committed_AS:") committed = value;
  }
  return limit < 0 || committed < 0 ? -1 : limit - committed;
}

// The stack that each new thread gets: the soft RLIMIT_STACK (glibc takes
// 2 MiB where it is unlimited).
long ThreadStackKiB() {
  rlimit stack = {};
  if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY) return 2048;
  return static_cast<long>(stack.rlim_cur / 1024);
}

}  // namespace

int RunWithRedirection(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& workDir, const ProgramLimits& limits,
                       const std::filesystem::path& outFile, const std::filesystem::path& errFile) {
  std::string command = "cd " + Quote(workDir.string()) + " && ";
  // The shell's ulimit sets the soft and the hard limit, for the program only.
  if (limits.openFiles >= 0) command += "ulimit -n " + std::to_string(limits.openFiles) + " && ";
  if (limits.addressSpaceKiB >= 0) command += "ulimit -v " + std::to_string(limits.addressSpaceKiB) + " && ";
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

// The kernel counts the tasks of every user but root against RLIMIT_NPROC.
// Under strict accounting the threads' stacks are committed memory.
std::string TaskLimitBelow(long count) {
  rlimit tasks = {};
  if (getuid() != 0 && getrlimit(RLIMIT_NPROC, &tasks) == 0 && tasks.rlim_cur != RLIM_INFINITY &&
      tasks.rlim_cur < static_cast<rlim_t>(count))
    return "the tasks of this user are limited to " + std::to_string(tasks.rlim_cur) + " (RLIMIT_NPROC, ulimit -u)";
  const long room = CgroupTaskRoom();
  if (room >= 0 && room < count)
    return "the process limit of this container (pids cgroup) admits only " + std::to_string(room) + " more tasks";
  // Found without starting the threads: their stacks would take the memory
  // that the tests running beside this one need.
  const long commitKiB = CommitRoomKiB();
  const long stacksKiB = count * ThreadStackKiB();
  if (commitKiB >= 0 && commitKiB < stacksKiB)
    return "the system commits memory strictly (vm.overcommit_memory=2) and can commit " +
           std::to_string(commitKiB / 1024) + " MiB more, while the stacks of the threads take " +
           std::to_string(stacksKiB / 1024) + " MiB";
  return "";
}
