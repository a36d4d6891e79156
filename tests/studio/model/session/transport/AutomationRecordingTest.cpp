/*
 * Checks how moving a control during playback is recorded into an automation lane. The first move
 * opens a pass, which is kept under its owner and parameter and suspends the lane in the engine so
 * that the old curve does not play against the hand. Further moves add points to the pass without
 * touching the document. Release or stop, depending on the mode, merges the points into the lane
 * as one undo step and lets the engine play it again. Positions are set by seeking, so the
 * expected ticks are exact.
 */
#include "tests/studio/model/session/editing/EditingFixture.h"

#include <chrono>

using namespace quorl::studio;
using namespace std::chrono_literals;

// Passes driven by the playing flag and seeks on a scripted engine: positions are exact.
class AutomationRecording : public EditingFixture {
protected:
    // The track that moveAt() and lane() use when a test names no owner.
    std::string audio;
    void SetUp() override {
        // The base builds the session first; track() needs it.
        EditingFixture::SetUp();
        audio = track(NewTrack::audio);
    }
    void playFrom(std::int64_t tick) {
        // seek() takes samples, and perTick converts the tick to them.
        session->transport().seek(tick * perTick);
        session->transport().startPlayback();
        play();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(session->transportClock().isPlaying());
    }
    // Moves the playhead to `tick` (a jump while playing) and moves the control there.
    bool moveAt(std::int64_t tick, const AutomationParameter& parameter, double value, std::string owner = "") {
        // The seek must come first, because the pass stamps the move with the tick where the
        // playhead stands. The result tells whether the move was recorded.
        session->transport().seek(tick * perTick);
        return session->automation().automationChanged(owner.empty() ? audio : owner, parameter, value);
    }
    std::vector<AutomationPoint> lane(const AutomationParameter& parameter, std::string owner = "") const {
        // A missing lane and an empty one both come back as no points. The points are copied, so
        // they stay valid when the document changes.
        const AutomationLane* found = session->state().automationLane(owner.empty() ? audio : owner, parameter);
        return found != nullptr ? found->points : std::vector<AutomationPoint>{};
    }
    bool suspended(const std::string& laneID) const { return handle()->engine.suspendedLanes.contains(laneID); }
    // Builds the ID that a lane will get once it exists, so that a test can see it suspended
    // before the document has such a lane.
    std::string newLaneID(const AutomationParameter& parameter) const {
        return "lane-" + audio + "-" + parameter.rawValue();
    }
};

TEST_F(AutomationRecording, NothingIsRecordedInReadModeOrWhileStopped) {
    const auto gain = AutomationParameter::gain();
    playFrom(0);
    // No mode has been set yet, so this is the read mode a session starts with: playing alone is
    // not enough to record.
    EXPECT_FALSE(session->automation().isRecordingAutomation());
    EXPECT_FALSE(moveAt(100, gain, -6));
    session->transport().stopPlayback();
    session->automation().setAutomationMode(AutomationMode::touch);
    EXPECT_FALSE(session->automation().isRecordingAutomation());
    // Now the mode would allow recording but the transport is stopped. With no pass open, the
    // release has nothing to finish and returns false too.
    EXPECT_FALSE(session->automation().automationChanged(audio, gain, -6));
    EXPECT_FALSE(session->automation().automationReleased(audio, gain));
    EXPECT_TRUE(session->automationPasses().empty());
    EXPECT_TRUE(handle()->engine.suspendedLanes.empty());
}

