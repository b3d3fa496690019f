#include "view/command_line_help.h"

#include <cstddef>

#include "shell/run_options.h"

namespace korvex::view {

namespace {

// Each form of the command line after the program's name, with what it does (its
// continuation lines start with '\n').
struct Form {
  const char* parameters;
  const char* description;
};
constexpr Form kForms[] = {
    {"", "start the window with the about text"},
    {" FILE", "start the window with the firmware file checked, ready for\nProgram or Test"},
    {" FILE PORT [hasla komunikacji] [FSK=0x...]",
     "one unattended Program run that asks nothing; the program then\nends with the run's exit "
     "code"},
    {" --help", "show this text"},
    {" --version", "show the program's version and the day it was built"},
};
// The descriptions start in this column.
constexpr std::size_t kDescriptionColumn = 26;

std::string FormsText(std::string_view program) {
  const std::string indent(kDescriptionColumn, ' ');
  std::string text = "Usage:\n";
  for (const Form& form : kForms) {
    std::string line = "  " + std::string(program) + form.parameters;
    if (line.size() < kDescriptionColumn) {
      line.resize(kDescriptionColumn, ' ');
    } else {
      line += "\n" + indent;
    }
    for (const char* c = form.description; *c != '\0'; ++c) {
      line += *c;
      if (*c == '\n') line += indent;
    }
    text += line + "\n";
  }
  text += "\nFILE  a SOLANTA firmware file (*.qfw).\n";
  return text;
}

#ifdef _WIN32
constexpr const char* kPort = R"(PORT  a COM port number 1..255: 7 is COM7.
)";
#else
constexpr const char* kPort =
    R"(PORT  a COM port number 1..255 or a device path beginning with "/". COM n is the
      device named by the environment variable KORVEX_COM<n> when it is set, else
      /dev/ttyS<n-1>.
)";
#endif

constexpr const char* kOptionsAndCodes = R"(
The options after FILE PORT are those of korvex-cli: "hasla komunikacji" resets the
panel's communication codes at the end of the run; FSK=0xONLY, FSK=0xSKIP and FSK=0xHHLL
choose how the ST program is handled.

Run options, anywhere on the line; an unknown option is shown in a box and the program
ends without a run (exit code 0):
%O%
Exit codes of an unattended run:
  0  nothing was run (a port that is not valid, an FSK option out of range)
  1  the firmware file is missing or is not a valid firmware file
  2  the port cannot be opened or set to the bit rate
  3  no connection with the panel's starter, or a starter request failed
  4  the panel's starter is too old, or the ST program or starter update failed
  5  success: the run ended normally and nothing was written to the panel
  6  success: the run ended normally and the panel was written
)";

std::string Replaced(std::string text, std::string_view mark, std::string_view by) {
  const std::size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), by);
  return text;
}

}  // namespace

bool AsksForHelp(std::span<const std::string> params) {
  return !params.empty() && (params[0] == "--help" || params[0] == "-h");
}

std::string WindowHelpText(std::string_view program) {
  std::string text = FormsText(program);
  text += kPort;
  text += Replaced(kOptionsAndCodes, "%O%", shell::RunOptionsHelp());
  return text;
}

}  // namespace korvex::view
