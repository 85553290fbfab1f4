#pragma once
// Progress of a long command on stderr, in the style of the GIS tools: one updating line
// ("export  42%") when stderr is a terminal, else GDAL's "0...10...20...100 - done." when asked.

#include <chrono>
#include <cstdio>
#include <string>

#include "base/ByteSink.h"

// How the command line and stderr set progress and messages up: --quiet silences progress,
// warnings and notes; --progress shows progress even off a terminal, and from the start.
// Progress goes to out (stderr but in a benchmark); a terminal is told by out's descriptor.
void SetUpProgress(bool quiet, bool asked, std::FILE* out = stderr);
bool QuietMessages();
// Ends an updating line left open, so that a message printed now starts on its own line.
void EndProgressLine();

// One piece of work from 0 to 1. Without --progress it shows only on a terminal, and only once the
// work has run about a second: short work prints nothing. Set is cheap enough to call per chunk.
class Progress {
 public:
  explicit Progress(const char* label);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The fraction done (0..1); a fraction below one already shown changes nothing.
  void Set(double fraction);
  // The fraction done of a part of the work that spans begin..end of the whole.
  void SetPart(double begin, double end, double fraction) { Set(begin + (end - begin) * fraction); }
  // The work is done: the line or the ticks are finished (when anything was shown).
  void Done();

 private:
  enum class Style { kNone, kLine, kTicks };
  void Show(int step);

  const char* label_;
  Style style_;
  bool waiting_;  // nothing shown yet: not before a second has passed
  std::chrono::steady_clock::time_point start_;
  int steps_;     // 100 percents on a line, 40 ticks of 2.5% otherwise
  int shown_ = -1;
  int next_ = 0;  // the first step not yet shown
};

// A sink that passes everything on and turns a chunked writer's reports into progress.
class ProgressSink : public ByteSink {
 public:
  ProgressSink(ByteSink& inner, Progress& progress) : inner_(inner), progress_(progress) {}
  bool Write(const void* data, size_t size) override { return inner_.Write(data, size); }
  void ChunksWritten(size_t written, size_t total) override {
    if (total > 0) progress_.Set(static_cast<double>(written) / static_cast<double>(total));
  }

 private:
  ByteSink& inner_;
  Progress& progress_;
};
