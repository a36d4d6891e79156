/*
 * Lays out the transport's buttons, menus and readouts in one row and keeps them in step with the
 * session. A click only asks the session or its transport for a change; the look of a button is
 * refreshed when the matching signal comes back, so changes made elsewhere show up in the same
 * way. Play and record derive their look, name and explanation from current state on each
 * follow(), while the follow-playhead button is replaced by a new one whenever its state changes.
 */
#include "studio/ui/transport/TransportControls.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "studio/model/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/model/document/TransportClock.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/transport/Readouts.h"
#include "studio/ui/transport/TransportMenus.h"

namespace quorl::studio {
namespace {

// A stroke straddles its path, so callers that outline the shape pass an inset of at least half
// the pen width to keep the line inside the widget: 0.25 for a pen of 0.5, and 0.75 for one of
// 1.5.
QPainterPath roundedGround(const QWidget& w, double inset = 0) {
    QPainterPath path;
    path.addRoundedRect(QRectF(w.rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
    return path;
}

// "BPM" beside the tempo, in the theme's dim colour.
class BpmLabel final : public QWidget {
public:
    // The width is measured with the same font that paintEvent() sets; change the two together or
    // the text may be cut off.
    BpmLabel() { setFixedSize(QFontMetrics(controlFont(8, QFont::DemiBold)).horizontalAdvance(QStringLiteral("BPM")) + 1, 12); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(controlFont(8, QFont::DemiBold));
        painter.setPen(themeColorsFor(*this).dim);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("BPM"));
    }
};

// A fixed-width run of padding before a control.
void addPadded(QHBoxLayout* row, QWidget* control, int leading) {
    // This space comes on top of the row's own spacing: in a row spaced by 6, a leading of 6
    // leaves 12 before the control.
    if (leading > 0) row->addSpacing(leading);
    row->addWidget(control, 0, Qt::AlignVCenter);
}

} // namespace

void toggleFollowPlayhead(Session& session) {
    // The setter stores the choice under "pref.followPlayhead".
    session.setFollowPlayhead(!session.followPlayhead());
    // Reads the setting back after the change, so the notice names the state now in force.
    session.show(session.followPlayhead() ? "Following the playhead" : "Not following the playhead",
                 Notice::Tone::info);
}

// ------------------------------------------------------------------------------ play

PlayButton::PlayButton(Session& session, QWidget* parent) : QAbstractButton(parent), session_(session) {
    setFixedSize(40, 28);
    setCursor(Qt::PointingHandCursor);
    explained_ = Explained::attach(this, explained(explanation()));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The enabled state is only as fresh as the last signal, so the condition is asked again
        // at the moment of the click.
        if (!waiting()) session_.transport().togglePlayback();
    });
    connect(&session.transportClock(), &TransportClock::isPlayingChanged, this, &PlayButton::follow);
    // waiting() also depends on exportRunning(), so the button is refreshed on the session's
    // export signals as well as on those of the clock.
    connect(&session, &Session::showsExportChanged, this, &PlayButton::follow);
    connect(&session, &Session::exportFilesChanged, this, &PlayButton::follow);
    follow();
}

bool PlayButton::playing() const { return session_.transportClock().isPlaying(); }
// An export blocks starting but not stopping: while playback is on, the button stays enabled as
// Stop. Once playback ends with the export still running, the clock's signal brings follow() round
// to disable it.
bool PlayButton::waiting() const { return session_.exportRunning() && !playing(); }

QString PlayButton::explanation() const {
    if (session_.exportRunning()) return QStringLiteral("Playback waits for the export to finish");
    return playing() ? QStringLiteral("Stop (Space)") : QStringLiteral("Play (Space)");
}

// Brings everything that depends on playing or waiting up to date in one go. The constructor calls
// it last, because explained_ must be attached first.
void PlayButton::follow() {
    setEnabled(!waiting());
    setAccessibleName(playing() ? QStringLiteral("Stop") : QStringLiteral("Play"));
    explained_->setEntry(explained(explanation()));
    update();
}

void PlayButton::paintEvent(QPaintEvent*) {
    const auto& c = themeColorsFor(*this);
    const bool on = playing();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (waiting()) painter.setOpacity(0.45);
    const QPainterPath ground = roundedGround(*this, 0.25);
    painter.fillPath(ground, on ? c.raisedHigh : c.accent);
    if (on) painter.strokePath(ground, QPen(c.hairlineStrong, 0.5));
    SymbolImages::draw(painter, QRectF(rect()).center(), on ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"),
                       13, on ? c.silver : c.onAccent);
}

// ------------------------------------------------------------------------------ record

RecordButton::RecordButton(Session& session, QWidget* parent) : QAbstractButton(parent), session_(session) {
    setFixedSize(30, 28);
    setCursor(Qt::PointingHandCursor);
    explained_ = Explained::attach(this, explained(explanation()));
    // Nothing is set on the button here. Its look changes only when the transport reports
    // recording or standby through the signals below.
    connect(this, &QAbstractButton::clicked, this, [this] { session_.toggleRecording(); });
    connect(&session.transport(), &Transport::isRecordingChanged, this, &RecordButton::follow);
    connect(&session.transport(), &Transport::recordStandbyChanged, this, &RecordButton::follow);
    follow();
}

// Recording wins over standby, so if the transport reports both, the button shows and explains the
// recording state.
RecordButton::Look RecordButton::look() const {
    if (session_.transport().isRecording()) return Look::recording;
    return session_.transport().recordStandby() ? Look::standby : Look::idle;
}

QString RecordButton::explanation() const {
    switch (look()) {
    case Look::recording: return QStringLiteral("Stop recording (R)");
    case Look::standby: return QStringLiteral("Record standby: Play starts recording (R to cancel)");
    // Idle leaves the switch for the shared return below, which gives the function a value on
    // every path.
    case Look::idle: break;
    }
    return QStringLiteral("Record onto armed tracks (R)");
}

