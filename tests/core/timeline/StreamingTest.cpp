#include "core/media/MediaCache.h"
#include "core/timeline/AssetStore.h"
#include "core/timeline/MediaStreamer.h"
#include "core/timeline/Renderer.h"

#include "tests/core/adapters/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using quorl::testing::TempFolder;
using quorl::timeline::AssetStore;
using quorl::timeline::AudioAsset;
using quorl::timeline::MediaStreamer;
using quorl::timeline::PlaybackPlan;
using quorl::timeline::Renderer;
using quorl::timeline::StreamedSamples;
using quorl::timeline::TrackOutput;

constexpr std::uint32_t kNumber = 11;
constexpr std::uint32_t kBlock = 512;
constexpr std::uint64_t kFrames = 12 * StreamedSamples::kWindowFrames + 777;  // about 8 s
constexpr std::uint32_t kTracks = 3;

// One song twice: held in memory, and streamed from its media cache file, whose pages are
// put out of memory first, so reading one that nothing made resident waits for the disk.
struct Song {
    TempFolder folder;
    AssetStore held;
    AssetStore streamed;
    std::shared_ptr<const StreamedSamples> samples;
    std::unique_ptr<PlaybackPlan> plan = std::make_unique<PlaybackPlan>();

    Song() {
        quorl::media::DecodedWav wav;
        wav.sampleRate = 48000;
        wav.channels = 2;
        for (std::uint64_t i = 0; i < kFrames; ++i) {
            wav.left.push_back(static_cast<float>((i * 7919) % 2003) / 2003.0f - 0.5f);
            wav.right.push_back(static_cast<float>((i * 104729) % 1009) / 1009.0f - 0.5f);
        }
        EXPECT_TRUE(quorl::media::storeCachedMedia(folder.path(), "song", wav));
        evict();
        std::optional<quorl::media::DecodedWav> hit = quorl::media::loadCachedMedia(folder.path(), "song");
        EXPECT_TRUE(hit && hit->streamed);
        samples = hit->streamed;
        AudioAsset a;
        a.number = kNumber;
        a.sampleRate = 48000.0;
        a.left = wav.left;
        a.right = wav.right;
        EXPECT_TRUE(held.add(std::move(a)));
        AudioAsset b;
        b.number = kNumber;
        b.sampleRate = 48000.0;
        b.streamed = samples;
        EXPECT_TRUE(streamed.add(std::move(b)));
        // Three tracks: a clip from the start, one later into the file, one looping a region
        // whose passes cross window edges.
        add(1, 0, 0, kFrames, false);
        add(2, 1000, 3 * StreamedSamples::kWindowFrames + 5, 5 * StreamedSamples::kWindowFrames, false);
        add(3, 0, 9 * StreamedSamples::kWindowFrames + 100, 6 * StreamedSamples::kWindowFrames, true);
        quorl::timeline::indexByTime(*plan);
    }

    void add(std::uint32_t track, std::uint64_t start, std::uint64_t offset, std::uint64_t length, bool loop) {
        PlaybackPlan::Clip& c = plan->clips[plan->count++];
        c.trackKey = track;
        c.asset = kNumber;
        c.start = start;
        c.sourceOffset = offset;
        c.length = length;
        c.loop = loop ? 1 : 0;
        c.gain = 0.75f;
        c.fadeIn = 300;
        c.fadeOut = 500;
    }

