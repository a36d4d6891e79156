/*
 * Hands only the IDs of the kit and its track to a new DrumKitPanel.
 */
#include "studio/ui/sampler/DrumKitPanelSlot.h"

#include "studio/ui/sampler/DrumKitPanel.h"

namespace quorl::studio {

QWidget* makeDrumKitPanel(Session& session, const Processor& kit, const Track& track) {
    return new DrumKitPanel(session, kit.id, track.id, false);
}

} // namespace quorl::studio
