/*
 * Checks how rendered audio is named, fingerprinted, stored, loaded and evicted on disk. Storing
 * and loading join a render key and a source fingerprint into one disk key, which gives the file
 * its name and is also written inside it, so a load can tell a foreign or damaged file from its
 * own. Tests that touch the disk get a new temporary folder each, and the damage table edits the
 * bytes of a stored file before loading it again. The name, fingerprint and directory tests work
 * on values alone.
 */
#include "core/adapters/RenderCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "core/adapters/CityHash.h"

using namespace quorl::adapters;
using TimelineAsset = quorl::timeline::AudioAsset;
namespace fs = std::filesystem;

namespace {

// Builds two ramps that never agree after frame 0: with seed 0, frame 1 is 0.001 on the left and
// -0.002 on the right, so swapped or duplicated channels fail a comparison. A mono asset is one
// whose right channel is empty.
TimelineAsset render(std::size_t frames, bool stereo, float seed = 0.0f) {
    TimelineAsset a;
    a.sampleRate = 48000.0;
    for (std::size_t i = 0; i < frames; ++i) a.left.push_back(seed + static_cast<float>(i) * 0.001f);
    if (stereo) {
        for (std::size_t i = 0; i < frames; ++i) a.right.push_back(seed - static_cast<float>(i) * 0.002f);
    }
    return a;
}

// A file that cannot be opened reads as an empty vector, so callers check the size or existence
// themselves.
std::vector<unsigned char> bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating matters for the damages that shorten the file: without it the old tail would remain.
void overwrite(const fs::path& p, const std::vector<unsigned char>& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class RenderCacheFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorl-renders-XXXXXX").string();
        // mkdtemp replaces the X characters inside the string itself, so the folder's name is
        // known only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // Takes the same two steps a store takes to place its file, so a test can reach that file
    // directly.
    fs::path fileOf(const std::string& key, std::uint64_t fingerprint) const {
        return cachePath(folder, renderDiskKey(key, fingerprint));
    }
    // Compares the last suffix only: "x.quorlrender.partial" has the extension ".partial" and is
    // not counted.
    std::size_t renderFiles() const {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".quorlrender";
        return n;
    }

    fs::path folder;
};

// A 40-byte render key, like "a1|48000|96000|0|r1|t0|l0|m0|@120" with more markers.
const std::string kKey40 = "audio-asset-1|48000|96000|0|r1|t0|l0|m0f";
// The top hex digit is zero, so the key needs its padding: 40 key bytes, two for "|#" and 16
// digits make the 58 bytes the layout tests rely on.
constexpr std::uint64_t kPrint = 0x0123456789abcdefULL;

} // namespace

TEST(RenderCacheNames, HashThenLengthInLowercaseHex) {
    // The sentence has 43 characters, which is the 2b after the dash; the 16 digits before it are
    // the hash.
    EXPECT_EQ(cachePath("/c", "The quick brown fox jumps over the lazy dog"), fs::path("/c/e7ba87d247c31277-2b.quorlrender"));
    const std::string name = cachePath("/c", std::string(300, 'k')).filename().string();
    // Lengths are not cut to two digits: 300 is 12c.
    EXPECT_TRUE(name.ends_with("-12c.quorlrender")) << name;
    EXPECT_NE(name[0], '0');
    // The fingerprint is padded to 16 digits, which keeps the suffix at 18 characters for every
    // value.
    EXPECT_EQ(renderDiskKey("a1|0", 0x00ab), "a1|0|#00000000000000ab");
}

TEST(RenderCacheNames, FingerprintFollowsSamplesFramesAndChannelsOnly) {
    const TimelineAsset a = render(1000, true);
    TimelineAsset renumbered = a;
    // Asset numbers and sample rates may differ between projects and loads while the samples are
    // the same, so neither may change the fingerprint.
    renumbered.number = 1073741825;
    renumbered.sampleRate = 44100.0;
    EXPECT_EQ(sourceFingerprint(a), sourceFingerprint(renumbered));

    TimelineAsset oneSample = a;
    // The very last sample of the second channel is changed, which a hash that stopped early or
    // read only the left channel would overlook.
    oneSample.right[999] += 1e-3f;
    TimelineAsset monoOfLeft = a;
    // The left samples stay identical here, so only the missing channel can make the difference.
    monoOfLeft.right.clear();
    TimelineAsset shorter = a;
    shorter.left.pop_back();
    shorter.right.pop_back();
    for (const TimelineAsset* other : {&oneSample, &monoOfLeft, &shorter}) {
        EXPECT_NE(sourceFingerprint(a), sourceFingerprint(*other));
    }
}

