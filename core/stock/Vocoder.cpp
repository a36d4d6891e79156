/*
 * Imposes the spectrum of a modulator on a carrier: both pass through banks of band-pass filters,
 * and the level followed in a modulator band scales the matching carrier band. The carrier is the
 * input, a sidechain or a small polyphonic synthesiser played by MIDI events. process() first
 * brings filters, synthesiser and smoothing targets up to date with the parameters, then works in
 * chunks of up to 256 frames, rendering synthesiser voices between events before the per-frame
 * loop filters and mixes. Band coefficients, filter memories and envelopes persist between blocks,
 * and the note events drive the same voices whichever carrier is chosen.
 */
#include "core/stock/Vocoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/stock/ParameterRow.h"

namespace quorl::stock {
namespace {

namespace vocoder {

using Scale = Parameter::Scale;

// The precomputed coefficients of kSibilance and emphasisShelf() hold for this rate too, so
// changing it means recomputing them.
constexpr double kRate = 48000.0;

// Rows with text choices hold an index, not the quantity shown: "bands" defaults to 4, which
// stands for 24 bands, and process() looks the count up in bandCounts. "unison" and "octave" are
// used as the numbers themselves.
std::vector<Parameter> parameters() {
    return {
        parameterRow("carrier", "Carrier", "", "Routing", 0, 2, 2, Scale::Steps, {"Input", "Sidechain", "Built-in Synth"}),
        parameterRow("modulator", "Modulator", "", "Routing", 0, 1, 0, Scale::Steps, {"Input", "Sidechain"}),
        parameterRow("bands", "Bands", "", "Bands", 0, 6, 4, Scale::Steps, {"8", "12", "16", "20", "24", "32", "40"}),
        parameterRow("low", "Lowest", "Hz", "Bands", 50, 500, 90, Scale::Logarithmic),
        parameterRow("high", "Highest", "Hz", "Bands", 2000, 16000, 9000, Scale::Logarithmic),
        parameterRow("bandwidth", "Bandwidth", "%", "Bands", 0, 100, 50),
        parameterRow("attack", "Attack", "ms", "Response", 0.5, 100, 4, Scale::Logarithmic),
        parameterRow("release", "Release", "ms", "Response", 5, 1000, 60, Scale::Logarithmic),
        parameterRow("formant", "Formant", "st", "Voice", -12, 12, 0),
        parameterRow("sibilance", "Sibilance", "%", "Voice", 0, 100, 30),
        parameterRow("noise", "Unvoiced Noise", "%", "Voice", 0, 100, 15),
        parameterRow("emphasis", "Emphasis", "%", "Voice", 0, 100, 40),
        parameterRow("wave", "Synth Wave", "", "Synth", 0, 2, 0, Scale::Steps, {"Saw", "Pulse", "Saw + Noise"}),
        parameterRow("unison", "Synth Voices", "", "Synth", 1, 4, 2, Scale::Steps),
        parameterRow("glide", "Synth Glide", "ms", "Synth", 0, 500, 0),
        parameterRow("octave", "Synth Octave", "", "Synth", -2, 1, 0, Scale::Steps, {"-2", "-1", "0", "+1"}),
        parameterRow("mix", "Mix", "%", "Output", 0, 100, 100),
        parameterRow("output", "Output", "dB", "Output", -24, 24, 0),
    };
}

// The band-pass of constant 0 dB peak gain at `frequency`.
dsp::Coefficients bandPass(double frequency, double q) noexcept {
    // The upper limit stays below half the sample rate, so w stays under pi, the sine is positive
    // and the filter is stable.
    const double f = std::clamp(frequency, 5.0, 23520.0);
    const double w = 2.0 * std::numbers::pi * f / kRate;
    const double alpha = std::sin(w) / (2.0 * std::max(q, 0.025));
    dsp::Coefficients c;
    // Dividing by 1 + alpha normalises the leading denominator coefficient to 1. At 1000 Hz and q
    // 1, alpha is about 0.0653, giving b0 0.0613, a1 -1.861 and a2 0.877. section() relies on b1
    // being 0 and b2 being -b0, so another filter shape can't be swapped in here alone.
    c.b0 = alpha / (1.0 + alpha);
    c.b1 = 0.0;
    c.b2 = -alpha / (1.0 + alpha);
    c.a1 = -2.0 * std::cos(w) / (1.0 + alpha);
    c.a2 = (1.0 - alpha) / (1.0 + alpha);
    return c;
}

// The second-order high-pass at 5000 Hz, Q 1/sqrt(2), that picks out the voice's sibilance.
constexpr dsp::Coefficients kSibilance{0.6268452716349666, -1.2536905432699332, 0.6268452716349666,
                                       -1.1092287926184268, 0.3981522939214395};

// The high shelf at 2500 Hz, `emphasis` percent of 12 dB.
dsp::Coefficients emphasisShelf(double emphasis) noexcept {
    // A is the square root of the shelf's linear gain, hence 40 and not 20 in the divisor. 40
    // percent gives 4.8 dB and A of about 1.318; at 0 percent A is 1, numerator and denominator
    // match, and the signal passes unchanged.
    const double A = std::pow(10.0, (12.0 * emphasis / 100.0) / 40.0);
    // The cosine of 2 pi 2500 / 48000.
    constexpr double kCos = 0.9469301294951057;
    constexpr double kAlpha = 0.22959961807368687;
    const double root = 2.0 * std::sqrt(A) * kAlpha;
    const double a0 = (A + 1.0) - (A - 1.0) * kCos + root;
    dsp::Coefficients c;
    c.b0 = A * ((A + 1.0) + (A - 1.0) * kCos + root) / a0;
    c.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * kCos) / a0;
    c.b2 = A * ((A + 1.0) + (A - 1.0) * kCos - root) / a0;
    c.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * kCos) / a0;
    c.a2 = ((A + 1.0) - (A - 1.0) * kCos - root) / a0;
    return c;
}

// One band-pass section in transposed direct form II on band b's state. Its b1 is 0 and its b2
// is exactly -b0, so b2 x is the negated b0 x.
inline double section(const Vocoder::Sections& c, Vocoder::States& z, std::size_t b, double x) noexcept {
    const double bx = c.b0[b] * x;
    // The output needs the old s1, and the new s1 needs the old s2, so these three updates can't
    // change places.
    const double y = bx + z.s1[b];
    z.s1[b] = z.s2[b] - c.a1[b] * y;
    z.s2[b] = -bx - c.a2[b] * y;
    return y;
}

// Rebuilds the full coefficient set from the three stored values. A band beyond the current design
// gets default coefficients, not leftovers from an earlier design with more bands.
dsp::Coefficients sectionOf(const Vocoder::Sections& c, std::size_t band, bool designed) noexcept {
    if (!designed) return {};
    return {c.b0[band], 0.0, -c.b0[band], c.a1[band], c.a2[band]};
}

} // namespace vocoder

} // namespace

