/*
 * Writes the program's messages to stderr, each after the progress line has been ended. Warnings
 * and notes go out through ReportError, but only when quiet mode is off.
 */
#include "tools/Messages.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "tools/Progress.h"

void ReportError(const std::string& message) {
  EndProgressLine();
  std::fprintf(stderr, "scarpwork-cli: %s\n", message.c_str());
}

void ReportWarning(const std::string& message) {
  if (!QuietMessages()) ReportError("warning: " + message);
}

void ReportNote(const std::string& message) {
  if (!QuietMessages()) ReportError(message);
}

std::string WithReason(const std::string& message, const std::string& reason) {
  if (reason.empty()) return message;
  // back() on an empty string is undefined, so emptiness is tested first.
  const bool exclaimed = !message.empty() && message.back() == '!';
  return message.substr(0, message.size() - (exclaimed ? 1 : 0)) + ": " + reason;
}

void EndForClosedOutput() {
  EndProgressLine();
  // The default action goes back before the unblocking, since a SIGPIPE already pending is
  // delivered at that moment.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGPIPE, &fallback, nullptr);
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipeSignal, nullptr);
  raise(SIGPIPE);
  _exit(128 + SIGPIPE);  // not reached: the signal ends the process first
}
