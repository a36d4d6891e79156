// The CLAP host's audio-thread operations under the guard that counts every allocation, free and
// mutex lock: blocks with few events and with more than the event list holds, automation in an
// order the merge has to sort, host values through the ring, and note effects.

#include <gtest/gtest.h>

#include <clap/events.h>

#include <algorithm>
#include <array>
#include <vector>

#include "tests/core/audio/RealtimeGuard.h"
#include "tests/core/platform/plugins/clap/ClapTestSupport.h"

namespace quorl::platform {
namespace {

using namespace test::clapfixture;
using instrument::MidiEvent;
using test::RealtimeGuard;

class ClapGuard : public ClapFixture, public ::testing::WithParamInterface<std::uint32_t> {};

// Made before the guard starts: the events of one block, out of time order for automation.
struct Block {
    explicit Block(std::uint32_t count) : left(512, 0.25f), right(512, 0.25f), key(512, 0.5f) {
        for (std::uint32_t i = 0; i < count; ++i)
            events.push_back(MidiEvent{i * 512 / std::max<std::uint32_t>(count, 1), std::uint8_t(i % 2), std::uint8_t(i % 16),
                                       std::uint8_t(i % 128), 100, 0.0f});
        events.push_back(MidiEvent{100, MidiEvent::kAllNotesOff, 0, 0, 0, 0.0f});
    }
    std::vector<float> left, right, key;
    std::vector<MidiEvent> events;
    std::array<MidiEvent, 512> out{};
};

TEST_P(ClapGuard, BlocksNeitherAllocateNorLockWhateverTheEventCount) {
    auto instrument = load(kInstrument);
    auto effect = load(kEffect);
    auto notes = load(kNoteEffect);
    ASSERT_TRUE(instrument && effect && notes);
    instrument::PluginTransport transport;
    transport.playing = 1;
    for (auto* plugin : {instrument.get(), effect.get(), notes.get()}) {
        plugin->transport = &transport;
        plugin->setRendering(true);
    }
    for (int i = 0; i < 300; ++i) instrument->setNormalized(kGain, 0.5);  // waits in the value ring
    probe->emitCount = 3;
    probe->emit[0] = OutputEvent{CLAP_EVENT_PARAM_GESTURE_BEGIN, 0, kGain, 0, 0, 0, {}, 0};
    probe->emit[1] = OutputEvent{CLAP_EVENT_PARAM_VALUE, 0, kGain, 1.0, 0, 0, {}, 0};
    probe->emit[2] = OutputEvent{CLAP_EVENT_PARAM_GESTURE_END, 0, kGain, 0, 0, 0, {}, 0};
    std::vector<float> aux(512);
    float* auxPointers[2] = {aux.data(), aux.data()};
    instrument->auxiliaryOutputBuffers = auxPointers;
    instrument->auxiliaryOutputBufferCount = 2;
    effect->sidechainBuffers[0] = {nullptr, nullptr};

    Block block(GetParam());
    effect->sidechainBuffers[0] = {block.key.data(), nullptr};
    RealtimeGuard guard;
    for (int round = 0; round < 3; ++round) {
        for (std::uint32_t point = 0; point < 256; ++point) {
            instrument->automate(kGain, 0.5, 511 - point);  // descending: the merge must sort
            effect->automate(kMode, 0.25, (point * 37) % 512);
        }
        instrument->process(block.events, block.left.data(), block.right.data(), 512);
        effect->process(block.events, block.left.data(), block.right.data(), 512);
        notes->processNotes(block.events, block.out, 512);
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EventCounts, ClapGuard, ::testing::Values(0u, 128u, 2048u, 3000u));

} // namespace
} // namespace quorl::platform
