// The stored form of a history ledger: one record per line, fields split at tabs.
#include "core/adapters/ProjectTextFields.h"
#include "core/adapters/ledger/ProjectLedger.h"

#include <algorithm>
#include <charconv>
#include <deque>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>

namespace quorl::adapters {

namespace {

using detail::splitTabs;

std::string escape(std::string_view text) { return detail::encodeField(text); }

// One escape of a stored line, `at` just past its backslash: the byte it stands for, or
// false for a backslash at the end or before an unknown letter.
bool unescapeOne(const char*& at, const char* end, char*& to) {
    if (at == end) return false;
    switch (*at++) {
    case '\\': *to++ = '\\'; break;
    case 't': *to++ = '\t'; break;
    case 'n': *to++ = '\n'; break;
    case 'r': *to++ = '\r'; break;
    default: return false;
    }
    return true;
}

// As detail::decodeField, written straight into a buffer of the field's size, and false
// for a raw tab as well (a field never holds one). A stored line has its tabs escaped, so
// an escape comes every few bytes, and a byte at a time with a capacity check each made
// reading a keyframe cost half a decode of the text it holds; blocks of 16 bytes are
// copied whole up to their first backslash or tab instead. The output never runs ahead
// of the input, so a block stored at `to` stays inside the buffer.
bool unescape(std::string_view field, std::string& out) {
    out.resize(field.size());
    char* to = out.data();
    const char* from = field.data();
    const char* const end = from + field.size();
#if defined(__SSE2__)
    const __m128i slash = _mm_set1_epi8('\\');
    const __m128i tab = _mm_set1_epi8('\t');
    while (end - from >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
        const unsigned found = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, slash), _mm_cmpeq_epi8(block, tab))));
        if (found == 0) {
            from += 16;
            to += 16;
            continue;
        }
        const int plain = __builtin_ctz(found);
        from += plain;
        to += plain;
        if (*from++ == '\t' || !unescapeOne(from, end, to)) return false;
    }
#endif
    while (from != end) {
        const char c = *from++;
        if (c == '\t') return false;
        if (c != '\\') {
            *to++ = c;
        } else if (!unescapeOne(from, end, to)) {
            return false;
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return true;
}

// Whether unescape would read the field as `plain`, without writing it anywhere: a
// keyframe's line that reads as the line it would share costs a comparison, not a copy.
// False also for a field unescape refuses, which the caller then reads to tell the two apart.
bool sameAsUnescaped(std::string_view field, std::string_view plain) {
    // A field is never shorter than what it reads as.
    if (plain.size() > field.size()) return false;
    const char* from = field.data();
    const char* const end = from + field.size();
    const char* to = plain.data();
    const char* const last = to + plain.size();
    char c = 0;
#if defined(__SSE2__)
    const __m128i slash = _mm_set1_epi8('\\');
    const __m128i tab = _mm_set1_epi8('\t');
    while (end - from >= 16 && last - to >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i other = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
        const unsigned found = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, slash), _mm_cmpeq_epi8(block, tab))));
        const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, other))) & 0xFFFFu;
        if (found == 0) {
            if (differ != 0) return false;
            from += 16;
            to += 16;
            continue;
        }
        const int plainBytes = __builtin_ctz(found);
        if ((differ & ((1u << plainBytes) - 1)) != 0) return false;
        from += plainBytes;
        to += plainBytes;
        char* read = &c;
        if (*from++ == '\t' || !unescapeOne(from, end, read) || c != *to++) return false;
    }
#endif
    while (from != end) {
        c = *from++;
        if (c == '\t') return false;
        if (c == '\\') {
            char* read = &c;
            if (!unescapeOne(from, end, read)) return false;
        }
        if (to == last || *to++ != c) return false;
    }
    return to == last;
}

// The records the lines of a chunk were read from, by the chunk's identity: where the
// record of its first line is kept, the others following it. A record that repeats one of
// these byte for byte reads as that line, so comparing the two is enough.
using StoredForms = std::unordered_map<const void*, const std::string_view*>;

