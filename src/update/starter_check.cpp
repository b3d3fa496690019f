// The starter check of a Program run: a starter that is too old, whose stored sum does not
// match its area, or whose version digits disagree with what it reports is replaced before
// anything else is written. In service test mode Enter forces the replacement and Esc
// suppresses it (unless the starter is too old to program with).
//
// A reply's check bytes let some two-bit errors through, so one bad reading of the area is
// no proof of a bad starter: the area is read again until one reading passes its check or
// two readings agree. Only two readings that agree and both fail lead to a replacement.
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "display/kv_status.h"
#include "display/verdict_texts.h"
#include "link/confirmed_reads.h"
#include "update/flash_layout.h"
#include "update/run_phases.h"
#include "update/starter_update_phase.h"

namespace korvex::update {

namespace {

constexpr std::uint32_t kStarterSumSeed = 2000;
// Offsets in the area that the sum leaves out: the panel's own data and the stored sum.
constexpr std::uint32_t kUncoveredFrom = 0x10;
constexpr std::uint32_t kUncoveredTo = 0x1B;
constexpr std::uint32_t kSumOffset = 0x1FFC;
constexpr std::uint32_t kSumAddress = kStarterAreaBase + kSumOffset;
constexpr std::uint32_t kMajorDigitAddress = 0x71FFA;
constexpr std::uint32_t kMinorDigitAddress = 0x71FFB;
// The oldest starter that programs the panel; older ones are always replaced.
constexpr std::uint8_t kCurrentStarter = 0x61;
// A panel that reports starter version 0 is treated as this type.
constexpr std::uint8_t kUnknownStarterPanelType = 3;

bool Covered(std::uint32_t offset) {
  return !(offset >= kUncoveredFrom && offset <= kUncoveredTo) &&
         !(offset >= kSumOffset && offset <= kSumOffset + 3);
}

void AddToSum(std::uint32_t& sum, std::uint32_t offset, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!Covered(offset + static_cast<std::uint32_t>(i))) continue;
    sum += bytes[i];
    sum = (sum << 1) | (sum >> 31);
  }
}

bool KeyPressed(const shell::Session& session) {
  return session.StForceKey || session.StKeepKey;
}

struct AreaReading {
  std::vector<link::FlashPage> pages;
  std::array<std::uint8_t, 4> sumBytes{};  // the stored sum, lowest byte first
  std::array<std::uint8_t, 2> digits{};
  bool keyPressed = false;  // the operator decided before the reading was complete

  std::uint32_t Sum() const {
    std::uint32_t sum = kStarterSumSeed;
    for (std::size_t b = 0; b < pages.size(); ++b) {
      AddToSum(sum, static_cast<std::uint32_t>(b * link::kFlashPageSize), pages[b]);
    }
    return sum;
  }
  std::uint32_t StoredSum() const {
    return static_cast<std::uint32_t>(sumBytes[3]) << 24 | sumBytes[2] << 16 | sumBytes[1] << 8 |
           sumBytes[0];
  }
};

// One value of the area. Alone it is one reading (a failed one asked again while the line
// shows damage rather than silence); with `earlier`, the value that reading gave, it is read
// until two readings agree.
template <typename T>
bool ReadAreaValue(Context& context, const std::function<bool(T&)>& read, const T* earlier,
                   T& value) {
  const link::LinkWatch line(context.starter.Line());
  const link::ConfirmedRead<T> result =
      earlier ? link::ReadConfirmed<T>(line, link::kConfirmPolicy, read, nullptr, *earlier)
              : link::ReadOnce<T>(line, link::kConfirmPolicy, read);
  value = result.value;
  return result.Confirmed();
}

