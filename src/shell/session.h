// The state of the application shell that every operation shares: the operator and clock
// seams, the status panel, the exit code and the flags of the main window and command line.
// One instance per process (each test builds its own); nothing here is global.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "display/kv_status.h"
#include "shell/about.h"
#include "shell/clock.h"
#include "shell/operator.h"
#include "shell/run_options.h"
#include "shell/service_mode.h"

namespace korvex::shell {

inline constexpr const char* kApplicationTitle = "KORVEX";

// Exit codes of the process; an unattended run is judged by them alone.
enum ExitCodeValue : std::int32_t {
  kExitNone = 0,            // nothing set another code
  kExitBadFile = 1,         // firmware file missing or invalid
  kExitPortFailed = 2,      // the COM port cannot be opened or set
  kExitNoConnection = 3,    // the starter cannot be reached or a request failed
  kExitUpdateFailed = 4,    // starter too old, ST update failed, or starter update failed
  kExitNothingWritten = 5,  // run ended normally, nothing written
  kExitWritten = 6,         // run ended normally, something was written
};

// Success is 5 or 6 only; every other code is a failure or no run.
inline bool IsSuccess(std::int32_t exitCode) {
  return exitCode == kExitNothingWritten || exitCode == kExitWritten;
}

// A version outside the range of this tool: the firmware file's or the panel's program's.
enum class VersionRangeStop { kNone, kFile, kPanel };

class Session {
 public:
  Session(Operator& op, Clock& clock, std::uint32_t randomSeed)
      : op_(op), clock_(clock), random_(randomSeed), Info1(kWindowCaption) {
    Info1.SetListener(&op_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Operator& Op() { return op_; }
  Clock& Time() { return clock_; }
  // A random integer 0..n-1 (retry delays, the link token).
  int Random(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  // Shows a message box through the operator.
  bool ShowMessageBox(const std::string& text, MessageKind kind, bool okOnly) {
    return op_.ShowMessageBox(text, kind, okOnly);
  }
  // Lets the front end handle its messages, then stops the operation as Stop does once its
  // time limit (Options.timeoutSeconds) has passed.
  void ProcessMessages() {
    op_.ProcessMessages();
    CheckTimeLimit();
  }

  // An operation starts: its time limit counts from now.
  void StartOperationClock() {
    operationStartMs_ = clock_.TickMs();
    TimedOut = false;
  }

  // What is left of the operation's time limit, counted from StartOperationClock; nullopt
  // without a limit. A front end closes a box that would outlive it.
  std::optional<std::uint32_t> TimeLimitLeftMs() {
    if (!Options.timeoutSeconds) return std::nullopt;
    const std::uint64_t limitMs = std::uint64_t{*Options.timeoutSeconds} * 1000;
    const std::uint64_t elapsed = clock_.TickMs() - operationStartMs_;
    return static_cast<std::uint32_t>(elapsed >= limitMs ? 0 : limitMs - elapsed);
  }

  // The service test mode (decided once per session) and its log.
  bool ServiceTestMode() { return Service.ServiceTestMode(); }
  void WriteLog(std::string_view message) { Service.WriteLog(message); }

 private:
  Operator& op_;
  Clock& clock_;
  std::mt19937 random_;
  std::uint32_t operationStartMs_ = 0;

  void CheckTimeLimit() {
    if (!Options.timeoutSeconds) return;
    const std::uint64_t limitMs = std::uint64_t{*Options.timeoutSeconds} * 1000;
    if (TimedOut || clock_.TickMs() - operationStartMs_ >= limitMs) {
      TimedOut = true;
      StopRequested = true;
    }
  }

 public:
  display::TKVStatus Info1;  // the status panel
  std::int32_t ExitCode = kExitNone;
  std::string FirmwareFileName;

  // Main window flags.
  bool StopRequested = false;
  bool TimedOut = false;  // the operation ran past its time limit and was stopped
  bool ProgramMode = false;
  bool PortReady = false;
  bool StForceKey = false;
  bool StKeepKey = false;
  // Which version, if any, was outside the range this tool programs and ended the operation
  // before anything was compared or written; cleared when an operation starts.
  VersionRangeStop VersionStop = VersionRangeStop::kNone;

  // Command-line flags of the unattended mode.
  bool CommCodesResetRequested = false;
  bool StOnlyRequested = false;
  bool StSkipRequested = false;
  bool FskGiven = false;
  std::uint8_t FskPlus = 0;
  std::uint8_t FskMinus = 0;

  // The "--" options of the command line (or the window's menu).
  RunOptions Options;

  // The latency timer of the port's USB adapter when the system names one, and whether the
  // operator has been told that it is slow.
  std::optional<int> AdapterLatencyMs;
  bool AdapterLatencyNoted = false;
  // The operator was told that a raw TCP port keeps the link at 9600 bit/s.
  bool FixedRateNoted = false;

  // Service test mode and log; tests replace it to pin the paths and the date.
  ServiceMode Service;
};

}  // namespace korvex::shell
