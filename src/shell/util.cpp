/*
 * Implements the shared wrap-around arithmetic, bit test and number-to-text helpers; each works on
 * its arguments alone and keeps no state. The add and subtract routines widen or go through
 * unsigned types, so a result past the type's range wraps modulo 2^8, 2^16 or 2^32 instead of
 * overflowing.
 */
#include "shell/util.h"

#include "shell/utf8_text.h"

namespace korvex::shell {

// Sums are formed in a wider type and cut back to the variable's width, as documented.
void AddByte(std::uint8_t& x, std::uint8_t v) {
  x = static_cast<std::uint8_t>((x + v) % 256u);
}
void AddWord(std::uint16_t& x, std::uint16_t v) {
  x = static_cast<std::uint16_t>((x + v) % 65536u);
}
void AddLong(std::int32_t& x, std::int32_t v) {
  // Signed addition could overflow, which is undefined; unsigned addition wraps, so 0x7FFFFFFF + 1
  // comes back as the bit pattern 0x80000000.
  x = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(v));
}
void SubByte(std::uint8_t& x, std::uint8_t v) {
  // Adding 256 first keeps the difference non-negative: x = 3, v = 5 gives (3 + 256 - 5) % 256 =
  // 254.
  x = static_cast<std::uint8_t>((x + 256u - v) % 256u);
}
void SubWord(std::uint16_t& x, std::uint16_t v) {
  x = static_cast<std::uint16_t>((x + 65536u - v) % 65536u);
}
void SubLong(std::int32_t& x, std::int32_t v) {
  x = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(v));
}
void SubULong(std::uint32_t& x, std::uint32_t v) {
  x -= v;
}

bool BitSet(std::int32_t value, int bit) {
  // Bit numbers outside 0..31 give false instead of a shift by 32 or more, which would be
  // undefined.
  if (bit < 0 || bit > 31) return false;
  return ((static_cast<std::uint32_t>(value) >> bit) & 1u) != 0;
}

std::string NumText(std::int32_t value, int width) {
  std::string text = std::to_string(value);
  if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  }
  return text;
}

std::string HexText(std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Digits come off the low end and go in front: value 0x1234 with digits 2 gives "34", and digits
  // 0 or less give an empty text.
  for (int i = 0; i < digits; ++i) {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  }
  return text;
}

std::string ShortText(std::string text) {
  // FirstCharacters returns a view into text, so only its byte length is used, to cut the string
  // in place.
  text.resize(FirstCharacters(text, kMaxShortText).size());
  return text;
}

}  // namespace korvex::shell
