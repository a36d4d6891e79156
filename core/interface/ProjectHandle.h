#pragma once

// The project handle behind the opaque `quorl_project` of the engine interface: the root
// object of the engine for one open document. Internal to the interface layer; the
// interface functions of every group reach into it.

#include <filesystem>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/adapters/EncodeCache.h"
#include "core/adapters/InMemoryCapabilityAuthorizer.h"
#include "core/adapters/ledger/ProjectLedger.h"
#include "core/engine/PreviewSlotsAndTargets.h"
#include "core/adapters/WarpRenders.h"
#include "core/media/WavDecodeResult.h"
#include "core/application/PrincipalId.h"
#include "core/application/ProjectService.h"
#include "core/application/ProjectSnapshot.h"
#include "core/audio/AudioRuntime.h"
#include "core/audio/Metronome.h"
#include "core/audio/RenderPlan.h"
#include "core/domain/ProjectState.h"
#include "core/foundation/EntityId.h"
#include "core/instrument/PluginProcessor.h"
#include "core/instrument/TrimProcessor.h"
#include "core/instrument/bank/InstrumentBank.h"
#include "core/interface/history/HistoryStates.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/platform/RtAudioInput.h"
#include "core/engine/Bounce.h"
#include "core/engine/OutputEngine.h"
#include "core/platform/IAudioDevice.h"
#include "core/platform/IAudioInputDevice.h"
#include "core/media/TakeWriter.h"
#include "core/timeline/AssetStore.h"
#include "core/timeline/MediaStreamer.h"
#include "core/timeline/Renderer.h"
#include "core/transport/TransportRuntime.h"

