// A text the window program gives without opening its window (--version, --help). It has
// no console: the text goes to the standard output when that leads to a file or a pipe (a
// script or a fixture redirected it), and into a box otherwise.
#pragma once

#include <string>

namespace korvex::win {

// `boxText`, when given, is what the box shows instead (paragraphs rather than columns,
// which a box's proportional font and its own line breaks would tear apart).
void ShowProgramText(const std::string& text, const std::string& title,
                     const std::string& boxText = {});

}  // namespace korvex::win
