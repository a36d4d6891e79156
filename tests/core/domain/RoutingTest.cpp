/*
 * Checks the order in which tracks are rendered and which of them fall silent while others are
 * soloed. A case chains calls on the Graph builder to fill a ProjectState, and the test hands that
 * state to renderOrder, detail::routingEdges or isSoloMuted and compares the result with a literal
 * value. Tracks have to be added before outputs, bus sources or solos are set on them, as those
 * calls look the track up.
 */
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <ostream>

#include <gtest/gtest.h>

#include "core/domain/Routing.h"

using namespace quorl::domain;
using quorl::foundation::EntityId;

namespace {

// A small builder: tracks named by one letter, each its own id.
struct Graph {
    ProjectState state;

    // Call order becomes list order, which the expected render orders and edge indices rest on, so
    // swapping two track() calls can change a case.
    Graph& track(const char* name, std::uint8_t kind = kTrackKindTrack) {
        Track t;
        t.id = EntityId{name};
        t.name = name;
        t.kind = kind;
        state.tracks.push_back(t);
        return *this;
    }
    // Only the source has to exist. The target is stored unchecked, which lets a case point at a
    // track that was never added.
    Graph& output(const char* from, const char* to) {
        at(from).output = EntityId{to};
        return *this;
    }
    Graph& send(const char* from, const char* to) {
        state.sends.push_back({EntityId{std::string(from) + ">" + to}, EntityId{from}, EntityId{to}, 0.0, false});
        return *this;
    }
    Graph& device(const char* id, const char* owner, std::vector<const char*> keys = {}) {
        ProcessorInstance p;
        p.id = EntityId{id};
        p.trackId = EntityId{owner};
        p.name = id;
        for (const char* key : keys) p.sidechains.push_back({EntityId{key}, 0});
        state.processors.push_back(p);
        return *this;
    }
    Graph& busSource(const char* bus, const char* processorId) {
        at(bus).source = InstrumentOutput{EntityId{processorId}, 1};
        return *this;
    }
    Graph& solo(const char* name) {
        at(name).soloed = true;
        return *this;
    }
    // The reference points into the vector, so a later track() call can leave it dangling. The
    // builder's methods use it within one statement.
    Track& at(const char* name) {
        for (Track& t : state.tracks) {
            if (t.id.value() == name) return t;
        }
        throw std::logic_error("no such track in the fixture");
    }
};

std::vector<std::string> order(const ProjectState& state) {
    std::vector<std::string> names;
    for (const EntityId& id : renderOrder(state)) names.push_back(id.value());
    return names;
}

} // namespace

struct OrderCase {
    const char* name;
    // The lambdas declare no return type, so they return Graph by value, copied from the temporary
    // before it is destroyed. Handing on the Graph& of the last call would dangle.
    std::function<Graph()> build;
    std::vector<std::string> order;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of OrderCase.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class RenderOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RenderOrder, EmitsFeedersFirstInListOrder) {
    EXPECT_EQ(order(GetParam().build().state), GetParam().order);
}

