/*
 * Builds the voice card and the two envelope cards. Each constructor makes its controls from the
 * shown patch and ends with `present`, which the host side calls again for later patches. Edits go
 * the other way, as functions passed to the host's callbacks, and the controls' closures hold
 * their own copy of the host. The round-robin mode and the envelope are compared before being set,
 * so an unchanged patch does not rebuild or reset them.
 */
#include "studio/ui/sampler/modules/VoiceEnvelopeModules.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/knob/SamplerFormat.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/FittedText.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/sampler/modules/EnvelopeEditor.h"
#include "studio/ui/sampler/modules/SamplerTexts.h"

#include <QHBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace voicecards {

// Adds only the leading stretch. The caller adds the trailing one after its widgets; without it
// they would sit at the right edge.
QHBoxLayout* centred(QBoxLayout& into, int spacing) {
    auto* row = new QHBoxLayout;
    row->setSpacing(spacing);
    row->addStretch(1);
    into.addLayout(row);
    return row;
}

// One line that shrinks its font to as little as 85 % to fit the width, and is cut after that.
class FittedLine final : public QLabel {
public:
    FittedLine(const QString& text, QWidget* parent) : QLabel(text, parent) {
        // The ignored horizontal size hint keeps a long text from widening the card; the line
        // takes whatever width it is given.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(0);
        setProperty(FittedText::ownTextProperty, true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFont f = font();
        const double full = QFontMetricsF(f).horizontalAdvance(text());
        // A text 200 wide in a width of 180 scales by 0.9, so 9.5 pt becomes 8.55 pt. In a width
        // of 150 the ratio of 0.75 is held at 0.85.
        if (full > width() && full > 0) f.setPointSizeF(f.pointSizeF() * std::max(0.85, width() / full));
        painter.setFont(f);
        painter.setPen(palette().color(QPalette::WindowText));
        // Measured again with the reduced font, so the text is cut only if it is still too wide.
        const QString shown = QFontMetricsF(f).elidedText(text(), Qt::ElideRight, width());
        FittedText::draw(painter, rect(), Qt::AlignCenter, shown);
    }
};

} // namespace voicecards

// `host` is moved into the base class, so the body must read `host_` instead.
VoiceModule::VoiceModule(SamplerCardHost host, QWidget* parent) : SamplerCardContent(std::move(host), parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* knobs = voicecards::centred(*column, 0);
    // The knob works in doubles and the patch stores an int, so the value is rounded on the way
    // in: 7.6 is stored as 8, the same number the readout shows.
    addKnob(*knobs, {"Voices", {1, 64}, 32, KnobTaper::linear, false, [](double v) { return SamplerTexts::integer(v); },
                     "Voices", [](const SamplerPatch& p, int) { return double(p.voices); },
                     [](SamplerPatch& p, double v) { p.voices = int(SamplerTexts::whole(v)); }});
    Knob* glide = addKnob(*knobs, {"Glide", {0, 2}, 0, KnobTaper::quadratic, false,
                                   [](double v) { return SamplerFormat::seconds(v); }, "Glide",
                                   [](const SamplerPatch& p, int) { return p.glide; },
                                   [](SamplerPatch& p, double v) { p.glide = v; }});
    addKnob(*knobs, {"Vel\u2192Cut", {-4, 4}, 0, KnobTaper::linear, true,
                     [](double v) { return SamplerTexts::octaves(v); }, "Velocity to Cutoff",
                     [](const SamplerPatch& p, int) { return p.velocityToCutoff; },
                     [](SamplerPatch& p, double v) { p.velocityToCutoff = v; }});
    knobs->addStretch(1);
    samplercards::setInapplicable(*glide, false);

    auto* row = new QWidget(this);
    Explained::attach(row, explained(QStringLiteral("How zones in the same group take turns")));
    auto* groups = new QHBoxLayout(row);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(6);
    groups->addStretch(1);
    auto* caption = new QLabel(QStringLiteral("Groups"), row);
    caption->setFont(controlFont(9.5, QFont::Medium));
    caption->setStyleSheet(
        QStringLiteral("color: %1").arg(paletteColor(ThemeStore::shared().palette().muted).name()));
    groups->addWidget(caption);
    using RoundRobin = SamplerPatch::RoundRobin;
    // The lambda below captures `h` by value, which copies the host even though `h` is a
    // reference. The bar reads `roundRobin_`, which a click does not change: the mode is updated
    // when `present` receives the edited patch.
    const SamplerCardHost& h = host_;
    groups_ = new SegmentBar(QStringLiteral("Groups"),
                             bindSegmentBar<int>([this] { return int(roundRobin_); },
                                                 [h](const int& value) {
                                                     const auto mode = RoundRobin(value);
                                                     h.applyEdit(QStringLiteral("Round-Robin Mode"),
                                                                 [mode](SamplerPatch& p) { p.roundRobin = mode; });
                                                 }),
                             {segmentItem<int>(int(RoundRobin::cycle), QStringLiteral("Cycle")),
                              segmentItem<int>(int(RoundRobin::random), QStringLiteral("Random"))},
                             18, false, QStringLiteral("How zones in the same group take turns"), row);
    groups->addWidget(groups_);
    groups->addStretch(1);
    column->addWidget(row);
    // Comes last because `present` uses both the Glide knob and `groups_`.
    present(shown(), 0);
}

