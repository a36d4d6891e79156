#include "studio/model/history/HistoryIndex.h"

#include <QString>

#include <algorithm>

namespace quorl::studio {

namespace {

struct HistoryBranch {
    int forkRow = 0;
    int endRow = 0;
};

} // namespace

struct HistoryIndex::Data {
    std::vector<HistoryEntry> entries;
    std::vector<Row> rows;
    std::vector<Link> links;
    std::unordered_map<std::string_view, int> rowOfCommit;
    int laneCount = 1;
    int branchCount = 1;
    std::optional<int> headRow;

    // What the layout was derived from and its intermediate results, kept so that steps added
    // at the end can be laid out without revisiting the others.
    std::string head;
    bool collapseRuns = false;
    bool pathCut = false;        // the path walk ended at its step limit (a cyclic ledger)
    bool extended = false;
    std::vector<char> onPath;    // per entry
    std::vector<int> continuing; // per row: its continuing child row, or -1
    std::vector<int> branchOfRow;
    std::vector<HistoryBranch> branches;
    std::vector<int> laneOfBranch;
    std::vector<int> laneEnd;      // per lane: the end row of the last branch placed in it
    std::vector<int> laneOccupant; // per lane: that branch
    int lastForkRow = -1;          // the largest fork row of any branch but the trunk

    // Whether entry `i` continues the run of entry `i - 1`: an only child of the same label,
    // never past the head or a checkpoint, and never across the edge of the current path.
    bool joinsPrevious(std::size_t i) const {
        if (!collapseRuns || i == 0) return false;
        const HistoryEntry& previous = entries[i - 1];
        const HistoryEntry& entry = entries[i];
        return entry.parentID == previous.id && previous.childCount == 1 && entry.label == previous.label &&
               !previous.isHead && !previous.checkpoint && !entry.checkpoint && onPath[i] == onPath[i - 1];
    }
    // The row holding entry `i`: rows cover the entries in order, each a contiguous range.
    int rowOfEntry(std::size_t i) const {
        const auto after = std::upper_bound(rows.begin(), rows.end(), i,
                                            [](std::size_t at, const Row& row) { return at < row.start_; });
        return int(after - rows.begin()) - 1;
    }
    // Places a branch in the lowest lane above the trunk that ended strictly before its fork,
    // else in a new lane. The trunk keeps lane 0 to itself.
    void placeBranch(int b) {
        const HistoryBranch& branch = branches[std::size_t(b)];
        std::size_t lane = 1;
        while (lane < laneEnd.size() && !(laneEnd[lane] < branch.forkRow)) ++lane;
        if (lane == laneEnd.size()) {
            laneEnd.push_back(branch.endRow);
            laneOccupant.push_back(b);
        } else {
            laneEnd[lane] = branch.endRow;
            laneOccupant[lane] = b;
        }
        laneOfBranch[std::size_t(b)] = int(lane);
    }

    // Each entry's label, origin, client name and checkpoint, lower-cased and joined by NUL
    // characters, as UTF-8. No text from the ledger holds a NUL, so a query without one matches
    // the joined text exactly where it matches one of the four; a query with one matches
    // nothing. UTF-8 keeps a code-point substring a byte substring, so the scan is a plain
    // byte search. Built at the first search and shared by every copy of the index.
    mutable std::vector<std::string> searchTexts;
    mutable bool searchBuilt = false;

