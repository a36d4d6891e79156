/*
 * Sends automation points, tempo changes and take flattening through the session and checks what
 * reaches the project state. The pattern is to issue a command, then compare the stored values,
 * the newest label and the number of steps, since a command that changes nothing must not lengthen
 * the history. Finite values out of range are corrected without a notice, while tempos that are
 * not finite are refused with one. Flattening also involves the scripted prompter, whose answers
 * have to be set before the command runs.
 */
#include "tests/studio/model/session/CommandFixture.h"

#include <QSignalSpy>

#include <cmath>

using namespace quorl::studio;

class AutomationCommands : public CommandFixture {
protected:
    // Returns a copy, so a result stays valid after later commands. A missing lane and a lane
    // without points both give an empty list; look up the lane itself where the difference
    // matters.
    std::vector<AutomationPoint> pointsOf(const std::string& trackID, const AutomationParameter& parameter) const {
        const AutomationLane* lane = session->state().automationLane(trackID, parameter);
        return lane != nullptr ? lane->points : std::vector<AutomationPoint>{};
    }
    // A recorded MIDI take on the track: one more take lane.
    bool addTake(const std::string& trackID, const std::string& id) {
        // Takes made here share start 0 and length 1920, so they lie on top of each other and land
        // in separate lanes. The source id is built from the clip id to keep two takes from
        // colliding.
        return session->commit("Record", "ui", [&](std::uint64_t base) {
            return session->engine().createMidiClip(trackID, id, "source-" + id, 0, 1920,
                                                    {NoteWrite{"n", 60, 100, 0, 240, std::nullopt}}, {}, base);
        });
    }
};

// Points arrive out of order with two at tick 480. They are stored by tick, and of two at the same
// tick the one given last wins, curve included: 0.9 with curve 0.3 replaces 0.2 with curve 0.
TEST_F(AutomationCommands, PointsAreSortedDeduplicatedAndWrittenToTheLane) {
    const std::string t = track();
    session->automation().setAutomation(t, AutomationParameter::pan(), {{480, 0.2, 0}, {0, 0.5, 0}, {480, 0.9, 0.3}},
                                        "Automation");
    EXPECT_EQ(newest().label, "Automation");
    EXPECT_EQ(newest().origin, "ui");
    const AutomationLane* lane = session->state().automationLane(t, AutomationParameter::pan());
    ASSERT_NE(lane, nullptr);
    // A new lane's id is built from the owner and the parameter, so it can be foretold here.
    EXPECT_EQ(lane->id, "lane-" + t + "-pan");
    EXPECT_EQ(lane->points, (std::vector<AutomationPoint>{{0, 0.5, 0}, {480, 0.9, 0.3}}));

    // The same points, curves and all, make no step; one curve changed makes one.
    const std::size_t after = steps();
    session->automation().setAutomation(t, AutomationParameter::pan(), {{0, 0.5, 0}, {480, 0.9, 0.3}}, "Automation");
    EXPECT_EQ(steps(), after);
    // Only the first point's curve differs, from 0 to 0.1. That is enough for a step, and the
    // caller's label is used.
    session->automation().setAutomation(t, AutomationParameter::pan(), {{0, 0.5, 0.1}, {480, 0.9, 0.3}},
                                        "Reset Automation Point");
    EXPECT_EQ(newest().label, "Reset Automation Point");
    EXPECT_EQ(steps(), after + 1);

    // A tick before the song's start becomes 0, where a later point at 0 replaces it.
    session->automation().setAutomation(t, AutomationParameter::pan(), {{-100, -0.5, 0}, {0, 0.25, 0}, {960, 0, 0}},
                                        "Automation");
    EXPECT_EQ(pointsOf(t, AutomationParameter::pan()), (std::vector<AutomationPoint>{{0, 0.25, 0}, {960, 0, 0}}));
    // With no later point at 0 to replace it, the moved point keeps its own value.
    session->automation().setAutomation(t, AutomationParameter::pan(), {{-100, -0.5, 0}}, "Automation");
    EXPECT_EQ(pointsOf(t, AutomationParameter::pan()), (std::vector<AutomationPoint>{{0, -0.5, 0}}));
    // Sorting, dropping duplicates and moving a point to 0 happen without telling the user.
    EXPECT_FALSE(session->notice());
}

