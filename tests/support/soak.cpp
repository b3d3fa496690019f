/*
 * Turns a seed into a soak case with Soak::Draw, picking panel preset keys, one fault kind with
 * its keys, and a moment in the run. Soak::Run then runs the unattended program once with those
 * faults and compares the outcome with a clean reference run of the same panel. Reference runs are
 * cached under a key that leaves out the seed and the faults. The checks flag false successes,
 * success with memories that differ from the clean run's, a sound starter that changed, overlong
 * runs, panel refusals, and panels that a clean re-run after a power cycle cannot bring back.
 * SoakTally and SoakTable count the results and print them; NoiseSweepCase and MeetsTarget build
 * and judge the fixed-level noise sweep.
 */
#include "support/soak.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>

#include "support/run_bench.h"

namespace korvex::testing {

namespace {

constexpr const char* kFileVersion = "124";
constexpr std::uint32_t kStarterAreaBase = 0x70000;
constexpr std::uint32_t kProgramAreaSize = 0x60000;
constexpr std::uint8_t kStarterUpdateRequest = 0xA5;
constexpr std::uint32_t kSettingsSeeds = 3;

// The panel's four memories after a run, held in vectors the soak owns, so a reference snapshot
// can be kept after its bench is gone.
struct Memories {
  std::vector<std::uint8_t> flash;
  std::vector<std::uint8_t> settings1;
  std::vector<std::uint8_t> settings2;
  std::vector<std::uint8_t> st;
};

Memories Snapshot(const sim::PanelModel& panel) {
  auto copy = [](std::span<const std::uint8_t> bytes) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  };
  return {copy(panel.Flash()), copy(panel.Settings(1)), copy(panel.Settings(2)), panel.St().memory};
}

// Five hex digits after "0x", padded with zeros: 4096 gives "0x01000". Larger values widen the
// field rather than being cut.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%05X", value);
  return text;
}

// The first difference between two memories, or an empty text.
std::string FirstDifference(const char* name, const std::vector<std::uint8_t>& got,
                            const std::vector<std::uint8_t>& want) {
  // The size check must come first: std::mismatch with three iterators reads as many bytes from
  // `want` as `got` has.
  if (got.size() != want.size()) return std::string(name) + " has another size";
  const auto [at, _] = std::mismatch(got.begin(), got.end(), want.begin());
  if (at == got.end()) return {};
  return std::string(name) + " differs at " + Hex(static_cast<std::uint32_t>(at - got.begin()));
}

// One text per area that differs, at most four, always in the order FLASH, settings 1, settings 2,
// ST. An empty result means every area matches.
std::vector<std::string> Differences(const Memories& got, const Memories& want) {
  std::vector<std::string> found;
  for (std::string text : {FirstDifference("FLASH", got.flash, want.flash),
                           FirstDifference("settings area 1", got.settings1, want.settings1),
                           FirstDifference("settings area 2", got.settings2, want.settings2),
                           FirstDifference("ST program", got.st, want.st)}) {
    if (!text.empty()) found.push_back(std::move(text));
  }
  return found;
}

// Cache key for reference runs. It holds the panel type, the holds flag, both paths and every
// panel key, but not the seed or any fault key. So all cases on the same panel and file share one
// clean run.
std::string Key(const SoakCase& c) {
  std::string key = std::to_string(c.panelType) + (c.panelHoldsFile ? " holds" : " other");
  key += " file=" + c.filePath + " panel_file=" + c.panelFilePath;
  for (const auto& [k, v] : c.panelKeys) key += " " + k + "=" + v;
  return key;
}

// Every value of a case comes from one mt19937 stream seeded with the case seed. The same seed
// draws the same case only while Draw keeps its draws in the same order and number.
class Draws {
 public:
  explicit Draws(std::uint32_t seed) : rng_(seed) {}
  // Uniform in 0..n-1; n must be at least 1.
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  double Between(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(rng_);
  }
  // Takes one draw from the stream whatever p is, so a branch that calls Chance shifts every later
  // draw.
  bool Chance(double p) { return Between(0.0, 1.0) < p; }

