/*
 * Builds and sends the starter's flash commands: erase, programming, byte and page reads, and the
 * block check. Erase and program codes take their high nibble from a version table and add a fixed
 * low nibble, while read and block-check codes are fixed. Each Starter method builds a
 * RequestWriter and sends it through ExchangeWithRetries with a RetryRule from FlashRule. It turns
 * the outcome into a bool or a WriteStatus, and successful erases and programs update the counters
 * in writes_. Erase and full-page programming check the link token before sending.
 */
#include "link/flash_commands.h"

#include <algorithm>
#include <array>

#include "link/command_exchange.h"
#include "link/starter.h"

namespace korvex::link {

namespace {

// The command variant by starter version: the first row whose lowest version the starter
// reaches.
struct VariantRow {
  // Rows run from the highest lowestVersion down, so the first row the version reaches is the
  // newest that applies.
  std::uint8_t lowestVersion;
  std::uint8_t variant;
};
// Example: version 0x55 passes 0x60, then reaches 0x52 and gets variant 0x1.
constexpr std::array<VariantRow, 7> kVariants{{
    {0x60, 0x2},
    {0x52, 0x1},
    {0x51, 0x4},
    {0x50, 0x3},
    {0x31, 0xE},
    {0x30, 0xD},
    {0x00, 0x6},
}};

constexpr std::uint8_t kEraseLow = 0x6;
constexpr std::uint8_t kProgramLow = 0x5;
constexpr std::uint8_t kShortProgramLow = 0x8;
constexpr std::uint8_t kEraseConfirm = 0x66;
constexpr std::uint8_t kReadRequest = 0x62;
constexpr std::uint8_t kBlockCheckRequest = 0x64;

// Example: version 0x55 gives variant 0x1, and with kEraseLow the code is 0x16.
std::uint8_t Code(std::uint8_t starterVersion, std::uint8_t low) {
  return static_cast<std::uint8_t>(CommandVariant(starterVersion) << 4 | low);
}

// Reads and full programs give up at the fourth failure of a kind or on Stop.
RetryRule FlashRule(std::uint16_t budgetMs) {
  return RetryRule{
      .attempts = kFlashAttempts, .budgetMs = budgetMs, .failureLimit = kFlashFailureLimit};
}

WriteStatus WriteStatusOf(RetryResult result) {
  switch (result) {
    case RetryResult::kAccepted:
      return WriteStatus::kDone;
    case RetryResult::kNoReply:
      return WriteStatus::kNoReply;
    case RetryResult::kRefused:
      // kRefused falls through to the final return, which also catches any value outside the enum.
      break;
  }
  return WriteStatus::kRefused;
}

}  // namespace

std::uint8_t CommandVariant(std::uint8_t starterVersion) {
  for (const VariantRow& row : kVariants) {
    if (starterVersion >= row.lowestVersion) return row.variant;
  }
  return kVariants.back().variant;
}

std::uint8_t EraseCommand(std::uint8_t starterVersion) {
  return Code(starterVersion, kEraseLow);
}
std::uint8_t ProgramCommand(std::uint8_t starterVersion) {
  return Code(starterVersion, kProgramLow);
}
std::uint8_t ShortProgramCommand(std::uint8_t starterVersion) {
  return Code(starterVersion, kShortProgramLow);
}

// The short form needs a starter of kFirstShortProgramStarter or later, an address outside sector
// 0, and an offset within its sector below kShortProgramOffsetLimit.
bool UsesShortProgramForm(std::uint8_t starterVersion, std::uint32_t address) {
  return starterVersion >= kFirstShortProgramStarter && address >= kFlashSectorSize &&
         address % kFlashSectorSize < kShortProgramOffsetLimit;
}

// When the countdown is above zero, a call only decrements it and checks nothing. At zero it draws
// a new random countdown and checks the token once, so checks fall on some pages and not on each
// one.
bool Starter::TokenStillHeld() {
  if (state_.LinkTokenCountdown > 0) {
    --state_.LinkTokenCountdown;
    return true;
  }
  state_.LinkTokenCountdown =
      static_cast<std::uint8_t>(kTokenCountdownMin + link_.Host().Random(kTokenCountdownSpread));
  return CheckLinkToken();
}

WriteStatus Starter::ProgramShort(std::uint32_t address) {
  // The short form carries no page data, and ProgramShort skips the token check that ProgramFull
  // makes.
  const RequestWriter request{ShortProgramCommand(state_.StarterVersion), Mid(address),
                              High(address), Mid(address), 0x00};
  RetryRule rule = FlashRule(kProgramBudgetMs);
  // Once Stop is set every remaining exchange ends after one turn.
  rule.onStop = OnStop::kRunOn;
  return WriteStatusOf(ExchangeWithRetries(link_, request, rule, AnswerIs(kAnswerData)));
}

WriteStatus Starter::ProgramFull(std::uint32_t address,
                                 std::span<const std::uint8_t, kFlashPageSize> page) {
  if (!TokenStillHeld()) return WriteStatus::kRefused;
  RequestWriter request{ProgramCommand(state_.StarterVersion), Mid(address), High(address)};
  request.Put(page);
  return WriteStatusOf(
      ExchangeWithRetries(link_, request, FlashRule(kProgramBudgetMs), AnswerIs(kAnswerData)));
}

bool Starter::ReadFlashByte(std::uint32_t address, std::uint8_t& value) {
  // The final byte asks for one data byte, and the answer must report a count of 1.
  const RequestWriter request{kReadRequest, Low(address), Mid(address), High(address), 0x01};
  if (ExchangeWithRetries(link_, request, FlashRule(kReadByteBudgetMs),
                          AnswerAndCountAre(kAnswerData, 1)) != RetryResult::kAccepted) {
    return false;
  }
  value = link_.LastReply().Data(0);
  return true;
}

bool Starter::ReadFlashPage(std::uint32_t address, std::span<std::uint8_t, kFlashPageSize> page) {
  const RequestWriter request{kReadRequest, Low(address), Mid(address), High(address), 0x00};
  // A count of 0 stands for 256 data bytes.
  if (ExchangeWithRetries(link_, request, FlashRule(kReadPageBudgetMs),
                          AnswerAndCountAre(kAnswerData, 0)) != RetryResult::kAccepted) {
    return false;
  }
  const std::span<const std::uint8_t> data = link_.LastReply().DataBytes(kFlashPageSize);
  std::copy(data.begin(), data.end(), page.begin());
  return true;
}

bool Starter::ReadBlockCheck(std::uint32_t address, firmware::BlockCheckValues& values) {
  const RequestWriter request{kBlockCheckRequest,
                              Low(address),
                              Mid(address),
                              High(address),
                              Low(kFlashBlockCheckSize),
                              Mid(kFlashBlockCheckSize),
                              High(kFlashBlockCheckSize)};
  RetryRule rule = FlashRule(kBlockCheckBudgetMs);
  rule.counting = FailureCounting::kTogether;
  if (ExchangeWithRetries(link_, request, rule, AnswerIs(kAnswerData)) != RetryResult::kAccepted) {
    return false;
  }
  const ReplyView reply = link_.LastReply();
  // The sum arrives low byte first: Data(0)=0x34 and Data(1)=0x12 give 0x1234.
  values.sum = static_cast<std::uint16_t>(reply.Data(0) | reply.Data(1) << 8);
  values.xorValue = reply.Data(2);
  values.chain = reply.Data(3);
  return true;
}

WriteStatus Starter::EraseFlashSector(std::uint8_t sector) {
  // Erase checks the token on every call, not through the countdown that page programs use.
  if (!CheckLinkToken()) return WriteStatus::kRefused;
  // Settings remembered from before may live in what this erases.
  ForgetKnownSettings();
  const RequestWriter request{EraseCommand(state_.StarterVersion), sector, kEraseConfirm,
                              kEraseConfirm};
  RetryRule rule = FlashRule(kEraseBudgetMs);
  // Erase replaces the flash failure limit with its own; attempts and budget stay as FlashRule
  // sets them.
  rule.failureLimit = kEraseFailureLimit;
  const WriteStatus status =
      WriteStatusOf(ExchangeWithRetries(link_, request, rule, AnswerIs(kAnswerDone)));
  // The counter rises only on kDone, so refused or unanswered erases are not counted.
  if (status == WriteStatus::kDone) ++writes_.sectorsErased;
  return status;
}

WriteStatus Starter::ProgramFlashPage(std::uint32_t address,
                                      std::span<const std::uint8_t, kFlashPageSize> page) {
  // The choice depends only on the starter version and the address, so the same page can go out in
  // either form on different starters.
  const WriteStatus status = UsesShortProgramForm(state_.StarterVersion, address)
                                 ? ProgramShort(address)
                                 : ProgramFull(address, page);
  if (status == WriteStatus::kDone) ++writes_.pagesProgrammed;
  return status;
}

}  // namespace korvex::link
