#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/foundation/SharedVector.h"
#include "core/foundation/ValueChunks.h"
#include "studio/model/project/ClipList.h"
#include "studio/model/values/AutomationParameter.h"
#include "studio/model/values/MusicalClock.h"
#include "studio/model/project/FieldValues.h"
#include "studio/model/text/SameText.h"
#include "studio/model/project/SongMetadata.h"

namespace quorl::studio {

// Lists of the state share their storage between copies until one copy is edited, so a copy
// of a large project costs reference counts; equality is element by element, in order.
template <typename T>
using SharedList = foundation::SharedVector<T>;

enum class TrackKind { track, bus };
// A track's kind as the engine gives it: 3 a bus, any other a track.
constexpr TrackKind fromRaw(TrackKind, std::uint32_t raw) noexcept { return raw == 3 ? TrackKind::bus : TrackKind::track; }
// The kind of a track to add: an audio track (input from the interface), an instrument track
// (takes notes) or a bus.
enum class NewTrack { audio, instrument, bus };
enum class AudioInput { none, interface, routed };
std::string title(AudioInput input);

struct TrackInput {
    AudioInput audio = AudioInput::none;
    bool notes = false;
    friend bool operator==(const TrackInput&, const TrackInput&) = default;
};

// One extra stereo output pair of a multi-output instrument.
struct InstrumentOutput {
    std::string processorID;
    int pair = 0; // 0-based
    // The pair's channel numbers, "1-2" for pair 0.
    std::string label() const;
    friend bool operator==(const InstrumentOutput&, const InstrumentOutput&) = default;
};

// id, name, gainDB, muted, pan, soloed, kind and output (absent: the master) come from the
// track table; the parts the engine's record carries packed or joined follow.
struct Track {
    QUORL_STUDIO_MEMBERS(QUORL_TRACK_FIELDS)
    std::optional<InstrumentOutput> source;
    std::optional<std::string> frozenSource;
    TrackInput input;
    // Every field; numbers and flags before texts.
    friend bool operator==(const Track& a, const Track& b) noexcept {
        return a.input == b.input && a.source == b.source QUORL_SAME_FIELDS(QUORL_TRACK_FIELDS) &&
               sameText(a.frozenSource, b.frozenSource);
    }
};

// id, path, channels, frameCount.
struct AudioSource {
    QUORL_STUDIO_MEMBERS(QUORL_SOURCE_FIELDS)
    friend bool operator==(const AudioSource&, const AudioSource&) = default;
};

enum class StretchMode { balanced = 0, beats = 1, tonal = 2 };
// The mode as the engine gives it; a number it does not know reads as balanced.
constexpr StretchMode fromRaw(StretchMode, std::uint8_t raw) noexcept {
    return raw == 1 ? StretchMode::beats : raw == 2 ? StretchMode::tonal : StretchMode::balanced;
}
inline constexpr StretchMode allStretchModes[] = {StretchMode::balanced, StretchMode::beats, StretchMode::tonal};
std::optional<StretchMode> stretchModeFromRaw(int raw) noexcept;
std::string title(StretchMode mode);
std::string help(StretchMode mode);

// gainDB, fadeIn, fadeOut, reversed, transpose, stretchMode, keepFormants.
struct ClipSound {
    QUORL_STUDIO_MEMBERS(QUORL_CLIP_SOUND_FIELDS)
    friend bool operator==(const ClipSound&, const ClipSound&) = default;
};

// sourceFrame, tick (from the clip's anchor).
struct WarpMarker {
    QUORL_STUDIO_MEMBERS(QUORL_WARP_MARKER_FIELDS)
    friend bool operator==(const WarpMarker&, const WarpMarker&) = default;
};

// start, end, centre, shift, straighten, vibrato, transition.
struct PitchEdit {
    QUORL_STUDIO_MEMBERS(QUORL_PITCH_EDIT_FIELDS)
    friend bool operator==(const PitchEdit&, const PitchEdit&) = default;
};

struct PitchAnalysis {
    struct Note {
        std::int64_t start = 0;
        std::int64_t end = 0;
        double centre = 0.0;
        double driftCents = 0.0;
        double vibratoCents = 0.0;
        double vibratoHz = 0.0;
        friend bool operator==(const Note&, const Note&) = default;
    };
    std::int64_t hop = 0;
    std::vector<float> notes;
    std::vector<float> levels;
    std::vector<Note> found;
    friend bool operator==(const PitchAnalysis&, const PitchAnalysis&) = default;
};

struct AudioClip {
    std::string id;
    std::string trackID;
    std::string sourceID;
    std::int64_t start = 0;
    std::int64_t sourceOffset = 0;
    std::int64_t length = 0;
    std::int64_t sourceFrames = 0;
    std::string name;
    int take = 0;
    std::vector<WarpMarker> warp;
    ClipSound sound;
    bool muted = false;
    std::vector<PitchEdit> pitchEdits;
    // Every field; numbers and flags before texts and lists.
    friend bool operator==(const AudioClip& a, const AudioClip& b) noexcept {
        return a.start == b.start && a.sourceOffset == b.sourceOffset && a.length == b.length &&
               a.sourceFrames == b.sourceFrames && a.take == b.take && a.muted == b.muted && a.sound == b.sound &&
               sameText(a.id, b.id) && sameText(a.trackID, b.trackID) && sameText(a.sourceID, b.sourceID) &&
               sameText(a.name, b.name) && a.warp == b.warp && a.pitchEdits == b.pitchEdits;
    }
};

// id, trackID, sourceID, startTicks, offsetTicks, lengthTicks, take, muted.
struct MidiClip {
    QUORL_STUDIO_MEMBERS(QUORL_MIDI_CLIP_FIELDS)
    // Every field; numbers and flags before texts.
    friend bool operator==(const MidiClip& a, const MidiClip& b) noexcept {
        return true QUORL_SAME_FIELDS(QUORL_MIDI_CLIP_FIELDS);
    }
};

// tick (from the note's start), semitones, curve.
struct PitchPoint {
    QUORL_STUDIO_MEMBERS(QUORL_PITCH_POINT_FIELDS)
    friend bool operator==(const PitchPoint&, const PitchPoint&) = default;
};

// id, pitch, velocity, start, length, bend, muted.
struct MidiNote {
    QUORL_STUDIO_MEMBERS(QUORL_MIDI_NOTE_FIELDS)