namespace quorl::engine {
struct MidiClipPart;
}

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
    // A source whose decoded audio sits in the asset store.
    struct ImportedRuntime {
        quorl::foundation::EntityId sourceId;
        std::uint32_t assetNumber = 0;
        std::vector<quorl::media::WaveformPoint> waveform;
        // What names the decoded content (`quorl::adapters::sourceFingerprint`), made once
        // at decoding; the disk cache of renders files them by it. None: not known, and
        // the disk cache is not used for this source.
        std::optional<std::uint64_t> fingerprint = std::nullopt;
    };

    // A clip heard with other sound settings than it has, until the next publication of
    // the committed state.
    struct ClipSoundPreview {
        quorl::foundation::EntityId clipId;
        double gainDb = 0.0;
        std::uint64_t fadeInFrames = 0;
        std::uint64_t fadeOutFrames = 0;
    };

    // The list versions of the last state whose clips all named a held track and source.
    struct ViewableLists {
        std::uint64_t tracksShape = 0;
        std::uint64_t assetsShape = 0;
        std::uint64_t regions = 0;
        friend bool operator==(const ViewableLists&, const ViewableLists&) = default;
    };

    // What the parts of a render plan are built from, as far as that can be told without
    // building them: list versions (0, unknown, is never taken as unchanged), the clock, the
    // tracks without their fader values, and the handle's own inputs of the parts. Equal
    // inputs build equal parts.
    struct PartInputs {
        std::vector<quorl::domain::Track> tracks;  // gain, pan, mute and solo cleared
        std::vector<quorl::foundation::EntityId> frozen;
        quorl::domain::MusicalClock clock;
        std::uint64_t assets = 0;
        std::uint64_t regions = 0;
        std::uint64_t midiClips = 0;
        std::uint64_t midiSources = 0;
        std::uint64_t processors = 0;
        std::uint64_t automation = 0;
        std::vector<quorl::domain::Send> sends;
        std::vector<quorl::domain::Macro> macros;
        std::vector<std::pair<std::string, const void*>> processorsLive;  // live and trim processors
        std::set<std::string> suspendedLanes;
        std::optional<std::pair<std::string, double>> sendPreview;
        std::optional<std::tuple<std::string, double, std::uint64_t, std::uint64_t>> clipPreview;
        std::pair<std::string, std::string> samplerPreview;
        std::size_t imported = 0;
        std::uint64_t trimPreviews = 0;
    };

    // What the last publications handed to the audio thread.
    struct PublicationCaches {
        // Track ids, in project order, of the last graph both realtime queues accepted.
        std::vector<quorl::foundation::EntityId> publishedTracks;
        // Tracks whose frozen render replaces their live devices; rebuilt by every publication.
        std::vector<quorl::foundation::EntityId> frozenTracks;
        std::uint64_t timelineGeneration = 0;
        std::uint32_t droppedClips = 0;  // clips beyond the plan's capacity in the last build
        std::optional<quorl::transport::Snapshot> latestTransport;
        ViewableLists viewable;
        // The parts of the last render plan handed over; a part whose inputs did not change
        // is handed over again as the same object.
        quorl::audio::RenderPlan renderPlan;
        // The fader values that plan leaves the audio thread with, by runtime target.
        quorl::audio::AudioGraphSnapshot mixer{};
        // The plan being built by a publication of the whole state (null between them): the
        // parts' steps put their parts into it rather than handing a plan over each.
        std::unique_ptr<quorl::audio::RenderPlan> draft;
        // The inputs of the last plan built whole; none after a failed step.
        std::optional<PartInputs> partInputs;
        // Set while a commit publishes: its plan reuses the parts whose inputs it left as
        // they were. Every other publication builds every part.
        bool reuseParts = false;
    };

    // What the MIDI and sampler publications keep between publications.
    struct InstrumentPublication {
        // Track id to instrument slot 0-63: a track keeps its slot while it exists.
        std::map<std::string, std::uint16_t> slotOfTrack;
        // The sampler heard with another patch text until the preview ends (empty id: none).
        std::string previewProcessor;
        std::string previewPatch;
        // Describes the inputs of the last published patch set; empty before the first.
        std::string patchSetKey;
        // The parts of the last MIDI plan by clip id, built with `midiClipClock`'s tempo. The
        // id only finds a part: it is reused when it names the clip's content as it is now.
        std::map<std::string, std::shared_ptr<const quorl::engine::MidiClipPart>> midiClipParts;
        std::optional<quorl::domain::MusicalClock> midiClipClock;
    };

    // One audio clip joined with its track and source, as the region readers hand it out.
    struct RegionViewRecord {
        std::string id;
        std::string sourceId;
        std::string trackId;
        std::string sourcePath;
        // The record as handed out, but for its texts: those point into this entry when
        // it is read.
        quorl_region_view numbers{};
        std::vector<quorl_warp_marker> warpMarkers;
        std::vector<quorl_pitch_edit> pitchEdits;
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

    // 1
    std::shared_ptr<quorl::adapters::InMemoryCapabilityAuthorizer> authorizer;
    // 2: the live previews' path and the runtime targets; publishing stays off until the
    // engine runs. Committed values go in the render plan.
    std::shared_ptr<quorl::engine::PreviewSlotsAndTargets> bridge;
    // 3, 5
    quorl::audio::AudioRuntime audioRuntime;
    quorl::transport::TransportRuntime transport;
    // 6, 8: asset store and clip renderer of the clip timeline.
    quorl::timeline::AssetStore assetStore;
    quorl::timeline::Renderer clipRenderer{assetStore};
    // 8b: where converted media is kept on disk (empty: media is held in memory as decoded),
    // and the streaming that keeps it resident ahead of the playhead.
    std::filesystem::path mediaCacheFolder;
    quorl::timeline::MediaStreamer mediaStreamer{assetStore, clipRenderer};
    // 9: the warped-clip renders and pitch analyses, installed into the asset store.
    quorl::adapters::WarpRenders warpRenders{assetStore, 48000.0};
    // 10: the clip whose sound is previewed; empty at creation.
    std::optional<ClipSoundPreview> clipSoundPreview;
    // 11: the 64-slot instrument bank, and what the MIDI and sampler publications keep.
    // [control-thread, and the remote live-event thread] The bank, made at its first use
    // and given to the output engine then: a handle that never plays, exports, auditions or
    // publishes never builds its slots. The engine's start and an export make it before any
    // block renders, so the audio thread only meets it made. Throws std::bad_alloc.
    quorl::instrument::InstrumentBank& instrumentBank();
    std::once_flag instrumentBankMade;
    std::unique_ptr<quorl::instrument::InstrumentBank> madeInstrumentBank;
    InstrumentPublication instrumentPublication;
    // 12: click rendering (its grid comes in the render plan).
    quorl::audio::Metronome metronome;
    // 13
    quorl::application::PrincipalId principal;
    // 14
    quorl::application::ProjectService service;
    // 14b: the take writers of routed takes, reused from pass to pass and never destroyed
    // before the handle. Declared before the output engine so that a block still holding a
    // writer from the last routed take set finds it alive until the engine has stopped.
    std::vector<std::unique_ptr<quorl::media::TakeWriter>> takeWriters;
    // 15: the output engine on the audio device.
    std::unique_ptr<quorl::engine::OutputEngine> outputEngine;
    // 16
    std::uint32_t nextRuntimeTarget = 1;      // 0 is never a target
    std::uint32_t nextAssetNumber = 10000;
    std::uint64_t identifierSequence = 1;     // imported, recorded and edited sources and clips
    // 17
    std::vector<ImportedRuntime> importedRuntimes;
    // The asset id list (its shape version) of the last state whose every asset was known,
    // so preparing it again decodes nothing; 0 when none.
    std::uint64_t preparedAssetsShape = 0;
    // The stored paths of the media files that decoded as audio for this project, and of
    // those in the package it was loaded from (its own): the only audio files a save
    // copies into a package.
    std::set<std::string> decodedMediaPaths;
    // The media files whose decode failed, each under its path, size and last-write time
    // (platform::predecodeKey): a walk through history meets the same missing or broken
    // files in every state and counts them undecodable without trying again, while a file
    // written or put back since gets another key and is decoded. Keyed by the file, never
    // by asset id, since ids restart in every project.
    std::unordered_set<std::string> undecodableMedia;
    // 18
    std::uint64_t regionViewRevision = ~std::uint64_t{0};
    std::vector<RegionViewRecord> regionViews;
    // What the views were built from: the list versions (0: unknown) and the clips themselves
    // (sharing their elements), so a state with the same track order and sources rebuilds
    // only the views of clips that are not the very elements they were built from.
    struct RegionViewBasis {
        std::uint64_t regions = 0, tracksShape = 0, assets = 0;
    } regionViewBasis;
    quorl::foundation::EntityList<quorl::domain::AudioRegion> regionViewClips;
    // 19: what was last published to the audio thread, and the live previews.
    PublicationCaches publicationCaches;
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
    // 25, 26: live plug-in instances and built-in trims by processor id. A processor id
    // has at most one live plug-in of any kind; the realtime publication only reads the map.
    std::map<std::string, std::unique_ptr<quorl::instrument::PluginProcessor>> livePlugins;
    // Made by the first insert plan that plays the trim and kept for the handle's life; later
    // plans only move their target gain.
    std::map<std::string, std::unique_ptr<quorl::instrument::TrimProcessor>> trimProcessors;
    // Automation lanes left out of every automation publication until resumed, by lane id.
    // Handle state only: never saved, in no snapshot, no history step.
    std::set<std::string> suspendedLanes;
    // Trim previews set on live trim devices so far: an insert plan built afterwards sets the
    // committed gains again.
    std::uint64_t trimPreviews = 0;
    // What the insert and automation plan builds keep between builds.
    struct RoutingPublication {
        // Send id to send number: numbers are shared by both plans and never reused, so the
        // audio side keeps a send's state across plans.
        std::map<std::string, std::uint32_t> sendNumbers;
        std::uint32_t nextSendNumber = 1;
        std::uint64_t insertGeneration = 0;
        // Track id to the latency at the track's input, of the last insert plan (recording
        // reads it to place takes).
        std::map<std::string, std::uint32_t> arrivalLatencies;
        // What the last insert plan held beyond the engine's capacity.
        std::uint32_t excessInserts = 0;
        std::uint32_t excessSends = 0;
        std::uint32_t excessSidechains = 0;
        // A send heard at another level in the insert plans built while it lasts.
        struct SendLevelPreview {
            std::string sendId;
            double levelDb = 0.0;
        };
        std::optional<SendLevelPreview> sendLevelPreview;
    };
    RoutingPublication routingPublication;
    // 27: the application's state that every plug-in in a host program receives.
    std::uint8_t appActive = 0;
    std::uint8_t darkAppearance = 0;
    std::vector<std::uint32_t> musicalKeys;
    std::string lastDeviceMessage;
    // 28
    // The musical clock of the last click grid handed to the metronome.
    std::optional<quorl::domain::MusicalClock> metronomeGridCache;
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
