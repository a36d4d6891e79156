/*
 * Keeps one atomic version counter for every SharedVector type; its first draw is 1, leaving 0 for
 * "nothing stored".
 */
#include "core/foundation/SharedVector.h"

namespace quorl::foundation {

namespace {
std::atomic<std::uint64_t> sharedVectorVersions{0};
}

std::uint64_t nextSharedVectorVersion() noexcept {
    return sharedVectorVersions.fetch_add(1, std::memory_order_seq_cst) + 1;
}

} // namespace quorl::foundation
