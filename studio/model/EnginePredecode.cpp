/*
 * Posts `done` to the scheduler straight away; the paths go unread.
 */
#include "studio/model/Engine.h"

namespace quorl::studio {

void Engine::predecode(std::vector<std::filesystem::path>, MainThreadScheduler& scheduler, std::function<void()> done) {
    scheduler.post(std::move(done));
}

} // namespace quorl::studio
