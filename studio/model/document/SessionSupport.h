#pragma once

// Small text and frame helpers that several of the session's sources share. Not for use outside
// the session's sources.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quorl::studio::support {

// Names longer than this many bytes are refused by the file system (the extension included).
inline constexpr std::size_t longestFileName = 255;

// The file name of `path` without its extension.
inline std::string stem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// The longest start of `text` of at most `bytes` bytes that ends on a UTF-8 character boundary.
inline std::string cutToBytes(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The nearest whole frame; a frame that is not finite becomes 0.
inline std::int64_t roundFrame(double frame) {
    if (!std::isfinite(frame)) return 0;
    return static_cast<std::int64_t>(std::llround(frame));
}

} // namespace quorl::studio::support
