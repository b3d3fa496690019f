// The "--" options of a run against the simulated panel on the virtual clock: the time limit,
// the back-up before the first write, the run report of a stopped run, the note about a
// slow USB adapter, and the link kept at 9600 bit/s.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "run_test_util.h"
#include "shell/run_options.h"

namespace korvex::testing {
namespace {

// Runs whole programming and test runs through RunBench against the simulated panel on the virtual
// clock, then checks the exit code, the session flags, the files the run left (JSON report,
// back-up images) and the requests the panel heard. Each test builds a bench from a firmware file
// and preset keys, then fills Session().Options before the call that performs the run
// (StartUnattended, Program or Test). Later tests set the run options from command-line arguments
// through TakeRunOptions. The exit codes seen here are 6 after the panel was written, 5 when
// nothing was written, 3 for a stopped, failed or timed-out run, and 0 for a refused one.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parsing with exceptions off returns a discarded value for a missing or malformed file instead of
// throwing, which lets a test assert on is_discarded().
nlohmann::json ReadJson(const std::filesystem::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in, nullptr, false);
}

// --- Time limit ----------------------------------------------------------------------------

TEST(TimeLimitTest, APanelSilentAfterTheFastRateIsStoppedAtTheLimitWithCodeThree) {
  // With the panel silent at 115200, the run cannot finish, so only the 20 s limit ends it.
  RunBench bench(Bench(FileWith(3), {{"fault.silent_rates", "115200"}}));
  bench.Session().Options.timeoutSeconds = 20;
  bench.Session().Options.reportFile = (bench.dir.Path() / "run.json").string();
  const std::uint64_t start = bench.clock.NowMs();
  bench.StartUnattended();

  EXPECT_EQ(bench.ExitCode(), 3);
  EXPECT_TRUE(bench.Session().TimedOut);
  // Elapsed is measured on the virtual clock, so the window of 20000 to 22000 ms does not depend
  // on the host's speed.
  const std::uint64_t elapsed = bench.clock.NowMs() - start;
  EXPECT_GE(elapsed, 20000u);
  EXPECT_LT(elapsed, 22000u);  // the exchange in progress ends, then the run
  EXPECT_FALSE(AnyWrite(bench));
  const nlohmann::json report = ReadJson(bench.dir.Path() / "run.json");
  EXPECT_EQ(report["outcome"], "timed out");
  EXPECT_EQ(report["exit_code"], 3);
  // A count above zero shows that the report counted the unanswered exchanges made before the
  // limit.
  EXPECT_GT(report["exchanges"]["failed"].get<int>(), 0);
}

TEST(TimeLimitTest, ALimitThatIsNotReachedChangesNothing) {
  // With this preset, the run writes the panel and ends with 6, well inside the 600 s limit.
  RunBench bench(Bench(FileWith(3), {{"program_version", "123"}}));
  bench.Session().Options.timeoutSeconds = 600;
  bench.StartUnattended();
  EXPECT_EQ(bench.ExitCode(), 6);
  EXPECT_FALSE(bench.Session().TimedOut);
  EXPECT_TRUE(bench.PanelProgramEqualsImage());
}

// --- Back-up -------------------------------------------------------------------------------

TEST(BackUpTest, TheBackUpHoldsThePanelAsItWasBeforeTheRunWroteIt) {
  RunBench bench(Bench(FileWith(3), {{"program_version", "123"}}));
  // The images are copied before the run because the run rewrites the panel's flash and settings.
  const std::vector<std::uint8_t> flashBefore(bench.panel->Flash().begin(),
                                              bench.panel->Flash().end());
  const std::vector<std::uint8_t> settingsBefore(bench.panel->Settings(1).begin(),
                                                 bench.panel->Settings(1).end());
  const std::filesystem::path backup = bench.dir.Path() / "backup";
  bench.Session().Options.backupDir = backup.string();
  bench.StartUnattended();

  EXPECT_EQ(bench.ExitCode(), 6);
  EXPECT_TRUE(bench.PanelProgramEqualsImage());
  EXPECT_TRUE(ReadBytes(backup / "flash.bin") == flashBefore);
  EXPECT_TRUE(ReadBytes(backup / "settings1.bin") == settingsBefore);
  EXPECT_TRUE(std::filesystem::exists(backup / "panel.json"));
  // The back-up lines come before the first write.
  const std::vector<std::string> captions = bench.op.Captions();
  // std::find returns end() for a missing caption. If "FLASH erasing" never appeared, erase is
  // end() and saved < erase still holds, so only a misplaced erase line fails the check.
  const auto saved = std::find(captions.begin(), captions.end(), "Back-up saved");
  const auto erase = std::find(captions.begin(), captions.end(), "FLASH erasing");
  ASSERT_NE(saved, captions.end());
  EXPECT_LT(saved, erase);
}

TEST(BackUpTest, AFailedBackUpWritesNothing) {
  struct Case {
    const char* name;
    PresetKeys keys;
    bool folderBlocked;
    int exitCode;  // a folder that cannot be made refuses the run before it starts
  };
  // Corrupting every block-check reply (0x64, all occurrences) makes the back-up fail during the
  // run, which gives 3. A back-up path under a regular file cannot be created, so the run is
  // refused with 0 before any exchange.
  for (const Case& c : {Case{"block checks lost", {{"fault.corrupt_reply", "0x64:*"}}, false, 3},
                        Case{"folder cannot be made", {}, true, 0}}) {
    PresetKeys keys = c.keys;
    keys.emplace_back("program_version", "123");
    RunBench bench(Bench(FileWith(3), keys));
    std::filesystem::path backup = bench.dir.Path() / "backup";
    // dir.Write makes a one-byte file named "file", so "file/backup" can never become a directory.
    if (c.folderBlocked) backup = std::filesystem::path(bench.dir.Write("file", {1})) / "backup";
    bench.Session().Options.backupDir = backup.string();
    bench.StartUnattended();

    EXPECT_EQ(bench.ExitCode(), c.exitCode) << c.name;
    if (c.folderBlocked) {
      EXPECT_TRUE(bench.panel->Exchanges().empty());
    }
    EXPECT_FALSE(AnyWrite(bench)) << c.name;
    EXPECT_EQ(bench.Heard(kWriteSettings) + bench.Heard(kWriteSettingsByte), 0) << c.name;
    EXPECT_FALSE(std::filesystem::exists(backup / "flash.bin")) << c.name;
  }
}

TEST(BackUpTest, ATestRunMakesNoBackUp) {
  RunBench bench(Bench(FileWith(3)));
  bench.StartWithFile();
  // The option is set after StartWithFile but before Test, because the test run is what would read
  // it.
  bench.Session().Options.backupDir = (bench.dir.Path() / "backup").string();
  bench.Test();
  EXPECT_EQ(bench.ExitCode(), 5);
  EXPECT_FALSE(std::filesystem::exists(bench.dir.Path() / "backup"));
}

// --- Report of a stopped run ----------------------------------------------------------------

TEST(RunReportTest, AStoppedRunIsReportedAsStoppedWithThePhaseItStoppedIn) {
  RunBench bench(Bench(FileWith(3), {{"program_version", "123"}}));
  bench.StartWithFile();
  const std::filesystem::path path = bench.dir.Path() / "run.json";
  bench.Session().Options.reportFile = path.string();
  // The stop is clicked once the FLASH programming line has five progress values, which is after
  // the erase, so the report has erased sectors and written pages to show.
  bench.op.onStatusChange = [&](const RecordedLine& line) {
    if (line.caption == "FLASH programming" && line.progress.size() == 5) bench.app->StopClick();
  };
  bench.Program();

  EXPECT_EQ(bench.ExitCode(), 3);
  const nlohmann::json report = ReadJson(path);
  ASSERT_FALSE(report.is_discarded());
  EXPECT_EQ(report["outcome"], "stopped");
  EXPECT_EQ(report["timed_out"], false);
  EXPECT_EQ(report["phases"].back()["name"], "FLASH programming");
  EXPECT_EQ(report["written"]["flash_sectors_erased"], 6);
  EXPECT_GT(report["written"]["flash_pages"].get<int>(), 0);
  // The report's description of the panel before the run must match the one the run context holds.
  EXPECT_EQ(report["panel"]["program_before"], bench.app->RunContext().PanelDescription);
  EXPECT_EQ(report["exit_code"], 3);
}

// A report that can no longer be written when the run ends (its folder went away during the
// run) is said as an error; the run's own outcome, a written panel, stands.
TEST(RunReportTest, AReportLostAfterTheRunNeverChangesItsExitCode) {
  RunBench bench(Bench(FileWith(3), {{"program_version", "123"}}));
  bench.StartWithFile();
  const std::filesystem::path folder = bench.dir.Path() / "reports";
  std::filesystem::create_directory(folder);
  bench.Session().Options.reportFile = (folder / "run.json").string();
  bench.op.onStatusChange = [&](const RecordedLine& line) {
    // The folder disappears during verification, after every write, so only the final report write
    // can fail.
    if (line.caption == "Verification") std::filesystem::remove_all(folder);
  };
  bench.Program();

  // The exit code stays 6 because the panel was written; the failure appears only as a message
  // box.
  EXPECT_EQ(bench.ExitCode(), 6);
  ASSERT_FALSE(bench.op.boxes.empty());
  EXPECT_NE(bench.op.boxes.back().text.find("the report was not written"), std::string::npos)
      << bench.op.boxes.back().text;
}

// --- Slow USB adapter -----------------------------------------------------------------------

TEST(AdapterLatencyTest, ASlowAdapterIsNamedOnceAndReported) {
  RunBench bench(Bench(FileWith(3)));
  // A latency of 16 ms is reported as slow; the 1 ms case below is not.
  bench.device->latency = link::AdapterLatency{"/dev/ttyUSB0", 16};
  bench.StartWithFile();
  bench.Session().Options.reportFile = (bench.dir.Path() / "run.json").string();
  // Two test runs in one bench, with a starter entry between them: exactly one notice proves the
  // adapter is named only once across both runs.
  bench.Test();
  bench.EnterStarter();
  bench.Test();

  ASSERT_EQ(bench.op.notices.size(), 1u);
  EXPECT_NE(bench.op.notices[0].find("16 ms"), std::string::npos);
  EXPECT_EQ(ReadJson(bench.dir.Path() / "run.json")["port"]["adapter_latency_ms"], 16);
}

TEST(AdapterLatencyTest, AFastAdapterIsNotMentioned) {
  RunBench bench(Bench(FileWith(3)));
  bench.device->latency = link::AdapterLatency{"/dev/ttyUSB0", 1};
  bench.StartWithFile();
  bench.Test();
  EXPECT_TRUE(bench.op.notices.empty());
}

// --- Link kept at 9600 bit/s -----------------------------------------------------------------

shell::RunOptions OptionsOf(const std::vector<std::string>& args) {
  // The arguments must all be run options. An error, or any argument left over as a parameter,
  // fails the test, but the options are still returned.
  const shell::OptionSplit split = shell::TakeRunOptions(args);
  EXPECT_EQ(split.error, "");
  EXPECT_TRUE(split.params.empty());
  return split.options;
}

// The bit rates at which the panel heard requests.
std::set<std::uint32_t> RatesHeard(const RunBench& bench) {
  // The set keeps each rate once, so a run held at 9600 gives exactly {9600}.
  std::set<std::uint32_t> rates;
  for (const sim::ExchangeRecord& exchange : bench.panel->Exchanges())
    rates.insert(exchange.bitRate);
  return rates;
}

TEST(NoFastRsTest, OverACableThatDamagesTheFastRatesTheRunStaysAt9600AndWritesThePanel) {
  // A long cable: one reply byte in twenty damaged at 115200 and 57600, none at 9600.
  RunBench bench(Bench(FileWith(3), {{"program_version", "123"},
                                     {"fault.corrupt_rates", "115200:0.05, 57600:0.05"}}));
  // The assignment replaces the whole Options struct, which is why the report path goes into the
  // same argument list.
  bench.Session().Options =
      OptionsOf({"--no-fast-rs", "--report", (bench.dir.Path() / "run.json").string()});
  bench.StartUnattended();

  EXPECT_EQ(bench.ExitCode(), 6);
  EXPECT_TRUE(bench.PanelProgramEqualsImage());
  EXPECT_TRUE(bench.panel->Violations().empty());
  EXPECT_EQ(bench.Heard(kFastRate), 0);
  EXPECT_EQ(RatesHeard(bench), std::set<std::uint32_t>{9600});
  EXPECT_EQ(bench.panel->Stats().wrongRateBytes, 0u);  // nothing sent at another rate either
  EXPECT_EQ(ReadJson(bench.dir.Path() / "run.json")["port"]["bit_rate"], 9600);
}

TEST(NoFastRsTest, InTheWindowTheOptionUnticksFastRsAndTheOperatorsTickDecides) {
  // The option only sets the dialog's initial tick. Whatever the operator leaves ticked on OK
  // decides whether a fast-rate request is sent.
  const struct {
    const char* name;
    bool option;
    bool operatorTicks;  // the operator's tick when leaving the dialog with OK
    bool shownTicked;    // the tick the dialog came up with
    int fastRateRequests;
  } cases[] = {
      {"option, dialog confirmed as shown", true, false, false, 0},
      {"option, operator ticks Fast RS", true, true, false, 1},
      {"no option, dialog confirmed as shown", false, true, true, 1},
  };
  for (const auto& c : cases) {
    RunBench bench(Bench(FileWith(3)).HoldingFile());
    if (c.option) bench.Session().Options = OptionsOf({"--no-fast-rs"});
    // The callback captures c by reference; it is valid only during this loop iteration, whose
    // bench owns the callback.
    bench.op.onChoosePort = [&](shell::PortDialogState&, const shell::PortRescan&) {
      return std::optional<shell::PortChoice>(shell::PortChoice{RunBench::kPort, c.operatorTicks});
    };
    bench.StartWithFile();
    bench.Test();

    EXPECT_EQ(bench.ExitCode(), 5) << c.name;
    ASSERT_EQ(bench.op.portDialogs.size(), 1u) << c.name;
    // The tick the dialog was shown with is recorded separately from the operator's choice, so
    // both can be checked.
    EXPECT_EQ(bench.op.portDialogs[0].fastRs, c.shownTicked) << c.name;
    EXPECT_EQ(bench.Heard(kFastRate), c.fastRateRequests) << c.name;
  }
}

}  // namespace
}  // namespace korvex::testing
