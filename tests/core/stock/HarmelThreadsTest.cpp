#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/stock/notes/Harmel.h"

namespace quorl::stock {
namespace {

using instrument::MidiEvent;

// The control side publishes readings while the render thread takes them block after block:
// no lock on the render side and no data race (ThreadSanitizer runs this too), every reading
// is counted, and once the writer is done the render thread plays by the newest one.
TEST(HarmelThreads, ReadingsReachTheRenderThreadWhileItRuns) {
    Harmel harmel;
    instrument::PluginTransport transport;
    harmel.transport = &transport;
    constexpr int kReadings = 200;
    // C major, then D major, … ending on E major: 62 conforms to 60, 62, … and last to 64.
    const char* chords[] = {"60 64 67", "62 66 69", "64 68 71"};
    std::latch start(2);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread render([&] {
        const MidiEvent in[2] = {{0, MidiEvent::kNoteOn, 0, 62, 100, 0.0f}, {100, MidiEvent::kNoteOff, 0, 62, 0, 0.0f}};
        MidiEvent out[16];
        start.arrive_and_wait();
        while (!done.load(std::memory_order_acquire)) {
            harmel.processNotes(in, out, 128);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });
    start.arrive_and_wait();
    for (int i = 0; i < kReadings; ++i) {
        const char* chord = chords[i == kReadings - 1 ? 2 : i % 2];
        std::string text = "notes 4|";
        for (const char* at = chord; *at;) {
            const int pitch = std::atoi(at);
            text += "0 4 " + std::to_string(pitch) + " 100;";
            while (*at && *at != ' ') ++at;
            while (*at == ' ') ++at;
        }
        EXPECT_EQ(harmel.message(text).find("key "), 0u);
    }
    done.store(true, std::memory_order_release);
    render.join();

    EXPECT_EQ(harmel.readings(), static_cast<std::uint32_t>(kReadings));
    EXPECT_EQ(harmel.message("chords").substr(0, 4), "200;");
    const MidiEvent in[1] = {{0, MidiEvent::kNoteOn, 0, 62, 100, 0.0f}};
    MidiEvent out[4];
    // A reading left retired by the last block must first be collected by a publication, so
    // publish once more (the same E major) before the final take.
    harmel.message("notes 4|0 4 64 100;0 4 68 100;0 4 71 100");
    ASSERT_EQ(harmel.processNotes(in, out, 128), 1u);
    EXPECT_EQ(out[0].data1, 64);
    EXPECT_GT(blocks.load(), 0);
}

} // namespace
} // namespace quorl::stock