 private:
  std::mt19937 rng_;
};

// Four decimals: 0.0034567 becomes "0.0035". Fault keys use this rounded text, so
// CorruptProbability reads back the rounded level, not the drawn one.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

std::string FileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

bool SoakSuccess(int exitCode) {
  return exitCode == 5 || exitCode == 6;
}

// "?" is reached only for a value that is no enumerator, such as an int cast into the enum.
const char* SoakFaultName(SoakFault fault) {
  switch (fault) {
    case SoakFault::kCleanLine:
      return "clean line";
    case SoakFault::kNoise:
      return "noise";
    case SoakFault::kDrops:
      return "drops";
    case SoakFault::kDelays:
      return "delays";
    case SoakFault::kRefusals:
      return "refusals";
    case SoakFault::kSilentRate:
      return "silent rate";
    case SoakFault::kLostToken:
      return "lost token";
    case SoakFault::kPowerLoss:
      return "power loss";
    case SoakFault::kServiceMenu:
      return "service menu";
    case SoakFault::kStop:
      return "stop";
  }
  return "?";
}

// The moment is shown only for Stop. The other timed faults are turned into a request number
// inside Run, which the case does not hold.
std::string SoakCase::Describe() const {
  std::string text = "seed " + std::to_string(seed) + ": type " + std::to_string(panelType) +
                     (panelHoldsFile ? ", holds the file's program" : "");
  if (!panelFilePath.empty()) text += ", holds the program of " + FileName(panelFilePath);
  for (const auto& [k, v] : panelKeys) text += ", " + k + "=" + v;
  if (!filePath.empty()) text += "; file " + FileName(filePath);
  text += "; " + std::string(SoakFaultName(fault));
  for (const auto& [k, v] : faultKeys) text += ", " + k + "=" + v;
  if (fault == SoakFault::kStop) text += ", at " + Number(moment) + " of the run";
  return text;
}

// Only the first matching key counts, and a text that does not parse gives 0. Draw never adds two
// such keys: noise cases are kept out of the extra light noise.
double SoakCase::CorruptProbability() const {
  for (const auto& [k, v] : faultKeys) {
    if (k == "fault.corrupt_probability") return std::strtod(v.c_str(), nullptr);
  }
  return 0.0;
}

// A clean run on a fresh copy of the panel: what a run should leave, and how long it takes.
struct Soak::Reference {
  // requests and durationMs are the measures that Run scales the case's moment by.
  int exitCode = 0;
  Memories memories;
  std::uint32_t requests = 0;
  std::uint64_t durationMs = 0;
};

Soak::Soak() = default;
Soak::~Soak() = default;

// Builds each panel type's file with kFileVersion once. References into std::map values stay valid
// across later insertions, so callers may keep them.
const std::vector<std::uint8_t>& Soak::FileFor(int panelType) {
  auto found = files_.find(panelType);
  if (found == files_.end()) {
    found = files_.emplace(panelType, FileWith(panelType, kFileVersion)).first;
  }
  return found->second;
}

// Reads each path once and keeps its bytes for every later case that names it.
const std::vector<std::uint8_t>& Soak::FileAt(const std::string& path) {
  auto found = filesAt_.find(path);
  if (found == filesAt_.end()) found = filesAt_.emplace(path, ReadFileBytes(path)).first;
  return found->second;
}

// ReferenceFor and Run both build their bench through this, so the clean run and the faulty run
// start from the same panel.
BenchSetup Soak::SetupFor(const SoakCase& c) {
  BenchSetup setup =
      Bench(c.filePath.empty() ? FileFor(c.panelType) : FileAt(c.filePath), c.panelKeys);
  setup.panelHoldsFile = c.panelHoldsFile;
  if (!c.panelFilePath.empty()) setup.HoldingProgramOf(FileAt(c.panelFilePath));
  return setup;
}

