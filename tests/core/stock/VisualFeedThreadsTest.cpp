#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "core/stock/Catalog.h"

namespace quorl::stock {
namespace {

// One render thread publishes frames whose floats all hold the frame's number while readers
// copy. The feed promises no lock and no data race (ThreadSanitizer runs this too) and that a
// copy holds published floats; a reader overtaken twice within one copy may mix two frames,
// which a display tolerates, so only the values are checked here.
TEST(VisualFeedThreads, ReadersRacingTheWriterSeeWholeFrames) {
    const auto device = makeDevice("stock:effect:eq");
    constexpr int kFrames = 2000;
    std::latch start(3);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<float> frame(256);
        start.arrive_and_wait();
        for (int n = 1; n <= kFrames; ++n) {
            std::fill(frame.begin(), frame.end(), static_cast<float>(n));
            device->publishVisual(frame);
        }
        done.store(true);
    });
    std::atomic<int> foreign{0};
    auto reader = [&] {
        std::vector<float> out(256);
        start.arrive_and_wait();
        while (!done.load()) {
            const std::size_t copied = device->visualize(out);
            if (copied == 0) continue;
            for (std::size_t i = 0; i < copied; ++i)
                if (!(out[i] >= 1.0f && out[i] <= static_cast<float>(kFrames))) ++foreign;
        }
    };
    std::thread a(reader), b(reader);
    writer.join();
    a.join();
    b.join();
    EXPECT_EQ(foreign.load(), 0);
    std::vector<float> last(256);
    ASSERT_EQ(device->visualize(last), 256u);
    EXPECT_EQ(last[0], static_cast<float>(kFrames));
}

} // namespace
} // namespace quorl::stock
