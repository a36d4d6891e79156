#pragma once

#include <cstdint>

namespace quorl::test {

// Marks a stretch of code that runs as the audio thread would. While a guard is alive on
// this thread, every global operator new or delete and every pthread_mutex_lock (and sem_wait)
// counts as a violation, whichever module of the process makes it (the test program replaces
// operator new/delete and defines the two C functions over the C library's). The calls still
// go through, so a violation is reported by the test, not by a crash.
class RealtimeGuard {
public:
    RealtimeGuard() noexcept;
    ~RealtimeGuard();
    RealtimeGuard(const RealtimeGuard&) = delete;
    RealtimeGuard& operator=(const RealtimeGuard&) = delete;

    // Allocations, frees and locks seen on this thread while the guard was alive.
    std::uint64_t allocations() const noexcept;
    std::uint64_t frees() const noexcept;
    std::uint64_t locks() const noexcept;

private:
    std::uint64_t allocationsAtStart_;
    std::uint64_t freesAtStart_;
    std::uint64_t locksAtStart_;
};

} // namespace quorl::test
