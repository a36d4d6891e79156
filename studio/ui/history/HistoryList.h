#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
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
// list follows the session's history mirror, head and redo target: each change reads only the
// steps added to the mirror since the last (all of them after any other change of it) and makes
// rows only for the steps whose row changed, so its cost does not grow with the history. Main
// thread only.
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

    // The walks of `Lookup` and `rows` kept up to date as the mirror grows: each id's entry, each
    // commit's latest child, each step's length of path from the first commit and the steps
    // without children. `rows` gives what the static `rows` gives on a full lookup, reading only
    // the entries it shows (a mirror whose chains do not run from earlier entries to later ones
    // is walked whole).
    class Index {
    public:
        // Reads the entries added at the end of the mirror since the last update while the
        // session reports no other change of it (`rewrites` as before), else every entry.
        void update(const std::vector<HistoryEntry>& history, std::uint64_t rewrites);
        Rows rows(std::string_view head, const std::optional<std::string>& redoTarget) const;
        // The entries read by every update so far.
        std::size_t read() const { return read_; }

    private:
        struct Hash {
            using is_transparent = void;
            std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
        };
        using Table = std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>>;
        const HistoryEntry* find(std::string_view id) const;
        void add(std::size_t index);

        const std::vector<HistoryEntry>* history_ = nullptr;
        std::optional<std::uint64_t> rewrites_;
        Table byID_;
        Table latestChild_;
        // Steps from the first commit to the entry, itself included; 0 when its parent is not an
        // earlier entry of the mirror (so its path is walked).
        std::vector<std::size_t> length_;
        std::set<std::size_t> leaves_;
        std::size_t read_ = 0;
    };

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
    // How many times the list was brought up to date, and how many of those made it anew.
    int updates() const { return updates_; }
    int rebuilds() const { return rebuilds_; }
    // The entries read from the mirror so far.
    std::size_t entriesRead() const { return index_.read(); }

private:
    // What a row shows: a row is made again only when this changes.
    struct RowLook {
        RowState state;
        std::string label;
        std::optional<std::string> checkpoint;
        std::optional<std::string> client;
        std::chrono::sys_seconds date;
        friend bool operator==(const RowLook&, const RowLook&) = default;
    };
    static RowLook look(const HistoryEntry& entry, RowState state);
    // Brings the rows in step with the session, keeping every row whose look is unchanged.
    void update();
    // Makes every row and label again, for a new palette.
    void rebuild();
    QWidget* makeRow(const HistoryEntry& entry, RowState state);

    Session& session_;
    QVBoxLayout* layout_;
    QPointer<QWidget> body_;
    QVBoxLayout* column_ = nullptr;
    QLabel* steps_ = nullptr;
    QLabel* earlier_ = nullptr;
    QLabel* branchesLabel_ = nullptr;
    Index index_;
    std::vector<ShownRow> shown_;
    std::vector<RowLook> looks_;  // beside `shown_`
    int updates_ = 0;
    int rebuilds_ = 0;
};

} // namespace quorl::studio
