// Texts as UTF-8 byte strings: their length in characters, a cut that never splits a
// character, and a form of any byte string that is valid UTF-8 (for JSON). A name on a POSIX
// system may hold any bytes; those that do not form UTF-8 count as one character each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvex::shell {

// The number of characters in `text`.
std::size_t CharacterCount(std::string_view text);

// The first `maxCharacters` characters of `text` (all of it when shorter).
std::string_view FirstCharacters(std::string_view text, std::size_t maxCharacters);

// True when `text` is valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// `text` itself when it is valid UTF-8; otherwise a form that is, and that keeps every byte
// recoverable: each backslash doubled and each byte outside a valid character as \xNN.
std::string EscapedUnlessUtf8(std::string_view text);

}  // namespace korvex::shell
