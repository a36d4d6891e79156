/*
 * Lays out the master channel and keeps its controls current. Changes in the session, the visible
 * automation or a remote gesture all lead to refresh(), which reads the current values and pushes
 * them into the child widgets. The fader works the other way, through preview() and commit(). The
 * clip light, the meters and the held peak take their values from the transport clock.
 * fitInserts() shares out the height and runs on each refresh and each resize.
 */
#include "studio/ui/mixer/MasterStrip.h"

#include "studio/model/values/FaderLaw.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/StateToggle.h"
#include "studio/ui/controls/gain/Fader.h"
#include "studio/ui/controls/meters/LayerMeter.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/mixer/DeviceChainModel.h"
#include "studio/ui/mixer/DeviceSlots.h"
#include "studio/ui/theme/PaneStyling.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>


namespace quorl::studio {

namespace {
// One key for the insert slots, the automation calls and the lookup among visible lanes; they have
// to agree for the "A" toggle to show the right state.
const std::string masterOwner(masterID);
} // namespace

// ---------------------------------------------------------------- clip light

ClipIndicator::ClipIndicator(std::function<void()> reset, QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(44, 15);
    setAccessibleName(QStringLiteral("CLIP"));
    // A click only asks for the reset. The light itself goes out when its owner calls
    // setClipped(false), so it can't disagree with the clock's state.
    connect(this, &QAbstractButton::clicked, this, [reset = std::move(reset)] {
        if (reset) reset();
    });
    // The tooltip is still empty at this point, which gets this call past the early return in
    // setClipped() and sets the first text.
    setClipped(false);
}

void ClipIndicator::setClipped(bool clipped) {
    // Every commit sets it again: only a change repaints.
    if (clipped == clipped_ && !toolTip().isEmpty()) return;
    clipped_ = clipped;
    setToolTip(QString::fromStdString(
        clipped ? localized("The master went past 0 dBFS and clipped. Lower the master or the loudest tracks. Click to reset.")
                : localized("Lights if the master goes past 0 dBFS")));
    update();
}

void ClipIndicator::paintEvent(QPaintEvent*) {
    const auto& palette = ThemeStore::shared().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The outline is 0.5 wide and centred on the path, so a 0.25 inset keeps it inside the widget:
    // at a width of 44 the path runs from 0.25 to 43.75 and the stroke from 0 to 44.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 2, 2);
    painter.fillPath(shape, paletteColor(clipped_ ? palette.clip : palette.well));
    painter.setPen(QPen(paletteColor(palette.hairlineBase, ThemeStore::shared().isDark() ? 0.13 : 0.16), 0.5));
    painter.drawPath(shape);
    painter.setPen(paletteColor(clipped_ ? palette.onAccent : palette.dim));
    painter.setFont(controlFont(8.5, QFont::Black));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("CLIP"));
}

// ---------------------------------------------------------------- held peak

MasterPeak::MasterPeak(TransportClock& transport, QWidget* parent) : QWidget(parent), transport_(transport) {
    setFixedHeight(13);
    setToolTip(QString::fromStdString(localized("Peak level (held)")));
    // The text is painted rather than held in a label, so assistive technology knows it only
    // through the accessible name, which has to change along with the picture.
    connect(&transport_, &TransportClock::masterHoldChanged, this, [this] {
        setAccessibleName(text());
        update();
    });
    setAccessibleName(text());
}

QString MasterPeak::text() const { return QString::fromStdString(masterPeakText(transport_.masterHold()).text); }
bool MasterPeak::inClipColour() const { return masterPeakText(transport_.masterHold()).clip; }

void MasterPeak::paintEvent(QPaintEvent*) {
    const auto& palette = ThemeStore::shared().palette();
    // Text and colour are taken from a single result, so they can't describe two different peaks.
    const PeakText shown = masterPeakText(transport_.masterHold());
    QPainter painter(this);
    painter.setFont(controlFont(9.5, QFont::Normal, true));
    painter.setPen(paletteColor(shown.clip ? palette.clip : palette.dim));
    painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(shown.text));
}

// ---------------------------------------------------------------- the strip

