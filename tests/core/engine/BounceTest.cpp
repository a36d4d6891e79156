/*
 * Runs complete offline exports through the engine and judges them by the files they leave, the
 * returned result and the progress value. A test publishes tracks and clips, then usually an
 * insert plan for the master, fills in a request and calls run, which returns when the export is
 * over. The files are then read back as samples, and several tests count the folder's entries so
 * that a leftover temporary file fails them. Failure tests put earlier files or obstacles at the
 * final names first, to see what survives.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include <sys/resource.h>

#include "core/engine/Bounce.h"
#include "core/media/FloatWavReader.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/engine/ChainTestKit.h"
#include "tests/core/engine/EngineFixture.h"
#include "tests/core/media/ExportTool.h"

namespace {

namespace fs = std::filesystem;
using quorl::engine::BounceRequest;
using quorl::engine::BounceResult;
using quorl::engine::InsertPlan;

// Adds a constant to everything it processes: a tail that never falls silent.
class HumEffect : public quorl::test::TestEffect {
public:
    void process(std::span<const quorl::instrument::MidiEvent>, float* l, float* r, std::uint32_t n) noexcept override {
        for (std::uint32_t k = 0; k < n; ++k) {
            l[k] += 0.25f;
            r[k] += 0.25f;
        }
    }
};

// Asks the bounce to stop after it has processed `blocks` blocks.
class CancelAfter : public quorl::test::TestEffect {
public:
    // Keeps a reference, so the flag has to outlive the effect.
    CancelAfter(std::atomic<bool>& flag, std::uint32_t blocks) : flag_(flag), blocks_(blocks) {}
    void process(std::span<const quorl::instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override {
        // The count is not reset between exports: once it has reached the limit, a later run with
        // the same effect raises the flag in its first block.
        if (++calls_ >= blocks_) flag_.store(true);
    }

private:
    std::atomic<bool>& flag_;
    std::uint32_t blocks_;
    std::uint32_t calls_ = 0;
};

struct Planar {
    std::vector<float> left, right;
};

// Reads the whole file in chunks of up to 1000 frames. A failed open or a read error does not end
// the test here; it shows up in the caller as too few samples.
Planar readStaged(const fs::path& path) {
    Planar p;
    quorl::media::FloatWavReader reader;
    EXPECT_TRUE(reader.open(path)) << path;
    float l[1000], r[1000];
    for (;;) {
        const auto got = reader.read(l, r, 1000);
        // Zero is the end of the file and a negative count an error; both stop the loop.
        if (got <= 0) break;
        p.left.insert(p.left.end(), l, l + got);
        p.right.insert(p.right.end(), r, r + got);
    }
    return p;
}

class Bounce : public quorl::test::EngineFixture {
protected:
    static constexpr std::uint32_t kSine = 10002;

    // Adds a 441 Hz sine of amplitude 0.5 to the store, one period being about 108.8 frames at 48
    // kHz. Only the left channel is filled.
    Bounce() {
        quorl::timeline::AudioAsset sine;
        sine.number = kSine;
        sine.sampleRate = 48000.0;
        sine.left.resize(kAssetFrames);
        for (std::size_t i = 0; i < kAssetFrames; ++i)
            sine.left[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 441.0 * i / 48000.0));
        store.add(std::move(sine));
    }

    // Two tracks, each playing one clip of `asset` from frame 0, `length` frames long.
    void publishSong(std::uint32_t asset, std::uint64_t length = kAssetFrames) {
        // The two tracks play the same clip in step, so their sum is twice either one. The
        // comparisons between stem and mix depend on that.
        publishTracks(2);
        auto plan = std::make_unique<quorl::timeline::PlaybackPlan>();
        for (std::uint32_t t = 1; t <= 2; ++t) {
            auto& c = plan->clips[plan->count++];
            c.trackKey = t;
            c.asset = asset;
            c.length = length;
        }
        publishPlan(*plan);
    }

    // A plan with the two tracks and these processors on the master.
    // The stems are held back by the master's latency, as the mix is.
    void publishMaster(std::vector<quorl::instrument::PluginProcessor*> master, std::uint32_t latency = 0) {
        auto plan = std::make_unique<InsertPlan>();
        // Counts on through the whole test, also across build(), so no two plans in one test carry
        // the same generation.
        plan->generation = ++insertGeneration;
        plan->nodes = {quorl::test::node(1), quorl::test::node(2)};
        for (auto& n : plan->nodes) n.masterOffset = latency;
        // The plan gets bare pointers to effects that are the tests' own local objects; they must
        // stay alive for as long as the engine renders with them.
        for (auto* p : master) plan->inserts.push_back({InsertPlan::kMasterTarget, p});
        plan->totalLatency = latency;
        feed->inserts(std::move(plan));
    }

    // The range is half open and yields end - start frames before any tail. The 48 kHz rate is
    // what the tests assume when they turn seconds into frames.
    BounceRequest request(std::uint64_t start, std::uint64_t end) {
        BounceRequest r;
        r.rangeStart = start;
        r.rangeEnd = end;
        r.format = {quorl::media::AudioFileType::wav, 32, 48000.0, 256};
        r.mixPath = (folder / "mix.wav").string();
        r.software = "Quorl";
        return r;
    }

    // All runs in a test share one progress object. A raised cancel flag or an old progress value
    // stays until the test clears it, so tests that run again and look at them reset both first.
    BounceResult run(const BounceRequest& r) { return quorl::engine::bounce(*engine, *transport, r, progress); }

    quorl::testing::TempFolder folder;
    quorl::engine::BounceProgress progress;
    std::uint64_t insertGeneration = 0;
};

TEST_F(Bounce, StartsAtTheRangeStartWhateverTheGraphLatency) {
    publishSong(kIndex);
    quorl::test::DelayEffect delay(700);
    // The effect really delays by the 700 frames the plan declares. If the bounce did not skip
    // them, the file would start with clip frame 2300 instead of 3000.
    publishMaster({&delay}, 700);
    BounceRequest r = request(3000, 8000);
    r.stems = {{2, (folder / "stem.wav").string(), 0, std::nullopt}};
    const BounceResult result = run(r);
    ASSERT_EQ(result.ok, 1) << result.message;
    EXPECT_EQ(result.message, "Exported");
    EXPECT_EQ(result.frames, 5000u);
    EXPECT_EQ(progress.progress.load(), 1.0);
    const Planar mix = readStaged(folder / "mix.wav");
    const Planar stem = readStaged(folder / "stem.wav");
    ASSERT_EQ(mix.left.size(), 5000u);
    ASSERT_EQ(stem.left.size(), 5000u);
    // The clip's frames are their own index: the file holds 3000, 3001, ... scaled by the mix.
    // (the first 128 frames fade in as the timeline starts).
    const float scale = (mix.left[2000] - mix.left[1000]) / 1000.0f;
    ASSERT_GT(scale, 0.0f);
    // Frame 128 is the first after the fade-in and 4999 the last of the file, so an offset at
    // either end is caught.
    for (std::size_t i : {std::size_t{128}, std::size_t{1999}, std::size_t{4999}})
        EXPECT_NEAR(mix.left[i], scale * static_cast<float>(3000 + i), 0.5f) << i;
    // The stem carries the track alone: half the mix of two equal tracks.
    EXPECT_NEAR(stem.left[4000], mix.left[4000] / 2, 0.5f);
    // Just the mix and the stem: no temporary file may remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator{}), 2);
}

// Checks how many frames follow the range end. A tail of 0.5 s adds 0.5 * 48000 = 24000 frames,
// and 75 s is cut to 60 s. With untilSilent the file ends after 4800 silent frames (0.1 s), unless
// the tail runs out first, as 0.05 s = 2400 frames does.
TEST_F(Bounce, TailLengths) {
    struct Case {
        const char* name;
        bool hum;                 // a master effect that never falls silent
        std::uint64_t clipLength; // the clip ends before the range end when shorter
        double tail;
        std::uint8_t untilSilent;
        std::uint64_t frames;
    };
    const std::uint64_t L = 10000;
    const Case cases[] = {
        {"no tail, until silent", false, kAssetFrames, 0.0, 1, L},
        {"fixed tail", false, kAssetFrames, 0.5, 0, L + 24000},
        {"tail that never falls silent", true, kAssetFrames, 0.25, 1, L + 12000},
        {"silent from the range end", false, 5000, 1.0, 1, L + 4800},
        {"tail shorter than the silent run", false, 5000, 0.05, 1, L + 2400},
        {"tail clamped to a minute", false, 5000, 75.0, 0, L + 60 * 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        publishSong(kOnes, c.clipLength);
        HumEffect hum;
        publishMaster(c.hum ? std::vector<quorl::instrument::PluginProcessor*>{&hum}
                            : std::vector<quorl::instrument::PluginProcessor*>{});
        // The range starts at 20000, so a clip of 5000 frames is over before it begins and the
        // whole range is silent. Those 10000 frames are still written, and the silent run counts
        // only from the range end: the expected length is L + 4800, not L.
        BounceRequest r = request(20000, 20000 + L);
        r.tailSeconds = c.tail;
        r.untilSilent = c.untilSilent;
        const BounceResult result = run(r);
        ASSERT_EQ(result.ok, 1) << result.message;
        EXPECT_EQ(result.frames, c.frames);
        // The length is checked in the file too, not only in the result that reports it.
        EXPECT_EQ(readStaged(folder / "mix.wav").left.size(), c.frames);
    }
}

TEST_F(Bounce, NormalisingAppliesOneGainToEveryFile) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        double target;
        double ceiling;
    };
    const Case cases[] = {
        {"peak ceiling", 1, -14.0, -1.0},
        {"loudness target below the ceiling", 2, -30.0, -1.0},
        {"ceiling wins over the loudness target", 2, 0.0, -6.0},
    };
    publishSong(kSine);
    publishMaster({});
    // First an export without normalising, whose files serve as the reference for each case below.
    BounceRequest plain = request(0, 48000);
    plain.stems = {{1, (folder / "stem.wav").string(), 1, std::nullopt}};
    ASSERT_EQ(run(plain).ok, 1);
    const Planar mix = readStaged(folder / "mix.wav");
    const Planar stem = readStaged(folder / "stem.wav");
    // An outside measurement of the reference mix, so the engine's loudness and peak figures are
    // not checked against themselves.
    const auto outside = quorl::testing::ebur128(folder / "mix.wav");
    ASSERT_TRUE(outside.has_value());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        publishSong(kSine);
        publishMaster({});
        BounceRequest r = plain;
        // New names keep the reference files untouched; the range and the stem stay the same, so
        // samples can be compared index by index.
        r.mixPath = (folder / "normal.wav").string();
        r.stems[0].path = (folder / "normal-stem.wav").string();
        r.normalize = c.mode;
        r.targetLufs = c.target;
        r.ceilingDb = c.ceiling;
        const BounceResult result = run(r);
        ASSERT_EQ(result.ok, 1) << result.message;
        EXPECT_NEAR(result.lufs, outside->lufs, 0.1);
        EXPECT_NEAR(result.truePeakDb, outside->truePeakDb, 0.3);
        // The gain that lifts the true peak to the ceiling is also the upper limit in mode 2. With
        // a peak of -3 dB, a ceiling of -6 and a loudness of -8 LUFS, a target of 0 asks for +8 dB
        // but the ceiling allows -3, so -3 is applied.
        double expected = c.ceiling - result.truePeakDb;
        if (c.mode == 2) expected = std::min(expected, c.target - result.lufs);
        EXPECT_DOUBLE_EQ(result.gainDb, expected);
        // Decibels to a linear factor: -6 dB gives about 0.501.
        const float g = static_cast<float>(std::pow(10.0, expected / 20.0));
        const Planar nmix = readStaged(folder / "normal.wav");
        const Planar nstem = readStaged(folder / "normal-stem.wav");
        ASSERT_EQ(nmix.left.size(), mix.left.size());
        ASSERT_EQ(nstem.left.size(), stem.left.size());
        // A step of 997 frames compares 49 samples, each at a different phase of the sine.
        for (std::size_t i = 0; i < mix.left.size(); i += 997) {
            EXPECT_NEAR(nmix.left[i], mix.left[i] * g, 1e-5f);
            // The stem is scaled by the gain found for the mix, not by one of its own, which keeps
            // the balance between the files.
            EXPECT_NEAR(nstem.right[i], stem.right[i] * g, 1e-5f);
        }
        EXPECT_FALSE(fs::exists(folder / "normal.wav.normalizing.wav"));
        EXPECT_FALSE(fs::exists(folder / "normal-stem.wav.normalizing.wav"));
    }
}

TEST_F(Bounce, SilentOrStemOnlyNormalisingMeasuresTheMixdown) {
    // Silence: no gain, the file is still written.
    publishTracks(2);
    // Tracks without clips render silence, whose loudness is minus infinity; a gain computed from
    // it would not be finite, so 0 dB is expected.
    publishMaster({});
    BounceRequest r = request(0, 24000);
    r.normalize = 2;
    BounceResult result = run(r);
    ASSERT_EQ(result.ok, 1) << result.message;
    EXPECT_EQ(result.gainDb, 0.0);
    EXPECT_EQ(readStaged(folder / "mix.wav").left.size(), 24000u);

    // Stems only: the mixdown (both tracks) sets the gain, 6 dB less than the stem alone.
    fs::remove(folder / "mix.wav");
    build();
    publishSong(kSine);
    publishMaster({});
    // With no mix path the mixdown still has to be rendered and measured, though it is not
    // written.
    r.mixPath.reset();
    r.normalize = 1;
    r.ceilingDb = -1.0;
    r.stems = {{1, (folder / "stem.wav").string(), 0, std::nullopt}};
    result = run(r);
    ASSERT_EQ(result.ok, 1) << result.message;
    const Planar stem = readStaged(folder / "stem.wav");
    float peak = 0.0f;
    for (float v : stem.left) peak = std::max(peak, std::abs(v));
    // The stem has half the mix's amplitude, 20 * log10(2) = 6.02 dB lower, so it should peak near
    // -7.02 dB. Measuring the stem itself would bring it to -1 dB.
    EXPECT_NEAR(20 * std::log10(peak), -1.0 - 6.02, 0.2);
    EXPECT_FALSE(fs::exists(folder / "mix.wav"));
}

TEST_F(Bounce, CancelOrFailureLeavesEarlierFilesAlone) {
    publishSong(kOnes);
    quorl::testing::writeFile(folder / "mix.wav", "earlier mix");
    quorl::testing::writeFile(folder / "stem.wav", "earlier stem");
    CancelAfter cancel(progress.cancel, 5);
    publishMaster({&cancel});
    BounceRequest r = request(0, 48000);
    r.stems = {{1, (folder / "stem.wav").string(), 0, std::nullopt}};
    // Once writing directly and once normalising; cancelling must spare the earlier files in both.
    for (std::uint8_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // The effect left the flag raised in the previous pass, and nothing else in the test
        // lowers it.
        progress.cancel = false;
        progress.progress = 0.0;
        r.normalize = mode;
        const BounceResult result = run(r);
        EXPECT_EQ(result.ok, 0);
        EXPECT_EQ(result.cancelled, 1);
        EXPECT_EQ(result.message, "Export cancelled");
        const double last = progress.progress.load();
        EXPECT_GT(last, 0.0);
        EXPECT_LT(last, 0.5);
    }
    // A writer that cannot open: the one opened before it is abandoned too.
    r.stems.push_back({2, (folder / "missing" / "stem.wav").string(), 0, std::nullopt});
    // With the flag lowered, the result must report a failure and not a cancellation.
    progress.cancel = false;
    const BounceResult result = run(r);
    EXPECT_EQ(result.ok, 0);
    EXPECT_EQ(result.cancelled, 0);
    EXPECT_NE(result.message.find("stem.wav"), std::string::npos) << result.message;

    EXPECT_EQ(quorl::testing::readFile(folder / "mix.wav"), "earlier mix");
    EXPECT_EQ(quorl::testing::readFile(folder / "stem.wav"), "earlier stem");
    // Only the two earlier files: no temporaries, and the "missing" folder was not created for the
    // stem either.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator{}), 2);
}

// The stem's final name is a folder, so it fails only as it is put in place, after the
// mixdown already was: the mixdown goes too, whether or not the export normalises.
TEST_F(Bounce, AFailureToFinishLeavesNoFileUnderAFinalName) {
    publishSong(kSine);
    fs::create_directory(folder / "stem.wav");
    BounceRequest r = request(0, 48000);
    r.stems = {{1, (folder / "stem.wav").string(), 0, std::nullopt}};
    for (std::uint8_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        r.normalize = mode;
        const BounceResult result = run(r);
        EXPECT_EQ(result.ok, 0);
        EXPECT_EQ(result.message, "Finishing stem.wav failed: That is a folder, not a file");
        EXPECT_FALSE(fs::exists(folder / "mix.wav"));
        // The one entry left is the folder that was in the way.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator{}), 1);
    }
}

// The files are written on a thread of their own beside the render: a write that fails
// halfway (here the file size limit) still stops the export with the writer's sentence, and
// the files from before stay.
TEST_F(Bounce, AWriteFailingHalfwayStopsTheExport) {
    publishSong(kSine);
    publishMaster({});
    quorl::testing::writeFile(folder / "mix.wav", "earlier mix");
    // 240000 frames of 24 bits need 720000 bytes for a single channel, well past the 262144-byte
    // limit set below, so the write must fail partway.
    BounceRequest r = request(0, 5 * 48000);
    r.format.bitDepth = 24;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // writer can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Lowers only the soft limit; with the hard limit unchanged the old value can be put back.
    const rlimit limit{256 * 1024, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const BounceResult result = run(r);
    ::setrlimit(RLIMIT_FSIZE, &before);
    // The limit and the handler apply to the whole process, so both are restored before the checks
    // and before later tests write files.
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result.ok, 0);
    EXPECT_EQ(result.cancelled, 0);
    EXPECT_NE(result.message.find("mix.wav"), std::string::npos) << result.message;
    EXPECT_LT(progress.progress.load(), 1.0);
    EXPECT_EQ(quorl::testing::readFile(folder / "mix.wav"), "earlier mix");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator{}), 1);
}

TEST_F(Bounce, RefusesAnEmptyRangeAndNoOutputs) {
    BounceRequest r = request(500, 500);
    EXPECT_EQ(run(r).message, "The export range is empty");
    r = request(0, 100);
    r.mixPath.reset();
    EXPECT_EQ(run(r).message, "Nothing to export");
    // Both requests are refused before any file is created.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

} // namespace
