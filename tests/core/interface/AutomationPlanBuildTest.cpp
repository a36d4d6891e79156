/*
 * Builds automation plans from a small project of two tracks, a send, a plug-in effect and a
 * sampler, and checks which lanes become envelopes and what each is bound to. Tests store lanes
 * through edits, then build() combines a snapshot with the engine's own state, such as suspended
 * lanes and frozen tracks. Points made by the lane helper lie at tick 0 and one quarter later, so
 * their envelopes must end at frame 24000. A lane that cannot be bound is dropped while the rest
 * are still built, so the tests count envelopes as well as read them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/plans/AutomationPlanBuild.h"
#include "core/engine/plans/InsertPlanBuild.h"
#include "tests/core/interface/PlanFixture.h"

namespace {

using quorl::audio::AutomationBreakpoint;
using quorl::audio::AutomationPlan;
using quorl::domain::AutomationLane;
using quorl::domain::EntityId;
using quorl::testing::FixedProcessor;
using Role = quorl::instrument::PluginProcessor::Role;

// 960 ticks are a quarter note: half a second, 24000 frames, at the default 120 BPM.
constexpr std::uint64_t kQuarter = 960;
constexpr std::uint64_t kQuarterFrames = 24000;

class AutomationPlanBuild : public quorl::testing::PlanFixture {
protected:
    // The tracks come first because the send, the effect and the sampler refer to them by id.
    void SetUp() override {
        addTrack("a");
        addTrack("bus", 3);
        send("send", "a", "bus");
        fx = effect("fx", "a");
        quorl::domain::ProcessorInstance sampler;
        sampler.id = EntityId("sampler");
        sampler.trackId = EntityId("a");
        sampler.kind = quorl::domain::kProcessorKindSampler;
        sampler.name = "Sampler";
        edit(quorl::domain::AddProcessor{sampler});
    }

    // A lane from `from` at tick 0 to `to` one quarter later.
    void lane(const std::string& id, const std::string& track, std::uint8_t kind, double from, double to,
              std::optional<std::string> target = std::nullopt, std::string key = {}) {
        // This local hides the method of the same name. Below, only the id field that fits the
        // kind is filled; a target given with another kind is ignored.
        AutomationLane lane;
        lane.id = EntityId(id);
        lane.trackId = EntityId(track);
        lane.kind = kind;
        lane.key = std::move(key);
        if (target && kind == quorl::domain::kLaneDeviceParameter) lane.processorId = EntityId(*target);
        if (target && kind == quorl::domain::kLaneSendLevel) lane.sendId = EntityId(*target);
        if (target && kind == quorl::domain::kLaneMacroValue) lane.macroId = EntityId(*target);
        // A point is tick, value and curve. The 0.5 sits on the second point, where expectPoints
        // looks for it.
        lane.points = {{0, from, 0.0}, {kQuarter, to, 0.5}};
        edit(quorl::domain::SetAutomationLane{lane});
    }

    // Takes a new snapshot on each call, so edits and engine changes made since the last plan are
    // seen.
    std::unique_ptr<AutomationPlan> build() { return quorl::engine::buildAutomationPlan(project->engine, snapshot()); }

    // Kept so that tests can check by address that an envelope reached this very processor.
    FixedProcessor* fx = nullptr;
};

void expectPoints(const AutomationPlan::Envelope& e, double from, double to) {
    // ASSERT leaves only this helper, which keeps the indexing below in range; the calling test
    // goes on.
    ASSERT_EQ(e.points.size(), 2u);
    EXPECT_EQ(e.points[0].frame, 0u);
    EXPECT_DOUBLE_EQ(e.points[0].value, from);
    EXPECT_EQ(e.points[1].frame, kQuarterFrames);
    EXPECT_DOUBLE_EQ(e.points[1].value, to);
    EXPECT_DOUBLE_EQ(e.points[1].curve, 0.5);
}

TEST_F(AutomationPlanBuild, BindsEveryLaneKindInLaneOrderInFrames) {
    using namespace quorl::domain;
    lane("gain", "a", kLaneTrackGain, 0.0, -12.0);
    lane("pan", "a", kLaneTrackPan, -1.0, 1.0);
    // A plug-in lane's key is the parameter number as text; the sampler's lane below uses a name
    // instead.
    lane("device", "a", kLaneDeviceParameter, 0.0, 1.0, "fx", "7");
    lane("cutoff", "a", kLaneDeviceParameter, 200.0, 2000.0, "sampler", "cutoff");
    lane("send-level", "a", kLaneSendLevel, -6.0, 0.0, "send");
    lane("master", kMasterTrackId, kLaneMasterVolume, 0.0, -3.0);

    const auto plan = build();
    ASSERT_EQ(plan->envelopes.size(), 6u);
    const auto& e = plan->envelopes;
    EXPECT_EQ(e[0].kind, AutomationPlan::kTrackGain);
    EXPECT_EQ(e[0].target, target("a"));
    expectPoints(e[0], 0.0, -12.0);
    EXPECT_EQ(e[1].kind, AutomationPlan::kTrackPan);
    EXPECT_EQ(e[1].target, target("a"));
    EXPECT_EQ(e[2].kind, AutomationPlan::kPluginParameter);
    // A plug-in envelope is bound by its processor pointer and leaves the target at 0. The
    // sampler's is the other way round: its track is the target and its processor is null.
    EXPECT_EQ(e[2].processor, fx);
    EXPECT_EQ(e[2].parameter, 7u);
    EXPECT_EQ(e[2].target, 0u);
    EXPECT_EQ(e[3].kind, AutomationPlan::kSamplerParameter);
    EXPECT_EQ(e[3].target, target("a"));
    EXPECT_EQ(e[3].parameter, 0u);
    EXPECT_EQ(e[4].kind, AutomationPlan::kSendGain);
    EXPECT_EQ(e[3].processor, nullptr);
    EXPECT_EQ(e[5].kind, AutomationPlan::kMasterGain);
    expectPoints(e[5], 0.0, -3.0);

    // The send got its number from the automation; the insert plan uses the same one.
    const auto inserts = quorl::engine::buildInsertPlan(project->engine, snapshot());
    ASSERT_EQ(inserts->sends.size(), 1u);
    EXPECT_EQ(e[4].target, inserts->sends[0].number);
}

TEST_F(AutomationPlanBuild, SuspendedLanesAreLeftOutUntilResumed) {
    lane("gain", "a", quorl::domain::kLaneTrackGain, 0.0, -12.0);
    quorl_result paused{};
    ASSERT_EQ(quorl_project_suspend_automation(project.get(), "gain", 1, &paused), QUORL_STATUS_OK);
    // Suspending does not delete the stored lane, so resuming brings its envelope back without
    // another edit.
    EXPECT_TRUE(build()->envelopes.empty());
    ASSERT_EQ(quorl_project_suspend_automation(project.get(), "gain", 0, &paused), QUORL_STATUS_OK);
    EXPECT_EQ(build()->envelopes.size(), 1u);
}

TEST_F(AutomationPlanBuild, LanesThatCannotBeBoundAreLeftOutWithoutAnError) {
    using namespace quorl::domain;
    // Of the four lanes stored here, one belongs to a bypassed device, one to the absent plug-in
    // and one has no points. That leaves "device" as the single envelope expected.
    plugin("off", "a", "clap:effect:off", Role::AudioEffect, 0, /*bypassed=*/true);
    plugin("absent", "a", "clap:effect:absent");
    lane("off", "a", kLaneDeviceParameter, 0.0, 1.0, "off", "1");
    lane("absent", "a", kLaneDeviceParameter, 0.0, 1.0, "absent", "1");
    lane("device", "a", kLaneDeviceParameter, 0.0, 1.0, "fx", "3");
    AutomationLane empty;
    empty.id = EntityId("empty");
    empty.trackId = EntityId("a");
    empty.kind = kLaneTrackGain;
    edit(SetAutomationLane{empty});

    // The key is changed below straight in this snapshot, not through an edit.
    auto snap = snapshot();
    ASSERT_EQ(quorl::engine::buildAutomationPlan(project->engine, snap)->envelopes.size(), 1u);

    // A key that names no parameter number (the device behind the lane became a plug-in
    // after the lane was written) is one more lane that cannot be bound: the rest of the plan
    // is still built.
    for (AutomationLane& stored : snap.state.automation)
        if (stored.id == EntityId("device")) stored.key = "cutoff";
    EXPECT_NO_THROW(EXPECT_TRUE(quorl::engine::buildAutomationPlan(project->engine, snap)->envelopes.empty()));

    // A frozen track plays none of its devices.
    project->engine.publicationCaches.frozenTracks.push_back(EntityId("a"));
    // build() takes a new snapshot of the project, where "device" was stored with the usable key
    // "3", so it is the freezing that empties this plan.
    EXPECT_TRUE(build()->envelopes.empty());
}

