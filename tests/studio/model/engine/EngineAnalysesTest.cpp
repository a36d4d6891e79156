// Analyses of pool sources through a real handle: the clamps and refusals each reading
// makes before the engine is asked, and what the engine's answers turn into.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>

#include "tests/studio/model/engine/LiveEngineFixture.h"

namespace {

using quorl::studio::Engine;
using quorl::studio::FrameRange;
using State = quorl::studio::Engine::PitchAnalysisState;

// Each reading runs on media held in memory and on media streamed from the disk cache
// (where a source's samples live in a file mapping, not in the asset's own vectors).
class EngineAnalyses : public LiveEngineFixture, public ::testing::WithParamInterface<bool> {
protected:
    // The variable is set before the base SetUp runs, so whatever that starts finds it in place;
    // folder must therefore be usable already. The old value is kept because the environment
    // outlives the test.
    void SetUp() override {
        if (const char* was = std::getenv("QUORL_RENDER_CACHE")) cacheWas = was;
        ::setenv("QUORL_RENDER_CACHE", GetParam() ? (folder / "cache").c_str() : "", 1);
        LiveEngineFixture::SetUp();
        tone = import(writeTone("tone.wav", frames, 0.5f), nullptr);
        // A fatal failure here makes googletest skip the test body, while TearDown still runs and
        // puts the environment back.
        ASSERT_FALSE(tone.empty());
    }

    // The optional tells an absent variable from an empty one, so one that was absent is removed
    // again and not left behind as an empty string.
    void TearDown() override {
        if (cacheWas) ::setenv("QUORL_RENDER_CACHE", cacheWas->c_str(), 1);
        else ::unsetenv("QUORL_RENDER_CACHE");
    }

