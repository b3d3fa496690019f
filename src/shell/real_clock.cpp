/*
 * Implements the production clock on the steady clock, counted from construction, and seeds random
 * numbers from the calendar clock.
 */
#include "shell/real_clock.h"

#include <thread>

namespace korvex::shell {

std::uint32_t RealClock::TickMs() {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  // The conversion keeps the low 32 bits, which gives the tick's wrap.
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void RealClock::SleepMs(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint32_t ClockSeed() {
  return static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

}  // namespace korvex::shell
