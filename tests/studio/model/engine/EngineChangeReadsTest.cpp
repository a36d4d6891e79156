// What a snapshot reads after one commit: only the entities the commit changed, the rest
// taken from the last read with their storage.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/engine/Engine.h"
#include "tests/studio/model/engine/EngineFixture.h"

namespace {

namespace domain = quorl::domain;
using domain::EntityId;
using Reads = quorl::studio::Engine::EntityReads;

// Provides a song of known size, the difference between two readings of the engine's read
// counters, and an independent whole read to compare with. Together they show both that a snapshot
// read little and that it still came out right.
class EngineChangeReads : public EngineFixture {
protected:
    // The expected counts are built from these: 4 tracks with 10 clips each are 40 regions, takes
    // included, and each of the 4 MIDI sources holds 20 notes.
    static constexpr int tracks = 4, clipsPerTrack = 10, sources = 4, notesPerSource = 20;

    // Tracks with audio clips and takes, MIDI clips with notes, a trim and a lane on each.
    domain::ProjectState song() {
        domain::ProjectState s;
        // All the regions share this one asset, which is why a whole read counts a single source.
        s.assets.push_back({EntityId("asset-1"), writeAudio("Loop.wav").string(), 48000, 2, 4800});
        for (int t = 0; t < tracks; ++t) {
            domain::Track track;
            track.id = EntityId("track-" + std::to_string(t));
            track.name = "Track " + std::to_string(t);
            s.tracks.push_back(track);
            for (int c = 0; c < clipsPerTrack; ++c) {
                domain::AudioRegion region;
                region.id = EntityId("region-" + std::to_string(t) + "-" + std::to_string(c));
                region.trackId = track.id;
                region.assetId = EntityId("asset-1");
                // Starts are 48000 frames apart and a region is 4800 long, so the regions of a
                // track do not overlap.
                region.start = 48000ull * static_cast<std::uint64_t>(c);
                region.length = 4800;
                // Clips 4 and 9 of each track go to lane 1, which makes 8 takes and leaves 32
                // clips on the main lane.
                region.takeLane = c % 5 == 4 ? 1 : 0;
                s.regions.push_back(region);
            }
            domain::ProcessorInstance trim;
            trim.id = EntityId("trim-" + std::to_string(t));
            trim.trackId = track.id;
            trim.kind = domain::kProcessorKindTrim;
            trim.name = "Trim";
            trim.parameters.push_back({EntityId("param-" + std::to_string(t)), "gain_db", 0.0});
            s.processors.push_back(trim);
            domain::AutomationLane lane;
            lane.id = EntityId("lane-" + std::to_string(t));
            lane.trackId = track.id;
            lane.kind = domain::kLaneTrackGain;
            lane.points = {{0, -6.0, 0.0}, {960, 0.0, 0.0}};
            s.automation.push_back(lane);
        }
        for (int m = 0; m < sources; ++m) {
            domain::MidiSource source;
            source.id = EntityId("midi-source-" + std::to_string(m));
            source.lengthTicks = 3840;
            for (int n = 0; n < notesPerSource; ++n) {
                domain::MidiNote note;
                note.id = EntityId("note-" + std::to_string(m) + "-" + std::to_string(n));
                note.pitch = 60;
                note.velocity = 90;
                // The notes follow each other without a gap, and the last ends at tick 2400,
                // inside the source's 3840.
                note.start = static_cast<std::uint64_t>(n) * 120;
                note.length = 120;
                source.notes.edit().notes.push_back(note);
            }
            s.midiSources.push_back(source);
            domain::MidiClip clip;
            clip.id = EntityId("midi-clip-" + std::to_string(m));
            // With as many sources as tracks this puts one MIDI clip on each track; the remainder
            // keeps the track id valid if there are more sources.
            clip.trackId = EntityId("track-" + std::to_string(m % tracks));
            clip.sourceId = source.id;
            clip.lengthTicks = 3840;
            s.midiClips.push_back(clip);
        }
        return s;
    }

