/*
 * Checks the life of the output manager: construction registers it as the current instance and
 * creates a folder and a log named after the root, and destruction clears the instance again.
 * Tests close a manager by ending its scope before they read the log file. Roots that are refused
 * end the process, so those cases start the built converter and look at its exit status, its
 * output and the folder it ran in.
 */
#include "oOutputManager.hh"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "oMessage.hh"
#include "oRunProgram.hh"

namespace {

namespace fs = std::filesystem;

// Roots in these tests are relative names, so they resolve inside the scratch folder only while
// cwd_ is in force. folder_ comes first because cwd_ is built from its path.
class OutputManagerTest : public ::testing::Test {
 protected:
  OutputManagerTest() : cwd_(folder_.Path()) {}
  oTestFolder folder_;
  WorkingFolder cwd_;
};

TEST_F(OutputManagerTest, ReservedRootCreatesNothingAndLosesTheBlock) {
  oOutputManager manager("___NO_LOG___", 0);
  EXPECT_EQ(oOutputManager::mp_Instance, &manager);
  EXPECT_TRUE(fs::is_empty(fs::path(folder_.Path())));
  // LogCommandLine takes argv as char**, so the arguments are writable arrays and not string
  // literals.
  char program[] = "velqor_converter";
  char* argv[] = {program};
  EXPECT_EQ(manager.LogCommandLine(1, argv), 0) << "the stream was good on entry";
  EXPECT_FALSE(manager.IsLogUsable()) << "the write to the unopened stream failed";
  // The failed state stays set, so this and the next call are refused on entry.
  EXPECT_EQ(manager.LogCommandLine(1, argv), 1);
  EXPECT_EQ(manager.LogCPUTime(), 1);
}

TEST_F(OutputManagerTest, OrdinaryRootMakesFolderAndLogAndASecondRunEmptiesIt) {
  {
    oOutputManager manager("results", 0);
    EXPECT_TRUE(fs::is_directory(fs::path(folder_.Path()) / "results"));
    LogInfo("first run");
  }
  EXPECT_EQ(oOutputManager::mp_Instance, nullptr);
  EXPECT_EQ(SplitOutputLines(ReadWholeFile(folder_.File("results/results.log"))), std::vector<std::string>{"first run"});
  {
    // Merely opening the log again empties it: nothing is written in this scope, yet "first run"
    // is gone afterwards.
    oOutputManager manager("results", 0);
  }
  EXPECT_EQ(ReadWholeFile(folder_.File("results/results.log")), "");
}

TEST_F(OutputManagerTest, CommandLineContextBlock) {
  {
    oOutputManager manager("ctx", 0);
    char a0[] = "velqor_converter", a1[] = "-o", a2[] = "ctx", a3[] = "-v", a4[] = "2";
    char* argv[] = {a0, a1, a2, a3, a4};
    EXPECT_EQ(manager.LogCommandLine(5, argv), 0);
    EXPECT_EQ(manager.LogCPUTime(), 0);
  }
  const std::vector<std::string> lines = SplitOutputLines(ReadWholeFile(folder_.File("ctx/ctx.log")));
  // Three title lines, three lines of context and a closing rule make seven; LogCPUTime adds a
  // line between two rules of its own.
  ASSERT_EQ(lines.size(), 10u);
  const std::string rule(98, '=');
  EXPECT_EQ(lines[0], rule);
  EXPECT_EQ(lines[1], std::string(38, ' ') + "COMMAND LINE CONTEXT");
  EXPECT_EQ(lines[2], rule);
  // Each argument is followed by a space, the last one too.
  EXPECT_EQ(lines[3], "velqor_converter -o ctx -v 2 ");
  EXPECT_EQ(lines[4].rfind("Date of execution (since Epoch): ", 0), 0u);
  // The label before the number is 33 characters long, so substr(33) starts at its first digit.
  EXPECT_GT(std::stoll(lines[4].substr(33)), 1700000000LL);
  EXPECT_EQ(lines[5], "Code precision in bytes: 4");
  EXPECT_EQ(lines[6], rule);
  EXPECT_EQ(lines[7], "=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=");
  EXPECT_EQ(lines[8].rfind("Current CPU time: ", 0), 0u);
  EXPECT_EQ(lines[9], lines[7]);
}

TEST_F(OutputManagerTest, DestructionLineOnlyAboveTwoAndNeverInTheLog) {
  for (int verbose : {2, 3}) {
    std::ostringstream captured;
    // The swap surrounds the manager's whole scope, because the line is printed by its destructor.
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    {
      oOutputManager manager("destroy", verbose);
    }
    std::cout.rdbuf(old);
    EXPECT_EQ(captured.str(), verbose > 2 ? "oOutputManager::Destructor() -> Destroy\n" : "") << verbose;
    EXPECT_EQ(ReadWholeFile(folder_.File("destroy/destroy.log")), "");
  }
}

TEST_F(OutputManagerTest, LogLineEndsFollowThePlatform) {
  {
    oOutputManager manager("eol", 0);
    LogInfo("one");
  }
  // Compares the whole text instead of split lines, so that the line end itself is part of the
  // check.
  EXPECT_EQ(ReadWholeFile(folder_.File("eol/eol.log")), "one" + PlatformLineEnd());
}

// Roots that end the process: run the real program.
TEST(OutputManagerProcess, RefusedRoots) {
  struct Case {
    const char* name;
    std::string root;
    std::vector<std::string> errLines;
  };
  const Case cases[] = {
      {"slash", "a/b", {"***** oOutputManager::Constructor() -> Output root name must not contain any '/' or '\\' !"}},
      {"backslash", "a\\b",
       {"***** oOutputManager::Constructor() -> Output root name must not contain any '/' or '\\' !"}},
      {"plain file",
       "taken",
       {"***** oOutputManager::InitOutputDirectory() -> Failed to correctly create the output directory 'taken' !",
        "***** oOutputManager::Constructor() -> Failed to initialize output directory !"}},
  };
  for (const Case& c : cases) {
    oTestFolder folder;
    // This file blocks the creation of a folder with the same name in the last case; in the other
    // two it is just the one entry present.
    WriteRawFile(folder.File("taken"), "plain file");
    const ProgramResult result =
        RunProgram(BuiltProgram("velqor_converter"), {"-o", c.root, "-p", "p.hdr", "-n", "n.hdr"}, fs::path(folder.Path()));
    // Neither p.hdr nor n.hdr exists, yet the expected errors speak of the output root alone.
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(SplitOutputLines(result.err), c.errLines) << c.name;
    EXPECT_EQ(SplitOutputLines(result.out), std::vector<std::string>{""}) << c.name;
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(folder.Path()))) entries += entry.path().filename() != "" ? 1 : 0;
    // The one entry is the plain file written above, so no folder and no log were left behind.
    EXPECT_EQ(entries, 1u) << c.name << ": nothing created";
  }
}

}  // namespace

namespace {

TEST_F(OutputManagerTest, LostLogLinesOnlyForAnOpenedLogThatFailed) {
  {
    // Scoped so that the reserved manager is gone before the next one registers itself.
    oOutputManager reserved("___NO_LOG___", 0);
    LogInfo("console only");
    EXPECT_FALSE(reserved.IsLogUsable());
    EXPECT_FALSE(reserved.HasLostLogLines()) << "the reserved root never had a log";
  }
  oOutputManager manager("lost", 0);
  EXPECT_FALSE(manager.HasLostLogLines());
  // Sets the error by hand on a log that did open. Both managers end up without a usable log, but
  // only this one counts as having lost lines.
  manager.GetLogStream().setstate(std::ios::badbit);
  EXPECT_TRUE(manager.HasLostLogLines());
}

}  // namespace
