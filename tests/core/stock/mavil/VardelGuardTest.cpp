/*
 * Runs the operator engine under heavy load while a guard counts allocations, frees and locks, all
 * of which must stay at zero. Everything that needs memory is built first: the device, its
 * settings, the events and the output buffers. The guard then covers nine rounds of rendering,
 * with changes of quality, one offline round and one reset.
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

double overBudget() noexcept {
    // A constant start value needs no guarded initialisation on the first call, so the clock
    // itself takes no lock.
    static double now = 0.0;
    return now += 0.01;  // 10 ms per reading: every rendered block is far over budget
}

// MPE streams on member channels, steals past the voice count, every quality, body and both
// filters with drive, and the governor stealing each third block: nothing allocates or locks.
TEST(VardelGuard, TheOperatorEngineNeitherAllocatesNorLocks) {
    auto device = std::make_unique<Mavil>(Mavil::Edition::Modern);
    auto set = [&](const char* key, double plain) { device->setPlain(device->parameter(key)->index, plain); };
    set("mpe", 1);
    set("body.on", 1);
    set("body.excite", 2);
    set("f1.type", 6);
    set("f1.drive", 50);
    set("f2.type", 1);
    set("filter.routing", 1);
    set("op.b.on", 1);
    set("op.b.wave", 1);
    set("op.c.on", 1);
    set("op.c.wave", 3);
    set("pm.a.b", 60);
    set("pm.b.b", 40);
    set("lmod1.source", 10);
    set("lmod1.dest", 14);
    set("lmod1.amount", 50);
    device->setClock(&overBudget);
    std::vector<MidiEvent> block;
    for (std::uint32_t i = 0; i < 200; ++i) {
        // Channels run from 1 to 15, leaving out 0, the master channel of MPE's lower zone.
        const auto channel = static_cast<std::uint8_t>(1 + i % 15);
        // Steps of 7 within 70 give ten notes, 30 to 93, so pitches come back on other channels.
        const auto note = static_cast<std::uint8_t>(30 + (i * 7) % 70);
        block.push_back(MidiEvent{i / 2, MidiEvent::kNoteOn, channel, note, 100, 0.0f});
        block.push_back(MidiEvent{i / 2, MidiEvent::kPitchBend, channel, 0, static_cast<std::uint8_t>(i % 128), 0.0f});
        block.push_back(MidiEvent{i / 2, MidiEvent::kChannelPressure, channel, 0, static_cast<std::uint8_t>(i % 128), 0.0f});
        block.push_back(MidiEvent{i / 2, MidiEvent::kControlChange, channel, 74, 64, 0.0f});
        block.push_back(MidiEvent{i / 2, MidiEvent::kNoteTuning, channel, note, 0, 0.5f});
        // Just 67 of the 200 notes are released in a block; the other 133 stay held and keep up
        // the demand for voices.
        if (i % 3 == 0) block.push_back(MidiEvent{i / 2 + 1, MidiEvent::kNoteOff, channel, note, 64, 0.0f});
    }
    std::vector<float> left(4096), right(4096);
    realtime::DenormalFlush flush;
    // Must come after the vectors, whose own allocations belong to the setup.
    test::RealtimeGuard guard;
    for (int round = 0; round < 9; ++round) {
        // Each quality from 0 to 2 comes round three times. The row is given by index, so this
        // number must follow if the table's order changes.
        device->setPlain(121, round % 3);  // "quality"
        device->setOffline(round == 7);
        device->process(block, left.data(), right.data(), 256);
        for (int b = 0; b < 4; ++b) device->process({}, left.data(), right.data(), 128);
        // 4096 frames fill the buffers exactly; a longer block would need larger ones.
        device->process({}, left.data(), right.data(), 4096);
        if (round == 5) device->reset();
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
}

} // namespace
} // namespace quorl::stock
