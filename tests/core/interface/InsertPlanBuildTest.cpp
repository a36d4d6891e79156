/*
 * Builds insert plans from small projects and checks what the audio side would receive: processor
 * order, tails, latency delays, sends, sidechain keys and extra instrument outputs. A test first
 * shapes the project through the fixture's helpers, then calls build, which reads the engine and a
 * snapshot, and compares the plan's nodes and lists with worked numbers. The routing cases share
 * one parameterised body, fed by a table of set-up functions and expected delays. Several tests
 * build more than once on the same handle, because send numbers, the plan generation and live
 * trims carry over between builds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/engine/plans/InsertPlanBuild.h"
#include "tests/core/interface/PlanFixture.h"

namespace {

using quorl::engine::InsertPlan;
using quorl::testing::FixedProcessor;
using quorl::testing::PlanFixture;
using Role = quorl::instrument::PluginProcessor::Role;

class InsertPlanBuild : public PlanFixture {
protected:
    // Takes a new snapshot on each call, so edits made since the last plan are seen. Levels,
    // previews and processor settings changed directly on the engine side are picked up here too.
    std::unique_ptr<InsertPlan> build() { return quorl::engine::buildInsertPlan(project->engine, snapshot()); }

    // Gives null when the plan has no node for the target. The pointer reaches into the plan, so
    // the plan must be kept in a variable for as long as the node is read.
    static const InsertPlan::Node* nodeOf(const InsertPlan& plan, std::uint32_t target) {
        for (const InsertPlan::Node& node : plan.nodes)
            if (node.target == target) return &node;
        return nullptr;
    }
};

// What one track's node must hold; the output target is named by track id ("" the master).
struct NodeExpectation {
    std::string track;
    std::string output;
    // Delays and offsets are in frames. In the table's cases outputDelay and masterOffset have the
    // same value, since each delayed track ends up waiting for the same latest arrival.
    std::uint32_t outputDelay;
    std::uint32_t masterOffset;
    std::uint32_t inputDelay;
};

// One routing and the delays expected from it. The name becomes part of the test's name, so it
// must be unique and hold only characters GoogleTest accepts there.
struct LatencyCase {
    std::string name;
    // Takes the base fixture because LatencyCompensation is declared later and itself needs this
    // type for its parameter.
    std::function<void(InsertPlanBuild&)> setUp;
    std::uint32_t totalLatency;
    std::vector<NodeExpectation> nodes;
    // Both delay lists follow the plan's order, and an empty list asserts that the plan has no
    // such entries.
    std::vector<std::uint32_t> sendDelays;
    std::vector<std::uint32_t> sidechainDelays;
};

// Joins the plan fixture with the parameter interface alone, since the fixture already derives
// from the GoogleTest base class and a second copy of that base would be ambiguous.
class LatencyCompensation : public InsertPlanBuild, public ::testing::WithParamInterface<LatencyCase> {
public:
    // Public for the set-up functions of the table.
    using PlanFixture::addTrack;
    using PlanFixture::effect;
    using PlanFixture::edit;
    using PlanFixture::route;
    using PlanFixture::send;
};

TEST_P(LatencyCompensation, DelaysLineEveryPathUpAtItsDestination) {
    const LatencyCase& c = GetParam();
    c.setUp(*this);
    const auto plan = build();
    EXPECT_EQ(plan->totalLatency, c.totalLatency);
    for (const NodeExpectation& expected : c.nodes) {
        SCOPED_TRACE(expected.track);
        // Nodes are found by runtime target, not by position, so the table does not depend on the
        // order of nodes in the plan.
        const InsertPlan::Node* node = nodeOf(*plan, target(expected.track));
        ASSERT_NE(node, nullptr);
        // The plan marks the master as output with -1, which the table writes as an empty track
        // id.
        const std::int32_t output = expected.output.empty() ? -1 : static_cast<std::int32_t>(target(expected.output));
        EXPECT_EQ(node->outputTarget, output);
        EXPECT_EQ(node->outputDelay, expected.outputDelay);
        EXPECT_EQ(node->masterOffset, expected.masterOffset);
        EXPECT_EQ(node->inputDelay, expected.inputDelay);
    }
    // The size must match before the loop indexes the plan, or a missing send would be read past
    // the end.
    ASSERT_EQ(plan->sends.size(), c.sendDelays.size());
    for (std::size_t i = 0; i < c.sendDelays.size(); ++i) EXPECT_EQ(plan->sends[i].delay, c.sendDelays[i]);
    ASSERT_EQ(plan->sidechains.size(), c.sidechainDelays.size());
    for (std::size_t i = 0; i < c.sidechainDelays.size(); ++i)
        EXPECT_EQ(plan->sidechains[i].delay, c.sidechainDelays[i]);
}

INSTANTIATE_TEST_SUITE_P(
    Routings, LatencyCompensation,
    ::testing::Values(
        // The track without latency waits for the other at the master.
        LatencyCase{"ParallelTracks",
                    [](InsertPlanBuild& t) {
                        // The cast holds because this table is instantiated for
                        // LatencyCompensation alone. It is needed to reach the helpers that class
                        // makes public.
                        auto& f = static_cast<LatencyCompensation&>(t);
                        f.addTrack("a");
                        f.addTrack("b");
                        // Track a reaches the master at 1000 frames and b at 0, so b is delayed by
                        // 1000 and a by none; the total is the later arrival, 1000.
                        f.effect("slow", "a", 1000);
                    },
                    1000,
                    {{"a", "", 0, 0, 0}, {"b", "", 1000, 1000, 0}},
                    {},
                    {}},
        // A bus's input waits for its slowest feeder; the faster feeder is held back.
        LatencyCase{"Bus",
                    [](InsertPlanBuild& t) {
                        auto& f = static_cast<LatencyCompensation&>(t);
                        f.addTrack("a");
                        f.addTrack("c");
                        f.addTrack("bus", 3);
                        // Track a arrives at the bus at 300 and c at 0, so c is held back by 300.
                        // The bus leaves at 300, which is the total latency, and needs no delay of
                        // its own towards the master.
                        f.effect("slow", "a", 300);
                        f.route("a", "bus");
                        f.route("c", "bus");
                    },
                    300,
                    {{"a", "bus", 0, 0, 0}, {"c", "bus", 300, 300, 0}, {"bus", "", 0, 0, 300}},
                    {},
                    {}},
        // A send into a bus fed by a slower track waits for it, as does the sender's own path.
        LatencyCase{"Send",
                    [](InsertPlanBuild& t) {
                        auto& f = static_cast<LatencyCompensation&>(t);
                        f.addTrack("a");
                        f.addTrack("s");
                        f.addTrack("bus", 3);
                        f.effect("slow", "a", 300);
                        f.route("a", "bus");
                        // Track s needs two separate delays of 300: one on its send, to meet a at
                        // the bus, and one on its own output, to meet the bus at the master.
                        f.send("send", "s", "bus");
                    },
                    300,
                    {{"a", "bus", 0, 0, 0}, {"s", "", 300, 300, 0}, {"bus", "", 0, 0, 300}},
                    {300},
                    {}},
        // Keys from a track 100 frames late into an effect after a 50-frame one: no delay; the
        // prompt key into the same effect waits 50.
        LatencyCase{"Sidechain",
                    [](InsertPlanBuild& t) {
                        auto& f = static_cast<LatencyCompensation&>(t);
                        f.addTrack("key");
                        f.addTrack("prompt");
                        f.addTrack("t");
                        f.effect("late", "key", 100);
                        // The ducker adds no latency, so t leaves its chain at 50 and waits 50
                        // more to meet the key track, which reaches the master at 100.
                        f.effect("first", "t", 50);
                        // Two key inputs must exist on the processor, since the sidechain below
                        // feeds its sources into inputs 0 and 1.
                        f.effect("ducker", "t")->keyInputs = 2;
                        f.edit(quorl::domain::SetProcessorSidechain{
                            quorl::domain::EntityId("ducker"),
                            {{quorl::domain::EntityId("key"), 0}, {quorl::domain::EntityId("prompt"), 1}}});
                    },
                    100,
                    {{"key", "", 0, 0, 0}, {"prompt", "", 100, 100, 0}, {"t", "", 50, 50, 0}},
                    {},
                    {0, 50}},
        // A late track routed to a bus without a runtime target plays into the master; the
        // unplayed bus still carries its latency on, so the others wait for it there.
        LatencyCase{"OutputWithoutTarget",
                    [](InsertPlanBuild& t) {
                        auto& f = static_cast<LatencyCompensation&>(t);
                        f.addTrack("a");
                        f.addTrack("b");
                        // Added by a bare command instead of the helper, so the bus is in the
                        // project without a runtime target. The table therefore has no row for it:
                        // there is no target to look up.
                        f.edit(quorl::domain::AddTrack{quorl::domain::EntityId("unplayed"), "Unplayed",
                                                       quorl::domain::kTrackKindBus});
                        f.effect("slow", "a", 500);
                        f.route("a", "unplayed");
                    },
                    500,
                    {{"a", "", 0, 0, 0}, {"b", "", 500, 500, 0}},
                    {},
                    {}}),
    [](const ::testing::TestParamInfo<LatencyCase>& info) { return info.param.name; });

TEST_F(InsertPlanBuild, ChainsKeepPlayingProcessorsInOrderWithTheirTails) {
    addTrack("a");
    addTrack("b");
    trim("trim", "a", -6.0);
    // Bypassed, so neither the processor nor its 700 frames may show up in the plan.
    plugin("off", "a", "clap:effect:off", Role::AudioEffect, 700, /*bypassed=*/true);
    FixedProcessor* slow = effect("slow", "a", 512);
    plugin("absent", "a", "clap:effect:absent");  // not live
    FixedProcessor* endless = effect("endless", "b");
    // An effect that may ring forever has no finite tail; its track's node reports that as -1.
    endless->rest = FixedProcessor::kUnboundedRest;
    FixedProcessor* ringing = effect("ringing", "@master", 10);
    ringing->rest = 2000;

    const auto plan = build();
    // Six processors were added. The bypassed one and the one that is not live drop out, leaving
    // trim and slow on a, endless on b and ringing on the master.
    ASSERT_EQ(plan->inserts.size(), 4u);
    EXPECT_EQ(plan->inserts[0].target, target("a"));
    EXPECT_EQ(plan->inserts[0].processor, project->engine.trimProcessors.at("trim").get());
    EXPECT_EQ(plan->inserts[1].processor, slow);
    EXPECT_EQ(plan->inserts[2].processor, endless);
    EXPECT_EQ(plan->inserts[3].target, InsertPlan::kMasterTarget);
    EXPECT_EQ(plan->inserts[3].processor, ringing);
    EXPECT_EQ(plan->masterTail, 2000);
    EXPECT_EQ(nodeOf(*plan, target("a"))->tail, 0);
    EXPECT_EQ(nodeOf(*plan, target("b"))->tail, -1);
    // The master chain's own latency is the last step to the output.
    EXPECT_EQ(plan->totalLatency, 522u);
    // The trim's decibels become a linear factor: -6 dB gives 10 to the power of -0.3, about
    // 0.501.
    EXPECT_NEAR(project->engine.trimProcessors.at("trim")->targetGain(), std::pow(10.0, -6.0 / 20.0), 1e-6);
    // Each build takes the next generation number, even when nothing in the project changed in
    // between.
    EXPECT_EQ(plan->generation + 1, build()->generation);
}

