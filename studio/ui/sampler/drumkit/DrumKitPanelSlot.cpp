/*
 * Builds a DrumKitPanel from the kit's and track's ids, passing no parent to it.
 */
#include "studio/ui/sampler/drumkit/DrumKitPanelSlot.h"

#include "studio/ui/sampler/drumkit/DrumKitPanel.h"

namespace quorl::studio {

QWidget* makeDrumKitPanel(Session& session, const Processor& kit, const Track& track) {
    return new DrumKitPanel(session, kit.id, track.id, false);
}

} // namespace quorl::studio
