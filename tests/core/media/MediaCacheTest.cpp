/*
 * Checks that media decoded through a cache folder is converted once per content and afterwards
 * streamed from its cache file. Files writes three generated WAVs and opens them through the
 * folder, and each test then repeats, changes or damages something. Work done is measured as the
 * difference between two mediaConversions readings, so the first reading has to come before the
 * decode in question. Decodes without a folder keep their audio in memory and serve as the
 * reference, with channel bringing both forms to plain vectors.
 */
#include "core/media/MediaCache.h"

#include "core/media/DecodeMedia.h"
#include "core/timeline/StreamedSamples.h"

#include "tests/core/adapters/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quorl::testing::TempFolder;
using quorl::testing::writeFile;

// A plain 16-bit PCM WAV at 48000 Hz with `channels` channels of a pattern set by `seed`.
std::string wavBytes(std::uint32_t frames, std::uint16_t channels, std::uint32_t seed) {
    const auto le32 = [](std::uint32_t v) {
        // Built from a character list, not a C string, so zero bytes stay in the result.
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    };
    const auto le16 = [](std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    std::string data;
    // Samples are interleaved: with two channels, even i is left and odd i is right. The seed is
    // added below the 16 bits shifted away, so it alters a sample only where the sum carries;
    // going from 1 to 99 changes few samples, but some.
    for (std::uint32_t i = 0; i < frames * channels; ++i)
        data += le16(static_cast<std::uint16_t>((i * 2654435761u + seed) >> 16));
    // The 36 is what follows the size field besides the samples: 4 for WAVE, 24 for the fmt chunk,
    // 8 for the data header. For 70000 stereo frames the data is 280000 bytes and this field
    // 280036.
    std::string bytes = "RIFF" + le32(36 + static_cast<std::uint32_t>(data.size())) + "WAVE";
    bytes += "fmt " + le32(16) + le16(1) + le16(channels) + le32(48000) + le32(96000u * channels) +
             le16(static_cast<std::uint16_t>(2 * channels)) + le16(16);
    bytes += "data" + le32(static_cast<std::uint32_t>(data.size())) + data;
    return bytes;
}

// Copies one channel out of either form of decoded audio. A streamed mono file gives an empty
// right channel, so it equals a held decode only if that leaves right empty too.
std::vector<float> channel(const quorl::media::DecodedWav& wav, bool right) {
    if (!wav.streamed) return right ? wav.right : wav.left;
    const float* at = right ? wav.streamed->right() : wav.streamed->left();
    if (right && !wav.streamed->stereo()) return {};
    return std::vector<float>(at, at + wav.streamed->frames());
}

// The folder must stay declared first, because cache and paths are built from it in declaration
// order.
struct Files {
    TempFolder folder;
    fs::path cache = folder / "cache";
    std::vector<fs::path> paths{folder / "a.wav", folder / "b.wav", folder / "c.wav"};
    Files() {
        writeFile(paths[0], wavBytes(70000, 2, 1));
        writeFile(paths[1], wavBytes(5000, 1, 2));
        writeFile(paths[2], wavBytes(40000, 2, 3));
    }
    // Stamps are taken anew on each call and stand in the same order as the paths.
    std::vector<quorl::media::MediaDecode> open(quorl::media::PredecodedMediaStore& store) const {
        std::vector<quorl::media::PredecodeStamp> stamps;
        for (const fs::path& p : paths) stamps.push_back(quorl::media::predecodeStamp(p));
        return quorl::media::decodeMediaFiles(paths, stamps, store, cache);
    }
};

TEST(MediaCache, ASecondOpenConvertsNothingAndPlaysWhatTheFirstDecoded) {
    Files files;
    quorl::media::PredecodedMediaStore store;
    const std::uint64_t before = quorl::media::mediaConversions();
    const std::vector<quorl::media::MediaDecode> first = files.open(store);
    EXPECT_EQ(quorl::media::mediaConversions() - before, files.paths.size());
    const std::vector<quorl::media::MediaDecode> second = files.open(store);
    EXPECT_EQ(quorl::media::mediaConversions() - before, files.paths.size());  // the second converted nothing
    for (std::size_t i = 0; i < files.paths.size(); ++i) {
        SCOPED_TRACE(files.paths[i].string());
        std::string error;
        // Decoded only after both counts were checked, so this reference cannot disturb them.
        const std::optional<quorl::media::DecodedWav> held = quorl::media::decodeMedia(files.paths[i], error, store);
        ASSERT_TRUE(held && first[i].wav && second[i].wav);
        for (const auto* wav : {&*first[i].wav, &*second[i].wav}) {
            // Streamed from the cache file, with what the decoder made kept beside the samples.
            ASSERT_TRUE(wav->streamed);
            EXPECT_TRUE(wav->left.empty());
            EXPECT_EQ(channel(*wav, false), held->left);
            EXPECT_EQ(channel(*wav, true), held->right);
            EXPECT_EQ(wav->points, held->points);
            EXPECT_EQ(wav->fingerprint, held->fingerprint);
            EXPECT_EQ(wav->channels, held->channels);
        }
    }
}

TEST(MediaCache, FoundByContentNotByNameAndConvertedAgainWhenTheContentChanges) {
    Files files;
    quorl::media::PredecodedMediaStore store;
    (void)files.open(store);
    std::string error;
    // The same bytes elsewhere are the same media.
    const fs::path copy = files.folder / "copy of a.wav";
    fs::copy_file(files.paths[0], copy);
    std::uint64_t before = quorl::media::mediaConversions();
    EXPECT_TRUE(quorl::media::decodeMedia(copy, error, files.cache, store));
    EXPECT_EQ(quorl::media::mediaConversions(), before);
    // Other bytes under the old name are converted, and play as they now are.
    writeFile(files.paths[0], wavBytes(70000, 2, 99));
    before = quorl::media::mediaConversions();
    // The new bytes have the same length as the old, 280044, so the file size alone cannot reveal
    // the change.
    const auto changed = quorl::media::decodeMedia(files.paths[0], error, files.cache, store);
    EXPECT_EQ(quorl::media::mediaConversions(), before + 1);
    const auto fresh = quorl::media::decodeMedia(files.paths[0], error, store);
    ASSERT_TRUE(changed && fresh);
    EXPECT_EQ(channel(*changed, false), fresh->left);
}

TEST(MediaCache, ADamagedFileIsAMissThatTheNextStoreReplaces) {
    Files files;
    quorl::media::PredecodedMediaStore store;
    (void)files.open(store);
    const std::string key = quorl::media::mediaContentKey(files.paths[2]);
    ASSERT_FALSE(key.empty());
    const fs::path file = quorl::media::mediaCachePath(files.cache, key);
    ASSERT_TRUE(fs::exists(file));
    // One missing byte must be enough for the entry to be refused.
    fs::resize_file(file, fs::file_size(file) - 1);
    // Has to precede the decode below, which puts a whole file back under the same key.
    EXPECT_FALSE(quorl::media::loadCachedMedia(files.cache, key));
    std::string error;
    const std::uint64_t before = quorl::media::mediaConversions();
    const auto again = quorl::media::decodeMedia(files.paths[2], error, files.cache, store);
    EXPECT_EQ(quorl::media::mediaConversions(), before + 1);
    ASSERT_TRUE(again && again->streamed);
    EXPECT_TRUE(quorl::media::loadCachedMedia(files.cache, key));
    // Without a folder nothing is cached: the audio stays held.
    const auto held = quorl::media::decodeMedia(files.paths[2], error, fs::path(), store);
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->streamed);
    EXPECT_EQ(held->left, channel(*again, false));
}

} // namespace
