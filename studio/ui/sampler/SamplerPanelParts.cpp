/*
 * Connects the panel to its sample column and module cards. A host of callbacks forwards each
 * view's reads and edits to the panel, and a follower registered with the panel brings every shown
 * patch back to the view. Callbacks and followers hold the panel by reference, so it must outlive
 * whatever can still call them.
 */
#include "studio/ui/sampler/SamplerPanelParts.h"

#include "studio/ui/sampler/zones/SampleColumn.h"
#include "studio/ui/sampler/modules/SamplerCards.h"
#include "studio/ui/sampler/modules/SamplerModule.h"
#include "studio/ui/sampler/SamplerPanel.h"

namespace quorl::studio {

// The session, ids and colour are read once, here; the shown patch and the zone index are asked
// for again at each call.
SamplerCardHost samplerCardHost(SamplerPanel& panel) {
    SamplerCardHost host;
    host.session = &panel.session();
    host.processorID = panel.processor().id;
    host.trackID = panel.track().id;
    host.color = panel.tint();
    host.shown = [&panel] { return panel.shown(); };
    host.zoneIndex = [&panel] { return int(panel.zoneIndex()); };
    host.selectZone = [&panel](int zone) { panel.setSelectedZone(zone); };
    host.preview = [&panel](const SamplerCardHost::Edit& edit) { panel.preview(edit); };
    host.commit = [&panel](const QString& label) { panel.commit(label); };
    host.apply = [&panel](const QString& label, const SamplerCardHost::Edit& edit) { panel.apply(label, edit); };
    host.sourceName = [&panel](const std::string& sourceID) { return panel.sourceName(sourceID); };
    host.pyramid = [&panel](const std::string& sourceID) { return panel.pyramid(sourceID); };
    // The panel's knobs remember the label of a gesture cut short; the cards push values into
    // them on every shown patch, so the panel is given no reader of its own.
    host.knob = [&panel](const KnobRow& row, double value) {
        return panel.knob(row.title, value, row.range, row.defaultValue, row.taper, row.bipolar, row.format, row.label,
                          row.set);
    };
    return host;
}

QWidget* makeSamplerCard(SamplerPanel& panel, SamplerCardKind kind) {
    // This picks the overload that takes the kind first, so it is not a recursive call.
    const SamplerCard card = makeSamplerCard(kind, samplerCardHost(panel));
    panel.onPresent([card, &panel](const SamplerPatch& patch) {
        // The host's colour dates from the making of the card, so a later track colour reaches the
        // frame through this call.
        card.frame->setTint(panel.tint());
        card.content->present(patch, int(panel.zoneIndex()));
    });
    return card.frame;
}

QWidget* makeSampleColumn(SamplerPanel& panel) {
    auto* column = new SampleColumn(samplerCardHost(panel));
    column->setObjectName(QStringLiteral("sampleColumn"));
    panel.onPresent([column, &panel](const SamplerPatch& patch) { column->present(patch, int(panel.zoneIndex())); });
    return column;
}

} // namespace quorl::studio
