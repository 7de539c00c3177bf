#ifndef VELQOR_FRAME_OMESSAGE_HH
#define VELQOR_FRAME_OMESSAGE_HH

#include <string>

// The process-wide message sink. Each step writes one whole line (text plus a
// line end) to its console stream and flushes it, then copies the line to the
// log of oOutputManager::mp_Instance while that log stream is neither failed
// nor bad. One lock serialises every line, so lines from worker threads are
// never split or mixed. Callers test their own verbose threshold first.

// Information line: standard output, then the log.
void LogInfo(const std::string& text);
// Error line (text begins "***** "): standard error, then the log.
void LogError(const std::string& text);
// Warning line (text begins "!!!!! "): standard error, then the log.
void LogWarning(const std::string& text);
// Information line whose log copy differs from its console text (the console
// may print numbers at another precision than the log).
void LogInfoSplit(const std::string& consoleText, const std::string& logText);

// Console-only output, never copied to the log: text is written as given (no
// line end added) under the same lock, then the stream is flushed.
void ConsoleOut(const std::string& text);
void ConsoleErr(const std::string& text);

#endif
