#ifndef VELQOR_TESTS_ORUNPROGRAM_HH
#define VELQOR_TESTS_ORUNPROGRAM_HH

#include <filesystem>
#include <string>
#include <vector>

#include "VelqorTestSupport.hh"

// Runs a program built beside the test binary (velqor_converter, our tools) as
// a real process in `workDir`, capturing its exit status and both console
// streams byte for byte.
struct ProgramResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Limits of the system that the program is run under; a negative value
// leaves the limit as the test program has it.
struct ProgramLimits {
  // Files the program may hold open at once (RLIMIT_NOFILE, soft and hard).
  // Used only where HasOpenFileLimit() is true.
  long openFiles = -1;
  // Address space of the program in KiB (RLIMIT_AS, soft and hard), so that
  // memory beyond it is refused even where the system promises more than it
  // has (vm.overcommit_memory=1) or has that much. POSIX only: Windows
  // commits every allocation against its memory and page file, and its
  // RunProgram leaves this unused.
  long addressSpaceKiB = -1;
};

// Path of a program of this build ("velqor_converter", "velqor_make_acquisition").
std::filesystem::path BuiltProgram(const std::string& name);
ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workDir);
ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workDir, const ProgramLimits& limits);

// Whether the platform gives each process a limit of open files that a test
// can set (RLIMIT_NOFILE on POSIX). Windows has none: its C runtime's fixed
// number of streams bounds the files a program opens through it instead.
bool HasOpenFileLimit();
// Whether this test program may run a program under a limit of `openFiles`
// open files (above the hard limit only as root).
bool CanSetOpenFileLimit(long openFiles);

// Why a program run here could not start `count` threads at once; empty when
// it could. The program inherits this test program's limits: the tasks of a
// user other than root (RLIMIT_NPROC, `ulimit -u`), the process limit of a
// container (the pids cgroup), and the memory of the threads' stacks: under
// strict accounting (vm.overcommit_memory=2) what can still be committed,
// otherwise what this test program finds by starting `count` threads itself
// and ending them. A limit found below `count` is reported without starting
// any.
std::string WhyThreadsCannotStart(long count);

// The platform's text line end as it appears in files and on the console.
std::string PlatformLineEnd();

// A fresh empty folder under the system's temporary folder, removed on destruction.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// ReadFileBytes of VelqorTestSupport.hh for a path.
std::string ReadWholeFile(const std::filesystem::path& file);
// Writes text in binary mode, byte for byte.
void WriteWholeFile(const std::filesystem::path& file, const std::string& bytes);

// Runs the body with the process's working folder set to `folder`, restoring it after.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder);
  ~WorkingFolder();

 private:
  std::filesystem::path previous_;
};

#endif