// A decoder hashes each read's frames as they arrive, in slices of whatever size its reads
// give; the fingerprint must come out as one pass over the finished channels gives it, or
// the render cache would miss for every source decoded one way and rendered the other.
TEST(RenderCacheNames, FingerprintTakenWhileSamplesArriveEqualsOnePass) {
    constexpr std::size_t kChunk = FingerprintStream::kChunkFrames;
    const TimelineAsset whole = render(3 * kChunk + 17, true, 0.25f);
    // The slices fall below, on and just above a chunk border, and the last takes everything at
    // once. The 17 extra frames leave a final chunk that is not full.
    for (const std::size_t slice : {std::size_t{1000}, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + 17}) {
        std::vector<float> left;
        std::vector<float> right;
        FingerprintStream stream;
        for (std::size_t done = 0; done < whole.left.size();) {
            const std::size_t count = std::min(slice, whole.left.size() - done);
            left.insert(left.end(), whole.left.begin() + long(done), whole.left.begin() + long(done + count));
            right.insert(right.end(), whole.right.begin() + long(done), whole.right.begin() + long(done + count));
            done += count;
            // The stream is handed all samples so far, not just the new slice, and keeps its own
            // position. The last argument is true only for the final slice, when the 17 leftover
            // frames have to be hashed too.
            stream.advance(left, right, done == whole.left.size());
            // Before the end only whole chunks may be hashed; otherwise the chunk borders, and
            // with them the result, would depend on the slice size.
            ASSERT_EQ(stream.hashedFrames() % kChunk == 0 || done == whole.left.size(), true) << "slice " << slice;
        }
        EXPECT_EQ(stream.value(), sourceFingerprint(whole)) << "slice " << slice;
    }
    // The chunks are chained in order: two whole chunks swapped are other audio.
    TimelineAsset swapped = render(2 * kChunk, false);
    // Rotating two chunks by one chunk swaps the halves and leaves each chunk's contents intact.
    std::rotate(swapped.left.begin(), swapped.left.begin() + long(kChunk), swapped.left.end());
    EXPECT_NE(sourceFingerprint(swapped), sourceFingerprint(render(2 * kChunk, false)));
}

TEST_F(RenderCacheFolder, MonoRenderIsStoredInTheDocumentedLayoutAndLoadsAtTheLoadersRate) {
    const TimelineAsset mono = render(48000, false);
    storeCached(folder, kKey40, kPrint, mono, kRenderCacheBudgetBytes);
    const std::string diskKey = renderDiskKey(kKey40, kPrint);
    ASSERT_EQ(diskKey.size(), 58u);
    const fs::path path = cachePath(folder, diskKey);
    const auto b = bytes(path);
    // The fixed part is 8 bytes before the key and 12 after it, then come four bytes per sample:
    // 78 + 192000 = 192078 bytes.
    ASSERT_EQ(b.size(), 20u + 58u + 4u * 48000u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RLRQ");
    EXPECT_EQ(b[4], 58);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 66), diskKey);
    std::uint64_t frames = 0;
    // Offset 66 is not a multiple of eight, so the count is copied out rather than read through a
    // cast pointer.
    std::memcpy(&frames, b.data() + 66, 8);
    EXPECT_EQ(frames, 48000u);
    EXPECT_EQ(b[74], 1);
    float second = 0;
    // Sample 1 is checked because sample 0 is 0.0 and would also match zeroed bytes.
    std::memcpy(&second, b.data() + 78 + 4, 4);
    EXPECT_EQ(second, mono.left[1]);
    // The ".partial" name must not outlive a completed store.
    EXPECT_FALSE(fs::exists(path.string() + ".partial"));

    // The render was made at 48000 but is asked for at 44100: the rate of the result comes from
    // the argument, and the samples are not converted.
    const auto loaded = loadCached(folder, kKey40, kPrint, 44100.0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->sampleRate, 44100.0);
    EXPECT_EQ(loaded->left, mono.left);
    EXPECT_TRUE(loaded->right.empty());
}

