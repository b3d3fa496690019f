/*
 * Opens a firmware file for the session. It picks the name, asking the operator's file dialog when
 * none is set or a dialog is forced, then checks the file through CheckFirmwareFile. The hooks it
 * passes show progress on the status panel, process messages and report stop requests. Open and
 * check failures set kExitBadFile and return false. A valid file whose version text falls outside
 * the supported range also returns false and clears the session's file name; only an accepted
 * file's checked name is kept in FirmwareFileName.
 */
#include "firmware/open_file.h"

#include <filesystem>

#include "display/kv_status.h"
#include "display/verdict_texts.h"
#include "firmware/firmware_check.h"
#include "firmware/identity.h"
#include "shell/file_names.h"
#include "shell/util.h"

namespace korvex::firmware {

namespace {

std::string AbsoluteName(const std::string& name) {
  try {
    // An empty name is returned unchanged rather than resolved to the current folder.
    if (name.empty()) return name;
    return shell::Utf8FromPath(
        std::filesystem::absolute(shell::PathFromUtf8(name)).lexically_normal());
  } catch (const std::exception&) {
    return name;  // no current folder to resolve against: the name stays as given
  }
}

void ReportInvalid(shell::Session& session) {
  session.ExitCode = shell::kExitBadFile;
  session.Info1.KVstatus(display::kVerdictError, 0, display::kAttrBoldRed);
  session.Info1.KVadd("");
  session.Info1.KVadd(kAttentionLine1);
  session.Info1.KVadd(kAttentionLine2);
}

// The bracket pair tells the two open failures apart in the message: parentheses when the file
// cannot be opened, square brackets when it cannot be reopened.
void ReportMissing(shell::Session& session, const std::string& name, char open, char close) {
  session.ShowMessageBox(shell::ShortText(kFileMissingText + std::string(1, open) + name + close),
                         shell::MessageKind::kError, true);
  session.ExitCode = shell::kExitBadFile;
}

}  // namespace

std::string DefaultDialogPreset() {
  return shell::ShortText(shell::Utf8FromPath(shell::ProgramFolder() / "*.qfw"));
}

bool OpenFile(shell::Session& session, FirmwareImage& image, bool forceDialog,
              const ScrambleKey& key) {
  // A forced dialog still starts from the session's current name as its preset.
  const bool showDialog = session.FirmwareFileName.empty() || forceDialog;
  std::string chosen =
      session.FirmwareFileName.empty() ? DefaultDialogPreset() : session.FirmwareFileName;
  if (showDialog) {
    const auto choice = session.Op().ChooseFirmwareFile(chosen);
    // A cancelled dialog returns false without touching the panel, the description or the exit
    // code.
    if (!choice) return false;
    chosen = *choice;
  }

  // The old description and panel are cleared only after a name has been chosen.
  session.Op().ShowDescription("");
  session.Info1.KVclear();
  const std::string name = shell::ShortText(AbsoluteName(chosen));

  FileCheckHooks hooks;
  // Waits between open attempts for a fixed base plus a random extra from the session.
  hooks.waitAfterOpenFailure = [&session] {
    session.Time().SleepMs(
        static_cast<std::uint32_t>(kOpenRetryBaseMs + session.Random(kOpenRetryRandomMs)));
  };
  hooks.opened = [&session] { session.Info1.KVadd(kFileCheckingLine); };
  hooks.progress = [&session](std::int32_t done, std::int32_t total) {
    session.Info1.KVprogress(done, total, 1);
  };
  hooks.processMessages = [&session] { session.ProcessMessages(); };
  hooks.stopRequested = [&session] { return session.StopRequested; };

  const FileCheckResult result = CheckFirmwareFile(name, image, hooks, key);
  switch (result.verdict) {
    case FileVerdict::kCannotOpen:
      ReportMissing(session, name, '(', ')');
      return false;
    case FileVerdict::kStCannotReopen:
      ReportMissing(session, name, '[', ']');
      return false;
    case FileVerdict::kInvalid:
      ReportInvalid(session);
      return false;
    case FileVerdict::kValid:
      break;
  }

  session.Info1.KVstatus(display::kVerdictOk, 0, display::kAttrPlain);
  session.Op().SetStatusBarFile(shell::ShortText(" " + name));
  session.Op().ShowDescription(image.FileDescription);
  bool accepted = true;
  // Only the first three characters of the version text are compared against the supported range.
  if (!VersionSupported(image.FileVersionText.substr(0, 3))) {
    session.Op().SetDescriptionEnabled(false);
    session.FirmwareFileName.clear();
    session.VersionStop = shell::VersionRangeStop::kFile;
    // The range message is skipped after a stop request, but the file is refused either way.
    if (!session.StopRequested) {
      session.ShowMessageBox(kVersionRangeMessage, shell::MessageKind::kError, true);
    }
    accepted = false;
  } else {
    session.Op().SetDescriptionEnabled(true);
    session.FirmwareFileName = name;
  }
  return accepted;
}

}  // namespace korvex::firmware