TEST_F(AutomationPlanBuild, MacroTargetsYieldToDeviceLanesAndScaleToTheirRange) {
    using namespace quorl::domain;
    // The macro drives two parameters of fx, "1" from 0.2 to 0.6 and "2" from 0 to 1. Only "2"
    // gets a lane of its own as well.
    edit(SetMacro{Macro{EntityId("macro"), "Macro", 0.0,
                        {MacroTarget{EntityId("fx"), "1", 0.2, 0.6}, MacroTarget{EntityId("fx"), "2", 0.0, 1.0}}}});
    lane("owner", "a", kLaneDeviceParameter, 0.0, 1.0, "fx", "2");
    lane("macro-lane", kMasterTrackId, kLaneMacroValue, 0.0, 1.0, "macro");
    // A device lane takes the parameter even while it is suspended.
    project->engine.suspendedLanes.insert("owner");

    const auto plan = build();
    // The suspended lane gives no envelope, and the macro may not step in for parameter 2, so
    // parameter 1 is what remains.
    ASSERT_EQ(plan->envelopes.size(), 1u);
    const AutomationPlan::Envelope& e = plan->envelopes[0];
    EXPECT_EQ(e.kind, AutomationPlan::kPluginParameter);
    EXPECT_EQ(e.processor, fx);
    EXPECT_EQ(e.parameter, 1u);
    // A macro value v becomes 0.2 + v x (0.6 - 0.2), so 0 gives 0.2 and 1 gives 0.6. Frames and
    // curve stay those of the macro's lane.
    expectPoints(e, 0.2, 0.6);
}

} // namespace
