/*
 * Renders a small synthetic project through the engine and compares FNV-1a hashes of the result
 * with stored constants. The fixture computes its audio assets from formulas and an integer
 * generator, so no input file takes part. Each case calls build() and then publishProject(), which
 * sets up the same graph, clips and inserts again. One test hashes the two channel buffers in
 * memory, while the others bounce into a temporary folder and hash the written files byte for
 * byte. A mismatch prints the new hash in the form of a C++ literal.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "core/engine/Bounce.h"
#include "core/media/writers/AudioFileWriter.h"
#include "core/media/writers/Mp3Encoder.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/engine/ChainTestKit.h"
#include "tests/core/engine/EngineFixture.h"

// The render and every export format are fingerprinted on one small project that touches
// every gain path of the timeline and the faders: clip gains, edge ramps, fades in and out,
// loops with their seam, source offsets, clips that overlap, pan and fader ramps, a master
// gain, stems before and after the fader. Work on the speed of these paths must leave the
// output bit for bit what it was; a changed constant here means the sound changed.

namespace {

namespace fs = std::filesystem;
using quorl::media::AudioFileType;
using quorl::engine::BounceRequest;
using quorl::engine::BounceResult;

// An earlier result can be passed as h, so hashes chain: left first, then right with left's hash,
// equals one hash over both buffers laid end to end. The multiplication wraps modulo 2^64, which
// unsigned arithmetic defines, and a size of 0 returns h as it came.
std::uint64_t fnv1a(const void* data, std::size_t size, std::uint64_t h = 14695981039346656037ull) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// The hash covers the whole file, header included, and binary mode keeps every byte as written. A
// file that does not open records a failure without stopping the test; the hash is then that of
// zero bytes.
std::uint64_t fileHash(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return fnv1a(bytes.data(), bytes.size());
}

// Pads to 16 digits and appends the letters ull, so 0x1f becomes 0x000000000000001full, which has
// the form of the table entries. The longest text is 21 characters and a terminator, well within
// the buffer.
std::string hex(std::uint64_t h) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(h));
    return text;
}

// GoogleTest constructs a new fixture for each test, so the assets are generated again and the
// noise seed starts from the same value every time.
class OutputIdentity : public quorl::test::EngineFixture {
protected:
    static constexpr std::uint32_t kLow = 10010;
    static constexpr std::uint32_t kNoise = 10011;
    static constexpr std::uint32_t kShort = 10012;
    static constexpr std::uint64_t kLength = 3 * 48000 + 777;  // not a whole number of blocks

    OutputIdentity() {
        // Within a frame the sample function runs for channel 0 and then channel 1; a mono asset
        // leaves right empty and calls it once per frame. That order matters to a generator that
        // keeps state.
        auto add = [&](std::uint32_t number, std::size_t frames, bool stereo, auto&& sample) {
            quorl::timeline::AudioAsset a;
            a.number = number;
            a.sampleRate = 48000.0;
            a.left.resize(frames);
            if (stereo) a.right.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                a.left[i] = sample(i, 0);
                if (stereo) a.right[i] = sample(i, 1);
            }
            store.add(std::move(a));
        };
        // Left holds 110 Hz and right 165 Hz, so exchanged channels would not go unnoticed in the
        // hash.
        add(kLow, 3 * 48000, true, [](std::size_t i, int c) {
            return static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * (110.0 + 55.0 * c) * i / 48000.0));
        });
        std::uint32_t seed = 12345;
        // Each call advances the captured seed, wrapping modulo 2^32. The top 24 bits become a
        // value in [0, 1), which is shifted and scaled to [-0.3, 0.3). Integer steps make the
        // sequence repeatable, whereas a library distribution could differ between platforms.
        add(kNoise, 2 * 48000, false, [&](std::size_t, int) {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.6f;
        });
        // Shorter than two loop seams: the short-loop path. Then one longer than that.
        add(kShort, 200, true, [](std::size_t i, int c) { return static_cast<float>((i % 50) / 50.0 - 0.5) * (c ? 0.3f : 0.5f); });
        // At 660 Hz, 9000 frames hold 123.75 cycles, so the end is out of phase with the start and
        // the loop seam has a real jump to deal with.
        add(kShort + 1, 9000, false, [](std::size_t i, int) {
            return static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 660.0 * i / 48000.0));
        });
    }

    void publishProject() {
        quorl::audio::AudioGraphSnapshot graph;
        graph.revision = 1;
        graph.trackCount = 4;
        const double gains[] = {-3.0, 2.5, -9.0, 0.0};
        const double pans[] = {-0.6, 0.35, 0.0, 1.0};
        for (std::uint32_t i = 0; i < 4; ++i) {
            // Targets run from 1 to 4 and must match the track keys of the clips and the insert
            // nodes below.
            graph.tracks[i].target = i + 1;
            graph.tracks[i].gainDb = gains[i];
            graph.tracks[i].pan = pans[i];
        }
        graph.masterGainDb = -1.5;
        ASSERT_TRUE(feed->graph(graph));

        auto plan = std::make_unique<quorl::timeline::PlaybackPlan>();
        // Appends to the plan through count, so the calls below fix the order of the clips as well
        // as their content.
        auto clip = [&](std::uint32_t track, std::uint32_t asset, std::uint64_t start, std::uint64_t length,
                        std::uint64_t offset, float gain, std::uint64_t in, std::uint64_t out, bool loop) {
            auto& c = plan->clips[plan->count++];
            c.trackKey = track;
            c.asset = asset;
            c.start = start;
            c.length = length;
            c.sourceOffset = offset;
            c.gain = gain;
            c.fadeIn = in;
            c.fadeOut = out;
            c.loop = loop ? 1 : 0;
        };
        // This clip ends at frame 100000 and its fade out starts at 90400, while the next clip
        // starts at 90000: the two sound together for 10000 frames.
        clip(1, kLow, 0, 100000, 0, 0.8f, 4800, 9600, false);
        clip(1, kNoise, 90000, 60000, 1000, 0.5f, 0, 2000, false);  // overlaps the first
        clip(2, kNoise, 333, 96000, 0, 1.0f, 70, 0, false);
        clip(2, kShort + 1, 100000, 50000, 300, 0.7f, 500, 700, true);  // loops past its seam
        clip(3, kShort, 1000, 20000, 0, 1.2f, 0, 0, true);              // the short loop
        clip(3, kLow, 40000, 100, 500, 1.0f, 0, 0, false);              // shorter than the ramps
        clip(3, kLow, 60000, 90000, 48000, 0.9f, 30000, 30000, false);  // fades that meet
        // Ends at frame 145000, 223 frames after kLength, so the export range cuts a clip that is
        // still playing.
        clip(4, kLow, 5000, 140000, 0, 1.0f, 0, 0, false);
        publishPlan(*plan);

        auto inserts = std::make_unique<quorl::engine::InsertPlan>();
        inserts->generation = 1;
        for (std::uint32_t t = 1; t <= 4; ++t) inserts->nodes.push_back(quorl::test::node(t));
        feed->inserts(std::move(inserts));
    }

    BounceRequest request(const std::string& name, quorl::media::AudioFileFormat format) {
        BounceRequest r;
        r.rangeStart = 0;
        r.rangeEnd = kLength;
        r.format = format;
        r.mixPath = (folder / name).string();
        r.software = "Quorl";
        return r;
    }

    // The member hides the free function of the same name, hence the qualified call.
    BounceResult bounce(const BounceRequest& r) { return quorl::engine::bounce(*engine, *transport, r, progress); }

    quorl::testing::TempFolder folder;
    quorl::engine::BounceProgress progress;
};

// The offline render itself, at the block sizes the export and the benchmarks use.
TEST_F(OutputIdentity, OfflineRenderIsUnchanged) {
    struct Case {
        std::uint32_t block;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {512, 0xaddb691f0768a0bfull},
        {1024, 0x15b1b8e69af2ec40ull},
        {4096, 0xcaa6ff2746f344e6ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        build();
        publishProject();
        engine->beginOffline();
        ASSERT_TRUE(transport->tryPlay());
        // Rounds up to whole blocks so that all of kLength is rendered: with 512 frames, 144777 /
        // 512 + 1 = 283 blocks, or 144896 frames. The block sizes give different totals, so their
        // hashes would differ even for equal samples.
        renderOffline(static_cast<std::uint32_t>(kLength / c.block + 1) * c.block, c.block);
        engine->endOffline();
        const std::uint64_t h = fnv1a(right.data(), right.size() * sizeof(float), fnv1a(left.data(), left.size() * sizeof(float)));
        EXPECT_EQ(h, c.hash) << "now " << hex(h);
    }
}

TEST_F(OutputIdentity, EveryExportFormatIsUnchanged) {
    struct Case {
        const char* name;
        quorl::media::AudioFileFormat format;
        std::uint64_t hash;
    };
    // mix44.wav is the one case whose rate differs from the 48000 Hz of the assets, so it also
    // covers the rate conversion.
    const Case cases[] = {
        {"mix16.wav", {AudioFileType::wav, 16, 48000.0, 256}, 0x61a4e22617c7e0a3ull},
        {"mix24.wav", {AudioFileType::wav, 24, 48000.0, 256}, 0xe423feb3e8e8eadeull},
        {"mix32.wav", {AudioFileType::wav, 32, 48000.0, 256}, 0xb64bf4223185947eull},
        {"mix44.wav", {AudioFileType::wav, 16, 44100.0, 256}, 0xe472bfb8723eb2f9ull},
        {"mix24.aiff", {AudioFileType::aiff, 24, 48000.0, 256}, 0x4ab865f86e69a5c7ull},
        {"mix.m4a", {AudioFileType::aac, 16, 48000.0, 192}, 0x0c7fce0ae0a68af6ull},
        {"mix.mp3", {AudioFileType::mp3, 16, 48000.0, 256}, 0x556ba5d2bbeccaf9ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without an MP3 encoder this case is passed over and the remaining formats still count.
        if (c.format.type == AudioFileType::mp3 && !quorl::media::mp3EncoderAvailable()) continue;
        build();
        publishProject();
        const BounceResult result = bounce(request(c.name, c.format));
        ASSERT_EQ(result.ok, 1) << result.message;
        const std::uint64_t h = fileHash(folder / c.name);
        EXPECT_EQ(h, c.hash) << "now " << hex(h);
    }
}

// Stems before and after their fader beside the mixdown, then the same normalised (the
// staged pass and its gain).
TEST_F(OutputIdentity, StemsAndNormalisingAreUnchanged) {
    struct Case {
        std::uint8_t normalize;
        std::uint64_t mix, pre, post;
    };
    // The first mix hash equals that of mix24.wav in the export test: writing stems beside the
    // mixdown must not alter it.
    const Case cases[] = {
        {0, 0xe423feb3e8e8eadeull, 0xaf709fa920358b00ull, 0x965fdda612cf2306ull},
        {2, 0x1bd228f2c9dad319ull, 0xe4265bbf8b39fcf9ull, 0x553a17a656cbc5f6ull},
    };
    for (const Case& c : cases) {
        // The cast makes the trace print a number; a std::uint8_t would be printed as a character.
        SCOPED_TRACE(static_cast<int>(c.normalize));
        build();
        publishProject();
        BounceRequest r = request("mix.wav", {AudioFileType::wav, 24, 48000.0, 256});
        r.normalize = c.normalize;
        // Set in both cases, yet the unnormalised mix must still match the plain export, so the
        // target may have no effect when normalize is 0.
        r.targetLufs = -16.0;
        // Track 2 is taken before its fader (1) and track 3 after it (0). Both cases reuse these
        // file names, so the hashes are read before the next bounce.
        r.stems = {{2, (folder / "pre.wav").string(), 1, std::nullopt},
                   {3, (folder / "post.wav").string(), 0, std::nullopt}};
        const BounceResult result = bounce(r);
        ASSERT_EQ(result.ok, 1) << result.message;
        const std::uint64_t mix = fileHash(folder / "mix.wav");
        const std::uint64_t pre = fileHash(folder / "pre.wav");
        const std::uint64_t post = fileHash(folder / "post.wav");
        EXPECT_EQ(mix, c.mix) << "now " << hex(mix);
        EXPECT_EQ(pre, c.pre) << "now " << hex(pre);
        EXPECT_EQ(post, c.post) << "now " << hex(post);
    }
}

} // namespace
