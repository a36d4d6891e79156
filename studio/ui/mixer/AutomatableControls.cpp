/*
 * Shows a track's pan and volume and carries the user's gestures back to the session. Each
 * incoming change, be it a new state, a moved playhead, a remote gesture, another automation mode
 * or a new theme, ends in refresh(), which works out one set of values and hands it to the knob,
 * the fader and the texts. Gestures run the other way: previewPan() and previewGain() during a
 * drag, then commit() with the final value.
 */
#include "studio/ui/mixer/AutomatableControls.h"

#include "studio/model/values/FaderLaw.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/gain/Fader.h"
#include "studio/ui/controls/meters/TrackMeter.h"
#include "studio/ui/controls/pan/PanKnob.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quorl::studio {

namespace {

// An unchanged colour returns before the palette is copied and set, because refresh() comes here
// at every playhead step of an automated track.
void setTextColor(QLabel& label, const QColor& color) {
    if (label.palette().color(QPalette::WindowText) == color) return;
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

// Plain text keeps the label from guessing at markup in what it shows.
QLabel* valueLabel(double points, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(controlFont(points, weight, true));
    return label;
}

// The knob's frame inside its piece: room for the badge, which sits 6 points right of and 4
// points above the knob's top-trailing corner.
constexpr int knobSide = 30, badgeSide = 12, knobLeft = 6, knobTop = 4;

} // namespace

AutomationBadge::AutomationBadge(QWidget* parent) : QWidget(parent) {
    setFixedSize(badgeSide, badgeSide);
    Explained::attach(this, explained(QString::fromStdString(localized("Automated"))));
}

void AutomationBadge::paintEvent(QPaintEvent*) {
    // The colours are read at each paint and not kept, so after a theme change a repaint is
    // enough.
    const auto& palette = ThemeStore::shared().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paletteColor(palette.accent));
    painter.drawEllipse(QRectF(0, 0, badgeSide, badgeSide));
    painter.setPen(paletteColor(palette.onAccent));
    painter.setFont(controlFont(8, QFont::Black));
    painter.drawText(QRectF(0, 0, badgeSide, badgeSide), Qt::AlignCenter, QStringLiteral("A"));
}

AutomatableControls::AutomatableControls(Session& session, Track track, TrackSlice slice, QColor color,
                                         bool showsPan, bool showsLevel, QWidget* parent)
    : QWidget(parent), session_(session), track_(std::move(track)), slice_(std::move(slice)),
      color_(color) {
    // The arguments `track` and `slice` have been moved from by now, so the code below reads the
    // members `track_` and `slice_` instead.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    if (showsPan) {
        // The knob, its badge and its text placed by hand: the badge overhangs the knob's
        // corner, which a box layout cannot do. The text sits wholly below the knob.
        auto* piece = new QWidget(this);
        // The text starts at 4 + 30 = 34, and the piece is 6 + 30 + 6 = 42 wide and 34 + 13 = 47
        // high. The left margin mirrors the badge's overhang on the right, which keeps the knob
        // centred over its text.
        const int textTop = knobTop + knobSide, textHeight = 13;
        piece->setFixedSize(knobLeft + knobSide + knobLeft, textTop + textHeight);
        knob_ = new PanKnob(track_.pan, [this](double p) { previewPan(p); },
                            [this](double p) { commit(AutomationParameter::pan(), p); }, piece);
        knob_->move(knobLeft, knobTop);
        badge_ = new AutomationBadge(piece);
        // This gives x = 6 + 30 - 12 + 6 = 30 and y = 0, so the badge ends at 42, exactly at the
        // piece's right edge. A larger overhang would be clipped by the piece unless knobLeft and
        // knobTop grow with it.
        badge_->move(knobLeft + knobSide - badgeSide + 6, knobTop - 4);
        badge_->hide();
        panText_ = valueLabel(9.5, QFont::Normal, piece);
        panText_->setGeometry(0, textTop, piece->width(), textHeight);
        stack->addWidget(piece, 0, Qt::AlignHCenter);
    }

    auto* row = new QWidget(this);
    row->setMinimumHeight(36);
    auto* across = new QHBoxLayout(row);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(4);
    fader_ = new Fader(track_.gainDB, color_, [this](double g) { previewGain(g); },
                       [this](double g) { commit(AutomationParameter::gain(), g); }, row);
    fader_->setFixedWidth(34);
    across->addWidget(fader_, 0);
    auto* meterColumn = new QVBoxLayout();
    // The 11 points above and below come off the row's height: at the minimum of 36 the meter
    // still has 14.
    meterColumn->setContentsMargins(0, 11, 0, 11);
    meter_ = new TrackMeter(session_.transportClock(), track_.id, 6, row);
    meterColumn->addWidget(meter_);
    across->addLayout(meterColumn);
    across->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Only this row stretches; the pan piece and the volume text keep their own heights.
    stack->addWidget(row, 1);
    // Attached with an empty text, since refresh() fills in the right one for the lane and the
    // mode.
    faderExplained_ = Explained::attach(fader_, explained(QString()));

    if (showsLevel) {
        volumeText_ = valueLabel(10.5, QFont::Medium, this);
        stack->addWidget(volumeText_);
    }

    connect(&session_, &Session::stateChanged, this, &AutomatableControls::follow);
    connect(&session_.automation(), &Automation::automationModeChanged, this, &AutomatableControls::refresh);
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, &AutomatableControls::refresh);
    // Both gesture connections, like the meter, are bound to the track id given at construction.
    // setInputs() does not renew them, so the track passed there has to be the same one with newer
    // values.
    remoteGain_ = connect(&session_.remoteGestureBox(gainGestureKey(track_.id)), &RemoteGesture::valueChanged, this,
                          &AutomatableControls::refresh);
    remotePan_ = connect(&session_.remoteGestureBox(panGestureKey(track_.id)), &RemoteGesture::valueChanged, this,
                         &AutomatableControls::refresh);
    // Fills in the values, colours and badge that the children above were made without.
    refresh();
}