void VoiceModule::present(const SamplerPatch& patch, int zoneIndex) {
    presentKnobs(patch, zoneIndex);
    // Glide is marked as not applying in poly mode. The name must match the one given to `addKnob`
    // in the constructor.
    samplercards::setInapplicable(*knob(QStringLiteral("Glide")), patch.mode == SamplerPatch::PlayMode::poly);
    if (roundRobin_ != patch.roundRobin) {
        // Stored before the rebuild, so that the bar's getter already returns the new mode.
        roundRobin_ = patch.roundRobin;
        groups_->rebuild();
    }
}

QString EnvelopeModule::routedText(const SamplerPatch& patch) {
    // Any route from this source counts, even with an amount of 0, so the text changes as soon as
    // the matrix adds its default route.
    const bool routed = std::any_of(patch.modulations.begin(), patch.modulations.end(),
                                    [](const auto& row) { return row.source == SamplerPatch::ModSource::env; });
    return routed ? QStringLiteral("Routed in the matrix")
                  : QStringLiteral("Route it in the matrix \u2192 (e.g. pitch for a kick drop)");
}

// `which` picks the patch envelope the editor works on and what stands below it: an amount knob
// for the filter, a routing note for the modulation envelope.
EnvelopeModule::EnvelopeModule(Which which, SamplerCardHost host, QWidget* parent)
    : SamplerCardContent(std::move(host), parent), which_(which) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const SamplerPatch patch = shown();
    const SamplerCardHost& h = host_;
    const bool filter = which_ == Which::filter;
    envelope_ = new EnvelopeEditor(
        filter ? patch.filterEnvelope : patch.modEnvelope, host_.color,
        [h, filter](SamplerPatch::Envelope e) {
            // The host may leave `preview` or `commit` empty, and calling an empty std::function
            // throws.
            if (!h.preview) return;
            // The whole envelope is replaced at each step, so the last preview decides the result
            // and the commit needs only a name.
            h.preview([e, filter](SamplerPatch& p) { (filter ? p.filterEnvelope : p.modEnvelope) = e; });
        },
        [h, filter] {
            if (h.commit) h.commit(filter ? QStringLiteral("Filter Envelope") : QStringLiteral("Mod Envelope"));
        },
        this);
    envelope_->setFixedHeight(70);
    column->addWidget(envelope_);
    if (filter) {
        auto* row = voicecards::centred(*column, 0);
        // The amount is stored in tenths, the precision of its readout: 2.34 is kept as 2.3 and
        // shown as "+2.3 oct".
        addKnob(*row, {"Amount", {-8, 8}, 0, KnobTaper::linear, true, [](double v) { return SamplerTexts::octaves(v); },
                       "Filter Envelope Amount", [](const SamplerPatch& p, int) { return p.filterEnvelopeAmount; },
                       [](SamplerPatch& p, double v) { p.filterEnvelopeAmount = SamplerTexts::tenths(v); }});
        row->addStretch(1);
        samplercards::setInapplicable(*this, false);
    } else {
        note_ = new voicecards::FittedLine(routedText(patch), this);
        note_->setTextFormat(Qt::PlainText);
        note_->setAlignment(Qt::AlignHCenter);
        note_->setFont(controlFont(9.5));
        // The colour is set through the palette because `FittedLine` paints its text with the
        // palette's WindowText.
        QPalette colors = note_->palette();
        colors.setColor(QPalette::WindowText, paletteColor(ThemeStore::shared().palette().dim));
        note_->setPalette(colors);
        column->addWidget(note_);
    }
    present(patch, 0);
}

// The filter card creates no note, so its text is empty.
QString EnvelopeModule::note() const { return note_ ? note_->text() : QString(); }

void EnvelopeModule::present(const SamplerPatch& patch, int zoneIndex) {
    const auto& shownEnvelope = which_ == Which::filter ? patch.filterEnvelope : patch.modEnvelope;
    // An envelope equal to the one in the editor is not set again, as happens when an edit made
    // there comes back in the patch.
    if (envelope_->envelope() != shownEnvelope) envelope_->setEnvelope(shownEnvelope);
    presentKnobs(patch, zoneIndex);
    if (which_ == Which::filter) {
        // With the filter off its envelope has nothing to act on, so the whole card is marked, not
        // just the knob.
        samplercards::setInapplicable(*this, patch.filter == SamplerPatch::FilterType::off);
        // The return is needed: `note_` is null on the filter card and is dereferenced below.
        return;
    }
    const QString text = routedText(patch);
    if (note_->text() != text) note_->setText(text);
}

} // namespace quorl::studio
