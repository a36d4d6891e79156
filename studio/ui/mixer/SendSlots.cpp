/*
 * Shows a track's sends as rows with a draggable level, and a button that adds more. SendSlots
 * follows the track and its slice and matches rows to sends by id; each SendRow also follows its
 * own send, so a changed level or badge shows without a rebuild. Pointer events on the bar go to
 * the row, which feeds them to its SendLevelDrag and passes the resulting levels to the session as
 * previews or commits. The new value comes back through stateChanged, and the row then drops
 * nothing of a drag still under way.
 */
#include "studio/ui/mixer/SendSlots.h"

#include "studio/model/values/FaderLaw.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/mixer/RoutingMenuItems.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorl::studio {

namespace {

// Opens a menu built for a press without a nested loop: owned by `owner` while it shows.
void popUp(QWidget& owner, std::unique_ptr<QMenu> built, QPoint global,
           const std::function<void(QMenu&, QPoint)>& instead) {
    // `built` still owns the menu here, so it is destroyed as soon as the callback returns.
    if (instead) return instead(*built, global);
    QMenu* shown = built.release();
    // The flags are handed over again because setParent() with the parent alone would clear them
    // and embed the menu in the owner.
    shown->setParent(&owner, shown->windowFlags());
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(global);
}

QString escapedTooltip(const QString& text) {
    // The surrounding tag makes Qt read the tooltip as rich text, so the escaped characters of a
    // name like "A<B" show as typed; the style keeps the text from being wrapped.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace

// The destination's name, painted on one line and cut at its tail.
class SendRow::Name final : public QWidget {
public:
    explicit Name(SendRow& row) : QWidget(&row), row_(row) {
        // Hovering and presses over the name reach the row itself, which carries the tooltip and
        // the context menu.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(12);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFont font = controlFont(9, QFont::Medium);
        painter.setFont(font);
        painter.setPen(paletteColor(ThemeStore::shared().palette().silver));
        // The name is read from the row and cut to the current width at each paint, so a rename or
        // a resize needs only a repaint.
        painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(font).elidedText(row_.name(), Qt::ElideRight, width()));
    }

private:
    SendRow& row_;
};

// "PRE": its colours tell the setting, a click flips it.
class SendRow::Badge final : public QWidget {
public:
    explicit Badge(SendRow& row) : QWidget(&row), row_(row) {
        const QFont font = controlFont(7, QFont::Black);
        setFixedSize(int(std::ceil(QFontMetricsF(font).horizontalAdvance(QStringLiteral("PRE")))) + 4, 11);
        // This reads the row's send, so send_ must be set before the badge is made; the row's
        // initializer list sees to that.
        explained_ = Explained::attach(this, explained(badgeExplanation(row.send().preFader)));
    }
    void sync() {
        const QString about = badgeExplanation(row_.send().preFader);
        // setSend() calls this for any change of the send, a level included, so the entry is
        // replaced only when the wording differs.
        if (explained_->entry().text != about) explained_->setEntry(explained(about));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& palette = ThemeStore::shared().palette();
        const bool pre = row_.send().preFader;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 2, 2);
        painter.fillPath(shape, paletteColor(pre ? palette.accent : palette.raisedHigh));
        painter.setFont(controlFont(7, QFont::Black));
        painter.setPen(paletteColor(pre ? palette.onAccent : palette.dim));
        painter.drawText(QRectF(rect()), Qt::AlignCenter, QStringLiteral("PRE"));
    }
    // Accepting the press keeps it from going on to the row and makes the badge the receiver of
    // the matching release.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        // The flip happens on release and only inside the badge, so sliding off before letting go
        // cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            row_.session_.devices().toggleSendPreFader(row_.send());
    }

private:
    SendRow& row_;
    Explained* explained_ = nullptr;
};

