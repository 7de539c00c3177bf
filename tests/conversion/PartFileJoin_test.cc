/*
 * Runs JoinPartFiles on real files in scratch folders and checks the returned status, the text on
 * stderr, the joined bytes and which files are left. Joins meant to succeed use the default file
 * operations, while failures are mostly staged by swapping members of an oJoinFileOps for lambdas
 * that fail at one chosen step. What must be left depends on how far the join had come, because
 * part 0 normally becomes the front of the data file by a rename and a rollback has to turn it
 * back into a part. A separate table drives Platform_CopyFileRange, the copy between file offsets,
 * on its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "oPartFileJoin.hh"
#include "oPlatform.hh"
#include "oRunProgram.hh"

namespace fs = std::filesystem;

namespace {

// Writes contents[t] to run_th<t> and returns the paths in the same order, so index t means the
// same part in the contents, in the names and in the join: {"AAA", "BB"} gives run_th0 and
// run_th1. An empty string stands for a part of zero bytes.
std::vector<std::string> MakeParts(const ScratchFolder& folder, const std::vector<std::string>& contents) {
  std::vector<std::string> names;
  for (size_t t = 0; t < contents.size(); ++t) {
    const fs::path part = folder / ("run_th" + std::to_string(t));
    WriteWholeFile(part, contents[t]);
    names.push_back(part.string());
  }
  return names;
}

}  // namespace

TEST(PartFileJoin, JoinsGiveTheBytesOfTheAppendInThreadOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> contents;
    int nbCopyThreads;
    std::string earlierData;  // empty: none
  };
  // Each non-empty part has its own letter and its own length, so a part copied to a wrong offset
  // or in a wrong order changes the joined bytes. The lengths add up to 25 * 70001 = 1750025, less
  // than the 3000000 earlier bytes used below, so a data file that is not shortened shows too.
  std::vector<std::string> eight;
  for (int t = 0; t < 8; ++t) {
    std::string part(t == 2 || t == 7 ? 0 : (t + 1) * 70001, static_cast<char>('a' + t));
    // The differing last byte marks where a part ends, which a run of equal letters would hide.
    // Parts 2 and 7 are empty, and back() on an empty string is undefined.
    if (!part.empty()) part.back() = '#';
    eight.push_back(part);
  }
  const Case cases[] = {
      {"one part renamed over a longer earlier data file", {"event bytes"}, 1,
       "an earlier and longer data file"},
      {"one empty part", {""}, 1, ""},
      {"two parts", {"AAA", "BB"}, 1, ""},
      {"two parts, the first empty", {"", "BB"}, 2, "earlier"},
      {"three parts, two empty, over a longer earlier data file", {"AAA", "", ""}, 3,
       "an earlier data file that must not stay in front"},
      {"three parts one by one", {"A", "BBBB", "CC"}, 1, ""},
      {"eight parts in parallel, two empty", eight, 8, std::string(3000000, 'x')},
      {"eight parts on four threads", eight, 4, ""},
      {"eight empty parts", std::vector<std::string>(8, ""), 8, "earlier"},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps the data file of one join from being the earlier data of
    // the next.
    ScratchFolder folder("velqor_join_bytes");
    const std::vector<std::string> parts = MakeParts(folder, c.contents);
    const fs::path data = folder / "run.vdf";
    if (!c.earlierData.empty()) WriteWholeFile(data, c.earlierData);
    std::string expected;
    for (const std::string& part : c.contents) expected += part;
    testing::internal::CaptureStderr();
    EXPECT_EQ(JoinPartFiles(parts, data.string(), oJoinFileOps::Default(), c.nbCopyThreads), 0) << c.name;
    // A join that succeeds must print nothing, not even for empty parts or a replaced data file.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch, and
    // these can be megabytes long.
    EXPECT_TRUE(ReadWholeFile(data) == expected) << c.name;
    for (const std::string& part : parts) EXPECT_FALSE(fs::exists(part)) << c.name << " " << part;
  }
}

TEST(PartFileJoin, LargePartsAreCopiedWhole) {
  ScratchFolder folder("velqor_join_large");
  // 9 MiB and 3 MiB, with marks at the first and last byte of one and inside the other, so that a
  // lost, repeated or shifted block changes the result. Behind the 4 bytes of "head" the big part
  // starts at offset 4 and the middle one at 9437188.
  std::string big(9u << 20, 'x');
  big[0] = 'a';
  big.back() = 'z';
  std::string middle(3u << 20, 'm');
  middle[12345] = '!';
  const std::vector<std::string> parts = MakeParts(folder, {"head", big, middle});
  const fs::path data = folder / "run.vdf";
  EXPECT_EQ(JoinPartFiles(parts, data.string(), oJoinFileOps::Default(), 2), 0);
  EXPECT_TRUE(ReadWholeFile(data) == "head" + big + middle);
}

TEST(PartFileJoin, NoPartGivesAnEmptyDataFile) {
  ScratchFolder folder("velqor_join_none");
  const fs::path data = folder / "run.vdf";
  // With no part there is nothing to rename over the old file, so the join itself has to empty it.
  WriteWholeFile(data, "earlier");
  EXPECT_EQ(JoinPartFiles({}, data.string()), 0);
  EXPECT_EQ(ReadWholeFile(data), "");
}

// Checks the status and the resulting destination together, since a short source must be reported
// and yet leave the bytes it did have in place: "abc" from offset 1 with length 5 ends early after
// writing "bc".
TEST(PlatformCopyFileRange, CopiesAtOffsetsAndTellsAShortSource) {
  struct Case {
    const char* name;
    std::string source;
    int64_t sourceOffset;
    std::string destination;
    int64_t destinationOffset;
    int64_t length;
    size_t bufferSize;
    int expectedStatus;
    std::string expectedDestination;
  };
  const std::string large(600000, 'L');
  // The buffer sizes force several rounds where it matters: 3 bytes through a buffer of 2, and
  // 600000 bytes through one of 1000, which takes at least 600 rounds. Both offsets have to
  // advance with each round.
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
    // Mode "r+b" keeps the bytes already there, which the cases that write into the middle or at
    // the end rely on; "wb" would empty the file. It needs an existing file, hence the write above
    // even for an empty destination.
    std::FILE* destination = std::fopen((folder / "destination").string().c_str(), "r+b");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(destination, nullptr);
    std::vector<char> buffer(c.bufferSize);
    EXPECT_EQ(Platform_CopyFileRange(source, c.sourceOffset, destination, c.destinationOffset, c.length,
                                     buffer.data(), buffer.size()),
              c.expectedStatus)
        << c.name;
    std::fclose(source);
    // Closing flushes the stdio buffer, so it has to come before the file is read back, and a
    // failed flush would show up here.
    EXPECT_EQ(std::fclose(destination), 0) << c.name;
    EXPECT_TRUE(ReadWholeFile(folder / "destination") == c.expectedDestination) << c.name;
  }
}

namespace {

// What goes wrong in a join of three parts.
enum class Fault {
  kSizeOfPart,
  kFirstRename,
  kOpenPart,
  kOpenData,
  kReadPart,
  // The copy itself meets the end of the part too soon.
  kPartShrank,
  // The copy succeeds with the length known beforehand, so the join has to notice the extra bytes
  // by itself.
  kPartGrew,
  kDiskFullHalfway,
  // The copy succeeds and the close fails, as when buffered bytes cannot be written out any more.
  kCloseData,
  kRemoveCopiedPart,
};

// One row of the fault table: the step that fails first, and optionally a second failure inside
// the rollback that follows. The two rollback flags are apart from the fault so that the same
// disk-full fault can be run with a clean rollback, a failed cut and a failed rename.
struct FaultCase {
  const char* name;
  Fault fault;
  int nbCopyThreads;
  bool failResize;        // the rollback cannot cut the data file
  bool failRenameBack;    // the rollback cannot give part 0 its name again
  int expectedStatus;
  std::vector<std::string> expectedLines;  // after the prefix, in any order; P0..P2, D: the names
  // What is left: "parts" (all parts, no data file), "data kept" (the data
  // file holds part 0 first, parts 1 and 2 stay, part 0 is gone), "joined"
  // (complete data file, parts 0 and 1 gone).
  const char* left;
};

// Puts the real paths into an expected message, since the scratch folder is not known when the
// table is written: "<P1>" becomes parts[1] and "<D>" the data file.
std::string Substitute(std::string text, const std::vector<std::string>& parts, const std::string& data) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"P0", parts[0]}, {"P1", parts[1]}, {"P2", parts[2]}, {"D", data}};
  for (const auto& name : names) {
    const std::string key = "<" + name.first + ">";
    // The search goes on behind the inserted path, so a path that held the key itself could not
    // make this loop endless.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + name.second.size()))
      text.replace(at, key.size(), name.second);
  }
  return text;
}

}  // namespace

// Each case joins three parts with one staged fault, then compares the messages and the files left
// on disk. Faults before the copying leave the parts as they are; later ones require the data file
// to be cut back to part 0 and renamed back, or kept with a message saying what it holds if that
// fails.
TEST(PartFileJoin, EveryFailingStepIsReportedAndRolledBack) {
  const std::string kIncomplete = "Output file '<D>' is incomplete ! Thread files are kept.";
  // The 6 in this text is the length of "part-0" and must follow contents[0].
  const std::string kCut =
      "Failed to cut output file '<D>' back to the 6 bytes of thread file '<P0>' ! Output file '<D>' is kept: its "
      "first 6 bytes are thread file '<P0>'; the other thread files are kept.";
  const std::string kRenameBack =
      "Failed to rename output file '<D>' back to thread file '<P0>' ! Output file '<D>' is kept: it holds thread "
      "file '<P0>'; the other thread files are kept.";
  const FaultCase cases[] = {
      {"size of a part unknown", Fault::kSizeOfPart, 1, false, false, 1,
       {"Failed to get the size of thread file '<P2>' ! Thread files are kept."}, "parts"},
      {"part 0 cannot be renamed", Fault::kFirstRename, 1, false, false, 1,
       {"Failed to rename thread file '<P0>' to output file '<D>' ! Thread files are kept."}, "parts"},
      {"part cannot be opened", Fault::kOpenPart, 2, false, false, 1,
       {"Failed to open thread file '<P2>' for merging !", kIncomplete}, "parts"},
      {"data file cannot be opened", Fault::kOpenData, 1, false, false, 1,
       {"Failed to open output file '<D>' for merging thread file '<P1>' !",
        "Failed to open output file '<D>' for merging thread file '<P2>' !", kIncomplete},
       "parts"},
      {"part cannot be read", Fault::kReadPart, 2, false, false, 1,
       {"Failed to read thread file '<P1>' while merging !", kIncomplete}, "parts"},
      {"part ends early", Fault::kPartShrank, 1, false, false, 1,
       {"Thread file '<P2>' changed size while merging !", kIncomplete}, "parts"},
      {"part grew", Fault::kPartGrew, 2, false, false, 1,
       {"Thread file '<P2>' changed size while merging !", kIncomplete}, "parts"},
      {"disk full halfway", Fault::kDiskFullHalfway, 2, false, false, 1,
       {"Failed to append thread file '<P2>' to output file '<D>' !", kIncomplete}, "parts"},
      {"last bytes lost at close", Fault::kCloseData, 1, false, false, 1,
       {"Failed to write the end of thread file '<P1>' into output file '<D>' !", kIncomplete}, "parts"},
      {"disk full and the data file cannot be cut", Fault::kDiskFullHalfway, 2, true, false, 1,
       {"Failed to append thread file '<P2>' to output file '<D>' !", kCut}, "data kept"},
      {"disk full and part 0 cannot get its name back", Fault::kDiskFullHalfway, 1, false, true, 1,
       {"Failed to append thread file '<P2>' to output file '<D>' !", kRenameBack}, "data kept"},
      {"part unreadable and the data file cannot be cut", Fault::kReadPart, 1, true, false, 1,
       {"Failed to read thread file '<P1>' while merging !", kCut}, "data kept"},
      {"a copied part cannot be removed", Fault::kRemoveCopiedPart, 2, false, false, 1,
       {"Failed to remove thread file '<P2>' !"}, "joined"},
  };
  // Lengths 6, 13 and 18. They have to stay different because the copy below knows a part by its
  // length alone; part 1 belongs at offset 6 of the data file and part 2 at offset 19.
  const std::vector<std::string> contents = {"part-0", "part-1 longer", "part-2 even longer"};
  for (const FaultCase& c : cases) {
    ScratchFolder folder("velqor_join_fault");
    const std::vector<std::string> parts = MakeParts(folder, contents);
    const fs::path data = folder / "run.vdf";
    // An untouched set for the lambdas to call. Calling through ops instead would make a lambda
    // call itself.
    const oJoinFileOps real = oJoinFileOps::Default();
    oJoinFileOps ops = oJoinFileOps::Default();
    // This fault needs no lambda: the file is really gone when the join asks for its size.
    if (c.fault == Fault::kSizeOfPart) fs::remove(parts[2]);
    ops.rename = [&](const std::string& from, const std::string& to) {
      // The direction tells the two renames apart: part 0 is the source on the way in and the
      // target in the rollback.
      if (c.fault == Fault::kFirstRename && from == parts[0]) return false;
      if (c.failRenameBack && to == parts[0]) return false;
      return real.rename(from, to);
    };
    // The data handle of the copy under way; only kCloseData, copied on one thread, uses it.
    std::atomic<std::FILE*> dataHandle{nullptr};
    std::atomic<int> dataCloses{0};
    ops.open = [&](const std::string& name, const char* mode) -> std::FILE* {
      if (c.fault == Fault::kOpenPart && name == parts[2]) return nullptr;
      // Hits each copy that opens the data file, so the expected lines name both P1 and P2, even
      // on a single thread.
      if (c.fault == Fault::kOpenData && name == data.string()) return nullptr;
      std::FILE* file = real.open(name, mode);
      if (name == data.string()) dataHandle.store(file);
      return file;
    };
    ops.close = [&](std::FILE* file) -> int {
      // Compared before the real close, since the pointer value may not be used once the file is
      // closed.
      const bool isData = file == dataHandle.load();
      const int status = real.close(file);
      // The file is really closed in each case and only the status is changed, so no handle stays
      // open during the rollback. Just the first close of the data file fails, which on one thread
      // is the one after part 1, as the expected line says.
      return c.fault == Fault::kCloseData && isData && dataCloses++ == 0 ? EOF : status;
    };
    // The part that fails is told by its length (the three differ), so the threads share no state.
    const size_t failingLength =
        (c.fault == Fault::kReadPart || c.fault == Fault::kCloseData) ? contents[1].size() : contents[2].size();
    // Receives handles and no names, so the length is what identifies the part. The staged
    // failures leave real partial bytes behind where they can, to give the rollback something to
    // cut away.
    ops.copy = [&](std::FILE* source, int64_t sourceOffset, std::FILE* destination, int64_t destinationOffset,
                   int64_t length, char* buffer, size_t bufferSize) -> int {
      const bool failing = length == static_cast<int64_t>(failingLength);
      if (failing && c.fault == Fault::kReadPart) return PLATFORM_COPY_READ_FAILED;
      if (failing && c.fault == Fault::kPartShrank) {
        // Copies 15 of the 18 bytes and then reports the end of the source.
        real.copy(source, sourceOffset, destination, destinationOffset, length - 3, buffer, bufferSize);
        return PLATFORM_COPY_SOURCE_ENDED;
      }
      if (failing && c.fault == Fault::kPartGrew) {
        // Appends to the part while the join has it open, then falls through to the real copy,
        // which still copies the 18 bytes asked for.
        std::FILE* grow = std::fopen(parts[2].c_str(), "ab");
        std::fputs("+more", grow);
        std::fclose(grow);
      }
      if (failing && c.fault == Fault::kDiskFullHalfway) {
        // Writes 9 of the 18 bytes, so the data file ends in the middle of part 2.
        real.copy(source, sourceOffset, destination, destinationOffset, length / 2, buffer, bufferSize);
        return PLATFORM_COPY_WRITE_FAILED;
      }
      return real.copy(source, sourceOffset, destination, destinationOffset, length, buffer, bufferSize);
    };
    ops.resize = [&](const std::string& name, int64_t size) { return c.failResize ? false : real.resize(name, size); };
    ops.remove = [&](const std::string& name) {
      return c.fault == Fault::kRemoveCopiedPart && name == parts[2] ? false : real.remove(name);
    };

    testing::internal::CaptureStderr();
    EXPECT_EQ(JoinPartFiles(parts, data.string(), ops, c.nbCopyThreads), c.expectedStatus) << c.name;
    const std::string errors = testing::internal::GetCapturedStderr();
    size_t nbLines = 0;
    // Counting the lines catches extra messages, which the search below would miss. The search
    // ignores order because the copy threads may report in any order.
    for (char ch : errors) nbLines += ch == '\n';
    EXPECT_EQ(nbLines, c.expectedLines.size()) << c.name << "\n" << errors;
    for (const std::string& line : c.expectedLines) {
      const std::string expected =
          "***** oSinoModeCreation::ProcessListMode() -> " + Substitute(line, parts, data.string()) + "\n";
      EXPECT_NE(errors.find(expected), std::string::npos) << c.name << "\nexpected: " << expected << errors;
    }
    const std::string left = c.left;
    if (left == "parts") {
      EXPECT_FALSE(fs::exists(data)) << c.name;
      for (size_t t = 0; t < parts.size(); ++t) {
        // The test removed this part itself, so there is nothing to read.
        if (c.fault == Fault::kSizeOfPart && t == 2) continue;
        std::string expected = contents[t];
        // The bytes added during the copy belong to the part and must survive the rollback.
        if (c.fault == Fault::kPartGrew && t == 2) expected += "+more";
        EXPECT_EQ(ReadWholeFile(parts[t]), expected) << c.name << " " << parts[t];
      }
    } else if (left == "data kept") {
      const std::string kept = ReadWholeFile(data);
      EXPECT_EQ(kept.substr(0, contents[0].size()), contents[0]) << c.name;
      // When the cut worked and the rename back failed, the file must hold exactly part 0. When
      // the cut failed, copied bytes may follow it, so just the first 6 are checked.
      if (!c.failResize) {
        EXPECT_EQ(kept, contents[0]) << c.name;
      }
      EXPECT_FALSE(fs::exists(parts[0])) << c.name;
      EXPECT_EQ(ReadWholeFile(parts[1]), contents[1]) << c.name;
      EXPECT_EQ(ReadWholeFile(parts[2]), contents[2]) << c.name;
    } else {
      // Failing to remove a copied part comes after the data is complete, so the join keeps the
      // data file and still returns 1.
      EXPECT_EQ(ReadWholeFile(data), contents[0] + contents[1] + contents[2]) << c.name;
      EXPECT_FALSE(fs::exists(parts[0])) << c.name;
      EXPECT_FALSE(fs::exists(parts[1])) << c.name;
      EXPECT_TRUE(fs::exists(parts[2])) << c.name;
    }
  }
}

// With a single part the message has no sentence about thread files being kept, unlike the same
// failure with three parts. The part must stay under its own name and no data file may appear.
TEST(PartFileJoin, SinglePartThatCannotBeRenamed) {
  ScratchFolder folder("velqor_join_single_fail");
  const std::vector<std::string> parts = MakeParts(folder, {"part0"});
  const fs::path data = folder / "run.vdf";
  oJoinFileOps ops = oJoinFileOps::Default();
  ops.rename = [](const std::string&, const std::string&) { return false; };
  testing::internal::CaptureStderr();
  EXPECT_EQ(JoinPartFiles(parts, data.string(), ops), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oSinoModeCreation::ProcessListMode() -> Failed to rename thread file '" + parts[0] +
                "' to output file '" + data.string() + "' !\n");
  EXPECT_EQ(ReadWholeFile(parts[0]), "part0");
  EXPECT_FALSE(fs::exists(data));
}

// A rename onto a symbolic link would replace the link and leave its target with the old bytes.
// The join therefore has to write part 0 through the link like the others, shorten the longer old
// target, and remove the three parts afterwards.
TEST(PartFileJoin, DataNameLinkedElsewhereIsWrittenThrough) {
  ScratchFolder folder("velqor_join_link");
  const std::vector<std::string> parts = MakeParts(folder, {"AAA", "BB", "C"});
  const fs::path target = folder / "elsewhere.vdf";
  const fs::path data = folder / "run.vdf";
  WriteWholeFile(target, "an earlier and longer data file");
  std::error_code error;
  fs::create_symlink(target, data, error);
  // Creating links can be refused, for example by missing rights on Windows; the error code form
  // lets the test skip where the other form would throw.
  if (error) GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(JoinPartFiles(parts, data.string(), oJoinFileOps::Default(), 3), 0);
  EXPECT_TRUE(fs::is_symlink(data));
  EXPECT_EQ(ReadWholeFile(target), "AAABBC");
  for (const std::string& part : parts) EXPECT_FALSE(fs::exists(part)) << part;
}

TEST(PartFileJoin, DataNameThatIsAFolderKeepsTheParts) {
  ScratchFolder folder("velqor_join_folder");
  const std::vector<std::string> parts = MakeParts(folder, {"AAA", "BB"});
  const fs::path data = folder / "run.vdf";
  // The subfolder makes run.vdf a folder that is not empty, which a plain remove cannot delete,
  // and its survival is checked at the end.
  fs::create_directories(data / "inside");
  testing::internal::CaptureStderr();
  EXPECT_EQ(JoinPartFiles(parts, data.string(), oJoinFileOps::Default(), 2), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "***** oSinoModeCreation::ProcessListMode() -> Failed to create output file '" +
                                                        data.string() + "' ! Thread files are kept.\n");
  EXPECT_EQ(ReadWholeFile(parts[0]), "AAA");
  EXPECT_EQ(ReadWholeFile(parts[1]), "BB");
  EXPECT_TRUE(fs::is_directory(data / "inside"));
}

// Through a link part 0 is copied and not renamed, so the rollback has no rename to undo: it
// removes the link and the parts are still whole. If the link cannot be removed, the last message
// says so instead.
TEST(PartFileJoin, FailedCopyThroughALinkRemovesTheLinkAndKeepsTheParts) {
  ScratchFolder folder("velqor_join_link_fail");
  const std::vector<std::string> parts = MakeParts(folder, {"AAA", "BB"});
  const fs::path target = folder / "elsewhere.vdf";
  const fs::path data = folder / "run.vdf";
  std::error_code error;
  fs::create_symlink(target, data, error);
  if (error) GTEST_SKIP() << "no symbolic links here";
  struct Case {
    const char* name;
    bool failRemove;
    std::string expectedLast;
  };
  const Case cases[] = {
      {"link removed", false, "Output file '" + data.string() + "' is incomplete ! Thread files are kept."},
      {"link cannot be removed", true,
       "Failed to remove incomplete output file '" + data.string() + "' ! Thread files are kept."},
  };
  for (const Case& c : cases) {
    // The first case ends with the link removed, so the second needs a new one.
    if (!fs::is_symlink(data)) fs::create_symlink(target, data);
    oJoinFileOps ops = oJoinFileOps::Default();
    const oJoinFileOps real = ops;
    // Moves no bytes: length 2 is "BB" and fails, length 3 is "AAA" and passes. With one failing
    // part the order of the messages is fixed even on two threads, so the whole text can be
    // compared.
    ops.copy = [](std::FILE*, int64_t, std::FILE*, int64_t, int64_t length, char*, size_t) {
      return length == 2 ? PLATFORM_COPY_WRITE_FAILED : PLATFORM_COPY_DONE;
    };
    ops.remove = [&](const std::string& name) { return c.failRemove ? false : real.remove(name); };
    testing::internal::CaptureStderr();
    EXPECT_EQ(JoinPartFiles(parts, data.string(), ops, 2), 1) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "***** oSinoModeCreation::ProcessListMode() -> Failed to append thread file '" + parts[1] +
                  "' to output file '" + data.string() + "' !\n***** oSinoModeCreation::ProcessListMode() -> " +
                  c.expectedLast + "\n")
        << c.name;
    // is_symlink looks at the link itself, whereas exists would follow it to its target.
    EXPECT_EQ(fs::is_symlink(data), c.failRemove) << c.name;
    EXPECT_EQ(ReadWholeFile(parts[0]), "AAA") << c.name;
    EXPECT_EQ(ReadWholeFile(parts[1]), "BB") << c.name;
  }
}
