// A TCP connection to a network serial server, as the network serial device needs it: connect
// with a time limit, send everything, take what has arrived without waiting, and wait for
// input. One implementation per OS: BSD sockets on POSIX systems, Winsock on Windows. Small
// writes go out at once (no Nagle delay): every request is a small write awaiting a reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvex::link {

enum class TcpConnectFailure { kNone, kUnresolved, kRefused, kTimedOut, kOther };

struct TcpConnectResult {
  TcpConnectFailure failure = TcpConnectFailure::kNone;
  std::string reason;  // the system's own words for the failure
  bool Ok() const { return failure == TcpConnectFailure::kNone; }
};

// How long a send may make no progress (the server takes nothing) before it is given up.
inline constexpr std::uint32_t kSendStallTimeoutMs = 2000;

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Connects to `host` (a name or an address) on `port`, trying each address the name has
  // until one accepts, within timeoutMs in all. Closes an earlier connection first.
  TcpConnectResult Connect(const std::string& host, std::uint16_t port, std::uint32_t timeoutMs);
  void Close();
  bool IsOpen() const;

  // Bytes taken into `buffer` (> 0), 0 when nothing has arrived, -1 when the server closed
  // the connection or it failed.
  long Receive(std::span<std::uint8_t> buffer);
  // Sends all of `bytes`; false when the connection failed or stalled.
  bool SendAll(std::span<const std::uint8_t> bytes);
  // Waits at most timeoutMs until something can be received (data, or the end of the
  // connection); true when it can.
  bool WaitReadable(std::uint32_t timeoutMs);

 private:
#ifdef _WIN32
  std::uintptr_t socket_ = ~std::uintptr_t{0};
#else
  int socket_ = -1;
#endif
};

}  // namespace korvex::link
