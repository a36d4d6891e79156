/*
 * Shows a track's freeze state as a small badge and builds the menu that chooses the track's
 * input. The badge works out its look from the session's clips and the track it holds; one method
 * applies a changed look to the help text, accessible name, cursor and visibility, while painting
 * and clicks work the look out afresh. The menu is emptied and refilled from its held track on
 * each opening, and a choice is sent to the session without altering that held track.
 */
#include "studio/ui/controls/buttons/FreezeBadge.h"

#include <QActionGroup>
#include <QMouseEvent>
#include <QPainter>

#include "studio/model/text/Localized.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {

namespace {

QString freezingText() { return QString::fromStdString(localized("Rendering to freeze\u2026")); }
QString frozenText() {
    return QString::fromStdString(localized(
        "Frozen: it plays a render of its instrument and plug-ins, which rest. Click to unfreeze and edit it."));
}

} // namespace

FreezeBadge::FreezeBadge(Session& s, Track t, QWidget* parent)
    : QWidget(parent), session(s), track(std::move(t)), explained_(Explained::attach(this, explained(QString()))) {
    setObjectName(QStringLiteral("freezeBadge"));
    connect(&session.clips(), &Clips::freezingTrackIDChanged, this, &FreezeBadge::follow);
    // Progress belongs to whichever track is being frozen, so badges of other tracks skip the
    // repaint.
    connect(&session.clips(), &Clips::freezeProgressChanged, this, [this] {
        if (look() == Look::freezing) update();
    });
    follow();
    // Hidden from the start while there is nothing to show: a badge never hidden keeps its slot
    // and spacing in the row, which the name beside it needs.
    setVisible(shown_ != Look::none);
}

void FreezeBadge::setTrack(Track t) {
    if (t == track) return;
    track = std::move(t);
    follow();
}

// Freezing wins over frozen, and the optional ID is tested before it is dereferenced. The frozen
// state comes from the held track, so a finished freeze shows here only once setTrack has
// delivered the updated track.
FreezeBadge::Look FreezeBadge::look() const {
    if (session.clips().freezingTrackID() && *session.clips().freezingTrackID() == track.id) return Look::freezing;
    return track.frozenSource ? Look::frozen : Look::none;
}

void FreezeBadge::follow() {
    const Look now = look();
    // Properties and layout are touched only when the look changes; the repaint below is requested
    // either way.
    if (now != shown_) {
        shown_ = now;
        explained_->setEntry(explained(now == Look::freezing ? freezingText() : now == Look::frozen ? frozenText()
                                                                                                    : QString()));
        setAccessibleName(now == Look::freezing ? freezingText() : now == Look::frozen ? frozenText() : QString());
        setCursor(now == Look::frozen ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setVisible(now != Look::none);
        updateGeometry();
    }
    update();
}

QSize FreezeBadge::sizeHint() const { return look() == Look::none ? QSize(0, 0) : QSize(14, 14); }

void FreezeBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& colors = ThemeColors::current();
    // The ring's pen is 2 wide and reaches 1 beyond its path, so an inset of 2 leaves it clear of
    // the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (look() == Look::freezing) {
        painter.setPen(QPen(colors.well, 2));
        painter.drawEllipse(box);
        painter.setPen(QPen(colors.accent, 2, Qt::SolidLine, Qt::FlatCap));
        const double progress = std::clamp(session.clips().freezeProgress(), 0.0, 1.0);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
        // Starting at 90 degrees with a negative span fills clockwise from the top: progress 0.25
        // gives -1440, a quarter turn ending at three o'clock.
        painter.drawArc(box, 90 * 16, -static_cast<int>(progress * 360 * 16));
    } else if (look() == Look::frozen) {
        SymbolImages::draw(painter, QRectF(rect()).center(), QStringLiteral("snowflake"), 10, colors.accent);
    }
}

void FreezeBadge::mouseReleaseEvent(QMouseEvent* event) {
    // The position test lets the user cancel by dragging off the badge before releasing.
    if (event->button() == Qt::LeftButton && look() == Look::frozen && rect().contains(event->position().toPoint())) {
        session.clips().unfreezeTrack(track.id);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

TrackInputMenu::TrackInputMenu(Session& s, Track t, QWidget* parent)
    : QToolButton(parent), session(s), track(std::move(t)), menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("trackInputMenu"));
    setAutoRaise(true);
    setText(QString::fromStdString(localized("Input")));
    menu_->setTitle(text());
    setMenu(menu_);
    setPopupMode(QToolButton::InstantPopup);
    connect(menu_, &QMenu::aboutToShow, this, &TrackInputMenu::fill);
}

void TrackInputMenu::fill() {
    menu_->clear();
    fillMenu(*menu_, session, track);
}

void TrackInputMenu::fillMenu(QMenu& menu, Session& session, const Track& track) {
    auto* audio = new QActionGroup(&menu);
    audio->setExclusive(true);
    // The handlers run after this function has returned, so they capture the ID and input by value
    // instead of the track reference. The session is captured by pointer and must outlive the
    // menu.
    const std::string id = track.id;
    const TrackInput input = track.input;
    Session* s = &session;
    for (AudioInput choice : {AudioInput::none, AudioInput::interface, AudioInput::routed}) {
        // Qt reads a single ampersand as a mnemonic marker; doubling it makes the character itself
        // appear in the item.
        QAction* action = menu.addAction(QString::fromStdString(title(choice)).replace('&', QStringLiteral("&&")));
        action->setCheckable(true);
        action->setChecked(input.audio == choice);
        audio->addAction(action);
        // The whole input is written at once, so the half not chosen is carried over from when the
        // menu was filled: picking routed while notes are on sends routed with notes still on.
        connect(action, &QAction::triggered, &menu, [s, id, input, choice] {
            s->tracks().setTrackInput(id, TrackInput{choice, input.notes});
        });
    }
    menu.addSeparator();
    QAction* notes = menu.addAction(QString::fromStdString(localized("Notes (Keyboard and MIDI)")));
    notes->setCheckable(true);
    notes->setChecked(input.notes);
    connect(notes, &QAction::triggered, &menu, [s, id, input](bool on) {
        s->tracks().setTrackInput(id, TrackInput{input.audio, on});
    });
}

} // namespace quorl::studio
