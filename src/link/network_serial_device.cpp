/*
 * Implements a serial device over a TCP connection. Open resolves and parses the name and
 * connects. It then either negotiates the telnet COM-PORT-OPTION and line settings, or, for a raw
 * server, only checks whether the server hangs up at once. Every incoming byte passes through
 * Pump, which decodes through the codec when there is one and queues data bytes in rx_ for the
 * read calls. Pump also sends back negotiation replies. lost_ marks an ended connection: open_
 * stays true, sends and pumps fail without touching the socket, and reads find nothing.
 */
#include "link/network_serial_device.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace korvex::link {

namespace {

using SteadyClock = std::chrono::steady_clock;
namespace tn = telnet;

// Clamped at 0 once the deadline has passed, so callers treat 0 as the end of the wait.
std::uint32_t RemainingMs(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

// Anything other than E or O in either case, 'N' included, gives no parity.
std::uint8_t TelnetParity(char parity) {
  if (parity == 'E' || parity == 'e') return tn::kParityEven;
  if (parity == 'O' || parity == 'o') return tn::kParityOdd;
  return tn::kParityNone;
}

// Puts the brackets back around a host with a colon for messages, so "::1" is shown as "[::1]".
std::string HostText(const NetworkAddress& address) {
  return address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
}

// Truncates to whole seconds: 5000 gives "5 s".
std::string Seconds(std::uint32_t ms) {
  return std::to_string(ms / 1000) + " s";
}

}  // namespace

std::string RawTcpNotice(const std::string& port) {
  return port +
         " is a raw TCP port: the bit rate cannot be changed across it, so the link stays at "
         "9600 bit/s and asks the panel for no faster rate. Set the server's serial line to "
         "9600 bit/s, 8 data bits, no parity, 1 stop bit (9600 8N1).";
}

// Closing first means a failed open leaves no socket, codec or queued bytes behind.
OpenResult NetworkSerialDevice::Failed(OpenError error, const std::string& reason) {
  Close();
  return {error, "Cannot open " + shownName_ + ": " + reason + "."};
}

OpenResult NetworkSerialDevice::Open(const std::string& name, std::uint32_t bitRate, char parity) {
  Close();
  const std::string resolved = ResolveNetworkPortName(name, env_);
  shownName_ = resolved == name ? name : name + " (" + resolved + ")";
  const std::optional<NetworkAddress> address = ParseNetworkPortName(resolved);
  if (!address) {
    return Failed(OpenError::kMissing,
                  "not a network port; give rfc2217://HOST:PORT or tcp://HOST:PORT");
  }
  address_ = *address;
  const std::string host = HostText(address_);
  const TcpConnectResult connected =
      socket_.Connect(address_.host, address_.port, kNetworkConnectTimeoutMs);
  // A host that cannot be resolved and a refused connection give kMissing; a timeout and other
  // failures give kOther.
  switch (connected.failure) {
    case TcpConnectFailure::kNone:
      break;
    case TcpConnectFailure::kUnresolved:
      return Failed(OpenError::kMissing,
                    "the host name " + host + " cannot be resolved (" + connected.reason + ")");
    case TcpConnectFailure::kRefused:
      return Failed(OpenError::kMissing, host + " refused the connection to port " +
                                             std::to_string(address_.port) +
                                             " (no server listens there)");
    case TcpConnectFailure::kTimedOut:
      return Failed(OpenError::kOther, host + " did not answer on port " +
                                           std::to_string(address_.port) + " within " +
                                           Seconds(kNetworkConnectTimeoutMs));
    case TcpConnectFailure::kOther:
      return Failed(OpenError::kOther, "cannot connect to " + host + " port " +
                                           std::to_string(address_.port) + " (" + connected.reason +
                                           ")");
  }
  // Must be set before the protocol step, because Pump does nothing while open_ is false.
  open_ = true;
  lost_ = false;
  rx_.clear();
  const OpenResult result =
      address_.protocol == NetworkProtocol::kRfc2217 ? OpenRfc2217(bitRate, parity) : OpenRawTcp();
  if (!result.Ok()) return result;
  // Drops bytes that arrived during negotiation or the busy probe, so they never reach the first
  // read.
  rx_.clear();
  return OpenResult::Success();
}

OpenResult NetworkSerialDevice::OpenRfc2217(std::uint32_t bitRate, char parity) {
  codec_.emplace();
  if (!Send(codec_->Start())) return EndedWhileOpening();
  // Either answer ends the wait. A hang-up also ends it, which is why lost_ is tested before
  // settled.
  const bool settled =
      AwaitServer([this] { return codec_->ComPortAgreed() || codec_->ComPortRefused(); },
                  kServerAnswerTimeoutMs);
  if (lost_) return EndedWhileOpening();
  if (!settled) {
    return Failed(OpenError::kOther, HostText(address_) +
                                         " did not answer the telnet negotiation within " +
                                         Seconds(kServerAnswerTimeoutMs));
  }
  if (codec_->ComPortRefused()) {
    return Failed(OpenError::kNotSerial,
                  "the server does not offer serial port control (RFC 2217); a raw server is "
                  "reached as tcp://" +
                      HostText(address_) + ":" + std::to_string(address_.port));
  }
  const std::optional<std::string> failure = ApplySettings(bitRate, parity);
  if (lost_) return EndedWhileOpening();
  if (failure) return Failed(OpenError::kBadSettings, *failure);
  // Both lines are lowered without waiting for an answer.
  SetDtr(false);
  SetRts(false);
  return OpenResult::Success();
}

OpenResult NetworkSerialDevice::OpenRawTcp() {
  // An empty codec makes Pump pass bytes unchanged and makes FixedBitRate report true.
  codec_.reset();
  // A server that already serves another client says so and hangs up at once.
  if (socket_.WaitReadable(kRawBusyProbeMs)) Pump();
  if (lost_) return EndedWhileOpening();
  return OpenResult::Success();
}

// The server's text is copied out of rx_ before Close clears it. Trailing CR and LF are trimmed,
// other non-printable bytes become spaces, and at most 80 characters are quoted.
OpenResult NetworkSerialDevice::EndedWhileOpening() {
  std::string said(rx_.begin(), rx_.end());
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  std::replace_if(
      said.begin(), said.end(), [](char c) { return c < ' ' || c > '~'; }, ' ');
  Close();
  // A server hangs up on a client while its port serves another: the port is in use.
  std::string message = shownName_ + " is in use by another program: the server at " +
                        HostText(address_) + " closed the connection";
  if (!said.empty()) message += " (\"" + said.substr(0, 80) + "\")";
  return {OpenError::kBusy, message + "."};
}

std::optional<std::string> NetworkSerialDevice::ApplySettings(std::uint32_t bitRate, char parity) {
  // The answer count is taken before sending, so only an answer that arrives after this send ends
  // the wait. Earlier answers do not.
  const std::uint32_t answers = codec_->AnswerCount(tn::ComCommand::kSetBaudRate);
  tn::Bytes out = tn::SetBaudRate(bitRate);
  // All the settings go to the server in one send.
  for (const tn::Bytes& command :
       {tn::SetOneByte(tn::ComCommand::kSetDataSize, 8),
        tn::SetOneByte(tn::ComCommand::kSetParity, TelnetParity(parity)),
        tn::SetOneByte(tn::ComCommand::kSetStopSize, tn::kOneStopBit),
        tn::SetOneByte(tn::ComCommand::kSetControl, tn::kControlNoFlowControl),
        tn::SetOneByte(tn::ComCommand::kSetModemStateMask,
                       tn::kModemStateCts | tn::kModemStateDeltaCts)}) {
    out.insert(out.end(), command.begin(), command.end());
  }
  if (!Send(out)) return "the connection ended";
  // Nothing is sent at the new rate before the server has set its line to it.
  const bool answered =
      AwaitServer([&] { return codec_->AnswerCount(tn::ComCommand::kSetBaudRate) != answers; },
                  kServerAnswerTimeoutMs);
  if (lost_) return "the connection ended";
  if (!answered) {
    return HostText(address_) + " did not confirm " + std::to_string(bitRate) + " bit/s within " +
           Seconds(kServerAnswerTimeoutMs);
  }
  // A server that answers with another rate fails the step: asking 115200 and getting 57600 yields
  // that message.
  if (codec_->AnsweredBitRate() != bitRate) {
    return "the server set its line to " + std::to_string(codec_->AnsweredBitRate()) +
           " bit/s instead of " + std::to_string(bitRate);
  }
  return std::nullopt;
}

std::optional<OpenResult> NetworkSerialDevice::ChangeSettings(std::uint32_t bitRate, char parity) {
  // nullopt only when no port is open. A failed setting closes the port and reports kBadSettings.
  if (!open_) return std::nullopt;
  // A raw server's line keeps its rate whatever is asked.
  if (!codec_) return OpenResult::Success();
  // A dead connection is no port-opening failure: the exchanges that follow fail as a link
  // failure, as they do when a cable is pulled.
  if (lost_) return OpenResult::Success();
  const std::optional<std::string> failure = ApplySettings(bitRate, parity);
  if (lost_) return OpenResult::Success();
  if (failure) {
    Close();
    return OpenResult{OpenError::kBadSettings,
                      "Cannot set up " + shownName_ + ": " + *failure + "."};
  }
  rx_.clear();  // bytes that came at the old rate
  return OpenResult::Success();
}

void NetworkSerialDevice::DiscardPendingInput() {
  if (!open_ || lost_) return;
  // Pumping first moves everything already received into rx_, so the clear below drops it too.
  Pump();
  if (codec_) {
    // The server drops what its line received and has not sent yet; what it sent before
    // its answer is dropped here.
    const std::uint32_t answers = codec_->AnswerCount(tn::ComCommand::kPurgeData);
    // After one purge goes unanswered within the time limit, or the connection ends during the
    // wait, purgeAnswered_ stays false until Close. Later purges are then sent without waiting.
    if (Send(tn::SetOneByte(tn::ComCommand::kPurgeData, tn::kPurgeServerReceive)) &&
        purgeAnswered_) {
      purgeAnswered_ =
          AwaitServer([&] { return codec_->AnswerCount(tn::ComCommand::kPurgeData) != answers; },
                      kServerAnswerTimeoutMs);
    }
  }
  rx_.clear();
}

void NetworkSerialDevice::Close() {
  socket_.Close();
  codec_.reset();
  rx_.clear();
  open_ = false;
  lost_ = false;
  // Each new connection waits for purge answers again.
  purgeAnswered_ = true;
}

bool NetworkSerialDevice::Send(const tn::Bytes& bytes) {
  // lost_ is sticky: after one failed SendAll, every later send fails at once.
  if (lost_) return false;
  if (!socket_.SendAll(bytes)) lost_ = true;
  return !lost_;
}

// Reads in chunks of up to 4096 bytes until Receive returns 0, so one call drains all that is
// waiting. Feed yields true only for data bytes. The codec's replies are sent after each chunk.
bool NetworkSerialDevice::Pump() {
  if (!open_ || lost_) return false;
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    const long got = socket_.Receive(buffer);
    if (got < 0) {
      lost_ = true;
      return false;
    }
    if (got == 0) return true;
    for (long i = 0; i < got; ++i) {
      const std::uint8_t b = buffer[static_cast<std::size_t>(i)];
      std::uint8_t data = 0;
      if (!codec_) {
        rx_.push_back(b);
      } else if (codec_->Feed(b, data)) {
        rx_.push_back(data);
      }
    }
    if (codec_) {
      const tn::Bytes replies = codec_->TakeReplies();
      if (!replies.empty() && !Send(replies)) return false;
    }
  }
}

