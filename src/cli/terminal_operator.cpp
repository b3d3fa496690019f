/*
 * Implements the terminal front end's operator. Status panel changes are held as a pending line,
 * which is printed for good when the panel moves to another line or is cleared. On a live terminal
 * the pending line is also redrawn in place, with a progress bar, the wait marker and times. Every
 * permanent output flushes the pending line, clears the live line, writes, and then redraws the
 * live line, so live and permanent text never interleave. printedText_ records a pending line
 * printed early, before a message, so that Finish does not print it twice. The first stop poll
 * that reports true prints a notice, and every later message-processing point calls the stop
 * handler.
 */
#include "cli/terminal_operator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cli/terminal.h"

namespace korvex::cli {

namespace {

// These are ANSI escape sequences for bold red, bold green, bold and attribute reset; kClearLine
// returns to column 0 and erases to the line's end.
constexpr const char* kRed = "\033[1;31m";
constexpr const char* kGreen = "\033[1;32m";
constexpr const char* kBold = "\033[1m";
constexpr const char* kReset = "\033[0m";
constexpr const char* kClearLine = "\r\033[K";
// The number of cells in the progress bar that DrawLive draws.
constexpr int kBarWidth = 24;
// Continuation lines of a message are indented under its text.
constexpr const char* kContinuationIndent = "    ";

std::string TrimmedRight(std::string text) {
  // For an empty or all-space text find_last_not_of gives npos, and npos + 1 wraps to 0, so the
  // whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Only the three bold attributes get a colour; any other attribute yields nullptr, which
// PrintPanelLine writes as a reset.
const char* ColourOf(std::uint8_t attribute) {
  switch (attribute) {
    case display::kAttrBoldRed:
      return kRed;
    case display::kAttrBoldGreen:
      return kGreen;
    case display::kAttrBold:
      return kBold;
    default:
      return nullptr;
  }
}

const char* LabelOf(shell::MessageKind kind) {
  switch (kind) {
    case shell::MessageKind::kError:
      return "ERROR";
    case shell::MessageKind::kInformation:
      return "INFO";
    case shell::MessageKind::kWarning:
      return "WARNING";
    case shell::MessageKind::kConfirmation:
      break;
  }
  // kConfirmation, and any value outside the listed enumerators, is labelled QUESTION.
  return "QUESTION";
}

// A message box text on printed lines: carriage returns and line feeds both break the
// line, an empty row stays empty, and every row after the first is indented.
std::string MessageLines(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // For example, "a\r\n\r\nb" becomes "a\n\n    b": the first break is followed by another
      // break, so it gets no indent and the empty row stays empty. A trailing break gets no indent
      // either.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;  // CR LF is one break
      result += '\n';
      if (i + 1 < text.size() && text[i + 1] != '\r' && text[i + 1] != '\n')
        result += kContinuationIndent;
    } else {
      result += c;
    }
  }
  return result;
}

}  // namespace

OutputStyle StyleFor(std::FILE* out) {
  OutputStyle style;
  const TerminalTraits terminal = PrepareTerminal(out);
  // Without escape sequences the line in progress cannot be redrawn: plain lines, as piped.
  if (!terminal.isTerminal || !terminal.takesEscapes) return style;
  style.live = true;
  const char* term = std::getenv("TERM");
  const char* noColour = std::getenv("NO_COLOR");
  // Colour stays on unless TERM is exactly "dumb" or NO_COLOR has a non-empty value; an unset TERM
  // still gets colour.
  style.colour = (term == nullptr || std::strcmp(term, "dumb") != 0) &&
                 (noColour == nullptr || noColour[0] == '\0');
  // A width of 0 or 1 turns off the cutting of live lines in DrawLive.
  style.width = terminal.width;
  return style;
}

bool AnswerFor(const std::string& question) {
  // Only a question ending in "Cancel operation ?" gets No; every other question, including one
  // with that text in its middle, gets Yes.
  return !EndsWith(question, kCancelQuestionEnd);
}

TerminalOperator::TerminalOperator(std::FILE* out, OutputStyle style) : out_(out), style_(style) {}

void TerminalOperator::Write(const std::string& text) {
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
}

void TerminalOperator::ProcessMessages() {
  // pollStop_ is called on every pass, but the notice is printed only for the first stop.
  if (pollStop_ && pollStop_() && !stopAsked_) {
    stopAsked_ = true;
    FlushPending();
    ClearLive();
    Write("Stop requested.\n");
  }
  // Once a stop has been asked, the handler runs on every later call rather than once, so the
  // session's flag is set again after an operation clears it.
  if (stopAsked_ && onStop_) onStop_();
}

bool TerminalOperator::ShowMessageBox(const std::string& text, shell::MessageKind kind,
                                      bool okOnly) {
  FlushPending();
  ClearLive();
  // An okOnly box always returns false; a question's answer depends on its text alone.
  const bool answer = !okOnly && AnswerFor(text);
  std::string line = std::string(LabelOf(kind)) + ": " + MessageLines(text);
  if (!okOnly) line += std::string(" -> ") + (answer ? "Yes" : "No");
  Write(line + "\n");
  DrawLive();
  return answer;
}

void TerminalOperator::ShowNotice(const std::string& text) {
  FlushPending();
  ClearLive();
  Write("INFO: " + MessageLines(text) + "\n");
  DrawLive();
}

std::optional<std::string> TerminalOperator::ChooseFirmwareFile(const std::string&) {
  if (!fileAnswer_) PrintLine("No firmware file given.");
  return fileAnswer_;
}

