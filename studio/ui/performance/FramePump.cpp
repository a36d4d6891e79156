#include "studio/ui/performance/FramePump.h"

#include "studio/model/seams/Clocks.h"
#include "studio/model/session/Session.h"

#include <chrono>

namespace quorl::studio {

namespace {
// Main thread only, like the pumps.
int movingPumps = 0;
std::vector<std::function<void()>>& stillWork() {
    static std::vector<std::function<void()>> work;
    return work;
}
} // namespace

FramePump::FramePump(Session& session, std::function<bool(double)> frame)
    : session_(session), frame_(std::move(frame)) {}

FramePump::~FramePump() { setMoving(false); }

void FramePump::stop() {
    timer_.cancel();
    setMoving(false);
}

bool FramePump::anyMoving() { return movingPumps > 0; }

void FramePump::whenStill(std::function<void()> work) {
    if (!work) return;
    if (movingPumps == 0) work();
    else stillWork().push_back(std::move(work));
}

void FramePump::setMoving(bool moving) {
    if (moving == moving_) return;
    moving_ = moving;
    movingPumps += moving ? 1 : -1;
    if (movingPumps != 0) return;
    // Taken first: the work may start another pump.
    std::vector<std::function<void()>> due;
    due.swap(stillWork());
    for (auto& work : due) work();
}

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
    setMoving(true);
    timer_ = Timer(timers, timers.repeating(std::chrono::nanoseconds(1'000'000'000 / 60), [this] {
        if (!frame_(now())) stop();
    }));
}

} // namespace quorl::studio
