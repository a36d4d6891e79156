#pragma once

#include <functional>
#include <memory>

namespace quorl::studio {

struct LaunchOptions;
class Session;
class TimerService;

// The built-in checks a launch flag asks for, seen from the delegate. Their library is linked
// by the program alone, which hands the delegate a maker for them; without one a launch runs
// no checks.
class LaunchChecks {
public:
    virtual ~LaunchChecks() = default;
    // The checks of launch finishing, in their fixed order.
    virtual void start() = 0;
    // The opening check, started once the opening is up.
    virtual void startOpeningCheck() = 0;

    // Makes the checks of a launch; `exit` ends the event loop with a status.
    using Maker = std::function<std::unique_ptr<LaunchChecks>(const LaunchOptions& options, Session& session,
                                                             TimerService& timers, std::function<void(int)> exit)>;
};

} // namespace quorl::studio
