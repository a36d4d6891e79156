#include "core/interface/ProjectHandle.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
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
        const auto found = std::find_if(recordedBodies.rbegin(), recordedBodies.rend(),
                                        [&](const RecordedBody& body) { return body.head == ledger->head; });
        std::size_t recordedLines = 0;
        if (found != recordedBodies.rend())
            for (const Piece& piece : found->pieces) recordedLines += piece.lines;
        const bool known = found != recordedBodies.rend() && ledger->headBody.size() == recordedLines;
        if (!known) {
            changed = ledger->commit(linesOf(pieces, 0, pieces.size()), std::move(label), std::move(origin), time);
        } else {
            // The pieces both bodies share at the front and at the back are the same lines;
            // the ledger compares the lines in between and finds the same change a
            // whole-body comparison would.
            const std::vector<Piece>& recordedPieces = found->pieces;
            const std::size_t n = recordedPieces.size();
            const std::size_t m = pieces.size();
            std::size_t front = 0;
            std::size_t frontLines = 0;
            while (front < n && front < m && recordedPieces[front] == pieces[front]) frontLines += pieces[front++].lines;
            std::size_t back = 0;
            std::size_t backLines = 0;
            while (back < n - front && back < m - front && recordedPieces[n - 1 - back] == pieces[m - 1 - back])
                backLines += pieces[m - 1 - back++].lines;
            changed = ledger->commitChange(frontLines, recordedLines - frontLines - backLines,
                                           linesOf(pieces, front, m - back), std::move(label), std::move(origin), time);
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
