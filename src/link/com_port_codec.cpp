/*
 * Builds the bytes a telnet client sends for the COM-PORT-OPTION and parses what the server sends
 * back. The free functions frame outgoing data and subnegotiations, doubling every 255 so the
 * receiver cannot take it for IAC. ComPortCodec::Start marks the options we ask for and returns
 * the opening requests. Feed then takes each received byte through a state machine held in parse_,
 * handing line data back and passing negotiation verbs to Negotiate and finished subnegotiations
 * to EndSubnegotiation. Negotiate queues its answers in replies_, which the caller collects with
 * TakeReplies and sends to the server.
 */
#include "link/com_port_codec.h"

namespace korvex::link::telnet {

namespace {

// Options we turn on for our side when the server asks with DO; any other DO is answered WONT.
bool WeAccept(std::uint8_t option) {
  return option == kOptionBinary || option == kOptionComPort || option == kOptionSuppressGoAhead;
}

// Options the server may turn on for its side; a WILL for anything else is answered DONT.
bool ServerMay(std::uint8_t option) {
  return option == kOptionBinary || option == kOptionSuppressGoAhead;
}

}  // namespace

// For example {0x41, 0xFF} appends 0x41, 0xFF, 0xFF, so the receiver reads one data byte 255 and
// not a command.
void AppendData(std::span<const std::uint8_t> data, Bytes& out) {
  for (const std::uint8_t b : data) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
  }
}

Bytes ComPortCommand(ComCommand command, std::span<const std::uint8_t> value) {
  // The command byte goes in undoubled: every ComCommand value is below 255.
  Bytes out{kIac, kSb, kOptionComPort, static_cast<std::uint8_t>(command)};
  AppendData(value, out);
  out.push_back(kIac);
  out.push_back(kSe);
  return out;
}

Bytes SetBaudRate(std::uint32_t bitRate) {
  // Most significant byte first: 115200 is 0x0001C200 and goes out as 00 01 C2 00.
  const std::uint8_t value[4] = {
      static_cast<std::uint8_t>(bitRate >> 24), static_cast<std::uint8_t>(bitRate >> 16),
      static_cast<std::uint8_t>(bitRate >> 8), static_cast<std::uint8_t>(bitRate)};
  return ComPortCommand(ComCommand::kSetBaudRate, value);
}

Bytes SetOneByte(ComCommand command, std::uint8_t value) {
  // The span over the parameter lives only for this call, which is enough because AppendData
  // copies its bytes into the returned vector.
  return ComPortCommand(command, std::span<const std::uint8_t>(&value, 1));
}

Bytes ComPortCodec::Start() {
  // Marking these kWantYes before sending makes Negotiate take the server's agreeing DO or WILL as
  // confirmation instead of answering it again. For COM-PORT only our side is marked, since we
  // only offer it.
  us_[kOptionBinary] = State::kWantYes;
  him_[kOptionBinary] = State::kWantYes;
  us_[kOptionComPort] = State::kWantYes;
  return {kIac, kWill, kOptionBinary, kIac, kDo, kOptionBinary, kIac, kWill, kOptionComPort};
}

Bytes ComPortCodec::TakeReplies() {
  Bytes out;
  // The swap hands over the queued bytes and leaves replies_ empty for the next round of Feed
  // calls.
  out.swap(replies_);
  return out;
}

void ComPortCodec::Reply(std::uint8_t verb, std::uint8_t option) {
  replies_.insert(replies_.end(), {kIac, verb, option});
}

