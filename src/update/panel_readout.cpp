/*
 * Reads a panel's whole FLASH and both settings areas into a PanelReadout and stores them, with a
 * JSON summary, as four files in a folder that must not already hold a read-out. ReadOutPanel
 * opens the port, connects and identifies the panel, then calls ReadAndStore; BackUpPanel calls
 * ReadAndStore directly on a run that is already connected. ReadAndStore runs ReadPanelMemories
 * (FLASH first, then settings areas 1 and 2, stopping at the first unconfirmed read) and then
 * WriteReadoutFiles. The folder is checked by PrepareReadoutFolder before any read and checked
 * again just before writing.
 */
#include "update/panel_readout.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <system_error>

#include "display/kv_status.h"
#include "firmware/identity.h"
#include "link/confirmed_reads.h"
#include "link/settings_commands.h"
#include "shell/file_names.h"
#include "shell/safe_file.h"
#include "update/flash_layout.h"
#include "update/json_texts.h"
#include "update/run_phases.h"

namespace korvex::update {

namespace {

// Verdict put on a status line once its read has finished.
constexpr const char* kOk = "   ok";
// Where, in the FLASH image, the four bytes of the starter area's stored sum begin.
constexpr std::uint32_t kStoredSumAddress = kStarterAreaBase + 0x1FFC;

// Percent of `done` out of `total`, for KVprogress with maximum 0.
std::int32_t Percent(std::uint32_t done, std::uint32_t total) {
  // The product is taken in 64 bits so that `done` * 100 cannot wrap; the result truncates, so 3
  // of 8 gives 300 / 8 = 37.
  return static_cast<std::int32_t>(static_cast<std::uint64_t>(done) * 100 / total);
}

bool ReadFlash(Context& context, std::vector<std::uint8_t>& flash) {
  display::TKVStatus& info = context.session.Info1;
  info.KVadd("FLASH reading");
  // The buffer is sized and zeroed before the read fills it.
  flash.assign(kFlashSize, 0);
  constexpr std::uint32_t kPages = kFlashSize / link::kFlashPageSize;
  // The callback moves the progress bar once per page read.
  const bool read = link::ReadConfirmedFlash(context.starter, 0, flash, [&info](std::size_t page) {
    info.KVprogress(Percent(static_cast<std::uint32_t>(page), kPages), 0, 1);
  });
  // On failure the line is left in progress; ReadPanelMemories then ends the run.
  if (read) info.KVstatus(kOk, 0, display::kAttrPlain);
  return read;
}

bool ReadSettingsArea(Context& context, std::uint8_t area, std::vector<std::uint8_t>& bytes) {
  display::TKVStatus& info = context.session.Info1;
  info.KVadd("Settings " + std::to_string(area) + " reading");
  // Chunks are copied in at their own offset, so the buffer must have its full size first.
  bytes.assign(kSettingsAreaSize, 0);
  for (std::uint32_t address = 0; address < kSettingsAreaSize; address += link::kSettingsChunk) {
    // Shows the share already read, so the first chunk shows 0 percent.
    info.KVprogress(Percent(address, kSettingsAreaSize), 0, 1);
    const link::ConfirmedRead<link::SettingsChunk> chunk =
        link::ReadSettingsConfirmed(context.starter, area, static_cast<std::uint16_t>(address));
    // Gives up at the first chunk that could not be confirmed; the bytes not yet read stay zero.
    if (!chunk.Confirmed()) return false;
    std::copy(chunk.value.begin(), chunk.value.end(), bytes.begin() + address);
  }
  info.KVstatus(kOk, 0, display::kAttrPlain);
  return true;
}

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  // Zero-padded to `digits` hex digits, so Hex(0x100, 4) gives "0x0100".
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

nlohmann::json SettingsFacts(std::uint8_t panelType, std::uint8_t area,
                             const std::vector<std::uint8_t>& bytes) {
  const auto protection = link::SettingsProtectionFor(panelType, area);
  nlohmann::json facts = {{"valid_blocks", nlohmann::json::array()},
                          {"invalid_blocks", nlohmann::json::array()}};
  // A panel type with no protection table for this area yields two empty lists.
  if (!protection) return facts;
  const std::vector<bool> valid = ValidSettingsBlocks(panelType, area, bytes);
  for (std::size_t i = 0; i < valid.size(); ++i) {
    // Block i starts at base + i * kSettingsBlockSize; with a base of 0x2000 and a block size of
    // 0x100, i = 2 gives "0x2200".
    const auto block = static_cast<std::uint32_t>(protection->base + i * link::kSettingsBlockSize);
    facts[valid[i] ? "valid_blocks" : "invalid_blocks"].push_back(Hex(block, 4));
  }
  return facts;
}

// Builds the panel.json content from the identified starter state and the bytes just read. An
// unknown FLASH kind is named "?". The description goes through `texts`, which the caller later
// passes to NoteEscapes.
nlohmann::json PanelFacts(const Context& context, const PanelReadout& readout, JsonTexts& texts) {
  const link::StarterState& state = context.starter.State();
  const char* flashName = FlashKindName(state.FlashKind);
  return {
      {"flash_type", {{"code", state.FlashKind}, {"name", flashName ? flashName : "?"}}},
      {"panel_type", {{"code", state.PanelType}, {"name", PlainModelName(state.PanelType)}}},
      {"starter",
       {{"version", StarterVersionText(state.StarterVersion, context.StarterLanguage)},
        {"language", firmware::LanguageName(context.StarterLanguage)},
        {"area_sum_sound", StarterAreaSound(readout.flash)}}},
      {"program", {{"description", texts.Text("program.description", context.PanelDescription)}}},
      {"settings",
       {{"area1", SettingsFacts(state.PanelType, 1, readout.settings[0])},
        {"area2", SettingsFacts(state.PanelType, 2, readout.settings[1])}}},
      {"read_ms", readout.elapsedMs},
  };
}

// The first file of an earlier read-out found in `dir`, if any.
std::optional<std::string> EarlierReadoutFile(const std::filesystem::path& dir) {
  // Names are tried in kReadoutFileNames order, and the first one present is reported.
  for (const char* name : kReadoutFileNames) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link bearing a read-out name counts even when
    // its target is missing.
    if (std::filesystem::exists(std::filesystem::symlink_status(dir / name, ec))) return name;
  }
  return std::nullopt;
}

// True means refused: `error` then names the folder and the file found in it.
bool RefusedForEarlierReadout(const std::filesystem::path& dir, std::string& error) {
  const std::optional<std::string> earlier = EarlierReadoutFile(dir);
  if (!earlier) return false;
  error = "the folder " + shell::Utf8FromPath(dir) + " already holds a read-out (" + *earlier +
          "); name an empty or new folder, so that the earlier read-out is kept";
  return true;
}

// Reads everything and writes the files; false with the verdict set when either failed.
bool ReadAndStore(Context& context, const std::filesystem::path& dir) {
  // Reads first and writes only when every read was confirmed. A failed read has already set the
  // verdict and exit code through EndWithNoConnection.
  PanelReadout readout;
  if (!ReadPanelMemories(context, readout)) return false;
  std::string error;
  if (!WriteReadoutFiles(context, readout, dir, error)) {
    // A status line is added for the save so that the ERROR verdict follows a line that names it;
    // the failure box then shows the write error text.
    context.session.Info1.KVadd("Saving read-out");
    EndWithError(context, "ERROR", shell::kExitNoConnection);
    context.session.Op().ShowFailure(error);
    return false;
  }
  return true;
}

}  // namespace

