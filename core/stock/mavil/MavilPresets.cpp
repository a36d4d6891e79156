#include "core/stock/mavil/ClassicPresets.h"
#include "core/stock/mavil/Mavil.h"

namespace quorl::stock {

const std::vector<Preset>& Mavil::presets() const {
    // Built once per process on first use, then shared by every Mavil Classic.
    static const std::vector<Preset> classic = mavil::classicPresets();
    static const std::vector<Preset> none;
    return edition_ == Edition::Classic ? classic : none;
}

} // namespace quorl::stock