TEST_F(AutomationRecording, TouchThinsMovesAndReplacesTheOldPointsItCovers) {
    const auto gain = AutomationParameter::gain();
    session->automation().setAutomation(audio, gain, {{0, -10, 0}, {1200, -20, 0}, {3000, -30, 0}}, "Draw");
    // A copy, since the commit replaces the lane and the hold values below are worked out from the
    // old curve.
    const AutomationLane old = *session->state().automationLane(audio, gain);
    session->automation().setAutomationMode(AutomationMode::touch);
    playFrom(0);
    const std::size_t before = steps();
    EXPECT_TRUE(moveAt(1000, gain, -6));
    EXPECT_TRUE(suspended(old.id));
    EXPECT_TRUE(moveAt(1030, gain, -3));
    EXPECT_TRUE(moveAt(1100, gain, 0));
    const AutomationPass& pass = session->automationPasses().at(audio + "|gain");
    EXPECT_EQ(pass.startTick, 1000);
    // The move at 1030 is only 30 ticks after the one at 1000, so it moves that point instead of
    // adding one; 1100 is 70 ticks on and gets its own. The start stays at 1000, where the control
    // was first touched.
    EXPECT_EQ(pass.points, (std::vector<AutomationPoint>{{1030, -3, 0}, {1100, 0, 0}}));
    EXPECT_EQ(steps(), before) << "a drag makes no step";

    // Releasing at 1500 makes the pass cover 1000 to 1500. The old point at 1200 lies inside and
    // goes, while those at 0 and 3000 stay.
    session->transport().seek(1500 * perTick);
    EXPECT_TRUE(session->automation().automationReleased(audio, gain));
    EXPECT_TRUE(session->automationPasses().empty());
    EXPECT_FALSE(suspended(old.id));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(newest().label, "Record Automation");
    // Held before at 999 and after at 1501 with the old curve's values; no end point in touch.
    EXPECT_EQ(lane(gain), (std::vector<AutomationPoint>{{0, -10, 0},
                                                        {999, *old.valueAtTick(999), 0},
                                                        {1030, -3, 0},
                                                        {1100, 0, 0},
                                                        {1501, *old.valueAtTick(1501), 0},
                                                        {3000, -30, 0}}));
    // Recording also brings up the lane on a track that showed none.
    EXPECT_EQ(session->visibleAutomation().at(audio), gain);
}

TEST_F(AutomationRecording, WriteReachesBackToThePlayStartAndHoldsToTheStop) {
    const auto pan = AutomationParameter::pan();
    session->automation().setAutomationMode(AutomationMode::write);
    playFrom(0);
    play(195); // about 4000 ticks in
    // Read from the clock instead of assumed, because running the engine gives only an approximate
    // position. It is the tick the next move will be stamped with.
    const std::int64_t at = session->state().clock.ticksForSamples(session->transportClock().position());
    ASSERT_GT(at, 3900);
    EXPECT_TRUE(session->automation().automationChanged(audio, pan, 0.5));
    // The lane is not in the document yet; the engine is told the ID it will have.
    EXPECT_TRUE(suspended(newLaneID(pan)));
    const AutomationPass& pass = session->automationPasses().at(audio + "|pan");
    EXPECT_EQ(pass.startTick, 0);
    // In write mode the first move also fills the stretch since playback began, so its value
    // stands at tick 0 as well as at the move.
    EXPECT_EQ(pass.points, (std::vector<AutomationPoint>{{0, 0.5, 0}, {at, 0.5, 0}}));
    // Let go while playing: the pass goes on.
    EXPECT_TRUE(session->automation().automationReleased(audio, pan));
    EXPECT_FALSE(session->automationPasses().at(audio + "|pan").touching);
    // The stop at 6000 ends the pass and repeats the last value there, which gives the third
    // point.
    session->transport().seek(6000 * perTick);
    session->transport().stopPlayback();
    EXPECT_TRUE(session->automationPasses().empty());
    EXPECT_FALSE(suspended(newLaneID(pan)));
    // A new lane from tick 0: no hold point before it.
    EXPECT_EQ(lane(pan), (std::vector<AutomationPoint>{{0, 0.5, 0}, {at, 0.5, 0}, {6000, 0.5, 0}}));
}