SoakCase Soak::Draw(std::uint32_t seed) const {
  Draws draw(seed);
  SoakCase c;
  c.seed = seed;
  // Panel types 0..8.
  c.panelType = draw.Below(9);
  auto key = [&c](std::string k, std::string v) { c.panelKeys.emplace_back(k, v); };
  key("panel_type", std::to_string(c.panelType));
  // FLASH kind 1..9, then a settings seed of 1..kSettingsSeeds.
  key("flash_kind", std::to_string(1 + draw.Below(9)));
  key("seed", std::to_string(1 + draw.Below(kSettingsSeeds)));
  // Each of the first three of twenty outcomes damages the starter, so 3 cases in 20 (15 %) expect
  // it replaced. The other 17 require it untouched.
  switch (draw.Below(20)) {
    case 0:
      key("starter_damage", "sum");
      c.starterNeedsReplacing = true;
      break;
    case 1:
      key("starter_damage", "digits");
      c.starterNeedsReplacing = true;
      break;
    case 2:
      key("starter_version", "0x52");
      c.starterNeedsReplacing = true;
      break;
    default:
      break;
  }
  // Outcomes 0..3 (40 %): the panel holds the file's program. 4..8 (50 %): one of six older
  // versions. 9 (10 %): version "125", numbered above kFileVersion.
  const int program = draw.Below(10);
  if (program < 4) {
    c.panelHoldsFile = true;
    // Types 4..8 carry an ST; mostly it holds the file's ST program too.
    if (c.panelType >= 4 && draw.Chance(0.7)) key("st_program", "qfw");
  } else if (program < 9) {
    static constexpr std::array<const char*, 6> kOlder{"108", "109", "111", "116", "118", "123"};
    key("program_version", kOlder[static_cast<std::size_t>(draw.Below(kOlder.size()))]);
  } else {
    key("program_version", "125");
  }

  // The cast assumes the enumerators run 0..kSoakFaultCount-1. The moment is drawn for every case,
  // used or not, so the stream stays aligned.
  c.fault = static_cast<SoakFault>(draw.Below(kSoakFaultCount));
  c.moment = draw.Between(0.0, 1.0);
  auto fault = [&c](std::string k, std::string v) { c.faultKeys.emplace_back("fault." + k, v); };
  // The line's faults take their own seed from the case seed, so a whole faulty run repeats from
  // one number.
  if (c.fault != SoakFault::kCleanLine) fault("seed", std::to_string(seed));
  switch (c.fault) {
    case SoakFault::kCleanLine:
      break;
    case SoakFault::kNoise:
      // Corruption is drawn over 0.001..0.01, which spans all three noise buckets of SoakTable.
      fault("corrupt_probability", Number(draw.Between(0.001, 0.01)));
      fault("drop_probability", "0.005");
      break;
    case SoakFault::kDrops:
      fault("drop_probability", Number(draw.Between(0.005, 0.05)));
      break;
    case SoakFault::kDelays:
      // Reply delays of 0..39 ms.
      fault("reply_delay_ms", std::to_string(draw.Below(40)));
      break;
    case SoakFault::kRefusals:
      // Half the refusal cases refuse 1..9 connects. The rest get refuse_writes_from in Run, where
      // the request count is known.
      if (draw.Chance(0.5)) {
        fault("refuse_connect", std::to_string(1 + draw.Below(9)));
      }
      // refuse_writes_from is placed when the run's length is known.
      break;
    case SoakFault::kSilentRate:
      fault("silent_rates", draw.Chance(0.5) ? "115200" : "115200, 57600");
      break;
    case SoakFault::kLostToken:
    case SoakFault::kPowerLoss:
    case SoakFault::kServiceMenu:
    case SoakFault::kStop:
      break;
  }
  // Light noise on top of the other faults now and then.
  if (c.fault != SoakFault::kCleanLine && c.fault != SoakFault::kNoise && draw.Chance(0.3)) {
    fault("corrupt_probability", "0.001");
  }
  return c;
}

