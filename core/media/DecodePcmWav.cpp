#include "core/media/DecodePcmWav.h"

#include "core/adapters/RenderCache.h"
#include "core/media/ByteOrder.h"
#include "core/media/DecodeLimits.h"
#include "core/media/MediaFile.h"
#include "core/media/Waveform.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorl::media {

namespace {

static_assert(std::endian::native == std::endian::little, "samples are copied from the file's byte order");


// Near the length limit (kLongestDecodeSeconds) and past this many channels the general
// decoder decides.
constexpr std::uint64_t kLimitMarginFrames = 65536;
constexpr std::uint32_t kMostChannels = 64;
// A file of more chunks than this is no plain recording.
constexpr int kMostChunks = 1024;
// One read: large enough that the system call is lost in the conversion, small enough to
// stay in the cache while it is converted.
constexpr std::size_t kReadBytes = std::size_t{1} << 18;
// Frames the channels grow by at a time: both slices stay in the first-level cache.
constexpr std::size_t kSliceFrames = 2048;
// The general decoder looks this far into the data for compressed audio carried in PCM
// words (S/PDIF bursts), which it then decodes as what they carry.
constexpr std::size_t kBurstProbeBytes = std::size_t{1} << 16;

constexpr std::uint16_t kFormatPcm = 0x0001;
constexpr std::uint16_t kFormatFloat = 0x0003;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The sub-format GUID after its first four bytes, the format tag.
constexpr unsigned char kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                              0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

enum class Encoding { unsigned8, signed16, signed24, signed32, float32, float64 };

struct Layout {
    Encoding encoding = Encoding::signed16;
    std::uint32_t channels = 0;
    std::uint32_t rateHz = 0;
    std::uint32_t blockAlign = 0;   // bytes of one frame
    std::uint32_t sampleBytes = 0;  // bytes of one sample
    std::uint64_t dataOffset = 0;
    std::uint64_t dataBytes = 0;
};

std::optional<Encoding> encodingOf(std::uint32_t tag, std::uint32_t bits) {
    if (tag == kFormatPcm) {
        switch (bits) {
        case 8: return Encoding::unsigned8;
        case 16: return Encoding::signed16;
        case 24: return Encoding::signed24;
        case 32: return Encoding::signed32;
        default: return std::nullopt;
        }
    }
    if (tag == kFormatFloat) {
        if (bits == 32) return Encoding::float32;
        if (bits == 64) return Encoding::float64;
    }
    return std::nullopt;
}

// The "fmt " chunk's body of `size` bytes (at most 40 of them given).
std::optional<Layout> parseFormat(const unsigned char* p, std::uint32_t size) {
    if (size < 16) return std::nullopt;
    std::uint32_t tag = le16(p);
    Layout layout;
    layout.channels = le16(p + 2);
    layout.rateHz = le32(p + 4);
    layout.blockAlign = le16(p + 12);
    const std::uint32_t bits = le16(p + 14);
    if (tag == kFormatExtensible) {
        // The extension must be whole (its declared size included) and say nothing the
        // plain fields do not: all bits valid, a mask naming each channel or none.
        if (size < 40 || le16(p + 16) < 22) return std::nullopt;
        if (le16(p + 18) != bits) return std::nullopt;
        const std::uint32_t mask = le32(p + 20);
        if (mask != 0 && static_cast<std::uint32_t>(std::popcount(mask)) != layout.channels) return std::nullopt;
        if (std::memcmp(p + 28, kSubFormatTail, sizeof kSubFormatTail) != 0) return std::nullopt;
        tag = le32(p + 24);
    }
    const std::optional<Encoding> encoding = encodingOf(tag, bits);
    if (!encoding) return std::nullopt;
    layout.encoding = *encoding;
    layout.sampleBytes = bits / 8;
    if (layout.channels == 0 || layout.channels > kMostChannels) return std::nullopt;
    if (layout.blockAlign != layout.channels * layout.sampleBytes) return std::nullopt;
    // The general decoder takes the first two channels of a wider file through a full mix
    // in which every other channel counts with a weight of zero: a float sample of -0 comes
    // out +0 and an infinite one in another channel makes NaN. Integer samples come out
    // exact either way.
    const bool floating = layout.encoding == Encoding::float32 || layout.encoding == Encoding::float64;
    if (floating && layout.channels > 2) return std::nullopt;
    if (layout.rateHz < std::uint32_t{kLowestFileRateHz} || layout.rateHz > std::uint32_t{kHighestFileRateHz})
        return std::nullopt;
    return layout;
}

// Walks the whole chunk list: the first "fmt " chunk ahead of the only "data" chunk, every
// chunk of even size and inside the file.
std::optional<Layout> readLayout(const MediaFile& file, std::uint64_t fileBytes) {
    unsigned char header[12];
    if (fileBytes < sizeof header || !file.readAt(header, sizeof header, 0)) return std::nullopt;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return std::nullopt;
    const std::uint32_t riffBytes = le32(header + 4);
    if (riffBytes == 0) return std::nullopt;
    const std::uint64_t riffEnd = std::uint64_t{riffBytes} + 8;

    std::optional<Layout> format;
    std::optional<Layout> layout;
    std::uint64_t offset = sizeof header;
    for (int chunk = 0; offset + 8 <= fileBytes; ++chunk) {
        if (chunk == kMostChunks) return std::nullopt;
        unsigned char head[8];
        if (!file.readAt(head, sizeof head, offset)) return std::nullopt;
        const std::uint32_t size = le32(head + 4);
        const std::uint64_t body = offset + 8;
        if (size > fileBytes - body) return std::nullopt;
        const bool odd = (size & 1u) != 0;
        // Only the samples may come in an odd number of bytes (mono 8-bit or 24-bit audio),
        // and only last in the file: whether a pad byte follows them, and so where a later
        // chunk starts, is read differently by different writers.
        if (odd && std::memcmp(head, "data", 4) != 0) return std::nullopt;
        if (std::memcmp(head, "fmt ", 4) == 0 && !format) {
            unsigned char fields[40] = {};
            const std::uint32_t given = std::min<std::uint32_t>(size, sizeof fields);
            if (!file.readAt(fields, given, body)) return std::nullopt;
            format = parseFormat(fields, size);
            if (!format) return std::nullopt;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!format || layout) return std::nullopt;
            if (size == 0 || size % format->blockAlign != 0 || body + size > riffEnd) return std::nullopt;
            layout = format;
            layout->dataOffset = body;
            layout->dataBytes = size;
            if (odd) return fileBytes - (body + size) < 8 ? layout : std::nullopt;
        }
        offset = body + size;
    }
    return layout;
}