MasterStrip::MasterStrip(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    const auto& palette = ThemeStore::shared().palette();
    setFixedWidth(width);
    setAutoFillBackground(true);
    {
        // The local `palette` hides QWidget::palette(), hence the explicit this->. Starting from
        // the widget's own palette leaves its other colours as they are.
        QPalette surface = this->palette();
        surface.setColor(QPalette::Window, paletteColor(palette.surface));
        setPalette(surface);
    }
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 12, 0, 12);
    stack->setSpacing(8);

    auto* title = new QHBoxLayout;
    title->setSpacing(4);
    title->addStretch(1);
    title->addWidget(new Eyebrow(QString::fromStdString(localized("Master")), this));
    // Starts as off; the refresh() at the end of the constructor sets the real state from the
    // visible automation.
    lane_ = new StateToggle(QStringLiteral("A"), false, paletteColor(palette.accent), 18,
                            [this] { session_.toggleMasterAutomation(); }, this);
    lane_->setToolTip(QString::fromStdString(
        localized("Show the master's automation lane under the tracks (volume and its plug-ins)")));
    title->addWidget(lane_);
    title->addStretch(1);
    stack->addLayout(title);

    box_ = new QScrollArea(this);
    box_->setFrameShape(QFrame::NoFrame);
    box_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box_->setWidgetResizable(true);
    // Created without a parent because setWidget() hands it to the scroll area, which then owns
    // it.
    inserts_ = new DeviceSlots(session_, masterOwner);
    box_->setWidget(inserts_);
    stack->addWidget(box_);

    // Clears the flag in the transport clock, not in the light. The light follows through
    // masterClippedChanged, connected below.
    clip_ = new ClipIndicator([this] { session_.transportClock().setMasterClipped(false); }, this);
    stack->addWidget(clip_, 0, Qt::AlignHCenter);

    auto* faderRow = new QHBoxLayout;
    faderRow->setSpacing(4);
    faderRow->addStretch(1);
    fader_ = new Fader(
        session_.state().masterGainDB, paletteColor(palette.silver), [this](double db) { preview(db); },
        [this](double db) { commit(db); }, this);
    fader_->setFixedWidth(34);
    fader_->setMinimumHeight(36);
    fader_->setToolTip(QString::fromStdString(localized("Master volume, applied after the mix")));
    faderRow->addWidget(fader_, 0, Qt::AlignTop);
    auto* meters = new QHBoxLayout;
    meters->setSpacing(3);
    meters->setContentsMargins(0, 11, 0, 11);
    TransportClock* transport = &session_.transportClock();
    // One bar per channel, left first. `left` is captured by value because the callback is used
    // long after the loop variable is gone.
    for (const bool left : {true, false}) {
        LayerMeter meter{LayerMeter::Style::bar, [transport, left] {
                             const MasterLevels levels = transport->heldMaster();
                             return left ? levels.left : levels.right;
                         }};
        QWidget* view = meter.makeView(this);
        view->setFixedWidth(6);
        meters->addWidget(view);
    }
    faderRow->addLayout(meters);
    faderRow->addStretch(1);
    // The only item in the stack with a stretch factor, so the fader and meters take up the height
    // that the rest leaves over.
    stack->addLayout(faderRow, 1);

    volume_ = new QLabel(this);
    volume_->setTextFormat(Qt::PlainText);
    volume_->setAlignment(Qt::AlignHCenter);
    volume_->setFont(controlFont(10.5, QFont::Medium, true));
    {
        QPalette ink = volume_->palette();
        ink.setColor(QPalette::WindowText, paletteColor(palette.silver));
        volume_->setPalette(ink);
    }
    stack->addWidget(volume_);
    peak_ = new MasterPeak(session_.transportClock(), this);
    stack->addWidget(peak_);

    connect(&session_, &Session::stateChanged, this, &MasterStrip::refresh);
    connect(&session_, &Session::visibleAutomationChanged, this, &MasterStrip::refresh);
    connect(&session_.remoteGestureBox("master"), &RemoteGesture::valueChanged, this, &MasterStrip::refresh);
    // Needs no full refresh, since clipping changes nothing but the light.
    connect(&session_.transportClock(), &TransportClock::masterClippedChanged, this,
            [this] { clip_->setClipped(session_.transportClock().masterClipped()); });
    refresh();
}

// A remote gesture's value wins for as long as there is one. With -6 stored and a gesture at -3
// the strip shows -3, and it returns to the stored gain when the gesture's value is empty again.
double MasterStrip::shownVolume() const {
    return session_.remoteGestureBox("master").value().value_or(session_.state().masterGainDB);
}

// Reports the value to the master's automation parameter and to the gain preview. Setting the gain
// is left to commit().
void MasterStrip::preview(double db) {
    session_.automation().automationChanged(masterOwner, AutomationParameter::master(), db);
    session_.tracks().previewMasterGain(db);
}

void MasterStrip::commit(double db) { session_.tracks().setMasterGain(db); }

void MasterStrip::refresh() {
    lane_->setOn(session_.visibleAutomation().contains(masterOwner));
    const double shown = shownVolume();
    fader_->setValue(shown);
    // Has to follow setValue(): the label is made from the value the fader says it shows, so
    // number and handle agree even if that differs from `shown`.
    volume_->setText(QString::fromStdString(FaderLaw::label(fader_->shownValue())));
    // Read here as well because the signal reports changes only; the first refresh thus picks up a
    // clip that happened before this strip existed.
    clip_->setClipped(session_.transportClock().masterClipped());
    fitInserts();
}

// Works out the insert box from the number of rows and the strip's height. An empty result means
// the box is hidden; otherwise the height is cut to whole pixels, so 57.8 becomes 57. refresh()
// calls this too, as the row count can change without a resize. Whether the peak is shown depends
// on the strip's height alone.
void MasterStrip::fitInserts() {
    const double natural = masterInsertsNaturalHeight(inserts_->rows().size());
    const auto boxHeight = masterInsertsHeight(height(), natural);
    box_->setVisible(boxHeight.has_value());
    if (boxHeight) box_->setFixedHeight(int(*boxHeight));
    peak_->setVisible(masterShowsPeak(height()));
}

void MasterStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitInserts();
}

} // namespace quorl::studio