// Runs the clean bench once per Key and caches it. Entries are never removed, so the returned
// reference lives as long as the Soak.
const Soak::Reference& Soak::ReferenceFor(const SoakCase& c) {
  const std::string key = Key(c);
  auto found = references_.find(key);
  if (found != references_.end()) return *found->second;
  RunBench bench(SetupFor(c));
  bench.StartUnattended();
  auto reference = std::make_unique<Reference>();
  reference->exitCode = bench.ExitCode();
  reference->memories = Snapshot(*bench.panel);
  reference->requests = bench.panel->RequestCount();
  reference->durationMs = bench.clock.NowMs();
  return *references_.emplace(key, std::move(reference)).first->second;
}

SoakResult Soak::Run(const SoakCase& c) {
  const Reference& reference = ReferenceFor(c);
  SoakResult result;
  result.seed = c.seed;
  result.fault = c.fault;
  result.corruptProbability = c.CorruptProbability();
  result.cleanExitCode = reference.exitCode;

  // Faults placed at a moment of the run, by the clean run's length.
  std::vector<std::pair<std::string, std::string>> faultKeys = c.faultKeys;
  // Request number 1 + floor(moment × clean requests), with at least 1 request. Moment 0.25 on 400
  // requests gives 101; moment 0 gives 1.
  const auto request = std::to_string(
      1 + static_cast<std::uint32_t>(c.moment * std::max<std::uint32_t>(reference.requests, 1)));
  switch (c.fault) {
    case SoakFault::kRefusals:
      // Adds a write refusal only when Draw chose no connect refusal, so each refusal case has
      // exactly one refusal kind.
      if (std::none_of(faultKeys.begin(), faultKeys.end(),
                       [](const auto& k) { return k.first == "fault.refuse_connect"; })) {
        faultKeys.emplace_back("fault.refuse_writes_from", request);
      }
      break;
    case SoakFault::kLostToken:
      faultKeys.emplace_back("fault.lose_token_at", request);
      break;
    case SoakFault::kPowerLoss:
      faultKeys.emplace_back("fault.power_loss_at", request);
      break;
    case SoakFault::kServiceMenu:
      faultKeys.emplace_back("fault.service_menu_at", request);
      break;
    default:
      break;
  }

  // Fault keys go after the panel keys on the same setup.
  BenchSetup setup = SetupFor(c);
  for (auto& k : faultKeys) setup.keys.push_back(k);
  RunBench bench(setup);
  // Records the bytes from kStarterAreaBase to the end of FLASH, and the starter version, before
  // the run, for the sound-starter check.
  const std::vector<std::uint8_t> starterBefore(bench.panel->Flash().begin() + kStarterAreaBase,
                                                bench.panel->Flash().end());
  const std::uint8_t starterVersionBefore = bench.panel->StarterVersion();
  if (c.fault == SoakFault::kStop) {
    // Stop time is 1 + moment × clean duration in ms, truncated: moment 0.5 on 80000 ms gives
    // 40001.
    const auto stopAt = 1 + static_cast<std::uint64_t>(c.moment * reference.durationMs);
    bench.clock.OnAdvance([&bench, stopAt](std::uint64_t now) {
      if (now >= stopAt && bench.app) bench.Session().StopRequested = true;
    });
  }
  bench.StartUnattended();
  // Removes the callback once the run ends. Otherwise the re-run below would be stopped at once,
  // since the clock is already past stopAt.
  bench.clock.OnAdvance({});
  result.exitCode = bench.ExitCode();
  result.durationMs = bench.clock.NowMs();
  if (!bench.op.lines.empty()) {
    result.lastLine = bench.op.lines.back().caption + ": " + bench.op.lines.back().Verdict().text;
  }
  auto violation = [&result](std::string text) { result.violations.push_back(std::move(text)); };

  // A success must match the clean run in both outcome and memories. A success where the clean run
  // fails counts as a violation.
  if (SoakSuccess(result.exitCode)) {
    if (!SoakSuccess(reference.exitCode)) {
      violation("success where a clean run ends with " + std::to_string(reference.exitCode));
    }
    for (const std::string& difference : Differences(Snapshot(*bench.panel), reference.memories)) {
      violation("success, but the " + difference + " from what a clean run leaves");
    }
  }
  // A starter that needed no replacing must keep its bytes and version, and the panel must never
  // have heard kStarterUpdateRequest.
  if (!c.starterNeedsReplacing) {
    const bool areaKept = std::equal(starterBefore.begin(), starterBefore.end(),
                                     bench.panel->Flash().begin() + kStarterAreaBase);
    if (!areaKept || bench.panel->StarterVersion() != starterVersionBefore ||
        bench.Heard(kStarterUpdateRequest) > 0) {
      violation("a sound starter was replaced or changed");
    }
  }
  if (result.durationMs > kSoakRunBudgetMs) {
    violation("the run took " + std::to_string(result.durationMs) + " ms");
  }
  for (const sim::Violation& v : bench.panel->Violations()) {
    // A panel that lost its token refuses the writes the PC sends until its next periodic
    // token check, as the protocol means it to: those refusals are the protection working.
    if (c.fault == SoakFault::kLostToken && v.text.find("token") != std::string::npos) continue;
    violation("the panel refused request #" + std::to_string(v.seq) + ": " + v.text);
  }

  // Only runs that failed where a clean run succeeds get the way back. The re-run's exit code is
  // not stored: result.exitCode stays that of the faulty run.
  if (!SoakSuccess(result.exitCode) && SoakSuccess(reference.exitCode)) {
    // The operator's way back: power the panel off and on and run again on a clean line.
    bench.panel->SetFaults({});
    // Power-cycles at the current virtual time multiplied by 1000.
    bench.panel->PowerCycle(bench.clock.NowMs() * 1000);
    bench.NewProcess();
    bench.StartUnattended();
    // Compares the first kProgramAreaSize bytes of FLASH with the bench's image.
    const bool programRight =
        std::equal(bench.panel->Flash().begin(), bench.panel->Flash().begin() + kProgramAreaSize,
                   bench.Image().begin());
    if (!SoakSuccess(bench.ExitCode()) || !programRight) {
      const bool interruptible = c.fault == SoakFault::kPowerLoss || c.fault == SoakFault::kStop ||
                                 c.fault == SoakFault::kServiceMenu;
      // A failed re-run is counted apart only when a needed starter replacement could have been
      // cut off by power loss, Stop or the service menu.
      if (c.starterNeedsReplacing && interruptible) {
        result.interruptedStarterReplacement = true;
      } else {
        violation("a clean re-run ends with " + std::to_string(bench.ExitCode()) +
                  (programRight ? "" : ", the program area differs from the file"));
      }
    }
  }
  return result;
}

