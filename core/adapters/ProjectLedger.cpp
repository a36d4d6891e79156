/*
 * Keeps a project's edit history as a tree of commits, where a commit stores either its whole body
 * of lines or a hunk against its parent. Committing diffs the new body against the cached head
 * body, appends the result and moves the head; checkout moves the head to another commit,
 * rebuilding its body from the nearest keyframe above it. Both then record the path from the root,
 * so stepping back and forward again follows the branch visited last. The head id and the cached
 * body must change together, since later diffs and lookups rely on the pair.
 */
#include "core/adapters/ProjectLedger.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace quorl::adapters {

namespace {

// Every keyframe is followed by at most this many deltas along a path, which bounds a
// rebuild to one whole body plus 49 hunks.
constexpr std::uint64_t keyframeInterval = 50;

constexpr std::uint64_t fnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnvPrime = 0x100000001b3ULL;
// Step between id candidates when the first one is taken (an odd constant, so the
// candidates never repeat within 2^64 steps).
constexpr std::uint64_t candidateStep = 0x61C8864680B583EBULL;
constexpr std::size_t idLength = 12;
constexpr std::size_t maxCheckpointNameBytes = 120;

class Fnv1a {
public:
    void bytes(std::string_view text) {
        // Unsigned, because a plain char above 0x7F may be negative and would sign-extend into the
        // upper bits of the XOR.
        for (unsigned char c : text) {
            value_ ^= c;
            value_ *= fnvPrime;
        }
    }
    // The byte 0xFF never occurs in valid UTF-8, so it keeps neighbouring fields apart: "ab" then
    // "c" feeds other bytes than "a" then "bc".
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
    std::uint64_t value_ = fnvOffsetBasis;
};

// Fills from the last digit backwards and keeps leading zeros (0xAB gives fourteen zeros, then
// "ab"), so makeID can cut a fixed-length prefix.
std::string hex16(std::uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = digits[value & 0xF];
        value >>= 4;
    }
    return out;
}

