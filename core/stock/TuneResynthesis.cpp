// Tune's resynthesis: the frame loop, pitch marks placed ahead in the input, grains overlap-added
// at the corrected spacing, the latency switch and the dry/wet mix.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/stock/Tune.h"
#include "core/stock/dsp/FmaClones.h"

namespace quorl::stock {
namespace tuneresynthesis {

// e^(−2π·900/48000): the one-pole low-pass that onset marks look for the strongest sample in.
constexpr float kLowPass = 0.8888652f;
// e^(−1/(48000·0.03)): the mix glides with a 30 ms time constant.
constexpr double kMixSmoothing = 0.9993057966262922;
// Frames of the fade out and of the fade in around a latency switch.
constexpr float kSwitchStep = 1.0f / 240.0f;
constexpr std::int64_t kUnvoicedSpacing = 240;

// Four-point Catmull-Rom through y0..y3 at f in [0, 1) between y1 and y2, in single precision.
inline float catmullRom(float y0, float y1, float y2, float y3, float f) noexcept {
    const float c0 = y1;
    const float c1 = 0.5f * (y2 - y0);
    const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
    return ((c3 * f + c2) * f + c1) * f + c0;
}

// ⌊x⌋ and ⌈x⌉ of a finite frame position, without a library call per sample.
inline std::int64_t floorFrame(double x) noexcept {
    const auto k = static_cast<std::int64_t>(x);
    return static_cast<double>(k) > x ? k - 1 : k;
}
inline std::int64_t ceilFrame(double x) noexcept {
    const auto k = static_cast<std::int64_t>(x);
    return static_cast<double>(k) < x ? k + 1 : k;
}

using Double4 = double __attribute__((vector_size(32)));

// Σx·y over `count` samples in double precision, in sixteen independent partial sums so that
// the widest mark searches (768-frame periods, 615 candidates) stay within a block's budget.
// Built twice, for processors with 256-bit vectors and for the rest, adding in the same order
// (no fused multiply-add), so both give the same sums.
QUORL_AVX2_CLONES double dotProduct(const double* x, const double* y, std::int64_t count) noexcept {
    Double4 s0{}, s1{}, s2{}, s3{};
    std::int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        Double4 a0, a1, a2, a3, b0, b1, b2, b3;
        std::memcpy(&a0, x + i, sizeof a0);
        std::memcpy(&a1, x + i + 4, sizeof a1);
        std::memcpy(&a2, x + i + 8, sizeof a2);
        std::memcpy(&a3, x + i + 12, sizeof a3);
        std::memcpy(&b0, y + i, sizeof b0);
        std::memcpy(&b1, y + i + 4, sizeof b1);
        std::memcpy(&b2, y + i + 8, sizeof b2);
        std::memcpy(&b3, y + i + 12, sizeof b3);
        s0 += a0 * b0;
        s1 += a1 * b1;
        s2 += a2 * b2;
        s3 += a3 * b3;
    }
    const Double4 s = (s0 + s1) + (s2 + s3);
    double sum = (s[0] + s[1]) + (s[2] + s[3]);
    for (; i < count; ++i) sum += x[i] * y[i];
    return sum;
}

} // namespace tuneresynthesis

using namespace tuneresynthesis;