    void evict() const {
        const int fd = ::open(quorl::media::mediaCachePath(folder.path(), "song").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
};

struct Outputs {
    std::vector<float> buffers = std::vector<float>(kTracks * 2 * kBlock);
    std::array<TrackOutput, kTracks> outs{};
    Outputs() {
        for (std::uint32_t t = 0; t < kTracks; ++t)
            outs[t] = {t + 1, buffers.data() + 2 * t * kBlock, buffers.data() + (2 * t + 1) * kBlock};
    }
};

// The blocks at `positions` rendered from the held song: what streaming must play.
std::vector<float> heldRender(const Song& song, const std::vector<std::uint64_t>& positions) {
    Renderer renderer(song.held);
    Outputs o;
    std::vector<float> all;
    bool first = true;
    for (const std::uint64_t p : positions) {
        renderer.render(first ? song.plan.get() : nullptr, p, kBlock, o.outs);
        first = false;
        all.insert(all.end(), o.buffers.begin(), o.buffers.end());
    }
    return all;
}

long majorFaultsOfThisThread() {
    struct rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_majflt;
}

// Renders the streamed song's blocks on a thread of its own, as the audio thread does, while
// the calling thread streams as the streaming thread and the control side would: the loop
// start (`loopStart`, when not 0) is anticipated as setting a loop does, a block after a seek
// (a jump that is no wrap to the loop start) is anticipated as a seek does, and before every
// other block the streamer takes a round at the playhead the last block left; `started`, its
// thread and helpers run as well, and bring in the rounds' runs between them. Gives the
// blocks, the render thread's major faults and the underruns.
struct StreamedRun {
    std::vector<float> blocks;
    long majorFaults = -1;
    std::uint64_t underruns = 0;
};

StreamedRun streamedRender(Song& song, const std::vector<std::uint64_t>& positions, bool mayWait = false,
                           std::uint64_t loopStart = 0, bool started = false) {
    Renderer renderer(song.streamed);
    renderer.setMayWait(mayWait);
    MediaStreamer streamer(song.streamed, renderer);
    if (started) {
        EXPECT_TRUE(streamer.start());
    }
    auto shared = std::make_shared<const PlaybackPlan>(*song.plan);
    if (!mayWait) streamer.setPlan(shared);
    StreamedRun run;
    std::mutex mutex;
    std::condition_variable turn;
    std::size_t ready = 0;  // blocks the render thread may render
    std::size_t done = 0;
    std::thread audio([&] {
        Outputs o;
        const long before = majorFaultsOfThisThread();
        for (std::size_t b = 0; b < positions.size(); ++b) {
            {
                std::unique_lock lock(mutex);
                turn.wait(lock, [&] { return ready > b; });
            }
            renderer.render(b == 0 ? shared.get() : nullptr, positions[b], kBlock, o.outs);
            run.blocks.insert(run.blocks.end(), o.buffers.begin(), o.buffers.end());
            {
                std::lock_guard lock(mutex);
                done = b + 1;
            }
            turn.notify_all();
        }
        run.majorFaults = majorFaultsOfThisThread() - before;
    });
    if (loopStart != 0 && !mayWait) streamer.anticipate(loopStart);
    for (std::size_t b = 0; b < positions.size(); ++b) {
        const bool jump = b == 0 || positions[b] != positions[b - 1] + kBlock;
        if (mayWait) {
            // an export streams nothing ahead here: every read waits for the disk
        } else if (jump && positions[b] != loopStart) {
            streamer.anticipate(positions[b]);
        } else if (b > 0) {
            streamer.step();  // at the renderer's playhead: the last block's position
        }
        {
            std::lock_guard lock(mutex);
            ready = b + 1;
        }
        turn.notify_all();
        std::unique_lock lock(mutex);
        turn.wait(lock, [&] { return done > b; });
    }
    audio.join();
    run.underruns = renderer.underruns();
    return run;
}

std::vector<std::uint64_t> straight(std::uint64_t from, std::uint64_t blocks) {
    std::vector<std::uint64_t> p;
    for (std::uint64_t b = 0; b < blocks; ++b) p.push_back(from + b * kBlock);
    return p;
}

TEST(Streaming, TheAudioThreadPlaysTheHeldSamplesWithoutAMajorFault) {
    Song song;
    // Past several window edges of every clip, and through the looping clip's seams.
    const std::vector<std::uint64_t> positions = straight(0, 2 * StreamedSamples::kWindowFrames / kBlock + 20);
    const StreamedRun run = streamedRender(song, positions);
    EXPECT_EQ(run.majorFaults, 0);
    EXPECT_EQ(run.underruns, 0u);
    EXPECT_EQ(run.blocks, heldRender(song, positions));
    // Memory follows the playhead: what is resident is the read-ahead, not the file.
    EXPECT_LT(song.samples->residentWindows(), song.samples->windows());
}

TEST(Streaming, SeeksAndLoopWrapsPlayTheRightSamples) {
    // A loop of the transport over [5000, 5000 + 3 windows), played twice, then a seek far
    // ahead into the looping clip's later passes and a seek back to the start.
    std::vector<std::uint64_t> positions;
    for (int pass = 0; pass < 2; ++pass)
        for (std::uint64_t p = 5000; p < 5000 + 3 * StreamedSamples::kWindowFrames; p += kBlock) positions.push_back(p);
    for (std::uint64_t p : straight(5 * StreamedSamples::kWindowFrames + 333, 40)) positions.push_back(p);
    for (std::uint64_t p : straight(0, 10)) positions.push_back(p);
    // Rounds on the calling thread alone, and with the streaming thread and its helpers
    // sharing each round's runs (the plan's first round and each jump bring in several).
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "streaming thread started" : "rounds on the calling thread");
        Song song;
        const StreamedRun run = streamedRender(song, positions, false, 5000, started);
        EXPECT_EQ(run.majorFaults, 0);
        EXPECT_EQ(run.underruns, 0u);
        EXPECT_EQ(run.blocks, heldRender(song, positions));
    }
}

