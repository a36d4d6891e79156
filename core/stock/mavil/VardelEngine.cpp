#include "core/stock/mavil/VardelEngine.h"

namespace quorl::stock {

void Mavil::VardelEngine::render(float*, float*, std::uint32_t, bool) noexcept {}

void Mavil::VardelEngine::handle(const instrument::MidiEvent&) noexcept {}

void Mavil::VardelEngine::governor(double, double, bool) noexcept {}

void Mavil::VardelEngine::snapshot(float* levels, float* stages, float& pitch) const noexcept {
    for (int i = 0; i < 6; ++i) {
        levels[i] = 0.0f;
        stages[i] = -1.0f;
    }
    pitch = -1.0f;
}

void Mavil::VardelEngine::releaseAll() noexcept {}

void Mavil::VardelEngine::reset() noexcept {}

} // namespace quorl::stock
