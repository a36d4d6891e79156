// The classic engine's note handling: events to voice starts, releases, steals and controller
// values.

#include <algorithm>
#include <cmath>

#include "core/stock/mavil/ClassicRandom.h"
#include "core/stock/mavil/ClassicRows.h"
#include "core/stock/mavil/Mavil.h"

namespace quorl::stock::mavil::notes {
namespace {

namespace rows = classic;

// Marks the key as up and moves each running envelope to Release without touching its level, so
// the fall starts from wherever the envelope stands. An Idle envelope stays Idle, since it has
// nothing left to fade. The voice remains active here.
void release(ClassicVoice& voice) noexcept {
    voice.held = 0;
    for (Envelope* envelope : {&voice.ampEnv, &voice.filterEnv, &voice.modEnv})
        if (envelope->stage != Envelope::Idle) envelope->stage = Envelope::Release;
}

// Only the stage changes, so each attack climbs on from the current level; noteOn, by contrast,
// also sets the levels to zero.
void restartAttacks(ClassicVoice& voice) noexcept {
    for (Envelope* envelope : {&voice.ampEnv, &voice.filterEnv, &voice.modEnv}) envelope->stage = Envelope::Attack;
}

} // namespace
} // namespace quorl::stock::mavil::notes

namespace quorl::stock {

// Releases every active voice at once, ignoring the sustain pedal and including voices already
// marked as stolen.
void Mavil::releaseVoices() noexcept {
    for (mavil::ClassicVoice& voice : *voices_)
        if (voice.active != 0) mavil::notes::release(voice);
}

void Mavil::handleClassic(const instrument::MidiEvent& event) noexcept {
    using Event = instrument::MidiEvent;
    switch (event.kind) {
    case Event::kNoteOn:
        // MIDI lets a note-on with velocity 0 stand for a note-off.
        if (event.data2 > 0) noteOn(event.data1, event.data2);
        else noteOff(event.data1);
        break;
    case Event::kNoteOff: noteOff(event.data1); break;
    case Event::kAllNotesOff: releaseClassic(); break;
    case Event::kControlChange:
        if (event.data1 == 64) {
            sustain_ = event.data2 > 63;
            // sustain_ is already false here, which matters: noteOff would otherwise put each note
            // straight back into sustained_ instead of releasing it.
            if (!sustain_) {
                for (std::uint8_t note = 0; note < 128; ++note) {
                    if (!sustained_[note]) continue;
                    sustained_[note] = false;
                    noteOff(note);
                }
            }
        } else if (event.data1 == 1) {
            modWheel_ = event.data2 / 127.0;
        } else if (event.data1 == 120 || event.data1 == 123) {
            releaseVoices();
        }
        break;
    // Joins two 7-bit halves, high half in data2, and centres the result. Bytes 0 and 64 give
    // 8192, so the bend is 0; the lowest value gives -1 and the highest 8191 / 8192, just short of
    // 1.
    case Event::kPitchBend: bend_ = (((event.data2 & 0x7F) << 7 | (event.data1 & 0x7F)) - 8192) / 8192.0; break;
    case Event::kChannelPressure: pressure_ = event.data2 / 127.0; break;
    case Event::kNoteTuning:
        // Tuning reaches only voices already playing this note. noteOn resets notePitch to 0, so a
        // tuning event has to follow the note-on it belongs to.
        for (mavil::ClassicVoice& voice : *voices_)
            if (voice.active != 0 && voice.note == event.data1) voice.notePitch = event.value;
        break;
    default: break;
    }
}

// Starts one voice in three steps: mark voices to be stolen, pick a slot, then reset that slot.
// Mode 0 is polyphonic, while the other modes keep a stack of held notes. A legato move in mode 2
// returns early and draws no random numbers.
void Mavil::noteOn(std::uint8_t note, std::uint8_t velocity) noexcept {
    namespace rows = mavil::classic;
    Voices& voices = *voices_;
    const int mode = static_cast<int>(at(rows::kVoiceMode));
    const double glide = at(rows::kGlide);

    std::size_t limit = 1;
    if (mode != 0) {
        // A note past the sixteenth held one is not remembered.
        if (monoCount_ <= 15) monoStack_[static_cast<std::size_t>(monoCount_++)] = note;
        for (mavil::ClassicVoice& voice : voices) {
            if (voice.active == 0 || voice.stolen != 0) continue;
            if (mode == 2 && voice.held != 0) {
                // Legato: the held voice moves to the new key without a new start.
                voice.target = note;
                voice.note = note;
                return;
            }
            // The old voice is only marked here and keeps its slot. With every active voice
            // marked, the count below is 0 and the general stealing step has nothing to do.
            voice.stolen = 1;
        }
    } else {
        // A negative value would turn into a huge unsigned limit, hence the floor at 0. Even with
        // a limit of 0 the new note still starts.
        limit = static_cast<std::size_t>(std::max(static_cast<int>(at(rows::kVoicePoly)), 0));
    }

    // Make room: steal released voices before held ones, the oldest of a kind first, until the
    // new note makes at most `limit` voices that are not being stolen.
    std::size_t sounding = 0;
    for (const mavil::ClassicVoice& voice : voices) sounding += voice.active != 0 && voice.stolen == 0 ? 1 : 0;
    if (sounding >= limit) {
        for (;;) {
            mavil::ClassicVoice* victim = nullptr;
            for (mavil::ClassicVoice& voice : voices) {
                if (voice.active == 0 || voice.stolen != 0) continue;
                if (victim == nullptr) {
                    victim = &voice;
                    continue;
                }
                const bool released = voice.held == 0, victimReleased = victim->held == 0;
                // If just one of the two is released, that one is preferred; otherwise the smaller
                // startOrder, the older voice, wins.
                if (released != victimReleased ? released : voice.startOrder < victim->startOrder) victim = &voice;
            }
            if (victim == nullptr) break;
            victim->stolen = 1;
            const std::size_t before = sounding--;
            // The test uses the count before this steal. With a limit of 4 and 5 sounding, the
            // first pass sees 5 and goes on, the second sees 4 and stops; 3 remain and the new
            // note makes 4.
            if (!(before > limit)) break;
        }
    }

    // The slot: the first idle voice; with all 32 sounding, the one furthest faded.
    mavil::ClassicVoice* slot = nullptr;
    for (mavil::ClassicVoice& voice : voices) {
        if (voice.active == 0) {
            slot = &voice;
            break;
        }
    }
    if (slot == nullptr) {
        slot = &voices[0];
        for (mavil::ClassicVoice& voice : voices)
            if (voice.fade < slot->fade) slot = &voice;
    }

    mavil::ClassicVoice& v = *slot;
    v.active = 1;
    v.held = 1;
    v.stolen = 0;
    v.fade = 1.0f;
    v.note = note;
    v.velocity = velocity;
    v.startOrder = ++noteCounter_;
    v.target = note;
    // With glide on, the pitch starts at the previous note and target holds the new one. lastNote_
    // must be updated only after this read, or there would be no distance to glide.
    v.pitch = glide > 0.0 ? lastNote_ : static_cast<double>(note);
    lastNote_ = note;
    v.notePitch = 0.0;

    // The draws in their fixed order: the device's state, the voice's seed and note random,
    // the two LFO holds, seven unison phases per oscillator, then the Pluck excitations.
    random_ = mavil::xorshift(random_);
    // An xorshift generator stays at zero forever once its state is zero; setting the lowest bit
    // rules that out.
    v.randomState = mavil::xorshift(random_ | 1u);
    v.noteRandom = mavil::drawOf(v.randomState);
    for (mavil::Envelope* envelope : {&v.ampEnv, &v.filterEnv, &v.modEnv}) {
        envelope->level = 0.0;
        envelope->stage = mavil::Envelope::Attack;
    }
    v.drift = 0.0;
    v.driftTarget = 0.0;
    v.lfoPhase1 = 0.0;
    v.lfoPhase2 = 0.0;
    v.age = 0.0;
    v.lfoHold1 = mavil::draw(v.randomState);
    v.lfoHold2 = mavil::draw(v.randomState);
    v.lfoHoldPrev1 = 0.0;
    v.lfoHoldPrev2 = 0.0;
    v.lfoRate1 = 1.0;
    v.lfoRate2 = 1.0;

    // Each pass completes one oscillator, its phases and any Pluck excitation, before the next
    // begins. The order of these steps decides which random numbers each one receives.
    for (std::size_t x = 0; x < 3; ++x) {
        const std::uint32_t base = x * rows::kOscillatorRows;
        v.unisonPhase[x][0] = 0.0;
        for (std::size_t j = 1; j < 8; ++j) {
            v.randomState = mavil::xorshift(v.randomState);
            // Dividing by 2^32 maps the 32-bit state to a phase from 0 up to, but not including,
            // 1. The first unison phase is fixed at 0.
            v.unisonPhase[x][j] = v.randomState / 4294967296.0;
        }
        v.modulatorPhase[x].fill(0.0);
        v.modeY1[x].fill(0.0);
        v.modeY2[x].fill(0.0);
        v.strikeCount[x] = 0;

        const double octave = at(base + rows::osc::kOctave);
        const double semi = at(base + rows::osc::kSemi);
        const double hz = 440.0 * std::pow(2.0, (12.0 * octave + semi + note - 69.0) / 12.0);
        // Strike time in seconds: 2.4 ms at velocity 0 down to 0.6 ms at 127, shortened for higher
        // notes. Note 60 at velocity 127 gives about 0.6 ms, which is 28 samples at 48 kHz. Very
        // short strikes become 9 samples and long ones stop at 6 ms.
        const double strike = (2.4 - 1.8 * velocity / 127.0) / 1000.0 * std::pow(261.6 / std::max(hz, 30.0), 0.8);
        v.strikeLength[x] = strike < 0.0002 ? 9 : static_cast<std::int32_t>(std::min(strike, 0.006) * 48000.0);

        const int engine = static_cast<int>(at(base + rows::osc::kEngine));
        if (engine == 6) {
            v.lineA[x].fill(0.0f);
            v.lineB[x].fill(0.0f);
            v.linePos[x] = 0;
            v.bridgeMemory[x] = 0.0f;
            v.bodyMemory[x] = 0.0f;
            v.bodyState[x].fill(0.0);
            v.bowTune[x] = 0.0;
            v.bowReferenceRe[x] = 1.0;
            v.bowReferenceIm[x] = 0.0;
            v.bowSumRe[x] = v.bowSumIm[x] = 0.0;
            v.bowLastRe[x] = v.bowLastIm[x] = 0.0;
            v.bowCount[x] = 0;
        }
        if (engine == 3 && at(base + rows::osc::kOn) >= 0.5) {
            const double fine = at(base + rows::osc::kFine);
            // String period in samples, this time with the fine tuning included: note 69
            // untransposed gives 48000 / 440, about 109. The upper clamp of 4000 keeps the burst
            // inside the 4096-sample line.
            const double period = std::clamp(
                48000.0 / (440.0 * std::pow(2.0, (12.0 * octave + semi + fine / 100.0 + note - 69.0) / 12.0)), 4.0, 4000.0);
            const double s = at(base + rows::osc::kShape) / 100.0;
            // Smoothing coefficient for the noise burst, from 0.05 at shape 0 to 0.95 at 100;
            // shape 50 gives 0.275. A small value makes a duller pluck.
            const double c = 0.05 + 0.9 * s * s;
            const double a = 0.4 + 0.6 * velocity / 127.0;
            const auto length = static_cast<std::size_t>(period);
            double w = 0.0;
            // One period is filled with low-passed noise scaled by velocity, and the rest is
            // zeroed so no earlier note remains in the line.
            for (std::size_t j = 0; j < 4096; ++j) {
                if (j < length) {
                    w += (a * mavil::draw(v.randomState) - w) * c;
                    v.lineA[x][j] = static_cast<float>(w);
                } else {
                    v.lineA[x][j] = 0.0f;
                }
            }
            v.linePos[x] = length;
            v.pluckMemory[x] = 0.0f;
        }
    }

    for (auto& state : v.filterState) state.fill(0.0);
    for (auto& state : v.formantState) state.fill(0.0);
    // A reused voice must not ring the previous note through the comb: its lines start empty.
    for (auto& line : v.combLine) line.fill(0.0f);
    v.combPos = 0;
}

// While the pedal is down a note-off is only recorded, and the mono stack keeps the note too;
// handleClassic calls again once the pedal lifts.
void Mavil::noteOff(std::uint8_t note) noexcept {
    namespace rows = mavil::classic;
    if (note < 128 && sustain_) {
        sustained_[note] = true;
        return;
    }
    const int mode = static_cast<int>(at(rows::kVoiceMode));
    if (mode != 0) {
        const auto stackEnd = monoStack_.begin() + monoCount_;
        const auto found = std::find(monoStack_.begin(), stackEnd, note);
        if (found != stackEnd) {
            // Closing the gap keeps the stack in the order the keys were pressed, so its last
            // entry is the newest key still held.
            std::copy(found + 1, stackEnd, found);
            --monoCount_;
        }
        for (mavil::ClassicVoice& voice : *voices_) {
            if (voice.active == 0 || voice.stolen != 0 || voice.note != note) continue;
            // Only the voice playing the released note reacts. Holding 60 then 64 and releasing 64
            // returns to 60, restarting the attacks in mode 1 but not in mode 2. Releasing 60
            // first merely drops it from the stack.
            if (monoCount_ >= 1) {
                const std::uint8_t top = monoStack_[static_cast<std::size_t>(monoCount_ - 1)];
                voice.target = top;
                voice.note = top;
                if (mode == 1) mavil::notes::restartAttacks(voice);
            } else {
                mavil::notes::release(voice);
            }
        }
        return;
    }
    // Repeated note-ons can leave several voices on one note, and a single note-off releases all
    // that are still held.
    for (mavil::ClassicVoice& voice : *voices_)
        if (voice.active != 0 && voice.held != 0 && voice.note == note) mavil::notes::release(voice);
}

} // namespace quorl::stock
