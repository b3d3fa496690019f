#include "display/verdict_texts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "display/kv_status.h"

namespace korvex::display {
namespace {

struct StopCase {
  const char* what;
  std::function<void(TKVStatus&)> before;  // what the panel shows when the stop comes
  bool marked;                             // the line then gets the stopped verdict
  std::string text;                        // the current line afterwards
};

// A line of the 34-column test panel: the caption, then the verdict at the right end.
std::string Line(const std::string& caption, const std::string& verdict) {
  return caption + std::string(34 - caption.size() - verdict.size(), ' ') + verdict;
}

TEST(StoppedVerdict, MarksOnlyALineLeftWithoutAVerdict) {
  const StopCase cases[] = {
      {"progress",
       [](TKVStatus& p) {
         p.KVadd("FLASH programming");
         p.KVprogress(42, 0, 1);
       },
       true, Line("FLASH programming", "STOPPED")},
      {"no verdict yet", [](TKVStatus& p) { p.KVadd("Restarting panel"); }, true,
       "Restarting panel           STOPPED"},
      {"verdict cleared by an empty status",
       [](TKVStatus& p) {
         p.KVadd("Verification");
         p.KVprogress(7, 0, 1);
         p.KVstatus("", 4, kAttrPlain);
       },
       true, Line("Verification", "STOPPED")},
      {"connect hint",
       [](TKVStatus& p) {
         p.KVadd("Connecting");
         p.KVstatus("Run Service mode", 0, kAttrBoldGreen);
       },
       true, Line("Connecting", "STOPPED")},
      {"result kept",
       [](TKVStatus& p) {
         p.KVadd("Panel type");
         p.KVstatus("SOLANTA 64", 0, kAttrPlain);
       },
       false, Line("Panel type", "SOLANTA 64")},
      {"ok kept",
       [](TKVStatus& p) {
         p.KVadd("FLASH erasing");
         p.KVstatus(kVerdictOk, 0, kAttrPlain);
       },
       false, Line("FLASH erasing", "ok")},
      {"error kept",
       [](TKVStatus& p) {
         p.KVadd("Settings conversion");
         p.KVstatus(kVerdictError, 0, kAttrBoldRed);
       },
       false, Line("Settings conversion", "ERROR")},
      {"nothing written", [](TKVStatus&) {}, false, ""},
  };
  for (const StopCase& c : cases) {
    TKVStatus panel("KORVEX");
    panel.KVinit(34, 3);
    c.before(panel);
    EXPECT_EQ(ShowStoppedVerdict(panel), c.marked) << c.what;
    const std::vector<std::string> lines = panel.Lines();
    EXPECT_EQ(lines.empty() ? "" : lines.back(), c.text) << c.what;
    if (!c.marked || panel.CurrentLine() == 0) continue;
    // The shading of the unfinished part goes: the line no longer claims to be under way.
    EXPECT_FALSE(panel.ShadedFromPercent().has_value()) << c.what;
    const TKVStatus::Line& line = panel.LineAt(panel.CurrentLine());
    for (int column = 0; column < panel.Columns(); ++column) {
      // "  STOPPED": the two spaces before a verdict take its attribute, as with "  ERROR".
      const bool verdictCell = column >= panel.Columns() - 9;
      EXPECT_EQ(line.attributes[static_cast<std::size_t>(column)],
                verdictCell ? kAttrBoldRed : kAttrPlain)
          << c.what << " column " << column;
    }
  }
}

}  // namespace
}  // namespace korvex::display
