#include "oMessage.hh"

#include <atomic>
#include <iostream>
#include <mutex>


namespace {

// Set on the main thread, read by lines of any thread: an atomic keeps that
// free of data races without the message lock.
std::atomic<int> consolePrecision{LOG_NUMBER_PRECISION};

std::mutex& MessageLock() {
  static std::mutex lock;
  return lock;
}

// The log that lines are copied to: the output manager's, while it lives.
std::ostream*& MessageLog() {
  static std::ostream* log = nullptr;
  return log;
}

// The console write and the log copy of one line happen under one lock, so a
// line is never split or interleaved with another thread's.
void WriteLine(std::ostream& console, const std::string& consoleText, const std::string& logText) {
  std::lock_guard<std::mutex> guard(MessageLock());
  console << consoleText << '\n';
  console.flush();
  std::ostream* log = MessageLog();
  if (log != nullptr && !log->fail() && !log->bad()) {
    *log << logText << '\n';
    log->flush();
  }
}

void WriteConsole(std::ostream& console, const std::string& text) {
  std::lock_guard<std::mutex> guard(MessageLock());
  console << text;
  console.flush();
}

}  // namespace

void SetMessageLog(std::ostream* log) {
  std::lock_guard<std::mutex> guard(MessageLock());
  MessageLog() = log;
}

void LogInfo(const std::string& text) { WriteLine(std::cout, text, text); }
void LogError(const std::string& text) { WriteLine(std::cerr, text, text); }
void LogWarning(const std::string& text) { WriteLine(std::cerr, text, text); }
int GetConsolePrecision() { return consolePrecision.load(std::memory_order_relaxed); }
void SetConsolePrecision(int precision) { consolePrecision.store(precision, std::memory_order_relaxed); }
void LogInfoNumbers(const oLineAtPrecision& lineAt) {
  // Both texts are built before the lock, which guards only the writes.
  WriteLine(std::cout, lineAt(GetConsolePrecision()), lineAt(LOG_NUMBER_PRECISION));
}
void ConsoleOut(const std::string& text) { WriteConsole(std::cout, text); }
void ConsoleErr(const std::string& text) { WriteConsole(std::cerr, text); }
