#include "update/block_comparison.h"

#include <algorithm>
#include <array>
#include <span>

#include "firmware/block_check.h"
#include "link/confirmed_reads.h"

namespace korvex::update {

namespace {

std::span<const std::uint8_t> ImageBlock(const Context& context, std::uint32_t address) {
  return std::span<const std::uint8_t>(context.image.MainImage)
      .subspan(address, link::kFlashBlockCheckSize);
}

BlockComparison ByBlockCheck(Context& context, std::uint32_t address) {
  firmware::BlockCheckValues panelValues;
  if (!context.starter.ReadBlockCheck(address, panelValues)) return BlockComparison::kReadFailed;
  return panelValues == firmware::BlockCheck(ImageBlock(context, address))
             ? BlockComparison::kEqual
             : BlockComparison::kDiffer;
}

// The block check, with a mismatch read again until two replies agree: only the panel's
// own answer, not a damaged reply, may fail a verification.
BlockComparison ByConfirmedBlockCheck(Context& context, std::uint32_t address) {
  const firmware::BlockCheckValues expected = firmware::BlockCheck(ImageBlock(context, address));
  const link::ConfirmedRead<firmware::BlockCheckValues> read =
      link::ReadConfirmed<firmware::BlockCheckValues>(
          link::LinkWatch(context.starter.Line()), link::kConfirmPolicy,
          [&](firmware::BlockCheckValues& into) {
            return context.starter.ReadBlockCheck(address, into);
          },
          [&expected](const firmware::BlockCheckValues& values) { return values == expected; });
  if (!read.Confirmed()) return BlockComparison::kReadFailed;
  return read.value == expected ? BlockComparison::kEqual : BlockComparison::kDiffer;
}

// Read back byte for byte, where the image holds data. A block that must be erased is
// block-checked instead: its 16-bit sum alone catches any change of fewer than 258 bytes
// (each changed byte lowers the sum of 0xFF bytes by 1 to 255, so 257 changes cannot bring
// it round by 65536), at the cost of one short reply instead of two pages.
BlockComparison ByReadBack(Context& context, std::uint32_t address) {
  const std::span<const std::uint8_t> expected = ImageBlock(context, address);
  if (std::all_of(expected.begin(), expected.end(), [](std::uint8_t b) { return b == 0xFF; })) {
    return ByConfirmedBlockCheck(context, address);
  }
  for (std::uint32_t offset = 0; offset < link::kFlashBlockCheckSize;
       offset += link::kFlashPageSize) {
    link::FlashPage expectedPage{};
    std::copy_n(expected.begin() + offset, link::kFlashPageSize, expectedPage.begin());
    // A reading equal to the image proves itself; a differing one must be read alike twice.
    const link::ConfirmedRead<link::FlashPage> page =
        link::ReadFlashPageConfirmed(context.starter, address + offset, &expectedPage);
    if (!page.Confirmed()) return BlockComparison::kReadFailed;
    if (page.value != expectedPage) return BlockComparison::kDiffer;
  }
  return BlockComparison::kEqual;
}

}  // namespace

BlockComparison CompareProgramBlock(Context& context, std::uint32_t address) {
  if (context.session.Options.verify == shell::VerifyMode::kReadBack) {
    return ByReadBack(context, address);
  }
  return ByBlockCheck(context, address);
}

BlockComparison VerifyProgramBlock(Context& context, std::uint32_t address) {
  if (context.session.Options.verify == shell::VerifyMode::kReadBack) {
    return ByReadBack(context, address);
  }
  return ByConfirmedBlockCheck(context, address);
}

}  // namespace korvex::update
