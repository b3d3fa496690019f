// The seeded soak: complete unattended Program runs against the in-process simulator on the
// virtual clock, each on a panel and with faults drawn from its seed, and the checks that no
// fault turns into a false success, a needlessly replaced starter or a panel that a clean
// run can no longer bring back. Used by the soak program in bench/ and, for a small slice,
// by the integration tests. Besides safety it measures availability: how many runs succeed
// where a clean run on the same panel does, by fault kind and by line-noise level, and in a
// sweep of one panel and update at fixed noise levels against targets.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvex::testing {

struct BenchSetup;

// The kinds of trouble a run meets; every run draws one.
enum class SoakFault {
  kCleanLine,    // no fault at all
  kNoise,        // reply bytes corrupted (0.1 to 1 % of bytes) and replies lost
  kDrops,        // replies and requests lost
  kDelays,       // replies late
  kRefusals,     // connects refused, or FLASH writes refused from some request on
  kSilentRate,   // the panel does not hear the fast bit rate
  kLostToken,    // the panel forgets the link token at some request
  kPowerLoss,    // the power fails at some request
  kServiceMenu,  // the operator restarts the panel into its starter at some request
  kStop,         // the operator presses Stop at some moment
};
inline constexpr int kSoakFaultCount = 10;
const char* SoakFaultName(SoakFault fault);

// One drawn run: the panel's preset keys, the fault keys and when Stop comes.
struct SoakCase {
  std::uint32_t seed = 0;
  int panelType = 3;
  // The firmware file the PC opens; empty: a valid 1.24 file for the panel type.
  std::string filePath;
  // A firmware file whose program the panel holds; empty: the panel's keys decide.
  std::string panelFilePath;
  std::vector<std::pair<std::string, std::string>> panelKeys;
  bool panelHoldsFile = false;
  bool starterNeedsReplacing = false;
  SoakFault fault = SoakFault::kCleanLine;
  std::vector<std::pair<std::string, std::string>> faultKeys;
  // Where in the run the fault strikes, as a share of a clean run's requests (or time, for
  // Stop): 0..1.
  double moment = 0.0;
  std::string Describe() const;
  // The chance that a reply byte gets a flipped bit (fault.corrupt_probability), 0 for none.
  double CorruptProbability() const;
};

// What came of one run and its checks.
struct SoakResult {
  std::uint32_t seed = 0;
  SoakFault fault = SoakFault::kCleanLine;
  double corruptProbability = 0.0;  // as SoakCase::CorruptProbability()
  int exitCode = 0;
  int cleanExitCode = 0;  // the code a clean run on the same panel ends with
  std::uint64_t durationMs = 0;
  std::string lastLine;  // the status line the run ended on, with its verdict
  // Failed in the middle of a starter replacement the panel really needed, and a clean
  // re-run could not bring the panel back: counted apart, not a violation.
  bool interruptedStarterReplacement = false;
  std::vector<std::string> violations;
};

// Success is exit code 5 (nothing written) or 6 (written), nothing else.
bool SoakSuccess(int exitCode);

// The longest a run may take on the virtual clock: the connect phase's two minutes plus the
// identification's 546 passes, each of which may spend 16 s on a panel that stays silent.
inline constexpr std::uint64_t kSoakRunBudgetMs = 120'000 + 547ull * 16'000 + 600'000;

class Soak {
 public:
  Soak();
  ~Soak();
  Soak(const Soak&) = delete;
  Soak& operator=(const Soak&) = delete;

  SoakCase Draw(std::uint32_t seed) const;
  SoakResult Run(const SoakCase& soakCase);
  SoakResult Run(std::uint32_t seed) { return Run(Draw(seed)); }

 private:
  struct Reference;
  const Reference& ReferenceFor(const SoakCase& soakCase);
  BenchSetup SetupFor(const SoakCase& soakCase);
  const std::vector<std::uint8_t>& FileFor(int panelType);
  const std::vector<std::uint8_t>& FileAt(const std::string& path);

  std::map<int, std::vector<std::uint8_t>> files_;
  std::map<std::string, std::vector<std::uint8_t>> filesAt_;
  std::map<std::string, std::unique_ptr<Reference>> references_;
};

// The counts of one row of the soak's table.
struct SoakTally {
  static constexpr int kCodes = 7;
  std::array<int, kCodes> codes{};  // runs by exit code 0..6
  int runs = 0;
  int apart = 0;      // interrupted a needed starter replacement
  int violating = 0;  // runs with at least one violation
  int possible = 0;   // runs whose clean run succeeds: those that count for availability
  int succeeded = 0;  // of those, the runs that succeeded too

  void Add(const SoakResult& result);
  // The share of `possible` runs that succeeded, 0..1; 0 when none was possible.
  double SuccessRate() const;
};

// Counts of results by fault kind and exit code, with the success rate where a clean run
// succeeds; noise runs also by the drawn noise level. The lines the soak prints.
class SoakTable {
 public:
  // Noise levels (bit-flip chance per reply byte) are counted in these buckets.
  static constexpr int kNoiseBuckets = 3;
  static int NoiseBucket(double corruptProbability);
  static const char* NoiseBucketName(int bucket);

  void Add(const SoakResult& result);
  std::string Text() const;
  int Runs() const { return total_.runs; }
  int Violations() const { return total_.violating; }
  std::uint64_t LongestMs() const { return longestMs_; }
  const SoakTally& Total() const { return total_; }
  // The row of a fault kind, or of one noise bucket of the noise kind (empty when no run).
  SoakTally ByFault(SoakFault fault) const;
  SoakTally ByNoiseBucket(int bucket) const;

 private:
  std::map<int, SoakTally> byFault_;
  std::array<SoakTally, kNoiseBuckets> byNoise_{};
  SoakTally total_;
  std::uint64_t longestMs_ = 0;
};

// The line-noise availability sweep: one panel and one update (a type 2 panel on FLASH kind
// 5 holding the demo program 1.23, updated with the demo file 1.24) on a line whose reply
// bytes get bit flips at fixed levels, with the share of runs that must succeed at each.
struct NoiseSweepLevel {
  double corruptProbability;
  int targetPercent;
  const char* name;
};
inline constexpr std::array<NoiseSweepLevel, 3> kNoiseSweepLevels{{
    {0.001, 99, "0.1 %"},
    {0.003, 95, "0.3 %"},
    {0.01, 75, "1 %"},
}};
// The sweep's run at a level; the seed drives the line's faults.
SoakCase NoiseSweepCase(const NoiseSweepLevel& level, std::uint32_t seed);
// A level is met when at least its target percentage of its runs succeeded.
bool MeetsTarget(const NoiseSweepLevel& level, int succeeded, int runs);

}  // namespace korvex::testing