bool StarterAreaSound(const std::vector<std::uint8_t>& flash) {
  // A short image cannot hold the stored sum or the whole area, so it is never called sound.
  if (flash.size() < kFlashSize) return false;
  std::uint32_t stored = 0;
  // Builds the stored value least significant byte first: bytes 0x78, 0x56, 0x34, 0x12 give
  // 0x12345678.
  for (int k = 3; k >= 0; --k) stored = stored << 8 | flash[kStoredSumAddress + k];
  return StarterAreaSum(std::span(flash).subspan(kStarterAreaBase, kStarterAreaSize)) == stored;
}

std::vector<bool> ValidSettingsBlocks(std::uint8_t panelType, std::uint8_t area,
                                      const std::vector<std::uint8_t>& settings) {
  std::vector<bool> valid;
  const auto protection = link::SettingsProtectionFor(panelType, area);
  // Empty both for a type without a protection table and for a buffer shorter than a whole area.
  if (!protection || settings.size() < kSettingsAreaSize) return valid;
  const link::SettingsProtection& p = *protection;
  for (std::uint32_t block = p.base; block < p.limit; block += link::kSettingsBlockSize) {
    // The last block is cut off at the limit when the protected range is not a whole number of
    // blocks.
    const std::uint32_t end = std::min<std::uint32_t>(block + link::kSettingsBlockSize, p.limit);
    std::uint16_t sum = 0;
    // A 16-bit sum that wraps on overflow.
    for (std::uint32_t a = block; a < end; ++a) sum = static_cast<std::uint16_t>(sum + settings[a]);
    const std::uint32_t index = (block - p.base) / link::kSettingsBlockSize;
    // Each block has a two-byte stored sum, least significant byte first, and a one-byte mark at
    // limit + index; block 3 has its sum at check + 6 and check + 7 and its mark at limit + 3.
    const std::uint32_t sumAddress = p.check + 2 * index;
    const std::uint16_t stored =
        static_cast<std::uint16_t>(settings[sumAddress] | settings[sumAddress + 1] << 8);
    valid.push_back(settings[p.limit + index] == link::kSettingsMarkValue && stored == sum);
  }
  return valid;
}

