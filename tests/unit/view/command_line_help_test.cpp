#include "view/command_line_help.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell/run_options.h"

namespace korvex::view {
namespace {

using Args = std::vector<std::string>;

TEST(AsksForHelp, OnlyAsTheFirstParameterAsTheTerminalReadsIt) {
  EXPECT_TRUE(AsksForHelp(Args{"--help"}));
  EXPECT_TRUE(AsksForHelp(Args{"-h"}));
  EXPECT_TRUE(AsksForHelp(Args{"--help", "fw.qfw"}));
  // A file and a port: "--help" in the place of the port is a port that is not valid.
  EXPECT_FALSE(AsksForHelp(Args{"fw.qfw", "--help"}));
  EXPECT_FALSE(AsksForHelp(Args{"help"}));
  EXPECT_FALSE(AsksForHelp(Args{}));
}

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(WindowHelpText, NamesEveryFormRunOptionAndExitCodeWithTheProgramsName) {
  for (const char* program : {"korvex", "korvex.exe"}) {
    const std::string help = WindowHelpText(program);
    const std::string name = std::string("  ") + program;
    for (const std::string form :
         {" FILE PORT [hasla komunikacji] [FSK=0x...]", " FILE ", " --help ", " --version "}) {
      EXPECT_NE(help.find(name + form), std::string::npos) << program << form;
    }
    // Every run option's line, as the terminal's help gives it.
    for (const std::string& option : Lines(shell::RunOptionsHelp())) {
      EXPECT_NE(help.find(option + "\n"), std::string::npos) << option;
    }
    for (int code = 0; code <= 6; ++code) {
      EXPECT_NE(help.find("\n  " + std::to_string(code) + "  "), std::string::npos) << code;
    }
    // The forms' descriptions start in one column, whatever the program's name.
    std::size_t column = 0;
    for (const std::string& line : Lines(help)) {
      for (const char* what :
           {"show this text", "show the program's version", "start the window"}) {
        const std::size_t at = line.find(what);
        if (at == std::string::npos) continue;
        if (column == 0) column = at;
        EXPECT_EQ(at, column) << program << ": " << line;
      }
    }
    EXPECT_GT(column, name.size()) << program;
  }
}

TEST(WindowHelpText, ForABoxEachEntryIsOneParagraphWithoutColumns) {
  const std::string help = WindowHelpText("korvex.exe", HelpLayout::kParagraphs);
  for (const std::string entry :
       {"\nkorvex.exe FILE PORT [hasla komunikacji] [FSK=0x...]: one unattended Program run that "
        "asks nothing; the program then ends with the run's exit code\n",
        "\n--report FILE: write a JSON report of the run to FILE\n",
        "\n6: success: the run ended normally and the panel was written\n"}) {
    EXPECT_NE(help.find(entry), std::string::npos) << entry;
  }
  // No line is indented or padded into a column: a box's font would tear those apart.
  for (const std::string& line : Lines(help)) {
    EXPECT_EQ(line.find("  "), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace korvex::view
