/*
 * Tests how request selectors and fault settings parse and print, and how a simulated panel built
 * with those settings misbehaves. Settings go in as key/value pairs through SetFault, or through
 * MakePanel with a "fault." prefix, and FaultLines prints "fault." lines that SetFault accepts
 * again. Panel tests connect a PcSide first, then exchange requests, and judge the faults by the
 * replies, the PC side's clock and the panel's flash, mode and connection.
 */
#include "sim/fault_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "panel_test_util.h"
#include "pc_side.h"

namespace korvex::sim {
namespace {

using testing::MakePanel;
using testing::PcSide;
using Bytes = std::vector<std::uint8_t>;

// Four 0x61 bytes, sent as the identification request.
const Bytes kIdentify = {0x61, 0x61, 0x61, 0x61};
// Command 0x62, repeated in the seed test so that many replies are exposed to the random faults.
const Bytes kReadByte = {0x62, 0x00, 0x20, 0x01, 0x01};

// A bare decimal number picks the nth request of any command. A hex command alone or with ":*"
// picks every request of that command, kept as occurrence 0, and "command:n" picks its nth. Spaces
// around the parts are ignored.
TEST(RequestSelector, ParsesTheThreeForms) {
  struct Case {
    const char* text;
    std::optional<std::uint8_t> command;
    std::uint32_t occurrence;
  };
  for (const Case& c :
       {Case{"17", std::nullopt, 17}, Case{"0x62:5", 0x62, 5}, Case{"0x62:*", 0x62, 0},
        Case{"0x62", 0x62, 0}, Case{" 0x1F : 2 ", 0x1F, 2}}) {
    const auto s = RequestSelector::Parse(c.text);
    ASSERT_TRUE(s) << c.text;
    EXPECT_EQ(s->command, c.command) << c.text;
    EXPECT_EQ(s->occurrence, c.occurrence) << c.text;
    EXPECT_EQ(RequestSelector::Parse(s->Text())->Text(), s->Text());
  }
  // Each of these is refused: an order or occurrence of 0, a command above one byte, non-numbers,
  // an empty text and a negative number.
  for (const char* bad : {"0", "x", "0x100", "0x62:0", "0x62:y", "", "-3"}) {
    EXPECT_FALSE(RequestSelector::Parse(bad)) << bad;
  }
}

// The arguments are the command, the request's place among all requests and its place among that
// command's requests. "3" checks only the second, while "0x62:2" checks the command and the third.
TEST(RequestSelector, MatchesByOrderOrByCommand) {
  const auto nth = *RequestSelector::Parse("3");
  EXPECT_TRUE(nth.Matches(0x61, 3, 1));
  EXPECT_FALSE(nth.Matches(0x61, 4, 3));
  const auto second = *RequestSelector::Parse("0x62:2");
  EXPECT_TRUE(second.Matches(0x62, 9, 2));
  EXPECT_FALSE(second.Matches(0x62, 2, 1));
  EXPECT_FALSE(second.Matches(0x61, 9, 2));
}

// Sets every key, prints the plan, feeds each printed line into a fresh plan and expects the same
// print.
TEST(FaultPlan, TextRoundTrip) {
  FaultPlan plan;
  std::string error;
  const std::vector<std::pair<const char*, const char*>> keys = {
      {"seed", "7"},
      {"drop_request", "3, 0x62:2"},
      {"drop_reply", "0x26:*"},
      {"corrupt_reply", "9"},
      {"delay_reply", "0x66:1=20000, 4=10"},
      {"drop_probability", "0.25"},
      {"corrupt_probability", "0.001"},
      {"corrupt_rates", "115200:0.05, 57600:0.1,9600:0"},
      {"reply_delay_ms", "5"},
      {"silent_rates", "57600 115200"},
      {"refuse_connect", "3"},
      {"refuse_code", "0x05"},
      {"identify_answer", "0x91"},
      {"power_loss_at", "400"},
      {"lose_token_at", "12"},
  };
  for (const auto& [key, value] : keys)
    ASSERT_TRUE(SetFault(plan, key, value, &error)) << key << ": " << error;
  FaultPlan again;
  for (const std::string& line : FaultLines(plan)) {
    const std::size_t eq = line.find('=');
    ASSERT_EQ(line.rfind("fault.", 0), 0u);
    ASSERT_TRUE(SetFault(again, line.substr(6, eq - 7), line.substr(eq + 1), &error))
        << line << ": " << error;
  }
  EXPECT_EQ(FaultLines(again), FaultLines(plan));
  // Each selector keeps its own delay, so "0x66:1=20000" gives the first 0x66 reply 20000 ms.
  EXPECT_EQ(again.delayReply.size(), 2u);
  EXPECT_EQ(again.delayReply[0].ms, 20000u);
  // A rate named with 0 stays named: it is clean whatever corrupt_probability says.
  EXPECT_EQ(again.CorruptByteProbabilityAt(115200), 0.05);
  EXPECT_EQ(again.CorruptByteProbabilityAt(57600), 0.1);
  EXPECT_EQ(again.CorruptByteProbabilityAt(9600), 0.0);
  EXPECT_FALSE(plan.Empty());
  EXPECT_TRUE(FaultPlan{}.Empty());
}

// Each of these values must fail and leave an error text: a probability above 1, 4800 as a rate, a
// zero refuse code or power-loss point, a delay without "=ms", a rate that lacks or repeats its
// probability, and an unknown key.
TEST(FaultPlan, RefusesBadValues) {
  FaultPlan plan;
  std::string error;
  for (const auto& [key, value] :
       std::vector<std::pair<const char*, const char*>>{{"drop_probability", "1.5"},
                                                        {"silent_rates", "4800"},
                                                        {"refuse_code", "0"},
                                                        {"power_loss_at", "0"},
                                                        {"delay_reply", "0x66:1"},
                                                        {"corrupt_rates", "4800:0.1"},
                                                        {"corrupt_rates", "115200"},
                                                        {"corrupt_rates", "115200:"},
                                                        {"corrupt_rates", "57600:1.5"},
                                                        {"corrupt_rates", "57600:0.1 57600:0"},
                                                        {"no_such_fault", "1"}}) {
    EXPECT_FALSE(SetFault(plan, key, value, &error)) << key;
    EXPECT_FALSE(error.empty());
  }
}

// The first 0x26 request is dropped, so the block from 0x20000 to 0x30000 is untouched. The second
// is carried out and erases the block to 0xFF, but its reply is lost. Only the third is answered.
TEST(PanelFaults, LostRequestIsNotCarriedOutButALostReplyIs) {
  auto panel = MakePanel({{"fault.drop_request", "0x26:1"}, {"fault.drop_reply", "0x26:2"}});
  PcSide pc(*panel);
  ASSERT_TRUE(pc.Connect().valid);
  pc.CheckToken();
  const Bytes before(panel->Flash().begin() + 0x20000, panel->Flash().begin() + 0x30000);
  EXPECT_TRUE(pc.Exchange({0x26, 0x02, 0x66, 0x66}, 15000).raw.empty());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), panel->Flash().begin() + 0x20000));
  EXPECT_TRUE(pc.Exchange({0x26, 0x02, 0x66, 0x66}, 15000).raw.empty());  // the retry is erased
  EXPECT_TRUE(std::all_of(panel->Flash().begin() + 0x20000, panel->Flash().begin() + 0x30000,
                          [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(pc.Exchange({0x26, 0x02, 0x66, 0x66}, 15000).answer, 0x91);
  EXPECT_TRUE(panel->Violations().empty());
}

// Connect is request 1, so "2" hits the first identification: its reply keeps its seven bytes but
// fails its checks, and the next reply is clean.
TEST(PanelFaults, CorruptedReplyFailsItsChecks) {
  auto panel = MakePanel({{"fault.corrupt_reply", "2"}});
  PcSide pc(*panel);
  ASSERT_TRUE(pc.Connect().valid);
  const auto bad = pc.Exchange(kIdentify);
  EXPECT_EQ(bad.raw.size(), 7u);
  EXPECT_FALSE(bad.valid);
  EXPECT_TRUE(pc.Exchange(kIdentify).valid);
}

// Both clocks agree after connecting. The slow panel holds the first 0x61 reply back 800 ms, which
// shows as 800000 µs on its PC side's clock.
TEST(PanelFaults, DelayedReplyLeavesLater) {
  auto quick = MakePanel();
  auto slow = MakePanel({{"fault.delay_reply", "0x61:1=800"}});
  PcSide pcQuick(*quick);
  PcSide pcSlow(*slow);
  pcQuick.Connect();
  pcSlow.Connect();
  const std::uint64_t t0 = pcQuick.NowUs();
  ASSERT_EQ(t0, pcSlow.NowUs());
  ASSERT_TRUE(pcQuick.Exchange(kIdentify).valid);
  ASSERT_TRUE(pcSlow.Exchange(kIdentify).valid);
  EXPECT_EQ(pcSlow.NowUs() - pcQuick.NowUs(), 800'000u);
  EXPECT_TRUE(pcSlow.Exchange(kIdentify, 100).valid);  // only the first one
}

// A panel listening at a silent rate hears the connect request but neither acts on it nor answers.
TEST(PanelFaults, SilentAtARate) {
  auto panel = MakePanel({{"fault.silent_rates", "9600"}, {"listen_rate", "9600"}});
  PcSide pc(*panel);
  EXPECT_TRUE(pc.Connect().raw.empty());
  EXPECT_FALSE(panel->Connected());
  EXPECT_EQ(panel->RequestCount(), 1u);  // heard, but neither carried out nor answered
}

TEST(PanelFaults, NoiseByRateDamagesTheRepliesAtTheNamedRatesOnly) {
  // Probabilities 0 and 1, so that each case is certain: at 1 every byte has a bit flipped.
  const struct {
    const char* corruptProbability;
    const char* corruptRates;
    const char* rate;
    bool damaged;
  } cases[] = {
      {"0", "115200:1, 57600:1", "115200", true},
      {"0", "115200:1, 57600:1", "57600", true},
      {"0", "115200:1, 57600:1", "9600", false},  // a long cable: clean at 9600
      {"1", "9600:0", "9600", false},             // a named rate wins over the plain one
      {"1", "9600:0", "57600", true},             // the rates not named keep the plain one
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.corruptRates) + " at " + c.rate;
    auto clean = MakePanel({{"listen_rate", c.rate}});
    auto noisy = MakePanel({{"listen_rate", c.rate},
                            {"fault.corrupt_probability", c.corruptProbability},
                            {"fault.corrupt_rates", c.corruptRates}});
    const auto rate = static_cast<std::uint32_t>(std::stoul(c.rate));
    PcSide cleanPc(*clean, rate);
    PcSide noisyPc(*noisy, rate);
    const Bytes expected = cleanPc.Connect().raw;
    const Bytes got = noisyPc.Connect().raw;
    ASSERT_FALSE(expected.empty()) << label;
    ASSERT_EQ(got.size(), expected.size()) << label;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i) differing += got[i] != expected[i] ? 1 : 0;
    EXPECT_EQ(differing, c.damaged ? got.size() : 0u) << label;
  }
}

// The first two connects get the refuse code 5 as data and leave the panel unconnected; the third
// gets 0x00 and connects.
TEST(PanelFaults, RefusesTheConnectionNTimes) {
  auto panel = MakePanel({{"fault.refuse_connect", "2"}, {"fault.refuse_code", "5"}});
  PcSide pc(*panel);
  EXPECT_EQ(pc.Connect().data, Bytes{0x05});
  EXPECT_EQ(pc.Connect().data, Bytes{0x05});
  EXPECT_FALSE(panel->Connected());
  EXPECT_EQ(pc.Connect().data, Bytes{0x00});
  EXPECT_TRUE(panel->Connected());
}

// Only the answer code changes: the reply still passes its checks and carries one data byte, 0x00.
TEST(PanelFaults, IdentificationWithAnotherAnswerCode) {
  auto panel = MakePanel({{"fault.identify_answer", "0x91"}});
  PcSide pc(*panel);
  ASSERT_TRUE(pc.Connect().valid);
  const auto reply = pc.Exchange(kIdentify);
  EXPECT_TRUE(reply.valid);
  EXPECT_EQ(reply.answer, 0x91);
  EXPECT_EQ(reply.data, Bytes{0x00});  // no data of interest
}

// Power fails in the middle of the erase. The range 0x20000 to 0x28000 is erased and the rest of
// the block is not, and the panel stays kOff and deaf until PowerCycle.
TEST(PanelFaults, PowerLossLeavesTheWriteHalfDoneAndThePanelDeaf) {
  auto panel = MakePanel({{"fault.power_loss_at", "3"}});
  PcSide pc(*panel);
  ASSERT_TRUE(pc.Connect().valid);
  pc.CheckToken();
  EXPECT_TRUE(pc.Exchange({0x26, 0x02, 0x66, 0x66}, 15000).raw.empty());
  const auto flash = panel->Flash();
  EXPECT_TRUE(std::all_of(flash.begin() + 0x20000, flash.begin() + 0x28000,
                          [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_FALSE(std::all_of(flash.begin() + 0x28000, flash.begin() + 0x30000,
                           [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(panel->Mode(), PanelMode::kOff);
  EXPECT_TRUE(pc.Connect().raw.empty());
  panel->PowerCycle(pc.NowUs());
  EXPECT_TRUE(pc.Connect().valid);
}

TEST(PanelFaults, RandomFaultsAreReproducibleFromTheSeed) {
  // At 9600, with the noise given plainly or for this rate (and other rates named too).
  auto run = [](const char* seed, const char* corruptRates = "") {
    // With per-rate noise the plain probability becomes 0.5, so only the rate named at 0.05 can
    // make the run match the plain one.
    auto panel = MakePanel({{"fault.seed", seed},
                            {"fault.corrupt_probability", *corruptRates ? "0.5" : "0.05"},
                            {"fault.corrupt_rates", corruptRates},
                            {"fault.drop_probability", "0.1"}});
    PcSide pc(*panel);
    std::vector<Bytes> replies;
    for (int i = 0; i < 60; ++i)
      replies.push_back(
          pc.Exchange(i == 0 ? Bytes{0x0D, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA} : kReadByte, 500)
              .raw);
    return replies;
  };
  const auto a = run("11");
  EXPECT_EQ(a, run("11"));
  EXPECT_NE(a, run("12"));
  // Naming 9600 at 0.05 reproduces the plain run exactly: the named rate replaces the plain value
  // and the random draws stay in step.
  EXPECT_EQ(a, run("11", "115200:0.9, 9600:0.05"));
  EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](const Bytes& r) { return r.empty(); }));
}

// The connect reply is lost, yet the request is still carried out.
TEST(PanelFaults, EveryReplyLostWithCertainty) {
  auto panel = MakePanel({{"fault.drop_probability", "1"}});
  PcSide pc(*panel);
  EXPECT_TRUE(pc.Connect().raw.empty());
  EXPECT_TRUE(panel->Connected());  // carried out all the same
}

}  // namespace
}  // namespace korvex::sim
