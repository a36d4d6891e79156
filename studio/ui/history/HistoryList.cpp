/*
 * Turns a session's history, entries linked to their parents by id, into a column of rows: the
 * path to the current step, the steps that redo can reach and the tips of other branches. Static
 * walks over a Lookup work this out from scratch; Index reads just the entries added since its
 * last update and hands over to those walks when it cannot count the head's path.
 * HistoryList::update refreshes the Index, asks it for rows and reuses row widgets whose look is
 * unchanged, while rebuild drops them all first. Clicks go to the session, whose signals lead back
 * to update.
 */
#include "studio/ui/history/HistoryList.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/model/text/NumberText.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/history/CheckpointViews.h"
#include "studio/ui/history/HistoryRowParts.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/support/SecondaryWindows.h"
#include "studio/ui/theme/WindowPaint.h"

namespace quorl::studio {

// ---------------------------------------------------------------- walks of the mirror

HistoryList::Lookup::Lookup(const std::vector<HistoryEntry>& history) : history_(&history) {
    // Both maps hold positions in the vector, so a Lookup is good only while that vector lives and
    // stays unchanged. emplace keeps the first entry when an id occurs twice.
    byID_.reserve(history.size());
    latestChild_.reserve(history.size());
    for (std::size_t i = 0; i < history.size(); ++i) {
        const HistoryEntry& entry = history[i];
        byID_.emplace(entry.id, i);
        // Later entries replace earlier ones: the mirror's last child of a commit is its latest.
        if (!entry.parentID.empty()) latestChild_[entry.parentID] = i;
    }
}

// Null for an id that is not in the history, which is how the walks notice their end. The pointer
// leads into the vector itself and dies when the vector is changed.
const HistoryEntry* HistoryList::Lookup::find(std::string_view id) const {
    const auto found = byID_.find(id);
    return found == byID_.end() ? nullptr : &(*history_)[found->second];
}

// Null when no entry names this id as its parent. The parent itself need not be in the history.
const HistoryEntry* HistoryList::Lookup::latestChild(std::string_view parentID) const {
    const auto found = latestChild_.find(parentID);
    return found == latestChild_.end() ? nullptr : &(*history_)[found->second];
}

// Walks from the head up through the parents, then turns the result round so the oldest step comes
// first. With A the parent of B and B of C, head C collects C, B, A and returns A, B, C. An
// unknown head gives an empty path, and a parent that is not found ends the walk there.
std::vector<const HistoryEntry*> HistoryList::currentPath(const Lookup& lookup, std::string_view head) {
    std::vector<const HistoryEntry*> path;
    // No walk is longer than the mirror: one that would be is going round a loop.
    const std::size_t limit = lookup.history().size();
    // A view into the caller's text and then into the entries' own strings, so the walk copies no
    // ids.
    std::string_view id = head;
    while (path.size() < limit) {
        const HistoryEntry* entry = lookup.find(id);
        if (entry == nullptr) break;
        path.push_back(entry);
        if (entry->parentID.empty()) break;
        id = entry->parentID;
    }
    std::reverse(path.begin(), path.end());
    return path;
}

// Starts with the target itself and goes down through each step's latest child, so at a fork the
// newer branch is followed. The cap of redoSteps also ends the walk if the children form a loop.
std::vector<const HistoryEntry*> HistoryList::redoPath(const Lookup& lookup, const std::optional<std::string>& target) {
    std::vector<const HistoryEntry*> path;
    if (!target) return path;
    const HistoryEntry* entry = lookup.find(*target);
    while (entry != nullptr && path.size() < redoSteps) {
        path.push_back(entry);
        entry = lookup.latestChild(entry->id);
    }
    return path;
}

std::vector<const HistoryEntry*> HistoryList::otherBranches(const Lookup& lookup,
                                                            const std::vector<const HistoryEntry*>& path) {
    // Holds addresses of entries, not ids, so the path must come from the same history vector as
    // the lookup.
    std::unordered_set<const HistoryEntry*> onPath(path.begin(), path.end());
    std::vector<const HistoryEntry*> tips;
    const auto& history = lookup.history();
    // From the end, so only the last 12 are looked at past the path test.
    for (auto it = history.rbegin(); it != history.rend() && tips.size() < shownBranches; ++it)
        if (it->childCount == 0 && !onPath.contains(&*it)) tips.push_back(&*it);
    // The tips were gathered newest first; reversing them restores history order while still
    // keeping the newest ones when there are too many.
    std::reverse(tips.begin(), tips.end());
    return tips;
}

HistoryList::Rows HistoryList::rows(const Lookup& lookup, std::string_view head,
                                    const std::optional<std::string>& redoTarget) {
    Rows rows;
    // Counts every entry in the history, other branches included, not just the steps on the
    // current path.
    rows.steps = lookup.history().size();
    std::vector<const HistoryEntry*> path = currentPath(lookup, head);
    // The comparison comes before the subtraction because sizes are unsigned: a short path would
    // otherwise wrap to a huge number. If the limit were 3, a path of 5 would hide 2 and show the
    // last 3.
    rows.earlierHidden = path.size() > shownPathSteps ? path.size() - shownPathSteps : 0;
    rows.path.assign(path.begin() + std::ptrdiff_t(rows.earlierHidden), path.end());
    rows.redo = redoPath(lookup, redoTarget);
    // The tip an undo left is a redo row already: it is not listed a second time as a branch.
    path.insert(path.end(), rows.redo.begin(), rows.redo.end());
    // The path passed here is still the whole walk, hidden earlier steps included, followed by the
    // redo rows.
    rows.branches = otherBranches(lookup, path);
    return rows;
}

// ---------------------------------------------------------------- the index kept up to date

void HistoryList::Index::update(const std::vector<HistoryEntry>& history, std::uint64_t rewrites) {
    // length_ has one item per entry already read, so its size is where reading resumes. The
    // entries before that point are taken as unchanged only if the vector is the same object, the
    // rewrite count is the same and the history has not become shorter. Otherwise everything is
    // read again.
    const bool grown = history_ == &history && rewrites_ == rewrites && history.size() >= length_.size();
    if (!grown) {
        byID_.clear();
        latestChild_.clear();
        length_.clear();
        leaves_.clear();
    }
    history_ = &history;
    rewrites_ = rewrites;
    // Adds up the entries read over the life of the index. After a reset length_ is empty, so the
    // whole history counts again.
    read_ += history.size() - length_.size();
    // With 40 entries read and 43 in the history, this adds positions 40, 41 and 42. They must go
    // in ascending order, because add looks up the length of a parent that comes earlier.
    for (std::size_t i = length_.size(); i < history.size(); ++i) add(i);
}

// Must be called with index equal to length_.size(), since the length is pushed to the end and
// later read by that position.
void HistoryList::Index::add(std::size_t index) {
    const auto& history = *history_;
    const HistoryEntry& entry = history[index];
    byID_.emplace(entry.id, index);
    // The number of steps from the root to this entry, both included: a root has 1, its child 2,
    // its grandchild 3. Zero means that the path could not be counted.
    std::size_t length = 1;
    if (!entry.parentID.empty()) {
        latestChild_.insert_or_assign(entry.parentID, index);
        // The entry's own id is already in the map, so an entry that names itself as parent finds
        // itself here; the test for an earlier position then sends it to the uncounted case.
        const auto parent = byID_.find(entry.parentID);
        if (parent != byID_.end() && parent->second < index) {
            // An uncounted parent makes its children uncounted too, so the zero spreads down the
            // branch instead of restarting at 1.
            length = length_[parent->second] == 0 ? 0 : length_[parent->second] + 1;
            // Its child count grew with this entry (the session keeps the older entries so).
            if (history[parent->second].childCount != 0) leaves_.erase(parent->second);
        } else {
            // The parent is absent or does not come earlier, so there is no length to build on. If
            // the head has this mark, rows does the full walk, which has a limit against loops.
            length = 0;
        }
    }
    length_.push_back(length);
    // Leaves are kept by position, so rows can read them from the newest end without going through
    // the history.
    if (entry.childCount == 0) leaves_.insert(index);
}

const HistoryEntry* HistoryList::Index::find(std::string_view id) const {
    const auto found = byID_.find(id);
    return found == byID_.end() ? nullptr : &(*history_)[found->second];
}

// Gives path, redo and branch rows from the kept maps. The result points into the history last
// passed to update, so that vector must not have changed since then.
HistoryList::Rows HistoryList::Index::rows(std::string_view head, const std::optional<std::string>& redoTarget) const {
    // Before the first update there is no history to point into, so the result is empty.
    if (history_ == nullptr) return {};
    const auto& history = *history_;
    const auto headAt = byID_.find(head);
    // Only a head that is known but uncounted takes the slow way. A head that is not in the
    // history goes on below with an empty path, and still gets its redo and branch rows.
    if (headAt != byID_.end() && length_[headAt->second] == 0) return HistoryList::rows(Lookup(history), head, redoTarget);

    Rows rows;
    rows.steps = history.size();
    const HistoryEntry* headEntry = nullptr;
    if (headAt != byID_.end()) {
        headEntry = &history[headAt->second];
        // The stored length gives the number of hidden steps without walking them. If the limit
        // were 3, a head of length 5 would show 3 rows and hide 2, and the loop below would visit
        // only those 3.
        const std::size_t length = length_[headAt->second];
        const std::size_t shown = std::min(length, shownPathSteps);
        rows.earlierHidden = length - shown;
        rows.path.reserve(shown);
        for (const HistoryEntry* entry = headEntry; entry != nullptr && rows.path.size() < shown;
             entry = find(entry->parentID))
            rows.path.push_back(entry);
        std::reverse(rows.path.begin(), rows.path.end());
    }
    if (redoTarget) {
        // The same walk as redoPath, through the index's own child map: the target first, then
        // latest children until there are none or redoSteps is reached.
        for (const HistoryEntry* entry = find(*redoTarget); entry != nullptr && rows.redo.size() < redoSteps;) {
            rows.redo.push_back(entry);
            const auto child = latestChild_.find(entry->id);
            entry = child == latestChild_.end() ? nullptr : &history[child->second];
        }
    }
    // A step without children lies on the current path only as its head; the tip an undo left is
    // a redo row already, not a second time a branch.
    const auto shownAbove = [&](const HistoryEntry* entry) {
        // Comparing addresses is enough, as all these pointers lead into the same vector. The
        // search is linear but runs over no more than redoSteps rows.
        return entry == headEntry || std::find(rows.redo.begin(), rows.redo.end(), entry) != rows.redo.end();
    };
    // Goes from the newest leaf backwards and stops once enough are found; the reversal afterwards
    // puts the chosen ones back in history order.
    for (auto it = leaves_.rbegin(); it != leaves_.rend() && rows.branches.size() < shownBranches; ++it)
        if (!shownAbove(&history[*it])) rows.branches.push_back(&history[*it]);
    std::reverse(rows.branches.begin(), rows.branches.end());
    return rows;
}

namespace {

// Replaces the first %lld, four characters long, with the number as text. A translation without
// the placeholder is returned unchanged, since replacing at npos would throw.
QString withCount(std::string_view format, std::size_t count) {
    std::string text(format);
    if (const auto at = text.find("%lld"); at != std::string::npos)
        text.replace(at, 4, decimalText(std::int64_t(count)));
    return QString::fromStdString(text);
}

} // namespace

QString HistoryList::stepsText(std::size_t steps) { return withCount(localized("%lld steps"), steps); }
QString HistoryList::earlierText(std::size_t hidden) {
    return withCount(localized("%lld earlier steps on this branch"), hidden);
}

// ---------------------------------------------------------------- the view

namespace historylist {

// Read from the store at each call, so a paint that uses it takes the palette of that moment.
const Palette& colors() { return ThemeStore::shared().palette(); }
// Passes the length along, because a view need not end in a null character.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The marker of a row, in a frame 10 points wide.
class Marker final : public QWidget {
public:
    Marker(HistoryList::RowState state, QWidget* parent) : QWidget(parent), state_(state) {
        // Lets presses through to the row button underneath; otherwise the marker would be a dead
        // spot in the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedWidth(10);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& p = colors();
        const QPointF center = QRectF(rect()).center();
        if (state_ == HistoryList::RowState::branch) {
            SymbolImages::draw(painter, center, "arrow.triangle.branch", 9, paletteColor(p.dim));
            return;
        }
        // Centred on the widget: in a width of 10 the dot runs from 1.5 to 8.5.
        const QRectF dot(center.x() - 3.5, center.y() - 3.5, 7, 7);
        if (state_ == HistoryList::RowState::redo) {
            painter.setPen(QPen(paletteColor(p.dim), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(paletteColor(state_ == HistoryList::RowState::head ? p.accent : p.muted));
        painter.drawEllipse(dot);
    }

private:
    HistoryList::RowState state_;
};

// The name of the client behind a step, on an accent capsule.
class ClientChip final : public QWidget {
public:
    ClientChip(QString name, QWidget* parent) : QWidget(parent), name_(std::move(name)) {
        setObjectName(QStringLiteral("clientChip"));
        setAccessibleName(name_);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Must be the same font as in paintEvent, or the fixed size would not fit the drawn name.
        const QFontMetricsF metrics(controlFont(9.5, QFont::DemiBold));
        // The 10 is the 5 points of room that paintEvent leaves on each side. Rounding up keeps
        // the name whole: an advance of 31.2 gives 41.2 and so a width of 42.
        setFixedSize(int(std::ceil(metrics.horizontalAdvance(name_) + 10)), 15);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& p = colors();
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(capsule, paletteColor(p.accent, 0.15));
        painter.setFont(controlFont(9.5, QFont::DemiBold));
        painter.setPen(paletteColor(p.accent));
        painter.drawText(QRectF(rect()).adjusted(5, 0, -5, 0), Qt::AlignCenter, name_);
    }

private:
    QString name_;
};

QLabel* plainLabel(const QString& text, const QFont& font, std::uint32_t color, QWidget* parent) {
    return WindowPaint::plainLabel(text, font, paletteColor(color), parent);
}

} // namespace historylist

// Builds the parts that last as long as the list. The main layout holds the header at place 0, the
// checkpoints at 1, then the hint and the stretch; rebuild inserts the rows at place 2 and so
// depends on this order.
HistoryList::HistoryList(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("historyList"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    const auto& p = historylist::colors();

    // Header: the count, then the two chips.
    auto* header = new QWidget(this);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(14, 10, 14, 10);
    line->setSpacing(8);
    steps_ = historylist::plainLabel(QString(), controlFont(11), p.muted, header);
    steps_->setObjectName(QStringLiteral("historySteps"));
    line->addWidget(steps_);
    line->addStretch(1);
    auto* checkpoint = new QPushButton(QString::fromStdString(localized("Checkpoint")), header);
    checkpoint->setObjectName(QStringLiteral("checkpointButton"));
    checkpoint->setIcon(QIcon(SymbolImages::image("flag", 11, paletteColor(p.silver), devicePixelRatioF())));
    ChipButtonStyle::apply(checkpoint, false);
    Explained::attach(checkpoint, explained(QString::fromStdString(
                                      localized("Name this point in history to come back to it (Ctrl+Alt+K)"))));
    // Becomes null when the session is destroyed, so a click that comes after that does nothing.
    QPointer<Session> guard(&session_);
    connect(checkpoint, &QPushButton::clicked, this, [guard] {
        if (guard) guard->promptCheckpoint(std::nullopt);
    });
    line->addWidget(checkpoint);
    auto* map = new QPushButton(QString::fromStdString(localized("Map")), header);
    map->setObjectName(QStringLiteral("mapButton"));
    ChipButtonStyle::apply(map, false);
    Explained::attach(map, explained(QString::fromStdString(
                               localized("Open the History Map: see and search every step and branch (Ctrl+Shift+H)"))));
    connect(map, &QPushButton::clicked, this, [guard] {
        if (guard) SecondaryWindows::shared().show(SecondaryWindows::Kind::history, *guard);
    });
    line->addWidget(map);
    layout_->addWidget(header);
    // The checkpoints follow the session by themselves.
    layout_->addWidget(new CheckpointList(session_, this));

    auto* hint = historylist::plainLabel(
        QString::fromStdString(
            localized("Click a step to go there. Editing from an earlier step starts a new branch; nothing is lost.")),
        controlFont(10.5), p.dim, this);
    hint->setWordWrap(true);
    hint->setContentsMargins(14, 14, 14, 14);
    layout_->addWidget(hint);
    layout_->addStretch(1);

    // One change may raise several of these signals. Each runs a full update, but rows that look
    // the same are kept, so a repeated run makes no new row widgets.
    for (auto signal : {&Session::historyChanged, &Session::historyHeadChanged, &Session::redoTargetIDChanged})
        connect(&session, signal, this, &HistoryList::update);
    // Rows get their text colours and grounds when they are made, so a new palette needs new rows;
    // update alone would find their looks equal and keep the old ones.
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, &HistoryList::rebuild);
    // Comes last because it needs the layout filled up to place 2, and its update writes to the
    // steps label.
    rebuild();
}

// Gathers what makeRow shows of an entry. Two equal looks mean that the widget can be kept, so
// anything more that makeRow comes to draw from the entry must be added here too, or kept rows
// would go on showing the old value.
HistoryList::RowLook HistoryList::look(const HistoryEntry& entry, RowState state) {
    return {state, entry.label, entry.checkpoint, entry.originLabel(), entry.date};
}

void HistoryList::rebuild() {
    ++rebuilds_;
    // Emptied first so that the update at the end finds no old rows to reuse: their widgets are
    // children of the body that is about to be deleted.
    shown_.clear();
    looks_.clear();
    if (body_) {
        // Deletion waits for the event loop, so the old body is hidden now to keep it from showing
        // beside the new one.
        body_->hide();
        body_->deleteLater();
    }
    auto* body = new QWidget(this);
    body_ = body;
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // This label and the one for the branches belong to the new body but are not in its column
    // yet; update places them only when they have something to say.
    earlier_ = historylist::plainLabel(QString(), controlFont(10.5), historylist::colors().dim, body);
    earlier_->setObjectName(QStringLiteral("earlierSteps"));
    earlier_->setContentsMargins(14, 0, 14, 4);
    branchesLabel_ = new Eyebrow(QString::fromStdString(localized("Other branches")), body);
    branchesLabel_->setObjectName(QStringLiteral("otherBranches"));
    branchesLabel_->setContentsMargins(14, 14, 14, 4);
    // Between the checkpoints and the hint.
    layout_->insertWidget(2, body);
    update();
}

// Brings the column in line with the session. It needs the body, column and labels that rebuild
// makes.
void HistoryList::update() {
    ++updates_;
    index_.update(session_.history(), session_.historyRewrites());
    // These pointers lead into the session's history and are used only within this call. What
    // stays afterwards is the step's id and its look, not the entry's address.
    const Rows rows = index_.rows(session_.historyHead(), session_.redoTargetID());
    steps_->setText(stepsText(rows.steps));

    // In the order of display: path, redo, branches. The placing at the end counts on this order
    // to find where the branches begin.
    std::vector<std::pair<const HistoryEntry*, RowState>> wanted;
    wanted.reserve(rows.path.size() + rows.redo.size() + rows.branches.size());
    for (const HistoryEntry* entry : rows.path) wanted.emplace_back(entry, entry->isHead ? RowState::head : RowState::earlier);
    for (const HistoryEntry* entry : rows.redo) wanted.emplace_back(entry, RowState::redo);
    for (const HistoryEntry* entry : rows.branches) wanted.emplace_back(entry, RowState::branch);

    // The rows shown now, by step and state; each is kept when it would look the same.
    std::unordered_map<std::string, std::size_t> old;
    // The state is part of the key because a step that goes from redo to the current path, for
    // example, needs another marker and text colour, and so another row.
    old.reserve(shown_.size());
    for (std::size_t i = 0; i < shown_.size(); ++i)
        old.emplace(shown_[i].entryID + '\n' + std::to_string(int(shown_[i].state)), i);
    std::vector<ShownRow> shown;
    std::vector<RowLook> looks;
    std::vector<bool> kept(shown_.size(), false);
    shown.reserve(wanted.size());
    looks.reserve(wanted.size());
    for (const auto& [entry, state] : wanted) {
        RowLook now = look(*entry, state);
        const auto found = old.find(entry->id + '\n' + std::to_string(int(state)));
        // The kept test stops one widget from being used for two places should the same step and
        // state be wanted twice; the second gets a row of its own.
        if (found != old.end() && !kept[found->second] && looks_[found->second] == now) {
            kept[found->second] = true;
            shown.push_back(shown_[found->second]);
        } else {
            shown.push_back({makeRow(*entry, state), entry->id, state});
        }
        // Pushed for kept and new rows alike, so looks_ and shown_ stay matched by position, which
        // the comparison in the next update relies on.
        looks.push_back(std::move(now));
    }
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        if (kept[i]) continue;
        // A row may be going away during its own click, since checking out can change the history
        // and lead here. Deleting it later lets its handler finish; hiding it takes it off the
        // screen at once.
        shown_[i].row->hide();
        shown_[i].row->deleteLater();
    }
    shown_ = std::move(shown);
    looks_ = std::move(looks);

    // The column laid out again in order; its items are only the widgets' places.
    while (QLayoutItem* item = column_->takeAt(0)) delete item;
    // The label has just been taken out of the column with the rest, so it is both hidden and left
    // out of the layout when no steps are hidden.
    earlier_->setVisible(rows.earlierHidden > 0);
    if (rows.earlierHidden > 0) {
        earlier_->setText(earlierText(rows.earlierHidden));
        column_->addWidget(earlier_);
    }
    // With 4 path rows, 2 redo rows and 3 branches, positions 0 to 5 go above the branches label
    // and 6 to 8 below it.
    const std::size_t beforeBranches = rows.path.size() + rows.redo.size();
    for (std::size_t i = 0; i < beforeBranches; ++i) column_->addWidget(shown_[i].row);
    branchesLabel_->setVisible(!rows.branches.empty());
    if (!rows.branches.empty()) column_->addWidget(branchesLabel_);
    for (std::size_t i = beforeBranches; i < shown_.size(); ++i) column_->addWidget(shown_[i].row);
    // A widget created under a parent that is already visible stays hidden until it is shown.
    for (const auto& row : shown_) row.row->show();
}

// Makes one row as a child of the current body: marker, label, badge and client chip where there
// are any, and time. The row keeps no pointer to the entry; its handlers hold only the id and a
// guarded session.
QWidget* HistoryList::makeRow(const HistoryEntry& entry, RowState state) {
    const auto& p = historylist::colors();
    const bool head = state == RowState::head;
    auto* row = new historyparts::RowButton(head ? std::optional<QColor>(paletteColor(p.raisedHigh)) : std::nullopt,
                                            body_);
    row->setRowHeight(28);
    row->setAccessibleName(historylist::qtext(entry.label));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 0, 14, 0);
    line->setSpacing(8);
    line->addWidget(new historylist::Marker(state, row));
    const bool bright = state == RowState::earlier || head;
    line->addWidget(new historyparts::LineText(historylist::qtext(entry.label),
                                               controlFont(12, head ? QFont::DemiBold : QFont::Normal),
                                               paletteColor(bright ? p.silver : p.muted), row),
                    1);
    if (entry.checkpoint) {
        auto* badge = new CheckpointBadge(historylist::qtext(*entry.checkpoint), row);
        // Presses on the badge reach the row, so clicking it goes to the step like the rest of the
        // row.
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(badge);
    }
    if (const auto client = entry.originLabel()) line->addWidget(new historylist::ClientChip(historylist::qtext(*client), row));
    line->addSpacing(4);
    // The entry's count is taken as seconds since the epoch and turned into local time. Only the
    // time of day is shown, so steps from different days can read the same.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(entry.date.time_since_epoch().count());
    auto* time = new historyparts::LineText(QLocale::system().toString(when.time(), QLocale::ShortFormat),
                                            controlFont(9.5), paletteColor(p.dim), row);
    line->addWidget(time);

    Explained::attach(row, explained(QString::fromStdString(localized(head ? "You are here" : "Go to this point"))));
    QPointer<Session> guard(&session_);
    // A copy, because the handlers run long after the entry reference has ended.
    const std::string id = entry.id;
    // With the row as context, the connection ends when the row is destroyed. If no entry has this
    // id any more, the click does nothing.
    connect(row, &QAbstractButton::clicked, row, [guard, id] {
        if (!guard) return;
        // The mirror is looked up again: the row may outlive the entry it was made from.
        for (const auto& candidate : guard->history())
            if (candidate.id == id) {
                const HistoryEntry chosen = candidate; // checking out replaces the mirror
                guard->checkout(chosen);
                return;
            }
    });
    // Qt sends customContextMenuRequested only under this policy.
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row, &QWidget::customContextMenuRequested, row, [guard, row, id](QPoint at) {
        if (!guard) return;
        QMenu menu(row);
        CheckpointActions::menu(menu, *guard, id);
        // The position arrives in the row's coordinates, while the menu opens at a screen
        // position. exec returns once the menu has closed, so the menu can live on the stack.
        menu.exec(row->mapToGlobal(at));
    });
    return row;
}

} // namespace quorl::studio
