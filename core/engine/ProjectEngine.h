#pragma once

// The engine of one open document: the runtime parts that play it (the output engine with
// its audio, transport and clip runtimes, the decoded media, the instruments, the live
// plug-ins) and what the publications keep between render plans. It owns the route from a
// sealed state to the render plan; the project handle of the C interface owns one.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/adapters/WarpRenders.h"
#include "core/application/ProjectSnapshot.h"
#include "core/audio/AudioRuntime.h"
#include "core/audio/Metronome.h"
#include "core/audio/RenderPlan.h"
#include "core/domain/ProjectState.h"
#include "core/engine/OutputEngine.h"
#include "core/engine/PreviewSlotsAndTargets.h"
#include "core/foundation/EntityId.h"
#include "core/instrument/PluginProcessor.h"
#include "core/instrument/TrimProcessor.h"
#include "core/instrument/bank/InstrumentBank.h"
#include "core/media/DecodeMedia.h"
#include "core/media/TakeWriter.h"
#include "core/media/WavDecodeResult.h"
#include "core/platform/IAudioDevice.h"
#include "core/timeline/AssetStore.h"
#include "core/timeline/AudioAsset.h"
#include "core/timeline/MediaStreamer.h"
#include "core/timeline/Renderer.h"
#include "core/transport/TransportRuntime.h"

namespace quorl::engine {

struct MidiClipPart;

// The members are declared in the order they are built and so are destroyed in the
// reverse order: what holds references to earlier parts always goes first. The numbers
// place each part in the build order of the whole handle that owns the engine.
//
// Threads: the calls come from the handle's control thread, one at a time, and use the
// members unlocked, but for the parts that say otherwise.
class ProjectEngine {
public:
    // A source whose decoded audio sits in the asset store.
    struct ImportedRuntime {
        foundation::EntityId sourceId;
        std::uint32_t assetNumber = 0;
        std::vector<media::WaveformPoint> waveform;
        // What names the decoded content (`adapters::sourceFingerprint`), made once at
        // decoding; the disk cache of renders files them by it. None: not known, and the
        // disk cache is not used for this source.
        std::optional<std::uint64_t> fingerprint = std::nullopt;
    };

    // A clip heard with other sound settings than it has, until the next publication of
    // the committed state.
    struct ClipSoundPreview {
        foundation::EntityId clipId;
        double gainDb = 0.0;
        std::uint64_t fadeInFrames = 0;
        std::uint64_t fadeOutFrames = 0;
    };

    // The last state whose clips all named a held track and source: its track and source id
    // lists (their shape versions) and its clips, kept so that the clips of a later state
    // are told apart from those by their elements.
    struct ViewableLists {
        std::uint64_t tracksShape = 0;
        std::uint64_t assetsShape = 0;
        foundation::EntityList<domain::AudioRegion> regions;
    };

    // What the parts of a render plan are built from, as far as that can be told without
    // building them: list versions (0, unknown, is never taken as unchanged), the clock, the
    // tracks without their fader values, and the engine's own inputs of the parts. Equal
    // inputs build equal parts.
    struct PartInputs {
        std::vector<domain::Track> tracks;  // gain, pan, mute and solo cleared
        std::vector<foundation::EntityId> frozen;
        domain::MusicalClock clock;
        std::uint64_t assets = 0;
        std::uint64_t regions = 0;
        std::uint64_t midiClips = 0;
        std::uint64_t midiSources = 0;
        std::uint64_t processors = 0;
        std::uint64_t automation = 0;
        std::vector<domain::Send> sends;
        std::vector<domain::Macro> macros;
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
        std::vector<foundation::EntityId> publishedTracks;
        // Tracks whose frozen render replaces their live devices; rebuilt by every publication.
        std::vector<foundation::EntityId> frozenTracks;
        std::uint64_t timelineGeneration = 0;
        std::uint32_t droppedClips = 0;  // clips beyond the plan's capacity in the last build
        std::optional<transport::Snapshot> latestTransport;
        ViewableLists viewable;
        // The parts of the last render plan handed over; a part whose inputs did not change
        // is handed over again as the same object.
        audio::RenderPlan renderPlan;
        // The fader values that plan leaves the audio thread with, by runtime target.
        audio::AudioGraphSnapshot mixer{};
        // The plan being built by a publication of the whole state (null between them): the
        // parts' steps put their parts into it rather than handing a plan over each.
        std::unique_ptr<audio::RenderPlan> draft;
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
        std::map<std::string, std::shared_ptr<const MidiClipPart>> midiClipParts;
        std::optional<domain::MusicalClock> midiClipClock;
    };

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

    // An engine whose output engine plays on `device`; publishing to the preview slots stays
    // off until the engine runs.
    explicit ProjectEngine(std::unique_ptr<platform::IAudioDevice> device);
    // The audio thread plays processors of the live maps, which go before the output engine
    // does: the stream stops first.
    ~ProjectEngine();

    ProjectEngine(const ProjectEngine&) = delete;
    ProjectEngine& operator=(const ProjectEngine&) = delete;

    // [control-thread] Builds one render plan from the snapshot and hands it to the engine
    // whole: in this order the frozen-track set, the audio graph (only when the track list
    // changed or `force`) with the fader values changed since the last plan, the clip playback
    // plan, then the MIDI, sampler, automation, instrument, insert and click-grid steps. True
    // when the graph and the timeline steps both succeeded; every step runs whatever the graph
    // step gave, and a failed step leaves its part as the last plan had it.
    bool publishRealtime(const application::ProjectSnapshot& snapshot, bool force);

    // [control-thread] Puts one part into the render plan: into the plan that publishRealtime
    // is building, or else into a copy of the last plan handed over, which is handed over at
    // once (a part published on its own, such as a preview's). `place` sets the part.
    void placeRenderPart(const std::function<void(audio::RenderPlan&)>& place);

