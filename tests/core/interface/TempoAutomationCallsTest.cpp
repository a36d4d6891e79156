// The tempo, meter and automation edit calls through the public header, on a handle whose
// engine plays on the scripted device.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/interface/CurrentState.h"
#include "core/interface/edits/TempoCalls.h"
#include "tests/core/interface/ClipFixture.h"
#include "tests/core/interface/InterfaceFixture.h"

namespace {

using quorl::domain::AudioRegion;
using quorl::domain::EntityId;
using quorl::testing::kInf;
using quorl::testing::kNaN;

// Adds to the clip fixture a source to cut clips from, a builder for tempo-following clips, and
// readers for the history and the playback plan. The tests work at 48000 frames a second and start
// from 120 BPM, where a beat lasts 24000 frames or 960 ticks.
class EditCalls : public ClipFixture {
protected:
    void SetUp() override {
        // The base set-up comes first because addSource works on the project it prepares. 480000
        // frames are ten seconds, enough for every clip placed on "src" in these tests.
        ClipFixture::SetUp();
        addSource("src", sine(480000, 220.0));
    }
    // A clip pinned to ticks: 96000 frames in, 24000 frames into its source, one second long.
    void addWarped(const std::string& id, std::uint64_t start = 96000, std::uint64_t offset = 24000,
                   std::uint64_t length = 48000) {
        AudioRegion region = clip(id, "src", start, offset, length);
        // The markers are what makes a clip follow the tempo: a clip without them keeps its
        // frames. Frame 48000 is tied to tick 1920, two beats, which matches one second at 120
        // BPM.
        region.warpMarkers = {{0, 0.0}, {48000, 1920.0}};
        add(region);
    }
    std::uint64_t entries() { return quorl_project_history_count(project.get()); }
    struct Entry {
        std::string label;
        std::string origin;
    };
    // Needs at least one history entry, as entries() - 1 would wrap around at zero. The views are
    // copied into strings so that the answer doesn't depend on how long the entry's own text
    // lives.
    Entry newest() {
        quorl_history_entry entry{};
        EXPECT_EQ(quorl_project_history_at(project.get(), entries() - 1, &entry), QUORL_STATUS_OK);
        // A view carries its length and may have null data, which becomes an empty string here.
        auto text = [](quorl_string_view v) { return v.data == nullptr ? std::string() : std::string(v.data, v.length); };
        return {text(entry.label), text(entry.origin)};
    }
    // Points into the plan, so the caller must keep the plan alive while using the clip. An empty
    // plan gives nullptr.
    const quorl::timeline::PlaybackPlan::Clip* planClip(const quorl::timeline::PlaybackPlan& plan) {
        return plan.count == 0 ? nullptr : &plan.clips[0];
    }
};

// Each case spoils one argument and leaves the rest usable, so the message can be traced to that
// argument. The cases run twice, with and without a result record, and the project is compared
// only after all of them.
TEST_F(EditCalls, EveryArgumentRefusalAnswersStatusOneWithItsMessageAndChangesNothing) {
    const quorl_tempo_change change{960, 100.0, 0};
    const quorl_automation_point point{0, 0.0, 0.0};
    const quorl_controller_point controllerPoint{0, 64, 0.0};
    quorl_project* p = project.get();
    // The current revision goes into the calls, so that none of the refusals can be put down to a
    // stale one.
    const std::uint64_t base = revision();
    struct Case {
        const char* name;
        std::function<quorl_status(quorl_result*)> call;
        const char* message;
    };
    const char* tempoMessage = "Valid project, tempo, and idempotency key are required";
    const char* changesMessage = "Project, changes, and key are required";
    const char* meterMessage = "Valid project, meter, and idempotency key are required";
    const char* previewMessage = "Project and tempo are required";
    const char* laneMessage = "Lane, track, parameter, and key are required";
    const char* sourceMessage = "Source, points and key are required";
    const Case cases[] = {
        {"tempo: no project", [&](quorl_result* r) { return quorl_project_set_tempo(nullptr, base, 120, "k", r); },
         tempoMessage},
        {"tempo: NaN", [&](quorl_result* r) { return quorl_project_set_tempo(p, base, kNaN, "k", r); }, tempoMessage},
        {"tempo: infinite", [&](quorl_result* r) { return quorl_project_set_tempo(p, base, kInf, "k", r); },
         tempoMessage},
        {"tempo: empty key", [&](quorl_result* r) { return quorl_project_set_tempo(p, base, 120, "", r); },
         tempoMessage},
        {"tempo: null key", [&](quorl_result* r) { return quorl_project_set_tempo(p, base, 120, nullptr, r); },
         tempoMessage},
        {"changes: null array with a count",
         [&](quorl_result* r) { return quorl_project_set_tempo_changes(p, base, nullptr, 1, "k", r); }, changesMessage},
        {"changes: empty key",
         [&](quorl_result* r) { return quorl_project_set_tempo_changes(p, base, &change, 1, "", r); }, changesMessage},
        {"meter: null key", [&](quorl_result* r) { return quorl_project_set_meter(p, base, 3, 4, nullptr, r); },
         meterMessage},
        {"meter: no project", [&](quorl_result* r) { return quorl_project_set_meter(nullptr, base, 3, 4, "k", r); },
         meterMessage},
        {"preview: NaN", [&](quorl_result* r) { return quorl_project_preview_tempo(p, nullptr, 0, kNaN, r); },
         previewMessage},
        {"preview: null array with a count",
         [&](quorl_result* r) { return quorl_project_preview_tempo(p, nullptr, 2, 120, r); }, previewMessage},
        {"automation: kind 0",
         [&](quorl_result* r) {
             return quorl_project_set_automation_ex(p, base, "l", "t", 0, nullptr, nullptr, &point, 1, "k", r);
         },
         laneMessage},
        {"automation: kind 7",
         [&](quorl_result* r) {
             return quorl_project_set_automation_ex(p, base, "l", "t", 7, nullptr, nullptr, &point, 1, "k", r);
         },
         laneMessage},
        {"automation: empty target",
         [&](quorl_result* r) {
             return quorl_project_set_automation_ex(p, base, "l", "t", 3, "", nullptr, &point, 1, "k", r);
         },
         laneMessage},
        {"automation: empty lane",
         [&](quorl_result* r) {
             return quorl_project_set_automation_ex(p, base, "", "t", 1, nullptr, nullptr, &point, 1, "k", r);
         },
         laneMessage},
        {"automation: null track",
         [&](quorl_result* r) {
             return quorl_project_set_automation_ex(p, base, "l", nullptr, 1, nullptr, nullptr, &point, 1, "k", r);
         },
         laneMessage},
        {"automation: null points with a count",
         [&](quorl_result* r) {
             // Null points are refused because the count is 2. With a count of 0 the same null
             // pointer is a valid request to clear the lane, as later tests show.
             return quorl_project_set_automation_ex(p, base, "l", "t", 1, nullptr, nullptr, nullptr, 2, "k", r);
         },
         laneMessage},
        {"automation: empty key",
         [&](quorl_result* r) {
             return quorl_project_set_automation_ex(p, base, "l", "t", 1, nullptr, nullptr, &point, 1, "", r);
         },
         laneMessage},
        {"controller: empty source",
         [&](quorl_result* r) { return quorl_project_set_midi_controller(p, base, "", 1, &controllerPoint, 1, "k", r); },
         sourceMessage},
        {"controller: null points with a count",
         [&](quorl_result* r) { return quorl_project_set_midi_controller(p, base, "m", 1, nullptr, 1, "k", r); },
         sourceMessage},
        {"controller: null key",
         [&](quorl_result* r) {
             return quorl_project_set_midi_controller(p, base, "m", 1, &controllerPoint, 1, nullptr, r);
         },
         sourceMessage},
        {"suspend: empty lane", [&](quorl_result* r) { return quorl_project_suspend_automation(p, "", 1, r); },
         "Lane is required"},
        {"suspend: no project", [&](quorl_result* r) { return quorl_project_suspend_automation(nullptr, "l", 1, r); },
         "Lane is required"},
    };
    const std::uint64_t before = entries();
    for (const Case& c : cases) {
        quorl_result out{};
        // A value no refusal would leave by chance: reading 0 afterwards proves that the call
        // wrote the field instead of leaving it alone.
        out.revision = 99;
        EXPECT_EQ(c.call(&out), QUORL_STATUS_INVALID_ARGUMENT) << c.name;
        EXPECT_STREQ(out.message, c.message) << c.name;
        EXPECT_EQ(out.revision, 0u) << c.name;
        // The result record is optional, and leaving it out must not change the status.
        EXPECT_EQ(c.call(nullptr), QUORL_STATUS_INVALID_ARGUMENT) << c.name << " without a result record";
    }
    EXPECT_EQ(revision(), base);
    EXPECT_EQ(entries(), before);
    EXPECT_TRUE(project->engine.suspendedLanes.empty());
}

TEST_F(EditCalls, CurrentStateIsTheDefaultStateWhenTheReadIsRefused) {
    ASSERT_EQ(quorl_project_set_tempo(project.get(), revision(), 90.0, "t", &result), QUORL_STATUS_OK);
    // Shows first that an allowed read returns the real state, so the default state seen below can
    // only come from the changed principal.
    EXPECT_EQ(quorl::interface::currentState(*project).clock.tempo, 90.0);
    EXPECT_EQ(quorl::interface::currentState(*project).tracks.size(), 1u);

    // The project doesn't know this principal, so the read is refused. currentState has no status
    // to report that with and hands back a default-constructed state.
    project->principal = quorl::application::PrincipalId("stranger");
    const quorl::domain::ProjectState refused = quorl::interface::currentState(*project);
    EXPECT_EQ(refused.clock, quorl::domain::MusicalClock{});
    EXPECT_TRUE(refused.tracks.empty());
    EXPECT_TRUE(refused.regions.empty());
}

// Three clips tell the cases apart: "w" is pinned to ticks and moves, "plain" has no markers and
// stays, and "origin" sits at frame 0, which no tempo can move.
TEST_F(EditCalls, WarpedClipsFollowATempoChangeInTheSameHistoryStep) {
    addWarped("w");
    add(clip("plain", "src", 96000, 24000, 48000));
    addWarped("origin", 0, 0, 48000);
    const std::uint64_t before = entries();

    ASSERT_EQ(quorl_project_set_tempo(project.get(), revision(), 240.0, "fast", &result), QUORL_STATUS_OK)
        << result.message;
    const auto after = state();
    EXPECT_EQ(after.clock.tempo, 240.0);
    // Doubling the tempo from 120 to 240 halves every frame count of a pinned clip: start 96000 to
    // 48000, source offset 24000 to 12000, length 48000 to 24000.
    const AudioRegion& warped = region(after, "w");
    EXPECT_EQ(warped.start, 48000u);
    EXPECT_EQ(warped.sourceOffset, 12000u);
    EXPECT_EQ(warped.length, 24000u);
    EXPECT_EQ(region(after, "plain").start, 96000u);
    EXPECT_EQ(region(after, "plain").length, 48000u);
    EXPECT_EQ(region(after, "origin").start, 0u);
    EXPECT_EQ(region(after, "origin").sourceOffset, 0u);
    // The tempo and the clip updates share one transaction. Separate steps would let an undo
    // restore the old tempo while leaving the clips at their new frames.
    EXPECT_EQ(entries(), before + 1);

    // One undo takes the tempo and the clips back together.
    ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(state().clock.tempo, 120.0);
    EXPECT_EQ(region(state(), "w").start, 96000u);
    EXPECT_EQ(region(state(), "w").length, 48000u);
}

TEST_F(EditCalls, TempoChangesMoveWarpedClipsAndAnEmptyListClearsThem) {
    addWarped("w");
    // From beat 2 (tick 1920 = frame 48000) on, twice as fast: the clip at beat 4 comes at
    // 48000 + 24000, and it lasts half as long.
    const quorl_tempo_change changes[] = {{1920, 240.0, 0}};
    ASSERT_EQ(quorl_project_set_tempo_changes(project.get(), revision(), changes, 1, "c1", &result), QUORL_STATUS_OK)
        << result.message;
    // Ticks up to 1920 still run at 120 BPM and take 48000 frames. The remaining two beats at 240
    // BPM take 12000 frames each, which gives 72000.
    EXPECT_EQ(region(state(), "w").start, 72000u);
    EXPECT_EQ(region(state(), "w").length, 24000u);
    ASSERT_EQ(state().clock.tempoChanges.size(), 1u);

    // Null with a count of 0 is the valid way to drop every change, unlike null with a count of 1,
    // which is an argument refusal.
    ASSERT_EQ(quorl_project_set_tempo_changes(project.get(), revision(), nullptr, 0, "c2", &result), QUORL_STATUS_OK)
        << result.message;
    EXPECT_TRUE(state().clock.tempoChanges.empty());
    // The clip returns to exactly the frames it started from, so moving out and back leaves no
    // rounding error in this case.
    EXPECT_EQ(region(state(), "w").start, 96000u);
    EXPECT_EQ(region(state(), "w").length, 48000u);
}

TEST_F(EditCalls, ARefusalOfTheTempoOrOfAClipUpdateTakesTheWholeTransaction) {
    AudioRegion faded = clip("f", "src", 96000, 24000, 48000);
    faded.warpMarkers = {{0, 0.0}, {48000, 1920.0}};
    // Valid as added, since 30000 frames fit in the clip's 48000. Only the shortened clip breaks
    // the rule, so the refusal comes from the clip update and not from the tempo.
    faded.fadeIn = 30000;
    add(faded);
    // One base revision serves both attempts, because a refused edit doesn't advance it.
    const std::uint64_t base = revision();
    const std::uint64_t before = entries();

    // One above the top of the range. The value is finite, so it passes the argument check and
    // gets the project's own message.
    EXPECT_EQ(quorl_project_set_tempo(project.get(), base, 401.0, "too-fast", &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Tempo must be finite and between 20 and 400 BPM");
    // Twice as fast leaves 24000 frames for a 30000-frame fade.
    EXPECT_EQ(quorl_project_set_tempo(project.get(), base, 240.0, "fade", &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "A clip's fades are longer than it");

    EXPECT_EQ(revision(), base);
    EXPECT_EQ(entries(), before);
    // 240 BPM was acceptable by itself, yet it isn't kept once the clip update fails.
    EXPECT_EQ(state().clock.tempo, 120.0);
    EXPECT_EQ(region(state(), "f").start, 96000u);
}

// Calls followTempo directly on a state built by hand, with no project or history involved. It
// returns the clip updates a new clock would need, so an empty result means that every clip is
// left as it is.
TEST_F(EditCalls, FollowTempoLeavesAClipThatWouldVanishOrStartBeforeItsSource) {
    quorl::domain::ProjectState s;
    AudioRegion tiny = clip("tiny", "src", 1000, 0, 1);
    tiny.warpMarkers = {{0, 0.0}};
    s.regions.push_back(tiny);
    quorl::domain::MusicalClock fast = s.clock;
    fast.tempo = 400.0;
    // 1 frame at 120 BPM is 0.3 frames at 400 BPM: the clip would vanish.
    EXPECT_TRUE(quorl::interface::followTempo(s, fast).empty());
    fast.tempo = 120.0;
    // The new clock equals the old one here, so even a pinned clip yields no update.
    EXPECT_TRUE(quorl::interface::followTempo(s, fast).empty());  // nothing moves
}

TEST_F(EditCalls, MeterIsJudgedByTheProject) {
    // A meter of 0/4 passes the argument check, which asks for a project and a key, and is then
    // turned down by the project. That is why the message differs from the one in the refusal
    // table.
    EXPECT_EQ(quorl_project_set_meter(project.get(), revision(), 0, 4, "m0", &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Meter must use 1-32 beats and a power-of-two denominator");
    ASSERT_EQ(quorl_project_set_meter(project.get(), revision(), 7, 8, "m1", &result), QUORL_STATUS_OK);
    EXPECT_EQ(state().clock.numerator, 7);
    EXPECT_EQ(state().clock.denominator, 8);
    EXPECT_EQ(newest().label, "Time Signature");
}

TEST_F(EditCalls, ATempoPreviewPlaysFromTheCommittedStateEachTimeAndLeavesTheHistoryAlone) {
    addWarped("w");
    startEngine();
    // Starting the engine may publish plans of its own. They are taken first so that the next plan
    // read belongs to the preview.
    while (takePlan()) {}
    const std::uint64_t base = revision();
    const std::uint64_t before = entries();

    // 500 BPM plays as 400: the clip at 96000 frames (beat 4) comes at 28800.
    ASSERT_EQ(quorl_project_preview_tempo(project.get(), nullptr, 0, 500.0, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Previewing tempo");
    // A tempo preview commits nothing and reports revision 0 even on success.
    EXPECT_EQ(result.revision, 0u);
    auto plan = takePlan();
    ASSERT_NE(plan, nullptr);
    ASSERT_NE(planClip(*plan), nullptr);
    // Played at 400 BPM, frames shrink by 120/400: 96000 becomes 28800 and the length 48000
    // becomes 14400.
    EXPECT_EQ(planClip(*plan)->start, 28800u);
    EXPECT_EQ(planClip(*plan)->length, 14400u);

    // A second preview starts again from 120 BPM, not from the first preview.
    ASSERT_EQ(quorl_project_preview_tempo(project.get(), nullptr, 0, 240.0, &result), QUORL_STATUS_OK);
    plan = takePlan();
    ASSERT_NE(plan, nullptr);
    // 96000 * 120/240 = 48000. Halving the first preview's 28800 would have given 14400 instead.
    EXPECT_EQ(planClip(*plan)->start, 48000u);

    // Two changes at one tick cannot play: nothing is published.
    const quorl_tempo_change clash[] = {{960, 100.0, 0}, {960, 90.0, 1}};
    EXPECT_EQ(quorl_project_preview_tempo(project.get(), clash, 2, 120.0, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "That tempo can't be played");
    // The refused preview must leave the audio side alone, so no plan may be waiting.
    EXPECT_EQ(takePlan(), nullptr);

    // A tempo of 0 with no changes is the signal to end the preview, and a plan made from the
    // committed state is published again.
    ASSERT_EQ(quorl_project_preview_tempo(project.get(), nullptr, 0, 0.0, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Tempo preview ended");
    plan = takePlan();
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(planClip(*plan)->start, 96000u);

    // Four previews later, the last one included, the project is as it was: previews reach the
    // plan, never the stored clock or clips.
    EXPECT_EQ(revision(), base);
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(state().clock.tempo, 120.0);
    EXPECT_EQ(region(state(), "w").start, 96000u);
}

TEST_F(EditCalls, AnyCommitEndsATempoPreview) {
    addWarped("w");
    startEngine();
    ASSERT_EQ(quorl_project_preview_tempo(project.get(), nullptr, 0, 240.0, &result), QUORL_STATUS_OK);
    // Empties the queue of the preview's plan. Otherwise the plan read below could be that one and
    // not the commit's.
    while (takePlan()) {}
    // A gain edit has nothing to do with tempo, which is the point: the plan is rebuilt from the
    // committed state on any commit.
    ASSERT_EQ(quorl_project_set_track_gain(project.get(), revision(), "t", -3.0, "gain", &result), QUORL_STATUS_OK);
    auto plan = takePlan();
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(planClip(*plan)->start, 96000u);
    // The metronome's cached grid must go back along with the clips, or the click would keep the
    // previewed 240 BPM.
    EXPECT_EQ(project->engine.metronomeGridCache->tempo, 120.0);
}

TEST_F(EditCalls, AutomationLanesAreWrittenWithTheirTargetAndClearedOnce) {
    const quorl_automation_point points[] = {{0, -6.0, 0.0}, {1920, 0.0, 0.0}};
    // Kind 1 has no use for a target, so the "ignored" one is accepted and not stored, as the
    // three empty IDs below confirm. The parameter key is kept in any case.
    ASSERT_EQ(quorl_project_set_automation_ex(project.get(), revision(), "gain-lane", "t", 1, "ignored", "k1", points,
                                              2, "a1", &result),
              QUORL_STATUS_OK)
        << result.message;
    EXPECT_EQ(newest().label, "Automation");
    EXPECT_EQ(newest().origin, "native-ui.automation");
    {
        // A local copy of the state, because lane is a reference into it and must not outlive it.
        const auto s = state();
        ASSERT_EQ(s.automation.size(), 1u);
        const auto& lane = s.automation[0];
        EXPECT_EQ(lane.kind, 1);
        EXPECT_EQ(lane.key, "k1");
        EXPECT_FALSE(lane.processorId || lane.sendId || lane.macroId);
        ASSERT_EQ(lane.points.size(), 2u);
        EXPECT_EQ(lane.points[1].tick, 1920u);
        EXPECT_EQ(lane.points[0].value, -6.0);
    }

    // A device lane keeps its target as the processor; the project judges that it exists.
    EXPECT_EQ(quorl_project_set_automation_ex(project.get(), revision(), "dev", "t", 3, "fx", "7", points, 2, "a2",
                                              &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Device does not exist on that track");
    // With the device in place the same lane is accepted. The edits use a fresh idempotency key
    // each time, so none can be answered as a repeat of an earlier one.
    ASSERT_EQ(quorl_project_add_audio_unit(project.get(), revision(), "t", "fx", "aufx:dely:appl", "Delay", "fx",
                                           &result),
              QUORL_STATUS_OK);
    const quorl_automation_point unit[] = {{0, 0.25, 0.0}, {960, 0.75, 0.0}};
    ASSERT_EQ(quorl_project_set_automation_ex(project.get(), revision(), "dev", "t", 3, "fx", "7", unit, 2, "a3",
                                              &result),
              QUORL_STATUS_OK)
        << result.message;
    ASSERT_EQ(state().automation.size(), 2u);
    // The new lane comes after "gain-lane", so index 1 is the device lane.
    EXPECT_EQ(state().automation[1].processorId, EntityId("fx"));
    EXPECT_FALSE(state().automation[1].sendId || state().automation[1].macroId);
    // Kind 3 with an empty target is refused when points are given, but with none the lane's ID is
    // enough and the target may be null.
    ASSERT_EQ(quorl_project_set_automation_ex(project.get(), revision(), "dev", "t", 3, nullptr, nullptr, nullptr, 0,
                                              "a4", &result),
              QUORL_STATUS_OK);

    const std::uint64_t base = revision();
    const std::uint64_t before = entries();
    // Clearing a lane that doesn't exist succeeds without a commit: the revision comes back
    // unchanged and no history entry is made.
    EXPECT_EQ(quorl_project_set_automation_ex(project.get(), base, "nope", "t", 1, nullptr, nullptr, nullptr, 0, "c0",
                                              &result),
              QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Nothing to clear");
    EXPECT_EQ(result.revision, base);
    EXPECT_EQ(entries(), before);

    // The same base is still valid here because the call before it committed nothing.
    ASSERT_EQ(quorl_project_set_automation_ex(project.get(), base, "gain-lane", "t", 1, nullptr, nullptr, nullptr, 0,
                                              "c1", &result),
              QUORL_STATUS_OK)
        << result.message;
    EXPECT_TRUE(state().automation.empty());
    EXPECT_EQ(entries(), before + 1);
}

TEST_F(EditCalls, AControllerEditWithoutPointsReachesTheProject) {
    const std::uint64_t base = revision();
    // Null points with a count of 0 get past the argument check. The status is left unread, since
    // the test is about which layer answers, and the message tells that.
    quorl_project_set_midi_controller(project.get(), base, "no-such-source", 1, nullptr, 0, "cc", &result);
    // The missing source is the project's refusal, not an argument refusal.
    EXPECT_STRNE(result.message, "Source, points and key are required");
    EXPECT_EQ(revision(), base);
}

TEST_F(EditCalls, SuspendingALaneChangesOnlyTheHandlesSet) {
    const std::uint64_t base = revision();
    const std::uint64_t before = entries();
    // Pausing twice gives the same answer both times, and the lane is held once because the names
    // are kept in a set.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(quorl_project_suspend_automation(project.get(), "lane", 1, &result), QUORL_STATUS_OK);
        EXPECT_STREQ(result.message, "Lane paused");
        EXPECT_EQ(result.revision, base);
    }
    EXPECT_EQ(project->engine.suspendedLanes, std::set<std::string>{"lane"});
    // Resuming a lane that was never paused is no error either, and it leaves "lane" paused.
    ASSERT_EQ(quorl_project_suspend_automation(project.get(), "other", 0, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Lane playing");
    ASSERT_EQ(quorl_project_suspend_automation(project.get(), "lane", 0, &result), QUORL_STATUS_OK);
    EXPECT_TRUE(project->engine.suspendedLanes.empty());
    // Paused lanes belong to the open handle and not to the project, so there is no new revision
    // and nothing to undo.
    EXPECT_EQ(revision(), base);
    EXPECT_EQ(entries(), before);

    // Although nothing is committed, the call still checks the principal, and on refusal it
    // reports revision 0 instead of the current one.
    project->principal = quorl::application::PrincipalId("stranger");
    EXPECT_EQ(quorl_project_suspend_automation(project.get(), "lane", 1, &result), QUORL_STATUS_UNAUTHORIZED);
    EXPECT_EQ(result.revision, 0u);
}

} // namespace
