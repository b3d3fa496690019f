/*
 * Tests the thousands grouping of GroupedNumber, and the notes that LineQualityNotes draws from
 * link::ExchangeCounts depending on whether the run ended early.
 */
#include "update/line_quality.h"

#include <gtest/gtest.h>

namespace korvex::update {
namespace {

TEST(LineQualityTest, GroupsThousands) {
  EXPECT_EQ(GroupedNumber(0), "0");
  EXPECT_EQ(GroupedNumber(999), "999");
  EXPECT_EQ(GroupedNumber(2301), "2,301");
  EXPECT_EQ(GroupedNumber(1234567), "1,234,567");
}

// No damage gives no notes, and damaged replies give one line with grouped counts. Damage at a
// fast rate adds a second line with remedies, but only when the second argument is true.
TEST(LineQualityTest, NamesDamageAndTheRemedyOnlyWhenFastRateDamageEndedTheRunEarly) {
  link::ExchangeCounts clean;
  clean.attempts = 2301;
  EXPECT_TRUE(LineQualityNotes(clean, true).empty());

  link::ExchangeCounts slow = clean;
  slow.damaged = 37;
  EXPECT_EQ(LineQualityNotes(slow, true),
            std::vector<std::string>{"Line: 37 of 2,301 replies damaged"});

  link::ExchangeCounts fast = slow;
  fast.damagedAtFastRate = 30;
  EXPECT_EQ(LineQualityNotes(fast, false).size(), 1u);  // it wrote: no advice about the rate
  const std::vector<std::string> notes = LineQualityNotes(fast, true);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[1].find("30 replies arrived damaged at a fast rate"), std::string::npos);
  EXPECT_NE(notes[1].find("--no-fast-rs"), std::string::npos);
  EXPECT_NE(notes[1].find("\"Fast RS\" off"), std::string::npos);
}

}  // namespace
}  // namespace korvex::update
