// What the window programs answer to --help: their command-line forms, the run options and
// the exit codes of an unattended run. The Qt window prints it; the Win32 window, which has
// no console, shows it in a box unless its output is redirected.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace korvex::view {

// True when the first parameter asks for the help text: "--help" or "-h" (as korvex-cli
// reads them). Give the parameters with the run options taken out.
bool AsksForHelp(std::span<const std::string> params);

// The help text of the window program called `program` ("korvex", "korvex.exe").
std::string WindowHelpText(std::string_view program);

}  // namespace korvex::view