template <typename Done>
bool NetworkSerialDevice::AwaitServer(Done done, std::uint32_t timeoutMs) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  // done() is tested before lost_, so a condition met by the last bytes before a hang-up still
  // counts. Between pumps it sleeps on the socket for the time left.
  for (;;) {
    Pump();
    if (done()) return true;
    if (lost_) return false;
    const std::uint32_t left = RemainingMs(deadline);
    if (left == 0) return false;
    socket_.WaitReadable(left);
  }
}

std::size_t NetworkSerialDevice::QueuedInput() {
  // Pumps so the count includes bytes that arrived since the last call.
  Pump();
  return rx_.size();
}

bool NetworkSerialDevice::ReadByte(std::uint8_t& b) {
  if (!open_) return false;
  // Pumps only when the queue is empty. It does not wait, so it returns false when nothing has
  // arrived yet.
  if (rx_.empty()) Pump();
  if (rx_.empty()) return false;
  b = rx_.front();
  rx_.pop_front();
  return true;
}

bool NetworkSerialDevice::Write(std::span<const std::uint8_t> bytes) {
  if (!open_ || lost_) return false;
  // A raw server gets the bytes unchanged; otherwise they are wrapped by AppendData before
  // sending.
  if (!codec_) {
    if (!socket_.SendAll(bytes)) lost_ = true;
    return !lost_;
  }
  tn::Bytes out;
  out.reserve(bytes.size() + 8);
  tn::AppendData(bytes, out);
  return Send(out);
}

