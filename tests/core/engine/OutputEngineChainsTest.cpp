#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string_view>
#include <tuple>

#include "core/audio/AudioGraphSnapshot.h"
#include "core/instrument/bank/InstrumentBank.h"
#include "core/media/TakeWriter.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/engine/ChainTestKit.h"
#include "tests/core/engine/EngineFixture.h"
#include "tests/core/instrument/bank/BankTestKit.h"

namespace {

using quorl::platform::AudioBufferList;
using quorl::engine::OutputEngine;
using quorl::engine::InsertPlan;
using quorl::realtime::RenderTimeStamp;
using quorl::engine::StemTap;
using namespace quorl::test;

constexpr std::uint32_t kMaster = InsertPlan::kMasterTarget;

struct Track {
    std::uint32_t key = 0;
    bool clip = true;       // plays a constant 1.0
    double gainDb = 0.0;
    double pan = 0.0;
    bool muted = false;
};

// FNV-1a over the bytes of both channels: equal only for bit-identical output.
std::uint64_t outputHash(const std::vector<float>& l, const std::vector<float>& r) {
    std::uint64_t h = 14695981039346656037ull;
    for (const std::vector<float>* v : {&l, &r}) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(v->data());
        for (std::size_t i = 0; i < v->size() * sizeof(float); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    }
    return h;
}

class OutputEngineChains : public EngineFixture {
protected:
    void publishTracks(const std::vector<Track>& tracks, double masterDb = 0.0) {
        quorl::audio::AudioGraphSnapshot graph;
        graph.revision = 1;
        graph.trackCount = static_cast<std::uint32_t>(tracks.size());
        auto clips = std::make_unique<quorl::timeline::PlaybackPlan>();
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            graph.tracks[i].target = tracks[i].key;
            graph.tracks[i].gainDb = tracks[i].gainDb;
            graph.tracks[i].pan = tracks[i].pan;
            graph.tracks[i].muted = tracks[i].muted ? 1 : 0;
            if (!tracks[i].clip) continue;
            auto& c = clips->clips[clips->count++];
            c.trackKey = tracks[i].key;
            c.asset = kOnes;
            c.length = kAssetFrames;
        }
        graph.masterGainDb = masterDb;
        ASSERT_TRUE(feed->graph(graph));
        publishPlan(*clips);
    }

    void publish(InsertPlan plan) {
        plan.generation = ++planGeneration;
        feed->inserts(std::make_unique<InsertPlan>(std::move(plan)));
    }

    // One live block of n frames, appended to left/right.
    void live(std::uint32_t n) {
        std::vector<float> l(n), r(n);
        AudioBufferList buffers;
        buffers.count = 2;
        buffers.data[0] = l.data();
        buffers.data[1] = r.data();
        ASSERT_EQ(engine->render(RenderTimeStamp{1, sampleTime, 0}, n, buffers), 0);
        sampleTime += n;
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
    }

    std::uint64_t planGeneration = 0;
};

// One routing graph: tracks, a plan, and the steady master output it must give.
struct GraphCase {
    std::string_view what;
    std::vector<Track> tracks;
    std::function<InsertPlan(std::vector<std::unique_ptr<quorl::instrument::PluginProcessor>>&)> plan;
    float left;
    float right;
};

void PrintTo(const GraphCase& c, std::ostream* os) { *os << c.what; }

class RoutingGraphs : public OutputEngineChains, public ::testing::WithParamInterface<GraphCase> {};

template <typename T, typename... A>
T* make(std::vector<std::unique_ptr<quorl::instrument::PluginProcessor>>& owned, A... args) {
    owned.push_back(std::make_unique<T>(args...));
    return static_cast<T*>(owned.back().get());
}

TEST_P(RoutingGraphs, MixToTheHandComputedMaster) {
    const GraphCase& c = GetParam();
    std::vector<std::unique_ptr<quorl::instrument::PluginProcessor>> owned;
    publishTracks(c.tracks);
    publish(c.plan(owned));
    ASSERT_TRUE(transport->tryPlay());
    engine->beginOffline();
    renderOffline(1024);
    engine->endOffline();
    // Past the start fade and the faders' first ramps.
    for (std::size_t k = 512; k < 1024; k += 97) {
        EXPECT_NEAR(left[k], c.left, 1e-5f) << "frame " << k;
        EXPECT_NEAR(right[k], c.right, 1e-5f) << "frame " << k;
    }
}

using Owned = std::vector<std::unique_ptr<quorl::instrument::PluginProcessor>>;

