#include "shell/utf8_text.h"

#include <cstdint>
#include <cstdio>

namespace korvex::shell {

namespace {

// The length of the valid UTF-8 character at the start of `text`, or 0 when none starts there.
std::size_t ValidCharacterLength(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80;   // the second byte's range, narrowed against overlong forms,
  std::uint8_t high = 0xBF;  // surrogates and code points above U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// The length of the character at the start of `text`: a valid one, or one stray byte.
std::size_t CharacterLength(std::string_view text) {
  const std::size_t length = ValidCharacterLength(text);
  return length == 0 ? 1 : length;
}

}  // namespace

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += CharacterLength(text.substr(at))) ++count;
  return count;
}

std::string_view FirstCharacters(std::string_view text, std::size_t maxCharacters) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < maxCharacters; ++count) {
    at += CharacterLength(text.substr(at));
  }
  return text.substr(0, at);
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = ValidCharacterLength(text.substr(at));
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string EscapedUnlessUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string escaped;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = ValidCharacterLength(text.substr(at));
    if (length == 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X",
                    static_cast<unsigned>(static_cast<std::uint8_t>(text[at])));
      escaped += hex;
      ++at;
      continue;
    }
    if (text[at] == '\\') escaped += '\\';
    escaped.append(text.substr(at, length));
    at += length;
  }
  return escaped;
}

}  // namespace korvex::shell
