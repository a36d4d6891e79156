#include "core/foundation/EntityList.h"

#include <atomic>

namespace quorl::foundation {

namespace {
// Each thread takes numbers from a block of its own, so sealing a list costs no shared
// atomic step but once per block.
constexpr std::uint64_t kVersionBlock = 1u << 16;
std::atomic<std::uint64_t> versionBlocks{1};
} // namespace

std::uint64_t nextEntityListVersion() noexcept {
    thread_local std::uint64_t next = 0;
    thread_local std::uint64_t end = 0;
    if (next == end) {
        next = versionBlocks.fetch_add(kVersionBlock, std::memory_order_relaxed);
        end = next + kVersionBlock;
    }
    return next++;
}

} // namespace quorl::foundation