// ---- the synthesiser

double Vocoder::saw(double phase, double increment) noexcept {
    // The ramp 2 * phase - 1 jumps from 1 to -1 at the wrap, which would alias, so a polynomial
    // rounds off the one sample on either side of it. With increment 0.01, phase 0.995 gives 0.99
    // - 0.25 = 0.74 and phase 0.005 gives -0.99 + 0.25 = -0.74. Phase must lie in [0, 1); an
    // increment of 0 then enters neither branch, so nothing is divided by zero.
    double step = 0.0;
    if (phase < increment) {
        const double t = phase / increment;
        step = 2.0 * t - t * t - 1.0;
    } else if (phase > 1.0 - increment) {
        const double t = (phase - 1.0) / increment;
        step = t * t + 2.0 * t + 1.0;
    }
    return 2.0 * phase - 1.0 - step;
}

// Runs at the start of each block, before any voice is rendered. A new octave affects later notes
// only, because noteOn() is where it enters the pitch.
void Vocoder::Synth::configure(int wave, int unison, double glideSeconds, int octave) noexcept {
    wave_ = wave;
    unison_ = std::clamp(unison, 1, static_cast<int>(kMaxUnison));
    octave_ = octave;
    if (glideSeconds != glide_) {
        glide_ = glideSeconds;
        // One-pole step per sample with a time constant of a third of the glide time, so about 95
        // percent of the distance is covered when that time is up. A glide of 40 ms gives 633.6
        // samples and a step near 0.0016.
        glideStep_ = glide_ > 0.0 ? 1.0 - std::exp(-1.0 / (glide_ * vocoder::kRate * 0.33)) : 0.0;
    }
    for (int k = 0; k < unison_; ++k) {
        // A real division: the spread runs from -1 to 1 over the oscillators.
        const double d = unison_ == 1 ? 0.0 : 2.0 * k / static_cast<double>(unison_ - 1) - 1.0;
        // The outermost oscillators sit 12 cents below and above the note; three of them get -12,
        // 0 and +12.
        detune_[static_cast<std::size_t>(k)] = std::exp2(12.0 * d / 1200.0);
        const double pan = 0.6 * d;
        // The two gains add up to 2: the lowest oscillator gets 1.3 left and 0.7 right, a single
        // one gets 1 and 1.
        panLeft_[static_cast<std::size_t>(k)] = static_cast<float>(1.0 - 0.5 * pan);
        panRight_[static_cast<std::size_t>(k)] = static_cast<float>(1.0 + 0.5 * pan);
    }
    // Dividing by the square root keeps the loudness about even as oscillators are added, since
    // detuned ones add in power: 0.35 for one, 0.175 for four.
    level_ = static_cast<float>(0.35 / std::sqrt(static_cast<double>(unison_)));
    // No frequency is negative, so -1 can't match and renderVoices() recomputes the increments on
    // the voice's next frame.
    for (Voice& v : voices_) v.incrementFor = -1.0;  // the detune may have changed
}

