/*
 * Shows the tempo and the playhead's position in the transport bar, and lets the user change the
 * tempo or swap the position's two lines. Neither readout keeps its own copy of the model: signals
 * from the session, the clock and the preferences trigger a refresh that reads the values again.
 * The tempo side pushes the value into its number field, while the position side only schedules a
 * repaint and builds its texts while painting. Edits go out through the session, and their result
 * comes back by the same signals.
 */
#include "studio/ui/transport/Readouts.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "studio/model/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/model/document/TransportClock.h"
#include "studio/ui/controls/number/DragNumberField.h"
#include "studio/ui/controls/support/Accessibility.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/transport/TransportTexts.h"

namespace quorl::studio {
namespace {

const QString plainTempoHelp = QStringLiteral("Tempo \u00B7 drag or double-click to type");
const QString changingTempoHelp = QStringLiteral("Tempo at the playhead \u00B7 this song changes tempo (see the ruler)");

// "TAP": lit while a tap series runs.
class TapButton final : public QAbstractButton {
public:
    TapButton(Session& session, QWidget* parent) : QAbstractButton(parent), session_(session) {
        setFixedSize(30, 18);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Tap tempo"));
        Explained::attach(this, explained(QStringLiteral("Tap the beat: the tempo follows your taps and is set when "
                                                         "you stop (Transport \u203A Tap Tempo, \u2325T)")));
        // The button counts no taps itself; it hands each click to the session's clips, which hold
        // the tapped tempo.
        connect(this, &QAbstractButton::clicked, this, [this] { session_.clips().tapTempo(); });
        connect(&session.clips(), &Clips::tappedTempoChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& c = themeColorsFor(*this);
        // Lit comes from the session and not from the button's own state, so a tap series started
        // elsewhere, such as from the menu, lights it too.
        const bool lit = session_.clips().tappedTempo().has_value();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath ground;
        ground.addRoundedRect(QRectF(rect()), 3, 3);
        painter.fillPath(ground, lit ? c.accent : c.well);
        painter.setPen(lit ? c.onAccent : c.muted);
        painter.setFont(controlFont(8.5, QFont::Black));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("TAP"));
    }

private:
    Session& session_;
};

// Presents the painted readout to assistive technology as static text with a fixed name and a
// value read afresh at each query.
class PositionAccessible final : public QAccessibleWidget {
public:
    explicit PositionAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        // The cast relies on this class being created only by the factory registered for
        // PositionReadout.
        const auto* readout = static_cast<const PositionReadout*>(widget());
        if (t == QAccessible::Name) return QStringLiteral("Position");
        if (t == QAccessible::Value) return readout->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    // Its lines are painted, not children: one element.
    int childCount() const override { return 0; }
};

} // namespace

// ------------------------------------------------------------------------------ tempo

TempoAtPlayhead::TempoAtPlayhead(Session& session, TransportClock& transport, QWidget* parent)
    : QWidget(parent), session_(session), transport_(transport) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The field works within 20 to 400. Its two callbacks stay apart: one only previews a tempo at
    // the playhead, the other sets it.
    field_ = new DragNumberField(
        shownTempo(), NumberRange{20, 400}, 1, [](double v) { return TransportTexts::tempo(v); }, 58,
        [this](double bpm) { session_.transport().previewTempoAtPlayhead(bpm); },
        [this](double bpm) { session_.transport().setTempoAtPlayhead(bpm); }, this);
    row->addWidget(field_, 0, Qt::AlignVCenter);
    tap_ = new TapButton(session, this);
    row->addWidget(tap_, 0, Qt::AlignVCenter);
    // The returned handle is kept because follow changes the help text later.
    explained_ = Explained::attach(field_, explained(explanation()));

    connect(&session, &Session::stateChanged, this, &TempoAtPlayhead::follow);
    // A running tap series changes the tempo to show without needing a change of the session's
    // state, so it has its own connection.
    connect(&session.clips(), &Clips::tappedTempoChanged, this, &TempoAtPlayhead::follow);
    // Only a song that changes tempo shows something new as the playhead moves.
    connect(&transport, &TransportClock::positionChanged, this, [this] {
        if (!session_.state().clock.tempoChanges().empty()) follow();
    });
}

// The tapped tempo is passed along with the position, so the field can follow the taps before a
// tempo is set.
double TempoAtPlayhead::shownTempo() const {
    return TransportTexts::shownTempo(session_.state().clock, session_.clips().tappedTempo(), transport_.position());
}

QString TempoAtPlayhead::explanation() const {
    return session_.state().clock.tempoChanges().empty() ? plainTempoHelp : changingTempoHelp;
}

void TempoAtPlayhead::follow() {
    // A drag shows its own value until it ends.
    if (!field_->dragValue()) field_->setValue(shownTempo());
    // Renewed even during a drag, since adding or removing a tempo change alters which help
    // applies.
    explained_->setEntry(explained(explanation()));
}

// ------------------------------------------------------------------------------ position