// Reads the starter area page by page (the keys stop it), then its stored sum and version
// digits; false when a value could not be read. With `first`, an earlier reading whose check
// failed, every value is confirmed against it and the readings after it.
bool ReadStarterArea(Context& context, const AreaReading* first, AreaReading& reading) {
  shell::Session& session = context.session;
  link::Starter& starter = context.starter;
  reading.pages.resize(kStarterAreaPages);
  for (int b = 0; b < kStarterAreaPages; ++b) {
    if (KeyPressed(session)) {
      reading.keyPressed = true;
      return true;
    }
    session.Info1.KVprogress(b, kStarterAreaPages - 1, 1);
    const std::uint32_t address =
        kStarterAreaBase + static_cast<std::uint32_t>(b * link::kFlashPageSize);
    if (!ReadAreaValue<link::FlashPage>(
            context, [&](link::FlashPage& page) { return starter.ReadFlashPage(address, page); },
            first ? &first->pages[b] : nullptr, reading.pages[b])) {
      return false;
    }
  }
  auto readByte = [&](std::uint32_t address, const std::uint8_t* earlier, std::uint8_t& value) {
    return ReadAreaValue<std::uint8_t>(
        context, [&](std::uint8_t& into) { return starter.ReadFlashByte(address, into); }, earlier,
        value);
  };
  for (std::uint32_t k = 0; k < 4; ++k) {
    const std::uint32_t i = 3 - k;  // highest byte first, as the starter stores it
    if (!readByte(kSumAddress + i, first ? &first->sumBytes[i] : nullptr, reading.sumBytes[i])) {
      return false;
    }
  }
  return readByte(kMajorDigitAddress, first ? &first->digits[0] : nullptr, reading.digits[0]) &&
         readByte(kMinorDigitAddress, first ? &first->digits[1] : nullptr, reading.digits[1]);
}

bool FailsCheck(const AreaReading& reading, std::uint8_t version) {
  // Compared as integers: digits that are not digits give no version at all.
  const int digitsVersion = (reading.digits[0] - 0x30) * 16 | (reading.digits[1] - 0x30);
  return reading.Sum() != reading.StoredSum() || digitsVersion != version;
}

enum class AreaVerdict { kSound, kNeedsReplacing, kLinkFailed };

// Reads and checks the starter area. The area proves itself: one reading that passes its
// check is enough, and nothing is written. A failed check may be a damaged reply: then every
// page and byte is read until two readings agree, and only an area confirmed so that still
// fails leads to a replacement. A key pressed during the reading leaves the decision to the
// key.
AreaVerdict CheckStarterArea(Context& context, std::uint8_t version) {
  AreaReading first;
  if (!ReadStarterArea(context, nullptr, first)) return AreaVerdict::kLinkFailed;
  if (first.keyPressed || !FailsCheck(first, version)) return AreaVerdict::kSound;
  AreaReading confirmed;
  if (!ReadStarterArea(context, &first, confirmed)) return AreaVerdict::kLinkFailed;
  if (confirmed.keyPressed || !FailsCheck(confirmed, version)) return AreaVerdict::kSound;
  return AreaVerdict::kNeedsReplacing;
}

}  // namespace

std::uint32_t StarterAreaSum(std::span<const std::uint8_t> area) {
  std::uint32_t sum = kStarterSumSeed;
  AddToSum(sum, 0, area.first(std::min<std::size_t>(area.size(), kStarterAreaSize)));
  return sum;
}

StarterCheckResult StarterCheck(Context& context) {
  shell::Session& session = context.session;
  link::StarterState& state = context.starter.State();
  const std::uint8_t version = state.StarterVersion;

  bool needed = version < kCurrentStarter;
  if (version == 0) {
    state.PanelType = kUnknownStarterPanelType;
  } else {
    if (state.PanelType != context.image.PanelType) {
      session.ShowMessageBox(kTypeMismatchText, shell::MessageKind::kError, true);
      return StarterCheckResult::kEndRun;
    }
    if (version >= kCurrentStarter) {
      session.StForceKey = false;
      session.StKeepKey = false;
      session.Info1.KVadd("Starter checking");
      const AreaVerdict verdict = CheckStarterArea(context, version);
      if (verdict == AreaVerdict::kLinkFailed) {
        EndWithNoConnection(context);
        return StarterCheckResult::kEndRun;
      }
      needed = verdict == AreaVerdict::kNeedsReplacing;
    }
    if (session.StForceKey) needed = true;
    if (session.StKeepKey) needed = version < kCurrentStarter;
  }

  if (!needed) {
    session.Info1.KVstatus(display::kVerdictOk, 0, display::kAttrPlain);
    return StarterCheckResult::kSound;
  }
  if (MirrorsLowArea(state.FlashKind)) {
    // No updater exists for these chips: the panel cannot be programmed by this tool.
    EndWithError(context, kStarterUpdateNotAvailable, shell::kExitUpdateFailed);
    return StarterCheckResult::kEndRun;
  }
  return RunStarterUpdatePhase(context) == kStarterUpdateReplaced ? StarterCheckResult::kReplaced
                                                                  : StarterCheckResult::kEndRun;
}

}  // namespace korvex::update