void SoakTally::Add(const SoakResult& result) {
  // Exit codes outside 0..6 are counted in runs but in no code column.
  if (result.exitCode >= 0 && result.exitCode < kCodes) ++codes[result.exitCode];
  ++runs;
  if (result.interruptedStarterReplacement) ++apart;
  if (!result.violations.empty()) ++violating;
  // Only runs whose clean run succeeds count toward availability, so a fault cannot lower the rate
  // on a panel that could never succeed.
  if (SoakSuccess(result.cleanExitCode)) {
    ++possible;
    if (SoakSuccess(result.exitCode)) ++succeeded;
  }
}

double SoakTally::SuccessRate() const {
  // Three successes out of four possible runs gives 0.75.
  return possible == 0 ? 0.0 : static_cast<double>(succeeded) / possible;
}

// Below 0.002 is bucket 0, below 0.005 is bucket 1, anything else bucket 2: 0.0034 falls in bucket
// 1.
int SoakTable::NoiseBucket(double corruptProbability) {
  if (corruptProbability < 0.002) return 0;
  if (corruptProbability < 0.005) return 1;
  return 2;
}

const char* SoakTable::NoiseBucketName(int bucket) {
  static constexpr std::array<const char*, kNoiseBuckets> kNames{"< 0.2 %", "0.2-0.5 %",
                                                                 ">= 0.5 %"};
  // at() throws std::out_of_range for a bucket outside 0..2.
  return kNames.at(static_cast<std::size_t>(bucket));
}

