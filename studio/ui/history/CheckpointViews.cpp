/*
 * Draws checkpoint names as badges, builds the menu items for a history step, and lists the
 * session's checkpoints as clickable rows. The list throws its rows away and builds them again
 * whenever the checkpoints, the history head or the palette change, so no row is ever updated in
 * place. Its rows open the same menu items that other callers can get for a step by commit id.
 * Every change goes through a call on the session, and the stored actions reach it through a weak
 * pointer.
 */
#include "studio/ui/history/CheckpointViews.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/history/HistoryRowParts.h"
#include "studio/ui/theme/PaneStyling.h"

namespace quorl::studio {
namespace checkpointviews {

// Looked up in the store at each call, so a paint takes the palette of that moment.
const Palette& colors() { return ThemeStore::shared().palette(); }
// The length is passed along because a string_view need not end in a null character.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The flag and the name, side by side, 3 points apart, padded 5 points on each side.
constexpr double badgeFlagSide = 8;
constexpr double badgeGap = 3;
constexpr double badgePadding = 5;

// What the name may use once the padding, flag and gap are taken off; a badge narrower than those
// gets 0 rather than a negative width. The hint, the eliding and the painting must agree on these
// same parts.
double badgeTextRoom(double width) {
    return std::max(0.0, width - 2 * badgePadding - SymbolImages::side(badgeFlagSide) - badgeGap);
}

// The flag of a checkpoint row, in a frame 10 points wide.
class FlagMark final : public QWidget {
public:
    FlagMark(QColor color, QWidget* parent) : QWidget(parent), color_(color) {
        // The mark lies on top of a row button, so mouse events have to pass through it to reach
        // the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedWidth(10);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        SymbolImages::draw(painter, QRectF(rect()).center(), "flag.fill", 9.5, color_);
    }

private:
    QColor color_;
};

} // namespace checkpointviews

// The parameter is moved into the member of the same name, so the body must read this->name; the
// bare name would be the emptied parameter. The size is fixed once here, which works because the
// name is const.
CheckpointBadge::CheckpointBadge(QString name, QWidget* parent) : QWidget(parent), name(std::move(name)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    Explained::attach(this, explained(QString::fromStdString(localized("Checkpoint: ")) + this->name));
}

QSize CheckpointBadge::sizeHint() const {
    const QFontMetricsF metrics(controlFont(9.5, QFont::DemiBold));
    const double ideal = 2 * checkpointviews::badgePadding + SymbolImages::side(checkpointviews::badgeFlagSide) +
                         checkpointviews::badgeGap + metrics.horizontalAdvance(name);
    // Rounded up so that a name that just fits is not cut for a fraction of a point: 71.3 becomes
    // 72. A name needing 200 stops at 130, and shownName() then elides it.
    return {int(std::ceil(std::min<double>(ideal, maximumWidth))), 15};
}

QString CheckpointBadge::shownName() const {
    // Measured with the same font as sizeHint() and paintEvent(); a different one would cut names
    // that fit or let long ones run over the edge.
    return QFontMetricsF(controlFont(9.5, QFont::DemiBold))
        .elidedText(name, Qt::ElideRight, checkpointviews::badgeTextRoom(width()));
}

void CheckpointBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& p = checkpointviews::colors();
    QPainterPath capsule;
    // A corner radius of half the height turns the rectangle into a capsule.
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, paletteColor(p.muteAmber, 0.15));
    const double flag = SymbolImages::side(checkpointviews::badgeFlagSide);
    SymbolImages::draw(painter, QPointF(checkpointviews::badgePadding + flag / 2, height() / 2.0), "flag.fill",
                       checkpointviews::badgeFlagSide, paletteColor(p.muteAmber));
    painter.setFont(controlFont(9.5, QFont::DemiBold));
    painter.setPen(paletteColor(p.muteAmber));
    const double x = checkpointviews::badgePadding + flag + checkpointviews::badgeGap;
    painter.drawText(QRectF(x, 0, checkpointviews::badgeTextRoom(width()), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     shownName());
}

// Builds the list fresh from the session's present state. The closures own copies of the id and
// the history entry, so they stay usable after this call and do nothing once the session is gone.
std::vector<CheckpointActions::Item> CheckpointActions::items(Session& session, const std::string& commitID) {
    QPointer<Session> guard(&session);
    std::vector<Item> out;
    // Naming and renaming share one prompt; only the menu title differs between the two cases.
    const auto prompt = [guard, commitID] {
        if (guard) guard->promptCheckpoint(commitID);
    };
    if (!session.checkpoint(commitID)) {
        out.push_back({QString::fromStdString(localized("Name Checkpoint Here…")), prompt});
    } else {
        out.push_back({QString::fromStdString(localized("Rename Checkpoint…")), prompt});
        out.push_back({QString::fromStdString(localized("Remove Checkpoint")), [guard, commitID] {
                           if (guard) guard->removeCheckpoint(commitID);
                       }});
    }
    // Steps of app clients and remotes can rename their client; an empty title marks the divider.
    for (const auto& entry : session.history()) {
        // Only the entry with this id counts, and the loop ends after it. An id that is not in the
        // history simply adds no client item.
        if (entry.id != commitID) continue;
        const bool client = entry.origin.starts_with("api:") || entry.origin.starts_with("remote:");
        // Both conditions are needed: an origin starting with "api:" or "remote:", and a label to
        // put into the title.
        if (const auto label = entry.originLabel(); client && label) {
            QString title = QString::fromStdString(localized("Rename “%@” in History…"));
            // The label goes in after the lookup, so a translation can place it anywhere: a label
            // Foo gives Rename “Foo” in History….
            title.replace(QStringLiteral("%@"), QString::fromStdString(*label));
            out.push_back({QString(), nullptr});
            out.push_back({title, [guard, step = entry] {
                               if (guard) guard->promptClientRename(step);
                           }});
        }
        break;
    }
    return out;
}

