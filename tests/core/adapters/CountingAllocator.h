#pragma once

// Counts this thread's heap use through operator new and delete while a CountedScope is
// open: the number of allocations and the peak of live bytes above the level at which the
// scope opened. Deterministic for a given program, unlike resident-memory readings.

#include <cstdint>

namespace quorl::adapters::testing {

class CountedScope {
public:
    CountedScope();
    ~CountedScope();
    CountedScope(const CountedScope&) = delete;
    CountedScope& operator=(const CountedScope&) = delete;

    std::uint64_t allocations() const;
    std::uint64_t peakBytes() const;  // above the live bytes when the scope opened
};

} // namespace quorl::adapters::testing
