#include "studio/ui/sampler/DrumKitPanelSlot.h"

#include "studio/ui/support/StudioViews.h"

namespace quorl::studio {

// A labelled stand-in until the drum kit panel is built; the instrument page hosts whatever
// this makes under the kit's id.
QWidget* makeDrumKitPanel(Session&, const Processor&, const Track&) {
    return new Placeholder(QStringLiteral("Drum Pads"));
}

} // namespace quorl::studio
