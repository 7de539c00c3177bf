// The part files of a conversion: opening the writers, closing them and
// the commit that makes part file 0 the data file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "oPartFiles.hh"
#include "oPlatform.hh"
#include "oRunProgram.hh"

namespace fs = std::filesystem;

namespace {

// Prefix of the error lines these tests expect on stderr. The warnings for parts that cannot be
// removed start with "!!!!!" instead, so their test spells out its own prefix.
const std::string kWhere = "***** oSinoModeCreation::ProcessListMode() -> ";

// Writes one file per entry and returns the names in the same order, so index t is both the
// position in the vector and the number in "run_th<t>". The commit takes entry 0 as the part that
// becomes the data file.
std::vector<std::string> MakeParts(const ScratchFolder& folder, const std::vector<std::string>& contents) {
  std::vector<std::string> names;
  for (size_t t = 0; t < contents.size(); ++t) {
    const fs::path part = folder / ("run_th" + std::to_string(t));
    WriteWholeFile(part, contents[t]);
    names.push_back(part.string());
  }
  return names;
}

// Contents of `first` followed by `count` - 1 empty parts.
std::vector<std::string> FirstAndEmpty(const std::string& first, size_t count) {
  // `count` must be at least 1, because entry 0 is assigned without a check. With a count of 8 the
  // result is `first` and seven empty strings.
  std::vector<std::string> contents(count, "");
  contents[0] = first;
  return contents;
}

}  // namespace

// Runs the commit with the real file operations. The earlier data files are longer than part 0, so
// a commit that wrote over them without emptying them would leave a tail behind: 70001 bytes over
// 3000000, for instance.
TEST(PartFiles, CommitMakesPartZeroTheDataFile) {
  struct Case {
    const char* name;
    std::vector<std::string> contents;
    std::string earlierData;  // empty: none
  };
  // Within a case the parts after part 0 are empty, as the commit demands. Part 0 itself may be
  // empty too and must then still give an existing, empty data file.
  const Case cases[] = {
      {"one part renamed over a longer earlier data file", {"event bytes"}, "an earlier and longer data file"},
      {"one empty part", {""}, ""},
      {"two parts, the second empty", {"AAA", ""}, ""},
      {"two empty parts over an earlier data file", {"", ""}, "earlier"},
      {"three parts, two empty, over a longer earlier data file", {"AAA", "", ""},
       "an earlier data file that must not stay in front"},
      {"eight parts, seven empty, over a large earlier data file", FirstAndEmpty(std::string(70001, 'e'), 8),
       std::string(3000000, 'x')},
      {"eight empty parts", std::vector<std::string>(8, ""), "earlier"},
  };
  for (const Case& c : cases) {
    ScratchFolder folder("velqor_commit_bytes");
    const std::vector<std::string> parts = MakeParts(folder, c.contents);
    const fs::path data = folder / "run.vdf";
    // Without earlier data no file is written here, so the commit has to bring the data name into
    // being itself.
    if (!c.earlierData.empty()) WriteWholeFile(data, c.earlierData);
    // Capturing stderr lets the test demand silence: a successful commit prints nothing, not even
    // a warning.
    testing::internal::CaptureStderr();
    EXPECT_EQ(CommitPartFiles(parts, data.string()), 0) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    // Compared inside EXPECT_TRUE so that a mismatch prints the case name and not up to 70001
    // bytes of contents.
    EXPECT_TRUE(ReadWholeFile(data) == c.contents[0]) << c.name;
    for (const std::string& part : parts) EXPECT_FALSE(fs::exists(part)) << c.name << " " << part;
  }
}

// With no part there is nothing to rename, yet the old bytes must not pass for the result of this
// run: "earlier" has to be replaced by an empty file.
TEST(PartFiles, NoPartGivesAnEmptyDataFile) {
  ScratchFolder folder("velqor_commit_none");
  const fs::path data = folder / "run.vdf";
  WriteWholeFile(data, "earlier");
  EXPECT_EQ(CommitPartFiles({}, data.string()), 0);
  EXPECT_EQ(ReadWholeFile(data), "");
}

