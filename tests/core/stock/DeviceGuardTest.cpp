/*
 * Runs every catalog device through its audio-thread calls while a guard counts allocations, frees
 * and locks, and expects none. All devices and buffers are therefore built before the guard. The
 * same left and right buffers go from one device to the next, so each starts from what the one
 * before left in them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/stock/Catalog.h"
#include "tests/core/audio/RealtimeGuard.h"

namespace quorl::stock {
namespace {

// Every catalog device's audio-thread entry points: automation, value reads, process at
// several block sizes with parameters moving between blocks, reset and the display feed.
TEST(StockGuard, AutomationValuesAndTheVisualFeedNeitherAllocateNorLock) {
    std::vector<std::unique_ptr<Device>> devices;
    for (const CatalogEntry& entry : catalog()) devices.push_back(makeDevice(entry.id));
    // Longer than the feed by 100 floats, so cutting a publication to size also runs under the
    // guard.
    const std::vector<float> data(Device::kVisualFloats + 100, 0.25f);
    std::vector<float> out(Device::kVisualFloats);
    std::vector<float> left(4097, 0.5f), right(4097, -0.25f), side(4097, 0.75f);
    std::vector<instrument::MidiEvent> notes(8), room(64);

    test::RealtimeGuard guard;
    double sum = 0.0;
    for (const auto& device : devices) {
        device->sidechainBuffers[0] = {side.data(), nullptr};
        for (std::uint32_t frames : {1u, 64u, 512u, 4096u}) {
            for (std::uint32_t i = 0; i < device->valueCount(); ++i) {
                // The values go 0.6, 0.9, 0.6, 0.6 over the four block sizes, so process meets
                // changed parameters.
                device->automate(i, frames == 64 ? 0.9 : 0.6, 0);
                sum += device->value(i) + device->plain(i, 0.5) + device->normalizedOf(i, 0.5);
            }
            device->process({}, left.data(), right.data(), frames);
            device->processNotes(notes, room, frames);
        }
        device->reset();
        device->publishVisual(data);
        sum += static_cast<double>(device->visualize(out));
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
    EXPECT_GT(sum, 0.0);
}

} // namespace
} // namespace quorl::stock