// The first word of `what` selects the parameter under test; the rest only describes the case in
// failure messages.
struct ClampCase {
    const char* what;
    double value;
    double stored;
};
class AutomationClamp : public AutomationCommands, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(AutomationClamp, ValuesAreHeldToTheParametersRange) {
    const auto [what, value, stored] = GetParam();
    const std::string t = track(NewTrack::instrument);
    // Needed by the cutoff cases, whose parameter belongs to a device that must exist on the
    // track. The other cases simply ignore it.
    ASSERT_TRUE(addSampler(t, "sampler"));
    const std::string kind(what);
    // Chosen by prefix, with the master as the fallback: a new case whose name starts with none of
    // the three words is run against the master.
    const AutomationParameter parameter = kind.starts_with("gain")     ? AutomationParameter::gain()
                                          : kind.starts_with("pan")    ? AutomationParameter::pan()
                                          : kind.starts_with("cutoff") ? AutomationParameter::device("sampler", "cutoff")
                                                                       : AutomationParameter::master();
    // The master's lane is filed under the master's own id, not under the track.
    const std::string owner = kind.starts_with("master") ? std::string(masterID) : t;
    session->automation().setAutomation(owner, parameter, {{0, value, 0}}, "Automation");
    // Stops here on failure, because front() on an empty list is undefined.
    ASSERT_EQ(pointsOf(owner, parameter).size(), 1u) << what << ": " << noticeText();
    EXPECT_EQ(pointsOf(owner, parameter).front().value, stored) << what;
}

// Gain is held to -144..6, pan to -1..1, cutoff to 20..20000, and the master has 6 at the top. A
// value that is not a number takes the lower bound, so gain becomes -144 and pan -1, while
// positive infinity takes the upper one.
INSTANTIATE_TEST_SUITE_P(Ranges, AutomationClamp,
                         ::testing::Values(ClampCase{"gain above", 12, 6}, ClampCase{"gain below", -200, -144},
                                           ClampCase{"gain no number", std::nan(""), -144},
                                           ClampCase{"pan above", 3, 1}, ClampCase{"pan no number", std::nan(""), -1},
                                           ClampCase{"cutoff below", 5, 20},
                                           ClampCase{"cutoff above", 1e9, 20000},
                                           ClampCase{"master above", INFINITY, 6}));

TEST_F(AutomationCommands, ClearingIsLabelledSoWhateverTheCallerSays) {
    const std::string t = track();
    session->automation().setAutomation(t, AutomationParameter::gain(), {{0, -3, 0}}, "Automation");
    // An empty list means clear. The label passed in is replaced, so the history reads the same
    // whichever command removed the last point.
    session->automation().setAutomation(t, AutomationParameter::gain(), {}, "Delete Automation Point");
    EXPECT_EQ(newest().label, "Clear Automation");
    EXPECT_TRUE(pointsOf(t, AutomationParameter::gain()).empty());
    // A lane with no points yet is cleared all the same: the engine finds nothing to record.
    session->automation().setAutomation(t, AutomationParameter::pan(), {}, "Automation");
    // Clearing what was already empty counts as success, not as a refusal.
    EXPECT_FALSE(session->notice());
}

TEST_F(AutomationCommands, AnExistingLaneKeepsItsId) {
    const std::string t = track();
    ASSERT_TRUE(session->commit("Lane", "ui", [&](std::uint64_t base) {
        // Creates the lane directly on the engine under an id the session would not have chosen,
        // since its own pattern starts with "lane-" and the track id.
        return session->engine().setAutomation("my-lane", t, AutomationParameter::gain(), {{0, -1, 0}}, base);
    }));
    session->automation().setAutomation(t, AutomationParameter::gain(), {{0, -2, 0}}, "Automation");
    const AutomationLane* lane = session->state().automationLane(t, AutomationParameter::gain());
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->id, "my-lane");
    EXPECT_EQ(lane->points, (std::vector<AutomationPoint>{{0, -2, 0}}));
    // One lane in total: the command reused the existing one instead of adding a second for the
    // same track and parameter.
    EXPECT_EQ(session->state().automation.notes().size(), 1u);
}

// `given` goes to setTempo, `set` is what the clock must report afterwards.
struct TempoCase {
    double given;
    double set;
};
class SongTempo : public AutomationCommands, public ::testing::WithParamInterface<TempoCase> {};

TEST_P(SongTempo, RoundsToHundredthsWithinTheLimits) {
    const auto [given, set] = GetParam();
    const std::size_t before = steps();
    session->transport().setTempo(given);
    EXPECT_EQ(session->state().clock.tempo(), set);
    // A new session runs at 120 BPM, so an input that rounds to 120, such as 120.004 or 119.995,
    // changes nothing and must not add a step.
    if (set == 120.0) {
        EXPECT_EQ(steps(), before);
    } else {
        EXPECT_EQ(newest().label, "Tempo");
    }
    EXPECT_FALSE(session->notice());
}

// Halves round up: 87.125 becomes 87.13. Finite values outside the limits are moved to the nearest
// one, so 12 and -5 give 20 and 1000 gives 400.
INSTANTIATE_TEST_SUITE_P(Tempos, SongTempo,
                         ::testing::Values(TempoCase{120.004, 120}, TempoCase{120.005, 120.01},
                                           TempoCase{119.995, 120}, TempoCase{87.125, 87.13}, TempoCase{12, 20},
                                           TempoCase{1000, 400}, TempoCase{-5, 20}));

