/*
 * Names a file by its content and keeps its decoded audio on disk in a form that can be mapped
 * later. loadCachedMedia and storeCachedMedia accept any non-empty key and reach the same file
 * through mediaCachePath. They meet only in that file, so the field order one writes and the other
 * reads must change together, along with kMediaFixedAfterKey and the layout version. A failed
 * check while loading is a miss, and storing fills a partial file before it takes the final name.
 */
#include "core/media/MediaCache.h"

#include "core/adapters/CityHash.h"
#include "core/adapters/RenderCache.h"
#include "core/adapters/WriteSupport.h"
#include "core/media/DecodeMedia.h"
#include "core/media/MediaFile.h"
#include "core/timeline/StreamedSamples.h"

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorl::media {

namespace fs = std::filesystem;

namespace {

// The header depends on this too: put and takeField copy fields in the machine's own byte order.
static_assert(std::endian::native == std::endian::little, "cache samples are mapped straight from the file");

// Raise this when the layout changes: files with another version are then misses instead of being
// misread.
constexpr std::uint32_t kMediaLayoutVersion = 1;
constexpr std::uint64_t kMediaAlign = 4096;
// The 56 bytes from the frame count to the right channel's offset, in the order they are stored.
constexpr std::size_t kMediaFixedAfterKey = 8 + 4 + 4 + 4 + 4 + 8 + 8 + 8 + 8;
// With at most 2^33 frames, and no more points than frames, the byte sizes computed from checked
// counts fit easily in 64 bits.
constexpr std::uint64_t kMediaMaxFrames = 8589934592u;

std::string mediaHex(std::uint64_t v) {
    // 64 bits need at most 16 hexadecimal digits. No terminator is written, so the string is built
    // from the end pointer; leading zeros are not added, and 255 gives "ff".
    char digits[17];
    const auto end = std::to_chars(digits, digits + sizeof digits, v, 16).ptr;
    return std::string(digits, end);
}

// Fixed-width little-endian fields appended to, or read from, a byte list.
struct MediaBytes {
    std::vector<unsigned char> data;
    // The argument's type sets the field's width, which is why callers cast sizes to the exact
    // type that takeField later asks for.
    template <typename T>
    void put(T v) {
        const auto at = data.size();
        data.resize(at + sizeof v);
        std::memcpy(data.data() + at, &v, sizeof v);
    }
};

template <typename T>
T takeField(const unsigned char*& at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    at += sizeof v;
    return v;
}

// Rounds up to a multiple of 4096: 8118 becomes 8192, while 8192 stays as it is.
std::uint64_t mediaAligned(std::uint64_t v) { return (v + kMediaAlign - 1) / kMediaAlign * kMediaAlign; }

bool writeMediaZeros(int fd, std::uint64_t count) {
    static const std::array<unsigned char, kMediaAlign> zeros{};
    while (count > 0) {
        // A count of 10000 is written as 4096, 4096 and 1808 bytes; a count of 0 writes nothing
        // and succeeds.
        const std::uint64_t n = std::min<std::uint64_t>(count, zeros.size());
        if (!adapters::detail::writeAll(fd, zeros.data(), n)) return false;
        count -= n;
    }
    return true;
}

} // namespace

std::string mediaContentKey(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> buffer(std::size_t{1} << 22);
    std::uint64_t hash = 0;
    std::uint64_t size = 0;
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        size += static_cast<std::uint64_t>(got);
        // The chain of the pieces' hashes: each piece's hash taken with the one before it.
        const std::array<std::uint64_t, 2> link{hash, adapters::cityHash64({buffer.data(), static_cast<std::size_t>(got)})};
        // For pieces A and B the result is H(H(0, H(A)), H(B)), so the order of the pieces counts
        // and only one buffer is held in memory.
        hash = adapters::cityHash64({reinterpret_cast<const char*>(link.data()), sizeof link});
    }
    ::close(fd);
    // A hash of part of a file must not pass for its content, so a read error gives no key. An
    // empty file is no error: its hash and size are both 0.
    if (!ok) return {};
    std::string key = "media|";
    key += mediaHex(hash);
    key += '|';
    key += std::to_string(size);
    key += '|';
    // With the rate and the overview resolution in the key, changing either one leads to a
    // different key, so audio converted the old way is not found.
    key += std::to_string(static_cast<std::uint64_t>(kMediaRateHz));
    key += '|';
    key += std::to_string(kMediaFramesPerPoint);
    return key;
}

fs::path mediaCachePath(const fs::path& folder, std::string_view key) {
    std::string name = mediaHex(adapters::cityHash64(key));
    name += '-';
    name += mediaHex(key.size());
    name += kMediaCacheExtension;
    return folder / name;
}

