/*
 * Answers with fixed values and reads no engine data: a default project state, no notes, the gain
 * parameter, `false`, and the source path as the name.
 */
#include "studio/model/Engine.h"

namespace quorl::studio {

ProjectState Engine::snapshot() {
    return {};
}

std::vector<MidiNote> Engine::notes(const quorl_snapshot*, std::uint64_t, std::uint64_t) {
    return {};
}

AutomationParameter Engine::automationParameter(const quorl_automation_lane_view&) {
    return AutomationParameter::gain();
}

bool Engine::isKit(std::string_view) {
    return false;
}

std::string Engine::clipName(std::string_view sourcePath) {
    return std::string(sourcePath);
}

} // namespace quorl::studio
