#include "oRunProgram.hh"

#include <atomic>
#include <fstream>
#include <future>
#include <new>
#include <sstream>
#include <system_error>
#include <thread>

#include "oPlatform.hh"

#ifndef VELQOR_EXECUTABLE_SUFFIX
#define VELQOR_EXECUTABLE_SUFFIX ""
#endif

// Defined per platform: runs the command line in workDir under the limits,
// with stdout and stderr sent to the two files; returns the program's exit
// status.
int RunWithRedirection(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& workDir, const ProgramLimits& limits,
                       const std::filesystem::path& outFile, const std::filesystem::path& errFile);

// Defined per platform: the folder that holds this test program.
std::filesystem::path TestProgramFolder();

// Defined per platform: why the system's limits of tasks, or of the memory
// it commits, would not admit `count` more threads; empty when none is known
// to be below.
std::string TaskLimitBelow(long count);

namespace {

// Starts up to `count` threads, with the default attributes that the OpenMP
// runtime gives its own, which wait until every one has been tried; then
// ends them. Returns how many could be started.
long StartAndEndThreads(long count) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(count));
  try {
    while (static_cast<long>(threads.size()) < count) threads.emplace_back([released] { released.wait(); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  release.set_value();
  for (std::thread& thread : threads) thread.join();
  return static_cast<long>(threads.size());
}

}  // namespace

// The programs of a build lie one folder above the test program, the tools in
// their own folder.
std::filesystem::path BuiltProgram(const std::string& name) {
  const std::filesystem::path tests = TestProgramFolder();
  const std::string file = name + VELQOR_EXECUTABLE_SUFFIX;
  // The folder above the tests is tried before tools, so it wins when both hold the name.
  for (const auto& candidate : {tests / ".." / file, tests / ".." / "tools" / file}) {
    if (std::filesystem::exists(candidate)) return candidate.lexically_normal();
  }
  // Found in neither place, the first path is returned anyway, and the failure appears when the
  // caller uses it.
  return (tests / ".." / file).lexically_normal();
}

ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workDir) {
  return RunProgram(program, arguments, workDir, ProgramLimits());
}

ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workDir, const ProgramLimits& limits) {
  static std::atomic<int> counter{0};
  const std::string tag = std::to_string(Platform_ProcessId()) + "_" + std::to_string(counter++);
  const std::filesystem::path outFile = std::filesystem::temp_directory_path() / ("velqor_out_" + tag + ".txt");
  const std::filesystem::path errFile = std::filesystem::temp_directory_path() / ("velqor_err_" + tag + ".txt");
  ProgramResult result;
  result.status = RunWithRedirection(program, arguments, workDir, limits, outFile, errFile);
  result.out = ReadWholeFile(outFile);
  result.err = ReadWholeFile(errFile);
  std::error_code ignored;
  std::filesystem::remove(outFile, ignored);
  std::filesystem::remove(errFile, ignored);
  return result;
}

std::string WhyThreadsCannotStart(long count) {
  const std::string limit = TaskLimitBelow(count);
  if (!limit.empty()) return limit;
  const long started = StartAndEndThreads(count);
  if (started == count) return "";
  return "only " + std::to_string(started) + " of " + std::to_string(count) +
         " threads could be started here (the system's tasks or the memory of their stacks ran out)";
}

std::string PlatformLineEnd() {
  const std::filesystem::path probe =
      std::filesystem::temp_directory_path() / ("velqor_eol_" + std::to_string(Platform_ProcessId()) + ".txt");
  {
    // Opened in text mode on purpose, so the platform translates '\n': Windows stores "\r\n",
    // others "\n". The inner block closes the file before it is read back as raw bytes.
    std::ofstream text(probe);
    text << '\n';
  }
  const std::string bytes = ReadWholeFile(probe);
  std::error_code ignored;
  std::filesystem::remove(probe, ignored);
  return bytes;
}

ScratchFolder::ScratchFolder(const std::string& tag) {
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("velqor_" + tag + "_" + std::to_string(Platform_ProcessId()) + "_" + std::to_string(counter++));
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  // Unlike the removal above, this call throws on failure, so a test never starts without its
  // folder.
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // A test may have taken away its own rights to the folder, which would block deleting the
  // content. Only the folder itself gets them back, not its subfolders.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadWholeFile(const std::filesystem::path& file) { return ReadFileBytes(file.string()); }

void WriteWholeFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The working folder belongs to the whole process, so nested objects must end in reverse order.
// Declare this after the ScratchFolder it enters: Windows can't remove a folder that is still
// current. A folder that can't be entered throws and leaves the old one in place.
WorkingFolder::WorkingFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

WorkingFolder::~WorkingFolder() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}