void RecordButton::follow() {
    setAccessibleName(look() == Look::recording ? QStringLiteral("Stop recording") : QStringLiteral("Record"));
    explained_->setEntry(explained(explanation()));
    update();
}

void RecordButton::paintEvent(QPaintEvent*) {
    const auto& c = themeColorsFor(*this);
    const Look shown = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset suits the widest outline, the 1.5 pen of standby. The thinner idle outline uses
    // the same path, so the ground keeps its size between states.
    const QPainterPath ground = roundedGround(*this, 0.75);
    painter.fillPath(ground, shown == Look::recording ? c.clip : c.raisedHigh);
    if (shown == Look::standby) painter.strokePath(ground, QPen(c.clip, 1.5));
    else if (shown == Look::idle) painter.strokePath(ground, QPen(c.hairlineStrong, 0.5));
    // The dot normally has the clip colour, which would vanish against the clip-coloured ground of
    // the recording state, so it turns white there.
    SymbolImages::draw(painter, QRectF(rect()).center(), QStringLiteral("circle.fill"), 11,
                       shown == Look::recording ? QColor(Qt::white) : c.clip);
}

// ------------------------------------------------------------------------------ the group

const std::vector<std::pair<int, int>>& TransportControls::meterOptions() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid however long a caller holds it.
    static const std::vector<std::pair<int, int>> options{{4, 4}, {3, 4}, {2, 4}, {5, 4}, {6, 8}, {7, 8}, {12, 8}};
    return options;
}

TransportControls::TransportControls(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(6);
    start_ = new ToolButton(QStringLiteral("backward.end.fill"), QStringLiteral("Go to start (Return)"), false, 28,
                            [this] {
                                const auto& range = session_.transport().loopRange();
                                // The start of the loop counts as the start only while looping is
                                // on and a range exists; the range is tested before it is read.
                                // With a loop starting at 16 this seeks to 16, and with the loop
                                // switched off it seeks to 0.
                                session_.transport().seek(session_.transport().loopEnabled() && range ? range->start : 0);
                            });
    play_ = new PlayButton(session);
    record_ = new RecordButton(session);
    // The third argument is the lit state at creation. Later changes arrive through the
    // loopEnabledChanged connection below, and the metronome button works the same way.
    loop_ = new ToolButton(QStringLiteral("repeat"), QStringLiteral("Loop (L)"), session.transport().loopEnabled(), 28,
                           [this] { session_.transport().toggleLoop(); });
    metronome_ = new ToolButton(QStringLiteral("metronome"), QStringLiteral("Metronome (K)"), session.transport().metronomeEnabled(),
                                28, [this] { session_.transport().toggleMetronome(); });
    for (QWidget* w : std::initializer_list<QWidget*>{start_, play_, record_, loop_, metronome_}) addPadded(row_, w, 0);
    // The first call appends to the row, so its place in this sequence puts the button between the
    // metronome and the automation menu. Later calls swap the button where it stands.
    makeFollowButton();

    mode_ = new AutomationModeMenu(session);
    addPadded(row_, mode_, 0);
    position_ = new PositionReadout(session, session.transportClock());
    addPadded(row_, position_, 6);

    auto* tempoGroup = new QWidget;
    auto* tempoRow = new QHBoxLayout(tempoGroup);
    tempoRow->setContentsMargins(0, 0, 0, 0);
    tempoRow->setSpacing(5);
    tempo_ = new TempoAtPlayhead(session, session.transportClock());
    tempoRow->addWidget(tempo_, 0, Qt::AlignVCenter);
    auto* bpm = new BpmLabel;
    tempoRow->addWidget(bpm, 0, Qt::AlignVCenter);
    // Attached to the group rather than the field, so one explanation covers the tempo and its
    // unit label together.
    reportsToInfoStrip(tempoGroup, explained(QStringLiteral("Tempo \u00B7 drag or double-click to type")));
    addPadded(row_, tempoGroup, 4);

    meter_ = new MeterMenu(session, meterOptions());
    addPadded(row_, meter_, 6);

    connect(&session.transport(), &Transport::loopEnabledChanged, this,
            [this] { loop_->setActive(session_.transport().loopEnabled()); });
    connect(&session.transport(), &Transport::metronomeEnabledChanged, this,
            [this] { metronome_->setActive(session_.transport().metronomeEnabled()); });
    connect(&session, &Session::followPlayheadChanged, this, &TransportControls::makeFollowButton);
}

void TransportControls::makeFollowButton() {
    // The button's help is fixed at making: the new wording takes a new button in the same place.
    const bool on = session_.followPlayhead();
    // The action captures this object and not the button, so it doesn't depend on which button is
    // currently in the row.
    auto* made = new ToolButton(QStringLiteral("arrow.right.to.line"),
                                on ? QStringLiteral("Following the playhead (F)") : QStringLiteral("Follow the playhead (F)"),
                                on, 28, [this] { toggleFollowPlayhead(session_); });
    if (follow_ == nullptr) {
        addPadded(row_, made, 0);
    } else {
        // replaceWidget() returns the old layout item, which now belongs to the caller, hence the
        // delete. That frees the item only; the old button itself is still alive.
        delete row_->replaceWidget(follow_, made);
        // Deletion waits for the event loop, so the old button is hidden at once to keep it from
        // showing along with its replacement.
        follow_->hide();
        // The change may come from a click on this very button, with its handler still on the call
        // stack. Deleting it directly would destroy it in the middle of that call.
        follow_->deleteLater();
    }
    follow_ = made;
}

} // namespace quorl::studio
