/*
 * Checks pitch correction and pitch editing of audio clips, from the plain arithmetic up to an
 * analysis made by the engine's worker. The first two tests call static functions of Notes on
 * hand-made numbers. The PitchTest cases put a ready analysis into the session, read the notes
 * that detections and stored edits give together, pass them to an operation, and then look at the
 * clip's edits, the newest step label and the step count. An operation that is refused or changes
 * nothing shows as an unchanged step count. The last test takes the slow path, where a timer
 * collects the finished analysis from the engine.
 */
#include "tests/studio/model/session/editing/ClipAudioFixture.h"

#include <chrono>
#include <thread>

using quorl::studio::AudioClip;
using quorl::studio::PitchAnalysis;
using quorl::studio::PitchEdit;
using Note = quorl::studio::Notes::PitchNote;
using namespace std::chrono_literals;

namespace {

// The values index the vector unchecked, so they must lie in 0 to 11. An empty list still gives
// twelve entries, all false, which is a different case from a mask of the wrong length.
std::vector<bool> classes(std::initializer_list<int> allowed) {
    std::vector<bool> out(12, false);
    for (int c : allowed) out[std::size_t(c)] = true;
    return out;
}

// The defaults make a neutral edit: no shift, no straightening, vibrato at factor 1 and no
// transition. A test case therefore names just the values it is about.
PitchEdit edit(std::int64_t start, std::int64_t end, double centre, double shift = 0, double straighten = 0,
               double vibrato = 1, std::int64_t transition = 0) {
    return PitchEdit{start, end, centre, shift, straighten, vibrato, transition};
}

TEST(PitchCorrection, TowardTheNearestAllowedClass) {
    using quorl::studio::Notes;
    struct Case {
        double pitch;
        std::vector<bool> allowed;
        double amount;
        double expected;
    };
    // The result is an offset in semitones, not a target: 62 - 60.4 = 1.6, and half of that for an
    // amount of 0.5. Amounts are held to 0 to 1, with NaN acting as 0. In the last case -1 + 12 =
    // 11, so note -1 is allowed and the offset is -1 - (-0.6) = -0.4.
    const Case cases[] = {
        {60.4, classes({2}), 1.0, 1.6},          // only D: up to 62
        {60.4, classes({2}), 0.5, 0.8},
        {61.0, classes({0, 2}), 1.0, -1.0},      // C and D equally near: the lower wins
        {60.4, classes({0, 2}), 2.0, -0.4},      // an amount of 2 acts as 1
        {60.4, classes({2}), -1.0, 0.0},
        {60.4, classes({2}), std::nan(""), 0.0},
        {60.4, classes({}), 1.0, 0.0},
        {60.4, std::vector<bool>(11, true), 1.0, 0.0},
        {-0.6, classes({11}), 1.0, -0.4},        // pitch classes of negative notes wrap
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Notes::correction(c.pitch, c.allowed, c.amount), c.expected, 1e-9) << c.pitch << " " << c.amount;
}

TEST(PitchCorrection, SungPitchIsTheUpperMedianOfVoicedValues) {
    PitchAnalysis analysis;
    analysis.hop = 100;
    // Negative values mark unvoiced hops and are left out. The rest sort to 60, 61, 62, 63, and of
    // the two in the middle the upper one is taken, so the result is a value that occurs and not
    // an average of 61.5.
    analysis.notes = {60, -1, 62, 61, -1, 63};
    using quorl::studio::Notes;
    EXPECT_EQ(Notes::sungPitch(analysis, 0, 600), 62.0);
    // Frames 150 to 250 touch hop 1, which is unvoiced, and hop 2, which holds 62.
    EXPECT_EQ(Notes::sungPitch(analysis, 150, 250), 62.0) << "a partly covered hop counts";
    EXPECT_FALSE(Notes::sungPitch(analysis, 100, 200));
    EXPECT_FALSE(Notes::sungPitch(analysis, 2000, 3000));
    // With a hop of 0, frames cannot be turned into indices, so the answer is empty although
    // voiced values are there.
    analysis.hop = 0;
    EXPECT_FALSE(Notes::sungPitch(analysis, 0, 600));
}

class PitchTest : public ClipAudioFixture {
protected:
    void SetUp() override {
        ClipAudioFixture::SetUp();
        id = place(sine(220, 0.3, 2.0)); // 96 000 source frames
        // Two detected notes and a hop of 100 frames: sung 60.0 over [0, 48000) as 59.8 then
        // 60.3, and 64 over [48000, 96000).
        PitchAnalysis analysis;
        analysis.hop = 100;
        // 960 values of 100 frames cover the 96000 source frames. Index 240 is frame 24000, the
        // place where the splitting test cuts. The values are floats, so 59.8 is not exact and
        // later comparisons allow 1e-5.
        for (int i = 0; i < 960; ++i) analysis.notes.push_back(i < 240 ? 59.8f : i < 480 ? 60.3f : 64.0f);
        analysis.found = {{0, 48000, 60.0, 5, 20, 5.5}, {48000, 96000, 64.0, 7, 30, 5.0}};
        // The analysis is filed under the source's id, not the clip's. As it is there from the
        // start, these tests need neither the worker nor the poll.
        session->notes().setPitchAnalyses({{clip(id).sourceID, analysis}});
    }
    // Joins detections and edits anew on each call. Tests call it again after an operation,
    // because a note read earlier does not know about the edit just made.
    std::vector<Note> notes() { return session->notes().pitchNotes(clip(id)); }
    std::string id;
};

TEST_F(PitchTest, NormalisingAnEditList) {
    const std::int64_t frames = clip(id).sourceFrames;
    struct Case {
        const char* what;
        std::vector<PitchEdit> given;
        std::vector<PitchEdit> stored;
    };
    // An overlapping edit is dropped whole, not trimmed to the free part. An edit starting at the
    // end of the source has no length left once held to it, so it goes too. A transition is
    // limited by its own edit, here 5000 to 1000 frames. The edit over 48000 to 90000 is neutral
    // in value but stays, because its end differs from the detection's 96000.
    const Case cases[] = {
        {"overlap: the earlier wins", {edit(500, 2000, 61, 1), edit(0, 1000, 60, 1)}, {edit(0, 1000, 60, 1)}},
        {"held to the source", {edit(-100, 50, 60, 1), edit(frames, frames + 10, 60, 1)}, {edit(0, 50, 60, 1)}},
        {"values clamped", {edit(0, 1000, 60, 30, -1, 3, 5000)}, {edit(0, 1000, 60, 24, 0, 2, 1000)}},
        {"not a number: the lower bound", {edit(0, 1000, 60, std::nan(""), std::nan(""), std::nan(""))},
         {edit(0, 1000, 60, -24, 0, 0)}},
        {"neutral on a detected note dropped", {edit(0, 48000, 60), edit(48000, 90000, 64)}, {edit(48000, 90000, 64)}},
        {"equal starts keep their order", {edit(0, 10, 61, 1), edit(0, 20, 62, 1)}, {edit(0, 10, 61, 1)}},
    };
    for (const auto& c : cases) {
        // Starting from an empty list keeps the cases independent of one another.
        session->notes().setPitchEdits(id, {}, "Clear");
        EXPECT_TRUE(session->notes().setPitchEdits(id, c.given, "Edit")) << c.what;
        EXPECT_EQ(clip(id).pitchEdits, c.stored) << c.what;
        // The given list differs from the stored one in each case, so the comparison has to come
        // after normalising; comparing the raw list would add a step on every repeat.
        EXPECT_FALSE(session->notes().setPitchEdits(id, c.given, "Edit")) << c.what << ": the same list makes no step";
    }
    EXPECT_FALSE(session->notes().setPitchEdits("clip-missing", {edit(0, 10, 60, 1)}, "Edit"));
}

TEST_F(PitchTest, NotesJoinDetectionsAndEdits) {
    auto listed = notes();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_FALSE(listed[0].edit);
    EXPECT_EQ(listed[1].vibratoCents, 30);

    session->notes().setPitchEdits(id, {edit(40000, 60000, 62, 1)}, "Edit");
    listed = notes();
    ASSERT_EQ(listed.size(), 1u) << "both detections overlap the edit";
    EXPECT_EQ(listed[0].start, 40000);
    EXPECT_EQ(listed[0].driftCents, 5) << "the first overlapping detection in analysis order";

    // The edit starts at 40000, beyond the crop. The first detection does reach into 0 to 30000,
    // but the edit still stands in for it, so nothing is listed.
    session->clips().cropClip(id, {0, 30000});
    EXPECT_TRUE(notes().empty()) << "only notes the clip plays";
    EXPECT_TRUE(session->notes().pitchNotes(AudioClip{}).empty());
}

TEST_F(PitchTest, OperationsAndTheirLabels) {
    const auto two = notes();
    session->notes().movePitchNotes(id, {two[0]}, 1);
    EXPECT_EQ(labels().back(), "Move Note Pitch");
    // Moves add to the shift a note already has: the first note goes from 1 to 2 while the second
    // gets its first 1.
    session->notes().movePitchNotes(id, notes(), 1);
    EXPECT_EQ(labels().back(), "Move Notes' Pitch");
    EXPECT_EQ(clip(id).pitchEdits, (std::vector{edit(0, 48000, 60, 2), edit(48000, 96000, 64, 1)}));

    // Correction starts from the note's centre, not from where the earlier move put it: 62 - 60 =
    // 2 and 62 - 64 = -2.
    session->notes().snapPitchNotes(id, notes(), classes({2}), 1);
    EXPECT_EQ(labels().back(), "Correct Pitch");
    EXPECT_EQ(clip(id).pitchEdits[0].shift, 2) << "replaces the earlier shift";
    EXPECT_EQ(clip(id).pitchEdits[1].shift, -2);

    // Each operation changes its own value and keeps the others, so the shift of 2 and the
    // straightening of 0.5 survive the vibrato change.
    session->notes().straightenPitchNotes(id, {notes()[0]}, 0.5);
    session->notes().setPitchVibrato(id, {notes()[0]}, 0);
    EXPECT_EQ(labels().back(), "Note Vibrato");
    EXPECT_EQ(clip(id).pitchEdits[0], edit(0, 48000, 60, 2, 0.5, 0));

    // Counted before the reset, which makes the one step expected below. The five calls after it
    // must add none.
    const std::size_t before = steps();
    session->notes().resetPitchNotes(id, notes());
    EXPECT_EQ(labels().back(), "Reset Pitch");
    EXPECT_TRUE(clip(id).pitchEdits.empty());
    // Neutral edits on a detected note are dropped: no step at all.
    session->notes().movePitchNotes(id, notes(), 0);
    session->notes().snapPitchNotes(id, notes(), classes({0, 4}), 0);
    session->notes().snapPitchNotes(id, notes(), classes({}), 1);
    session->notes().movePitchNotes(id, {}, 3);
    session->notes().resetPitchNotes(id, notes());
    EXPECT_EQ(steps(), before + 1);
}

TEST_F(PitchTest, GlideTimesAreFramesWithinTheNote) {
    const auto two = notes();
    session->notes().setPitchGlide(id, {two[0]}, 50);
    EXPECT_EQ(labels().back(), "Note Glide");
    // 50 ms at 48000 frames a second are 2400 frames.
    EXPECT_EQ(clip(id).pitchEdits[0].transition, 2400);
    // A huge but finite time is shortened, not refused. It has to be limited before it becomes an
    // integer, since converting an out-of-range double is undefined.
    session->notes().setPitchGlide(id, {notes()[0]}, 1e300);
    EXPECT_EQ(clip(id).pitchEdits[0].transition, 48000) << "held to the note's length";

    const std::size_t before = steps();
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        session->setNotice(std::nullopt);
        session->notes().setPitchGlide(id, notes(), bad);
        EXPECT_EQ(noticeText(), "The glide time must be a finite number of milliseconds");
    }
    EXPECT_EQ(steps(), before);
}

