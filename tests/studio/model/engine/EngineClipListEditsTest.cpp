/*
 * Drives the engine's edits that take a whole list of clips, notes or sources, and checks the
 * resulting project as well as the history. The base revision goes in with the edit, and a
 * successful answer carries a revision back. Tests read the project through state() and count
 * history entries through steps(), so one call that changes many clips can be told from many small
 * changes. Refused calls and calls with nothing to change are checked for leaving things as they
 * were. The project the fixture provides is the starting point, and later calls in a test build on
 * what earlier ones did.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/studio/model/engine/EngineEditFixture.h"

namespace {

using quorl::studio::ClipCopy;
using quorl::studio::ClipPlacement;
using quorl::studio::EngineError;
using quorl::studio::EngineResult;
using Kind = EngineError::Kind;

class EngineClipListEdits : public EngineEditFixture {};

TEST_F(EngineClipListEdits, AMultiClipMoveIsOneStepWithStartsFromZero) {
    // Taken before the edit, because the check is on the difference: three placements in one call
    // must add exactly one step.
    const std::size_t before = steps();
    // The list mixes two audio clips and a MIDI clip, which are read back through audioClip and
    // midiClip. The start of -100 is not refused but raised to 0, while 240000 and 960 arrive
    // unchanged, the last one as ticks.
    const auto moved = engine->placeClips(
        {{"region-1", "track-2", -100}, {"region-2", "track-1", 240000}, {"clip-1", "track-1", 960}}, revision());
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    EXPECT_EQ(steps(), before + 1);
    const auto now = state();
    EXPECT_EQ(now.audioClip("region-1")->trackID, "track-2");
    EXPECT_EQ(now.audioClip("region-1")->start, 0);
    EXPECT_EQ(now.audioClip("region-2")->start, 240000);
    EXPECT_EQ(now.midiClip("clip-1")->trackID, "track-1");
    EXPECT_EQ(now.midiClip("clip-1")->startTicks, 960);

    // The first placement would succeed by itself, moving region-1 back to track-1. Because clip-9
    // is unknown the whole call fails, and region-1 is still on track-2, where the first call put
    // it.
    const auto unknown = engine->placeClips({{"region-1", "track-1", 0}, {"clip-9", "track-1", 0}}, revision());
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), (EngineError{Kind::notFound, "Clip does not exist"}));
    EXPECT_EQ(state().audioClip("region-1")->trackID, "track-2") << "the list applies whole or not at all";
}

TEST_F(EngineClipListEdits, DuplicatesTakeTheirNewIdsAndLinkedOnesShareTheSource) {
    // New IDs pair with placements by position: region-1 becomes region-copy and clip-1 becomes
    // clip-linked. The flag true asks for linked copies, so the MIDI copy keeps midi-source-1 as
    // its source. The start of -5 becomes 0, as it does in a move.
    const auto copied = engine->duplicateClips({{"region-1", "track-2", -5}, {"clip-1", "track-2", 7680}},
                                               {"region-copy", "clip-linked"}, true, revision());
    ASSERT_TRUE(copied.ok()) << copied.error().message;
    auto now = state();
    // The lookup gives a null pointer for an unknown ID, so this check has to stop the test before
    // the pointer is followed.
    ASSERT_NE(now.audioClip("region-copy"), nullptr);
    EXPECT_EQ(now.audioClip("region-copy")->start, 0);
    ASSERT_NE(now.midiClip("clip-linked"), nullptr);
    EXPECT_EQ(now.midiClip("clip-linked")->sourceID, "midi-source-1");

    // With the flag false the copy of the same clip gets a source of its own, so editing its notes
    // would not reach clip-1.
    ASSERT_TRUE(engine->duplicateClips({{"clip-1", "track-2", 11520}}, {"clip-own"}, false, revision()).ok());
    EXPECT_NE(state().midiClip("clip-own")->sourceID, "midi-source-1");

    // Linked copies are made unique once; a second time there is nothing to do.
    const auto unique = engine->makeClipsUnique({"clip-linked"}, revision());
    ASSERT_TRUE(unique.ok()) << unique.error().message;
    EXPECT_NE(state().midiClip("clip-linked")->sourceID, "midi-source-1");
    // Read after the first makeClipsUnique, which did change the project. The second call must
    // then answer with this same number and leave the step count alone, which is how a success
    // with nothing to do is recognised.
    const std::uint64_t base = revision();
    const std::size_t before = steps();
    const auto again = engine->makeClipsUnique({"clip-linked"}, base);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), base);
    EXPECT_EQ(steps(), before);
}

TEST_F(EngineClipListEdits, NewIdListsOfAnotherLengthAreRefusedBeforeTheEngine) {
    // One base serves all the calls below. That works because refused edits do not advance the
    // revision, which the checks after the loop confirm.
    const std::uint64_t base = revision();
    const std::size_t before = steps();
    const EngineError duplicate{Kind::invalid, "Every duplicate needs a clip, track, and new ID"};
    const EngineError split{Kind::invalid, "Every split needs a clip and a new ID"};
    const std::vector<ClipPlacement> two{{"region-1", "track-1", 0}, {"region-2", "track-1", 0}};
    // Against two clips, the lists of 0, 1 and 3 IDs cover none, too few and too many. The
    // messages do not depend on which of these it was.
    for (const auto& ids : std::vector<std::vector<std::string>>{{}, {"a"}, {"a", "b", "c"}}) {
        const auto copied = engine->duplicateClips(two, ids, false, base);
        ASSERT_FALSE(copied.ok()) << ids.size();
        EXPECT_EQ(copied.error(), duplicate);
        const auto cut = engine->splitClips({"region-1", "region-2"}, ids, 60000, base);
        ASSERT_FALSE(cut.ok()) << ids.size();
        EXPECT_EQ(cut.error(), split);
    }
    EXPECT_EQ(revision(), base);
    EXPECT_EQ(steps(), before);
}

TEST_F(EngineClipListEdits, RepeatsGiveNewIdsOnlyToCopiesThatAddAClip) {
    // [add, resize, add] with [a, b]: the resize takes none, so both ids make clips.
    const std::size_t before = steps();
    // The fields are clip, track, start, length and whether the entry resizes. rep-a goes to the
    // first entry and rep-b to the third, since the resize between them uses up no ID. rep-b still
    // gets length 24000, although the resize listed before it cuts region-1 to 12000, so a copied
    // length is the one from before the call.
    const auto repeated = engine->repeatClips({{"region-1", "track-1", 72000, 0, false},
                                               {"region-1", "track-1", 48000, 12000, true},
                                               {"region-1", "track-1", 120000, -5, false}},
                                              {"rep-a", "rep-b"}, false, revision());
    ASSERT_TRUE(repeated.ok()) << repeated.error().message;
    EXPECT_EQ(steps(), before + 1) << "a repeat of a selection is one step";
    auto now = state();
    ASSERT_NE(now.audioClip("rep-a"), nullptr);
    ASSERT_NE(now.audioClip("rep-b"), nullptr);
    EXPECT_EQ(now.audioClip("rep-a")->start, 72000);
    EXPECT_EQ(now.audioClip("rep-b")->start, 120000);
    EXPECT_EQ(now.audioClip("rep-b")->length, 24000) << "a length below 0 is 0, the copied clip's own";
    EXPECT_EQ(now.audioClip("region-1")->length, 12000) << "the resize";
    EXPECT_EQ(now.audioClip("region-1")->start, 48000) << "a resize keeps the clip's start";

    // [add, add, add] with [c]: the ids run out, and the last two copies resize the clip, the
    // later one last.
    ASSERT_TRUE(engine->repeatClips({{"clip-1", "track-2", 7680, 0, false},
                                     {"clip-1", "track-2", 1920, 960, false},
                                     {"clip-1", "track-2", -10, 480, false}},
                                    {"rep-c"}, true, revision())
                    .ok());
    // The snapshot in now is a copy from before the second repeat, so it has to be read again
    // before looking for rep-c.
    now = state();
    ASSERT_NE(now.midiClip("rep-c"), nullptr);
    EXPECT_EQ(now.midiClip("rep-c")->startTicks, 7680);
    EXPECT_EQ(now.midiClip("clip-1")->startTicks, 1920);
    EXPECT_EQ(now.midiClip("clip-1")->lengthTicks, 480);
}

TEST_F(EngineClipListEdits, MutingAnsweringNothingToChangeAddsNoStep) {
    // One call mutes an audio clip and a MIDI clip together, so the list needs no sorting by clip
    // type.
    ASSERT_TRUE(engine->setClipsMuted({"region-1", "clip-1"}, true, revision()).ok());
    auto now = state();
    EXPECT_TRUE(now.audioClip("region-1")->muted);
    EXPECT_TRUE(now.midiClip("clip-1")->muted);
    // Muting region-1 a second time is a success that returns the base it was given. A caller can
    // therefore not take a successful answer as proof that the revision moved.
    std::uint64_t base = revision();
    std::size_t before = steps();
    const auto again = engine->setClipsMuted({"region-1"}, true, base);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), base);
    EXPECT_EQ(steps(), before);
    // Unmuting is a real change again, so the check for nothing to do compares against the clip's
    // current state and not just against the last call.
    ASSERT_TRUE(engine->setClipsMuted({"region-1"}, false, revision()).ok());
    EXPECT_FALSE(state().audioClip("region-1")->muted);

    // Notes are addressed through the ID of their source, not through a clip that plays it.
    ASSERT_TRUE(engine->setNotesMuted("midi-source-1", {"note-2"}, true, revision()).ok());
    now = state();
    // note-2 is the second note of the source, so index 1 is muted and index 0 shows that the
    // other note was left alone.
    const auto& notes = now.midiSource("midi-source-1")->notes.notes();
    EXPECT_FALSE(notes[0].muted);
    EXPECT_TRUE(notes[1].muted);
    base = revision();
    before = steps();
    EXPECT_EQ(engine->setNotesMuted("midi-source-1", {"note-2"}, true, base).value(), base);
    EXPECT_EQ(steps(), before);
    // base is still current here because the repeated mute before it changed nothing. The refusal
    // is therefore about the unknown note and not about a stale revision.
    const auto unknown = engine->setNotesMuted("midi-source-1", {"note-9"}, true, base);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), (EngineError{Kind::notFound, "No such note"}));
}

TEST_F(EngineClipListEdits, RemovingClipsAndSourcesAndSplitting) {
    // region-1 starts at 48000 and is 24000 long, so a cut at 60000 leaves 60000 - 48000 = 12000
    // on the left. The left part keeps the old ID, and the right part starts at the cut under the
    // new one.
    ASSERT_TRUE(engine->splitClips({"region-1"}, {"region-right"}, 60000, revision()).ok());
    auto now = state();
    EXPECT_EQ(now.audioClip("region-1")->length, 12000);
    ASSERT_NE(now.audioClip("region-right"), nullptr);
    EXPECT_EQ(now.audioClip("region-right")->start, 60000);
    // A negative position is frame 0, where no clip is.
    const auto early = engine->splitClips({"region-2"}, {"region-early"}, -60000, revision());
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error(), (EngineError{Kind::invalid, "The playhead must be inside every clip being split"}));

    // The list holds both halves of the split and a MIDI clip, so clips made by an earlier edit
    // are removed just like the project's own.
    ASSERT_TRUE(engine->removeClips({"region-1", "region-right", "clip-1"}, revision()).ok());
    now = state();
    EXPECT_EQ(now.audioClip("region-1"), nullptr);
    EXPECT_EQ(now.audioClip("region-right"), nullptr);
    EXPECT_EQ(now.midiClip("clip-1"), nullptr);

    // importSource fills this in with the ID of the new source. The import has to be asserted
    // before the value is read, since an empty optional must not be dereferenced.
    std::optional<std::string> pooled;
    ASSERT_TRUE(engine->importSource(writeTone("pool.wav", 480), pooled, revision()).ok());
    ASSERT_TRUE(engine->removeSources({*pooled}, revision()).ok());
    EXPECT_EQ(state().source(*pooled), nullptr);
}

TEST_F(EngineClipListEdits, EveryListEditRefusesAnEmptyList) {
    using Edit = std::function<EngineResult<std::uint64_t>(std::uint64_t)>;
    // Each edit is stored as a function of the revision, so the loop can hand it the current one
    // at the time it runs. For duplicates, repeats and splits the ID list is empty too. The two
    // lengths agree, and the answer is about the missing entries, not about a mismatch. The
    // wording differs between the edits and is compared in full.
    const std::vector<std::pair<Edit, std::string>> cases{
        {[&](std::uint64_t at) { return engine->placeClips({}, at); }, "Placements and key are required"},
        {[&](std::uint64_t at) { return engine->duplicateClips({}, {}, false, at); },
         "Placements, new IDs, and key are required"},
        {[&](std::uint64_t at) { return engine->repeatClips({}, {}, false, at); }, "Copies, new IDs, and key are required"},
        {[&](std::uint64_t at) { return engine->makeClipsUnique({}, at); }, "Clips and key are required"},
        {[&](std::uint64_t at) { return engine->removeSources({}, at); }, "Project, sources and key are required"},
        {[&](std::uint64_t at) { return engine->removeClips({}, at); }, "Clips and key are required"},
        {[&](std::uint64_t at) { return engine->setClipsMuted({}, true, at); }, "Project, clips and key are required"},
        {[&](std::uint64_t at) { return engine->setNotesMuted("midi-source-1", {}, true, at); },
         "Project, source, notes and key are required"},
        {[&](std::uint64_t at) { return engine->splitClips({}, {}, 60000, at); }, "Clips, new IDs, and key are required"},
    };
    for (const auto& [edit, message] : cases) {
        const auto refused = edit(revision());
        ASSERT_FALSE(refused.ok()) << message;
        EXPECT_EQ(refused.error(), (EngineError{Kind::invalid, message}));
    }
}

TEST_F(EngineClipListEdits, EveryIdOfAListMustBeValid) {
    // The whole error is stored rather than just a message, because the cases differ in kind: an
    // empty ID is invalid, while a well-formed ID that names no clip is notFound.
    struct Case {
        std::function<EngineResult<std::uint64_t>(std::uint64_t)> edit;
        EngineError error;
    };
    // No list here is empty, so the check for an empty list cannot be what answers. In the
    // duplicate case one placement meets one ID, which leaves the empty ID itself as the reason.
    // In the removeClips case a good ID comes first, and the bad one behind it still refuses the
    // call.
    const std::vector<Case> cases{
        {[&](std::uint64_t at) { return engine->placeClips({{"region-1", "", 0}}, at); },
         {Kind::invalid, "Every placement needs a clip and track"}},
        {[&](std::uint64_t at) { return engine->duplicateClips({{"region-1", "track-1", 0}}, {""}, false, at); },
         {Kind::invalid, "Every duplicate needs a clip, track, and new ID"}},
        {[&](std::uint64_t at) { return engine->repeatClips({{"region-1", "", 0, 0, false}}, {"r"}, false, at); },
         {Kind::invalid, "Every copy needs a clip and a track"}},
        {[&](std::uint64_t at) { return engine->removeClips({"region-1", ""}, at); },
         {Kind::invalid, "Every clip ID must be valid"}},
        {[&](std::uint64_t at) { return engine->setClipsMuted({"clip-9"}, true, at); }, {Kind::notFound, "No such clip"}},
        {[&](std::uint64_t at) { return engine->removeSources({""}, at); }, {Kind::invalid, "Every source needs an ID"}},
    };
    for (const auto& [edit, error] : cases) {
        const auto refused = edit(revision());
        ASSERT_FALSE(refused.ok()) << error.message;
        EXPECT_EQ(refused.error(), error);
    }
}

} // namespace
