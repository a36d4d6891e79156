#include "core/interface/ProjectHandle.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/adapters/ProjectFile.h"
#include "core/application/Capability.h"
#include "core/interface/RenderCache.h"
#include "core/platform/SystemAudioDevice.h"

quorl_project::quorl_project() : quorl_project(std::make_unique<quorl::platform::SystemAudioDevice>()) {}

quorl_project::quorl_project(std::unique_ptr<quorl::platform::IAudioDevice> device)
    : quorl_project(FromSnapshot{}, std::nullopt, std::move(device)) {
    ledger.emplace(currentBody(), "New project", "system", quorl::interface::nowSeconds());
}

quorl_project::quorl_project(quorl::application::ProjectSnapshot snapshot)
    : quorl_project(FromSnapshot{}, std::move(snapshot), std::make_unique<quorl::platform::SystemAudioDevice>()) {}

quorl_project::quorl_project(FromSnapshot, std::optional<quorl::application::ProjectSnapshot> snapshot,
                             std::unique_ptr<quorl::platform::IAudioDevice> device)
    : authorizer(std::make_shared<quorl::adapters::InMemoryCapabilityAuthorizer>()),
      bridge(std::make_shared<quorl::adapters::TransactionalRealtimeBridge>()),
      principal("native-ui"),
      service(snapshot ? std::move(*snapshot) : quorl::application::ProjectSnapshot{}, authorizer, bridge),
      outputEngine(std::make_unique<quorl::platform::CoreAudioPreview>(audioRuntime, graphExchange, *bridge, transport,
                                                                      clipRenderer, planExchange, metronome,
                                                                      std::move(device))) {
    grantNativeUi();
    keepRenders();
    outputEngine->setInstrumentBank(&instrumentBank);
}

quorl_project::~quorl_project() {
    // An export thread reads the handle's engine parts: it ends before any of them goes.
    // A finished thread that nobody collected is still joinable and is joined too.
    if (exportJob && exportJob->thread.joinable()) {
        exportJob->cancel.store(true, std::memory_order_release);
        exportJob->thread.join();
    }
    // The audio thread plays processors of the live maps, which go before the engine does:
    // the stream stops first.
    if (outputEngine) outputEngine->dispose();
}

void quorl_project::grantNativeUi() {
    using quorl::application::Capability;
    // History lives in the ledger; the service keeps no undo list of its own.
    service.setUndoHistoryLimit(0);
    for (Capability capability : {Capability::ProjectRead, Capability::ProjectStructureWrite,
                                  Capability::TrackParametersWrite, Capability::HistoryWrite})
        authorizer->grant(principal, capability, std::nullopt);
    // Commits reach the audio thread through the handle's own publication; the engine
    // switches the bridge's publishing on while it runs.
    bridge->setPublishingEnabled(false);
}

void quorl_project::keepRenders() {
    std::optional<std::string> folder = quorl::interface::renderCacheFolder(
        [](const char* name) -> const char* { return std::getenv(name); });
    if (folder) warpRenders.setCacheDirectory(*folder, kRenderCacheBudgetBytes);
}

namespace {

using Piece = quorl::adapters::EncodeCache::Piece;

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

std::vector<std::string> linesOf(const std::vector<Piece>& pieces, std::size_t first, std::size_t last) {
    std::size_t count = 0;
    for (std::size_t i = first; i < last; ++i) count += pieces[i].lines;
    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::size_t i = first; i < last; ++i) appendLines(lines, *pieces[i].text);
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

// The runs of lines in which the body of `after` differs from the body of `before`, in the
// lines of `before`, with views into the texts of `after`'s pieces. Pieces are matched by
// generation (equal generations are equal texts), so only the texts of unmatched pieces
// are read: the texts `before` points to may be gone. A piece found again further on in
// `before` ends a run there; one found behind an earlier match is taken as new lines, so
// a reordering still gives runs that make `after` from `before`.
std::vector<quorl::adapters::ProjectLedger::LineRun> changedRuns(const std::vector<Piece>& before,
                                                                 const std::vector<Piece>& after) {
    using Run = quorl::adapters::ProjectLedger::LineRun;
    const std::size_t n = before.size();
    const std::size_t m = after.size();
    std::size_t front = 0;
    std::size_t line = 0; // the line of `before` where piece `front` starts
    while (front < n && front < m && before[front] == after[front]) line += before[front++].lines;
    std::size_t back = 0;
    while (back < n - front && back < m - front && before[n - 1 - back] == after[m - 1 - back]) ++back;

    std::unordered_map<std::uint64_t, std::size_t> position; // generation to its piece in `before`
    position.reserve(n - back - front);
    for (std::size_t i = front; i < n - back; ++i) position.emplace(before[i].generation, i);

    std::vector<Run> runs;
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
    return runs;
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
    std::vector<std::string> body;
    withBodyPieces([&](const std::vector<Piece>& pieces) { body = linesOf(pieces, 0, pieces.size()); });
    return body;
}

bool quorl_project::recordCommit(std::string label, std::string origin, std::int64_t time) {
    if (!ledger) throw std::logic_error("Project history is not ready");
    bool changed = false;
    withBodyPieces([&](const std::vector<Piece>& pieces) {
        auto found = std::find_if(recordedBodies.rbegin(), recordedBodies.rend(),
                                  [&](const RecordedBody& body) { return body.head == ledger->head; });
        std::size_t recordedLines = 0;
        if (found != recordedBodies.rend())
            for (const Piece& piece : found->pieces) recordedLines += piece.lines;
        const bool known = found != recordedBodies.rend() && ledger->headBody.size() == recordedLines;
        if (!known) {
            changed = ledger->commit(linesOf(pieces, 0, pieces.size()), std::move(label), std::move(origin), time);
        } else {
            // Only the runs of lines in pieces that changed are compared, copied and
            // remembered; the ledger still finds the same change a whole-body comparison
            // would, and stores the same commit.
            changed = ledger->commitRuns(changedRuns(found->pieces, pieces), std::move(label), std::move(origin), time);
            // The head just left stays among the newest, so a run of edits each undone
            // (the parent is the head again every time) keeps comparing pieces.
            if (changed && found != recordedBodies.rbegin()) {
                RecordedBody parent = std::move(*found);
                recordedBodies.erase(std::next(found).base());
                recordedBodies.push_back(std::move(parent));
            }
        }
        // The newest entry for this head; an unchanged body refreshes the head's own entry.
        std::erase_if(recordedBodies, [&](const RecordedBody& body) { return body.head == ledger->head; });
        recordedBodies.push_back({ledger->head, pieces});
        if (recordedBodies.size() > recordedBodiesKept) recordedBodies.pop_front();
    });
    return changed;
}

namespace quorl::interface {

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace quorl::interface