void CheckpointActions::menu(QMenu& menu, Session& session, const std::string& commitID) {
    for (auto& item : items(session, commitID)) {
        // An item without an action is the divider; it must be caught here, since calling an empty
        // std::function throws.
        if (!item.run) {
            menu.addSeparator();
            continue;
        }
        // Menu titles read "&" as a mnemonic mark; a name in a title is text only.
        QString title = item.title;
        // A checkpoint label such as "Drums & Bass" becomes "Drums && Bass", which the menu shows
        // with a single "&".
        title.replace(QStringLiteral("&"), QStringLiteral("&&"));
        QAction* action = menu.addAction(title);
        // The action is copied into the connection because the item list is gone when the loop
        // ends, before anything is triggered.
        QObject::connect(action, &QAction::triggered, &menu, [run = item.run] { run(); });
    }
}

CheckpointList::CheckpointList(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    connect(&session, &Session::checkpointsChanged, this, &CheckpointList::rebuild);
    connect(&session, &Session::historyHeadChanged, this, &CheckpointList::rebuild);
    // Rows take their colours when they are built, so a new palette needs a rebuild and not just a
    // repaint.
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, &CheckpointList::rebuild);
    rebuild();
}

void CheckpointList::rebuild() {
    // The pointers go first, as the rows they name are children of the body and die with it.
    rows_.clear();
    if (body_ != nullptr) {
        body_->hide();
        // A row's own click can lead to this rebuild, so the old body is hidden at once but
        // deleted only later, after the row has finished delivering its signal.
        body_->deleteLater();
        body_ = nullptr;
    }
    const auto& checkpoints = session_.checkpoints();
    // Hiding the whole widget when there is nothing to list also frees its place in the parent's
    // layout.
    setVisible(!checkpoints.empty());
    if (checkpoints.empty()) return;
    const auto& p = checkpointviews::colors();
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* label = new Eyebrow(QString::fromStdString(localized("Checkpoints")), body_);
    label->setContentsMargins(14, 0, 14, 4);
    column->addWidget(label);
    // Walked from the back, so the last checkpoint in the session's list becomes the top row.
    for (auto it = checkpoints.rbegin(); it != checkpoints.rend(); ++it) {
        // A copy, because the click handler keeps it and must not refer into a list the session
        // may change.
        const HistoryCheckpoint checkpoint = *it;
        const bool current = checkpoint.commitID == session_.historyHead();
        // Only the row at the head gets a fill; the others pass an empty optional. Both branches
        // must name the optional type for the conditional to compile.
        auto* row = new historyparts::RowButton(current ? std::optional<QColor>(paletteColor(p.raisedHigh))
                                                        : std::nullopt,
                                                body_);
        row->setRowHeight(26);
        row->setAccessibleName(checkpointviews::qtext(checkpoint.name));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 0, 14, 0);
        line->setSpacing(8);
        line->addWidget(new checkpointviews::FlagMark(paletteColor(current ? p.accent : p.muteAmber), row));
        auto* name = new historyparts::LineText(checkpointviews::qtext(checkpoint.name),
                                                controlFont(12, current ? QFont::DemiBold : QFont::Medium),
                                                paletteColor(p.silver), row);
        // The stretch gives the name all spare width, which pushes "here" and the date to the
        // trailing edge.
        line->addWidget(name, 1);
        line->addSpacing(4);
        if (current)
            line->addWidget(new historyparts::LineText(QString::fromStdString(localized("here")),
                                                       controlFont(9.5, QFont::DemiBold), paletteColor(p.accent), row));
        // The count is read as seconds since 1970 and turned into local time, so the day shown is
        // the user's own.
        const QDateTime when = QDateTime::fromSecsSinceEpoch(checkpoint.date.time_since_epoch().count());
        line->addWidget(new historyparts::LineText(QLocale::system().toString(when.date(), QLocale::ShortFormat),
                                                   controlFont(9.5), paletteColor(p.dim), row));
        Explained::attach(row, explained(current ? QString::fromStdString(localized("The project is at this checkpoint"))
                                                 : QString::fromStdString(localized("Go back to “")) +
                                                       checkpointviews::qtext(checkpoint.name) +
                                                       QString::fromStdString(localized("”"))));
        QPointer<Session> guard(&session_);
        connect(row, &QAbstractButton::clicked, row, [guard, checkpoint] {
            if (guard) guard->goToCheckpoint(checkpoint);
        });
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        // The items are built when the menu is asked for, so they match the session's state then.
        // The position arrives in the row's coordinates and has to be mapped to the screen.
        connect(row, &QWidget::customContextMenuRequested, row, [this, row, id = checkpoint.commitID](QPoint at) {
            QMenu menu(row);
            CheckpointActions::menu(menu, session_, id);
            menu.exec(row->mapToGlobal(at));
        });
        column->addWidget(row);
        rows_.push_back(row);
    }
    column->addSpacing(6);
    // The separator belongs to the body, so it disappears together with the rows.
    column->addWidget(new Hairline(false, false, body_));
    column->addSpacing(4);
    layout_->addWidget(body_);
}

} // namespace quorl::studio
