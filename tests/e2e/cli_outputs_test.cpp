// What korvex-cli writes besides the panel, and what its last line says: a report or a
// read-out that could not be written refuses the run before anything is sent; nothing the
// user owns is overwritten (the firmware file, an earlier read-out, the target of a link
// planted in a shared folder); a name that is not UTF-8 still gives a valid report; and the
// last line names why a run ended that way.
#include <gtest/gtest.h>

#if defined(KORVEX_CLI_PATH) && defined(KORVEX_PANEL_PATH)

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace korvex::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kRunLimit = 120s;

std::size_t CharacterCountOf(const std::string& utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

nlohmann::json ReadJson(const fs::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in, nullptr, false);
}

class CliOutputs : public ::testing::Test {
 protected:
  // A type 2 panel holding `program` (the older demo program by default).
  void StartPanel(const std::string& program = kDemoOldFile, std::vector<std::string> extra = {}) {
    std::vector<std::string> options{"--panel-type", "2", "--program", "qfw:" + program};
    options.insert(options.end(), extra.begin(), extra.end());
    ASSERT_TRUE(bench_.StartPanel(options)) << bench_.Panel().Output();
  }
  ProcessResult Cli(const std::vector<std::string>& args) const { return bench_.Cli(args); }
  std::string LogAfterStop() {
    bench_.StopPanel();
    return bench_.LogText();
  }
  fs::path Path(const std::string& name) const { return bench_.Dir().Path() / name; }
  // A copy of the newer demo file in the test's folder, under `name`.
  std::string FirmwareCopy(const std::string& name) const {
    return bench_.Dir().Write(name, ReadFileBytes(kDemoNewFile));
  }

  CliPanelRun bench_{KORVEX_CLI_PATH, KORVEX_PANEL_PATH, kRunLimit};
};

// A report that cannot be written is a bad command line: the run is refused with the reason
// before the port is opened, exit code 0, and the firmware file stays as it was.
TEST_F(CliOutputs, AReportThatCannotBeWrittenRefusesTheRunBeforeThePanelIsTouched) {
  StartPanel();
  const std::string firmware = FirmwareCopy("new.qfw");
  fs::create_directory(Path("folder"));
  struct Case {
    std::string report;
    std::string reason;
  };
  const Case cases[] = {
      {Path("missing/run.json").string(), "does not exist"},
      {firmware, "is the input file"},
      {Path("folder").string(), "is a folder"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = Cli({firmware, bench_.PortPath(), "--report", c.report});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "ERROR: --report: ")) << run.output;
    EXPECT_TRUE(Contains(run.output, c.reason)) << run.output;
    EXPECT_TRUE(Contains(run.output, "Exit code 0: nothing was run.")) << run.output;
  }
  EXPECT_EQ(ReadFileBytes(firmware), ReadFileBytes(kDemoNewFile));
  EXPECT_TRUE(Contains(LogAfterStop(), "0 requests heard"));
}

