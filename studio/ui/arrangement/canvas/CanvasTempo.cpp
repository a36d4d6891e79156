// Tempo flags and ramp lines in the ruler, and the menus that edit and add tempo changes.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"

#include "studio/model/text/NumberText.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QAction>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace canvasdrawing {

// Shows the clock's tempo changes as flags in the ruler and offers the menus that edit them.
// tempoFlags turns the changes into rectangles for the current scroll and zoom, and drawTempoFlags
// paints ramp lines between neighbours before the flags themselves. The menus fix a tick when they
// are built, ask the transport to prompt for a tempo, and send the answer back to the transport.
// Since that answer can arrive after the canvas has gone, the callbacks hold a guarded pointer and
// test it before use.
std::string tempoText(double tempo) {
    return tempo == std::trunc(tempo) ? fixedText(tempo, 0) : fixedText(tempo, 1);
}

std::string tempoFlagText(const TempoChange& change) {
    return (change.ramp ? "↗♩" : "♩") + tempoText(change.tempo);
}

std::int64_t tempoInsertTick(const MusicalClock& clock, std::int64_t sample) noexcept {
    std::int64_t tick = ticksForSamples(clock, sample);
    if (clock.denominator() <= 3840) {
        // The length of a beat in ticks: a denominator of 4 gives 960, and 8 gives 480. With 960,
        // tick 1500 is 1.56 beats and rounds to 1920. The test above keeps the division from
        // yielding a beat of 0, which the next line would divide by.
        const std::int64_t beat = 3840 / std::max(clock.denominator(), 1);
        tick = rounded(static_cast<double>(tick) / static_cast<double>(beat)) * beat;
    }
    return std::max<std::int64_t>(tick, 0);
}

} // namespace canvasdrawing

using namespace canvasdrawing;

std::string ArrangementCanvas::tempoText(double tempo) { return canvasdrawing::tempoText(tempo); }

ArrangementCanvas::TextAttributes ArrangementCanvas::tempoFlagAttributes() {
    return {controlFont(9.0, QFont::DemiBold, true), ThemeColors::current().silver};
}

// Gives one flag per tempo change in the clock's order, off-screen ones included. drawTempoFlags
// depends on both, as it finds the start of a ramp in the flag just before.
std::vector<ArrangementCanvas::TempoFlag> ArrangementCanvas::tempoFlags() const {
    const ArrangementViewport& viewport = session.arrangementViewport();
    const MusicalClock& clock = laneState.clock;
    // The widths hold only if the text is later drawn in this same font, hence the shared
    // tempoFlagAttributes.
    const QFontMetricsF metrics(tempoFlagAttributes().font);
    std::vector<TempoFlag> flags;
    flags.reserve(clock.tempoChanges().size());
    for (const TempoChange& change : clock.tempoChanges()) {
        const double x = (static_cast<double>(samplesForTicks(clock, change.tick)) - viewport.originSample) *
                         viewport.pixelsPerSample();
        const double w = metrics.horizontalAdvance(QString::fromStdString(tempoFlagText(change)));
        // The 8 extra pixels are split evenly, as the text is drawn 4 in from the left.
        flags.push_back({change, QRectF(x, 31.0, w + 8.0, 12.0)});
    }
    return flags;
}