TEST_F(InsertPlanBuild, FrozenTracksPlayNoDevices) {
    addTrack("a");
    effect("fx", "a", 100);
    trim("trim", "a", 3.0);
    // Written straight into the cache that the build consults, so the test needs no frozen audio
    // in the project.
    project->engine.publicationCaches.frozenTracks.push_back(quorl::domain::EntityId("a"));
    const auto plan = build();
    EXPECT_TRUE(plan->inserts.empty());
    // The effect's 100 frames vanish with it: a device that does not play must not make the other
    // tracks wait.
    EXPECT_EQ(plan->totalLatency, 0u);
}

TEST_F(InsertPlanBuild, InstrumentLatencyDelaysTheOtherTracksAndFeedsExtraOutputs) {
    addTrack("keys", 2);
    addTrack("audio");
    addTrack("aux", 3);
    FixedProcessor* synth = plugin("synth", "keys", "clap:instrument:synth", Role::Instrument, 200);
    // One extra pair makes output pair 1 available, the pair that the bus takes as its source
    // below.
    synth->auxPairs = 1;
    edit(quorl::domain::SetBusSource{quorl::domain::EntityId("aux"),
                                     quorl::domain::InstrumentOutput{quorl::domain::EntityId("synth"), 1}});
    const auto plan = build();
    const InsertPlan::Node* keys = nodeOf(*plan, target("keys"));
    const InsertPlan::Node* audio = nodeOf(*plan, target("audio"));
    const InsertPlan::Node* aux = nodeOf(*plan, target("aux"));
    EXPECT_EQ(keys->instrumentLatency, 200u);
    EXPECT_EQ(keys->outputDelay, 0u);
    // The synth puts keys at 200 frames, so audio, which has no latency, waits those 200 at the
    // master.
    EXPECT_EQ(audio->outputDelay, 200u);
    // The extra output arrives as late as the instrument's main one: nothing waits for it.
    EXPECT_EQ(aux->instrumentLatency, 0u);
    EXPECT_EQ(aux->inputDelay, 0u);
    EXPECT_EQ(aux->outputDelay, 0u);
    ASSERT_EQ(plan->instrumentOutputs.size(), 1u);
    EXPECT_EQ(plan->instrumentOutputs[0].processor, synth);
    EXPECT_EQ(plan->instrumentOutputs[0].outputPair, 1u);
    EXPECT_EQ(plan->instrumentOutputs[0].target, target("aux"));
    // The entry names both ends: aux receives the audio, while keys is the track whose instrument
    // produces it.
    EXPECT_EQ(plan->instrumentOutputs[0].instrumentTrackTarget, target("keys"));
    EXPECT_EQ(plan->totalLatency, 200u);

    // A pair the instrument does not have is left out.
    synth->auxPairs = 0;
    // The pair count was changed on the live processor without an edit, so the build has to ask
    // the processor again and cannot rely on the bus source kept in the project.
    EXPECT_TRUE(build()->instrumentOutputs.empty());
}

