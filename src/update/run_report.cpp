/*
 * Builds the JSON report of an operation and writes it to the report file. PhaseRecorder sits in
 * the chain of status listeners. After Start, it records each new status line as a phase with its
 * start time, end time and last verdict, and passes every change on to the next listener. Finish
 * closes the last phase. Phases() then feeds RunReportJson, which adds facts about the file, port
 * and panel, plus the exchange and write counts and the outcome. CheckReportTarget is meant to run
 * before the panel is touched and WriteRunReport at the end; both keep the report off the firmware
 * file through ReportInputs.
 */
#include "update/run_report.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "firmware/identity.h"
#include "link/link.h"
#include "shell/about.h"
#include "shell/file_digest.h"
#include "shell/file_names.h"
#include "shell/safe_file.h"
#include "update/json_texts.h"
#include "update/run_phases.h"

namespace korvex::update {

namespace {

constexpr std::string_view kToolName = "KORVEX";

// "1.24 2025-03-12 SK": the about text's version line without the name.
std::string ToolVersion() {
  const std::string_view line = shell::kAboutVersionLine;
  // When the line has no space, find gives npos and npos + 1 wraps to 0, so the whole line is
  // kept.
  return std::string(line.substr(line.find(' ') + 1));
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  // Empty or all-space text gives an empty string; "  FLASH reading " gives "FLASH reading".
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "success", "failed", "stopped" or "timed out": how the operation ended.
std::string Outcome(const shell::Session& session) {
  // A timeout is reported first, whatever the exit code says; Stop only tells a stopped run from a
  // failed one.
  if (session.TimedOut) return "timed out";
  if (shell::IsSuccess(session.ExitCode)) {
    return "success";
  }
  return session.StopRequested ? "stopped" : "failed";
}

nlohmann::json FileFacts(const Context& context, JsonTexts& texts) {
  const std::string& path = context.session.FirmwareFileName;
  // With no firmware file the field is JSON null; the digest alone is null when it could not be
  // computed.
  if (path.empty()) return nullptr;
  const std::optional<std::string> digest = shell::FileSha256Hex(path);
  return {{"path", texts.Text("file.path", path)},
          {"sha256", digest ? nlohmann::json(*digest) : nlohmann::json(nullptr)},
          {"description", texts.Text("file.description", context.image.FileDescription)}};
}

nlohmann::json PortFacts(const Context& context, JsonTexts& texts) {
  const link::Link& line = context.link;
  // An index outside kLinkRates falls back to entry 0, so the lookup stays in range.
  const std::uint16_t rate = line.RateIndex() < link::kLinkRates.size() ? line.RateIndex() : 0;
  const shell::Session& session = context.session;
  return {
      {"name", texts.Text("port.name", line.KVRS().SelectedPort())},
      {"bit_rate", link::kLinkRates[rate]},
      {"adapter_latency_ms", session.AdapterLatencyMs ? nlohmann::json(*session.AdapterLatencyMs)
                                                      : nlohmann::json(nullptr)}};
}

nlohmann::json PanelFacts(const Context& context, JsonTexts& texts) {
  const link::StarterState& state = context.starter.State();
  // Kind 0 serves as the not-yet-identified marker, so the whole panel field becomes null.
  if (state.FlashKind == 0) return nullptr;  // never identified
  const char* flashName = FlashKindName(state.FlashKind);
  return {{"flash_type", flashName ? flashName : "?"},
          {"panel_type", PlainModelName(state.PanelType)},
          {"starter_version", StarterVersionText(state.StarterVersion, context.StarterLanguage)},
          {"program_before", texts.Text("panel.program_before", context.PanelDescription)}};
}

}  // namespace

void PhaseRecorder::Start() {
  phases_.clear();
  open_ = false;
  // Phase times count from this tick.
  startTick_ = clock_.TickMs();
}

std::uint64_t PhaseRecorder::NowMs() {
  // The difference is taken modulo 2^32 before widening, so a tick counter that wraps still gives
  // the elapsed time.
  return static_cast<std::uint32_t>(clock_.TickMs() - startTick_);
}

void PhaseRecorder::Finish() {
  // Stamps the end only on an open phase; a second call changes nothing.
  if (open_) phases_.back().endMs = NowMs();
  open_ = false;
}

void PhaseRecorder::StatusPanelChanged(const display::TKVStatus& panel) {
  // A changed line serial with a current line above 0 marks a new line. The previous phase closes,
  // and the new one starts and ends now, with no verdict yet.
  if (panel.LineSerial() != lineSerial_ && panel.CurrentLine() > 0) {
    lineSerial_ = panel.LineSerial();
    Finish();
    phases_.push_back({Trimmed(panel.LineAt(panel.CurrentLine()).text), NowMs(), NowMs(), ""});
    open_ = true;
  } else if (open_ && !panel.ShadedFromPercent()) {
    // A verdict, not a progress percentage.
    phases_.back().verdict = Trimmed(panel.StatusText());
  }
  // Every change is passed on, whether or not it was recorded.
  next_.StatusPanelChanged(panel);
}

std::string RunReportJson(const Context& context, const std::string& operation,
                          const std::vector<PhaseRecord>& phases) {
  const shell::Session& session = context.session;
  nlohmann::json phaseList = nlohmann::json::array();
  for (const PhaseRecord& phase : phases) {
    phaseList.push_back({{"name", phase.name},
                         {"start_ms", phase.startMs},
                         {"end_ms", phase.endMs},
                         {"verdict", phase.verdict}});
  }
  const link::ExchangeCounts& exchanges = context.link.Exchanges();
  const link::WriteCounts& writes = context.starter.Writes();
  JsonTexts texts;
  nlohmann::json report = {
      {"tool", {{"name", kToolName}, {"version", ToolVersion()}}},
      {"operation", operation},
      {"file", FileFacts(context, texts)},
      {"port", PortFacts(context, texts)},
      {"panel", PanelFacts(context, texts)},
      {"phases", phaseList},
      {"exchanges",
       {{"requests", exchanges.requests},
        {"attempts", exchanges.attempts},
        {"failed", exchanges.failed},
        {"wrong_answers", exchanges.wrongAnswers},
        {"damaged", exchanges.damaged},
        {"silent", exchanges.silent}}},
      {"written",
       {{"flash_sectors_erased", writes.sectorsErased},
        {"flash_pages", writes.pagesProgrammed},
        {"st", context.StWritingBegan},
        {"starter", context.StarterWritingBegan},
        {"settings_writes", writes.settingsWrites}}},
      {"outcome", Outcome(session)},
      {"timed_out", session.TimedOut},
      {"exit_code", session.ExitCode},
  };
  // Called once the whole report is built.
  texts.NoteEscapes(report);
  return JsonDocumentText(report);
}

std::vector<std::filesystem::path> ReportInputs(const std::string& firmwareFile) {
  // The firmware file is the only path the report must never replace; with none, nothing is
  // protected.
  if (firmwareFile.empty()) return {};
  return {shell::PathFromUtf8(firmwareFile)};
}

bool CheckReportTarget(const std::string& reportFile, const std::string& firmwareFile,
                       std::string& error) {
  // No report asked for: nothing to check.
  if (reportFile.empty()) return true;
  if (shell::CheckFileTarget(shell::PathFromUtf8(reportFile), error, ReportInputs(firmwareFile))) {
    return true;
  }
  // The prefix tells the operator which option the error belongs to.
  error = "--report: " + error;
  return false;
}

bool WriteRunReport(const std::string& reportFile, const std::string& json,
                    const std::string& firmwareFile, std::string& error) {
  if (shell::WriteFileReplacing(shell::PathFromUtf8(reportFile), json, error,
                                ReportInputs(firmwareFile))) {
    return true;
  }
  // The prefix marks the error as being about the report, not the run.
  error = "the report was not written: " + error;
  return false;
}

}  // namespace korvex::update
