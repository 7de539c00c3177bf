// Fault injection on POSIX systems: writes that fail (a file size limit, a
// full device), memory that cannot be had (an address-space limit), an output
// folder that cannot be written, and inputs that are folders, unreadable
// files or broken symbolic links. Each run must report the failure with its
// lines and status 1, and must not leave a data file that looks whole (a
// failed log write alone leaves a complete data file and header). The tests
// run the real converter in a child process that gets the limit (and, under
// root, gives up its privileges, so that file permissions apply).
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "../oAcquisitionFixture.hh"
#include "oRunProgram.hh"

namespace {

namespace fs = std::filesystem;

const char kRoot[] = "out";
const char kInputsFailed[] = "***** Error while initializing input sinograms !";
const char kProcessFailed[] = "***** Error while processing the list-mode file !";
const char kProcessError[] = "***** oSinoModeCreation::ProcessListMode() -> ";
const char kThreadsFailed[] = "***** One or multiple threads have failed in writing list-mode file !";
// The user that a child of root becomes to give up its privileges.
struct UnprivilegedUser {
  uid_t uid;
  gid_t gid;
};

// The user "nobody" and its group, as the system names them; none where the
// system has no such user.
std::optional<UnprivilegedUser> Nobody() {
  const passwd* entry = getpwnam("nobody");
  if (entry == nullptr) return std::nullopt;
  return UnprivilegedUser{entry->pw_uid, entry->pw_gid};
}

// Becomes the user, without the groups of root.
bool BecomeUser(const UnprivilegedUser& user) {
  return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0;
}

struct ChildSetup {
  // RLIMIT_FSIZE in bytes for the child; negative for none. SIGXFSZ is
  // ignored, so that a write past the limit fails with EFBIG instead of
  // ending the process.
  long fileSizeLimit = -1;
  // RLIMIT_AS in bytes for the child; negative for none.
  long addressSpaceLimit = -1;
  // Run as "nobody" when the tests run as root (the tests skip where there
  // is no such user).
  bool dropPrivileges = false;
};

// Reads both pipes to their end without letting either fill up.
void DrainPipes(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* texts[2] = {&out, &err};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
      if (got > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// user: whom the child becomes; none to keep the test program's user.
[[noreturn]] void StartChild(const fs::path& program, const std::vector<std::string>& arguments,
                             const fs::path& workDir, const ChildSetup& setup,
                             const std::optional<UnprivilegedUser>& user, int outFd, int errFd) {
  if (chdir(workDir.c_str()) != 0) _exit(125);
  const int input = open("/dev/null", O_RDONLY);
  if (input < 0 || dup2(input, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0) _exit(125);
  if (setup.fileSizeLimit >= 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {static_cast<rlim_t>(setup.fileSizeLimit), static_cast<rlim_t>(setup.fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  }
  if (setup.addressSpaceLimit >= 0) {
    const rlimit limit = {static_cast<rlim_t>(setup.addressSpaceLimit), static_cast<rlim_t>(setup.addressSpaceLimit)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
  }
  if (user && !BecomeUser(*user)) _exit(125);
  std::vector<std::string> texts = {program.string()};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(126);
}

ProgramResult RunInChild(const std::vector<std::string>& arguments, const fs::path& workDir,
                         const ChildSetup& setup) {
  ProgramResult result;
  // Looked up before the fork: the child only calls what is safe there.
  const bool becomesNobody = setup.dropPrivileges && geteuid() == 0;
  const std::optional<UnprivilegedUser> user = becomesNobody ? Nobody() : std::nullopt;
  if (becomesNobody && !user) return result;
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    StartChild(BuiltProgram("velqor_converter"), arguments, workDir, setup, user, outPipe[1], errPipe[1]);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (child < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }
  DrainPipes(outPipe[0], errPipe[0], result.out, result.err);
  int raw = 0;
  if (waitpid(child, &raw, 0) == child && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  return result;
}

// Why a child cannot be kept from a file by its permissions here; empty when
// it can. As root the child must give up the privileges, which needs the user
// "nobody", and the converter and the scratch folder must be reachable for it.
std::string WhyPermissionsDoNotApply(const fs::path& folder) {
  if (geteuid() != 0) return "";
  const std::optional<UnprivilegedUser> user = Nobody();
  if (!user) return "running as root and the system has no user \"nobody\" to run the converter as";
  const pid_t child = fork();
  if (child == 0) {
    if (!BecomeUser(*user)) _exit(1);
    const bool isReachable = access(folder.c_str(), R_OK | X_OK) == 0 &&
                             access(BuiltProgram("velqor_converter").c_str(), X_OK) == 0;
    _exit(isReachable ? 0 : 1);
  }
  int raw = 0;
  const bool isReachable = child > 0 && waitpid(child, &raw, 0) == child && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
  return isReachable ? "" : "running as root and the user nobody cannot reach the test files";
}

// An output file that a case expects, with its size in bytes.
struct OutputFileSize {
  std::string name;
  long size;
};

bool operator==(const OutputFileSize& a, const OutputFileSize& b) { return a.name == b.name && a.size == b.size; }
std::ostream& operator<<(std::ostream& out, const OutputFileSize& file) {
  return out << file.name << " (" << file.size << " bytes)";
}

struct Case {
  std::string name;
  AcquisitionShape shape;
  // Prepares the folder (the acquisition is already written).
  std::function<void(const fs::path&)> prepare;
  std::vector<std::string> extraOptions;
  ChildSetup setup;
  // Whole lines that standard error must hold.
  std::vector<std::string> expectedLines;
  // A data file was being written or joined: none may be left, not even a
  // link by its name.
  bool isDataFileForbidden;
  // A file that must have stopped at the size limit: the proof that the
  // fault was met where the case means it to be.
  std::string fileAtLimit = std::string();
  // The log can be read back and holds the expected lines too.
  bool areLinesInTheLog = false;
  // Standard error holds no "***** " line but the expected ones.
  bool areTheLinesAllErrors = false;
  // When set, exactly these part files are left, with these sizes.
  std::optional<std::vector<OutputFileSize>> partFilesLeft = std::nullopt;
  // When not negative, the data file and its header are left complete with
  // this many events of kEventBytes.
  long completeEvents = -1;
};

// An event of a run with the normalization alone: span 11 and mashing 2
// give 12 lines per event.
const long kEventBytes = kEventSizeWithoutLines + 8 * 12;

// Failures name the case instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

AcquisitionShape Shape(int radial, int views, int sinograms) {
  AcquisitionShape shape;
  shape.nbRadialElements = radial;
  shape.nbViews = views;
  shape.nbSinograms = sinograms;
  return shape;
}

void MakeOutputFolder(const fs::path& folder) { fs::create_directories(folder / kRoot); }

void Symlink(const fs::path& target, const fs::path& link) {
  std::error_code ignored;
  fs::remove(link, ignored);
  fs::create_symlink(target, link);
}

std::string OutputFile(const std::string& suffix) { return std::string(kRoot) + "/" + kRoot + suffix; }

void NoPreparation(const fs::path&) {}

const std::vector<Case>& Cases() {
  ChildSetup limit8k;
  limit8k.fileSizeLimit = 8192;
  ChildSetup limit20k;
  limit20k.fileSizeLimit = 20000;
  ChildSetup limit400;
  limit400.fileSizeLimit = 400;
  ChildSetup limit1500;
  limit1500.fileSizeLimit = 1500;
  ChildSetup unprivileged;
  unprivileged.dropPrivileges = true;
  // Room for the program, its libraries and the small inputs, far from the
  // states of 20 million threads (64 bytes each at the least).
  ChildSetup addressSpace1G;
  addressSpace1G.addressSpaceLimit = long{1} << 30;
  static const std::vector<Case> cases = {
      // 200 bins of 158 bytes on one thread: the part file passes the limit.
      // The part file's large buffer meets the limit when it is written out
      // at the close.
      {"PartFileHitsFileSizeLimit", Shape(10, 10, 2), NoPreparation, {"-T", "1"}, limit8k,
       {std::string(kProcessError) + "Failed to write the end of output file '" + OutputFile("_th0") + "' !",
        kThreadsFailed, kProcessFailed},
       true, OutputFile("_th0"), true, true},
      // Both threads write into the first part file, each from the place of
      // its share: thread 0's 15800 bytes fit, thread 1's from byte 15800 on
      // pass the limit.
      {"SecondShareHitsFileSizeLimit", Shape(10, 10, 2), NoPreparation, {"-T", "2"}, limit20k,
       {std::string(kProcessError) + "Failed to write the end of output file '" + OutputFile("_th0") + "' !",
        kThreadsFailed, kProcessFailed},
       true, OutputFile("_th0"), true, true},
      // Two events (316 bytes) fit, the data header does not; the log goes to
      // the null device, where no limit applies.
      {"DataHeaderHitsFileSizeLimit", Shape(2, 1, 1),
       [](const fs::path& f) {
         MakeOutputFolder(f);
         Symlink("/dev/null", f / OutputFile(".log"));
       },
       {}, limit400,
       {std::string(kProcessError) + "Failed to write output header file '" + OutputFile(".vdh") + "' !",
        kProcessFailed},
       false, OutputFile(".vdh"), false, true},
      // Data and header fit, the log of a verbose run does not.
      {"LogHitsFileSizeLimit", Shape(2, 1, 1), NoPreparation, {"-v", "3"}, limit1500,
       {"***** Error while writing the log file '" + OutputFile(".log") + "' !"}, false, OutputFile(".log"), false,
       true},
      {"DataHeaderOnAFullDevice", Shape(2, 1, 1),
       [](const fs::path& f) {
         MakeOutputFolder(f);
         Symlink("/dev/full", f / OutputFile(".vdh"));
       },
       {}, ChildSetup(),
       {std::string(kProcessError) + "Failed to write output header file '" + OutputFile(".vdh") + "' !",
        kProcessFailed},
       false, "", true, true},
      // The log is the one output that fails: the run ends with status 1 and
      // its one error line on standard error, but data file and header are
      // complete.
      {"LogOnAFullDevice", Shape(2, 1, 1),
       [](const fs::path& f) {
         MakeOutputFolder(f);
         Symlink("/dev/full", f / OutputFile(".log"));
       },
       {}, ChildSetup(), {"***** Error while writing the log file '" + OutputFile(".log") + "' !"}, false, "",
       false, true, std::vector<OutputFileSize>(), 2},
      // The part file of the only thread goes to a full device: its last
      // buffer fails when the file is closed.
      {"PartFileOnAFullDevice", Shape(2, 1, 1),
       [](const fs::path& f) {
         MakeOutputFolder(f);
         Symlink("/dev/full", f / OutputFile("_th0"));
       },
       {"-T", "1"}, ChildSetup(),
       {std::string(kProcessError) + "Failed to write the end of output file '" + OutputFile("_th0") + "' !",
        kThreadsFailed, kProcessFailed},
       true, "", true, true},
      // The data name links to a full device, so part file 0 is copied into
      // it: the copy fails, the link is removed and both part files stay,
      // part file 0 with every event.
      {"DataFileOnAFullDeviceWhileJoining", Shape(2, 1, 1),
       [](const fs::path& f) {
         MakeOutputFolder(f);
         Symlink("/dev/full", f / OutputFile(".vdf"));
       },
       {"-T", "2"}, ChildSetup(),
       {std::string(kProcessError) + "Failed to append thread file '" + OutputFile("_th0") + "' to output file '" +
            OutputFile(".vdf") + "' !",
        std::string(kProcessError) + "Output file '" + OutputFile(".vdf") + "' is incomplete ! Thread files are kept.",
        kProcessFailed},
       true, "", true, true,
       std::vector<OutputFileSize>{{OutputFile("_th0"), 2 * kEventBytes}, {OutputFile("_th1"), 0}}},
      // The inputs are read; the states of the threads, taken before the
      // first part file is made, cannot be had.
      {"ThreadStatesBeyondTheAddressSpaceLimit", Shape(2, 1, 1), NoPreparation, {"-T", "20000000"}, addressSpace1G,
       {std::string(kProcessError) + "Not enough memory for the buffers of 20000000 threads !", kProcessFailed},
       true, "", true, true, std::vector<OutputFileSize>()},
      {"DataHeaderNameIsAFolder", Shape(2, 1, 1),
       [](const fs::path& f) { fs::create_directories(f / OutputFile(".vdh")); }, {}, ChildSetup(),
       {"***** oSinoModeCreation::ProcessListMode() -> Failed to create output header file '" + OutputFile(".vdh") +
            "' !",
        kProcessFailed},
       false},
      {"LogNameIsAFolder", Shape(2, 1, 1), [](const fs::path& f) { fs::create_directories(f / OutputFile(".log")); },
       {}, ChildSetup(),
       {"***** oOutputManager::InitLogFile() -> Failed to create log file '" + OutputFile(".log") + "' !",
        "***** oOutputManager::Constructor() -> Failed to initialize log file !"},
       true},
      {"OutputFolderNotWritable", Shape(2, 1, 1),
       [](const fs::path& f) {
         MakeOutputFolder(f);
         fs::permissions(f / kRoot, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
       },
       {}, unprivileged,
       {"***** oOutputManager::InitLogFile() -> Failed to create log file '" + OutputFile(".log") + "' !",
        "***** oOutputManager::Constructor() -> Failed to initialize log file !"},
       true},
      {"PromptsHeaderIsAFolder", Shape(2, 1, 1),
       [](const fs::path& f) {
         fs::remove(f / "prompts.s.hdr");
         fs::create_directories(f / "prompts.s.hdr");
       },
       {}, ChildSetup(),
       {"***** oSinoModeCreation::InitPrompt() -> Failed to get all data (10) in header file 'prompts.s.hdr' "
        "(actually found: 0) !",
        "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing prompts !", kInputsFailed},
       true, "", true, true},
      {"NormalizationDataIsAFolder", Shape(2, 1, 1),
       [](const fs::path& f) {
         fs::remove(f / "norm.n");
         fs::create_directories(f / "norm.n");
       },
       {}, ChildSetup(),
       {"***** oSinoModeCreation::InitNormalization() -> Failed to read all data (2) in file 'norm.n' (0 read) !",
        "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing normalization !",
        kInputsFailed},
       true, "", true, true},
      {"PromptsHeaderUnreadable", Shape(2, 1, 1),
       [](const fs::path& f) { fs::permissions(f / "prompts.s.hdr", fs::perms::none); }, {}, unprivileged,
       {"***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram header 'prompts.s.hdr' is missing or "
        "corrupted !",
        kInputsFailed},
       true},
      {"PromptsDataUnreadable", Shape(2, 1, 1),
       [](const fs::path& f) { fs::permissions(f / "prompts.s", fs::perms::none); }, {}, unprivileged,
       {"***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram 'prompts.s' is missing or corrupted !",
        kInputsFailed},
       true},
      {"PromptsHeaderBrokenSymbolicLink", Shape(2, 1, 1),
       [](const fs::path& f) { Symlink(f / "no_such_header", f / "prompts.s.hdr"); }, {}, ChildSetup(),
       {"***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram header 'prompts.s.hdr' is missing or "
        "corrupted !",
        kInputsFailed},
       true},
      {"NormalizationDataBrokenSymbolicLink", Shape(2, 1, 1),
       [](const fs::path& f) { Symlink(f / "no_such_data", f / "norm.n"); }, {}, ChildSetup(),
       {"***** oSinoModeCreation::InitNormalization() -> Input normalization sinogram 'norm.n' is missing or "
        "corrupted !",
        kInputsFailed},
       true},
  };
  return cases;
}

class FaultInjectionTest : public ::testing::TestWithParam<Case> {};

// The "***** " lines of a text.
std::vector<std::string> ErrorLines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& line : SplitOutputLines(text))
    if (line.compare(0, 6, "***** ") == 0) lines.push_back(line);
  return lines;
}

// The part files ("out_thN") of the output folder, with their sizes, by name.
std::vector<OutputFileSize> PartFilesIn(const fs::path& folder) {
  std::vector<OutputFileSize> files;
  if (!fs::is_directory(folder / kRoot)) return files;
  for (const auto& entry : fs::directory_iterator(folder / kRoot)) {
    const std::string name = entry.path().filename().string();
    std::error_code error;
    if (name.find("_th") != std::string::npos)
      files.push_back({std::string(kRoot) + "/" + name, static_cast<long>(fs::file_size(entry.path(), error))});
  }
  std::sort(files.begin(), files.end(),
            [](const OutputFileSize& a, const OutputFileSize& b) { return a.name < b.name; });
  return files;
}

void CheckOutputFiles(const Case& c, const fs::path& folder) {
  const fs::path data = folder / OutputFile(".vdf");
  if (c.isDataFileForbidden) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(data))) << "a data file is left after a failed write";
  }
  if (!c.fileAtLimit.empty()) {
    std::error_code error;
    EXPECT_EQ(static_cast<long>(fs::file_size(folder / c.fileAtLimit, error)), c.setup.fileSizeLimit)
        << c.fileAtLimit;
  }
  if (c.partFilesLeft) {
    EXPECT_EQ(PartFilesIn(folder), *c.partFilesLeft);
  }
  if (c.completeEvents >= 0) {
    std::error_code error;
    EXPECT_EQ(static_cast<long>(fs::file_size(data, error)), c.completeEvents * kEventBytes) << "data file";
    const std::string header = ReadWholeFile(folder / OutputFile(".vdh"));
    EXPECT_EQ(HeaderNumber(header, "Number of events"), c.completeEvents) << header;
  }
}

TEST_P(FaultInjectionTest, IsReportedAndNothingLooksComplete) {
  const Case& c = GetParam();
  if (c.setup.addressSpaceLimit >= 0 && kIsAddressSanitized)
    GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory and cannot start under an address-space limit";
  ScratchFolder folder("fault_" + c.name);
  AcquisitionFixture acquisition(folder.path(), c.shape);
  c.prepare(folder.path());
  // The unprivileged child still creates its output folder here.
  if (c.setup.dropPrivileges) fs::permissions(folder.path(), fs::perms::all);
  const std::string whyNot = c.setup.dropPrivileges ? WhyPermissionsDoNotApply(folder.path()) : "";
  if (!whyNot.empty()) GTEST_SKIP() << whyNot;
  const ProgramResult result = RunInChild(acquisition.Options(kRoot, c.extraOptions), folder.path(), c.setup);
  EXPECT_EQ(result.status, 1) << result.err;
  for (const std::string& line : c.expectedLines) EXPECT_TRUE(HasLine(result.err, line)) << line << "\n" << result.err;
  if (c.areTheLinesAllErrors) {
    EXPECT_EQ(ErrorLines(result.err), c.expectedLines);
  }
  if (c.areLinesInTheLog) {
    const std::string log = ReadWholeFile(folder.path() / OutputFile(".log"));
    for (const std::string& line : c.expectedLines) EXPECT_TRUE(HasLine(log, line)) << "log: " << line << "\n" << log;
  }
  CheckOutputFiles(c, folder.path());
  // Let the scratch folder be removed whatever the case changed.
  std::error_code ignored;
  if (fs::exists(folder.path() / kRoot)) fs::permissions(folder.path() / kRoot, fs::perms::owner_all, ignored);
}

INSTANTIATE_TEST_SUITE_P(Robustness, FaultInjectionTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// In a sticky output folder the unprivileged converter may rename its own
// part file 0 into the data file but not remove part file 1, which root made
// there beforehand: the data file is whole, so the run warns, writes its
// header and succeeds; the empty part file stays.
TEST(FaultInjection, UnremovablePartFileAfterACompleteJoinOnlyWarns) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a part file that the converter cannot remove";
  ScratchFolder folder("fault_unremovable_part");
  AcquisitionFixture acquisition(folder.path(), Shape(2, 1, 1));
  fs::permissions(folder.path(), fs::perms::all);
  MakeOutputFolder(folder.path());
  fs::permissions(folder.path() / kRoot, fs::perms::all | fs::perms::sticky_bit);
  const fs::path stuck = folder.path() / OutputFile("_th1");
  WriteWholeFile(stuck, "");
  fs::permissions(stuck, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  const std::string whyNot = WhyPermissionsDoNotApply(folder.path());
  if (!whyNot.empty()) GTEST_SKIP() << whyNot;
  ChildSetup unprivileged;
  unprivileged.dropPrivileges = true;

  const ProgramResult result = RunInChild(acquisition.Options(kRoot, {"-T", "3"}), folder.path(), unprivileged);
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string warning = "!!!!! oSinoModeCreation::ProcessListMode() -> Failed to remove thread file '" +
                              OutputFile("_th1") + "' ! It stays in the output folder.";
  EXPECT_EQ(result.err, warning + "\n");
  EXPECT_TRUE(HasLine(ReadWholeFile(folder.path() / OutputFile(".log")), warning));
  std::error_code error;
  EXPECT_EQ(static_cast<long>(fs::file_size(folder.path() / OutputFile(".vdf"), error)), 2 * kEventBytes);
  EXPECT_EQ(HeaderNumber(ReadWholeFile(folder.path() / OutputFile(".vdh")), "Number of events"), 2);
  EXPECT_EQ(PartFilesIn(folder.path()), (std::vector<OutputFileSize>{{OutputFile("_th1"), 0}}));
  fs::permissions(folder.path() / kRoot, fs::perms::owner_all, error);
}

}  // namespace
