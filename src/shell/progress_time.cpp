/*
 * Turns the status panel's line in progress and its percentage, sampled at a millisecond tick,
 * into elapsed time and a linear estimate of what remains, and formats durations for the front
 * ends. ProgressTimer keeps per-line state between calls, so Update must be called with the same
 * panel and a tick that does not go back.
 */
#include "shell/progress_time.h"

#include <algorithm>

namespace korvex::shell {

namespace {

// Adds 999 in 64 bits so a tick near the 32-bit limit cannot overflow; 1001 ms gives 2 s, 0 gives
// 0.
std::uint32_t WholeSecondsUp(std::uint32_t ms) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(ms) + 999) / 1000);
}

std::string TwoDigits(std::uint32_t value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(text.begin(), '0');
  return text;
}

}  // namespace

std::optional<ProgressTime> ProgressTimer::Update(const display::TKVStatus& panel,
                                                  std::uint32_t nowMs) {
  // No line in progress: forget the line so that the next one starts its clock afresh.
  if (panel.CurrentLine() == 0) {
    lineSeen_ = false;
    return std::nullopt;
  }
  // A new serial means a new line, so elapsed time restarts and the first percentage is dropped.
  if (!lineSeen_ || panel.LineSerial() != lineSerial_) {
    lineSeen_ = true;
    lineSerial_ = panel.LineSerial();
    lineStartMs_ = nowMs;
    firstPercent_.reset();
  }
  const std::optional<int> percent = panel.ShadedFromPercent();
  if (!percent) return std::nullopt;
  // A percentage that goes back starts the measurement again (a step that restarts its
  // count on the same line).
  if (!firstPercent_ || *percent < *firstPercent_) {
    firstPercent_ = *percent;
    firstPercentMs_ = nowMs;
  }

  // Differences of unsigned ticks stay right across the tick's wrap.
  ProgressTime time;
  time.elapsedMs = nowMs - lineStartMs_;
  const std::uint32_t measuredMs = nowMs - firstPercentMs_;
  const int done = *percent - *firstPercent_;
  // Example: first 10% at 1000 ms, now 30% at 5000 ms: measured 4000, done 20, remaining 4000 × 70
  // / 20 = 14000 ms, shown as 0:14.
  if (*percent >= 100) {
    time.remainingMs = 0;
  } else if (measuredMs >= kEstimateMinMs && done >= kEstimateMinPercent) {
    // The rate so far carries on for the percent still to go.
    time.remainingMs = static_cast<std::uint32_t>(static_cast<std::uint64_t>(measuredMs) *
                                                  static_cast<std::uint64_t>(100 - *percent) /
                                                  static_cast<std::uint64_t>(done));
  }
  return time;
}

std::string DurationText(std::uint32_t ms) {
  const std::uint32_t seconds = WholeSecondsUp(ms);
  const std::uint32_t hours = seconds / 3600;
  const std::uint32_t minutes = seconds / 60 % 60;
  if (hours > 0)
    return std::to_string(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(seconds % 60);
  return std::to_string(minutes) + ":" + TwoDigits(seconds % 60);
}

std::string ProgressTimeText(const ProgressTime& time) {
  // A wait shows only its countdown; a missing remainder counts as zero.
  if (time.wait) return std::to_string(WholeSecondsUp(time.remainingMs.value_or(0))) + " s left";
  std::string text = DurationText(time.elapsedMs) + " elapsed";
  if (time.remainingMs) text += ", ~" + DurationText(*time.remainingMs) + " left";
  return text;
}

}  // namespace korvex::shell