// Only a request arriving in kNo is answered. A request for a state already held (kYes) gets no
// answer, and an agreement to our own request (kWantYes) just becomes kYes. Example: WILL 5 with
// him_[5] at kNo queues DONT 5 and leaves the state at kNo.
void ComPortCodec::Negotiate(std::uint8_t verb, std::uint8_t option) {
  switch (verb) {
    case kWill:  // the server offers (or agrees) to use an option on its side
      if (him_[option] == State::kWantYes) {
        him_[option] = State::kYes;
      } else if (him_[option] == State::kNo) {
        if (ServerMay(option)) {
          him_[option] = State::kYes;
          Reply(kDo, option);
        } else {
          Reply(kDont, option);
        }
      }
      break;
    case kWont:
      // WONT is always accepted. DONT is sent only to acknowledge switching off an option that was
      // on, so a refusal of our own DO moves from kWantYes to kNo without reply.
      if (him_[option] == State::kYes) Reply(kDont, option);
      him_[option] = State::kNo;
      break;
    case kDo:  // the server asks (or agrees) that we use an option
      if (us_[option] == State::kWantYes) {
        us_[option] = State::kYes;
      } else if (us_[option] == State::kNo) {
        if (WeAccept(option)) {
          us_[option] = State::kYes;
          Reply(kWill, option);
        } else {
          Reply(kWont, option);
        }
      }
      break;
    case kDont:
      if (us_[option] == State::kYes) Reply(kWont, option);
      // Set on any DONT COM-PORT-OPTION, whether it refuses our WILL or switches the option off
      // later.
      if (option == kOptionComPort) comPortRefused_ = true;
      us_[option] = State::kNo;
      break;
    default:
      break;
  }
}

void ComPortCodec::EndSubnegotiation() {
  // Only server answers on COM-PORT-OPTION are read, and their first byte is a command plus
  // kServerOffset: a SET-BAUDRATE answer starting 101 gives command 1.
  if (sbOption_ != kOptionComPort || sb_.empty() || sb_[0] < kServerOffset) return;
  const std::size_t command = sb_[0] - kServerOffset;
  // Keeps answers_ indexed in range: first bytes of 113 and above are dropped.
  if (command >= kComCommandCount) return;
  const std::span<const std::uint8_t> value(sb_.data() + 1, sb_.size() - 1);
  switch (static_cast<ComCommand>(command)) {
    case ComCommand::kSetBaudRate:
      // A value of the wrong length returns before the count, so AnswerCount rises for these two
      // commands only on usable answers. Other commands are counted whatever their value.
      if (value.size() != 4) return;
      answeredRate_ = static_cast<std::uint32_t>(value[0]) << 24 |
                      static_cast<std::uint32_t>(value[1]) << 16 |
                      static_cast<std::uint32_t>(value[2]) << 8 | value[3];
      break;
    case ComCommand::kNotifyModemState:
      if (value.size() != 1) return;
      modemState_ = value[0];
      break;
    default:
      break;
  }
  ++answers_[command];
}

// parse_ carries over between calls, so a command split across two network reads continues on the
// next byte.
bool ComPortCodec::Feed(std::uint8_t b, std::uint8_t& data) {
  switch (parse_) {
    case Parse::kData:
      if (b == kIac) {
        parse_ = Parse::kCommand;
        return false;
      }
      data = b;
      return true;
    case Parse::kCommand:
      switch (b) {
        case kIac:  // a doubled 255 is one data byte
          parse_ = Parse::kData;
          data = b;
          return true;
        case kWill:
        case kWont:
        case kDo:
        case kDont:
          verb_ = b;
          parse_ = Parse::kOption;
          return false;
        case kSb:
          parse_ = Parse::kSbOption;
          return false;
        default:  // NOP, GA, a stray SE and the other one-byte commands mean nothing here
          parse_ = Parse::kData;
          return false;
      }
    case Parse::kOption:
      Negotiate(verb_, b);
      parse_ = Parse::kData;
      return false;
    case Parse::kSbOption:
      sbOption_ = b;
      // Cleared at the start so no bytes of an earlier subnegotiation carry over.
      sb_.clear();
      parse_ = Parse::kSbData;
      return false;
    case Parse::kSbData:
      if (b == kIac) {
        parse_ = Parse::kSbIac;
      } else if (sb_.size() < kMaxSubnegotiation) {
        sb_.push_back(b);
      }
      return false;
    case Parse::kSbIac:
      if (b == kIac) {
        if (sb_.size() < kMaxSubnegotiation) sb_.push_back(b);
        parse_ = Parse::kSbData;
        return false;
      }
      if (b == kSe) {
        EndSubnegotiation();
        parse_ = Parse::kData;
        return false;
      }
      // IAC and anything but SE or IAC inside a subnegotiation: the subnegotiation is
      // broken off and the byte read as the command after an IAC.
      parse_ = Parse::kCommand;
      // The recursion is one level deep: in kCommand every branch returns without calling Feed
      // again.
      return Feed(b, data);
  }
  return false;
}

}  // namespace korvex::link::telnet