    // [control-thread] Registers a runtime target for every track and bus that has none and
    // decodes every audio asset not yet in the asset store. An asset whose file cannot be
    // decoded adds 1 to `undecodable` and is skipped. False at once when a registration or
    // the store refuses (what was done before stays).
    bool prepareRuntime(const domain::ProjectState& state, std::uint64_t& undecodable);

    // [control-thread] The decoded audio of an asset id through the imported asset list, or
    // null for an id the engine has not decoded.
    const timeline::AudioAsset* assetSamples(const foundation::EntityId& assetId) const;

    // [control-thread] The lookup the warp renders read sources through: the decoded audio of
    // an asset id with the content fingerprint kept at decoding. Captures the engine.
    adapters::WarpSourceLookup warpSources() const;

    // 2: the live previews' path and the runtime targets; publishing stays off until the
    // engine runs. Committed values go in the render plan.
    std::shared_ptr<PreviewSlotsAndTargets> bridge;
    // 3, 5
    audio::AudioRuntime audioRuntime;
    transport::TransportRuntime transport;
    // 6, 8: asset store and clip renderer of the clip timeline.
    timeline::AssetStore assetStore;
    timeline::Renderer clipRenderer{assetStore};
    // 8b: where converted media is kept on disk (empty: media is held in memory as decoded),
    // and the streaming that keeps it resident ahead of the playhead.
    std::filesystem::path mediaCacheFolder;
    timeline::MediaStreamer mediaStreamer{assetStore, clipRenderer};
    // 9: the warped-clip renders and pitch analyses, installed into the asset store.
    adapters::WarpRenders warpRenders{assetStore, 48000.0};
    // 10: the clip whose sound is previewed; empty at creation.
    std::optional<ClipSoundPreview> clipSoundPreview;
    // 11: the 64-slot instrument bank, and what the MIDI and sampler publications keep.
    // [control-thread, and the remote live-event thread] The bank, made at its first use
    // and given to the output engine then: an engine that never plays, exports, auditions or
    // publishes never builds its slots. The engine's start and an export make it before any
    // block renders, so the audio thread only meets it made. Throws std::bad_alloc.
    instrument::InstrumentBank& instrumentBank();
    std::once_flag instrumentBankMade;
    std::unique_ptr<instrument::InstrumentBank> madeInstrumentBank;
    InstrumentPublication instrumentPublication;
    // 12: click rendering (its grid comes in the render plan).
    audio::Metronome metronome;
    // 14b: the take writers of routed takes, reused from pass to pass and never destroyed
    // before the engine. Declared before the output engine so that a block still holding a
    // writer from the last routed take set finds it alive until the engine has stopped.
    std::vector<std::unique_ptr<media::TakeWriter>> takeWriters;
    // 15: the output engine on the audio device.
    std::unique_ptr<OutputEngine> outputEngine;
    // 16
    std::uint32_t nextRuntimeTarget = 1;      // 0 is never a target
    std::uint32_t nextAssetNumber = 10000;
    // 17
    std::vector<ImportedRuntime> importedRuntimes;
    // The last state whose assets were all prepared: its asset id list (shape version; 0 when
    // none) and asset list version, the count of imported runtimes then, and the places of its
    // assets that were left unknown (their files missing or undecodable), in rising order, each
    // with its file, the stamp of its last look, and its folder's look just before that one.
    // Preparing a state with those ids again looks at those files alone, and at none of them
    // whose folder shows that it is still without them.
    struct PreparedAssets {
        struct Unknown {
            std::uint32_t place = 0;
            std::filesystem::path path;
            media::PredecodeStamp stamp;
            std::uint32_t folder = 0;  // in `folders`
            // Found absent after the folder's look and counted undecodable for that.
            bool absent = false;
        };
        // A folder of unknown files, as the last preparation found it before their looks.
        struct Folder {
            std::filesystem::path path;
            media::FolderLook look;
        };
        std::uint64_t shape = 0;
        std::uint64_t version = 0;
        std::size_t imported = 0;
        std::vector<Unknown> unknown;
        std::vector<Folder> folders;
        // Every unknown file absent: nothing but their folders to look at while those stay.
        bool allAbsent = false;
    };
    PreparedAssets preparedAssets;
    // The track id list (shape version; 0 when none) whose tracks all had their runtime
    // targets at the last preparation. Targets are released only for tracks that an edit
    // registered itself and that never joined the project, so those stay in place.
    std::uint64_t preparedTracks = 0;
    // Files the preparations looked at (one look for each, folders aside).
    std::uint64_t mediaFileLooks = 0;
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
    // 19: what was last published to the audio thread, and the live previews.
    PublicationCaches publicationCaches;
    // 25, 26: live plug-in instances and built-in trims by processor id. A processor id
    // has at most one live plug-in of any kind; the realtime publication only reads the map.
    std::map<std::string, std::unique_ptr<instrument::PluginProcessor>> livePlugins;
    // Made by the first insert plan that plays the trim and kept for the engine's life; later
    // plans only move their target gain.
    std::map<std::string, std::unique_ptr<instrument::TrimProcessor>> trimProcessors;
    // Automation lanes left out of every automation publication until resumed, by lane id.
    // Engine state only: never saved, in no snapshot, no history step.
    std::set<std::string> suspendedLanes;
    // Trim previews set on live trim devices so far: an insert plan built afterwards sets the
    // committed gains again.
    std::uint64_t trimPreviews = 0;
    RoutingPublication routingPublication;
    // 28: the musical clock of the last click grid handed to the metronome.
    std::optional<domain::MusicalClock> metronomeGridCache;
};

} // namespace quorl::engine
