/*
 * Turns a capability into its dotted name with a switch that has no default, so a number cast from
 * outside the enumeration reaches the last return.
 */
#include "core/application/Capability.h"

namespace quorl::application {

std::string_view capabilityName(Capability capability) noexcept {
    switch (capability) {
    case Capability::ProjectRead: return "project.read";
    case Capability::StateSubscribe: return "state.subscribe";
    case Capability::ProjectStructureWrite: return "project.structure.write";
    case Capability::TrackParametersWrite: return "track.parameters.write";
    case Capability::HistoryWrite: return "history.write";
    }
    return "unknown";
}

} // namespace quorl::application
