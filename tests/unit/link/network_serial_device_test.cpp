// The network serial device against a scripted server on the loopback, through the system's
// own sockets (Winsock in the Windows build, run under Wine).
#include "link/network_serial_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace korvex::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

#ifdef _WIN32
using Socket = SOCKET;
// Value accept() and socket() return on failure here, also used as the empty marker for both
// sockets.
constexpr Socket kNoSocket = INVALID_SOCKET;
// Winsock sockets are closed with closesocket, not close.
void CloseSocket(Socket s) {
  closesocket(s);
}
#else
using Socket = int;
// A negative descriptor marks a socket that is not open.
constexpr Socket kNoSocket = -1;
void CloseSocket(Socket s) {
  close(s);
}
#endif

// One client at a time on 127.0.0.1, a port the system chose; the test's server side.
class LoopbackServer {
 public:
  // Binding to port 0 lets the system pick a free port, which getsockname then reads back so tests
  // can connect to it; the backlog of 1 matches the one-client use.
  LoopbackServer() {
#ifdef _WIN32
    WSADATA data{};
    // Winsock must be started before socket() works in the Windows build.
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener_, 1);
    socklen_t size = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  // The client goes first, then the listener; both closers skip an already closed socket, so
  // earlier explicit calls are harmless.
  ~LoopbackServer() {
    CloseClient();
    StopListening();
  }
  std::uint16_t Port() const {
    return port_;
  }
  void StopListening() {
    if (listener_ != kNoSocket) CloseSocket(listener_);
    listener_ = kNoSocket;
  }
  // Blocks until the device under test connects; the script thread calls it, so the test thread
  // stays free to run Open.
  void Accept() {
    client_ = accept(listener_, nullptr, nullptr);
  }
  void CloseClient() {
    if (client_ != kNoSocket) CloseSocket(client_);
    client_ = kNoSocket;
  }
  void Send(const Bytes& bytes) {
    // A single send call with no retry loop; the test payloads are a few dozen bytes.
    send(client_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
  }
  // Receives until what arrived contains `wanted` (true) or 5 s pass (false).
  bool ReceiveUntil(const Bytes& wanted) {
    // A 5 s deadline keeps a missing message from hanging the test; the caller's EXPECT_TRUE
    // reports it instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      // Searching all bytes kept so far lets a wanted sequence match across several recv calls.
      const auto found =
          std::search(received_.begin(), received_.end(), wanted.begin(), wanted.end());
      if (found != received_.end()) {
        // Everything up to the end of the match is consumed, so the next call searches only bytes
        // that came after it.
        received_.erase(received_.begin(), found + static_cast<std::ptrdiff_t>(wanted.size()));
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      char buffer[512];
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(client_, &readable);
      // A 100 ms select timeout brings the loop back to the deadline check even when nothing
      // arrives.
      timeval tv{0, 100000};
      if (select(static_cast<int>(client_ + 1), &readable, nullptr, nullptr, &tv) <= 0) continue;
      const int got = static_cast<int>(recv(client_, buffer, sizeof(buffer), 0));
      // Zero means the peer closed, negative means an error; neither can bring more bytes.
      if (got <= 0) return false;
      received_.insert(received_.end(), buffer, buffer + got);
    }
  }

 private:
  Socket listener_ = kNoSocket;
  Socket client_ = kNoSocket;
  std::uint16_t port_ = 0;
  // Bytes received but not yet matched by a ReceiveUntil call.
  Bytes received_;
};

// The server's script on its own thread, joined however the test ends.
class ServerScript {
 public:
  // The thread starts at construction; the destructor joins it, so a failed ASSERT in the test
  // body cannot leave it running past the server it uses.
  template <typename F>
  explicit ServerScript(F script) : thread_(std::move(script)) {}
  ~ServerScript() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// The rfc2217 name of a loopback server's port.
std::string Rfc2217Name(std::uint16_t port) {
  return "rfc2217://127.0.0.1:" + std::to_string(port);
}

// DO COM-PORT-OPTION, WILL BINARY, DO BINARY: a server's agreement to what a client asks.
const Bytes kGreeting{255, 253, 44, 255, 251, 0, 255, 253, 0};

// The server object is destroyed before Open, so its system-chosen port has no listener and the
// connection is refused.
TEST(NetworkSerialDevice, APortNobodyListensOnIsRefusedNamingTheHost) {
  std::uint16_t port = 0;
  {
    LoopbackServer closed;
    port = closed.Port();
  }
  // Both schemes report a refusal the same way, naming the host.
  for (const std::string scheme : {"rfc2217://", "tcp://"}) {
    NetworkSerialDevice device;
    const OpenResult result = device.Open(scheme + "127.0.0.1:" + std::to_string(port), 9600, 'N');
    EXPECT_FALSE(result.Ok());
    EXPECT_FALSE(device.IsOpen());
    EXPECT_NE(result.message.find("127.0.0.1 refused the connection"), std::string::npos)
        << result.message;
  }
  NetworkSerialDevice device;
  // A name without a port fails before any connection is tried, as kMissing.
  const OpenResult malformed = device.Open("rfc2217://127.0.0.1", 9600, 'N');
  EXPECT_EQ(malformed.error, OpenError::kMissing) << malformed.message;
}

TEST(NetworkSerialDevice, WaitsForTheRateAnswerAndDoublesIacBothWays) {
  LoopbackServer server;
  ServerScript script([&] {
    server.Accept();
    // The client asks for BINARY and the COM-PORT-OPTION; the server agrees.
    EXPECT_TRUE(server.ReceiveUntil({255, 251, 0, 255, 253, 0, 255, 251, 44}));
    server.Send(kGreeting);
    // 9600 8N1, then the CTS mask; CTS is reported on before the rate is confirmed.
    EXPECT_TRUE(
        server.ReceiveUntil({255, 250, 44, 1,   0x00, 0x00, 0x25, 0x80, 255, 240, 255, 250,
                             44,  2,   8,  255, 240,  255,  250,  44,   3,   1,   255, 240}));
    // 0x11 is the byte SetOneByte encodes for kModemStateCts | kModemStateDeltaCts.
    EXPECT_TRUE(server.ReceiveUntil({255, 250, 44, 11, 0x11, 255, 240}));
    // The modem-state report comes before the rate answer, so by the time Open returns, after
    // waiting for that answer, Cts() already reflects it.
    server.Send(
        {255, 250, 44, 107, 0x10, 255, 240, 255, 250, 44, 101, 0x00, 0x00, 0x25, 0x80, 255, 240});
    // A request with 255 in it reaches the server doubled; a reply with a doubled 255.
    EXPECT_TRUE(server.ReceiveUntil({0xFF, 0xFF, 0x01, 0xFF, 0xFF}));
    server.Send({0x92, 0xFF, 0xFF, 0x00});
    // The move to 115200 is answered with another rate.
    EXPECT_TRUE(server.ReceiveUntil({255, 250, 44, 1, 0x00, 0x01, 0xC2, 0x00, 255, 240}));
    // The answered rate bytes 00 00 E1 00 read big-endian as 57600, which the expected message
    // quotes.
    server.Send({255, 250, 44, 101, 0x00, 0x00, 0xE1, 0x00, 255, 240});
  });

  NetworkSerialDevice device;
  const OpenResult opened = device.Open(Rfc2217Name(server.Port()), 9600, 'N');
  ASSERT_TRUE(opened.Ok()) << opened.message;
  // True because the modem-state report preceded the rate answer.
  EXPECT_TRUE(device.Cts());
  // An rfc2217 line can change its rate, unlike the raw tcp line below.
  EXPECT_FALSE(device.FixedBitRate());
  EXPECT_TRUE(device.Write(Bytes{0xFF, 0x01, 0xFF}));
  Bytes got;
  // Up to 50 waits of 100 ms; IAC handling may deliver the reply in pieces, so reading repeats
  // until three bytes are in.
  for (int turn = 0; turn < 50 && got.size() < 3; ++turn) {
    device.WaitForInput(100);
    std::uint8_t b = 0;
    while (device.ReadByte(b)) got.push_back(b);
  }
  EXPECT_EQ(got, (Bytes{0x92, 0xFF, 0x00}));

  const std::optional<OpenResult> changed = device.ChangeSettings(115200, 'N');
  ASSERT_TRUE(changed.has_value());
  // The server answered a rate other than the one asked, so the change is reported as bad
  // settings.
  EXPECT_EQ(changed->error, OpenError::kBadSettings) << changed->message;
  EXPECT_NE(changed->message.find("57600 bit/s instead of 115200"), std::string::npos)
      << changed->message;
  script.Join();
}

// The greeting is sent before the text and the hang-up, so Open gets far enough to read the text;
// the text then appears in the kBusy message.
TEST(NetworkSerialDevice, AServerThatHangsUpWhileOpeningMeansThePortIsInUse) {
  LoopbackServer server;
  ServerScript script([&] {
    server.Accept();
    Bytes busy = kGreeting;
    for (const char c : std::string("Port already in use\r\n")) busy.push_back(c);
    server.Send(busy);
    server.CloseClient();
  });
  NetworkSerialDevice device;
  const OpenResult result = device.Open(Rfc2217Name(server.Port()), 9600, 'N');
  script.Join();
  EXPECT_EQ(result.error, OpenError::kBusy);
  EXPECT_NE(result.message.find("in use"), std::string::npos) << result.message;
  EXPECT_NE(result.message.find("Port already in use"), std::string::npos) << result.message;
  EXPECT_FALSE(device.IsOpen());
}

TEST(NetworkSerialDevice, ARawPortKeepsItsRateAndStaysOpenButDeadWhenDropped) {
  LoopbackServer server;
  ServerScript script([&] {
    server.Accept();
    // Bytes pass as they are, 255 included.
    EXPECT_TRUE(server.ReceiveUntil({0xFF, 0x0D}));
    server.Send({0xFF, 0x42});
  });
  NetworkSerialDevice device;
  const OpenResult opened =
      device.Open("tcp://127.0.0.1:" + std::to_string(server.Port()), 9600, 'N');
  ASSERT_TRUE(opened.Ok()) << opened.message;
  EXPECT_TRUE(device.FixedBitRate());
  EXPECT_TRUE(device.Write(Bytes{0xFF, 0x0D}));
  Bytes got;
  for (int turn = 0; turn < 50 && got.size() < 2; ++turn) {
    device.WaitForInput(100);
    std::uint8_t b = 0;
    while (device.ReadByte(b)) got.push_back(b);
  }
  EXPECT_EQ(got, (Bytes{0xFF, 0x42}));
  script.Join();
  // The raw line cannot be reconfigured, so a rate change succeeds without altering anything.
  const std::optional<OpenResult> changed = device.ChangeSettings(115200, 'N');
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(changed->Ok()) << "a raw port accepts any rate and keeps its own";

  server.CloseClient();
  // Only WaitForInput notices the closed socket, so the loop keeps waiting until ConnectionLost
  // turns true.
  for (int turn = 0; turn < 50 && !device.ConnectionLost(); ++turn) device.WaitForInput(100);
  EXPECT_TRUE(device.ConnectionLost());
  EXPECT_TRUE(device.IsOpen()) << "a dropped connection is a dead line, not a closed port";
  // The line is dead, so writes fail even though the port counts as open.
  EXPECT_FALSE(device.Write(Bytes{0x01}));
}

}  // namespace
}  // namespace korvex::link