// A later part with bytes means events that part 0 lacks. The commit has to find this before it
// touches anything, which is why the earlier data file and all three parts are read back
// unchanged.
TEST(PartFiles, LaterPartThatIsNotEmptyStopsTheCommit) {
  ScratchFolder folder("velqor_commit_later_part");
  const std::vector<std::string> parts = MakeParts(folder, {"AAA", "", "C"});
  const fs::path data = folder / "run.vdf";
  WriteWholeFile(data, "earlier");
  testing::internal::CaptureStderr();
  EXPECT_EQ(CommitPartFiles(parts, data.string()), 1);
  // The message names part 2, the one holding "C"; the empty part 1 before it is passed over
  // without a word.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            kWhere + "Thread file '" + parts[2] + "' is not empty ! Thread files are kept.\n");
  EXPECT_EQ(ReadWholeFile(data), "earlier");
  EXPECT_EQ(ReadWholeFile(parts[0]), "AAA");
  EXPECT_EQ(ReadWholeFile(parts[1]), "");
  EXPECT_EQ(ReadWholeFile(parts[2]), "C");
}

// Follows the whole life of oPartFiles: Open, a seek and a write per thread, Close per thread,
// then Commit. A part file is created for each thread, but each writer works on part 0 through its
// own handle and position.
TEST(PartFiles, EveryThreadWritesIntoPartZero) {
  struct Case {
    const char* name;
    std::vector<std::string> shares;  // thread t's bytes, written last thread first
    // Each offset is the sum of the lengths before it: "share0-" and "share1-" have 7 bytes each,
    // giving 0, 7 and 14.
    std::vector<int64_t> offsets;     // where each thread writes
  };
  const Case cases[] = {
      {"one thread writes its own part", {"events"}, {0}},
      {"three threads, each at its place", {"share0-", "share1-", "share2"}, {0, 7, 14}},
  };
  for (const Case& c : cases) {
    ScratchFolder folder("velqor_part_files");
    // The folder has to exist before Open, which fails when it cannot create part 0 in it, as
    // PartFileThatCannotBeCreated shows.
    fs::create_directories(folder / "run");
    const std::string prefix = folder.path().string() + "/";
    const int nbThread = static_cast<int>(c.shares.size());
    oPartFiles parts;
    ASSERT_EQ(parts.Open(prefix, "run", nbThread), 0) << c.name;
    std::string expected;
    for (int t = 0; t < nbThread; ++t) {
      EXPECT_TRUE(fs::exists(folder / ("run/run_th" + std::to_string(t)))) << c.name << " " << t;
      // The name is that of part 0 whatever the thread number, although run_th1 and run_th2 exist
      // as well.
      EXPECT_EQ(parts.WriterName(t), prefix + "run/run_th0") << c.name << " " << t;
      expected += c.shares[t];
    }
    // Going backwards puts bytes at offset 14 while the file is still empty. Writers that
    // appended, or shared one position, would give the shares in the wrong order.
    for (int t = nbThread - 1; t >= 0; --t) {
      ASSERT_EQ(Platform_Seek64(parts.Writer(t), c.offsets[t], SEEK_SET), 0) << c.name;
      ASSERT_GE(std::fputs(c.shares[t].c_str(), parts.Writer(t)), 0) << c.name;
    }
    // Written bytes may still sit in a stream's buffer, so all writers are closed, and their
    // status checked, before the commit looks at the files.
    for (int t = 0; t < nbThread; ++t) EXPECT_EQ(parts.Close(t), 0) << c.name << " " << t;
    EXPECT_EQ(parts.Commit(prefix + "run/run.vdf"), 0) << c.name;
    EXPECT_EQ(ReadWholeFile(folder / "run/run.vdf"), expected) << c.name;
    for (int t = 0; t < nbThread; ++t)
      EXPECT_FALSE(fs::exists(folder / ("run/run_th" + std::to_string(t)))) << c.name << " " << t;
  }
}

