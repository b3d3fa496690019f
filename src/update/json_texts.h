// Texts from outside (file and port names, descriptions from a firmware file or a panel)
// as JSON strings. JSON must be UTF-8, but a name on a POSIX system may hold any bytes; such
// a text is written escaped (each backslash doubled, each stray byte as \xNN) and its field is
// listed, so that a reader knows which values to unescape and the document stays valid.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korvex::update {

class JsonTexts {
 public:
  // `text` as a JSON string; `field` names it ("file.path") in the list of escaped fields.
  nlohmann::json Text(const std::string& field, const std::string& text);

  // Adds the "not_utf8" member to `document` when any text had to be escaped.
  void NoteEscapes(nlohmann::json& document) const;

 private:
  std::vector<std::string> escapedFields_;
};

// The document as text; it never throws, whatever its strings hold.
std::string JsonDocumentText(const nlohmann::json& document);

}  // namespace korvex::update