// The level bar: its whole rectangle takes the drag.
class SendRow::Bar final : public QWidget {
public:
    explicit Bar(SendRow& row) : QWidget(&row), row_(row) {
        setFixedHeight(11);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::SizeHorCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& palette = ThemeStore::shared().palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centres the 5-point groove in the bar: at the height of 11 it starts at 3.
        const double top = (height() - 5) / 2.0;
        QPainterPath track;
        track.addRoundedRect(QRectF(0, top, width(), 5), 2.5, 2.5);
        painter.fillPath(track, paletteColor(palette.well));
        // The fill is never narrower than 2, so the lowest level still shows a stub. At width 80,
        // position 0.5 fills 40 and position 0 fills 2.
        const double level = std::max(2.0, width() * FaderLaw::position(row_.shownLevel()));
        QPainterPath fill;
        fill.addRoundedRect(QRectF(0, top, level, 5), 2.5, 2.5);
        painter.fillPath(fill, paletteColor(palette.accent, 0.8));
    }
    void mousePressEvent(QMouseEvent* event) override { row_.barPressed(event); }
    // Qt delivers the second press of a double click as this event instead of a press, so it takes
    // the same path and barPressed() does the counting.
    void mouseDoubleClickEvent(QMouseEvent* event) override { row_.barPressed(event); }
    void mouseMoveEvent(QMouseEvent* event) override { row_.barMoved(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { row_.barReleased(event); }

private:
    SendRow& row_;
};

// Defined here and not in the header because turning a Bar or Badge pointer into a QWidget pointer
// needs the complete class.
QWidget* SendRow::bar() const { return bar_; }
QWidget* SendRow::badge() const { return badge_; }

QString SendRow::badgeExplanation(bool preFader) {
    return QString::fromStdString(localized(preFader ? "Before the fader: the fader doesn't change it"
                                                     : "After the fader (click for before)"));
}

SendRow::SendRow(Session& session, Send send, QString name, QWidget* parent)
    : QWidget(parent), session_(session), send_(std::move(send)), name_(std::move(name)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(4, 3, 4, 3);
    stack->setSpacing(3);
    auto* first = new QHBoxLayout();
    first->setSpacing(3);
    nameView_ = new Name(*this);
    first->addWidget(nameView_, 1);
    first->addSpacing(2);
    badge_ = new Badge(*this);
    first->addWidget(badge_, 0, Qt::AlignVCenter);
    stack->addLayout(first);
    auto* second = new QHBoxLayout();
    second->setSpacing(4);
    bar_ = new Bar(*this);
    second->addWidget(bar_, 1);
    levelText_ = new QLabel(this);
    levelText_->setTextFormat(Qt::PlainText);
    levelText_->setFont(controlFont(8.5, QFont::Normal, true));
    levelText_->setFixedHeight(11);
    {
        QPalette palette = levelText_->palette();
        palette.setColor(QPalette::WindowText, paletteColor(ThemeStore::shared().palette().dim));
        levelText_->setPalette(palette);
    }
    second->addWidget(levelText_, 0);
    stack->addLayout(second);

    connect(&session_, &Session::stateChanged, this, &SendRow::follow);
    // All child widgets must exist by now, since setSend() touches the badge, the name, the bar
    // and the level text. Its parameters are taken by value, so passing the members themselves is
    // harmless.
    setSend(send_, name_);
}

// Leaves drag_ alone, so a state change in the middle of a drag doesn't pull the bar from under
// the pointer. With a drag at -3 dB and a stored level that turns to -10, the row goes on showing
// -3 until the release.
void SendRow::setSend(Send send, QString name) {
    send_ = std::move(send);
    name_ = std::move(name);
    // The tooltip is escaped by hand, so it is not set through the explanation.
    const QString about =
        QString::fromStdString(localized("Send to ")) + name_ +
        QString::fromStdString(localized(". Drag to set the level; double-click for 0 dB."));
    // Only direct children are searched, so an Explained deeper down, such as one under the badge,
    // is not mistaken for the row's own. The first call finds none and registers the row; later
    // calls replace the entry.
    if (auto* held = findChild<Explained*>(QString(), Qt::FindDirectChildrenOnly))
        held->setEntry(explained(about));
    else
        reportsToInfoStrip(this, explained(about));
    setToolTip(escapedTooltip(about));
    badge_->sync();
    nameView_->update();
    shownChanged();
}

void SendRow::follow() {
    const auto& sends = session_.state().sends.notes();
    // Matched by id because the other fields may have changed. The name stays as it is here, since
    // the send doesn't carry it; a renamed destination arrives through SendSlots::rebuild().
    const auto found = std::find_if(sends.begin(), sends.end(), [&](const Send& s) { return s.id == send_.id; });
    if (found == sends.end() || *found == send_) return; // a send that went goes with its row
    setSend(*found, name_);
}

void SendRow::shownChanged() {
    const QString text = QString::fromStdString(FaderLaw::label(shownLevel()));
    // Setting a label's text can cost a new layout pass, and many small moves round to the same
    // text.
    if (levelText_->text() != text) levelText_->setText(text);
    bar_->update();
}

void SendRow::barPressed(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    // The press has to be counted before repeated() is asked about it. In a double click the first
    // press gives 1 and arms the drag, and the second gives 2 and falls through to the reset.
    const int count = clicks_.press(*event);
    if (clicks_.repeated()) return; // one press delivered twice
    if (count < 2) {
        drag_.pressed(event->position().x(), event->position().y());
        return;
    }
    // The second click ends the gesture here: the rest of this press neither drags nor commits,
    // so the reset cannot be undone by a late commit of the old level.
    drag_.doubleClicked();
    // The drag is gone by now, so this shows the stored level again until the state brings the 0
    // dB set below.
    shownChanged();
    // A copy, because a state change during these calls runs follow(), which overwrites send_.
    const Send send = send_;
    session_.tracks().previewSendLevel(send, 0);
    session_.tracks().setSendLevel(send, 0);
}

void SendRow::barMoved(QMouseEvent* event) {
    event->accept();
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    // Positions are in the bar's own coordinates, as is the width. The result is empty without a
    // held press, so the moves left over from a double click stop here.
    const auto level =
        drag_.moved(event->position().x(), event->position().y(), send_.gainDB, bar_->width(), shift);
    if (!level) return;
    shownChanged();
    session_.tracks().previewSendLevel(send_, *level);
}

void SendRow::barReleased(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    // released() clears the dragged level, so it must come before shownChanged(), which then falls
    // back to the stored one.
    const auto level = drag_.released();
    shownChanged();
    // Tests whether there is a level, not its value: a drag that ends on 0 dB is committed too.
    if (level) {
        const Send send = send_;
        session_.tracks().setSendLevel(send, *level);
    }
}

std::unique_ptr<QMenu> SendRow::menu() const {
    auto built = std::make_unique<QMenu>();
    QPointer<Session> held(&session_);
    // The callback captures the session and not the row, so a caller may keep the menu after the
    // row has gone.
    fillMixerMenu(*built, sendRowMenuModel(send_), [held](const MixerCommand& command) {
        if (held) runMixerCommand(*held, command);
    });
    return built;
}

void SendRow::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    popUp(*this, menu(), event->globalPos(), showMenu);
}

void SendRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 2, 2);
    painter.fillPath(shape, paletteColor(ThemeStore::shared().palette().well, 0.6));
}

