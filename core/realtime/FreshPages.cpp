#include "core/realtime/FreshPages.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

// The leak checker looks for pointers only in the heap, the stacks and the globals: objects
// kept in these pages (the asset store's table holds every decoded source's samples) must be
// shown to it, or whatever only they point at reads as leaked when the process ends with them
// still alive. GCC names the build with its macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QUORL_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORL_LEAK_CHECKED 1
#endif
#endif
#if defined(QUORL_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace quorl::realtime {

FreshPages::FreshPages(std::size_t bytes)
    : data_(::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)), bytes_(bytes) {
    if (data_ == MAP_FAILED) throw std::bad_alloc();
#if defined(QUORL_LEAK_CHECKED)
    __lsan_register_root_region(data_, bytes_);
#endif
}

FreshPages::~FreshPages() {
#if defined(QUORL_LEAK_CHECKED)
    __lsan_unregister_root_region(data_, bytes_);
#endif
    ::munmap(data_, bytes_);
}

bool populate(const void* from, std::size_t bytes) noexcept {
    if (bytes == 0) return true;
    static const auto pageMask = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)) - 1;
    const auto start = reinterpret_cast<std::uintptr_t>(from);
    const std::uintptr_t page = start & ~pageMask;
    return ::madvise(reinterpret_cast<void*>(page), bytes + (start - page), MADV_POPULATE_WRITE) == 0;
}

} // namespace quorl::realtime
