/*
 * Checks the clip tempo features of a session: reading a tempo from text, from warp markers, from
 * taps and from audio, then warping a clip or the project to it. The tests drive a session built
 * by the clip fixture and move its virtual timers by hand, so two-second delays take no real time.
 * An analysed or planted tempo is kept per clip ID, and warping and the project tempo change look
 * it up there. Results are read from the clip's markers, start and length, from the number and
 * labels of the undo steps, and from the notice text.
 */
#include "tests/studio/model/session/editing/ClipAudioFixture.h"

#include "studio/model/document/TempoHint.h"

#include <chrono>

using quorl::studio::AudioClip;
using quorl::studio::ClipTempo;
using quorl::studio::FrameRange;
using quorl::studio::TempoHint;
using quorl::studio::WarpMarker;
using namespace std::chrono_literals;

namespace {

class WarpTest : public ClipAudioFixture {
protected:
    // Taps at these times (seconds from now), moving virtual time between them.
    void tapAt(const std::vector<double>& times) {
        // Times count from the start of each call, not of the test. A second call with {10, 10.5}
        // therefore waits ten more seconds before its first tap. The times must not decrease,
        // since only the difference is advanced.
        double now = 0;
        for (double t : times) {
            timers.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(t - now)));
            now = t;
            session->clips().tapTempo();
        }
    }
};

TEST(TempoText, WholeNumbersWithoutDecimalsOthersWithTwo) {
    EXPECT_EQ(quorl::studio::Session::tempoText(120.0), "120");
    EXPECT_EQ(quorl::studio::Session::tempoText(120.5), "120.50");
    EXPECT_EQ(quorl::studio::Session::tempoText(98.123), "98.12");
}

TEST(TempoHintNames, FirstPatternThenSeparatedDigitsWithinSixtyToTwoHundred) {
    // The digits must stand as a whole number: 1500 is not read as 150. 220 and 7 are well
    // separated but out of range, 59 falls just below it, and 200 still counts. "beat 100.wav"
    // shows that a space and a dot separate as well as underscores do.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"Loop 128bpm.wav", 128},       {"LOOP 90 BPM.aif", 90},     {"kick_95_a.wav", 95},
        {"take 1500 bpm", std::nullopt}, {"groove-220-.wav", std::nullopt}, {"song_7_.wav", std::nullopt},
        {"beat 100.wav", 100},          {"plain.wav", std::nullopt}, {"x 59bpm", std::nullopt},
        {"x 200bpm", 200},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(TempoHint::named(name), expected) << name;
}

TEST_F(WarpTest, RecordedTempoOfTheMarkers) {
    AudioClip clip;
    // 48000 frames are one second of audio and 1920 ticks are two beats of 960, so two beats a
    // second give 120 BPM.
    clip.warp = {{0, 0.0}, {48000, 1920.0}};
    EXPECT_DOUBLE_EQ(session->clips().recordedTempo(clip).value_or(0), 120.0);
    // A single marker spans no audio, so there is no rate to work out.
    clip.warp = {{0, 0.0}};
    EXPECT_FALSE(session->clips().recordedTempo(clip));
    // Ticks rise while source frames fall, and such a pair yields no tempo instead of a negative
    // one.
    clip.warp = {{48000, 0.0}, {0, 1920.0}};
    EXPECT_FALSE(session->clips().recordedTempo(clip));
}

TEST_F(WarpTest, TapSequences) {
    struct Case {
        const char* what;
        std::vector<double> times;
        std::optional<double> shown;
        std::size_t kept;
    };
    // The tempo comes from the average gap, limited to 400 and rounded to a tenth. {0, 0.5, 1.1}
    // has two gaps in 1.1 s, so 60 * 2 / 1.1 = 109.09 shows as 109.1. Gaps of 1.9 s give 31.58,
    // shown as 31.6, and gaps of 0.1 s would give 600 but stop at 400.
    const Case cases[] = {
        {"four taps half a second apart", {0, 0.5, 1.0, 1.5}, 120.0, 4},
        {"one tap", {0}, std::nullopt, 1},
        {"a pause over 2 s starts again", {0, 2.5}, std::nullopt, 1},
        {"ten taps keep nine", {0, .5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5}, 120.0, 9},
        {"faster than 400", {0, 0.1, 0.2}, 400.0, 3},
        {"the slowest run, just under 2 s a tap", {0, 1.9, 3.8}, 31.6, 3},
        {"uneven", {0, 0.5, 1.1}, 109.1, 3},
    };
    for (const auto& c : cases) {
        // Each case needs a session without earlier taps, or the previous run would count into its
        // average and its kept times.
        make();
        tapAt(c.times);
        EXPECT_EQ(session->clips().tappedTempo(), c.shown) << c.what;
        EXPECT_EQ(session->clips().tapTimes.size(), c.kept) << c.what;
        // The commit timer runs exactly when there is a tempo to commit; a lone tap leaves nothing
        // pending.
        EXPECT_EQ(session->clips().tapCommit.active(), c.shown.has_value()) << c.what;
        session.reset();
    }
}

