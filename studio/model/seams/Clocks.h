#pragma once

#include <chrono>

namespace quorl::studio {

// The two clocks the session reads: monotonic for delays and ages, wall for dates it shows
// or compares with stored dates. Injected so tests move time by hand.
class Clocks {
public:
    virtual ~Clocks() = default;
    virtual std::chrono::steady_clock::time_point monotonic() const = 0;
    virtual std::chrono::system_clock::time_point wall() const = 0;
};

class SystemClocks final : public Clocks {
public:
    std::chrono::steady_clock::time_point monotonic() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wall() const override { return std::chrono::system_clock::now(); }
    static SystemClocks& shared() {
        static SystemClocks clocks;
        return clocks;
    }
};

} // namespace quorl::studio
