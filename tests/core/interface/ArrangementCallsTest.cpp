// Imports, placing pooled audio, clip arrangement, MIDI clips and note writing through the
// C interface, on a track "t" holding one imported second of audio.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "core/domain/Takes.h"
#include "tests/core/interface/InterfaceFixture.h"
#include "tests/core/interface/MediaFixture.h"

namespace {

using quorl::domain::EntityId;

// Track "t" holds "audio-region-1", one second of "audio-asset-1" at frame 0.
class Arrangement : public MediaFixture {
protected:
    // Runs before each test. The base fixture has to be set up first, because the import needs the
    // project and track it leaves behind.
    void SetUp() override {
        MediaFixture::SetUp();
        // A skip raised inside the base SetUp only ends that function, so it has to be checked
        // here; otherwise the import would run on a fixture that was never completed.
        if (IsSkipped()) return;
        file = tone("clip.wav", 48000, 1, 1.0);
        ASSERT_EQ(import(file, "t"), QUORL_STATUS_OK) << result.message;
    }

    // Raising the counter before use gives two calls in one test different keys. That matters
    // because a key reused for other content is refused instead of being committed.
    std::string nextKey() { return "k-" + std::to_string(++imports); }
    // Tests compare this count before and after a call: unchanged means nothing was committed, and
    // one more means that all the changes went into a single commit.
    std::uint64_t steps() const { return project->ledger->commits.size(); }
    // The lookup result is dereferenced without a check, so the id must name an audio region of
    // `s`. Where a test passes a temporary `state()`, it copies the returned region in the same
    // statement, since a reference must not outlive the state it came from.
    const quorl::domain::AudioRegion& audio(const quorl::domain::ProjectState& s, const char* id) const {
        return *s.regions.find(EntityId(id));
    }
    // Creates clip `clip` and its source `source` on "t", in ticks, then writes the notes in a
    // second call. Each note gets pitch 60 and lasts 240 ticks. The assertions end only this
    // helper, so after a failure here the calling test still runs on.
    void midiClip(const char* clip, const char* source, std::uint64_t start, std::uint64_t length,
                  std::vector<std::pair<const char*, std::uint64_t>> notes = {}) {
        ASSERT_EQ(quorl_project_create_midi_clip(project.get(), revision(), "t", clip, source, start, length,
                                                 nextKey().c_str(), &result),
                  QUORL_STATUS_OK)
            << result.message;
        std::vector<quorl_midi_note_input> inputs;
        for (const auto& [id, at] : notes) inputs.push_back({id, 60, 100, at, 240});
        // A note write with neither notes nor removals is refused as an invalid argument, so a
        // clip without notes must skip the call. The write asks for `revision()` again because
        // creating the clip has already moved it.
        if (!inputs.empty()) {
            ASSERT_EQ(quorl_project_write_midi_notes_with_slides(project.get(), revision(), source, inputs.data(),
                                                                 nullptr, inputs.size(), nullptr, 0,
                                                                 nextKey().c_str(), &result),
                      QUORL_STATUS_OK)
                << result.message;
        }
    }
    // Checks the whole answer of a refused call. `revisionBack` tells two kinds of refusal apart:
    // 0 when the arguments alone were enough to refuse, and the caller's base revision when the
    // call got far enough to judge them against the project.
    void expectRefused(quorl_status status, std::uint64_t revisionBack, const char* message) {
        EXPECT_EQ(result.size, 280u);
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.revision, revisionBack);
        EXPECT_EQ(result.replayed, 0);
        EXPECT_STREQ(result.message, message);
    }

    // The one-second file from SetUp, kept so that tests can import the same audio again.
    std::filesystem::path file;
};

using Check = quorl::testing::CallCheck;