void Tune::process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                   std::uint32_t frames) noexcept {
    noteEvents(events);

    mixTarget_ = value(kMix) / 100.0;
    if (inputCount_ == 0) mixNow_ = mixTarget_;
    const std::int64_t wanted = latencyFrames();
    if (inputCount_ == 0) activeLatency_ = wanted;
    else if (wanted != activeLatency_) switchPending_ = true;

    // Live's shorter window cannot hold the long periods of the lowest voices.
    double lowest = value(kLowest);
    if (wanted == kLiveLatency) lowest = std::max(lowest, 110.0);
    tracker_->setRange(lowest, value(kHighest));
    const double formantRatio = std::exp2(value(kFormant) / 12.0);

    for (std::uint32_t i = 0; i < frames; ++i) {
        const float mono = (left[i] + right[i]) * 0.5f;
        const auto slot = static_cast<std::size_t>(inputCount_ & kRingMask);
        monoRing_[slot] = mono;
        leftRing_[slot] = left[i];
        rightRing_[slot] = right[i];
        low_ = mono + (low_ - mono) * kLowPass;
        lowRing_[slot] = low_;
        ++inputCount_;

        if (tracker_->push(mono)) reading();
        markAhead();
        const std::int64_t now = inputCount_ - 1;
        placeGrains(now, formantRatio);

        const auto out = static_cast<std::size_t>(now & kRingMask);
        const float weight = std::max(weightSum_[out], 1.0f);
        const float wetLeft = leftSum_[out] / weight;
        const float wetRight = rightSum_[out] / weight;
        leftSum_[out] = rightSum_[out] = weightSum_[out] = 0.0f;

        mixNow_ = mixTarget_ + (mixNow_ - mixTarget_) * kMixSmoothing;
        const auto dry = static_cast<std::size_t>((now - activeLatency_) & kRingMask);
        left[i] = static_cast<float>(outputGain_ * (leftRing_[dry] + (wetLeft - leftRing_[dry]) * mixNow_));
        right[i] = static_cast<float>(outputGain_ * (rightRing_[dry] + (wetRight - rightRing_[dry]) * mixNow_));

        // A latency switch fades out, jumps with the accumulators cleared, and fades back in.
        // Steps of 1/240 in float leave a remainder after 240 of them; under half a step
        // counts as the end, so each fade takes exactly 240 frames.
        if (switchPending_) {
            outputGain_ -= kSwitchStep;
            if (outputGain_ < 0.5f * kSwitchStep) {
                outputGain_ = 0.0f;
                completeSwitch(wanted);
            }
        } else if (outputGain_ < 1.0f) {
            outputGain_ += kSwitchStep;
            if (outputGain_ > 1.0f - 0.5f * kSwitchStep) outputGain_ = 1.0f;
        }
    }

    publishDisplay();
}

void Tune::completeSwitch(std::int64_t wanted) noexcept {
    activeLatency_ = wanted;
    std::fill(leftSum_.get(), leftSum_.get() + kRing, 0.0f);
    std::fill(rightSum_.get(), rightSum_.get() + kRing, 0.0f);
    std::fill(weightSum_.get(), weightSum_.get() + kRing, 0.0f);
    // Grain placement restarts at the first mark the new latency can still play.
    const std::int64_t start = inputCount_ - activeLatency_;
    bool found = false;
    for (std::uint64_t m = oldestMark(); m + 1 < marksCount_; ++m) {
        if (mark(m).frame >= start) {
            currentMark_ = m;
            nextGrainTime_ = static_cast<double>(mark(m).frame);
            found = true;
            break;
        }
    }
    if (!found && marksCount_ > 0) {
        currentMark_ = marksCount_ - 1;
        nextGrainTime_ = static_cast<double>(std::max(mark(currentMark_).frame, start));
    }
    switchPending_ = false;
    pending_.valid = false;
}

