/*
 * Exercises the store's two ways of taking in audio: add, where the caller picks the number, and
 * install, where the store hands out a slot number itself. Small builders make either a good asset
 * or one spoiled in a single property, and a parameterised test feeds the bad ones to add. The
 * other tests fill both ranges to their limits, release a slot and look assets up by number. Each
 * test builds its own store, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "core/timeline/AssetStore.h"

using quorl::timeline::AssetStore;
using quorl::timeline::AudioAsset;

namespace {

// Number 0 suits install, which assigns the number itself; add refuses it.
AudioAsset asset(std::uint32_t number, std::size_t frames = 4, bool stereo = false) {
    AudioAsset a;
    a.number = number;
    a.sampleRate = 48000.0;
    a.left.assign(frames, 0.25f);
    if (stereo) a.right.assign(frames, -0.25f);
    return a;
}

struct RefusalCase {
    std::string_view what;
    AudioAsset asset;
};

class AssetRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(AssetRefusal, AddRefusesAndKeepsTheSamples) {
    AssetStore store;
    ASSERT_TRUE(store.add(asset(7)));
    AudioAsset candidate = GetParam().asset;
    const std::size_t frames = candidate.left.size();
    EXPECT_FALSE(store.add(std::move(candidate))) << GetParam().what;
    // std::move is only a cast, so the samples are still here as long as add moves from its
    // argument after the last check. A parameter taken by value would leave candidate empty.
    EXPECT_EQ(candidate.left.size(), frames) << "a refused asset is not moved from";
    EXPECT_EQ(store.baseCount(), 1u);
}

AudioAsset withRate(double rate) {
    AudioAsset a = asset(9);
    a.sampleRate = rate;
    return a;
}

// Left keeps 4 frames, so any other count makes the channels disagree, except 0, which just gives
// a mono asset.
AudioAsset withRight(std::size_t frames) {
    AudioAsset a = asset(9, 4);
    a.right.assign(frames, 0.0f);
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssetRefusal,
    ::testing::Values(RefusalCase{"number 0", asset(0)}, RefusalCase{"rate 0", withRate(0.0)},
                      RefusalCase{"negative rate", withRate(-48000.0)},
                      RefusalCase{"rate NaN", withRate(std::numeric_limits<double>::quiet_NaN())},
                      RefusalCase{"empty left", asset(9, 0)}, RefusalCase{"right of another length", withRight(3)},
                      RefusalCase{"number in use", asset(7)}));

TEST(AssetStore, FindsBaseAssetsAndMonoOrStereoSamples) {
    AssetStore store;
    ASSERT_TRUE(store.add(asset(10000, 8)));
    ASSERT_TRUE(store.add(asset(10001, 8, true)));
    ASSERT_NE(store.find(10001), nullptr);
    EXPECT_EQ(store.find(10001)->right.size(), 8u);
    EXPECT_EQ(store.find(10000)->frames(), 8u);
    EXPECT_EQ(store.find(10002), nullptr);
    EXPECT_EQ(store.find(0), nullptr);
}

TEST(AssetStore, The2049thBaseAssetIsRefused) {
    AssetStore store;
    for (std::uint32_t i = 1; i <= AssetStore::kMaxBaseAssets; ++i) ASSERT_TRUE(store.add(asset(i, 1)));
    // Number 5000 is unused and its samples are fine, so only the count can cause this refusal.
    EXPECT_FALSE(store.add(asset(5000, 1)));
    EXPECT_EQ(store.find(2048)->number, 2048u);
}

TEST(AssetStore, InstallNumbersSlotsAndRefusesWhenFullUntilOneIsReleased) {
    AssetStore store;
    std::vector<std::uint64_t> results;
    for (std::uint32_t i = 0; i < AssetStore::kInstalledSlots; ++i) results.push_back(store.install(asset(0, 1)));
    EXPECT_EQ(results.front(), AssetStore::kInstalled | AssetStore::kInstalledBase);
    // The result joins the kInstalled flag to the slot's number, which leaves 0 free to mean
    // refusal.
    EXPECT_EQ(results.back(), AssetStore::kInstalled | (AssetStore::kInstalledBase + 1023));
    EXPECT_EQ(store.find(AssetStore::kInstalledBase + 5)->number, AssetStore::kInstalledBase + 5);

    EXPECT_EQ(store.install(asset(0, 1)), 0u) << "the 1025th render has no slot";
    store.release(AssetStore::kInstalledBase + 5);
    EXPECT_EQ(store.find(AssetStore::kInstalledBase + 5), nullptr);
    // Every other slot is still taken, so the freed number must come back.
    EXPECT_EQ(store.install(asset(0, 1)), AssetStore::kInstalled | (AssetStore::kInstalledBase + 5));
}

TEST(AssetStore, InstallRefusesBadSamplesAndReleaseIgnoresBaseNumbers) {
    AssetStore store;
    ASSERT_TRUE(store.add(asset(3)));
    EXPECT_EQ(store.install(asset(0, 0)), 0u);
    EXPECT_EQ(store.install(withRight(2)), 0u);
    store.release(3);
    EXPECT_NE(store.find(3), nullptr) << "base assets stay while the store lives";
}

TEST(AssetStore, AddWithAnInstalledNumberTakesThatSlot) {
    AssetStore store;
    ASSERT_TRUE(store.add(asset(AssetStore::kInstalledBase)));
    EXPECT_FALSE(store.add(asset(AssetStore::kInstalledBase))) << "slot in use";
    // A slot filled through add counts as used for install too, which moves on to the next.
    EXPECT_EQ(store.install(asset(0)), AssetStore::kInstalled | (AssetStore::kInstalledBase + 1));
}

} // namespace
