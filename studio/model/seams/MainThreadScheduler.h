#pragma once

#include <chrono>
#include <functional>

namespace quorl::studio {

// Where the studio's asynchronous work comes back to the main thread. The engine bridge
// polls save jobs and reports decodes through it; the session's timer service implements it
// (a Qt timer in the program, virtual time in tests), so there is one seam and one fake.
class MainThreadScheduler {
public:
    virtual ~MainThreadScheduler() = default;

    // Runs `work` on the main thread soon, after the work already posted.
    virtual void post(std::function<void()> work) = 0;

    // Runs `work` on the main thread once `delay` has passed.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

}  // namespace quorl::studio
