#include "shell/progress_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "display/kv_status.h"

namespace korvex::shell {
namespace {

class ProgressTimerTest : public ::testing::Test {
 protected:
  ProgressTimerTest() { panel.KVinit(); }
  // The panel shows `percent` at `nowMs`; the timer's answer.
  std::optional<ProgressTime> At(std::uint32_t nowMs, int percent) {
    panel.KVprogress(percent, 0, 1);
    return timer.Update(panel, nowMs);
  }
  std::optional<ProgressTime> NewLine(std::uint32_t nowMs, const char* text) {
    panel.KVadd(text);
    return timer.Update(panel, nowMs);
  }

  display::TKVStatus panel{"KORVEX"};
  ProgressTimer timer;
};

TEST_F(ProgressTimerTest, TheRateSinceTheFirstPercentageCarriesOnForWhatRemains) {
  EXPECT_EQ(NewLine(1000, "FLASH programming"), std::nullopt);  // no percentage yet
  // The line's first percentage comes after a pause: elapsed counts from the line, the
  // estimate from the first percentage.
  EXPECT_EQ(At(4000, 0), (ProgressTime{3000, std::nullopt, false}));
  EXPECT_EQ(At(5000, 10), (ProgressTime{4000, std::nullopt, false}));  // 1 s: too early
  EXPECT_EQ(At(6000, 20), (ProgressTime{5000, 8000, false}));          // 20 % in 2 s
  EXPECT_EQ(At(14000, 50), (ProgressTime{13000, 10000, false}));       // 50 % in 10 s
  EXPECT_EQ(At(24000, 100), (ProgressTime{23000, 0, false}));
  // A verdict in place of the percentage: no time to show.
  panel.KVstatus("   ok", 0, display::kAttrPlain);
  EXPECT_EQ(timer.Update(panel, 24500), std::nullopt);
}

TEST_F(ProgressTimerTest, AFirstJumpOrAPercentageThatGoesBackGivesNoWildFigure) {
  NewLine(0, "Verification");
  At(0, 0);
  // 1 % in 3 s is too little to tell from.
  EXPECT_EQ(At(3000, 1)->remainingMs, std::nullopt);
  // A jump straight after the start: enough percent, not enough time.
  NewLine(10000, "Settings conversion");
  At(10000, 0);
  EXPECT_EQ(At(10500, 60)->remainingMs, std::nullopt);
  // The line is rewritten in place and its count starts again: measured from there.
  panel.KVrep("Settings conversion");
  EXPECT_EQ(At(11000, 5), (ProgressTime{1000, std::nullopt, false}));
  EXPECT_EQ(At(15000, 25), (ProgressTime{5000, 15000, false}));
}

TEST_F(ProgressTimerTest, ANewLineStartsAgainAndTheTickMayWrap) {
  const std::uint32_t nearWrap = 0xFFFFF000u;  // 4096 ms before the tick wraps
  NewLine(nearWrap, "FLASH reading");
  At(nearWrap, 0);
  EXPECT_EQ(At(nearWrap + 10000u, 50), (ProgressTime{10000, 10000, false}));
  // The next line counts from its own start and its own first percentage.
  NewLine(nearWrap + 10000u, "Settings 1 reading");
  EXPECT_EQ(At(nearWrap + 12000u, 0), (ProgressTime{2000, std::nullopt, false}));
  EXPECT_EQ(At(nearWrap + 16000u, 40), (ProgressTime{6000, 6000, false}));
  panel.KVclear();
  EXPECT_EQ(timer.Update(panel, nearWrap + 17000u), std::nullopt);
}

TEST(ProgressTimeText, ElapsedEstimateAndCountdown) {
  struct Case {
    ProgressTime time;
    const char* text;
  };
  const Case cases[] = {
      {{42000, 70000, false}, "0:42 elapsed, ~1:10 left"},
      {{500, std::nullopt, false}, "0:01 elapsed"},
      {{3723000, 59001, false}, "1:02:03 elapsed, ~1:00 left"},
      {{0, 11500, true}, "12 s left"},
      {{11000, 500, true}, "1 s left"},
      {{11500, 0, true}, "0 s left"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressTimeText(c.time), c.text) << c.text;
}

}  // namespace
}  // namespace korvex::shell
