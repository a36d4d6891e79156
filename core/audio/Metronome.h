#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/audio/ClickGrid.h"
#include "core/realtime/RenderWake.h"

namespace quorl::transport {
class TransportRuntime;
}

namespace quorl::audio {

// Schedules and synthesises the click: one per beat while the transport plays and the
// metronome is on, and the count-in clicks whether it is on or not. The beat positions
// come from the click grid of the block's render plan, which the plan keeps alive.
class Metronome {
public:
    static constexpr std::uint32_t kMaxClicks = 16;

    struct Click {
        std::uint32_t offset = 0;  // frame in the block
        std::uint8_t accent = 0;
    };

    Metronome() = default;
    Metronome(const Metronome&) = delete;
    Metronome& operator=(const Metronome&) = delete;

    // [control-thread] Switches the beat clicks (release: the audio thread reads it with acquire).
    void setEnabled(bool enabled) noexcept {
        enabled_.store(enabled ? 1u : 0u, std::memory_order_release);
        realtime::RenderWake::poke();
    }
    // [control-thread] Level 0..1; out-of-range values are clamped, a non-number is ignored.
    void setLevel(float level) noexcept;
    // [any-thread] The switch and the level as last set.
    bool enabled() const noexcept { return enabled_.load(std::memory_order_acquire) != 0; }
    float level() const noexcept { return level_.load(std::memory_order_acquire); }

    // [audio-thread] Block start, before the transport applies its commands: clears the
    // scheduled clicks and plays `grid`, the grid of the block's render plan (null: no grid),
    // from now on. The grid played so far must still be readable. When both the old and the
    // new grid hold segments, a playing position keeps its musical position under the new
    // tempo map, and a loop keeps its musical start (its end too, but never closer than 8192
    // frames to the start); a change counts as a discontinuity of the transport.
    void beginBlock(transport::TransportRuntime& transport, const ClickGrid* grid) noexcept;

    // [audio-thread] Adds the beats in [start, start + frames) at offset + (beat - start).
    void schedule(std::uint64_t start, std::uint32_t frames, std::uint32_t offset) noexcept;
    // [audio-thread] Adds this block's count-in clicks; `elapsed` count-in frames were
    // played before, the count-in fills the first `frames` of the block, `position` is
    // the play position whose beat length counts in.
    void scheduleCountIn(std::uint64_t elapsed, std::uint32_t frames, std::uint64_t position) noexcept;
    // [audio-thread] Adds the click voice into both outputs; nothing when one is null.
    void render(float* left, float* right, std::uint32_t frames, double sampleRate) noexcept;

    // [audio-thread] The grid in use this block, or null.
    const ClickGrid* activeGrid() const noexcept { return grid_; }
    std::uint32_t clickCount() const noexcept { return clickCount_; }
    const Click& click(std::uint32_t i) const noexcept { return clicks_[i]; }

private:
    bool hasGrid() const noexcept;
    void add(std::uint32_t offset, double beat) noexcept;

    std::atomic<std::uint32_t> enabled_{0};
    std::atomic<float> level_{0.5f};
    const ClickGrid* grid_ = nullptr;  // audio thread: the render plan's

    std::array<Click, kMaxClicks> clicks_{};
    std::uint32_t clickCount_ = 0;

    // The voice lasts across blocks until its click length runs out.
    double frequencyHz_ = 0.0;
    float amplitude_ = 0.0f;
    double phase_ = 0.0;
    std::uint32_t remaining_ = 0;
};

} // namespace quorl::audio
