/*
 * Dispatches one parsed korvex-cli command to a handler that builds a fresh update::Application
 * over the shared terminal operator, clock and serial device, runs one operation on it, and turns
 * the outcome into the printed "Exit code N: meaning." line and the return value. Run stores the
 * command's options first, and OnFreshApplication copies them into each new application's session.
 * OnPanelAt adds the PORT operand check, a cleared status panel and the port preset on top of
 * OnFreshApplication. While an operation runs, a scoped stop handler turns the operator's stop
 * requests into the session's StopRequested flag. Finish prints the panel line still in progress
 * before the result line.
 */
#include "cli/cli_runner.h"

#include <functional>

#include "cli/port_list.h"
#include "firmware/open_file.h"
#include "link/tkvrs.h"
#include "shell/command_line.h"
#include "shell/session.h"
#include "update/application.h"

namespace korvex::cli {

namespace {

// Presets the port as the automatic mode does, so that no port dialog (which would probe
// every port of the machine) is needed; the faster rates are allowed unless --no-fast-rs
// keeps the link at 9600.
void PresetPort(update::Application& app, const std::string& port) {
  app.Link().KVRS().SetSelectedPort(port);
  // The fast-rate switch comes from the session's options, which OnFreshApplication copied from
  // the command before any operation runs.
  app.Link().SetFastRsEnabled(app.Session().Options.fastRs);
  app.Link().SetRateIndex(0);
}

// What Ctrl+C does while an operation of `app` runs: the window's Stop.
std::function<void()> StopRun(update::Application& app) {
  // The lambda holds `app` by reference; it stays valid because the StopHandlerScope that installs
  // it is declared after `app` in OnFreshApplication and is destroyed first.
  return [&app] { app.Session().StopRequested = true; };
}

}  // namespace

CliRunner::CliRunner(TerminalOperator& op, shell::Clock& clock, link::SerialDevice& device,
                     std::uint32_t randomSeed, std::FILE* err)
    : op_(op), clock_(clock), device_(device), seed_(randomSeed), err_(err) {}

void CliRunner::Complain(const std::string& text) {
  // Complaints carry the program name as a prefix and are flushed at once, so none waits in the
  // buffer of err_.
  std::fprintf(err_, "korvex-cli: %s\n", text.c_str());
  std::fflush(err_);
}

std::string CliRunner::EndingMeaning(const update::Application& app) const {
  switch (app.Ending()) {
    case update::OperationEnding::kStopped:
      return "stopped by the operator";
    case update::OperationEnding::kTimeLimit:
      // The limit comes from options_ stored by Run; with timeoutSeconds set to 30 the text reads
      // "the time limit of 30 s ran out", and with no limit given value_or prints 0.
      return "the time limit of " + std::to_string(options_.timeoutSeconds.value_or(0)) +
             " s ran out";
    case update::OperationEnding::kFileVersionRefused:
      return "nothing was compared or written: the file's version is outside the range "
             "1.00 - 1.24 that this tool programs";
    case update::OperationEnding::kPanelVersionRefused:
      return "nothing was written: the panel's program version is outside the range "
             "1.00 - 1.24 that this tool programs";
    case update::OperationEnding::kOnlySettingsWritten:
      return "success, the panel's settings were written, its program was not";
    case update::OperationEnding::kAsItsCode:
      break;
  }
  // kAsItsCode, and any ending the switch does not return for, falls back to the general meaning
  // of the application's exit code.
  return ExitCodeMeaning(app.ExitCode());
}

int CliRunner::FinishOperation(const update::Application& app) {
  return Finish(app.ExitCode(), EndingMeaning(app));
}

int CliRunner::Finish(int code, const std::string& meaning) {
  // The operator prints the panel line still in progress first, so the result line is always the
  // last line of an operation.
  op_.Finish();
  op_.PrintLine("Exit code " + std::to_string(code) + ": " +
                (meaning.empty() ? ExitCodeMeaning(code) : meaning) + ".");
  return code;
}

int CliRunner::Run(const CliCommand& command) {
  // Stored before dispatch because OnFreshApplication and EndingMeaning read options_ later.
  options_ = command.options;
  switch (command.kind) {
    case CliCommandKind::kHelp:
      std::fputs(HelpText().c_str(), stdout);
      // Help and usage errors return kExitNone without building an application, opening a port or
      // printing a result line.
      return shell::kExitNone;
    case CliCommandKind::kUsage:
      Complain(command.error + " (korvex-cli --help tells more)");
      return shell::kExitNone;
    case CliCommandKind::kTest:
      // The parser is relied on to supply as many operands as each kind needs; they are indexed
      // here without a size check.
      return RunTest(command.operands[0], command.operands[1]);
    case CliCommandKind::kRestart:
      return RunRestart(command.operands[0]);
    case CliCommandKind::kDump:
      return RunDump(command.operands[0], command.operands[1]);
    case CliCommandKind::kCheck:
      return RunCheck(command.operands[0]);
    case CliCommandKind::kPorts:
      return RunPorts();
    case CliCommandKind::kRun:
      break;
  }
  return RunCommandLine(command);
}

int CliRunner::OnFreshApplication(const Operation& operation) {
  // Each call builds a new Application, so no session state carries over from one operation to the
  // next.
  update::Application app(op_, clock_, device_, seed_);
  app.Session().Options = options_;
  // Removes the stop handler whether the operation returns or throws.
  const TerminalOperator::StopHandlerScope stopHandler(op_, StopRun(app));
  return operation(app);
}

int CliRunner::OnPanelAt(const std::string& port, const Operation& operation) {
  const std::optional<std::string> portName = PortOperand(port);
  // PortOperand has already complained; no application is built and no result line is printed for
  // this code.
  if (!portName) return shell::kExitPortFailed;
  return OnFreshApplication([&](update::Application& app) {
    // The status panel is initialised before the port preset, so the operation starts on an empty
    // panel.
    app.Session().Info1.KVinit();
    PresetPort(app, *portName);
    return operation(app);
  });
}

int CliRunner::RunCommandLine(const CliCommand& command) {
  // The start plan is derived from the operands before the application exists; its mode decides
  // below which complaint, if any, is printed.
  const shell::StartPlan plan = shell::PlanStart(command.operands);
  return OnFreshApplication([&](update::Application& app) {
    // With no file answer, the operator's file dialog prints "No firmware file given." and
    // cancels, so a run never waits for a choice.
    op_.SetFileAnswer(std::nullopt);
    const update::StartResult result = app.Start(plan);
    switch (plan.mode) {
      case shell::StartMode::kEndWithoutRun:
        Complain("the FSK option names a byte above 0x3F or not four hexadecimal digits: no run");
        break;
      case shell::StartMode::kInteractiveWithAbout:
        Complain("no run: give FILE PORT with " + PortKindsText() +
                 " (korvex-cli --help tells more)");
        break;
      case shell::StartMode::kInteractiveWithFile:
      case shell::StartMode::kUnattendedRun:
        break;
    }
    (void)result;  // the terminal never goes on interactively
    return FinishOperation(app);
  });
}

std::optional<std::string> CliRunner::PortOperand(const std::string& port) {
  std::optional<std::string> portName = shell::PortNameFromParameter(port);
  if (!portName) {
    // An operand that is not a port name may still be a COM port name; its number is rebuilt as
    // "COM" plus the number, so a parsed 3 gives "COM3".
    if (const auto number = shell::ComPortNumberOfName(port))
      portName = "COM" + std::to_string(*number);
  }
  if (!portName) Complain("not " + PortKindsText() + ": " + port);
  return portName;
}

int CliRunner::RunTest(const std::string& file, const std::string& port) {
  return OnPanelAt(port, [&](update::Application& app) {
    app.Session().FirmwareFileName = file;
    app.TestClick();
    return FinishOperation(app);
  });
}

int CliRunner::RunRestart(const std::string& port) {
  return OnPanelAt(port, [&](update::Application& app) {
    const update::RestartOutcome outcome = app.Restart();
    // The window's Restart leaves the exit code alone (but for a port that cannot be
    // opened); a script needs the outcome.
    if (app.ExitCode() != shell::kExitNone) return FinishOperation(app);
    switch (outcome) {
      case update::RestartOutcome::kRestarted:
        return Finish(shell::kExitNone, "the panel was restarted");
      case update::RestartOutcome::kStopped:
        // A stopped restart goes into the report as a lost connection; the result line then tells
        // a time-limit ending apart from an operator stop.
        app.WriteReport("restart", shell::kExitNoConnection);
        return Finish(shell::kExitNoConnection, app.Ending() == update::OperationEnding::kTimeLimit
                                                    ? EndingMeaning(app)
                                                    : "the restart was stopped");
      case update::RestartOutcome::kNoAnswer:
        app.WriteReport("restart", shell::kExitNoConnection);
        return Finish(shell::kExitNoConnection, "the panel's starter did not answer the restart");
      case update::RestartOutcome::kNoPort:
        break;
    }
    // Only kNoPort reaches here, and only with the exit code still kExitNone, since any other code
    // returned above; the result line gets the code's general meaning.
    return Finish(app.ExitCode());
  });
}

int CliRunner::RunDump(const std::string& port, const std::string& dir) {
  return OnPanelAt(port, [&](update::Application& app) {
    app.ReadOutClick(dir);
    // A successful read-out leaves kExitNothingWritten, because nothing was written to the panel;
    // that case gets a result line naming the target directory.
    if (app.ExitCode() == shell::kExitNothingWritten) {
      return Finish(app.ExitCode(), "the panel was read into " + dir);
    }
    return FinishOperation(app);
  });
}

int CliRunner::RunCheck(const std::string& file) {
  return OnFreshApplication([&](update::Application& app) {
    app.Session().Info1.KVinit();
    app.Session().FirmwareFileName = file;
    // Controls are disabled around OpenFile as during a window operation; false means the file
    // dialog appears only when the session has no file name.
    app.AllDisable();
    const bool accepted = firmware::OpenFile(app.Session(), app.Image(), false);
    app.AllEnable();
    // Every refusal, whether from a bad file or an unsupported version, maps to kExitBadFile here,
    // whatever exit code OpenFile set.
    return accepted ? Finish(shell::kExitNone, "the file is accepted")
                    : Finish(shell::kExitBadFile, "the file is not accepted");
  });
}

int CliRunner::RunPorts() {
  // The ports are listed through the same device the operations use; no result line follows.
  for (const std::string& line : PortListLines(device_.ListPorts())) op_.PrintLine(line);
  return shell::kExitNone;
}

}  // namespace korvex::cli
