// The arpeggiator's block step: held keys in, the pattern's notes out at their exact frames,
// on the song's grid while the transport plays and on a free 120 BPM clock otherwise.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/stock/mavil/Choices.h"
#include "core/stock/mavil/Mavil.h"
#include "core/stock/mavil/Rows.h"

namespace quorl::stock {

namespace arpstep {

using instrument::MidiEvent;

inline constexpr std::uint32_t kMode = 105;
inline constexpr std::uint32_t kRate = 106;
inline constexpr std::uint32_t kOctaves = 107;
inline constexpr std::uint32_t kGate = 108;
inline constexpr std::uint32_t kSwing = 109;
inline constexpr std::uint32_t kLatch = 110;
inline constexpr double kSlack = 1e-9;  // quarter notes

MidiEvent noteEvent(std::uint8_t kind, std::uint32_t frame, std::uint8_t note, std::uint8_t velocity) noexcept {
    MidiEvent event;
    event.frame = frame;
    event.kind = kind;
    event.channel = 0;
    event.data1 = note;
    event.data2 = velocity;
    event.value = 0.0f;
    return event;
}

// Bottom-up merge sort by frame, stable, ping-ponging between the list and the scratch.
void sortByFrame(MidiEvent* events, MidiEvent* scratch, std::size_t count) noexcept {
    // Most blocks arrive in order with no step inside: nothing to move.
    if (std::is_sorted(events, events + count, [](const MidiEvent& x, const MidiEvent& y) { return x.frame < y.frame; }))
        return;
    MidiEvent* from = events;
    MidiEvent* to = scratch;
    for (std::size_t width = 1; width < count; width *= 2) {
        for (std::size_t lo = 0; lo < count; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, count);
            const std::size_t hi = std::min(lo + 2 * width, count);
            std::size_t a = lo, b = mid, k = lo;
            while (a < mid && b < hi) to[k++] = from[b].frame < from[a].frame ? from[b++] : from[a++];
            while (a < mid) to[k++] = from[a++];
            while (b < hi) to[k++] = from[b++];
        }
        std::swap(from, to);
    }
    if (from != events) std::copy_n(from, count, events);
}

} // namespace arpstep

