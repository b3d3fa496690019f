// A serial line reached through a network serial server: "rfc2217://HOST:PORT" speaks telnet
// with the COM-PORT-OPTION (bit rate, 8N1, DTR/RTS, CTS and purging cross the network),
// "tcp://HOST:PORT" carries the line's bytes only. A connection that ends during a run leaves
// the port open but dead: writes fail and nothing arrives, so the run ends as a link failure
// and never reconnects behind the operator's back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "link/com_port_codec.h"
#include "link/network_port.h"
#include "link/serial_device.h"
#include "link/tcp_socket.h"

namespace korvex::link {

// How long a server may take to accept the connection.
inline constexpr std::uint32_t kNetworkConnectTimeoutMs = 5000;
// How long a telnet server may take to agree to the COM-PORT-OPTION or to answer a change of
// bit rate.
inline constexpr std::uint32_t kServerAnswerTimeoutMs = 3000;
// A raw TCP server that serves one client at a time tells a second one so (or hangs up) at
// once; this long after connecting the port counts as ours.
inline constexpr std::uint32_t kRawBusyProbeMs = 250;

// What a raw TCP port tells the operator once: why the run stays at 9600 bit/s.
std::string RawTcpNotice(const std::string& port);

class NetworkSerialDevice : public SerialDevice {
 public:
  // Port names "COM<n>" resolve through `env` (KORVEX_COM<n>).
  explicit NetworkSerialDevice(EnvLookup env = {}) : env_(std::move(env)) {}
  ~NetworkSerialDevice() override { Close(); }

  OpenResult Open(const std::string& name, std::uint32_t bitRate, char parity) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  std::size_t QueuedInput() override;
  bool ReadByte(std::uint8_t& b) override;
  bool Write(std::span<const std::uint8_t> bytes) override;
  bool WaitForInput(std::uint32_t timeoutMs) override;
  void SetDtr(bool on) override;
  void SetRts(bool on) override;
  bool Cts() override;
  std::vector<PortInfo> ListPorts() override { return ListNetworkPorts(env_); }
  std::optional<OpenResult> ChangeSettings(std::uint32_t bitRate, char parity) override;
  void DiscardPendingInput() override;
  bool FixedBitRate() const override { return open_ && !codec_; }

  // True when the server ended the connection (or it failed) since the port was opened.
  bool ConnectionLost() const { return lost_; }

 private:
  // Takes everything that has arrived, answers the server's negotiation; false once the
  // connection has ended.
  bool Pump();
  // Pumps until done() holds, the connection ends or timeoutMs pass; whether done() holds.
  template <typename Done>
  bool AwaitServer(Done done, std::uint32_t timeoutMs);
  bool Send(const telnet::Bytes& bytes);
  OpenResult OpenRfc2217(std::uint32_t bitRate, char parity);
  OpenResult OpenRawTcp();
  // Sends the line settings and waits for the server's answer to the bit rate; why that
  // failed, or nullopt. A connection that ended shows in lost_.
  std::optional<std::string> ApplySettings(std::uint32_t bitRate, char parity);
  // The result for a connection the server ended while the port was being opened.
  OpenResult EndedWhileOpening();
  OpenResult Failed(OpenError error, const std::string& reason);

  EnvLookup env_;
  std::string shownName_;  // the port as given, with its address when it was COM<n>
  NetworkAddress address_;
  TcpSocket socket_;
  std::optional<telnet::ComPortCodec> codec_;
  std::deque<std::uint8_t> rx_;
  bool open_ = false;
  bool lost_ = false;
  // False once a server left a purge unanswered: later purges are sent without waiting.
  bool purgeAnswered_ = true;
};

}  // namespace korvex::link
