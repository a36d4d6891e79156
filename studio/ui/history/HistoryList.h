#pragma once

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "studio/model/project/History.h"

class QLabel;
class QVBoxLayout;

namespace quorl::studio {

class Session;

// The inspector's History tab: the current branch up to the present point (its last 40 steps),
// the steps redo would bring back, the tips of the other branches and the named checkpoints.
// A click on a step checks it out; a step's menu names, renames or removes its checkpoint. The
// list keeps no state of its own: it is worked out again from the session's history mirror,
// head and redo target each time one of them changes. Main thread only.
class HistoryList final : public QWidget {
    Q_OBJECT
public:
    enum class RowState { earlier, head, redo, branch };

    // What every walk of the mirror looks up, built in one pass per history change: each id's
    // entry, and each commit's latest child in the mirror's order. Valid while the history it
    // was built from lives unchanged.
    class Lookup {
    public:
        explicit Lookup(const std::vector<HistoryEntry>& history);
        const std::vector<HistoryEntry>& history() const { return *history_; }
        const HistoryEntry* find(std::string_view id) const;
        const HistoryEntry* latestChild(std::string_view parentID) const;

    private:
        const std::vector<HistoryEntry>* history_;
        std::unordered_map<std::string_view, std::size_t> byID_;
        std::unordered_map<std::string_view, std::size_t> latestChild_;
    };

    static constexpr std::size_t shownPathSteps = 40;
    static constexpr std::size_t redoSteps = 10;
    static constexpr std::size_t shownBranches = 12;

    // From the first commit to the head; empty when the head is not in the mirror. A parent
    // chain that loops (a corrupt mirror) ends when it would meet a step a second time.
    static std::vector<const HistoryEntry*> currentPath(const Lookup& lookup, std::string_view head);
    // The steps redo brings back, next first, following the latest child at every fork; at
    // most 10; empty without a target or when the target is not in the mirror.
    static std::vector<const HistoryEntry*> redoPath(const Lookup& lookup, const std::optional<std::string>& target);
    // The leaves of the mirror (no children) that are not in `path` (the whole current path and
    // the redo rows), in the mirror's order; only the last 12.
    static std::vector<const HistoryEntry*> otherBranches(const Lookup& lookup,
                                                          const std::vector<const HistoryEntry*>& path);

    // Everything the list shows, worked out once per history change.
    struct Rows {
        std::size_t steps = 0;          // entries of the whole mirror, all branches
        std::size_t earlierHidden = 0;  // path entries before the shown ones
        std::vector<const HistoryEntry*> path; // the shown part, oldest first
        std::vector<const HistoryEntry*> redo;
        std::vector<const HistoryEntry*> branches;
    };
    static Rows rows(const Lookup& lookup, std::string_view head, const std::optional<std::string>& redoTarget);

    // "%lld steps" and "%lld earlier steps on this branch", the counts in decimal.
    static QString stepsText(std::size_t steps);
    static QString earlierText(std::size_t hidden);

    explicit HistoryList(Session& session, QWidget* parent = nullptr);

    Session& session() const { return session_; }
    // The row buttons in the order shown, with their state; for tests and checks.
    struct ShownRow {
        QWidget* row;
        std::string entryID;
        RowState state;
    };
    const std::vector<ShownRow>& shownRows() const { return shown_; }
    // How many times the list was worked out again.
    int rebuilds() const { return rebuilds_; }

private:
    void rebuild();
    QWidget* makeRow(const HistoryEntry& entry, RowState state);

    Session& session_;
    QVBoxLayout* layout_;
    QPointer<QWidget> body_;
    QLabel* steps_ = nullptr;
    std::vector<ShownRow> shown_;
    int rebuilds_ = 0;
};

} // namespace quorl::studio