std::optional<shell::PortChoice> TerminalOperator::ChoosePort(shell::PortDialogState&,
                                                              const shell::PortRescan&) {
  if (!portAnswer_) {
    PrintLine("No port given.");
    return std::nullopt;
  }
  // The faster rates are allowed, as in the unattended run.
  return shell::PortChoice{*portAnswer_, true};
}

void TerminalOperator::ShowDescription(const std::string& text) {
  // OpenFile sends an empty description to clear it; nothing is printed for that.
  if (text.empty()) return;
  PrintLine("Firmware: " + text);
}

void TerminalOperator::ShowWaitDialog(bool visible) {
  waitShown_ = visible;
  DrawLive();
}

void TerminalOperator::ShowProgressTime(const std::optional<shell::ProgressTime>& time) {
  time_ = time;
  // A line's time comes just before the change of the line it belongs to, which draws it;
  // the wait's countdown has no such change.
  if (waitShown_ || (time && time->wait)) DrawLive();
}

void TerminalOperator::StatusPanelChanged(const display::TKVStatus& panel) {
  // CurrentLine 0 means the panel was cleared: the pending line is printed and forgotten.
  if (panel.CurrentLine() == 0) {  // cleared: what was in progress is complete
    Finish();
    return;
  }
  // A different serial means the panel moved to another line, so the old pending line is completed
  // before it is replaced. The same serial only updates the text and the percentage.
  if (pendingValid_ && panel.LineSerial() != pendingSerial_) Finish();
  pendingValid_ = true;
  pendingSerial_ = panel.LineSerial();
  pending_ = panel.LineAt(panel.CurrentLine());
  pendingPercent_ = panel.ShadedFromPercent();
  DrawLive();
}

void TerminalOperator::Finish() {
  if (!pendingValid_) return;
  ClearLive();
  // The line is printed unless FlushPending already printed this exact text; an empty printedText_
  // means nothing was printed early, so the line is printed even when it is blank.
  if (TrimmedRight(pending_.text) != printedText_ || printedText_.empty())
    PrintPanelLine(pending_.text, pending_.attributes.data());
  pendingValid_ = false;
  pendingPercent_.reset();
  printedText_.clear();
}

void TerminalOperator::FlushPending() {
  if (!pendingValid_) return;
  const std::string shown = TrimmedRight(pending_.text);
  // Blank lines and texts already printed are skipped; a text that changed since the early print
  // is printed again, and printedText_ follows it.
  if (shown.empty() || shown == printedText_) return;
  ClearLive();
  PrintPanelLine(pending_.text, pending_.attributes.data());
  printedText_ = shown;
}

void TerminalOperator::PrintLine(const std::string& text) {
  FlushPending();
  ClearLive();
  Write(text + "\n");
  DrawLive();
}

void TerminalOperator::PrintPanelLine(const std::string& text, const std::uint8_t* attributes) {
  const std::string shown = TrimmedRight(text);
  std::string line;
  const char* current = nullptr;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Without colour every character gets a null colour, so no escape sequence is written.
    // attributes must hold at least one entry per shown character.
    const char* colour = style_.colour ? ColourOf(attributes[i]) : nullptr;
    if (colour != current) {
      // A change back to no colour writes kReset; for example, bold-red, bold-red, plain gives the
      // red sequence, two characters, a reset and one character.
      line += colour != nullptr ? colour : kReset;
      current = colour;
    }
    line += shown[i];
  }
  if (current != nullptr) line += kReset;
  Write(line + "\n");
}

void TerminalOperator::DrawLive() {
  if (!style_.live) return;
  std::string shown = pendingValid_ ? TrimmedRight(pending_.text) : std::string();
  // A pending line already printed early is not shown live again, unless the wait marker is being
  // drawn.
  if (shown == printedText_ && !waitShown_) shown.clear();
  if (pendingPercent_) {
    // The percentage at the line's end becomes a bar followed by the percentage.
    const std::string tail = std::to_string(*pendingPercent_) + "%";
    if (EndsWith(shown, tail)) shown = TrimmedRight(shown.substr(0, shown.size() - tail.size()));
    // For example, percent 50 and text "Writing 50%": the tail "50%" is cut and filled = 50*24/100
    // = 12, giving "Writing [############............] 50%".
    const int filled = *pendingPercent_ * kBarWidth / 100;
    shown += " [" + std::string(static_cast<std::size_t>(filled), '#') +
             std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " + tail;
  }
  // The line's time is added only next to a percentage; a wait's time goes after the "Wait..."
  // marker instead.
  if (pendingPercent_ && time_ && !time_->wait) {
    shown += "  " + shell::ProgressTimeText(*time_);
  }
  if (waitShown_) {
    shown += (shown.empty() ? "" : "   ") + std::string("Wait...");
    if (time_ && time_->wait) shown += " " + shell::ProgressTimeText(*time_);
  }
  if (shown.empty()) {
    ClearLive();
    return;
  }
  // The line is cut to width-1 characters so that it never fills the last column; a width of 80
  // allows 79 characters.
  if (style_.width > 1 && shown.size() >= static_cast<std::size_t>(style_.width))
    shown.resize(static_cast<std::size_t>(style_.width - 1));
  // Each redraw first returns to column 0 and erases, so it replaces the previous live text.
  Write(kClearLine + shown);
  liveShown_ = true;
}

void TerminalOperator::ClearLive() {
  // liveShown_ is set only by DrawLive on a live style, so piped output never receives this
  // sequence.
  if (!liveShown_) return;
  Write(kClearLine);
  liveShown_ = false;
}

}  // namespace korvex::cli
