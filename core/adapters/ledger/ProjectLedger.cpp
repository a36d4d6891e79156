#include "core/adapters/ledger/ProjectLedger.h"

#include "core/adapters/ProjectFile.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace quorl::adapters {

namespace {

// Every keyframe is followed by at most this many deltas along a path, which bounds a
// rebuild to one whole body plus 49 hunks.
constexpr std::uint64_t keyframeInterval = 50;

// Step between id candidates when the first one is taken (an odd constant, so the
// candidates never repeat within 2^64 steps).
constexpr std::uint64_t candidateStep = 0x61C8864680B583EBULL;
constexpr std::size_t idLength = 12;
// A chunk two keyframes have hashed outlived the steps between them: worth its table.
constexpr std::uint32_t kStableHashes = 2;
constexpr std::size_t maxCheckpointNameBytes = 120;

class Fnv1a {
public:
    void bytes(std::string_view text) { value_ = ledgerFnv1a(value_, text); }
    // Every line followed by a separator, from what the lines' chunks remember.
    void lines(const LedgerLines& lines) { value_ = lines.hash(value_); }
    void separator() { bytes(std::string_view("\xFF", 1)); }
    template <typename Integer>
    void number(Integer n) {
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
        (void)ec; // 24 bytes hold every 64-bit integer
        bytes(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = kLedgerFnvOffsetBasis;
};

// What a commit's hash takes in before its lines, each field followed by a separator.
template <typename Depth>
void hashHeader(Fnv1a& hash, std::string_view parent, std::string_view label, std::string_view origin,
                std::int64_t time, Depth depth) {
    hash.bytes(parent);
    hash.separator();
    hash.bytes(label);
    hash.separator();
    hash.bytes(origin);
    hash.separator();
    hash.number(time);
    hash.separator();
    hash.number(depth);
    hash.separator();
}

std::string hex16(std::uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = digits[value & 0xF];
        value >>= 4;
    }
    return out;
}

// Asks for a line's text ahead of its use, without waiting for it: in a long history the
// lines a far move compares lie apart in memory and few are cached, and asked for together
// their misses overlap rather than come one at a time.
void prefetchText(const std::string& line) { __builtin_prefetch(line.data()); }

// The most lines a rebuild asks for before comparing them: about what the nearest cache
// keeps, past which the first would be gone again before the comparison reached them.
constexpr std::size_t kPrefetchLines = 512;

// The lines a path of one for one steps from a keyframe (newest step first) stores, read
// at ascending places: the newest step's line where a step wrote, else the keyframe's.
class PathLines {
public:
    PathLines(const LedgerCommit& keyframe, const std::vector<const LedgerCommit*>& deltas) : keyframe_(keyframe) {
        // The oldest step first, each step's runs last first, as a rebuild applies them;
        // a stable sort by place then leaves the newest write of each place last.
        for (auto step = deltas.rbegin(); step != deltas.rend(); ++step) {
            const auto& hunks = (*step)->hunks;
            for (auto hunk = hunks.rbegin(); hunk != hunks.rend(); ++hunk)
                for (std::size_t i = 0; i < hunk->lines.size(); ++i)
                    written_.emplace_back(hunk->start + i, &hunk->lines[i]);
        }
        std::stable_sort(written_.begin(), written_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    // Asks for the text of every line the steps wrote, ahead of reading any of it.
    void prefetch() const {
        for (const auto& [place, line] : written_) prefetchText(*line);
    }
    // The line at `place`, a place above every one asked before; `kept` is the keyframe's.
    const std::string& at(std::size_t place, const std::string& kept) {
        const std::string* line = writtenAt(place);
        return line ? *line : kept;
    }
    // As at(), reading the keyframe's line itself, a chunk stepped on from the one before.
    const std::string& at(std::size_t place) {
        if (const std::string* line = writtenAt(place)) return *line;
        const LedgerLines& lines = keyframe_.lines;
        while (chunk_ + 1 < lines.chunkCount() && lines.chunkStart(chunk_ + 1) <= place) ++chunk_;
        return lines.chunkLines(chunk_)[place - lines.chunkStart(chunk_)];
    }

private:
    const std::string* writtenAt(std::size_t place) {
        const std::string* line = nullptr;
        for (; next_ < written_.size() && written_[next_].first <= place; ++next_)
            if (written_[next_].first == place) line = written_[next_].second;
        return line;
    }

    const LedgerCommit& keyframe_;
    std::vector<std::pair<std::size_t, const std::string*>> written_;
    std::size_t next_ = 0;
    std::size_t chunk_ = 0;
};

bool applyHunk(std::vector<std::string>& body, const LedgerHunk& hunk) {
    const std::size_t size = body.size();
    if (hunk.start > size || hunk.removed > size - hunk.start) return false;
    const std::size_t common = std::min<std::size_t>(hunk.removed, hunk.lines.size());
    auto at = body.begin() + static_cast<std::ptrdiff_t>(hunk.start);
    std::copy_n(hunk.lines.begin(), common, at);
    at += static_cast<std::ptrdiff_t>(common);
    if (hunk.removed > common) {
        body.erase(at, at + static_cast<std::ptrdiff_t>(hunk.removed - common));
    } else {
        body.insert(at, hunk.lines.begin() + static_cast<std::ptrdiff_t>(common), hunk.lines.end());
    }
    return true;
}

bool applyHunk(LedgerLines& body, const LedgerHunk& hunk) {
    const std::size_t size = body.size();
    if (hunk.start > size || hunk.removed > size - hunk.start) return false;
    body.replace(hunk.start, hunk.removed, hunk.lines);
    return true;
}

// Copies of the lines [from, from + count) of `lines`, appended to `out`.
void appendLines(const LedgerLines& lines, std::size_t from, std::size_t count, std::vector<std::string>& out) {
    out.reserve(out.size() + count);
    lines.forEachLineIn(from, count, [&](std::size_t, const std::string& line) { out.push_back(line); });
}

// The lines `a` and `b` have in common from the front, read a chunk at a time.
std::size_t commonFront(const LedgerLines& a, const std::vector<std::string>& b) {
    const std::size_t limit = std::min(a.size(), b.size());
    std::size_t p = 0;
    for (std::size_t c = 0; c < a.chunkCount(); ++c)
        for (const std::string& line : a.chunkLines(c)) {
            if (p == limit || line != b[p]) return p;
            ++p;
        }
    return p;
}

// The lines `a` and `b` have in common at the back, at most `limit` of them.
std::size_t commonBack(const LedgerLines& a, const std::vector<std::string>& b, std::size_t limit) {
    const std::size_t m = b.size();
    std::size_t s = 0;
    for (std::size_t c = a.chunkCount(); c-- > 0;) {
        const std::vector<std::string>& lines = a.chunkLines(c);
        for (std::size_t k = lines.size(); k-- > 0;) {
            if (s == limit || lines[k] != b[m - 1 - s]) return s;
            ++s;
        }
    }
    return s;
}

// Reads lines of a list at ascending places, the chunk of each found by stepping on from
// the one before rather than by a search a line.
class LineCursor {
public:
    explicit LineCursor(const LedgerLines& lines) : lines_(lines) {}
    const std::string& at(std::size_t place) {
        while (chunk_ + 1 < lines_.chunkCount() && lines_.chunkStart(chunk_ + 1) <= place) ++chunk_;
        return lines_.chunkLines(chunk_)[place - lines_.chunkStart(chunk_)];
    }

private:
    const LedgerLines& lines_;
    std::size_t chunk_ = 0;
};

// The heap one remembered step takes: its entry in the memo's map and order, its list of
// runs and each run's lines, with what the allocator adds to each block. Counted whole,
// so the memo's bound is a bound on its memory, not only on the lines' text.
std::size_t hunkBytes(const std::vector<LedgerHunk>& hunks) {
    constexpr std::size_t block = 16; // the allocator's own bytes per allocation
    std::size_t bytes = 128 + block + hunks.size() * sizeof(LedgerHunk);
    for (const LedgerHunk& hunk : hunks) {
        bytes += block + hunk.lines.size() * sizeof(std::string);
        for (const std::string& line : hunk.lines)
            if (line.size() > 15) bytes += line.size() + 1 + block;
    }
    return bytes;
}

// A walk longer than this many steps rebuilds from the keyframe instead: a rebuild is
// bounded by one body and 49 hunks, so walking further would cost more.
constexpr std::size_t maxWalkSteps = 2 * keyframeInterval;

std::size_t depthsApart(const LedgerCommit& a, const LedgerCommit& b) {
    return a.depth >= b.depth ? a.depth - b.depth : b.depth - a.depth;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

LedgerCommit rootCommit(LedgerLines body, std::string label, std::string origin, std::int64_t time) {
    LedgerCommit root;
    root.time = time;
    root.label = std::move(label);
    root.origin = std::move(origin);
    root.keyframe = true;
    root.lines = std::move(body);
    return root;
}

} // namespace

ProjectLedger::ProjectLedger(std::vector<std::string> body, std::string label, std::string origin,
                             std::int64_t time) {
    LedgerCommit root = rootCommit(LedgerLines(std::move(body)), std::move(label), std::move(origin), time);
    root.id = makeID(root);
    startWith(std::move(root));
}

ProjectLedger::ProjectLedger(TextRoot root, std::string label, std::string origin, std::int64_t time) {
    LedgerCommit commit = rootCommit(std::move(root.lines), std::move(label), std::move(origin), time);
    commit.id = idOf(root.hash);
    startWith(std::move(commit));
}

void ProjectLedger::startWith(LedgerCommit root) {
    // Every keyframe of the session shares most of these chunks: tables make their hashes
    // cheap, and a project's first body is worth them at once.
    root.lines.tableInBackground();
    keepBody(root);
    // The head body shares the root's chunks: the lines are held once.
    headBody = root.lines;
    head = root.id;
    index.emplace(root.id, 0);
    commits.push_back(std::move(root));
    parents_.push_back(kNoParent);
}

bool ProjectLedger::commit(std::vector<std::string> body, std::string label, std::string origin,
                           std::int64_t time) {
    const LedgerLines& old = headBody;
    const std::size_t n = old.size();
    const std::size_t m = body.size();
    const std::size_t p = commonFront(old, body);
    if (p == n && p == m) return false;
    const std::size_t s = commonBack(old, body, std::min(n - p, m - p));
    // The run that changed: what a delta stores, and what the head body takes in.
    const std::vector<std::string> changed(body.begin() + static_cast<std::ptrdiff_t>(p),
                                           body.end() - static_cast<std::ptrdiff_t>(s));

    const LedgerCommit* parent = find(head);
    LedgerCommit next;
    next.parent = head;
    next.time = time;
    next.label = std::move(label);
    next.origin = std::move(origin);
    next.depth = (parent ? parent->depth : 0) + 1;
    // In 64 bits: a sinceKeyframe read from a ledger text may be the largest 32-bit value.
    const std::uint64_t k = std::uint64_t{parent ? parent->sinceKeyframe : 0} + 1;
    if (k < keyframeInterval) {
        next.keyframe = false;
        next.sinceKeyframe = static_cast<std::uint32_t>(k);
        LedgerHunk hunk;
        hunk.start = static_cast<std::uint32_t>(p);
        hunk.removed = static_cast<std::uint32_t>(n - p - s);
        hunk.lines = changed;
        next.hunks.push_back(std::move(hunk));
    } else {
        next.keyframe = true;
        next.sinceKeyframe = 0;
        LedgerHunk change;
        change.start = static_cast<std::uint32_t>(p);
        change.removed = static_cast<std::uint32_t>(n - p - s);
        change.lines = changed;
        if (std::optional<LedgerLines> shared = nextKeyframeLines(change, m))
            next.lines = std::move(*shared);
        else
            next.lines = LedgerLines(std::move(body));
    }
    next.id = makeID(next);
    if (next.keyframe) next.lines.tableInBackground(kStableHashes);
    keepBody(next);
    head = next.id;
    LedgerHunk inverse;
    inverse.start = static_cast<std::uint32_t>(p);
    inverse.removed = static_cast<std::uint32_t>(m - p - s);
    appendLines(old, p, n - p - s, inverse.lines);
    std::vector<LedgerHunk> inverses;
    inverses.push_back(std::move(inverse));
    remember(next.id, std::move(inverses));
    // The one run that changed is written into the head body, a keyframe's as a delta's:
    // the chunks the head body made its own stay so.
    headBody.replace(p, n - p - s, changed);
    append(std::move(next));
    markVisited(head);
    return true;
}

bool ProjectLedger::commitChange(std::size_t start, std::size_t removed, std::vector<std::string> lines,
                                 std::string label, std::string origin, std::int64_t time) {
    std::vector<LineRun> runs(1);
    runs[0].start = start;
    runs[0].removed = removed;
    runs[0].lines.assign(lines.begin(), lines.end());
    return commitRuns(runs, std::move(label), std::move(origin), time);
}

bool ProjectLedger::commitRuns(const std::vector<LineRun>& runs, std::string label, std::string origin,
                               std::int64_t time) {
    const LedgerLines& old = headBody;
    const std::size_t n = old.size();
    if (runs.empty()) return false;
    // Where each run starts in the new body; runs never reach back before the end of the
    // one before them, so no count below goes negative.
    std::vector<std::size_t> newStarts;
    newStarts.reserve(runs.size());
    std::size_t end = 0;
    std::size_t removedSoFar = 0;
    std::size_t addedSoFar = 0;
    for (const LineRun& run : runs) {
        if (run.start < end || run.start > n || run.removed > n - run.start)
            throw std::out_of_range("Changed lines lie outside the head body");
        newStarts.push_back(run.start - removedSoFar + addedSoFar);
        removedSoFar += run.removed;
        addedSoFar += run.lines.size();
        end = run.start + run.removed;
    }
    const std::size_t m = n - removedSoFar + addedSoFar;
    // Line i of the new body.
    const auto next = [&](std::size_t i) -> std::string_view {
        const auto after = std::upper_bound(newStarts.begin(), newStarts.end(), i);
        if (after == newStarts.begin()) return old[i];
        const std::size_t k = static_cast<std::size_t>(after - newStarts.begin()) - 1;
        const LineRun& run = runs[k];
        const std::size_t offset = i - newStarts[k];
        if (offset < run.lines.size()) return run.lines[offset];
        return old[run.start + run.removed + (offset - run.lines.size())];
    };
    // Where the lines between run k and the next (or the end) stand in the new body, and
    // how far the runs up to k moved them: a line there is old line i - shift.
    const auto gapAfter = [&](std::size_t k) {
        struct Gap {
            std::size_t from;
            std::ptrdiff_t shift;
        };
        const std::size_t from = newStarts[k] + runs[k].lines.size();
        return Gap{from, static_cast<std::ptrdiff_t>(from) - static_cast<std::ptrdiff_t>(runs[k].start + runs[k].removed)};
    };
    // The run whose lines, or the gap after them, hold new line i; none before the first.
    const auto runAt = [&](std::size_t i) -> std::ptrdiff_t {
        return std::upper_bound(newStarts.begin(), newStarts.end(), i) - newStarts.begin() - 1;
    };
    // The same common prefix and suffix commit() finds by comparing the whole bodies: the
    // lines before the first run and after the last are known equal, so the comparison
    // starts at their ends. A gap between runs that nothing moved holds each old line at
    // its old place, equal to itself, so it is stepped over at once: a run that rewrote its
    // lines as they were (a value set back) costs its own lines, not the body up to the next.
    std::size_t p = runs.front().start;
    while (p < n && p < m) {
        const std::ptrdiff_t k = runAt(p);
        if (k >= 0) {
            const auto gap = gapAfter(static_cast<std::size_t>(k));
            if (p >= gap.from && gap.shift == 0) {
                const std::size_t k1 = static_cast<std::size_t>(k) + 1;
                p = std::min({k1 < runs.size() ? newStarts[k1] : m, n, m});
                continue;
            }
        }
        if (old[p] != next(p)) break;
        ++p;
    }
    if (p == n && p == m) return false;
    const std::size_t tail = n - end;
    std::size_t s = std::min({tail, n - p, m - p});
    while (s < n - p && s < m - p) {
        // New line j against old line j + (n - m): the same line when the runs after j's
        // gap moved nothing in all.
        const std::size_t j = m - 1 - s;
        const std::ptrdiff_t k = runAt(j);
        // Before the first run nothing has moved yet.
        const auto gap = k >= 0 ? gapAfter(static_cast<std::size_t>(k)) : decltype(gapAfter(0)){0, 0};
        if (gap.shift == static_cast<std::ptrdiff_t>(m) - static_cast<std::ptrdiff_t>(n) && j >= gap.from) {
            s = std::min({m - gap.from, n - p, m - p});
            continue;
        }
        if (old[n - 1 - s] != next(j)) break;
        ++s;
    }

    const LedgerCommit* parent = find(head);
    LedgerCommit commit;
    commit.parent = head;
    commit.time = time;
    commit.label = std::move(label);
    commit.origin = std::move(origin);
    commit.depth = (parent ? parent->depth : 0) + 1;
    // In 64 bits: a sinceKeyframe read from a ledger text may be the largest 32-bit value.
    const std::uint64_t k = std::uint64_t{parent ? parent->sinceKeyframe : 0} + 1;
    if (k < keyframeInterval) {
        commit.keyframe = false;
        commit.sinceKeyframe = static_cast<std::uint32_t>(k);
        LedgerHunk hunk;
        hunk.start = static_cast<std::uint32_t>(p);
        hunk.removed = static_cast<std::uint32_t>(n - s - p);
        hunk.lines.reserve(m - s - p);
        for (std::size_t i = p; i < m - s; ++i) hunk.lines.emplace_back(next(i));
        commit.hunks.push_back(std::move(hunk));
    } else {
        commit.keyframe = true;
        commit.sinceKeyframe = 0;
        LedgerHunk change;
        change.start = static_cast<std::uint32_t>(p);
        change.removed = static_cast<std::uint32_t>(n - s - p);
        change.lines.reserve(m - s - p);
        for (std::size_t i = p; i < m - s; ++i) change.lines.emplace_back(next(i));
        if (std::optional<LedgerLines> shared = nextKeyframeLines(change, m)) {
            commit.lines = std::move(*shared);
        } else {
            for (std::size_t i = 0; i < m; ++i) commit.lines.push_back(std::string(next(i)));
        }
    }
    commit.id = makeID(commit);
    if (commit.keyframe) commit.lines.tableInBackground(kStableHashes);
    keepBody(commit);

    // Each run without the lines it keeps at its ends: what the walk remembers to step
    // back, and where the head body changes.
    struct Edit {
        std::size_t start;    // in the old body
        std::size_t removed;
        std::size_t newStart; // in the new body
        std::vector<std::string> lines;
    };
    std::vector<Edit> edits;
    std::vector<LedgerHunk> inverses;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const LineRun& run = runs[r];
        std::size_t a = 0;
        while (a < run.removed && a < run.lines.size() && old[run.start + a] == run.lines[a]) ++a;
        std::size_t b = 0;
        while (b < run.removed - a && b < run.lines.size() - a &&
               old[run.start + run.removed - 1 - b] == run.lines[run.lines.size() - 1 - b])
            ++b;
        const std::size_t removed = run.removed - a - b;
        const std::size_t added = run.lines.size() - a - b;
        if (removed == 0 && added == 0) continue;
        Edit edit{run.start + a, removed, newStarts[r] + a, {}};
        edit.lines.reserve(added);
        for (std::size_t i = a; i < a + added; ++i) edit.lines.emplace_back(run.lines[i]);
        LedgerHunk inverse;
        inverse.start = static_cast<std::uint32_t>(edit.newStart);
        inverse.removed = static_cast<std::uint32_t>(added);
        appendLines(old, edit.start, removed, inverse.lines);
        inverses.push_back(std::move(inverse));
        edits.push_back(std::move(edit));
    }

    // Everything that may fail is built before the head body changes. The edits go in from
    // the last, so the places of those before stay as they were; each copies only the chunks
    // it touches (lines replaced one for one are written where they stand).
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) headBody.replace(edit->start, edit->removed, edit->lines);
    head = commit.id;
    remember(commit.id, std::move(inverses));
    append(std::move(commit));
    markVisited(head);
    return true;
}

void ProjectLedger::append(LedgerCommit commit) {
    std::uint32_t parent = kNoParent;
    childCounts_.resize(commits.size() + 1, 0);
    if (!commit.parent.empty()) {
        if (auto found = index.find(commit.parent); found != index.end()) {
            if (found->second < childCounts_.size()) ++childCounts_[found->second];
            if (found->second < kNoParent) parent = static_cast<std::uint32_t>(found->second);
        }
    }
    // Positions past what 32 bits hold are climbed by id instead.
    parents_.resize(commits.size(), kNoParent);
    parents_.push_back(parent);
    index.emplace(commit.id, commits.size());
    commits.push_back(std::move(commit));
}

std::size_t ProjectLedger::parentPosition(std::size_t at) const {
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    if (at >= parents_.size() || at >= commits.size()) return none;
    const std::uint32_t parent = parents_[at];
    // Parents are made before their children, so a position that does not go back, or a
    // parent id edited since, is no step of the chain as it was made.
    if (parent == kNoParent || parent >= at) return none;
    if (commits[parent].id != commits[at].parent) return none;
    return parent;
}

std::size_t ProjectLedger::positionOf(std::string_view id) const {
    const auto found = index.find(id);
    return found == index.end() || found->second >= commits.size() ? static_cast<std::size_t>(-1) : found->second;
}

std::size_t ProjectLedger::climbFrom(std::size_t at) const {
    const std::size_t parent = parentPosition(at);
    return parent != static_cast<std::size_t>(-1) ? parent : positionOf(std::as_const(commits)[at].parent);
}

bool ProjectLedger::followMarkedPath(std::size_t tip) {
    if (markedPathTip_ == tip) return true;
    const auto& all = std::as_const(commits);
    const bool kept = markedPathTip_ != kNoPath;
    markedPathTip_ = kNoPath;
    if (tip >= all.size()) return false;
    // Up from the tip to where it meets the stretch kept; one that cannot be met (the tip
    // lies no deeper than its foot, or none is kept) gives way to a stretch of the tip
    // alone, so no call climbs further than the tip lies above the stretch.
    std::vector<std::uint32_t> climbed;
    std::size_t keep = 0; // entries of the kept stretch below the climb
    for (std::size_t position = tip;;) {
        const std::uint32_t depth = all[position].depth;
        if (kept && depth >= markedPathBase_ && depth - markedPathBase_ < markedPath_.size() &&
            markedPath_[depth - markedPathBase_] == position) {
            keep = std::size_t{depth - markedPathBase_} + 1;
            break;
        }
        climbed.push_back(static_cast<std::uint32_t>(position));
        if (!kept || depth <= markedPathBase_) break;
        const std::size_t parent = parentPosition(position);
        if (parent == static_cast<std::size_t>(-1) || std::size_t{all[parent].depth} + 1 != depth) return false;
        position = parent;
    }
    if (keep == 0) {
        markedPath_.clear();
        markedPathBase_ = all[climbed.back()].depth;
    } else {
        markedPath_.resize(keep);
    }
    markedPath_.insert(markedPath_.end(), climbed.rbegin(), climbed.rend());
    markedPathTip_ = tip;
    return true;
}

bool ProjectLedger::onMarkedPath(std::size_t at) {
    const auto& all = std::as_const(commits);
    if (markedTip_.empty() || at >= all.size()) return false;
    const auto tip = index.find(markedTip_);
    if (tip == index.end()) return false;
    const std::uint32_t depth = all[at].depth;
    std::size_t from = tip->second;
    if (followMarkedPath(tip->second)) {
        // The stretch kept holds each commit at its depth, every step read as made: the
        // climb below would stop at that entry. Below its foot the climb goes on from there.
        if (depth >= markedPathBase_)
            return depth - markedPathBase_ < markedPath_.size() && markedPath_[depth - markedPathBase_] == at;
        from = markedPath_.front();
    }
    // Positions only ever go back, so the climb ends within the ledger's length.
    for (std::size_t position = from; position < all.size();) {
        if (position == at) return true;
        if (all[position].depth <= depth) return false;
        position = parentPosition(position);
    }
    return false;
}

const LedgerCommit* ProjectLedger::find(std::string_view id) const {
    auto it = index.find(id);
    if (it == index.end() || it->second >= commits.size()) return nullptr;
    return &commits[it->second];
}

std::optional<std::vector<std::string>> ProjectLedger::bodyAt(std::string_view id) const {
    if (id == head) return headBody.toVector();
    return rebuild(id);
}

std::optional<std::vector<std::string>> ProjectLedger::rebuild(std::string_view id) const {
    std::vector<const LedgerCommit*> deltas;
    const LedgerCommit* commit = find(id);
    const LedgerCommit* at = commit ? keyframeOf(*commit, deltas, commits.size()) : nullptr;
    if (!at) return std::nullopt;
    std::vector<std::string> body = at->lines.toVector();
    for (auto step = deltas.rbegin(); step != deltas.rend(); ++step) {
        const auto& hunks = (*step)->hunks;
        for (auto hunk = hunks.rbegin(); hunk != hunks.rend(); ++hunk) {
            if (!applyHunk(body, *hunk)) return std::nullopt;
        }
    }
    return body;
}

std::optional<LedgerLines> ProjectLedger::sharedBody(const LedgerCommit& commit) const {
    return sharedBody(commit, keyframeInterval);
}

std::optional<LedgerLines> ProjectLedger::sharedBody(const LedgerCommit& commit, std::size_t bound) const {
    std::vector<const LedgerCommit*> deltas;
    const LedgerCommit* at = keyframeOf(commit, deltas, bound);
    if (!at) return std::nullopt;
    LedgerLines lines = at->lines;
    try {
        for (auto step = deltas.rbegin(); step != deltas.rend(); ++step) {
            const auto& hunks = (*step)->hunks;
            for (auto hunk = hunks.rbegin(); hunk != hunks.rend(); ++hunk) lines.replace(hunk->start, hunk->removed, hunk->lines);
        }
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
    return lines;
}

std::optional<LedgerLines> ProjectLedger::keyframeLines(const LedgerHunk& change, std::size_t size) const {
    const LedgerCommit* current = find(head);
    if (current == nullptr) return std::nullopt;
    std::optional<LedgerLines> lines = sharedBody(*current);
    if (!lines) return std::nullopt;
    try {
        lines->replace(change.start, change.removed, change.lines);
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
    if (lines->size() != size) return std::nullopt;
    return lines;
}

std::optional<LedgerLines> ProjectLedger::nextKeyframeLines(const LedgerHunk& change, std::size_t size) {
    const bool usable = kept_.head == head && kept_.lines.size() == headBody.size();
    LedgerLines lines = std::move(kept_.lines);
    kept_.clear();
    if (usable) {
        try {
            lines.replace(change.start, change.removed, change.lines);
            if (lines.size() == size) return lines;
        } catch (const std::out_of_range&) {
        }
    }
    return keyframeLines(change, size);
}

void ProjectLedger::keepBody(const LedgerCommit& commit) {
    if (commit.keyframe) {
        // The copy shares the keyframe's groups of chunks: a count per group.
        kept_.lines = commit.lines;
        kept_.head = commit.id;
        return;
    }
    // A delta always names its parent, so an empty kept body never matches it.
    if (kept_.head != commit.parent || commit.hunks.size() != 1) {
        kept_.clear();
        return;
    }
    const LedgerHunk& hunk = commit.hunks.front();
    try {
        kept_.lines.replace(hunk.start, hunk.removed, hunk.lines);
    } catch (const std::out_of_range&) {
        kept_.clear();
        return;
    }
    kept_.head = commit.id;
}

std::optional<std::vector<std::string>> ProjectLedger::checkout(std::string_view id) {
    if (!moveHead(id)) return std::nullopt;
    markVisited(head);
    return headBody.toVector();
}

void ProjectLedger::remember(const std::string& id, std::vector<LedgerHunk> inverse) {
    const std::size_t bytes = hunkBytes(inverse);
    if (bytes > kWalkMemoBytes) return;
    if (auto known = memo_.inverses.find(id); known != memo_.inverses.end()) {
        memo_.bytes -= hunkBytes(known->second);
        known->second = std::move(inverse);
    } else {
        memo_.inverses.emplace(id, std::move(inverse));
        memo_.order.push_back(id);
    }
    memo_.bytes += bytes;
    while (memo_.bytes > kWalkMemoBytes && !memo_.order.empty()) {
        if (auto oldest = memo_.inverses.find(memo_.order.front()); oldest != memo_.inverses.end()) {
            memo_.bytes -= hunkBytes(oldest->second);
            memo_.inverses.erase(oldest);
        }
        memo_.order.pop_front();
    }
}

void ProjectLedger::ChangeLog::drop() {
    overflow = true;
    changes.runs.clear();
    changes.before.clear();
    changes.after.clear();
    changes.held.clear();
}

bool ProjectLedger::ChangeLog::fits(std::size_t count) {
    if (overflow) return false;
    lines += count;
    if (lines <= maxLines) return true;
    drop();
    return false;
}

void ProjectLedger::ChangeLog::takeOut(const LedgerLines& body, std::size_t from, std::size_t removed) {
    body.forEachLineIn(from, removed, [&](std::size_t, const std::string& line) {
        changes.held.push_back(line);
        changes.before.emplace_back(changes.held.back());
    });
}

void ProjectLedger::ChangeLog::add(const LedgerLines& body, std::size_t from, std::size_t removed,
                                   const std::vector<std::string>& added, bool stored) {
    if (!fits(std::max(removed, added.size()))) return;
    changes.runs.push_back({removed, added.size()});
    takeOut(body, from, removed);
    for (const std::string& line : added) {
        if (!stored) changes.held.push_back(line);
        changes.after.emplace_back(stored ? line : changes.held.back());
    }
}

void ProjectLedger::ChangeLog::add(const LedgerLines& body, std::size_t from, std::size_t removed,
                                   const LedgerLines& lines, std::size_t addedFrom, std::size_t addedTo) {
    if (!fits(std::max(removed, addedTo - addedFrom))) return;
    changes.runs.push_back({removed, addedTo - addedFrom});
    takeOut(body, from, removed);
    lines.forEachLineIn(addedFrom, addedTo - addedFrom,
                        [&](std::size_t, const std::string& line) { changes.after.emplace_back(line); });
}

void ProjectLedger::ChangeLog::addStoredLine(const std::string& before, const std::string& after) {
    if (!fits(1)) return;
    changes.runs.push_back({1, 1});
    changes.before.emplace_back(before);
    changes.after.emplace_back(after);
}

void ProjectLedger::ChangeLog::reserveLines(std::size_t count) {
    if (overflow || lines >= maxLines) return;
    const std::size_t room = std::min(count, maxLines - lines);
    changes.runs.reserve(changes.runs.size() + room);
    changes.before.reserve(changes.before.size() + room);
    changes.after.reserve(changes.after.size() + room);
}

void ProjectLedger::ChangeLog::addLine(std::string& before, const std::string& after) {
    if (!fits(1)) return;
    changes.runs.push_back({1, 1});
    changes.held.push_back(std::move(before));
    changes.before.emplace_back(changes.held.back());
    changes.after.emplace_back(after);
}

const LedgerCommit* ProjectLedger::oneForOnePath(std::size_t at, std::vector<const LedgerCommit*>& deltas) const {
    const auto& all = std::as_const(commits);
    const std::size_t size = headBody.size();
    while (at < all.size() && !all[at].keyframe) {
        const LedgerCommit& step = all[at];
        if (deltas.size() >= all.size() || step.parent.empty()) return nullptr;
        for (const LedgerHunk& hunk : step.hunks)
            if (hunk.removed != hunk.lines.size() || hunk.start > size || hunk.removed > size - hunk.start)
                return nullptr;
        deltas.push_back(&step);
        at = climbFrom(at);
    }
    return at < all.size() && all[at].lines.size() == size ? &all[at] : nullptr;
}

std::optional<ProjectLedger::PlaceRuns> ProjectLedger::runsApart(
    std::size_t current, const LedgerCommit& keyframe, const std::vector<const LedgerCommit*>& deltas) const {
    std::vector<const LedgerCommit*> headDeltas;
    const LedgerCommit* headKeyframe = oneForOnePath(current, headDeltas);
    if (!headKeyframe) return std::nullopt;
    return runsApart(*headKeyframe, headDeltas, keyframe, deltas);
}

ProjectLedger::PlaceRuns ProjectLedger::runsApart(const LedgerCommit& headKeyframe,
                                                  const std::vector<const LedgerCommit*>& headDeltas,
                                                  const LedgerCommit& keyframe,
                                                  const std::vector<const LedgerCommit*>& deltas) {
    // The head body is its keyframe's lines with its steps written over them, so it can
    // differ from the other body only where a step wrote or the keyframes differ. The
    // chunks come in order; the few places the steps wrote are sorted and merged in.
    std::vector<std::size_t> written;
    const std::vector<const LedgerCommit*>* paths[] = {&deltas, &headDeltas};
    for (const auto* path : paths)
        for (const LedgerCommit* step : *path)
            for (const LedgerHunk& hunk : step->hunks)
                for (std::size_t i = hunk.start; i < std::size_t{hunk.start} + hunk.removed; ++i) written.push_back(i);
    std::sort(written.begin(), written.end());
    PlaceRuns runs;
    const auto add = [&](std::size_t start, std::size_t count) {
        if (!runs.empty() && runs.back().first + runs.back().second >= start) {
            const std::size_t end = std::max(runs.back().first + runs.back().second, start + count);
            runs.back().second = end - runs.back().first;
        } else {
            runs.emplace_back(start, count);
        }
    };
    std::size_t next = 0;
    keyframe.lines.forEachUnsharedRun(headKeyframe.lines, [&](std::size_t start, std::size_t count) {
        for (; next < written.size() && written[next] < start; ++next) add(written[next], 1);
        add(start, count);
    });
    for (; next < written.size(); ++next) add(written[next], 1);
    return runs;
}

std::optional<std::vector<std::size_t>> ProjectLedger::placesOnPath(const LedgerCommit& target,
                                                                    std::size_t bound) const {
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    const std::size_t size = headBody.size();
    std::vector<std::size_t> places;
    // The places where the commit's body differs from its parent's, as one for one runs.
    const auto changedBy = [&](const LedgerCommit& commit) {
        const std::vector<LedgerHunk>* hunks = &commit.hunks;
        if (commit.keyframe) {
            const auto known = memo_.inverses.find(commit.id);
            if (known == memo_.inverses.end()) return false;
            hunks = &known->second;
        }
        for (const LedgerHunk& hunk : *hunks) {
            if (hunk.removed != hunk.lines.size() || hunk.start > size || hunk.removed > size - hunk.start ||
                places.size() + hunk.removed > bound)
                return false;
            for (std::size_t i = hunk.start; i < std::size_t{hunk.start} + hunk.removed; ++i) places.push_back(i);
        }
        return true;
    };
    std::size_t a = positionOf(head);
    std::size_t b = positionOf(target.id);
    for (std::size_t steps = 0; a != b; ++steps) {
        if (a == none || b == none || steps >= bound) return std::nullopt;
        const LedgerCommit& up = std::as_const(commits)[a];
        const LedgerCommit& down = std::as_const(commits)[b];
        // At least as many steps remain as the depths differ by: a pair far apart in depth
        // is given up at once, not after `bound` climbs through a long history.
        if (depthsApart(up, down) > bound - steps) return std::nullopt;
        if (up.depth >= down.depth && !up.parent.empty()) {
            if (!changedBy(up)) return std::nullopt;
            a = climbFrom(a);
        } else if (!down.parent.empty()) {
            if (!changedBy(down)) return std::nullopt;
            b = climbFrom(b);
        } else {
            return std::nullopt;
        }
    }
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    return places;
}

bool ProjectLedger::rebuildHeadInPlace(std::size_t at, ChangeLog* log) {
    const LedgerCommit& target = std::as_const(commits)[at];
    std::vector<const LedgerCommit*> deltas;
    const LedgerCommit* keyframe = oneForOnePath(at, deltas);
    std::vector<const LedgerCommit*> headDeltas;
    const LedgerCommit* headKeyframe = keyframe ? oneForOnePath(positionOf(head), headDeltas) : nullptr;
    if (!headKeyframe) return false;
    const PlaceRuns runs = runsApart(*headKeyframe, headDeltas, *keyframe, deltas);
    PathLines lines(*keyframe, deltas);
    // The head body's line at a place, as its own path stores it, so the log can point at
    // that rather than keep the line it replaces.
    PathLines headLines(*headKeyframe, headDeltas);
    if (log && !log->overflow) log->compared = true;
    // The places that differ are found first, reading the head body (a write makes a chunk
    // the head body's own, a read must not), then written in one pass that makes each chunk
    // written the head body's own once. `stored` is the line the head's own path stores
    // there, when the head body holds just that.
    struct Write {
        std::size_t place;
        const std::string* line;
        const std::string* stored;
    };
    std::vector<Write> writes;
    LineCursor now(headBody);
    const auto settle = [&](std::size_t i, const std::string& kept) {
        const std::string& line = lines.at(i, kept);
        const std::string& current = now.at(i);
        if (line == current) return;
        const std::string* stored = nullptr;
        if (log) {
            const std::string& was = headLines.at(i);
            if (was == current) stored = &was;
        }
        writes.push_back({i, &line, stored});
    };
    const auto write = [&] {
        std::vector<std::size_t> places;
        places.reserve(writes.size());
        for (const Write& w : writes) places.push_back(w.place);
        std::size_t next = 0;
        headBody.writeLinesAt(places, [&](std::size_t, std::string& current) {
            const Write& w = writes[next++];
            if (log) {
                if (w.stored != nullptr)
                    log->addStoredLine(*w.stored, *w.line);
                else
                    log->addLine(current, *w.line);
            }
            current = *w.line;
        });
    };
    std::size_t apart = 0;
    for (const auto& [start, count] : runs) apart += count;
    // The commits between the two usually changed far fewer places than the chunks their
    // keyframes no longer share hold.
    if (const std::optional<std::vector<std::size_t>> places = placesOnPath(target, apart / 4)) {
        if (log) log->reserveLines(places->size());
        keyframe->lines.forEachLineAt(*places, settle);
        write();
        return true;
    }
    if (log) log->reserveLines(apart);
    if (apart <= kPrefetchLines) {
        lines.prefetch();
        for (const auto& [start, count] : runs)
            keyframe->lines.forEachLineIn(start, count, [](std::size_t, const std::string& kept) { prefetchText(kept); });
    }
    for (const auto& [start, count] : runs) keyframe->lines.forEachLineIn(start, count, settle);
    write();
    return true;
}

bool ProjectLedger::rebuildHead(std::string_view id, ChangeLog* log, bool headIntact) {
    const std::size_t position = positionOf(id);
    const LedgerCommit* target = position < commits.size() ? &std::as_const(commits)[position] : nullptr;
    if (headIntact && target && rebuildHeadInPlace(position, log)) return true;
    if (!target) return false;
    // The body as views into the ledger's own lines: one pointer a line, not one copy.
    std::vector<const LedgerCommit*> deltas;
    const LedgerCommit* at = keyframeOf(*target, deltas, commits.size());
    if (!at) return false;
    std::optional<std::vector<const std::string*>> views = bodyViews(*at, deltas);
    if (!views) return false;
    const std::vector<const std::string*>& body = *views;
    if (body.size() == headBody.size()) {
        if (log && !log->overflow) log->compared = true;
        // Read a chunk at a time through a const view; only the lines that differ are written,
        // each chunk made the head body's own once.
        std::vector<std::size_t> places;
        std::size_t i = 0;
        for (auto line = std::as_const(headBody).begin(); i < body.size(); ++line, ++i)
            if (*body[i] != *line) places.push_back(i);
        headBody.writeLinesAt(places, [&](std::size_t at, std::string& current) {
            if (log) log->addLine(current, *body[at]);
            current = *body[at];
        });
        return true;
    }
    // The body in chunks shared with its keyframe, which the views show fits.
    std::optional<LedgerLines> lines = sharedBody(*target, commits.size());
    if (!lines) return false;
    // Lines are paired by place: bodies of different lengths are no list of replacements.
    if (log) log->drop();
    headBody = std::move(*lines);
    return true;
}

// headBody from the parent's body to the commit's, remembering what it replaced.
bool ProjectLedger::stepForward(const LedgerCommit& commit, ChangeLog* log) {
    std::vector<LedgerHunk> inverses;
    if (commit.keyframe) {
        const LedgerLines& old = headBody;
        const LedgerLines& body = commit.lines;
        const std::size_t n = old.size();
        const std::size_t m = body.size();
        std::size_t p = 0;
        std::size_t s = 0;
        // A body as long as the head's, sharing chunks with the head's keyframe: the common
        // ends are found from the places the two may differ, not by comparing every line.
        // Keyframes that share little (a history just read) leave little to skip, and the
        // ends met from both sides stop at the first difference.
        std::optional<PlaceRuns> runs =
            n == m && !commit.parent.empty() ? runsApart(positionOf(commit.parent), commit, {}) : std::nullopt;
        std::size_t apart = 0;
        if (runs)
            for (const auto& [start, count] : *runs) apart += count;
        if (apart > n / 2) runs.reset();
        if (runs) {
            p = n;
            for (const auto& [start, count] : *runs)
                body.forEachLineIn(start, count, [&](std::size_t i, const std::string& line) {
                    if (old[i] == line) return;
                    if (p == n) p = i;
                    s = n - 1 - i;
                });
        } else {
            while (p < n && p < m && old[p] == body[p]) ++p;
            while (s < n - p && s < m - p && old[n - 1 - s] == body[m - 1 - s]) ++s;
        }
        LedgerHunk inverse;
        inverse.start = static_cast<std::uint32_t>(p);
        inverse.removed = static_cast<std::uint32_t>(m - p - s);
        appendLines(old, p, n - p - s, inverse.lines);
        // Only the lines between the common ends change, written into the head body's own
        // chunks: taking the keyframe's chunks instead would let go of every chunk the head
        // body has made its own, and the next steps would copy them again.
        LedgerHunk change;
        change.start = static_cast<std::uint32_t>(p);
        change.removed = static_cast<std::uint32_t>(n - p - s);
        appendLines(body, p, m - p - s, change.lines);
        if (log) log->add(old, p, n - p - s, body, p, m - s);
        inverses.push_back(std::move(inverse));
        if (!applyHunk(headBody, change)) return false;
    } else {
        // Hunks are ascending against the parent: applying the last first leaves the
        // positions of the earlier ones valid. Each inverse sits where its run lands in
        // the child, shifted by what the earlier runs add or remove.
        std::int64_t shift = 0;
        inverses.reserve(commit.hunks.size());
        for (const LedgerHunk& hunk : commit.hunks) {
            const std::size_t size = headBody.size();
            if (hunk.start > size || hunk.removed > size - hunk.start) return false;
            const std::int64_t start = std::int64_t{hunk.start} + shift;
            if (start < 0 || start > std::int64_t{UINT32_MAX}) return false;
            LedgerHunk inverse;
            inverse.start = static_cast<std::uint32_t>(start);
            inverse.removed = static_cast<std::uint32_t>(hunk.lines.size());
            appendLines(std::as_const(headBody), hunk.start, hunk.removed, inverse.lines);
            inverses.push_back(std::move(inverse));
            shift += static_cast<std::int64_t>(hunk.lines.size()) - std::int64_t{hunk.removed};
        }
        for (auto hunk = commit.hunks.rbegin(); hunk != commit.hunks.rend(); ++hunk) {
            if (log) {
                // Runs that overlap (a ledger edited out of shape) may not fit once a later
                // one has been applied.
                if (hunk->start > headBody.size() || hunk->removed > headBody.size() - hunk->start) return false;
                log->add(headBody, hunk->start, hunk->removed, hunk->lines, true);
            }
            if (!applyHunk(headBody, *hunk)) return false;
        }
    }
    remember(commit.id, std::move(inverses));
    return true;
}

ProjectLedger::Climb::Climb(const ProjectLedger& ledger, const LedgerCommit& from) : ledger_(ledger) {
    const std::size_t at = ledger.positionOf(from.id);
    position_ = at < ledger.commits.size() && &std::as_const(ledger.commits)[at] == &from ? at : kNoPosition;
}

const LedgerCommit* ProjectLedger::Climb::parentOf(const LedgerCommit& at) {
    if (position_ == kNoPosition || &std::as_const(ledger_.commits)[position_] != &at) {
        position_ = kNoPosition;
        return ledger_.find(at.parent);
    }
    position_ = ledger_.climbFrom(position_);
    return position_ < ledger_.commits.size() ? &std::as_const(ledger_.commits)[position_] : nullptr;
}

const LedgerCommit* ProjectLedger::keyframeOf(const LedgerCommit& commit, std::vector<const LedgerCommit*>& deltas,
                                             std::size_t bound) const {
    Climb climb(*this, commit);
    const LedgerCommit* at = &commit;
    while (at != nullptr && !at->keyframe) {
        if (deltas.size() >= bound || at->parent.empty()) return nullptr;
        deltas.push_back(at);
        at = climb.parentOf(*at);
    }
    return at;
}

std::optional<std::vector<const std::string*>> ProjectLedger::bodyViews(const LedgerCommit& keyframe,
                                                                      const std::vector<const LedgerCommit*>& deltas) {
    std::vector<const std::string*> body;
    body.reserve(keyframe.lines.size());
    for (const std::string& line : keyframe.lines) body.push_back(&line);
    for (auto step = deltas.rbegin(); step != deltas.rend(); ++step) {
        const auto& hunks = (*step)->hunks;
        for (auto hunk = hunks.rbegin(); hunk != hunks.rend(); ++hunk) {
            const std::size_t size = body.size();
            if (hunk->start > size || hunk->removed > size - hunk->start) return std::nullopt;
            const auto from = body.begin() + static_cast<std::ptrdiff_t>(hunk->start);
            if (hunk->removed == hunk->lines.size()) {
                for (std::size_t i = 0; i < hunk->lines.size(); ++i) from[static_cast<std::ptrdiff_t>(i)] = &hunk->lines[i];
                continue;
            }
            body.erase(from, from + static_cast<std::ptrdiff_t>(hunk->removed));
            std::vector<const std::string*> added;
            added.reserve(hunk->lines.size());
            for (const std::string& line : hunk->lines) added.push_back(&line);
            body.insert(body.begin() + static_cast<std::ptrdiff_t>(hunk->start), added.begin(), added.end());
        }
    }
    return body;
}

const std::string* ProjectLedger::lineOf(const LedgerCommit& commit, std::size_t index) const {
    Climb climb(*this, commit);
    const LedgerCommit* at = &commit;
    // Parents always name earlier commits; a chain longer than the ledger is a cycle.
    for (std::size_t steps = 0; at != nullptr && !at->keyframe; ++steps) {
        if (steps >= commits.size() || at->parent.empty()) return nullptr;
        // Positions after a run move by what the runs before them added or removed.
        std::int64_t shift = 0;
        for (const LedgerHunk& hunk : at->hunks) {
            const std::int64_t start = std::int64_t{hunk.start} + shift;
            if (std::int64_t(index) < start) break;
            if (std::int64_t(index) < start + std::int64_t(hunk.lines.size()))
                return &hunk.lines[index - static_cast<std::size_t>(start)];
            shift += std::int64_t(hunk.lines.size()) - std::int64_t{hunk.removed};
        }
        if (std::int64_t(index) - shift < 0) return nullptr;
        index = static_cast<std::size_t>(std::int64_t(index) - shift);
        at = climb.parentOf(*at);
    }
    if (at == nullptr || index >= at->lines.size()) return nullptr;
    return &at->lines[index];
}

std::optional<std::size_t> ProjectLedger::fittingSize(const LedgerCommit& commit) const {
    std::vector<const LedgerCommit*> deltas;
    const LedgerCommit* at = keyframeOf(commit, deltas, commits.size());
    if (at == nullptr) return std::nullopt;
    std::size_t size = at->lines.size();
    for (auto step = deltas.rbegin(); step != deltas.rend(); ++step) {
        std::size_t end = 0;
        std::size_t grown = size;
        for (const LedgerHunk& hunk : (*step)->hunks) {
            if (hunk.start < end || hunk.start > size || hunk.removed > size - hunk.start) return std::nullopt;
            end = std::size_t{hunk.start} + hunk.removed;
            grown = grown - hunk.removed + hunk.lines.size();
        }
        size = grown;
    }
    return size;
}

std::optional<std::vector<LedgerHunk>> ProjectLedger::inverseOf(const LedgerCommit& commit) const {
    const LedgerCommit* parent = commit.parent.empty() ? nullptr : find(commit.parent);
    if (parent == nullptr) return std::nullopt;
    if (commit.keyframe) return keyframeInverseOf(commit, *parent);
    // Tracing trusts the hunks: it reads only the lines it needs, so it first makes sure
    // a rebuild would apply every hunk on the way (a hand-edited chain may not).
    const std::optional<std::size_t> parentSize = fittingSize(*parent);
    if (!parentSize) return std::nullopt;
    std::size_t end = 0;
    for (const LedgerHunk& hunk : commit.hunks) {
        if (hunk.start < end || hunk.start > *parentSize || hunk.removed > *parentSize - hunk.start)
            return std::nullopt;
        end = std::size_t{hunk.start} + hunk.removed;
    }
    std::vector<LedgerHunk> inverses;
    inverses.reserve(commit.hunks.size());
    std::int64_t shift = 0;
    for (const LedgerHunk& hunk : commit.hunks) {
        const std::int64_t start = std::int64_t{hunk.start} + shift;
        if (start < 0 || start > std::int64_t{UINT32_MAX}) return std::nullopt;
        LedgerHunk inverse;
        inverse.start = static_cast<std::uint32_t>(start);
        inverse.removed = static_cast<std::uint32_t>(hunk.lines.size());
        inverse.lines.reserve(hunk.removed);
        for (std::size_t i = hunk.start; i < std::size_t{hunk.start} + hunk.removed; ++i) {
            const std::string* line = lineOf(*parent, i);
            if (line == nullptr) return std::nullopt;
            inverse.lines.push_back(*line);
        }
        inverses.push_back(std::move(inverse));
        shift += std::int64_t(hunk.lines.size()) - std::int64_t{hunk.removed};
    }
    return inverses;
}

// A keyframe holds its whole body, so what it replaced is where it differs from its
// parent's body, found from the common ends. The parent's body is rebuilt as views into
// the ledger's own lines, one pointer a line rather than one copy.
std::optional<std::vector<LedgerHunk>> ProjectLedger::keyframeInverseOf(const LedgerCommit& commit,
                                                                        const LedgerCommit& parent) const {
    if (!fittingSize(parent)) return std::nullopt;
    std::vector<const LedgerCommit*> deltas;
    const LedgerCommit* at = keyframeOf(parent, deltas, commits.size());
    if (at == nullptr) return std::nullopt;
    const LedgerLines& mine = commit.lines;
    // A keyframe shares the chunks the steps since its parent's keyframe left alone: where
    // both are as long and those steps replace lines one for one, the two bodies can differ
    // only in the chunks they do not share and the places the steps wrote, so only those
    // are compared (a whole body, just after an open, is milliseconds at 50 000 notes).
    const std::size_t size = at->lines.size();
    const bool oneForOne = mine.size() == size && std::all_of(deltas.begin(), deltas.end(), [&](const LedgerCommit* step) {
        return std::all_of(step->hunks.begin(), step->hunks.end(), [&](const LedgerHunk& hunk) {
            return hunk.removed == hunk.lines.size() && hunk.start <= size && hunk.removed <= size - hunk.start;
        });
    });
    if (oneForOne) {
        constexpr std::size_t none = static_cast<std::size_t>(-1);
        std::size_t first = none;
        std::size_t end = 0;
        PathLines parentLines(*at, deltas);
        for (const auto& [start, count] : runsApart(*at, deltas, commit, {}))
            mine.forEachLineIn(start, count, [&](std::size_t i, const std::string& line) {
                if (parentLines.at(i) == line) return;
                if (first == none) first = i;
                end = i + 1;
            });
        LedgerHunk inverse;
        if (first == none) {
            inverse.start = static_cast<std::uint32_t>(size);
        } else {
            inverse.start = static_cast<std::uint32_t>(first);
            inverse.removed = static_cast<std::uint32_t>(end - first);
            inverse.lines.reserve(end - first);
            PathLines replaced(*at, deltas);
            for (std::size_t i = first; i < end; ++i) inverse.lines.push_back(replaced.at(i));
        }
        return std::vector<LedgerHunk>{std::move(inverse)};
    }
    std::optional<std::vector<const std::string*>> views = bodyViews(*at, deltas);
    if (!views) return std::nullopt;
    const std::vector<const std::string*>& body = *views;
    const std::size_t n = body.size();
    const std::size_t m = mine.size();
    std::size_t p = 0;
    while (p < n && p < m && *body[p] == mine[p]) ++p;
    std::size_t s = 0;
    while (s < n - p && s < m - p && *body[n - 1 - s] == mine[m - 1 - s]) ++s;
    LedgerHunk inverse;
    inverse.start = static_cast<std::uint32_t>(p);
    inverse.removed = static_cast<std::uint32_t>(m - p - s);
    inverse.lines.reserve(n - p - s);
    for (std::size_t i = p; i < n - s; ++i) inverse.lines.push_back(*body[i]);
    return std::vector<LedgerHunk>{std::move(inverse)};
}

// headBody from the commit's body to its parent's, by the remembered inverse, else by
// `traced`, the one traced from the ancestors.
bool ProjectLedger::stepBack(const LedgerCommit& commit, ChangeLog* log, const std::vector<LedgerHunk>* traced) {
    auto known = memo_.inverses.find(commit.id);
    if (known == memo_.inverses.end() && traced == nullptr) return false;
    const std::vector<LedgerHunk>& inverses = known != memo_.inverses.end() ? known->second : *traced;
    for (auto hunk = inverses.rbegin(); hunk != inverses.rend(); ++hunk) {
        if (log) {
            if (hunk->start > headBody.size() || hunk->removed > headBody.size() - hunk->start) return false;
            // What a step replaced is the walk's memo, which forgets the oldest steps as the
            // walk goes on, or traced for this walk alone: copied.
            log->add(headBody, hunk->start, hunk->removed, hunk->lines, false);
        }
        if (!applyHunk(headBody, *hunk)) return false;
    }
    return true;
}

bool ProjectLedger::moveHead(std::string_view id) { return walkHead(id, nullptr); }

bool ProjectLedger::moveHead(std::string_view id, std::optional<LineChanges>& changes, std::size_t maxLines) {
    changes.reset();
    ChangeLog log;
    log.maxLines = maxLines;
    const std::string before = head;
    if (!walkHead(id, &log)) return false;
    // Every step writes something down, so an empty log is a rebuild that compared
    // nothing, unless the head stayed where it was or the bodies compared equal.
    if (!log.overflow && (!log.changes.runs.empty() || before == head || log.compared))
        changes = std::move(log.changes);
    return true;
}

bool ProjectLedger::walkHead(std::string_view id, ChangeLog* log) {
    const LedgerCommit* target = find(id);
    if (!target) return false;
    if (id == head) return true;

    // The path: up from the head to the common ancestor, then down to the target.
    std::vector<const LedgerCommit*> up;
    std::vector<const LedgerCommit*> down;
    // Each climbs by the parent positions append kept, and by id where those do not read
    // as made: a look-up by id in a long history misses the cache at every step.
    struct Climber {
        const LedgerCommit* at = nullptr;
        std::size_t position = 0;
    };
    const auto place = [&](std::size_t position) {
        return position == static_cast<std::size_t>(-1) ? Climber{}
                                                        : Climber{&std::as_const(commits)[position], position};
    };
    const auto climb = [&](Climber& c) { c = place(climbFrom(c.position)); };
    Climber a = place(positionOf(head));
    Climber b = place(positionOf(id));
    bool walkable = a.at != nullptr && b.at == target;
    while (walkable && a.at != b.at) {
        // At least as many steps remain as the depths differ by, so a target far from the
        // head in depth is rebuilt at once rather than after climbing the whole bound.
        if (up.size() + down.size() >= maxWalkSteps ||
            depthsApart(*a.at, *b.at) > maxWalkSteps - up.size() - down.size()) {
            walkable = false;
        } else if (a.at->depth >= b.at->depth && !a.at->parent.empty()) {
            up.push_back(a.at);
            climb(a);
        } else if (!b.at->parent.empty()) {
            down.push_back(b.at);
            climb(b);
        } else {
            walkable = false;
        }
        walkable = walkable && a.at != nullptr && b.at != nullptr;
    }
    // A step back needs what the step replaced: remembered, or traced from the ancestors.
    // All are found before the head body changes, so a chain that does not fit leaves it
    // as it was.
    bool headIntact = true;
    std::vector<std::optional<std::vector<LedgerHunk>>> traced(up.size());
    for (std::size_t i = 0; walkable && i < up.size(); ++i) {
        if (memo_.inverses.contains(up[i]->id)) continue;
        traced[i] = inverseOf(*up[i]);
        walkable = traced[i].has_value();
    }

    if (walkable) {
        bool ok = true;
        for (std::size_t i = 0; ok && i < up.size(); ++i)
            ok = stepBack(*up[i], log, traced[i] ? &*traced[i] : nullptr);
        for (auto step = down.rbegin(); ok && step != down.rend(); ++step) ok = ok && stepForward(**step, log);
        if (ok) {
            head = target->id;
            return true;
        }
        // Only a ledger whose members were edited out of shape gets here: put the head's
        // body back from its keyframe before trying the target's.
        if (const LedgerCommit* current = find(head))
            if (auto again = sharedBody(*current, commits.size())) headBody = std::move(*again);
        if (log) log->overflow = true;
        headIntact = false;
    }
    if (!rebuildHead(id, log, headIntact)) return false;
    head = target->id;
    return true;
}

void ProjectLedger::markVisited(std::string_view id) {
    // The path from the last marked commit to the root is already marked (only this
    // function writes `preferred` after a decode), so the walk up from `id` stops where it
    // meets that path: a commit or an undo touches one step, not the whole history. Both
    // walks climb by depth to their common ancestor; a wrong depth in a hand-made ledger
    // only makes the walk longer, never stops it anywhere but on the marked path.
    const auto position = index.find(id);
    if (position == index.end() || position->second >= commits.size()) return;
    // A commit on the marked path has its own path marked already: checking out one far
    // back along it (or undoing towards it) then costs a climb by positions, not a mark
    // of every step between, and the deeper tip stays known.
    if (onMarkedPath(position->second)) return;
    const LedgerCommit* at = &std::as_const(commits)[position->second];
    const LedgerCommit* marked = markedTip_.empty() ? nullptr : find(markedTip_);
    const std::size_t limit = 2 * commits.size();
    std::size_t steps = 0;
    std::size_t edges = 0;
    for (; at != marked && steps < limit; ++steps) {
        const bool climbMarked = marked && !marked->parent.empty() && marked->depth > at->depth;
        if (climbMarked) {
            marked = find(marked->parent);
            continue;
        }
        if (at->parent.empty() || edges >= commits.size()) break;
        preferred.insert_or_assign(at->parent, at->id);
        ++edges;
        at = find(at->parent);
        if (!at) break;
    }
    // A walk cut short by a cycle in edited members leaves no path known to be marked.
    if (steps >= limit || edges >= commits.size()) {
        markedTip_.clear();
    } else {
        markedTip_ = std::string(id);
    }
}

void ProjectLedger::tableHeadKeyframe() const {
    std::vector<const LedgerCommit*> deltas;
    const LedgerCommit* at = find(head);
    if (const LedgerCommit* keyframe = at ? keyframeOf(*at, deltas, commits.size()) : nullptr)
        keyframe->lines.tableInBackground();
}

void ProjectLedger::awaitHeadKeyframeTables() const {
    std::vector<const LedgerCommit*> deltas;
    const LedgerCommit* at = find(head);
    if (const LedgerCommit* keyframe = at ? keyframeOf(*at, deltas, commits.size()) : nullptr) {
        keyframe->lines.tableInBackground();
        keyframe->lines.awaitTables();
    }
}

void ProjectLedger::noteMarkedPath() {
    // A history saved after a walk has the head's whole path preferred; knowing it here, in
    // the one pass a read of the text makes anyway, spares the first undo after opening a
    // walk to the root. Nothing is marked: a path with any other step stays unknown.
    // The positions climbed are kept as the stretch onMarkedPath reads, so the first
    // checkout far back along that path after an open tells it is marked with one look-up
    // instead of a climb through the history.
    markedTip_.clear();
    markedPath_.clear();
    markedPathTip_ = kNoPath;
    const auto& all = std::as_const(commits);
    std::vector<std::uint32_t> climbed;
    // Whether every step read as made (its parent at the position append kept, one less
    // deep), as a kept stretch must; a path that marks but does not is climbed when asked.
    bool asMade = true;
    std::size_t position = positionOf(head);
    if (position < all.size()) climbed.reserve(std::min<std::size_t>(std::size_t{all[position].depth} + 1, all.size()));
    for (std::size_t steps = 0; position < all.size() && !all[position].parent.empty(); ++steps) {
        if (steps >= all.size()) return;
        const LedgerCommit& at = all[position];
        const auto entry = preferred.find(at.parent);
        if (entry == preferred.end() || entry->second != at.id) return;
        const std::size_t parent = parentPosition(position);
        if (asMade && position < kNoParent && parent != static_cast<std::size_t>(-1) &&
            std::size_t{all[parent].depth} + 1 == at.depth) {
            climbed.push_back(static_cast<std::uint32_t>(position));
        } else {
            asMade = false;
        }
        position = parent != static_cast<std::size_t>(-1) ? parent : positionOf(at.parent);
    }
    if (position >= all.size()) return;
    markedTip_ = head;
    if (!asMade || position >= kNoParent) return;
    climbed.push_back(static_cast<std::uint32_t>(position));
    markedPathBase_ = all[position].depth;
    markedPath_.assign(climbed.rbegin(), climbed.rend());
    markedPathTip_ = climbed.front();
}

std::optional<std::size_t> ProjectLedger::stepsBetween(std::string_view from, std::string_view to,
                                                       std::size_t bound) const {
    return stepsBetween(positionOf(from), positionOf(to), bound);
}

std::optional<std::size_t> ProjectLedger::stepsBetween(std::size_t up, std::size_t down, std::size_t bound) const {
    if (up >= commits.size() || down >= commits.size()) return std::nullopt;
    std::size_t steps = 0;
    while (up != down) {
        // The deeper of the two climbs, so they meet at the common ancestor: at least as
        // many steps remain as their depths differ by, so a pair far apart in depth costs
        // no climb at all.
        const std::uint32_t upDepth = commits[up].depth;
        const std::uint32_t downDepth = commits[down].depth;
        const std::size_t apart = upDepth >= downDepth ? upDepth - downDepth : downDepth - upDepth;
        if (steps >= bound || apart > bound - steps) return std::nullopt;
        std::size_t& deeper = upDepth >= downDepth ? up : down;
        const std::size_t parent = parentPosition(deeper);
        if (parent == static_cast<std::size_t>(-1)) return std::nullopt;
        deeper = parent;
        ++steps;
    }
    return steps;
}

std::optional<std::string> ProjectLedger::parentOfHead() const {
    const LedgerCommit* current = find(head);
    if (!current || current->parent.empty()) return std::nullopt;
    return current->parent;
}

std::optional<std::string> ProjectLedger::preferredChildOfHead() const {
    if (auto entry = preferred.find(head); entry != preferred.end()) return entry->second;
    if (childCount(head) == 0) return std::nullopt;
    for (auto it = commits.rbegin(); it != commits.rend(); ++it) {
        if (it->parent == head) return it->id;
    }
    return std::nullopt;
}

std::size_t ProjectLedger::childCount(std::string_view id) const {
    const auto found = index.find(id);
    if (found == index.end() || found->second >= childCounts_.size()) return 0;
    return childCounts_[found->second];
}

bool ProjectLedger::setCheckpoint(std::string_view id, std::string name, std::int64_t time,
                                  std::string& error) {
    for (char& c : name) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos) {
        name.clear();
    } else {
        name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    }
    if (!find(id)) {
        error = "No such point in history";
        return false;
    }
    if (name.empty() || name.size() > maxCheckpointNameBytes) {
        error = "A checkpoint needs a name of 1 to 120 characters";
        return false;
    }
    const std::string lowered = asciiLower(name);
    for (const LedgerCheckpoint& other : checkpoints) {
        if (other.commit != id && asciiLower(other.name) == lowered) {
            error = "Another checkpoint is called \"" + other.name + "\"";
            return false;
        }
    }
    for (LedgerCheckpoint& existing : checkpoints) {
        if (existing.commit == id) {
            existing.name = std::move(name);
            return true;
        }
    }
    checkpoints.push_back(LedgerCheckpoint{std::string(id), std::move(name), time});
    return true;
}

bool ProjectLedger::removeCheckpoint(std::string_view id) {
    return std::erase_if(checkpoints, [&](const LedgerCheckpoint& c) { return c.commit == id; }) > 0;
}

ProjectLedger::TextRoot ProjectLedger::textRoot(std::string_view text, std::string_view label, std::string_view origin,
                                                std::int64_t time) {
    Fnv1a hash;
    hashHeader(hash, "", label, origin, time, std::uint32_t{0});
    TextRoot root;
    root.lines = LedgerLines::ofText(text, [&](std::string_view line) {
        hash.bytes(line);
        hash.separator();
    });
    root.hash = hash.value();
    return root;
}

std::string ProjectLedger::makeID(const LedgerCommit& commit) const {
    Fnv1a hash;
    hashHeader(hash, commit.parent, commit.label, commit.origin, commit.time, commit.depth);
    hash.lines(commit.lines);
    for (const LedgerHunk& hunk : commit.hunks) {
        hash.number(hunk.start);
        hash.bytes(":");
        hash.number(hunk.removed);
        hash.separator();
        for (const std::string& line : hunk.lines) {
            hash.bytes(line);
            hash.separator();
        }
    }
    return idOf(hash.value());
}

std::string ProjectLedger::idOf(std::uint64_t hash) const {
    for (std::uint64_t n = 0;; ++n) {
        std::string candidate = hex16(hash - n * candidateStep).substr(0, idLength);
        if (!index.contains(candidate)) return candidate;
    }
}

std::vector<std::string> ProjectLedger::bodyOf(std::string_view projectText) {
    std::vector<std::string> body;
    std::size_t lineNumber = 0;
    std::size_t from = 0;
    while (from < projectText.size()) {
        std::size_t end = projectText.find('\n', from);
        if (end == std::string_view::npos) end = projectText.size();
        if (lineNumber >= 2 && end > from) body.emplace_back(projectText.substr(from, end - from));
        ++lineNumber;
        from = end + 1;
    }
    return body;
}

namespace {

template <typename Lines>
std::string projectTextOf(const Lines& body) {
    std::string text = "QUORL_PROJECT\t" + std::to_string(ProjectFile::kCurrentVersion) + "\nrevision\t0\n";
    std::size_t size = text.size();
    for (const std::string& line : body) size += line.size() + 1;
    text.reserve(size);
    for (const std::string& line : body) {
        text += line;
        text += '\n';
    }
    return text;
}

} // namespace

std::string ProjectLedger::projectText(const std::vector<std::string>& body) { return projectTextOf(body); }

std::string ProjectLedger::linesText(const LedgerLines& body) { return projectTextOf(body); }

} // namespace quorl::adapters
