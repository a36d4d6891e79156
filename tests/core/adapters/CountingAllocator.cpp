/*
 * Replaces the global operator new and delete to measure one thread's heap use. The replaced forms
 * end in allocate() or release(), which update thread-local counters only while a CountedScope is
 * open. Closing the scope stops the counting but leaves the figures in place.
 */
#include "tests/core/adapters/CountingAllocator.h"

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

thread_local bool tCounting = false;
thread_local std::uint64_t tAllocations = 0;
// Signed, since freeing a block older than the scope takes it below zero: free 64, then allocate
// 48, and live is -16 while the peak stays 0.
thread_local std::int64_t tLive = 0;
thread_local std::int64_t tPeak = 0;

void* allocate(std::size_t size, std::size_t alignment) {
    // malloc(0) may return null, which would pass for a failure.
    if (size == 0) size = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else if (posix_memalign(&p, alignment, size) != 0) {
        p = nullptr;
    }
    if (p != nullptr && tCounting) {
        ++tAllocations;
        // Counts the usable size, often more than was requested, because release() can ask for the
        // same figure without being told a size.
        tLive += static_cast<std::int64_t>(malloc_usable_size(p));
        if (tLive > tPeak) tPeak = tLive;
    }
    return p;
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    // The size must be read before the block is freed.
    if (tCounting) tLive -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    void* p = allocate(size, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

} // namespace

namespace quorl::adapters::testing {

// Restarts the thread's only set of counters, so scopes on one thread must not overlap.
CountedScope::CountedScope() {
    tAllocations = 0;
    tLive = 0;
    tPeak = 0;
    tCounting = true;
}
CountedScope::~CountedScope() { tCounting = false; }
std::uint64_t CountedScope::allocations() const { return tAllocations; }
std::uint64_t CountedScope::peakBytes() const { return static_cast<std::uint64_t>(tPeak); }

} // namespace quorl::adapters::testing

void* operator new(std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(a));
}
// Size and alignment can be ignored in these forms: free() takes blocks from both malloc and
// posix_memalign.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
