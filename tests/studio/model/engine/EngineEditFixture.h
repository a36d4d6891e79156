/*
 * Builds the song that the edit tests work on and opens it on a real engine before each test.
 * Setup takes the domain state from song() and passes it to the inherited open(), which writes it
 * as a project file and loads that. Building the song also writes the tone its asset points at, so
 * the test's folder must exist first. The short helpers read the engine afresh on each call. Tests
 * refer to the records by their literal ids, so changing an id or a record here changes what those
 * tests find.
 */
#pragma once

#include <cmath>
#include <ostream>
#include <string>

#include "tests/studio/model/engine/EngineFixture.h"

namespace quorl::studio {
// Refusals read as their kind and sentence in failure messages.
inline void PrintTo(const EngineError& error, std::ostream* out) {
    *out << "{kind " << static_cast<int>(error.kind) << ", \"" << error.message << "\"}";
}
} // namespace quorl::studio

// A small song on a real handle for the bridge's edits: an audio track holding two clips of
// one second of tone (and a take), an instrument track holding a MIDI clip, and a bus with a
// compressor, a send and a macro on it.
class EngineEditFixture : public EngineFixture {
protected:
    // A fatal failure inside open() only leaves open(). The wrapper passes it on, so the test body
    // doesn't run with no engine.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(song())); }

    quorl::studio::ProjectState state() { return engine->snapshot(); }
    // Each edit is based on a revision and a commit moves it on, so tests call this again for
    // every edit.
    std::uint64_t revision() { return engine->snapshot().revision; }
    std::size_t steps() { return engine->history().size(); }

    // A stereo tone of `frames` frames at 48000 Hz.
    std::filesystem::path writeTone(const std::string& name, std::size_t frames = 48000) {
        quorl::edit::Buffer buffer;
        buffer.left.resize(frames);
        // The default 48000 frames make one second, or 440 whole cycles, peaking at a quarter of
        // full scale.
        for (std::size_t i = 0; i < frames; ++i)
            buffer.left[i] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * double(i) / 48000.0));
        buffer.right = buffer.left;
        std::string message;
        const auto path = folder / name;
        EXPECT_TRUE(quorl::edit::writeWav(path, buffer, 48000.0, message)) << message;
        return path;
    }

    quorl::domain::ProjectState song() {
        namespace domain = quorl::domain;
        using domain::EntityId;
        domain::ProjectState s;

        domain::Track audio;
        audio.id = EntityId("track-1");
        audio.name = "Vocal";
        audio.audioInput = 1;
        s.tracks.push_back(audio);
        domain::Track keys;
        keys.id = EntityId("track-2");
        keys.name = "Keys";
        keys.notesInput = true;
        s.tracks.push_back(keys);
        domain::Track bus;
        bus.id = EntityId("bus-1");
        bus.name = "Drums";
        bus.kind = domain::kTrackKindBus;
        s.tracks.push_back(bus);

        // The figures must agree with the file writeTone makes by default: 48000 frames, two
        // channels, 48000 Hz.
        s.assets.push_back({EntityId("asset-1"), writeTone("tone.wav").string(), 48000, 2, 48000});

        domain::AudioRegion region;
        region.id = EntityId("region-1");
        region.trackId = EntityId("track-1");
        region.assetId = EntityId("asset-1");
        // Covers frames 48000 to 72000, so the second clip at 96000 leaves a gap of 24000 frames.
        region.start = 48000;
        region.length = 24000;
        region.stretchMode = 2;
        region.keepFormants = true;
        s.regions.push_back(region);
        domain::AudioRegion second = region;
        second.id = EntityId("region-2");
        second.start = 96000;
        second.stretchMode = 0;
        second.keepFormants = false;
        s.regions.push_back(second);
        // Copied from the first clip, not the second, so it keeps stretch mode 2 and the formant
        // flag.
        domain::AudioRegion take = region;
        take.id = EntityId("region-take");
        take.start = 0; // clear of the main lane's clips
        take.takeLane = 1;
        s.regions.push_back(take);

        domain::MidiSource source;
        source.id = EntityId("midi-source-1");
        source.lengthTicks = 3840;
        domain::MidiNote bent;
        bent.id = EntityId("note-1");
        bent.pitch = 64;
        bent.start = 0;
        bent.length = 480;
        bent.bend = {{0, 0.0, 0.0}, {240, 2.0, 0.0}};
        // The copy keeps pitch and length; only the id, the start and the missing bend set it
        // apart.
        domain::MidiNote plain = bent;
        plain.id = EntityId("note-2");
        plain.start = 960;
        plain.bend.clear();
        source.notes.edit().notes = {bent, plain};
        s.midiSources.push_back(source);
        domain::MidiClip clip;
        clip.id = EntityId("clip-1");
        clip.trackId = EntityId("track-2");
        clip.sourceId = EntityId("midi-source-1");
        clip.startTicks = 1920;
        clip.lengthTicks = 3840;
        s.midiClips.push_back(clip);

        domain::ProcessorInstance compressor;
        compressor.id = EntityId("comp-1");
        compressor.trackId = EntityId("bus-1");
        compressor.name = "Compressor";
        // Not a stock identity, so tests can use this processor where a built-in device is
        // expected and must be refused.
        compressor.plugin = "clap:effect:org.example.comp";
        s.processors.push_back(compressor);
        s.sends.push_back({EntityId("send-1"), EntityId("track-2"), EntityId("bus-1"), -6.0, false});
        s.macros.push_back({EntityId("macro-1"), "Brightness", 0.5, {{EntityId("comp-1"), "12", 0.1, 0.9}}});
        return s;
    }
};
