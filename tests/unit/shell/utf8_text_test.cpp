#include "shell/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/util.h"

namespace korvex::shell {
namespace {

// "ż" and "ó" are two bytes each, "€" three, "😀" four.
TEST(Utf8TextTest, CountsCharactersNotBytes) {
  struct Case {
    std::string text;
    std::size_t characters;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC5\xBC\xC3\xB3\xC5\x82w", 4},     // żółw
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", 2},  // €😀
      {"a\xFF"
       "b",
       3},          // a stray byte counts as one
      {"\xC5", 1},  // a cut-off character too
  };
  for (const Case& c : cases) EXPECT_EQ(CharacterCount(c.text), c.characters) << c.text;
}

TEST(Utf8TextTest, ShortTextKeepsTwoHundredFiftyFiveCharactersAndNeverSplitsOne) {
  std::string polish;
  for (int i = 0; i < 150; ++i) polish += "\xC5\xBC";  // 150 letters, 300 bytes
  EXPECT_EQ(ShortText(polish), polish);

  std::string longer = std::string(254, 'a') + "\xE2\x82\xAC\xE2\x82\xAC";  // 256 characters
  const std::string cut = ShortText(longer);
  EXPECT_EQ(CharacterCount(cut), kMaxShortText);
  EXPECT_EQ(cut, std::string(254, 'a') + "\xE2\x82\xAC");
  EXPECT_TRUE(IsValidUtf8(cut));
}

TEST(Utf8TextTest, EscapesOnlyTextsThatAreNotUtf8) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"C:\\firmware\\\xC5\xBC.qfw", "C:\\firmware\\\xC5\xBC.qfw"},  // valid: as it is
      {"/tmp/\xFF\\x.qfw", "/tmp/\\xFF\\\\x.qfw"},   // the backslash is doubled as well
      {"\xC0\xAF", "\\xC0\\xAF"},                    // overlong "/"
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
      {"\xC5", "\\xC5"},                             // cut off at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapedUnlessUtf8(c.text), c.escaped) << c.text;
    EXPECT_TRUE(IsValidUtf8(EscapedUnlessUtf8(c.text)));
  }
}

}  // namespace
}  // namespace korvex::shell