TEST_F(RenderCacheFolder, StereoRoundTripsAndAnotherSourceUnderTheSameKeyMisses) {
    const TimelineAsset stereo = render(777, true, 0.5f);
    storeCached(folder, kKey40, kPrint, stereo, kRenderCacheBudgetBytes);
    const auto loaded = loadCached(folder, kKey40, kPrint, 48000.0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->left, stereo.left);
    EXPECT_EQ(loaded->right, stereo.right);
    // Another project numbers its assets from 1 too: same render key, other audio.
    EXPECT_FALSE(loadCached(folder, kKey40, kPrint + 1, 48000.0));
    EXPECT_FALSE(loadCached(folder, kKey40 + "x", kPrint, 48000.0));
    EXPECT_FALSE(loadCached("", kKey40, kPrint, 48000.0));
}

// The name becomes part of the test's name, so it must be unique and use only letters and digits.
// PrintTo makes a failure report show it instead of raw bytes.
struct Damage {
    std::string name;
    std::function<void(std::vector<unsigned char>&)> apply;
    friend void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }
};

// Adds only the parameter interface, because the fixture already derives from Test and
// TestWithParam would bring in a second Test base.
class DamagedFile : public RenderCacheFolder, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedFile, IsAMissThatStaysUntilTheNextStoreReplacesIt) {
    // The stored file has 78 + 2 * 100 * 4 = 878 bytes. The damage that sets one channel also cuts
    // 401 bytes, leaving 477, one short of the 478 a mono file of 100 frames needs. So the size
    // check must follow the channel count in the header.
    const TimelineAsset stereo = render(100, true);
    storeCached(folder, kKey40, kPrint, stereo, kRenderCacheBudgetBytes);
    const fs::path path = fileOf(kKey40, kPrint);
    auto b = bytes(path);
    GetParam().apply(b);
    overwrite(path, b);

    EXPECT_FALSE(loadCached(folder, kKey40, kPrint, 48000.0));
    EXPECT_TRUE(fs::exists(path)) << "a damaged file is not deleted";
    // The store must write again although a file of that name exists; skipping it as already
    // stored would make the damage permanent.
    storeCached(folder, kKey40, kPrint, stereo, kRenderCacheBudgetBytes);
    const auto loaded = loadCached(folder, kKey40, kPrint, 48000.0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->right, stereo.right);
}

namespace {
// Works only for a buffer that still has its full header with the 58-byte key.
void setFrames(std::vector<unsigned char>& b, std::uint64_t frames) { std::memcpy(b.data() + 66, &frames, 8); }
} // namespace

// Offsets with the 58-byte disk key: key at 8, frames at 66, channels at 74, samples at 78.
INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedFile,
    ::testing::Values(
        Damage{"CutShortByOneByte", [](auto& b) { b.pop_back(); }},
        Damage{"OtherMagic", [](auto& b) { b[0] = 'Q'; }},
        Damage{"OtherKeyLength", [](auto& b) { b[4] = 57; }},
        Damage{"OtherKeyOfTheSameLength", [](auto& b) { b[8] ^= 1; }},
        Damage{"NoFrames", [](auto& b) { setFrames(b, 0); }},
        Damage{"TooManyFrames", [](auto& b) { setFrames(b, kRenderCacheMaxFrames + 1); }},
        // Within the limit but far past the file's end: must miss before 64 GiB are taken.
        Damage{"FramesBeyondTheFile", [](auto& b) { setFrames(b, kRenderCacheMaxFrames); }},
        Damage{"ThreeChannels", [](auto& b) { b[74] = 3; }},
        Damage{"MonoHeaderIsStillWhole", [](auto& b) { b[74] = 1; b.erase(b.end() - 401, b.end()); }},
        Damage{"Empty", [](auto& b) { b.clear(); }}),
    [](const auto& info) { return info.param.name; });

