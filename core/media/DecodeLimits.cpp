#include "core/media/DecodeLimits.h"

#include <algorithm>

#include <sys/mman.h>
#include <unistd.h>

namespace quorl::media {

void makePagesAhead(const std::vector<float>& channel, std::uintptr_t& madeTo, std::size_t frames) noexcept {
    constexpr std::uintptr_t kAheadBytes = std::uintptr_t{1} << 20;
    // Addresses as numbers: after the vector moved, the last end made belongs to memory it
    // no longer has.
    const auto begin = reinterpret_cast<std::uintptr_t>(channel.data());
    const auto end = reinterpret_cast<std::uintptr_t>(channel.data() + channel.capacity());
    const auto needed = reinterpret_cast<std::uintptr_t>(channel.data() + channel.size() + frames);
    if (needed > end) return; // the vector grows first, to memory of its own
    if (madeTo < begin || madeTo > end) madeTo = reinterpret_cast<std::uintptr_t>(channel.data() + channel.size());
    if (needed <= madeTo) return;
    const std::uintptr_t to = end - madeTo > kAheadBytes ? madeTo + kAheadBytes : end;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = madeTo / page * page;
    const std::uintptr_t upTo = std::min((to + page - 1) / page * page, end / page * page);
    if (upTo > from) ::madvise(reinterpret_cast<void*>(from), upTo - from, MADV_POPULATE_WRITE);
    madeTo = to;
}

} // namespace quorl::media
