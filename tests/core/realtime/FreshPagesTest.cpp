// Buffers in fresh pages: nothing is touched when they are made, mapping them in keeps what
// was written, and the writes of a stream's first blocks into mapped-in buffers take no page
// faults (counted for this thread; a handful is left for the sanitizer's own pages).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "core/audio/AudioRuntime.h"
#include "core/realtime/FreshPages.h"
#include "core/timeline/AssetStore.h"
#include "core/timeline/Renderer.h"
#include "tests/support/ChildCase.h"
#include "tests/support/SanitizerOptions.h"

using quorl::realtime::FreshPages;

namespace {

constexpr long kPage = 4096;

// Faults allowed where none are wanted in `bytes` of buffers: a few, and under the address
// sanitizer its shadow of them, an eighth.
long slack(std::size_t bytes) { return 4 + static_cast<long>(bytes / 8 / kPage); }

long faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

bool canPopulate() {
    const FreshPages probe(4096);
    return quorl::realtime::populate(probe.data(), probe.size());
}

// A store with one asset and a renderer, and a plan playing it on two tracks.
struct Timeline {
    Timeline() {
        quorl::timeline::AudioAsset asset;
        asset.number = 7;
        asset.sampleRate = 48000.0;
        asset.left.assign(4096, 0.25f);
        EXPECT_TRUE(store.add(std::move(asset)));
        for (std::uint32_t track = 1; track <= 2; ++track) {
            quorl::timeline::PlaybackPlan::Clip& clip = plan->clips[plan->count++];
            clip.trackKey = track;
            clip.asset = 7;
            clip.length = 4096;
        }
        plan->generation = 1;
        quorl::timeline::indexByTime(*plan);
    }
    // One block of 256 frames with the plan taken; the first track's last sample.
    float block() {
        const quorl::timeline::TrackOutput outs[2] = {{1, left[0].data(), right[0].data()},
                                                      {2, left[1].data(), right[1].data()}};
        const quorl::timeline::Renderer::Result r = renderer.render(plan.get(), 0, 256, outs);
        EXPECT_EQ(r.clipsRendered, 2u);
        return left[0][255];
    }

    quorl::timeline::AssetStore store;
    quorl::timeline::Renderer renderer{store};
    std::unique_ptr<quorl::timeline::PlaybackPlan> plan = std::make_unique<quorl::timeline::PlaybackPlan>();
    std::array<std::array<float, 256>, 2> left{};
    std::array<std::array<float, 256>, 2> right{};
};

} // namespace

TEST(FreshPages, ReadAsZeroAndKeepWhatWasWrittenWhenMappedIn) {
    const FreshPages pages(1 << 20);
    auto* bytes = static_cast<unsigned char*>(pages.data());
    bytes[5000] = 7;
    (void)quorl::realtime::populate(bytes + 4000, 200000);
    EXPECT_EQ(bytes[5000], 7);
    EXPECT_EQ(std::count(bytes, bytes + pages.size(), 0), static_cast<std::ptrdiff_t>(pages.size()) - 1);
}

TEST(FreshPages, MakingTouchesNoneAndMappedInPagesTakeNoFaultAtTheirFirstWrite) {
    if (!canPopulate()) GTEST_SKIP() << "the kernel cannot populate pages";
    long before = faults();
    const FreshPages pages(1 << 20);
    EXPECT_LE(faults() - before, 1);
    ASSERT_TRUE(quorl::realtime::populate(pages.data(), pages.size()));
    before = faults();
    std::memset(pages.data(), 1, pages.size());
    EXPECT_LE(faults() - before, slack(pages.size())) << "of " << pages.size() / kPage << " pages";
}

