#include "core/interface/Republish.h"

namespace quorl::interface {

// The handle has no output engine and no realtime plans to rebuild: with the engine
// stopped there is nothing to hand over, so publication always succeeds.
bool republish(quorl_project&, bool) {
    return true;
}

} // namespace quorl::interface