TEST_F(RenderCacheFolder, BudgetOfZeroKeepsOnlyTheFileJustStored) {
    std::ofstream(folder / "library-index.json") << "{}";
    std::ofstream(folder / "x.quorlrender.partial") << "partial files are not counted";
    for (int i = 0; i < 3; ++i) {
        // Each round uses a new key and so a new file. Its own file survives a budget it exceeds,
        // while the one from the round before goes.
        storeCached(folder, kKey40 + std::to_string(i), kPrint, render(10, false), 0);
        EXPECT_EQ(renderFiles(), 1u) << i;
        EXPECT_TRUE(fs::exists(fileOf(kKey40 + std::to_string(i), kPrint)));
    }
    // Eviction may delete only finished renders; other files in the folder are left alone.
    EXPECT_TRUE(fs::exists(folder / "library-index.json"));
    EXPECT_TRUE(fs::exists(folder / "x.quorlrender.partial"));
}

TEST_F(RenderCacheFolder, LoadingARenderMakesItOutliveOlderOnes) {
    const auto now = fs::file_time_type::clock::now();
    const std::vector<std::string> keys{kKey40 + "A", kKey40 + "B", kKey40 + "C"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        storeCached(folder, keys[i], kPrint, render(100, false), kRenderCacheBudgetBytes);
        // Sets the ages to 30, 20 and 10 minutes, so the order does not hang on how finely the
        // file system records time.
        fs::last_write_time(fileOf(keys[i], kPrint), now - std::chrono::minutes(30 - 10 * i));
    }
    // The keys are equally long and the renders have equal frames, so all four files have this
    // size and 3 * size fits exactly three.
    const std::uintmax_t size = fs::file_size(fileOf(keys[0], kPrint));
    ASSERT_TRUE(loadCached(folder, keys[0], kPrint, 48000.0)); // A is now the most recent
    // Room for three files: storing a fourth removes the least recently used, B.
    storeCached(folder, kKey40 + "D", kPrint, render(100, false), 3 * size);
    EXPECT_TRUE(fs::exists(fileOf(keys[0], kPrint)));
    EXPECT_FALSE(fs::exists(fileOf(keys[1], kPrint)));
    EXPECT_TRUE(fs::exists(fileOf(keys[2], kPrint)));
    EXPECT_TRUE(fs::exists(fileOf(kKey40 + "D", kPrint)));
}

TEST_F(RenderCacheFolder, NothingIsStoredWithoutFolderOrSamples) {
    storeCached(folder, kKey40, kPrint, TimelineAsset{}, kRenderCacheBudgetBytes);
    // A store does not create its folder: the final check would find "missing" if it did.
    storeCached(folder / "missing", kKey40, kPrint, render(10, false), kRenderCacheBudgetBytes);
    storeCached("", kKey40, kPrint, render(10, false), kRenderCacheBudgetBytes);
    TimelineAsset ragged = render(10, true);
    // Ten left and nine right frames have no single frame count to write in the header.
    ragged.right.pop_back();
    storeCached(folder, kKey40, kPrint, ragged, kRenderCacheBudgetBytes);
    EXPECT_TRUE(fs::is_empty(folder));
}

// Holds three variables as getenv would give them, null meaning not set, and the directory
// expected from them.
struct Environment {
    const char* renderCache;
    const char* xdgCacheHome;
    const char* home;
    const char* folder;
    friend void PrintTo(const Environment& e, std::ostream* os) { *os << "-> \"" << e.folder << '"'; }
};

class RenderCacheEnvironment : public ::testing::TestWithParam<Environment> {};

TEST_P(RenderCacheEnvironment, ChoosesTheFolderOrTurnsTheCacheOff) {
    const auto& e = GetParam();
    // renderCache wins and is used as it stands. Otherwise "/x" gives "/x/Quorl/Renders", and a
    // relative xdgCacheHome is passed over in favour of ".cache/Quorl/Renders" under home.
    EXPECT_EQ(renderCacheDirectory(e.renderCache, e.xdgCacheHome, e.home), fs::path(e.folder));
}

INSTANTIATE_TEST_SUITE_P(Variables, RenderCacheEnvironment, ::testing::Values(
    Environment{"/srv/renders", "/x", "/home/u", "/srv/renders"},
    Environment{"", "/x", "/home/u", ""},
    Environment{nullptr, "/x", "/home/u", "/x/Quorl/Renders"},
    Environment{nullptr, "relative", "/home/u", "/home/u/.cache/Quorl/Renders"},
    Environment{nullptr, "", "/home/u", "/home/u/.cache/Quorl/Renders"},
    Environment{nullptr, nullptr, "", ""},
    Environment{nullptr, nullptr, nullptr, ""}));
