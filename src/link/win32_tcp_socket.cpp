/*
 * A non-blocking TCP client for Windows sockets with a connect deadline and waits built on select.
 * Connect resolves the host and tries each address in turn under one shared deadline, keeping the
 * first socket that connects. It turns off Nagle's algorithm and, where the system allows it,
 * delayed acknowledgement. Receive returns at once, with 0 when nothing has arrived. SendAll and
 * WaitReadable block in select for a bounded time. Winsock is started lazily on the first Connect.
 */
#ifdef _WIN32

// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
//
#include <mstcpip.h>
#include <windows.h>

#include <chrono>

#include "link/tcp_socket.h"

namespace korvex::link {

namespace {

using SteadyClock = std::chrono::steady_clock;

SOCKET AsSocket(std::uintptr_t s) {
  return static_cast<SOCKET>(s);
}

// The milliseconds left until the deadline, clamped to 0 once it has passed, so that select polls
// instead of getting a negative time.
std::uint32_t RemainingMs(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

// Winsock is started once for the process and stays up until it ends.
bool WinsockReady() {
  // A function-local static initialises once, even with concurrent first callers. A failed
  // WSAStartup is remembered too, and is not retried.
  static const bool ready = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

std::string ErrorText(int err) {
  char text[256] = {};
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(err), 0, text, sizeof(text), nullptr);
  // FormatMessageA returns the character count, 0 when the system has no text for the code. Then
  // reason stays empty and becomes "error N" below.
  std::string reason(text, length);
  // Strips the trailing line break, blanks and the final period of the system text, so the reason
  // fits inside a sentence of the caller's.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "error " + std::to_string(err);
  return reason;
}

// Only refused and timed-out connections get their own outcome; every other code, unreachable
// networks included, is kOther.
TcpConnectFailure FailureOf(int err) {
  switch (err) {
    case WSAECONNREFUSED:
      return TcpConnectFailure::kRefused;
    case WSAETIMEDOUT:
      return TcpConnectFailure::kTimedOut;
    default:
      return TcpConnectFailure::kOther;
  }
}

// Acknowledges every segment at once instead of after Windows' delayed-acknowledgement wait
// (up to 200 ms): a server that keeps Nagle's algorithm on (ser2net by default) sends the rest
// of a reply only once its first piece is acknowledged. Older systems refuse it; nothing else
// changes then.
void AcknowledgeAtOnce(SOCKET s) {
#ifdef SIO_TCP_SET_ACK_FREQUENCY
  DWORD frequency = 1;
  DWORD returned = 0;
  WSAIoctl(s, SIO_TCP_SET_ACK_FREQUENCY, &frequency, sizeof(frequency), nullptr, 0, &returned,
           nullptr, nullptr);
#else
  (void)s;
#endif
}

// Splits milliseconds for select: 1500 gives tv_sec 1 and tv_usec 500000.
timeval TimevalOf(std::uint32_t ms) {
  timeval tv{};
  tv.tv_sec = static_cast<long>(ms / 1000);
  tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
  return tv;
}

// Connects the non-blocking socket to one address before the deadline; 0 or a WSA error.
int ConnectOne(SOCKET s, const addrinfo& address, SteadyClock::time_point deadline) {
  // On a non-blocking socket a zero return means the connection was already made.
  if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) return 0;
  const int err = WSAGetLastError();
  // Any other immediate error belongs to this address alone, and the caller moves on to the next
  // address.
  if (err != WSAEWOULDBLOCK && err != WSAEINPROGRESS) return err;
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  timeval tv = TimevalOf(RemainingMs(deadline));
  // Winsock ignores select's first argument. A finished connection sets the socket writable; a
  // failed one sets it in the exception set.
  const int ready = select(0, nullptr, &writable, &failed, &tv);
  if (ready == SOCKET_ERROR) return WSAGetLastError();
  if (ready == 0) return WSAETIMEDOUT;
  int soError = 0;
  int size = sizeof(soError);
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size) != 0) {
    return WSAGetLastError();
  }
  // A socket in the failed set whose SO_ERROR reads 0 still counts as a failure, reported as
  // refused so that it is never taken for success.
  if (FD_ISSET(s, &failed) && soError == 0) return WSAECONNREFUSED;
  return soError;
}

}  // namespace

