// The read-out of a panel (korvex-cli dump) against the simulated panel: the files equal the
// panel's memories, nothing is written to the panel, and a read-out that fails or is stopped
// leaves no file that looks whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "link/settings_commands.h"
#include "run_test_util.h"
#include "update/panel_readout.h"

namespace korvex::testing {
namespace {

// Reads the whole file as raw bytes; a file that cannot be opened yields no bytes, which SameBytes
// then reports as a size difference.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

::testing::AssertionResult SameBytes(const std::vector<std::uint8_t>& file,
                                     std::span<const std::uint8_t> memory) {
  // Sizes are compared first because std::mismatch with three iterators walks memory as far as the
  // file is long, so a longer file would read past memory's end.
  if (file.size() != memory.size()) {
    return ::testing::AssertionFailure() << file.size() << " bytes, not " << memory.size();
  }
  const auto differ = std::mismatch(file.begin(), file.end(), memory.begin());
  // Only the first difference is reported, as a hex offset: a file that differs at byte 300 and
  // later reports "0x12c".
  if (differ.first == file.end()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "first difference at 0x" << std::hex << (differ.first - file.begin());
}

nlohmann::json ReadJson(const std::filesystem::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

// Names are sorted so the tests can compare them with a fixed ordered list; a folder that does not
// exist counts as empty, so the failure tests need not care whether it was made.
std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Besides program writes, any whole or single-byte settings write request heard by the panel
// counts as a write.
bool AnyPanelWrite(const RunBench& bench) {
  return AnyWrite(bench) || bench.Heard(kWriteSettings) + bench.Heard(kWriteSettingsByte) > 0;
}

struct ReadoutCase {
  const char* name;
  PresetKeys keys;
};

class ReadoutEqualsPanelTest : public ::testing::TestWithParam<ReadoutCase> {};

// Every line condition must still give files equal to the panel's memories, so damaged or lost
// replies have to be asked again rather than copied into the files.
TEST_P(ReadoutEqualsPanelTest, FilesHoldThePanelsMemoriesByteForByte) {
  RunBench bench(Bench(FileWith(3), GetParam().keys));
  bench.StartWithFile();
  const std::filesystem::path out = bench.dir.Path() / "readout";
  bench.app->ReadOutClick(out);

  // A completed read-out ends with code 5 and leaves exactly these four files, no more.
  EXPECT_EQ(bench.ExitCode(), 5);
  EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"flash.bin", "panel.json", "settings1.bin",
                                                    "settings2.bin"}));
  EXPECT_TRUE(SameBytes(ReadBytes(out / "flash.bin"), bench.panel->Flash()));
  EXPECT_TRUE(SameBytes(ReadBytes(out / "settings1.bin"), bench.panel->Settings(1)));
  EXPECT_TRUE(SameBytes(ReadBytes(out / "settings2.bin"), bench.panel->Settings(2)));
  EXPECT_FALSE(AnyPanelWrite(bench));
  EXPECT_TRUE(bench.panel->Violations().empty());