// Picks a released voice that has nearly faded, else any released one, else takes over voice 0.
// Velocity matters only as zero, which means note off; it doesn't set the loudness.
void Vocoder::Synth::noteOn(std::uint8_t note, std::uint8_t velocity) noexcept {
    if (note > 127) return;
    if (velocity == 0) {
        noteOff(note);
        return;
    }
    // kVoices stands for "none found yet" and also ends the searches below.
    std::size_t chosen = kVoices;
    for (std::size_t i = 0; i < kVoices && chosen == kVoices; ++i)
        if (!voices_[i].gate && voices_[i].envelope < 1e-4) chosen = i;
    for (std::size_t i = 0; i < kVoices && chosen == kVoices; ++i)
        if (!voices_[i].gate) chosen = i;
    if (chosen == kVoices) chosen = 0;
    Voice& v = voices_[chosen];
    // Note 69 at octave 0 gives 440 Hz; note 60 at octave -1 counts as 48 and gives about 130.8
    // Hz.
    v.target = 440.0 * std::exp2((note + 12.0 * octave_ - 69.0) / 12.0);
    // With glide on, a reused voice slides from its last pitch. Without it renderVoices() never
    // moves the frequency, so it has to be set here. Envelope and phases are left alone, so a
    // voice taken while sounding carries on from its present level.
    if (!(v.frequency > 0.0) || glide_ == 0.0) v.frequency = v.target;
    v.note = note;
    v.gate = true;
}

// Clears the gate on each voice holding this note, as the same note may have been started twice.
// The sound then fades in renderVoices().
void Vocoder::Synth::noteOff(std::uint8_t note) noexcept {
    if (note > 127) return;
    for (Voice& v : voices_)
        if (v.gate && v.note == note) v.gate = false;
}

void Vocoder::Synth::allNotesOff() noexcept {
    for (Voice& v : voices_) v.gate = false;
}

// Drops the voices at once, without the fade that allNotesOff() leaves. The settings made by
// configure() stay.
void Vocoder::Synth::reset() noexcept { voices_ = {}; }