    // The bend in semitones at a tick from the note's start; 0 before the first point.
    double bendAt(std::int64_t tick) const noexcept;
    struct Transposed {
        int pitch = 0;
        std::vector<PitchPoint> bend;
        friend bool operator==(const Transposed&, const Transposed&) = default;
    };
    // Whole semitones move the pitch; a fraction goes into the bend.
    Transposed transposedBy(double semitones) const;

    friend bool operator==(const MidiNote&, const MidiNote&) = default;
};

// tick, value, curve.
struct ControllerPoint {
    QUORL_STUDIO_MEMBERS(QUORL_CONTROLLER_POINT_FIELDS)
    friend bool operator==(const ControllerPoint&, const ControllerPoint&) = default;
};

// id, lengthTicks and notes come from the MIDI source table.
// A source's notes, in shared chunks as the engine keeps them: re-reading a source that
// gained or changed a note copies that note's chunk, not the whole source.
using NoteItems = foundation::ValueChunks<MidiNote>;
using NoteList = foundation::SharedVector<MidiNote, NoteItems>;

struct MidiSource {
    QUORL_STUDIO_MEMBERS(QUORL_MIDI_SOURCE_FIELDS)
    // By controller number: 0-127 control changes, 128 pitch bend, 129 channel aftertouch.
    std::map<int, std::vector<ControllerPoint>> controllers;
    // Every field; the notes are most often shared storage, equal at once.
    friend bool operator==(const MidiSource& a, const MidiSource& b) {
        return true QUORL_SAME_FIELDS(QUORL_MIDI_SOURCE_FIELDS) && a.controllers == b.controllers;
    }
};

// The entries of the state's sorted list of MIDI sources; found by the list's equality.
inline bool operator==(const std::pair<std::string, MidiSource>& a, const std::pair<std::string, MidiSource>& b) {
    return sameText(a.first, b.first) && a.second == b.second;
}

// The state's MIDI sources, by key. Chunked as the clip lists are, so a refresh that re-reads
// one source copies that source's chunk, not every source of the song.
using MidiSourceList = foundation::SharedVector<std::pair<std::string, MidiSource>,
                                                ChunkedItems<std::pair<std::string, MidiSource>>>;

// An audio or a MIDI clip; its identity is the carried clip's id.
struct Clip {
    std::variant<AudioClip, MidiClip> value;
    const std::string& id() const noexcept;
    const AudioClip* audio() const noexcept { return std::get_if<AudioClip>(&value); }
    const MidiClip* midi() const noexcept { return std::get_if<MidiClip>(&value); }
    friend bool operator==(const Clip&, const Clip&) = default;
};

struct KeySource {
    std::string track;
    int input = 0;
    friend bool operator==(const KeySource&, const KeySource&) = default;
};

struct Processor {
    // Chain order: note effects, then instruments, then everything else.
    enum class Stage { noteEffect = 0, instrument = 1, effect = 2 };

