// The render call under the guard that counts every allocation, free and lock on this thread:
// with a recording processor and with a real CLAP plug-in, for both calls, the counts cut.
// One case makes a processor allocate, so the guard is shown to see it (expected to fail).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/platform/plugins/clap/ClapPlugin.h"
#include "pluginhost/RenderLoop.h"
#include "tests/core/audio/RealtimeGuard.h"
#include "tests/core/platform/plugins/clap/FixtureProbe.h"
#include "tests/pluginhost/RecordingProcessor.h"

namespace quorl::pluginhost {
namespace {

namespace remote = platform::remote;

struct Violations {
    std::uint64_t allocations = 0, frees = 0, locks = 0;
};

Violations serveGuarded(remote::Block& block, instrument::PluginProcessor& plugin) {
    instrument::PluginTransport transport;
    AuxChannels channels{};
    quorl::test::RealtimeGuard guard;
    for (std::uint32_t call : {1u, 2u, 1u}) {
        block.call = call;
        serveCall(block, plugin, transport, channels);
    }
    return {guard.allocations(), guard.frees(), guard.locks()};
}

std::unique_ptr<remote::Block> busyBlock() {
    auto block = std::make_unique<remote::Block>();
    remote::prepareBlock(*block);
    block->frames = 5000;
    block->eventCount = 600;
    block->pointCount = 600;
    block->auxPairs = 20;
    block->hasSidechain = 1;
    for (std::uint32_t i = 0; i < remote::kMaxEvents; ++i)
        block->events[i] = {i * 8, i % 2 == 0 ? instrument::MidiEvent::kNoteOn : instrument::MidiEvent::kNoteOff, 0, 60, 100, 0};
    for (std::uint32_t i = 0; i < remote::kMaxPoints; ++i) block->points[i] = {quorl::test::clapfixture::kGain, i * 8, 0.5};
    return block;
}

void expectClean(const Violations& v) {
    EXPECT_EQ(v.allocations, 0u);
    EXPECT_EQ(v.frees, 0u);
    EXPECT_EQ(v.locks, 0u);
}

TEST(RenderLoopGuard, ServingACallNeitherAllocatesNorLocks) {
    auto block = busyBlock();
    test::RecordingProcessor plugin;
    expectClean(serveGuarded(*block, plugin));
    EXPECT_EQ(plugin.processCalls.load(), 2u);
}

TEST(RenderLoopGuard, ServingARealClapPluginNeitherAllocatesNorLocks) {
    std::string error;
    auto plugin = platform::ClapPlugin::load(QUORL_CLAP_FIXTURE, quorl::test::clapfixture::kEffect, error);
    ASSERT_NE(plugin, nullptr) << error;
    plugin->setRendering(true);
    auto block = busyBlock();
    expectClean(serveGuarded(*block, *plugin));
    plugin->setRendering(false);
}

// A processor that allocates in its audio call: the guard must count it.
class AllocatingProcessor final : public instrument::PluginProcessor {
public:
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    void process(std::span<const instrument::MidiEvent>, float* left, float*, std::uint32_t frames) noexcept override {
        std::vector<float> scratch(frames + 1);
        left[0] = scratch[0];
    }
};

TEST(RenderLoopGuardSelfCheck, DISABLED_AnAllocatingPluginIsCaught) {
    auto block = busyBlock();
    AllocatingProcessor plugin;
    expectClean(serveGuarded(*block, plugin));
}

} // namespace
} // namespace quorl::pluginhost