// Overwrites both buffers with the sum of the voices, without the noise of the third wave. Voice
// state carries over between calls, so a span rendered in pieces gives the same samples as in one
// go; process() relies on this to split at events.
void Vocoder::Synth::renderVoices(float* left, float* right, std::uint32_t frames) noexcept {
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    const int unison = unison_;
    const bool pulse = wave_ == kPulse;
    for (Voice& v : voices_) {
        for (std::uint32_t f = 0; f < frames; ++f) {
            // A released voice that has faded out stays silent until a note takes it.
            if (!v.gate && v.envelope < 1e-5) break;
            // The rise has a time constant of 250 samples, about 5 ms, and the fall one of about
            // 1667 samples, 35 ms.
            v.envelope += v.gate ? (1.0 - v.envelope) * 0.004 : (0.0 - v.envelope) * 0.0006;
            if (glide_ > 0.0) v.frequency += (v.target - v.frequency) * glideStep_;
            const auto gain = static_cast<float>(v.envelope) * level_;
            // A steady note keeps its increments; they are recomputed while the pitch glides or
            // after configure() has invalidated them.
            if (v.frequency != v.incrementFor) {
                v.incrementFor = v.frequency;
                for (int k = 0; k < unison; ++k)
                    v.increment[static_cast<std::size_t>(k)] =
                        v.frequency * detune_[static_cast<std::size_t>(k)] / vocoder::kRate;
            }
            float sumL = left[f], sumR = right[f];
            for (int k = 0; k < unison; ++k) {
                const auto index = static_cast<std::size_t>(k);
                const double increment = v.increment[index];
                double& phase = v.phase[index];
                double sample = saw(phase, increment);
                // A saw minus the same saw half a cycle on is a square wave: at phase 0.25 it is
                // -0.5 - 0.5 = -1, at 0.75 it is 0.5 + 0.5 = 1.
                if (pulse) {
                    double shifted = phase + 0.5;
                    if (shifted >= 1.0) shifted -= 1.0;
                    sample -= saw(shifted, increment);
                }
                phase += increment;
                // Brings the phase back into the range that saw() requires.
                if (phase >= 1.0) {
                    phase -= 1.0;
                    if (phase >= 1.0) phase -= std::floor(phase);  // an increment of a cycle or more
                }
                const float out = static_cast<float>(sample) * gain;
                sumL += out * panLeft_[index];
                sumR += out * panRight_[index];
            }
            left[f] = sumL;
            right[f] = sumR;
        }
    }
}

// One frame of voices and noise together. process() renders voices in chunks and adds the noise
// itself, so the 0.05 level appears in both places and has to stay equal.
void Vocoder::Synth::render(float& left, float& right, dsp::XorShift32& random) noexcept {
    renderVoices(&left, &right, 1);
    if (wave_ == kSawNoise) {
        const float n = 0.05f * randomValue(random);
        left += n;
        right += n;
    }
}

// ---- the vocoder

Vocoder::Vocoder() : Device(vocoder::parameters()) {
    for (auto& section : sibilance_) section.coefficients = vocoder::kSibilance;
}

dsp::Coefficients Vocoder::modulatorSection(std::size_t band) const noexcept {
    return vocoder::sectionOf(bands_.modulator, band, static_cast<int>(band) < designCount_);
}

dsp::Coefficients Vocoder::carrierSection(std::size_t band) const noexcept {
    return vocoder::sectionOf(bands_.carrier, band, static_cast<int>(band) < designCount_);
}

const char* Vocoder::sidechainInputName(std::uint32_t index) const noexcept {
    return index == kCarrierSidechainInput ? "Carrier" : "Voice";
}

void Vocoder::design(int count, double lowest, double highest, double q, double formant) noexcept {
    if (count < 1) return;
    const int n = std::min(count, static_cast<int>(kMaxBands));
    const double shift = std::exp2(formant / 12.0);
    for (int i = 0; i < n; ++i) {
        const double fc = n == 1 ? lowest : lowest * std::pow(highest / lowest, i / static_cast<double>(n - 1));
        const dsp::Coefficients modulator = vocoder::bandPass(fc, q);
        // Only the carrier's bands move with the formant, so a level measured at one frequency
        // shapes another: +12 semitones sends the 1000 Hz level to 2000 Hz. The clamp holds
        // shifted bands within 30 to 20000 Hz.
        const dsp::Coefficients carrier = vocoder::bandPass(std::clamp(fc * shift, 30.0, 20000.0), q);
        const auto b = static_cast<std::size_t>(i);
        for (auto [sections, c] : {std::pair{&bands_.modulator, modulator}, std::pair{&bands_.carrier, carrier}}) {
            sections->b0[b] = c.b0;
            sections->a1[b] = c.a1;
            sections->a2[b] = c.a2;
        }
    }
    // process() compares these with the next block's values to decide whether to design again.
    designCount_ = n;
    designLowest_ = lowest;
    designHighest_ = highest;
    designQ_ = q;
    designFormant_ = formant;
}

