/*
 * Shows the history as a graph between a search bar and a footer that describes the selected row
 * and acts on it. Session and theme signals are gathered into one deferred rebuild, which advances
 * the index, finds the matches again and refreshes graph, counter and footer. Typing, selecting
 * and stepping through matches skip that rebuild and only touch the graph and labels. The query,
 * filters, selection, match cursor and awaited scroll are kept in `state_`, so they outlast the
 * index, which each rebuild replaces.
 */
#include "studio/ui/history/HistoryMapView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/history/HistoryGraph.h"
#include "studio/ui/history/HistoryMapGeometry.h"
#include "studio/ui/theme/PaneStyling.h"

namespace quorl::studio {
namespace historymapview {

QString text(std::string_view english) { return QString::fromStdString(localized(english)); }
// Asked for at each use instead of being stored, so a repaint after a theme change already draws
// in the new colours.
const Palette& colors() { return ThemeStore::shared().palette(); }

// A band of the window on the surface colour: the search bar and the footer.
class SurfaceBand final : public QWidget {
public:
    explicit SurfaceBand(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), paletteColor(colors().surface));
    }
};

// The search bar's magnifying glass, in the muted colour.
class SearchMark final : public QWidget {
public:
    explicit SearchMark(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        // Clicks on the glass pass through to the band beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        SymbolImages::draw(painter, QRectF(rect()).center(), QStringLiteral("magnifyingglass"), 12,
                           paletteColor(colors().muted));
    }
};

// Starts from the label's own palette so that its other roles stay as they are. The colour is
// stored in the label, unlike those the bands look up while painting, so it has to be set again
// after a theme change; rebuild does that.
void colorLabel(QLabel* label, std::uint32_t rgb) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, paletteColor(rgb));
    palette.setColor(QPalette::Text, paletteColor(rgb));
    label->setPalette(palette);
}

