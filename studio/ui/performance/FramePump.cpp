#include "studio/ui/performance/FramePump.h"

#include "studio/model/session/seams/Clocks.h"
#include "studio/model/session/Session.h"

#include <chrono>

namespace quorl::studio {

FramePump::FramePump(Session& session, std::function<bool(double)> frame)
    : session_(session), frame_(std::move(frame)) {}

double FramePump::now() const {
    // A timer service that keeps its own time (the virtual time of tests and benchmarks) is the
    // clock its frames are read on; the program's timers run on the monotonic system clock.
    const auto* own = dynamic_cast<const Clocks*>(&session_.timers());
    const Clocks& clocks = own != nullptr ? *own : SystemClocks::shared();
    return std::chrono::duration<double>(clocks.monotonic().time_since_epoch()).count();
}

void FramePump::run() {
    if (timer_.active()) return;
    TimerService& timers = session_.timers();
    timer_ = Timer(timers, timers.repeating(std::chrono::nanoseconds(1'000'000'000 / 60), [this] {
        if (!frame_(now())) timer_.cancel();
    }));
}

} // namespace quorl::studio
