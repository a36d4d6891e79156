#include "core/realtime/FreshPages.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace quorl::realtime {

FreshPages::FreshPages(std::size_t bytes)
    : data_(::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)), bytes_(bytes) {
    if (data_ == MAP_FAILED) throw std::bad_alloc();
}

FreshPages::~FreshPages() { ::munmap(data_, bytes_); }

bool populate(const void* from, std::size_t bytes) noexcept {
    if (bytes == 0) return true;
    static const auto pageMask = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)) - 1;
    const auto start = reinterpret_cast<std::uintptr_t>(from);
    const std::uintptr_t page = start & ~pageMask;
    return ::madvise(reinterpret_cast<void*>(page), bytes + (start - page), MADV_POPULATE_WRITE) == 0;
}

} // namespace quorl::realtime
