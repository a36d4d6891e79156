/*
 * Builds RIFF/WAVE headers and saves a Buffer as a float WAV file. writeWav checks the channels,
 * the size and the rate before it touches the disk, then has writeFile send the header and the
 * samples to a ".partial" file that is flushed, closed and renamed over the real name. The
 * header's 32-bit fields set the limits that wavDataBytes and riffSizeFits test. None of the
 * functions shares state with another.
 */
#include "core/edit/WavWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

namespace quorl::edit {

namespace {

// Only the samples depend on this: writeFile passes floats to the file as they lie in memory. The
// header fields go through put16, put32 and put64, which shift out one byte at a time, lowest
// first, on any machine.
static_assert(std::endian::native == std::endian::little, "WAV samples are written straight from memory");

constexpr std::uint64_t kMaxRiffSize = std::numeric_limits<std::uint32_t>::max();

void put16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put64(std::uint8_t* at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// write may take fewer bytes than it was given, so the loop moves on by what was taken until
// nothing is left. A call interrupted by a signal is repeated; any other error ends it with false,
// possibly after part of the data is in the file. A size of 0 succeeds without a call.
bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The caller has already checked that `right` is as long as `left` for two channels and that
// `dataBytes` matches the frames, because the header is written first and is not corrected later.
bool writeFile(int fd, const Buffer& buffer, std::uint32_t channels, std::uint32_t rate, std::uint32_t dataBytes) {
    const std::vector<std::uint8_t> header =
        riffWaveHeader(WavSampleCoding::floatingPoint, static_cast<std::uint16_t>(channels), rate, 32, dataBytes,
                       std::nullopt);
    if (!writeAll(fd, header.data(), header.size())) return false;

    if (channels == 1) return writeAll(fd, buffer.left.data(), buffer.left.size() * sizeof(float));
    constexpr std::size_t chunkFrames = 16384;
    // Stereo is interleaved in pieces, so the extra memory stays at 128 KB however long the buffer
    // is. 20000 frames go out as 16384 and then 3616.
    std::vector<float> interleaved(chunkFrames * 2);
    const std::size_t frames = buffer.left.size();
    for (std::size_t start = 0; start < frames; start += chunkFrames) {
        const std::size_t count = std::min(chunkFrames, frames - start);
        for (std::size_t i = 0; i < count; ++i) {
            interleaved[2 * i] = buffer.left[start + i];
            interleaved[2 * i + 1] = buffer.right[start + i];
        }
        if (!writeAll(fd, interleaved.data(), count * 2 * sizeof(float))) return false;
    }
    return true;
}

} // namespace

std::vector<std::uint8_t> riffWaveHeader(WavSampleCoding coding, std::uint16_t channels, std::uint32_t rate,
                                         std::uint16_t bitsPerSample, std::uint64_t dataBytes,
                                         std::optional<std::uint32_t> factFrames, std::optional<Rf64Room> room) {
    // "ds64": RIFF size, data size and sample count (64 bits each), then an empty table.
    constexpr std::uint32_t kDs64Body = 28;
    const std::uint32_t roomBytes = room ? 8 + kDs64Body : 0;
    const std::uint32_t factBytes = factFrames ? 12 : 0;
    // 44 bytes plain, 56 with "fact", 80 with room and 92 with both. The vector starts as zeros,
    // which is what leaves the "JUNK" body and the empty "ds64" table filled without further
    // writes.
    std::vector<std::uint8_t> header(44 + roomBytes + factBytes);
    std::uint8_t* at = header.data();
    const auto blockAlign = static_cast<std::uint16_t>(channels * (bitsPerSample / 8));
    // Everything after the first 8 bytes: a plain 44-byte header before 1000 bytes of samples
    // gives 1036. A size exactly at the room's limit still stays plain RIFF.
    const std::uint64_t riffSize = header.size() - 8 + dataBytes;
    const bool rf64 = room && riffSize > room->riffLimitBytes;
    std::memcpy(at, rf64 ? "RF64" : "RIFF", 4);
    put32(at + 4, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(riffSize));
    std::memcpy(at + 8, "WAVE", 4);
    at += 12;
    if (room) {
        std::memcpy(at, rf64 ? "ds64" : "JUNK", 4);
        put32(at + 4, kDs64Body);
        if (rf64) {
            put64(at + 8, riffSize);
            put64(at + 16, dataBytes);
            // blockAlign is 0 for no channels or fewer than 8 bits per sample, and must not be
            // divided by.
            put64(at + 24, blockAlign == 0 ? 0 : dataBytes / blockAlign);
        }
        at += 8 + kDs64Body;
    }
    std::memcpy(at, "fmt ", 4);
    put32(at + 4, 16);
    put16(at + 8, static_cast<std::uint16_t>(coding));
    put16(at + 10, channels);
    put32(at + 12, rate);
    // The product is kept in 32 bits, so it has to fit; writeWav checks that for its own files
    // before it comes here.
    put32(at + 16, rate * blockAlign);
    put16(at + 20, blockAlign);
    put16(at + 22, bitsPerSample);
    at += 24;
    if (factFrames) {
        std::memcpy(at, "fact", 4);
        put32(at + 4, 4);
        put32(at + 8, *factFrames);
        at += 12;
    }
    std::memcpy(at, "data", 4);
    put32(at + 4, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(dataBytes));
    return header;
}

bool riffSizeFits(std::uint64_t headerBytes, std::uint64_t dataBytes) noexcept {
    // A header under 8 bytes would wrap the subtraction, and `dataBytes` is tested alone first
    // because a value near 2^64 would wrap the sum to a small number.
    return headerBytes >= 8 && dataBytes <= kMaxRiffSize && headerBytes - 8 + dataBytes <= kMaxRiffSize;
}

std::optional<std::uint32_t> wavDataBytes(std::uint64_t frames, std::uint32_t channels) noexcept {
    if (channels == 0) return std::nullopt;
    const std::uint64_t frameBytes = std::uint64_t{channels} * 4;
    // 36 + frames x frameBytes <= 2^32 - 1, checked without overflowing.
    if (frames > (kMaxRiffSize - 36) / frameBytes) return std::nullopt;
    // The cast loses nothing after the test above. Stereo allows at most 536870907 frames, which
    // make 4294967256 bytes and a RIFF size of 4294967292.
    return static_cast<std::uint32_t>(frames * frameBytes);
}

bool writeWav(const std::filesystem::path& path, const Buffer& buffer, double rate, std::string& message) {
    const auto fail = [&] {
        message = "Couldn't write " + path.string();
        return false;
    };
    const std::uint32_t channels = buffer.right.empty() ? 1 : 2;
    if (channels == 2 && buffer.right.size() != buffer.left.size()) return fail();
    const std::optional<std::uint32_t> dataBytes = wavDataBytes(buffer.left.size(), channels);
    if (!dataBytes) return fail();
    if (!std::isfinite(rate) || rate < 1.0) return fail();
    const double whole = std::trunc(rate);
    // The bytes per second must fit their header field as well. The test is done in double, before
    // the cast, since casting a double beyond the integer's range is undefined.
    if (whole * channels * 4 > static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return fail();
    const auto wholeRate = static_cast<std::uint32_t>(whole);

    // A folder that could not be made is not reported here: the open below then fails and gives
    // the message.
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);

    std::filesystem::path partial = path;
    partial += ".partial";
    // The partial file lies in the target's own folder, so the rename stays on one file system and
    // replaces the old file in one step. Leftovers of an earlier partial file are truncated.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail();
    bool ok = writeFile(fd, buffer, channels, wholeRate, *dataBytes);
    // The data reaches the disk before the name does, so after a crash the real name
    // holds the old file or the whole new one.
    ok = ::fsync(fd) == 0 && ok;
    // The call stands before `&& ok` so that the descriptor is closed even when the writing or the
    // flush has failed.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(partial.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(partial.c_str());
        return fail();
    }
    // The rename changes the folder, so the folder is flushed too. The file is already complete
    // under its name by now, so a failure here does not change the result.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace quorl::edit
