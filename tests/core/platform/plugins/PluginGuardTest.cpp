// The audio-thread operations of the built-in device adapter and the Audio Unit processor, run
// under the guard that counts every allocation, free and mutex lock, at the block sizes the
// render engine uses and one past the largest.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "core/platform/audio/AudioUnitInserts.h"
#include "core/platform/plugins/stock/StockPlugin.h"
#include "tests/core/audio/RealtimeGuard.h"
#include "tests/core/platform/audio/TestAudioUnits.h"
#include "tests/core/platform/plugins/stock/TestStockDevice.h"

namespace quorl::platform {
namespace {

using instrument::MidiEvent;
using test::RealtimeGuard;

struct Violations {
    std::uint64_t allocations = 0, frees = 0, locks = 0;
};

// Runs body while the guard exists and reads its three counters before the guard is destroyed.
// What body needs has to be built beforehand, since an allocation inside it counts.
template <typename Body>
Violations guarded(Body&& body) {
    RealtimeGuard guard;
    body();
    return {guard.allocations(), guard.frees(), guard.locks()};
}

void expectClean(const Violations& v) {
    EXPECT_EQ(v.allocations, 0u);
    EXPECT_EQ(v.frees, 0u);
    EXPECT_EQ(v.locks, 0u);
}

// Blocks and event runs made before the guard starts.
struct Block {
    // The buffers get their full size here, before a guard exists. The first field of the events
    // runs from 0 to 49 in steps of 7.
    explicit Block(std::uint32_t frames)
        : frames(frames), left(frames, 0.5f), right(frames, 0.5f), key(frames, 0.25f), aux(4, std::vector<float>(frames)) {
        for (std::uint32_t i = 0; i < 8; ++i)
            events.push_back(MidiEvent{i * 7, static_cast<std::uint8_t>(i % 8), 1, 60, 100, 0.25f});
        // These pointers stay valid because the inner vectors are not resized afterwards. A copied
        // Block would still point into the original's buffers.
        for (auto& buffer : aux) auxPointers.push_back(buffer.data());
    }
    // Lends raw pointers to this block and the transport, so both must outlive the processor's use
    // of them. The sidechain gets a null second channel.
    void attach(instrument::PluginProcessor& processor, const instrument::PluginTransport& transport) {
        processor.transport = &transport;
        processor.sidechainBuffers[0] = {key.data(), nullptr};
        processor.auxiliaryOutputBuffers = auxPointers.data();
        processor.auxiliaryOutputBufferCount = auxPointers.size();
    }

    std::uint32_t frames;
    std::vector<float> left, right, key;
    std::vector<std::vector<float>> aux;
    std::vector<float*> auxPointers;
    std::vector<MidiEvent> events;
    // Fixed storage for the events handed back, so the output side needs no allocation while the
    // guard counts.
    std::array<MidiEvent, 512> out{};
};

class PluginGuard : public ::testing::TestWithParam<std::uint32_t> {
protected:
    instrument::PluginTransport transport;
};

TEST_P(PluginGuard, StockAdapterNeitherAllocatesNorLocks) {
    Block block(GetParam());
    for (auto role : {instrument::PluginProcessor::Role::AudioEffect, instrument::PluginProcessor::Role::NoteEffect}) {
        // The adapter is built and attached outside the guarded body, where allocation is allowed.
        StockPlugin plugin(std::make_unique<test::TestStockDevice>(role));
        block.attach(plugin, transport);
        expectClean(guarded([&] {
            // One point per 32 frames: a 64-frame block gets offsets 0 and 32, a 4097-frame block
            // gets 129 points.
            for (std::uint32_t offset = 0; offset < block.frames; offset += 32)
                plugin.automate(test::TestStockDevice::kGain, 0.6, offset);
            plugin.automate(99, 0.5, 0);
            plugin.process(block.events, block.left.data(), block.right.data(), block.frames);
            // The eight events come back for both roles, even with a block of one frame.
            EXPECT_EQ(plugin.processNotes(block.events, block.out, block.frames), block.events.size());
        }));
    }
}

TEST_P(PluginGuard, AudioUnitProcessorNeitherAllocatesNorLocks) {
    Block block(GetParam());
    test::TestUnitShape effect;
    effect.inputElements = 2;
    effect.parameters = {{1, 0, 1}, {4, -12, 12}};
    test::TestUnitShape instrument;
    instrument.type = au::kTypeInstrument;
    instrument.outputElements = 3;
    test::TestUnitShape midi;
    midi.type = au::kTypeMidiProcessor;
    au::MidiPacketListBuilder packets;
    packets.add(3, {0x92, 64, 0, 0x90, 60, 100, 0xB0, 1, 2});
    packets.add(1, {0x80, 60, 0});

    for (const auto& shape : {effect, instrument, midi}) {
        // The processor receives a plain pointer to unit, which is declared first and therefore
        // destroyed last.
        auto unit = std::make_unique<test::TestAudioUnit>(shape);
        unit->askHost = true;
        unit->emit = packets.list();
        auto processor = std::make_unique<AudioUnitProcessor>();
        ASSERT_EQ(processor->configure(unit.get()), 0);
        block.attach(*processor, transport);
        expectClean(guarded([&] {
            processor->automate(4, 0.75, 0);
            processor->automate(2, 0.75, 0);
            processor->process(block.events, block.left.data(), block.right.data(), block.frames);
            // A render that fails is held to the same counts as one that succeeds, and so is the
            // first block after it.
            unit->failRender = true;
            processor->process(block.events, block.left.data(), block.right.data(), block.frames);
            unit->failRender = false;
            processor->process(block.events, block.left.data(), block.right.data(), block.frames);
            processor->processNotes(block.events, block.out, block.frames);
        }));
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, PluginGuard, ::testing::Values(1u, 64u, 512u, 4096u, 4097u));

} // namespace
} // namespace quorl::platform
