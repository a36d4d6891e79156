/*
 * Carries stereo frames from a writer thread to the audio block through a ring indexed by two
 * counters that only grow. Each frame is stamped with its audition's number, so starting or
 * stopping only changes `current_`, and mix drops the queued frames that no longer match. write
 * publishes the frames before the end mark, and mix loads them in the opposite order. The end is
 * reported once the ring is empty and the output's latency has passed.
 */
#include "core/engine/AuditionBus.h"

#include <algorithm>

#include "core/realtime/RenderWake.h"

namespace quorl::engine {

std::uint64_t AuditionBus::start() noexcept {
    const std::uint64_t number = ++started_;
    current_.store(number, std::memory_order_release);
    realtime::RenderWake::poke();
    return number;
}

std::uint32_t AuditionBus::write(std::uint64_t number, const float* stereo, std::uint32_t count, double filePosition,
                                 bool last) noexcept {
    // The audition can still be replaced after this test. The frames then enter the ring under the
    // old number and mix skips them.
    if (number == 0 || number != current_.load(std::memory_order_acquire)) return 0;
    if (number != writing_) {
        writing_ = number;
        writtenPosition_ = 0;
    }
    const std::uint64_t at = written_.load(std::memory_order_relaxed);
    // Written minus read is what is queued: 20000 written and 10000 read leave room for 6384. The
    // acquire pairs with the release in mix, so a slot is reused only after it has been read.
    const std::uint64_t room = kRingFrames - (at - read_.load(std::memory_order_acquire));
    const auto taken = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, room));
    const double from = writtenPosition_;
    // From position 100 to 108 over 4 frames the stamps are 102, 104, 106 and 108. If the ring
    // takes 3, the next write continues from 106.
    const double step = count > 0 ? (filePosition - from) / count : 0.0;
    for (std::uint32_t i = 0; i < taken; ++i)
        ring_[(at + i) % kRingFrames] = Frame{stereo[2 * i], stereo[2 * i + 1], from + step * (i + 1), number};
    written_.store(at + taken, std::memory_order_release);
    writtenPosition_ = taken == count ? filePosition : from + step * taken;
    // A write that was cut short does not end the audition; the caller must offer the rest with
    // `last` again. An empty write with `last` does end it.
    if (last && taken == count) finished_.store(number, std::memory_order_release);
    if (taken > 0 || last) realtime::RenderWake::poke();
    return taken;
}

AuditionBus::Reading AuditionBus::read() const noexcept {
    Reading reading;
    reading.number = current_.load(std::memory_order_acquire);
    reading.filePlayed = filePlayed_.load(std::memory_order_relaxed);
    reading.playedBack = playedBack_.load(std::memory_order_acquire);
    reading.queued = static_cast<std::uint32_t>(written_.load(std::memory_order_acquire) -
                                                read_.load(std::memory_order_acquire));
    reading.rendered = rendered_.load(std::memory_order_relaxed);
    return reading;
}

bool AuditionBus::sounding() const noexcept {
    const std::uint64_t current = current_.load(std::memory_order_acquire);
    // A ring that has run empty does not matter here: the answer stays true until mix reports the
    // end of this very number.
    return current != 0 && playedBack_.load(std::memory_order_acquire) != current;
}

void AuditionBus::mix(float* left, float* right, std::uint32_t frames) noexcept {
    const std::uint64_t current = current_.load(std::memory_order_acquire);
    // The audio thread notices a new audition, or a stop, by the changed number and restarts its
    // own counts. After a stop the number is 0, which no queued frame carries, so the whole ring
    // is skipped.
    if (current != seen_) {
        seen_ = current;
        afterEnd_ = 0;
        filePlayed_.store(0, std::memory_order_relaxed);
    }
    // The end is looked at before the ring, so a finished audition's last frames are seen.
    const bool finished = current != 0 && finished_.load(std::memory_order_acquire) == current;
    const std::uint64_t written = written_.load(std::memory_order_acquire);
    std::uint64_t read = read_.load(std::memory_order_relaxed);
    const float level = level_.load(std::memory_order_relaxed);
    double position = filePlayed_.load(std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < frames; ++i) {
        while (read < written && ring_[read % kRingFrames].number != current) ++read;
        if (read < written) {
            const Frame& frame = ring_[read % kRingFrames];
            ++read;
            left[i] += frame.left * level;
            right[i] += frame.right * level;
            position = frame.filePosition;
        } else if (finished) {
            // Only frames after a finished audition count towards the latency. When the writer
            // merely falls behind, the output is left as it is and nothing is counted.
            ++afterEnd_;
        }
    }
    // Frames of a replaced audition queued after this block's last one go too.
    while (read < written && ring_[read % kRingFrames].number != current) ++read;
    // Hands the slots back to the writer, so it comes after the last look at the ring.
    read_.store(read, std::memory_order_release);
    filePlayed_.store(position, std::memory_order_relaxed);
    rendered_.fetch_add(frames, std::memory_order_relaxed);
    if (finished && read == written && afterEnd_ >= latency_.load(std::memory_order_relaxed) &&
        playedBack_.load(std::memory_order_relaxed) != current)
        playedBack_.store(current, std::memory_order_release);
}

} // namespace quorl::engine
