#include "tools/Progress.h"

#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kQuietStart{1000};  // short work shows no progress

bool quiet = false;
bool asked = false;
std::FILE* output = stderr;
bool lineOpen = false;  // an updating line or ticks without their line end

}  // namespace

void SetUpProgress(bool quietMessages, bool progressAsked, std::FILE* out) {
  quiet = quietMessages;
  asked = progressAsked;
  output = out;
}

bool QuietMessages() {
  return quiet;
}

void EndProgressLine() {
  if (!lineOpen) return;
  std::fputc('\n', output);
  lineOpen = false;
}

Progress::Progress(const char* label) : label_(label), start_(std::chrono::steady_clock::now()) {
  const bool terminal = isatty(fileno(output)) == 1;
  style_ = quiet || (!terminal && !asked) ? Style::kNone : terminal ? Style::kLine : Style::kTicks;
  waiting_ = !asked;
  steps_ = style_ == Style::kLine ? 100 : 40;
  if (style_ != Style::kNone) Set(0.0);
}

Progress::~Progress() {
  // Work that stopped half way: whatever follows starts on a line of its own.
  if (style_ != Style::kNone && shown_ >= 0 && shown_ < steps_) EndProgressLine();
}

void Progress::Set(double fraction) {
  if (style_ == Style::kNone) return;
  // Steps only go up; below the next one nothing is done, not even a look at the clock.
  if (!(fraction >= 0.0)) return;
  const int step = fraction >= 1.0 ? steps_ : static_cast<int>(fraction * steps_);
  if (step < next_) return;
  if (waiting_) {
    if (std::chrono::steady_clock::now() - start_ < kQuietStart) return;
    waiting_ = false;
  }
  Show(step);
}

void Progress::Done() {
  if (style_ == Style::kNone || waiting_) return;
  Show(steps_);
  std::fputs(" - done.\n", output);
  lineOpen = false;
  style_ = Style::kNone;
}

void Progress::Show(int step) {
  if (style_ == Style::kLine) {
    std::fprintf(output, "\r%s %3d%%", label_, step);
  } else {
    // GDAL's ticks: the tens as numbers, a dot for each 2.5% between.
    for (int tick = next_; tick <= step; ++tick) {
      if (tick % 4 == 0) {
        std::fprintf(output, "%d", tick * 10 / 4);
      } else {
        std::fputc('.', output);
      }
    }
  }
  std::fflush(output);
  lineOpen = true;
  shown_ = step;
  next_ = step + 1;
}
