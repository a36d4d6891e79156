#pragma once

// The ID3v2.4 tag of one exported file: in front of an MP3, and without padding in the
// "id3 " chunk of a WAV and the "ID3 " chunk of an AIFF.

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tags/FileTags.h"

namespace quorl::tags {

// The largest size that the four synchsafe bytes of a frame or tag size can hold.
inline constexpr std::uint64_t kMaxSynchsafe = (std::uint64_t{1} << 28) - 1;

// Appends the low 28 bits of `value` as four bytes of 7 bits, most significant first.
void appendSynchsafe(std::string& bytes, std::uint64_t value);

// The encoded frames of one tag. A frame whose payload would not fit in 28 bits is not
// written and marks the whole set as too large, as does a set that outgrows 28 bits:
// such a tag cannot be written correctly at all.
class Frames {
public:
    void add(std::string_view id, std::string_view payload);
    // Payload: the encoding byte 3 (UTF-8), then the text without a terminator.
    void text(std::string_view id, std::string_view text);
    // A "TXXX" frame: 3, the description, one zero byte, the value.
    void userText(std::string_view description, std::string_view value);
    // True when a "TXXX" frame with this description was written or reserved.
    bool hasDescription(std::string_view description) const;
    void reserveDescription(std::string_view description);
    // Marks the set too large without writing (for frames measured before they are built).
    bool admit(std::uint64_t payloadSize);

    const std::string& bytes() const { return bytes_; }
    bool tooLarge() const { return tooLarge_; }

private:
    std::string bytes_;
    std::set<std::string, std::less<>> descriptions_;
    bool tooLarge_ = false;
};

// The values in order with `separator` between neighbours.
std::string joined(std::span<const std::string> values, std::string_view separator);

// "3/12", "3", or "" when the number field has no first value.
std::string position(const FieldMap& fields, std::string_view numberKey, std::string_view totalKey);

// The ReplayGain track gain against the -18 LUFS reference: "-4.00 dB" for -14 LUFS.
std::string replayGain(const Loudness& loudness);
// The linear true peak with six decimals: "0.891251" for -1 dB.
std::string replayPeak(const Loudness& loudness);
// "-18.00 LUFS".
std::string replayReference();
// True when both loudness figures are finite numbers; other figures write no ReplayGain.
bool measured(const Loudness& loudness);

// [any-thread] The whole tag: header, frames and `padding` zero bytes. `fits` is set
// false when a frame or the tag does not fit the 28-bit sizes; the bytes are then not
// a usable tag.
std::string id3Tag(const FileTags& tags, std::span<const Picture> pictures, std::size_t padding, bool& fits);
std::string id3Tag(const FileTags& tags, std::span<const Picture> pictures, std::size_t padding);

} // namespace quorl::tags