    // id, trackID (a track or bus, or "@master"), name and bypassed from the device table;
    // the built-in trim's one parameter, and a plug-in's or sampler's own values, follow;
    // sidechains last, from the table's second part.
    QUORL_STUDIO_MEMBERS(QUORL_PROCESSOR_FIELDS)
    std::string parameterID;
    double value = 0.0;
    std::optional<std::string> plugin;
    std::optional<std::string> pluginState;
    std::optional<std::string> samplerPatch;
    QUORL_STUDIO_MEMBERS(QUORL_PROCESSOR_MORE_FIELDS)

    Stage stage() const;
    bool isInstrument() const;
    bool isKeyedBy(std::string_view track) const noexcept;
    std::vector<std::string> keys(int input) const;

    friend bool operator==(const Processor&, const Processor&) = default;
};
std::string title(Processor::Stage stage);

// id, trackID, busID, gainDB, preFader.
struct Send {
    QUORL_STUDIO_MEMBERS(QUORL_SEND_FIELDS)
    friend bool operator==(const Send&, const Send&) = default;
};

// id, name, value, targets.
struct Macro {
    // processorID, key, minimum, maximum.
    struct Target {
        QUORL_STUDIO_MEMBERS(QUORL_MACRO_TARGET_FIELDS)
        friend bool operator==(const Target&, const Target&) = default;
    };
    QUORL_STUDIO_MEMBERS(QUORL_MACRO_FIELDS)
    friend bool operator==(const Macro&, const Macro&) = default;
};

// tick, value, curve.
struct AutomationPoint {
    QUORL_STUDIO_MEMBERS(QUORL_AUTOMATION_POINT_FIELDS)
    friend bool operator==(const AutomationPoint&, const AutomationPoint&) = default;
};

// Point lists are the bulk of a large project, so their equality takes a fast path of its own
// with the same answer as comparing point by point. A plain function, so lane equality picks
// it over the library's template.
bool operator==(const std::vector<AutomationPoint>& a, const std::vector<AutomationPoint>& b) noexcept;

// id and trackID from the lane table, then what it automates (made of the engine's kind and
// references), then its points.
struct AutomationLane {
    QUORL_STUDIO_MEMBERS(QUORL_AUTOMATION_LANE_FIELDS)
    AutomationParameter parameter;
    QUORL_STUDIO_MEMBERS(QUORL_AUTOMATION_LANE_MORE_FIELDS)
    // None when the lane has no points; the first point's value before it.
    std::optional<double> valueAtTick(std::int64_t tick) const noexcept;
    // Every field; the points, the bulk of the lane, last.
    friend bool operator==(const AutomationLane& a, const AutomationLane& b) noexcept {
        return true QUORL_SAME_FIELDS(QUORL_AUTOMATION_LANE_FIELDS) && a.parameter == b.parameter
            QUORL_SAME_FIELDS(QUORL_AUTOMATION_LANE_MORE_FIELDS);
    }
};

// A half-open range of frame positions.
struct FrameRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

struct TrackSlice;

// The owner name of the master wherever one is given.
inline constexpr std::string_view masterID = "@master";

// The read-only picture of the open song, rebuilt whole from each engine snapshot and never
// edited in place. Pointers the queries give stay valid while this value (or a copy sharing
// its lists) lives.
// Where notes were last found: per note id, the key of its MIDI source and that source's
// notes as they were then. A later look finds a note there at once while the source still
// holds that very list.
struct NoteHomes {
    struct Home {
        std::string source;
        NoteList notes;
    };
    std::map<std::string, Home, std::less<>> of;
};

// The tracks are chunked as the clips are, in chunks of eight: a fader edit on a song of many
// tracks copies the one track and a few boxes, not the list.
using TrackItems = ChunkedItems<Track, 3>;
using TrackList = foundation::SharedVector<Track, TrackItems>;

struct ProjectState {
    std::uint64_t revision = 0;
    MusicalClock clock;
    TrackList tracks;
    SharedList<AudioSource> sources;
    // The clip lists are chunked, so an edit of one clip in a large song copies its chunk.
    ClipList<AudioClip> audioClips; // take 0 only
    ClipList<AudioClip> takes;      // take 1 or more
    ClipList<MidiClip> midiClips;
    ClipList<MidiClip> midiTakes;
    // Kept sorted by key, so two maps with the same entries are equal whatever order they
    // were filled in; use midiSource() and putMidiSource().
    MidiSourceList midiSources;
    SharedList<Processor> processors;
    SharedList<AutomationLane> automation;
    SharedList<Send> sends;
    SharedList<Macro> macros;
    SongMetadata metadata;
    double masterGainDB = 0.0;

