#include "core/audio/Metronome.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/transport/TransportRuntime.h"
#include "core/realtime/RenderWake.h"

namespace quorl::audio {

namespace {

// Beats shorter than a frame cannot be clicked; skipping such a segment also keeps the
// audio thread's scheduling loop bounded whatever the grid holds.
bool usable(const ClickGrid::Segment& seg) noexcept {
    return std::isfinite(seg.framesPerBeat) && seg.framesPerBeat >= 1.0 && std::isfinite(seg.startFrame) &&
           std::isfinite(seg.beat);
}

std::uint64_t remap(const ClickGrid& from, const ClickGrid& to, std::uint64_t frame) noexcept {
    const double mapped = std::round(sampleAtQuarter(to, quarterAt(from, static_cast<double>(frame))));
    if (!(mapped > 0.0)) return 0;  // negative results and non-numbers give 0
    if (mapped >= 18446744073709549568.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(mapped);
}

} // namespace

void Metronome::setLevel(float level) noexcept {
    if (!std::isfinite(level)) return;
    level_.store(std::clamp(level, 0.0f, 1.0f), std::memory_order_release);
    realtime::RenderWake::poke();
}

bool Metronome::hasGrid() const noexcept {
    const ClickGrid* grid = activeGrid();
    return grid != nullptr && !grid->segments.empty();
}

void Metronome::add(std::uint32_t offset, double beat) noexcept {
    if (clickCount_ >= kMaxClicks) return;
    const ClickGrid* grid = activeGrid();
    const auto m = std::llround(beat);
    const bool accent = grid->beatsPerBar == 0 ? m == 0 : m % static_cast<long long>(grid->beatsPerBar) == 0;
    clicks_[clickCount_++] = Click{offset, static_cast<std::uint8_t>(accent ? 1 : 0)};
}

namespace {

// Keeps a playing position at its musical position, and a loop at its musical start, when
// the tempo map changes from `previous` to `next`.
void followGrid(transport::TransportRuntime& transport, const ClickGrid* previous, const ClickGrid* next) noexcept {
    if (previous == nullptr || next == nullptr || previous->segments.empty() || next->segments.empty()) return;
    std::uint64_t position = transport.position();
    std::uint64_t loopStart = transport.loopStart();
    std::uint64_t loopEnd = transport.loopEnd();
    if (transport.playing()) position = remap(*previous, *next, position);
    if (loopStart < loopEnd) {
        const std::uint64_t start = remap(*previous, *next, loopStart);
        const std::uint64_t end = remap(*previous, *next, loopEnd);
        const std::uint64_t minEnd = start > UINT64_MAX - transport::TransportRuntime::kMinLoopFrames
                                         ? UINT64_MAX
                                         : start + transport::TransportRuntime::kMinLoopFrames;
        loopStart = start;
        loopEnd = std::max(end, minEnd);
    }
    if (position != transport.position() || loopStart != transport.loopStart()) {
        transport.relocate(position, loopStart, loopEnd);
    }
}

} // namespace

void Metronome::beginBlock(transport::TransportRuntime& transport, const ClickGrid* grid) noexcept {
    clickCount_ = 0;
    const ClickGrid* previous = grid_;
    grid_ = grid;
    if (grid != previous) followGrid(transport, previous, grid);
}

void Metronome::schedule(std::uint64_t start, std::uint32_t frames, std::uint32_t offset) noexcept {
    if (!enabled() || !hasGrid() || frames == 0) return;
    const auto& segments = activeGrid()->segments;
    const double blockStart = static_cast<double>(start);
    const double blockEnd = blockStart + frames;
    for (std::size_t i = 0; i < segments.size() && clickCount_ < kMaxClicks; ++i) {
        const ClickGrid::Segment& seg = segments[i];
        if (!usable(seg)) continue;
        const double spanEnd = i + 1 < segments.size() ? segments[i + 1].startFrame : blockEnd;
        if (spanEnd <= blockStart || seg.startFrame >= blockEnd) continue;
        // A beat sounds at its rounded frame, so one lying up to half a frame before the block
        // start belongs to this block: the first candidate starts half a frame early, and the
        // o >= start test below drops a candidate that rounds into the previous block.
        double m = std::ceil(seg.beat +
                             (std::max(blockStart, seg.startFrame) - seg.startFrame - 0.5) / seg.framesPerBeat - 1e-9);
        for (;;) {
            const double o = std::round((m - seg.beat) * seg.framesPerBeat + seg.startFrame);
            if (!(o < spanEnd && o < blockEnd) || clickCount_ >= kMaxClicks) break;
            if (o >= blockStart) add(offset + static_cast<std::uint32_t>(o - blockStart), m);
            m += 1.0;
        }
    }
}

void Metronome::scheduleCountIn(std::uint64_t elapsed, std::uint32_t frames, std::uint64_t position) noexcept {
    if (frames == 0 || !hasGrid()) return;
    const ClickGrid::Segment& seg = segmentAtFrame(*activeGrid(), static_cast<double>(position));
    if (!usable(seg)) return;
    const double beat = seg.framesPerBeat;
    const double e = static_cast<double>(elapsed);
    const double end = e + frames;
    // Half a frame early for the same reason as in schedule(); never before the first beat.
    for (double f = std::max(0.0, std::ceil((e - 0.5) / beat - 1e-9)); clickCount_ < kMaxClicks; f += 1.0) {
        const double g = std::round(beat * f);
        if (g >= end) break;
        if (g >= e) add(static_cast<std::uint32_t>(g - e), f);
    }
}

void Metronome::render(float* left, float* right, std::uint32_t frames, double sampleRate) noexcept {
    if (left == nullptr || right == nullptr || !(sampleRate > 0.0) || !std::isfinite(sampleRate)) return;
    if (clickCount_ == 0 && remaining_ == 0) return;  // no click starts or sounds in the block
    const float level = this->level();
    const float decay = static_cast<float>(std::exp(-1.0 / (sampleRate * 0.012)));  // 12 ms time constant
    const auto clickLength = static_cast<std::uint32_t>(sampleRate * 0.06);        // 2880 frames at 48000
    const double twoPiOverRate = 2.0 * std::numbers::pi / sampleRate;
    std::array<bool, kMaxClicks> started{};
    for (std::uint32_t j = 0; j < frames; ++j) {
        for (std::uint32_t c = 0; c < clickCount_; ++c) {
            if (started[c] || clicks_[c].offset > j) continue;
            // In list order, so a later click restarts the voice.
            started[c] = true;
            const bool accent = clicks_[c].accent != 0;
            frequencyHz_ = accent ? 1760.0 : 1320.0;
            amplitude_ = (accent ? 1.0f : 0.62f) * level;
            phase_ = 0.0;
            remaining_ = clickLength;
        }
        if (remaining_ > 0) {
            const float s = amplitude_ * static_cast<float>(std::sin(phase_));
            left[j] += s;
            right[j] += s;
            phase_ += twoPiOverRate * frequencyHz_;
            amplitude_ *= decay;
            --remaining_;
        }
    }
}

} // namespace quorl::audio