// A place in a list of lines, moved forward one line at a time, with the record the line
// there was read from when that is known.
class LinePlace {
public:
    LinePlace() = default;
    LinePlace(const LedgerLines& lines, const StoredForms& forms, std::size_t at) : lines_(&lines), forms_(&forms) {
        if (at >= lines.size()) {
            chunk_ = lines.chunkCount();
            return;
        }
        enter(lines.chunkHolding(at));
        offset_ = at - lines.chunkStart(chunk_);
    }
    bool atEnd() const { return lines_ == nullptr || chunk_ >= lines_->chunkCount(); }
    const std::string& line() const { return (*chunkLines_)[offset_]; }
    const std::string_view* form() const { return chunkForms_ != nullptr ? chunkForms_ + offset_ : nullptr; }
    void advance() {
        if (++offset_ == chunkLines_->size()) {
            offset_ = 0;
            enter(chunk_ + 1);
        }
    }
    // At the first line of a chunk whose records are known: that chunk's lines and records.
    bool atChunkStart() const { return !atEnd() && offset_ == 0 && chunkForms_ != nullptr; }
    std::size_t chunkSize() const { return chunkLines_->size(); }
    const std::string_view* chunkForms() const { return chunkForms_; }
    void nextChunk() {
        offset_ = 0;
        enter(chunk_ + 1);
    }

private:
    void enter(std::size_t chunk) {
        chunk_ = chunk;
        if (chunk >= lines_->chunkCount()) return;
        chunkLines_ = &lines_->chunkLines(chunk);
        const auto found = forms_->find(lines_->chunkId(chunk));
        chunkForms_ = found != forms_->end() ? found->second : nullptr;
    }

    const LedgerLines* lines_ = nullptr;
    const StoredForms* forms_ = nullptr;
    std::size_t chunk_ = 0;
    std::size_t offset_ = 0;
    const std::vector<std::string>* chunkLines_ = nullptr;
    const std::string_view* chunkForms_ = nullptr;
};

// The text of `count` records whose fields are `forms`, when they lie one after the other
// in one buffer as "L", a tab, the field and a line feed each: from the first record's "L"
// to the end of the last field. Only bytes between the records are read.
std::optional<std::string_view> recordRun(const std::string_view* forms, std::size_t count) {
    if (count == 0) return std::nullopt;
    for (std::size_t k = 1; k < count; ++k) {
        const char* const end = forms[k - 1].data() + forms[k - 1].size();
        if (forms[k].data() != end + 3 || end[0] != '\n' || end[1] != 'L' || end[2] != '\t') return std::nullopt;
    }
    const char* const from = forms[0].data() - 2; // a record's field follows its "L" and tab
    const char* const to = forms[count - 1].data() + forms[count - 1].size();
    return std::string_view(from, static_cast<std::size_t>(to - from));
}

bool digitsOnly(std::string_view field) {
    if (field.empty()) return false;
    for (char c : field) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

template <typename Unsigned>
bool readUnsigned(std::string_view field, Unsigned& out) {
    if (!digitsOnly(field)) return false;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
    return ec == std::errc{} && end == field.data() + field.size();
}

// Unsigned 32-bit decimal: digits only (leading zeros allowed), at most 4294967295.
bool number(std::string_view field, std::uint32_t& out) { return readUnsigned(field, out); }

// Signed 64-bit decimal: an optional minus sign and digits, nothing else.
bool signedNumber(std::string_view field, std::int64_t& out) {
    std::string_view digits = field;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (!digitsOnly(digits)) return false;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
    return ec == std::errc{} && end == field.data() + field.size();
}

template <typename Integer>
std::string decimal(Integer n) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    (void)ec; // 24 bytes hold every 64-bit integer
    return std::string(buffer, end);
}

std::string join(std::initializer_list<std::string_view> fields) {
    std::string line;
    bool first = true;
    for (std::string_view field : fields) {
        if (!first) line += '\t';
        line += field;
        first = false;
    }
    return line;
}

} // namespace