void ArrangementCanvas::drawTempoFlags(QPainter& painter) {
    const std::vector<TempoFlag> flags = tempoFlags();
    if (flags.empty()) return;
    const ThemeColors& colors = ThemeColors::current();
    const ArrangementViewport& viewport = session.arrangementViewport();
    const MusicalClock& clock = laneState.clock;
    const double viewWidth = width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(withAlpha(colors.accent, 0.7), 1.5));
    for (std::size_t j = 0; j < flags.size(); ++j) {
        const TempoFlag& flag = flags[j];
        if (!flag.change.ramp) continue;
        // A ramp on the first change has no flag before it, so it starts at tick 0 from the
        // clock's own tempo.
        const std::int64_t previousTick = j > 0 ? flags[j - 1].change.tick : 0;
        const double previousTempo = j > 0 ? flags[j - 1].change.tempo : clock.tempo();
        const double previousWidth = j > 0 ? flags[j - 1].rect.width() : 0.0;
        // The line starts at the right edge of the flag before, so it does not run through that
        // flag's text.
        const double x0 = (static_cast<double>(samplesForTicks(clock, previousTick)) - viewport.originSample) *
                              viewport.pixelsPerSample() +
                          previousWidth;
        const double x1 = flag.rect.left();
        // Skips a ramp whose flags touch or overlap, which leaves no gap to draw in, and one lying
        // wholly outside the view.
        if (!(x1 > x0 && x1 > 0.0 && x0 < viewWidth)) continue;
        const QRectF& r = flag.rect;
        // A rising or level tempo climbs to the right, a falling one drops. With flags from y 31
        // to 43, going from 120 to 140 draws from 41 up to 33.
        if (flag.change.tempo >= previousTempo)
            painter.drawLine(QPointF(x0, r.bottom() - 2.0), QPointF(x1, r.top() + 2.0));
        else
            painter.drawLine(QPointF(x0, r.top() + 2.0), QPointF(x1, r.bottom() - 2.0));
    }
    const TextAttributes attributes = tempoFlagAttributes();
    const QFontMetricsF metrics(attributes.font);
    painter.setFont(attributes.font);
    for (const TempoFlag& flag : flags) {
        const QRectF& r = flag.rect;
        if (!(r.right() > 0.0 && r.left() < viewWidth)) continue;
        // The stem runs from the flag's top to the foot of the ruler and marks the exact position
        // of the change, which is the flag's left edge.
        painter.fillRect(QRectF(r.left(), r.top(), 1.5, rulerHeight - r.top()), colors.accent);
        QPainterPath body;
        body.addRoundedRect(r, 2.0, 2.0);
        painter.fillPath(body, withAlpha(colors.accent, 0.28));
        painter.setPen(attributes.color);
        painter.drawText(QPointF(r.left() + 4.0, r.top() + metrics.ascent()),
                         QString::fromStdString(tempoFlagText(flag.change)));
    }
    painter.restore();
}

QMenu* ArrangementCanvas::tempoMenu(const TempoChange& change, QWidget* parent) {
    auto* menu = new QMenu(parent);
    const std::string label = laneState.clock.barsBeatsLabel(change.tick);
    // The actions keep a QPointer and copies of the change and label, so they do not depend on the
    // canvas or its flag list outliving the menu.
    QPointer<ArrangementCanvas> self(this);
    ActionMenuItem(*menu, QString::fromStdString("Tempo " + tempoText(change.tempo) + " BPM at " + label + "…"), {},
                   Modifier::command, [self, change, label] {
                       if (!self) return;
                       self->session.transport().promptTempo(
                           "Tempo at " + label, change.tempo, "Set", [self, change](double bpm) {
                               // The pointer is tested again because the prompt answers later than
                               // the action that opened it. No ramp value is passed here, unlike
                               // when a change is added.
                               if (self) self->session.transport().addTempoChange(change.tick, bpm, std::nullopt);
                           });
                   });
    QAction* ramp = ActionMenuItem(*menu, QStringLiteral("Ramp from the Tempo Before"), {}, Modifier::command,
                                   [self, change] {
                                       // The new value is the opposite of the ramp flag captured
                                       // when the menu was built, not the action's own check mark.
                                       if (self) self->session.transport().setTempoRamp(change.tick, !change.ramp);
                                   });
    // Must come before setChecked, since Qt lets an action be checked only if it is checkable.
    ramp->setCheckable(true);
    ramp->setChecked(change.ramp);
    menu->addSeparator();
    ActionMenuItem(*menu, QStringLiteral("Delete Tempo Change"), {}, Modifier::command, [self, change] {
        if (self) self->session.transport().removeTempoChange(change.tick);
    });
    return menu;
}

QAction* ArrangementCanvas::addTempoChangeItem(QMenu& menu, double x, bool ramp) {
    const ArrangementViewport& viewport = session.arrangementViewport();
    const MusicalClock& clock = laneState.clock;
    // Pixels become samples before the beat is found: origin 48000, x 200 and 0.01 pixels per
    // sample give sample 68000. The tick is settled here, so the title and the change agree even
    // if the view scrolls while the menu is open.
    const std::int64_t tick =
        tempoInsertTick(clock, rounded(viewport.originSample + x / viewport.pixelsPerSample()));
    const std::string label = clock.barsBeatsLabel(tick);
    const std::string title = (ramp ? "Add Tempo Ramp to " : "Add Tempo Change at ") + label + "…";
    // The prompt opens with the tempo already in force at that tick.
    const double initial = clock.tempoAtTick(tick);
    QPointer<ArrangementCanvas> self(this);
    return ActionMenuItem(menu, QString::fromStdString(title), {}, Modifier::command, [self, tick, label, ramp, initial] {
        if (!self) return;
        self->session.transport().promptTempo(
            (ramp ? "Ramp to a tempo at " : "New tempo from ") + label, initial, "Add", [self, tick, ramp](double bpm) {
                if (self) self->session.transport().addTempoChange(tick, bpm, ramp);
            });
    });
}

} // namespace quorl::studio