TEST_F(InsertPlanBuild, SendNumbersStayWithTheirSendAndAreNeverReused) {
    addTrack("a");
    addTrack("bus", 3);
    send("first", "a", "bus", -6.0);
    auto plan = build();
    ASSERT_EQ(plan->sends.size(), 1u);
    EXPECT_EQ(plan->sends[0].number, 1u);
    EXPECT_NEAR(plan->sends[0].gain, std::pow(10.0, -6.0 / 20.0), 1e-6);

    // The first send is gone before the second is made, so the plan again holds a single send at
    // index 0. A number derived from position or from free slots would be 1 again, and the check
    // for 2 would fail.
    edit(quorl::domain::RemoveSend{quorl::domain::EntityId("first")});
    send("second", "a", "bus");
    plan = build();
    ASSERT_EQ(plan->sends.size(), 1u);
    EXPECT_EQ(plan->sends[0].number, 2u);

    // A level preview changes that send's gain in the plans built while it lasts.
    project->engine.routingPublication.sendLevelPreview = {{"second", -20.0}};
    // -20 dB is a factor of 10 to the power of -1, which is 0.1. The preview lives in the engine's
    // routing data, and no edit is committed for it.
    EXPECT_NEAR(build()->sends[0].gain, 0.1f, 1e-6);
}

