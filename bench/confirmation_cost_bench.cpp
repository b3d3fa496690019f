// What confirming reads costs on a clean line, on the virtual clock with the panel pacing its
// replies at the link's bit rate (so virtual time is line time plus chip time). For each
// operation it reports the virtual seconds and the requests the panel heard:
//   - the read-out of a panel (korvex-cli dump);
//   - an update with --verify=readback (type 3, 1.23 to 1.24 on FLASH kind 5);
//   - the settings conversions of a type 1 panel from 1.09 to 1.20 (the settings reads and
//     the virtual time of the whole run).
// Compare two builds by running this program from each; it is never part of the tests.
//   build/<dir>/bench/confirmation_cost_bench
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/run_bench.h"

namespace {

using korvex::testing::Bench;
using korvex::testing::FileWith;
using korvex::testing::PresetKeys;
using korvex::testing::RunBench;

constexpr std::uint8_t kReadSettings = 0x70;

void Report(const char* what, const RunBench& bench, std::uint64_t startMs, int exitCode) {
  std::printf("%-28s exit %d  %8.1f s virtual  %6u requests  %5d settings reads\n", what, exitCode,
              static_cast<double>(bench.clock.NowMs() - startMs) / 1000.0,
              static_cast<unsigned>(bench.panel->RequestCount()), bench.Heard(kReadSettings));
}

// The virtual seconds of the run's status lines whose caption holds `word`, from its report.
void ReportPhases(const std::filesystem::path& report, const std::string& word) {
  std::ifstream in(report);
  const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
  if (json.is_discarded()) {
    std::printf("  (no report)\n");
    return;
  }
  double total = 0;
  for (const auto& phase : json["phases"]) {
    const std::string name = phase["name"];
    if (name.find(word) == std::string::npos) continue;
    const double seconds = static_cast<double>(phase["end_ms"].get<std::uint64_t>() -
                                               phase["start_ms"].get<std::uint64_t>()) /
                           1000.0;
    total += seconds;
    std::printf("  %-40s %8.1f s\n", name.c_str(), seconds);
  }
  std::printf("  %-40s %8.1f s\n", ("all lines with \"" + word + "\"").c_str(), total);
}

PresetKeys Paced(PresetKeys keys) {
  keys.emplace_back("wire_time", "yes");
  keys.emplace_back("chip_times", "yes");
  return keys;
}

}  // namespace

int main() {
  {
    RunBench bench(Bench(FileWith(3), Paced({{"flash_kind", "5"}})));
    bench.StartWithFile();
    const std::uint64_t start = bench.clock.NowMs();
    const std::uint32_t before = bench.panel->RequestCount();
    bench.app->ReadOutClick(bench.dir.Path() / "readout");
    std::printf("(read-out starts after %u requests)\n", static_cast<unsigned>(before));
    Report("read-out", bench, start, bench.ExitCode());
  }
  {
    RunBench bench(Bench(FileWith(3), Paced({{"program_version", "123"}, {"flash_kind", "5"}})));
    bench.Session().Options.verify = korvex::shell::VerifyMode::kReadBack;
    const std::uint64_t start = bench.clock.NowMs();
    bench.StartUnattended();
    Report("update, --verify=readback", bench, start, bench.ExitCode());
  }
  {
    RunBench bench(Bench(FileWith(3), Paced({{"program_version", "123"}, {"flash_kind", "5"}})));
    const std::uint64_t start = bench.clock.NowMs();
    bench.StartUnattended();
    Report("update, block checks", bench, start, bench.ExitCode());
  }
  {
    RunBench bench(
        Bench(FileWith(1, "120"), Paced({{"panel_type", "1"}, {"program_version", "109"}})));
    const std::filesystem::path report = bench.dir.Path() / "report.json";
    bench.Session().Options.reportFile = report.string();
    const std::uint64_t start = bench.clock.NowMs();
    bench.StartUnattended();
    Report("type 1, 1.09 to 1.20", bench, start, bench.ExitCode());
    ReportPhases(report, "onversion");
  }
  return 0;
}