    void buildSearchTexts() const;
};

namespace {

std::string historySearchText(const HistoryEntry& entry) {
    QString text = QString::fromStdString(entry.label);
    text += QChar(0);
    text += QString::fromStdString(entry.origin);
    text += QChar(0);
    if (const auto who = entry.originLabel()) text += QString::fromStdString(*who);
    text += QChar(0);
    if (entry.checkpoint) text += QString::fromStdString(*entry.checkpoint);
    return text.toLower().toStdString();
}

QString trimmedOfSpacesAndTabs(const QString& text) {
    qsizetype begin = 0, end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

} // namespace

bool HistoryIndex::Row::isHead() const {
    for (const auto& entry : entries())
        if (entry.isHead) return true;
    return false;
}

std::string HistoryIndex::Row::label() const {
    const std::string& last = (*list_)[start_ + count_ - 1].label;
    if (count_ < 2) return last;
    return last + " \u00d7" + std::to_string(count_);
}

HistoryIndex::HistoryIndex() : data_(std::make_shared<Data>()) {}

HistoryIndex::HistoryIndex(std::vector<HistoryEntry> input, const std::string& head, bool collapseRuns) {
    auto data = std::make_shared<Data>();
    data->entries = std::move(input);
    data->head = head;
    data->collapseRuns = collapseRuns;
    const std::vector<HistoryEntry>& entries = data->entries;
    const std::size_t n = entries.size();

    // 1. Commit table: the first entry of a repeated id keeps the slot. `canonical` gives each
    //    entry the position of the first entry with its id, so path membership is one lookup.
    std::unordered_map<std::string_view, std::size_t> table;
    table.reserve(n);
    std::vector<std::size_t> canonical(n);
    for (std::size_t i = 0; i < n; ++i) canonical[i] = table.try_emplace(entries[i].id, i).first->second;

    // 2. Current path, from the head towards the root. The mirror is a tree, but a cyclic
    //    ledger must not hang the window: no path is longer than the number of entries.
    std::vector<char> onPathByFirst(n, 0);
    {
        std::string_view current = head;
        data->pathCut = true;
        for (std::size_t steps = 0; steps < n; ++steps) {
            const auto found = table.find(current);
            if (found == table.end()) {
                data->pathCut = false;
                break;
            }
            onPathByFirst[found->second] = 1;
            const auto& parent = entries[found->second].parentID;
            if (parent.empty()) {
                data->pathCut = false;
                break;
            }
            current = parent;
        }
    }
    auto& onPath = data->onPath;
    onPath.resize(n);
    for (std::size_t i = 0; i < n; ++i) onPath[i] = onPathByFirst[canonical[i]];

    // 3. Runs: contiguous groups of entries.
    std::vector<std::pair<std::size_t, std::size_t>> groups; // first entry, count
    groups.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (data->joinsPrevious(i)) ++groups.back().second;
        else groups.emplace_back(i, 1);
    }

    // 4. Rows. A later row overwrites an earlier one for a repeated id; a parent is looked up
    //    among the rows recorded so far, so a parent listed after its child is not linked.
    auto& rows = data->rows;
    auto& rowOfCommit = data->rowOfCommit;
    rows.resize(groups.size());
    rowOfCommit.reserve(n);
    for (std::size_t r = 0; r < groups.size(); ++r) {
        const auto [start, count] = groups[r];
        Row& row = rows[r];
        row.index = int(r);
        row.list_ = &data->entries;
        row.start_ = start;
        row.count_ = count;
        for (std::size_t i = start; i < start + count; ++i) {
            rowOfCommit.insert_or_assign(std::string_view(entries[i].id), int(r));
            row.onCurrentPath = row.onCurrentPath || onPath[i] != 0;
        }
        const std::string& parent = entries[start].parentID;
        if (!parent.empty())
            if (const auto found = rowOfCommit.find(parent); found != rowOfCommit.end() && found->second != int(r))
                row.parentRow = found->second; // a row is never its own parent, even in a cyclic ledger
    }

    // 5. Continuing children: the first child row of each parent, unless a later child lies on
    //    the current path and the first does not.
    auto& continuing = data->continuing;
    continuing.assign(rows.size(), -1);
    for (const Row& row : rows) {
        if (!row.parentRow) continue;
        int& child = continuing[std::size_t(*row.parentRow)];
        if (child < 0 || (row.onCurrentPath && !rows[std::size_t(child)].onCurrentPath)) child = row.index;
    }

    // 6. Branches: a continuing child extends its parent's branch, any other child opens one.
    auto& branches = data->branches;
    auto& branchOfRow = data->branchOfRow;
    branches.assign(1, HistoryBranch{0, 0});
    branchOfRow.assign(rows.size(), 0);
    for (const Row& row : rows) {
        if (!row.parentRow) continue;
        const std::size_t parent = std::size_t(*row.parentRow);
        if (continuing[parent] == row.index) {
            const int branch = branchOfRow[parent];
            branchOfRow[std::size_t(row.index)] = branch;
            branches[std::size_t(branch)].endRow = row.index;
        } else {
            branchOfRow[std::size_t(row.index)] = int(branches.size());
            branches.push_back({*row.parentRow, row.index});
            data->lastForkRow = std::max(data->lastForkRow, *row.parentRow);
        }
    }
    data->branchCount = int(branches.size());

    // 7. Lanes: branches by fork row (stable), each placed greedily.
    std::vector<int> order(branches.size() - 1);
    for (std::size_t b = 1; b < branches.size(); ++b) order[b - 1] = int(b);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return branches[std::size_t(a)].forkRow < branches[std::size_t(b)].forkRow;
    });
    data->laneEnd.assign(1, branches[0].endRow);
    data->laneOccupant.assign(1, 0);
    data->laneOfBranch.assign(branches.size(), 0);
    for (const int b : order) data->placeBranch(b);
    for (Row& row : rows) row.lane = data->laneOfBranch[std::size_t(branchOfRow[std::size_t(row.index)])];
    data->links.reserve(rows.capacity());
    for (const Row& row : rows) data->links.push_back({row.parentRow.value_or(-1), row.lane, row.onCurrentPath});
    data->laneCount = int(data->laneEnd.size());

    // 8. Head.
    if (const auto found = rowOfCommit.find(head); found != rowOfCommit.end()) data->headRow = found->second;

    data_ = std::move(data);
}

