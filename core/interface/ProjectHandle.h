#pragma once

// The project handle behind the opaque `quorl_project` of the engine interface: the root
// object of one open document, which owns its engine (`quorl::engine::ProjectEngine`), its
// project service and history, and what the C calls keep between calls. Internal to the
// interface layer; the interface functions of every group reach into it.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/adapters/EncodeCache.h"
#include "core/adapters/InMemoryCapabilityAuthorizer.h"
#include "core/adapters/ledger/ProjectLedger.h"
#include "core/application/PrincipalId.h"
#include "core/application/ProjectService.h"
#include "core/application/ProjectSnapshot.h"
#include "core/domain/ProjectState.h"
#include "core/foundation/EntityId.h"
#include "core/interface/history/HistoryStates.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/platform/RtAudioInput.h"
#include "core/engine/Bounce.h"
#include "core/engine/ProjectEngine.h"
#include "core/platform/IAudioDevice.h"
#include "core/platform/IAudioInputDevice.h"

// The members are declared in the order they are built and so are destroyed in the
// reverse order: what holds references to earlier parts always goes first. Members of
// type `std::monostate` stand where an engine part of a layer this build does not have
// yet sits; they keep the order fixed for when it arrives.
//
// Threads: the interface calls of one handle come from one control thread at a time and
// use its members unlocked; the project service and the authorizer lock internally, and
// `encodeLock` guards every encoding of the project text. Threads the handle owns are
// joined by its destructor before anything is freed.
struct quorl_project {
    // One audio clip's join with its track and source: the places of both in the lists the
    // views were built from. The clip itself is `regionViewClips` at the view's own place and
    // its source `regionViewSources` at `sourceIndex`; the readers fill the record they hand
    // out from those kept elements, so its texts point into them.
    struct RegionViewRecord {
        std::uint32_t trackIndex = 0;
        std::uint32_t sourceIndex = 0;
    };

    // An export on its own thread: the bounce writes `progress` and polls `cancel` (both
    // from the base); the thread stores the outcome and sets `done` last. The calling
    // thread reads the outcome only after it has seen `done` and joined the thread.
    struct ExportJob : quorl::engine::BounceProgress {
        std::thread thread;
        std::atomic<bool> done{false};
        bool ok = false;
        bool cancelled = false;
        std::string message;
        std::uint64_t frames = 0;
        std::string note;
        double lufs = 0.0;
        double truePeakDb = 0.0;
        double gainDb = 0.0;
        // Set when a progress call has joined the thread and put live playback back.
        bool collected = false;
        bool engineWasRunning = false;
        // What live playback gets back at collection: the loop range ((0, 0): off), the
        // metronome flag and the playhead. Loop and metronome changes made while the
        // export owns the engine land here.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> savedLoop;
        std::optional<bool> savedMetronomeEnabled;
        std::uint64_t savedPosition = 0;
    };

    // One track's routed take of the running pass.
    struct RoutedTake {
        quorl::foundation::EntityId trackId;
        std::string path;
        std::size_t writer = 0;             // index in `takeWriters`
        std::uint32_t arrivalLatency = 0;   // frames, when the take started
    };

    // What the last record stop left for the take report.
    struct TakeReport {
        std::uint64_t lostFrames = 0;
        bool writeFailed = false;
        std::string text;
    };

    // The recording pass: running while the interface take records or routed takes exist.
    struct RecordingState {
        std::string interfaceTakePath;
        std::vector<RoutedTake> routedTakes;
        std::uint64_t recordStart = 0;      // frames at 48000 per second
        std::uint64_t countIn = 0;          // frames
        std::uint64_t engineLatency = 0;    // frames, sampled when the pass started
        TakeReport report;
    };

    struct NextCommitInfo {
        std::string label;
        std::string origin;
    };

    // An open group of commits recorded as one history entry when it ends.
    struct BatchState {
        std::int32_t depth = 0;  // 0: no batch open
        std::string label;
        std::string origin;
        bool pending = false;    // commits joined the batch since it last reached the ledger
        std::string owner;       // empty: commits of every origin join
    };

    static constexpr std::uint64_t kRenderCacheBudgetBytes = 4294967296ull;  // 4 GiB

    // A new empty project with one root history entry "New project".
    quorl_project();
    // A project at the snapshot's revision and state, without history: the caller
    // (loading) supplies the ledger.
    explicit quorl_project(quorl::application::ProjectSnapshot snapshot);
    // A new empty project whose output engine plays on `device` (tests: the null or the
    // scripted device); the other constructors use the system's sound.
    explicit quorl_project(std::unique_ptr<quorl::platform::IAudioDevice> device);
    ~quorl_project();

    quorl_project(const quorl_project&) = delete;
    quorl_project& operator=(const quorl_project&) = delete;

    // [control-thread] The current state as the ledger's body lines, encoded under the
    // encode lock. Throws when the handle's principal may not read the project.
    std::vector<std::string> currentBody();
    // [any-thread] `state` as the ledger's body lines, encoded under the encode lock: for
    // a copy of the current state read off the service's lock, as an open does while the
    // runtime is prepared beside it.
    std::vector<std::string> bodyOf(const quorl::domain::ProjectState& state);
    // [any-thread] As bodyOf, but nothing when the body comes out byte for byte `text` (its
    // lines, each ended by a line feed), whose lines the caller then takes from the text:
    // the comparison costs the encode about nothing, and no line is copied out of it.
    std::optional<std::vector<std::string>> bodyUnlessText(const quorl::domain::ProjectState& state,
                                                           std::string_view text);