    friend bool operator==(const ProjectState&, const ProjectState&) = default;

    void putMidiSource(MidiSource source);
    const MidiSource* midiSource(std::string_view id) const noexcept;

    const Track* track(std::string_view id) const noexcept;
    std::optional<std::size_t> trackIndex(std::string_view id) const noexcept;
    const AudioSource* source(std::string_view id) const noexcept;
    const AudioClip* audioClip(std::string_view id) const noexcept;
    const MidiClip* midiClip(std::string_view id) const noexcept;
    const AutomationLane* automationLane(std::string_view owner, const AutomationParameter& parameter) const noexcept;

    std::vector<Clip> allClips() const;
    std::vector<Clip> clipsOn(std::string_view trackID) const;
    // The clips whose ids are among `ids`, in the order allClips() gives them.
    std::vector<Clip> clipsAmong(const std::set<std::string>& ids) const;
    std::vector<Track> buses() const;
    std::vector<Send> sendsFrom(std::string_view trackID) const;
    std::vector<int> takeLanes(std::string_view trackID) const;
    std::vector<Clip> takesOn(std::string_view trackID, int lane) const;
    std::vector<Processor> devicesOn(std::string_view owner) const;

    // Routing along outputs and sends only (sidechains and instrument outputs are not
    // routes); the master is never reached. Every walk ends on loops.
    bool feeds(std::string_view start, std::string_view target) const;
    std::set<std::string> tracksFeeding(std::string_view id) const;
    std::vector<Track> destinations(std::string_view id) const;
    std::vector<Track> trackDestinations(std::string_view id) const;
    bool anySoloed() const noexcept;
    bool isSoloMuted(std::string_view id) const;
    // The frame ranges over which clips placed on the clip's track play the same source at
    // the same alignment (not merged).
    std::vector<FrameRange> playingParts(const Clip& clip) const;

    // Called on the newer state: the tracks whose arrangement lanes must be redrawn since
    // `older` (possibly none), or no set when the whole arrangement must be redrawn.
    std::optional<std::set<std::string>> changedLanes(const ProjectState& older) const;

    // One row of header and strip data per track id (include "studio/model/project/TrackSlice.h").
    std::map<std::string, TrackSlice> trackSlices() const;

    std::int64_t contentEnd() const noexcept;
    ProjectState laneContent() const;
};

} // namespace quorl::studio
