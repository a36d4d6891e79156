/*
 * Turns MIDI events into voice state and renders the voices block by block, at one, two or four
 * times the output rate. handle routes events to noteOn, noteOff and the controller fields; noteOn
 * makes room, picks a slot and lets startVoice fix the values that hold for the note's life. A
 * voice pushed out is marked as fading and stays in use, so counts for the voice limit go through
 * unfaded. render adds its result to the caller's buffers, and governor moves voiceLimit_, which
 * the next noteOn obeys.
 */
#include "core/stock/mavil/VardelEngine.h"

#include <algorithm>
#include <cmath>

#include "core/instrument/PluginTransport.h"
#include "core/stock/mavil/Choices.h"
#include "core/stock/mavil/ClassicRows.h"
#include "core/stock/mavil/VardelRows.h"

namespace quorl::stock {
namespace vardelNotes {

// Zero maps to zero, so a sequence must start from a non-zero value.
std::uint32_t xorshift(std::uint32_t x) noexcept {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
// Maps 0 to -1, 2^31 to 0 and the largest value to just under 1.
double valueOf(std::uint32_t x) noexcept { return static_cast<double>(x) / 2147483648.0 - 1.0; }

} // namespace vardelNotes

namespace rows = mavil::vardel;
namespace classicRows = mavil::classic;
using instrument::MidiEvent;
using vardelNotes::valueOf;
using vardelNotes::xorshift;

Mavil::VardelEngine::VardelEngine(Mavil& device) noexcept : device_(device) {}

// Includes voices that are fading out, which unfaded leaves out.
std::uint32_t Mavil::VardelEngine::active() const noexcept {
    std::uint32_t n = 0;
    for (const Voice& v : voices_) n += v.state == 1 ? 1 : 0;
    return n;
}

std::int32_t Mavil::VardelEngine::unfaded() const noexcept {
    std::int32_t n = 0;
    for (const Voice& v : voices_) n += v.state == 1 && v.fading == 0 ? 1 : 0;
    return n;
}

// Falls back to 120 when there is no transport or its tempo is not positive, so synced LFO rates
// stay above zero.
double Mavil::VardelEngine::tempo() const noexcept {
    const instrument::PluginTransport* transport = device_.transport;
    return transport != nullptr && transport->tempo > 0.0 ? transport->tempo : 120.0;
}

double Mavil::VardelEngine::lfoRate(int k) const noexcept {
    const std::uint32_t base = k == 0 ? classicRows::kLfo1 : k == 1 ? classicRows::kLfo2 : rows::kLfo3;
    const double sync = at(base + 2);
    if (sync >= 1.0) {
        const auto choice = std::min<std::size_t>(static_cast<std::size_t>(sync), 13);
        // Cycles per second: at tempo 120, a table entry of 4 quarters gives 120 / 60 / 4 = 0.5.
        return tempo() / 60.0 / mavil::lfoSyncQuarters[choice];
    }
    return at(base + 1);
}

void Mavil::VardelEngine::handle(const MidiEvent& event) noexcept {
    // With MPE on, channels other than 0 steer just their own voices; channel 0 keeps acting on
    // the whole engine.
    const bool member = at(rows::kMpe) >= 0.5 && event.channel != 0;
    auto forChannel = [&](auto&& apply) {
        for (Voice& v : voices_)
            if (v.state == 1 && v.channel == event.channel) apply(v);
    };
    switch (event.kind) {
    case MidiEvent::kNoteOn:
        // A note-on with velocity 0 counts as a note-off, as running MIDI streams use it.
        if (event.data2 > 0) noteOn(event.data1, event.data2, event.channel);
        else noteOff(event.data1, 0);
        break;
    case MidiEvent::kNoteOff: noteOff(event.data1, event.data2); break;
    case MidiEvent::kAllNotesOff: releaseAll(); break;
    case MidiEvent::kControlChange: {
        const double v = event.data2 / 127.0;
        switch (event.data1) {
        case 1: modWheel_ = v; break;
        case 64: {
            const bool down = event.data2 > 63;
            if (sustain_ && !down) {
                // Cleared before the loop, because noteOff would otherwise put each note straight
                // back on the pending list.
                sustain_ = false;
                for (int note = 0; note < 128; ++note) {
                    if (!pendingRelease_[static_cast<std::size_t>(note)]) continue;
                    pendingRelease_[static_cast<std::size_t>(note)] = false;
                    noteOff(static_cast<std::uint8_t>(note), 0);
                }
            }
            sustain_ = down;
            break;
        }
        case 74:
            if (member) forChannel([&](Voice& voice) { voice.slide = v; });
            else slide_ = v;
            break;
        case 120:
        case 123: releaseAll(); break;
        default: break;
        }
        break;
    }
    case MidiEvent::kPitchBend: {
        // The second byte is the high one: 64 and 0 give 0, 0 and 0 give -1, 127 and 127 give just
        // under 1.
        const double b = (event.data2 * 128.0 + event.data1 - 8192.0) / 8192.0;
        if (member) {
            const double semitones = b * at(rows::kMpeBend);
            forChannel([&](Voice& voice) { voice.channelBend = semitones; });
        } else {
            pitchBend_ = b;
        }
        break;
    }
    case MidiEvent::kChannelPressure: {
        const double v = event.data2 / 127.0;
        if (member) forChannel([&](Voice& voice) { voice.pressure = v; });
        else pressure_ = v;
        break;
    }
    case MidiEvent::kNoteTuning:
        // Reaches voices already sounding; startVoice sets notePitch to 0, so a tuning must follow
        // its note-on.
        for (Voice& v : voices_)
            if (v.state == 1 && v.note == event.data1) v.notePitch = event.value;
        break;
    case MidiEvent::kPolyPressure: {
        // The hosts and the studio carry a key's pressure in the second byte, 0 to 127, as they
        // do the channel's.
        const bool mpe = at(rows::kMpe) >= 0.5;
        for (Voice& v : voices_)
            if (v.state == 1 && v.note == event.data1 && (!mpe || v.channel == event.channel))
                v.pressure = event.data2 / 127.0;
        break;
    }
    default: break;
    }
}

bool Mavil::VardelEngine::stealOne() noexcept {
    Voice* best = nullptr;
    for (Voice& v : voices_) {
        if (v.state != 1 || v.fading != 0) continue;
        // Released voices (gate 0) go before held ones, and among equals the oldest start goes
        // first.
        if (best == nullptr || (v.gate < best->gate) || (v.gate == best->gate && v.order < best->order)) best = &v;
    }
    if (best == nullptr) return false;
    best->fading = 1;
    return true;
}

void Mavil::VardelEngine::noteOn(std::uint8_t note, std::uint8_t velocity, std::uint8_t channel) noexcept {
    const int mode = static_cast<int>(at(classicRows::kVoiceMode));
    std::int32_t limit = 1;
    if (mode == 1 || mode == 2) {
        // Sixteen keys are remembered. A seventeenth still sounds but cannot be returned to later.
        if (heldCount_ <= 15) held_[static_cast<std::size_t>(heldCount_++)] = note;
        for (Voice& v : voices_) {
            if (v.state != 1 || v.fading != 0) continue;
            // In mode 2 a held voice takes the new note as its target and keeps its envelopes,
            // phases and velocity. Once released, it fades and a new voice starts as in mode 1.
            if (mode == 2 && v.gate != 0) {
                v.target = note;
                v.note = note;
                v.channel = channel;
                return;
            }
            v.fading = 1;
        }
    } else {
        limit = std::min(voiceLimit_, static_cast<std::int32_t>(at(classicRows::kVoicePoly)));
    }
    // Leaves room for the note about to start: with a limit of 8 and 8 unfaded voices, one is
    // stolen and 7 remain.
    for (std::int32_t count = unfaded(); count >= limit && count > 0; --count)
        if (!stealOne()) break;
    Voice* slot = nullptr;
    for (Voice& v : voices_)
        if (v.state != 1) {
            slot = &v;
            break;
        }
    if (slot == nullptr) {
        // With no free slot, the voice closest to the end of its fade is cut, as that loses the
        // least sound.
        slot = &voices_[0];
        for (Voice& v : voices_)
            if (v.fade < slot->fade) slot = &v;
    }
    // Makes startVoice treat the slot as silent, so that the new note does not inherit the
    // envelope levels, phases or filter state of the voice it replaces.
    slot->state = 0;
    startVoice(*slot, note, velocity, channel);
}

void Mavil::VardelEngine::noteOff(std::uint8_t note, std::uint8_t releaseVelocity) noexcept {
    if (sustain_) {
        // While the pedal is down the note is just marked. Its release velocity is not kept; the
        // pedal's release passes 0.
        pendingRelease_[note & 127u] = true;
        return;
    }
    const int mode = static_cast<int>(at(classicRows::kVoiceMode));
    if (mode == 1 || mode == 2) {
        for (std::int32_t i = 0; i < heldCount_; ++i) {
            if (held_[static_cast<std::size_t>(i)] != note) continue;
            std::copy(held_.begin() + i + 1, held_.begin() + heldCount_, held_.begin() + i);
            --heldCount_;
            break;
        }
        for (Voice& v : voices_) {
            if (v.state != 1 || v.fading != 0 || v.note != note) continue;
            if (heldCount_ == 0) {
                releaseVoice(v, releaseVelocity);
                continue;
            }
            // The last remaining entry is the key pressed most recently. Holding 60, then 64, and
            // letting 64 go returns to 60; letting 60 go first changes nothing audible, since the
            // voice carries note 64.
            const std::uint8_t back = held_[static_cast<std::size_t>(heldCount_ - 1)];
            v.target = back;
            v.note = back;
            // The voice is still in state 1 here, so the restart continues from its current
            // levels.
            if (mode == 1) startVoice(v, back, v.velocity, v.channel);
        }
        return;
    }
    for (Voice& v : voices_)
        if (v.state == 1 && v.gate != 0 && v.note == note) releaseVoice(v, releaseVelocity);
}

void Mavil::VardelEngine::startVoice(Voice& v, std::uint8_t note, std::uint8_t velocity, std::uint8_t channel) noexcept {
    const bool wasSounding = v.state == 1;
    v.state = 1;
    v.gate = 1;
    v.fading = 0;
    v.fade = 1.0f;
    v.note = note;
    v.velocity = velocity;
    v.channel = channel;
    v.order = ++starts_;
    v.target = note;
    // Read before lastPitch_ is overwritten below; the other way round, a glide would start at its
    // own target.
    v.pitch = at(classicRows::kGlide) > 0.0 ? lastPitch_ : note;
    lastPitch_ = note;
    // A bend or pressure sent on the channel before this note-on belongs to the last note.
    v.notePitch = 0.0;
    v.channelBend = 0.0;
    v.pressure = 0.0;
    v.slide = 0.0;

    random_ = xorshift(random_);
    // The set low bit keeps the seed from being zero. The draws below share one sequence, so
    // adding or moving one changes the values that follow it.
    std::uint32_t s = xorshift(random_ | 1u);
    v.random = valueOf(s);
    s = xorshift(s);
    v.humanPitch = valueOf(s) * at(rows::kHumanPitch) / 100.0;
    s = xorshift(s);
    v.humanLevel = std::pow(10.0, valueOf(s) * at(rows::kHumanLevel) / 20.0);
    s = xorshift(s);
    v.humanTone = 1.0 + valueOf(s) * at(rows::kHumanTone) / 100.0 * 0.3;
    v.releaseFactor = 1.0;

    const double vel = velocity / 127.0;
    for (int i = 0; i < kOperators; ++i) {
        const auto o = static_cast<std::size_t>(i);
        const double depth = at(rows::opRow(i, rows::op::kVelocity)) / 100.0;
        const double curve = at(rows::opRow(i, rows::op::kVelCurve)) / 100.0;
        // Depth 0 gives 1 at any velocity. At depth 100 and half velocity, a curve of 100 gives
        // 0.5^0.35 = 0.78 and a curve of -100 gives 0.5^2.83 = 0.14.
        v.velocityFactors[o] = (1.0 - depth) + depth * std::pow(vel, std::exp2(-1.5 * curve));
        const double d = note - at(rows::opRow(i, rows::op::kKeyBreak));
        const double db = d < 0.0 ? (-d / 12.0) * at(rows::opRow(i, rows::op::kKeyLeft))
                                  : (d / 12.0) * at(rows::opRow(i, rows::op::kKeyRight));
        // The key rows are decibels per octave away from the break note: an octave below it, a
        // left row of -6 gives a factor of 0.5. The cap of 4 is about 12 dB.
        v.keyLevels[o] = std::min(std::pow(10.0, db / 20.0), 4.0);
        // Both parts are 1 at their centre, half velocity and note 60. A key row of 100 gives
        // 2^-1.5 = 0.35 two octaves above it.
        v.timeFactors[o] = std::exp2((2.0 * vel - 1.0) * at(rows::opRow(i, rows::op::kVelTime)) / 100.0 * 1.5) *
                           std::exp2((note - 60.0) * (-at(rows::opRow(i, rows::op::kKeyTime)) / 100.0) / 24.0 * 1.5);
        OperatorEnvelope& e = v.envelopes[o];
        if (at(rows::opRow(i, rows::op::kOn)) >= 0.5) {
            // A restarted voice picks up at its present level, which avoids a jump; it must be
            // read before the envelope is overwritten.
            const double from = wasSounding ? e.level : 0.0;
            e = OperatorEnvelope{0, 0, 0, 0, from, from, 0.0};
        } else {
            e = OperatorEnvelope{0, 1, 0, 0, 0.0, 0.0, 0.0};
        }
        // A phase carries on just when a sounding voice restarts and the row is off.
        if (at(rows::opRow(i, rows::op::kPhase)) >= 0.5 || !wasSounding) v.phases[o] = 0.0;
        v.outputs[o] = 0.0;
        v.previousOutputs[o] = 0.0;
        v.noise[o] = 0.0;
    }
    for (ModEnvelope& m : v.modEnvelopes) m = ModEnvelope{1, 0.0};
    v.age = 0.0;
    v.lfoPhases = {};
    for (double& held : v.heldRandoms) {
        s = xorshift(s);
        held = valueOf(s);
    }
    v.voiceRandom = s;
    v.previousRandoms = {};
    v.body = {};
    v.strikeCount = 0;
    v.bodyLevel = 0.0;

    const double f = 440.0 * std::exp2((at(rows::kBodyTune) + note - 69.0) / 12.0);
    // Harder and higher notes get a shorter strike: 2.4 ms at velocity 0 falls to 0.6 ms at full
    // velocity near 261.6 Hz. Note 60 at full velocity with no tuning gives 28 samples; the limits
    // are 9 and 288.
    const double t = (2.4 - 1.8 * vel) * 0.001 * std::pow(261.6 / std::max(f, 30.0), 0.8);
    v.strikeLength = t < 0.0002 ? 9 : static_cast<std::int32_t>(std::min(t, 0.006) * 48000.0);
    // Clearing filter memory under a sounding voice would cause a click, so a restart keeps it.
    if (!wasSounding) {
        v.filter1 = {};
        v.filter2 = {};
        v.dc = {};
    }
}

void Mavil::VardelEngine::releaseVoice(Voice& v, std::uint8_t releaseVelocity) noexcept {
    v.gate = 0;
    // Velocity 0 means none was given and leaves the factor at 1. With the row at 100, velocity
    // 127 gives 2^-1.5 = 0.35.
    const double q = releaseVelocity != 0 ? 2.0 * releaseVelocity / 127.0 - 1.0 : 0.0;
    v.releaseFactor = std::exp2((at(rows::kReleaseVelocity) / -100.0) * q * 1.5);
    for (OperatorEnvelope& e : v.envelopes) {
        // An envelope already releasing is left alone, so a second release does not start its time
        // again.
        if (e.finished != 0 || e.releasing != 0) continue;
        e.releasing = 1;
        e.holding = 0;
        // The release runs from wherever the level stands, even in the middle of an earlier stage.
        e.start = e.level;
        e.elapsed = 0.0;
    }
    for (ModEnvelope& m : v.modEnvelopes)
        if (m.stage != 0) m.stage = 4;
}

void Mavil::VardelEngine::releaseAll() noexcept {
    for (Voice& v : voices_)
        if (v.state == 1 && v.gate != 0) releaseVoice(v, 0);
    // With the list emptied, a late note-off in modes 1 and 2 cannot bring an old key back.
    heldCount_ = 0;
}

// Silences voices at once, without a fade. Controller values, voiceLimit_ and the LFO phases are
// kept.
void Mavil::VardelEngine::reset() noexcept {
    for (Voice& v : voices_) v.state = 0;
    heldCount_ = 0;
    sustain_ = false;
    pendingRelease_.fill(false);
    for (mavil::Halfband& d : decimators_) d.clear();
}

void Mavil::VardelEngine::governor(double renderSeconds, double blockSeconds, bool offline) noexcept {
    if (offline || !(blockSeconds > 0.0)) return;
    const double load = renderSeconds / blockSeconds;
    if (load > loadThreshold_) {
        calmCount_ = 0;
        // Acts on the third overloaded block in a row; a block under the threshold starts the
        // count again.
        if (overCount_++ < 2) return;
        overCount_ = 0;
        std::int32_t n = unfaded();
        // With 10 unfaded voices and a limit of 32 the new limit is 8, and two voices are stolen.
        // The limit never drops below 2.
        voiceLimit_ = std::max(std::min(n, voiceLimit_), 4) - 2;
        for (; n > voiceLimit_; --n)
            if (!stealOne()) break;
        return;
    }
    overCount_ = 0;
    if (load < loadThreshold_ / 2.0 && voiceLimit_ <= 31) {
        // One voice is given back per 100 calm blocks, up to 32. Blocks between half the threshold
        // and the threshold neither add to this count nor clear it.
        if (calmCount_++ >= 99) {
            calmCount_ = 0;
            ++voiceLimit_;
        }
    }
}

// Describes the newest voice that is not fading. A stage of 99 means releasing and -1 finished or
// no voice; pitch is -1 when there is none.
void Mavil::VardelEngine::snapshot(float* levels, float* stages, float& pitch) const noexcept {
    const Voice* newest = nullptr;
    for (const Voice& v : voices_)
        if (v.state == 1 && v.fading == 0 && (newest == nullptr || v.order > newest->order)) newest = &v;
    for (int i = 0; i < kOperators; ++i) {
        if (newest == nullptr) {
            levels[i] = 0.0f;
            stages[i] = -1.0f;
            continue;
        }
        const OperatorEnvelope& e = newest->envelopes[static_cast<std::size_t>(i)];
        levels[i] = static_cast<float>(e.level);
        stages[i] = e.finished != 0 ? -1.0f : e.releasing != 0 ? 99.0f : static_cast<float>(e.stage);
    }
    pitch = newest != nullptr ? static_cast<float>(newest->pitch) : -1.0f;
}

void Mavil::VardelEngine::render(float* left, float* right, std::uint32_t frames, bool offline) noexcept {
    static constexpr int kFactors[3] = {1, 2, 4};
    const int factor =
        offline ? 4 : kFactors[std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(at(rows::kQuality), 0.0)), 2)];
    // Frames beyond kMaxFrames are left untouched in the caller's buffers.
    const std::uint32_t n = std::min(frames, kMaxFrames);
    if (factor != factor_) {
        // Decimators 0 and 1 run at a different rate for each factor, so their history is
        // worthless after a change.
        for (mavil::Halfband& d : decimators_) d.clear();
        factor_ = factor;
    }
    const std::uint32_t samples = n * static_cast<std::uint32_t>(factor);
    std::fill_n(mixLeft_.data(), samples, 0.0f);
    std::fill_n(mixRight_.data(), samples, 0.0f);
    readSetup(factor);
    renderVoices(n, factor);

