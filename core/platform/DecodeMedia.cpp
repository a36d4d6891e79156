#include "core/platform/DecodeMedia.h"

#include "core/platform/DecodeAudioFile.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace quorl::platform {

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
adapters::WavDecodeResult decodeForProject(const std::filesystem::path& file) {
    return decodeAudioFile(file, kMediaRateHz, kMediaFramesPerPoint);
}

} // namespace

unsigned decodeConcurrency() noexcept { return std::max(1u, std::thread::hardware_concurrency()); }

std::string predecodeKey(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) absolute = file;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    const auto written = std::filesystem::last_write_time(file, ec);
    const std::int64_t nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();

    std::string key = absolute.native();
    key.push_back('\x1F');
    appendNumber(key, size);
    key.push_back('\x1F');
    appendNumber(key, nanoseconds);
    return key;
}

bool predecodeAudio(const std::filesystem::path& file, PredecodedMediaStore& store) noexcept {
    if (file.empty()) return false;
    try {
        std::string key = predecodeKey(file);
        adapters::WavDecodeResult result;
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

std::optional<adapters::DecodedWav> decodeMedia(const std::filesystem::path& file, std::string& error,
                                                PredecodedMediaStore& store) {
    std::optional<adapters::WavDecodeResult> waiting = store.take(predecodeKey(file));
    adapters::WavDecodeResult result;
    if (waiting) {
        result = std::move(*waiting);
    } else {
        const Turn turn;
        result = decodeForProject(file);
    }
    if (!result.ok) {
        error = std::move(result.message);
        return std::nullopt;
    }
    return std::move(result.wav);
}

std::vector<MediaDecode> decodeMediaFiles(std::span<const std::filesystem::path> files,
                                          PredecodedMediaStore& store) {
    std::vector<MediaDecode> results(files.size());
    forEachFile(files.size(), [&](std::size_t i) {
        // One file's failure, even running out of memory on it, makes that file undecoded and
        // ends nothing else.
        try {
            results[i].wav = decodeMedia(files[i], results[i].error, store);
        } catch (const std::exception&) {
            results[i].wav.reset();
        }
    });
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

} // namespace quorl::platform