TEST(Streaming, ARegionIsResidentBeforeTheAudioThreadReadsItAndSilentWhenNot) {
    Song song;
    Renderer renderer(song.streamed);
    MediaStreamer streamer(song.streamed, renderer);
    const std::uint64_t at = 7 * StreamedSamples::kWindowFrames;  // only the first clip plays there
    // Publishing the plan makes the media at the playhead resident before it returns.
    streamer.setPlan(std::make_shared<const PlaybackPlan>(*song.plan));
    EXPECT_TRUE(song.samples->resident(0));
    EXPECT_FALSE(song.samples->resident(at / StreamedSamples::kWindowFrames));
    // A block at a place nothing read ahead plays silence and counts, rather than waiting.
    Outputs o;
    renderer.render(song.plan.get(), at, kBlock, o.outs);
    EXPECT_GT(renderer.underruns(), 0u);
    EXPECT_EQ(o.buffers[0], 0.0f);
    // Told of the jump, the streamer makes that place resident before the block.
    const std::uint64_t counted = renderer.underruns();
    streamer.anticipate(at);
    EXPECT_TRUE(song.samples->resident(at / StreamedSamples::kWindowFrames));
    renderer.render(nullptr, at, kBlock, o.outs);
    EXPECT_EQ(renderer.underruns(), counted);
    EXPECT_NE(o.buffers[0], 0.0f);
}

TEST(Streaming, AnExportReadsWhatIsNotResidentAndTheCounterSeesItsFaults) {
    Song song;
    // A render that may wait (an export) reads the song straight from the cold file: the same
    // samples, and the faults the audio thread is kept from, which shows the count counts.
    const std::vector<std::uint64_t> positions = straight(0, 200);
    const StreamedRun run = streamedRender(song, positions, true);
    EXPECT_EQ(run.underruns, 0u);
    EXPECT_EQ(run.blocks, heldRender(song, positions));
    EXPECT_GT(run.majorFaults, 0);
}

// The resident KiB of the mapping that holds `at`, from the process's own memory map.
long residentKiBOfMapping(const void* at) {
    std::ifstream maps("/proc/self/smaps");
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t from = 0;
        std::uintptr_t to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= address && address < to;
        } else if (inside && line.starts_with("Rss:")) {
            return std::stol(line.substr(4));
        }
    }
    return -1;
}

TEST(Streaming, AnExportsRoundsBringItsReadAheadInAndGiveBackWhatItLeft) {
    Song song;
    // A second source: the same file mapped again, played from its start on a track of its own.
    std::optional<quorl::media::DecodedWav> again = quorl::media::loadCachedMedia(song.folder.path(), "song");
    ASSERT_TRUE(again && again->streamed);
    AudioAsset other;
    other.number = kNumber + 1;
    other.sampleRate = 48000.0;
    other.streamed = again->streamed;
    ASSERT_TRUE(song.streamed.add(std::move(other)));
    auto plan = std::make_shared<PlaybackPlan>(*song.plan);
    PlaybackPlan::Clip& clip = plan->clips[plan->count++];
    clip = song.plan->clips[0];
    clip.trackKey = kTracks + 1;
    clip.asset = kNumber + 1;
    quorl::timeline::indexByTime(*plan);

    Renderer renderer(song.streamed);
    renderer.setMayWait(true);
    MediaStreamer streamer(song.streamed, renderer);
    ASSERT_TRUE(streamer.start());  // its own rounds look where the renderer's playhead is
    constexpr std::uint64_t w = StreamedSamples::kWindowFrames;
    for (const std::uint64_t at : {std::uint64_t{0}, 4 * w + 100}) {
        SCOPED_TRACE(at);
        renderer.pass(kBlock, at);
        if (at == 0) streamer.setPlan(plan);
        // Twice: a round of the thread's that read the playhead before it moved ends first.
        streamer.stepAt(at);
        streamer.stepAt(at);
        // The read-ahead of the clips from the file's start is in, what lies behind the
        // playhead is not; the second source plays nothing else.
        const std::uint64_t last = std::min(kFrames, at + MediaStreamer::kExportAheadFrames) - 1;
        for (std::uint64_t i = 0; i < song.samples->windows(); ++i) {
            if (i <= last / w) {
                EXPECT_EQ(song.samples->resident(i), i >= at / w) << i;
            }
            EXPECT_EQ(again->streamed->resident(i), i >= at / w && i <= last / w) << i;
        }
    }
}

