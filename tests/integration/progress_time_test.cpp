// The time a run shows beside its long lines, on the virtual clock: elapsed time and the
// estimate of what remains while a percentage runs, and the restart wait counting down.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_test_util.h"

namespace korvex::testing {
namespace {

using TimeShown = RecordingOperator::TimeShown;

std::vector<TimeShown> TimesOf(const RunBench& bench, const std::string& caption) {
  std::vector<TimeShown> shown;
  for (const TimeShown& t : bench.op.times) {
    if (t.caption == caption) shown.push_back(t);
  }
  return shown;
}

TEST(ProgressTimeTest, LongLinesShowElapsedTimeAndAnEstimateThatHolds) {
  RunBench bench(Bench(FileWith(3), {{"program_version", "123"}}));
  bench.StartWithFile();
  bench.Program();
  ASSERT_EQ(bench.ExitCode(), 6);

  for (const char* caption : {"FLASH programming", "Verification"}) {
    const std::vector<TimeShown> shown = TimesOf(bench, caption);
    ASSERT_GE(shown.size(), 3u) << caption;
    // The time goes away with the verdict.
    EXPECT_FALSE(shown.back().time.has_value()) << caption;
    const TimeShown& done = shown[shown.size() - 2];
    ASSERT_TRUE(done.time.has_value()) << caption;
    EXPECT_EQ(done.time->remainingMs, 0u) << caption << " at 100 %";
    const std::uint32_t total = done.time->elapsedMs;
    ASSERT_GT(total, shell::kEstimateMinMs) << caption;

    bool estimated = false;
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
      const TimeShown& t = shown[i];
      ASSERT_TRUE(t.time.has_value()) << caption;
      EXPECT_FALSE(t.time->wait);
      // Elapsed time is the run's own clock, measured from one start.
      EXPECT_EQ(t.time->elapsedMs + (done.atMs - t.atMs), total) << caption << " " << i;
      if (!t.time->remainingMs || t.time->elapsedMs < total / 2) continue;
      // From half-way on, elapsed plus the estimate comes within a quarter of the real time.
      estimated = true;
      const std::int64_t predicted = std::int64_t{t.time->elapsedMs} + *t.time->remainingMs;
      EXPECT_LE(std::llabs(predicted - std::int64_t{total}), std::int64_t{total} / 4)
          << caption << " at " << t.time->elapsedMs << " ms predicted " << predicted << " ms of "
          << total;
    }
    EXPECT_TRUE(estimated) << caption;
  }
}

TEST(ProgressTimeTest, TheRestartWaitCountsDownInWholeSeconds) {
  // CTS stays on: the program's start never shows, the wait lasts its full 11.5 s.
  RunBench bench(Bench(FileWith(3), {{"program_version", "123"}, {"cts", "on"}}));
  bench.StartWithFile();
  bench.Program();
  ASSERT_EQ(bench.ExitCode(), 6);

  const std::vector<TimeShown> shown = TimesOf(bench, "Restarting panel");
  ASSERT_FALSE(shown.empty());
  EXPECT_FALSE(shown.back().time.has_value());  // taken away when the wait ends
  std::vector<std::string> texts;
  for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
    const TimeShown& t = shown[i];
    ASSERT_TRUE(t.time && t.time->wait && t.time->remainingMs);
    texts.push_back(shell::ProgressTimeText(*t.time));
    // What remains is the full wait less the virtual time since the countdown began.
    EXPECT_EQ(*t.time->remainingMs + (t.atMs - shown.front().atMs), 11500u) << texts.back();
  }
  std::vector<std::string> expected;
  for (int s = 12; s >= 1; --s) expected.push_back(std::to_string(s) + " s left");
  EXPECT_EQ(texts, expected);
  ASSERT_EQ(bench.op.waitDialogAt.size(), 2u);
  EXPECT_EQ(shown.front().atMs, bench.op.waitDialogAt[0].second);
}

}  // namespace
}  // namespace korvex::testing
