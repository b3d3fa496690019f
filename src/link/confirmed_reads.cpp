/*
 * Applies ReadConfirmed to the starter's flash pages, whole flash ranges and settings chunks. Each
 * function supplies a reading over Starter and, where one reading can prove itself, a test for
 * that, while the engine handles repeats, the limit and Stop. Range reads are built from confirmed
 * page reads plus one block check per block. Settings reads share a cache of known chunks with
 * Starter, which is filled here on confirmation.
 */
#include "link/confirmed_reads.h"

#include <algorithm>

#include "firmware/block_check.h"
#include "link/starter.h"

namespace korvex::link {

namespace {

// Compares every byte with the first, so a uniform page of any value counts.
bool AllEqual(const FlashPage& page) {
  return std::all_of(page.begin(), page.end(), [&page](std::uint8_t b) { return b == page[0]; });
}

}  // namespace

ConfirmedRead<FlashPage> ReadFlashPageConfirmed(Starter& starter, std::uint32_t address,
                                                const FlashPage* expected) {
  return ReadConfirmed<FlashPage>(
      LinkWatch(starter.Line()), kConfirmPolicy,
      [&](FlashPage& page) { return starter.ReadFlashPage(address, page); },
      [expected](const FlashPage& page) {
        // A null expected leaves only the uniform-page proof; otherwise two readings must agree.
        return AllEqual(page) || (expected != nullptr && page == *expected);
      });
}

bool ReadConfirmedFlash(Starter& starter, std::uint32_t address, std::span<std::uint8_t> bytes,
                        const std::function<void(std::size_t)>& onPage) {
  // Rejects misaligned requests before any reading, so each block lines up with one block check of
  // the starter.
  if (address % kFlashBlockCheckSize != 0 || bytes.size() % kFlashBlockCheckSize != 0) {
    return false;
  }
  for (std::size_t offset = 0; offset < bytes.size(); offset += kFlashBlockCheckSize) {
    const std::span<std::uint8_t> block = bytes.subspan(offset, kFlashBlockCheckSize);
    const auto blockAddress = static_cast<std::uint32_t>(address + offset);
    // The block is read whole again when its check disagrees: its pages agreed, so the
    // same wrong byte came twice, or the block check's reply was the damaged one.
    const ConfirmedRead<bool> checked =
        ReadOnce<bool>(LinkWatch(starter.Line()), kConfirmPolicy, [&](bool& matches) {
          for (std::size_t page = 0; page < kFlashBlockCheckSize; page += kFlashPageSize) {
            // The index counts pages from the start of `bytes`: with 512-byte blocks and 256-byte
            // pages, offset 512 and page 256 give index 3.
            if (onPage) onPage((offset + page) / kFlashPageSize);
            const ConfirmedRead<FlashPage> read =
                ReadFlashPageConfirmed(starter, blockAddress + static_cast<std::uint32_t>(page));
            if (!read.Confirmed()) return false;
            std::copy(read.value.begin(), read.value.end(), block.begin() + page);
          }
          firmware::BlockCheckValues panel;
          if (!starter.ReadBlockCheck(blockAddress, panel)) return false;
          matches = panel == firmware::BlockCheck(block);
          // A mismatch counts as a failed reading, so the whole block is read again only if
          // damaged replies arrived during it; on an otherwise clean line the read ends.
          return matches;
        });
    if (!checked.Confirmed()) return false;
  }
  return true;
}

ConfirmedRead<SettingsChunk> ReadSettingsConfirmed(Starter& starter, std::uint8_t area,
                                                   std::uint16_t address) {
  const std::optional<SettingsChunk> known = starter.KnownSettings(area, address);
  ConfirmedRead<SettingsChunk> read = ReadConfirmed<SettingsChunk>(
      LinkWatch(starter.Line()), kConfirmPolicy,
      [&](SettingsChunk& chunk) { return starter.ReadSettings(area, address, chunk); },
      [&known](const SettingsChunk& chunk) { return known && chunk == *known; });
  // Only confirmed chunks enter the cache, so later readings can prove themselves against them.
  if (read.Confirmed()) {
    starter.RememberSettings(area, address, read.value);
  } else if (read.status == ConfirmStatus::kUnreliable) {
    starter.State().ReadingsUnconfirmed = true;
  }
  return read;
}

}  // namespace korvex::link
