#include "link/com_port_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace korvex::link::telnet {
namespace {

// What one received stream leaves behind: the line's data, the answers the codec sent back,
// and what it learned.
struct Decoded {
  Bytes data;
  Bytes replies;
  bool agreed = false;
  std::uint32_t baudAnswers = 0;
  std::uint32_t rate = 0;
  std::uint8_t modemState = 0;
  std::uint32_t purgeAnswers = 0;

  bool operator==(const Decoded&) const = default;
};

// Feeds `stream` after Start(), in pieces cut at `cuts`, taking the replies after each piece
// as the device does after each receive.
Decoded Decode(const Bytes& stream, const std::vector<std::size_t>& cuts) {
  ComPortCodec codec;
  (void)codec.Start();
  Decoded out;
  std::size_t at = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(stream.size());
  for (const std::size_t end : ends) {
    for (; at < end; ++at) {
      std::uint8_t b = 0;
      if (codec.Feed(stream[at], b)) out.data.push_back(b);
    }
    const Bytes replies = codec.TakeReplies();
    out.replies.insert(out.replies.end(), replies.begin(), replies.end());
  }
  out.agreed = codec.ComPortAgreed();
  out.baudAnswers = codec.AnswerCount(ComCommand::kSetBaudRate);
  out.rate = codec.AnsweredBitRate();
  out.modemState = codec.ModemState();
  out.purgeAnswers = codec.AnswerCount(ComCommand::kPurgeData);
  return out;
}

// The stream decoded whole, byte by byte, and cut once and twice at every place must all
// give the same result.
void ExpectSameAtEverySplit(const Bytes& stream, const Decoded& expected) {
  EXPECT_EQ(Decode(stream, {}), expected) << "whole";
  std::vector<std::size_t> each;
  for (std::size_t i = 1; i < stream.size(); ++i) each.push_back(i);
  EXPECT_EQ(Decode(stream, each), expected) << "byte by byte";
  for (std::size_t i = 1; i < stream.size(); ++i) {
    for (std::size_t j = i; j < stream.size(); ++j) {
      ASSERT_EQ(Decode(stream, {i, j}), expected) << "cut at " << i << " and " << j;
    }
  }
}

TEST(ComPortCodec, ClientOpensWithBinaryBothWaysAndTheComPortOption) {
  ComPortCodec codec;
  EXPECT_EQ(codec.Start(), (Bytes{255, 251, 0, 255, 253, 0, 255, 251, 44}));
  EXPECT_FALSE(codec.ComPortAgreed());
}

TEST(ComPortCodec, CommandsAreFramedWithTheirValueBigEndianAndIacDoubled) {
  // IAC SB COM-PORT-OPTION SET-BAUDRATE 115200 = 00 01 C2 00, IAC SE
  EXPECT_EQ(SetBaudRate(115200), (Bytes{255, 250, 44, 1, 0x00, 0x01, 0xC2, 0x00, 255, 240}));
  EXPECT_EQ(SetBaudRate(9600), (Bytes{255, 250, 44, 1, 0x00, 0x00, 0x25, 0x80, 255, 240}));
  // A value byte of 255 is sent twice: 0x0000FFFF = 65535.
  EXPECT_EQ(SetBaudRate(65535), (Bytes{255, 250, 44, 1, 0x00, 0x00, 255, 255, 255, 255, 255, 240}));
  EXPECT_EQ(SetOneByte(ComCommand::kSetControl, kControlDtrOn),
            (Bytes{255, 250, 44, 5, 8, 255, 240}));
  EXPECT_EQ(SetOneByte(ComCommand::kPurgeData, kPurgeServerReceive),
            (Bytes{255, 250, 44, 12, 1, 255, 240}));
  EXPECT_EQ(SetOneByte(ComCommand::kSetModemStateMask, kModemStateCts | kModemStateDeltaCts),
            (Bytes{255, 250, 44, 11, 0x11, 255, 240}));
}

TEST(ComPortCodec, DataToTheLineDoublesEvery255) {
  Bytes out;
  AppendData(Bytes{0xFF, 0xFF, 0x04, 0x0D, 0xFF, 0x00}, out);
  EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x0D, 0xFF, 0xFF, 0x00}));
}

TEST(ComPortCodec, AServersGreetingIsAnsweredOnceAndItsDataSeparated) {
  // What a ser2net 4 telnet(rfc2217) port sends on connecting: WILL SGA, DO SGA, WILL ECHO,
  // DONT ECHO, DO BINARY, WILL BINARY, DO COM-PORT-OPTION; then the modem state, answers
  // to a purge and to SET-BAUDRATE 115200, and line data holding a doubled 255.
  const Bytes stream{255, 251, 3,    255,  253, 3,    255,  251,  1,    255, 254, 1,   255,
                     253, 0,   255,  251,  0,   255,  253,  44,   255,  250, 44,  107, 0x10,
                     255, 240, 0x01, 0x92, 255, 255,  0x00, 255,  250,  44,  112, 1,   255,
                     240, 255, 250,  44,   101, 0x00, 0x01, 0xC2, 0x00, 255, 240, 0x25};
  Decoded expected;
  expected.data = {0x01, 0x92, 0xFF, 0x00, 0x25};
  // SGA is accepted both ways, ECHO refused; BINARY and COM-PORT-OPTION only confirm what
  // we asked for and get no answer.
  expected.replies = {255, 253, 3, 255, 251, 3, 255, 254, 1};
  expected.agreed = true;
  expected.baudAnswers = 1;
  expected.rate = 115200;
  expected.modemState = 0x10;
  expected.purgeAnswers = 1;
  ExpectSameAtEverySplit(stream, expected);
}

TEST(ComPortCodec, RefusalsAndWithdrawalsAreNotAnsweredInALoop) {
  // The server refuses COM-PORT-OPTION (DONT 44) and BINARY from its side (WONT 0), then
  // offers an unknown option 24, and asks us to stop SGA that we never started.
  const Bytes stream{255, 254, 44, 255, 252, 0, 255, 251, 24, 255, 254, 3, 0x41};
  ComPortCodec codec;
  (void)codec.Start();
  Bytes data;
  for (const std::uint8_t b : stream) {
    std::uint8_t d = 0;
    if (codec.Feed(b, d)) data.push_back(d);
  }
  EXPECT_TRUE(codec.ComPortRefused());
  EXPECT_FALSE(codec.ComPortAgreed());
  EXPECT_EQ(data, Bytes{0x41});
  EXPECT_EQ(codec.TakeReplies(), (Bytes{255, 254, 24}));
  EXPECT_TRUE(codec.TakeReplies().empty());
}

TEST(ComPortCodec, OddCommandsAndBrokenSubnegotiationsLeaveTheDataIntact) {
  // IAC NOP, a stray IAC SE, an over-long subnegotiation of another option (cut, ignored),
  // a SET-BAUDRATE answer of the wrong length (ignored), and a subnegotiation broken off by
  // IAC WILL BINARY: the data around them all comes through.
  Bytes stream{0x10, 255, 241, 0x11, 255, 240, 0x12, 255, 250, 24};
  for (int i = 0; i < 100; ++i) stream.push_back(static_cast<std::uint8_t>(i));
  stream.insert(stream.end(), {255,  240, 0x13, 255, 250, 44,   101, 0x01, 255, 240,
                               0x14, 255, 250,  44,  107, 0x10, 255, 251,  0,   0x15});
  Decoded expected;
  expected.data = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
  ExpectSameAtEverySplit(stream, expected);
}

}  // namespace
}  // namespace korvex::link::telnet
