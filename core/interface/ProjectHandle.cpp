#include "core/interface/ProjectHandle.h"
#include "core/interface/BodyChanges.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/application/Capability.h"
#include "core/interface/RenderCache.h"
#include "core/platform/SystemAudioDevice.h"

quorl_project::quorl_project() : quorl_project(std::make_unique<quorl::platform::SystemAudioDevice>()) {}

quorl_project::quorl_project(std::unique_ptr<quorl::platform::IAudioDevice> device)
    : quorl_project(FromSnapshot{}, std::nullopt, std::move(device)) {
    ledger.emplace(currentBody(), "New project", "system", quorl::interface::nowSeconds());
    recordHeadBody();
}

quorl_project::quorl_project(quorl::application::ProjectSnapshot snapshot)
    : quorl_project(FromSnapshot{}, std::move(snapshot), std::make_unique<quorl::platform::SystemAudioDevice>()) {}

quorl_project::quorl_project(FromSnapshot, std::optional<quorl::application::ProjectSnapshot> snapshot,
                             std::unique_ptr<quorl::platform::IAudioDevice> device)
    : authorizer(std::make_shared<quorl::adapters::InMemoryCapabilityAuthorizer>()),
      engine(std::move(device)),
      principal("native-ui"),
      service(
          [&] {
              quorl::application::ProjectSnapshot opened = snapshot ? std::move(*snapshot) : quorl::application::ProjectSnapshot{};
              // Every state of the history descends from this one and shares its indexes: built
              // here, once, rather than by the first commit and again by every commit made from
              // this state after an undo returns to it. A decoded state has them already.
              opened.state.ensureIndexes();
              return opened;
          }(),
          authorizer) {
    grantNativeUi();
    keepRenders();
}

quorl_project::~quorl_project() {
    // An export thread reads the handle's engine parts: it ends before any of them goes.
    // A finished thread that nobody collected is still joinable and is joined too.
    if (exportJob && exportJob->thread.joinable()) {
        exportJob->cancel.store(true, std::memory_order_release);
        exportJob->thread.join();
    }
    // The stream stops before any part of the handle goes (the engine's own destructor
    // stops it again, for an engine that stands alone).
    if (engine.outputEngine) engine.outputEngine->dispose();
}

void quorl_project::grantNativeUi() {
    using quorl::application::Capability;
    // History lives in the ledger; the service keeps no undo list of its own.
    service.setUndoHistoryLimit(0);
    for (Capability capability : {Capability::ProjectRead, Capability::ProjectStructureWrite,
                                  Capability::TrackParametersWrite, Capability::HistoryWrite})
        authorizer->grant(principal, capability, std::nullopt);
}

void quorl_project::keepRenders() {
    std::optional<std::string> folder = quorl::interface::renderCacheFolder(
        [](const char* name) -> const char* { return std::getenv(name); });
    if (folder) engine.warpRenders.setCacheDirectory(*folder, kRenderCacheBudgetBytes);
    // Converted media lives beside the renders, in a folder of its own that their trim never lists.
    if (folder) engine.mediaCacheFolder = std::filesystem::path(*folder) / "Media";
}

namespace {

using Piece = quorl::adapters::EncodeCache::Piece;
using Chunk = quorl::adapters::EncodeCache::Chunk;
using Pieces = quorl::adapters::EncodeCache::ChunkedPieces;
using Segment = quorl::adapters::EncodeCache::Segment;
using Body = quorl::adapters::EncodeCache::Body;
using Run = quorl::adapters::ProjectLedger::LineRun;

// Appends the lines of `text` (each ended by a line feed) to `lines`.
void appendLines(std::vector<std::string>& lines, const std::string& text) {
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t feed = text.find('\n', from);
        const std::size_t end = feed == std::string::npos ? text.size() : feed;
        if (end > from) lines.emplace_back(text, from, end - from);
        from = end + 1;
    }
}

std::size_t lineCount(const Body& body) {
    std::size_t count = 0;
    for (const auto& segment : body) count += segment->lines;
    return count;
}

