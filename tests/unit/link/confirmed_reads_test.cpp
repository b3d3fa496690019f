#include "link/confirmed_reads.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace korvex::link {
namespace {

// One planted reading: a value, or a failed command that the line saw damage in (a poor
// line) or saw nothing in (a silent panel).
struct Planted {
  enum Kind { kValue, kFailedWithDamage, kFailedSilently } kind = kValue;
  int value = 0;
};
Planted Value(int v) {
  return {Planted::kValue, v};
}
const Planted kDamaged{Planted::kFailedWithDamage, 0};
const Planted kSilent{Planted::kFailedSilently, 0};

// Hands out the planted readings in order and plays the line's damage counter and Stop.
class PlantedLine : public LineWatch {
 public:
  explicit PlantedLine(std::vector<Planted> readings, int stopAfter = -1)
      : readings_(readings.begin(), readings.end()), stopAfter_(stopAfter) {}

  bool StopRequested() const override { return stopAfter_ >= 0 && made_ >= stopAfter_; }
  std::uint32_t DamagedReplies() const override { return damaged_; }

  bool Read(int& into) {
    ++made_;
    if (readings_.empty()) {
      ADD_FAILURE() << "more readings asked than planted";
      return false;
    }
    const Planted next = readings_.front();
    readings_.pop_front();
    if (next.kind == Planted::kFailedWithDamage) ++damaged_;
    if (next.kind != Planted::kValue) return false;
    into = next.value;
    return true;
  }
  int Made() const { return made_; }

 private:
  std::deque<Planted> readings_;
  int stopAfter_;
  int made_ = 0;
  std::uint32_t damaged_ = 0;
};

struct EngineCase {
  const char* name;
  std::vector<Planted> planted;
  std::optional<int> proof;  // a reading equal to this proves itself
  int stopAfter;
  ConfirmStatus status;
  int value;     // when confirmed
  int readings;  // how many were asked for
};

class ConfirmedReadTest : public ::testing::TestWithParam<EngineCase> {};

TEST_P(ConfirmedReadTest, ReadsUntilSureAndNoFurther) {
  const EngineCase& c = GetParam();
  PlantedLine line(c.planted, c.stopAfter);
  const ConfirmPolicy policy{.maxReadings = 6};
  std::function<bool(const int&)> proves;
  if (c.proof) proves = [&c](const int& v) { return v == *c.proof; };
  const ConfirmedRead<int> read = ReadConfirmed<int>(
      line, policy, [&line](int& into) { return line.Read(into); }, proves);
  EXPECT_EQ(read.status, c.status);
  if (c.status == ConfirmStatus::kConfirmed) {
    EXPECT_EQ(read.value, c.value);
  }
  EXPECT_EQ(read.readings, c.readings);
  EXPECT_EQ(line.Made(), c.readings);
}

using S = ConfirmStatus;
INSTANTIATE_TEST_SUITE_P(
    Readings, ConfirmedReadTest,
    ::testing::Values(
        EngineCase{"TwoAlikeOnACleanLine", {Value(7), Value(7)}, {}, -1, S::kConfirmed, 7, 2},
        // Two opposite flips passed the check bytes once: the wrong first reading is
        // outvoted, not fatal.
        EngineCase{"WrongFirstReadingIsOutvoted",
                   {Value(9), Value(7), Value(7)},
                   {},
                   -1,
                   S::kConfirmed,
                   7,
                   3},
        // Agreement with any earlier reading counts, not only the one before.
        EngineCase{"AgreesWithAnEarlierReading",
                   {Value(7), Value(9), Value(7)},
                   {},
                   -1,
                   S::kConfirmed,
                   7,
                   3},
        EngineCase{"FailedReadingOnAPoorLineIsAskedAgain",
                   {Value(7), kDamaged, kDamaged, Value(7)},
                   {},
                   -1,
                   S::kConfirmed,
                   7,
                   4},
        // A silent panel ends the read as the command alone would have.
        EngineCase{"SilentPanelEndsAtOnce", {Value(7), kSilent}, {}, -1, S::kFailed, 0, 2},
        EngineCase{"NeverAgreeingUsesUpTheLimit",
                   {Value(1), Value(2), kDamaged, Value(3), Value(4), Value(5)},
                   {},
                   -1,
                   S::kUnreliable,
                   0,
                   6},
        EngineCase{"OnlyDamagedFailuresUseUpTheLimit",
                   {kDamaged, kDamaged, kDamaged, kDamaged, kDamaged, kDamaged},
                   {},
                   -1,
                   S::kUnreliable,
                   0,
                   6},
        EngineCase{"OneReadingThatProvesItself", {Value(7)}, 7, -1, S::kConfirmed, 7, 1},
        // A reading that fails the proof still needs a second that agrees.
        EngineCase{"ReadingThatFailsTheProofNeedsAgreement",
                   {Value(9), Value(8), Value(8)},
                   7,
                   -1,
                   S::kConfirmed,
                   8,
                   3},
        EngineCase{
            "StopEndsBetweenReadings", {Value(1), Value(2), Value(3)}, {}, 2, S::kFailed, 0, 2}),
    [](const ::testing::TestParamInfo<EngineCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace korvex::link
