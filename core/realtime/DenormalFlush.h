#pragma once

#include <cstdint>

namespace quorl::realtime {

// Flushes denormal floats to zero on this thread while alive, and restores the previous
// floating-point mode after. Denormals in decaying tails cost a hundred times a normal
// operation on some processors, which an audio deadline cannot afford.
class DenormalFlush {
public:
    // [any-thread] Cheap: one register read and write.
    DenormalFlush() noexcept;
    ~DenormalFlush();
    DenormalFlush(const DenormalFlush&) = delete;
    DenormalFlush& operator=(const DenormalFlush&) = delete;

    // [any-thread] Whether this thread now flushes denormals (false on processors we do not know).
    static bool active() noexcept;

private:
    std::uint64_t saved_ = 0;
};

} // namespace quorl::realtime
