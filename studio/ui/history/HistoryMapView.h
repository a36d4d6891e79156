#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include "studio/model/history/HistoryIndex.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorl::studio {

class HistoryGraphScroller;
class Session;
class ToolButton;

// The History window's content: a search bar, the whole branching history as a map in lanes
// with its minimap, and a footer that describes the selected step and acts on it. The widgets
// are made once; `rebuild` derives a fresh index and match list from the session's mirror and
// the view state below and pushes them into the widgets. Changes of the mirror, the head and
// the theme are coalesced into one rebuild on the next turn, and wait while the window is
// hidden. Main thread only.
class HistoryMapView final : public QWidget {
    Q_OBJECT
public:
    explicit HistoryMapView(Session& session, QWidget* parent = nullptr);
    Session& session;

    // The view state. `selectedRow` is a row number of the current index (whatever row has that
    // number after a change of the index, or none when out of range); `matchCursor` is never
    // reset, only shown clamped.
    struct State {
        QString query;
        bool collapse = true;
        bool apiOnly = false;
        std::optional<int> selectedRow;
        int matchCursor = 0;
        std::optional<int> scrollRequest;
    };
    const State& state() const { return state_; }
    const HistoryIndex& index() const { return index_; }
    const std::vector<int>& matches() const { return matches_; }

    void rebuild();
    // Steps through the matches by +1 or -1, wrapping, selecting and scrolling to the match.
    void jump(int step);
    void goToCurrent();
    void select(std::optional<int> row);

    QLineEdit* searchField() const { return search_; }
    QLabel* counter() const { return counter_; }
    QCheckBox* collapseBox() const { return collapseBox_; }
    QCheckBox* apiBox() const { return apiBox_; }
    HistoryGraphScroller* scroller() const { return scroller_; }
    QLabel* summary() const { return summary_; }
    QLabel* titleLine() const { return title_; }
    QLabel* detailLine() const { return detail_; }
    QPushButton* goToFirstButton() const { return goToFirst_; }
    QPushButton* checkpointButton() const { return checkpoint_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* goHereButton() const { return goHere_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRebuild();
    void updateFooter();
    void updateCounter();
    void serveScrollRequest();
    const HistoryIndex::Row* selected() const;

    State state_;
    HistoryIndex index_;
    // The session's count of mirror rewrites when `index_` was made from the whole mirror.
    std::optional<std::uint64_t> indexedRewrites_;
    std::vector<int> matches_;
    bool rebuildPending_ = false;
    bool stale_ = true;
    bool shownOnce_ = false;

    QWidget* searchBar_;
    QLineEdit* search_;
    QLabel* counter_;
    ToolButton* previous_;
    ToolButton* next_;
    QCheckBox* collapseBox_;
    QCheckBox* apiBox_;
    QPushButton* goToCurrent_;
    HistoryGraphScroller* scroller_;
    QWidget* footer_;
    QLabel* summary_;
    QWidget* about_;
    QLabel* title_;
    QLabel* detail_;
    QPushButton* goToFirst_;
    QPushButton* checkpoint_;
    QPushButton* remove_;
    QPushButton* goHere_;
};

} // namespace quorl::studio