namespace {

using LineText = std::function<std::string(const std::string&)>;

// The ledger text of commits given by position, the preferences in the order given.
template <typename CommitList, typename Preferences>
std::vector<std::string> encodeLedger(const std::string& head, const CommitList& commits, const Preferences& preferred,
                                      const std::vector<LedgerCheckpoint>& checkpoints, const LineText* text) {
    auto line = [&](const std::string& stored) { return join({"L", escape(text ? (*text)(stored) : stored)}); };
    std::vector<std::string> lines;
    lines.push_back(join({"head", head}));
    for (std::size_t at = 0; at < commits.size(); ++at) {
        const LedgerCommit& c = commits[at];
        lines.push_back(join({"commit", c.id, c.parent.empty() ? std::string_view("-") : c.parent,
                              decimal(c.time), escape(c.label), escape(c.origin),
                              c.keyframe ? "k" : "d", decimal(c.depth), decimal(c.sinceKeyframe)}));
        if (c.keyframe) {
            for (const std::string& stored : c.lines) lines.push_back(line(stored));
        }
        for (const LedgerHunk& hunk : c.hunks) {
            lines.push_back(join({"H", decimal(hunk.start), decimal(hunk.removed),
                                  decimal(static_cast<std::uint64_t>(hunk.lines.size()))}));
            for (const std::string& stored : hunk.lines) lines.push_back(line(stored));
        }
    }
    for (const auto& [parent, child] : preferred) lines.push_back(join({"prefer", parent, child}));
    for (const LedgerCheckpoint& cp : checkpoints) {
        lines.push_back(join({"checkpoint", cp.commit, decimal(cp.time), escape(cp.name)}));
    }
    return lines;
}

} // namespace

std::vector<std::string> ProjectLedger::encode() const {
    return encodeLedger(head, commits, preferred, checkpoints, nullptr);
}

ProjectLedger::Saved ProjectLedger::saved() const {
    return Saved{head, commits.view(), preferred.changes(), checkpoints, headBody};
}

std::vector<std::string> ProjectLedger::Saved::encode(const LineText* line) const {
    return encodeLedger(head, commits, LedgerPreferences::replay(preferences), checkpoints, line);
}

void ProjectLedger::Saved::forEachLine(const std::function<void(const std::string&)>& visit) const {
    commits.forEach([&](const LedgerCommit& commit) {
        if (commit.keyframe) {
            for (const std::string& line : commit.lines) visit(line);
        }
        for (const LedgerHunk& hunk : commit.hunks) {
            for (const std::string& line : hunk.lines) visit(line);
        }
    });
    for (const std::string& line : headBody) visit(line);
}

std::optional<ProjectLedger> ProjectLedger::decode(const std::vector<std::string>& lines,
                                                   std::string& error) {
    std::size_t at = 0;
    return decode(
        [&](std::string_view& line) {
            if (at == lines.size()) return false;
            line = lines[at++];
            return true;
        },
        error);
}