INSTANTIATE_TEST_SUITE_P(
    Cases, RoutingGraphs,
    ::testing::Values(
        GraphCase{"TwoTracksIntoABus", {{1}, {2}, {3, false}},
                  [](Owned& o) {
                      InsertPlan p;
                      p.inserts = {{1, make<GainEffect>(o, 0.5f)}, {2, make<GainEffect>(o, 0.25f)},
                                   {3, make<GainEffect>(o, 2.0f)}};
                      p.nodes = {node(1, 3), node(2, 3), node(3)};
                      return p;
                  },
                  1.5f, 1.5f},
        GraphCase{"MasterChainAfterTheMix", {{1}, {2}},
                  [](Owned& o) {
                      InsertPlan p;
                      p.inserts = {{kMaster, make<GainEffect>(o, 0.5f)}};
                      p.nodes = {node(1), node(2)};
                      return p;
                  },
                  1.0f, 1.0f},
        // The bus is panned right, the track left: the right side is the send alone.
        GraphCase{"PreFaderSendIgnoresTheMutedFader", {{1, true, 0.0, -1.0, true}, {2, false, 0.0, 1.0}},
                  [](Owned&) {
                      InsertPlan p;
                      p.nodes = {node(1), node(2)};
                      p.sends = {{1, 1, 2, 0.5f, 1, 0}};
                      return p;
                  },
                  0.0f, 0.5f},
        // The send is taken after the fader at 0.5 (centred); the bus on the right adds 0.25.
        GraphCase{"PostFaderSendFollowsTheFader", {{1, true, -6.0206}, {2, false, 0.0, 1.0}},
                  [](Owned&) {
                      InsertPlan p;
                      p.nodes = {node(1), node(2)};
                      p.sends = {{1, 1, 2, 0.5f, 0, 0}};
                      return p;
                  },
                  0.5f, 0.75f},
        GraphCase{"PostFaderSendOfAMutedTrackIsSilent", {{1, true, 0.0, -1.0, true}, {2, false, 0.0, 1.0}},
                  [](Owned&) {
                      InsertPlan p;
                      p.nodes = {node(1), node(2)};
                      p.sends = {{1, 1, 2, 0.5f, 0, 0}};
                      return p;
                  },
                  0.0f, 0.0f},
        GraphCase{"SendToATrackOutsideTheLayoutIsDropped", {{1}},
                  [](Owned&) {
                      InsertPlan p;
                      p.nodes = {node(1)};
                      p.sends = {{1, 1, 9, 0.5f, 0, 0}};
                      return p;
                  },
                  1.0f, 1.0f},
        // Track 1 keys the ducker on track 2 (panned right) and plays on the left.
        GraphCase{"SidechainDucksTheReceivingTrack", {{1, true, 0.0, -1.0}, {2, true, 0.0, 1.0}},
                  [](Owned& o) {
                      InsertPlan p;
                      auto* ducker = make<Ducker>(o);
                      p.inserts = {{2, ducker}};
                      p.nodes = {node(1), node(2)};
                      p.sidechains = {{1, ducker, 0, 0}};
                      return p;
                  },
                  1.0f, 0.5f},
        // Routed to a bus mixed before it: the track goes to the master instead.
        GraphCase{"DestinationAlreadyMixedSendsToTheMaster", {{1}, {2, false}},
                  [](Owned& o) {
                      InsertPlan p;
                      p.inserts = {{2, make<GainEffect>(o, 0.0f)}};
                      p.nodes = {node(2), node(1, 2)};
                      return p;
                  },
                  1.0f, 1.0f},
        // A bus that feeds a bus: three levels, each mixed before the next runs.
        GraphCase{"BusIntoBusIntoMaster", {{1}, {2, false}, {3, false}},
                  [](Owned& o) {
                      InsertPlan p;
                      p.inserts = {{2, make<GainEffect>(o, 0.5f)}, {3, make<GainEffect>(o, 3.0f)}};
                      p.nodes = {node(1, 2), node(2, 3), node(3)};
                      return p;
                  },
                  1.5f, 1.5f}));

TEST(CopyRouting, LevelsFollowOutputsSendsSidechainsAndInstrumentOutputs) {
    Ducker ducker;
    AuxInstrument aux;
    InsertPlan p;
    p.inserts = {{5, &ducker}};
    // 1 → bus 3; 2 sends to 4; 4 → 3; 3 keys the ducker on 5; 6's instrument feeds 7.
    p.nodes = {node(1, 3), node(2), node(6), node(4, 3), node(3), node(5), node(7)};
    p.sends = {{1, 2, 4, 1.0f, 0, 0}};
    p.sidechains = {{3, &ducker, 0, 0}, {1, &ducker, 0, 0}};
    p.instrumentOutputs = {{&aux, 1, 7, 6}};
    p.totalLatency = 99999;
    p.masterTail = 7;
    OutputEngine::Routing r;
    OutputEngine::copyRouting(&p, r);
    const std::uint8_t expected[] = {0, 0, 0, 1, 2, 3, 1};
    ASSERT_EQ(r.nodeCount, 7u);
    for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(r.level[i], expected[i]) << "node " << i;
    EXPECT_EQ(r.levelCount, 4u);
    EXPECT_EQ(r.totalLatency, 16383u);
    EXPECT_EQ(r.masterTail, 7);
    EXPECT_EQ(r.feeds[1].owner, 0u);  // same processor and key input: the first feed's buffer
    EXPECT_EQ(r.feeds[0].receivingTarget, 5u);

    OutputEngine::copyRouting(nullptr, r);
    EXPECT_EQ(r.nodeCount, 0u);
    EXPECT_EQ(r.masterTail, -1);
}

