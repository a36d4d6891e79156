#include <gtest/gtest.h>

#include <vector>

#include "core/stock/Catalog.h"
#include "tests/core/audio/RealtimeGuard.h"

namespace quorl::stock {
namespace {

TEST(StockGuard, AutomationValuesAndTheVisualFeedNeitherAllocateNorLock) {
    const auto device = makeDevice("stock:instrument:mavil");
    ASSERT_NE(device, nullptr);
    const std::vector<float> data(Device::kVisualFloats + 100, 0.25f);
    std::vector<float> out(Device::kVisualFloats);
    std::vector<float> left(512), right(512);
    test::RealtimeGuard guard;
    double sum = 0.0;
    for (std::uint32_t i = 0; i < device->valueCount(); ++i) {
        device->automate(i, 0.75, 0);
        sum += device->value(i) + device->plain(i, 0.5) + device->normalizedOf(i, 0.5);
    }
    device->process({}, left.data(), right.data(), 512);
    device->publishVisual(data);
    const std::size_t copied = device->visualize(out);
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
    EXPECT_EQ(copied, Device::kVisualFloats);
    EXPECT_GT(sum, 0.0);
}

} // namespace
} // namespace quorl::stock
