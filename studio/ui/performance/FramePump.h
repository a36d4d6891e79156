#pragma once

#include "studio/model/seams/TimerService.h"

#include <functional>
#include <vector>

namespace quorl::studio {

class Session;

// Frames for the overlays' motion: `frame(now)` at 60 Hz on the session's timers, `now` in
// seconds on the monotonic clock of those timers (virtual in tests), for as long as `frame`
// returns true. Stopping once nothing moves is what keeps an idle overlay from painting. Main
// thread only; the session must outlive the pump.
class FramePump {
public:
    FramePump(Session& session, std::function<bool(double now)> frame);
    ~FramePump();
    FramePump(const FramePump&) = delete;
    FramePump& operator=(const FramePump&) = delete;

    // Starts the frames unless they run already.
    void run();
    void stop();
    bool running() const { return timer_.active(); }
    double now() const;

    // Whether any pump of the program runs frames now; and `work` to run once none does (at
    // once when none does), for a picture that must show the overlays at rest.
    static bool anyMoving();
    static void whenStill(std::function<void()> work);

private:
    void setMoving(bool moving);

    Session& session_;
    std::function<bool(double)> frame_;
    Timer timer_;
    bool moving_ = false;
};

} // namespace quorl::studio