TEST(CopyRouting, TakesOnlyWhatTheLimitsHold) {
    Ducker ducker;
    InsertPlan p;
    for (std::uint32_t i = 0; i < 70; ++i) p.nodes.push_back(node(i + 1));
    for (std::uint32_t i = 0; i < 200; ++i) p.sends.push_back({i + 1, 1, 2, 1.0f, 0, 0});
    for (std::uint32_t i = 0; i < 40; ++i) p.sidechains.push_back({1, &ducker, 0, 0});
    OutputEngine::Routing r;
    OutputEngine::copyRouting(&p, r);
    EXPECT_EQ(r.nodeCount, 64u);
    EXPECT_EQ(r.sendCount, 128u);
    EXPECT_EQ(r.feedCount, 32u);
}

TEST_F(OutputEngineChains, ChainsBeyond512InsertsAreLeftOut) {
    publishTracks({{1}});
    std::vector<std::unique_ptr<GainEffect>> effects;
    InsertPlan p;
    p.nodes = {node(1)};
    for (int i = 0; i < 600; ++i) {
        effects.push_back(std::make_unique<GainEffect>(1.0f));
        p.inserts.push_back({1, effects.back().get()});
    }
    publish(std::move(p));
    engine->beginOffline();
    renderOffline(256);
    engine->endOffline();
    EXPECT_EQ(effects[511]->calls, 2u);
    EXPECT_EQ(effects[512]->calls, 0u);
}

TEST_F(OutputEngineChains, NonFiniteOutputIsSilencedCountedAndItsProcessorRecorded) {
    publishTracks({{1}, {2}});
    NanEffect nan;
    GainEffect after(1.0f);
    InsertPlan p;
    p.inserts = {{1, &nan}, {1, &after}};
    p.nodes = {node(1), node(2)};
    publish(std::move(p));
    ASSERT_TRUE(transport->tryPlay());
    engine->beginOffline();
    renderOffline(512);
    engine->endOffline();
    EXPECT_EQ(engine->nonFiniteEvents(), 4u);  // one per block
    EXPECT_EQ(engine->lastNonFiniteProcessor(), &nan);
    EXPECT_TRUE(after.inputSilent);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return std::isfinite(v); }));
    EXPECT_NEAR(left[400], 1.0f, 1e-6f);  // track 2 plays on
}

// Only infinities and values that are not numbers silence a track: the largest magnitudes and
// the smallest denormal play on. Written on either side near the end of a 511-frame block, past
// its last whole group of eight samples, where a test of the block in vector steps ends one
// sample at a time.
TEST_F(OutputEngineChains, OnlyInfinitiesAndNotNumbersSilenceATrack) {
    class ValueEffect : public TestEffect {
    public:
        float value = 0.0f;
        bool right = false;
        void process(std::span<const quorl::instrument::MidiEvent>, float* l, float* r,
                     std::uint32_t n) noexcept override {
            if (n > 509) (right ? r : l)[509] = value;
        }
    };
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        bool silenced;
    } cases[] = {{std::nanf(""), true},
                 {-std::nanf(""), true},
                 {inf, true},
                 {-inf, true},
                 {std::numeric_limits<float>::max(), false},
                 {-std::numeric_limits<float>::max(), false},
                 {std::numeric_limits<float>::denorm_min(), false}};
    publishTracks({{1}, {2}});
    std::uint64_t events = 0;
    for (const auto& c : cases) {
        for (const bool right : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.value << (right ? " right" : " left"));
            ValueEffect effect;
            effect.value = c.value;
            effect.right = right;
            InsertPlan p;
            p.inserts = {{1, &effect}};
            p.nodes = {node(1), node(2)};
            publish(std::move(p));
            ASSERT_TRUE(transport->trySeek(0));
            ASSERT_TRUE(transport->tryPlay());
            engine->beginOffline();
            renderOffline(511, 511);
            engine->endOffline();
            ASSERT_TRUE(transport->tryStop());
            events += c.silenced ? 1 : 0;
            EXPECT_EQ(engine->nonFiniteEvents(), events);
        }
    }
}

