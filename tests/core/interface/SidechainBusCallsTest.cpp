/*
 * Drives the sidechain, output-channel and bus calls of the C interface, checking the status,
 * message and revision they report and the project they leave behind. The fixture's wrappers pass
 * the current revision and a default key, and write into one shared result that the next call
 * overwrites. A test builds tracks and processors first, makes the call, then reads a snapshot and
 * the engine bridge. Much of the checking is about the runtime targets bound to new buses, which
 * stay after a commit and are released when the project refuses the change.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/core/interface/PlanFixture.h"

namespace {

using quorl::testing::FixedProcessor;
namespace domain = quorl::domain;

class SidechainBusCalls : public quorl::testing::PlanFixture {
protected:
    // Tracks t0 .. t(n-1), each through the interface so it holds a runtime target.
    void tracks(int count) {
        for (int i = 0; i < count; ++i) addTrack("t" + std::to_string(i));
    }
    // An instrument record on `track` whose live processor has `pairs` extra outputs.
    FixedProcessor* instrument(const std::string& id, const std::string& track, std::uint32_t pairs) {
        FixedProcessor* live = plugin(id, track, "clap:instrument:" + id, Role::Instrument);
        // Set on the live processor itself, so later output queries and channel calls see the new
        // count.
        live->auxPairs = pairs;
        return live;
    }
    std::vector<std::string> order() {
        std::vector<std::string> ids;
        // Naming the member directly in the loop keeps a temporary snapshot alive until the loop
        // ends; a function returning a reference into it would not.
        for (const domain::Track& track : snapshot().state.tracks) ids.push_back(track.id.value());
        return ids;
    }
    const domain::Track* track(const std::string& id) {
        // The snapshot is stored because find returns a pointer into it. The next track() call
        // replaces it, so don't keep a pointer from an earlier call.
        held = snapshot();
        return held.state.tracks.find(domain::EntityId(id));
    }
    std::vector<domain::SidechainSource> sidechains(const std::string& processor) {
        for (const domain::ProcessorInstance& p : snapshot().state.processors)
            if (p.id.value() == processor) return p.sidechains;
        // An unknown processor and one without sidechains both give an empty list, so an empty
        // answer doesn't prove that the processor exists.
        return {};
    }
    // Asks the bridge and not the project, which lets a test notice a target left behind by a
    // change that was never committed.
    bool bound(const std::string& id) { return project->engine.bridge->targetFor(domain::EntityId(id)).has_value(); }

    quorl_status sidechain(const char* processor, std::vector<const char*> sources, const std::uint8_t* inputs,
                           const char* key = "sc") {
        // An empty vector goes over as null with count 0, the form that clears the list, because
        // data() of an empty vector need not be null.
        return quorl_project_set_processor_sidechain_inputs(project.get(), revision(), processor,
                                                            sources.empty() ? nullptr : sources.data(), inputs,
                                                            sources.size(), key, &result);
    }
    quorl_status outputs(const char* processor, const char* key = "outs") {
        // The name is fixed here, so the channels expected below are called "Drums 3-4" and so on.
        return quorl_project_create_output_channels(project.get(), revision(), processor, "Drums", key, &result);
    }
    quorl_status bus(const char* id, std::vector<const char*> members, const char* key = "bus") {
        return quorl_project_create_bus(project.get(), revision(), id, "Bus", members.empty() ? nullptr : members.data(),
                                        members.size(), key, &result);
    }

    quorl::application::ProjectSnapshot held;
};

TEST_F(SidechainBusCalls, SidechainSourcesKeepTheirOrderAndInputs) {
    tracks(3);
    effect("comp", "t0");
    // The sources are given against track order to show that the caller's order is kept. Null
    // inputs put both on input 0.
    ASSERT_EQ(sidechain("comp", {"t2", "t1"}, nullptr), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(sidechains("comp"), (std::vector<domain::SidechainSource>{{domain::EntityId("t2"), 0},
                                                                          {domain::EntityId("t1"), 0}}));
    const std::uint8_t inputs[] = {0, 1};
    // One track may appear twice as long as the inputs differ: here t1 feeds 0 and 1.
    ASSERT_EQ(sidechain("comp", {"t1", "t1"}, inputs, "sc-2"), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(sidechains("comp"), (std::vector<domain::SidechainSource>{{domain::EntityId("t1"), 0},
                                                                          {domain::EntityId("t1"), 1}}));
    // A null list with count 0 clears, for an instrument too.
    instrument("synth", "t1", 0);
    // Clearing works for an instrument even though naming a source for one is refused in
    // SidechainRefusals.
    ASSERT_EQ(sidechain("synth", {}, nullptr, "sc-3"), QUORL_STATUS_OK) << result.message;
    ASSERT_EQ(sidechain("comp", {}, nullptr, "sc-4"), QUORL_STATUS_OK) << result.message;
    EXPECT_TRUE(sidechains("comp").empty());
}

TEST_F(SidechainBusCalls, SidechainRefusals) {
    tracks(3);
    effect("comp", "t0");
    instrument("synth", "t1", 0);
    const std::uint64_t base = revision();
    const std::uint8_t sameInput[] = {0, 0};
    // Inputs count from 0, so with at most 4 of them the last is 3 and this index is one past it.
    const std::uint8_t fifth[] = {4};
    struct Case {
        const char* processor;
        std::vector<const char*> sources;
        const std::uint8_t* inputs;
        const char* key;
        quorl_status status;
        // 0 where a required argument is missing, and the unchanged project revision for the
        // refusals that come after that check.
        std::uint64_t revision;
        const char* message;
    } cases[] = {
        {nullptr, {"t1"}, nullptr, "k", 1, 0, "Processor and key are required"},
        {"", {"t1"}, nullptr, "k", 1, 0, "Processor and key are required"},
        {"comp", {"t1"}, nullptr, "", 1, 0, "Processor and key are required"},
        {"comp", {"t1", "t2", ""}, nullptr, "k", 1, base, "Every source needs an ID"},
        {"comp", {"t1", nullptr}, nullptr, "k", 1, base, "Every source needs an ID"},
        // The service's access check meets the missing processor before the project does.
        {"ghost", {"t1"}, nullptr, "k", 4, base, "Processor does not exist"},
        {"synth", {"t2"}, nullptr, "k", 1, base, "Only plug-in effects take a sidechain"},
        {"comp", {"t0"}, nullptr, "k", 1, base, "A track can't key its own effect"},
        {"comp", {"nowhere"}, nullptr, "k", 1, base, "Sidechain track does not exist"},
        {"comp", {"t1"}, fifth, "k", 1, base, "A plug-in has at most 4 key inputs"},
        {"comp", {"t1", "t1"}, sameInput, "k", 1, base, "A key input names each source once"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Cleared so that a message left by the previous case can't satisfy this one.
        result = {};
        // A fresh key for each case, so no case meets another's idempotency record.
        const std::string key = c.key[0] == '\0' ? std::string() : c.key + std::to_string(++n);
        // The row with an empty key must arrive empty, so it gets no number. The others do: the
        // first case sends "k1" and the fourth "k3".
        EXPECT_EQ(sidechain(c.processor, c.sources, c.inputs, key.c_str()), c.status);
        EXPECT_STREQ(result.message, c.message);
        EXPECT_EQ(result.revision, c.revision);
        EXPECT_EQ(revision(), base);
    }
    // A null list with a count is an argument error.
    EXPECT_EQ(quorl_project_set_processor_sidechain_inputs(project.get(), base, "comp", nullptr, nullptr, 2, "k",
                                                           &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    // The null list shares its message with a missing processor or key, so the text alone doesn't
    // tell which argument was wrong.
    EXPECT_STREQ(result.message, "Processor and key are required");
}

TEST_F(SidechainBusCalls, LiveProcessorQueries) {
    FixedProcessor* keyed = live("keyed", Role::AudioEffect);
    keyed->keyInputs = 6;
    keyed->auxPairs = 3;
    EXPECT_TRUE(quorl_plugin_accepts_sidechain(project.get(), "keyed"));
    // The processor offers 6 inputs but the count stops at 4, the same limit the sidechain call
    // enforces.
    EXPECT_EQ(quorl_plugin_sidechain_inputs(project.get(), "keyed"), 4u);
    EXPECT_EQ(quorl_plugin_output_pairs(project.get(), "keyed"), 3u);

    char name[16];
    std::memset(name, 'x', sizeof name);
    // Names go by the processor's own 6 inputs, so index 5 has one although the count above is 4.
    // The return value is the length without the terminator, 9 for "Sidechain".
    EXPECT_EQ(quorl_plugin_sidechain_input_name(project.get(), "keyed", 5, name, sizeof name), 9u);
    EXPECT_STREQ(name, "Sidechain");
    std::memset(name, 'x', sizeof name);
    // Capacity 1 has room for the terminator alone. The full length still comes back, so a caller
    // can tell that the name was cut, and name[1] shows that nothing was written past the
    // capacity.
    EXPECT_EQ(quorl_plugin_sidechain_input_name(project.get(), "keyed", 0, name, 1), 9u);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(name[1], 'x');
    // Null with capacity 0 asks for the length only.
    EXPECT_EQ(quorl_plugin_sidechain_input_name(project.get(), "keyed", 0, nullptr, 0), 9u);
    std::memset(name, 'x', sizeof name);
    // Index 6 is one past the processor's inputs: the length is 0 and the buffer isn't even
    // terminated.
    EXPECT_EQ(quorl_plugin_sidechain_input_name(project.get(), "keyed", 6, name, sizeof name), 0u);
    EXPECT_EQ(name[0], 'x');

    // A processor only in the project, a missing handle or id: the neutral answers.
    addTrack("t0");
    effect("recorded", "t0");
    for (const char* id : {"recorded", "", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(quorl_plugin_accepts_sidechain(project.get(), id));
        EXPECT_EQ(quorl_plugin_sidechain_inputs(project.get(), id), 0u);
        EXPECT_EQ(quorl_plugin_output_pairs(project.get(), id), 0u);
        EXPECT_EQ(quorl_plugin_sidechain_input_name(project.get(), id, 0, name, sizeof name), 0u);
        // Returns nothing to check; with no live processor to reach it simply has to come back.
        quorl_plugin_show_value(project.get(), id, 0, 0.5);
    }
    EXPECT_EQ(quorl_plugin_output_pairs(nullptr, "keyed"), 0u);
}

TEST_F(SidechainBusCalls, OutputChannelsFollowTheInstrumentInPairOrder) {
    tracks(2);
    instrument("drums", "t0", 3);
    ASSERT_EQ(outputs("drums"), QUORL_STATUS_OK) << result.message;
    EXPECT_STREQ(result.message, "Transaction committed");
    EXPECT_EQ(order(), (std::vector<std::string>{"t0", "drums-out-1", "drums-out-2", "drums-out-3", "t1"}));
    // Pair n carries outputs 2n+1 and 2n+2, so pair 1 is 3-4 and pair 3 is 7-8. Outputs 1-2 get no
    // channel of their own.
    const char* names[] = {"Drums 3-4", "Drums 5-6", "Drums 7-8"};
    for (std::uint32_t pair = 1; pair <= 3; ++pair) {
        const std::string id = "drums-out-" + std::to_string(pair);
        const domain::Track* made = track(id);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->name, names[pair - 1]);
        EXPECT_EQ(made->kind, domain::kTrackKindBus);
        ASSERT_TRUE(made->source.has_value());
        EXPECT_EQ(made->source->processorId.value(), "drums");
        EXPECT_EQ(made->source->pair, pair);
        EXPECT_TRUE(bound(id));
    }

    // Again: nothing to do, nothing committed.
    const std::uint64_t base = revision();
    // The new key makes the call look at the project again, where the first key could be answered
    // from its idempotency record.
    ASSERT_EQ(outputs("drums", "outs-2"), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Every output already has a channel");
    EXPECT_EQ(result.revision, base);
    EXPECT_EQ(revision(), base);

    // The user removed pair 2's bus: only that one comes back, right after the instrument.
    edit(domain::RemoveTrack{domain::EntityId("drums-out-2")});
    ASSERT_EQ(outputs("drums", "outs-3"), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(order(), (std::vector<std::string>{"t0", "drums-out-2", "drums-out-1", "drums-out-3", "t1"}));
    // The name comes from the pair number, not from the channel's new place in the order.
    EXPECT_EQ(track("drums-out-2")->name, "Drums 5-6");
}

TEST_F(SidechainBusCalls, OutputChannelsStopAtPairFifteenAndSkipTakenIds) {
    // Added before t0, so it stands first in the order and t0 comes second.
    addTrack("drums-out-1");
    tracks(1);
    instrument("drums", "t0", 20);
    ASSERT_EQ(outputs("drums"), QUORL_STATUS_OK) << result.message;
    const std::vector<std::string> ids = order();
    ASSERT_EQ(ids.size(), 16u);  // the taken id, t0 and pairs 2 to 15
    EXPECT_EQ(ids[1], "t0");
    EXPECT_EQ(ids[2], "drums-out-2");
    EXPECT_EQ(ids.back(), "drums-out-15");
    // The track that already had the id is left as it was, and pair 1 goes without a channel.
    EXPECT_FALSE(track("drums-out-1")->source.has_value());
}

TEST_F(SidechainBusCalls, OutputChannelRefusals) {
    tracks(1);
    instrument("drums", "t0", 2);
    // This processor is running and has spare outputs, yet the expected refusal says it doesn't
    // exist: being live is not enough without a record in the project.
    live("floating", Role::Instrument)->auxPairs = 2;
    const std::uint64_t base = revision();
    struct Case {
        const char* processor;
        quorl_status status;
        std::uint64_t revision;
        const char* message;
    } cases[] = {
        {"", 1, 0, "Instrument, name, and key are required"},
        {"t0", 1, base, "That instrument has no extra outputs"},
        {"floating", 6, base, "Instrument does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(outputs(c.processor), c.status);
        EXPECT_STREQ(result.message, c.message);
        EXPECT_EQ(result.revision, c.revision);
    }
    // Called directly because the wrapper can't send an empty name.
    EXPECT_EQ(quorl_project_create_output_channels(project.get(), base, "drums", "", "k", &result), 1u);
    EXPECT_EQ(revision(), base);
    EXPECT_FALSE(bound("drums-out-1"));
}

TEST_F(SidechainBusCalls, RefusedOutputChannelsReleaseTheirTargets) {
    tracks(1);
    // An effect with extra outputs: the project refuses a bus playing it.
    effect("fx", "t0")->auxPairs = 2;
    ASSERT_EQ(outputs("fx"), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Only plug-in instruments have extra outputs");
    // Both targets have to go, not just the first, since the refusal covers the whole set of
    // buses.
    EXPECT_FALSE(bound("fx-out-1"));
    EXPECT_FALSE(bound("fx-out-2"));

    instrument("drums", "t0", 1);
    // One behind the current revision, which makes the call a conflict.
    const std::uint64_t stale = revision() - 1;
    ASSERT_EQ(quorl_project_create_output_channels(project.get(), stale, "drums", "Drums", "k", &result),
              QUORL_STATUS_CONFLICT);
    EXPECT_FALSE(bound("drums-out-1"));
}

TEST_F(SidechainBusCalls, FailedRegistrationReportsAndKeepsEarlierBindings) {
    tracks(1);
    instrument("drums", "t0", 2);
    // The second bus draws a number bound to something else.
    ASSERT_TRUE(project->engine.bridge->registerTarget(domain::EntityId("elsewhere"), 101));
    // The first bus draws 100, which is free, and the second draws 101, which "elsewhere" holds.
    project->engine.nextRuntimeTarget = 100;
    const std::uint32_t free = 100;
    const std::uint64_t base = revision();
    ASSERT_EQ(outputs("drums"), QUORL_STATUS_INTERNAL);
    EXPECT_STREQ(result.message, "Runtime target registration failed");
    EXPECT_EQ(result.revision, base);
    EXPECT_EQ(revision(), base);
    // Unlike a refusal by the project, a failed registration leaves the earlier binding in place
    // although nothing was committed.
    EXPECT_EQ(target("drums-out-1"), free);
    EXPECT_FALSE(bound("drums-out-2"));
    // The next call reuses the first binding.
    ASSERT_EQ(outputs("drums", "outs-2"), QUORL_STATUS_OK) << result.message;
    // Still 100, which shows that the binding was reused and no new number was drawn for it.
    EXPECT_EQ(target("drums-out-1"), free);
    EXPECT_TRUE(bound("drums-out-2"));
}

TEST_F(SidechainBusCalls, BusLandsAfterItsLastTrack) {
    tracks(7);
    // The place depends on track order, not list order: t5 is named first but is the later track,
    // so the bus goes between t5 and t6.
    ASSERT_EQ(bus("b", {"t5", "t2"}), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(order(), (std::vector<std::string>{"t0", "t1", "t2", "t3", "t4", "t5", "b", "t6"}));
    EXPECT_EQ(track("t5")->output, domain::EntityId("b"));
    EXPECT_EQ(track("t2")->output, domain::EntityId("b"));
    EXPECT_EQ(track("b")->kind, domain::kTrackKindBus);
    EXPECT_TRUE(bound("b"));

    // With no members there is no last track to follow, so the bus goes to the end.
    ASSERT_EQ(bus("empty", {}, "bus-2"), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(order().back(), "empty");
}

TEST_F(SidechainBusCalls, BusRefusals) {
    tracks(2);
    const std::uint64_t base = revision();
    // Remembered to show that these refusals come before a target number is drawn.
    const std::uint32_t next = project->engine.nextRuntimeTarget;
    struct Case {
        const char* id;
        std::vector<const char*> members;
        quorl_status status;
        std::uint64_t revision;
        const char* message;
    } cases[] = {
        {"", {"t0"}, 1, 0, "Bus ID, name, and key are required"},
        {"b", {"t0", ""}, 1, base, "Every track ID must be valid"},
        {"b", {"t0", "ghost"}, 6, base, "Track does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(bus(c.id, c.members), c.status);
        EXPECT_STREQ(result.message, c.message);
        EXPECT_EQ(result.revision, c.revision);
    }
    EXPECT_EQ(project->engine.nextRuntimeTarget, next);
    EXPECT_FALSE(bound("b"));

    // An existing track's id: refused by the project, that track keeps its binding.
    const std::uint32_t held = target("t1");
    EXPECT_EQ(bus("t1", {"t0"}), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Track ID already exists");
    // Cleaning up after a refusal may release only a target the call itself made; t1 had its own
    // before.
    EXPECT_EQ(target("t1"), held);
    // A refused apply lets go of the target it made.
    EXPECT_EQ(quorl_project_create_bus(project.get(), base - 1, "b", "Bus", nullptr, 0, "k", &result),
              QUORL_STATUS_CONFLICT);
    EXPECT_FALSE(bound("b"));
    EXPECT_EQ(revision(), base);
}

// Stands in for the publishing step, which runs after the commit, so the throw can't undo the bus.
void failPublication() { throw std::runtime_error("publication failed"); }

TEST_F(SidechainBusCalls, FailedPublicationKeepsTheBus) {
    tracks(1);
    quorl::interface::detail::setPublishHook(&failPublication);
    const quorl_status status = bus("b", {"t0"});
    // The hook isn't tied to a project, so it is removed before the checks and can't reach a later
    // test.
    quorl::interface::detail::setPublishHook(nullptr);
    EXPECT_EQ(status, QUORL_STATUS_REALTIME);
    EXPECT_STREQ(result.message, "Project committed but audio graph publication failed");
    // The commit stands, so the new revision is reported and the bus keeps its target, in contrast
    // to a refused call.
    EXPECT_EQ(result.revision, revision());
    EXPECT_NE(track("b"), nullptr);
    EXPECT_TRUE(bound("b"));
}

} // namespace