std::optional<media::DecodedWav> loadCachedMedia(const fs::path& folder, std::string_view key) {
    if (folder.empty() || key.empty()) return std::nullopt;
    const fs::path path = mediaCachePath(folder, key);
    const MediaFile file = MediaFile::open(path);
    if (!file) return std::nullopt;
    std::array<unsigned char, 12> head{};
    if (!file.readAt(head.data(), head.size(), 0)) return std::nullopt;
    const unsigned char* at = head.data();
    // The order matters: each takeField moves `at`, and || evaluates from left to right, so the
    // fields are taken as they lie in the file.
    if (takeField<std::uint32_t>(at) != kMediaCacheMagic || takeField<std::uint32_t>(at) != kMediaLayoutVersion ||
        takeField<std::uint32_t>(at) != key.size())
        return std::nullopt;
    // Sized from the caller's key, whose length the stored one has just matched, so a damaged
    // length cannot set this allocation.
    std::vector<unsigned char> rest(key.size() + kMediaFixedAfterKey);
    if (!file.readAt(rest.data(), rest.size(), head.size())) return std::nullopt;
    // The file name carries only a hash and a length, which two keys can share; comparing the
    // whole key keeps one from getting the other's audio.
    if (std::memcmp(rest.data(), key.data(), key.size()) != 0) return std::nullopt;
    at = rest.data() + key.size();
    const auto frames = takeField<std::uint64_t>(at);
    const auto channels = takeField<std::uint32_t>(at);
    const auto rate = takeField<std::uint32_t>(at);
    const auto bound = takeField<float>(at);
    const auto hasFingerprint = takeField<std::uint32_t>(at);
    const auto fingerprint = takeField<std::uint64_t>(at);
    const auto points = takeField<std::uint64_t>(at);
    const auto leftOffset = takeField<std::uint64_t>(at);
    const auto rightOffset = takeField<std::uint64_t>(at);
    if (frames == 0 || frames > kMediaMaxFrames || (channels != 1 && channels != 2) || points > frames) return std::nullopt;
    const std::uint64_t pointsAt = head.size() + rest.size();
    // The offsets come from the file, so the left channel must start after the points and the
    // right one after the left channel's samples.
    if (leftOffset < pointsAt + points * sizeof(media::WaveformPoint)) return std::nullopt;
    if (channels == 2 && rightOffset < leftOffset + frames * sizeof(float)) return std::nullopt;

    media::DecodedWav wav;
    wav.sampleRate = rate;
    wav.channels = channels;
    wav.sampleBound = bound;
    // The separate flag tells a fingerprint that is really 0 from none at all.
    if (hasFingerprint != 0) wav.fingerprint = fingerprint;
    wav.points.resize(points);
    if (points > 0 && !file.readAt(wav.points.data(), points * sizeof(media::WaveformPoint), pointsAt))
        return std::nullopt;
    wav.streamed = timeline::StreamedSamples::map(path.string(), frames, channels, leftOffset, rightOffset);
    if (!wav.streamed) return std::nullopt;
    ::futimens(file.descriptor(), nullptr);
    return wav;
}

bool storeCachedMedia(const fs::path& folder, std::string_view key, const media::DecodedWav& wav,
                      std::uint64_t budgetBytes) {
    // Audio that came from loadCachedMedia has empty sample lists, so it counts 0 frames here and
    // is not stored again.
    const std::uint64_t frames = wav.left.size();
    const bool stereo = !wav.right.empty();
    if (folder.empty() || key.empty() || frames == 0 || (stereo && wav.right.size() != frames)) return false;
    std::error_code error;
    // The error is not looked at here: if the folder is still missing, the open below fails and
    // nothing is stored.
    fs::create_directories(folder, error);
    const fs::path final = mediaCachePath(folder, key);
    fs::path partial = final;
    partial += ".partial";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;

    MediaBytes head;
    head.put(kMediaCacheMagic);
    head.put(kMediaLayoutVersion);
    head.put(static_cast<std::uint32_t>(key.size()));
    head.data.insert(head.data.end(), key.begin(), key.end());
    const std::uint64_t pointBytes = wav.points.size() * sizeof(media::WaveformPoint);
    // The fixed fields are not in `head` yet, so their size is added by hand. With a 50-byte key
    // and 1000 points of 8 bytes, 12 + 50 + 56 + 8000 = 8118, and the left channel starts at 8192.
    const std::uint64_t leftOffset = mediaAligned(head.data.size() + kMediaFixedAfterKey + pointBytes);
    const std::uint64_t channelBytes = frames * sizeof(float);
    // Continuing with 48000 frames, the left channel ends at 8192 + 192000 = 200192 and the right
    // one starts at 200704, after 512 zeros.
    const std::uint64_t rightOffset = stereo ? mediaAligned(leftOffset + channelBytes) : 0;
    head.put(frames);
    head.put(static_cast<std::uint32_t>(stereo ? 2 : 1));
    head.put(wav.sampleRate);
    head.put(wav.sampleBound);
    head.put(static_cast<std::uint32_t>(wav.fingerprint ? 1 : 0));
    head.put(wav.fingerprint.value_or(0));
    head.put(static_cast<std::uint64_t>(wav.points.size()));
    head.put(leftOffset);
    head.put(rightOffset);
    bool ok = adapters::detail::writeAll(fd, head.data.data(), head.data.size()) &&
              (pointBytes == 0 || adapters::detail::writeAll(fd, wav.points.data(), pointBytes)) &&
              writeMediaZeros(fd, leftOffset - head.data.size() - pointBytes) &&
              adapters::detail::writeAll(fd, wav.left.data(), channelBytes);
    if (ok && stereo) {
        ok = writeMediaZeros(fd, rightOffset - leftOffset - channelBytes) &&
             adapters::detail::writeAll(fd, wav.right.data(), channelBytes);
    }
    // close comes first in the expression so that it runs even after a failed write; it can also
    // report a write error that had not shown before.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        fs::remove(partial, error);
        return false;
    }
    // Up to here this call has not touched the final name, so a failure leaves an earlier file
    // under it in place.
    fs::rename(partial, final, error);
    if (error) {
        fs::remove(partial, error);
        return false;
    }
    adapters::trimCacheFolder(folder, kMediaCacheExtension, final, budgetBytes);
    return true;
}

} // namespace quorl::media