QPushButton* chip(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    ChipButtonStyle::apply(button, false);
    // Clicking a chip leaves the keyboard focus where it was, for example in the search field.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace historymapview

// Starts with an empty index, which the rebuild at the end of the constructor fills. The widgets
// are built first and connected afterwards, because the handlers use the scroller, the labels and
// the buttons of both bands.
HistoryMapView::HistoryMapView(Session& session, QWidget* parent)
    : QWidget(parent), session(session), index_(HistoryIndex({}, {}, false)) {
    using historymapview::text;
    setObjectName(QStringLiteral("historyMapView"));
    setMinimumSize(560, 420);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    searchBar_ = new historymapview::SurfaceBand(this);
    searchBar_->setFixedHeight(44);
    auto* bar = new QHBoxLayout(searchBar_);
    bar->setContentsMargins(14, 0, 14, 0);
    bar->setSpacing(10);
    bar->addWidget(new historymapview::SearchMark(searchBar_));
    search_ = new QLineEdit(searchBar_);
    search_->setFrame(false);
    search_->setFont(controlFont(12));
    search_->setPlaceholderText(text("Search steps, checkpoints or clients"));
    search_->setAccessibleName(text("Search history"));
    bar->addWidget(search_, 1);
    counter_ = new QLabel(searchBar_);
    counter_->setTextFormat(Qt::PlainText);
    counter_->setFont(controlFont(11));
    bar->addWidget(counter_);
    // The buttons, the graph and the timers hold callbacks that may run after the view is gone;
    // the pointer becomes null by then, and each callback tests it first.
    QPointer<HistoryMapView> guard(this);
    previous_ = new ToolButton(QStringLiteral("chevron.up"), text("Previous match"), false, 24, [guard] {
        if (guard) guard->jump(-1);
    }, searchBar_);
    next_ = new ToolButton(QStringLiteral("chevron.down"), text("Next match"), false, 24, [guard] {
        if (guard) guard->jump(+1);
    }, searchBar_);
    bar->addWidget(previous_);
    bar->addWidget(next_);
    bar->addStretch(1);
    collapseBox_ = new QCheckBox(text("Collapse repeats"), searchBar_);
    // Set before `toggled` is connected, so the initial state does not start a rebuild while the
    // scroller does not exist yet.
    collapseBox_->setChecked(state_.collapse);
    collapseBox_->setAccessibleName(collapseBox_->text());
    apiBox_ = new QCheckBox(text("API changes"), searchBar_);
    apiBox_->setChecked(state_.apiOnly);
    apiBox_->setAccessibleName(apiBox_->text());
    for (auto* box : {collapseBox_, apiBox_}) {
        box->setFont(controlFont(12));
        bar->addWidget(box);
    }
    goToCurrent_ = historymapview::chip(text("Go to Current"), searchBar_);
    bar->addWidget(goToCurrent_);
    stack->addWidget(searchBar_);
    stack->addWidget(new Hairline(false, true, this));

    scroller_ = new HistoryGraphScroller(this);
    stack->addWidget(scroller_, 1);
    stack->addWidget(new Hairline(false, true, this));

    footer_ = new historymapview::SurfaceBand(this);
    footer_->setFixedHeight(50);
    auto* foot = new QHBoxLayout(footer_);
    foot->setContentsMargins(14, 0, 14, 0);
    foot->setSpacing(12);
    // The summary and the `about_` column share this place in the footer: updateFooter shows the
    // summary while no row is selected and the column otherwise.
    summary_ = new QLabel(footer_);
    summary_->setTextFormat(Qt::PlainText);
    summary_->setFont(controlFont(11));
    foot->addWidget(summary_);
    about_ = new QWidget(footer_);
    auto* column = new QVBoxLayout(about_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    title_ = new QLabel(about_);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(controlFont(12.5, QFont::DemiBold));
    detail_ = new QLabel(about_);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setFont(controlFont(10.5));
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(title_);
    column->addWidget(detail_);
    foot->addWidget(about_);
    foot->addStretch(1);
    goToFirst_ = historymapview::chip(text("Go to First"), footer_);
    checkpoint_ = historymapview::chip(text("Name Checkpoint…"), footer_);
    remove_ = historymapview::chip(text("Remove Checkpoint"), footer_);
    goHere_ = historymapview::chip(text("Go Here"), footer_);
    for (auto* button : {goToFirst_, checkpoint_, remove_, goHere_}) foot->addWidget(button);
    stack->addWidget(footer_);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& query) {
        // Typing only highlights: nothing is selected and nothing scrolls.
        state_.query = query;
        // The rows themselves do not depend on the query, so the index stays as it is and only the
        // matches are found again.
        matches_ = index_.matches(state_.query.toStdString());
        scroller_->graph()->matches = matches_;
        scroller_->graph()->update();
        updateCounter();
    });
    // Enter does the same as the button for the next match, wrapping from the last to the first.
    connect(search_, &QLineEdit::returnPressed, this, [this] { jump(+1); });
    connect(collapseBox_, &QCheckBox::toggled, this, [this](bool on) {
        state_.collapse = on;
        rebuild();
    });
    connect(apiBox_, &QCheckBox::toggled, this, [this](bool on) {
        state_.apiOnly = on;
        rebuild();
    });
    connect(goToCurrent_, &QPushButton::clicked, this, [this] { goToCurrent(); });

    // The footer acts on the step shown; the session is asked on the next turn, so a dialog it
    // opens never runs inside the click's own handling.
    const auto act = [this, guard](QPushButton* button, auto&& action) {
        connect(button, &QPushButton::clicked, this, [guard, action] {
            if (!guard) return;
            const auto* row = guard->selected();
            if (row == nullptr) return;
            // Both entries are copied before the wait, since `row` points into `index_` and a
            // rebuild may replace that before the timer fires. A row can stand for several
            // entries, oldest first: for a collapsed row of three, `first` is the oldest and
            // `last` the newest.
            const HistoryEntry first = row->entries().front(), last = row->entries().back();
            QTimer::singleShot(0, guard.data(), [guard, action, first, last] {
                if (guard) action(guard->session, first, last);
            });
        });
    };
    // Only this button uses the oldest entry. Checkpoints and Go Here work on the newest one,
    // which is also the entry the footer describes.
    act(goToFirst_, [](Session& s, const HistoryEntry& first, const HistoryEntry&) { s.checkout(first); });
    act(checkpoint_, [](Session& s, const HistoryEntry&, const HistoryEntry& last) { s.promptCheckpoint(last.id); });
    act(remove_, [](Session& s, const HistoryEntry&, const HistoryEntry& last) { s.removeCheckpoint(last.id); });
    act(goHere_, [](Session& s, const HistoryEntry&, const HistoryEntry& last) { s.checkout(last); });

    HistoryGraphView* graph = scroller_->graph();
    graph->onSelect = [guard](int row) {
        if (guard) guard->select(row);
    };
    graph->onActivate = [guard](int row) {
        // The row number comes from the graph, so it is checked against the index before use. The
        // newest entry is copied, so the checkout does not depend on a reference into the index.
        if (!guard || row < 0 || std::size_t(row) >= guard->index_.rows().size()) return;
        const HistoryEntry newest = guard->index_.rows()[std::size_t(row)].entries().back();
        guard->session.checkout(newest);
    };

    connect(&session, &Session::historyChanged, this, &HistoryMapView::scheduleRebuild);
    connect(&session, &Session::historyHeadChanged, this, &HistoryMapView::scheduleRebuild);
    // A new palette needs the full rebuild because the labels and the search field store their
    // colours.
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, &HistoryMapView::scheduleRebuild);
    rebuild();
}

