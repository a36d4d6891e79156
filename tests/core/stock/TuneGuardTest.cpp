/*
 * Runs the Tune device under a guard that counts allocations, frees and locks, and expects none.
 * The device, the buffers and the note list are made before the guard, because making them
 * allocates; the parameter changes, the blocks and the reset all happen under it. The checks on
 * the tracker and the marks show that the voiced path really ran.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/instrument/MidiEvent.h"
#include "core/stock/Catalog.h"
#include "core/stock/Tune.h"
#include "tests/core/audio/RealtimeGuard.h"

namespace quorl::stock {
namespace {

// Tune at Studio, at Live and through latency switches both ways, on a voice that the tracker
// follows (so readings, marks and grains all run), with notes, a formant shift and a reset.
TEST(TuneGuard, StudioLiveAndTheLatencySwitchNeitherAllocateNorLock) {
    const auto device = makeDevice("stock:effect:tune");
    ASSERT_NE(device, nullptr);
    auto& tune = dynamic_cast<Tune&>(*device);
    const auto key = [&](const char* name) { return tune.parameter(name)->index; };
    tune.setPlain(key("scale"), 1);
    tune.setPlain(key("formant"), 3);
    tune.setPlain(key("target"), 1);
    std::vector<float> left(4096), right(4096);
    // Kept across calls of fill, so the tone continues without a jump from block to block and the
    // tracker can stay on it.
    double phase = 0.0;
    const auto fill = [&](std::uint32_t frames) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            left[i] = right[i] = static_cast<float>(0.3 * std::sin(phase) + 0.1 * std::sin(2.0 * phase));
            phase += 2.0 * std::numbers::pi * 180.0 / 48000.0;
        }
    };
    const std::vector<instrument::MidiEvent> notes{{0, instrument::MidiEvent::kNoteOn, 0, 55, 100, 0.0f},
                                                  {3, instrument::MidiEvent::kNoteOn, 0, 250, 100, 0.0f}};

    quorl::test::RealtimeGuard guard;
    for (int round = 0; round < 4; ++round) {
        // The four rounds cover each pairing: latency goes 0, 1, 0, 1 while style goes 0, 0, 1, 1.
        tune.setPlain(key("latency"), round % 2);
        tune.setPlain(key("style"), round / 2);
        for (std::uint32_t frames : {128u, 1u, 4096u, 37u, 128u, 4096u, 4096u}) {
            fill(frames);
            tune.process(notes, left.data(), right.data(), frames);
        }
    }
    // Read before the reset, while the tracker still has the voice.
    EXPECT_TRUE(tune.tracker().reading().voiced);
    tune.reset();
    fill(4096);
    tune.process({}, left.data(), right.data(), 4096);
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
    EXPECT_GT(tune.marksCount(), 0u);
}

} // namespace
} // namespace quorl::stock
