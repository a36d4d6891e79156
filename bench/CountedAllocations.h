#pragma once

// Counts every heap allocation of the program, scalar and array, by replacing the global
// operator new and delete. Include it in exactly one source file of a bench program.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace quorl::bench {

inline std::atomic<std::uint64_t> allocationCount{0}; // relaxed: the benchmarks run on one thread

inline void* countedAllocation(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

} // namespace quorl::bench

void* operator new(std::size_t size) { return quorl::bench::countedAllocation(size); }
void* operator new[](std::size_t size) { return quorl::bench::countedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