// The "run" folder is deliberately not created. Open gives up at part 0, so two requested threads
// still produce a single error line.
TEST(PartFiles, PartFileThatCannotBeCreated) {
  ScratchFolder folder("velqor_part_file_missing");
  const std::string prefix = folder.path().string() + "/";
  oPartFiles parts;
  testing::internal::CaptureStderr();
  EXPECT_EQ(parts.Open(prefix, "run", 2), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            kWhere + "Failed to create output file '" + prefix + "run/run_th0' !\n");
}

// Checks the copy that the commit uses when it cannot rename. A short source is reported by its
// own status, and the bytes that were there are still copied: offset 1 of "abc" with length 5
// leaves "bc".
TEST(PlatformCopyFileRange, CopiesAtOffsetsAndTellsAShortSource) {
  struct Case {
    const char* name;
    std::string source;
    int64_t sourceOffset;
    std::string destination;
    int64_t destinationOffset;
    int64_t length;
    // A buffer smaller than the length forces several rounds; 6 bytes through a buffer of 4 need
    // at least two.
    size_t bufferSize;
    int expectedStatus;
    std::string expectedDestination;
  };
  // Needs at least 600 rounds with the buffer of 1000 bytes, so an offset that fails to advance
  // between rounds would show.
  const std::string large(600000, 'L');
  const Case cases[] = {
      {"whole file into an empty one", "abcdef", 0, "", 0, 6, 4, PLATFORM_COPY_DONE, "abcdef"},
      {"middle of the source over the destination", "abcdef", 2, "0123456789", 3, 3, 2, PLATFORM_COPY_DONE,
       "012cde6789"},
      {"behind the destination's end", "xyz", 0, "01", 2, 3, 64, PLATFORM_COPY_DONE, "01xyz"},
      {"nothing", "abc", 0, "01", 2, 0, 64, PLATFORM_COPY_DONE, "01"},
      {"large, small buffer", large, 0, "h", 1, 600000, 1000, PLATFORM_COPY_DONE, "h" + large},
      {"source shorter than the length", "abc", 1, "", 0, 5, 64, PLATFORM_COPY_SOURCE_ENDED, "bc"},
      {"source offset past its end", "abc", 7, "01", 2, 1, 64, PLATFORM_COPY_SOURCE_ENDED, "01"},
  };
  for (const Case& c : cases) {
    ScratchFolder folder("velqor_copy_range");
    WriteWholeFile(folder / "source", c.source);
    WriteWholeFile(folder / "destination", c.destination);
    std::FILE* source = std::fopen((folder / "source").string().c_str(), "rb");
    // "r+b" keeps the existing bytes and honours the offset. "wb" would empty the file first and
    // "ab" would write at the end, and "012cde6789" could not come out.
    std::FILE* destination = std::fopen((folder / "destination").string().c_str(), "r+b");
    // Fatal checks, because the copy and the closes below would otherwise be given null handles.
    ASSERT_NE(source, nullptr);
    ASSERT_NE(destination, nullptr);
    std::vector<char> buffer(c.bufferSize);
    EXPECT_EQ(Platform_CopyFileRange(source, c.sourceOffset, destination, c.destinationOffset, c.length,
                                     buffer.data(), buffer.size()),
              c.expectedStatus)
        << c.name;
    std::fclose(source);
    // The close can be the first place where a buffered write fails, and the file is read back
    // only after it.
    EXPECT_EQ(std::fclose(destination), 0) << c.name;
    EXPECT_TRUE(ReadWholeFile(folder / "destination") == c.expectedDestination) << c.name;
  }
}