void HistoryMapView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), paletteColor(historymapview::colors().graphite));
}

void HistoryMapView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        // Opens at the present step, without selecting it.
        shownOnce_ = true;
        state_.scrollRequest = index_.headRow();
        // Forces the rebuild below even when nothing has changed since the constructor, because
        // the rebuild is what passes the scroll request to the scroller.
        stale_ = true;
    }
    if (stale_) rebuild();
}

// Several signals in one turn of the event loop, such as a history change together with a head
// change, lead to a single rebuild. `rebuildPending_` tells that a timer is under way, while
// `stale_` tells that the index is behind. For a hidden window the timer clears only the first,
// and showEvent acts on the second.
void HistoryMapView::scheduleRebuild() {
    stale_ = true;
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QPointer<HistoryMapView> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (!guard) return;
        guard->rebuildPending_ = false;
        // A hidden window catches up when it is shown again.
        if (guard->isVisible()) guard->rebuild();
    });
}

// Brings everything on screen in step with the session. The order matters: the index comes first,
// then the matches, which are row numbers in that index, then the graph, and last the counter, the
// footer and any scroll still waiting. Pointers to rows taken before the call are no longer valid
// after it, as the old index is moved into `advance` and replaced by the result.
void HistoryMapView::rebuild() {
    stale_ = false;
    const auto& history = session.history();
    // The session vouches for the steps the index already holds while it has only added steps
    // at the end of the mirror; the API filter's list it cannot vouch for.
    const bool earlierUnchanged = !state_.apiOnly && indexedRewrites_ == session.historyRewrites();
    index_ = state_.apiOnly ? scroller_->advance(std::move(index_), historymap::apiOnlyEntries(history),
                                                 session.historyHead(), state_.collapse)
                            : scroller_->advance(std::move(index_), history, session.historyHead(), state_.collapse,
                                                 earlierUnchanged);
    // Empty after a filtered build, so it equals no count of the session. The first rebuild after
    // the filter is switched off therefore does not claim that the earlier steps are unchanged;
    // the one after that can again, if the session's count has stayed the same.
    indexedRewrites_ = state_.apiOnly ? std::nullopt : std::optional(session.historyRewrites());
    matches_ = index_.matches(state_.query.toStdString());
    HistoryGraphView* graph = scroller_->graph();
    graph->matches = matches_;
    graph->selectedRow = state_.selectedRow;
    scroller_->reload();

    const auto& p = historymapview::colors();
    historymapview::colorLabel(counter_, p.dim);
    historymapview::colorLabel(summary_, p.dim);
    historymapview::colorLabel(title_, p.silver);
    historymapview::colorLabel(detail_, p.dim);
    QPalette field = search_->palette();
    // A transparent base lets the band's surface colour show through the search field.
    field.setColor(QPalette::Base, Qt::transparent);
    field.setColor(QPalette::Text, paletteColor(p.silver));
    search_->setPalette(field);
    updateCounter();
    updateFooter();
    // Comes after the reload, so that the row asked for is looked up among the new rows.
    serveScrollRequest();
    searchBar_->update();
    footer_->update();
    update();
}

