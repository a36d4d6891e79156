/*
 * Checks a mixer value against its parameter's range and only answers yes or no, never clamping.
 */
#include "core/realtime/RuntimeCommitBatch.h"

#include <cmath>

namespace quorl::realtime {

bool acceptsValue(RuntimeParameter parameter, double value) noexcept {
    if (!std::isfinite(value)) return false;
    switch (parameter) {
    case RuntimeParameter::Gain: return true;
    case RuntimeParameter::Mute:
    case RuntimeParameter::SoloSilenced: return value == 0.0 || value == 1.0;
    case RuntimeParameter::Trim: return std::fabs(value) <= 144.0;
    case RuntimeParameter::Pan: return std::fabs(value) <= 1.0;
    case RuntimeParameter::MasterGain: return value >= -144.0 && value <= 24.0;
    }
    // Reached by a number outside the enumerators, which an enum with a fixed underlying type can
    // hold.
    return false;
}

} // namespace quorl::realtime