namespace {

// What goes wrong in a commit of three parts, the last two empty.
enum class Fault {
  // Not simulated by FaultyOps: the test deletes part 2 before the commit, so its size really
  // cannot be read.
  kSizeOfPart,
  // Used with a plain data name, where the commit renames part 0 instead of copying it.
  kRename,
  // Through a data name that is a link:
  kOpenPart,
  // Fails the second open of the data name, after the first one has already emptied the file.
  kOpenData,
  kReadPart,
  // The copy stops three bytes early and reports that the source ended.
  kPartShrank,
  // Bytes are added to part 0 just before a copy that otherwise runs normally, so the copy status
  // alone does not reveal the change.
  kPartGrew,
  kDiskFullHalfway,
  // The file is really closed, but the close reports EOF, as when the last buffered bytes cannot
  // be written.
  kCloseData,
  // Two faults in a row: the copy fails halfway, then the data name cannot be removed. This is the
  // case where the link stays.
  kRemoveIncompleteData,
};

// One row of the fault table: what to break, which way the commit takes, the lines it must print
// and what it must leave on disk.
struct FaultCase {
  const char* name;
  Fault fault;
  // Chooses the way through the commit: a plain name is reached by renaming part 0, a link by
  // copying part 0 into its target.
  bool isDataALink;
  std::vector<std::string> expectedLines;  // after the prefix, in order; <P0>..<P2>, <D>: the names
  // What is left: "parts" (every part as it was, no data file), "link kept"
  // (every part as it was, the link still there).
  const char* left;
};

// Fills the file names of a case into an expected line, since the folder differs from case to
// case. It reads parts 0 to 2, so at least three parts are needed.
std::string Substitute(std::string text, const std::vector<std::string>& parts, const std::string& data) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"P0", parts[0]}, {"P1", parts[1]}, {"P2", parts[2]}, {"D", data}};
  for (const auto& name : names) {
    const std::string key = "<" + name.first + ">";
    // The search resumes behind the inserted name, so a name that itself contained the key could
    // not make the loop endless.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + name.second.size()))
      text.replace(at, key.size(), name.second);
  }
  return text;
}

// The file operations of a case: the real ones, with its fault.
oPartFileOps FaultyOps(const FaultCase& c, const std::vector<std::string>& parts, const std::string& data,
                       int& dataOpens, std::FILE*& dataHandle) {
  // Copied into each lambda because it ends with this function. The case, `dataOpens` and
  // `dataHandle` are held by reference instead and must outlive the returned operations.
  const oPartFileOps real = oPartFileOps::Default();
  oPartFileOps ops = real;
  ops.rename = [&c, real](const std::string& from, const std::string& to) {
    return c.fault == Fault::kRename ? false : real.rename(from, to);
  };
  ops.open = [&c, real, parts, data, &dataOpens, &dataHandle](const std::string& name, const char* mode) {
    // The cast is needed because a lambda without a stated return type must return the same type
    // everywhere, and a bare nullptr is not a std::FILE*.
    if (c.fault == Fault::kOpenPart && name == parts[0]) return static_cast<std::FILE*>(nullptr);
    // The first open of the data file empties it, the second copies into it.
    if (name == data && ++dataOpens == 2 && c.fault == Fault::kOpenData) return static_cast<std::FILE*>(nullptr);
    std::FILE* file = real.open(name, mode);
    // Remembers the latest handle of the data file, which is how the close below tells it from the
    // handle of a part.
    if (name == data) dataHandle = file;
    return file;
  };
  ops.close = [&c, real, &dataOpens, &dataHandle](std::FILE* file) {
    // True only for the handle of the second open, so closing the file after it was emptied
    // reports its real status. Worked out before the close, after which the pointer may no longer
    // be used.
    const bool isCopiedData = file == dataHandle && dataOpens == 2;
    const int status = real.close(file);
    return c.fault == Fault::kCloseData && isCopiedData ? EOF : status;
  };
  ops.copy = [&c, real, parts](std::FILE* source, int64_t sourceOffset, std::FILE* destination,
                               int64_t destinationOffset, int64_t length, char* buffer, size_t bufferSize) {
    // Nothing is copied, so the data file stays as the first open left it: empty.
    if (c.fault == Fault::kReadPart) return PLATFORM_COPY_READ_FAILED;
    if (c.fault == Fault::kPartShrank) {
      // Of a 23-byte range, the length of part 0 in the test below, 20 bytes arrive.
      real.copy(source, sourceOffset, destination, destinationOffset, length - 3, buffer, bufferSize);
      return PLATFORM_COPY_SOURCE_ENDED;
    }
    if (c.fault == Fault::kPartGrew) {
      // A second handle appends while the commit is at work. It is closed at once so that the
      // bytes are in the file before the real copy reads it.
      std::FILE* grow = std::fopen(parts[0].c_str(), "ab");
      std::fputs("+more", grow);
      std::fclose(grow);
    }
    // A full disk, and for kRemoveIncompleteData the data file then cannot be removed.
    if (c.fault == Fault::kDiskFullHalfway || c.fault == Fault::kRemoveIncompleteData) {
      // Half the range is really written, 11 bytes of 23, so that an incomplete data file exists
      // for the commit to clean up.
      real.copy(source, sourceOffset, destination, destinationOffset, length / 2, buffer, bufferSize);
      return PLATFORM_COPY_WRITE_FAILED;
    }
    return real.copy(source, sourceOffset, destination, destinationOffset, length, buffer, bufferSize);
  };
  ops.remove = [&c, real, parts, data](const std::string& name) {
    // Limited to the data name; the removal of parts still works, so parts that are left were kept
    // by the commit's own choice.
    if (c.fault == Fault::kRemoveIncompleteData && name == data) return false;
    return real.remove(name);
  };
  return ops;
}

}  // namespace