  const nlohmann::json facts = ReadJson(out / "panel.json");
  EXPECT_EQ(facts["panel_type"]["code"], 3);
  EXPECT_EQ(facts["flash_type"]["code"], 5);
  // The starter version is expected as "6.1 " followed by the name of language 1.
  EXPECT_EQ(facts["starter"]["version"], "6.1 " + firmware::LanguageName(1));
  EXPECT_EQ(facts["starter"]["area_sum_sound"], true);
  EXPECT_EQ(facts["program"]["description"], bench.app->RunContext().PanelDescription);
  EXPECT_TRUE(facts["settings"]["area1"]["invalid_blocks"].empty());
  EXPECT_FALSE(facts["settings"]["area1"]["valid_blocks"].empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadoutEqualsPanelTest,
    ::testing::Values(ReadoutCase{"CleanLine", {}},
                      // About one reply in two of a page read arrives damaged; some damage
                      // passes the reply's own check and only the block check finds it.
                      ReadoutCase{"CorruptedReplies",
                                  {{"fault.corrupt_probability", "0.003"}, {"fault.seed", "5"}}},
                      ReadoutCase{"LostReplies", {{"fault.drop_probability", "0.02"}}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ReadoutTest, PanelFactsNameADamagedStarterAndABrokenSettingsBlock) {
  // Settings area 1 all zero with every block marked (zero sums are right), then one byte of
  // its second block changed behind the sum's back.
  const auto protection = link::SettingsProtectionFor(3, 1);
  ASSERT_TRUE(protection);
  // Rounds the protected range up to whole 256-byte blocks: base 0x000 and limit 0x600 give (0x600
  // + 255) / 256 = 6 blocks, and a part block counts as a whole one.
  const int blocks = (protection->limit - protection->base + 255) / 256;
  // The key's value is an address followed by bytes: the marks start at the area's limit, one 0xFF
  // per block.
  std::string marks = std::to_string(protection->limit);
  for (int i = 0; i < blocks; ++i) marks += " 0xFF";
  // The changed byte is the first byte of the second block, so only that block's sum stops
  // matching.
  const std::uint32_t broken = protection->base + 0x100;
  RunBench bench(Bench(FileWith(3), {{"starter_damage", "sum"},
                                     {"settings_fill", "0x00"},
                                     {"settings_checks", "keep"},
                                     {"settings1_bytes", marks},
                                     {"settings1_bytes", std::to_string(broken) + " 0x5A"}}));
  bench.StartWithFile();
  const std::filesystem::path out = bench.dir.Path() / "readout";
  bench.app->ReadOutClick(out);

  ASSERT_EQ(bench.ExitCode(), 5);
  const nlohmann::json facts = ReadJson(out / "panel.json");
  EXPECT_EQ(facts["starter"]["area_sum_sound"], false);
  // The broken block is named by its address in uppercase hex, at least four digits, so an address
  // of 0x1100 reads "0x1100".
  char block[16];
  std::snprintf(block, sizeof block, "0x%04X", broken);
  EXPECT_EQ(facts["settings"]["area1"]["invalid_blocks"], nlohmann::json::array({block}));
  // Every other block stays valid, so the valid list is one shorter than the block count.
  EXPECT_EQ(facts["settings"]["area1"]["valid_blocks"].size(),
            static_cast<std::size_t>(blocks - 1));
}

TEST(ReadoutTest, ABlockCheckThatNeverArrivesFailsWithCodeThreeAndNoFiles) {
  // Every reply of the kind this key names is damaged, so no block check ever arrives and the
  // FLASH reading gives up with no connection.
  RunBench bench(Bench(FileWith(3), {{"fault.corrupt_reply", "0x64:*"}}));
  bench.StartWithFile();
  const std::filesystem::path out = bench.dir.Path() / "readout";
  bench.app->ReadOutClick(out);

  EXPECT_EQ(bench.ExitCode(), 3);
  EXPECT_EQ(VerdictOf(bench, "FLASH reading"), (RecordedStatus{kNoConnection, kBoldRed}));
  EXPECT_TRUE(FilesIn(out).empty());
}

TEST(ReadoutTest, StopDuringTheSettingsLeavesNoFiles) {
  RunBench bench(Bench(FileWith(3)));
  bench.StartWithFile();
  // The stop is clicked once, when the settings 2 progress text is ten characters long; testing
  // StopRequested keeps later status changes from clicking again.
  bench.op.onStatusChange = [&](const RecordedLine& line) {
    if (line.caption == "Settings 2 reading" && line.progress.size() == 10 &&
        !bench.Session().StopRequested) {
      bench.app->StopClick();
    }
  };
  const std::filesystem::path out = bench.dir.Path() / "readout";
  bench.app->ReadOutClick(out);

  EXPECT_EQ(bench.ExitCode(), 3);
  // The stop shows exactly one box, then the read-out ends as stopped with code 3 and an empty
  // folder.
  EXPECT_EQ(BoxTexts(bench), std::vector<std::string>{"Abort ?"});
  EXPECT_EQ(VerdictOf(bench, "Settings 2 reading"), (RecordedStatus{"STOPPED", kBoldRed}));
  EXPECT_TRUE(FilesIn(out).empty());
}

// The folder is made ready before the port is opened: one that cannot be made, or that holds
// an earlier read-out, refuses the read-out at once (exit code 0) and the panel hears nothing.
TEST(ReadoutTest, AFolderThatCannotTakeTheReadOutIsRefusedBeforeAnyRequest) {
  // Three refusals, each with its own message: a folder under a plain file, a folder holding an
  // earlier panel.json, and no name at all.
  struct Case {
    const char* name;
    std::string said;
  };
  for (const Case& c :
       {Case{"blocked", "cannot create the folder"},
        Case{"earlier", "already holds a read-out (panel.json)"}, Case{"", "no folder is named"}}) {
    RunBench bench(Bench(FileWith(3)));
    bench.StartWithFile();
    // Left empty in the unnamed case.
    std::filesystem::path out;
    if (c.name == std::string("blocked")) {
      // The folder would have to be made beneath an ordinary file, so creating it fails.
      out = std::filesystem::path(bench.dir.Write("plain-file", {1, 2, 3})) / "readout";
    } else if (c.name == std::string("earlier")) {
      std::filesystem::create_directory(bench.dir.Path() / "earlier");
      // The folder already holding panel.json is itself the target.
      out = std::filesystem::path(bench.dir.Write("earlier/panel.json", {'{', '}'})).parent_path();
    }
    bench.app->ReadOutClick(out);

    // A refusal ends with code 0 and one box, and an empty exchange list shows the folder was
    // checked before the panel heard any request.
    EXPECT_EQ(bench.ExitCode(), 0) << c.name;
    ASSERT_EQ(bench.op.boxes.size(), 1u) << c.name;
    EXPECT_NE(bench.op.boxes[0].text.find(c.said), std::string::npos) << bench.op.boxes[0].text;
    EXPECT_TRUE(bench.panel->Exchanges().empty()) << c.name;
  }
}

}  // namespace
}  // namespace korvex::testing
