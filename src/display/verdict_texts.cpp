#include "display/verdict_texts.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "display/kv_status.h"

namespace korvex::display {

bool ShowStoppedVerdict(TKVStatus& panel) {
  if (panel.CurrentLine() == 0) return false;
  const std::string& status = panel.StatusText();
  const bool inProgress = panel.ShadedFromPercent().has_value();
  const bool noVerdict = status.find_first_not_of(' ') == std::string::npos;
  // A bold hint in the text colour or in green (the blinking connect hint) asks the operator
  // to act while the step goes on: it is no verdict either.
  const std::uint8_t attribute =
      panel.LineAt(panel.CurrentLine()).attributes[static_cast<std::size_t>(panel.Columns() - 1)];
  const bool hint = attribute == kAttrBold || attribute == kAttrBoldGreen;
  if (!inProgress && !noVerdict && !hint) return false;
  // A longer text at the line's end (the hint, with the two spaces before it that share its
  // colour) is blanked first, as the connect step does.
  if (status.size() > std::string(kVerdictStopped).size()) {
    panel.KVstatus(std::string(status.size() + 2, ' '), 0, kAttrPlain);
  }
  panel.KVstatus(kVerdictStopped, 0, kAttrBoldRed);
  return true;
}

}  // namespace korvex::display
