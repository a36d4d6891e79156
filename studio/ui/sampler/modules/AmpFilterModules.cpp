/*
 * Builds the Amp and Filter cards and the button that picks the filter type. Edits leave through
 * the host: the envelope and the curve send previews and then a named commit, while a menu choice
 * goes out as a single applyEdit. Values come back through present, which puts the patch into the
 * graphs, the knobs and the button. The constructors read the shown patch once for their first
 * state.
 */
#include "studio/ui/sampler/modules/AmpFilterModules.h"

#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/sampler/modules/EnvelopeEditor.h"
#include "studio/ui/sampler/modules/FilterCurve.h"
#include "studio/ui/sampler/modules/SamplerTexts.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

namespace quorl::studio {

namespace ampfilter {

using FilterType = SamplerPatch::FilterType;
// The menu order, shared by the popup and the accessible menu. A type left out here could still be
// named by title but not chosen.
constexpr FilterType kTypes[] = {FilterType::off, FilterType::lp, FilterType::lp24,
                                 FilterType::bp,  FilterType::hp, FilterType::notch};

// The stretch added here is only the left half of the centring: the caller adds its knobs and then
// a closing stretch. The parent layout owns the row.
QHBoxLayout* knobRow(QBoxLayout& into) {
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addStretch(1);
    into.addLayout(row);
    return row;
}

} // namespace ampfilter

AmpModule::AmpModule(SamplerCardHost host, QWidget* parent) : SamplerCardContent(std::move(host), parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const SamplerPatch patch = shown();
    // The parameter has been moved into the base, so host_ is the one to read. Capturing h by
    // value copies the whole host into each callback, although h is a reference.
    const SamplerCardHost& h = host_;
    envelope_ = new EnvelopeEditor(
        patch.amp, host_.color,
        [h](SamplerPatch::Envelope e) {
            if (h.preview) h.preview([e](SamplerPatch& p) { p.amp = e; });
        },
        [h] {
            if (h.commit) h.commit(QStringLiteral("Amp Envelope"));
        },
        this);
    envelope_->setFixedHeight(70);
    column->addWidget(envelope_);
    auto* row = ampfilter::knobRow(*column);
    addKnob(*row, {"Velocity", {0, 1}, 0.8, KnobTaper::linear, false, [](double v) { return SamplerTexts::percent(v); },
                   "Velocity to Level", [](const SamplerPatch& p, int) { return p.velocityToAmp; },
                   [](SamplerPatch& p, double v) { p.velocityToAmp = v; }});
    addKnob(*row, {"Output", {-36, 12}, 0, KnobTaper::linear, true, [](double v) { return SamplerTexts::decibels(v); },
                   "Output Level", [](const SamplerPatch& p, int) { return p.gain; },
                   [](SamplerPatch& p, double v) { p.gain = SamplerTexts::tenths(v); }});
    row->addStretch(1);
}

void AmpModule::present(const SamplerPatch& patch, int zoneIndex) {
    // setEnvelope repaints without comparing, so equal envelopes are skipped here.
    if (envelope_->envelope() != patch.amp) envelope_->setEnvelope(patch.amp);
    presentKnobs(patch, zoneIndex);
}

QString FilterTypeMenu::title(SamplerPatch::FilterType type) {
    switch (type) {
    case SamplerPatch::FilterType::off: return QStringLiteral("Off");
    case SamplerPatch::FilterType::lp: return QStringLiteral("Low-pass 12");
    case SamplerPatch::FilterType::lp24: return QStringLiteral("Low-pass 24");
    case SamplerPatch::FilterType::bp: return QStringLiteral("Band-pass");
    case SamplerPatch::FilterType::hp: return QStringLiteral("High-pass");
    case SamplerPatch::FilterType::notch: return QStringLiteral("Notch");
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new type has no title.
    return {};
}

FilterTypeMenu::FilterTypeMenu(SamplerCardHost host, QWidget* parent) : QToolButton(parent), host_(std::move(host)) {
    setAutoRaise(true);
    setFont(controlFont(10, QFont::DemiBold));
    QPalette colors = palette();
    colors.setColor(QPalette::ButtonText, host_.color);
    setPalette(colors);
    connect(this, &QToolButton::clicked, this, [this] {
        // popup returns at once, so a unique_ptr kept here would destroy the menu as it opened. It
        // is released instead and deletes itself on close.
        QMenu* menu = buildMenu().release();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(QPoint(0, height())));
    });
    // Without a shown callback a default patch supplies the type. describe must run here, since
    // present does nothing while the type equals shown_.
    shown_ = (host_.shown ? host_.shown() : SamplerPatch{}).filter;
    describe();
}

void FilterTypeMenu::describe() {
    setText(title(shown_));
    std::vector<MenuAccessibilityItem> items;
    // The actions outlive this call, so they hold a guarded pointer and do nothing once the button
    // is gone.
    QPointer<FilterTypeMenu> self(this);
    for (const auto type : ampfilter::kTypes)
        items.push_back({title(type), [self, type] {
                             if (self)
                                 self->host_.applyEdit(QStringLiteral("Filter Type"),
                                                       [type](SamplerPatch& p) { p.filter = type; });
                         }});
    menuAccessibility(*this, QStringLiteral("Filter type"), title(shown_), QString(), std::move(items));
}

void FilterTypeMenu::present(const SamplerPatch& patch) {
    if (patch.filter == shown_) return;
    shown_ = patch.filter;
    describe();
}

// The caller owns the menu, which has no parent. A choice does not change shown_; the button's
// text follows when present receives a patch with the new type.
std::unique_ptr<QMenu> FilterTypeMenu::buildMenu() {
    auto menu = std::make_unique<QMenu>();
    QPointer<FilterTypeMenu> self(this);
    for (const auto type : ampfilter::kTypes)
        ActionMenuItem(*menu, title(type), {}, {}, [self, type] {
            if (self)
                self->host_.applyEdit(QStringLiteral("Filter Type"), [type](SamplerPatch& p) { p.filter = type; });
        });
    return menu;
}

FilterModule::FilterModule(SamplerCardHost host, QWidget* parent) : SamplerCardContent(std::move(host), parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const SamplerPatch patch = shown();
    const SamplerCardHost& h = host_;
    curve_ = new FilterCurve(
        patch.filter, patch.cutoff, patch.resonance, host_.color,
        [h](double cutoff, double resonance) {
            // Cutoff and resonance travel in one edit, so no preview carries one without the
            // other.
            if (h.preview)
                h.preview([cutoff, resonance](SamplerPatch& p) {
                    p.cutoff = cutoff;
                    p.resonance = resonance;
                });
        },
        [h] {
            if (h.commit) h.commit(QStringLiteral("Filter"));
        },
        this);
    curve_->setFixedHeight(52);
    column->addWidget(curve_);
    // The knobs get a widget of their own so that they can be made inapplicable as a group,
    // leaving out the curve and the type menu.
    knobs_ = new QWidget(this);
    auto* holder = new QVBoxLayout(knobs_);
    holder->setContentsMargins(0, 0, 0, 0);
    auto* row = ampfilter::knobRow(*holder);
    addKnob(*row, {"Cutoff", {20, 20000}, 18000, KnobTaper::log, false, [](double v) { return SamplerTexts::cutoff(v); },
                   "Cutoff", [](const SamplerPatch& p, int) { return p.cutoff; },
                   [](SamplerPatch& p, double v) { p.cutoff = v; }});
    addKnob(*row, {"Reso", {0, 1}, 0.1, KnobTaper::linear, false, [](double v) { return SamplerTexts::percent(v); },
                   "Resonance", [](const SamplerPatch& p, int) { return p.resonance; },
                   [](SamplerPatch& p, double v) { p.resonance = v; }});
    addKnob(*row, {"Key", {0, 1}, 0, KnobTaper::linear, false, [](double v) { return SamplerTexts::percent(v); },
                   "Key Tracking", [](const SamplerPatch& p, int) { return p.keyTrack; },
                   [](SamplerPatch& p, double v) { p.keyTrack = v; }});
    row->addStretch(1);
    column->addWidget(knobs_);
    samplercards::setInapplicable(*knobs_, patch.filter == SamplerPatch::FilterType::off);
    // Parented here until the card frame takes it beside its title.
    type_ = new FilterTypeMenu(host_, this);
    // It is in no layout, so while parented here it would otherwise show at the card's top left
    // corner, over the curve.
    type_->hide();
}

void FilterModule::present(const SamplerPatch& patch, int zoneIndex) {
    // The curve and two of the knobs edit the same cutoff and resonance; presenting both from one
    // patch keeps them in step.
    curve_->setFilter(patch.filter, patch.cutoff, patch.resonance);
    presentKnobs(patch, zoneIndex);
    samplercards::setInapplicable(*knobs_, patch.filter == SamplerPatch::FilterType::off);
    type_->present(patch);
}

} // namespace quorl::studio
