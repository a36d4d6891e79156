/*
 * Writes and reads the binary frames of the performance channel. Encoding appends a two-byte
 * header and the fields to a caller's buffer, then fills in the header once the payload's size is
 * known. Decoding walks a receive buffer frame by frame, hands each payload to a bounds-checked
 * reader and erases what it consumed, so the same buffer can be passed again after more bytes
 * arrive. Writer and reader must keep the same field order and widths. Range limits on channels,
 * pitches and the like are applied when reading; the writer puts the fields down as they are.
 */
#include "remotelink/messages/PerformanceFrame.h"

#include "remotelink/messages/CanonicalText.h"

#include <algorithm>

namespace quorl::remotelink {

namespace performance_frame_detail {

// These numbers are the wire format and don't follow the order of the variant's alternatives: Pong
// is fifth there but 8 here. Never derive the kind from value.index().
enum Kind : std::uint8_t {
    kindNote = 1,
    kindController = 2,
    kindTarget = 3,
    kindPing = 4,
    kindHeartbeat = 5,
    kindTiming = 6,
    kindPanic = 7,
    kindPong = 8,
    kindStatus = 9,
};

void put8(Bytes& out, std::uint8_t value) { out.push_back(value); }
// Low byte first: 300 is 0x012C and goes out as 2C 01.
void put16(Bytes& out, std::uint16_t value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}
void put64(Bytes& out, std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) out.push_back(std::uint8_t(value >> shift));
}

// Reads fields one after another; any field past the end marks the whole payload unreadable.
class PayloadReader {
public:
    // Borrows the bytes, which must outlive the reader.
    PayloadReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t u8() {
        if (!has(1)) return 0;
        return data_[at_++];
    }
    std::uint16_t u16() {
        if (!has(2)) return 0;
        const std::uint16_t value = std::uint16_t(data_[at_] | (data_[at_ + 1] << 8));
        at_ += 2;
        return value;
    }
    std::uint64_t u64() {
        if (!has(8)) return 0;
        std::uint64_t value = 0;
        // Starts at the highest byte and shifts it up, so the byte at at_ ends lowest, the reverse
        // of put64.
        for (int i = 7; i >= 0; --i) value = (value << 8) | data_[at_ + std::size_t(i)];
        at_ += 8;
        return value;
    }
    bool ok() const { return ok_; }

private:
    // at_ advances only after this succeeds, so it never passes size_ and the subtraction cannot
    // wrap. Failure sticks: once a field is missing, later reads return 0 too, and callers can
    // read all fields and test ok() once.
    bool has(std::size_t count) {
        if (!ok_ || size_ - at_ < count) {
            ok_ = false;
            return false;
        }
        return true;
    }
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

std::uint8_t clamp127(std::uint8_t value) { return std::min<std::uint8_t>(value, 127); }

// Bytes left over after the known fields are ignored, so a longer payload of a known kind still
// decodes.
std::optional<PerformanceFrame> readPayload(std::uint8_t kind, const std::uint8_t* data, std::size_t size) {
    PayloadReader in(data, size);
    PerformanceFrame frame;
    switch (kind) {
    case kindNote: {
        PerformanceFrame::Note note;
        note.stamp = in.u64();
        // The channel is masked while pitch and velocity are clamped: channel 17 becomes 1, pitch
        // 200 becomes 127.
        note.channel = in.u8() & 0x0F;
        note.pitch = clamp127(in.u8());
        note.velocity = clamp127(in.u8());
        note.on = in.u8() != 0;
        frame.value = note;
        break;
    }
    case kindController: {
        PerformanceFrame::Controller controller;
        controller.stamp = in.u64();
        controller.channel = in.u8() & 0x0F;
        controller.key = clamp127(in.u8());
        controller.number = in.u16();
        controller.value = in.u16();
        frame.value = controller;
        break;
    }
    case kindTarget:
        // The whole payload is the text, so its length is the frame's length. A character cut in
        // two by encode's byte limit turns into U+FFFD here.
        frame.value = PerformanceFrame::Target{validUtf8(std::string_view(reinterpret_cast<const char*>(data), size))};
        break;
    case kindPing:
        frame.value = PerformanceFrame::Ping{in.u64()};
        break;
    case kindHeartbeat:
        frame.value = PerformanceFrame::Heartbeat{};
        break;
    case kindTiming: {
        PerformanceFrame::Timing timing;
        timing.steady = in.u8() != 0;
        timing.delayMs = in.u16();
        frame.value = timing;
        break;
    }
    case kindPanic:
        frame.value = PerformanceFrame::Panic{};
        break;
    case kindPong: {
        PerformanceFrame::Pong pong;
        pong.sent = in.u64();
        pong.studio = in.u64();
        frame.value = pong;
        break;
    }
    case kindStatus: {
        const std::uint8_t byte = in.u8();
        const auto status = performanceStatus(byte);
        // A missing byte reads as 0, which is also the value of PerformanceStatus::ok; ok() tells
        // the two apart.
        if (!in.ok() || !status) return std::nullopt;
        frame.value = PerformanceFrame::Status{*status};
        break;
    }
    default:
        return std::nullopt;
    }
    if (!in.ok()) return std::nullopt;
    return frame;
}

} // namespace performance_frame_detail

std::optional<PerformanceStatus> performanceStatus(std::uint8_t byte) {
    // 4 is the last enumerator, so the bound must grow with the enum.
    if (byte > 4) return std::nullopt;
    return PerformanceStatus(byte);
}

// PerformanceFrame's defaulted equality reaches this through the variant, so two frames can be
// equal while their encoded bytes differ.
bool performance::Target::operator==(const Target& other) const { return canonicallyEqual(track, other.track); }

void PerformanceFrame::encode(Bytes& out) const {
    using namespace performance_frame_detail;
    // An index and not a pointer: `out` may already hold earlier frames, and appending may move
    // its storage.
    const std::size_t header = out.size();
    out.push_back(0);
    out.push_back(0);
    std::uint8_t kind = 0;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Note>) {
                kind = kindNote;
                put64(out, v.stamp);
                put8(out, v.channel);
                put8(out, v.pitch);
                put8(out, v.velocity);
                put8(out, v.on ? 1 : 0);
            } else if constexpr (std::is_same_v<T, Controller>) {
                kind = kindController;
                put64(out, v.stamp);
                put8(out, v.channel);
                put8(out, v.key);
                put16(out, v.number);
                put16(out, v.value);
            } else if constexpr (std::is_same_v<T, Target>) {
                kind = kindTarget;
                // The cap also keeps the size within the one length byte: a 250-byte track is sent
                // as its first 200 bytes.
                const std::size_t size = std::min(v.track.size(), maximumTarget);
                out.insert(out.end(), v.track.begin(), v.track.begin() + std::ptrdiff_t(size));
            } else if constexpr (std::is_same_v<T, Ping>) {
                kind = kindPing;
                put64(out, v.time);
            } else if constexpr (std::is_same_v<T, Pong>) {
                kind = kindPong;
                put64(out, v.sent);
                put64(out, v.studio);
            } else if constexpr (std::is_same_v<T, Timing>) {
                kind = kindTiming;
                put8(out, v.steady ? 1 : 0);
                put16(out, v.delayMs);
            } else if constexpr (std::is_same_v<T, Status>) {
                kind = kindStatus;
                put8(out, std::uint8_t(v.status));
            } else if constexpr (std::is_same_v<T, Heartbeat>) {
                kind = kindHeartbeat;
            } else {
                // The last branch takes whatever is not named above, today just Panic. A new
                // alternative needs its own branch or it goes out as a panic.
                kind = kindPanic;
            }
        },
        value);
    out[header] = kind;
    // Counts what was appended after the header: a note has 8 + 4 bytes, so the length is 12 and
    // the frame 14.
    out[header + 1] = std::uint8_t(out.size() - header - 2);
}

Bytes PerformanceFrame::encoded() const {
    Bytes out;
    // Enough for a controller frame, 2 + 14 bytes; a pong takes 18 and lets the buffer grow.
    out.reserve(16);
    encode(out);
    return out;
}

std::vector<PerformanceFrame> PerformanceFrame::decode(Bytes& buffer) {
    std::vector<PerformanceFrame> frames;
    std::size_t at = 0;
    const std::size_t size = buffer.size();
    while (size - at >= 2) {
        const std::uint8_t kind = buffer[at];
        const std::size_t length = buffer[at + 1];
        // With 01 0C and five payload bytes in the buffer, 5 < 12 ends the loop and all seven
        // bytes stay for the next call.
        if (size - at - 2 < length) break;
        if (auto frame = performance_frame_detail::readPayload(kind, buffer.data() + at + 2, length))
            frames.push_back(std::move(*frame));
        // Advances for unreadable frames as well, which keeps the next header aligned.
        at += 2 + length;
    }
    // One compaction per call: the consumed prefix goes at once, never frame by frame.
    if (at > 0) buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(at));
    return frames;
}

} // namespace quorl::remotelink
