#pragma once

#include "studio/model/project/History.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorl::studio {

// The history map's layout of the session's history mirror: one row per step, or per collapsed
// run of like steps, each in a lane, linked to its parent's row and marked when it lies on the
// path from the root to the head; plus the search over labels, origins, client names and
// checkpoints. A value: everything it holds is built once and shared by its copies, so copying
// an index of 100 000 steps copies one pointer. Main thread only.
class HistoryIndex {
public:
    struct Row {
        int index = 0;         // position in `rows()`
        int lane = 0;          // 0 is the trunk
        std::optional<int> parentRow;
        bool onCurrentPath = false;

        // The row's steps, oldest first, never empty; they live in the index's shared list, so
        // they stay valid while any copy of the index that made the row does.
        std::span<const HistoryEntry> entries() const { return {list_->data() + start_, count_}; }
        // The newest step's commit id: the row's identity.
        const std::string& id() const { return (*list_)[start_ + count_ - 1].id; }
        // Only a run's last step can be the head: a run ends there.
        bool isHead() const;
        // The newest label, with " ×" and the length for a run ("Master Volume ×6").
        std::string label() const;

    private:
        friend class HistoryIndex;
        friend struct Data;
        // The list itself, not its storage: an index extended in place may move the storage.
        const std::vector<HistoryEntry>* list_ = nullptr;
        std::size_t start_ = 0;
        std::size_t count_ = 0;
    };

    // The layout of nothing: no rows, one lane, one branch.
    HistoryIndex();
    // `entries` in ledger order (a parent before its children); `head` may be empty.
    HistoryIndex(std::vector<HistoryEntry> entries, const std::string& head, bool collapseRuns);

    // The index of `entries`, exactly as the constructor would lay it out, made by extending
    // `previous` when the entries only gained steps at their end, which is what one new step
    // does. The earlier steps may differ from those `previous` was made of only in their child
    // counts and head flags. Extending reuses `previous`'s storage, so it happens only when no
    // other copy of `previous` is alive; in every other case the index is built anew.
    // Whether the earlier steps are unchanged is checked step by step, unless the caller
    // vouches for it (`earlierUnchanged`): then only the child counts and head flags of the
    // steps the new ones hang from and of the former head are read again.
    static HistoryIndex extended(HistoryIndex previous, const std::vector<HistoryEntry>& entries,
                                 const std::string& head, bool collapseRuns, bool earlierUnchanged = false);
    // Whether this index was made by extending another rather than built from scratch.
    bool wasExtended() const;

    const std::vector<Row>& rows() const;
    int laneCount() const;
    int branchCount() const;
    std::optional<int> headRow() const;
    // The row holding the commit; a step inside a run maps to the run's row.
    std::optional<int> rowOfCommit(std::string_view id) const;
    // Each row's parent row (-1 for none), lane and path flag in one compact list, for passes
    // that visit every row.
    struct Link {
        int parentRow = -1;
        int lane = 0;
        bool onCurrentPath = false;
    };
    const std::vector<Link>& links() const;
    // Every commit id with its row (ids point into the index's own entries).
    const std::unordered_map<std::string_view, int>& commitRows() const;
    // The entries the rows were made from, in the given order.
    const std::vector<HistoryEntry>& entries() const;

    // The rows, in order and once each, of which a step's label, origin, client name or
    // checkpoint contains the query, ignoring case. The query is trimmed of spaces and tabs;
    // an empty one finds nothing. The texts are lower-cased once, at the first search.
    std::vector<int> matches(const std::string& query) const;

private:
    struct Data;
    bool extend(const std::vector<HistoryEntry>& entries, const std::string& head, bool collapseRuns,
                bool earlierUnchanged);
    // Shared by copies and never changed while shared.
    std::shared_ptr<Data> data_;
};

} // namespace quorl::studio
