#pragma once
// What scarpwork-cli tells on stderr, each line "scarpwork-cli: " first, and the statuses it exits with.

#include <cstdio>
#include <string>

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The message with every conversion filled in, however long the path.
template <typename... Values>
std::string Format(const char* format, Values... values) {
  const int length = std::snprintf(nullptr, 0, format, values...);
  if (length <= 0) return format;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, values...);
  text.resize(static_cast<size_t>(length));
  return text;
}

void ReportError(const std::string& message);
// The same for a warning; the command still succeeds.
void ReportWarning(const std::string& message);
// A line that tells what was done beyond the plain result ("12 samples were nodata ..."), like a
// warning without the word. Warnings and notes are silenced by --quiet.
void ReportNote(const std::string& message);

// Ends the process quietly as SIGPIPE at its default action does, whatever the process inherited:
// standard output's reader has gone, as at the end of "| head", which is no failure to tell. The
// shell reports 128 + 13 = 141, and a parent sees the signal, as for any tool that meets a closed pipe.
[[noreturn]] void EndForClosedOutput();

// The message with the system's reason in place of its closing "!" ("Couldn't write out.t3d: No
// space left on device"); the message as it is when there is no reason.
std::string WithReason(const std::string& message, const std::string& reason);