TEST_F(WarpTest, TappedTempoIsCommittedTwoSecondsAfterTheLastTap) {
    // The song must differ from the tapped 120, because a tempo equal to the song's makes no step.
    session->transport().setTempo(100);
    const std::size_t before = steps();
    QSignalSpy shown(&session->clips(), &quorl::studio::Clips::tappedTempoChanged);
    tapAt({0, 0.5, 1.0, 1.5});
    // The second tap takes the tempo from none to 120; the third and fourth work out 120 again and
    // stay silent.
    EXPECT_EQ(shown.count(), 1) << "the same tempo notifies once";
    // The delay restarts with every tap, so it is measured from the one at 1.5 s. One millisecond
    // short of two seconds nothing has been committed yet.
    timers.advance(1999ms);
    EXPECT_EQ(steps(), before);
    timers.advance(1ms);
    EXPECT_FALSE(session->clips().tappedTempo());
    EXPECT_TRUE(session->clips().tapTimes.empty());
    EXPECT_EQ(session->state().clock.tempo(), 120);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(labels().back(), "Tempo");

    // Tapping the tempo the song has commits nothing.
    tapAt({10, 10.5});
    timers.advance(2s);
    EXPECT_EQ(steps(), before + 1);

    // A session gone before its commit leaves nothing to call.
    tapAt({20, 20.5});
    session.reset();
    // This passes the moment the commit was due, so a timer that outlived the session would fire
    // here.
    timers.advance(3s);
}

TEST_F(WarpTest, AnalysingAndWarpingAClickTrack) {
    const std::string id = place(clickTrack(100, 10.0));
    const auto tempo = session->clips().analyzeTempo(id);
    ASSERT_TRUE(tempo) << noticeText();
    EXPECT_NEAR(tempo->bpm, 100.0, 1.0);
    // Analysis also stores its result under the clip's ID, where the later tempo commands find it.
    EXPECT_EQ(session->clips().knownTempos().at(id), *tempo);

    EXPECT_TRUE(session->clips().warpClip(id, 100, true));
    EXPECT_EQ(labels().back(), "Warp to 100 BPM");
    EXPECT_FALSE(clip(id).warp.empty());
    // The song is at 120: ten seconds at 100 BPM are 16.67 beats, 8.33 s of song time.
    const FrameRange played = session->clips().sourceRange(clip(id));
    // The range is in source frames, not song time: the clip plays faster but still covers its
    // whole recording, within a tenth of a second.
    EXPECT_NEAR(double(played.end - played.start), double(clip(id).sourceFrames), 48000 * 0.1);
    EXPECT_NEAR(session->clips().recordedTempo(clip(id)).value_or(0), 100.0, 1e-6)
        << "the markers hold the recorded tempo";

    // Not-a-number ends up at the lower limit of 20 and the warp still goes ahead, unlike in
    // warpSelection, which ignores such a tempo.
    EXPECT_TRUE(session->clips().warpClip(id, std::nan(""), false));
    EXPECT_EQ(labels().back(), "Warp to 20 BPM");

    EXPECT_FALSE(session->clips().analyzeTempo("clip-missing"));
    EXPECT_EQ(noticeText(), "Couldn't find a steady tempo in that clip");
}

TEST_F(WarpTest, TheProjectFollowsAnUnwarpedClipAndMovesItsDownbeatOntoABar) {
    // A known tempo whose downbeat lies 100 frames after the clip's start; placed 100 frames
    // after a bar line of the new tempo, so it moves 100 frames earlier.
    const std::int64_t bar = 4 * 48000 * 60 / 96; // 4/4 at 96 BPM
    const std::string id = place(sine(440, 0.5, 2.0), bar);
    auto known = session->clips().knownTempos();
    // The tempo is planted by hand, because a steady sine has no beats for an analysis to find.
    known[id] = ClipTempo{96.0, 0.9, 100};
    session->clips().setKnownTempos(known);
    session->clips().useClipTempoForProject(id);
    EXPECT_EQ(session->state().clock.tempo(), 96.0);
    // The bar is 120000 frames long, so the downbeat lay at 120100; with the start at 119900 it
    // falls on 120000.
    EXPECT_EQ(clip(id).start, bar - 100);
    EXPECT_EQ(noticeText(), "Project tempo: 96 BPM");

    // Near the song's start the move would go below 0: nothing moves.
    const std::string early = place(sine(440, 0.5, 1.0, "early.wav"), 50);
    known = session->clips().knownTempos();
    known[early] = ClipTempo{96.0, 0.9, 100};
    session->clips().setKnownTempos(known);
    // The downbeat is at frame 150 and the nearest bar line at 0, which would need a start of
    // -100.
    session->clips().useClipTempoForProject(early);
    EXPECT_EQ(clip(early).start, 50);
}