// Each case breaks one step and checks three things: the commit returns 1, stderr holds exactly
// the expected lines, and the parts keep their bytes so that no event is lost.
TEST(PartFiles, EveryFailingStepIsReportedAndKeepsTheEvents) {
  // Second line of most link cases: the first tells which step failed, this one what became of the
  // output. The placeholder is filled in per case.
  const std::string kIncomplete = "Output file '<D>' is incomplete ! Thread files are kept.";
  const FaultCase cases[] = {
      {"size of a part unknown", Fault::kSizeOfPart, false,
       {"Failed to get the size of thread file '<P2>' ! Thread files are kept."}, "parts"},
      {"part 0 cannot be renamed", Fault::kRename, false,
       {"Failed to rename thread file '<P0>' to output file '<D>' ! Thread files are kept."}, "parts"},
      {"part cannot be opened", Fault::kOpenPart, true, {"Failed to open thread file '<P0>' for merging !", kIncomplete},
       "parts"},
      {"data file cannot be opened", Fault::kOpenData, true,
       {"Failed to open output file '<D>' for merging thread file '<P0>' !", kIncomplete}, "parts"},
      {"part cannot be read", Fault::kReadPart, true, {"Failed to read thread file '<P0>' while merging !", kIncomplete},
       "parts"},
      {"part ends early", Fault::kPartShrank, true, {"Thread file '<P0>' changed size while merging !", kIncomplete},
       "parts"},
      {"part grew", Fault::kPartGrew, true, {"Thread file '<P0>' changed size while merging !", kIncomplete}, "parts"},
      {"disk full halfway", Fault::kDiskFullHalfway, true,
       {"Failed to append thread file '<P0>' to output file '<D>' !", kIncomplete}, "parts"},
      {"last bytes lost at close", Fault::kCloseData, true,
       {"Failed to write the end of thread file '<P0>' into output file '<D>' !", kIncomplete}, "parts"},
      {"incomplete data file cannot be removed", Fault::kRemoveIncompleteData, true,
       {"Failed to append thread file '<P0>' to output file '<D>' !",
        "Failed to remove incomplete output file '<D>' ! Thread files are kept."},
       "link kept"},
  };
  // Parts 1 and 2 are empty so that the commit gets past its check of later parts and reaches the
  // step that is meant to fail.
  const std::vector<std::string> contents = {"part-0 with every event", "", ""};
  for (const FaultCase& c : cases) {
    ScratchFolder folder("velqor_commit_fault");
    const std::vector<std::string> parts = MakeParts(folder, contents);
    const fs::path data = folder / "run.vdf";
    if (c.isDataALink) {
      std::error_code error;
      // The target does not exist yet, so the link dangles until the commit opens it for writing.
      // The error_code form reports a refusal without throwing, and the skip then ends the whole
      // test, not just this case.
      fs::create_symlink(folder / "elsewhere.vdf", data, error);
      if (error) GTEST_SKIP() << "no symbolic links here";
    }
    if (c.fault == Fault::kSizeOfPart) fs::remove(parts[2]);
    // Starts from zero in each case, since the faults depend on whether an open of the data file
    // is the first or the second.
    int dataOpens = 0;
    std::FILE* dataHandle = nullptr;
    const oPartFileOps ops = FaultyOps(c, parts, data.string(), dataOpens, dataHandle);

    testing::internal::CaptureStderr();
    EXPECT_EQ(CommitPartFiles(parts, data.string(), ops), 1) << c.name;
    std::string expected;
    // The lines are joined in table order and compared as one text, so a missing, extra or swapped
    // line fails.
    for (const std::string& line : c.expectedLines) expected += kWhere + Substitute(line, parts, data.string()) + "\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected) << c.name;
    const std::string left = c.left;
    // Looks at the link itself, not at its target. After a failed copy the link must be gone,
    // unless its removal was the fault.
    EXPECT_EQ(fs::is_symlink(data), left == "link kept") << c.name;
    // For a plain name the check above holds even if a data file was left behind, so its absence
    // is tested here.
    if (!c.isDataALink) {
      EXPECT_FALSE(fs::exists(data)) << c.name;
    }
    for (size_t t = 0; t < parts.size(); ++t) {
      // The test deleted this part itself, so there is nothing to read back.
      if (c.fault == Fault::kSizeOfPart && t == 2) continue;
      std::string kept = contents[t];
      // The appended bytes belong to the part now and must survive as well; the commit may not cut
      // it back to its earlier size.
      if (c.fault == Fault::kPartGrew && t == 0) kept += "+more";
      EXPECT_EQ(ReadWholeFile(parts[t]), kept) << c.name << " " << parts[t];
    }
  }
}

