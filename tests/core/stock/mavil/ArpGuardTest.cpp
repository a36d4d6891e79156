/*
 * Runs a classic Mavil with its arpeggiator on while a guard counts allocations, frees and locks.
 * Event lists and output buffers are built before the guard, so its scope holds the loop's
 * parameter changes and process calls. The device gets the clock by pointer, and each round moves,
 * stops or restarts it between blocks.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/instrument/PluginTransport.h"
#include "core/realtime/DenormalFlush.h"
#include "core/stock/mavil/Mavil.h"
#include "tests/core/audio/RealtimeGuard.h"

namespace quorl::stock {
namespace {

using instrument::MidiEvent;

void setArpKey(Device& device, const char* key, double plain) { device.setPlain(device.parameter(key)->index, plain); }

// The arpeggiator in every mode through 200-event blocks (each sorted through its scratch),
// a nine-key four-octave chord and transport jumps back and forth: nothing allocates or locks.
TEST(ArpGuard, DenseBlocksChordsAndTransportJumpsNeitherAllocateNorLock) {
    auto device = std::make_unique<Mavil>(Mavil::Edition::Classic);
    setArpKey(*device, "arp.on", 1);
    setArpKey(*device, "arp.octaves", 4);
    setArpKey(*device, "arp.rate", 0);
    instrument::PluginTransport clock{};
    clock.playing = 1;
    device->transport = &clock;
    std::vector<MidiEvent> dense;
    // Two events share each frame from 0 to 99. The note steps by 7 modulo 48, so 48 consecutive
    // values of i name every key from 36 to 83 once.
    for (std::uint32_t i = 0; i < 200; ++i) {
        const auto note = static_cast<std::uint8_t>(36 + (i * 7) % 48);
        if (i % 4 == 3) dense.push_back({i / 2, MidiEvent::kControlChange, 0, 1, static_cast<std::uint8_t>(i % 128), 0.0f});
        else dense.push_back({i / 2, i % 4 == 2 ? MidiEvent::kNoteOff : MidiEvent::kNoteOn, 0, note, 100, 0.0f});
    }
    std::vector<MidiEvent> chord;
    for (std::uint8_t n = 0; n < 9; ++n) chord.push_back({0, MidiEvent::kNoteOn, 0, static_cast<std::uint8_t>(40 + 3 * n), 90, 0.0f});
    std::vector<float> left(4096), right(4096);

    realtime::DenormalFlush flush;
    test::RealtimeGuard guard;
    // Seven is odd, so 14 rounds give each mode both latch settings: mode 0 is unlatched in round
    // 0 and latched in round 7.
    for (int round = 0; round < 14; ++round) {
        setArpKey(*device, "arp.mode", round % 7);
        setArpKey(*device, "arp.latch", round % 2);
        clock.position = round % 3 == 0 ? 0.0 : 37.3 * round;
        clock.playing = static_cast<std::uint8_t>(round % 4 != 1);
        device->process(chord, left.data(), right.data(), 128);
        device->process(dense, left.data(), right.data(), 256);
        // In rounds that start at 0.0 this makes the position negative, -3.0.
        clock.position -= 3.0;
        device->process({}, left.data(), right.data(), 4096);
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
}

} // namespace
} // namespace quorl::stock