// A link planted at the name the report was once written through (in a shared folder, say)
// is left alone, and so is the file it points at; a firmware name that is not UTF-8 is
// written escaped, so the report stays valid JSON and says so.
TEST_F(CliOutputs, TheReportNeverWritesThroughALinkAndStaysValidForAnyName) {
  StartPanel();
  const std::string firmware = FirmwareCopy("new-\xFF.qfw");
  const std::string victim = bench_.Dir().Write("victim", {'k', 'e', 'e', 'p'});
  const fs::path report = Path("run.json");
  fs::create_symlink(victim, Path("run.json.partial"));

  const ProcessResult run = Cli({firmware, bench_.PortPath(), "--report", report.string()});
  EXPECT_EQ(run.exitCode, 6) << run.output;
  EXPECT_EQ(ReadFileBytes(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
  const nlohmann::json r = ReadJson(report);
  ASSERT_FALSE(r.is_discarded()) << ReadText(report);
  EXPECT_EQ(r["exit_code"], 6);
  EXPECT_EQ(r["file"]["path"], Path("new-\\xFF.qfw").string());
  EXPECT_EQ(r["not_utf8"]["fields"], nlohmann::json::array({"file.path"}));
}

// A read-out goes only into a folder that holds none yet; the folder is checked before the
// first request, and an empty name is refused at once.
TEST_F(CliOutputs, AReadOutNeverReplacesAnEarlierOneAndItsFolderIsCheckedFirst) {
  StartPanel();
  const fs::path earlier = Path("earlier");
  fs::create_directory(earlier);
  const std::string kept = bench_.Dir().Write("earlier/flash.bin", {1, 2, 3});
  const std::string fileInTheWay = bench_.Dir().Write("plain", {});
  struct Case {
    std::string dir;
    std::string said;
  };
  const Case cases[] = {
      {earlier.string(), "already holds a read-out (flash.bin)"},
      {fileInTheWay, "cannot create the folder"},
      {"", "dump needs a folder name"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = Cli({"dump", bench_.PortPath(), c.dir});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, c.said)) << run.output;
  }
  EXPECT_EQ(ReadFileBytes(kept), (std::vector<std::uint8_t>{1, 2, 3}));

  // The same rule for a Program run's back-up: refused before the panel is written.
  const ProcessResult backup = Cli({kDemoNewFile, bench_.PortPath(), "--backup", earlier.string()});
  EXPECT_EQ(backup.exitCode, 0) << backup.output;
  EXPECT_TRUE(Contains(backup.output, "already holds a read-out")) << backup.output;
  EXPECT_TRUE(Contains(LogAfterStop(), "0 requests heard"));
}

// The exit codes stay; the last line says why the run ended with it.
TEST_F(CliOutputs, TheLastLineNamesWhyARunEnded) {
  StartPanel(kDemoNewFile);
  auto newer = FieldsForPanelType(2);
  newer.version = "125";
  const std::string tooNew =
      bench_.Dir().Write("newer.qfw", MakeQfw(newer, firmware::StSectionKind::kNone));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string lastLine;
  };
  const Case cases[] = {
      {{"test", tooNew, bench_.PortPath()},
       0,
       "Exit code 0: nothing was compared or written: the file's version is outside"},
      // The panel holds the file's program already: only the codes reset writes.
      {{kDemoNewFile, bench_.PortPath(), "hasla", "komunikacji"},
       5,
       "Exit code 5: success, the panel's settings were written, its program was not."},
  };
  for (const Case& c : cases) {
    const ProcessResult run = Cli(c.args);
    EXPECT_EQ(run.exitCode, c.code) << run.output;
    EXPECT_TRUE(Contains(run.output, c.lastLine)) << run.output;
  }
}

TEST_F(CliOutputs, TheLastLineOfAStoppedRunSaysWhoStoppedIt) {
  // Paced at the real bit rate, programming takes about half a minute.
  StartPanel(kDemoOldFile, {"--pace"});
  ChildProcess cli;
  ASSERT_TRUE(cli.Start({KORVEX_CLI_PATH, kDemoNewFile, bench_.PortPath()}));
  ASSERT_TRUE(cli.WaitForOutput("FLASH erasing", 60s)) << cli.Output();
  ASSERT_TRUE(cli.Signal(SIGINT));
  const ProcessResult stopped = cli.Wait(30s);
  EXPECT_EQ(stopped.exitCode, 3) << stopped.output;
  EXPECT_TRUE(Contains(stopped.output, "Exit code 3: stopped by the operator.")) << stopped.output;

  const ProcessResult timed = Cli({kDemoNewFile, bench_.PortPath(), "--timeout", "2"});
  EXPECT_EQ(timed.exitCode, 3) << timed.output;
  EXPECT_TRUE(Contains(timed.output, "Exit code 3: the time limit of 2 s ran out."))
      << timed.output;
}

// The 255-character limit of names counts characters: a path of 170 Polish letters (two bytes
// each, in folders, as a name may hold at most 255 bytes) is taken whole.
TEST_F(CliOutputs, ALongPathOfTwoByteLettersIsTakenWhole) {
  std::string letters;
  for (int i = 0; i < 80; ++i) letters += "\xC5\xBC";  // ż
  const fs::path folder = Path(letters) / letters;
  fs::create_directories(folder);
  const fs::path firmware = folder / "\xC5\xBC\xC3\xB3\xC5\x82w.qfw";  // żółw.qfw
  WriteFileBytes(firmware.string(), ReadFileBytes(kDemoNewFile));
  ASSERT_LT(CharacterCountOf(firmware.string()), 255u);
  ASSERT_GT(firmware.string().size(), 255u);

  const ProcessResult run = Cli({"check", firmware.string()});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "the file is accepted")) << run.output;
}

}  // namespace
}  // namespace korvex::testing

#endif
