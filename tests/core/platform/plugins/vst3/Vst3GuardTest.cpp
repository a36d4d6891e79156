// The audio-thread operations of the VST3 host (process, processNotes, automate) under the guard
// that counts every allocation, free and mutex lock, with full event lists and automation lanes,
// against the test bundles and a real compressor.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/platform/plugins/vst3/Vst3Class.h"
#include "core/platform/plugins/vst3/Vst3Plugin.h"
#include "tests/core/audio/RealtimeGuard.h"
#include "tests/core/platform/plugins/vst3/Vst3TestSupport.h"

namespace quorl::platform {
namespace {

using instrument::MidiEvent;
using quorl::test::RealtimeGuard;

// 1024 events over a block: notes, controllers, bends, pressure and tuning, sorted by frame.
std::vector<MidiEvent> fullEventRun(std::uint32_t frames) {
    // Built before any guard exists, so the growth of this vector is not counted against the
    // plug-in.
    std::vector<MidiEvent> events;
    for (std::uint32_t i = 0; i < 1024; ++i) {
        const std::uint8_t kinds[] = {MidiEvent::kNoteOn, MidiEvent::kNoteTuning, MidiEvent::kControlChange,
                                      MidiEvent::kPitchBend, MidiEvent::kNoteOff, MidiEvent::kPolyPressure,
                                      MidiEvent::kChannelPressure, MidiEvent::kAllNotesOff};
        // Frames rise evenly and stay inside the block: with 512 frames event 1023 falls on 1023 *
        // 512 / 1024 = 511, and with 1 frame all fall on 0. Controllers use number 74; the other
        // kinds run through 36 to 95.
        events.push_back(MidiEvent{i * frames / 1024, kinds[i % 8], static_cast<std::uint8_t>(i % 16),
                                   static_cast<std::uint8_t>(i % 8 == 2 ? 74 : 36 + i % 60), 100, 0.5f});
    }
    return events;
}

// Owns the audio memory of one test and lends it to a processor. All of it is allocated up front,
// so nothing here allocates while a guard is counting.
struct Buffers {
    explicit Buffers(std::uint32_t frames) : left(frames, 0.25f), right(frames, 0.25f), key(frames, 0.5f) {
        for (auto& buffer : aux) buffer.assign(frames, 0.0f);
        // Pointers are collected after the buffers have their final size; resizing one later would
        // leave its pointer stale.
        for (auto& buffer : aux) pointers.push_back(buffer.data());
    }
    // The processor gets raw pointers only, so this object and the transport must stay in place
    // while blocks run. Both sidechain channels share one key buffer.
    void attach(instrument::PluginProcessor& processor, const instrument::PluginTransport& transport) {
        processor.transport = &transport;
        processor.sidechainBuffers[0] = {key.data(), key.data()};
        processor.auxiliaryOutputBuffers = pointers.data();
        processor.auxiliaryOutputBufferCount = pointers.size();
    }
    std::vector<float> left, right, key;
    std::vector<float> aux[4];
    std::vector<float*> pointers;
};

// Runs a few blocks: 128 automation points on each of two lanes and a live edit before each.
template <typename Block>
void blocks(Vst3Plugin& plugin, std::uint32_t frames, std::uint32_t laneA, std::uint32_t laneB, Block&& block) {
    for (int b = 0; b < 3; ++b) {
        // Leaves a control-side edit pending for the block, so the guarded part also covers
        // picking that edit up.
        plugin.setNormalized(laneA, 0.5);  // control side, before the guard
        // A new guard for each block, so an allocation in any of them is seen, not just one in the
        // first.
        RealtimeGuard guard;
        for (std::uint32_t point = 0; point < 128; ++point) {
            // The lanes run in opposite directions, one up from 0 and one down from 1, with points
            // spread over the block: 512 frames puts them 4 apart, from 0 to 508.
            plugin.automate(laneA, point / 128.0, point * frames / 128);
            plugin.automate(laneB, 1.0 - point / 128.0, point * frames / 128);
        }
        block();
        EXPECT_EQ(guard.allocations(), 0u);
        EXPECT_EQ(guard.frees(), 0u);
        EXPECT_EQ(guard.locks(), 0u);
    }
}

// The parameter is the block size in frames.
class Vst3Guard : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(Vst3Guard, AnInstrumentNeitherAllocatesNorLocks) {
    const std::uint32_t frames = GetParam();
    std::string error;
    auto synth = Vst3Plugin::load(test::fixtureBundle("Synth"), test::kSynthClass, error, {});
    ASSERT_TRUE(synth) << error;
    Buffers buffers(frames);
    instrument::PluginTransport transport;
    buffers.attach(*synth, transport);
    const auto events = fullEventRun(frames);
    // The lambda captures by reference and is passed as a template argument, so calling it inside
    // the guard needs no allocation of its own.
    blocks(*synth, frames, 0, 2, [&] { synth->process(events, buffers.left.data(), buffers.right.data(), frames); });
}

TEST_P(Vst3Guard, ANoteEffectNeitherAllocatesNorLocks) {
    const std::uint32_t frames = GetParam();
    std::string error;
    auto notes = Vst3Plugin::load(test::fixtureBundle("Notes"), test::kNotesClass, error, {});
    ASSERT_TRUE(notes) << error;
    const auto events = fullEventRun(frames);
    // Half the size of the input run, so the output list can fill up, and it is sized before the
    // guard starts.
    std::vector<MidiEvent> out(512);
    blocks(*notes, frames, 0, 1, [&] { notes->processNotes(events, out, frames); });
}

TEST_P(Vst3Guard, AnEffectWithASidechainNeitherAllocatesNorLocks) {
    const std::uint32_t frames = GetParam();
    std::string error;
    auto effect = Vst3Plugin::load(test::fixtureBundle("Multi"), test::kEffectClass, error, {});
    ASSERT_TRUE(effect) << error;
    Buffers buffers(frames);
    instrument::PluginTransport transport;
    buffers.attach(*effect, transport);
    // No events here: the load comes from the automation lanes, the sidechain and the auxiliary
    // buffers.
    blocks(*effect, frames, 0, 1, [&] { effect->process({}, buffers.left.data(), buffers.right.data(), frames); });
}

TEST_P(Vst3Guard, ARealCompressorNeitherAllocatesNorLocksInTheHost) {
    QUORL_REQUIRE_ZAM(bundle, "ZamCompX2");
    const std::uint32_t frames = GetParam();
    std::string error;
    // The class id is read from the bundle instead of being fixed in the test. Describing and
    // loading may allocate freely, as both finish before the first guard.
    const auto classes = describeVst3Bundle(bundle, error);
    ASSERT_EQ(classes.size(), 1u) << error;
    auto compressor = Vst3Plugin::load(bundle, classes[0].id, error, {});
    ASSERT_TRUE(compressor) << error;
    Buffers buffers(frames);
    instrument::PluginTransport transport;
    buffers.attach(*compressor, transport);
    // Threshold and makeup, as automation lanes.
    blocks(*compressor, frames, 7, 8,
           [&] { compressor->process({}, buffers.left.data(), buffers.right.data(), frames); });
}

// One frame squeezes every event and automation point onto frame 0. 4097 gives the same integer
// offsets as 4096, with one more frame to render beyond that round size.
INSTANTIATE_TEST_SUITE_P(Frames, Vst3Guard, ::testing::Values(1u, 512u, 4096u, 4097u));

} // namespace
} // namespace quorl::platform