// The request stays in `state_` until the scroller calls back, so one that has not been met yet is
// handed over again by the next rebuild. The callback may come later than this call, hence the
// guard.
void HistoryMapView::serveScrollRequest() {
    if (!state_.scrollRequest) return;
    QPointer<HistoryMapView> guard(this);
    scroller_->requestScroll(*state_.scrollRequest, [guard] {
        if (guard) guard->state_.scrollRequest.reset();
    });
}

// With an empty query the counter and both arrows disappear. With a query that finds nothing they
// stay, and the counter reads "No matches".
void HistoryMapView::updateCounter() {
    const bool searching = !state_.query.isEmpty();
    counter_->setVisible(searching);
    previous_->setVisible(searching);
    next_->setVisible(searching);
    counter_->setText(historymap::matchCounter(state_.matchCursor, int(matches_.size())));
}

// Gives null when nothing is selected and also when the stored number lies outside the rows, as it
// can after a filter has left fewer of them. The pointer leads into `index_`, so it must not be
// kept across a rebuild.
const HistoryIndex::Row* HistoryMapView::selected() const {
    if (!state_.selectedRow || *state_.selectedRow < 0 || std::size_t(*state_.selectedRow) >= index_.rows().size())
        return nullptr;
    return &index_.rows()[std::size_t(*state_.selectedRow)];
}

void HistoryMapView::updateFooter() {
    using historymapview::text;
    const auto* row = selected();
    summary_->setVisible(row == nullptr);
    about_->setVisible(row != nullptr);
    // Shows or hides the four buttons together; with a row selected, the lines further down hide
    // again those that do not apply to it.
    for (auto* button : {goToFirst_, checkpoint_, remove_, goHere_}) button->setVisible(row != nullptr);
    if (row == nullptr) {
        // Counts the steps of the session's whole history, also while the filter shows fewer.
        summary_->setText(historymap::summaryLine(int(session.history().size()), index_.branchCount()));
        return;
    }
    // Relies on a row holding at least one entry. For a collapsed row the title is the row's
    // label, while the date, id and checkpoint are those of its newest entry.
    const HistoryEntry& last = row->entries().back();
    title_->setText(QString::fromStdString(row->label()));
    detail_->setText(historymap::detailLine(last));
    // With a single entry the first and the last are the same step, so Go Here is enough.
    goToFirst_->setVisible(row->entries().size() > 1);
    checkpoint_->setText(last.checkpoint ? text("Rename Checkpoint…") : text("Name Checkpoint…"));
    remove_->setVisible(last.checkpoint.has_value());
    // At the present step the button turns into a disabled note, as there is nowhere to go.
    const bool head = row->isHead();
    goHere_->setText(head ? text("You are here") : text("Go Here"));
    goHere_->setEnabled(!head);
    ChipButtonStyle::apply(goHere_, !head);
    goHere_->update();
}

// The single place where the selection changes, for clicks in the graph as well as for jumps.
// Graph and footer are updated together so that they show the same row, and passing no row brings
// the summary back.
void HistoryMapView::select(std::optional<int> row) {
    state_.selectedRow = row;
    scroller_->graph()->selectedRow = row;
    scroller_->graph()->update();
    updateFooter();
}

// With matches in rows 4, 9 and 15 and the cursor at 2, a step of +1 wraps to cursor 0, selects
// row 4 and makes the counter read "1 of 3". Without matches nothing moves, and the selection
// stays as it was.
void HistoryMapView::jump(int step) {
    const auto next = historymap::jump(matches_, state_.matchCursor, step);
    if (!next) return;
    state_.matchCursor = next->cursor;
    state_.scrollRequest = next->row;
    select(next->row);
    updateCounter();
    serveScrollRequest();
}

// Asks for the same row as the first showing does, but selects it too, so the footer describes the
// present step.
void HistoryMapView::goToCurrent() {
    // The scroll is asked for before the selection moves, as the footer follows the selection.
    state_.scrollRequest = index_.headRow();
    select(index_.headRow());
    serveScrollRequest();
}

} // namespace quorl::studio
