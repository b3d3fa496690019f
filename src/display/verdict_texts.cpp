#include "display/verdict_texts.h"

#include "display/kv_status.h"

namespace korvex::display {

bool ShowStoppedVerdict(TKVStatus& panel) {
  if (panel.CurrentLine() == 0) return false;
  const std::string& status = panel.StatusText();
  const bool inProgress = panel.ShadedFromPercent().has_value();
  const bool noVerdict = status.find_first_not_of(' ') == std::string::npos;
  if (!inProgress && !noVerdict) return false;
  panel.KVstatus(kVerdictStopped, 0, kAttrBoldRed);
  return true;
}

}  // namespace korvex::display
