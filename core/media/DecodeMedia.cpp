#include "core/media/DecodeMedia.h"

#include "core/media/DecodeAudioFile.h"
#include "core/media/MediaCache.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/stat.h>

namespace quorl::media {

namespace {

template <typename Number>
void appendNumber(std::string& out, Number value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// Turns to decode, shared by every decode of the process.
class DecodeTurns {
public:
    static DecodeTurns& shared() {
        static DecodeTurns* turns = new DecodeTurns();  // never destroyed: predecodes may outlive main
        return *turns;
    }
    void acquire() {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return free_ > 0; });
        --free_;
    }
    void release() noexcept {
        {
            std::lock_guard lock(mutex_);
            ++free_;
        }
        freed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    unsigned free_ = decodeConcurrency();
};

struct Turn {
    Turn() { DecodeTurns::shared().acquire(); }
    ~Turn() { DecodeTurns::shared().release(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
};

// Runs work(i) for i in [0, count) on up to decodeConcurrency() threads, the calling thread
// among them. The first exception is rethrown once every thread has ended.
template <typename Work>
void forEachFile(std::size_t count, Work work) {
    if (count == 0) return;
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto loop = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                work(i);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    const std::size_t helpers = std::min<std::size_t>(decodeConcurrency(), count) - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(loop);
        } catch (...) {
            break;  // fewer threads: the others take the files
        }
    }
    loop();
    for (std::thread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
}

// A decode for the project; it carries the fingerprint the render cache files it under,
// made on the decoding thread while the frames arrived.
std::atomic<std::uint64_t> conversions{0};

media::WavDecodeResult decodeForProject(const std::filesystem::path& file) {
    conversions.fetch_add(1, std::memory_order_relaxed);
    return decodeAudioFile(file, kMediaRateHz, kMediaFramesPerPoint);
}

// A file's time as std::filesystem::last_write_time gives it; a time that the system clock
// or the file clock cannot hold reads as the earliest value.
std::filesystem::file_time_type fileTime(const ::timespec& time) noexcept {
    using namespace std::chrono;
    const seconds whole{time.tv_sec};
    const seconds highest = floor<seconds>(system_clock::duration::max());
    const seconds lowest = ceil<seconds>(system_clock::duration::min()) + seconds{1};
    // A file time is the system time less this.
    const seconds shift = floor<seconds>(file_clock::to_sys(file_clock::time_point{}).time_since_epoch());
    if (whole >= highest || whole <= lowest || whole - shift >= highest || whole - shift <= lowest)
        return std::filesystem::file_time_type::min();
    return file_clock::from_sys(system_clock::time_point{whole + nanoseconds{time.tv_nsec}});
}

// decodeMedia with the file's key already made. What was no regular file when the key was
// made gets the decoders' refusal without a turn or an open: the look that made the key
// stands for the one the decoders would take.
//
// With a media cache, a file whose content is there is not decoded (a predecoded result
// waiting for it is still taken, so the predecode cache keeps its behaviour), and a decode is
// stored there and given back streamed from its cache file: the held samples go as soon as
// they are on disk.
std::optional<media::DecodedWav> decodeMediaUnder(const std::filesystem::path& file, const PredecodeStamp& stamp,
                                                     std::string& error, PredecodedMediaStore& store,
                                                     const std::filesystem::path& mediaCache) {
    std::optional<media::WavDecodeResult> waiting = store.take(stamp.key);
    const std::string contentKey =
        !mediaCache.empty() && (waiting || stamp.regularFile) ? mediaContentKey(file) : std::string();
    if (!waiting && !contentKey.empty()) {
        if (std::optional<media::DecodedWav> hit = loadCachedMedia(mediaCache, contentKey)) return hit;
    }
    media::WavDecodeResult result;
    if (waiting) {
        result = std::move(*waiting);
    } else if (!stamp.regularFile) {
        result = refusedPathResult(file);
    } else {
        const Turn turn;
        result = decodeForProject(file);
    }
    if (!result.ok) {
        error = std::move(result.message);
        return std::nullopt;
    }
    if (!contentKey.empty() && storeCachedMedia(mediaCache, contentKey, result.wav)) {
        if (std::optional<media::DecodedWav> stored = loadCachedMedia(mediaCache, contentKey)) return stored;
    }
    return std::move(result.wav);
}

} // namespace

std::uint64_t mediaConversions() noexcept { return conversions.load(std::memory_order_relaxed); }

unsigned decodeConcurrency() noexcept { return std::max(1u, std::thread::hardware_concurrency()); }

std::string predecodeKey(const std::filesystem::path& file) {
    return predecodeStamp(file).key;
}

namespace {

// What one look at a file tells of it, each as std::filesystem's file_size and
// last_write_time give it.
struct FileLook {
    std::uintmax_t size = static_cast<std::uintmax_t>(-1);
    std::int64_t nanoseconds = 0;
    bool regular = false;
    bool absent = false;
};

FileLook lookAt(const std::filesystem::path& file) {
    std::filesystem::file_time_type written = std::filesystem::file_time_type::min();
    FileLook look;
    struct ::stat status {};
    if (!file.empty()) {
        if (::stat(file.c_str(), &status) == 0) {
            look.regular = S_ISREG(status.st_mode);
            if (look.regular) look.size = static_cast<std::uintmax_t>(status.st_size);
            written = fileTime(status.st_mtim);
        } else if (errno == ENOENT) {
            // Nothing found through the name; only when the name itself is not there either
            // is the file absent, not a link to somewhere else.
            look.absent = ::lstat(file.c_str(), &status) != 0 && errno == ENOENT;
        }
    }
    look.nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
    return look;
}

// The stamp of the file at `absolute` as `look` found it.
PredecodeStamp stampOf(std::string absolute, const FileLook& look) {
    PredecodeStamp stamp;
    stamp.key = std::move(absolute);
    stamp.key.push_back('\x1F');
    appendNumber(stamp.key, look.size);
    stamp.key.push_back('\x1F');
    appendNumber(stamp.key, look.nanoseconds);
    stamp.regularFile = look.regular;
    stamp.size = look.size;
    stamp.writtenNs = look.nanoseconds;
    stamp.absent = look.absent;
    return stamp;
}

// A time of the file system in nanoseconds since the epoch; nothing when it does not fit.
std::optional<std::int64_t> nanosecondsOf(const ::timespec& time) noexcept {
    constexpr std::int64_t perSecond = 1'000'000'000;
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max() / perSecond - 1;
    if (time.tv_sec > highest || time.tv_sec < -highest) return std::nullopt;
    return static_cast<std::int64_t>(time.tv_sec) * perSecond + time.tv_nsec;
}

} // namespace

PredecodeStamp predecodeStamp(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) absolute = file;
    // One look at the file gives both its size and its time: a history step asks this of
    // every missing file.
    return stampOf(absolute.native(), lookAt(file));
}

PredecodeStamp predecodeStamp(const std::filesystem::path& file, PredecodeStamp last) {
    // A relative path's key depends on the current folder, which may have changed since.
    if (!file.is_absolute()) return predecodeStamp(file);
    const std::string& path = file.native();
    // The last key is this path when it is the path, 0x1F, then two numbers with one 0x1F
    // between them (a path may hold 0x1F itself).
    const bool samePath = last.key.size() > path.size() && last.key.compare(0, path.size(), path) == 0 &&
                          last.key[path.size()] == '\x1F' &&
                          std::count(last.key.begin() + static_cast<std::ptrdiff_t>(path.size()) + 1,
                                     last.key.end(), '\x1F') == 1;
    const FileLook look = lookAt(file);
    // The key is the path, then the look: the same path and look make the same key.
    if (samePath && look.size == last.size && look.nanoseconds == last.writtenNs && look.regular == last.regularFile &&
        look.absent == last.absent)
        return last;
    return stampOf(path, look);
}

bool FolderLook::sameFolder(const FolderLook& other) const noexcept {
    if (kind != other.kind || kind == Kind::none) return false;
    return kind == Kind::missing || (device == other.device && inode == other.inode &&
                                     modifiedNs == other.modifiedNs && changedNs == other.changedNs);
}

bool folderLookSettled(const FolderLook& look) noexcept {
    if (look.kind == FolderLook::Kind::missing) return true;
    if (look.kind != FolderLook::Kind::found || look.clockNs < std::numeric_limits<std::int64_t>::min() + kSettledFolderAgeNs)
        return false;
    const std::int64_t before = look.clockNs - kSettledFolderAgeNs;
    return look.modifiedNs < before && look.changedNs < before;
}

bool stillAbsent(const FolderLook& whenAbsent, const FolderLook& now) noexcept {
    return folderLookSettled(whenAbsent) && whenAbsent.sameFolder(now);
}

FolderLook lookAtFolder(const std::filesystem::path& folder) {
    FolderLook look;
    ::timespec clock {};
    if (folder.empty() || ::clock_gettime(CLOCK_REALTIME, &clock) != 0) return look;
    const std::optional<std::int64_t> clockNs = nanosecondsOf(clock);
    if (!clockNs) return look;
    look.clockNs = *clockNs;
    struct ::stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        // Only a path with nothing at it is missing; a folder that cannot be searched or a
        // loop of links vouches for nothing.
        if (errno == ENOENT) look.kind = FolderLook::Kind::missing;
        return look;
    }
    const std::optional<std::int64_t> modified = nanosecondsOf(status.st_mtim);
    const std::optional<std::int64_t> changed = nanosecondsOf(status.st_ctim);
    if (!modified || !changed) return look;
    look.kind = FolderLook::Kind::found;
    look.device = static_cast<std::uint64_t>(status.st_dev);
    look.inode = static_cast<std::uint64_t>(status.st_ino);
    look.modifiedNs = *modified;
    look.changedNs = *changed;
    return look;
}

