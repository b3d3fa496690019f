// The seeded soak: thousands of complete unattended Program runs against the in-process
// panel simulator on the virtual clock, each with a panel and faults drawn from its seed.
// After every run it checks that a success left the panel as a clean run would, that no
// sound starter was touched, that a failed run leaves a panel a clean re-run brings back,
// and that the run kept within its time budget. Prints a table of outcomes by fault kind and
// exit code with the success rate of the runs whose clean run succeeds (noise runs also by
// noise level), and for every violation its seed and the command that replays it. Exit code
// 1 when any run violated a check.
//
// The line-noise sweep measures availability against targets: a type 2 panel on FLASH kind
// 5 holding the demo program 1.23, updated with the demo file 1.24, on a line that flips a
// bit in 0.1 %, 0.3 % and 1 % of the reply bytes, N runs per level with the line's faults
// drawn from seeds SEED.. (the same seeds at every level). Every run gets the soak's checks.
// It prints each level's success rate and target; exit code 1 when any run violated a check
// or any level's success rate is below its target (at least 99 %, 95 % and 75 %).
//
//   korvex-soak [--runs N] [--first SEED]     N runs from SEED on (default 10000 from 1)
//   korvex-soak --seed SEED                   replay one run and describe it
//   korvex-soak --noise-sweep [--runs-per-level N] [--first SEED]
//                                             the sweep (default 200 runs per level from 1)
//   korvex-soak --noise-sweep --seed SEED     replay that seed's run at each level
//
// Exit code 2: a wrong command line, or a build whose key does not read the demo files.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/firmware_files.h"
#include "support/soak.h"

namespace {

using korvex::testing::SoakCase;
using korvex::testing::SoakResult;
using SteadyClock = std::chrono::steady_clock;

struct Options {
  std::uint32_t first = 1;
  std::uint32_t runs = 10000;
  bool runsGiven = false;
  bool replay = false;
  bool noiseSweep = false;
  std::uint32_t runsPerLevel = 200;
};

bool ParseNumber(const char* text, std::uint32_t& out) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || value > 0xFFFFFFFFul) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  bool perLevelGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--noise-sweep") {
      options.noiseSweep = true;
      continue;
    }
    std::uint32_t value = 0;
    if (i + 1 >= argc || !ParseNumber(argv[++i], value)) return false;
    if (arg == "--runs") {
      options.runs = value;
      options.runsGiven = true;
    } else if (arg == "--runs-per-level" && value > 0) {
      options.runsPerLevel = value;
      perLevelGiven = true;
    } else if (arg == "--first") {
      options.first = value;
    } else if (arg == "--seed") {
      options.first = value;
      options.replay = true;
    } else {
      return false;
    }
  }
  // Each mode takes its own count; a replay takes none.
  if (options.noiseSweep ? options.runsGiven : perLevelGiven) return false;
  if (options.replay && (options.runsGiven || perLevelGiven)) return false;
  if (options.replay) options.runs = options.runsPerLevel = 1;
  return true;
}

void Describe(const SoakCase& soakCase, const SoakResult& result) {
  std::printf(
      "%s\nexit code %d after %llu ms (virtual), last line \"%s\"%s\n", soakCase.Describe().c_str(),
      result.exitCode, static_cast<unsigned long long>(result.durationMs), result.lastLine.c_str(),
      result.interruptedStarterReplacement ? "; interrupted a needed starter replacement" : "");
}

void PrintViolations(const SoakResult& result, const std::string& replay) {
  for (const std::string& violation : result.violations) {
    std::printf("VIOLATION seed %u (%s): %s\n  replay: %s\n", result.seed,
                korvex::testing::SoakFaultName(result.fault), violation.c_str(), replay.c_str());
  }
  std::fflush(stdout);
}

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

int RunSoak(const Options& options, const char* program) {
  korvex::testing::Soak soak;
  korvex::testing::SoakTable table;
  const auto start = SteadyClock::now();
  for (std::uint32_t seed = options.first; seed < options.first + options.runs; ++seed) {
    const SoakCase soakCase = soak.Draw(seed);
    const SoakResult result = soak.Run(soakCase);
    table.Add(result);
    if (options.replay) Describe(soakCase, result);
    PrintViolations(result, std::string(program) + " --seed " + std::to_string(seed));
  }
  std::printf("\n%s\n%d runs, %d with violations, longest run %.1f s (virtual), %.1f s wall\n",
              table.Text().c_str(), table.Runs(), table.Violations(),
              static_cast<double>(table.LongestMs()) / 1000.0, SecondsSince(start));
  return table.Violations() == 0 ? 0 : 1;
}