// Infinity is refused here and not moved to 400, unlike a large finite tempo or an infinite
// automation value.
TEST_F(AutomationCommands, TemposThatAreNoNumberAreRefused) {
    const std::size_t before = steps();
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        session->setNotice(std::nullopt);
        session->transport().setTempo(bad);
        EXPECT_EQ(noticeText(), "Tempo must be finite and between 20 and 400 BPM");
        // Cleared again between the two commands, so each has to raise the message by itself.
        session->setNotice(std::nullopt);
        session->transport().addTempoChange(960, bad);
        EXPECT_EQ(noticeText(), "Tempo must be finite and between 20 and 400 BPM");
    }
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(session->state().clock.tempo(), 120);
}

TEST_F(AutomationCommands, TempoChangesReplaceTheOneAtTheirTickAndKeepItsRamp) {
    // A change at tick 0 sets the song's base tempo: it is rounded to hundredths, and the list of
    // changes stays empty.
    session->transport().addTempoChange(0, 120.456);
    EXPECT_EQ(newest().label, "Tempo");
    EXPECT_EQ(session->state().clock.tempo(), 120.46);
    EXPECT_TRUE(session->state().clock.tempoChanges().empty());

    session->transport().addTempoChange(1920, 100, true);
    EXPECT_EQ(newest().label, "Tempo Ramp");
    // Added after the change at 1920 but listed before it, because changes are kept in tick order.
    // Away from tick 0 the value is stored unrounded, 120.456 and not 120.46.
    session->transport().addTempoChange(960, 120.456);
    EXPECT_EQ(newest().label, "Tempo Change");
    EXPECT_EQ(session->state().clock.tempoChanges(),
              (std::vector<TempoChange>{{960, 120.456, false}, {1920, 100, true}}));

    session->transport().addTempoChange(1920, 90); // no ramp given: the change there keeps its own
    EXPECT_EQ(newest().label, "Tempo Change");
    EXPECT_EQ(session->state().clock.tempoChanges().back(), (TempoChange{1920, 90, true}));
    // Giving the ramp explicitly overrides the one already there, and 500 is held to 400.
    session->transport().addTempoChange(1920, 500, false);
    EXPECT_EQ(session->state().clock.tempoChanges().back(), (TempoChange{1920, 400, false}));

    const std::size_t after = steps();
    session->transport().addTempoChange(1920, 400, false);
    // A negative tick counts as 0, where the base tempo is already 120.46. Neither this call nor
    // the one before it adds a step.
    session->transport().addTempoChange(-10, 120.46);
    EXPECT_EQ(steps(), after);
    EXPECT_FALSE(session->notice());
}

TEST_F(AutomationCommands, FlatteningAsksFirstAndHidesTheTakeLanes) {
    const std::string t = track(NewTrack::instrument);
    ASSERT_TRUE(addTake(t, "take-1")) << noticeText();
    ASSERT_TRUE(addTake(t, "take-2")) << noticeText();
    ASSERT_EQ(session->state().takeLanes(t).size(), 2u);
    // The unrelated id "other" shows that flattening hides the lanes of its own track and leaves
    // the rest visible.
    session->setVisibleTakes({t, "other"});

    // The number is the index of the button the prompter will press: 1 cancels, 0 confirms.
    // Cancelling must leave the history and the visible lanes untouched.
    prompter.choices = {1}; // Cancel
    const std::size_t before = steps();
    session->transport().flattenTakes(t, true);
    EXPECT_EQ(prompter.asked, (std::vector<std::string>{"Flatten 2 takes?"}));
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(session->visibleTakes(), (std::set<std::string>{t, "other"}));

    prompter.choices = {0};
    session->transport().flattenTakes(t, true);
    EXPECT_EQ(newest().label, "Flatten Takes");
    EXPECT_TRUE(session->state().takeLanes(t).empty());
    EXPECT_EQ(session->visibleTakes(), (std::set<std::string>{"other"}));
    EXPECT_FALSE(session->notice());
}

TEST_F(AutomationCommands, FlatteningWithoutAQuestionOrATrack) {
    // No take lanes: the question counts none, and the engine decides.
    const std::string t = track(NewTrack::instrument);
    prompter.choices = {0};
    session->transport().flattenTakes(t, true);
    EXPECT_EQ(prompter.asked, (std::vector<std::string>{"Flatten 0 takes?"}));

    // With confirmations turned off nothing is asked.
    preferences->set("pref.confirmDeletions", false);
    ASSERT_TRUE(addTake(t, "take-1"));
    ASSERT_TRUE(addTake(t, "take-2"));
    // Asks for confirmation, but the preference wins: the count below is still 1, from the
    // question asked earlier.
    session->transport().flattenTakes(t, true);
    EXPECT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(newest().label, "Flatten Takes");
    EXPECT_TRUE(session->state().takeLanes(t).empty());

    // A refused flatten still hides the lanes.
    session->setVisibleTakes({"missing"});
    // Passing false skips the question, so the unknown track goes straight to the command and is
    // refused with a warning.
    session->transport().flattenTakes("missing", false);
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_TRUE(session->visibleTakes().empty());
}