std::vector<std::string> linesOf(const Body& body) {
    std::vector<std::string> lines;
    lines.reserve(lineCount(body));
    for (const auto& segment : body)
        for (const Piece& piece : segment->pieces) appendLines(lines, *piece.text);
    return lines;
}

// Appends views of the lines of `text` (each ended by a line feed) to `lines`, as
// appendLines splits them.
void appendViews(std::vector<std::string_view>& lines, const std::string& text) {
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t feed = text.find('\n', from);
        const std::size_t end = feed == std::string::npos ? text.size() : feed;
        if (end > from) lines.emplace_back(text.data() + from, end - from);
        from = end + 1;
    }
}

// Adds to `runs` the runs of lines in which the pieces after[front, m - back) differ from
// the pieces before[front, n - back), which start at line `line` of the old body, with
// views into the texts of `after`'s pieces. Pieces are matched by generation (equal
// generations are equal texts), so only the texts of unmatched pieces are read: the texts
// `before` points to may be gone. A piece found again further on in `before` ends a run
// there; one found behind an earlier match is taken as new lines, so a reordering still
// gives runs that make `after` from `before`.
template <typename Sequence>
void addMatchedRuns(const Sequence& before, const Sequence& after, std::size_t front, std::size_t back,
                    std::size_t line, std::vector<Run>& runs) {
    const std::size_t n = before.size();
    const std::size_t m = after.size();
    std::unordered_map<std::uint64_t, std::size_t> position; // generation to its piece in `before`
    position.reserve(n - back - front);
    for (std::size_t i = front; i < n - back; ++i) position.emplace(before[i].generation, i);

    Run run{line, 0, {}};
    const auto close = [&] {
        if (run.removed > 0 || !run.lines.empty()) runs.push_back(std::move(run));
    };
    std::size_t i = front; // the next piece of `before` not yet matched or removed
    for (std::size_t j = front; j < m - back; ++j) {
        const auto found = position.find(after[j].generation);
        if (found == position.end() || found->second < i) {
            appendViews(run.lines, *after[j].text);
            continue;
        }
        for (; i < found->second; ++i) run.removed += before[i].lines;
        const std::size_t resume = run.start + run.removed + before[i].lines;
        close();
        ++i;
        run = Run{resume, 0, {}};
    }
    for (; i < n - back; ++i) run.removed += before[i].lines;
    close();
}

// As addMatchedRuns over whole lists of pieces, front and back trimmed first.
void addChangedRuns(const std::vector<Piece>& before, const std::vector<Piece>& after, std::size_t line,
                    std::vector<Run>& runs) {
    const std::size_t n = before.size();
    const std::size_t m = after.size();
    std::size_t front = 0;
    while (front < n && front < m && before[front] == after[front]) line += before[front++].lines;
    std::size_t back = 0;
    while (back < n - front && back < m - front && before[n - 1 - back] == after[m - 1 - back]) ++back;
    addMatchedRuns(before, after, front, back, line, runs);
}

constexpr std::size_t kChunk = quorl::adapters::EncodeCache::kChunkPieces;

bool sameChunk(const std::shared_ptr<const Chunk>& a, const std::shared_ptr<const Chunk>& b) noexcept {
    return a == b || a->generation == b->generation;
}

// Whether piece p of `pieces` is the last of its chunk.
bool endsChunk(const Pieces& pieces, std::size_t p) noexcept {
    return p % kChunk == kChunk - 1 || p + 1 == pieces.size();
}

