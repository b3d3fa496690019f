/*
 * Provides two helpers for non-blocking POSIX descriptors. One turns a deadline into a poll()
 * timeout. The other hands a whole buffer to a caller's write callback, waiting with poll()
 * whenever the descriptor will not take more. Only a stretch with no progress ends the wait, not
 * the total time.
 */
#ifndef _WIN32

#include "link/posix_descriptor_io.h"

#include <poll.h>

#include <cerrno>

namespace korvex::link {

int RemainingMs(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool PutAllBytes(int fd, std::span<const std::uint8_t> bytes, int stallTimeoutMs,
                 const std::function<ssize_t(const std::uint8_t*, std::size_t)>& put) {
  std::size_t done = 0;
  auto stallDeadline = SteadyClock::now() + std::chrono::milliseconds(stallTimeoutMs);
  while (done < bytes.size()) {
    const ssize_t taken = put(bytes.data() + done, bytes.size() - done);
    if (taken > 0) {
      done += static_cast<std::size_t>(taken);
      // Each accepted piece restarts the stall timer, so with stallTimeoutMs 1000 a long transfer
      // that keeps moving succeeds; it fails only after 1000 ms with nothing taken.
      stallDeadline = SteadyClock::now() + std::chrono::milliseconds(stallTimeoutMs);
      continue;
    }
    // A put returning 0 matches neither test and goes on to wait, like a full queue.
    if (taken < 0 && errno == EINTR) continue;
    if (taken < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The queue is full: wait until the other side takes more.
    const int left = RemainingMs(stallDeadline);
    if (left == 0) return false;
    pollfd p{fd, POLLOUT, 0};
    // An interrupted or timed-out poll loops back; the next pass retries the put and, if still
    // full, finds the deadline passed.
    if (poll(&p, 1, left) < 0 && errno != EINTR) return false;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  }
  return true;
}

}  // namespace korvex::link

#endif  // _WIN32
