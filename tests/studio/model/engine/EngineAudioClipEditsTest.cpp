/*
 * Checks the edits to audio clips and their sources by sending each one through the engine and
 * reading the project state back. An edit carries the revision read just before it, and a new
 * state is fetched afterwards, because a state already held does not show later edits. The tests
 * pin down which out-of-range values are raised to a limit and which are refused, with the exact
 * kind and message for most refusals. They start from the clips, takes and 48000-frame source that
 * the fixture's project provides.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/studio/model/engine/EngineEditFixture.h"

namespace {

using quorl::studio::ClipSound;
using quorl::studio::Engine;
using quorl::studio::EngineError;
using quorl::studio::FrameRange;
using quorl::studio::PitchEdit;
using quorl::studio::StretchMode;
using quorl::studio::WarpMarker;
using Kind = EngineError::Kind;
using AudioEdit = Engine::AudioEdit;

// Adds a per-track view of the clips to the edit fixture, so that a test can count what an import
// put on a track.
class EngineAudioClipEdits : public EngineEditFixture {
protected:
    // The audio clips of a track, main lane only.
    std::vector<quorl::studio::AudioClip> clipsOn(const quorl::studio::ProjectState& now, const std::string& track) {
        // Takes sit in a list of their own in the state, so reading audioClips leaves them out.
        // The clips are copied, which lets a caller pass a temporary state and keep the result.
        std::vector<quorl::studio::AudioClip> found;
        for (const auto& clip : now.audioClips.notes())
            if (clip.trackID == track)
                found.push_back(clip);
        return found;
    }
};

TEST_F(EngineAudioClipEdits, ImportPlacesTheFileFromFrameZeroAtTheEarliest) {
    const auto file = writeTone("import.wav", 12000);
    // Raising the start from -4800 to 0 moves the clip without shortening it: all 12000 frames
    // remain.
    ASSERT_TRUE(engine->importAudio(file, "track-2", std::nullopt, -4800, revision()).ok());
    auto onKeys = clipsOn(state(), "track-2");
    ASSERT_EQ(onKeys.size(), 1u);
    EXPECT_EQ(onKeys[0].start, 0);
    EXPECT_EQ(onKeys[0].length, 12000);

    // The track id is not in the project yet, so the import creates the track under the given name
    // along with the clip.
    const auto added = engine->importAudio(file, "track-new", std::string("Imported"), 4800, revision());
    ASSERT_TRUE(added.ok()) << added.error().message;
    const auto now = state();
    ASSERT_NE(now.track("track-new"), nullptr);
    EXPECT_EQ(now.track("track-new")->name, "Imported");
    const auto onNew = clipsOn(now, "track-new");
    ASSERT_EQ(onNew.size(), 1u);
    EXPECT_EQ(onNew[0].start, 4800);

    const auto missing = engine->importAudio(folder / "none.wav", "track-2", std::nullopt, 0, revision());
    ASSERT_FALSE(missing.ok());
    // The file is a good one here, so the refusal comes from the empty track id.
    EXPECT_EQ(engine->importAudio(file, "", std::nullopt, 0, revision()).error(),
              (EngineError{Kind::invalid, "Project, track, path, and key are required"}));
}

TEST_F(EngineAudioClipEdits, ImportSourceHandsBackTheNewIdOnlyOnSuccess) {
    // A value is put in beforehand so that a failure which cleared or replaced the id would show.
    std::optional<std::string> id = "kept";
    ASSERT_FALSE(engine->importSource(folder / "none.wav", id, revision()).ok());
    EXPECT_EQ(id, "kept");

    const auto imported = engine->importSource(writeTone("pool.wav", 2400), id, revision());
    ASSERT_TRUE(imported.ok()) << imported.error().message;
    ASSERT_TRUE(id.has_value());
    const auto now = state();
    ASSERT_NE(now.source(*id), nullptr) << *id;
    EXPECT_EQ(now.source(*id)->frameCount, 2400);
    // The two clips are the ones the fixture's project starts with.
    EXPECT_EQ(now.audioClips.notes().size(), 2u) << "no clip is placed";
}

TEST_F(EngineAudioClipEdits, PlacingASourceRaisesStartAndOffsetAndKeepsALengthOfOneAtLeast) {
    // This overload takes no range and places the source at its full 48000 frames.
    ASSERT_TRUE(engine->placeSource("asset-1", "track-2", "whole", -100, revision()).ok());
    const auto placed = state();
    const auto* whole = placed.audioClip("whole");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->start, 0);
    EXPECT_EQ(whole->length, 48000);

    // The last three fields are the values expected in the state after the placement.
    struct Case {
        std::string clip;
        FrameRange range;
        std::int64_t at;
        std::int64_t start, offset, length;
    };
    // The length comes from the range as given, before its start is raised: {-100, 500} gives
    // offset 0 but length 600, not 500. An empty or backwards range ends up at length 1: {900,
    // 300} would be -600. The clips stay in the project from one case to the next, so each needs
    // its own id.
    for (const auto& [clip, range, at, start, offset, length] :
         std::vector<Case>{{"part", {100, 1100}, 480, 480, 100, 1000},
                           {"negative", {-100, 500}, -1, 0, 0, 600},
                           {"empty", {200, 200}, 0, 0, 200, 1},
                           {"backwards", {900, 300}, 0, 0, 900, 1}}) {
        const auto placed = engine->placeSource("asset-1", range, "track-2", clip, at, revision());
        ASSERT_TRUE(placed.ok()) << clip << ": " << placed.error().message;
        const auto now = state();
        const auto* made = now.audioClip(clip);
        ASSERT_NE(made, nullptr) << clip;
        EXPECT_EQ(made->start, start) << clip;
        EXPECT_EQ(made->sourceOffset, offset) << clip;
        EXPECT_EQ(made->length, length) << clip;
    }
    // An unknown source is reported as notFound, unlike the missing arguments elsewhere, which are
    // invalid.
    const auto unknown = engine->placeSource("asset-9", "track-2", "lost", 0, revision());
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), (EngineError{Kind::notFound, "Audio source does not exist"}));
}

TEST_F(EngineAudioClipEdits, TrimSetsTheRangeAndRaisesNegativeValuesToZero) {
    // The numbers are the start on the timeline, the offset into the source and the length, in
    // that order.
    ASSERT_TRUE(engine->trimAudioClip("region-1", 24000, 1200, 9600, revision()).ok());
    auto now = state();
    const auto* clip = now.audioClip("region-1");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->start, 24000);
    EXPECT_EQ(clip->sourceOffset, 1200);
    EXPECT_EQ(clip->length, 9600);

    ASSERT_TRUE(engine->trimAudioClip("region-1", -5, -5, 4800, revision()).ok());
    // The clip pointer above refers into the old state, so the clip is looked up again after this
    // assignment.
    now = state();
    EXPECT_EQ(now.audioClip("region-1")->start, 0);
    EXPECT_EQ(now.audioClip("region-1")->sourceOffset, 0);

    // A length below 1 is refused here, whereas placing a source raises it to 1.
    for (const std::int64_t length : {std::int64_t{0}, std::int64_t{-48000}}) {
        const auto trimmed = engine->trimAudioClip("region-1", 0, 0, length, revision());
        ASSERT_FALSE(trimmed.ok()) << length;
        EXPECT_EQ(trimmed.error(), (EngineError{Kind::invalid, "Project, region, nonzero length, and key are required"}));
    }
}

TEST_F(EngineAudioClipEdits, WarpMarkersAndPitchEditsCrossInOrderFromFrameZero) {
    // Only the frame of the first marker is raised, from -480 to 0; its second value and the next
    // marker stay as they are.
    ASSERT_TRUE(engine->setWarp("region-1", {{-480, 0.0}, {24000, 960.0}}, revision()).ok());
    EXPECT_EQ(state().audioClip("region-1")->warp, (std::vector<WarpMarker>{{0, 0.0}, {24000, 960.0}}));
    // An empty list is a valid edit and clears the warp.
    ASSERT_TRUE(engine->setWarp("region-1", {}, revision()).ok());
    EXPECT_TRUE(state().audioClip("region-1")->warp.empty());

    // The first and last fields are negative and come back as 0; the five between them must arrive
    // unchanged and in order.
    ASSERT_TRUE(engine->setPitchEdits("region-1", {{-100, 4800, 62.0, 1.5, 0.5, 0.75, -10}}, revision()).ok());
    EXPECT_EQ(state().audioClip("region-1")->pitchEdits,
              (std::vector<PitchEdit>{{0, 4800, 62.0, 1.5, 0.5, 0.75, 0}}));
    // 30 semitones is past the limit of 24 and is refused, not cut down to it.
    const auto far = engine->setPitchEdits("region-1", {{0, 4800, 62.0, 30.0, 0.0, 1.0, 0}}, revision());
    ASSERT_FALSE(far.ok());
    EXPECT_EQ(far.error(), (EngineError{Kind::invalid, "A note moves at most 24 semitones"}));
}

TEST_F(EngineAudioClipEdits, WarpingToATempoTakesANegativeDownbeatAsFrameZero) {
    ASSERT_TRUE(engine->warp("region-1", 100.0, std::nullopt, revision()).ok());
    EXPECT_FALSE(state().audioClip("region-1")->warp.empty());

    ASSERT_TRUE(engine->warp("region-1", 100.0, std::int64_t{0}, revision()).ok());
    const auto atZero = state().audioClip("region-1")->warp;
    // The second clip gets the negative downbeat, so its markers can be compared with those that
    // frame 0 gave the first. Comparing the starts as well shows that the two clips agree in
    // position too.
    ASSERT_TRUE(engine->warp("region-2", 100.0, std::int64_t{-48000}, revision()).ok());
    const auto now = state();
    EXPECT_EQ(now.audioClip("region-2")->warp, atZero);
    EXPECT_EQ(now.audioClip("region-2")->start, now.audioClip("region-1")->start);

    const auto fast = engine->warp("region-1", 500.0, std::nullopt, revision());
    ASSERT_FALSE(fast.ok());
    EXPECT_EQ(fast.error(), (EngineError{Kind::invalid, "Project, region, a tempo of 20-400 BPM and key are required"}));
}

TEST_F(EngineAudioClipEdits, ClipSoundLeavesTheStretchAloneAndStretchLeavesTheSound) {
    ClipSound sound;
    sound.gainDB = -4.0;
    sound.fadeIn = -10;
    sound.fadeOut = 480;
    sound.reversed = true;
    sound.transpose = 2.5;
    sound.stretchMode = StretchMode::beats; // not sent
    sound.keepFormants = false;
    ASSERT_TRUE(engine->setClipSound("region-1", sound, revision()).ok());
    auto kept = state().audioClip("region-1")->sound;
    // fadeIn went in as -10 and is raised to 0. The stretch mode and keepFormants set above are
    // not taken over: the clip still has tonal and true.
    EXPECT_EQ(kept, (ClipSound{-4.0, 0, 480, true, 2.5, StretchMode::tonal, true}));

    ASSERT_TRUE(engine->setClipStretch("region-1", StretchMode::beats, false, revision()).ok());
    kept = state().audioClip("region-1")->sound;
    // Only the last two fields differ from the sound before, so the gain, fades, reversal and
    // transposition survive the stretch edit.
    EXPECT_EQ(kept, (ClipSound{-4.0, 0, 480, true, 2.5, StretchMode::beats, false}));
    ASSERT_TRUE(engine->setClipStretch("region-1", StretchMode::balanced, true, revision()).ok());
    EXPECT_EQ(state().audioClip("region-1")->sound.keepFormants, true);
}

TEST_F(EngineAudioClipEdits, CompAndFlattenWorkOnTheTakeLanes) {
    // A negative lane is lane 0, the main lane, which is no take to comp from.
    const auto main = engine->compTake("track-1", -1, 0, 24000, revision());
    const auto zero = engine->compTake("track-1", 0, 0, 24000, revision());
    // The test does not fix whether lane 0 is accepted, only that -1 and 0 are treated alike, down
    // to the same error.
    ASSERT_EQ(main.ok(), zero.ok());
    if (!main.ok()) {
        EXPECT_EQ(main.error(), zero.error());
    }

    // A range that starts before frame 0 is accepted on a real take lane.
    ASSERT_TRUE(engine->compTake("track-1", 1, -100, 60000, revision()).ok());
    ASSERT_TRUE(engine->flattenTakes("track-1", revision()).ok());
    // Flattening leaves no take behind in the project.
    EXPECT_TRUE(state().takes.notes().empty());
    const auto unknown = engine->flattenTakes("", revision());
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), (EngineError{Kind::invalid, "Project, track, and key are required"}));
}

TEST_F(EngineAudioClipEdits, DestructiveEditsCrossAsTheirCodeAndPayload) {
    struct Case {
        std::string name;
        AudioEdit edit;
        FrameRange range;
        std::optional<std::int64_t> grows; // frames the new source gains; none with a refusal
        EngineError refusal;
    };
    const EngineError none;
    // Lengths build on each other: the delete takes 48000 frames to 24000, so {0, 48000} then
    // covers all that is left and is refused, and the insert brings 24000 to 28800. An empty range
    // is fine for an insert, where it marks a position, and for the DC offset, but not for
    // silence.
    const std::vector<Case> cases{
        {"silence", {AudioEdit::Silence{}}, {0, 4800}, 0, none},
        {"delete", {AudioEdit::Delete{}}, {-100, 24000}, -24000, none},
        {"deleteAll", {AudioEdit::Delete{}}, {0, 48000}, {}, {Kind::invalid, "That would delete all of it"}},
        {"insert", {AudioEdit::InsertSilence{4800}}, {1000, 1000}, 4800, none},
        {"insertNothing", {AudioEdit::InsertSilence{0}}, {0, 0}, {},
         {Kind::invalid, "Silence from a sample to ten minutes"}},
        {"fadeIn", {AudioEdit::FadeIn{1}}, {0, 4800}, 0, none},
        {"fadeOutCurvePast255", {AudioEdit::FadeOut{300}}, {0, 4800}, 0, none},
        {"gain", {AudioEdit::Gain{6.0}}, {0, 4800}, 0, none},
        {"gainTooLoud", {AudioEdit::Gain{60.0}}, {0, 4800}, {}, {Kind::invalid, "Gain is -48 to +48 dB"}},
        {"normalize", {AudioEdit::Normalize{-1.0}}, {0, 4800}, 0, none},
        {"normalizeUp", {AudioEdit::Normalize{3.0}}, {0, 4800}, {}, {Kind::invalid, "Normalize to -48 to 0 dBFS"}},
        {"reverse", {AudioEdit::Reverse{}}, {0, 4800}, 0, none},
        {"dcOffset", {AudioEdit::RemoveDCOffset{}}, {0, 0}, 0, none},
        {"reduceNoise", {AudioEdit::ReduceNoise{6.0, -480, 4800}}, {0, 48000}, 0, none},
        {"noiseTooShort", {AudioEdit::ReduceNoise{6.0, -480, 1000}}, {0, 48000}, {},
         {Kind::invalid, "The noise sample is too short (at least 43 ms)"}},
        {"noiseTooDeep", {AudioEdit::ReduceNoise{60.0, 0, 4800}}, {0, 48000}, {},
         {Kind::invalid, "Reduce the noise by up to 48 dB"}},
        {"emptyRange", {AudioEdit::Silence{}}, {4800, -5}, {}, {Kind::invalid, "The range is empty"}},
    };
    // The cases run one after the other on the same clip; the delete halves its source.
    for (const auto& [name, edit, range, grows, refusal] : cases) {
        const auto was = state();
        const std::string before = was.audioClip("region-2")->sourceID;
        const std::int64_t length = was.source(before)->frameCount;
        // The case name becomes the file name, so names must differ or one case would write over
        // another's audio.
        const auto done = engine->editClipAudio("region-2", edit, range, folder / (name + ".wav"), revision());
        if (!grows) {
            ASSERT_FALSE(done.ok()) << name;
            EXPECT_EQ(done.error(), refusal) << name;
            // A refused edit must leave the clip on the source it had.
            EXPECT_EQ(state().audioClip("region-2")->sourceID, before) << name;
            continue;
        }
        ASSERT_TRUE(done.ok()) << name << ": " << done.error().message;
        const auto now = state();
        const auto* clip = now.audioClip("region-2");
        // An edit that succeeds gives the clip a new source instead of changing the old one in
        // place, even when the frame count stays the same.
        ASSERT_NE(clip->sourceID, before) << name;
        ASSERT_NE(now.source(clip->sourceID), nullptr) << name;
        EXPECT_EQ(now.source(clip->sourceID)->frameCount, length + *grows) << name;
        EXPECT_TRUE(std::filesystem::exists(folder / (name + ".wav"))) << name;
    }
}

} // namespace
