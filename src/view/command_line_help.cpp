/*
 * Builds the help text that the window programs give for --help, in one of two layouts. Each part
 * becomes a list of term and meaning entries: the usage forms, the FILE and PORT notes, the run
 * options and the exit codes. The run options are parsed out of the terminal help that
 * shell::RunOptionsHelp returns, so the two lists always agree. WindowHelpText either writes each
 * entry as one "term: meaning" line, or aligns the meanings of each list in a column and wraps
 * them within 90 characters through ColumnList and Wrapped.
 */
#include "view/command_line_help.h"

#include <cstddef>
#include <vector>

#include "shell/run_options.h"

namespace korvex::view {

namespace {

// One entry of a list: what is written (a form, an option, an exit code) and what it means.
struct Entry {
  std::string term;
  std::string meaning;
};

// Each form starts with the name the window was started under, so the usage lines match what the
// operator typed.
std::vector<Entry> Forms(std::string_view program) {
  const std::string p(program);
  return {
      {p, "start the window with the about text"},
      {p + " FILE", "start the window with the firmware file checked, ready for Program or Test"},
      {p + " FILE PORT [hasla komunikacji] [FSK=0x...]",
       "one unattended Program run that asks nothing; the program then ends with the run's "
       "exit code"},
      {p + " --help", "show this text"},
      {p + " --version", "show the program's version and the day it was built"},
  };
}

constexpr const char* kFile = "a SOLANTA firmware file (*.qfw).";
#ifdef _WIN32
constexpr const char* kPort = "a COM port number 1..255: 7 is COM7.";
#else
constexpr const char* kPort =
    "a COM port number 1..255 or a device path beginning with \"/\". COM n is the device named "
    "by the environment variable KORVEX_COM<n> when it is set, else /dev/ttyS<n-1>.";
#endif
constexpr const char* kRunLineOptions =
    "The options after FILE PORT are those of korvex-cli: \"hasla komunikacji\" resets the "
    "panel's communication codes at the end of the run; FSK=0xONLY, FSK=0xSKIP and FSK=0xHHLL "
    "choose how the ST program is handled.";
constexpr const char* kRunOptionsTitle =
    "Run options, anywhere on the line; an unknown option is shown in a box and the program "
    "ends without a run (exit code 0):";
constexpr const char* kExitCodesTitle = "Exit codes of an unattended run:";
const Entry kExitCodes[] = {
    {"0", "nothing was run (a port that is not valid, an FSK option out of range)"},
    {"1", "the firmware file is missing or is not a valid firmware file"},
    {"2", "the port cannot be opened or set to the bit rate"},
    {"3", "no connection with the panel's starter, or a starter request failed"},
    {"4", "the panel's starter is too old, or the ST program or starter update failed"},
    {"5", "success: the run ended normally and nothing was written to the panel"},
    {"6", "success: the run ended normally and the panel was written"},
};

// The run options as the terminal's help lists them ("--report FILE       write ..."),
// parted at the first run of blanks.
std::vector<Entry> RunOptions() {
  std::vector<Entry> entries;
  const std::string help = shell::RunOptionsHelp();
  // The last line needs no closing newline: a missing one makes lineEnd fall back to the end of
  // the text.
  for (std::size_t lineStart = 0; lineStart < help.size();) {
    std::size_t lineEnd = help.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = help.size();
    const std::string line = help.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    // The split is at the first two-blank gap after the first non-blank, so a single blank inside
    // a term such as "--report FILE" does not split it. Empty lines, all-blank lines and lines
    // without such a gap are skipped.
    const std::size_t start = line.find_first_not_of(' ');
    const std::size_t gap = line.find("  ", start);
    if (start == std::string::npos || gap == std::string::npos) continue;
    entries.push_back(
        {line.substr(start, gap - start), line.substr(line.find_first_not_of(' ', gap))});
  }
  return entries;
}

// Lines within this width; list entries' meanings start in their list's column.
constexpr std::size_t kWidth = 90;

// `text` broken into lines of at most `width - indent.size()` characters at blanks, each
// after `indent` except the first, which follows what is already on the line (`used`
// characters).
std::string Wrapped(const std::string& text, std::size_t used, const std::string& indent) {
  std::string result;
  std::size_t column = used;
  for (std::size_t wordStart = text.find_first_not_of(' '); wordStart != std::string::npos;
       wordStart = text.find_first_not_of(' ', wordStart)) {
    std::size_t wordEnd = text.find(' ', wordStart);
    if (wordEnd == std::string::npos) wordEnd = text.size();
    const std::string word = text.substr(wordStart, wordEnd - wordStart);
    wordStart = wordEnd;
    // A word moves to a new line only if something is already on this one. A word wider than the
    // line therefore stays whole and runs past the width rather than leaving an empty line.
    // Example: with used 26, column 88 and the word "exit", 88 + 1 + 4 = 93 > 90, so it starts a
    // new line after the indent.
    if (column > used && column + 1 + word.size() > kWidth) {
      result += "\n" + indent;
      column = indent.size();
    } else if (column > used) {
      result += ' ';
      ++column;
    }
    result += word;
    column += word.size();
  }
  return result;
}

std::string ColumnList(const std::vector<Entry>& entries, std::size_t column) {
  const std::string indent(column, ' ');
  std::string text;
  for (const Entry& entry : entries) {
    std::string line = "  " + entry.term;
    // A term too long to leave a blank before the column starts its meaning on the next line under
    // the column. Otherwise the term is padded to the column: at column 5, "  0" (3 characters, 3
    // + 1 ≤ 5) becomes "  0  ".
    if (line.size() + 1 > column) {
      line += "\n" + indent;
    } else {
      line.resize(column, ' ');
    }
    text += line + Wrapped(entry.meaning, column, indent) + "\n";
  }
  return text;
}

std::string ParagraphList(const std::vector<Entry>& entries) {
  std::string text;
  // No wrapping here: the message box breaks the lines itself.
  for (const Entry& entry : entries) text += entry.term + ": " + entry.meaning + "\n";
  return text;
}

}  // namespace

bool AsksForHelp(std::span<const std::string> params) {
  // Only the first parameter counts; a "--help" later on the line is not taken as a request.
  return !params.empty() && (params[0] == "--help" || params[0] == "-h");
}

std::string WindowHelpText(std::string_view program, HelpLayout layout) {
  // The exit-code table is copied into a vector so it passes through the same list writers as the
  // other lists.
  const std::vector<Entry> exitCodes(std::begin(kExitCodes), std::end(kExitCodes));
  if (layout == HelpLayout::kParagraphs) {
    return "Usage:\n" + ParagraphList(Forms(program)) + "\nFILE: " + kFile + "\nPORT: " + kPort +
           "\n\n" + kRunLineOptions + "\n\n" + kRunOptionsTitle + "\n" +
           ParagraphList(RunOptions()) + "\n" + kExitCodesTitle + "\n" + ParagraphList(exitCodes);
  }
  const std::string six(6, ' ');
  // The column for meanings is 26 for the forms, 22 for the run options and 5 for the exit codes.
  // The FILE and PORT notes continue at column 6, after their four-letter label and two blanks.
  return "Usage:\n" + ColumnList(Forms(program), 26) + "\nFILE  " + Wrapped(kFile, 6, six) +
         "\nPORT  " + Wrapped(kPort, 6, six) + "\n\n" + Wrapped(kRunLineOptions, 0, "") + "\n\n" +
         Wrapped(kRunOptionsTitle, 0, "") + "\n" + ColumnList(RunOptions(), 22) + "\n" +
         kExitCodesTitle + "\n" + ColumnList(exitCodes, 5);
}

}  // namespace korvex::view