// Runs a table of calls with unusable arguments. All of them must be refused with the message of
// their own entry point, report revision 0 and commit nothing.
TEST_F(Arrangement, ArgumentChecksReadNothingAndReportRevisionZero) {
    const std::string path = file.string();
    const char* p = path.c_str();
    // Passed with a capacity of 0, which is refused: a buffer that is given must have room for the
    // id.
    char buffer[8];
    const quorl_clip_placement empty{};
    const char* ids[] = {"audio-region-1"};
    const quorl_midi_note_input note{"n", 60, 100, 0, 10};
    quorl_project* h = project.get();
    // The current revision, so that no row can be refused for being out of date instead of for its
    // arguments.
    const std::uint64_t base = revision();
    const Check checks[] = {
        {"source no project", [&] { return quorl_project_import_source(nullptr, base, p, "k", nullptr, 0, &result); },
         "Project, path, and key are required"},
        {"source buffer without capacity", [&] { return quorl_project_import_source(h, base, p, "k", buffer, 0, &result); },
         "Project, path, and key are required"},
        {"source empty key", [&] { return quorl_project_import_source(h, base, p, "", nullptr, 0, &result); },
         "Project, path, and key are required"},
        {"import no track", [&] { return quorl_project_import_audio(h, base, "", p, 0, "k", &result); },
         "Project, track, path, and key are required"},
        {"new track no name",
         [&] { return quorl_project_import_audio_new_track(h, base, "n", nullptr, p, 0, "k", &result); },
         "Project, track, name, path, and key are required"},
        {"freeze no render", [&] { return quorl_project_freeze_track(h, base, "t", "", 0, "k", &result); },
         "Project, track, render, and key are required"},
        {"unfreeze no key", [&] { return quorl_project_unfreeze_track(h, base, "t", nullptr, &result); },
         "Project, track, and key are required"},
        {"region no clip id",
         [&] { return quorl_project_add_region_from_source(h, base, "audio-asset-1", "t", "", 0, "k", &result); },
         "Source, track, region, and key are required"},
        {"range of length 0",
         [&] {
             // The last three numbers are start, source offset and length. Only the length is at
             // fault: a start or offset of 0 is an ordinary value.
             return quorl_project_add_region_from_source_range(h, base, "audio-asset-1", "t", "r", 0, 0, 0, "k",
                                                               &result);
         },
         "Source, track, region, a length and key are required"},
        {"no placements", [&] { return quorl_project_place_clips(h, base, &empty, 0, "k", &result); },
         "Placements and key are required"},
        {"trim to 0", [&] { return quorl_project_trim_region(h, base, "audio-region-1", 0, 0, 0, "k", &result); },
         "Project, region, nonzero length, and key are required"},
        {"split without new ids",
         [&] { return quorl_project_split_clips(h, base, ids, nullptr, 1, 100, "k", &result); },
         "Clips, new IDs, and key are required"},
        {"comp no track", [&] { return quorl_project_comp_take(h, base, "", 1, 0, 10, "k", &result); },
         "Project, track, and key are required"},
        {"flatten no key", [&] { return quorl_project_flatten_takes(h, base, "t", "", &result); },
         "Project, track, and key are required"},
        {"midi clip of length 0",
         [&] { return quorl_project_create_midi_clip(h, base, "t", "m", "s", 0, 0, "k", &result); },
         "Track, clip, source, a nonzero length, and key are required"},
        {"lanes missing comes first",
         [&] {
             // Nearly everything is wrong at once: no project, no track, length 0, an empty key,
             // and two lanes announced with a null pointer. The answer is still the one about
             // lanes, which fixes that check as the first.
             return quorl_project_create_midi_clip_with_take(nullptr, base, "", "m", "s", 0, 0, nullptr, 0, nullptr,
                                                             2, "", &result);
         },
         "Controller lanes are missing"},
        {"take notes missing",
         [&] {
             // One note is announced but the pointer is null. A null pointer with a count of 0 is
             // a different case: it means an empty take and is accepted.
             return quorl_project_create_midi_clip_with_take(h, base, "t", "m", "s", 0, 960, nullptr, 1, nullptr, 0,
                                                             "k", &result);
         },
         "Track, clip, source, a nonzero length, and key are required"},
        {"update to length 0",
         [&] { return quorl_project_update_midi_clip(h, base, "m", "t", 0, 0, 0, "k", &result); },
         "Clip, track, a nonzero length, and key are required"},
        {"notes: nothing to do",
         [&] {
             // Both lists are empty, so there would be nothing to commit. Either list may be empty
             // by itself.
             return quorl_project_write_midi_notes_with_slides(h, base, "s", nullptr, nullptr, 0, nullptr, 0, "k",
                                                               &result);
         },
         "Source, note changes, and key are required"},
        {"notes: removals missing",
         [&] {
             // The note to write is valid, but one removal is announced with a null pointer. A
             // good first list doesn't excuse a bad second one.
             return quorl_project_write_midi_notes_with_slides(h, base, "s", &note, nullptr, 1, nullptr, 1, "k",
                                                               &result);
         },
         "Source, note changes, and key are required"},
    };
    // Taken after the imports of SetUp, so the comparison at the end covers the table and nothing
    // else.
    const std::uint64_t before = steps();
    for (const Check& check : checks) {
        SCOPED_TRACE(check.name);
        // Several rows in a row expect the same status and message. Clearing the result keeps a
        // call that writes nothing from passing on the answer of the row before it.
        result = {};
        EXPECT_EQ(check.run(), QUORL_STATUS_INVALID_ARGUMENT);
        // The revision must be 0 here and not `base`, even though the call was given a current
        // one.
        expectRefused(QUORL_STATUS_INVALID_ARGUMENT, 0, check.message);
    }
    EXPECT_EQ(steps(), before);
}