// The sync words that open an S/PDIF burst, as they lie in the file.
bool mayHoldBursts(const unsigned char* p, std::size_t bytes) {
    constexpr unsigned char sync[4] = {0x72, 0xF8, 0x1F, 0x4E};
    return std::search(p, p + bytes, sync, sync + 4) != p + bytes;
}

float sampleAt(const unsigned char* p, Encoding encoding) {
    // Each as the general decoder converts it: through its 16-bit or 32-bit integer form (a
    // 24-bit sample arrives shifted up by 8), then multiplied by a power of two in float.
    switch (encoding) {
    case Encoding::unsigned8: return static_cast<float>(int{p[0]} - 0x80) * (1.0f / 128.0f);
    case Encoding::signed16: {
        std::int16_t v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<float>(v) * (1.0f / 32768.0f);
    }
    case Encoding::signed24: {
        const auto v = static_cast<std::int32_t>(std::uint32_t{p[0]} << 8 | std::uint32_t{p[1]} << 16 |
                                                 std::uint32_t{p[2]} << 24);
        return static_cast<float>(v) * (1.0f / 2147483648.0f);
    }
    case Encoding::signed32: {
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<float>(v) * (1.0f / 2147483648.0f);
    }
    case Encoding::float32: {
        float v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case Encoding::float64: {
        double v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<float>(v);
    }
    }
    return 0.0f;
}

// One loop per encoding so each compiles to a tight loop over the frames.
template <Encoding kEncoding>
void convertFrames(const unsigned char* in, std::size_t frames, const Layout& layout, float* left, float* right) {
    const std::size_t stride = layout.blockAlign;
    if (right) {
        const std::size_t second = layout.sampleBytes;
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = sampleAt(in + i * stride, kEncoding);
            right[i] = sampleAt(in + i * stride + second, kEncoding);
        }
    } else {
        for (std::size_t i = 0; i < frames; ++i) left[i] = sampleAt(in + i * stride, kEncoding);
    }
}

// The bits of `n` samples or-ed into `bits`. Without the sign bit they bound every sample's
// magnitude: an or of non-negative numbers' bits is at least each of them, and the bits of
// non-negative floats order as their values. One operation a vector, while the slice just
// written is in cache.
std::uint32_t orOfBits(const float* x, std::size_t n, std::uint32_t bits) noexcept {
    using Lanes = std::uint32_t __attribute__((vector_size(16)));
    Lanes all = {bits, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes v;
        std::memcpy(&v, x + i, sizeof v);
        all |= v;
    }
    std::uint32_t result = all[0] | all[1] | all[2] | all[3];
    for (; i < n; ++i) result |= std::bit_cast<std::uint32_t>(x[i]);
    return result;
}

// The bound the or of samples' bits gives: not a number when it reaches the infinities' bits,
// as it does for any sample that is not finite (and, rarely, for finite ones, which are then
// only tested as unknown samples are).
float boundOfBits(std::uint32_t bits) noexcept {
    const std::uint32_t magnitude = bits & 0x7fffffffu;
    return magnitude >= 0x7f800000u ? std::numeric_limits<float>::quiet_NaN() : std::bit_cast<float>(magnitude);
}