// A loaded project gives every track a chain node. Where its chain holds nothing, a track
// plays with the bits, meters and counts of a chain that leaves the sound as it is: a block
// with a sample that is not a number, or that its clip's gain makes infinite, is silenced
// whole and counted once, and the other tracks' sound in that block stays as it was. Sources
// whose decoder bound their samples play the same (a bound the clip's gain makes infinite
// proves nothing, and those samples are tested as before).
TEST_F(OutputEngineChains, EmptyChainsPlayTheBitsOfChainsThatLeaveTheSoundAsItIs) {
    constexpr std::uint32_t kHoles = 10002;
    quorl::timeline::AudioAsset holes;
    holes.number = kHoles;
    holes.sampleRate = 48000.0;
    holes.left.resize(kAssetFrames);
    holes.right.resize(kAssetFrames);
    for (std::size_t i = 0; i < kAssetFrames; ++i) {
        holes.left[i] = static_cast<float>(0.6 * std::sin(0.01 * static_cast<double>(i)));
        holes.right[i] = static_cast<float>(-0.4 * std::cos(0.013 * static_cast<double>(i)));
    }
    holes.left[700] = std::nanf("");
    holes.right[1901] = -std::numeric_limits<float>::infinity();
    ASSERT_TRUE(store.add(std::move(holes)));
    constexpr std::uint32_t kOnesBound = 10003, kIndexBound = 10004;
    for (const auto& [number, from, bound] : {std::tuple{kOnesBound, kOnes, 1.0f},
                                             std::tuple{kIndexBound, kIndex, static_cast<float>(kAssetFrames)}}) {
        quorl::timeline::AudioAsset bounded = *store.find(from);
        bounded.number = number;
        bounded.sampleBound = bound;
        ASSERT_TRUE(store.add(std::move(bounded)));
    }
    struct Run {
        std::vector<float> left, right;
        std::vector<std::uint32_t> meters;  // each block's track peaks and levels, as bits
        std::uint64_t events = 0;
    };
    auto render = [&](bool unityInserts, std::uint32_t block, bool bounded = false) {
        build();
        engine->setRenderThreads(1);
        quorl::audio::AudioGraphSnapshot graph;
        graph.revision = 1;
        graph.trackCount = 3;
        for (std::uint32_t t = 0; t < 3; ++t) {
            graph.tracks[t].target = t + 1;
            graph.tracks[t].gainDb = -3.0 * t;
            graph.tracks[t].pan = 0.4 * t - 0.3;
        }
        EXPECT_TRUE(feed->graph(graph));
        quorl::timeline::PlaybackPlan clips;
        const std::uint32_t assets[] = {kHoles, bounded ? kOnesBound : kOnes, bounded ? kIndexBound : kIndex};
        const float gains[] = {0.7f, 0.5f, 3e38f};  // the last overflows: every block silenced
        for (std::uint32_t t = 0; t < 3; ++t) {
            auto& c = clips.clips[clips.count++];
            c.trackKey = t + 1;
            c.asset = assets[t];
            c.length = kAssetFrames;
            c.gain = gains[t];
        }
        publishPlan(clips);
        GainEffect unity(1.0f);
        InsertPlan p;
        p.nodes = {node(1), node(2), node(3)};
        if (unityInserts) p.inserts = {{1, &unity}, {2, &unity}, {3, &unity}};
        publish(std::move(p));
        EXPECT_TRUE(transport->tryPlay());
        engine->beginOffline();
        Run run;
        std::vector<float> l(block), r(block);
        quorl::audio::MeterSnapshot meter;
        for (std::uint32_t done = 0; done < 4096; done += block) {
            EXPECT_EQ(engine->renderOffline(block, l.data(), r.data(), sampleTime), 0);
            sampleTime += block;
            run.left.insert(run.left.end(), l.begin(), l.end());
            run.right.insert(run.right.end(), r.begin(), r.end());
            while (runtime->tryPopMeter(meter))
                for (std::uint32_t t = 0; t < 3; ++t)
                    run.meters.insert(run.meters.end(), {std::bit_cast<std::uint32_t>(meter.tracks[t].peak),
                                                         std::bit_cast<std::uint32_t>(meter.tracks[t].rms)});
        }
        engine->endOffline();
        run.events = engine->nonFiniteEvents();
        return run;
    };
    for (const std::uint32_t block : {256u, 100u}) {
        SCOPED_TRACE(block);
        const Run empty = render(false, block);
        const Run unity = render(true, block);
        EXPECT_EQ(outputHash(empty.left, empty.right), outputHash(unity.left, unity.right));
        EXPECT_EQ(empty.meters, unity.meters);
        for (const bool inserts : {false, true}) {
            const Run bounded = render(inserts, block, true);
            EXPECT_EQ(outputHash(bounded.left, bounded.right), outputHash(unity.left, unity.right)) << inserts;
            EXPECT_EQ(bounded.meters, unity.meters) << inserts;
            EXPECT_EQ(bounded.events, unity.events) << inserts;
        }
        ASSERT_FALSE(empty.meters.empty());
        EXPECT_EQ(empty.events, unity.events);
        EXPECT_GT(empty.events, 4096u / block + 1);  // track 3 in every block, track 1 twice
        EXPECT_NE(empty.left[650], 0.0f);            // track 1's silenced block still holds track 2
    }
}

// A track whose chain holds nothing plays straight into the mix; an insert a later plan gives
// it is heard from that plan's first block, and it plays straight again once the insert goes.
TEST_F(OutputEngineChains, InsertAddedToAStraightTrackAndTakenAwayIsHeardAtOnce) {
    for (const std::uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        build();
        engine->setRenderThreads(threads);
        publishTracks({{1, true, 0.0, 0.0}, {2, true, 0.0, 0.0}});
        GainEffect quarter(0.25f);
        InsertPlan plain;
        plain.nodes = {node(1), node(2)};
        InsertPlan quartered = plain;
        quartered.inserts = {{2, &quarter}};
        ASSERT_TRUE(transport->tryPlay());
        engine->beginOffline();
        std::vector<float> l(256), r(256);
        auto lastAfter = [&](const InsertPlan& plan) {
            publish(plan);
            for (int block = 0; block < 4; ++block) {
                EXPECT_EQ(engine->renderOffline(256, l.data(), r.data(), sampleTime), 0);
                sampleTime += 256;
            }
            return l.back();
        };
        const float straight = lastAfter(plain);
        const float withInsert = lastAfter(quartered);
        const float again = lastAfter(plain);
        engine->endOffline();
        ASSERT_GT(straight, 0.0f);
        EXPECT_NEAR(withInsert, straight * 0.625f, 1e-5f);  // one track of two at a quarter
        EXPECT_EQ(again, straight);
    }
}