void SoakTable::Add(const SoakResult& result) {
  // Keyed by int, so Text lists fault rows in enum order, and only kinds that had a run get a row.
  byFault_[static_cast<int>(result.fault)].Add(result);
  if (result.fault == SoakFault::kNoise) {
    byNoise_[static_cast<std::size_t>(NoiseBucket(result.corruptProbability))].Add(result);
  }
  total_.Add(result);
  longestMs_ = std::max(longestMs_, result.durationMs);
}

SoakTally SoakTable::ByFault(SoakFault fault) const {
  const auto found = byFault_.find(static_cast<int>(fault));
  return found == byFault_.end() ? SoakTally{} : found->second;
}

SoakTally SoakTable::ByNoiseBucket(int bucket) const {
  // at() throws for a bucket outside 0..2.
  return byNoise_.at(static_cast<std::size_t>(bucket));
}

// One column per exit code 0..6, then the counts. The rate shows "-" where no run was possible.
std::string SoakTable::Text() const {
  std::string text;
  char line[200];
  std::snprintf(line, sizeof line, "%-14s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s %8s\n",
                "fault", "0", "1", "2", "3", "4", "5", "6", "apart", "viol.", "runs", "could",
                "success");
  text += line;
  auto row = [&](const std::string& name, const SoakTally& t) {
    char rate[16] = "-";
    if (t.possible > 0) std::snprintf(rate, sizeof rate, "%.1f %%", 100.0 * t.SuccessRate());
    std::snprintf(line, sizeof line, "%-14s %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %8s\n",
                  name.c_str(), t.codes[0], t.codes[1], t.codes[2], t.codes[3], t.codes[4],
                  t.codes[5], t.codes[6], t.apart, t.violating, t.runs, t.possible, rate);
    text += line;
  };
  // The three noise bucket rows always follow the noise row, even when a bucket is empty.
  for (const auto& [fault, tally] : byFault_) {
    row(SoakFaultName(static_cast<SoakFault>(fault)), tally);
    if (static_cast<SoakFault>(fault) != SoakFault::kNoise) continue;
    for (int bucket = 0; bucket < kNoiseBuckets; ++bucket) {
      row(std::string("  ") + NoiseBucketName(bucket), byNoise_[static_cast<std::size_t>(bucket)]);
    }
  }
  row("all", total_);
  text +=
      "could: runs whose clean run on the same panel succeeds; success: the share of those that "
      "succeeded\n(exit code 5 or 6). Noise rows by the chance of a bit flip per reply byte.\n";
  return text;
}

// Everything but the seed and the level is fixed. The panel holds the old demo program, so each
// run faces the same update.
SoakCase NoiseSweepCase(const NoiseSweepLevel& level, std::uint32_t seed) {
  SoakCase c;
  c.seed = seed;
  c.panelType = 2;
  c.filePath = kDemoNewFile;
  c.panelFilePath = kDemoOldFile;
  c.panelKeys = {{"panel_type", "2"}, {"flash_kind", "5"}};
  c.fault = SoakFault::kNoise;
  c.faultKeys = {{"fault.seed", std::to_string(seed)},
                 {"fault.corrupt_probability", Number(level.corruptProbability)}};
  return c;
}

bool MeetsTarget(const NoiseSweepLevel& level, int succeeded, int runs) {
  // Whole-number comparison with no rounding: a 95 % target over 40 runs needs 100 × succeeded ≥
  // 3800, that is 38 successes. long long keeps the products from overflowing.
  return runs > 0 && 100LL * succeeded >= static_cast<long long>(level.targetPercent) * runs;
}

}  // namespace korvex::testing
