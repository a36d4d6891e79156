#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/instrument/QuorlKeys.h"
#include "tests/core/instrument/bank/BankTestKit.h"

namespace quorl::instrument {
namespace {

using namespace quorl::instrument::test;
using Events = std::vector<std::string>;

// One block of a scheduling case: an optional all-notes-off before and after the schedule
// (-1: none), and whether the case's replacement plan is published before it.
struct Span {
    std::uint64_t start;
    std::uint32_t frames;
    Events expected;
    int notesOffBefore = -1;
    int notesOffAfter = -1;
    bool replace = false;
};

struct ScheduleCase {
    const char* name;
    PlanContent plan;
    std::vector<Span> spans;
    PlanContent replacement{};
};

class Scheduling : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(Scheduling, EmitsTheBlocksEvents) {
    const ScheduleCase& c = GetParam();
    BankRig rig;
    rig.publishPlan(makePlan(c.plan));
    for (std::size_t i = 0; i < c.spans.size(); ++i) {
        const Span& span = c.spans[i];
        if (span.replace) rig.publishPlan(makePlan(c.replacement));
        rig.beginBlock();
        if (span.notesOffBefore >= 0) rig.bank->allNotesOff(static_cast<std::uint32_t>(span.notesOffBefore));
        rig.bank->schedule(span.start, span.frames, 0);
        if (span.notesOffAfter >= 0) rig.bank->allNotesOff(static_cast<std::uint32_t>(span.notesOffAfter));
        rig.render(span.frames);
        EXPECT_EQ(rig.events(), span.expected) << "block " << i << " at frame " << span.start;
    }
}

// The first schedule of a bank always chases: that is how a note already under the playhead
// at the first block is heard.
INSTANTIATE_TEST_SUITE_P(
    Cases, Scheduling,
    ::testing::Values(
        ScheduleCase{"NoteAcrossTwoBlocksOf512",
                     {{note(100, 600)}},
                     {{0, 512, {"on 60 v100 @100"}}, {512, 512, {"off 60 @88"}}, {1024, 512, {}}}},
        ScheduleCase{"NoteEndingAtTheBlockBoundaryEndsInTheNextBlock",
                     {{note(100, 512)}},
                     {{0, 512, {"on 60 v100 @100"}}, {512, 512, {"off 60 @0"}}}},
        ScheduleCase{"NoteInsideOneBlockOf37",
                     {{note(10, 20)}},
                     {{0, 37, {"on 60 v100 @10", "off 60 @20"}}, {37, 37, {}}}},
        ScheduleCase{"BlocksOfOneFrame",
                     {{note(2, 3)}},
                     {{0, 1, {}}, {1, 1, {}}, {2, 1, {"on 60 v100 @0"}}, {3, 1, {"off 60 @0"}}, {4, 1, {}}}},
        ScheduleCase{"BlocksOf4096",
                     {{note(100, 5000)}},
                     {{0, 4096, {"on 60 v100 @100"}}, {4096, 4096, {"off 60 @904"}}}},
        ScheduleCase{"OffAndOnOfOnePitchAtOneFrameRetrigger",
                     {{note(0, 100), note(100, 200)}},
                     {{0, 512, {"on 60 v100 @0", "off 60 @100", "on 60 v100 @100", "off 60 @200"}}}},
        ScheduleCase{"WrapAtTheLastFrameCutsThenChasesAtTheLoopStart",
                     {{note(0, 2000)}},
                     {{0, 512, {"on 60 v100 @0", "all @511"}, -1, 511}, {0, 512, {"on 60 v100 @0"}}}},
        ScheduleCase{"SeekIntoANoteChasesItWithItsLatestTuningAndTheControllers",
                     {{note(100, 600)},
                      {{150, 0, 7, 90}, {1000, 0, 11, 30}, {1000, 0, 128, 10000}},
                      {{100, 0, 0, 60, 1.0f}, {250, 0, 0, 60, 2.0f}, {250, 0, 0, 62, 5.0f}}},
                     {{0, 37, {"cc 7=100 @0", "cc 11=127 @0", "bend 8192 @0"}},
                      {300, 512,
                       {"cc 7=90 @0", "cc 11=127 @0", "bend 8192 @0", "on 60 v100 @0", "tune 60 +2.00 @0",
                        "off 60 @300"}}}},
        ScheduleCase{"SeekBeforeEveryControllerSendsTheDefaults",
                     {{}, {{1000, 0, 7, 1}, {1000, 0, 10, 1}, {1000, 0, 11, 1}, {1000, 0, 128, 1}, {1000, 0, 1, 1},
                           {1000, 0, 129, 1}}},
                     {{0, 512, {"cc 7=100 @0", "cc 10=64 @0", "cc 11=127 @0", "bend 8192 @0", "cc 1=0 @0", "chan 0 @0"}}}},
        ScheduleCase{"ANewPlanThatDeletesASoundingNoteReleasesIt",
                     {{note(0, 2000), note(0, 2000, 64)}},
                     {{0, 512, {"on 60 v100 @0", "on 64 v100 @0"}}, {512, 512, {"off 60 @0"}, -1, -1, true},
                      {1024, 1024, {"off 64 @976"}}},
                     {{note(0, 2000, 64)}}},
        ScheduleCase{"ANewPlanThatOnlyMovesOtherNotesReleasesNothing",
                     {{note(0, 2000), note(3000, 3100, 64)}},
                     {{0, 512, {"on 60 v100 @0"}}, {512, 512, {}, -1, -1, true}, {1024, 1024, {"off 60 @976"}}},
                     {{note(0, 2000), note(4000, 4100, 64)}}},
        ScheduleCase{"ANewPlanThatShortensASoundingNoteBehindThePlayheadReleasesIt",
                     {{note(0, 2000)}},
                     {{0, 512, {"on 60 v100 @0"}}, {512, 512, {"off 60 @0"}, -1, -1, true}},
                     {{note(0, 300)}}},
        ScheduleCase{"ItemsOfSlotsPastTheSlotCountAreIgnored",
                     {{note(10, 20, 60, 0), note(10, 20, 61, 5)}, {{5, 3, 1, 4}}, {}, 1},
                     {{0, 37, {"on 60 v100 @10", "off 60 @20"}}}}),
    [](const ::testing::TestParamInfo<ScheduleCase>& info) { return std::string(info.param.name); });

TEST(InstrumentBank, EveryBankSharesTheOneKeysTone) {
    // Each project makes a bank; computing the tone again for each cost a launch tens of ms.
    InstrumentBank first, second;
    EXPECT_EQ(first.keysSample().data(), second.keysSample().data());
    const std::vector<float> computed = synthesizeQuorlKeys();
    ASSERT_EQ(first.keysSample().size(), computed.size());
    EXPECT_TRUE(std::equal(computed.begin(), computed.end(), first.keysSample().begin()));
}

TEST(InstrumentBank, SchedulesAtTheGivenBlockOffset) {
    // The second half of a wrapped block: the loop start plays at the block's frame 200.
    BankRig rig;
    rig.publishPlan(makePlan({{note(10, 20)}}));
    rig.beginBlock();
    rig.bank->schedule(0, 100, 200);
    rig.render(300);
    EXPECT_EQ(rig.events(), (Events{"on 60 v100 @210", "off 60 @220"}));
}

TEST(InstrumentBank, AWrapInsideABlockCutsAndChasesAtTheWrapOffset) {
    // Loop [0, 400), a block of 200 frames from 300: 100 frames to the loop end, then the
    // loop start at offset 100, as the render pipeline drives it.
    BankRig rig;
    rig.publishPlan(makePlan({{note(50, 150), note(300, 400, 64), note(0, 10, 67)}}));
    rig.beginBlock();
    rig.bank->schedule(300, 100, 0);
    rig.bank->allNotesOff(100);
    rig.bank->schedule(0, 100, 100);
    rig.render(200);
    EXPECT_EQ(rig.events(),
              (Events{"on 64 v100 @0", "all @100", "on 67 v100 @100", "off 67 @110", "on 60 v100 @150"}));
}

TEST(InstrumentBank, StopAndPlayFromTheSamePositionSoundsTheHeldNoteAgain) {
    // The pipeline cuts every note when playback starts; a note held across the start
    // position must come back even though the span continues the last one.
    BankRig rig;
    rig.publishPlan(makePlan({{note(0, 5000)}}));
    rig.block(0, 512);
    rig.beginBlock();
    rig.bank->allNotesOff(0);  // the first stopped block
    rig.render(512);
    rig.beginBlock();
    rig.bank->allNotesOff(0);  // playback starts again at 512
    rig.bank->schedule(512, 512, 0);
    rig.render(512);
    EXPECT_EQ(rig.events(), (Events{"all @0", "on 60 v100 @0"}));
}

TEST(InstrumentBank, ARawListKeepsAtMost512EventsAndTheSoundingSetStillFollows) {
    PlanContent content;
    for (std::uint32_t k = 0; k < 600; ++k) content.notes.push_back(note(k % 100, 2000, static_cast<std::uint8_t>(k % 128)));
    BankRig rig;
    rig.publishPlan(makePlan(content));
    rig.block(0, 512);
    EXPECT_EQ(rig.events().size(), 512u);
    // The notes that did not fit still count as sounding: a plan without them releases all 128
    // pitches that sounded.
    rig.publishPlan(makePlan({}));
    rig.block(512, 512);
    EXPECT_EQ(rig.events().size(), 128u);
}

TEST(InstrumentBank, LiveNotesPlayBetweenBlocksAndAnOffBehindItsOnWaits) {
    BankRig rig;
    rig.publishPlan(makePlan({}));
    LiveNote on{kKeyBase, 60, 90, 1, -1, 0, 0, 0};
    LiveNote off{kKeyBase, 60, 0, 0, -1, 0, 0, 0};
    LiveNote other{kKeyBase, 62, 80, 1, -1, 0, 0x13, 0};
    ASSERT_TRUE(rig.bank->pushAudition(on));
    ASSERT_TRUE(rig.bank->pushAudition(off));
    ASSERT_TRUE(rig.bank->pushAudition(other));
    ASSERT_TRUE(rig.bank->pushRemote(LiveNote{kKeyBase + 1, 40, 70, 1, -1, 0, 0, 0}));
    ASSERT_TRUE(rig.bank->pushRemote(LiveNote{999, 40, 70, 1, -1, 0, 0, 0}));  // no such track: dropped

    rig.beginBlock();
    rig.render(64);
    // The held-over off keeps the rest of its queue waiting; the other queue goes on.
    EXPECT_EQ(rig.events(0), (Events{"on 60 v90 @0"}));
    EXPECT_TRUE(rig.events(1).empty()) << "slot 1 lies past the plan's slot count";
    rig.beginBlock();
    rig.render(64);
    EXPECT_EQ(rig.events(0), (Events{"off 60 @0", "on 62 v80 @0 ch3"}));
    rig.beginBlock();
    rig.render(64);
    EXPECT_TRUE(rig.events(0).empty());
}

TEST(InstrumentBank, LiveControllersFollowTheControllerRule) {
    BankRig rig;
    rig.publishPlan(makePlan({}));
    for (LiveNote n : {LiveNote{kKeyBase, 0, 0, 0, 7, 300, 2, 0}, LiveNote{kKeyBase, 0, 0, 0, 128, 10000, 0, 0},
                       LiveNote{kKeyBase, 0, 0, 0, 129, 64, 0, 0}, LiveNote{kKeyBase, 0, 0, 0, 130, 9, 0, 5},
                       LiveNote{kKeyBase, 0, 0, 0, 131, 9, 0, 5}})
        ASSERT_TRUE(rig.bank->pushRemote(n));
    rig.beginBlock();
    rig.render(64);
    EXPECT_EQ(rig.events(), (Events{"cc 7=44 @0 ch2", "bend 10000 @0", "chan 64 @0", "poly 5=9 @0"}));
}

TEST(InstrumentBank, LiveQueuesHoldTheirExactCapacities) {
    InstrumentBank bank;
    LiveNote n{kKeyBase, 60, 100, 1, -1, 0, 0, 0};
    for (std::size_t k = 0; k < InstrumentBank::kAuditionCapacity; ++k) ASSERT_TRUE(bank.pushAudition(n));
    EXPECT_FALSE(bank.pushAudition(n));
    for (std::size_t k = 0; k < InstrumentBank::kRemoteCapacity; ++k) ASSERT_TRUE(bank.pushRemote(n));
    EXPECT_FALSE(bank.pushRemote(n));
    // Without a plan every entry is consumed and dropped, which makes room again.
    bank.beginBlock(nullptr, nullptr, nullptr);
    EXPECT_TRUE(bank.pushAudition(n));
    EXPECT_TRUE(bank.pushRemote(n));
}

TEST(InstrumentBank, SilenceDropsWaitingLiveInputAndStopsVoices) {
    BankRig rig;
    rig.publishPlan(makePlan({}));
    ASSERT_TRUE(rig.bank->pushAudition(LiveNote{kKeyBase, 60, 100, 1, -1, 0, 0, 0}));
    ASSERT_TRUE(rig.bank->pushAudition(LiveNote{kKeyBase, 60, 0, 0, -1, 0, 0, 0}));
    ASSERT_TRUE(rig.bank->pushAudition(LiveNote{kKeyBase, 64, 100, 1, -1, 0, 0, 0}));
    rig.beginBlock();
    rig.render(256);
    EXPECT_GT(rig.peak(0, 256), 0.0f);
    rig.bank->silence();
    rig.beginBlock();
    rig.render(256);
    EXPECT_TRUE(rig.events().empty());
    EXPECT_EQ(rig.peak(0, 256), 0.0f);
}

TEST(InstrumentBank, ATrackWithoutAnInstrumentPlaysTheKeysAndAMissingOneStaysSilent) {
    BankRig rig;
    rig.publishPlan(makePlan({{note(0, 4000, 60, 0), note(0, 4000, 60, 1)}, {}, {}, 2}));
    auto table = std::make_unique<InstrumentPlugins>();
    table->instrumentMissing[1] = 1;
    rig.publishPlugins(std::move(table));
    rig.block(0, 1024);
    EXPECT_GT(rig.peak(0, 1024), 0.01f);
    EXPECT_EQ(rig.peak(1, 1024), 0.0f);
    Playhead heads[4];
    ASSERT_EQ(rig.bank->playheads(0, heads, 4), 1u);
    EXPECT_EQ(heads[0].zone, 0);
    EXPECT_GT(heads[0].position, 0.0f);
    EXPECT_LT(heads[0].position, 1.0f);
    EXPECT_GT(heads[0].level, 0.0f);
    EXPECT_EQ(rig.bank->playheads(1, heads, 4), 0u);
    EXPECT_EQ(rig.bank->playheads(64, heads, 4), 0u);
    EXPECT_EQ(rig.bank->playheads(0, heads, 0), 0u);
}

TEST(InstrumentBank, AnInstrumentGetsClearedScratchAnAllNotesOffFirstAndItsNoteEffects) {
    // Slot 0 plays the keys on worker 0 first, leaving its sound in the worker's scratch; the
    // instrument of slot 1 adds 0.25 into its buffers and must give exactly 0.25.
    BankRig rig;
    AddingInstrument instrument;
    OctaveUp effect;
    rig.publishPlan(makePlan({{note(0, 4000, 60, 0), note(10, 20, 60, 1)}, {{5, 1, 7, 50}}, {}, 2}));
    auto table = std::make_unique<InstrumentPlugins>();
    table->instruments[1] = &instrument;
    table->noteEffects[1][0] = &effect;
    table->noteEffectCounts[1] = 1;
    rig.publishPlugins(std::move(table));
    rig.block(0, 512);
    ASSERT_GT(rig.peak(0, 512), 0.01f);
    for (std::uint32_t k = 0; k < 512; ++k) {
        ASSERT_EQ(rig.left[1][k], 0.25f) << k;
        ASSERT_EQ(rig.right[1][k], 0.25f) << k;
    }
    // The first schedule chases: cc 7 at its default; the effect drops controller changes.
    EXPECT_EQ(instrument.events(), (Events{"all @0", "on 72 v100 @10", "off 72 @20"}));
    EXPECT_EQ(rig.events(1), instrument.events());
    rig.block(512, 512);
    EXPECT_TRUE(instrument.events().empty());
    EXPECT_EQ(instrument.calls, 2u);
}

TEST(InstrumentBank, AGapInTheNoteEffectChainSilencesTheSlotForTheBlock) {
    BankRig rig;
    AddingInstrument instrument;
    OctaveUp effect;
    rig.publishPlan(makePlan({{note(10, 20)}}));
    auto table = std::make_unique<InstrumentPlugins>();
    table->instruments[0] = &instrument;
    table->noteEffects[0][0] = &effect;
    table->noteEffectCounts[0] = 2;  // the second effect is missing
    rig.publishPlugins(std::move(table));
    rig.block(0, 64);
    EXPECT_EQ(instrument.calls, 0u);
    EXPECT_EQ(rig.peak(0, 64), 0.0f);
    EXPECT_TRUE(rig.events().empty());
}

TEST(InstrumentBank, SlotQuietFollowsEventsVoicesEffectsAndRest) {
    BankRig rig;
    AddingInstrument resting(0.25f, 100);
    AddingInstrument endless;
    rig.publishPlan(makePlan({{note(10, 20, 60, 2)}, {}, {}, 3}));
    auto table = std::make_unique<InstrumentPlugins>();
    table->instruments[0] = &resting;
    table->instruments[1] = &endless;
    rig.publishPlugins(std::move(table));
    rig.block(0, 64);  // a newly installed instrument receives an all-notes-off: not quiet yet
    EXPECT_FALSE(rig.bank->slotQuiet(0));
    rig.block(64, 64);
    EXPECT_TRUE(rig.bank->slotQuiet(0));
    EXPECT_FALSE(rig.bank->slotQuiet(1)) << "a processor that never rests is never quiet";
    EXPECT_FALSE(rig.bank->slotQuiet(2)) << "its keys voice still sounds";
    EXPECT_TRUE(rig.bank->slotQuiet(3));
}

// A note effect keeps its track awake only while it says it holds notes; one that does not
// say (the default) keeps it awake for ever, as does a gap in the chain.
TEST(InstrumentBank, NoteEffectsKeepTheSlotAwakeOnlyWhileTheyHoldNotes) {
    struct Holding final : OctaveUp {
        bool holds = true;
        bool holdsNotes() const noexcept override { return holds; }
    };
    BankRig rig;
    Holding holding;
    OctaveUp silent;  // says nothing
    rig.publishPlan(makePlan({{}, {}, {}, 3}));
    auto table = std::make_unique<InstrumentPlugins>();
    table->noteEffects[0][0] = &holding;
    table->noteEffectCounts[0] = 1;
    table->noteEffects[1][0] = &silent;
    table->noteEffectCounts[1] = 1;
    table->noteEffectCounts[2] = 1;  // counted, not placed
    rig.publishPlugins(std::move(table));
    rig.block(0, 64);
    EXPECT_FALSE(rig.bank->slotQuiet(0));
    holding.holds = false;
    EXPECT_TRUE(rig.bank->slotQuiet(0));
    EXPECT_FALSE(rig.bank->slotQuiet(1));
    EXPECT_FALSE(rig.bank->slotQuiet(2));
}

TEST(InstrumentBank, ABlockPastTheLimitRendersNothing) {
    BankRig rig;
    rig.publishPlan(makePlan({{note(0, 100)}}));
    rig.beginBlock();
    rig.bank->schedule(0, 64, 0);
    EXPECT_TRUE(rig.bank->blockEvents(kKeyBase).empty()) << "filled only by the slot's render";
    EXPECT_EQ(rig.bank->prepareRender(rig.outputs, 4097), 0u);
    std::fill(rig.left[0].begin(), rig.left[0].end(), 0.5f);
    rig.bank->renderSlot(0, 0);
    EXPECT_EQ(rig.left[0][0], 0.5f);
    EXPECT_TRUE(rig.bank->blockEvents(kKeyBase).empty());
    EXPECT_EQ(rig.bank->prepareRender(rig.outputs, 4096), 1u);
    rig.bank->renderSlot(0, 9);  // no tenth worker
    EXPECT_EQ(rig.left[0][0], 0.5f);
}

TEST(InstrumentBank, SamplerAutomationReachesTheSlotOfItsKey) {
    auto level = [](bool automated) {
        BankRig rig;
        rig.publishPlan(makePlan({{note(0, 4000)}}));
        rig.beginBlock();
        rig.bank->schedule(0, 1024, 0);
        if (automated) rig.bank->automateSampler(kKeyBase, 2, -48.0);
        rig.bank->automateSampler(0, 2, 12.0);        // key 0: nothing
        rig.bank->automateSampler(kKeyBase + 3, 2, 12.0);  // no slot: nothing
        rig.render(1024);
        return rig.peak(0, 1024);
    };
    const float plain = level(false);
    ASSERT_GT(plain, 0.01f);
    EXPECT_LT(level(true), plain * 0.02f);  // -48 dB against the keys' -4 dB
}

// What a block leaves in a slot (its automation, the events its note effects made of none)
// lasts that block only, though the next block appends nothing to the slot.
TEST(InstrumentBank, WhatABlockLeavesInASlotLastsThatBlockOnly) {
    struct Maker final : PluginProcessor {
        Role role() const noexcept override { return Role::NoteEffect; }
        std::uint32_t latencyFrames() const noexcept override { return 0; }
        void process(std::span<const MidiEvent>, float*, float*, std::uint32_t) noexcept override {}
        std::size_t processNotes(std::span<const MidiEvent>, std::span<MidiEvent> out, std::uint32_t) noexcept override {
            out[0] = MidiEvent{};
            out[0].kind = MidiEvent::kNoteOn;
            out[0].data1 = 64;
            out[0].data2 = 90;
            return 1;
        }
    };
    BankRig rig;
    AddingInstrument instrument;
    Maker maker;
    rig.publishPlan(makePlan({{}, {}, {}, 1}));
    auto table = std::make_unique<InstrumentPlugins>();
    table->instruments[0] = &instrument;
    table->noteEffects[0][0] = &maker;
    table->noteEffectCounts[0] = 1;
    rig.publishPlugins(std::move(table));
    rig.block(0, 64);    // the new instrument's all-notes-off goes through the effect
    rig.block(64, 64);   // nothing appended: the effect makes its note of none
    EXPECT_EQ(rig.events(), (Events{"on 64 v90 @0"}));
    rig.publishPlugins(std::make_unique<InstrumentPlugins>());
    rig.block(128, 64);  // no effect, no instrument, nothing appended: the slot rests
    EXPECT_TRUE(rig.events().empty());

    auto level = [](bool automatedFirst) {
        BankRig r;
        r.publishPlan(makePlan({{note(0, 48000)}}));
        r.beginBlock();
        r.bank->schedule(0, 1024, 0);
        if (automatedFirst) r.bank->automateSampler(kKeyBase, 2, -48.0);
        r.render(1024);
        for (std::uint64_t start = 1024; start < 8 * 1024; start += 1024) r.block(start, 1024);
        return r.peak(0, 1024);
    };
    const float plain = level(false);
    ASSERT_GT(plain, 0.01f);
    EXPECT_NEAR(level(true), plain, plain * 0.05f) << "the automation of the first block stays with it";
}

// A voice's playhead shows while it sounds and goes once it ends or is silenced, and a later
// note shows again, though the slot rests in between.
TEST(InstrumentBank, PlayheadsFollowTheVoicesAcrossARest) {
    BankRig rig;
    rig.publishPlan(makePlan({{note(0, 100), note(96000, 96100)}}));
    Playhead heads[4];
    rig.block(0, 1024);
    ASSERT_EQ(rig.bank->playheads(0, heads, 4), 1u);
    std::uint64_t at = 1024;
    while (at < 90000 && !rig.bank->slotQuiet(0)) {
        rig.block(at, 1024);
        at += 1024;
    }
    ASSERT_TRUE(rig.bank->slotQuiet(0)) << "the released voice ends";
    rig.block(at, 1024);  // a block at rest
    EXPECT_EQ(rig.bank->playheads(0, heads, 4), 0u);
    EXPECT_EQ(rig.peak(0, 1024), 0.0f);
    rig.block(96000, 1024);
    EXPECT_EQ(rig.bank->playheads(0, heads, 4), 1u);
    EXPECT_GT(rig.peak(0, 1024), 0.01f);
    rig.bank->silence();  // the voice stops at once, between blocks
    rig.block(97024, 1024);
    EXPECT_EQ(rig.bank->playheads(0, heads, 4), 0u);
}

// A slot is found by the keys its plan holds at each block, even when a plan with other keys
// comes at the address of the last.
TEST(InstrumentBank, SlotsFollowThePlansKeysAtTheSameAddress) {
    InstrumentBank bank;
    MidiPlaybackPlan plan;
    plan.slotCount = 2;
    plan.slotKeys[0] = 7;
    plan.slotKeys[1] = 8;
    bank.beginBlock(&plan, nullptr, nullptr);
    EXPECT_EQ(bank.slotOf(7), 0u);
    EXPECT_EQ(bank.slotOf(8), 1u);
    plan.slotKeys[0] = 8;
    plan.slotKeys[1] = 9;
    bank.beginBlock(&plan, nullptr, nullptr);
    EXPECT_EQ(bank.slotOf(7), InstrumentBank::kSlots);
    EXPECT_EQ(bank.slotOf(8), 0u);
    EXPECT_EQ(bank.slotOf(9), 1u);
    plan.slotCount = 1;
    bank.beginBlock(&plan, nullptr, nullptr);
    EXPECT_EQ(bank.slotOf(8), 0u);
    EXPECT_EQ(bank.slotOf(9), InstrumentBank::kSlots);
    bank.beginBlock(nullptr, nullptr, nullptr);
    EXPECT_EQ(bank.slotOf(8), InstrumentBank::kSlots);
    bank.beginBlock(&plan, nullptr, nullptr);
    EXPECT_EQ(bank.slotOf(8), 0u);
}

TEST(InstrumentBank, PackedPlayheadsRoundTrip) {
    const Playhead p = InstrumentBank::unpackPlayhead(InstrumentBank::packPlayhead(5, 0.375, 0.5));
    EXPECT_EQ(p.zone, 5);
    EXPECT_EQ(p.position, 0.375f);
    EXPECT_NEAR(p.level, 0.5f, 1.0f / 65535.0f);
    EXPECT_EQ(InstrumentBank::unpackPlayhead(InstrumentBank::packPlayhead(0, 0.0, 7.0)).level, 1.0f);
    EXPECT_EQ(InstrumentBank::unpackPlayhead(InstrumentBank::packPlayhead(0, 0.0, -1.0)).level, 0.0f);
    EXPECT_EQ(InstrumentBank::unpackPlayhead(InstrumentBank::packPlayhead(0, 0.0, std::nan(""))).level, 0.0f);
    EXPECT_EQ(InstrumentBank::packPlayhead(0, 0.0, 0.0) & 1u, 1u);
}

TEST(InstrumentBank, RenderingIsTheSameOnEveryWorker) {
    auto render = [](std::uint32_t worker) {
        BankRig rig;
        rig.publishPlan(makePlan({{note(0, 3000, 60, 0), note(100, 900, 67, 1)}, {}, {}, 2}));
        std::vector<float> out;
        for (std::uint64_t start = 0; start < 2048; start += 512) {
            rig.block(start, 512, worker);
            out.insert(out.end(), rig.left[0].begin(), rig.left[0].begin() + 512);
            out.insert(out.end(), rig.right[1].begin(), rig.right[1].begin() + 512);
        }
        return out;
    };
    const std::vector<float> first = render(0);
    for (std::uint32_t worker = 1; worker < InstrumentBank::kWorkers; ++worker) EXPECT_EQ(render(worker), first);
}

TEST(MidiPlaybackPlan, FinishSortsStablyAndMakesOneEndPerNote) {
    MidiPlaybackPlan plan;
    plan.slotCount = 2;
    plan.notes = {note(50, 60, 1), note(10, 90, 2), note(50, 55, 3), note(10, 20, 4)};
    plan.controllers = {{30, 0, 7, 1}, {10, 1, 7, 2}, {30, 0, 7, 3}};
    plan.tunings = {{9, 0, 0, 60, 1.0f}, {3, 0, 0, 60, 2.0f}, {9, 0, 0, 60, 3.0f}};
    plan.finish();
    std::vector<int> pitches, endPitches;
    for (const auto& n : plan.notes) pitches.push_back(n.pitch);
    for (const auto& e : plan.ends) endPitches.push_back(e.pitch);
    EXPECT_EQ(pitches, (std::vector<int>{2, 4, 1, 3}));
    EXPECT_EQ(endPitches, (std::vector<int>{4, 3, 1, 2}));
    EXPECT_EQ(plan.controllers[1].value, 1);
    EXPECT_EQ(plan.controllers[2].value, 3);
    EXPECT_EQ(plan.tunings[1].semitones, 1.0f);
    EXPECT_EQ(plan.tunings[2].semitones, 3.0f);
    EXPECT_EQ(plan.longestNoteFrames, 80u);
}

TEST(MidiPlaybackPlan, ChasesAtMost256ControllerPairs) {
    PlanContent content;
    content.slots = 3;
    for (std::uint16_t slot = 0; slot < 3; ++slot)
        for (std::uint16_t c = 0; c < 100; ++c) content.controllers.push_back({1000, slot, c, 5});
    BankRig rig;
    rig.publishPlan(makePlan(content));
    rig.block(0, 64);
    // Pairs in first-naming order: slots 0 and 1 whole, then 56 of slot 2.
    EXPECT_EQ(rig.events(0).size(), 100u);
    EXPECT_EQ(rig.events(1).size(), 100u);
    EXPECT_EQ(rig.events(2).size(), 56u);
}

} // namespace
} // namespace quorl::instrument