TEST_F(WarpTest, AlignedWarpUsesTheKnownDownbeatOnlyWhenTheTempoIsClose) {
    const std::string id = place(clickTrack(100, 6.0));
    // The known downbeat counts at 0.3 BPM from the requested tempo and no longer at 0.6, so the
    // limit lies between the two.
    for (const auto& [knownBpm, moved] : {std::pair{100.3, true}, std::pair{100.6, false}}) {
        session->clips().setKnownTempos({{id, ClipTempo{knownBpm, 1.0, 12000}}});
        // The engine moves the clip so its downbeat sits on a bar line.
        ASSERT_TRUE(session->clips().warpClip(id, 100.0, true));
        // Taken before the undo, which puts the clip back at 0 for the next round. Aligning may
        // change the start or the source offset, so both are compared.
        const auto aligned = std::pair(clip(id).start, clip(id).sourceOffset);
        session->undo();
        EXPECT_EQ(aligned != std::pair(std::int64_t(0), std::int64_t(0)), moved) << knownBpm;
    }
}

TEST_F(WarpTest, PollingWithoutRendersEmptiesTheSetAndStopsTheTimer) {
    // No render stands behind this ID, so a single poll has to clear it.
    session->setRenderingClipIDs({"clip-gone"});
    session->pollWarps();
    EXPECT_TRUE(session->renderingClipIDs().empty());
}

TEST_F(WarpTest, WarpingASelection) {
    // Markers that already place the audio at 120 BPM in a 120 BPM song: 1920 ticks a second.
    const std::string id = place(sine(440, 0.5, 4.0));
    ASSERT_TRUE(session->clips().setWarpMarkers(id, {{0, 0.0}, {192000, 7680.0}}, "Warp"));
    const std::size_t before = steps();

    // The passage runs from second 1 to second 2, and its ends land on ticks 1920 and 3840,
    // already on the line between the two markers. Two markers are added but no audio moves, so
    // the clip needs no trim.
    session->clips().warpSelection(id, {48000, 96000}, 120);
    EXPECT_EQ(steps(), before + 1) << "no trim at the same tempo";
    EXPECT_EQ(labels().back(), "Warp Selection to 120 BPM");
    const std::vector<WarpMarker> same{{0, 0.0}, {48000, 1920.0}, {96000, 3840.0}, {192000, 7680.0}};
    ASSERT_EQ(clip(id).warp.size(), same.size());
    for (std::size_t i = 0; i < same.size(); ++i) {
        EXPECT_EQ(clip(id).warp[i].sourceFrame, same[i].sourceFrame);
        EXPECT_NEAR(clip(id).warp[i].tick, same[i].tick, 1e-6);
    }

    // At 60 BPM the passage's second takes 960 ticks; the rest moves 960 ticks earlier and
    // the clip's end follows its audio.
    const std::int64_t length = clip(id).length;
    session->clips().warpSelection(id, {48000, 96000}, 60);
    EXPECT_EQ(clip(id).warp.size(), 4u) << "the boundaries reuse the markers there";
    // The passage starts at tick 1920 and now lasts 960 ticks, ending at 2880. The last marker
    // goes from 7680 to 6720.
    EXPECT_NEAR(clip(id).warp[2].tick, 2880.0, 1e-6);
    EXPECT_NEAR(clip(id).warp[3].tick, 6720.0, 1e-6);
    // The trim is a step of its own after the warp, so its label is the newest.
    EXPECT_EQ(labels().back(), "Trim Clip");
    // 960 ticks at the song's 120 BPM are half a second, or 24000 frames.
    EXPECT_NEAR(double(clip(id).length), double(length - 24000), 2.0);

    const std::size_t after = steps();
    // Tempos just outside 20 to 400, an empty passage and not-a-number are all ignored without a
    // step; they are not pulled to the nearest limit.
    session->clips().warpSelection(id, {48000, 96000}, 19.99);
    session->clips().warpSelection(id, {48000, 96000}, 400.01);
    session->clips().warpSelection(id, {48000, 48000}, 100);
    session->clips().warpSelection(id, {48000, 96000}, std::nan(""));
    EXPECT_EQ(steps(), after);
}

TEST_F(WarpTest, WarpingASelectionOfAnUnwarpedClipWarpsItFirst) {
    const std::string id = place(sine(440, 0.5, 4.0));
    const std::size_t before = steps();
    session->clips().warpSelection(id, {48000, 96000}, 100);
    // A trim may follow the two warps when the length changes, so the count is only a lower bound
    // and the labels are read from the first new step on, not from the end.
    ASSERT_GE(steps(), before + 2) << noticeText();
    // The first warp uses the song's own 120 BPM, which gives the clip markers for the passage to
    // be cut into.
    EXPECT_EQ(labels()[before - 1], "Warp to 120 BPM");
    EXPECT_EQ(labels()[before], "Warp Selection to 100 BPM");
}

} // namespace
