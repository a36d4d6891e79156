#include "studio/model/history/HistoryIndex.h"

#include <QString>

#include <algorithm>

namespace quorl::studio {

struct HistoryIndex::Data {
    std::vector<HistoryEntry> entries;
    std::vector<Row> rows;
    std::unordered_map<std::string_view, int> rowOfCommit;
    int laneCount = 1;
    int branchCount = 1;
    std::optional<int> headRow;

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

struct HistoryBranch {
    int forkRow = 0;
    int endRow = 0;
};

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
    const std::string& last = first_[count_ - 1].label;
    if (count_ < 2) return last;
    return last + " \u00d7" + std::to_string(count_);
}

HistoryIndex::HistoryIndex() : data_(std::make_shared<Data>()) {}

HistoryIndex::HistoryIndex(std::vector<HistoryEntry> input, const std::string& head, bool collapseRuns) {
    auto data = std::make_shared<Data>();
    data->entries = std::move(input);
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
        for (std::size_t steps = 0; steps < n; ++steps) {
            const auto found = table.find(current);
            if (found == table.end()) break;
            onPathByFirst[found->second] = 1;
            const auto& parent = entries[found->second].parentID;
            if (parent.empty()) break;
            current = parent;
        }
    }
    const auto onPath = [&](std::size_t i) { return onPathByFirst[canonical[i]] != 0; };

    // 3. Runs: a group extends only through an only child of the same label, never past the
    //    head or a checkpoint, and never across the edge of the current path.
    std::vector<std::pair<std::size_t, std::size_t>> groups; // first entry, count
    groups.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (collapseRuns && !groups.empty()) {
            const HistoryEntry& previous = entries[i - 1]; // groups are contiguous
            const HistoryEntry& entry = entries[i];
            if (entry.parentID == previous.id && previous.childCount == 1 && entry.label == previous.label &&
                !previous.isHead && !previous.checkpoint && !entry.checkpoint && onPath(i) == onPath(i - 1)) {
                ++groups.back().second;
                continue;
            }
        }
        groups.emplace_back(i, 1);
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
        row.first_ = entries.data() + start;
        row.count_ = count;
        for (std::size_t i = start; i < start + count; ++i) {
            rowOfCommit.insert_or_assign(std::string_view(entries[i].id), int(r));
            row.onCurrentPath = row.onCurrentPath || onPath(i);
        }
        const std::string& parent = entries[start].parentID;
        if (!parent.empty())
            if (const auto found = rowOfCommit.find(parent); found != rowOfCommit.end() && found->second != int(r))
                row.parentRow = found->second; // a row is never its own parent, even in a cyclic ledger
    }

    // 5. Continuing children: the first child row of each parent, unless a later child lies on
    //    the current path and the first does not.
    std::vector<int> continuing(rows.size(), -1);
    for (const Row& row : rows) {
        if (!row.parentRow) continue;
        int& child = continuing[std::size_t(*row.parentRow)];
        if (child < 0 || (row.onCurrentPath && !rows[std::size_t(child)].onCurrentPath)) child = row.index;
    }

    // 6. Branches: a continuing child extends its parent's branch, any other child opens one.
    std::vector<HistoryBranch> branches{HistoryBranch{0, 0}};
    std::vector<int> branchOfRow(rows.size(), 0);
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
        }
    }
    data->branchCount = int(branches.size());

    // 7. Lanes: branches by fork row (stable), each in the lowest lane above the trunk that
    //    ended strictly before its fork, else a new lane. The trunk keeps lane 0 to itself.
    std::vector<int> order(branches.size() - 1);
    for (std::size_t b = 1; b < branches.size(); ++b) order[b - 1] = int(b);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return branches[std::size_t(a)].forkRow < branches[std::size_t(b)].forkRow;
    });
    std::vector<int> laneEnd{branches[0].endRow};
    std::vector<int> laneOfBranch(branches.size(), 0);
    for (const int b : order) {
        const HistoryBranch& branch = branches[std::size_t(b)];
        std::size_t lane = 1;
        while (lane < laneEnd.size() && !(laneEnd[lane] < branch.forkRow)) ++lane;
        if (lane == laneEnd.size()) laneEnd.push_back(branch.endRow);
        else laneEnd[lane] = branch.endRow;
        laneOfBranch[std::size_t(b)] = int(lane);
    }
    for (Row& row : rows) row.lane = laneOfBranch[std::size_t(branchOfRow[std::size_t(row.index)])];
    data->laneCount = int(laneEnd.size());

    // 8. Head.
    if (const auto found = rowOfCommit.find(head); found != rowOfCommit.end()) data->headRow = found->second;

    data_ = std::move(data);
}

const std::vector<HistoryIndex::Row>& HistoryIndex::rows() const { return data_->rows; }
int HistoryIndex::laneCount() const { return data_->laneCount; }
int HistoryIndex::branchCount() const { return data_->branchCount; }
std::optional<int> HistoryIndex::headRow() const { return data_->headRow; }
const std::vector<HistoryEntry>& HistoryIndex::entries() const { return data_->entries; }
const std::unordered_map<std::string_view, int>& HistoryIndex::commitRows() const { return data_->rowOfCommit; }

std::optional<int> HistoryIndex::rowOfCommit(std::string_view id) const {
    const auto found = data_->rowOfCommit.find(id);
    if (found == data_->rowOfCommit.end()) return std::nullopt;
    return found->second;
}

void HistoryIndex::Data::buildSearchTexts() const {
    searchTexts.clear();
    searchTexts.reserve(entries.size());
    for (const auto& entry : entries) {
        QString text = QString::fromStdString(entry.label);
        text += QChar(0);
        text += QString::fromStdString(entry.origin);
        text += QChar(0);
        if (const auto who = entry.originLabel()) text += QString::fromStdString(*who);
        text += QChar(0);
        if (entry.checkpoint) text += QString::fromStdString(*entry.checkpoint);
        searchTexts.push_back(text.toLower().toStdString());
    }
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
        const std::size_t start = std::size_t(row.first_ - data.entries.data());
        for (std::size_t i = start; i < start + row.count_; ++i)
            if (data.searchTexts[i].find(needle) != std::string::npos) {
                found.push_back(row.index);
                break;
            }
    }
    return found;
}

} // namespace quorl::studio