// Each give-back interrupts every rendering thread: an export's pages behind its playhead stay
// in while they add up to little, and go back at the first round once it is over.
TEST(Streaming, AnExportLeavesItsPagesBehindUntilTheyAddUpOrItEnds) {
    Song song;
    const StreamedSamples& s = *song.samples;
    constexpr std::uint64_t w = StreamedSamples::kWindowFrames;
    Renderer renderer(song.streamed);
    renderer.setMayWait(true);
    MediaStreamer streamer(song.streamed, renderer);
    streamer.setPlan(std::make_shared<PlaybackPlan>(*song.plan));
    const long all = residentKiBOfMapping(s.left());
    ASSERT_GE(all, static_cast<long>((s.windows() - 1) * 2 * w * sizeof(float) / 1024));  // the last is short
    streamer.stepAt(8 * w);
    EXPECT_FALSE(s.resident(0));
    EXPECT_TRUE(s.resident(8));
    EXPECT_EQ(residentKiBOfMapping(s.left()), all);
    renderer.setMayWait(false);
    streamer.stepAt(8 * w);
    EXPECT_LE(residentKiBOfMapping(s.left()), all - static_cast<long>(8 * 2 * w * sizeof(float) / 1024));
    EXPECT_TRUE(s.resident(8));
}

TEST(Streaming, ReleasedWindowsAreNeverReadAndTheirPagesGoBackARunAtATime) {
    Song song;
    const StreamedSamples& s = *song.samples;
    constexpr std::uint64_t w = StreamedSamples::kWindowFrames;
    constexpr long windowKiB = 2 * w * sizeof(float) / 1024;  // both channels
    s.makeResident(2, 4, false);  // windows 2 to 5, unlocked: one mapping stays one
    for (std::uint64_t i = 0; i < s.windows(); ++i) EXPECT_EQ(s.resident(i), i >= 2 && i < 6) << i;
    const long all = residentKiBOfMapping(s.left());
    ASSERT_GE(all, 4 * windowKiB);
    // A released window is absent at once: a reader that must not wait no longer pins it,
    // though its pages are still in.
    s.release(2);
    EXPECT_FALSE(s.pin(2 * w, 10));
    EXPECT_TRUE(s.pin(3 * w, 10));
    s.unpin(3 * w, 10);
    // A run shorter than asked waits for its neighbour; one long enough goes in one call,
    // but not while a reader holds a window of it.
    s.giveBackRead(2);
    EXPECT_EQ(residentKiBOfMapping(s.left()), all);
    s.release(3);
    s.hold(3 * w, 10);
    s.giveBackRead(2);
    EXPECT_EQ(residentKiBOfMapping(s.left()), all);
    s.unpin(3 * w, 10);
    s.giveBackRead(2);
    EXPECT_EQ(residentKiBOfMapping(s.left()), all - 2 * windowKiB);
    // Made resident again, a window reads its samples.
    s.makeResident(2, 2, true);
    EXPECT_TRUE(s.pin(2 * w, 2 * w));
    EXPECT_EQ(s.left()[2 * w + 5], song.held.find(kNumber)->left[2 * w + 5]);
    s.unpin(2 * w, 2 * w);
}

TEST(Streaming, AFlatSpanOfStreamedMediaGoesOnlyToAReaderThatMayWait) {
    Song song;
    // The first clip alone, past its fade-in: a block the mix may read straight from the source.
    constexpr std::uint64_t at = 4 * StreamedSamples::kWindowFrames + 64;
    Outputs o;
    for (const bool mayWait : {false, true}) {
        SCOPED_TRACE(mayWait ? "an export" : "the device");
        Renderer renderer(song.streamed);
        renderer.setMayWait(mayWait);
        renderer.beginBlock(song.plan.get(), std::span<const TrackOutput>(o.outs.data(), 1));
        const Renderer::Pass pass = renderer.pass(kBlock, at);
        Renderer::FlatSpan span;
        // The device reads streamed media only under a pin, which a span handed out holds not.
        ASSERT_EQ(renderer.flatSpan(pass, 0, at, kBlock, span), mayWait);
        if (!mayWait) continue;
        EXPECT_EQ(span.left, song.samples->left() + at);
        EXPECT_EQ(span.right, song.samples->right() + at);
        const AudioAsset* held = song.held.find(kNumber);
        for (std::uint32_t k = 0; k < kBlock; k += 97) {
            EXPECT_EQ(span.left[k], held->left[at + k]) << k;  // read from the cold file: it may wait
            EXPECT_EQ(span.right[k], held->right[at + k]) << k;
        }
    }
}

} // namespace