TEST_F(AutomationRecording, LatchKeepsThePassUntilStopAndANewLaneHoldsTheCurrentValue) {
    const auto gain = AutomationParameter::gain();
    // Gives the track a value of its own. With no old curve to read, the hold point just before
    // the pass, at 1999, takes this -4.
    session->tracks().setGain(audio, -4);
    session->automation().setAutomationMode(AutomationMode::latch);
    playFrom(0);
    EXPECT_TRUE(moveAt(2000, gain, -12));
    EXPECT_TRUE(session->automation().automationReleased(audio, gain));
    ASSERT_EQ(session->automationPasses().size(), 1u);
    // Taken up again by the same pass.
    EXPECT_TRUE(moveAt(4000, gain, -8));
    EXPECT_TRUE(session->automationPasses().at(audio + "|gain").touching);
    session->transport().seek(9000 * perTick);
    // Counted after both grabs and before the stop, so the single new step holds the whole pass.
    const std::size_t before = steps();
    session->transport().stopPlayback();
    EXPECT_EQ(steps(), before + 1);
    // The last value is held to where the transport stopped, so -8 appears again at 9000.
    EXPECT_EQ(lane(gain),
              (std::vector<AutomationPoint>{{1999, -4, 0}, {2000, -12, 0}, {4000, -8, 0}, {9000, -8, 0}}));
}

TEST_F(AutomationRecording, ReleaseWhileStoppedFinishesALatchPass) {
    const auto gain = AutomationParameter::gain();
    session->automation().setAutomationMode(AutomationMode::latch);
    playFrom(0);
    EXPECT_TRUE(moveAt(0, gain, -3));
    // Stopped behind the session's back (as an engine stop would): the release ends the pass.
    session->transportClock().setPlaying(false);
    EXPECT_TRUE(session->automation().automationReleased(audio, gain));
    EXPECT_TRUE(session->automationPasses().empty());
    // The pass begins at tick 0, so there is no room for a hold point before it, and the playhead
    // has not moved, so the end falls on the same point.
    EXPECT_EQ(lane(gain), (std::vector<AutomationPoint>{{0, -3, 0}}));
}

TEST_F(AutomationRecording, ALoopJumpBackOnlyChangesTheLastPointUntilThePlayheadIsPastIt) {
    const auto gain = AutomationParameter::gain();
    session->automation().setAutomationMode(AutomationMode::touch);
    playFrom(0);
    moveAt(1000, gain, -1);
    moveAt(2000, gain, -2);
    moveAt(500, gain, -3); // the loop jumped back
    moveAt(540, gain, -4);
    moveAt(2059, gain, -5); // 59 ticks past: still the same point
    // 500 and 540 lie behind the last point at 2000, so they change only its value, to -3 and then
    // -4. 2059 is ahead but within the thinning distance, so the point itself moves there with -5.
    EXPECT_EQ(session->automationPasses().at(audio + "|gain").points,
              (std::vector<AutomationPoint>{{1000, -1, 0}, {2059, -5, 0}}));
    // The distance is counted from where the point now lies: 2120 is 61 ticks past 2059, enough
    // for a new point.
    moveAt(2120, gain, -6);
    EXPECT_EQ(session->automationPasses().at(audio + "|gain").points,
              (std::vector<AutomationPoint>{{1000, -1, 0}, {2059, -5, 0}, {2120, -6, 0}}));
}