std::optional<ProjectLedger> ProjectLedger::decode(const std::function<bool(std::string_view&)>& next,
                                                   std::string& error,
                                                   const std::function<void(std::string&)>& stored,
                                                   const std::function<const char*(std::string_view)>& skip) {
    ProjectLedger ledger;
    LedgerCommit* current = nullptr;
    LedgerHunk* hunk = nullptr;
    std::uint64_t expected = 0; // hunk lines still to come
    std::string headId;
    std::string text;
    // The current keyframe's lines, handed to it whole when its record ends, when it has
    // no body to share.
    std::vector<std::string> keyframeLines;
    // The root's lines go straight into chunks instead, each run of full groups handed to the
    // table workers as it is read: the root's chunks are most of every later keyframe's, the
    // head's too, and their tables then fill while the rest of the history and the state
    // are read. The first group goes in runs of two full chunks: the workers then begin
    // as the read does, on cores that are otherwise idle while the state and the history
    // are read, rather than after a group's 2,048 lines, most of a small project's body.
    LedgerLines rootLines;
    constexpr std::size_t kRootTableRun = LedgerLines::kChunkLines * LedgerLines::kGroupChunks;
    constexpr std::size_t kFirstTableRun = LedgerLines::kChunkLines * 2;
    const auto rootRunEnds = [](std::size_t lines) {
        return lines % (lines <= kRootTableRun ? kFirstTableRun : kRootTableRun) == 0;
    };
    // A keyframe whose parent's body is at hand shares that body's chunks: a keyframe is its
    // parent's body with one run of lines replaced, so each line is compared, as it comes,
    // with the parent's line at the same place. Those after the first that differs are kept
    // as the records hold them (in keyframeForms) until the keyframe ends: when it is as
    // long as the parent's body, the lines that match at the back are known by then;
    // otherwise they are compared again with the parent's last lines. Only the run between
    // is read into lines of its own.
    struct Shared {
        bool active = false;
        LedgerLines lines;                  // the parent's body, then the keyframe's
        LinePlace next;                     // the parent's line at the place of the next one
        std::size_t front = 0;              // lines that matched the parent's from the front
        bool diverged = false;
        std::string first;                  // the first line that did not, as read
        std::size_t apart = 0;              // one past the last of those that differs in place
    } shared;
    // The stored form of every line of the current keyframe, and of every chunk the read's
    // keyframes hold (chunks that commits hold, so none goes away while the read lasts),
    // kept in `formStore`. A keyframe read whole has its chunks known only once a keyframe
    // comes that shares them: a history of one keyframe never needs them.
    std::vector<std::string_view> keyframeForms;
    StoredForms forms;
    std::deque<std::vector<std::string_view>> formStore;
    std::vector<std::pair<std::size_t, std::size_t>> unknownForms; // keyframe position, its forms in formStore
    std::size_t currentAt = 0; // the position of `current`
    bool currentShared = false; // whether `current` was read against its parent's body
    // Whether the stored field reads as the line at `place`, passing it to `stored` only when
    // it differs as it stands (a line that matches as it stands is one `stored` gave back
    // already); `text` then holds the line as read.
    const auto sameLine = [&](std::string_view field, const LinePlace& place, bool& valid) {
        valid = true;
        if (const std::string_view* form = place.form(); form != nullptr && *form == field) return true;
        const std::string& plain = place.line();
        if (sameAsUnescaped(field, plain)) return true;
        if (!unescape(field, text)) {
            valid = false;
            return false;
        }
        if (stored) stored(text);
        return text == plain;
    };
    const auto endKeyframe = [&] {
        if (shared.active) {
            shared.active = false;
            const std::size_t n = shared.lines.size();
            const std::size_t after = shared.diverged ? keyframeForms.size() - shared.front : 0; // lines after the front
            // The lines that match at the back: the last `most` lines of the keyframe meet
            // the parent's last as many.
            const std::size_t most = std::min(after, n - shared.front);
            std::size_t back = 0;
            if (shared.front + after == n) {
                back = after - shared.apart;
            } else if (most > 0) {
                std::size_t lastApart = 0; // one past the last line after the front that differs
                const std::size_t from = after - most;
                bool valid = true;
                LinePlace parent(shared.lines, forms, n - most);
                for (std::size_t k = from; k < after; ++k, parent.advance()) {
                    const bool same = k == 0 ? shared.first == parent.line() : sameLine(keyframeForms[shared.front + k], parent, valid);
                    if (!same) lastApart = k + 1;
                }
                back = after - std::max(lastApart, from);
            }
            std::vector<std::string> between;
            between.reserve(after - back);
            for (std::size_t k = 0; k < after - back; ++k) {
                if (k == 0) {
                    between.push_back(std::move(shared.first));
                } else {
                    unescape(keyframeForms[shared.front + k], text); // read once already: it is well formed
                    if (stored) stored(text);
                    between.push_back(std::move(text));
                }
            }
            shared.lines.replace(shared.front, n - shared.front - back, between);
            current->lines = std::move(shared.lines);
            shared.lines = LedgerLines();
            shared.next = LinePlace();
            shared.first.clear();
        } else if (current != nullptr && currentAt == 0 && !rootLines.empty()) {
            current->lines = std::move(rootLines);
            rootLines = LedgerLines();
            current->lines.tableInBackground();
        } else if (current != nullptr && !keyframeLines.empty()) {
            current->lines = LedgerLines(std::move(keyframeLines));
        }
        keyframeLines.clear();
        if (current != nullptr && !keyframeForms.empty()) {
            if (currentShared) {
                // Only the chunks the keyframe made are new: their lines' records are kept.
                const LedgerLines& kept = current->lines;
                for (std::size_t c = 0; c < kept.chunkCount(); ++c) {
                    if (forms.contains(kept.chunkId(c))) continue;
                    const auto from = keyframeForms.begin() + static_cast<std::ptrdiff_t>(kept.chunkStart(c));
                    formStore.emplace_back(from, from + static_cast<std::ptrdiff_t>(kept.chunkLines(c).size()));
                    forms.emplace(kept.chunkId(c), formStore.back().data());
                }
            } else {
                formStore.push_back(std::move(keyframeForms));
                unknownForms.emplace_back(currentAt, formStore.size() - 1);
            }
        }
        keyframeForms.clear();
    };

    auto fail = [&](const char* message) -> std::optional<ProjectLedger> {
        error = message;
        return std::nullopt;
    };

    std::string_view line;
    std::vector<std::string_view> f; // one list of fields for every record
    while (next(line)) {
        // A project line, the bulk of a history, has one field: the rest of the record,
        // which unescape reads without the split (and refuses for the tab a second field
        // would bring). Anything else named "L" is "L" alone.
        const bool projectLine = line.size() >= 2 && line[0] == 'L' && line[1] == '\t';
        if (!projectLine) splitTabs(line, f);
        const std::string_view kind = projectLine ? std::string_view("L") : f.front();
        if (kind == "L") {
            if (!current || !projectLine) return fail("History line is malformed");
            const std::string_view field = line.substr(2);
            if (shared.active && expected == 0 && skip && shared.next.atChunkStart()) {
                // Where the parent's chunk was read from one run of records, and the
                // keyframe repeats that run byte for byte, its lines are the chunk's as
                // they stand: the whole run is taken at once.
                const std::string_view* parentForms = shared.next.chunkForms();
                const std::size_t count = shared.next.chunkSize();
                std::optional<std::string_view> run;
                if (count > 1 && field == parentForms[0]) run = recordRun(parentForms, count);
                // The first record is this one; the rest must follow it as they follow it there.
                const std::string_view rest = run ? run->substr(line.size() + 1) : std::string_view();
                if (const char* const at = run ? skip(rest) : nullptr) {
                    keyframeForms.push_back(field);
                    for (std::size_t k = 1; k < count; ++k)
                        keyframeForms.emplace_back(at + (parentForms[k].data() - rest.data()), parentForms[k].size());
                    if (!shared.diverged) shared.front += count;
                    shared.next.nextChunk();
                    continue;
                }
            }
            if (shared.active && expected == 0) {
                // A keyframe's line (a keyframe has no hunks): checked as it comes, so a
                // malformed one is refused where it stands.
                keyframeForms.push_back(field);
                bool valid = true;
                const bool same = !shared.next.atEnd() && sameLine(field, shared.next, valid);
                if (!same && valid && shared.next.atEnd()) {
                    valid = unescape(field, text);
                    if (valid && stored && !shared.diverged) stored(text);
                }
                if (!valid) return fail("History line is malformed");
                if (!shared.diverged && same) {
                    ++shared.front;
                } else if (!shared.diverged) {
                    // sameLine, or the read above, left the line in `text`.
                    shared.diverged = true;
                    shared.first = std::move(text);
                    shared.apart = 1;
                } else if (!same) {
                    shared.apart = keyframeForms.size() - shared.front;
                }
                if (!shared.next.atEnd()) shared.next.advance();
                continue;
            }
            if (!unescape(field, text)) return fail("History line is malformed");
            if (stored) stored(text);
            if (expected > 0) {
                hunk->lines.push_back(std::move(text));
                --expected;
            } else if (current->keyframe && currentAt == 0) {
                rootLines.push_back(std::move(text));
                keyframeForms.push_back(field);
                if (rootRunEnds(rootLines.size())) rootLines.tableInBackground();
            } else if (current->keyframe) {
                keyframeLines.push_back(std::move(text));
                keyframeForms.push_back(field);
            } else {
                return fail("History line is outside a hunk");
            }
            continue;
        }
        if (expected > 0) return fail("History hunk is truncated");

        if (kind == "head" && f.size() == 2) {
            headId = std::string(f[1]);
        } else if (kind == "commit" && f.size() == 9) {
            LedgerCommit c;
            c.id = std::string(f[1]);
            const bool hasParent = !(f[2] == "-" || f[2].empty());
            if (hasParent) c.parent = std::string(f[2]);
            const bool valid = signedNumber(f[3], c.time) && unescape(f[4], c.label) &&
                               unescape(f[5], c.origin) && (f[6] == "k" || f[6] == "d") &&
                               number(f[7], c.depth) && number(f[8], c.sinceKeyframe) &&
                               !ledger.index.contains(f[1]) &&
                               (!hasParent || ledger.index.contains(f[2])) &&
                               (hasParent || f[6] == "k");
            if (!valid) return fail("History commit is malformed");
            endKeyframe();
            c.keyframe = f[6] == "k";
            ledger.append(std::move(c));
            current = &ledger.commits.back();
            currentAt = ledger.commits.size() - 1;
            currentShared = false;
            hunk = nullptr;
            if (current->keyframe && hasParent) {
                if (const LedgerCommit* parent = ledger.find(current->parent))
                    if (std::optional<LedgerLines> body = ledger.sharedBody(*parent)) {
                        for (const auto& [position, kept] : unknownForms) {
                            const LedgerLines& lines = std::as_const(ledger.commits)[position].lines;
                            for (std::size_t c = 0; c < lines.chunkCount(); ++c)
                                forms.try_emplace(lines.chunkId(c), formStore[kept].data() + lines.chunkStart(c));
                        }
                        unknownForms.clear();
                        currentShared = true;
                        shared.active = true;
                        shared.lines = std::move(*body);
                        shared.next = LinePlace(shared.lines, forms, 0);
                        shared.front = 0;
                        shared.diverged = false;
                        shared.apart = 0;
                    }
            }
        } else if (kind == "H" && f.size() == 4 && current && !current->keyframe) {
            LedgerHunk h;
            std::uint64_t count = 0;
            if (!number(f[1], h.start) || !number(f[2], h.removed) || !readUnsigned(f[3], count)) {
                return fail("History hunk is malformed");
            }
            current->hunks.push_back(std::move(h));
            hunk = &current->hunks.back();
            expected = count;
        } else if (kind == "prefer" && f.size() == 3) {
            ledger.preferred.insert_or_assign(std::string(f[1]), std::string(f[2]));
        } else if (kind == "checkpoint" && f.size() == 4) {
            std::int64_t time = 0;
            std::string name;
            std::string ignored;
            if (!signedNumber(f[2], time) || !unescape(f[3], name) ||
                !ledger.setCheckpoint(f[1], std::move(name), time, ignored)) {
                return fail("History checkpoint is malformed");
            }
        } else {
            return fail("History contains an unknown record");
        }
    }

    endKeyframe();
    if (expected > 0 || ledger.commits.empty() || !ledger.index.contains(headId)) {
        return fail("History is incomplete");
    }
    // The head body shares the chunks of the head's keyframe: the lines just read are not
    // copied again, and only the steps since that keyframe are written over them.
    const LedgerCommit* headCommit = ledger.find(headId);
    std::optional<LedgerLines> body = headCommit ? ledger.sharedBody(*headCommit, ledger.commits.size()) : std::nullopt;
    if (!body) return fail("History cannot rebuild its current state");
    ledger.head = std::move(headId);
    ledger.headBody = std::move(*body);
    ledger.tableHeadKeyframe();
    ledger.noteMarkedPath();
    // The first undo after opening steps back from the head: over a keyframe that means
    // comparing two whole bodies, which the read, holding the whole body anyway, does here
    // once. A delta's step back is traced from its ancestors at the undo itself, cheaply.
    if (const LedgerCommit* at = ledger.find(ledger.head); at != nullptr && at->keyframe && !at->parent.empty())
        if (std::optional<std::vector<LedgerHunk>> inverse = ledger.inverseOf(*at))
            ledger.remember(at->id, std::move(*inverse));
    return ledger;
}

} // namespace quorl::adapters
