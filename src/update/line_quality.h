// What an operation's exchanges say about the line, for the operator: how many replies came
// back damaged and, when damage at a fast rate ended a run before it wrote anything, what to
// do about it.
#pragma once

#include <string>
#include <vector>

#include "link/link.h"

namespace korvex::update {

// "Line: 37 of 2,301 replies damaged" (nothing when no reply was damaged), followed by the
// remedy when `endedBeforeWriting` and damage came at 57600 or 115200 bit/s.
std::vector<std::string> LineQualityNotes(const link::ExchangeCounts& exchanges,
                                          bool endedBeforeWriting);

// 2301 as "2,301".
std::string GroupedNumber(std::uint64_t value);

}  // namespace korvex::update
