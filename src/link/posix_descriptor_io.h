// What the POSIX serial device and the POSIX socket share on a non-blocking descriptor:
// milliseconds left to a deadline, and writing a whole buffer while the other side may stall.
#pragma once

#ifndef _WIN32

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace korvex::link {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds until `deadline`, 0 once it has passed (a poll() timeout).
int RemainingMs(SteadyClock::time_point deadline);

// Hands all of `bytes` to `put` (write() or send() on `fd`, returning what it returned),
// waiting for `fd` to take more whenever it is full. False on an error, a hang-up, or when
// nothing moves for `stallTimeoutMs`.
bool PutAllBytes(int fd, std::span<const std::uint8_t> bytes, int stallTimeoutMs,
                 const std::function<ssize_t(const std::uint8_t*, std::size_t)>& put);

}  // namespace korvex::link

#endif  // _WIN32