AutomatableControls::~AutomatableControls() = default;

void AutomatableControls::setInputs(Track track, TrackSlice slice, QColor color) {
    track_ = std::move(track);
    slice_ = std::move(slice);
    color_ = color;
    refresh();
}

// Runs at every state change, whichever track it concerned, so it compares first and refreshes
// only when this track or its slice differs. A track with no entry among the slices is compared as
// a default slice.
void AutomatableControls::follow() {
    const Track* now = session_.state().track(track_.id);
    if (now == nullptr) return; // the host takes the strip away
    const auto& slices = session_.slices();
    const auto found = slices.find(track_.id);
    TrackSlice slice = found != slices.end() ? found->second : TrackSlice{};
    if (*now == track_ && slice == slice_) return;
    track_ = *now;
    slice_ = std::move(slice);
    refresh();
}

// The three answers go with the mouse handling in refresh(): without a lane there is nothing to
// explain, in read mode the fader cannot be grabbed and the text tells how to free it, and in the
// other modes a move records.
QString AutomatableControls::faderExplanation(bool gainAutomated, AutomationMode mode) {
    if (!gainAutomated) return {};
    if (mode == AutomationMode::read)
        return QString::fromStdString(
            localized("Volume follows its automation lane. Edit or clear the lane, or switch automation to Touch, "
                      "Latch or Write to record over it."));
    return QString::fromStdString(localized("Move it while playing to record over its lane"));
}

void AutomatableControls::refresh() {
    // Only a view with a lane pays for the playhead's frames.
    const bool automated = slice_.gainAutomated || slice_.panAutomated;
    // The handle makes this a switch that acts only on a change. When a track gains its first lane
    // the handle is empty and one connection is made; the next refresh finds it set and adds no
    // second, which would run this method twice per step.
    if (automated && !playhead_)
        playhead_ = connect(&session_.transportClock(), &TransportClock::positionChanged, this,
                            &AutomatableControls::refresh);
    else if (!automated && playhead_) {
        disconnect(playhead_);
        // An empty handle is what the test above and followsPlayhead() read as not listening.
        playhead_ = {};
    }

    // The position is read once, so pan and volume are both taken from their lanes at the same
    // moment.
    const std::int64_t position = automated ? session_.transportClock().position() : 0;
    shown_ = displayedValues(track_, slice_, session_.remoteGestureBox(gainGestureKey(track_.id)).value(),
                             session_.remoteGestureBox(panGestureKey(track_.id)).value(),
                             [&](const AutomationParameter& p) { return session_.automation().effectiveValue(track_, p, position); });

    const auto& palette = ThemeStore::shared().palette();
    const QColor accent = paletteColor(palette.accent);
    const bool read = session_.automation().automationMode() == AutomationMode::read;
    if (knob_ != nullptr) {
        knob_->setValue(shown_.pan);
        // With this attribute set, presses pass the knob by and go to the widget behind it. A pan
        // lane in read mode sets it; switching to another mode refreshes and clears it again, as
        // the lane alone does not lock the knob.
        knob_->setAttribute(Qt::WA_TransparentForMouseEvents, slice_.panAutomated && read);
        badge_->setVisible(slice_.panAutomated);
        const QString text = QString::fromStdString(PanKnob::label(shown_.pan));
        // The text often stays the same from one playhead step to the next, and setting it again
        // would be work for nothing.
        if (panText_->text() != text) panText_->setText(text);
        setTextColor(*panText_, slice_.panAutomated ? accent : paletteColor(palette.dim));
    }
    fader_->setValue(shown_.gainDB);
    fader_->setTint(slice_.gainAutomated ? accent : color_);
    fader_->setAttribute(Qt::WA_TransparentForMouseEvents, slice_.gainAutomated && read);
    const QString about = faderExplanation(slice_.gainAutomated, session_.automation().automationMode());
    if (faderExplained_->entry().text != about) faderExplained_->setEntry(explained(about));
    if (volumeText_ != nullptr) {
        const QString text = QString::fromStdString(FaderLaw::label(shown_.gainDB));
        if (volumeText_->text() != text) volumeText_->setText(text);
        setTextColor(*volumeText_, slice_.gainAutomated ? accent : paletteColor(palette.silver));
    }
}

// Each step of a drag goes both to the automation and to the engine's preview. `track_` keeps its
// stored pan meanwhile; only commit() writes a new one.
void AutomatableControls::previewPan(double pan) {
    session_.automation().automationChanged(track_.id, AutomationParameter::pan(), pan);
    session_.tracks().previewPan(track_.id, pan);
}

void AutomatableControls::previewGain(double gainDB) {
    session_.automation().automationChanged(track_.id, AutomationParameter::gain(), gainDB);
    session_.tracks().previewGain(track_.id, gainDB);
}

void AutomatableControls::commit(const AutomationParameter& parameter, double value) {
    // A copy: the commit's refresh replaces `track_`.
    const std::string id = track_.id;
    // Whatever is not pan is written as gain. That holds because the two callers, the knob and the
    // fader, pass just pan() and gain(); a third parameter would need a branch of its own.
    if (parameter.kind == AutomationParameter::Kind::pan) session_.tracks().setPan(id, value);
    else session_.tracks().setGain(id, value);
}

} // namespace quorl::studio
