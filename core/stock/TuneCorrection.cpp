// Tune's note choice and correction curve: held MIDI notes, the target of a pitch, the note
// centre that follows the voice, the Natural and Snap corrections and the shift entries the
// resynthesis reads.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/instrument/MidiEvent.h"
#include "core/stock/Tune.h"

namespace quorl::stock {
namespace tunecorrection {

// One reading every 256 frames at 48000 per second.
constexpr double kHop = Tune::kReadingFrames / 48000.0;
// e^(−hop/0.03): an unvoiced reading lets the correction go with a 30 ms time constant.
constexpr double kUnvoicedDecay = 0.8371284313607636;
// 1 − e^(−hop/0.3): the note spread's 300 ms running variance.
constexpr double kSpreadRate = 0.017620685381822376;

// The pitch class of the note nearest `pitch` (halves away from zero), 0..11.
std::size_t pitchClass(double pitch) noexcept {
    const long long note = std::llround(pitch);
    return static_cast<std::size_t>(((note % 12) + 12) % 12);
}

// Element count/2 of the first `count` values sorted ascending (count ≤ 6).
template <std::size_t N>
double middleOf(const std::array<double, N>& values, std::size_t count) noexcept {
    std::array<double, N> sorted = values;
    for (std::size_t i = 1; i < count; ++i)
        for (std::size_t k = i; k > 0 && sorted[k] < sorted[k - 1]; --k) std::swap(sorted[k], sorted[k - 1]);
    return sorted[count / 2];
}

} // namespace tunecorrection

using namespace tunecorrection;

void Tune::noteEvents(std::span<const instrument::MidiEvent> events) noexcept {
    for (const instrument::MidiEvent& event : events) {
        if (event.kind == instrument::MidiEvent::kAllNotesOff) {
            heldNotes_.fill(false);
            heldCount_ = 0;
            continue;
        }
        if (event.kind != instrument::MidiEvent::kNoteOn && event.kind != instrument::MidiEvent::kNoteOff) continue;
        // The held-note table has one flag per MIDI note; a byte above 127 names no note.
        if (event.data1 > 127) continue;
        bool& held = heldNotes_[event.data1];
        if (event.kind == instrument::MidiEvent::kNoteOn && event.data2 > 0) {
            if (!held) ++heldCount_;
            held = true;
        } else {
            if (held) --heldCount_;
            held = false;
        }
    }
}

double Tune::targetFor(double x, bool hold) const noexcept {
    if (!std::isfinite(x)) return x;
    if (value(kTarget) >= 0.5 && heldCount_ >= 1) {
        int best = -1;
        double distance = std::numeric_limits<double>::infinity();
        for (int note = 0; note < 128; ++note) {
            if (!heldNotes_[static_cast<std::size_t>(note)]) continue;
            const double d = std::abs(note - x);
            if (d < distance) {
                distance = d;
                best = note;
            }
        }
        if (best >= 0) return best;
    }

    TuneScales::Mask allowed = scaleNotes(static_cast<int>(value(kKey)), static_cast<int>(value(kScale)));
    bool any = false;
    for (std::uint32_t pc = 0; pc < 12; ++pc) {
        allowed[pc] = allowed[pc] && value(kNote0 + pc) >= 0.5;
        any = any || allowed[pc];
    }
    if (!any) return x;

    if (hold && target_ >= 0.0 && allowed[pitchClass(target_)] &&
        std::abs(x - target_) < (noteTime_ < 0.15 ? 0.5 : 0.62))
        return target_;

    const double r = std::round(x);
    double best = r;
    double distance = std::numeric_limits<double>::infinity();
    for (int step = -6; step <= 6; ++step) {
        const double candidate = r + step;
        if (!allowed[pitchClass(candidate)]) continue;
        const double d = std::abs(candidate - x);
        if (d < distance) {
            distance = d;
            best = candidate;
        }
    }
    return best;
}

bool Tune::inAKey() const noexcept {
    if (value(kTarget) >= 0.5) return false;
    const TuneScales::Mask notes = scaleNotes(static_cast<int>(value(kKey)), static_cast<int>(value(kScale)));
    for (std::uint32_t pc = 0; pc < 12; ++pc)
        if (!notes[pc] || value(kNote0 + pc) < 0.5) return true;
    return false;
}

void Tune::reseat(double pitch) noexcept {
    centerPitch_ = pitch;
    recentCount_ = 0;
    noteTime_ = departTime_ = spread_ = 0.0;
    departing_ = false;
}

void Tune::reading() noexcept {
    const Reading in = tracker_->reading();
    const bool prev = voiced_;
    voiced_ = in.voiced;

    // The note centre: where the voice sits on its current note, re-seated when it settles
    // elsewhere or stays away too long.
    if (voiced_ && prev) {
        const double p = in.pitch;
        rawPitch_ = p;
        recentPitches_[recentCount_ % 6] = p;
        ++recentCount_;
        if (recentCount_ <= 5) {
            centerPitch_ = middleOf(recentPitches_, recentCount_);
        } else {
            const double limit = std::max(0.6 + 1.6 * std::sqrt(spread_), 0.85);
            const bool above = recentPitches_[0] > centerPitch_;
            bool settled = true;
            double lowest = recentPitches_[0], highest = recentPitches_[0], sum = 0.0;
            for (double r : recentPitches_) {
                if (std::abs(r - centerPitch_) <= limit || (r > centerPitch_) != above) settled = false;
                lowest = std::min(lowest, r);
                highest = std::max(highest, r);
                sum += r;
            }
            settled = settled && highest - lowest < 0.5;
            const double mean = sum / 6.0;
            departing_ = std::abs(p - centerPitch_) > limit;
            if (!departing_) {
                departTime_ = 0.0;
                if (settled) {
                    reseat(mean);
                } else {
                    const double tau = std::clamp(0.03 + 0.5 * noteTime_, 0.03, 0.15);
                    centerPitch_ += (p - centerPitch_) * (1.0 - std::exp(-kHop / tau));
                    if (noteTime_ > 0.08) {
                        const double deviation = p - centerPitch_;
                        spread_ += (deviation * deviation - spread_) * kSpreadRate;
                    }
                }
            } else {
                departTime_ += kHop;
                if (settled) reseat(mean);
                else if (departTime_ > 0.15) reseat(p);
            }
        }
    } else if (voiced_) {
        const double p = in.pitch;
        rawPitch_ = centerPitch_ = p;
        noteTime_ = departTime_ = spread_ = 0.0;
        departing_ = false;
        recentPitches_[0] = p;
        recentCount_ = 1;
        voicedTime_ = 0.0;
    }
    if (voiced_) noteTime_ += kHop;
    else departing_ = false;

    // The correction.
    if (value(kStyle) >= 0.5) {
        snapReading(kHop, prev && snapActive_);
        snapActive_ = true;
    } else {
        snapActive_ = false;
        const double source = departing_ ? rawPitch_ : centerPitch_;
        const double t = voiced_ ? targetFor(source, !departing_) : -1.0;
        if (t != target_) targetTime_ = 0.0;
        target_ = t;
        if (t >= 0.0 && voiced_) {
            targetTime_ += kHop;
            voicedTime_ += kHop;
            const double flex = value(kFlex) / 100.0;
            const double s = t - (flex * source + (1.0 - flex) * rawPitch_);
            double c = s * value(kAmount) / 100.0;
            const double leeway = value(kLeeway);
            if (leeway > 0.0) {
                // Full correction within 0.6·w of the target, none beyond w; w runs from half a
                // semitone at no leeway to 0.08 at full.
                const double w = (50.0 - 42.0 * leeway / 100.0) / 100.0;
                c *= std::clamp((w - std::abs(s)) / (0.4 * w), 0.0, 1.0);
            }
            double k = 1.0;
            if (targetTime_ > 0.2) k = 1.0 + (3.0 * value(kHumanize) / 100.0) * std::min(2.0 * (targetTime_ - 0.2), 1.0);
            const double tau = k * value(kSpeed) / 1000.0;
            if (tau > 0.0005) c = c + (correction_ - c) * std::exp(-kHop / tau);
            correction_ = c;
        } else {
            correction_ *= kUnvoicedDecay;
        }
    }

    // Vibrato, the shift entry and the trails.
    vibratoPhase_ += value(kVibratoRate) * kHop;
    vibratoPhase_ -= std::floor(vibratoPhase_);
    double fade = 1.0;
    const double delay = value(kVibratoDelay);
    if (delay > 0.0) fade = std::clamp((voicedTime_ - delay / 1000.0) / 0.4, 0.0, 1.0);
    const double vibrato =
        voiced_ ? fade * std::sin(2.0 * std::numbers::pi * vibratoPhase_) * value(kVibratoDepth) / 100.0 : 0.0;
    const double base = value(kTranspose) + value(kFine) / 100.0;

    // The resynthesis interpolates between entries by frame, so frames must rise even when the
    // tracker describes the same frame twice (a held or unvoiced reading) or an earlier one.
    std::int64_t frame = in.frame;
    if (shiftCount_ > 0) frame = std::max(frame, shiftEntries_[(shiftCount_ - 1) % kShiftRing].frame + 1);
    shiftEntries_[shiftCount_ % kShiftRing] = {frame, base + vibrato + correction_};
    ++shiftCount_;

    detectedTrail_[trailIndex_] = voiced_ ? static_cast<float>(rawPitch_) : -1.0f;
    outputTrail_[trailIndex_] = voiced_ ? static_cast<float>(base + correction_ + rawPitch_) : -1.0f;
    trailIndex_ = (trailIndex_ + 1) % kTrail;
}

bool Tune::snapReading(double hop, bool continuing) noexcept {
    if (!voiced_) {
        target_ = -1.0;
        median3Count_ = 0;
        octaveTime_ = 0.0;
        correction_ *= std::exp(-hop / 0.03);
        return false;
    }

    // The octave guard: a jump of an octave is taken for a detector error until it has lasted
    // 0.12 s, then the whole note state follows it.
    double a = rawPitch_;
    const bool restart = !(continuing && target_ >= 0.0);
    if (!restart) {
        const double d = std::round((a - lastPitch_) / 12.0);
        if (d != 0.0 && std::abs(a - lastPitch_ - 12.0 * d) < 1.0) {
            octaveTime_ += hop;
            // One fold per reading: the jump is one octave step by construction, and nothing
            // within the reading moves octaveTime, so repeating the fold could never end.
            if (octaveTime_ <= 0.12) {
                a -= 12.0 * d;
            } else {
                const double jump = 12.0 * d;
                glide_ += jump;
                glideFrom_ += jump;
                target_ += jump;
                anchor_ += jump;
                for (double& m : median3_) m += jump;
                for (double& h : history_) h += jump;
                octaveTime_ = 0.0;
            }
        } else {
            octaveTime_ = 0.0;
        }
    }

    lastPitch_ = a;
    median3_[median3Count_ % 3] = a;
    rawPitch_ = a;
    ++median3Count_;
    const double m3 = middleOf(median3_, std::min<std::uint64_t>(median3Count_, 3));

    bool settled = false;
    double mean = 0.0;
    if (restart) {
        previousTarget_ = -1.0;
        target_ = targetFor(m3 - keyOffset_, false);
        glide_ = glideFrom_ = a;
        glideTime_ = targetTime_ = 0.0;
        awayCount_ = outsideCount_ = 0;
        history_[0] = a;
        historyCount_ = 1;
    } else {
        const std::uint64_t n = historyCount_;
        history_[n % kHistory] = a;
        historyCount_ = n + 1;
        // The window leaves out the six newest entries, which may already belong to the next note.
        double range = 0.0;
        std::uint64_t count = 0;
        if (n + 1 > 6) {
            const std::uint64_t from = n > 41 ? n - 41 : 0;
            double lowest = history_[from % kHistory], highest = lowest, sum = 0.0;
            for (std::uint64_t i = from; i < n - 5; ++i) {
                const double h = history_[i % kHistory];
                lowest = std::min(lowest, h);
                highest = std::max(highest, h);
                sum += h;
            }
            count = n - 5 - from;
            mean = sum / static_cast<double>(count);
            range = highest - lowest;
        }
        settled = count >= 12;
        const double f = (settled ? mean : m3) - keyOffset_;
        const double threshold = settled ? 0.55 : 0.62;
        awayCount_ = std::abs(f - target_) > threshold ? awayCount_ + 1 : 0;
        if (outsideCount_ == 0) {
            anchor_ = mean;
            anchorTolerance_ = std::max(0.15 + 0.5 * range, 0.55);
        }
        double g = target_;
        if (settled && std::abs(m3 - anchor_) > anchorTolerance_) {
            const std::int32_t o = outsideCount_;
            outsideCount_ = o + 1;
            if (o >= 2 && (std::abs(m3 - anchor_) > std::max(anchorTolerance_, 0.85) || o + 1 >= 10))
                g = targetFor(m3 - keyOffset_, false);
            else if (awayCount_ >= 2)
                g = targetFor(f, false);
        } else {
            outsideCount_ = 0;
            if (awayCount_ >= 2) g = targetFor(f, false);
        }
        // No return to the note just left within 0.11 s.
        if (g == previousTarget_ && targetTime_ < 0.11) g = target_;
        if (g != target_) {
            previousTarget_ = target_;
            target_ = g;
            glideFrom_ = glide_;
            glideTime_ = targetTime_ = 0.0;
            awayCount_ = outsideCount_ = 0;
            history_[0] = a;
            historyCount_ = 1;
        }
    }

    glideTime_ += hop;
    targetTime_ += hop;
    voicedTime_ += hop;
    const double glideSeconds = value(kSpeed) / 1000.0;
    if (glideSeconds > 0.0) {
        const double u = std::clamp(glideTime_ / glideSeconds, 0.0, 1.0);
        glide_ = glideFrom_ + (target_ - glideFrom_) * u * u * (3.0 - 2.0 * u);
    } else {
        glide_ = target_;
    }

    // The key offset: a singer who sits a little sharp or flat throughout is measured against
    // the target and the note choice allows for it.
    const bool keyed = inAKey();
    if (keyed) {
        if (historyCount_ >= 7) {
            const std::uint64_t from = historyCount_ > 42 ? historyCount_ - 42 : 0;
            const std::uint64_t to = historyCount_ - 6;
            if (to >= from + 12) {
                double sum = 0.0;
                for (std::uint64_t i = from; i < to; ++i) sum += history_[i % kHistory];
                const double dm = sum / static_cast<double>(to - from) - target_;
                if (std::abs(dm) < 0.45) keyOffset_ += (dm - keyOffset_) * (1.0 - std::exp(-4.0 * hop));
            }
        }
        keyOffset_ = std::clamp(keyOffset_, -0.35, 0.35);
    } else {
        keyOffset_ = 0.0;
    }

    correction_ = (glide_ + 0.1 * (settled ? a - mean : 0.0) - a) * value(kAmount) / 100.0;
    return keyed;
}

} // namespace quorl::stock
