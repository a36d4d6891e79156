#include "core/edit/WavWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

namespace quorl::edit {

namespace {

static_assert(std::endian::native == std::endian::little, "WAV samples are written straight from memory");

constexpr std::uint64_t kHeaderBytes = 44;
constexpr std::uint64_t kMaxRiffSize = std::numeric_limits<std::uint32_t>::max();

void put16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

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

bool writeFile(int fd, const Buffer& buffer, std::uint32_t channels, std::uint32_t rate, std::uint32_t dataBytes) {
    std::array<std::uint8_t, kHeaderBytes> header{};
    std::memcpy(header.data(), "RIFF", 4);
    put32(header.data() + 4, 36 + dataBytes);
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    put32(header.data() + 16, 16);
    put16(header.data() + 20, 3); // IEEE floating point
    put16(header.data() + 22, static_cast<std::uint16_t>(channels));
    put32(header.data() + 24, rate);
    put32(header.data() + 28, rate * channels * 4);
    put16(header.data() + 32, static_cast<std::uint16_t>(channels * 4));
    put16(header.data() + 34, 32);
    std::memcpy(header.data() + 36, "data", 4);
    put32(header.data() + 40, dataBytes);
    if (!writeAll(fd, header.data(), header.size())) return false;

    if (channels == 1) return writeAll(fd, buffer.left.data(), buffer.left.size() * sizeof(float));
    constexpr std::size_t chunkFrames = 16384;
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

std::optional<std::uint32_t> wavDataBytes(std::uint64_t frames, std::uint32_t channels) noexcept {
    if (channels == 0) return std::nullopt;
    const std::uint64_t frameBytes = std::uint64_t{channels} * 4;
    // 36 + frames x frameBytes <= 2^32 - 1, checked without overflowing.
    if (frames > (kMaxRiffSize - 36) / frameBytes) return std::nullopt;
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
    if (whole * channels * 4 > static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return fail();
    const auto wholeRate = static_cast<std::uint32_t>(whole);

    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);

    std::filesystem::path partial = path;
    partial += ".partial";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail();
    bool ok = writeFile(fd, buffer, channels, wholeRate, *dataBytes);
    // The data reaches the disk before the name does, so after a crash the real name
    // holds the old file or the whole new one.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(partial.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(partial.c_str());
        return fail();
    }
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace quorl::edit