bool predecodeAudio(const std::filesystem::path& file, PredecodedMediaStore& store) noexcept {
    if (file.empty()) return false;
    try {
        std::string key = predecodeKey(file);
        media::WavDecodeResult result;
        {
            const Turn turn;
            result = decodeForProject(file);
        }
        const bool ok = result.ok;
        store.add(Predecoded{std::move(key), std::move(result)});
        return ok;
    } catch (...) {
        return false;
    }
}

std::optional<media::DecodedWav> decodeMedia(const std::filesystem::path& file, std::string& error,
                                                PredecodedMediaStore& store) {
    // The decoders take their own look at the file.
    return decodeMediaUnder(file, PredecodeStamp{predecodeKey(file), true}, error, store, {});
}

std::optional<media::DecodedWav> decodeMedia(const std::filesystem::path& file, std::string& error,
                                                const std::filesystem::path& mediaCache, PredecodedMediaStore& store) {
    return decodeMediaUnder(file, predecodeStamp(file), error, store, mediaCache);
}

std::vector<MediaDecode> decodeMediaFiles(std::span<const std::filesystem::path> files,
                                          PredecodedMediaStore& store) {
    std::vector<PredecodeStamp> stamps;
    stamps.reserve(files.size());
    for (const std::filesystem::path& file : files) {
        try {
            stamps.push_back(predecodeStamp(file));
        } catch (const std::exception&) {
            stamps.push_back({});  // no room for the key: undecoded
        }
    }
    return decodeMediaFiles(files, stamps, store);
}