// An instrument a later plan gives a playing track's slot is heard from that plan's first
// block, over the track's clip, and the track plays its clip alone again from the block of
// the plan that takes the instrument away; the song around them is sample for sample what
// it is without any instrument.
TEST_F(OutputEngineChains, InstrumentAddedToAPlayingTrackAndTakenAwayIsHeardAtOnce) {
    using namespace quorl::instrument;
    const std::uint32_t a = test::kKeyBase;
    for (const std::uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        // Blocks 0-3 without the instrument, 4-7 with it, 8-11 without it again.
        auto render = [&](bool withInstrument) {
            build();
            engine->setRenderThreads(threads);
            auto bank = std::make_unique<InstrumentBank>();
            engine->setInstrumentBank(bank.get());
            publishTracks({{a, true, 0.0, 0.0}, {a + 1, true, -6.0, 0.5}});
            feed->midi(test::makePlan(test::PlanContent({}, {}, {}, 2)));
            InsertPlan p;
            p.nodes = {node(a), node(a + 1)};
            publish(std::move(p));
            test::AddingInstrument instrument(0.25f);
            EXPECT_TRUE(transport->tryPlay());
            engine->beginOffline();
            for (int phase = 0; phase < 3; ++phase) {
                auto table = std::make_unique<InstrumentPlugins>();
                if (withInstrument && phase == 1) table->instruments[0] = &instrument;
                feed->instruments(std::move(table));
                renderOffline(1024, 256);
            }
            engine->endOffline();
            engine->setInstrumentBank(nullptr);
            return std::pair{left, right};
        };
        const auto [plainLeft, plainRight] = render(false);
        const auto [playedLeft, playedRight] = render(true);
        ASSERT_EQ(playedLeft.size(), 3072u);
        ASSERT_GT(plainLeft[1024], 0.0f);
        for (const std::size_t k : {std::size_t{1024}, std::size_t{1300}, std::size_t{2047}}) {
            EXPECT_GT(playedLeft[k], plainLeft[k] + 0.1f) << k;
            EXPECT_GT(playedRight[k], plainRight[k] + 0.1f) << k;
        }
        const auto part = [](const std::vector<float>& v, std::size_t from, std::size_t to) {
            return std::vector<float>(v.begin() + static_cast<std::ptrdiff_t>(from),
                                      v.begin() + static_cast<std::ptrdiff_t>(to));
        };
        EXPECT_EQ(part(playedLeft, 0, 1024), part(plainLeft, 0, 1024));
        EXPECT_EQ(part(playedRight, 0, 1024), part(plainRight, 0, 1024));
        EXPECT_EQ(part(playedLeft, 2048, 3072), part(plainLeft, 2048, 3072));
        EXPECT_EQ(part(playedRight, 2048, 3072), part(plainRight, 2048, 3072));
    }
}

// Track 1 is panned left; after warming up, a new plan swaps at the end of a block.
struct ChangeCase {
    std::string_view what;
    bool fades;
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.what; }
class ChainChange : public OutputEngineChains, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChainChange, FadesOnlyWhenTheChainOrItsDestinationsChange) {
    const std::string_view what = GetParam().what;
    publishTracks({{1, true, 0.0, -1.0}, {2, false, 0.0, 1.0}, {3, false, 0.0, 1.0}, {4, true, 0.0, 1.0}});
    GainEffect a(1.0f), b(1.0f), other(0.0f);
    auto plan = [&](bool extra, std::uint32_t sendTo, float sendGain) {
        InsertPlan p;
        p.inserts = {{1, &a}, {2, &other}, {3, &other}, {4, &a}};
        if (extra) p.inserts.insert(p.inserts.begin() + 1, {1, &b});
        p.nodes = {node(1), node(4), node(2), node(3)};
        p.sends = {{1, 1, sendTo, sendGain, 0, 0}};
        return p;
    };
    publish(plan(false, 2, 1.0f));
    ASSERT_TRUE(transport->tryPlay());
    for (int i = 0; i < 40; ++i) live(256);
    const std::size_t from = left.size();
    if (what == "NewPlanSameChains") publish(plan(false, 2, 1.0f));
    if (what == "SendGainOnly") publish(plan(false, 2, 0.25f));
    if (what == "InsertAdded") publish(plan(true, 2, 1.0f));
    if (what == "SendMoved") publish(plan(false, 3, 1.0f));
    for (int i = 0; i < 3; ++i) live(256);
    for (std::uint32_t k = 0; k < 3 * 256; ++k) {
        float expected = 1.0f;
        if (GetParam().fades && k >= 128 && k < 256) expected = 1.0f - static_cast<float>(k - 128 + 1) / 128.0f;
        if (GetParam().fades && k >= 256 && k < 384) expected = static_cast<float>(k - 256 + 1) / 128.0f;
        ASSERT_NEAR(left[from + k], expected, 1e-5f) << "frame " << k;
    }
    // Track 4 (right) keeps its chain: never faded. The buses are silenced by their chains.
    for (std::uint32_t k = 0; k < 3 * 256; ++k) ASSERT_NEAR(right[from + k], 1.0f, 1e-5f) << "frame " << k;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChainChange,
                         ::testing::Values(ChangeCase{"NewPlanSameChains", false}, ChangeCase{"SendGainOnly", false},
                                           ChangeCase{"InsertAdded", true}, ChangeCase{"SendMoved", true}));