int RunNoiseSweep(const Options& options, const char* program) {
  using korvex::testing::kNoiseSweepLevels;
  using korvex::testing::SoakTally;
  if (!korvex::testing::BuildUsesCommittedTestKey()) {
    std::fprintf(stderr,
                 "%s: the noise sweep uses the demo files, which only a build with the test key "
                 "reads\n",
                 program);
    return 2;
  }
  std::printf(
      "line-noise sweep: type 2 panel, FLASH kind 5, 1.23 updated to 1.24, %u runs per level "
      "from seed %u\n",
      options.runsPerLevel, options.first);
  std::fflush(stdout);
  korvex::testing::Soak soak;
  // The measure means something only when a clean line updates the panel.
  SoakCase clean = korvex::testing::NoiseSweepCase(kNoiseSweepLevels[0], options.first);
  clean.fault = korvex::testing::SoakFault::kCleanLine;
  clean.faultKeys.clear();
  const SoakResult cleanResult = soak.Run(clean);
  if (cleanResult.exitCode != 6 || !cleanResult.violations.empty()) {
    Describe(clean, cleanResult);
    std::printf("FAIL: on a clean line the sweep's update ends with exit code %d, not 6\n",
                cleanResult.exitCode);
    return 1;
  }
  std::array<SoakTally, kNoiseSweepLevels.size()> tallies{};
  std::array<double, kNoiseSweepLevels.size()> wall{};
  std::uint64_t longestMs = 0;
  const auto start = SteadyClock::now();
  for (std::size_t level = 0; level < kNoiseSweepLevels.size(); ++level) {
    const auto levelStart = SteadyClock::now();
    for (std::uint32_t seed = options.first; seed < options.first + options.runsPerLevel; ++seed) {
      const SoakCase soakCase = korvex::testing::NoiseSweepCase(kNoiseSweepLevels[level], seed);
      const SoakResult result = soak.Run(soakCase);
      tallies[level].Add(result);
      longestMs = std::max(longestMs, result.durationMs);
      if (options.replay) Describe(soakCase, result);
      // A failed run is what a target misses by: name it, so that it can be replayed.
      if (!options.replay && result.exitCode != 5 && result.exitCode != 6) {
        std::printf("failed: %s, seed %u, exit code %d, last line \"%s\"\n",
                    kNoiseSweepLevels[level].name, seed, result.exitCode, result.lastLine.c_str());
      }
      PrintViolations(result,
                      std::string(program) + " --noise-sweep --seed " + std::to_string(seed));
    }
    wall[level] = SecondsSince(levelStart);
  }

  std::printf("\n%-7s %6s %6s %6s %6s %6s %6s %6s %6s %6s %8s %7s %7s %7s\n", "noise", "0", "1",
              "2", "3", "4", "5", "6", "viol.", "runs", "success", "target", "", "wall s");
  int runs = 0;
  int violating = 0;
  bool allMet = true;
  for (std::size_t level = 0; level < kNoiseSweepLevels.size(); ++level) {
    // Every run is on the panel a clean run updates, so every run counts.
    const SoakTally& t = tallies[level];
    const bool met = korvex::testing::MeetsTarget(kNoiseSweepLevels[level], t.succeeded, t.runs);
    allMet = allMet && met;
    runs += t.runs;
    violating += t.violating;
    char rate[16];
    std::snprintf(rate, sizeof rate, "%.1f %%", t.runs ? 100.0 * t.succeeded / t.runs : 0.0);
    char target[16];
    std::snprintf(target, sizeof target, "%d %%", kNoiseSweepLevels[level].targetPercent);
    std::printf("%-7s %6d %6d %6d %6d %6d %6d %6d %6d %6d %8s %7s %7s %7.1f\n",
                kNoiseSweepLevels[level].name, t.codes[0], t.codes[1], t.codes[2], t.codes[3],
                t.codes[4], t.codes[5], t.codes[6], t.violating, t.runs, rate, target,
                met ? "met" : "MISSED", wall[level]);
  }
  std::printf(
      "noise: the chance of a bit flip per reply byte; success: the share of runs that ended "
      "with exit\ncode 5 or 6; target: the least share that meets the level\n");
  std::printf("\n%d runs, %d with violations, longest run %.1f s (virtual), %.1f s wall\n%s\n",
              runs, violating, static_cast<double>(longestMs) / 1000.0, SecondsSince(start),
              violating == 0 && allMet ? "PASS" : "FAIL");
  return violating == 0 && allMet ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s [--runs N] [--first SEED] | --seed SEED\n"
                 "       %s --noise-sweep [--runs-per-level N] [--first SEED] | --noise-sweep "
                 "--seed SEED\n",
                 argv[0], argv[0]);
    return 2;
  }
  return options.noiseSweep ? RunNoiseSweep(options, argv[0]) : RunSoak(options, argv[0]);
}
