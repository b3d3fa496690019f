// FLASH chips of kinds 1 and 4 keep a copy of the program's low 16 KB at 0x60000 that the
// panel writes itself; the copy must match, block for block. Two equal block checks prove
// themselves; a difference counts only when two readings of both agree on it, so that a
// damaged reply cannot fail a sound panel.
#include <utility>

#include "link/confirmed_reads.h"
#include "update/flash_layout.h"
#include "update/run_phases.h"

namespace korvex::update {

UpperAreaResult UpperAreaCheck(Context& context, const std::function<void(int)>& onBlock) {
  for (int k = 0; k < kUpperAreaBlocks; ++k) {
    onBlock(k);
    const std::uint32_t low = static_cast<std::uint32_t>(k) * link::kFlashBlockCheckSize;
    using BothChecks = std::pair<firmware::BlockCheckValues, firmware::BlockCheckValues>;
    const link::ConfirmedRead<BothChecks> checks = link::ReadConfirmed<BothChecks>(
        link::LinkWatch(context.starter.Line()), link::kConfirmPolicy,
        [&](BothChecks& both) {
          return context.starter.ReadBlockCheck(low, both.first) &&
                 context.starter.ReadBlockCheck(kUpperAreaBase + low, both.second);
        },
        [](const BothChecks& both) { return both.first == both.second; });
    if (!checks.Confirmed()) {
      return {UpperAreaResult::Kind::kReadFailed, static_cast<std::uint32_t>(k)};
    }
    if (!(checks.value.first == checks.value.second)) {
      return {UpperAreaResult::Kind::kDiffer, static_cast<std::uint32_t>(k)};
    }
  }
  return {};
}

}  // namespace korvex::update