// ChainAgainstListOrder needs three sweeps over C, B, A: the first emits A, the second passes C
// while B is still waiting and then emits B, the third emits C. In SidechainKeyRendersFirst, A
// waits because its device listens to K.
INSTANTIATE_TEST_SUITE_P(
    Graphs, RenderOrder,
    ::testing::Values(
        OrderCase{"NoRouting", [] { return Graph{}.track("A").track("B").track("C"); }, {"A", "B", "C"}},
        OrderCase{"OutputAndSendToLaterBus",
                  [] { return Graph{}.track("A").track("B").track("C", 3).output("A", "C").send("B", "C"); },
                  {"A", "B", "C"}},
        // C is waiting in the first sweep and comes out in the second.
        OrderCase{"BusListedFirst",
                  [] { return Graph{}.track("C", 3).track("A").track("B").output("A", "C").send("B", "C"); },
                  {"A", "B", "C"}},
        // Within one sweep a later track freed by an earlier one is emitted at once.
        OrderCase{"FreedLaterInSameSweep",
                  [] { return Graph{}.track("A").track("B", 3).track("C", 3).output("A", "B").output("B", "C"); },
                  {"A", "B", "C"}},
        OrderCase{"ChainAgainstListOrder",
                  [] { return Graph{}.track("C", 3).track("B", 3).track("A").output("A", "B").output("B", "C"); },
                  {"A", "B", "C"}},
        OrderCase{"LoopLeavesOnlyTheOthers",
                  [] { return Graph{}.track("A").track("B", 3).track("C").output("A", "B").output("B", "A"); },
                  {"C"}},
        OrderCase{"DownstreamOfLoopMissing",
                  [] {
                      // D isn't in the loop itself, but its feeder B never comes out, so D stays
                      // waiting and only E is left.
                      return Graph{}.track("A").track("B").track("D", 3).track("E").output("A", "B").output("B", "A").send(
                          "B", "D");
                  },
                  {"E"}},
        OrderCase{"SelfOutputIsALoop", [] { return Graph{}.track("A").track("B").output("A", "A"); }, {"B"}},
        OrderCase{"SidechainKeyRendersFirst",
                  [] { return Graph{}.track("A").track("K").device("comp", "A", {"K"}); },
                  {"K", "A"}},
        OrderCase{"InstrumentTrackFeedsItsOutputBus",
                  [] { return Graph{}.track("X", 3).track("I").device("synth", "I").busSource("X", "synth"); },
                  {"I", "X"}},
        OrderCase{"DanglingReferencesAddNothing",
                  [] {
                      // If the send from gone counted as an incoming edge, A would wait for a
                      // track that never comes and drop out of the result.
                      return Graph{}.track("A").track("B").output("A", "gone").send("gone", "A").busSource("B", "gone").device(
                          "comp", "A", {"gone"});
                  },
                  {"A", "B"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Routing, EdgesKeepDuplicatesAndFollowTheirSourceOrder) {
    Graph g = Graph{}.track("A").track("B", 3).track("K").output("A", "B").send("A", "B").device("comp", "B", {"K", "K"});
    using Edges = std::vector<std::vector<std::size_t>>;
    // The outer index is the source track's position and the entries are target positions: A is 0,
    // B is 1, K is 2. A reaches B by its output and by its send, hence {1, 1}.
    EXPECT_EQ(detail::routingEdges(g.state, false), (Edges{{1, 1}, {}, {}}));
    // The flag adds the sidechain edges, two here because the device names K twice. B can't be
    // emitted until both A and K are out, though it is listed before K.
    EXPECT_EQ(detail::routingEdges(g.state, true), (Edges{{1, 1}, {}, {1, 1}}));
    // Duplicate edges count as separate incoming edges and are released together.
    EXPECT_EQ(order(g.state), (std::vector<std::string>{"A", "K", "B"}));
}

struct SoloCase {
    const char* name;
    std::function<Graph()> build;
    std::vector<std::string> muted; // every other track is audible
};
void PrintTo(const SoloCase& c, std::ostream* os) { *os << c.name; }

class SoloMute : public ::testing::TestWithParam<SoloCase> {};

TEST_P(SoloMute, SilencesEveryTrackNotLinkedToASoloedOne) {
    const Graph g = GetParam().build();
    std::vector<std::string> muted;
    for (const Track& t : g.state.tracks) {
        if (isSoloMuted(g.state, t.id)) muted.push_back(t.name);
    }
    EXPECT_EQ(muted, GetParam().muted);
}

// A track is audible if it is soloed, feeds a soloed one through any number of steps, or lies
// downstream of one. A sidechain key isn't such a link: K is muted while A is soloed.
INSTANTIATE_TEST_SUITE_P(
    Graphs, SoloMute,
    ::testing::Values(
        SoloCase{"NothingSoloed", [] { return Graph{}.track("A").track("B").output("A", "B"); }, {}},
        // A feeds the soloed bus B; C is fed only by A's send and stays muted; D is unlinked.
        SoloCase{"SoloedBus",
                 [] {
                     return Graph{}.track("A").track("B", 3).track("C", 3).track("D").output("A", "B").send("A", "C").solo("B");
                 },
                 {"C", "D"}},
        SoloCase{"SoloedTrackKeepsItsBusesDownstream",
                 [] {
                     // D feeds C, and C is audible, yet D stays muted: sharing a downstream bus
                     // with the soloed track doesn't link the two.
                     return Graph{}.track("A").track("B", 3).track("C", 3).track("D").output("A", "B").output("B", "C").output(
                         "D", "C").solo("A");
                 },
                 {"D"}},
        SoloCase{"FeedersOfFeedersAreAudible",
                 [] { return Graph{}.track("A").track("B", 3).track("C", 3).output("A", "B").output("B", "C").solo("C"); },
                 {}},
        SoloCase{"InstrumentTrackOfSoloedOutputBus",
                 [] { return Graph{}.track("I").track("X", 3).track("D").device("synth", "I").busSource("X", "synth").solo("X"); },
                 {"D"}},
        SoloCase{"SidechainKeyIsSoloMuted",
                 [] { return Graph{}.track("A").track("K").device("comp", "A", {"K"}).solo("A"); },
                 {"K"}}),
    [](const auto& info) { return std::string(info.param.name); });

// B would be muted here, but an id that matches no track gets false with or without a solo.
TEST(Routing, UnknownTrackIsNeverSoloMuted) {
    Graph g = Graph{}.track("A").track("B").solo("A");
    EXPECT_FALSE(isSoloMuted(g.state, EntityId{"nobody"}));
    EXPECT_FALSE(isSoloMuted(g.state, EntityId{"@master"}));
    g.at("A").soloed = false;
    EXPECT_FALSE(isSoloMuted(g.state, EntityId{"nobody"}));
}