TEST_F(PitchTest, SplittingAndJoining) {
    // A note shifted from 60.0 to 62.0, sung at 59.8 then 60.3: both halves keep sounding at 62.
    session->notes().movePitchNotes(id, {notes()[0]}, 2);
    session->notes().splitPitchNote(id, notes()[0], 24000);
    EXPECT_EQ(labels().back(), "Split Note");
    const auto& halves = clip(id).pitchEdits;
    ASSERT_EQ(halves.size(), 2u);
    // Each half is centred on its own sung pitch and shifted to the old target: 62 - 59.8 = 2.2
    // and 62 - 60.3 = 1.7.
    EXPECT_NEAR(halves[0].shift, 2.2, 1e-5);
    EXPECT_NEAR(halves[1].shift, 1.7, 1e-5);
    EXPECT_NEAR(halves[0].centre, 59.8, 1e-5);

    const std::size_t before = steps();
    session->notes().splitPitchNote(id, notes()[0], 399); // within 4 hops of the start
    // The first half ends at 24000, so this cut is 399 frames from its end, again less than the
    // 400 frames of 4 hops.
    session->notes().splitPitchNote(id, notes()[0], 23601);
    EXPECT_EQ(steps(), before);

    // Joining them with the unshifted second note: the first note's target stays.
    session->notes().joinPitchNotes(id, notes());
    EXPECT_EQ(labels().back(), "Join Notes");
    ASSERT_EQ(clip(id).pitchEdits.size(), 1u);
    const PitchEdit joined = clip(id).pitchEdits[0];
    EXPECT_EQ(joined.start, 0);
    EXPECT_EQ(joined.end, 96000);
    // The sum is what is heard, so it is checked instead of the centre and the shift by
    // themselves.
    EXPECT_NEAR(joined.centre + joined.shift, 59.8 + 2.2, 1e-5);

    session->notes().resetPitchNotes(id, notes());
    // Straightening gives both notes an edit without a shift. Joining then must not pull the
    // second note to the first one's pitch.
    session->notes().straightenPitchNotes(id, notes(), 1);
    session->notes().joinPitchNotes(id, notes());
    EXPECT_EQ(clip(id).pitchEdits.size(), 1u);
    EXPECT_EQ(clip(id).pitchEdits[0].shift, 0) << "no note was shifted";
    EXPECT_EQ(clip(id).pitchEdits[0].straighten, 1);

    const std::size_t after = steps();
    session->notes().joinPitchNotes(id, {notes()[0]});
    EXPECT_EQ(steps(), after);
}

