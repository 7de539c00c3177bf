#ifndef VELQOR_FRAME_OMESSAGE_HH
#define VELQOR_FRAME_OMESSAGE_HH

#include <functional>
#include <ostream>
#include <string>

// The process-wide message sink. Each step writes one whole line (text plus a
// line end) to its console stream and flushes it, then copies the line to the
// log of oOutputManager::mp_Instance while that log stream is neither failed
// nor bad. One lock serialises every line, so lines from worker threads are
// never split or mixed. Callers test their own verbose threshold first.

// The stream every line is copied to, or none (nullptr). oOutputManager
// registers its log here while it is the process's output manager; a line
// is copied only while that stream is neither failed nor bad.
void SetMessageLog(std::ostream* log);

// Information line: standard output, then the log.
void LogInfo(const std::string& text);
// Error line (text begins "***** "): standard error, then the log.
void LogError(const std::string& text);
// Warning line (text begins "!!!!! "): standard error, then the log.
void LogWarning(const std::string& text);

// Significant digits of the numbers on standard output: six at start. The
// list-mode statistics raise it to ten for the rest of the run; the log and
// standard error keep LOG_NUMBER_PRECISION digits for good.
const int LOG_NUMBER_PRECISION = 6;
int GetConsolePrecision();
void SetConsolePrecision(int precision);

// Builds a line's text with its numbers at the given number of significant
// digits (FormatNumber(value, precision)).
using oLineAtPrecision = std::function<std::string(int precision)>;
// Information line holding numbers: standard output gets
// lineAt(GetConsolePrecision()), the log lineAt(LOG_NUMBER_PRECISION).
void LogInfoNumbers(const oLineAtPrecision& lineAt);

// Console-only output, never copied to the log: text is written as given (no
// line end added) under the same lock, then the stream is flushed.
void ConsoleOut(const std::string& text);
void ConsoleErr(const std::string& text);

#endif
