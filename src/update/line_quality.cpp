/*
 * Formats exchange counts as notes for the operator: the number of damaged replies and, when
 * needed, a remedy.
 */
#include "update/line_quality.h"

namespace korvex::update {

std::string GroupedNumber(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Commas go in from the right, so earlier positions don't move: 1234567 gets a comma at 4
  // ("1234,567"), then at 1 ("1,234,567").
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

std::vector<std::string> LineQualityNotes(const link::ExchangeCounts& exchanges,
                                          bool endedBeforeWriting) {
  std::vector<std::string> notes;
  if (exchanges.damaged == 0) return notes;
  notes.push_back("Line: " + GroupedNumber(exchanges.damaged) + " of " +
                  GroupedNumber(exchanges.attempts) + " replies damaged");
  // The remedy appears only when the run left the panel unwritten and some damage came at a fast
  // rate.
  if (endedBeforeWriting && exchanges.damagedAtFastRate > 0) {
    notes.push_back(GroupedNumber(exchanges.damagedAtFastRate) +
                    " replies arrived damaged at a fast rate and the panel was left as it was: "
                    "check the cable, or run again with \"Fast RS\" off (--no-fast-rs)");
  }
  return notes;
}

}  // namespace korvex::update