std::vector<MediaDecode> decodeMediaFiles(std::span<const std::filesystem::path> files,
                                          std::span<const PredecodeStamp> stamps, PredecodedMediaStore& store,
                                          const std::filesystem::path& mediaCache) {
    std::vector<MediaDecode> results(files.size());
    // One file's failure, even running out of memory on it, makes that file undecoded and
    // ends nothing else.
    const auto decode = [&](std::size_t i) {
        if (i >= stamps.size() || stamps[i].key.empty()) return;  // no key: undecoded
        try {
            results[i].wav = decodeMediaUnder(files[i], stamps[i], results[i].error, store, mediaCache);
        } catch (const std::exception&) {
            results[i].wav.reset();
        }
    };
    // What is no regular file (missing, a folder, a device) is refused before anything is
    // read, so it fails here at once: a song opened without its media starts no thread for it.
    std::vector<std::size_t> readable;
    readable.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i < stamps.size() && stamps[i].regularFile)
            readable.push_back(i);
        else
            decode(i);
    }
    forEachFile(readable.size(), [&](std::size_t j) { decode(readable[j]); });
    return results;
}

std::size_t predecodeAudioFiles(std::span<const std::filesystem::path> files, PredecodedMediaStore& store) noexcept {
    std::atomic<std::size_t> decoded{0};
    try {
        forEachFile(files.size(), [&](std::size_t i) {
            if (predecodeAudio(files[i], store)) decoded.fetch_add(1, std::memory_order_relaxed);
        });
    } catch (...) {
        // predecodeAudio does not throw; a thread that could not be made left its files to the others
    }
    return decoded.load();
}

} // namespace quorl::media
