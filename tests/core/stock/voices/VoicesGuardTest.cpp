/*
 * Drives two stock instruments through a scripted run of MIDI blocks and checks that process and
 * reset neither allocate, free nor lock. Event lists, buffers and devices are built before the
 * guard opens, so their own heap use is not counted, and the counters are read while it is still
 * alive.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/realtime/DenormalFlush.h"
#include "core/stock/Catalog.h"
#include "core/stock/Device.h"
#include "tests/core/audio/RealtimeGuard.h"
#include "tests/core/stock/voices/VoicesFixture.h"

namespace quorl::stock::test::voices {
namespace guard_test {

// 12-note chords, a 13th and 14th note that steal, releases, an all-notes-off, a 0-frame block
// with leftover events, all in one render under the guard.
TEST(InstrumentGuard, ChordsStealsAndReleasesNeitherAllocateNorLock) {
    for (const char* id : {"stock:instrument:fenra", "stock:instrument:tovin"}) {
        SCOPED_TRACE(id);
        auto device = makeDevice(id);
        if (device->parameter("voices")) set(*device, "voices", 12);
        std::vector<MidiEvent> chord, steal, release, empty;
        // Notes 48 to 70 in whole tones, one frame apart, so voices start inside the block and not
        // just at its edge.
        for (std::uint8_t i = 0; i < 12; ++i) chord.push_back(on(i, static_cast<std::uint8_t>(48 + 2 * i)));
        steal = {on(5, 90), on(17, 91), off(40, 48)};
        for (std::uint8_t i = 0; i < 12; ++i) release.push_back(off(3, static_cast<std::uint8_t>(48 + 2 * i)));
        release.push_back(allOff(100));
        empty = {on(0, 70), off(0, 70)};
        std::vector<float> left(512), right(512);
        realtime::DenormalFlush flush;

        quorl::test::RealtimeGuard guard;
        // Later rounds replay the script on a reset device, which would show work that reset
        // merely puts off to the next process call.
        for (int round = 0; round < 3; ++round) {
            device->process(chord, left.data(), right.data(), 128);
            for (int i = 0; i < 20; ++i) device->process({}, left.data(), right.data(), 128);
            device->process(steal, left.data(), right.data(), 512);
            device->process(empty, left.data(), right.data(), 0);
            device->process(release, left.data(), right.data(), 128);
            device->process({}, left.data(), right.data(), 77);
            device->reset();
        }
        EXPECT_EQ(guard.allocations(), 0u);
        EXPECT_EQ(guard.frees(), 0u);
        EXPECT_EQ(guard.locks(), 0u);
    }
}

} // namespace guard_test
} // namespace quorl::stock::test::voices