TcpSocket::~TcpSocket() {
  Close();
}

bool TcpSocket::IsOpen() const {
  return AsSocket(socket_) != INVALID_SOCKET;
}

void TcpSocket::Close() {
  if (!IsOpen()) return;
  closesocket(AsSocket(socket_));
  socket_ = static_cast<std::uintptr_t>(INVALID_SOCKET);
}

TcpConnectResult TcpSocket::Connect(const std::string& host, std::uint16_t port,
                                    std::uint32_t timeoutMs) {
  Close();
  // A failed Winsock start is reported like any other connect failure, with no socket created.
  if (!WinsockReady()) return {TcpConnectFailure::kOther, "Winsock could not be started"};
  // One deadline for name resolution and all addresses together. The resolution is not bounded by
  // it, and later addresses get only what the earlier ones left.
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* addresses = nullptr;
  const std::string service = std::to_string(port);
  const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
  if (resolved != 0) return {TcpConnectFailure::kUnresolved, ErrorText(resolved)};
  // The starting value is overwritten by every address the loop tries.
  int lastError = WSAECONNREFUSED;
  for (const addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
    const SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      lastError = WSAGetLastError();
      continue;
    }
    u_long nonBlocking = 1;
    // Non-blocking from here on: ConnectOne waits through select, and Receive returns at once.
    ioctlsocket(s, FIONBIO, &nonBlocking);
    lastError = ConnectOne(s, *a, deadline);
    if (lastError == 0) {
      const BOOL on = TRUE;
      // Nagle's algorithm is turned off so that short writes leave at once instead of waiting for
      // outstanding acknowledgements.
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
      AcknowledgeAtOnce(s);
      socket_ = static_cast<std::uintptr_t>(s);
      break;
    }
    closesocket(s);
    // A timeout means the shared deadline is spent, so later addresses are not tried. Refused and
    // other errors go on to the next address.
    if (lastError == WSAETIMEDOUT) break;
  }
  freeaddrinfo(addresses);
  // A default result stands for success.
  if (IsOpen()) return {};
  return {FailureOf(lastError), ErrorText(lastError)};
}

long TcpSocket::Receive(std::span<std::uint8_t> buffer) {
  if (!IsOpen()) return -1;
  const int got = recv(AsSocket(socket_), reinterpret_cast<char*>(buffer.data()),
                       static_cast<int>(buffer.size()), 0);
  if (got > 0) return got;
  if (got == 0) return -1;  // the server closed the connection
  // On the non-blocking socket, WSAEWOULDBLOCK only means no data yet; other errors, like a closed
  // connection, give -1.
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

bool TcpSocket::SendAll(std::span<const std::uint8_t> bytes) {
  if (!IsOpen()) return false;
  std::size_t done = 0;
  // The stall timeout limits time without progress, not the whole send: each accepted chunk
  // restarts it, so a long transfer that keeps moving is never cut off.
  auto stallDeadline = SteadyClock::now() + std::chrono::milliseconds(kSendStallTimeoutMs);
  while (done < bytes.size()) {
    const int put = send(AsSocket(socket_), reinterpret_cast<const char*>(bytes.data() + done),
                         static_cast<int>(bytes.size() - done), 0);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      stallDeadline = SteadyClock::now() + std::chrono::milliseconds(kSendStallTimeoutMs);
      continue;
    }
    // A send that fails for any reason other than a full send buffer ends the transfer.
    if (put == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) return false;
    const std::uint32_t left = RemainingMs(stallDeadline);
    // No progress for kSendStallTimeoutMs ends it too; otherwise select waits for room until the
    // stall deadline, and the loop tries again.
    if (left == 0) return false;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(AsSocket(socket_), &writable);
    timeval tv = TimevalOf(left);
    if (select(0, nullptr, &writable, nullptr, &tv) == SOCKET_ERROR) return false;
  }
  return true;
}

bool TcpSocket::WaitReadable(std::uint32_t timeoutMs) {
  if (!IsOpen()) return false;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(AsSocket(socket_), &readable);
  timeval tv = TimevalOf(timeoutMs);
  // True only when data or a closed connection can be read before the timeout; a select error
  // gives false, like the timeout.
  return select(0, &readable, nullptr, nullptr, &tv) > 0;
}

}  // namespace korvex::link

#endif  // _WIN32