void convert(const unsigned char* in, std::size_t frames, const Layout& layout, float* left, float* right) {
    switch (layout.encoding) {
    case Encoding::unsigned8: return convertFrames<Encoding::unsigned8>(in, frames, layout, left, right);
    case Encoding::signed16: return convertFrames<Encoding::signed16>(in, frames, layout, left, right);
    case Encoding::signed24: return convertFrames<Encoding::signed24>(in, frames, layout, left, right);
    case Encoding::signed32: return convertFrames<Encoding::signed32>(in, frames, layout, left, right);
    case Encoding::float32: return convertFrames<Encoding::float32>(in, frames, layout, left, right);
    case Encoding::float64: return convertFrames<Encoding::float64>(in, frames, layout, left, right);
    }
}

} // namespace

std::optional<WavDecodeResult> decodePcmWav(const std::filesystem::path& file, double sampleRate,
                                            std::size_t framesPerPoint) {
    const std::string& name = file.native();
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    if (!std::isfinite(sampleRate) || sampleRate < 1.0 || sampleRate > double(kHighestFileRateHz)) return std::nullopt;
    const auto rateHz = static_cast<std::uint32_t>(sampleRate);

    const MediaFile handle = MediaFile::open(file);
    if (!handle || handle.bytes() == 0) return std::nullopt;
    const std::uint64_t fileBytes = handle.bytes();

    const std::optional<Layout> layout = readLayout(handle, fileBytes);
    if (!layout || layout->rateHz != rateHz) return std::nullopt;
    const std::uint64_t frames = layout->dataBytes / layout->blockAlign;
    // Well short of the limit: near it the general decoder's own count decides.
    if (frames + kLimitMarginFrames > std::uint64_t{kLongestDecodeSeconds} * rateHz) return std::nullopt;
    (void)::posix_fadvise(handle.descriptor(), static_cast<off_t>(layout->dataOffset), static_cast<off_t>(layout->dataBytes),
                          POSIX_FADV_SEQUENTIAL);

    const std::size_t framesPerRead = std::max<std::size_t>(1, kReadBytes / layout->blockAlign);
    std::vector<unsigned char> block(std::max<std::size_t>(framesPerRead * layout->blockAlign, kBurstProbeBytes));
    {
        const std::size_t probe =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBurstProbeBytes, fileBytes - layout->dataOffset));
        if (!handle.readAt(block.data(), probe, layout->dataOffset)) return std::nullopt;
        if (mayHoldBursts(block.data(), probe)) return std::nullopt;
    }

    DecodedWav wav;
    wav.sampleRate = rateHz;
    wav.channels = layout->channels == 1 ? 1u : 2u;
    const bool stereo = wav.channels == 2;
    // The channels grow a slice at a time, each slice converted straight into them: its
    // zeros and then its samples are written while the slice is in the first-level cache, and
    // a resize of the whole would write every page once more, only to be overwritten. The
    // pages are made ahead in batches rather than one fault each. The overview and the
    // fingerprint are made from each read's frames while they are still in the cache: read
    // again from memory afterwards, the channels would cost decodes side by side a third more
    // of the memory traffic they share.
    reserveChannels(wav, static_cast<std::size_t>(frames));
    const std::size_t framesPerPointUsed = std::max<std::size_t>(framesPerPoint, 1);
    wav.points.reserve(static_cast<std::size_t>(frames) / framesPerPointUsed + 1);
    std::size_t overviewed = 0;
    adapters::FingerprintStream fingerprint;
    std::uintptr_t leftPages = 0, rightPages = 0;
    const bool floating = layout->encoding == Encoding::float32 || layout->encoding == Encoding::float64;
    std::uint32_t bits = 0;  // of every floating-point sample converted so far, or-ed
    for (std::uint64_t done = 0; done < frames;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(framesPerRead, frames - done));
        const std::uint64_t at = layout->dataOffset + done * layout->blockAlign;
        if (!handle.readAt(block.data(), count * layout->blockAlign, at)) {
            return std::nullopt;  // changed or unreadable since its chunks were read
        }
        makePagesAhead(wav.left, leftPages, count);
        if (stereo) makePagesAhead(wav.right, rightPages, count);
        for (std::size_t from = 0; from < count; from += kSliceFrames) {
            const std::size_t n = std::min(kSliceFrames, count - from);
            const std::size_t size = wav.left.size();
            wav.left.resize(size + n);
            if (stereo) wav.right.resize(size + n);
            convert(block.data() + from * layout->blockAlign, n, *layout, wav.left.data() + size,
                    stereo ? wav.right.data() + size : nullptr);
            if (floating) {
                bits = orOfBits(wav.left.data() + size, n, bits);
                if (stereo) bits = orOfBits(wav.right.data() + size, n, bits);
            }
        }
        done += count;
        overviewed = appendWaveform(wav.points, wav.left, wav.right, overviewed, framesPerPointUsed, done == frames);
        fingerprint.advance(wav.left, wav.right, done == frames);
    }
    wav.fingerprint = fingerprint.value();
    // An integer sample is a whole number times a power of two at most its full scale: ±1.
    // Floating-point samples are measured as they are converted.
    wav.sampleBound = floating ? boundOfBits(bits) : 1.0f;

    return decodedResult(std::move(wav));
}

} // namespace quorl::media
