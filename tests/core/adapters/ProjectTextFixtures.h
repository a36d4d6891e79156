/*
 * Builds one fixed project state by hand, with records that refer to one another. The make helpers
 * set just the fields they are given and leave the rest at the struct defaults;
 * everyRecordProject() then adjusts named locals and copies them into the state's lists. Links
 * between records are plain id texts, so a track can name a bus or processor that is built further
 * down, as long as the texts match.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/domain/ProjectState.h"

namespace quorl::adapters::testing {

// Two records are linked by passing the same text here, once as a track's own id and again as a
// region's trackId.
inline foundation::EntityId id(const char* text) { return foundation::EntityId(text); }

// A small project that every record kind of the project text describes, built directly
// (not through the commands) and valid under every command rule: tracks feed buses,
// buses the master, so no routing can loop.
inline domain::Track makeTrack(const char* trackId, const char* name, std::uint8_t kind, double gainDB = 0.0,
                               double pan = 0.0) {
    domain::Track t;
    t.id = id(trackId);
    t.name = name;
    t.kind = kind;
    t.gainDB = gainDB;
    t.pan = pan;
    return t;
}

// start, offset and length are neighbours of one integer type, so swapped arguments still compile.
inline domain::AudioRegion makeRegion(const char* regionId, const char* trackId, const char* assetId,
                                      std::uint64_t start, std::uint64_t offset, std::uint64_t length) {
    domain::AudioRegion r;
    r.id = id(regionId);
    r.trackId = id(trackId);
    r.assetId = id(assetId);
    r.start = start;
    r.sourceOffset = offset;
    r.length = length;
    return r;
}

inline domain::MidiNote makeNote(const char* noteId, std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity,
                                 std::uint64_t start, std::uint64_t length) {
    domain::MidiNote n;
    n.id = id(noteId);
    n.channel = channel;
    n.pitch = pitch;
    n.velocity = velocity;
    n.start = start;
    n.length = length;
    return n;
}

inline domain::MidiSource makeSource(const char* sourceId, std::uint64_t lengthTicks) {
    domain::MidiSource m;
    m.id = id(sourceId);
    m.lengthTicks = lengthTicks;
    return m;
}

inline domain::ProcessorInstance makeProcessor(const char* processorId, const char* trackId, std::uint8_t kind,
                                               const char* name, const char* plugin = "") {
    domain::ProcessorInstance p;
    p.id = id(processorId);
    p.trackId = id(trackId);
    p.kind = kind;
    p.name = name;
    p.plugin = plugin;
    return p;
}

// Leaves the lane without a target. Kinds that need one get processorId, sendId or macroId set
// afterwards, as l3, l4 and l6 do below.
inline domain::AutomationLane makeLane(const char* laneId, const char* trackId, std::uint8_t kind,
                                       std::vector<domain::AutomationPoint> points) {
    domain::AutomationLane l;
    l.id = id(laneId);
    l.trackId = id(trackId);
    l.kind = kind;
    l.points = std::move(points);
    return l;
}

inline domain::ProjectState everyRecordProject() {
    using namespace quorl::domain;
    ProjectState s;
    s.clock.tempo = 128.5;
    s.clock.numerator = 3;
    s.clock.denominator = 8;
    // Ticks rise from change to change, and the two entries carry opposite flags.
    s.clock.tempoChanges = {{1920, 140.0, false}, {3840, 90.25, true}};
    s.masterGainDB = -3.5;

    // The name holds a tab and a backslash, both bytes that the text form has to escape.
    Track drums = makeTrack("t1", "Drums\tkit\\1", kTrackKindTrack, -6.0, 0.25);
    drums.muted = true;
    drums.output = id("b1");
    drums.audioInput = 1;
    // a2 has 960000 frames, so 100 falls inside it. A track whose instrument feeds a bus is not to
    // be frozen; t1 keeps that rule, because b2 takes its source from p3, which sits on t3.
    drums.frozen = FrozenAudio{id("a2"), 100};
    Track keys = makeTrack("t2", "Keys", kTrackKindTrack, 0.0, -1.0);
    keys.soloed = true;
    keys.notesInput = true;
    keys.audioInput = 2;
    Track synth = makeTrack("t3", "Synth\n", kTrackKindTrack, 0.1);
    synth.notesInput = true;
    Track bus = makeTrack("b1", "Bus \xc3\xa9", kTrackKindBus, -0.0001);
    Track ext = makeTrack("b2", "Ext", kTrackKindBus);
    // Refers to processor p3, created further down on t3; the two id texts have to change
    // together.
    ext.source = InstrumentOutput{id("p3"), 2};
    // The braces copy the locals, so a change to a track has to come before this line to reach the
    // state. The lists below work the same way.
    s.tracks = {drums, keys, synth, bus, ext};

    s.sends = {Send{id("s1"), id("t1"), id("b1"), -10.0, true}};
    s.assets = {AudioAsset{id("a1"), "/media/kick\r.wav", 48000, 2, 480000},
                AudioAsset{id("a2"), "/render/t1 frozen.wav", 48000, 1, 960000}};

    AudioRegion plain = makeRegion("r1", "t1", "a1", 0, 0, 48000);
    AudioRegion take = makeRegion("r2", "t1", "a1", 1000, 10, 2000);
    take.takeLane = 3;
    // The length of 960000 is twice the 480000 frames of a1, which the loop flag allows.
    AudioRegion shaped = makeRegion("r3", "t1", "a1", 96000, 0, 960000);
    shaped.looped = true;
    shaped.warpMarkers = {{0, 0.0}, {48000, 1920.5}};
    shaped.gainDB = -2.25;
    shaped.fadeIn = 100;
    shaped.fadeOut = 200;
    shaped.reversed = true;
    shaped.transpose = 0.1;
    shaped.stretchMode = 2;
    shaped.keepFormants = true;
    shaped.muted = true;
    // The second edit starts at 1000, where the first one ends: edits may touch but not overlap.
    shaped.pitchEdits = {PitchEdit{0, 1000, 60.5, -1.0, 0.5, 1.0, 40},
                         PitchEdit{1000, 5000, 62.0, 2.0, 0.0, 0.0, 0}};
    // Changes the gain alone and leaves fades, reversal, transposition and stretching at their
    // defaults, while r3 sets them together.
    AudioRegion soundOnly = makeRegion("r4", "t1", "a1", 0, 0, 100);
    soundOnly.gainDB = 3.0;
    s.regions = {plain, take, shaped, soundOnly};

    MidiSource melody = makeSource("m1", 7680);
    {
        auto& notes = melody.notes.edit().notes;
        MidiNote bent = makeNote("n1", 0, 60, 100, 0, 960);
        bent.bend = {{0, 0.0, 0.0}, {480, 2.5, -0.5}};
        // Sits at the limits: channel 15, pitch 127, velocity 1, and 960 + 6720 = 7680 ends
        // exactly at the source's length.
        MidiNote muted = makeNote("n2", 15, 127, 1, 960, 6720);
        muted.muted = true;
        notes = {bent, muted};
    }
    // Lane 64 has two points on tick 0, a jump from 127 to 0, so their order carries meaning. Lane
    // 128 holds 16383, far beyond the 127 that fits in seven bits.
    melody.controllers = {ControllerLane{1, {{0, 0, 0.0}, {960, 127, 0.25}}},
                          ControllerLane{64, {{0, 127, 0.0}, {0, 0, 0.0}}},
                          ControllerLane{128, {{10, 16383, 0.0}}}};
    MidiSource empty = makeSource("m2", 3840);
    s.midiSources = {melody, empty};

    MidiClip c1{id("c1"), id("t2"), id("m1"), 0, 0, 7680, false, 0, true};
    // A length of 10000 outruns the 3840 ticks of m2, so this clip loops; c1 fits its 7680-tick
    // source exactly and does not.
    MidiClip c2{id("c2"), id("t3"), id("m2"), 960, 100, 10000, true, 2, false};
    s.midiClips = {c1, c2};

    ProcessorInstance trim = makeProcessor("p1", "t1", kProcessorKindTrim, "Trim");
    trim.parameters = {ProcessorParameter{id("q1"), "gain_db", 6.0}};
    ProcessorInstance eq = makeProcessor("p2", "t1", kProcessorKindPlugin, "EQ", "stock:effect:eq");
    eq.bypassed = true;
    eq.state = "a\\b";
    eq.sidechains = {SidechainSource{id("t2"), 1}, SidechainSource{id("t3"), 0}};
    ProcessorInstance sampler = makeProcessor("p4", "t2", kProcessorKindSampler, "Sampler", "sampler");
    sampler.state = "src:a1|root:60";
    ProcessorInstance poly = makeProcessor("p3", "t3", kProcessorKindPlugin, "Poly", "stock:instrument:poly");
    ProcessorInstance limiter =
        makeProcessor("p5", kMasterTrackId, kProcessorKindPlugin, "Limiter", "stock:effect:limiter");
    s.processors = {trim, eq, sampler, poly, limiter};

    AutomationLane gain = makeLane("l1", "t1", kLaneTrackGain, {{0, -6.0, 0.0}, {960, 0.0, 0.5}});
    // An empty lane is still a record of its own.
    AutomationLane pan = makeLane("l2", "t2", kLaneTrackPan, {});
    AutomationLane device = makeLane("l3", "t1", kLaneDeviceParameter, {{0, 0.5, 0.0}});
    device.processorId = id("p2");
    device.key = "12";
    AutomationLane sendLevel = makeLane("l4", "t1", kLaneSendLevel, {{5, -20.0, -1.0}});
    sendLevel.sendId = id("s1");
    AutomationLane masterVolume = makeLane("l5", kMasterTrackId, kLaneMasterVolume, {{0, 0.0, 0.0}, {1, -1.0, 0.0}});
    AutomationLane macroLane = makeLane("l6", kMasterTrackId, kLaneMacroValue, {{0, 1.0, 0.0}});
    // The MIDI source m1 differs from this id only in case.
    macroLane.macroId = id("M1");
    // Gain and pan lanes stand first because the reader rebuilds track lanes ahead of the others;
    // a mixed order would come back changed.
    s.automation = {gain, pan, device, sendLevel, masterVolume, macroLane};

    s.macros = {Macro{id("M1"), "Bright", 0.5,
                      {MacroTarget{id("p2"), "3", 0.0, 1.0}, MacroTarget{id("p2"), "7", 1.0, 0.0}}}};

    s.metadata.fields = {{"artist", {"A", "B\\C"}}, {"title", {"Song"}}};
    s.metadata.pictures = {MetadataPicture{"/art/cover.jpg", "image/jpeg", 3, ""}};
    return s;
}

} // namespace quorl::adapters::testing
