/*
 * Decides by payload kind and target whether a drop is refused, and returns the localized notice
 * for the user. Instruments are settled first; the later checks see only other plug-ins.
 */
#include "studio/model/placement/DevicePlacement.h"

#include "studio/model/text/Localized.h"

namespace quorl::studio {

std::optional<std::string> DevicePlacementRules::refusal(const DeviceDragText::Payload& payload, Target target) {
    const bool busOrMaster = target == Target::bus || target == Target::master;
    const auto* component = std::get_if<PluginComponent>(&payload);
    // A payload without a component is a built-in instrument, so null counts as an instrument
    // here. Past this branch the component is therefore never null.
    const bool instrument = component == nullptr || component->role == PluginRole::instrument;
    if (instrument) {
        if (busOrMaster)
            return localized("Instruments go on a track, not a bus or the master. Drop it below the tracks for a new one.");
        return std::nullopt;
    }
    if (target == Target::newTrack)
        return component->name + localized(" goes on a track: drop it on a track's header or mixer strip.");
    if (component->role == PluginRole::noteEffect && target == Target::master)
        return localized("Note effects go on a track that plays notes.");
    return std::nullopt;
}

} // namespace quorl::studio
