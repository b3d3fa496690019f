// The verdicts at the right end of a status line: a step that went well, one that failed, and
// one that the operator stopped before it was done.
#pragma once

namespace korvex::display {

class TKVStatus;

inline constexpr const char* kVerdictOk = "   ok";
inline constexpr const char* kVerdictError = "ERROR";
inline constexpr const char* kVerdictStopped = "STOPPED";

// After the operator stopped an operation: the line in progress (one that shows a percentage,
// a bold hint to the operator, or nothing at its end) gets kVerdictStopped in bold red, so
// that a step left half done (a panel half written) shows at a glance. A line that already
// carries a verdict or a result keeps it.
// False when there was no such line.
bool ShowStoppedVerdict(TKVStatus& panel);

}  // namespace korvex::display
