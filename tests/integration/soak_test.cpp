// A seeded slice of the soak (bench/soak.cpp): a few hundred fault-injected unattended runs,
// each checked for false success, a touched sound starter, an unrecoverable panel and the
// time budget. A violation names its seed; `korvex-soak --seed N` replays it. These tests
// check safety only: success rates are measured, and held to their targets, by korvex-soak.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/firmware_files.h"
#include "support/soak.h"

namespace korvex::testing {
namespace {

// How many seeds the slice runs: 300, or KORVEX_SOAK_SEEDS (the sanitizer build, some ten
// times slower, runs a shorter slice of the same seeds).
std::uint32_t SliceSeeds() {
  const char* text = std::getenv("KORVEX_SOAK_SEEDS");
  const unsigned long seeds = text != nullptr ? std::strtoul(text, nullptr, 10) : 0;
  return seeds > 0 ? static_cast<std::uint32_t>(seeds) : 300;
}

TEST(SoakSlice, FaultyRunsNeverDamageThePanel) {
  Soak soak;
  SoakTable table;
  const std::uint32_t seeds = SliceSeeds();
  for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
    const SoakResult result = soak.Run(seed);
    table.Add(result);
    for (const std::string& violation : result.violations) {
      ADD_FAILURE() << "seed " << seed << " (" << SoakFaultName(result.fault) << "): " << violation;
    }
  }
  EXPECT_EQ(table.Violations(), 0) << table.Text();
}

// The noise sweep's update must write the panel on a clean line, or its success rates would
// measure nothing; and its noisy runs get the same checks as the soak's.
TEST(SoakSlice, NoiseSweepRunsUpdateThePanelAndNeverDamageIt) {
  if (!BuildUsesCommittedTestKey()) GTEST_SKIP() << "the demo files need the test key";
  Soak soak;
  SoakCase clean = NoiseSweepCase(kNoiseSweepLevels[0], 1);
  clean.fault = SoakFault::kCleanLine;
  clean.faultKeys.clear();
  const SoakResult cleanResult = soak.Run(clean);
  EXPECT_EQ(cleanResult.exitCode, 6) << cleanResult.lastLine;
  EXPECT_TRUE(cleanResult.violations.empty());

  for (const NoiseSweepLevel& level : kNoiseSweepLevels) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      const SoakCase soakCase = NoiseSweepCase(level, seed);
      EXPECT_EQ(soakCase.CorruptProbability(), level.corruptProbability);
      const SoakResult result = soak.Run(soakCase);
      EXPECT_EQ(result.cleanExitCode, 6);
      for (const std::string& violation : result.violations) {
        ADD_FAILURE() << soakCase.Describe() << ": " << violation;
      }
    }
  }
}

SoakResult Outcome(SoakFault fault, double corruptProbability, int exitCode, int cleanExitCode) {
  SoakResult result;
  result.fault = fault;
  result.corruptProbability = corruptProbability;
  result.exitCode = exitCode;
  result.cleanExitCode = cleanExitCode;
  return result;
}

// Availability counts only runs whose clean run succeeds, only 5 and 6 are success, and noise
// runs fall into buckets by level (edges belong to the bucket above).
TEST(SoakTable, CountsSuccessWhereACleanRunSucceedsByFaultAndNoiseLevel) {
  SoakTable table;
  for (const SoakResult& result : {
           Outcome(SoakFault::kNoise, 0.0010, 6, 6),  // bucket 0: success
           Outcome(SoakFault::kNoise, 0.0019, 3, 6),  // bucket 0: failure
           Outcome(SoakFault::kNoise, 0.0020, 5, 5),  // bucket 1: success, nothing written
           Outcome(SoakFault::kNoise, 0.0049, 0, 6),  // bucket 1: 0 is no success
           Outcome(SoakFault::kNoise, 0.0050, 4, 4),  // bucket 2: a clean run fails too
           Outcome(SoakFault::kNoise, 0.0100, 3, 6),  // bucket 2: failure
           Outcome(SoakFault::kDrops, 0.0010, 6, 6),  // light noise on another kind
           Outcome(SoakFault::kDrops, 0.0000, 0, 0),  // clean run ends with 0
       }) {
    table.Add(result);
  }
  struct Want {
    SoakTally got;
    int runs, possible, succeeded;
  };
  for (const auto& [got, runs, possible, succeeded] : {
           Want{table.ByNoiseBucket(0), 2, 2, 1},
           Want{table.ByNoiseBucket(1), 2, 2, 1},
           Want{table.ByNoiseBucket(2), 2, 1, 0},
           Want{table.ByFault(SoakFault::kNoise), 6, 5, 2},
           Want{table.ByFault(SoakFault::kDrops), 2, 1, 1},
           Want{table.ByFault(SoakFault::kStop), 0, 0, 0},
           Want{table.Total(), 8, 6, 3},
       }) {
    EXPECT_EQ(got.runs, runs);
    EXPECT_EQ(got.possible, possible);
    EXPECT_EQ(got.succeeded, succeeded);
  }
  EXPECT_DOUBLE_EQ(table.ByFault(SoakFault::kNoise).SuccessRate(), 0.4);
  EXPECT_EQ(table.ByFault(SoakFault::kStop).SuccessRate(), 0.0);
  // The rows, each bucket's under the noise row, end with their rates.
  const std::string text = table.Text();
  auto row = [&text](const std::string& name) {
    const auto at = text.find("\n" + name + " ");
    return at == std::string::npos ? std::string()
                                   : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  };
  EXPECT_THAT(row("noise"), ::testing::EndsWith(" 40.0 %")) << text;
  EXPECT_THAT(row("  < 0.2 %"), ::testing::EndsWith(" 50.0 %")) << text;
  EXPECT_THAT(row("  >= 0.5 %"), ::testing::EndsWith(" 0.0 %")) << text;
  EXPECT_THAT(row("drops"), ::testing::EndsWith(" 100.0 %")) << text;
  EXPECT_LT(text.find(row("noise")), text.find(row("  0.2-0.5 %"))) << text;
}

}  // namespace
}  // namespace korvex::testing