HistoryIndex HistoryIndex::extended(HistoryIndex previous, const std::vector<HistoryEntry>& entries,
                                    const std::string& head, bool collapseRuns, bool earlierUnchanged) {
    // A refused extension may have changed `previous` part way; it is nobody else's, and is dropped.
    if (previous.data_.use_count() == 1 && previous.extend(entries, head, collapseRuns, earlierUnchanged))
        return previous;
    // Built with room for the steps to come, so that extending it in place seldom has to move
    // the list, which would leave the commit table's keys behind.
    std::vector<HistoryEntry> copy;
    copy.reserve(entries.size() + entries.size() / 4 + 64);
    copy.assign(entries.begin(), entries.end());
    return HistoryIndex(std::move(copy), head, collapseRuns);
}

bool HistoryIndex::wasExtended() const { return data_->extended; }

namespace {

// Equal in everything but the two fields a new child changes in its parent.
bool sameApartFromChildren(const HistoryEntry& a, const HistoryEntry& b) {
    return a.id == b.id && a.parentID == b.parentID && a.label == b.label && a.origin == b.origin &&
           a.date == b.date && a.depth == b.depth && a.checkpoint == b.checkpoint && a.clientName == b.clientName;
}

} // namespace

// Lays out the steps past the ones already indexed, as the full build would. Every condition
// under which the full build would lay out an earlier row differently refuses instead.
bool HistoryIndex::extend(const std::vector<HistoryEntry>& next, const std::string& head, bool collapseRuns,
                          bool earlierUnchanged) {
    Data& d = *data_;
    const std::size_t n = d.entries.size(), m = next.size();
    if (collapseRuns != d.collapseRuns || m <= n || d.pathCut || d.entries.capacity() < m) return false;

    // The earlier steps: the same, but for child counts and head flags.
    std::vector<std::size_t> changed;
    // With every id once, the steps that can have changed are found by their ids.
    if (earlierUnchanged && d.rowOfCommit.size() == n) {
        const auto reread = [&](std::string_view id) {
            const auto found = d.rowOfCommit.find(id);
            if (found == d.rowOfCommit.end()) return true;
            const Row& row = d.rows[std::size_t(found->second)];
            for (std::size_t i = row.start_; i < row.start_ + row.count_; ++i) {
                const HistoryEntry& was = d.entries[i];
                const HistoryEntry& now = next[i];
                if (was.id != id || (was.childCount == now.childCount && was.isHead == now.isHead)) continue;
                if (!sameApartFromChildren(was, now)) return false;
                changed.push_back(i);
            }
            return true;
        };
        if (!reread(d.head)) return false;
        for (std::size_t i = n; i < m; ++i)
            if (!reread(next[i].parentID)) return false;
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const HistoryEntry& was = d.entries[i];
            const HistoryEntry& now = next[i];
            if (was.childCount == now.childCount && was.isHead == now.isHead) {
                if (!(was == now)) return false;
            } else {
                if (!sameApartFromChildren(was, now)) return false;
                changed.push_back(i);
            }
        }
    }

    // The new steps, with ids seen nowhere before. The list has room for them, so the keys of
    // the commit table stay where they are.
    std::unordered_map<std::string_view, std::size_t> fresh;
    for (std::size_t i = n; i < m; ++i) {
        d.entries.push_back(next[i]);
        const std::string_view id = d.entries.back().id;
        if (d.rowOfCommit.contains(id) || !fresh.try_emplace(id, i).second) return false;
    }
    d.onPath.resize(m, 0);

    // The path: either the same head, or a new one whose ancestry reaches the old head through
    // new steps only, so every earlier step keeps its place on or off the path.
    if (head != d.head) {
        if (!d.headRow || !fresh.contains(head)) return false;
        std::string_view current = head;
        for (std::size_t steps = 0;; ++steps) {
            const auto found = fresh.find(current);
            if (found == fresh.end()) break;
            if (steps >= m) return false;
            d.onPath[found->second] = 1;
            current = d.entries[found->second].parentID;
        }
        if (current != d.head) return false;
    } else if (fresh.contains(head)) {
        return false;
    }

    // The earlier steps whose child count or head flag changed keep their runs.
    for (const std::size_t i : changed) {
        d.entries[i].childCount = next[i].childCount;
        d.entries[i].isHead = next[i].isHead;
    }
    for (const std::size_t i : changed)
        if (i + 1 < n && d.joinsPrevious(i + 1) != (d.rowOfEntry(i) == d.rowOfEntry(i + 1))) return false;

    for (std::size_t i = n; i < m; ++i) {
        const std::string_view id = d.entries[i].id;
        if (d.joinsPrevious(i)) { // the last row grows; the rows are contiguous
            Row& row = d.rows.back();
            ++row.count_;
            d.rowOfCommit.emplace(id, row.index);
            continue;
        }
        const int r = int(d.rows.size());
        Row row;
        row.index = r;
        row.list_ = &d.entries;
        row.start_ = i;
        row.count_ = 1;
        row.onCurrentPath = d.onPath[i] != 0;
        d.rowOfCommit.emplace(id, r);
        const std::string& parent = d.entries[i].parentID;
        if (!parent.empty())
            if (const auto found = d.rowOfCommit.find(parent); found != d.rowOfCommit.end() && found->second != r)
                row.parentRow = found->second;
        d.continuing.push_back(-1);
        d.branchOfRow.push_back(0);
        if (row.parentRow) {
            const int p = *row.parentRow;
            int& child = d.continuing[std::size_t(p)];
            if (child < 0) {
                // Continues its parent's branch, whose end moves down. Only a branch no later
                // one has been placed after in its lane can grow without moving that one.
                const int b = d.branchOfRow[std::size_t(p)];
                const int lane = d.laneOfBranch[std::size_t(b)];
                if (b != 0 && d.laneOccupant[std::size_t(lane)] != b) return false;
                child = r;
                d.branchOfRow[std::size_t(r)] = b;
                d.branches[std::size_t(b)].endRow = r;
                d.laneEnd[std::size_t(lane)] = r;
            } else {
                // A step on the path would take over the parent's branch, moving the lanes of
                // what was laid out; a fork above the last one would come earlier in the order.
                if (row.onCurrentPath && !d.rows[std::size_t(child)].onCurrentPath) return false;
                if (p < d.lastForkRow) return false;
                const int b = int(d.branches.size());
                d.branches.push_back({p, r});
                d.laneOfBranch.push_back(0);
                d.branchOfRow[std::size_t(r)] = b;
                d.lastForkRow = p;
                d.placeBranch(b);
            }
        }
        row.lane = d.laneOfBranch[std::size_t(d.branchOfRow[std::size_t(r)])];
        d.links.push_back({row.parentRow.value_or(-1), row.lane, row.onCurrentPath});
        d.rows.push_back(row);
    }
    d.branchCount = int(d.branches.size());
    d.laneCount = int(d.laneEnd.size());
    d.head = head;
    d.headRow.reset();
    if (const auto found = d.rowOfCommit.find(head); found != d.rowOfCommit.end()) d.headRow = found->second;
    if (d.searchBuilt) {
        d.searchTexts.reserve(m);
        for (std::size_t i = n; i < m; ++i) d.searchTexts.push_back(historySearchText(d.entries[i]));
    }
    d.extended = true;
    return true;
}