// Overwrites the lines both sides share, then erases or inserts only the difference. With start 2,
// removed 3 and one new line, body[2] is replaced and body[3] and body[4] are erased.
bool applyHunk(std::vector<std::string>& body, const LedgerHunk& hunk) {
    const std::size_t size = body.size();
    // Comparing with size - start, once start is known to fit, avoids a sum that could overflow; a
    // hunk outside the body is refused before anything changes.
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

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace

ProjectLedger::ProjectLedger(std::vector<std::string> body, std::string label, std::string origin,
                             std::int64_t time) {
    LedgerCommit root;
    root.time = time;
    root.label = std::move(label);
    root.origin = std::move(origin);
    root.keyframe = true;
    root.lines = body;
    root.id = makeID(root);
    head = root.id;
    index.emplace(root.id, 0);
    commits.push_back(std::move(root));
    headBody = std::move(body);
}

bool ProjectLedger::commit(std::vector<std::string> body, std::string label, std::string origin,
                           std::int64_t time) {
    // A reference to the cached body, so headBody may be replaced only after the hunk has been
    // built.
    const std::vector<std::string>& old = headBody;
    const std::size_t n = old.size();
    const std::size_t m = body.size();
    std::size_t p = 0;
    while (p < n && p < m && old[p] == body[p]) ++p;
    if (p == n && p == m) return false;
    // The suffix stops where the prefix ended, so no line is counted twice. Going from {a} to {a,
    // a} gives p = 1 and s = 0: nothing is removed and one "a" is inserted at 1.
    std::size_t s = 0;
    while (s < n - p && s < m - p && old[n - 1 - s] == body[m - 1 - s]) ++s;

    const LedgerCommit* parent = find(head);
    LedgerCommit next;
    next.parent = head;
    next.time = time;
    next.label = std::move(label);
    next.origin = std::move(origin);
    next.depth = (parent ? parent->depth : 0) + 1;
    // In 64 bits: a sinceKeyframe read from a ledger text may be the largest 32-bit value.
    const std::uint64_t k = std::uint64_t{parent ? parent->sinceKeyframe : 0} + 1;
    // A parent at 48 gives k = 49, still a delta; a parent at 49 gives k = 50, so this commit
    // stores the whole body and the count restarts at 0.
    if (k < keyframeInterval) {
        next.keyframe = false;
        next.sinceKeyframe = static_cast<std::uint32_t>(k);
        LedgerHunk hunk;
        hunk.start = static_cast<std::uint32_t>(p);
        hunk.removed = static_cast<std::uint32_t>(n - p - s);
        hunk.lines.assign(body.begin() + static_cast<std::ptrdiff_t>(p),
                          body.end() - static_cast<std::ptrdiff_t>(s));
        next.hunks.push_back(std::move(hunk));
    } else {
        next.keyframe = true;
        next.sinceKeyframe = 0;
        next.lines = body;
    }
    // The id hashes the parent, texts, time, depth and content, so it is made only after these are
    // set.
    next.id = makeID(next);
    head = next.id;
    append(std::move(next));
    headBody = std::move(body);
    markVisited(head);
    return true;
}

// The position is taken before the push, so it is the slot the commit lands in. Growing the vector
// can invalidate pointers returned earlier by find().
void ProjectLedger::append(LedgerCommit commit) {
    index.emplace(commit.id, commits.size());
    commits.push_back(std::move(commit));
}

const LedgerCommit* ProjectLedger::find(std::string_view id) const {
    auto it = index.find(id);
    if (it == index.end() || it->second >= commits.size()) return nullptr;
    return &commits[it->second];
}

std::optional<std::vector<std::string>> ProjectLedger::bodyAt(std::string_view id) const {
    if (id == head) return headBody;
    return rebuild(id);
}

// Collects deltas up to the nearest keyframe, then replays them oldest first on a copy of its
// lines. An unknown id, a missing parent or a hunk that does not fit gives nullopt.
std::optional<std::vector<std::string>> ProjectLedger::rebuild(std::string_view id) const {
    std::vector<const LedgerCommit*> deltas;
    const LedgerCommit* at = find(id);
    // Parents always name earlier commits, so a walk longer than the ledger means the
    // public members were edited into a cycle; treat it as a broken chain.
    while (at && !at->keyframe) {
        if (deltas.size() >= commits.size() || at->parent.empty()) return std::nullopt;
        deltas.push_back(at);
        at = find(at->parent);
    }
    if (!at) return std::nullopt;
    std::vector<std::string> body = at->lines;
    for (auto step = deltas.rbegin(); step != deltas.rend(); ++step) {
        const auto& hunks = (*step)->hunks;
        // Last hunk first: with hunks in ascending order of start, a change in length further down
        // leaves the earlier positions valid.
        for (auto hunk = hunks.rbegin(); hunk != hunks.rend(); ++hunk) {
            if (!applyHunk(body, *hunk)) return std::nullopt;
        }
    }
    return body;
}

// On failure the head and its cached body stay as they were. Checking out the current head changes
// neither but still marks its path.
std::optional<std::vector<std::string>> ProjectLedger::checkout(std::string_view id) {
    auto body = bodyAt(id);
    if (!body) return std::nullopt;
    if (id != head) {
        head = std::string(id);
        headBody = *body;
    }
    markVisited(head);
    return body;
}

// Makes each commit on the way up the preferred child of its parent. The entry for id itself is
// left alone, so after checking out a parent, the child visited before is still its preferred one.
// The step limit ends the walk if parents form a cycle.
void ProjectLedger::markVisited(std::string_view id) {
    const LedgerCommit* at = find(id);
    for (std::size_t steps = 0; at && !at->parent.empty() && steps < commits.size(); ++steps) {
        auto entry = preferred.find(at->parent);
        if (entry == preferred.end()) {
            preferred.emplace(at->parent, at->id);
        } else if (entry->second != at->id) {
            entry->second = at->id;
        }
        at = find(at->parent);
    }
}

std::optional<std::string> ProjectLedger::parentOfHead() const {
    const LedgerCommit* current = find(head);
    if (!current || current->parent.empty()) return std::nullopt;
    return current->parent;
}

std::optional<std::string> ProjectLedger::preferredChildOfHead() const {
    if (auto entry = preferred.find(head); entry != preferred.end()) return entry->second;
    // Without a recorded choice, the child appended last wins.
    for (auto it = commits.rbegin(); it != commits.rend(); ++it) {
        if (it->parent == head) return it->id;
    }
    return std::nullopt;
}

std::size_t ProjectLedger::childCount(std::string_view id) const {
    return static_cast<std::size_t>(std::count_if(
        commits.begin(), commits.end(), [&](const LedgerCommit& c) { return c.parent == id; }));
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
        // Inner spaces stay: " Mix 1 " has first = 1 and last = 5, so five characters are kept,
        // "Mix 1".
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
        // The commit's own checkpoint is exempt, so it can be renamed to the same name in other
        // letter case.
        if (other.commit != id && asciiLower(other.name) == lowered) {
            error = "Another checkpoint is called \"" + other.name + "\"";
            return false;
        }
    }
    // A commit that already has a checkpoint gets the new name but keeps its place and its
    // recorded time.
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

std::string ProjectLedger::makeID(const LedgerCommit& commit) const {
    Fnv1a hash;
    hash.bytes(commit.parent);
    hash.separator();
    hash.bytes(commit.label);
    hash.separator();
    hash.bytes(commit.origin);
    hash.separator();
    hash.number(commit.time);
    hash.separator();
    hash.number(commit.depth);
    hash.separator();
    for (const std::string& line : commit.lines) {
        hash.bytes(line);
        hash.separator();
    }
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
    for (std::uint64_t n = 0;; ++n) {
        // Keeps the top 48 bits as 12 hex digits. If that id is taken, n grows and the unsigned
        // subtraction wraps modulo 2^64, giving the next candidate.
        std::string candidate = hex16(hash.value() - n * candidateStep).substr(0, idLength);
        if (!index.contains(candidate)) return candidate;
    }
}

// Drops the first two lines and all empty ones, so texts that differ only there yield the same
// body and commit() sees no change. projectText() puts two fixed header lines back.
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

std::string ProjectLedger::projectText(const std::vector<std::string>& body) {
    std::string text = "QUORL_PROJECT\t10\nrevision\t0\n";
    std::size_t size = text.size();
    for (const std::string& line : body) size += line.size() + 1;
    text.reserve(size);
    for (const std::string& line : body) {
        text += line;
        text += '\n';
    }
    return text;
}

} // namespace quorl::adapters
