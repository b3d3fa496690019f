// The client's side of a telnet connection with the COM-PORT-OPTION (RFC 2217, on RFC 854-856
// telnet), as bytes only: what to send, and a receiver fed one byte at a time that separates
// the line's data from the server's commands and keeps what they said (option states, the
// answers to our settings, the modem state). No I/O: the network serial device sends what
// this returns and feeds it what arrives.
//
// Options: we ask for BINARY in both directions and offer COM-PORT-OPTION; we also accept
// SUPPRESS-GO-AHEAD. Any other option a server proposes is refused (ECHO among them: an echo
// of the requests would read as replies). Answers follow RFC 1143's rule of never answering a
// request that confirms a state we already hold, so negotiation cannot loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvex::link::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kOptionBinary = 0;
inline constexpr std::uint8_t kOptionSuppressGoAhead = 3;
inline constexpr std::uint8_t kOptionComPort = 44;

// COM-PORT-OPTION commands as the client sends them; the server answers with the same
// command plus kServerOffset.
enum class ComCommand : std::uint8_t {
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kNotifyLineState = 6,
  kNotifyModemState = 7,
  kSetModemStateMask = 11,
  kPurgeData = 12,
};
inline constexpr std::uint8_t kServerOffset = 100;
inline constexpr std::size_t kComCommandCount = 13;

inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kParityOdd = 2;
inline constexpr std::uint8_t kParityEven = 3;
inline constexpr std::uint8_t kOneStopBit = 1;
inline constexpr std::uint8_t kControlNoFlowControl = 1;
inline constexpr std::uint8_t kControlDtrOn = 8;
inline constexpr std::uint8_t kControlDtrOff = 9;
inline constexpr std::uint8_t kControlRtsOn = 11;
inline constexpr std::uint8_t kControlRtsOff = 12;
inline constexpr std::uint8_t kPurgeServerReceive = 1;
inline constexpr std::uint8_t kModemStateCts = 0x10;
inline constexpr std::uint8_t kModemStateDeltaCts = 0x01;

// The longest subnegotiation kept; longer ones (a server's signature text) are cut, which
// none of the answers we read ever needs.
inline constexpr std::size_t kMaxSubnegotiation = 64;

using Bytes = std::vector<std::uint8_t>;

// Appends `data` for the line with every 255 doubled.
void AppendData(std::span<const std::uint8_t> data, Bytes& out);

// IAC SB COM-PORT-OPTION command value IAC SE, with 255 doubled inside the value.
Bytes ComPortCommand(ComCommand command, std::span<const std::uint8_t> value);
// SET-BAUDRATE carries the rate as four bytes, most significant first.
Bytes SetBaudRate(std::uint32_t bitRate);
Bytes SetOneByte(ComCommand command, std::uint8_t value);

class ComPortCodec {
 public:
  // What a client sends first: WILL BINARY, DO BINARY, WILL COM-PORT-OPTION. Marks the
  // three as asked for, so the server's agreement is not answered again.
  Bytes Start();

  // Takes one received byte. True (with the byte in `data`) when it is data from the line;
  // false when it belonged to a command, which was noted.
  bool Feed(std::uint8_t b, std::uint8_t& data);
  // Negotiation answers the received commands call for, in order; empties the queue.
  Bytes TakeReplies();

  // The server agreed to the COM-PORT-OPTION (it said DO), or refused it (DONT, or WONT to
  // a DO of ours is not involved here).
  bool ComPortAgreed() const { return us_[kOptionComPort] == State::kYes; }
  bool ComPortRefused() const { return comPortRefused_; }

  // How many answers of `command` arrived so far; a caller that sent a command waits for
  // its count to rise.
  std::uint32_t AnswerCount(ComCommand command) const {
    return answers_[static_cast<std::size_t>(command)];
  }
  // The rate of the last SET-BAUDRATE answer.
  std::uint32_t AnsweredBitRate() const { return answeredRate_; }
  // The modem state of the last NOTIFY-MODEMSTATE (0 before the first).
  std::uint8_t ModemState() const { return modemState_; }

 private:
  enum class State : std::uint8_t { kNo, kYes, kWantYes };
  enum class Parse : std::uint8_t { kData, kCommand, kOption, kSbOption, kSbData, kSbIac };

  void Negotiate(std::uint8_t verb, std::uint8_t option);
  void Reply(std::uint8_t verb, std::uint8_t option);
  void EndSubnegotiation();

  std::array<State, 256> us_{};   // options on our side
  std::array<State, 256> him_{};  // options on the server's side
  bool comPortRefused_ = false;
  Parse parse_ = Parse::kData;
  std::uint8_t verb_ = 0;
  std::uint8_t sbOption_ = 0;
  Bytes sb_;
  Bytes replies_;
  std::array<std::uint32_t, kComCommandCount> answers_{};
  std::uint32_t answeredRate_ = 0;
  std::uint8_t modemState_ = 0;
};

}  // namespace korvex::link::telnet