    // The engine's current state read by a bridge that has read nothing before.
    quorl::studio::ProjectState readFromNothing() {
        // Takes the state straight from the project service, writes it to a file and loads that
        // into a second engine, so nothing the first engine kept from earlier reads can reach the
        // result.
        quorl_project& project = *engine->handle();
        const auto access = project.service.snapshot(project.principal);
        const auto path = folder / "again.project";
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the load opens it. Later calls overwrite the same file.
        std::ofstream(path, std::ios::binary) << quorl::adapters::ProjectFile::encode({1, access.snapshot.state}, nullptr);
        auto opened = quorl::studio::Engine::load(path, scheduler);
        // ASSERT cannot be used in a function that returns a value, so a failed load is recorded
        // here and an empty state goes back to the caller.
        EXPECT_TRUE(opened.ok()) << opened.error().message;
        if (!opened.ok()) return {};
        quorl::studio::ProjectState state = opened->engine.snapshot();
        // The revision takes part in comparing states, and the loaded copy need not have the live
        // one, so it is set to match.
        state.revision = access.snapshot.revision;
        return state;
    }

    // The counters are running totals, so the work of one step is the later reading minus the
    // earlier. The order of the fields here is also the order of the numbers in the Reads values
    // below: tracks, sources, clips, MIDI clips, MIDI sources, processors, lanes.
    static Reads since(const Reads& before, const Reads& after) {
        return {after.tracks - before.tracks,       after.sources - before.sources,
                after.clips - before.clips,         after.midiClips - before.midiClips,
                after.midiSources - before.midiSources, after.processors - before.processors,
                after.lanes - before.lanes};
    }
};

TEST_F(EngineChangeReads, ACommitReadsOnlyTheEntitiesItChanged) {
    // The assertions inside open would return from open alone; this wrapper makes the test stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(open(song()));
    // Taken before the first snapshot so that anything read while opening is not counted.
    const Reads opened = engine->entityReads();
    quorl::studio::ProjectState state = engine->snapshot();
    const Reads whole = since(opened, engine->entityReads());
    ASSERT_EQ(whole, (Reads{tracks, 1, tracks * clipsPerTrack, sources, sources, tracks, tracks}))
        << "the first read reads everything";

    struct Case {
        const char* edit;
        std::function<quorl::studio::EngineResult<std::uint64_t>(std::uint64_t)> commit;
        Reads expected;
    };
    // A clip on the main lane of track-2: the mute must read this one clip and not its track
    // again.
    const std::string clip = "region-2-7";
    quorl::studio::NoteWrite added;
    added.id = "note-added";
    added.start = 1200;
    added.length = 120;
    const std::vector<Case> cases{
        {"a fader edit", [&](std::uint64_t base) { return engine->setGain("track-2", -7.5, base); },
         Reads{1, 0, 0, 0, 0, 0, 0}},
        {"a note add", [&](std::uint64_t base) { return engine->writeNotes("midi-source-3", {added}, {}, base); },
         Reads{0, 0, 0, 0, 1, 0, 0}},
        {"a clip mute", [&](std::uint64_t base) { return engine->setClipsMuted({clip}, true, base); },
         Reads{0, 0, 1, 0, 0, 0, 0}},
    };
    // The cases build on each other: each commit is based on the revision of the last snapshot,
    // and that snapshot is what the next one may reuse.
    for (const Case& c : cases) {
        const quorl::studio::ProjectState before = state;
        const auto done = c.commit(state.revision);
        ASSERT_TRUE(done.ok()) << c.edit << ": " << done.error().message;
        // Read after the commit, so the difference covers the snapshot alone.
        const Reads start = engine->entityReads();
        state = engine->snapshot();
        EXPECT_EQ(since(start, engine->entityReads()), c.expected) << c.edit;
        EXPECT_NE(state, before) << c.edit;
        // The lists the edit left alone keep the storage of the read before.
        EXPECT_TRUE(state.automation.sharesStorageWith(before.automation)) << c.edit;
        // Muting a main-lane clip must leave even the takes list untouched, although takes and
        // clips are both made from regions.
        EXPECT_TRUE(state.processors.sharesStorageWith(before.processors)) << c.edit;
        EXPECT_TRUE(state.takes.sharesStorageWith(before.takes)) << c.edit;
    }

    // These look at the last state only, so they also show that each edit survived the partial
    // reads after it.
    EXPECT_DOUBLE_EQ(state.track("track-2")->gainDB, -7.5);
    EXPECT_TRUE(state.audioClip(clip)->muted);
    EXPECT_EQ(state.midiSource("midi-source-3")->notes.notes().size(), std::size_t{notesPerSource + 1});
    EXPECT_EQ(state, readFromNothing()) << "the pieced-together state differs from a whole read";
}

TEST_F(EngineChangeReads, AnUndoReadsWhatItChangedBack) {
    ASSERT_NO_FATAL_FAILURE(open(song()));
    const quorl::studio::ProjectState before = engine->snapshot();
    ASSERT_TRUE(engine->setClipsMuted({"region-1-3"}, true, before.revision).ok());
    const quorl::studio::ProjectState muted = engine->snapshot();
    ASSERT_TRUE(muted.audioClip("region-1-3")->muted);

    const auto history = engine->history();
    // The entry before the newest is used below, and with fewer than two the unsigned subtraction
    // would wrap round.
    ASSERT_GE(history.size(), 2u);
    // Taken before the checkout, so reads made by the checkout itself count too.
    const Reads start = engine->entityReads();
    ASSERT_TRUE(engine->checkout(history[history.size() - 2].id).ok());
    quorl::studio::ProjectState undone = engine->snapshot();
    const Reads read = since(start, engine->entityReads());
    // Reading the one clip again and getting it back without a read are both accepted.
    EXPECT_LE(read.clips, 1u);
    EXPECT_EQ(read.tracks + read.sources + read.midiClips + read.midiSources + read.processors + read.lanes, 0u);
    EXPECT_FALSE(undone.audioClip("region-1-3")->muted);
    // The undo need not bring back the old revision number, so it is evened out here and
    // everything else has to match.
    undone.revision = before.revision;
    EXPECT_EQ(undone, before);
    // A new snapshot is taken because the revision of undone has just been changed.
    EXPECT_EQ(engine->snapshot(), readFromNothing());
}

// A note edit makes only the notes it changed and reads only the records the engine says it
// changed; the rest are the notes the studio held, and the whole reads as a fresh read does,
// also after its undo.
TEST_F(EngineChangeReads, ANoteEditMakesOnlyTheNotesItChanged) {
    ASSERT_NO_FATAL_FAILURE(open(song()));
    quorl::studio::ProjectState state = engine->snapshot();
    const std::string source = "midi-source-3";
    // Starts are given as the song has them, 5 * 120 = 600 for note-3-5 and 7 * 120 = 840 for
    // note-3-7, so that a case changes just the pitch or the bend it is about.
    const auto write = [](const char* id, int pitch, std::int64_t start,
                          std::optional<std::vector<quorl::studio::PitchPoint>> bend = std::nullopt) {
        quorl::studio::NoteWrite note;
        note.id = id;
        note.pitch = pitch;
        note.start = start;
        note.length = 120;
        note.bend = std::move(bend);
        return note;
    };
    const std::vector<quorl::studio::PitchPoint> slide{{0, 1.0, 0.0}, {60, 0.0, 0.0}};
    // Differs from slide in the value of its first point alone, so a bend with the same number of
    // points must still be noticed as changed.
    const std::vector<quorl::studio::PitchPoint> steeper{{0, 2.0, 0.0}, {60, 0.0, 0.0}};
    // made is the number of notes the snapshot has to build, read the number of records it has to
    // look at; the two part ways when unchanged notes lie inside a change.
    struct Case {
        const char* edit;
        std::vector<quorl::studio::NoteWrite> upserts;
        std::vector<std::string> removals;
        std::uint64_t made, read;
    };
    // Two removals far apart are one change spanning the notes between them, which are read
    // but kept.
    const std::vector<Case> cases{
        {"a note added among them", {write("note-added", 72, 1260)}, {}, 1, 1},
        {"a note moved up", {write("note-3-5", 64, 600)}, {}, 1, 1},
        {"a slide added", {write("note-3-7", 60, 840, slide)}, {}, 1, 1},
        {"a slide's point moved", {write("note-3-7", 60, 840, steeper)}, {}, 1, 1},
        {"a note removed", {}, {"note-3-2"}, 0, 0},
        {"the first and the last removed", {}, {"note-3-0", "note-3-19"}, 0, notesPerSource - 3},
    };
    // The edits add up: one note added and one removed leave 20 before the last case, which takes
    // away two more. Its 17 reads are as many as note-3-1 and note-3-3 to note-3-18.
    for (const Case& c : cases) {
        ASSERT_TRUE(engine->writeNotes(source, c.upserts, c.removals, state.revision).ok()) << c.edit;
        // Both counters are taken again in every pass, after the write, so neither the write nor
        // the whole read that ends a pass is counted.
        const std::uint64_t made = engine->notesMade();
        const std::uint64_t read = engine->notesRead();
        state = engine->snapshot();
        EXPECT_EQ(engine->notesMade() - made, c.made) << c.edit;
        EXPECT_EQ(engine->notesRead() - read, c.read) << c.edit;
        EXPECT_EQ(state, readFromNothing()) << c.edit;
    }
    const auto* edited = state.midiSource(source);
    ASSERT_NE(edited, nullptr);
    // 20 notes, plus one added, less one and then two removed, are 18.
    ASSERT_EQ(edited->notes.notes().size(), std::size_t{notesPerSource - 2});

    const auto history = engine->history();
    ASSERT_GE(history.size(), 2u);
    // Goes back one commit, which undoes the double removal only.
    ASSERT_TRUE(engine->checkout(history[history.size() - 2].id).ok());
    state = engine->snapshot();
    // The 20 here are not the song's first 20: note-added is among them and note-3-2 is still
    // gone.
    EXPECT_EQ(state.midiSource(source)->notes.notes().size(), std::size_t{notesPerSource});
    EXPECT_EQ(state, readFromNothing()) << "the undo";
}

// Lookups by id answer from an index kept across re-reads: after a removal shifts the clips
// behind it, after its undo, and after a re-read of one clip, every id still finds its own clip.
TEST_F(EngineChangeReads, ClipLookupsByIdFollowRemovalsUndoAndReReads) {
    ASSERT_NO_FATAL_FAILURE(open(song()));
    // Returns nothing so that ASSERT can be used inside; a failure ends the lambda and the test
    // goes on to its next step.
    const auto expectLookupsMatch = [](const quorl::studio::ProjectState& state, const char* after) {
        for (const auto& clip : state.audioClips.notes()) {
            // Addresses are compared, not contents, so an index that led to an equal clip in
            // another list or an older state would fail.
            ASSERT_EQ(state.audioClip(clip.id), &clip) << after << ": " << clip.id;
        }
        for (const auto& clip : state.midiClips.notes()) ASSERT_EQ(state.midiClip(clip.id), &clip) << after;
    };
    const quorl::studio::ProjectState before = engine->snapshot();
    expectLookupsMatch(before, "the first read");
    // The second clip of the first track goes, so nearly all the others move up by one and an
    // index that kept old positions would find their neighbours.
    ASSERT_TRUE(engine->removeClips({"region-0-1"}, before.revision).ok());
    const quorl::studio::ProjectState removed = engine->snapshot();
    EXPECT_EQ(removed.audioClip("region-0-1"), nullptr);
    expectLookupsMatch(removed, "a removal");

    const auto history = engine->history();
    ASSERT_GE(history.size(), 2u);
    ASSERT_TRUE(engine->checkout(history[history.size() - 2].id).ok());
    const quorl::studio::ProjectState undone = engine->snapshot();
    // Checked before the loop because that visits only the clips that are present and would not
    // notice this one missing.
    ASSERT_NE(undone.audioClip("region-0-1"), nullptr);
    expectLookupsMatch(undone, "its undo");

    // Changes a clip in place without moving any other, the opposite case to the removal.
    ASSERT_TRUE(engine->setClipsMuted({"region-3-8"}, true, undone.revision).ok());
    const quorl::studio::ProjectState muted = engine->snapshot();
    ASSERT_TRUE(muted.audioClip("region-3-8")->muted) << "the index finds the re-read clip, not the old one";
    expectLookupsMatch(muted, "a mute");
    EXPECT_FALSE(undone.audioClip("region-3-8")->muted) << "the state before keeps its own clip";
}

} // namespace
