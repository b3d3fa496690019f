// A text the window program gives without opening its window (--version, --help). It has
// no console: the text goes to the standard output when that leads to a file or a pipe (a
// script or a fixture redirected it), and into a box otherwise.
#pragma once

#include <string>

namespace korvex::win {

void ShowProgramText(const std::string& text, const std::string& title);

}  // namespace korvex::win
