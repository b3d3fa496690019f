/*
 * Runs every operation inside one bracket. AllDisable (through Lock) locks the controls, clears
 * the stop flag and the version stop, and restarts the time limit, the phase recorder and the link
 * and write counters. The operation then runs on the shared Context. EndOperation closes the
 * phases, writes the report and shows the line quality notes, and AllEnable unlocks the controls
 * and forgets a failed port. Start dispatches the command-line plan to one of these paths. Ending
 * reads the session flags and the starter's write counts to explain an outcome that the exit code
 * alone does not.
 */
#include "update/application.h"

#include "display/verdict_texts.h"
#include "firmware/open_file.h"
#include "shell/about.h"
#include "shell/file_names.h"
#include "update/line_quality.h"
#include "update/panel_readout.h"
#include "update/programming_run.h"
#include "update/run_phases.h"

namespace korvex::update {

namespace {

// Key codes as KeyPress receives them: carriage return for Enter, and the control characters of
// Ctrl+S and Esc.
constexpr char kEnterKey = 13;
constexpr char kCtrlSKey = 19;
constexpr char kEscKey = 27;
constexpr const char* kAbortQuestion = "Abort ?";

}  // namespace

// Members are built in their declaration order, not this list's: session_ comes first, and image_
// is default-built before context_, which is given session_, image_, link_ and starter_.
Application::Application(shell::Operator& op, shell::Clock& clock, link::SerialDevice& device,
                         std::uint32_t randomSeed)
    : session_(op, clock, randomSeed),
      linkHost_(session_),
      timeReporter_(clock, op),
      recorder_(clock, timeReporter_),
      link_(linkHost_, device),
      starter_(link_),
      // Stands for this instance in every link token it makes.
      context_(session_, image_, link_, starter_, static_cast<std::uint8_t>(session_.Random(256))) {
  // Every status line also becomes a phase of the run report.
  session_.Info1.SetListener(&recorder_);
}

StartResult Application::Start(const shell::StartPlan& plan) {
  session_.Info1.KVinit();
  shell::ApplyStartPlan(plan, session_);
  // --no-fast-rs: the port dialog starts with "Fast RS" unticked; the operator's tick is
  // what counts once the dialog is confirmed.
  if (!session_.Options.fastRs) link_.FormFlashRS().SetFastRs(false);
  switch (plan.mode) {
    case shell::StartMode::kInteractiveWithFile:
      AllDisable();
      firmware::OpenFile(session_, image_, false);
      // A stop during the file check is shown as a stopped verdict before the controls are
      // unlocked.
      if (session_.StopRequested) display::ShowStoppedVerdict(session_.Info1);
      AllEnable();
      return StartResult::kInteractive;
    case shell::StartMode::kUnattendedRun:
      // The port is given: no port dialog. The run may go up to the faster bit rates unless
      // --no-fast-rs keeps it at 9600.
      link_.KVRS().SetSelectedPort(plan.portName);
      AllDisable();
      link_.SetFastRsEnabled(session_.Options.fastRs);
      session_.ProgramMode = true;
      session_.FirmwareFileName = plan.fileName;
      // When the report target or the back-up folder fails its check, the panel is never touched
      // and EndOperation is skipped, so no report is written.
      if (OutputsReady(plan.fileName, BackupDir())) {
        SOLANTAuniversal(context_, true);
        EndOperation("program");
      }
      // This path unlocks by hand instead of calling AllEnable: it closes the port and clears the
      // running flags, but skips AllEnable's message handling and port reset, because the process
      // ends with kEnd.
      link_.KVRS().RSdone();
      operationRunning_ = false;
      stopActive_ = false;
      session_.Op().SetOperationRunning(false, false);
      return StartResult::kEnd;
    case shell::StartMode::kInteractiveWithAbout:
      Lock(false);  // nothing to stop while the about box is up
      AboutClick();
      AllEnable();
      return StartResult::kInteractive;
    case shell::StartMode::kEndWithoutRun:
      break;
  }
  // kEndWithoutRun breaks out of the switch to reach this line.
  return StartResult::kEnd;
}

void Application::AllDisable() {
  Lock(true);
}

// ProcessMessages runs before the flags are cleared. A Stop it delivers sets StopRequested, and so
// does a time limit still counting from the last operation; the next line clears it.
// StartOperationClock then restarts the limit and clears TimedOut.
void Application::Lock(bool stopActive) {
  operationRunning_ = true;
  stopActive_ = stopActive;
  session_.Op().SetOperationRunning(true, stopActive);
  session_.ProcessMessages();
  session_.StopRequested = false;
  session_.VersionStop = shell::VersionRangeStop::kNone;
  session_.StartOperationClock();
  // Every counter that Ending and EndOperation read is reset here, so they describe this operation
  // alone.
  recorder_.Start();
  link_.ResetExchanges();
  starter_.ResetWrites();
  context_.StWritingBegan = false;
  context_.StarterWritingBegan = false;
}

void Application::EndOperation(const std::string& operation) {
  // A run that still completed (a stop during the restart wait) has nothing left unfinished.
  if (session_.StopRequested && !shell::IsSuccess(session_.ExitCode))
    display::ShowStoppedVerdict(session_.Info1);
  recorder_.Finish();
  WriteReport(operation, session_.ExitCode);
  const link::WriteCounts& writes = starter_.Writes();
  // Erases, pages and settings writes count as writing too, not just the run's own RunWrote flag.
  const bool wroteNothing = !context_.RunWrote && writes.sectorsErased == 0 &&
                            writes.pagesProgrammed == 0 && writes.settingsWrites == 0;
  // A lost line is a connection failure that no stop caused; LineQualityNotes gets true only when,
  // in addition, nothing was written.
  const bool lostTheLine = session_.ExitCode == shell::kExitNoConnection && !session_.StopRequested;
  for (const std::string& note : LineQualityNotes(link_.Exchanges(), wroteNothing && lostTheLine)) {
    session_.Op().ShowNotice(note);
  }
}

void Application::WriteReport(const std::string& operation, std::int32_t exitCode) {
  const std::string& path = session_.Options.reportFile;
  // When no report file is named, nothing is built or written.
  if (path.empty()) return;
  // The given code sits in session_.ExitCode only while RunReportJson builds the text. The kept
  // code is restored before the write, so a front end passing 3 after a run that set 6 gets a
  // report with 3 while ExitCode() stays 6.
  const std::int32_t kept = session_.ExitCode;
  session_.ExitCode = exitCode;
  const std::string json = RunReportJson(context_, operation, recorder_.Phases());
  session_.ExitCode = kept;
  std::string error;
  if (!WriteRunReport(path, json, session_.FirmwareFileName, error)) {
    session_.Op().ShowFailure(error);
  }
}

bool Application::OutputsReady(const std::string& firmwareFile,
                               const std::optional<std::filesystem::path>& readoutDir) {
  std::string error;
  // The read-out folder is prepared only after the report target passes, and only when a folder is
  // given; the first failing check leaves its text in error.
  const bool ready = CheckReportTarget(session_.Options.reportFile, firmwareFile, error) &&
                     (!readoutDir || PrepareReadoutFolder(*readoutDir, error));
  if (!ready) session_.Op().ShowFailure(error);
  return ready;
}

std::optional<std::filesystem::path> Application::BackupDir() const {
  // Only a Program run with a named back-up folder gets one; a Test run gets nullopt even when the
  // option is set.
  if (!session_.ProgramMode || session_.Options.backupDir.empty()) return std::nullopt;
  return shell::PathFromUtf8(session_.Options.backupDir);
}

// The checks run in order of priority. A time limit comes before a plain stop, because a timeout
// also sets StopRequested, and both count only when the code is not a success. A version refusal
// comes next. Last is a code 5 run whose counts show writing: for example, code 5 with
// settingsWrites 2 gives kOnlySettingsWritten.
OperationEnding Application::Ending() const {
  const std::int32_t code = session_.ExitCode;
  const bool succeeded = shell::IsSuccess(code);
  if (session_.TimedOut && !succeeded) return OperationEnding::kTimeLimit;
  if (session_.StopRequested && !succeeded) return OperationEnding::kStopped;
  switch (session_.VersionStop) {
    case shell::VersionRangeStop::kFile:
      return OperationEnding::kFileVersionRefused;
    case shell::VersionRangeStop::kPanel:
      return OperationEnding::kPanelVersionRefused;
    case shell::VersionRangeStop::kNone:
      break;
  }
  const link::WriteCounts& writes = starter_.Writes();
  const bool wroteSomething =
      writes.sectorsErased != 0 || writes.pagesProgrammed != 0 || writes.settingsWrites != 0;
  if (code == shell::kExitNothingWritten && wroteSomething) {
    return OperationEnding::kOnlySettingsWritten;
  }
  return OperationEnding::kAsItsCode;
}

void Application::AllEnable() {
  operationRunning_ = false;
  stopActive_ = false;
  session_.Op().SetOperationRunning(false, false);
  session_.ProcessMessages();
  // The next operation asks for a port again after a failed port or a stop.
  if (!session_.PortReady || session_.StopRequested) {
    link_.KVRS().SelectNoPort();
    link_.KVRS().SetSelectedPort("");
  }
  // The selected port is shown on the status bar with a leading space.
  session_.Op().SetStatusBarPort(" " + link_.KVRS().SelectedPort());
}

void Application::OpenClick() {
  AllDisable();
  firmware::OpenFile(session_, image_, true);
  if (session_.StopRequested) display::ShowStoppedVerdict(session_.Info1);
  AllEnable();
}

void Application::RunProgramming(bool programMode) {
  AllDisable();
  // ProgramMode must be set before OutputsReady, because BackupDir reads it: a Test run asks for
  // no back-up folder.
  session_.ProgramMode = programMode;
  if (OutputsReady(session_.FirmwareFileName, BackupDir())) {
    SOLANTAuniversal(context_, false);
    EndOperation(programMode ? "program" : "test");
    // The port is closed only when the run went ahead; after a failed output check, AllEnable
    // follows at once.
    link_.KVRS().RSdone();
  }
  AllEnable();
}

void Application::ProgramClick() {
  RunProgramming(true);
}

void Application::TestClick() {
  RunProgramming(false);
}

void Application::RestartClick() {
  (void)Restart();
}

RestartOutcome Application::Restart() {
  AllDisable();
  // A restart writes no read-out, so only the report target is checked, with no firmware file for
  // the report to keep off.
  if (!OutputsReady("", std::nullopt)) {
    AllEnable();
    return RestartOutcome::kNoPort;
  }
  const RestartOutcome outcome = StandaloneRestart(context_);
  EndOperation("restart");
  AllEnable();
  return outcome;
}

void Application::ReadOutClick(const std::filesystem::path& dir) {
  AllDisable();
  if (OutputsReady("", dir)) {
    ReadOutPanel(context_, dir);
    EndOperation("dump");
    link_.KVRS().RSdone();
  }
  AllEnable();
}
void Application::StopClick() {
  // Ignored outside an operation and under Lock(false); only a Yes in the Abort box sets the flag.
  if (!operationRunning_ || !stopActive_) return;
  if (session_.ShowMessageBox(kAbortQuestion, shell::MessageKind::kConfirmation, false)) {
    session_.StopRequested = true;
  }
}

void Application::AboutClick() {
  session_.ShowMessageBox(shell::kAboutText, shell::MessageKind::kInformation, true);
}

void Application::KeyPress(char key) {
  // This is the same guard as StopClick's, so keys do nothing while the about box holds
  // Lock(false).
  if (!operationRunning_ || !stopActive_) return;
  switch (key) {
    case kEnterKey:
      if (session_.ServiceTestMode()) session_.StForceKey = true;
      break;
    case kCtrlSKey:
      StopClick();
      break;
    case kEscKey:
      if (session_.ServiceTestMode()) session_.StKeepKey = true;
      break;
    default:
      break;
  }
}

}  // namespace korvex::update
