#ifndef _WIN32

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "link/posix_descriptor_io.h"
#include "link/tcp_socket.h"

namespace korvex::link {

namespace {

// Acknowledges what arrives at once instead of after the delayed-acknowledgement wait. A
// server that keeps Nagle's algorithm on (ser2net by default) sends the rest of a reply only
// once its first piece is acknowledged, so every exchange would pay that wait. Linux falls
// back to delayed acknowledgements on its own, so this is renewed after every receive.
void AcknowledgeAtOnce(int fd) {
#ifdef TCP_QUICKACK
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
#else
  (void)fd;
#endif
}

void CloseQuietly(int fd) {
  while (close(fd) < 0 && errno == EINTR) {
  }
}

TcpConnectFailure FailureOf(int err) {
  switch (err) {
    case ECONNREFUSED:
      return TcpConnectFailure::kRefused;
    case ETIMEDOUT:
      return TcpConnectFailure::kTimedOut;
    default:
      return TcpConnectFailure::kOther;
  }
}

// Connects the non-blocking socket fd to one address before the deadline; 0 or an errno.
int ConnectOne(int fd, const addrinfo& address, SteadyClock::time_point deadline) {
  if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  for (;;) {
    const int left = RemainingMs(deadline);
    if (left == 0) return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    int err = 0;
    socklen_t size = sizeof(err);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) < 0) return errno;
    return err;
  }
}

}  // namespace

TcpSocket::~TcpSocket() {
  Close();
}

bool TcpSocket::IsOpen() const {
  return socket_ >= 0;
}

void TcpSocket::Close() {
  if (socket_ < 0) return;
  CloseQuietly(socket_);
  socket_ = -1;
}

TcpConnectResult TcpSocket::Connect(const std::string& host, std::uint16_t port,
                                    std::uint32_t timeoutMs) {
  Close();
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* addresses = nullptr;
  const std::string service = std::to_string(port);
  const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
  if (resolved != 0) {
    const std::string reason =
        resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved);
    return {TcpConnectFailure::kUnresolved, reason};
  }
  int lastError = ECONNREFUSED;
  for (const addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
    const int fd =
        socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    lastError = ConnectOne(fd, *a, deadline);
    if (lastError == 0) {
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      AcknowledgeAtOnce(fd);
      socket_ = fd;
      break;
    }
    CloseQuietly(fd);
    if (lastError == ETIMEDOUT) break;
  }
  freeaddrinfo(addresses);
  if (socket_ >= 0) return {};
  return {FailureOf(lastError), std::strerror(lastError)};
}

long TcpSocket::Receive(std::span<std::uint8_t> buffer) {
  if (socket_ < 0) return -1;
  for (;;) {
    const ssize_t got = recv(socket_, buffer.data(), buffer.size(), 0);
    if (got > 0) {
      AcknowledgeAtOnce(socket_);
      return static_cast<long>(got);
    }
    if (got == 0) return -1;  // the server closed the connection
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

bool TcpSocket::SendAll(std::span<const std::uint8_t> bytes) {
  if (socket_ < 0) return false;
  // MSG_NOSIGNAL: a server that hung up fails the send instead of ending the program.
  return PutAllBytes(socket_, bytes, static_cast<int>(kSendStallTimeoutMs),
                     [this](const std::uint8_t* data, std::size_t size) {
                       return send(socket_, data, size, MSG_NOSIGNAL);
                     });
}

bool TcpSocket::WaitReadable(std::uint32_t timeoutMs) {
  if (socket_ < 0) return false;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd p{socket_, POLLIN, 0};
    const int ready = poll(&p, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

}  // namespace korvex::link

#endif  // _WIN32