TEST_F(OutputEngineChains, SilentChainRestsAfterItsTailWhileStoppedButNeverWhilePlaying) {
    publishTracks({{1, false}});
    TailEffect reverb(1024);
    InsertPlan p;
    p.inserts = {{1, &reverb}};
    p.nodes = {node(1, -1, 1024)};
    p.masterTail = -1;
    publish(std::move(p));
    live(256);  // the old (empty) chain fades out
    live(256);  // the new one fades in
    EXPECT_EQ(reverb.calls, 1u);
    for (int i = 0; i < 10; ++i) live(256);
    // 1024 frames of silence counted over four blocks, then rest.
    EXPECT_EQ(reverb.calls, 5u);
    EXPECT_EQ(engine->chainsRested(), 1u);
    ASSERT_TRUE(transport->tryPlay());
    for (int i = 0; i < 5; ++i) live(256);
    EXPECT_EQ(reverb.calls, 10u);
    EXPECT_EQ(engine->chainsRested(), 0u);
}

// The first level's records stand from block to block while the routing and the track order
// they came from do: tracks put in another order under the same chains still each play
// through their own chain.
TEST_F(OutputEngineChains, TracksPutInAnotherOrderUnderTheSameChainsKeepTheirOwnChains) {
    publishTracks({{1, true}, {2, false}});
    GainEffect half(0.5f);
    InsertPlan p;
    p.inserts = {{1, &half}};
    p.nodes = {node(1), node(2)};
    publish(std::move(p));
    ASSERT_TRUE(transport->tryPlay());
    engine->beginOffline();
    renderOffline(1024, 256);
    publishTracks({{2, false}, {1, true}});
    renderOffline(1024, 256);
    engine->endOffline();
    ASSERT_EQ(left.size(), 2048u);
    EXPECT_NEAR(left[1000], 0.5f, 1e-5f);
    EXPECT_NEAR(left[2047], 0.5f, 1e-5f);
    EXPECT_NEAR(right[2047], 0.5f, 1e-5f);
}

TEST_F(OutputEngineChains, SendGainChangeRampsAcrossOneBlock) {
    publishTracks({{1, true, 0.0, -1.0}, {2, false, 0.0, 1.0}});
    auto plan = [](float gain) {
        InsertPlan p;
        p.nodes = {node(1), node(2)};
        p.sends = {{5, 1, 2, gain, 1, 0}};
        return p;
    };
    publish(plan(1.0f));
    ASSERT_TRUE(transport->tryPlay());
    engine->beginOffline();
    renderOffline(512, 256);
    publish(plan(0.0f));
    renderOffline(512, 256);
    engine->endOffline();
    EXPECT_NEAR(right[511], 1.0f, 1e-6f);
    for (std::uint32_t k = 0; k < 256; ++k)
        ASSERT_NEAR(right[512 + k], 1.0f - static_cast<float>(k + 1) / 256.0f, 1e-5f) << k;
    EXPECT_EQ(right[1023], 0.0f);
}

TEST_F(OutputEngineChains, StemTapsHoldTheTrackBeforeAndAfterItsFaderAndTheMaster) {
    publishTracks({{1, true, -6.0206}}, -6.0206);
    InsertPlan p;
    p.nodes = {node(1)};
    publish(std::move(p));
    std::vector<float> preL(256), preR(256), postL(256), postR(256);
    const StemTap taps[] = {{1, 1, preL.data(), preR.data()}, {1, 0, postL.data(), postR.data()},
                            {1, 0, nullptr, nullptr}};
    engine->setTaps(taps);
    ASSERT_TRUE(transport->tryPlay());
    engine->beginOffline();
    renderOffline(1024, 256);
    engine->endOffline();
    engine->setTaps({});
    EXPECT_NEAR(preL[200], 1.0f, 1e-5f);
    EXPECT_NEAR(postL[200], 0.25f, 1e-5f);  // its own fader and the master's
    EXPECT_NEAR(left[1000], 0.25f, 1e-5f);
}

