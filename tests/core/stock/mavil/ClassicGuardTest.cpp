/*
 * Drives one device through note, controller and settings changes while counting allocations,
 * frees and locks. All event lists and audio buffers are built first, then the guard is created
 * and the same lists are replayed in fourteen rounds with different engines, filters and voice
 * modes. The three counters are read once at the end, so a failure does not say which round caused
 * it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/realtime/DenormalFlush.h"
#include "core/stock/mavil/Mavil.h"
#include "tests/core/audio/RealtimeGuard.h"

namespace quorl::stock {
namespace {

using instrument::MidiEvent;

void setKey(Device& device, const char* key, double plain) { device.setPlain(device.parameter(key)->index, plain); }

// The classic engine through 32-note chords that steal, held and released notes under the
// sustain pedal, bend, pressure and note-pitch storms, every oscillator engine and every filter
// type: nothing on the render path allocates, frees or locks.
TEST(ClassicGuard, VoicesStealsPedalAndBendStormsNeitherAllocateNorLock) {
    auto device = std::make_unique<Mavil>(Mavil::Edition::Classic);
    setKey(*device, "b.on", 1);
    setKey(*device, "c.on", 1);
    setKey(*device, "a.unison", 8);
    setKey(*device, "sub", 40);
    setKey(*device, "noise", 30);
    setKey(*device, "heat", 50);
    setKey(*device, "orbit", 30);
    setKey(*device, "voice.poly", 24);
    setKey(*device, "mod1.source", 1);
    setKey(*device, "mod1.dest", 20);
    setKey(*device, "mod1.amount", 50);
    std::vector<MidiEvent> storm;
    for (std::uint32_t i = 0; i < 200; ++i) {
        MidiEvent e{};
        // Two events share each frame, so the storm covers frames 0 to 99 in ascending order and
        // fits its 256-frame block.
        e.frame = i / 2;
        switch (i % 10) {
        // Only i ending in 0 gets here, so i % 20 is 0 or 10 and the pedal alternates down and up.
        case 0: e = {e.frame, MidiEvent::kControlChange, 0, 64, static_cast<std::uint8_t>(i % 20 < 10 ? 127 : 0), 0.0f}; break;
        case 1: e = {e.frame, MidiEvent::kPitchBend, 0, static_cast<std::uint8_t>(i % 128), static_cast<std::uint8_t>(i % 97), 0.0f}; break;
        case 2: e = {e.frame, MidiEvent::kChannelPressure, 0, 0, static_cast<std::uint8_t>(i % 128), 0.0f}; break;
        case 3: e = {e.frame, MidiEvent::kNoteTuning, 0, static_cast<std::uint8_t>(40 + i % 40), 0, 0.3f}; break;
        case 4: e = {e.frame, MidiEvent::kNoteOff, 0, static_cast<std::uint8_t>(40 + (i * 7) % 40), 0, 0.0f}; break;
        default: e = {e.frame, MidiEvent::kNoteOn, 0, static_cast<std::uint8_t>(40 + (i * 13) % 40), 100, 0.0f}; break;
        }
        storm.push_back(e);
    }
    std::vector<MidiEvent> chord;
    // Notes 30 to 92 start one frame apart, 32 of them against a voice.poly of 24.
    for (std::uint8_t n = 0; n < 32; ++n) chord.push_back({n, MidiEvent::kNoteOn, 0, static_cast<std::uint8_t>(30 + 2 * n), 110, 0.0f});
    const std::vector<MidiEvent> allOff{{0, MidiEvent::kAllNotesOff, 0, 0, 0, 0.0f}};
    std::vector<float> left(4096), right(4096);

    realtime::DenormalFlush flush;
    // Must come after the vectors are filled, or their own allocations would be counted. The
    // parameter changes inside the loop are counted too.
    test::RealtimeGuard guard;
    for (int round = 0; round < 14; ++round) {
        const double engine = round % 7;
        setKey(*device, "a.engine", engine);
        setKey(*device, "b.engine", (round + 3) % 7);
        setKey(*device, "c.engine", (round + 5) % 7);
        setKey(*device, "filter", round % 8);
        setKey(*device, "voice.mode", round % 3);
        device->process(chord, left.data(), right.data(), 128);
        device->process(storm, left.data(), right.data(), 256);
        // An empty event list lets the voices run on; 4096 frames is the full length of the
        // buffers.
        device->process({}, left.data(), right.data(), 4096);
        device->process(allOff, left.data(), right.data(), 64);
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
}

} // namespace
} // namespace quorl::stock