// Imports the same file three times, twice into the pool and once onto a new track, to show what a
// pool import returns, what it leaves out, and why repeating it isn't a replay.
TEST_F(Arrangement, ImportSourceCutsTheIdToTheBufferAndNeverReplays) {
    char buffer[8];
    // Filling the buffer first makes a missing terminator visible, since no zero byte is there by
    // chance.
    std::memset(buffer, 'x', sizeof buffer);
    const std::string path = file.string();
    ASSERT_EQ(quorl_project_import_source(project.get(), revision(), path.c_str(), "pool", buffer, sizeof buffer,
                                          &result),
              QUORL_STATUS_OK)
        << result.message;
    EXPECT_STREQ(buffer, "audio-a"); // "audio-asset-2" cut to 7 bytes
    // The cut applies to the caller's copy alone; the project holds the asset under its full id.
    EXPECT_NE(state().assets.find(EntityId("audio-asset-2")), nullptr);
    // A pool import adds the asset without placing it, so no second region may appear.
    EXPECT_EQ(state().regions.find(EntityId("audio-region-2")), nullptr);

    // Every import draws new ids, so the same key names another transaction.
    const std::uint64_t at = revision();
    // A new fill value shows whether the refused call below writes to the buffer. Without it, the
    // id left by the first call would look like a fresh answer.
    std::memset(buffer, 'y', sizeof buffer);
    EXPECT_EQ(quorl_project_import_source(project.get(), at, path.c_str(), "pool", buffer, sizeof buffer, &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Idempotency key was already used with a different transaction");
    // A caller must not take the buffer for an id after a refusal, because it is left as it was.
    EXPECT_EQ(buffer[0], 'y');
    EXPECT_EQ(revision(), at);

    ASSERT_EQ(quorl_project_import_audio_new_track(project.get(), revision(), "n", "New", path.c_str(), 480,
                                                   "fresh", &result),
              QUORL_STATUS_OK)
        << result.message;
    const auto s = state();
    ASSERT_NE(s.tracks.find(EntityId("n")), nullptr);
    std::vector<std::uint64_t> starts;
    // Selects by track because the id of the new region is drawn by the import. Comparing the
    // whole list of starts also proves that exactly one clip was placed there.
    for (const auto& clip : s.regions)
        if (clip.trackId == EntityId("n")) starts.push_back(clip.start);
    EXPECT_EQ(starts, std::vector<std::uint64_t>{480});
    // The new track must also be known to the engine's bridge, not just to the project state.
    EXPECT_TRUE(project->engine.bridge->targetFor(EntityId("n")).has_value());
}

// Places audio that is already in the pool, first the whole of it and then a part, and checks that
// a repeated call gives back the first answer.
TEST_F(Arrangement, PooledSourcesArePlacedWholeOrInPartAndReplayed) {
    ASSERT_EQ(quorl_project_add_region_from_source(project.get(), revision(), "audio-asset-1", "t", "whole", 96000,
                                                   "whole", &result),
              QUORL_STATUS_OK)
        << result.message;
    // The revision the call above was based on: one commit raises the revision by one. The repeat
    // has to name this base again to be the same call.
    const std::uint64_t placedAt = revision() - 1;
    const std::uint64_t first = result.revision;
    auto s = state();
    EXPECT_EQ(audio(s, "whole").start, 96000u);
    EXPECT_EQ(audio(s, "whole").sourceOffset, 0u);
    EXPECT_EQ(audio(s, "whole").length, 48000u);

    const std::uint64_t before = steps();
    // The base is out of date by now, yet the call succeeds, because the key and the content match
    // a commit that was already made. It reports that commit's revision and adds no further one.
    EXPECT_EQ(quorl_project_add_region_from_source(project.get(), placedAt, "audio-asset-1", "t", "whole", 96000,
                                                   "whole", &result),
              QUORL_STATUS_OK);
    EXPECT_EQ(result.replayed, 1);
    EXPECT_EQ(result.revision, first);
    EXPECT_STREQ(result.message, "Previously committed transaction replayed");
    EXPECT_EQ(steps(), before);

    // Start 200000 on the track, and 2000 frames of the source from its frame 1000.
    ASSERT_EQ(quorl_project_add_region_from_source_range(project.get(), revision(), "audio-asset-1", "t", "part",
                                                         200000, 1000, 2000, "part", &result),
              QUORL_STATUS_OK)
        << result.message;
    s = state();
    EXPECT_EQ(audio(s, "part").sourceOffset, 1000u);
    EXPECT_EQ(audio(s, "part").length, 2000u);

    // The three refused calls below share this base, which works only as long as none of them
    // moves the revision.
    const std::uint64_t base = revision();
    EXPECT_EQ(quorl_project_add_region_from_source(project.get(), base, "nothing", "t", "x", 0, "x", &result),
              QUORL_STATUS_NOT_FOUND);
    expectRefused(QUORL_STATUS_NOT_FOUND, base, "Audio source does not exist");
    // The source has 48000 frames. The range would end at 47000 + 2000 = 49000, so it is refused;
    // it isn't shortened to the 1000 frames that are left.
    EXPECT_EQ(quorl_project_add_region_from_source_range(project.get(), base, "audio-asset-1", "t", "y", 0, 47000,
                                                         2000, "y", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Audio region range is invalid");
    EXPECT_EQ(quorl_project_unfreeze_track(project.get(), base, "t", "thaw", &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "The track isn't frozen");
    EXPECT_EQ(revision(), base);
}

// Freezes "t" with a rendered file and thaws it again, checking the pool at the end.
TEST_F(Arrangement, FreezeAndUnfreezeKeepTheRenderInThePool) {
    // Half a second at 48000 Hz gives 24000 frames, the number that the first freeze is refused
    // with.
    const std::string path = tone("render.wav", 48000, 2, 0.5).string();
    // The value 24000 equals the whole length of the render, which counts as too short. The same
    // file with 0 is accepted below, so the file itself isn't the reason.
    EXPECT_EQ(quorl_project_freeze_track(project.get(), revision(), "t", path.c_str(), 24000, "cold", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "The frozen audio is too short");
    ASSERT_EQ(quorl_project_freeze_track(project.get(), revision(), "t", path.c_str(), 0, "cold-2", &result),
              QUORL_STATUS_OK)
        << result.message;
    // Kept because the replay below must name the same base as the first unfreeze.
    const std::uint64_t frozen = revision();
    ASSERT_EQ(quorl_project_unfreeze_track(project.get(), frozen, "t", "thaw", &result), QUORL_STATUS_OK)
        << result.message;
    const std::uint64_t thawed = result.revision;
    EXPECT_EQ(quorl_project_unfreeze_track(project.get(), frozen, "t", "thaw", &result), QUORL_STATUS_OK);
    EXPECT_EQ(result.replayed, 1);
    EXPECT_EQ(result.revision, thawed);
    // One asset from SetUp and one render. The render outlives the unfreeze, and neither the
    // refused freeze nor the replay adds another.
    EXPECT_EQ(state().assets.size(), 2u);
}

// Moves audio and MIDI clips in one call and then checks that one bad entry holds back the good
// ones.
TEST_F(Arrangement, PlacementsMoveAudioByFramesAndMidiByTicksAllOrNothing) {
    addTrack("u");
    midiClip("m", "s", 0, 960);
    // The position is in frames for the audio clip and in ticks for the MIDI clip. The audio clip
    // is listed twice, first to "u" at 4800 and then to "t" at 9600; entries apply in order, so
    // the last one decides.
    const quorl_clip_placement moves[] = {
        {"audio-region-1", "u", 4800}, {"m", "u", 1920}, {"audio-region-1", "t", 9600}};
    ASSERT_EQ(quorl_project_place_clips(project.get(), revision(), moves, 3, "move", &result), QUORL_STATUS_OK)
        << result.message;
    auto s = state();
    EXPECT_EQ(audio(s, "audio-region-1").trackId, EntityId("t"));
    EXPECT_EQ(audio(s, "audio-region-1").start, 9600u);
    EXPECT_EQ(s.midiClips.find(EntityId("m"))->trackId, EntityId("u"));
    EXPECT_EQ(s.midiClips.find(EntityId("m"))->startTicks, 1920u);

    const std::uint64_t base = revision();
    // The first entry is valid by itself. It comes before the bad one so that a call which applied
    // entries as it went would leave "m" on "t".
    const quorl_clip_placement bad[] = {{"m", "t", 0}, {"audio-region-1", "", 0}};
    EXPECT_EQ(quorl_project_place_clips(project.get(), base, bad, 2, "bad", &result), QUORL_STATUS_INVALID_ARGUMENT);
    // An empty id inside an entry reports the base revision, unlike an empty list, which is
    // refused with revision 0.
    expectRefused(QUORL_STATUS_INVALID_ARGUMENT, base, "Every placement needs a clip and track");
    const quorl_clip_placement missing[] = {{"m", "t", 0}, {"ghost", "t", 0}};
    EXPECT_EQ(quorl_project_place_clips(project.get(), base, missing, 2, "ghost", &result), QUORL_STATUS_NOT_FOUND);
    expectRefused(QUORL_STATUS_NOT_FOUND, base, "Clip does not exist");
    // "m" is still where the first call put it, so the valid first entry of both refused lists had
    // no effect.
    EXPECT_EQ(state().midiClips.find(EntityId("m"))->trackId, EntityId("u"));
    EXPECT_EQ(revision(), base);
}

TEST_F(Arrangement, TrimScalesFadesThatNoLongerFit) {
    // The fades fill the clip exactly: 600 + 600 = 1200 frames.
    auto clip = audio(state(), "audio-region-1");
    clip.fadeIn = 600;
    clip.fadeOut = 600;
    clip.length = 1200;
    commit(quorl::domain::UpdateAudioRegion{clip});
    // Start 10, source offset 100, length 600. The fades still add up to 1200, twice the new
    // length, so each is scaled by 600 / 1200 to 300, and together they fill the clip again.
    ASSERT_EQ(quorl_project_trim_region(project.get(), revision(), "audio-region-1", 10, 100, 600, "trim", &result),
              QUORL_STATUS_OK)
        << result.message;
    const auto trimmed = audio(state(), "audio-region-1");
    EXPECT_EQ(trimmed.start, 10u);
    EXPECT_EQ(trimmed.sourceOffset, 100u);
    EXPECT_EQ(trimmed.fadeIn, 300u);
    EXPECT_EQ(trimmed.fadeOut, 300u);

    midiClip("m", "s", 0, 960);
    const std::uint64_t base = revision();
    // Trimming looks among audio regions only, so the id of a MIDI clip counts as not found even
    // though the clip exists.
    EXPECT_EQ(quorl_project_trim_region(project.get(), base, "m", 0, 0, 10, "midi", &result), QUORL_STATUS_NOT_FOUND);
    expectRefused(QUORL_STATUS_NOT_FOUND, base, "Audio region does not exist");
}

// Splits an audio clip and a MIDI clip at frame 300 in one call and checks how each divides its
// fades, source range and notes.
TEST_F(Arrangement, SplitCutsAudioAndGivesMidiPiecesTheirOwnSource) {
    auto clip = audio(state(), "audio-region-1");
    clip.length = 1000;
    clip.fadeIn = 500;
    clip.fadeOut = 100;
    clip.reversed = true;
    commit(quorl::domain::UpdateAudioRegion{clip});
    // 120 BPM: 25 frames a tick; the MIDI clip spans frames 0 to 96000.
    midiClip("m", "s", 0, 3840, {{"a", 0}, {"b", 480}, {"c", 2000}});
    // The two arrays go by index: `fresh[i]` names the right piece of `ids[i]`, while the left
    // piece keeps the old id.
    const char* ids[] = {"audio-region-1", "m"};
    const char* fresh[] = {"right", "m2"};
    ASSERT_EQ(quorl_project_split_clips(project.get(), revision(), ids, fresh, 2, 300, "split", &result),
              QUORL_STATUS_OK)
        << result.message;
    const auto s = state();
    const auto& left = audio(s, "audio-region-1");
    const auto& right = audio(s, "right");
    EXPECT_EQ(left.length, 300u);
    EXPECT_EQ(left.sourceOffset, 700u); // reversed: the left piece plays the end of the range
    // The fade-in of 500 is longer than the left piece, so it is cut to the piece's 300 frames.
    // The right piece gets none of the rest.
    EXPECT_EQ(left.fadeIn, 300u);
    EXPECT_EQ(left.fadeOut, 0u);
    EXPECT_EQ(right.start, 300u);
    EXPECT_EQ(right.length, 700u);
    // Played backwards, the right piece covers source frames 0 to 700 and the left one 700 to
    // 1000, so the offsets are the other way round from a forward clip.
    EXPECT_EQ(right.sourceOffset, 0u);
    EXPECT_EQ(right.fadeIn, 0u);
    // The end of the clip belongs to the right piece, which therefore keeps the fade-out; the left
    // piece must have none at the cut.
    EXPECT_EQ(right.fadeOut, 100u);
    EXPECT_TRUE(right.reversed);

    const auto* piece = s.midiClips.find(EntityId("m2"));
    ASSERT_NE(piece, nullptr);
    // Frame 300 is tick 300 / 25 = 12, which leaves 3840 - 12 = 3828 ticks for the right piece.
    EXPECT_EQ(s.midiClips.find(EntityId("m"))->lengthTicks, 12u);
    EXPECT_EQ(piece->startTicks, 12u);
    // The copied source isn't shifted. The piece starts reading it at tick 12 instead, so notes
    // keep their positions.
    EXPECT_EQ(piece->offsetTicks, 12u);
    EXPECT_EQ(piece->lengthTicks, 3828u);
    ASSERT_EQ(piece->sourceId, EntityId("m2-source"));
    const auto* copy = s.midiSources.find(EntityId("m2-source"));
    ASSERT_NE(copy, nullptr);
    std::vector<std::string> noteIds;
    for (const auto& note : copy->notes.notes()) noteIds.push_back(note.id.value());
    // All three notes are copied, also "a" at tick 0, which starts before the cut. They get new
    // ids made from the source id and a running number, so an id doesn't name notes in two
    // sources.
    EXPECT_EQ(noteIds, (std::vector<std::string>{"m2-source-note-1", "m2-source-note-2", "m2-source-note-3"}));
    // The left piece goes on using the old source with its note ids unchanged.
    EXPECT_EQ(s.midiSources.find(EntityId("s"))->notes.notes().front().id, EntityId("a"));
}

TEST_F(Arrangement, SplitRefusesPositionsOutsideAndLoopedAudioWithoutCommitting) {
    // The MIDI clip spans frames 0 to 192000 at 120 BPM, so every position below is inside it.
    midiClip("m", "s", 0, 7680);
    auto clip = audio(state(), "audio-region-1");
    clip.start = 4800;
    commit(quorl::domain::UpdateAudioRegion{clip});
    // The same local copy becomes a second region under a new id, this one looped, from frame
    // 96000 to 144000.
    clip.id = EntityId("loop");
    clip.start = 96000;
    clip.looped = true;
    commit(quorl::domain::AddAudioRegion{clip});
    struct Case {
        const char* clip;
        std::uint64_t at;
        quorl_status status;
        const char* message;
    };
    // The audio clip covers 4800 + 48000 = 52800, so the first two rows hit its exact edges: a cut
    // there would leave an empty piece and is refused. Frame 100000 is well inside "loop", which
    // is refused because it is looped.
    const Case cases[] = {
        {"audio-region-1", 4800, QUORL_STATUS_INVALID_ARGUMENT, "The playhead must be inside every clip being split"},
        {"audio-region-1", 52800, QUORL_STATUS_INVALID_ARGUMENT, "The playhead must be inside every clip being split"},
        {"loop", 100000, QUORL_STATUS_INVALID_ARGUMENT, "The playhead must be inside every clip being split"},
        {"ghost", 100, QUORL_STATUS_NOT_FOUND, "Clip does not exist"},
        {"", 100, QUORL_STATUS_INVALID_ARGUMENT, "Every split needs a clip and a new ID"},
    };
    const std::uint64_t base = revision();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        // The MIDI clip comes first: its commands are built, then dropped with the refusal.
        const char* ids[] = {"m", c.clip};
        const char* fresh[] = {"m-right", "new"};
        EXPECT_EQ(quorl_project_split_clips(project.get(), base, ids, fresh, 2, c.at, nextKey().c_str(), &result),
                  c.status);
        expectRefused(c.status, base, c.message);
    }
    EXPECT_EQ(revision(), base);
    // The cut of "m" was possible in each row, so its absence here shows that a refusal drops the
    // whole call.
    EXPECT_EQ(state().midiClips.find(EntityId("m-right")), nullptr);
}

// Covers the refusals of take calls on a project without takes: an unknown track, lane 0 as the
// take, and flattening a track that has none.
TEST_F(Arrangement, CompAndFlattenWorkOnTakeLanes) {
    const std::uint64_t base = revision();
    EXPECT_EQ(quorl_project_comp_take(project.get(), base, "ghost", 1, 0, 10, "c", &result), QUORL_STATUS_NOT_FOUND);
    expectRefused(QUORL_STATUS_NOT_FOUND, base, "Track does not exist");
    EXPECT_EQ(quorl_project_comp_take(project.get(), base, "t", 0, 0, 10, "c", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    expectRefused(QUORL_STATUS_INVALID_ARGUMENT, base, "Lane 0 is what plays, not a take");
    EXPECT_EQ(quorl_project_flatten_takes(project.get(), base, "t", "f", &result), QUORL_STATUS_INVALID_ARGUMENT);
    expectRefused(QUORL_STATUS_INVALID_ARGUMENT, base, "This track has no takes");

    EXPECT_EQ(revision(), base);
}

// What lane 0 of "t" plays, in time order: {material, start, offset, length} of each clip.
using Layout = std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint64_t>>;

// Names the material by asset id, so tests can compare a layout without knowing the ids of new
// pieces. Sorting by start is needed because the order of the collection isn't the order in time.
Layout audioLane0(const quorl::domain::ProjectState& s) {
    Layout out;
    for (const auto& clip : s.regions)
        if (clip.trackId == EntityId("t") && clip.takeLane == 0)
            out.emplace_back(clip.assetId.value(), clip.start, clip.sourceOffset, clip.length);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return std::get<1>(a) < std::get<1>(b); });
    return out;
}

// The MIDI counterpart, with the source id as material and ticks in place of frames.
Layout midiLane0(const quorl::domain::ProjectState& s) {
    Layout out;
    for (const auto& clip : s.midiClips)
        if (clip.trackId == EntityId("t") && clip.takeLane == 0)
            out.emplace_back(clip.sourceId.value(), clip.startTicks, clip.offsetTicks, clip.lengthTicks);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return std::get<1>(a) < std::get<1>(b); });
    return out;
}

TEST_F(Arrangement, CompPlaysTheTakeOverTheRangeByFramesAndTicks) {
    // Lane 1 holds a second file under the whole audio clip and a MIDI take of its own source
    // under a MIDI clip of 1920 ticks; at 120 BPM a frame is 0.04 ticks.
    ASSERT_EQ(import(tone("take.wav", 48000, 1, 1.0)), QUORL_STATUS_OK) << result.message;
    // Copying the region gives the take the same start, offset and length as the clip it lies
    // under, so a piece of either is read at the same position.
    quorl::domain::AudioRegion take = audio(state(), "audio-region-1");
    take.id = EntityId("take");
    take.assetId = EntityId("audio-asset-2");
    take.takeLane = 1;
    commit(quorl::domain::AddAudioRegion{take});
    midiClip("m", "s", 0, 1920);
    quorl::domain::MidiSource takeSource;
    takeSource.id = EntityId("ts");
    takeSource.lengthTicks = 1920;
    commit(quorl::domain::AddMidiSource{takeSource});
    // The take runs from tick 0 for 1920 ticks on lane 1. At 25 frames a tick that is 48000
    // frames, the same span as the audio.
    commit(quorl::domain::AddMidiClip{{EntityId("mt"), EntityId("t"), EntityId("ts"), 0, 0, 1920, false, 1, false}});

    std::uint64_t base = revision();
    const std::uint64_t before = steps();
    // Frames 12000 to 24000 are ticks 480 to 960. In both layouts the old clip keeps what lies
    // before and after the range and the take fills the middle.
    ASSERT_EQ(quorl_project_comp_take(project.get(), base, "t", 1, 12000, 24000, "c1", &result), QUORL_STATUS_OK)
        << result.message;
    const std::uint64_t comped = result.revision;
    auto s = state();
    EXPECT_EQ(audioLane0(s), (Layout{{"audio-asset-1", 0, 0, 12000},
                                     {"audio-asset-2", 12000, 12000, 12000},
                                     {"audio-asset-1", 24000, 24000, 24000}}));
    EXPECT_EQ(midiLane0(s), (Layout{{"s", 0, 0, 480}, {"ts", 480, 480, 480}, {"s", 960, 960, 960}}));
    // New pieces take their ids from the key; the takes stay on their lane.
    for (const auto& clip : s.regions) {
        // These two ids existed before the comp; the other regions are pieces it made.
        if (clip.id != EntityId("audio-region-1") && clip.id != EntityId("take")) {
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for the prefix.
            EXPECT_EQ(clip.id.value().rfind("comp-c1-", 0), 0u) << clip.id.value();
        }
    }
    EXPECT_EQ(s.regions.find(EntityId("take"))->takeLane, 1u);
    EXPECT_EQ(s.midiClips.find(EntityId("mt"))->takeLane, 1u);
    // Audio and MIDI change in one commit, which is why the single undo below restores both.
    EXPECT_EQ(steps(), before + 1);

    // So the same call on the same state builds the same commands and replays: back on the
    // state before the comp, nothing is applied again.
    ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    // The undo gives the project a revision of its own. The replay must leave it there while
    // reporting the revision of the first comp.
    const std::uint64_t undone = revision();
    EXPECT_EQ(quorl_project_comp_take(project.get(), base, "t", 1, 12000, 24000, "c1", &result), QUORL_STATUS_OK)
        << result.message;
    EXPECT_EQ(result.replayed, 1);
    EXPECT_EQ(result.revision, comped);
    EXPECT_EQ(revision(), undone);
    EXPECT_EQ(audioLane0(state()), (Layout{{"audio-asset-1", 0, 0, 48000}}));

    // An open end reaches the end of each take.
    ASSERT_EQ(quorl_project_comp_take(project.get(), undone, "t", 1, 36000, std::numeric_limits<std::uint64_t>::max(),
                                      "c2", &result),
              QUORL_STATUS_OK)
        << result.message;
    s = state();
    EXPECT_EQ(audioLane0(s), (Layout{{"audio-asset-1", 0, 0, 36000}, {"audio-asset-2", 36000, 36000, 12000}}));
    EXPECT_EQ(midiLane0(s), (Layout{{"s", 0, 0, 1440}, {"ts", 1440, 1440, 480}}));

    base = revision();
    // Lane 2 is a valid number for a take, but nothing lies on it, so there is nothing to play
    // over the range.
    EXPECT_EQ(quorl_project_comp_take(project.get(), base, "t", 2, 0, 48000, "c3", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    expectRefused(QUORL_STATUS_INVALID_ARGUMENT, base, "No take there");
    EXPECT_EQ(revision(), base);
}

// Creates clip and source from recorded notes and controller points, then tries two takes that
// must be refused and an empty one that must not.
TEST_F(Arrangement, MidiTakesBuildTheirSourceFromWhatWasPlayed) {
    // The points at tick 100 share a position, and the one at 4000 lies past the 3840 ticks of the
    // clip.
    const quorl_controller_point volume[] = {{0, 10, 0.0}, {100, 20, 0.0}, {100, 30, 0.0}, {4000, 99, 0.0}};
    const quorl_controller_point mod[] = {{4000, 1, 0.0}};
    const quorl_controller_point pan[] = {{5, 64, 0.0}};
    // Each lane has a controller number, its points and their count. The lanes are given as 7, 2,
    // 1, out of order on purpose for the check on their stored order.
    const quorl_controller_lane_input lanes[] = {{7, volume, 4}, {2, mod, 1}, {1, pan, 1}};
    const quorl_midi_note_input notes[] = {{"a", 60, 100, 0, 480}, {"b", 62, 100, 3000, 1000}};
    ASSERT_EQ(quorl_project_create_midi_clip_with_take(project.get(), revision(), "t", "take", "src", 960, 3840,
                                                       notes, 2, lanes, 3, "rec", &result),
              QUORL_STATUS_OK)
        << result.message;
    auto s = state();
    ASSERT_NE(s.midiSources.find(EntityId("src")), nullptr);
    const auto& source = *s.midiSources.find(EntityId("src"));
    // Note "b" ends at 3000 + 1000 = 4000, past the clip, so the source is made long enough to
    // hold it. The clip keeps the 3840 ticks it was asked for.
    EXPECT_EQ(source.lengthTicks, 4000u);
    std::vector<std::uint64_t> lengths;
    for (const auto& clip : s.midiClips)
        if (clip.sourceId == EntityId("src")) lengths.push_back(clip.lengthTicks);
    EXPECT_EQ(lengths, std::vector<std::uint64_t>{3840});
    // The only point of lane 2 is dropped for its position, and a lane left without points isn't
    // stored. The other two are stored in order of controller number.
    ASSERT_EQ(source.controllers.size(), 2u);
    EXPECT_EQ(source.controllers[0].controller, 1);
    EXPECT_EQ(source.controllers[1].controller, 7);
    // Of four points two remain: the one at 0 and one for tick 100, where the later value 30
    // replaces 20.
    ASSERT_EQ(source.controllers[1].points.size(), 2u);
    EXPECT_EQ(source.controllers[1].points[1].value, 30);

    const std::uint64_t base = revision();
    const std::uint64_t before = steps();
    // The source id "src" is already taken by the first take, so adding it again fails and no clip
    // is made either.
    EXPECT_EQ(quorl_project_create_midi_clip_with_take(project.get(), base, "t", "take-2", "src", 0, 960, nullptr, 0,
                                                       nullptr, 0, "rec-2", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    expectRefused(QUORL_STATUS_INVALID_ARGUMENT, base, "The recording could not be added");
    const quorl_midi_note_input unnamed[] = {{"", 60, 100, 0, 480}};
    EXPECT_EQ(quorl_project_create_midi_clip_with_take(project.get(), base, "t", "take-3", "src-3", 0, 960, unnamed,
                                                       1, nullptr, 0, "rec-3", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    expectRefused(QUORL_STATUS_INVALID_ARGUMENT, base, "Every note needs an ID and a length");
    EXPECT_EQ(steps(), before);

    // An empty take is accepted: its source is as long as the clip.
    ASSERT_EQ(quorl_project_create_midi_clip_with_take(project.get(), base, "t", "quiet", "quiet-src", 9600, 960,
                                                       nullptr, 0, nullptr, 0, "rec-4", &result),
              QUORL_STATUS_OK)
        << result.message;
    EXPECT_EQ(state().midiSources.find(EntityId("quiet-src"))->lengthTicks, 960u);
}

TEST_F(Arrangement, MidiClipUpdatesGrowTheSourceAndKeepLaneAndMute) {
    midiClip("m", "s", 0, 3840);
    // A copy, so the mute has to be committed before the project knows of it.
    auto clip = *state().midiClips.find(EntityId("m"));
    clip.muted = true;
    commit(quorl::domain::UpdateMidiClip{clip});
    // Start 480, offset 960, length 3840. The clip now reads up to 960 + 3840 = 4800, beyond the
    // 3840 ticks of its source, so the source must grow with it.
    ASSERT_EQ(quorl_project_update_midi_clip(project.get(), revision(), "m", "t", 480, 960, 3840, "grow", &result),
              QUORL_STATUS_OK)
        << result.message;
    const std::uint64_t grown = result.revision;
    auto s = state();
    EXPECT_EQ(s.midiSources.find(EntityId("s"))->lengthTicks, 4800u);
    // The call has no argument for the mute, so the value must be carried over from the existing
    // clip.
    EXPECT_TRUE(s.midiClips.find(EntityId("m"))->muted);
    EXPECT_EQ(s.midiClips.find(EntityId("m"))->offsetTicks, 960u);

    ASSERT_EQ(quorl_project_update_midi_clip(project.get(), grown, "m", "t", 0, 0, 960, "shrink", &result),
              QUORL_STATUS_OK)
        << result.message;
    const std::uint64_t shrunk = result.revision;
    // The clip needs only 960 ticks now, but the source keeps its length: an update lengthens it
    // and doesn't cut it back.
    EXPECT_EQ(state().midiSources.find(EntityId("s"))->lengthTicks, 4800u);
    // Names `grown`, the base of the first "shrink" call, and not the current revision; with
    // another base it wouldn't be the same call.
    EXPECT_EQ(quorl_project_update_midi_clip(project.get(), grown, "m", "t", 0, 0, 960, "shrink", &result),
              QUORL_STATUS_OK);
    EXPECT_EQ(result.replayed, 1);
    EXPECT_EQ(result.revision, shrunk);

    const std::uint64_t base = revision();
    EXPECT_EQ(quorl_project_update_midi_clip(project.get(), base, "audio-region-1", "t", 0, 0, 960, "a", &result),
              QUORL_STATUS_NOT_FOUND);
    expectRefused(QUORL_STATUS_NOT_FOUND, base, "MIDI clip does not exist");
}

TEST_F(Arrangement, NoteWritesResizeRemoveAndKeepOrReplaceSlides) {
    midiClip("m", "s", 0, 3840, {{"a", 0}, {"b", 960}});
    // Give "a" a bend and a mute to see what rewriting keeps.
    auto source = *state().midiSources.find(EntityId("s"));
    // Edits a local copy of the source. The project gets the bend and the mute through the commit
    // below.
    auto& held = source.notes.edit().notes;
    held[0].bend = {{0, 1.0, 0.0}, {120, 2.0, 0.0}};
    held[0].muted = true;
    commit(quorl::domain::UpdateMidiNote{source.id, held[0]});

    const quorl_pitch_point slide[] = {{0, -2.0, 0.5}};
    // Goes by index with `writes`. A last field of 0 keeps the bend the note has; 1 replaces it
    // with the given points, and with no points that leaves the note without a bend.
    const quorl_note_slide slides[] = {{nullptr, 0, 0}, {slide, 1, 1}, {nullptr, 0, 1}};
    // Ids that exist are rewritten and "new" is added. It ends at 3800 + 200 = 4000, past the 3840
    // ticks of the source, which therefore grows.
    const quorl_midi_note_input writes[] = {{"a", 61, 90, 0, 240}, {"new", 70, 80, 3800, 200}, {"b", 62, 80, 960, 240}};
    const char* removed[] = {"c-none"};
    const std::uint64_t base = revision();
    // The writes are valid and only the removal fails. The next call sends the same writes on the
    // same `base`, which shows that nothing of this one was kept.
    EXPECT_EQ(quorl_project_write_midi_notes_with_slides(project.get(), base, "s", writes, slides, 3, removed, 1, "w",
                                                         &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "MIDI note does not exist");

    ASSERT_EQ(quorl_project_write_midi_notes_with_slides(project.get(), base, "s", writes, slides, 3, nullptr, 0,
                                                         "write", &result),
              QUORL_STATUS_OK)
        << result.message;
    const std::uint64_t written = result.revision;
    auto s = state();
    const auto& after = *s.midiSources.find(EntityId("s"));
    EXPECT_EQ(after.lengthTicks, 4000u);
    auto note = [&](const char* id) {
        for (const auto& n : after.notes.notes())
            if (n.id == EntityId(id)) return n;
        // A fatal assertion can't be used in a function that returns a value, so a missing note is
        // recorded as a failure and an empty note is returned.
        ADD_FAILURE() << "no note " << id;
        return quorl::domain::MidiNote{};
    };
    EXPECT_EQ(note("a").pitch, 61);
    EXPECT_EQ(note("a").bend.size(), 2u);
    // A written note carries no mute flag, so rewriting "a" must take the flag over from the old
    // note, as it does with the bend.
    EXPECT_TRUE(note("a").muted);
    ASSERT_EQ(note("new").bend.size(), 1u);
    EXPECT_DOUBLE_EQ(note("new").bend[0].semitones, -2.0);
    EXPECT_FALSE(note("new").muted);
    EXPECT_TRUE(note("b").bend.empty());


    const char* gone[] = {"b"};
    ASSERT_EQ(quorl_project_write_midi_notes_with_slides(project.get(), written, "s", nullptr, nullptr, 0, gone, 1,
                                                         "remove", &result),
              QUORL_STATUS_OK)
        << result.message;
    const std::uint64_t removedAt = result.revision;
    // "b" is already gone, yet the answer isn't that the note doesn't exist: the repeat is
    // recognised as the commit made before.
    EXPECT_EQ(quorl_project_write_midi_notes_with_slides(project.get(), written, "s", nullptr, nullptr, 0, gone, 1,
                                                         "remove", &result),
              QUORL_STATUS_OK);
    EXPECT_EQ(result.replayed, 1);
    EXPECT_EQ(result.revision, removedAt);
    EXPECT_EQ(state().midiSources.find(EntityId("s"))->notes.notes().size(), 2u);
    EXPECT_EQ(state().midiSources.find(EntityId("s"))->lengthTicks, 4000u);
}

// Gives the calls more than one fault where it can, to fix which one is reported. Callers see the
// message, so the order of the checks is part of the behaviour.
TEST_F(Arrangement, NoteWriteRefusalsComeInStepOrderWithTheBaseRevision) {
    midiClip("m", "s", 0, 3840, {{"a", 0}});
    const quorl_midi_note_input writes[] = {{"a", 60, 100, 0, 240}, {"", 60, 100, 0, 240}};
    const quorl_midi_note_input one[] = {{"a", 60, 100, 0, 240}};
    // Asks for a replacement with three points but has a null pointer. A null pointer with a count
    // of 0 is valid and clears the bend.
    const quorl_note_slide pointless[] = {{nullptr, 3, 1}};
    const char* blank[] = {""};
    struct Case {
        const char* name;
        // Takes the base as an argument because the rows are built before the base is read.
        std::function<quorl_status(std::uint64_t)> run;
        quorl_status status;
        const char* message;
    };
    quorl_project* h = project.get();
    const Case cases[] = {
        {"no source",
         [&](std::uint64_t b) {
             return quorl_project_write_midi_notes_with_slides(h, b, "nope", one, nullptr, 1, nullptr, 0, "x", &result);
         },
         QUORL_STATUS_NOT_FOUND, "MIDI source does not exist"},
        {"unnamed write before unnamed removal",
         [&](std::uint64_t b) {
             // The second write and the removal both lack an id; the write is reported.
             return quorl_project_write_midi_notes_with_slides(h, b, "s", writes, nullptr, 2, blank, 1, "x", &result);
         },
         QUORL_STATUS_INVALID_ARGUMENT, "Every note needs an ID"},
        {"unnamed removal before a slide without points",
         [&](std::uint64_t b) {
             // The write is valid here, so the unnamed removal is reported ahead of the bad slide.
             // The next row drops the removal and gets to the slide.
             return quorl_project_write_midi_notes_with_slides(h, b, "s", one, pointless, 1, blank, 1, "x", &result);
         },
         QUORL_STATUS_INVALID_ARGUMENT, "Every removed note needs an ID"},
        {"slide without points",
         [&](std::uint64_t b) {
             return quorl_project_write_midi_notes_with_slides(h, b, "s", one, pointless, 1, nullptr, 0, "x", &result);
         },
         QUORL_STATUS_INVALID_ARGUMENT, "A slide needs its points"},
    };
    const std::uint64_t base = revision();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(base), c.status);
        expectRefused(c.status, base, c.message);
    }
    EXPECT_EQ(revision(), base);
}

} // namespace