TEST_F(OutputEngineChains, InstrumentExtraOutputsPlayThroughTheirTracks) {
    using namespace quorl::instrument;
    auto bank = std::make_unique<InstrumentBank>();
    engine->setInstrumentBank(bank.get());
    const std::uint32_t holder = quorl::instrument::test::kKeyBase;
    publishTracks({{holder, false, 0.0, -1.0}, {holder + 1, false, 0.0, 1.0}, {holder + 2, false, 0.0, 1.0}});
    feed->midi(quorl::instrument::test::makePlan(quorl::instrument::test::PlanContent({}, {}, {}, 1)));
    AuxInstrument instrument;
    GainEffect half(0.5f);
    auto table = std::make_unique<InstrumentPlugins>();
    table->instruments[0] = &instrument;
    feed->instruments(std::move(table));
    InsertPlan p;
    p.inserts = {{holder + 2, &half}};
    p.nodes = {node(holder), node(holder + 1), node(holder + 2)};
    p.instrumentOutputs = {{&instrument, 1, holder + 1, holder}, {&instrument, 2, holder + 2, holder}};
    publish(std::move(p));
    engine->beginOffline();
    renderOffline(512);
    engine->endOffline();
    // Pair 1 adds 0.25 to the first track, pair 2 adds 0.5 to the second, whose chain halves it.
    EXPECT_NEAR(left[400], 0.0f, 1e-6f);
    EXPECT_NEAR(right[400], 0.5f, 1e-6f);
    EXPECT_EQ(instrument.auxiliaryOutputBuffers, nullptr);  // unbound after the block
    engine->setInstrumentBank(nullptr);
}

// A new MIDI plan that gives the tracks each other's instrument slots, with the tracks, their
// layout and their chains as they were, then the tracks in another order: each slot's
// instrument plays into its track from the block that takes the change.
TEST_F(OutputEngineChains, InstrumentSlotsThatChangeTracksPlayIntoTheirNewTracks) {
    using namespace quorl::instrument;
    auto bank = std::make_unique<InstrumentBank>();
    engine->setInstrumentBank(bank.get());
    const std::uint32_t a = quorl::instrument::test::kKeyBase;
    publishTracks({{a, false, 0.0, -1.0}, {a + 1, false, 0.0, 1.0}});
    feed->midi(quorl::instrument::test::makePlan(quorl::instrument::test::PlanContent({}, {}, {}, 2)));
    quorl::instrument::test::AddingInstrument quiet(0.25f), loud(0.5f);
    auto table = std::make_unique<InstrumentPlugins>();
    table->instruments[0] = &quiet;
    table->instruments[1] = &loud;
    feed->instruments(std::move(table));
    InsertPlan p;
    p.nodes = {node(a), node(a + 1)};
    publish(std::move(p));
    engine->beginOffline();
    renderOffline(512);
    auto swapped = quorl::instrument::test::makePlan(quorl::instrument::test::PlanContent({}, {}, {}, 2));
    std::swap(swapped->slotKeys[0], swapped->slotKeys[1]);
    feed->midi(std::move(swapped));
    renderOffline(512);
    // The tracks in the other order, each with its slot as the last plan gave it.
    quorl::audio::AudioGraphSnapshot reordered;
    reordered.trackCount = 2;
    reordered.tracks[0].target = a + 1;
    reordered.tracks[1].target = a;
    ASSERT_TRUE(feed->layout(reordered));
    renderOffline(512);
    engine->endOffline();
    ASSERT_GT(left[400], 0.01f);
    EXPECT_NEAR(right[400], 2.0f * left[400], 1e-6f);
    EXPECT_NEAR(left[900], right[400], 1e-6f);
    EXPECT_NEAR(right[900], left[400], 1e-6f);
    EXPECT_NEAR(left[1400], right[400], 1e-6f);
    EXPECT_NEAR(right[1400], left[400], 1e-6f);
    engine->setInstrumentBank(nullptr);
}

// Twelve tracks with delays and gains in their chains, eight of them into three buses on the
// level above, sends from every track into the last bus, a sidechain and a master chain:
// every thread count plays the samples one thread plays.
TEST_F(OutputEngineChains, OutputHashIsTheSameOnEveryThreadCount) {
    auto renderProject = [&](std::uint32_t threads) {
        build();
        engine->setRenderThreads(threads);
        std::vector<Track> tracks;
        for (std::uint32_t t = 1; t <= 12; ++t) tracks.push_back({t, t <= 8, -0.5 * t, (t % 3) - 1.0});
        publishTracks(tracks);
        std::vector<std::unique_ptr<quorl::instrument::PluginProcessor>> owned;
        InsertPlan p;
        for (std::uint32_t t = 1; t <= 12; ++t) {
            p.inserts.push_back({t, make<DelayEffect>(owned, 7 * t)});
            p.inserts.push_back({t, make<GainEffect>(owned, 0.1f * t)});
            p.nodes.push_back(node(t, t <= 8 ? static_cast<std::int32_t>(9 + t % 3) : (t == 12 ? -1 : 12)));
            p.sends.push_back({t, t, 12, 0.3f, static_cast<std::uint8_t>(t % 2), t});
        }
        auto* ducker = make<Ducker>(owned);
        p.inserts.push_back({11, ducker});
        p.sidechains = {{1, ducker, 5, 0}};
        p.inserts.push_back({kMaster, make<GainEffect>(owned, 0.5f)});
        publish(std::move(p));
        EXPECT_TRUE(transport->tryPlay());
        engine->beginOffline();
        renderOffline(4096, 256);
        engine->endOffline();
        if (threads > 1) {
            EXPECT_EQ(engine->renderThreads(), threads);
        }
        return std::make_pair(left, right);
    };
    const auto [l1, r1] = renderProject(1);
    ASSERT_EQ(l1.size(), 4096u);
    EXPECT_GT(std::fabs(l1[4000]), 0.01f);
    const std::uint64_t one = outputHash(l1, r1);
    for (const std::uint32_t threads : {2u, 4u, 9u}) {
        const auto [l, r] = renderProject(threads);
        EXPECT_EQ(outputHash(l, r), one) << threads << " threads";
    }
}