    // [control-thread] Records the current state as a commit on top of the ledger's head,
    // as ledger->commit(currentBody(), ...) does, with the same bytes and id. When the
    // head is the body this handle last recorded, only the pieces of the body that changed
    // since are compared and turned into lines, so a small edit costs about the same in
    // any size of project. False when the body is unchanged (no entry). Throws as
    // currentBody does, and std::logic_error without a ledger.
    bool recordCommit(std::string label, std::string origin, std::int64_t time);
    // [control-thread] Keeps the body the encode cache wrote last as the ledger head's, for
    // a ledger just made or moved to that very body, so the first commit on it compares
    // pieces too. Does nothing without a ledger or when the line counts differ.
    void recordHeadBody();

    // 1
    std::shared_ptr<quorl::adapters::InMemoryCapabilityAuthorizer> authorizer;
    // 2-12, 14b-17, 19, 25, 26, 28: the engine that plays the project, with what its
    // publications keep. It holds no reference to the handle's other parts.
    quorl::engine::ProjectEngine engine;
    // 13
    quorl::application::PrincipalId principal;
    // 14
    quorl::application::ProjectService service;
    // 16
    std::uint64_t identifierSequence = 1;     // imported, recorded and edited sources and clips
    // 18
    std::uint64_t regionViewRevision = ~std::uint64_t{0};
    std::vector<RegionViewRecord> regionViews;
    // What the views were built from: the list versions (0: unknown) and the clips and
    // sources themselves (sharing their elements), so a state with the same track order and
    // sources rebuilds only the views of clips that are not the very elements they were built
    // from. The texts handed out point into these elements, so both lists are replaced only
    // with the views, and read only through const access (a write would detach them).
    struct RegionViewBasis {
        std::uint64_t regions = 0, tracksShape = 0, assets = 0;
    } regionViewBasis;
    quorl::foundation::EntityList<quorl::domain::AudioRegion> regionViewClips;
    quorl::foundation::EntityList<quorl::domain::AudioAsset> regionViewSources;
    // 20: empty only while the handle is being built or loaded.
    std::optional<quorl::adapters::ProjectLedger> ledger;
    // The decoded states of recently visited history entries, keyed by the ledger's ids;
    // cleared whenever `ledger` is replaced.
    quorl::interface::HistoryStates historyStates;
    // 21
    std::map<std::string, std::string> settings;
    // Set once by the load when its file was cut short: opened with what could be read.
    bool openedIncomplete = false;
    // 22, 23
    NextCommitInfo nextCommit;
    BatchState batch;
    // 24: input capture, made when recording needs it and kept open after a take. It
    // captures through `inputDevice` when one is set (tests: the scripted device's input,
    // which must outlive the handle's capture), else through the system's sound.
    std::unique_ptr<quorl::platform::RtAudioInput> inputCapture;
    quorl::platform::IAudioInputDevice* inputDevice = nullptr;
    // 27: the application's state that every plug-in in a host program receives.
    std::uint8_t appActive = 0;
    std::uint8_t darkAppearance = 0;
    std::vector<std::uint32_t> musicalKeys;
    std::string lastDeviceMessage;
    // 29: the last export's job, kept (collected) until the next export replaces it.
    std::unique_ptr<ExportJob> exportJob;
    // 30: recording paths, routed takes and the report of the last stop.
    RecordingState recording;
    // 31, 32: the cache is used only with the lock held.
    quorl::adapters::EncodeCache encodeCache;
    std::mutex encodeLock;
    // The bodies recordCommit recorded, by the ledger head each left (newest last): after
    // an undo, redo or checkout to one of them the next commit still compares segments
    // and pieces instead of every line of the project. Generations name the contents, so
    // an older body stays valid to compare against; its segments are shared, not copied.
    struct RecordedBody {
        std::string head;
        quorl::adapters::EncodeCache::Body body;
    };
    static constexpr std::size_t recordedBodiesKept = 32;
    std::deque<RecordedBody> recordedBodies;

    // Export: set from the start of the export thread until its job is collected; the
    // live-input calls read it. `exportRunning` is what engine, transport and recording
    // calls ask: a job exists that no progress call has collected yet.
    std::atomic<bool> exporting{false};
    bool exportRunning() const noexcept { return exportJob != nullptr && !exportJob->collected; }
    // A recording pass is running: the interface take records or routed takes are set.
    bool recordingRunning() const noexcept;

private:
    struct FromSnapshot {};
    quorl_project(FromSnapshot, std::optional<quorl::application::ProjectSnapshot> snapshot,
                  std::unique_ptr<quorl::platform::IAudioDevice> device);

    void grantNativeUi();
    void keepRenders();
    // Calls `use` with the current body's pieces, encoded under the encode lock while the
    // service's lock holds the state still. Throws when the principal may not read.
    template <typename Use>
    void withBodyPieces(Use&& use);
};

namespace quorl::interface {

// [any-thread] Whole seconds since 1970, as history and checkpoints store them.
std::int64_t nowSeconds();

} // namespace quorl::interface
