// The take writer's realtime side under the guard that counts every allocation, free and
// mutex lock on this thread: a push that fits, a push that drops (the ring full), a lost
// block, and pushes with the gap queue full.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/media/TakeWriter.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/audio/RealtimeGuard.h"

namespace quorl::media {
namespace {

TEST(TakeWriterGuard, PushNeitherAllocatesNorLocksWhetherTheBlockFitsOrNot) {
    testing::TempFolder dir;
    TakeWriter writer;
    std::string error;
    ASSERT_TRUE(writer.start(dir / "take.wav", 48000.0, 2, error)) << error;
    const std::vector<float> left(4096, 0.25f), right(4096, -0.25f);
    std::uint64_t pushed = 0;
    {
        // Held by this thread before the guard: the writer cannot drain, so the ring fills.
        auto paused = writer.pauseWriter();
        test::RealtimeGuard guard;
        for (int i = 0; i < 600; ++i) {
            writer.push(left.data(), i % 2 == 0 ? right.data() : nullptr, 4096);
            writer.pushLost(7);
            pushed += 4096 + 7;
        }
        EXPECT_EQ(guard.allocations(), 0u);
        EXPECT_EQ(guard.frees(), 0u);
        EXPECT_EQ(guard.locks(), 0u);
    }
    // 2^21 samples hold 256 stereo blocks of 4096; the other 344 were dropped.
    EXPECT_EQ(writer.droppedFrames(), 344u * 4096u + 600u * 7u);
    EXPECT_EQ(writer.finish(), pushed);
}

} // namespace
} // namespace quorl::media