TEST_F(InsertPlanBuild, CountsWhatExceedsTheEngineCapacities) {
    for (int i = 0; i < 8; ++i) addTrack("key" + std::to_string(i));
    addTrack("t");
    std::vector<quorl::domain::SidechainSource> keys;
    for (int i = 0; i < 8; ++i) keys.push_back({quorl::domain::EntityId("key" + std::to_string(i)), 0});
    // Five effects with eight sources each ask for 40 keys. All eight sources of an effect go to
    // its single input 0, so it is the number of connections that grows, not the number of inputs.
    for (int e = 0; e < 5; ++e) {
        const std::string id = "ducker" + std::to_string(e);
        effect(id, "t")->keyInputs = 1;
        edit(quorl::domain::SetProcessorSidechain{quorl::domain::EntityId(id), keys});
    }
    const auto plan = build();
    // Everything stays in the plan: the audio side takes what fits.
    EXPECT_EQ(plan->sidechains.size(), 40u);
    quorl_engine_limits limits{};
    quorl_project_engine_limits(project.get(), &limits);
    // The limits report the excess and not the total: 8 of the 40 keys are over, so 32 fit.
    // Devices and sends stay within their capacities and report 0.
    EXPECT_EQ(limits.keys, 8u);
    EXPECT_EQ(limits.devices, 0u);
    EXPECT_EQ(limits.sends, 0u);
}

} // namespace

namespace {

TEST_F(InsertPlanBuild, TrimPreviewMovesTheLiveTrimUntilTheNextPlan) {
    addTrack("a");
    trim("trim", "a", -6.0);
    quorl_result previewed{};
    // Not playing yet: nothing to move, and no trim is made for it.
    ASSERT_EQ(quorl_project_preview_processor_parameter(project.get(), "trim", "trim-gain", 6.0, &previewed),
              QUORL_STATUS_OK);
    EXPECT_TRUE(project->engine.trimProcessors.empty());
    // The plan is not kept: this build matters for its side effect of creating the live trim.
    build();
    // Held by reference across the next build, which therefore has to update this same processor;
    // replacing it would leave the reference dangling.
    const auto& live = *project->engine.trimProcessors.at("trim");
    ASSERT_EQ(quorl_project_preview_processor_parameter(project.get(), "trim", "trim-gain", 6.0, &previewed),
              QUORL_STATUS_OK);
    // +6 dB is a factor of about 1.995, against about 0.501 for the committed -6 dB, so the two
    // gains cannot be mistaken for each other.
    EXPECT_NEAR(live.targetGain(), std::pow(10.0, 6.0 / 20.0), 1e-6);
    build();
    EXPECT_NEAR(live.targetGain(), std::pow(10.0, -6.0 / 20.0), 1e-6) << "the committed gain again";
}

} // namespace
