// Line noise that the reply's check bytes cannot see must never lead to a write: every
// value that decides whether or what a Program run writes is confirmed, and a wrong reading
// is outvoted by further readings instead of ending the run. Also: a panel that refuses a
// write after writing began never ends the run with code 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_test_util.h"
#include "settings_test_util.h"
#include "update/line_quality.h"

namespace korvex::testing {
namespace {

// Power off and on, the faults gone, and a new unattended run.
int RerunOnCleanLine(RunBench& bench) {
  bench.panel->SetFaults({});
  bench.panel->PowerCycle(bench.clock.NowMs() * 1000);
  bench.NewProcess();
  bench.StartUnattended();
  return bench.ExitCode();
}

struct GarbleCase {
  const char* name;
  int panelType;
  PresetKeys keys;
  const char* garbled;  // the reply whose data changes unseen
};

class UnseenGarbleTest : public ::testing::TestWithParam<GarbleCase> {};

// The panel holds the file's program and a sound starter. One garbled reading is outvoted by
// the readings after it: the run ends exactly as on a clean line, and writes what a clean run
// writes (nothing of the main program; the ST program only where its version does not read
// as one).
TEST_P(UnseenGarbleTest, IsOutvotedAndTheRunEndsAsOnACleanLine) {
  const GarbleCase& c = GetParam();
  BenchSetup setup = Bench(FileWith(c.panelType), c.keys).HoldingFile();
  setup.Key("panel_type", std::to_string(c.panelType));
  RunBench clean(setup);
  clean.StartUnattended();
  ASSERT_TRUE(clean.ExitCode() == 5 || clean.ExitCode() == 6) << clean.ExitCode();

  RunBench bench(setup.Key("fault.garble_reply", c.garbled));
  bench.StartUnattended();

  EXPECT_EQ(bench.ExitCode(), clean.ExitCode());
  EXPECT_FALSE(AnyWrite(bench));
  EXPECT_FALSE(HasLine(bench, "Starter updater loading"));
  EXPECT_TRUE(std::equal(clean.panel->Flash().begin(), clean.panel->Flash().end(),
                         bench.panel->Flash().begin()));
  EXPECT_EQ(SettingsOf(bench), SettingsOf(clean));
  EXPECT_EQ(bench.panel->St().memory, clean.panel->St().memory);
  EXPECT_TRUE(bench.panel->Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Readings, UnseenGarbleTest,
    ::testing::Values(
        // The reported fault: one page of the starter area read wrong made a sound starter
        // look broken, and the run replaced it over the panel's program.
        GarbleCase{"StarterAreaPage", 2, {}, "0x62:40"},
        GarbleCase{"StarterAreaOnMirroringChip", 3, {{"flash_kind", "1"}}, "0x62:21"},
        // The identification: FLASH kind, panel type and starter version.
        GarbleCase{"Identification", 3, {}, "0x61:1"},
        // The page read that confirms the identity of the program in the panel.
        GarbleCase{"ProgramIdentity", 3, {}, "0x62:20"},
        // The ST program's version and the FSK bytes carried into the new ST program.
        GarbleCase{"StProgramVersion", 4, {{"st_program", "qfw"}}, "0x90:2"},
        GarbleCase{"StFskBytes", 4, {{"st_program", "qfw"}}, "0x90:5"}),
    [](const ::testing::TestParamInfo<GarbleCase>& param) {
      return std::string(param.param.name);
    });

TEST(LineNoiseTest, AStarterThatReallyFailsItsCheckIsStillReplaced) {
  RunBench bench(Bench(FileWith(3), {{"starter_damage", "sum"}}).HoldingFile());
  const int pageReadsBefore = bench.Heard(kReadFlash);
  bench.StartUnattended();
  EXPECT_EQ(bench.ExitCode(), 6);
  EXPECT_EQ(VerdictOf(bench, "Starter updater loading"), (RecordedStatus{kOk, kPlain}));
  EXPECT_TRUE(bench.PanelProgramEqualsImage());
  // The area was read twice before the replacement was decided.
  EXPECT_GE(bench.Heard(kReadFlash) - pageReadsBefore, 2 * 256);
}

TEST(LineNoiseTest, AGarbledReadingOfABrokenStarterIsOutvotedAndTheStarterReplaced) {
  // The first reading of the damaged area is garbled too: the readings differ, and a third
  // one agrees with the second.
  RunBench bench(Bench(FileWith(3), {{"starter_damage", "sum"}, {"fault.garble_reply", "0x62:40"}})
                     .HoldingFile());
  bench.StartUnattended();
  EXPECT_EQ(bench.ExitCode(), 6);
  EXPECT_EQ(VerdictOf(bench, "Starter updater loading"), (RecordedStatus{kOk, kPlain}));
  EXPECT_TRUE(bench.PanelProgramEqualsImage());
}

TEST(LineNoiseTest, AGarbledSettingsReadOfAConversionChangesNothingItWrites) {
  // Type 1 from 1.09 to 1.20 reads settings bytes to move and clear them. Generated
  // settings, so that the read has bytes to garble. The converted settings must be those of
  // a clean run.
  const PresetKeys keys = {{"panel_type", "1"}, {"program_version", "109"}};
  RunBench clean(Bench(FileWith(1, "120"), keys));
  clean.StartUnattended();
  ASSERT_EQ(clean.ExitCode(), 6);

  PresetKeys garbled = keys;
  garbled.push_back({"fault.garble_reply", "0x70:1"});
  RunBench bench(Bench(FileWith(1, "120"), garbled));
  bench.StartUnattended();
  EXPECT_EQ(bench.ExitCode(), 6);
  EXPECT_EQ(SettingsOf(bench), SettingsOf(clean));
  EXPECT_TRUE(bench.PanelProgramEqualsImage());
}

// The verification after writing: a block check reply changed unseen by its check bytes
// would fail a panel that holds the file; the difference is read again and not confirmed.
TEST(LineNoiseTest, AGarbledBlockCheckInTheVerificationDoesNotFailASoundPanel) {
  const PresetKeys keys = {{"program_version", "123"}};
  RunBench probe(Bench(FileWith(3), keys));
  probe.StartUnattended();
  ASSERT_EQ(probe.ExitCode(), 6);
  std::uint32_t lastWrite = 0;
  for (const auto& e : probe.panel->Exchanges()) {
    if (e.request[0] == kProgramPage || e.request[0] == kProgramShort) lastWrite = e.seq;
  }
  std::uint32_t firstVerifyingCheck = 0;
  for (const auto& e : probe.HeardRequests(kBlockCheck)) {
    if (e.seq > lastWrite) {
      firstVerifyingCheck = e.seq;
      break;
    }
  }
  ASSERT_NE(firstVerifyingCheck, 0u);

  PresetKeys garbled = keys;
  garbled.push_back({"fault.garble_reply", std::to_string(firstVerifyingCheck)});
  RunBench bench(Bench(FileWith(3), garbled));
  bench.StartUnattended();
  EXPECT_EQ(bench.ExitCode(), 6);
  EXPECT_EQ(VerdictOf(bench, "Verification"), (RecordedStatus{kOk, kPlain}));
  EXPECT_TRUE(bench.PanelProgramEqualsImage());
  // The garbled check was asked again, and only that one.
  EXPECT_EQ(bench.Heard(kBlockCheck), probe.Heard(kBlockCheck) + 1);
}

TEST(LineNoiseTest, AWriteRefusedHalfWayEndsWithThreeNotZero) {
  // The panel takes the erase and some pages, then refuses every further write.
  RunBench probe(Bench(FileWith(3), {{"program_version", "123"}}));
  probe.StartUnattended();
  ASSERT_EQ(probe.ExitCode(), 6);
  const auto programs = probe.HeardRequests(kProgramPage);
  ASSERT_GT(programs.size(), 20u);
  const std::string halfWay = std::to_string(programs[programs.size() / 2].seq);

  RunBench bench(
      Bench(FileWith(3), {{"program_version", "123"}, {"fault.refuse_writes_from", halfWay}}));
  bench.StartUnattended();
  EXPECT_EQ(bench.ExitCode(), 3);
  EXPECT_EQ(VerdictOf(bench, "FLASH programming"), (RecordedStatus{"ERROR", kBoldRed}));
  EXPECT_EQ(RerunOnCleanLine(bench), 6);
  EXPECT_TRUE(bench.PanelProgramEqualsImage());
}

TEST(LineNoiseTest, AnEraseRefusedAtTheStartEndsWithThree) {
  RunBench bench(
      Bench(FileWith(3), {{"program_version", "123"}, {"fault.refuse_writes_from", "1"}}));
  bench.StartUnattended();
  EXPECT_EQ(bench.ExitCode(), 3);
  EXPECT_EQ(VerdictOf(bench, "FLASH erasing"), (RecordedStatus{"ERROR", kBoldRed}));
}

// A poor line: one bit flipped in about one reply byte of 300, at every rate. Single reads
// gave up here before anything was written; confirmed reads ask again until sure.
TEST(LineNoiseTest, APoorLineStillGetsThePanelUpdatedAndSaysHowPoorItWas) {
  RunBench bench(Bench(FileWith(2, "124"), {{"panel_type", "2"},
                                            {"flash_kind", "5"},
                                            {"program_version", "123"},
                                            {"fault.corrupt_probability", "0.003"},
                                            {"fault.seed", "3"}}));
  bench.StartUnattended();
  EXPECT_EQ(bench.ExitCode(), 6);
  EXPECT_TRUE(bench.PanelProgramEqualsImage());
  EXPECT_TRUE(bench.panel->Violations().empty());
  EXPECT_FALSE(HasLine(bench, "Starter updater loading"));
  const link::ExchangeCounts& exchanges = bench.app->Link().Exchanges();
  ASSERT_GT(exchanges.damaged, 0u);
  const std::string expected = "Line: " + update::GroupedNumber(exchanges.damaged) + " of " +
                               update::GroupedNumber(exchanges.attempts) + " replies damaged";
  EXPECT_EQ(bench.op.notices, std::vector<std::string>{expected});
}

}  // namespace
}  // namespace korvex::testing
