// How a 512-byte block of the program area compares with the file's image. By default the
// panel's block check (a 16-bit sum, an xor and a chain) is compared with the image's: fast,
// but crafted or unlucky contents can keep all three values. With read-back verification
// (`--verify=readback`) a block that holds data is read back with two page reads and
// compared byte for byte, and a block that must be erased is block-checked; a difference
// counts only when two readings agree on it.
#pragma once

#include <cstdint>

#include "update/run_context.h"

namespace korvex::update {

enum class BlockComparison { kEqual, kDiffer, kReadFailed };

// Before writing: a difference only means that the block is written, so a block check that
// differs is taken as it comes.
BlockComparison CompareProgramBlock(Context& context, std::uint32_t address);
// After writing: a difference fails the run, so it counts only when two readings agree on it
// (a damaged reply must not fail a sound panel).
BlockComparison VerifyProgramBlock(Context& context, std::uint32_t address);

}  // namespace korvex::update