void Mavil::arpeggiate(std::span<const instrument::MidiEvent> events, std::uint32_t frames) noexcept {
    using arpstep::MidiEvent;
    mavil::ArpState& a = arp_;
    eventList_.clear();
    const bool latch = at(arpstep::kLatch) >= 0.5;

    // 1. Held keys. A note-off for a key the arpeggiator never took (pressed before it was
    // switched on) goes on to the engine, so that key's voice ends.
    for (const MidiEvent& event : events) {
        const bool noteOff = event.kind == MidiEvent::kNoteOff || (event.kind == MidiEvent::kNoteOn && event.data2 == 0);
        if (noteOff) {
            const auto end = a.heldNotes.begin() + a.heldCount;
            const auto found = std::find(a.heldNotes.begin(), end, event.data1);
            if (found == end) {
                eventList_.add(event);
            } else if (latch) {
                a.latchPending = 1;
            } else {
                const auto i = found - a.heldNotes.begin();
                std::move(found + 1, end, found);
                std::move(a.heldVelocities.begin() + i + 1, a.heldVelocities.begin() + a.heldCount,
                          a.heldVelocities.begin() + i);
                --a.heldCount;
            }
        } else if (event.kind == MidiEvent::kNoteOn) {
            if (latch && a.latchPending != 0) {
                a.heldCount = 0;
                a.latchPending = 0;
            }
            if (a.heldCount < mavil::ArpState::kHeld) {
                a.heldNotes[static_cast<std::size_t>(a.heldCount)] = event.data1;
                a.heldVelocities[static_cast<std::size_t>(a.heldCount)] = event.data2;
                ++a.heldCount;
            }
            if (a.running == 0) {
                a.running = 1;
                a.lastStep = -1;
                a.freePhase = 0.0;
            }
        } else {
            eventList_.add(event);
        }
    }
    if (a.heldCount == 0) a.running = 0;

    // 2. Clock, in quarter notes.
    const instrument::PluginTransport* clock = transport;
    const double perFrame = clock != nullptr && clock->tempo > 0.0 ? clock->tempo / 60.0 / mavil::kRate : 1.0 / 24000.0;
    const bool locked = clock != nullptr && clock->playing == 1;
    const double start = locked ? clock->position : a.freePhase;

    const auto endSounding = [&](std::uint32_t frame) {
        for (std::int32_t i = 0; i < a.soundingCount; ++i)
            eventList_.add(arpstep::noteEvent(MidiEvent::kNoteOff, frame, a.soundingNotes[static_cast<std::size_t>(i)], 0));
        a.soundingCount = 0;
    };

    // 3. Nothing held: what still sounds ends now.
    if (a.running == 0 && a.soundingCount > 0) endSounding(0);

    const auto rate = static_cast<std::size_t>(std::clamp(at(arpstep::kRate), 0.0, 8.0));
    const double length = mavil::arpQuarters[rate];
    const int mode = static_cast<int>(at(arpstep::kMode));
    const auto octaves = static_cast<std::int32_t>(at(arpstep::kOctaves));
    const double gate = at(arpstep::kGate) / 100.0;
    const double swing = at(arpstep::kSwing) / 100.0 * 0.5;

    // 4. Steps, frame by frame.
    for (std::uint32_t j = 0; j < frames && a.running != 0; ++j) {
        // The free phase is summed block by block and a song position arrives rounded: a few
        // ulps short of a step boundary would put the step a frame late, so time is read a
        // hundred-thousandth of a frame ahead.
        const double t = start + static_cast<double>(j) * perFrame + arpstep::kSlack;
        if (a.noteOffTime >= 0.0 && t >= a.noteOffTime) {
            endSounding(j);
            a.noteOffTime = -1.0;
        }
        const auto step = static_cast<std::int32_t>(std::floor(t / length));
        const double delay = step > 0 && step % 2 == 1 ? length * swing : 0.0;
        if (step == a.lastStep || t - static_cast<double>(step) * length < delay) {
            // Nothing can happen before the next step boundary, the swung start of this step
            // or the note-off time: skip to a frame just short of the earliest, then go on
            // frame by frame, so every event keeps the frame a frame-by-frame scan gives it.
            double next = step == a.lastStep ? static_cast<double>(step + 1) * length
                                             : static_cast<double>(step) * length + delay;
            if (a.noteOffTime >= 0.0) next = std::min(next, a.noteOffTime);
            const double ahead = std::floor((next - start - arpstep::kSlack) / perFrame) - 1.0;
            if (ahead > static_cast<double>(j)) j = static_cast<std::uint32_t>(std::min(ahead, static_cast<double>(frames)));
            continue;
        }
        a.lastStep = step;
        endSounding(j);

        std::array<std::uint8_t, mavil::ArpState::kHeld> ordered{};
        const auto held = static_cast<std::size_t>(a.heldCount);
        std::copy_n(a.heldNotes.begin(), held, ordered.begin());
        if (mode != 5) std::sort(ordered.begin(), ordered.begin() + static_cast<std::ptrdiff_t>(held));
        const std::int32_t total = a.heldCount * octaves;
        if (total <= 0) break;

        const auto play = [&](std::int32_t i) {
            const std::int32_t note =
                std::min(127, ordered[static_cast<std::size_t>(i % a.heldCount)] + 12 * (i / a.heldCount));
            const auto key = static_cast<std::uint8_t>(note);
            std::uint8_t velocity = 100;
            for (std::size_t h = 0; h < held; ++h) {
                if (a.heldNotes[h] == key) {
                    velocity = a.heldVelocities[h];
                    break;
                }
            }
            eventList_.add(arpstep::noteEvent(MidiEvent::kNoteOn, j, key, velocity));
            if (a.soundingCount < mavil::ArpState::kSounding) a.soundingNotes[static_cast<std::size_t>(a.soundingCount++)] = key;
        };

        if (mode == 6) {
            for (std::int32_t i = 0; i < total; ++i) play(i);
        } else {
            const std::int32_t span = std::max(2 * total, 3) - 2;
            const std::int32_t bounce = total < 2 ? 0 : step % span;
            const std::int32_t upDown = bounce < total ? bounce : span - bounce;
            std::int32_t index = 0;
            switch (mode) {
            case 1: index = total - 1 - step % total; break;
            case 2: index = upDown; break;
            case 3: index = total - 1 - upDown; break;
            case 4: {
                std::uint32_t x = a.arpRandom;
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                a.arpRandom = x;
                index = static_cast<std::int32_t>(x % static_cast<std::uint32_t>(total));
                break;
            }
            default: index = step % total; break;
            }
            play(std::clamp(index, 0, total - 1));
        }
        a.noteOffTime = static_cast<double>(step) * length + delay + length * gate;
    }

    // 5. The free clock runs on whether or not anything is held.
    if (!locked) a.freePhase += static_cast<double>(frames) * perFrame;

    // 6. By frame, stably: a step's note-offs stay ahead of its note-ons, and the input's
    // events ahead of the pattern's at the same frame.
    arpstep::sortByFrame(eventList_.data(), a.sortScratch.data(), eventList_.size());
}

} // namespace quorl::stock