PositionReadout::PositionReadout(Session& session, TransportClock& transport, QWidget* parent)
    : QWidget(parent), session_(session), transport_(transport) {
    // The static's initialiser runs once, with the first readout, so further readouts don't
    // register the factory again.
    static const bool registered = [] {
        registerAccessible(PositionReadout::staticMetaObject.className(),
                           [](QObject* o) -> QAccessibleInterface* {
                               return new PositionAccessible(static_cast<QWidget*>(o));
                           });
        return true;
    }();
    (void)registered;
    setFixedSize(104, 36);
    setCursor(Qt::PointingHandCursor);
    // It paints its corners in the bar's ground, so a new position repaints it alone.
    setAttribute(Qt::WA_OpaquePaintEvent);
    Explained::attach(this, explained(QStringLiteral("Click to swap bars and clock time")));
    const auto repaint = [this] { update(); };
    connect(&transport, &TransportClock::positionChanged, this, repaint);
    connect(&transport, &TransportClock::countInRemainingChanged, this, repaint);
    connect(&session, &Session::stateChanged, this, repaint);
    // Other preferences don't affect the painted text, so they cause no repaint. The key must
    // match the one in showsTime and mouseReleaseEvent.
    connect(&session.preferences(), &Preferences::changed, this, [this](const std::string& key) {
        if (key == "positionShowsTime") update();
    });
}

bool PositionReadout::showsTime() const {
    // With no stored choice, bars are the main line, and the first click then stores true.
    return session_.preferences().optionalBoolean("positionShowsTime").value_or(false);
}

bool PositionReadout::countingIn() const { return transport_.countInRemaining() > 0; }

// Gives the beats left during a count-in, otherwise whichever form the preference selects;
// secondLine picks the opposite one, so the two must be changed together.
QString PositionReadout::mainLine() const {
    const auto& clock = session_.state().clock;
    const auto position = transport_.position();
    if (countingIn()) {
        // No tapped tempo is passed here, so beats are counted at the song's tempo at the
        // playhead, whatever is being tapped.
        const double tempo = TransportTexts::shownTempo(clock, std::nullopt, position);
        return QString::number(TransportTexts::countInBeats(transport_.countInRemaining(), tempo, clock.denominator()));
    }
    return QString::fromStdString(showsTime() ? TransportTexts::time(position) : TransportTexts::bars(clock, position));
}

QString PositionReadout::secondLine() const {
    if (countingIn()) return QStringLiteral("COUNT-IN");
    const auto& clock = session_.state().clock;
    const auto position = transport_.position();
    return QString::fromStdString(showsTime() ? TransportTexts::bars(clock, position) : TransportTexts::time(position));
}

// Speaks the position whichever line is on top, and during a count-in too.
QString PositionReadout::accessibleValue() const {
    return QString::fromStdString(TransportTexts::spokenPosition(session_.state().clock, transport_.position()));
}

void PositionReadout::paintEvent(QPaintEvent*) {
    ++paints_;
    const auto& c = themeColorsFor(*this);
    QPainter painter(this);
    // The opaque attribute means Qt clears nothing beforehand, so every pixel must be covered:
    // this fill supplies the corners that the rounded ground leaves out.
    painter.fillRect(rect(), c.surface);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ground;
    // The inset of 0.25 is half the 0.5 pen, so the outline isn't cut off at the widget's edge.
    ground.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 4, 4);
    painter.fillPath(ground, c.well);
    painter.setPen(QPen(c.hairlineStrong, 0.5));
    painter.drawPath(ground);

    const bool counting = countingIn();
    QFont first = controlFont(15, counting ? QFont::DemiBold : QFont::Medium, true);
    QFont second = counting ? controlFont(8, QFont::Bold) : controlFont(9.5, QFont::Normal, true);
    if (counting) second.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    const QFontMetricsF a(first), b(second);
    // Both lines are centred as one block using the measured font heights: in 36, heights of 18
    // and 12 leave a top of 3, and the second line starts at 21.
    const double total = a.height() + b.height();
    const double top = (height() - total) / 2;
    painter.setFont(first);
    painter.setPen(counting ? c.clip : c.silver);
    painter.drawText(QRectF(0, top, width(), a.height()), Qt::AlignCenter, mainLine());
    painter.setFont(second);
    QColor secondColor = counting ? c.clip : c.dim;
    // secondColor is a copy, so fading it leaves the shared theme colours untouched.
    if (counting) secondColor.setAlphaF(0.8f);
    painter.setPen(secondColor);
    painter.drawText(QRectF(0, top + a.height(), width(), b.height()), Qt::AlignCenter, secondLine());
}

void PositionReadout::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the readout lets the user back out of a click; other buttons are ignored.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // Stores the opposite of the value in force, so the choice outlasts this widget and any other
    // readout on the same preferences can follow it.
    session_.preferences().set("positionShowsTime", !showsTime());
    update();
}

} // namespace quorl::studio
