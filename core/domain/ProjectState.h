#pragma once

// The project state and the entity records it holds. They live together because they
// are one value: the state is copied whole for every transaction and snapshot, and
// every record is only ever read or changed as part of it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/FieldMembers.h"
#include "core/foundation/EntityId.h"
#include "core/foundation/EntityList.h"
#include "core/foundation/SharedVector.h"
#include "core/foundation/ValueChunks.h"

namespace quorl::domain {

using foundation::EntityId;

// The reserved owner id of the master's devices and automation lanes.
inline constexpr const char* kMasterTrackId = "@master";

struct TempoChange {
    std::uint64_t tick = 0;
    double tempo = 120.0;
    bool ramp = false;
    friend bool operator==(const TempoChange&, const TempoChange&) = default;
};

struct MusicalClock {
    double tempo = 120.0;
    std::uint16_t numerator = 4;
    std::uint16_t denominator = 4;
    std::vector<TempoChange> tempoChanges;
    friend bool operator==(const MusicalClock&, const MusicalClock&) = default;
};

struct InstrumentOutput {
    EntityId processorId;
    std::uint32_t pair = 1;
    friend bool operator==(const InstrumentOutput&, const InstrumentOutput&) = default;
};

struct FrozenAudio {
    EntityId assetId;
    std::uint64_t offset = 0;
    friend bool operator==(const FrozenAudio&, const FrozenAudio&) = default;
};

enum : std::uint8_t { kTrackKindTrack = 1, kTrackKindBus = 3 };

// id, name, gainDB, muted, pan, soloed, kind (kTrackKindTrack unless a bus) and output (none:
// the master) come from the track table; the parts its view carries joined or
// packed follow.
struct Track {
    QUORL_DOMAIN_MEMBERS(QUORL_TRACK_FIELDS)
    std::optional<InstrumentOutput> source;
    std::optional<FrozenAudio> frozen;
    std::uint8_t audioInput = 0;
    bool notesInput = false;
    friend bool operator==(const Track&, const Track&) = default;
};

struct AudioAsset {
    EntityId id;
    std::string path;
    std::uint32_t sampleRate = 48000;
    std::uint32_t channels = 2;
    std::uint64_t frameCount = 0;
    friend bool operator==(const AudioAsset&, const AudioAsset&) = default;
};

struct WarpMarker {
    std::uint64_t sourceFrame = 0;
    double tick = 0.0;
    friend bool operator==(const WarpMarker&, const WarpMarker&) = default;
};

struct PitchEdit {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    double centre = 60.0;
    double shift = 0.0;
    double straighten = 0.0;
    double vibrato = 1.0;
    std::uint64_t transition = 0;
    friend bool operator==(const PitchEdit&, const PitchEdit&) = default;
};

struct AudioRegion {
    EntityId id;
    EntityId trackId;
    EntityId assetId;
    std::uint64_t start = 0;
    std::uint64_t sourceOffset = 0;
    std::uint64_t length = 0;
    bool looped = false;
    std::uint32_t takeLane = 0;
    std::vector<WarpMarker> warpMarkers;
    double gainDB = 0.0;
    std::uint64_t fadeIn = 0;
    std::uint64_t fadeOut = 0;
    bool reversed = false;
    double transpose = 0.0;
    std::uint8_t stretchMode = 0;
    bool keepFormants = false;
    bool muted = false;
    std::vector<PitchEdit> pitchEdits;
    friend bool operator==(const AudioRegion&, const AudioRegion&) = default;
};

struct PitchPoint {
    std::uint64_t tick = 0;
    double semitones = 0.0;
    double curve = 0.0;
    friend bool operator==(const PitchPoint&, const PitchPoint&) = default;
};

struct MidiNote {
    EntityId id;
    std::uint8_t channel = 0;
    std::uint8_t pitch = 60;
    std::uint8_t velocity = 100;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::vector<PitchPoint> bend;
    bool muted = false;
    friend bool operator==(const MidiNote&, const MidiNote&) = default;
};

// Controller lane numbers past the 128 MIDI control changes.
inline constexpr std::uint16_t kControllerPitchBend = 128;       // 0..16383, centre 8192
inline constexpr std::uint16_t kControllerChannelPressure = 129;

struct ControllerPoint {
    std::uint64_t tick = 0;
    std::uint16_t value = 0;
    double curve = 0.0;
    friend bool operator==(const ControllerPoint&, const ControllerPoint&) = default;
};

struct ControllerLane {
    std::uint16_t controller = 0;
    std::vector<ControllerPoint> points;
    friend bool operator==(const ControllerLane&, const ControllerLane&) = default;
};

// A source's notes sit in shared chunks: adding a note to a long source copies none of the
// others and changing one copies its chunk, while earlier states keep the notes they had.
using NoteItems = foundation::ValueChunks<MidiNote>;
using NoteVector = foundation::SharedVector<MidiNote, NoteItems>;

struct MidiSource {
    EntityId id;
    std::uint64_t lengthTicks = 0;
    NoteVector notes;
    std::vector<ControllerLane> controllers;
    friend bool operator==(const MidiSource&, const MidiSource&) = default;
};

struct MidiClip {
    EntityId id;
    EntityId trackId;
    EntityId sourceId;
    std::uint64_t startTicks = 0;
    std::uint64_t offsetTicks = 0;
    std::uint64_t lengthTicks = 0;
    bool looped = false;
    std::uint32_t takeLane = 0;
    bool muted = false;
    friend bool operator==(const MidiClip&, const MidiClip&) = default;
};

enum : std::uint8_t { kProcessorKindTrim = 1, kProcessorKindPlugin = 2, kProcessorKindSampler = 3 };

struct ProcessorParameter {
    EntityId id;
    std::string key;
    double value = 0.0;
    friend bool operator==(const ProcessorParameter&, const ProcessorParameter&) = default;
};

struct SidechainSource {
    EntityId trackId;
    std::uint8_t input = 0;
    friend bool operator==(const SidechainSource&, const SidechainSource&) = default;
};

struct ProcessorInstance {
    EntityId id;
    EntityId trackId;
    std::uint8_t kind = kProcessorKindPlugin;
    std::string name;
    bool bypassed = false;
    std::vector<ProcessorParameter> parameters;
    std::string plugin;
    std::string state;
    std::vector<SidechainSource> sidechains;
    friend bool operator==(const ProcessorInstance&, const ProcessorInstance&) = default;
};

enum : std::uint8_t {
    kLaneTrackGain = 1,
    kLaneTrackPan = 2,
    kLaneDeviceParameter = 3,
    kLaneSendLevel = 4,
    kLaneMasterVolume = 5,
    kLaneMacroValue = 6,
};

struct AutomationPoint {
    std::uint64_t tick = 0;
    double value = 0.0;
    double curve = 0.0;
    friend bool operator==(const AutomationPoint&, const AutomationPoint&) = default;
};

struct AutomationLane {
    EntityId id;
    EntityId trackId;
    std::uint8_t kind = kLaneTrackGain;
    std::vector<AutomationPoint> points;
    std::optional<EntityId> processorId;
    std::string key;
    std::optional<EntityId> sendId;
    std::optional<EntityId> macroId;
    friend bool operator==(const AutomationLane&, const AutomationLane&) = default;
};

struct Send {
    EntityId id;
    EntityId trackId;
    EntityId busId;
    double gainDB = 0.0;
    bool preFader = false;
    friend bool operator==(const Send&, const Send&) = default;
};

struct MacroTarget {
    EntityId processorId;
    std::string key;
    double minimum = 0.0;
    double maximum = 1.0;
    friend bool operator==(const MacroTarget&, const MacroTarget&) = default;
};

struct Macro {
    EntityId id;
    std::string name;
    double value = 0.0;
    std::vector<MacroTarget> targets;
    friend bool operator==(const Macro&, const Macro&) = default;
};

struct MetadataPicture {
    std::string path;
    std::string mime;
    std::uint8_t type = 3;
    std::string description;
    friend bool operator==(const MetadataPicture&, const MetadataPicture&) = default;
};

struct SongMetadata {
    // Ordered by key text: the stored forms and the comparison walk keys in this order.
    std::map<std::string, std::vector<std::string>> fields;
    std::vector<MetadataPicture> pictures;
    friend bool operator==(const SongMetadata&, const SongMetadata&) = default;
};

// The engine's authoritative model of one project. A plain value: every change goes
// through the domain commands applied to a copy. There is no equality on the state as
// a whole; code that diffs two states compares entity by entity. The entity lists that
// commands look up by id keep an index (see EntityList), shared by cheap copies.
//
// A copy of a sealed state shares every entity list (and every note list) with it, and
// a change copies only the list it is made in, so the states of a history cost what
// changed between them. Sends and macros stay plain vectors: a project has a few, and
// copying them is a handful of allocations. A reference into a list taken before
// seal() is never written through afterwards (see EntityList).
struct ProjectState {
    MusicalClock clock;
    double masterGainDB = 0.0;
    foundation::EntityList<Track> tracks;
    foundation::EntityList<AudioAsset> assets;
    foundation::EntityList<AudioRegion> regions;
    foundation::EntityList<MidiSource> midiSources;
    foundation::EntityList<MidiClip> midiClips;
    foundation::EntityList<ProcessorInstance> processors;
    foundation::EntityList<AutomationLane> automation;
    std::vector<Send> sends;
    std::vector<Macro> macros;
    SongMetadata metadata;

    // Builds the index of every indexed list that lacks one (see EntityList).
    void ensureIndexes() {
        tracks.ensureIndex();
        assets.ensureIndex();
        regions.ensureIndex();
        midiSources.ensureIndex();
        midiClips.ensureIndex();
    }

    // Gives every indexed list that changed a fresh version (see EntityList), so readers of
    // this state can tell which lists are as they were in a state read before.
    void seal() noexcept {
        tracks.seal();
        assets.seal();
        regions.seal();
        midiSources.seal();
        midiClips.seal();
        processors.seal();
        automation.seal();
    }
};

} // namespace quorl::domain