bool PrepareReadoutFolder(const std::filesystem::path& dir, std::string& error) {
  if (dir.empty()) {
    error = "no folder is named for the read-out";
    return false;
  }
  // The folder is prepared (created when missing) before it is searched for an earlier read-out.
  return shell::PrepareWritableFolder(dir, error) && !RefusedForEarlierReadout(dir, error);
}

bool WriteReadoutFiles(const Context& context, const PanelReadout& readout,
                       const std::filesystem::path& dir, std::string& error) {
  // Checked again because the folder may have changed since PrepareReadoutFolder ran before the
  // reads.
  if (!shell::PrepareWritableFolder(dir, error) || RefusedForEarlierReadout(dir, error)) {
    return false;
  }
  JsonTexts texts;
  nlohmann::json facts = PanelFacts(context, readout, texts);
  // Called once the whole document is built.
  texts.NoteEscapes(facts);
  const auto file = [&dir](std::size_t index) { return dir / kReadoutFileNames[index]; };
  // Files are written in kReadoutFileNames order and writing stops at the first failure, so the
  // files already written stay in place.
  return shell::WriteFileReplacing(file(0), readout.flash, error) &&
         shell::WriteFileReplacing(file(1), readout.settings[0], error) &&
         shell::WriteFileReplacing(file(2), readout.settings[1], error) &&
         shell::WriteFileReplacing(file(3), JsonDocumentText(facts), error);
}

bool ReadPanelMemories(Context& context, PanelReadout& readout) {
  // Elapsed time uses unsigned 32-bit subtraction, which stays right even when the tick counter
  // wraps between start and end.
  const std::uint32_t start = context.session.Time().TickMs();
  bool read = ReadFlash(context, readout.flash);
  // Area n goes into settings[n - 1]; a failed read skips the areas that follow.
  for (std::uint8_t area = 1; read && area <= 2; ++area) {
    read = ReadSettingsArea(context, area, readout.settings[area - 1]);
  }
  readout.elapsedMs = context.session.Time().TickMs() - start;
  // Sets the lost-connection verdict and exit code for every failed read, including one caused by
  // Stop.
  if (!read) EndWithNoConnection(context);
  return read;
}

void ReadOutPanel(Context& context, const std::filesystem::path& dir) {
  shell::Session& session = context.session;
  session.ProgramMode = false;  // no starter check: a read-out never writes
  // OpenChosenPort has already shown why the port failed.
  if (!OpenChosenPort(context)) return;
  // The checks short-circuit, so identification never runs after a failed connect or a Stop.
  if (ConnectPhase(context) == PhaseOutcome::kEndRun || session.StopRequested ||
      IdentifyPhase(context) == PhaseOutcome::kEndRun || session.StopRequested) {
    session.ExitCode = shell::kExitNoConnection;
    return;
  }
  // On failure, ReadAndStore has already set the exit code.
  if (ReadAndStore(context, dir)) session.ExitCode = shell::kExitNothingWritten;
}

bool BackUpPanel(Context& context, const std::filesystem::path& dir) {
  // No port handling here: the caller's run is already connected and identified.
  if (!ReadAndStore(context, dir)) return false;
  context.session.Info1.KVadd("Back-up saved");
  context.session.Info1.KVstatus(kOk, 0, display::kAttrPlain);
  return true;
}

}  // namespace korvex::update