TEST_F(AutomationRecording, TwoControlsAtOnceMakeTwoStepsAndTheMasterShowsNoLane) {
    const auto gain = AutomationParameter::gain();
    const auto pan = AutomationParameter::pan();
    const std::string other = track(NewTrack::audio);
    session->automation().toggleAutomation(other);
    session->automation().toggleAutomation(other); // hidden again
    auto shown = session->visibleAutomation();
    // The second track gets a shown lane for a different parameter than the one about to be
    // recorded, to see whether recording replaces it.
    shown[other] = pan;
    session->setVisibleAutomation(shown);
    session->automation().setAutomationMode(AutomationMode::latch);
    playFrom(0);
    // Taken before the clock moves on by a second, so the time of the last change must be later
    // than this.
    const auto clockBefore = timers.wall();
    timers.advance(1s);
    EXPECT_TRUE(moveAt(100, gain, -6));
    EXPECT_TRUE(moveAt(200, gain, -6, other));
    // The master is not a track and needs its own owner ID; the helper's default would record on
    // the audio track.
    EXPECT_TRUE(moveAt(300, AutomationParameter::master(), -2, std::string(masterID)));
    EXPECT_EQ(session->automationPasses().size(), 3u);
    EXPECT_GT(session->automationPasses().at(audio + "|gain").lastChange, clockBefore);
    const std::size_t before = steps();
    session->transport().seek(1000 * perTick);
    session->transport().stopPlayback();
    // One stop finishes all three passes, and each makes its own step.
    EXPECT_EQ(steps(), before + 3);
    EXPECT_EQ(labels().back(), "Record Automation");
    EXPECT_EQ(session->visibleAutomation().at(audio), gain);
    EXPECT_EQ(session->visibleAutomation().at(other), pan) << "a shown lane is kept";
    // The master's points are recorded all the same, as the next check shows; only the entry for a
    // visible lane is left out.
    EXPECT_FALSE(session->visibleAutomation().contains(std::string(masterID)));
    EXPECT_FALSE(lane(AutomationParameter::master(), std::string(masterID)).empty());
    EXPECT_TRUE(handle()->engine.suspendedLanes.empty());
}

TEST_F(AutomationRecording, ControlsHandTheirReleaseToThePass) {
    const auto gain = AutomationParameter::gain();
    session->automation().setAutomationMode(AutomationMode::touch);
    playFrom(0);
    moveAt(400, gain, -9);
    session->transport().seek(800 * perTick);
    const std::size_t before = steps();
    session->tracks().setGain(audio, -9); // the fader's release: the pass owns it
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(newest().label, "Record Automation");
    // The track's own gain stays as it was. The -9 went into the lane, so the release did not add
    // a gain change beside the recording.
    EXPECT_DOUBLE_EQ(session->state().track(audio)->gainDB, 0.0);
}

TEST_F(AutomationRecording, TheModeIsStoredOnEveryAssignmentAndReadBack) {
    // Puts a foreign text into the store behind the session's back. Setting read, the mode already
    // in force, must still overwrite it, so the assignment may not be skipped as unchanged.
    preferences->set("automationMode", std::string("bogus"));
    session->automation().setAutomationMode(AutomationMode::read);
    EXPECT_EQ(preferences->text("automationMode"), "read");
    session->automation().setAutomationMode(AutomationMode::latch);
    // Builds a new session on the same preferences, which is how the stored mode is read back.
    make();
    EXPECT_EQ(session->automation().automationMode(), AutomationMode::latch);
    preferences->set("automationMode", std::string("bogus"));
    make();
    // A text that names no mode reads as read, the mode that records nothing.
    EXPECT_EQ(session->automation().automationMode(), AutomationMode::read);
    EXPECT_EQ(allAutomationModes().size(), 4u);
    EXPECT_EQ(title(AutomationMode::write), "Write");
    EXPECT_EQ(helpText(AutomationMode::touch), "Moving a control while playing records it until you let go");
}

TEST_F(AutomationRecording, APassLeftOpenWhenTheDocumentChangesIsDropped) {
    const auto gain = AutomationParameter::gain();
    session->automation().setAutomationMode(AutomationMode::touch);
    playFrom(0);
    EXPECT_TRUE(moveAt(400, gain, -9));
    // The clock is stopped directly, so stopPlayback() never gets to finish the pass and it is
    // still open when the engine is replaced.
    session->transportClock().setPlaying(false); // the engine stopped by itself
    auto next = Engine::init(timers);
    ASSERT_TRUE(next);
    session->replaceEngine(std::move(next.value()), std::nullopt);
    // The pass belongs to the document that is going away, so it is dropped, not written into the
    // next one.
    EXPECT_TRUE(session->automationPasses().empty());
    const std::size_t before = steps();
    // A release that arrives late finds no pass: it returns false and makes no step.
    EXPECT_FALSE(session->automation().automationReleased(audio, gain));
    EXPECT_EQ(steps(), before);
}
