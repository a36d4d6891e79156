#pragma once

#include <unordered_set>
#include <vector>

namespace quorl::studio {

class MeterLayerView;

// The registry of live meter views, refreshed once per display frame by the transport clock's
// tick. It holds the views without owning them: each view adds itself when made and removes
// itself when destroyed. Made on first use, which also hooks `refreshAll` into every transport
// clock's tick, and kept for the life of the process. Main thread only.
class MeterDriver {
public:
    static MeterDriver& shared();

    std::unordered_set<MeterLayerView*> meters;

    // One `refresh()` per registered view, in no particular order; a view that is not visible
    // in a window skips itself.
    void refreshAll();

private:
    MeterDriver();
    std::vector<MeterLayerView*> round_;
};

} // namespace quorl::studio
