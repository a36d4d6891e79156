#include "core/platform/DecodeMedia.h"

#include "core/platform/DecodeAudioFile.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

namespace quorl::platform {

namespace {

template <typename Number>
void appendNumber(std::string& out, Number value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

} // namespace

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
        adapters::WavDecodeResult result = decodeAudioFile(file, kMediaRateHz, kMediaFramesPerPoint);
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
    adapters::WavDecodeResult result =
        waiting ? std::move(*waiting) : decodeAudioFile(file, kMediaRateHz, kMediaFramesPerPoint);
    if (!result.ok) {
        error = std::move(result.message);
        return std::nullopt;
    }
    return std::move(result.wav);
}

} // namespace quorl::platform
