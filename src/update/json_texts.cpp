/*
 * Builds JSON strings that stay valid UTF-8, escaping any other text and recording which fields
 * were escaped.
 */
#include "update/json_texts.h"

#include "shell/utf8_text.h"

namespace korvex::update {

nlohmann::json JsonTexts::Text(const std::string& field, const std::string& text) {
  if (shell::IsValidUtf8(text)) return text;
  // The field is listed so that a reader knows to unescape its value.
  escapedFields_.push_back(field);
  return shell::EscapedUnlessUtf8(text);
}

void JsonTexts::NoteEscapes(nlohmann::json& document) const {
  if (escapedFields_.empty()) return;
  document["not_utf8"] = {
      {"fields", escapedFields_},
      {"how", "bytes that are not UTF-8 are written as \\xNN and each backslash as \\\\"}};
}

std::string JsonDocumentText(const nlohmann::json& document) {
  // Two-space indent; non-ASCII UTF-8 is kept as it is, and invalid UTF-8 becomes U+FFFD instead
  // of throwing.
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace korvex::update
