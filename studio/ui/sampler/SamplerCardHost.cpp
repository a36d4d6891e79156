/*
 * Connects the sampler's cards and knobs to the callbacks the panel supplies, and falls back to
 * the session or to fixed defaults where a callback is empty. Turning a knob sends a closure that
 * edits a patch through `preview`; the end of the gesture sends only a label through `commit`.
 * Card content keeps each knob beside its row, so a later patch can be shown by asking the row's
 * `value` again.
 */
#include "studio/ui/sampler/SamplerCardHost.h"

#include "core/instrument/QuorlKeys.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/sampler/QuorlKeysOverview.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

// `apply`, when set, replaces the pair below entirely, so an edit is not sent twice.
void SamplerCardHost::applyEdit(const QString& label, const Edit& edit) const {
    if (apply) {
        apply(label, edit);
        return;
    }
    if (preview) preview(edit);
    if (commit) commit(label);
}

QString SamplerCardHost::nameOf(const std::string& sourceID) const {
    if (sourceName) return sourceName(sourceID);
    return session ? samplercards::sourceName(*session, sourceID) : QStringLiteral("Missing audio");
}

std::shared_ptr<WaveformPyramid> SamplerCardHost::pyramidOf(const std::string& sourceID) const {
    if (pyramid) return pyramid(sourceID);
    return session ? samplercards::pyramid(*session, sourceID) : nullptr;
}

std::optional<std::int64_t> SamplerCardHost::framesOf(const std::string& sourceID) const {
    // Tested before `session`, so the built-in sound has a length even on a host without a
    // session.
    if (sourceID == instrument::kQuorlKeysSource) return std::int64_t(instrument::kQuorlKeysFrames);
    return session ? samplercards::sourceFrames(*session, sourceID) : std::nullopt;
}

Knob* SamplerCardHost::makeKnob(const KnobRow& row, double value) const {
    if (knob) return knob(row, value);
    return samplerKnob(*this, row, value);
}

namespace samplercards {

QString sourceName(const Session& session, const std::string& sourceID) {
    if (sourceID == instrument::kQuorlKeysSource) return QStringLiteral("Quorl Keys");
    const AudioSource* source = session.state().source(sourceID);
    if (!source) return QStringLiteral("Missing audio");
    return QFileInfo(QString::fromStdString(source->path)).completeBaseName();
}

std::shared_ptr<WaveformPyramid> pyramid(Session& session, const std::string& sourceID) {
    if (sourceID == instrument::kQuorlKeysSource) return keysPyramid();
    if (!session.state().source(sourceID)) return nullptr;
    auto found = session.clips().overviewPyramid(sourceID);
    // An overview without points counts as none, so callers need only test the pointer.
    // `levels().empty()` is asked first because `front()` needs an element.
    if (!found || found->levels().empty() || found->levels().front().empty()) return nullptr;
    return found;
}

std::optional<std::int64_t> sourceFrames(const Session& session, const std::string& sourceID) {
    if (sourceID == instrument::kQuorlKeysSource) return std::int64_t(instrument::kQuorlKeysFrames);
    const AudioSource* source = session.state().source(sourceID);
    if (!source) return std::nullopt;
    return source->frameCount;
}

std::shared_ptr<WaveformPyramid> keysPyramid() { return QuorlKeysOverview::pyramid(); }

} // namespace samplercards

Knob* samplerKnob(const SamplerCardHost& host, const KnobRow& row, double value, QWidget* parent) {
    // The callbacks work on copies, since `row` and `host` are references that may be gone when
    // the knob turns. A callback put into the host later does not reach a knob already made.
    auto set = row.set;
    auto preview = host.preview;
    auto commit = host.commit;
    const QString label = row.label;
    return new Knob(
        row.title, value, row.range, row.defaultValue, row.taper, row.bipolar, host.color, 28, row.format,
        [set, preview](double v) {
            if (preview) preview([set, v](SamplerPatch& patch) { set(patch, v); });
        },
        [commit, label] {
            if (commit) commit(label);
        },
        std::nullopt, std::nullopt, parent);
}

} // namespace quorl::studio

namespace quorl::studio::samplercards {

void setInapplicable(QWidget& widget, bool inapplicable, double opacity) {
    // The cast gives null both for no effect and for one of another kind; in the second case
    // `setGraphicsEffect` deletes the old effect.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(&widget);
        widget.setGraphicsEffect(effect);
    }
    const double wanted = inapplicable ? opacity : 1.0;
    if (effect->opacity() != wanted) effect->setOpacity(wanted);
    // Full opacity needs no offscreen pass.
    if (effect->isEnabled() != inapplicable) effect->setEnabled(inapplicable);
    if (widget.isEnabled() == inapplicable) widget.setEnabled(!inapplicable);
}

} // namespace quorl::studio::samplercards

namespace quorl::studio {

SamplerCardContent::SamplerCardContent(SamplerCardHost host, QWidget* parent) : QWidget(parent), host_(std::move(host)) {}

Knob* SamplerCardContent::knob(const QString& title) const {
    // The first match wins if two knobs share a title.
    for (const auto& k : knobs_)
        if (k.row.title == title) return k.knob;
    return nullptr;
}

Knob* SamplerCardContent::addKnob(QBoxLayout& row, KnobRow knob) {
    const SamplerPatch patch = shown();
    const int index = host_.zoneIndex ? host_.zoneIndex() : 0;
    // A row without `value` starts at its default and is passed over by `presentKnobs`. The row
    // must be used here, before it is moved into `knobs_`.
    Knob* made = host_.makeKnob(knob, knob.value ? knob.value(patch, index) : knob.defaultValue);
    // `samplerKnob`, as `makeKnob` calls it, returns a knob without a parent; this gives it an
    // owner.
    made->setParent(this);
    row.addWidget(made);
    knobs_.push_back({made, std::move(knob)});
    return made;
}

void SamplerCardContent::presentKnobs(const SamplerPatch& patch, int zoneIndex) {
    for (auto& k : knobs_)
        if (k.row.value) k.knob->setValue(k.row.value(patch, zoneIndex));
}

const SamplerPatch::Zone* SamplerCardContent::zoneAt(const SamplerPatch& patch, int index) {
    if (patch.zones.empty()) return nullptr;
    // An index out of range lands on the nearest zone: with 3 zones, 5 gives zone 2 and -1 gives
    // zone 0. The empty check above keeps the upper bound from becoming -1.
    return &patch.zones[std::size_t(std::clamp(index, 0, int(patch.zones.size()) - 1))];
}

std::function<void(SamplerPatch&, double)> SamplerCardContent::zoneSet(std::function<void(Zone&, double)> write) const {
    auto selected = host_.zoneIndex;
    return [selected, write = std::move(write)](SamplerPatch& patch, double v) {
        if (patch.zones.empty()) return;
        // The same clamp as in `zoneAt`, so a write reaches the zone that is shown for that index.
        const int index = std::clamp(selected ? selected() : 0, 0, int(patch.zones.size()) - 1);
        write(patch.zones[std::size_t(index)], v);
    };
}

} // namespace quorl::studio