// What an open makes for every project: each was some hundred kilobytes written at once.
TEST(FreshPages, TheProjectsRendererStoreAndRuntimeAreMadeWithTheirBuffersUntouched) {
    struct Case {
        const char* what;
        std::function<void()> make;
        std::size_t objectBytes;  // its own state, written when it is made
        long bufferPages;         // what making it wrote besides, before
    };
    const quorl::timeline::AssetStore shared;
    const std::vector<Case> cases = {
        {"clip renderer", [&] { const quorl::timeline::Renderer r(shared); }, sizeof(quorl::timeline::Renderer), 150},
        {"asset store", [] { const auto s = std::make_unique<quorl::timeline::AssetStore>(); },
         sizeof(quorl::timeline::AssetStore), 32},
        {"audio runtime", [] { const auto r = std::make_unique<quorl::audio::AudioRuntime>(); },
         sizeof(quorl::audio::AudioRuntime), 50},
    };
    for (const Case& c : cases) {
        c.make();  // the code and the allocator's pages in
        const long before = faults();
        c.make();
        // Its own pages, twice over for the allocator's and the sanitizer's, and a few.
        const long allowed = 2 * (static_cast<long>(c.objectBytes / kPage) + 1) + 4;
        EXPECT_LE(faults() - before, allowed) << c.what << ", whose buffers span " << c.bufferPages << " pages";
    }
}

TEST(FreshPages, AMappedInRendererTakesItsFirstPlanAndRendersItWithoutFaults) {
    if (!canPopulate()) GTEST_SKIP() << "the kernel cannot populate pages";
    Timeline warm;  // the code in
    const float expected = warm.block();
    Timeline t;
    t.renderer.mapIn(2);
    const long before = faults();
    EXPECT_EQ(t.block(), expected);
    EXPECT_LE(faults() - before, slack(sizeof(quorl::timeline::PlaybackPlan))) << "a take copies some 25 pages of plan";
}

TEST(FreshPages, AMappedInMeterRingTakesEveryBlocksSnapshotWithoutFaults) {
    if (!canPopulate()) GTEST_SKIP() << "the kernel cannot populate pages";
    std::array<float, 64> left{}, right{};
    const auto run = [&](quorl::audio::AudioRuntime& runtime, std::uint32_t blocks) {
        quorl::audio::AudioRuntime::BlockResult result{};
        for (std::uint32_t i = 0; i < blocks; ++i) {
            result = runtime.beginBlock(nullptr, {}, 64);
            runtime.endBlock(left.data(), right.data(), 64, result);
        }
        return result;
    };
    const auto warm = std::make_unique<quorl::audio::AudioRuntime>();
    (void)run(*warm, 2);
    const auto runtime = std::make_unique<quorl::audio::AudioRuntime>();
    runtime->mapInMeters();
    const long before = faults();
    EXPECT_EQ(run(*runtime, quorl::audio::AudioRuntime::kMeterCapacity).meterDropped, 0);
    EXPECT_LE(faults() - before, slack(sizeof(quorl::audio::MeterSnapshot) * 257)) << "the ring spans some 50 pages";
    EXPECT_EQ(run(*runtime, 1).meterDropped, 1);
    quorl::audio::MeterSnapshot snapshot;
    ASSERT_TRUE(runtime->tryPopMeter(snapshot));
    EXPECT_EQ(snapshot.blockSequence, 1u);
}

// Runs only as the child of the test below: ends, as a program may end with a project still
// open, with a store alive that holds the only pointer to its asset's samples.
TEST(FreshPages, KeptStoreChild) {
    if (std::getenv("QUORL_KEPT_STORE_CHILD") == nullptr) GTEST_SKIP() << "runs as a child process only";
    static quorl::timeline::AssetStore* const kept = new quorl::timeline::AssetStore;
    quorl::timeline::AudioAsset asset;
    asset.number = 7;
    asset.sampleRate = 48000.0;
    asset.left.assign(4096, 0.25f);
    ASSERT_TRUE(kept->add(std::move(asset)));
}

// The leak checker sees the pointers the pages hold: what only they point at is no leak.
TEST(FreshPages, WhatOnlyTheObjectsInThemPointAtIsNoLeak) {
    if (!quorl::test::leakCheckerLinked()) GTEST_SKIP() << "this build has no leak checker";
    std::vector<std::string> variables = quorl::test::inheritedEnvironment();
    variables.push_back("QUORL_KEPT_STORE_CHILD=1");
    const quorl::test::ChildRun run = quorl::test::runCaseAsChild("FreshPages.KeptStoreChild", variables);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors.find("LeakSanitizer"), std::string::npos) << run.errors;
}