void Tune::markAhead() noexcept {
    if (marksCount_ == 0) {
        marks_[0] = {0, false};
        marksCount_ = 1;
    }
    const Reading in = tracker_->reading();
    for (;;) {
        const PitchMark newest = mark(marksCount_ - 1);
        const std::int64_t a = newest.frame;
        PitchMark next{};
        if (!in.voiced) {
            if (a + kUnvoicedSpacing >= inputCount_) return;
            next = {a + kUnvoicedSpacing, false};
        } else {
            // The tracker's period always lies within its range; the bounds keep a search
            // ahead of the last mark and inside the scratch whatever a tracker reports.
            const double period = std::isfinite(in.period) ? in.period : 3.0;
            const auto c = static_cast<std::int64_t>(
                std::round(std::clamp(period, 3.0, static_cast<double>(kLongestPeriod))));
            if (newest.voiced) {
                const std::int64_t r = std::max<std::int64_t>(2 * c / 5, 2);
                if (a + c + r >= inputCount_) return;
                // Scratch[0] is input frame a − c: the reference period, then every candidate's.
                const std::int64_t from = a - c;
                const std::int64_t length = 2 * c + r;
                double* scratch = searchScratch_.get();
                for (std::int64_t k = 0; k < length; ++k) scratch[k] = monoRing_[(from + k) & kRingMask];
                const double energy = dotProduct(scratch, scratch, c);
                // The candidates' energies slide along with them: one sample in, one out.
                const std::int64_t first = a + c - r;
                double candidateEnergy = dotProduct(scratch + (first - a), scratch + (first - a), c);
                double best = -2.0;
                std::int64_t bestFrame = a + c;
                for (std::int64_t k = first; k <= a + c + r; ++k) {
                    const double* segment = scratch + (k - a);
                    if (k > first) {
                        const double in = segment[c - 1], out = segment[-1];
                        candidateEnergy = std::max(candidateEnergy + in * in - out * out, 0.0);
                    }
                    const double score = dotProduct(scratch, segment, c) / std::sqrt(energy * candidateEnergy + 1e-20) -
                                         0.15 * static_cast<double>(std::abs(k - (a + c))) / static_cast<double>(c);
                    // Only a strictly greater score wins, so of equal scores the earliest
                    // candidate (the shorter period) is kept.
                    if (score > best) {
                        best = score;
                        bestFrame = k;
                    }
                }
                next = {bestFrame, true};
            } else {
                // Voice onset: the first voiced mark sits on the strongest low-passed sample of
                // the period after a short gap.
                const std::int64_t h = std::max<std::int64_t>(c / 2, 16);
                if (a + h + c >= inputCount_) return;
                std::int64_t bestFrame = a + h;
                float strongest = -1.0f;
                for (std::int64_t k = a + h; k < a + h + c; ++k) {
                    const float magnitude = std::abs(lowRing_[k & kRingMask]);
                    if (magnitude > strongest) {
                        strongest = magnitude;
                        bestFrame = k;
                    }
                }
                next = {bestFrame, true};
            }
        }
        // Grain placement walks the marks in order; a mark at or before the last would stall it.
        assert(next.frame > a);
        marks_[marksCount_ % kMarkRing] = next;
        ++marksCount_;
    }
}

double Tune::shiftAt(double t) const noexcept {
    if (shiftCount_ == 0) return value(kTranspose) + value(kFine) / 100.0;
    const std::uint64_t newest = shiftCount_ - 1;
    const std::uint64_t oldest = shiftCount_ > kShiftRing ? shiftCount_ - kShiftRing : 0;
    std::uint64_t e = oldest;
    for (std::uint64_t i = newest + 1; i-- > oldest;) {
        if (static_cast<double>(shiftEntry(i).frame) <= t) {
            e = i;
            break;
        }
    }
    const ShiftEntry entry = shiftEntry(e);
    if (e == newest || t < static_cast<double>(entry.frame)) return entry.semitones;
    const ShiftEntry after = shiftEntry(e + 1);
    const double fraction = std::clamp((t - static_cast<double>(entry.frame)) /
                                           static_cast<double>(after.frame - entry.frame),
                                       0.0, 1.0);
    return entry.semitones + (after.semitones - entry.semitones) * fraction;
}