// Once part file 0 is the data file (renamed, or copied through a link),
// a part file that cannot be removed holds nothing the data file lacks: it
// stays with a warning, and the commit succeeds so that the header follows.
TEST(PartFiles, PartThatCannotBeRemovedAfterACompleteJoinStaysWithAWarning) {
  struct Case {
    const char* name;
    bool isDataALink;
    // Indexes into the parts, turned into names further down because the remove operation is given
    // names.
    std::vector<size_t> unremovable;  // part numbers
  };
  const Case cases[] = {
      {"the second of three parts", false, {1}},
      {"the last of three parts", false, {2}},
      {"both empty parts", false, {1, 2}},
      {"part 0 after its copy through a link", true, {0}},
      {"an empty part after the copy through a link", true, {2}},
  };
  const std::vector<std::string> contents = {"part-0 with every event", "", ""};
  for (const Case& c : cases) {
    ScratchFolder folder("velqor_commit_unremovable");
    const std::vector<std::string> parts = MakeParts(folder, contents);
    const fs::path data = folder / "run.vdf";
    const fs::path target = folder / "elsewhere.vdf";
    if (c.isDataALink) {
      std::error_code error;
      // The target is created by the copy through the link, so reading it afterwards shows what
      // the commit itself wrote.
      fs::create_symlink(target, data, error);
      if (error) GTEST_SKIP() << "no symbolic links here";
    }
    std::vector<std::string> unremovable;
    for (size_t p : c.unremovable) unremovable.push_back(parts[p]);
    oPartFileOps ops = oPartFileOps::Default();
    const oPartFileOps real = oPartFileOps::Default();
    // Refuses the listed names and passes the others on. Both captures are copies, so the lambda
    // does not depend on the local list.
    ops.remove = [real, unremovable](const std::string& name) {
      for (const std::string& kept : unremovable)
        if (name == kept) return false;
      return real.remove(name);
    };

    testing::internal::CaptureStderr();
    EXPECT_EQ(CommitPartFiles(parts, data.string(), ops), 0) << c.name;
    // One warning per stuck part, in part order. With parts 1 and 2 stuck both are named, so the
    // first failure must not end the clean-up.
    std::string expected;
    for (const std::string& name : unremovable)
      expected += "!!!!! oSinoModeCreation::ProcessListMode() -> Failed to remove thread file '" + name +
                  "' ! It stays in the output folder.\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected) << c.name;
    EXPECT_EQ(ReadWholeFile(c.isDataALink ? target : data), contents[0]) << c.name;
    EXPECT_EQ(fs::is_symlink(data), c.isDataALink) << c.name;
    for (size_t t = 0; t < parts.size(); ++t) {
      // A part may remain exactly when its removal was refused; the others must still have been
      // removed.
      const bool stays = std::find(c.unremovable.begin(), c.unremovable.end(), t) != c.unremovable.end();
      EXPECT_EQ(fs::exists(parts[t]), stays) << c.name << " " << parts[t];
      if (stays) {
        // For part 0 after a copy through a link this means its bytes exist twice, in the part and
        // in the link's target.
        EXPECT_EQ(ReadWholeFile(parts[t]), contents[t]) << c.name << " " << parts[t];
      }
    }
  }
}

