/*
 * Tests the way from an engine's audio peaks to a drawn outline: a pyramid of reduced levels,
 * finer detail fetched in chunks, a cache of pyramids, and a trace turned into polygons. The
 * frames a pixel covers decide whether a peak comes from the levels or from detail. Fake engine
 * functions count their calls, which shows what was answered from memory.
 */
#include "studio/model/project/Waveform.h"

#include <gtest/gtest.h>

namespace quorl::studio {
namespace {

// Point i is {-i, i}, so a merged peak names the last base point in it: points 4 to 7 give {-7,
// 7}.
std::vector<WavePeak> ramp(std::size_t n) {
    std::vector<WavePeak> points;
    for (std::size_t i = 0; i < n; ++i) points.push_back({-static_cast<float>(i), static_cast<float>(i)});
    return points;
}

// Reduction stops at 64 points or fewer, and a remainder gets a point of its own: 65 points make
// 16 full groups and one more, so 17. An empty base still has one empty level.
TEST(WaveformPyramid, LevelsReduceFourToOneDownToSixtyFourPoints) {
    struct Case { std::size_t base; std::vector<std::size_t> sizes; };
    for (const Case& c : {Case{0, {0}}, Case{64, {64}}, Case{65, {65, 17}}, Case{4096, {4096, 1024, 256, 64}}}) {
        const WaveformPyramid p(ramp(c.base), 256);
        std::vector<std::size_t> sizes;
        for (const auto& level : p.levels()) sizes.push_back(level.size());
        EXPECT_EQ(sizes, c.sizes) << c.base;
    }
    const WaveformPyramid p(ramp(65), 0);
    // Zero frames per base point are raised to 1.
    EXPECT_EQ(p.baseFrames(), 1);
    EXPECT_EQ(p.levels()[1].back(), (WavePeak{-64, 64}));
    EXPECT_EQ(p.levels()[1][1], (WavePeak{-7, 7}));
}

// A level 0 point covers 256 frames and a level 1 point 1024, so level 1 is too wide at 300 frames
// per column and just fits at 1024.
TEST(WaveformPyramid, LevelPathPicksTheCoarsestLevelNotWiderThanAColumn) {
    WaveformPyramid p(ramp(4096), 256);
    EXPECT_EQ(p.peak(1024, 1025, 300), (WavePeak{-4, 4}));  // level 0, point 4
    EXPECT_EQ(p.peak(1024, 1025, 1024), (WavePeak{-7, 7})); // level 1, point 1 (base points 4-7)
    EXPECT_EQ(p.peak(4096 * 256, 4096 * 257, 300), std::nullopt);  // past the end
    EXPECT_EQ(p.peak(4095 * 256, 1 << 30, 300), (WavePeak{-4095, 4095})); // end cut at the last point
    EXPECT_EQ(p.peak(2560, 2560, 300), (WavePeak{-10, 10}));       // empty range: the start's point
    EXPECT_EQ(WaveformPyramid({}, 256).peak(0, 100, 300), std::nullopt);
}

// Detail from a fake engine that counts its calls and remembers where it was asked.
struct FakeDetail {
    int calls = 0;
    std::vector<std::int64_t> starts;
    // The returned function points at this object, so the fake has to outlive the pyramid's use of
    // it.
    WaveformPyramid::Detail function() {
        return [this](std::int64_t start, int framesPerPoint, int count) {
            ++calls;
            starts.push_back(start);
            std::vector<WavePeak> out;
            for (int i = 0; i < count; ++i) {
                // The value is the point's absolute index modulo 1000, so a peak shows which
                // points were read.
                const float v = static_cast<float>((start / framesPerPoint + i) % 1000);
                out.push_back({-v, v});
            }
            return out;
        };
    }
};

TEST(WaveformPyramid, DetailPathFetchesChunksAtTheChosenResolution) {
    FakeDetail fake;
    WaveformPyramid p(ramp(100), 256);
    p.setDetail(fake.function());
    // 10 frames per pixel read 4-frame points; point 5000 is chunk 2, offset 904.
    EXPECT_EQ(p.peak(20000, 20004, 10), (WavePeak{-0, 0})); // (4096 + 904) % 1000 = 0
    EXPECT_EQ(fake.starts, (std::vector<std::int64_t>{2 * 2048 * 4}));
    // Points 5001 and 5002 lie in the chunk already held, so the engine is not asked again.
    EXPECT_EQ(p.peak(20004, 20012, 10), (WavePeak{-2, 2}));
    EXPECT_EQ(fake.calls, 1);
    // 1 frame per pixel reads 1-frame points; 100 frames read the levels.
    p.peak(0, 1, 1);
    EXPECT_EQ(fake.starts.back(), 0);
    EXPECT_EQ(fake.calls, 2);
    EXPECT_EQ(p.peak(0, 256, 300), (WavePeak{0, 0}));
    EXPECT_EQ(fake.calls, 2);
}

// With 96 chunks held, chunk 96 pushes out chunk 0, the first fetched, although it was read last.
// Chunk 1 is therefore still a hit at 97 calls, and chunk 0 is fetched again as call 98. Dropping
// the least recently used chunk would have removed chunk 1 instead.
TEST(WaveformPyramid, ChunksRotateFirstInFirstOut) {
    FakeDetail fake;
    WaveformPyramid p({}, 256);
    p.setDetail(fake.function());
    const auto chunkStart = [](std::int64_t n) { return n * 2048 * 64; }; // 64-frame points at 200 fpp
    for (std::int64_t n = 0; n < 96; ++n) p.peak(chunkStart(n), chunkStart(n) + 1, 200);
    p.peak(chunkStart(0), chunkStart(0) + 1, 200); // a hit does not refresh chunk 0
    EXPECT_EQ(fake.calls, 96);
    p.peak(chunkStart(96), chunkStart(96) + 1, 200);
    EXPECT_EQ(p.chunkCount(), 96u);
    p.peak(chunkStart(1), chunkStart(1) + 1, 200);
    EXPECT_EQ(fake.calls, 97);
    p.peak(chunkStart(0), chunkStart(0) + 1, 200);
    EXPECT_EQ(fake.calls, 98);
}

TEST(WaveformCache, CachesOnlyReadyOverviewsAndStartsOverForANewDocument) {
    auto alive = std::make_shared<int>(0);
    // Empty means not ready. The engine's function reads this variable at each call, so the test
    // changes the answer as it goes.
    std::vector<WavePeak> overview;
    int overviewCalls = 0;
    int peakCalls = 0;
    WaveformEngine engine{1, 256,
                          [&](const std::string&) {
                              ++overviewCalls;
                              return overview;
                          },
                          [&](const std::string&, std::int64_t, int, int count) {
                              ++peakCalls;
                              return std::vector<WavePeak>(static_cast<std::size_t>(count), WavePeak{-1, 1});
                          },
                          alive};
    WaveformCache cache;
    auto first = cache.pyramid("audio-asset-1", engine);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(first->peak(0, 4, 2), (WavePeak{-1, 1})); // detail works without an overview
    overview = ramp(10);
    auto ready = cache.pyramid("audio-asset-1", engine);
    EXPECT_EQ(cache.pyramid("audio-asset-1", engine), ready);
    // The empty answer was not kept, so the second request asked again; the third came from the
    // cache.
    EXPECT_EQ(overviewCalls, 2);

    // The same id in the next document is another source.
    engine.document = 2;
    overview = {{-0.5f, 0.5f}};
    auto next = cache.pyramid("audio-asset-1", engine);
    EXPECT_NE(next, ready);
    EXPECT_EQ(next->peak(0, 256, 300), (WavePeak{-0.5f, 0.5f}));

    // Once the engine is gone, detail gives none and the levels still answer.
    alive.reset();
    const int before = peakCalls;
    EXPECT_EQ(next->peak(0, 4, 2), std::nullopt);
    EXPECT_EQ(peakCalls, before);
    EXPECT_EQ(next->peak(0, 256, 256), (WavePeak{-0.5f, 0.5f}));
}

TEST(WaveformTrace, OutlinesWidenThinColumnsAndSkipEmptyRuns) {
    // Column 10 is only 0.2 high, below the minimum of 1, so it grows about its middle, 5.1, to
    // 4.6 and 5.6. The outline runs right along the top edge and back along the bottom, half a
    // unit past the end columns.
    WaveformTrace trace{{{{10, 5.0, 5.2}, {11, 4.0, 6.0}}, {}, {{20, 1.0, 3.0}}}};
    const Polyline path = trace.path(1.0);
    ASSERT_EQ(path.outlines.size(), 2u);
    const auto& a = path.outlines[0];
    ASSERT_EQ(a.size(), 8u);
    EXPECT_EQ(a[0].x, 9.5);
    EXPECT_NEAR(a[0].y, 4.6, 1e-12);
    EXPECT_EQ(a[2], (Polyline::Point{11, 4.0}));
    EXPECT_EQ(a[3], (Polyline::Point{11.5, 4.0}));
    EXPECT_EQ(a[4], (Polyline::Point{11.5, 6.0}));
    EXPECT_NEAR(a[6].y, 5.6, 1e-12);
    EXPECT_EQ(a[7].x, 9.5);
}

} // namespace
} // namespace quorl::studio