const std::vector<HistoryIndex::Row>& HistoryIndex::rows() const { return data_->rows; }
int HistoryIndex::laneCount() const { return data_->laneCount; }
int HistoryIndex::branchCount() const { return data_->branchCount; }
std::optional<int> HistoryIndex::headRow() const { return data_->headRow; }
const std::vector<HistoryEntry>& HistoryIndex::entries() const { return data_->entries; }
const std::vector<HistoryIndex::Link>& HistoryIndex::links() const { return data_->links; }
const std::unordered_map<std::string_view, int>& HistoryIndex::commitRows() const { return data_->rowOfCommit; }

std::optional<int> HistoryIndex::rowOfCommit(std::string_view id) const {
    const auto found = data_->rowOfCommit.find(id);
    if (found == data_->rowOfCommit.end()) return std::nullopt;
    return found->second;
}

void HistoryIndex::Data::buildSearchTexts() const {
    searchTexts.clear();
    searchTexts.reserve(entries.capacity());
    for (const auto& entry : entries) searchTexts.push_back(historySearchText(entry));
    searchBuilt = true;
}

std::vector<int> HistoryIndex::matches(const std::string& query) const {
    const QString lowered = trimmedOfSpacesAndTabs(QString::fromStdString(query)).toLower();
    if (lowered.isEmpty() || lowered.contains(QChar(0))) return {};
    const std::string needle = lowered.toStdString();
    const Data& data = *data_;
    if (!data.searchBuilt) data.buildSearchTexts();
    std::vector<int> found;
    for (const Row& row : data.rows) {
        const std::size_t start = row.start_;
        for (std::size_t i = start; i < start + row.count_; ++i)
            if (data.searchTexts[i].find(needle) != std::string::npos) {
                found.push_back(row.index);
                break;
            }
    }
    return found;
}

} // namespace quorl::studio