    static constexpr std::int64_t frames = 48000;
    std::string tone;
    std::optional<std::string> cacheWas;
};

TEST_P(EngineAnalyses, WaveformOverviewHasOnePointPer256Frames) {
    const auto overview = engine->waveform(tone);
    // The division rounds up so that a partial last point counts: 48000 / 256 is 187.5, which
    // gives 188 points, the last covering 128 frames.
    EXPECT_EQ(overview.size(), static_cast<std::size_t>((frames + 255) / 256));
    EXPECT_NEAR(overview[10].high, 0.5f, 0.01f);
    EXPECT_NEAR(overview[10].low, -0.5f, 0.01f);
    EXPECT_TRUE(engine->waveform("nowhere").empty());
    EXPECT_TRUE(engine->waveform("").empty());
}

struct PeaksCase {
    const char* name;
    std::int64_t start, framesPerPoint, count;
    std::size_t points;
};

// A negative start still gives all 10 points, frame 47040 has 960 frames left and so 2 points of
// 480, and 2^40 frames per point cover the whole source in 1. The low 32 bits of 2^40 are all
// zero, so narrowing it would turn it into the refused zero.
TEST_P(EngineAnalyses, PeaksClampTheRequestAndStopAtTheSourcesEnd) {
    const PeaksCase cases[] = {
        {"inside", 0, 480, 10, 10},
        {"negative start reads from 0", -1000, 480, 10, 10},
        {"no points", 0, 480, 0, 0},
        {"negative count", 0, 480, -3, 0},
        {"no frames per point", 0, 0, 10, 0},
        {"negative frames per point", 0, -480, 10, 0},
        {"past the end", frames + 10, 480, 10, 0},
        {"runs past the end", frames - 960, 480, 10, 2},
        {"frames per point beyond 32 bits", 0, std::int64_t{1} << 40, 2, 1},
    };
    for (const auto& c : cases) {
        const auto points = engine->peaks(tone, c.start, c.framesPerPoint, c.count);
        EXPECT_EQ(points.size(), c.points) << c.name;
        // A refused request has no points to loop over, so the size above is its whole test.
        for (const auto& point : points)
            EXPECT_NEAR(point.high, 0.5f, 0.01f) << c.name;
    }
    EXPECT_TRUE(engine->peaks("nowhere", 0, 480, 10).empty());
}

TEST_P(EngineAnalyses, OnsetsAndTempoReadNoneWhereThereIsNothing) {
    const auto silence = import(writeTone("silence.wav", frames, 0.0f), nullptr);
    EXPECT_TRUE(engine->onsets(silence, {0, frames}).empty());
    EXPECT_EQ(engine->detectTempo(silence, {0, frames}, 120.0), std::nullopt);
    EXPECT_TRUE(engine->onsets("nowhere", {0, frames}).empty());
    EXPECT_EQ(engine->detectTempo("nowhere", {0, frames}, 120.0), std::nullopt);

    // Clicks every half second: onsets at the clicks, a tempo near 120.
    quorl::edit::Buffer clicks;
    clicks.left.assign(48000 * 8, 0.0f);
    // 8 seconds are 384000 frames and hold 16 clicks; the last starts at 360000, which leaves room
    // for its 200 samples.
    for (std::size_t at = 0; at < clicks.left.size(); at += 24000)
        for (std::size_t i = 0; i < 200; ++i)
            clicks.left[at + i] = 0.9f * std::exp(-double(i) / 40.0) * (i % 2 ? 1.0f : -1.0f);
    clicks.right = clicks.left;
    std::string message;
    ASSERT_TRUE(quorl::edit::writeWav(folder / "clicks.wav", clicks, 48000.0, message)) << message;
    const auto clickSource = import(folder / "clicks.wav", nullptr);
    const auto found = engine->onsets(clickSource, {-100, 48000 * 8});
    // Four of the 16 clicks may go unfound, but more than 16 onsets would include false ones.
    EXPECT_GE(found.size(), 12u);
    EXPECT_LE(found.size(), 16u);
    const auto tempo = engine->detectTempo(clickSource, {0, 48000 * 8}, 120.0);
    ASSERT_TRUE(tempo);
    // 60 BPM gives -1 and 240 gives 1, so the distance to the nearest whole number is the error.
    // 0.03 of an octave is about 2 percent: 122 BPM passes, while 125 gives 0.059 and fails.
    const double octaves = std::log2(tempo->bpm / 120.0); // 120 or one of its octaves
    EXPECT_NEAR(octaves, std::round(octaves), 0.03) << tempo->bpm;
}

struct SpectrogramCase {
    const char* name;
    FrameRange range;
    std::int64_t columns, rows;
    bool answered;
};

// Columns and rows have limits of their own, 8192 and 1024, tried on both sides. A check of the
// product alone would not do: 2^40 times 2^40 is 2^80, whose low 64 bits are all zero.
TEST_P(EngineAnalyses, SpectrogramRefusesEmptyAndOversizedPicturesBeforeAllocating) {
    const SpectrogramCase cases[] = {
        {"one value", {0, frames}, 1, 1, true},
        {"at the limits", {0, frames}, 8192, 2, true},
        {"most rows", {0, frames}, 2, 1024, true},
        {"equal bounds", {100, 100}, 4, 4, false},
        {"no rows", {0, frames}, 4, 0, false},
        {"negative columns", {0, frames}, -4, 4, false},
        {"8193 columns", {0, frames}, 8193, 1, false},
        {"1025 rows", {0, frames}, 1, 1025, false},
        // Would be 2^62 floats: must come back none, not take the process down.
        {"huge", {0, frames}, std::int64_t{1} << 31, std::int64_t{1} << 31, false},
        {"product overflowing 64 bits", {0, frames}, std::int64_t{1} << 40, std::int64_t{1} << 40, false},
    };
    for (const auto& c : cases) {
        const auto values = engine->spectrogram(tone, c.range, c.columns, c.rows);
        ASSERT_EQ(values.has_value(), c.answered) << c.name;
        if (values) {
            // The product is formed for answered cases only; for the overflowing case this signed
            // multiplication would itself be undefined.
            EXPECT_EQ(values->size(), static_cast<std::size_t>(c.columns * c.rows)) << c.name;
        }
    }
    EXPECT_EQ(engine->spectrogram("nowhere", {0, frames}, 4, 4), std::nullopt);

    // 440 Hz lights a middle row far above the top one (20 kHz).
    const auto picture = engine->spectrogram(tone, {0, frames}, 2, 64);
    ASSERT_TRUE(picture);
    // Values run down one column before the next begins, so the first 64 are the first column and
    // a larger index is a lower frequency.
    const auto loudest = std::max_element(picture->begin(), picture->begin() + 64) - picture->begin();
    EXPECT_GT(loudest, 16);
    EXPECT_GT((*picture)[loudest], (*picture)[0] + 40.0f);
}

TEST_P(EngineAnalyses, PitchAnalysisIsRequestedThenReadOnceReady) {
    EXPECT_EQ(engine->requestPitchAnalysis("nowhere"), State::unavailable);
    EXPECT_EQ(engine->requestPitchAnalysis(""), State::unavailable);
    // Reading must not set the analysis going: the request after it still has to answer started.
    EXPECT_EQ(engine->pitchAnalysis(tone), std::nullopt) << "not asked for yet";

    EXPECT_EQ(engine->requestPitchAnalysis(tone), State::started);
    const auto again = engine->requestPitchAnalysis(tone);
    // Which of the two comes back depends on how fast the work finishes, so both pass; a second
    // started would mean the work was begun twice.
    EXPECT_TRUE(again == State::pending || again == State::ready);
    ASSERT_TRUE(waitUntil([&] { return engine->requestPitchAnalysis(tone) == State::ready; }));

    const auto analysis = engine->pitchAnalysis(tone);
    ASSERT_TRUE(analysis);
    EXPECT_GT(analysis->hop, 0);
    ASSERT_FALSE(analysis->notes.empty());
    EXPECT_EQ(analysis->notes.size(), analysis->levels.size());
    const auto middle = analysis->notes[analysis->notes.size() / 2];
    EXPECT_NEAR(middle, 69.0f, 0.5f) << "440 Hz is note 69";
    ASSERT_FALSE(analysis->found.empty());
    EXPECT_NEAR(analysis->found.front().centre, 69.0, 0.5);

    // Unvoiced frames read -1.
    const auto silence = import(writeTone("silence.wav", frames, 0.0f), nullptr);
    EXPECT_EQ(engine->requestPitchAnalysis(silence), State::started);
    ASSERT_TRUE(waitUntil([&] { return engine->requestPitchAnalysis(silence) == State::ready; }));
    const auto quiet = engine->pitchAnalysis(silence);
    // A silent source may have no analysis at all or one without a voiced frame; both pass.
    if (quiet) {
        for (float note : quiet->notes)
            EXPECT_EQ(note, -1.0f);
        EXPECT_TRUE(quiet->found.empty());
    }
}

// The bool reaches SetUp through GetParam, and the name generator ends each test's name in Held or
// Streamed.
INSTANTIATE_TEST_SUITE_P(Media, EngineAnalyses, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Streamed" : "Held"; });

} // namespace