// With one part the error line ends after the output name, without the "Thread files are kept."
// that the commit of several parts adds.
TEST(PartFiles, SinglePartThatCannotBeRenamed) {
  ScratchFolder folder("velqor_commit_single_fail");
  const std::vector<std::string> parts = MakeParts(folder, {"part0"});
  const fs::path data = folder / "run.vdf";
  oPartFileOps ops = oPartFileOps::Default();
  ops.rename = [](const std::string&, const std::string&) { return false; };
  testing::internal::CaptureStderr();
  EXPECT_EQ(CommitPartFiles(parts, data.string(), ops), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            kWhere + "Failed to rename thread file '" + parts[0] + "' to output file '" + data.string() + "' !\n");
  EXPECT_EQ(ReadWholeFile(parts[0]), "part0");
  EXPECT_FALSE(fs::exists(data));
}

// Renaming part 0 onto the data name would replace the link and leave its target stale. The commit
// has to keep the link and put the bytes into the target.
TEST(PartFiles, DataNameLinkedElsewhereIsWrittenThrough) {
  struct Case {
    const char* name;
    std::string first;
  };
  // 9437184 bytes, with marks at the first byte, at 12345 and at the last, so that a lost or
  // displaced stretch of the copy changes the comparison.
  std::string large(9u << 20, 'x');
  large[0] = 'a';
  large[12345] = '!';
  large.back() = 'z';
  const Case cases[] = {{"small part", "AAABBC"}, {"large part, copied whole", large}, {"empty part", ""}};
  for (const Case& c : cases) {
    ScratchFolder folder("velqor_commit_link");
    const std::vector<std::string> parts = MakeParts(folder, {c.first, "", ""});
    const fs::path target = folder / "elsewhere.vdf";
    const fs::path data = folder / "run.vdf";
    // The old target is longer than the small and the empty part, so it must be emptied before the
    // copy; with the empty part nothing else would clear it.
    WriteWholeFile(target, "an earlier and longer data file");
    std::error_code error;
    fs::create_symlink(target, data, error);
    if (error) GTEST_SKIP() << "no symbolic links here";
    EXPECT_EQ(CommitPartFiles(parts, data.string()), 0) << c.name;
    EXPECT_TRUE(fs::is_symlink(data)) << c.name;
    EXPECT_TRUE(ReadWholeFile(target) == c.first) << c.name;
    for (const std::string& part : parts) EXPECT_FALSE(fs::exists(part)) << c.name << " " << part;
  }
}

// A folder under the data name can be neither replaced by the part nor opened for writing. The
// commit must fail without losing the parts or the folder.
TEST(PartFiles, DataNameThatIsAFolderKeepsTheParts) {
  ScratchFolder folder("velqor_commit_folder");
  const std::vector<std::string> parts = MakeParts(folder, {"AAA", ""});
  const fs::path data = folder / "run.vdf";
  // The inner folder keeps the data name from being an empty directory, which a plain remove could
  // delete.
  fs::create_directories(data / "inside");
  testing::internal::CaptureStderr();
  EXPECT_EQ(CommitPartFiles(parts, data.string()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            kWhere + "Failed to create output file '" + data.string() + "' ! Thread files are kept.\n");
  EXPECT_EQ(ReadWholeFile(parts[0]), "AAA");
  EXPECT_EQ(ReadWholeFile(parts[1]), "");
  EXPECT_TRUE(fs::is_directory(data / "inside"));
}