bool NetworkSerialDevice::WaitForInput(std::uint32_t timeoutMs) {
  if (!open_) return false;
  // Bytes already queued answer at once without touching the socket.
  if (!rx_.empty()) return true;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Pump();
    if (!rx_.empty()) return true;
    const std::uint32_t left = RemainingMs(deadline);
    if (left == 0) return false;
    if (lost_) {
      // Nothing will come: let the time pass, so a caller that waits in a loop does not spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(left));
      return false;
    }
    socket_.WaitReadable(left);
  }
}

void NetworkSerialDevice::SetDtr(bool on) {
  // Servers on lines without modem control may leave this unanswered; nothing waits for it.
  if (open_ && codec_) {
    Send(tn::SetOneByte(tn::ComCommand::kSetControl, on ? tn::kControlDtrOn : tn::kControlDtrOff));
  }
}

void NetworkSerialDevice::SetRts(bool on) {
  // Like SetDtr: sent without waiting, and ignored on a raw server.
  if (open_ && codec_) {
    Send(tn::SetOneByte(tn::ComCommand::kSetControl, on ? tn::kControlRtsOn : tn::kControlRtsOff));
  }
}

bool NetworkSerialDevice::Cts() {
  // A raw server carries no modem state, so CTS always reads as off there. Pumping first picks up
  // the latest modem-state notification.
  if (!open_ || !codec_) return false;
  Pump();
  return (codec_->ModemState() & tn::kModemStateCts) != 0;
}

}  // namespace korvex::link