    if (factor == 1) {
        for (std::uint32_t i = 0; i < n; ++i) {
            left[i] += mixLeft_[i];
            right[i] += mixRight_[i];
        }
    } else {
        if (factor == 4) {
            // First halving, in place: 4n samples become 2n, which the loop below brings down to n
            // with decimators 2 and 3.
            decimators_[0].decimate(mixLeft_.data(), mixLeft_.data(), samples);
            decimators_[1].decimate(mixRight_.data(), mixRight_.data(), samples);
        }
        mavil::Halfband& l = decimators_[factor == 4 ? 2 : 0];
        mavil::Halfband& r = decimators_[factor == 4 ? 3 : 1];
        for (std::uint32_t i = 0; i < n; ++i) {
            left[i] += l.process(mixLeft_[2 * i], mixLeft_[2 * i + 1]);
            right[i] += r.process(mixRight_[2 * i], mixRight_[2 * i + 1]);
        }
    }
    for (int k = 0; k < 3; ++k) {
        double& phase = lfoPhases_[static_cast<std::size_t>(k)];
        // Advances by output frames, not oversampled ones, so the speed does not depend on
        // quality: 2 cycles per second over 480 frames adds 0.02. It runs after the voices and
        // also when none sound.
        phase += lfoRate(k) * n / 48000.0;
        phase -= std::floor(phase);
    }
}

} // namespace quorl::stock