// Clears the band memories, envelopes and voices but keeps the band coefficients, so the design
// remains valid.
void Vocoder::reset() {
    bands_.state = {};
    bands_.envelope.fill(0.0);
    synth_.reset();
}

void Vocoder::apply(const instrument::MidiEvent& event) noexcept {
    using instrument::MidiEvent;
    switch (event.kind) {
        case MidiEvent::kNoteOn: synth_.noteOn(event.data1, event.data2); break;
        case MidiEvent::kNoteOff: synth_.noteOff(event.data1); break;
        case MidiEvent::kAllNotesOff: synth_.allNotesOff(); break;
        default: break;
    }
}

void Vocoder::process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                      std::uint32_t frames) noexcept {
    const int n = bandCounts[static_cast<std::size_t>(std::clamp(static_cast<int>(value(kBands)), 0, 6))];
    const double lowest = value(kLow);
    // At least an octave of range keeps the spacing positive, and with it the divisor of q below.
    const double highest = std::max(value(kHigh), 2.0 * lowest);
    const double spacing = std::log2(highest / lowest) / (std::max(n, 2) - 1);
    // At 50 percent a band is as wide as the spacing between centres; 0 percent doubles q and 100
    // percent halves it. The defaults space 24 bands 0.289 octaves apart, which gives a q of about
    // 5.
    const double q = std::clamp(std::exp2(1.0 - value(kBandwidth) / 50.0) /
                                    (std::exp2(spacing / 2.0) - std::exp2(-spacing / 2.0)),
                                0.5, 60.0);
    const double formant = value(kFormant);
    if (n != designCount_ || lowest != designLowest_ || highest != designHighest_ || q != designQ_ ||
        formant != designFormant_)
        design(n, lowest, highest, q, formant);
    if (value(kEmphasis) != emphasisFor_) {
        emphasisFor_ = value(kEmphasis);
        const dsp::Coefficients shelf = vocoder::emphasisShelf(emphasisFor_);
        for (auto& section : emphasis_) section.coefficients = shelf;
    }

    // Per-sample decay factors: an attack of 4 ms is 192 samples and gives about 0.9948.
    const double attack = std::exp(-1.0 / (value(kAttack) / 1000.0 * vocoder::kRate));
    const double release = std::exp(-1.0 / (value(kRelease) / 1000.0 * vocoder::kRate));
    const auto sibilance = static_cast<float>(value(kSibilance) / 100.0);
    const double noise = value(kNoise) / 100.0;
    mix_.target = value(kMix) / 100.0;
    output_.target = std::pow(10.0, value(kOutput) / 20.0);
    synth_.configure(static_cast<int>(value(kWave)), static_cast<int>(value(kUnison)), value(kGlide) / 1000.0,
                     static_cast<int>(value(kOctave)));
    const float gainOfBand = bandGain(n);

    const int carrierChoice = static_cast<int>(value(kCarrier));
    const bool voiceFromSidechain = static_cast<int>(value(kModulator)) == 1;
    const float* voiceL = sidechainBuffers[kVoiceSidechainInput][0];
    const float* voiceR = sidechainBuffers[kVoiceSidechainInput][1];
    const float* carrierL = sidechainBuffers[kCarrierSidechainInput][0];
    const float* carrierR = sidechainBuffers[kCarrierSidechainInput][1];
    // A mono carrier (one channel connected) feeds both sides.
    if (!carrierR) carrierR = carrierL;
    if (!carrierL) carrierL = carrierR;
    // After the two lines above, the carrier pointers are both set or both null, so testing one is
    // enough. If the sidechain is chosen but not connected, the built-in synthesiser steps in.
    const bool sidechainCarrier = carrierChoice == kCarrierSidechain && carrierL;
    const bool synthCarrier = carrierChoice != kCarrierInput && !sidechainCarrier;

    std::array<float, kMaxBands> shapedL, shapedR;
    // One cursor serves the chunk renderer, the frame loop and the loop after them, so an event is
    // applied once. The events have to come in ascending frame order.
    std::size_t nextEvent = 0;
    const auto applyUpTo = [&](std::uint32_t frame) noexcept {
        while (nextEvent < events.size() && events[nextEvent].frame <= frame) apply(events[nextEvent++]);
    };
    // The mix can't be -1, so the first frame always computes the gains.
    double mixFor = -1.0, dryGain = 0.0, wetGain = 0.0;
    constexpr std::uint32_t kChunk = 256;
    std::array<float, kChunk> synthL, synthR;
    for (std::uint32_t start = 0; start < frames; start += kChunk) {
        const std::uint32_t chunk = std::min(kChunk, frames - start);
        // The synthesiser's voices for the chunk, run between the notes that change them.
        if (synthCarrier) {
            for (std::uint32_t f = 0; f < chunk;) {
                // Events due at this frame are applied first, so the next one lies later and the
                // span is never empty. An event at frame 100 splits the first chunk into 0 to 99
                // and 100 to 255.
                applyUpTo(start + f);
                std::uint32_t end = chunk;
                if (nextEvent < events.size()) end = std::min(chunk, events[nextEvent].frame - start);
                synth_.renderVoices(synthL.data() + f, synthR.data() + f, end - f);
                f = end;
            }
        }
        for (std::uint32_t frame = start; frame < start + chunk; ++frame) {
            // With the synthesiser as carrier, this chunk's events are already used up. For the
            // other carriers this call keeps the held notes current.
            applyUpTo(frame);

            // Read before the end of the loop body overwrites the same buffers with the output.
            const float dryL = left[frame], dryR = right[frame];
            float mod = 0.0f;
            if (!voiceFromSidechain)
                mod = dryL + dryR;
            else
                mod = (voiceL ? voiceL[frame] : 0.0f) + (voiceR ? voiceR[frame] : 0.0f);
            const float m = mod * 0.5f;

            float cL = dryL, cR = dryR;
            if (sidechainCarrier) {
                cL = carrierL[frame];
                cR = carrierR[frame];
            } else if (synthCarrier) {
                cL = synthL[frame - start];
                cR = synthR[frame - start];
                if (synth_.addsNoise()) {
                    const float n = 0.05f * randomValue(random_);
                    cL += n;
                    cR += n;
                }
            }

            // The high-passed voice serves twice: to detect unvoiced sounds and as the left side's
            // direct sibilance.
            const auto h = static_cast<float>(sibilance_[0].process(m));
            highFollower_ += 0.002 * (std::abs(h) - highFollower_);
            modulatorFollower_ += 0.002 * (std::abs(m) - modulatorFollower_);
            if (noise > 0.0) {
                // The share of high frequencies sets the noise: a ratio of 0.2 or less gives none,
                // 0.45 gives half and 0.7 or more gives the full amount. The floor of 1e-6 avoids
                // dividing by zero in silence.
                const double p = std::clamp(2.0 * highFollower_ / std::max(modulatorFollower_, 1e-6) - 0.4, 0.0, 1.0);
                const auto added = static_cast<float>(noise * p * 0.6 * randomValue(random_));
                cL += added;
                cR += added;
            }
            // Runs after the noise is added, so the emphasis brightens that as well.
            cL = static_cast<float>(emphasis_[0].process(cL));
            cR = static_cast<float>(emphasis_[1].process(cR));

            // The bands side by side (each section's output rounded to single precision before the
            // next), then their outputs summed in band order.
            const auto count = static_cast<std::size_t>(n);
            Bands& k = bands_;
            for (std::size_t b = 0; b < count; ++b) {
                // Two equal sections in series give steeper band edges than one. State 0 and 1
                // belong to the modulator, 2 and 3 to the left carrier, 4 and 5 to the right.
                const auto u = static_cast<float>(vocoder::section(k.modulator, k.state[0], b, m));
                const auto x = static_cast<float>(vocoder::section(k.modulator, k.state[1], b, u));
                const double a = std::abs(x);
                double e = k.envelope[b];
                // A rising level uses the attack factor, a falling one the release. From 0 towards
                // 1 with a factor of 0.9948, the first step reaches 0.0052.
                e = a + (e - a) * (e < a ? attack : release);
                k.envelope[b] = e;
                const float level = gainOfBand * static_cast<float>(e);
                const auto l1 = static_cast<float>(vocoder::section(k.carrier, k.state[2], b, cL));
                const auto l2 = static_cast<float>(vocoder::section(k.carrier, k.state[3], b, l1));
                const auto r1 = static_cast<float>(vocoder::section(k.carrier, k.state[4], b, cR));
                const auto r2 = static_cast<float>(vocoder::section(k.carrier, k.state[5], b, r1));
                shapedL[b] = l2 * level;
                shapedR[b] = r2 * level;
            }
            float wetL = 0.0f, wetR = 0.0f;
            for (std::size_t b = 0; b < count; ++b) {
                wetL += shapedL[b];
                wetR += shapedR[b];
            }
            wetL += h * sibilance;
            wetR += static_cast<float>(sibilance_[1].process(m)) * sibilance;

            // Both smoothers advance once per frame, even when the gains below needn't be
            // recomputed.
            const double mx = mix_.step();
            const double gain = output_.step();
            if (mx != mixFor) {
                mixFor = mx;
                // Equal-power crossfade: a mix of 0.5 gives both sides about 0.707.
                dryGain = std::cos(std::numbers::pi / 2.0 * mx);
                wetGain = std::sin(std::numbers::pi / 2.0 * mx);
            }
            left[frame] = static_cast<float>((dryL * dryGain + wetL * wetGain) * gain);
            right[frame] = static_cast<float>((dryR * dryGain + wetR * wetGain) * gain);
        }
    }
    // An event placed past the block's end still counts, so that no note is left hanging.
    while (nextEvent < events.size()) apply(events[nextEvent++]);

    for (int b = 0; b < n; ++b) {
        const double e = bands_.envelope[static_cast<std::size_t>(b)];
        // Maps -60 to 0 dB onto 0 to 1 for display, with an envelope of 0.25 as full scale; about
        // 0.0079 is -30 dB and shows as 0.5. The floor keeps the logarithm finite for a silent
        // band.
        const double db = 20.0 * std::log10(std::max(4.0 * e, 1e-12));
        visual_[static_cast<std::size_t>(b)] = static_cast<float>(std::clamp((db + 60.0) / 60.0, 0.0, 1.0));
    }
    publishVisual(std::span<const float>(visual_.data(), static_cast<std::size_t>(n)));
}