class PitchAnalysisThreaded : public ClipAudioFixture {};

TEST_F(PitchAnalysisThreaded, ASungToneArrivesThroughThePoll) {
    const std::string id = place(sungSteps({57, 60, 62}, 0.6));
    const std::string source = clip(id).sourceID;
    session->notes().requestPitchAnalysis(source);
    // Asking twice while the first request is pending must leave nothing behind: the pending set
    // is empty after one collection.
    session->notes().requestPitchAnalysis(source);
    ASSERT_TRUE(session->notes().pitchAnalysisPoll.active());
    // The engine analyses on its own worker; wait for it to say so, then let the poll collect.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // The same engine call both asks for the analysis and reports its state, so it can be repeated
    // until ready. If the deadline passes first, the check after the timers have advanced fails.
    while (session->engine().requestPitchAnalysis(source) != quorl::studio::Engine::PitchAnalysisState::ready &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(session->notes().pitchAnalyses().contains(source)) << "collected by the poll only";
    // Test timers move only when told to, which pins the poll's interval to 150 ms: nothing at
    // 149, collected one later.
    timers.advance(149ms);
    EXPECT_FALSE(session->notes().pitchAnalyses().contains(source));
    timers.advance(1ms);
    ASSERT_TRUE(session->notes().pitchAnalyses().contains(source));
    EXPECT_FALSE(session->notes().pitchAnalysisPoll.active());
    EXPECT_TRUE(session->notes().pitchAnalysesPending.empty());
    session->notes().requestPitchAnalysis(source);
    EXPECT_FALSE(session->notes().pitchAnalysisPoll.active()) << "a cached analysis is not asked for again";

    const auto listed = session->notes().pitchNotes(clip(id));
    ASSERT_GE(listed.size(), 3u);
    std::vector<double> centres;
    // Steps last 0.6 s, or 28800 frames. Ignoring notes of 9600 frames or fewer leaves out short
    // fragments the detector may report between them.
    for (const auto& note : listed)
        if (note.end - note.start > 9600) centres.push_back(note.centre);
    ASSERT_EQ(centres.size(), 3u);
    EXPECT_NEAR(centres[0], 57, 0.3);
    EXPECT_NEAR(centres[1], 60, 0.3);
    EXPECT_NEAR(centres[2], 62, 0.3);

    session->notes().requestPitchAnalysis("source-missing");
    EXPECT_FALSE(session->notes().pitchAnalysisPoll.active());
}

} // namespace
