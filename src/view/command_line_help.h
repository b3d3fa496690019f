// What the window programs answer to --help: their command-line forms, the run options and
// the exit codes of an unattended run. The Qt window prints it; the Win32 window, which has
// no console, writes it to a redirected output or shows it in a box, where a proportional
// font and the box's own line breaks call for paragraphs instead of columns.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace korvex::view {

// True when the first parameter asks for the help text: "--help" or "-h" (as korvex-cli
// reads them). Give the parameters with the run options taken out.
bool AsksForHelp(std::span<const std::string> params);

enum class HelpLayout {
  kColumns,     // for a terminal or a file: aligned columns, lines within 90 characters
  kParagraphs,  // for a message box: one paragraph per entry, its parts after ": "
};

// The help text of the window program called `program` ("korvex", "korvex.exe").
std::string WindowHelpText(std::string_view program, HelpLayout layout = HelpLayout::kColumns);

}  // namespace korvex::view
