#pragma once

#include "remotelink/wire/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorl::remotelink {

// What the studio reports back on a performance channel; one byte on the wire.
enum class PerformanceStatus : std::uint8_t { ok = 0, noInstrument = 1, readOnly = 2, busy = 3, otherTrack = 4 };

// The status of a wire byte; nothing for 5 to 255.
std::optional<PerformanceStatus> performanceStatus(std::uint8_t byte);

// The cases of a performance frame, outside the frame so they are complete types where the
// variant needs them.
namespace performance {

struct Note {
    std::uint64_t stamp = 0;
    std::uint8_t channel = 0;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0;
    bool on = false;
    bool operator==(const Note&) const = default;
};
struct Controller {
    std::uint64_t stamp = 0;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    std::uint16_t number = 0;
    std::uint16_t value = 0;
    bool operator==(const Controller&) const = default;
};
// The track the companion wants to play; empty withdraws the wish. Compared by canonical
// equivalence.
struct Target {
    std::string track;
    bool operator==(const Target& other) const;
};
struct Ping {
    std::uint64_t time = 0;
    bool operator==(const Ping&) const = default;
};
struct Pong {
    std::uint64_t sent = 0;
    std::uint64_t studio = 0;
    bool operator==(const Pong&) const = default;
};
struct Timing {
    bool steady = false;
    std::uint16_t delayMs = 0;
    bool operator==(const Timing&) const = default;
};
struct Status {
    PerformanceStatus status = PerformanceStatus::ok;
    bool operator==(const Status&) const = default;
};
struct Heartbeat {
    bool operator==(const Heartbeat&) const = default;
};
struct Panic {
    bool operator==(const Panic&) const = default;
};

} // namespace performance

// One binary frame of the performance channel: a kind byte, a length byte and that many bytes of
// little-endian payload. Times are nanoseconds of the monotonic clock.
struct PerformanceFrame {
    using Note = performance::Note;
    using Controller = performance::Controller;
    using Target = performance::Target;
    using Ping = performance::Ping;
    using Pong = performance::Pong;
    using Timing = performance::Timing;
    using Status = performance::Status;
    using Heartbeat = performance::Heartbeat;
    using Panic = performance::Panic;

    using Value = std::variant<Note, Controller, Target, Ping, Pong, Timing, Status, Heartbeat, Panic>;
    Value value;

    // Controller numbers past MIDI's control changes.
    static constexpr std::uint16_t pitchBend = 128;
    static constexpr std::uint16_t channelPressure = 129;
    static constexpr std::uint16_t keyPressure = 130;

    // The longest target payload; a longer text is cut after this many bytes.
    static constexpr std::size_t maximumTarget = 200;

    Bytes encoded() const;
    // Appends the wire form to `out`, for senders that batch frames.
    void encode(Bytes& out) const;

    // Takes every complete frame off the front of `buffer` and returns those it understood, in
    // order; an incomplete frame stays. A frame of an unknown kind or with a payload too short for
    // its kind costs exactly its declared length.
    static std::vector<PerformanceFrame> decode(Bytes& buffer);

    bool operator==(const PerformanceFrame&) const = default;
};

} // namespace quorl::remotelink
