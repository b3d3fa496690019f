/*
 * Implements the starter's settings-memory commands on top of ExchangeWithRetries: reads and
 * writes of 64-byte chunks and single bytes. A cache of chunks keyed by area and start address
 * follows each acknowledged write and drops a whole area when a write gives up. A write that gives
 * up sets State().SettingsWriteFailed, and while that stays set both write methods send nothing.
 * WriteSettingsByteChecked writes a byte, then UpdateSettingsCheck rereads that byte's block with
 * confirmed reads and rewrites the block's mark and 16-bit sum from the protection table.
 */
#include "link/settings_commands.h"

#include <algorithm>
#include <array>

#include "link/command_exchange.h"
#include "link/confirmed_reads.h"
#include "link/starter.h"

namespace korvex::link {

namespace {

constexpr std::uint8_t kReadSettingsRequest = 0x70;
constexpr std::uint8_t kWriteSettingsRequest = 0x80;
constexpr std::uint8_t kWriteSettingsByteRequest = 0x81;
// Keeps the shift in SettingsProtectionFor inside the 16-bit type mask.
constexpr std::uint8_t kHighestPanelType = 8;

// The protected ranges by panel type (bit t of `panelTypes` for type t) and area.
struct ProtectionRow {
  std::uint16_t panelTypes;
  std::uint8_t area;
  // The range runs from base up to limit. Marks follow from limit on, one byte per block, and sums
  // from check on, two bytes per block (see UpdateSettingsCheck).
  SettingsProtection protection;
};
constexpr std::uint16_t Types(std::initializer_list<int> types) {
  std::uint16_t mask = 0;
  // Example: Types({0, 1}) gives 0b11; types 0..8 need only nine bits.
  for (const int t : types) mask = static_cast<std::uint16_t>(mask | 1u << t);
  return mask;
}
// No panel type appears twice for the same area, so the first matching row is the only one.
// Example: type 4, area 2 matches only the row with limit 0xDEE0.
constexpr std::array<ProtectionRow, 6> kProtection{{
    {Types({0, 1}), 1, {0x2500, 0x5260, 0x52A0}},
    {Types({0, 1}), 2, {0x5300, 0x60C0, 0x60E0}},
    {Types({2, 3, 4, 5, 6, 7, 8}), 1, {0x8000, 0xFE80, 0xFF00}},
    {Types({2, 3, 6, 7}), 2, {0x8000, 0xBF40, 0xBF80}},
    {Types({4, 5}), 2, {0x8000, 0xDEE0, 0xDF40}},
    {Types({8}), 2, {0x8000, 0xE000, 0xE060}},
}};

bool StartsProtectedBlock(const SettingsProtection& p, std::uint16_t block) {
  // Example with base 0x8000: 0x8000 passes, limit itself fails, and an address that is not a
  // whole number of blocks past base fails the modulo test.
  return block >= p.base && block < p.limit && (block - p.base) % kSettingsBlockSize == 0;
}

// Reads and 64-byte writes give up at the fourth failure of a kind or on Stop.
RetryRule SettingsRule(std::uint16_t budgetMs) {
  return RetryRule{
      .attempts = kSettingsAttempts, .budgetMs = budgetMs, .failureLimit = kSettingsFailureLimit};
}

}  // namespace

std::optional<SettingsProtection> SettingsProtectionFor(std::uint8_t panelType, std::uint8_t area) {
  if (panelType > kHighestPanelType) return std::nullopt;
  for (const ProtectionRow& row : kProtection) {
    if (row.area == area && (row.panelTypes >> panelType & 1u) != 0) return row.protection;
  }
  return std::nullopt;
}

bool Starter::ReadSettings(std::uint8_t area, std::uint16_t address,
                           std::span<std::uint8_t, kSettingsChunk> data) {
  const RequestWriter request{kReadSettingsRequest, Low(address), Mid(address), area};
  // Accepts only a data answer carrying exactly kSettingsChunk bytes, so the copy below always
  // reads a full chunk; `data` is touched only after acceptance.
  if (ExchangeWithRetries(
          link_, request, SettingsRule(kReadSettingsBudgetMs),
          AnswerAndCountAre(kAnswerData, static_cast<std::uint8_t>(kSettingsChunk))) !=
      RetryResult::kAccepted) {
    return false;
  }
  const std::span<const std::uint8_t> read = link_.LastReply().DataBytes(kSettingsChunk);
  std::copy(read.begin(), read.end(), data.begin());
  return true;
}

std::optional<std::array<std::uint8_t, kSettingsChunk>> Starter::KnownSettings(
    std::uint8_t area, std::uint16_t address) const {
  const auto known = knownSettings_.find({area, address});
  if (known == knownSettings_.end()) return std::nullopt;
  return known->second;
}

void Starter::RememberSettings(std::uint8_t area, std::uint16_t address,
                               const std::array<std::uint8_t, kSettingsChunk>& data) {
  knownSettings_[{area, address}] = data;
}

void Starter::NoteSettingsWritten(std::uint8_t area, std::uint16_t address, std::uint8_t value) {
  for (auto& [key, bytes] : knownSettings_) {
    // Addresses wrap at 16 bits, as the panel's do.
    const auto offset = static_cast<std::uint16_t>(address - key.second);
    if (key.first == area && offset < kSettingsChunk) bytes[offset] = value;
  }
}

void Starter::ForgetSettingsArea(std::uint8_t area) {
  std::erase_if(knownSettings_, [area](const auto& entry) { return entry.first.first == area; });
}

bool Starter::ReadSettingsByte(std::uint8_t area, std::uint16_t address, std::uint8_t& value) {
  std::array<std::uint8_t, kSettingsChunk> data{};
  if (!ReadSettings(area, address, data)) return false;
  value = data[0];
  return true;
}

void Starter::WriteSettings(std::uint8_t area, std::uint16_t address,
                            std::span<const std::uint8_t, kSettingsChunk> data) {
  if (state_.SettingsWriteFailed) return;
  // Counted before sending, so requests that end in failure are counted too.
  ++writes_.settingsWrites;
  RequestWriter request{kWriteSettingsRequest, Low(address), Mid(address), area};
  request.Put(data);
  if (ExchangeWithRetries(link_, request, SettingsRule(kWriteSettingsBudgetMs),
                          AnswerIs(kAnswerDone)) != RetryResult::kAccepted) {
    state_.SettingsWriteFailed = true;
    ForgetSettingsArea(area);
    return;
  }
  // Noting each byte also updates cached chunks that only partly overlap this write.
  for (std::size_t k = 0; k < data.size(); ++k) {
    NoteSettingsWritten(area, static_cast<std::uint16_t>(address + k), data[k]);
  }
}

void Starter::WriteSettingsByte(std::uint8_t area, std::uint16_t address, std::uint8_t value) {
  if (state_.SettingsWriteFailed) return;
  ++writes_.settingsWrites;
  const RequestWriter request{kWriteSettingsByteRequest, Low(address), Mid(address), area, value};
  RetryRule rule = SettingsRule(kWriteSettingsBudgetMs);
  // Once Stop is set every remaining exchange ends after one turn.
  rule.onStop = OnStop::kRunOn;
  if (ExchangeWithRetries(link_, request, rule, AnswerIs(kAnswerDone)) != RetryResult::kAccepted) {
    state_.SettingsWriteFailed = true;
    ForgetSettingsArea(area);
    return;
  }
  NoteSettingsWritten(area, address, value);
}

void Starter::WriteSettingsString(std::uint8_t area, std::uint16_t address, std::string_view s) {
  // Each byte goes through WriteSettingsByte, so after one gives up the remaining characters send
  // nothing.
  for (std::size_t k = 0; k < s.size(); ++k) {
    WriteSettingsByte(area, static_cast<std::uint16_t>(address + k),
                      static_cast<std::uint8_t>(s[k]));
  }
}

bool Starter::UpdateSettingsCheck(std::uint8_t area, std::uint16_t block) {
  // Checked first so that an out-of-table type reports ERROR 1 rather than ERROR 2.
  if (state_.PanelType > kHighestPanelType) {
    link_.Host().ShowCommandError("ERROR 1");
    return false;
  }
  const std::optional<SettingsProtection> protection =
      SettingsProtectionFor(state_.PanelType, area);
  if (!protection) {
    link_.Host().ShowCommandError("ERROR 2");
    return false;
  }
  const SettingsProtection& p = *protection;
  // Only a block of the protected range has a mark and a sum; for any other address they
  // would land on unrelated settings.
  if (!StartsProtectedBlock(p, block)) return false;

  // Caps the sum at the range end, so a last block shorter than kSettingsBlockSize adds only the
  // bytes below limit, although all four chunks are read.
  int count = std::min<int>(p.limit - block, kSettingsBlockSize);
  std::uint16_t sum = 0;
  for (int q = 0; q < 4; ++q) {
    // A failed read leaves no true sum to write: the panel's mark and sum stay as they are.
    // A sum written from a damaged reading would mark sound settings as damaged, so every
    // chunk is confirmed.
    const auto address = static_cast<std::uint16_t>(block + kSettingsChunk * q);
    const ConfirmedRead<SettingsChunk> chunk = ReadSettingsConfirmed(*this, area, address);
    if (!chunk.Confirmed()) return false;
    for (const std::uint8_t b : chunk.value) {
      if (count <= 0) break;
      // The sum wraps at 16 bits.
      sum = static_cast<std::uint16_t>(sum + b);
      --count;
    }
  }
  // Example: index 3 puts the mark at limit + 3 and the sum, low byte first, at check + 6 and
  // check + 7.
  const int index = (block - p.base) / kSettingsBlockSize;
  const auto sumAddress = static_cast<std::uint16_t>(p.check + 2 * index);
  // These writes may send nothing once SettingsWriteFailed is set, yet true is still returned; the
  // flag is how the caller learns of it.
  WriteSettingsByte(area, static_cast<std::uint16_t>(p.limit + index), kSettingsMarkValue);
  WriteSettingsByte(area, sumAddress, Low(sum));
  WriteSettingsByte(area, static_cast<std::uint16_t>(sumAddress + 1), Mid(sum));
  return true;
}

bool Starter::WriteSettingsByteChecked(std::uint8_t area, std::uint16_t address,
                                       std::uint8_t value) {
  // The byte is written before the table lookup, even when no protection entry exists.
  WriteSettingsByte(area, address, value);
  const std::optional<SettingsProtection> protection =
      SettingsProtectionFor(state_.PanelType, area);
  // A byte outside the protected range belongs to no block: it has no mark or sum.
  if (protection && (address < protection->base || address >= protection->limit)) return true;
  // With no table entry the byte is already written, and UpdateSettingsCheck reports its ERROR and
  // gives false. The mask takes the byte's 256-aligned start, which UpdateSettingsCheck rejects,
  // writing nothing, unless it starts a block.
  return UpdateSettingsCheck(area, static_cast<std::uint16_t>(address & 0xFF00));
}

}  // namespace korvex::link