// ---------------------------------------------------------------- the slots

class SendSlots::AddButton final : public QWidget {
public:
    explicit AddButton(SendSlots& owner) : QWidget(&owner), owner_(owner) {
        setFixedHeight(16);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        Explained::attach(this,
                          explained(QString::fromStdString(
                              localized("Send a copy of this signal to a bus (a shared reverb, say)"))));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor color = paletteColor(ThemeStore::shared().palette().muted);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = controlFont(9.5, QFont::Medium);
        const QString text = owner_.addShowsText() ? QString::fromStdString(localized("Send")) : QString();
        const double symbol = SymbolImages::side(8.5);
        const double textWidth = text.isEmpty() ? 0 : QFontMetricsF(font).horizontalAdvance(text) + 4;
        // Centres symbol and label as one block, with textWidth including the 4-point gap. At
        // width 100, a symbol of 10 and a text of 24, left is (100 - 10 - 28) / 2 = 31 and the
        // text starts at 45. Without a text the symbol alone is centred.
        const double left = (width() - symbol - textWidth) / 2;
        SymbolImages::draw(painter, QPointF(left + symbol / 2, height() / 2.0), QStringLiteral("plus"), 8.5, color);
        if (!text.isEmpty()) {
            painter.setFont(font);
            painter.setPen(color);
            painter.drawText(QRectF(left + symbol + 4, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                             text);
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (event->button() == Qt::LeftButton) owner_.openAdd(event->globalPosition().toPoint());
    }

private:
    SendSlots& owner_;
};

SendSlots::SendSlots(Session& session, Track track, TrackSlice slice, QWidget* parent)
    : QWidget(parent), session_(session), track_(std::move(track)), slice_(std::move(slice)) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(3);
    add_ = new AddButton(*this);
    // The button enters the layout first; rebuild() inserts rows from index 0 and so pushes it to
    // the bottom.
    stack_->addWidget(add_);
    connect(&session_, &Session::stateChanged, this, &SendSlots::follow);
    rebuild();
}

void SendSlots::setInputs(Track track, TrackSlice slice) {
    track_ = std::move(track);
    slice_ = std::move(slice);
    rebuild();
}

QWidget* SendSlots::addButton() const { return add_; }

// rows_ is a map sorted by id, so the order is taken from the slice's sends. Sends without a row
// are skipped.
std::vector<SendRow*> SendSlots::rows() const {
    std::vector<SendRow*> out;
    for (const Send& send : slice_.sends)
        if (const auto found = rows_.find(send.id); found != rows_.end()) out.push_back(found->second);
    return out;
}

void SendSlots::follow() {
    const Track* now = session_.state().track(track_.id);
    // When the track has gone, the last rows stay as they are; this widget doesn't remove itself.
    if (now == nullptr) return;
    const auto& slices = session_.slices();
    const auto found = slices.find(track_.id);
    // A track without an entry counts as one with an empty slice, which clears its rows.
    TrackSlice slice = found != slices.end() ? found->second : TrackSlice{};
    // stateChanged also comes for edits elsewhere in the session, and those must not cost a
    // rebuild.
    if (*now == track_ && slice == slice_) return;
    track_ = *now;
    slice_ = std::move(slice);
    rebuild();
}

void SendSlots::rebuild() {
    // Rows are kept by send id, so a row being dragged survives the refresh of another send.
    std::map<std::string, SendRow*> kept;
    for (const Send& send : slice_.sends) {
        const auto name = slice_.sendNames.find(send.id);
        const QString title =
            QString::fromStdString(name != slice_.sendNames.end() ? name->second : localized("Bus"));
        if (const auto found = rows_.find(send.id); found != rows_.end()) {
            if (found->second->send() != send || found->second->name() != title)
                found->second->setSend(send, title);
            kept.emplace(send.id, found->second);
            // Reused rows leave the old map, so what remains after the loop belongs to sends that
            // went. With rows a and b and sends b and c, b is moved over, c is made and a is left
            // to be removed.
            rows_.erase(found);
        } else {
            kept.emplace(send.id, new SendRow(session_, send, title, this));
        }
    }
    for (auto& [id, row] : rows_) {
        row->hide();
        // Deletion waits for the event loop because a rebuild can start from the row's own menu or
        // event handler, with that row still on the call stack. Hiding it takes it off the screen
        // at once.
        row->deleteLater();
    }
    // Must come before the loop below, since rows() looks the sends up in rows_.
    rows_ = std::move(kept);
    int index = 0;
    for (SendRow* row : rows()) {
        // Taking each row out and putting it back at the next index gives the order of the sends.
        // For a new row, not yet in the layout, the removal does nothing.
        stack_->removeWidget(row);
        stack_->insertWidget(index++, row);
    }
    // The button's label depends on whether there are sends, which may just have changed.
    add_->update();
}

std::unique_ptr<QMenu> SendSlots::addMenu() const {
    auto built = std::make_unique<QMenu>();
    SendMenuItems(*built, session_, track_, slice_.sends);
    return built;
}

void SendSlots::openAdd(QPoint global) { popUp(*this, addMenu(), global, showMenu); }

} // namespace quorl::studio
