// Confirmed reads: the one way a value read from the panel becomes trusted enough to decide
// a write or to be written to a file.
//
// A reply's check bytes (an 8-bit sum and xor) let two opposite flips of one bit through,
// so a single reading can be wrong without anything noticing. A value is therefore
// confirmed by two readings that agree, or by one reading that proves itself (data with its
// own sum, a page of equal bytes that two opposite flips cannot produce, a value the PC
// already knows). A reading that disagrees is not fatal: the value is read again until two
// readings agree, so a poor line costs time instead of the run.
//
// A reading that fails outright (the command gave up after its own retries) is asked again
// as a whole while the line carried damaged replies during it: the panel is answering and
// the line is poor. A reading during which no damaged reply arrived means a silent or
// refusing panel, and ends the read at once, as the command alone would have.
//
// Every reading counts against the policy's limit; Stop ends the read between readings.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "link/flash_commands.h"
#include "link/link.h"
#include "link/settings_commands.h"

namespace korvex::link {

class Starter;

// How hard a value is read before it counts as unconfirmable.
struct ConfirmPolicy {
  // Readings in all, failed ones included. At one bit flip in a hundred reply bytes a page
  // reading (a 260-byte reply) gets through its command's retries three times in four, and
  // about one in five of those is wrong unseen: twelve readings leave a page unconfirmed
  // about twice in ten thousand. A clean line needs two.
  int maxReadings = 12;
};
inline constexpr ConfirmPolicy kConfirmPolicy{};

enum class ConfirmStatus : std::uint8_t {
  kConfirmed,   // `value` is trusted
  kUnreliable,  // the limit was used up by readings that were heard but never agreed
  kFailed,      // a silent or refusing panel, or Stop: the command's own failure
};

template <typename T>
struct ConfirmedRead {
  ConfirmStatus status = ConfirmStatus::kFailed;
  T value{};         // the confirmed value; meaningless unless status is kConfirmed
  int readings = 0;  // readings made, failed ones included
  bool Confirmed() const { return status == ConfirmStatus::kConfirmed; }
};

// What the engine needs of the line: the stop flag and the count of damaged replies.
class LineWatch {
 public:
  virtual ~LineWatch() = default;
  virtual bool StopRequested() const = 0;
  virtual std::uint32_t DamagedReplies() const = 0;
};

class LinkWatch : public LineWatch {
 public:
  explicit LinkWatch(const Link& link) : link_(link) {}
  bool StopRequested() const override { return link_.StopRequested(); }
  std::uint32_t DamagedReplies() const override { return link_.Exchanges().damaged; }

 private:
  const Link& link_;
};

// Reads until a reading proves itself or two readings agree. `read(value)` makes one reading
// into `value` and returns false when the command failed. `proves(value)` tells whether one
// reading is enough (nullptr: never). `earlier` is a reading already in hand, which a new one
// may agree with; it does not count against the limit.
template <typename T>
ConfirmedRead<T> ReadConfirmed(const LineWatch& line, const ConfirmPolicy& policy,
                               const std::function<bool(T&)>& read,
                               const std::function<bool(const T&)>& proves = nullptr,
                               const std::optional<T>& earlier = std::nullopt) {
  ConfirmedRead<T> result;
  std::vector<T> heard;  // every successful reading so far
  if (earlier) heard.push_back(*earlier);
  bool damagedFailure = false;
  while (result.readings < policy.maxReadings && !line.StopRequested()) {
    const std::uint32_t damagedBefore = line.DamagedReplies();
    T reading{};
    ++result.readings;
    if (!read(reading)) {
      // Nothing damaged arrived: the panel is silent or refuses, which more readings
      // cannot mend.
      if (line.DamagedReplies() == damagedBefore) return result;
      damagedFailure = true;
      continue;
    }
    if ((proves && proves(reading)) ||
        std::find(heard.begin(), heard.end(), reading) != heard.end()) {
      result.status = ConfirmStatus::kConfirmed;
      result.value = std::move(reading);
      return result;
    }
    heard.push_back(std::move(reading));
  }
  if (!line.StopRequested() && (!heard.empty() || damagedFailure)) {
    result.status = ConfirmStatus::kUnreliable;
  }
  return result;
}

// One reading that is enough by itself (its data carries its own proof, or the caller
// checks it otherwise): a failed reading is asked again as above.
template <typename T>
ConfirmedRead<T> ReadOnce(const LineWatch& line, const ConfirmPolicy& policy,
                          const std::function<bool(T&)>& read) {
  return ReadConfirmed<T>(line, policy, read, [](const T&) { return true; });
}

// --- Confirmed reads of the starter's memories ---------------------------------------

using FlashPage = std::array<std::uint8_t, kFlashPageSize>;
using SettingsChunk = std::array<std::uint8_t, kSettingsChunk>;

// The 256 bytes from `address`. A page of 256 equal bytes (an erased one, mostly) proves
// itself: two opposite flips of one bit always leave two bytes different. So does a reading
// equal to `expected` when given (what the PC wrote there), since noise that the check bytes
// miss would have to turn a wrong page into exactly the expected one.
ConfirmedRead<FlashPage> ReadFlashPageConfirmed(Starter& starter, std::uint32_t address,
                                                const FlashPage* expected = nullptr);

// Reads `bytes.size()` bytes of FLASH from `address` (both multiples of 512), every page
// confirmed as above and every block also checked against the starter's block check, which
// catches what agreeing readings cannot (the same wrong byte twice). `onPage(i)` runs before
// page i is read (progress). False when a block could not be confirmed, or on Stop; `bytes`
// then has no meaning.
bool ReadConfirmedFlash(Starter& starter, std::uint32_t address, std::span<std::uint8_t> bytes,
                        const std::function<void(std::size_t)>& onPage);

// The 64 bytes at `address` of settings `area`. A reading equal to what the starter already
// knows of those bytes (confirmed earlier in the run, with its own writes since) proves
// itself; otherwise two readings must agree. Readings that never agreed set
// State().ReadingsUnconfirmed, so that the run ends before it writes from them.
ConfirmedRead<SettingsChunk> ReadSettingsConfirmed(Starter& starter, std::uint8_t area,
                                                   std::uint16_t address);

}  // namespace korvex::link