// The runs of lines in which segment `after` differs from segment `before`, which starts
// at line `line` of the old body. The two share most of their chunks after a small edit:
// a chunk they share at the same place is stepped over by its line count, so only the
// pieces of the chunks that differ are looked at, and the runs are the ones a comparison
// of every piece gives, except that two pieces that both name their lines (see LineMarks)
// are compared line by line, so their run holds only the lines between those they share.
void addChangedRuns(const Segment& before, const Segment& after, std::size_t line, std::vector<Run>& runs) {
    const Pieces& x = before.pieces;
    const Pieces& y = after.pieces;
    const std::size_t n = x.size();
    const std::size_t m = y.size();
    std::size_t front = 0;
    while (front < n && front < m) {
        if (front % kChunk == 0) {
            const auto& chunk = x.chunks[front / kChunk];
            if (sameChunk(chunk, y.chunks[front / kChunk])) {
                line += chunk->lines;
                front += chunk->pieces.size();
                continue;
            }
        }
        if (!(x[front] == y[front])) break;
        line += x[front++].lines;
    }
    std::size_t back = 0;
    while (back < n - front && back < m - front) {
        const std::size_t p = n - 1 - back;
        const std::size_t q = m - 1 - back;
        if (endsChunk(x, p) && endsChunk(y, q)) {
            const auto& chunk = x.chunks[p / kChunk];
            if (sameChunk(chunk, y.chunks[q / kChunk]) && p / kChunk * kChunk >= front &&
                q / kChunk * kChunk >= front) {
                back += chunk->pieces.size();
                continue;
            }
        }
        if (!(x[p] == y[q])) break;
        ++back;
    }
    if (n != m) {
        addMatchedRuns(x, y, front, back, line, runs);
        return;
    }
    const std::size_t frontLine = line;
    // The same count, so the same chunk places: where every piece between is either the
    // old one or named after `before` was laid out (so in no place of it), the matching
    // walk would pair the pieces place by place, and so does this, stepping over the
    // chunks the two share. Any other piece (one moved) takes the matching walk.
    std::vector<Run> found;
    Run run{line, 0, {}};
    bool open = false;
    const auto close = [&] {
        if (open && (run.removed > 0 || !run.lines.empty())) found.push_back(std::move(run));
        open = false;
    };
    for (std::size_t i = front; i < n - back;) {
        if (i % kChunk == 0) {
            const auto& chunk = x.chunks[i / kChunk];
            if (i + chunk->pieces.size() <= n - back && sameChunk(chunk, y.chunks[i / kChunk])) {
                close();
                line += chunk->lines;
                i += chunk->pieces.size();
                continue;
            }
        }
        const Piece& was = x[i];
        const Piece& now = y[i];
        if (was == now) {
            close();
            line += was.lines;
            ++i;
            continue;
        }
        if (now.generation <= before.generation) {
            addMatchedRuns(x, y, front, back, frontLine, runs);
            return;
        }
        if (was.marks && now.marks) {
            // Both name their lines: only the lines between the ones they share at each end
            // are changed.
            const std::vector<std::uint64_t>& a = was.marks->generations;
            const std::vector<std::uint64_t>& b = now.marks->generations;
            std::size_t head = 0;
            while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
            std::size_t tail = 0;
            while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
                ++tail;
            if (head > 0) close();
            line += head;
            if (!open) run = Run{line, 0, {}};
            open = true;
            run.removed += a.size() - head - tail;
            const std::vector<std::uint32_t>& starts = now.marks->starts;
            for (std::size_t k = head; k < b.size() - tail; ++k)
                run.lines.emplace_back(now.text->data() + starts[k], starts[k + 1] - starts[k] - 1);
            line += a.size() - head;
            if (tail > 0) close();
            ++i;
            continue;
        }
        if (!open) run = Run{line, 0, {}};
        open = true;
        run.removed += was.lines;
        appendViews(run.lines, *now.text);
        line += was.lines;
        ++i;
    }
    close();
    runs.insert(runs.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

} // namespace

template <typename Use>
void quorl_project::withBodyPieces(Use&& use) {
    // Read in place under the service's lock: the encode compares against the memo and
    // needs no copy of the state. Encoding a refused read's default state would record an
    // empty project as history.
    const bool allowed = service.read(principal, [&](const quorl::domain::ProjectState& state, std::uint64_t) {
        std::lock_guard<std::mutex> lock(encodeLock);
        use(quorl::adapters::ProjectFile::encodeBody(state, encodeCache));
    });
    if (!allowed) throw std::runtime_error(service.snapshot(principal).message);
}

std::vector<std::string> quorl_project::currentBody() {
    std::vector<std::string> lines;
    withBodyPieces([&](const Body& body) { lines = linesOf(body); });
    return lines;
}

std::vector<std::string> quorl_project::bodyOf(const quorl::domain::ProjectState& state) {
    std::lock_guard<std::mutex> lock(encodeLock);
    return linesOf(quorl::adapters::ProjectFile::encodeBody(state, encodeCache));
}

std::optional<std::vector<std::string>> quorl_project::bodyUnlessText(const quorl::domain::ProjectState& state,
                                                                      std::string_view text) {
    std::lock_guard<std::mutex> lock(encodeLock);
    const Body& body = quorl::adapters::ProjectFile::encodeBody(state, encodeCache);
    bool sameText = true;
    for (const auto& segment : body) {
        for (const Piece& piece : segment->pieces) {
            sameText = sameText && text.starts_with(*piece.text);
            if (!sameText) break;
            text.remove_prefix(piece.text->size());
        }
    }
    if (sameText && text.empty()) return std::nullopt;
    return linesOf(body);
}

bool quorl_project::recordCommit(std::string label, std::string origin, std::int64_t time) {
    if (!ledger) throw std::logic_error("Project history is not ready");
    bool changed = false;
    withBodyPieces([&](const Body& body) {
        auto found = std::find_if(recordedBodies.rbegin(), recordedBodies.rend(),
                                  [&](const RecordedBody& recorded) { return recorded.head == ledger->head; });
        const bool known = found != recordedBodies.rend() && ledger->headBody.size() == lineCount(found->body);
        if (!known) {
            changed = ledger->commit(linesOf(body), std::move(label), std::move(origin), time);
        } else {
            // Only the runs of lines in pieces that changed are compared, copied and
            // remembered; the ledger still finds the same change a whole-body comparison
            // would, and stores the same commit.
            changed = ledger->commitRuns(quorl::interface::changedRuns(found->body, body), std::move(label),
                                         std::move(origin), time);
            // The head just left stays among the newest, so a run of edits each undone
            // (the parent is the head again every time) keeps comparing pieces.
            if (changed && found != recordedBodies.rbegin()) {
                RecordedBody parent = std::move(*found);
                recordedBodies.erase(std::next(found).base());
                recordedBodies.push_back(std::move(parent));
            }
        }
        // The newest entry for this head; an unchanged body refreshes the head's own entry.
        std::erase_if(recordedBodies, [&](const RecordedBody& recorded) { return recorded.head == ledger->head; });
        recordedBodies.push_back({ledger->head, body});
        if (recordedBodies.size() > recordedBodiesKept) recordedBodies.pop_front();
    });
    return changed;
}

void quorl_project::recordHeadBody() {
    std::lock_guard<std::mutex> lock(encodeLock);
    if (!ledger || ledger->headBody.size() != lineCount(encodeCache.body)) return;
    std::erase_if(recordedBodies, [&](const RecordedBody& recorded) { return recorded.head == ledger->head; });
    recordedBodies.push_back({ledger->head, encodeCache.body});
    if (recordedBodies.size() > recordedBodiesKept) recordedBodies.pop_front();
}

namespace quorl::interface {

// The runs of lines in which body `after` differs from body `before`. The two are laid
// out in the same segments, so a segment with the same generation in both (every one a
// commit left alone) is skipped by its line count, without a look at its pieces; only
// the segments that changed are compared, chunk by chunk.
std::vector<Run> changedRuns(const Body& before, const Body& after) {
    std::vector<Run> runs;
    if (before.size() != after.size()) {
        // Not laid out alike: compared as one run of pieces.
        const auto flat = [](const Body& body) {
            std::vector<Piece> pieces;
            for (const auto& segment : body) pieces.insert(pieces.end(), segment->pieces.begin(), segment->pieces.end());
            return pieces;
        };
        addChangedRuns(flat(before), flat(after), 0, runs);
        return runs;
    }
    std::size_t line = 0; // where segment s of `before` starts
    for (std::size_t s = 0; s < before.size(); ++s) {
        if (before[s]->generation != after[s]->generation) addChangedRuns(*before[s], *after[s], line, runs);
        line += before[s]->lines;
    }
    return runs;
}

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace quorl::interface
