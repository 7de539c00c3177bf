/*
 * Checks the message functions end to end: a text goes to std::cout or std::cerr and, while an
 * output manager exists, also to that manager's log. Most tests construct a manager with root
 * "run" in a scratch folder, swap the console streams for string buffers, send messages, then
 * compare the buffers with the content of run/run.log. The manager must still be alive when the
 * log is read, because the reading goes through its static instance pointer.
 */
#include "oMessage.hh"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "oNumberFormat.hh"
#include "oOutputManager.hh"
#include "oRunProgram.hh"

namespace {

namespace fs = std::filesystem;

// Swaps std::cout and std::cerr for string buffers for the life of the object.
class ConsoleCapture {
 public:
  // The string streams are declared before the two saved pointers, so their buffers already exist
  // when the initializers hand them to the console.
  ConsoleCapture() : oldOut_(std::cout.rdbuf(out_.rdbuf())), oldErr_(std::cerr.rdbuf(err_.rdbuf())) {}
  // The console must get its own buffers back here, while out_ and err_ still live; otherwise
  // later output would go to destroyed buffers.
  ~ConsoleCapture() {
    std::cout.rdbuf(oldOut_);
    std::cerr.rdbuf(oldErr_);
  }
  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }

 private:
  std::ostringstream out_, err_;
  std::streambuf* oldOut_;
  std::streambuf* oldErr_;
};

// An output manager with an ordinary root inside a scratch folder.
class SinkTest : public ::testing::Test {
 protected:
  SinkTest() : cwd_(folder_.Path()) {}
  // Flushes first because the file is read by name, apart from the stream, and would lack lines
  // still buffered. Needs a live manager.
  std::string LogText() {
    oOutputManager::mp_Instance->GetLogStream().flush();
    return ReadWholeFile(folder_.File("run/run.log"));
  }
  oTestFolder folder_;
  WorkingFolder cwd_;
};

TEST_F(SinkTest, EachKindGoesToItsStreamAndToTheLog) {
  oOutputManager manager("run", 0);
  ConsoleCapture console;
  LogInfo("oScanner::Constructor() -> Construct");
  LogError("***** oSinoModeCreation::InitInputFiles() -> Please provide an input file !");
  LogWarning("!!!!! careful");
  // ConsoleOut adds no line end, so the backspaces are the last characters captured, and neither
  // console-only text may show up in the log.
  ConsoleOut("progress 10 %\b\b\b\b");
  ConsoleErr("console-only error\n");
  EXPECT_EQ(console.out(), "oScanner::Constructor() -> Construct\nprogress 10 %\b\b\b\b");
  EXPECT_EQ(console.err(),
            "***** oSinoModeCreation::InitInputFiles() -> Please provide an input file !\n!!!!! careful\n"
            "console-only error\n");
  EXPECT_EQ(SplitOutputLines(LogText()),
            (std::vector<std::string>{"oScanner::Constructor() -> Construct",
                                      "***** oSinoModeCreation::InitInputFiles() -> Please provide an input file !",
                                      "!!!!! careful"}));
}

// Starts at the six digits of a fresh process and puts them back after the
// test, whatever an earlier or this test left (the precision is process-wide).
class ConsolePrecisionReset {
 public:
  ConsolePrecisionReset() { SetConsolePrecision(LOG_NUMBER_PRECISION); }
  ~ConsolePrecisionReset() { SetConsolePrecision(LOG_NUMBER_PRECISION); }
};

TEST_F(SinkTest, SplitLineKeepsItsOwnLogText) {
  oOutputManager manager("run", 0);
  ConsolePrecisionReset reset;
  SetConsolePrecision(10);
  ConsoleCapture console;
  // The line is passed as a function of the precision, which lets the console ask for 10 digits
  // and the log for 6.
  LogInfoNumbers([](int precision) { return "mean " + FormatNumber(1.0 / 3.0, precision); });
  EXPECT_EQ(console.out(), "mean 0.3333333333\n");
  EXPECT_EQ(SplitOutputLines(LogText()), std::vector<std::string>{"mean 0.333333"});
}

TEST_F(SinkTest, NumberLinesFollowTheConsolePrecision) {
  oOutputManager manager("run", 0);
  ConsolePrecisionReset reset;
  ConsoleCapture console;
  const oLineAtPrecision third = [](int precision) { return "mean " + FormatNumber(1.0 / 3.0, precision); };
  LogInfoNumbers(third);
  SetConsolePrecision(10);
  LogInfoNumbers(third);
  EXPECT_EQ(console.out(), "mean 0.333333\nmean 0.3333333333\n");
  // The two log lines are equal although the console precision changed from 6 to 10 between them.
  EXPECT_EQ(SplitOutputLines(LogText()), (std::vector<std::string>{"mean 0.333333", "mean 0.333333"}));
}

TEST_F(SinkTest, NoCopyOnceTheLogFailed) {
  oOutputManager manager("run", 0);
  ConsoleCapture console;
  LogError("***** before");
  // Sets the failure by hand, so the next message still reaches the console but is not copied.
  manager.GetLogStream().setstate(std::ios::failbit);
  LogError("***** after");
  EXPECT_EQ(console.err(), "***** before\n***** after\n");
  // Clearing the state lets LogText flush the line written before the failure.
  manager.GetLogStream().clear();
  EXPECT_EQ(SplitOutputLines(LogText()), std::vector<std::string>{"***** before"});
}

TEST_F(SinkTest, NoCopyWithoutOutputManager) {
  ASSERT_EQ(oOutputManager::mp_Instance, nullptr);
  ConsoleCapture console;
  LogInfo("alone");
  EXPECT_EQ(console.out(), "alone\n");
}

TEST_F(SinkTest, LinesFromManyThreadsArriveWholeOnce) {
  oOutputManager manager("run", 0);
  const int kThreads = 8, kLines = 300;
  std::string consoleText;
  {
    ConsoleCapture console;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      // Captures t by value, since the loop changes it while earlier workers may still be running.
      workers.emplace_back([t] {
        for (int k = 0; k < kLines; ++k)
          LogError("***** oSinoModeCreation::ProcessListMode() -> thread " + std::to_string(t) + " line " +
                   std::to_string(k) + " " + std::string(40, 'x'));
      });
    }
    // All workers are joined before the buffer is read and before the capture gives std::cerr
    // back.
    for (std::thread& worker : workers) worker.join();
    consoleText = console.err();
  }
  for (const std::string& text : {consoleText, LogText()}) {
    std::map<std::string, int> seen;
    for (const std::string& line : SplitOutputLines(text)) ++seen[line];
    // 8 threads x 300 lines make 2400 distinct texts. A torn or merged line would add another key.
    // This check comes before the lookups below, because operator[] inserts a key that is absent.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t)
      for (int k = 0; k < kLines; ++k)
        EXPECT_EQ((seen["***** oSinoModeCreation::ProcessListMode() -> thread " + std::to_string(t) + " line " +
                        std::to_string(k) + " " + std::string(40, 'x')]),
                  1);
  }
}

}  // namespace
