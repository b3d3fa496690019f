// Time on a long status line: how long the line in progress has been under way and, once its
// percentage has moved on far enough to tell, about how long it still needs; and the
// countdown of a wait of known length (the panel's restart). Fed with the status panel and a
// millisecond tick, so it runs on any clock; it draws nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "display/kv_status.h"

namespace korvex::shell {

struct ProgressTime {
  std::uint32_t elapsedMs = 0;
  // The estimate of what remains (for a wait: what remains of it); nullopt while unknown.
  std::optional<std::uint32_t> remainingMs;
  bool wait = false;  // a countdown of a wait, not a percentage's estimate
  friend bool operator==(const ProgressTime&, const ProgressTime&) = default;
};

// The estimate needs this much time and this many percent since the line's first percentage,
// so that a start-up pause or a first jump does not give a wild figure.
inline constexpr std::uint32_t kEstimateMinMs = 2000;
inline constexpr int kEstimateMinPercent = 2;

class ProgressTimer {
 public:
  // The time of the panel's line in progress at `nowMs`, or nullopt when that line shows no
  // percentage (none yet, or a verdict in its place).
  std::optional<ProgressTime> Update(const display::TKVStatus& panel, std::uint32_t nowMs);

 private:
  std::uint64_t lineSerial_ = 0;
  bool lineSeen_ = false;
  std::uint32_t lineStartMs_ = 0;
  std::optional<int> firstPercent_;
  std::uint32_t firstPercentMs_ = 0;
};

// "0:07", "1:10", "1:02:03" (hours only when there are some); whole seconds, rounded up so
// that a countdown shows 0:00 only when it is over.
std::string DurationText(std::uint32_t ms);
// The text a front end shows: "0:42 elapsed, ~1:10 left", "0:42 elapsed" while there is
// no estimate, "9 s left" for a wait.
std::string ProgressTimeText(const ProgressTime& time);

}  // namespace korvex::shell
