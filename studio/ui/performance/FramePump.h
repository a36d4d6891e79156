#pragma once

#include "studio/model/session/seams/TimerService.h"

#include <functional>

namespace quorl::studio {

class Session;

// Frames for the overlays' motion: `frame(now)` at 60 Hz on the session's timers, `now` in
// seconds on the monotonic clock of those timers (virtual in tests), for as long as `frame`
// returns true. Stopping once nothing moves is what keeps an idle overlay from painting. Main
// thread only; the session must outlive the pump.
class FramePump {
public:
    FramePump(Session& session, std::function<bool(double now)> frame);

    // Starts the frames unless they run already.
    void run();
    void stop() { timer_.cancel(); }
    bool running() const { return timer_.active(); }
    double now() const;

private:
    Session& session_;
    std::function<bool(double)> frame_;
    Timer timer_;
};

} // namespace quorl::studio
