/*
 * Stores finished renders on disk and finds them again by a key that joins the render key with a
 * hash of the source audio. Fingerprinting runs first: its value goes into the disk key, which
 * names the file and is also written inside it. Loading rebuilds that key, checks the file against
 * it and returns samples only when everything matches; storing writes a partial file, renames it
 * and then trims the folder. The calls share no state in memory, so the folder itself, with its
 * modification times as recency, is all that links one to another.
 */
#include "core/adapters/RenderCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/adapters/CityHash.h"
#include "core/adapters/WriteSupport.h"

namespace quorl::adapters {

namespace fs = std::filesystem;

namespace {

// Only the samples depend on this: the header numbers go through the shifting helpers below, which
// give the same bytes on any machine.
static_assert(std::endian::native == std::endian::little, "cache samples are read and written straight from memory");

constexpr std::size_t kFixedBytes = 20; // magic, K, N and C

// Lowest byte first: 0x01020304 is stored as 04 03 02 01.
void put32(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put64(unsigned char* at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Starts from the highest byte, at[3], so each shift makes room for the next lower one and undoes
// put32.
std::uint32_t get32(const unsigned char* at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}

std::uint64_t get64(const unsigned char* at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}

// Sixteen digits hold any 64-bit value, so to_chars cannot run out of room. Leading zeros are not
// written: 0xab gives "ab" and 0 gives "0".
std::string hex(std::uint64_t v) {
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), v, 16).ptr;
    return std::string(digits.data(), end);
}

// Reads exactly `size` bytes; false on a short read or an error.
bool readAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        // A signal arriving before any byte was read is no failure, so the read is tried again. A
        // result of 0 is the end of the file and fails below, since bytes are still owed.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Sole owner of a descriptor, closed on every return path. A negative one, from a failed open, may
// be held and is never closed by the destructor.
class File {
public:
    explicit File(int fd) : fd_(fd) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports whether closing succeeded (a late write error shows here).
    bool close() {
        const int fd = fd_;
        // Forgotten before closing, so the destructor does not close the same number again, which
        // by then could belong to another open file.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

struct Counted {
    fs::file_time_type time;
    fs::path path;
    std::uint64_t size;
};

} // namespace

void trimCacheFolder(const fs::path& folder, std::string_view extension, const fs::path& kept,
                     std::uint64_t budgetBytes) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;
    std::vector<Counted> files;
    std::uint64_t total = 0;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        // A name ending in ".partial" fails this test for the render extension, so files still
        // being written are neither counted nor deleted.
        if (!name.ends_with(extension)) continue;
        std::error_code e;
        if (!entry.is_regular_file(e)) continue;
        const fs::file_time_type time = entry.last_write_time(e);
        if (e) continue;
        const std::uintmax_t size = entry.file_size(e);
        if (e) continue;
        files.push_back({time, entry.path(), size});
        total += size;
    }
    // Oldest first; the path settles equal times, so the order does not depend on how the folder
    // was listed.
    std::sort(files.begin(), files.end(), [](const Counted& a, const Counted& b) {
        return a.time != b.time ? a.time < b.time : a.path < b.path;
    });
    for (const Counted& file : files) {
        if (total <= budgetBytes) break;
        // Compared as a path, not by file identity, so `kept` has to be built from the same
        // `folder` value as the listed entries. Its size still counts in the total.
        if (file.path == kept) continue;
        std::error_code e;
        // Measured again because the file may have changed since the listing. The subtraction is
        // capped at `total`, as a file that has grown could otherwise wrap the unsigned count
        // round to a huge value.
        const std::uintmax_t size = fs::file_size(file.path, e);
        if (e) continue;
        if (fs::remove(file.path, e) && !e) total -= std::min<std::uint64_t>(total, size);
    }
}

std::uint64_t sourceFingerprint(const timeline::AudioAsset& source) noexcept {
    FingerprintStream stream;
    const std::span<const float> left(source.leftSamples(), source.frames());
    const std::span<const float> right = source.stereo() ? std::span<const float>(source.rightSamples(), source.frames())
                                                         : std::span<const float>();
    stream.advance(left, right, true);
    return stream.value();
}

namespace {

// Chains the hash of each whole run of `samples` from `from` on (and with `last` of the short
// run at the end) into `state`; returns where the next call starts.
std::size_t chainRuns(std::uint64_t& state, std::span<const float> samples, std::size_t from, bool last) noexcept {
    std::size_t at = std::min(from, samples.size());
    while (at < samples.size()) {
        const std::size_t count = std::min(FingerprintStream::kChunkFrames, samples.size() - at);
        // A short run waits for more frames unless this is the last call. With 70000 samples the
        // first 65536 are hashed and 65536 is returned; the other 4464 are hashed only with
        // `last`. Run borders therefore stay the same however the audio is sliced.
        if (count < FingerprintStream::kChunkFrames && !last) break;
        // The new state hashes the old state together with the run's own hash, so the order of the
        // runs matters as well as their content.
        std::array<unsigned char, 16> link{};
        put64(link.data(), state);
        put64(link.data() + 8,
              cityHash64(std::string_view(reinterpret_cast<const char*>(samples.data() + at), count * sizeof(float))));
        state = cityHash64(std::string_view(reinterpret_cast<const char*>(link.data()), link.size()));
        at += count;
    }
    return at;
}

} // namespace

// Each channel keeps its own chain and position. The frame count and stereo flag are overwritten,
// not added up, so every call must pass the channels from their first frame, not just the new
// slice.
void FingerprintStream::advance(std::span<const float> left, std::span<const float> right, bool last) noexcept {
    leftAt_ = chainRuns(left_, left, leftAt_, last);
    rightAt_ = chainRuns(right_, right, rightAt_, last);
    frames_ = left.size();
    stereo_ = !right.empty();
}

std::uint64_t FingerprintStream::value() const noexcept {
    std::array<unsigned char, 32> record{};
    put64(record.data(), frames_);
    // The counts are hashed too; a mono source leaves the right chain at its initial 0.
    put64(record.data() + 8, stereo_ ? 2 : 1);
    put64(record.data() + 16, left_);
    put64(record.data() + 24, right_);
    return cityHash64(std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
}

std::uint64_t sourceFingerprint(const std::vector<float>& left, const std::vector<float>& right) noexcept {
    FingerprintStream stream;
    stream.advance(left, right, true);
    return stream.value();
}

std::string renderDiskKey(std::string_view renderKey, std::uint64_t fingerprint) {
    std::string digits = hex(fingerprint);
    std::string key(renderKey);
    key += "|#";
    // Pads to a fixed width: fingerprint 0xab becomes fourteen zeros and "ab". The suffix thus
    // always takes 18 characters.
    key.append(16 - digits.size(), '0');
    key += digits;
    return key;
}

// Two keys may share a name if hash and length both agree; loadCached tells them apart by the full
// key in the file. A 30-byte key gives a name ending in "-1e" before the extension.
fs::path cachePath(const fs::path& folder, std::string_view diskKey) {
    std::string name = hex(cityHash64(diskKey));
    name += '-';
    name += hex(diskKey.size());
    name += kRenderCacheExtension;
    return folder / name;
}

std::optional<timeline::AudioAsset> loadCached(const fs::path& folder, std::string_view renderKey,
                                               std::uint64_t fingerprint, double sampleRate) {
    if (folder.empty()) return std::nullopt;
    const std::string key = renderDiskKey(renderKey, fingerprint);
    File file(::open(cachePath(folder, key).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;

    std::array<unsigned char, 8> head{};
    if (!readAll(file.get(), head.data(), head.size())) return std::nullopt;
    // The length must equal that of the expected key before anything is sized by it, so the next
    // buffer depends on our key and not on the file.
    if (get32(head.data()) != kRenderCacheMagic || get32(head.data() + 4) != key.size()) return std::nullopt;
    // The key, then 8 bytes of frame count and 4 of channel count.
    std::vector<unsigned char> rest(key.size() + 12);
    if (!readAll(file.get(), rest.data(), rest.size())) return std::nullopt;
    if (std::memcmp(rest.data(), key.data(), key.size()) != 0) return std::nullopt;
    const std::uint64_t frames = get64(rest.data() + key.size());
    const std::uint32_t channels = get32(rest.data() + key.size() + 8);
    if (frames == 0 || frames > kRenderCacheMaxFrames || (channels != 1 && channels != 2)) return std::nullopt;
    // The header may claim anything: the samples it promises must be in the file
    // before their memory is taken.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return std::nullopt;
    // The frame limit keeps this product far from 64-bit overflow. A 40-byte key with 1000 stereo
    // frames needs 20 + 40 + 8000 = 8060 bytes; a longer file is accepted.
    const std::uint64_t needed = kFixedBytes + key.size() + frames * channels * sizeof(float);
    if (static_cast<std::uint64_t>(info.st_size) < needed) return std::nullopt;

    timeline::AudioAsset render;
    render.sampleRate = sampleRate;
    render.left.resize(frames);
    if (!readAll(file.get(), render.left.data(), frames * sizeof(float))) return std::nullopt;
    if (channels == 2) {
        render.right.resize(frames);
        if (!readAll(file.get(), render.right.data(), frames * sizeof(float))) return std::nullopt;
    }
    ::futimens(file.get(), nullptr);
    // The file's times were just set to now, putting it last in the trim order; the render is
    // returned even if that failed.
    return render;
}

void storeCached(const fs::path& folder, std::string_view renderKey, std::uint64_t fingerprint,
                 const timeline::AudioAsset& render, std::uint64_t budgetBytes) {
    if (folder.empty() || render.left.empty()) return;
    // The header has one frame count for both channels, so unequal lengths cannot be stored.
    if (!render.right.empty() && render.right.size() != render.left.size()) return;
    const std::string key = renderDiskKey(renderKey, fingerprint);
    const fs::path final = cachePath(folder, key);
    fs::path partial = final;
    // Being in the same folder keeps the later rename within one file system, where it replaces an
    // older render in one step.
    partial += ".partial";

    File file(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0) return;
    const std::uint32_t channels = render.right.empty() ? 1 : 2;
    std::vector<unsigned char> head(kFixedBytes + key.size());
    put32(head.data(), kRenderCacheMagic);
    put32(head.data() + 4, static_cast<std::uint32_t>(key.size()));
    std::memcpy(head.data() + 8, key.data(), key.size());
    put64(head.data() + 8 + key.size(), render.left.size());
    put32(head.data() + 16 + key.size(), channels);
    bool ok = detail::writeAll(file.get(), head.data(), head.size()) &&
              detail::writeAll(file.get(), render.left.data(), render.left.size() * sizeof(float)) &&
              (channels == 1 || detail::writeAll(file.get(), render.right.data(), render.right.size() * sizeof(float)));
    // Closing comes first in the expression so that it happens even after a failed write; the
    // other order would skip it.
    ok = file.close() && ok;
    std::error_code error;
    if (!ok) {
        // A half-written partial file is not counted by the trim: left behind it would
        // hold disk space outside the budget.
        fs::remove(partial, error);
        return;
    }
    fs::rename(partial, final, error);
    if (error) {
        fs::remove(partial, error);
        return;
    }
    trimCacheFolder(folder, kRenderCacheExtension, final, budgetBytes);
}

fs::path renderCacheDirectory(const char* quorlRenderCache, const char* xdgCacheHome, const char* home) {
    // A set variable decides alone: when empty it turns the cache off without trying the others.
    if (quorlRenderCache) return *quorlRenderCache ? fs::path(quorlRenderCache) : fs::path();
    // A relative path is passed over in favour of HOME. With "/var/c" the result is
    // "/var/c/Quorl/Renders".
    if (xdgCacheHome && *xdgCacheHome && fs::path(xdgCacheHome).is_absolute()) return fs::path(xdgCacheHome) / "Quorl" / "Renders";
    if (home && *home) return fs::path(home) / ".cache" / "Quorl" / "Renders";
    return {};
}

fs::path renderCacheDirectoryFromEnvironment() {
    // getenv gives null for an unset variable, which keeps unset distinct from empty.
    return renderCacheDirectory(std::getenv("QUORL_RENDER_CACHE"), std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
}

} // namespace quorl::adapters