void Tune::placeGrains(std::int64_t now, double formantRatio) noexcept {
    const std::int64_t latency = activeLatency_;
    const std::uint64_t count = marksCount_;
    const std::int64_t newestReadable = inputCount_ - 3;
    double t = nextGrainTime_;
    for (;;) {
        if (pending_.valid && pending_.time == t && pending_.marks == count && pending_.shifts == shiftCount_ &&
            now < pending_.dueFrame)
            return;
        const std::uint64_t oldest = oldestMark();
        if (currentMark_ < oldest) currentMark_ = oldest;
        while (currentMark_ + 1 < count && static_cast<double>(mark(currentMark_ + 1).frame) <= t) ++currentMark_;
        std::uint64_t i = currentMark_;
        if (currentMark_ + 1 < count &&
            static_cast<double>(mark(currentMark_ + 1).frame) - t < t - static_cast<double>(mark(currentMark_).frame))
            i = currentMark_ + 1;

        const PitchMark m = mark(i);
        const auto v = static_cast<double>(m.frame);
        double before = i == oldest ? 240.0 : v - static_cast<double>(mark(i - 1).frame);
        double after = i + 1 == count ? before : static_cast<double>(mark(i + 1).frame) - v;
        double hop = after;
        if (m.voiced) {
            const double q = std::exp2(shiftAt(t) / 12.0);
            hop = after / q;
            // Lowering stretches the grains so that their wider spacing still overlaps.
            if (q < 1.0) {
                const double widen = 1.0 / std::sqrt(q);
                before *= widen;
                after *= widen;
            }
        }

        const double lw = std::clamp(before, 16.0, 1024.0);
        const std::int64_t due = latency + ceilFrame(t - lw);
        if (due > now) {
            pending_ = {true, t, count, shiftCount_, due};
            break;
        }
        const double rw = std::clamp(after, 16.0, 1024.0);
        const std::int64_t last = floorFrame(t + rw);
        const std::int64_t j0 = now - latency;
        const double source = m.voiced ? v : t;
        // The raised cosine of each half advances by a fixed angle per frame, so it is turned
        // by a rotation instead of a cosine per sample; the two halves start afresh at the
        // first frame of each.
        double cosine = 0.0, sine = 0.0, stepCos = 1.0, stepSin = 0.0;
        bool leftHalf = false, started = false;
        for (std::int64_t j = j0; j <= last; ++j) {
            const double x = static_cast<double>(j) - t;
            const bool inLeft = x < 0.0;
            if (!started || inLeft != leftHalf) {
                const double w = inLeft ? lw : rw;
                cosine = std::cos(std::numbers::pi * x / w);
                sine = std::sin(std::numbers::pi * x / w);
                stepCos = std::cos(std::numbers::pi / w);
                stepSin = std::sin(std::numbers::pi / w);
                leftHalf = inLeft;
                started = true;
            } else {
                const double turned = cosine * stepCos - sine * stepSin;
                sine = sine * stepCos + cosine * stepSin;
                cosine = turned;
            }
            const double weight = 0.5 * (1.0 + cosine);
            double p = formantRatio == 1.0 ? source + x : source + x * formantRatio;
            // Never read input that has not fully arrived: the curve needs two samples ahead.
            p = std::min(p, static_cast<double>(newestReadable));
            const std::int64_t k = floorFrame(p);
            const auto f = static_cast<float>(p - static_cast<double>(k));
            const auto s0 = static_cast<std::size_t>((k - 1) & kRingMask), s1 = static_cast<std::size_t>(k & kRingMask),
                       s2 = static_cast<std::size_t>((k + 1) & kRingMask),
                       s3 = static_cast<std::size_t>((k + 2) & kRingMask);
            const float yl = catmullRom(leftRing_[s0], leftRing_[s1], leftRing_[s2], leftRing_[s3], f);
            const float yr = catmullRom(rightRing_[s0], rightRing_[s1], rightRing_[s2], rightRing_[s3], f);
            const auto out = static_cast<std::size_t>((now + (j - j0)) & kRingMask);
            const auto w = static_cast<float>(weight);
            leftSum_[out] += w * yl;
            rightSum_[out] += w * yr;
            weightSum_[out] += w;
        }
        t += std::max(hop, 8.0);
        nextGrainTime_ = t;
    }
}

void Tune::publishDisplay() noexcept {
    float* out = visual_.data();
    for (std::size_t k = 0; k < kTrail; ++k) {
        out[k] = detectedTrail_[(trailIndex_ + k) % kTrail];
        out[kTrail + k] = outputTrail_[(trailIndex_ + k) % kTrail];
    }
    out[2 * kTrail] = static_cast<float>(target_);
    out[2 * kTrail + 1] = voiced_ ? static_cast<float>(rawPitch_) : -1.0f;
    publishVisual(visual_);
}

} // namespace quorl::stock