// Tracks whose whole chain (timeline, instrument, inserts) goes to the render threads in one
// hand-off: instruments on four tracks with their own inserts, a bus level above them fed by
// sends and outputs, and a sidechain. Every thread count plays the samples one thread played
// before the chains and the timeline shared a hand-off.
TEST_F(OutputEngineChains, InstrumentTracksPlayTheSameSamplesOnEveryThreadCount) {
    using namespace quorl::instrument;
    const std::uint32_t first = quorl::instrument::test::kKeyBase;  // bank slots 0..3
    const std::uint32_t bus = first + 4;
    const std::uint32_t audio = first + 5;
    auto renderProject = [&](std::uint32_t threads) {
        build();
        engine->setRenderThreads(threads);
        auto bank = std::make_unique<InstrumentBank>();
        engine->setInstrumentBank(bank.get());
        publishTracks({{first, true, -2.0, -0.5},
                       {first + 1, false, -4.0, 0.5},
                       {first + 2, true, 1.0, 0.0},
                       {first + 3, false, -1.0, 1.0},
                       {bus, false, -3.0, 0.25},
                       {audio, true, -6.0, -1.0}});
        feed->midi(quorl::instrument::test::makePlan(quorl::instrument::test::PlanContent({}, {}, {}, 4)));
        std::vector<std::unique_ptr<quorl::instrument::test::AddingInstrument>> instruments;
        auto table = std::make_unique<InstrumentPlugins>();
        for (std::uint32_t j = 0; j < 4; ++j) {
            instruments.push_back(std::make_unique<quorl::instrument::test::AddingInstrument>(0.05f * (j + 1)));
            table->instruments[j] = instruments.back().get();
        }
        feed->instruments(std::move(table));
        std::vector<std::unique_ptr<PluginProcessor>> owned;
        InsertPlan p;
        for (std::uint32_t t = first; t < first + 4; ++t) {
            p.inserts.push_back({t, make<DelayEffect>(owned, 5 * (t - first) + 3)});
            p.inserts.push_back({t, make<GainEffect>(owned, 0.3f + 0.1f * (t - first))});
            p.nodes.push_back(node(t, t % 2 == 0 ? static_cast<std::int32_t>(bus) : -1));
            p.sends.push_back({t, t, bus, 0.2f, static_cast<std::uint8_t>(t % 2), t - first});
        }
        auto* ducker = make<Ducker>(owned);
        p.inserts.push_back({bus, ducker});
        p.inserts.push_back({bus, make<DelayEffect>(owned, 11)});
        p.inserts.push_back({audio, make<GainEffect>(owned, 0.7f)});
        p.nodes.push_back(node(audio));
        p.nodes.push_back(node(bus));
        p.sidechains = {{audio, ducker, 2, 0}};
        p.inserts.push_back({kMaster, make<GainEffect>(owned, 0.5f)});
        publish(std::move(p));
        EXPECT_TRUE(transport->tryPlay());
        engine->beginOffline();
        renderOffline(4096, 256);
        engine->endOffline();
        for (const auto& instrument : instruments) EXPECT_EQ(instrument->calls, 4096u / 256u);
        engine->setInstrumentBank(nullptr);
        return std::make_pair(left, right);
    };
    const auto [l1, r1] = renderProject(1);
    ASSERT_GT(std::fabs(l1[3000]), 0.01f);
    EXPECT_EQ(outputHash(l1, r1), 0xccea0dbb79eb1d10ull) << std::hex << outputHash(l1, r1);
    for (std::uint32_t threads : {2u, 4u, 9u}) {
        SCOPED_TRACE(threads);
        const auto [l, r] = renderProject(threads);
        EXPECT_EQ(std::memcmp(l1.data(), l.data(), l1.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(r1.data(), r.data(), r1.size() * sizeof(float)), 0);
    }
}

// The take writers of a routed take record the bus input of their track while playing.
TEST_F(OutputEngineChains, RoutedTakeRecordsTheBusInputOfItsTrack) {
    quorl::testing::TempFolder dir;
    publishTracks({{1, true, -6.0206}, {2, false}});
    InsertPlan p;
    p.nodes = {node(1, 2), node(2)};
    publish(std::move(p));
    quorl::media::TakeWriter writer;
    std::string error;
    ASSERT_TRUE(writer.start(dir / "routed.wav", 48000.0, 2, error)) << error;
    auto set = std::make_unique<quorl::engine::RoutedTakeSet>();
    set->entries = {{2, &writer}};
    engine->publishRoutedTakes(std::move(set));
    ASSERT_TRUE(transport->tryPlay());
    engine->beginOffline();
    renderOffline(1024);
    engine->endOffline();
    EXPECT_EQ(writer.finish(), 1024u);
    EXPECT_EQ(writer.droppedFrames(), 0u);
}

} // namespace
