#include "tests/studio/model/library/PreviewFixture.h"

#include "core/engine/OutputEngine.h"
#include "tests/core/audio/RealtimeGuard.h"

namespace quorl::studio {
namespace {

using LibraryPreviewGuard = PreviewFixture;

// Ten seconds of an audition with its rate changed every half second: the engine's block that
// mixes it never allocates, frees or locks, whatever the feeder does between blocks.
TEST_F(LibraryPreviewGuard, TheOutputBlockNeitherAllocatesNorLocks) {
    preview->setProjectTempo(120);
    preview->setMatchTempo(true);
    preview->play(sound("Loop 100bpm.wav", 12.0, 44100, 2));
    ASSERT_TRUE(preview->playingPath());
    std::vector<float> left(block), right(block);
    platform::AudioBufferList buffers;
    buffers.count = 2;
    buffers.data[0] = left.data();
    buffers.data[1] = right.data();
    const std::array tempos{90.0, 150.0, 200.0, 60.0, 120.0};
    std::uint64_t allocations = 0, frees = 0, locks = 0;
    float loudest = 0;
    for (std::uint32_t frames = 0, n = 0; frames < 48000 * 10; frames += block, ++n) {
        if (n % 47 == 0) preview->setProjectTempo(tempos[(n / 47) % tempos.size()]);
        output->feed();
        {
            test::RealtimeGuard guard;
            engine->handle()->engine.outputEngine->render(realtime::RenderTimeStamp{1, double(frames), 0}, block, buffers);
            allocations += guard.allocations();
            frees += guard.frees();
            locks += guard.locks();
        }
        for (const float sample : left) loudest = std::max(loudest, std::fabs(sample));
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_EQ(locks, 0u);
    EXPECT_GT(loudest, 0.1f); // it did play
}

} // namespace
} // namespace quorl::studio

