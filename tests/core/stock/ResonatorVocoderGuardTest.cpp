/*
 * Runs the resonator and the vocoder at their heaviest settings and expects no allocation, free or
 * lock while they process. Devices, events and buffers are built before the guard, because
 * building them allocates. Under the guard each device handles several block sizes with moving
 * parameters, is reset and processes once more.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/realtime/DenormalFlush.h"
#include "core/stock/Catalog.h"
#include "tests/core/audio/RealtimeGuard.h"

namespace quorl::stock {
namespace resonator_vocoder_guard {
namespace {

// ASSERT_NE leaves only this helper on a missing key: the null row is not used, but the calling
// test carries on.
void setKey(Device& device, const char* key, double plain) {
    const Parameter* row = device.parameter(key);
    ASSERT_NE(row, nullptr) << key;
    device.setPlain(row->index, plain);
}

std::vector<instrument::MidiEvent> chordEvents() {
    std::vector<instrument::MidiEvent> events;
    for (std::uint8_t n = 0; n < 10; ++n) {
        instrument::MidiEvent e;
        e.kind = instrument::MidiEvent::kNoteOn;
        // Keys 40, 43 and so on up to 67, one frame apart.
        e.data1 = static_cast<std::uint8_t>(40 + 3 * n);
        e.frame = n;
        events.push_back(e);
    }
    events.back().data1 = 200;  // not a key
    return events;
}

// The largest settings: 12 strings retuned by played notes, and 40 bands with all eight synth
// voices stacking four oscillators, the settings moving between blocks.
TEST(ResonatorVocoderGuard, TheLargestSettingsNeitherAllocateNorLock) {
    auto resonator = makeDevice("stock:effect:resonator");
    setKey(*resonator, "tuning", 2);
    setKey(*resonator, "strings", 12);
    auto vocoder = makeDevice("stock:effect:vocoder");
    setKey(*vocoder, "bands", 6);
    setKey(*vocoder, "unison", 4);
    setKey(*vocoder, "wave", 1);
    setKey(*vocoder, "glide", 50);
    const std::vector<instrument::MidiEvent> events = chordEvents();
    std::vector<float> left(4096, 0.25f), right(4096, -0.25f), side(4096, 0.5f);
    realtime::DenormalFlush flush;

    quorl::test::RealtimeGuard guard;
    for (Device* device : {resonator.get(), vocoder.get()}) {
        device->sidechainBuffers[0] = {side.data(), side.data()};
        // The second sidechain has no right channel, so the null pointer case is run as well.
        device->sidechainBuffers[1] = {side.data(), nullptr};
        // 4096 is the full length of the buffers and 0 an empty block. The audio is processed in
        // place, so each block starts from earlier output.
        for (std::uint32_t frames : {128u, 1u, 4096u, 0u, 333u}) {
            device->process(events, left.data(), right.data(), frames);
            // Everything moves but the sizes under test.
            for (std::uint32_t i = 0; i < device->valueCount(); ++i) {
                // Bound by reference, since copying the string could allocate and be counted by
                // the guard.
                const std::string& key = device->parameters()[i].key;
                // The skipped keys set the load under test. The others alternate by block size:
                // 0.3 after 1 and 333 frames, 0.7 after 128, 4096 and 0.
                if (key != "strings" && key != "bands" && key != "unison" && key != "tuning")
                    device->automate(i, frames % 2 ? 0.3 : 0.7, 0);
            }
        }
        device->reset();
        device->process({}, left.data(), right.data(), 128);
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
}

} // namespace
} // namespace resonator_vocoder_guard
} // namespace quorl::stock