// Values use the same units and indices as the parameter rows, so "bands" 2 means 16 bands. The
// list is built on the first call and the reference stays valid afterwards.
const std::vector<Preset>& Vocoder::presets() const {
    static const std::vector<Preset> list{
        {"Classic Robot", "Classic", {{"bands", 2}, {"wave", 0}, {"unison", 1}, {"release", 40}, {"sibilance", 25}}, ""},
        {"Lush Choir Vocoder", "Classic", {{"bands", 5}, {"unison", 4}, {"wave", 0}, {"release", 90}, {"emphasis", 55}}, ""},
        {"Glide Talkbox", "Classic",
         {{"bands", 4}, {"wave", 1}, {"unison", 1}, {"glide", 40}, {"attack", 2}, {"release", 35}, {"sibilance", 15},
          {"noise", 10}},
         ""},
        {"Intelligible", "Clear", {{"bands", 6}, {"bandwidth", 40}, {"sibilance", 55}, {"noise", 35}, {"emphasis", 60}}, ""},
        {"Whisper Machine", "Creative", {{"bands", 5}, {"wave", 2}, {"noise", 80}, {"sibilance", 60}}, ""},
        {"Deep Formant", "Creative", {{"bands", 4}, {"formant", -5}, {"octave", -1}, {"unison", 3}}, ""},
        {"Chipmunk Formant", "Creative", {{"bands", 4}, {"formant", 6}, {"octave", 1}}, ""},
        {"Rhythmic Sidechain", "Sidechain", {{"carrier", 1}, {"bands", 4}, {"attack", 1}, {"release", 25}}, ""},
        {"Synth Through Voice", "Sidechain", {{"carrier", 0}, {"modulator", 1}, {"bands", 5}, {"release", 70}}, ""},
    };
    return list;
}

} // namespace quorl::stock
