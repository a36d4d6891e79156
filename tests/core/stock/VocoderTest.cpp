/*
 * Drives the vocoder as a device, through parameters, note events and rendered audio, and its
 * synth directly, then compares results with closed-form numbers, measured spectra or a second
 * render. Device tests build a fresh effect, set parameters, run it through the harness or by
 * hand, and cast it to the concrete type when they need filter sections, envelopes or voices. A
 * design exists only once a block has been processed, so tests that read sections process one
 * first. Spectral tests skip the opening frames so that filters and envelopes have settled. Tests
 * of routing, stray notes and block layout compare samples exactly, which works because equal
 * input to a fresh device must give equal output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/stock/Vocoder.h"
#include "core/stock/dsp/Biquad.h"
#include "core/stretch/RealFft.h"
#include "tests/core/stock/EffectHarness.h"

namespace quorl::stock {
namespace vocoder_test {
namespace {

using instrument::MidiEvent;
using namespace test;

std::unique_ptr<Device> makeVocoder() { return makeEffect("stock:effect:vocoder"); }

// The cast to a reference throws std::bad_cast if the factory returns another type, so a test
// fails there instead of reading a wrong object.
const Vocoder& asVocoder(const Device& device) { return dynamic_cast<const Vocoder&>(device); }

// Velocity comes last because nearly all callers keep 100; a note on with velocity 0 counts as a
// release, which some tests rely on.
MidiEvent note(std::uint8_t kind, std::uint8_t number, std::uint32_t frame = 0, std::uint8_t velocity = 100) {
    MidiEvent e;
    e.kind = kind;
    e.data1 = number;
    e.data2 = velocity;
    e.frame = frame;
    return e;
}

// The centre a band-pass section was designed for: cos w = -a1 / (1 + a2).
double centreOf(const dsp::Coefficients& c) {
    // The quotient cancels the bandwidth: with a width term alpha, a1 is -2 cos w / (1 + alpha)
    // and 1 + a2 is 2 / (1 + alpha). Dividing the angle by 2 pi and multiplying by the sample rate
    // turns it into Hz.
    return std::acos(-c.a1 / (1.0 + c.a2)) * kRate / (2.0 * std::numbers::pi);
}

// A Welch average of Hann-windowed power spectra of `x`, `size` points per segment, half
// overlapping; bin k is k * 48000 / size Hz.
std::vector<double> powerSpectrum(std::span<const float> x, std::size_t size) {
    // The sums are left unscaled by segment count or window energy, so the result serves to
    // compare bins with one another, not as an absolute level. Input shorter than one segment
    // gives all zeros.
    stretch::RealFft fft(size);
    std::vector<double> power(fft.bins(), 0.0);
    std::vector<float> segment(size);
    std::vector<std::complex<float>> bins(fft.bins());
    // Only whole segments count and a shorter remainder is dropped: 86400 samples at size 4096
    // give 41 segments, starting 2048 apart.
    for (std::size_t start = 0; start + size <= x.size(); start += size / 2) {
        for (std::size_t i = 0; i < size; ++i)
            segment[i] = x[start + i] *
                         static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / size));
        fft.forward(segment.data(), bins.data());
        // std::norm is the squared magnitude, so this adds power and phases of different segments
        // cannot cancel.
        for (std::size_t k = 0; k < bins.size(); ++k) power[k] += std::norm(bins[k]);
    }
    return power;
}

// One row of settings with the design they must produce. With s octaves between neighbouring
// centres, q is 1 / (2^(s/2) - 2^(-s/2)): 24 bands from 90 to 9000 Hz have s = log2(100) / 23 =
// 0.2889, which gives 4.986.
struct DesignCase {
    const char* name;
    double bands;      // the choice
    double high;
    double formant;
    int count;
    double q;
    // Both band counts fit 6 * sqrt(24 / count): 6 for 24 bands and 6 * sqrt(3) = 10.392 for 8, so
    // fewer bands are each made louder.
    float gain;
    double first, second, last;             // modulator centres
    // The formant setting, in semitones, moves only these: 12 doubles 90 to 180 Hz, while 16000
    // would become 32000 and is held at 20000. The modulator centres stay where they were.
    double carrierFirst, carrierLast;       // carrier centres
};

class VocoderDesign : public ::testing::TestWithParam<DesignCase> {};

TEST_P(VocoderDesign, SpacesTheBandsEvenlyInOctaves) {
    const DesignCase& c = GetParam();
    auto device = makeVocoder();
    set(*device, "bands", c.bands);
    set(*device, "high", c.high);
    set(*device, "formant", c.formant);
    const Vocoder& vocoder = asVocoder(*device);
    EXPECT_EQ(vocoder.designedBands(), 0) << "nothing is designed before the first block";
    float l = 0.0f, r = 0.0f;
    // A block of zero frames is enough to trigger the design from the current parameters, so the
    // coefficients can be checked without rendering any audio.
    device->process({}, &l, &r, 0);

    // This has to stop the test on failure, because the section indices below assume that many
    // bands were designed.
    ASSERT_EQ(vocoder.designedBands(), c.count);
    EXPECT_NEAR(vocoder.designedQ(), c.q, 1e-6);
    EXPECT_NEAR(Vocoder::bandGain(c.count), c.gain, 1e-5);
    const auto last = static_cast<std::size_t>(c.count - 1);
    EXPECT_NEAR(centreOf(vocoder.modulatorSection(0)), c.first, 1e-3);
    EXPECT_NEAR(centreOf(vocoder.modulatorSection(1)), c.second, 1e-3);
    EXPECT_NEAR(centreOf(vocoder.modulatorSection(last)), c.last, 1e-3);
    EXPECT_NEAR(centreOf(vocoder.carrierSection(0)), c.carrierFirst, 1e-3);
    EXPECT_NEAR(centreOf(vocoder.carrierSection(last)), c.carrierLast, 1e-3);

    std::vector<float> feed(Device::kVisualFloats);
    EXPECT_EQ(device->visualize(feed), static_cast<std::size_t>(c.count)) << "one level per band";
}

// The last row writes its Q out as a formula because its top is 16000 Hz; the 46 is twice the 23
// gaps between 24 bands, that is, half a spacing. The row names become part of the test names, so
// GoogleTest needs them unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Tables, VocoderDesign,
    ::testing::Values(
        DesignCase{"TwentyFour", 4, 9000, 0, 24, 4.986054, 6.0f, 90, 109.951, 9000, 90, 9000},
        DesignCase{"Eight", 0, 9000, 0, 8, 1.492961, 10.392305f, 90, 90 * std::pow(100.0, 1.0 / 7.0), 9000, 90, 9000},
        DesignCase{"FormantUpAnOctaveClampsTheTop", 4, 16000, 12, 24,
                   1.0 / (std::exp2(std::log2(16000.0 / 90.0) / 46.0) - std::exp2(-std::log2(16000.0 / 90.0) / 46.0)),
                   6.0f, 90, 90 * std::pow(16000.0 / 90.0, 1.0 / 23.0), 16000, 180, 20000}),
    [](const auto& info) { return std::string(info.param.name); });

// The Q is that of a band one spacing wide: a single section measured with steady sines has its
// -3 dB points centre / Q apart (the pair a band runs in is narrower still).
TEST(Vocoder, EachSectionIsCentreOverQWide) {
    auto device = makeVocoder();
    float l = 0.0f, r = 0.0f;
    device->process({}, &l, &r, 0);
    const Vocoder& vocoder = asVocoder(*device);
    const double q = vocoder.designedQ();
    // The bands are spread over the range: 0, 8, 12 and 16 have centres below 3200 Hz and get both
    // width checks, while 18 (about 3307 Hz), 20 and 23 get only the sin w / w one.
    for (std::size_t b : {0u, 8u, 12u, 16u, 18u, 20u, 23u}) {
        const dsp::Coefficients section = vocoder.modulatorSection(b);
        const auto gainAt = [&](double hz) {
            // A new filter for each tone keeps the ringing of the previous frequency out of the
            // measurement.
            dsp::Biquad filter{section};
            const std::vector<float> tone = signal::sine(9600, hz);
            double top = 0.0;
            for (std::size_t i = 0; i < tone.size(); ++i) {
                const double y = filter.process(tone[i]);
                // The first 0.1 s is left out while the filter settles. The lowest band is the
                // slowest: at 90 Hz and Q 5 its time constant is Q / (pi * 90), about 18 ms, so
                // more than five of them have passed.
                if (i >= 4800) top = std::max(top, std::abs(y));
            }
            return top;
        };
        const double centre = centreOf(section);
        const double half = gainAt(centre) / std::sqrt(2.0);
        // Bisects in log frequency for the point where the gain crosses `half`; the range must
        // hold exactly one crossing. On a rising slope a low gain means the edge lies higher, so
        // lo moves up; on a falling slope hi moves down. The ends are never measured: for the 9
        // kHz band hi starts at 36 kHz, but the first midpoint is 18 kHz, below the Nyquist
        // frequency.
        const auto edge = [&](double lo, double hi, bool rising) {
            for (int step = 0; step < 40; ++step) {
                const double mid = std::sqrt(lo * hi);
                ((gainAt(mid) < half) == rising ? lo : hi) = mid;
            }
            return std::sqrt(lo * hi);
        };
        const double width = edge(centre, centre * 4.0, false) - edge(centre / 4.0, centre, true);
        // The design's Q is the analogue one, so the digital band narrows towards the Nyquist
        // frequency by sin w / w (22 % at 9 kHz); below about 3.2 kHz that stays within 3 %.
        const double w = 2.0 * std::numbers::pi * centre / kRate;
        EXPECT_NEAR(width / (centre / q), std::sin(w) / w, 0.01) << "band " << b << " at " << centre << " Hz";
        if (centre < 3200.0) {
            EXPECT_NEAR(width / (centre / q), 1.0, 0.03) << "band " << b << " at " << centre << " Hz";
        }
    }
}

// White noise through the carrier sidechain, shaped by a voice with one formant at 1 kHz.
TEST(Vocoder, ImposesTheVoicesFormantOnTheCarrier) {
    auto device = makeVocoder();
    set(*device, "carrier", 1);
    set(*device, "sibilance", 0);
    set(*device, "noise", 0);
    set(*device, "emphasis", 0);
    // Two seconds of audio; sibilance, added noise and emphasis are off so that the band envelopes
    // alone shape the spectrum.
    constexpr std::size_t kFrames = 96000;
    std::vector<float> voice = signal::noise(kFrames, 0.05, 0x5eed);
    dsp::Biquad formant{dsp::design(dsp::Shape::BandPass, 1000.0, 0.0, 6.0)};
    const std::vector<float> excitation = signal::noise(kFrames, 0.5, 0xbeef);
    // The formant is added to a faint noise floor, so every band of the voice has some energy and
    // the peak has to stand out from it. The different seeds keep voice and carrier unrelated.
    for (std::size_t i = 0; i < kFrames; ++i) voice[i] += static_cast<float>(formant.process(excitation[i]));
    Rig rig;
    // Sidechain 0 is the voice input and stays empty, since the voice arrives on the main input
    // here; the carrier has to be at index 1.
    rig.sidechains = {Stereo{}, signal::both(signal::noise(kFrames, 0.5, 0xca11))};
    Stereo out = render(*device, signal::both(voice), rig);

    constexpr std::size_t kSize = 4096;
    const std::vector<double> power = powerSpectrum(std::span<const float>(out.left).subspan(9600), kSize);
    // The loudest sixth of an octave.
    double best = 0.0, bestHz = 0.0;
    // The search moves in steps of 1/48 octave and sums the bins within 1/12 octave either side. A
    // window of constant musical width smooths the random ripple of noise; bin 0 is left out
    // because its logarithm is not finite.
    for (double hz = 100.0; hz < 8000.0; hz *= std::pow(2.0, 1.0 / 48.0)) {
        double sum = 0.0;
        for (std::size_t k = 1; k < power.size(); ++k) {
            const double f = static_cast<double>(k) * kRate / kSize;
            if (std::abs(std::log2(f / hz)) <= 1.0 / 12.0) sum += power[k];
        }
        if (sum > best) best = sum, bestHz = hz;
    }
    // One band spacing, about 0.289 octave, is as finely as the bands can place a peak, so
    // anything from roughly 818 to 1222 Hz passes.
    const double spacing = std::log2(100.0) / 23.0;
    EXPECT_LE(std::abs(std::log2(bestHz / 1000.0)), spacing) << "peak at " << bestHz << " Hz";

    // The editor's band levels show the same peak.
    std::vector<float> levels(Device::kVisualFloats);
    // The call fills the full-size buffer first, and the resize then trims it to the number of
    // levels written, so unused floats cannot win the search for the maximum.
    levels.resize(device->visualize(levels));
    ASSERT_EQ(levels.size(), 24u);
    const auto loudest = static_cast<std::size_t>(std::max_element(levels.begin(), levels.end()) - levels.begin());
    EXPECT_LE(std::abs(std::log2(centreOf(asVocoder(*device).modulatorSection(loudest)) / 1000.0)), spacing);
    EXPECT_GT(levels[loudest], 0.5f);
    EXPECT_LE(levels[loudest], 1.0f);
}

// Noise joins the carrier where the voice's highs outweigh the rest (its consonants), not
// under a voiced sound.
TEST(Vocoder, UnvoicedNoiseFollowsTheVoicesHighs) {
    // Each call renders on its own device, so no envelope from the hiss carries over into the
    // voiced case.
    const auto level = [](const std::vector<float>& voice) {
        auto device = makeVocoder();
        set(*device, "noise", 100);
        set(*device, "sibilance", 0);  // the synth plays no note: only the added noise is shaped
        Stereo out = render(*device, signal::both(voice));
        return rms(std::span<const float>(out.left).subspan(9600));
    };
    std::vector<float> hiss = signal::noise(48000, 0.3);
    dsp::Biquad highPass{dsp::cutHighPass(6000.0)};
    for (float& v : hiss) v = static_cast<float>(highPass.process(v));
    const double unvoiced = level(hiss);
    const double voiced = level(signal::sine(48000, 200.0, 0.3));
    EXPECT_GT(unvoiced, 1e-3);
    // A ratio of 1e-3 in RMS is 60 dB: the 200 Hz tone must leave the noise practically shut off,
    // not just quieter.
    EXPECT_LT(voiced, unvoiced * 1e-3);
}

TEST(Vocoder, RoutesCarrierAndVoiceFromTheirSidechains) {
    auto device = makeVocoder();
    EXPECT_TRUE(device->acceptsSidechain());
    EXPECT_EQ(device->sidechainInputs(), 2u);
    EXPECT_STREQ(device->sidechainInputName(0), "Voice");
    EXPECT_STREQ(device->sidechainInputName(1), "Carrier");
    // Only inputs 0 and 1 exist. An index past them answers with the first name and does not wrap,
    // as 3 modulo 2 would give "Carrier".
    EXPECT_STREQ(device->sidechainInputName(3), "Voice");

    constexpr std::size_t kFrames = 24576;
    const Stereo voice = signal::both(signal::noise(kFrames, 0.3));
    // The main input and the note are the same in every render, so differences come from the two
    // routing choices and the connected sidechains. The note is sent even when the carrier is a
    // sidechain, because the synth has to be playing if it takes over.
    const auto play = [&](double carrier, double modulator, std::vector<Stereo> sidechains) {
        auto d = makeVocoder();
        set(*d, "carrier", carrier);
        set(*d, "modulator", modulator);
        Rig rig;
        rig.sidechains = std::move(sidechains);
        rig.events = {note(MidiEvent::kNoteOn, 57, 30)};
        return render(*d, voice, rig);
    };
    const Stereo synth = play(2, 0, {});
    EXPECT_GT(rms(synth.left), 1e-3);
    const Stereo unconnected = play(1, 0, {});
    EXPECT_EQ(unconnected.left, synth.left) << "an unconnected carrier sidechain plays the synth";
    EXPECT_EQ(unconnected.right, synth.right);

    const Stereo tone = signal::both(signal::sine(kFrames, 300.0, 0.5));
    const Stereo connected = play(1, 0, {Stereo{}, tone});
    EXPECT_NE(connected.left, synth.left);
    // The carrier sidechain with the right channel as given, block by block.
    const auto carried = [&](const float* right) {
        // Processes by hand so that the right sidechain pointer can be null. The output starts as
        // a copy of the voice and is overwritten in place, and the buffers must be set again
        // before each block because the pointers advance with it.
        auto d = makeVocoder();
        set(*d, "carrier", 1);
        Stereo out = voice;
        for (std::size_t at = 0; at < kFrames; at += 128) {
            d->sidechainBuffers[1] = {tone.left.data() + at, right ? right + at : nullptr};
            d->process({}, out.left.data() + at, out.right.data() + at, 128);
        }
        return out;
    };
    // The loop above always processes 128 frames, so a length that is not a multiple would run
    // past the end of the buffers.
    static_assert(kFrames % 128 == 0);
    const Stereo mono = carried(nullptr);
    const Stereo stereo = carried(tone.left.data());
    EXPECT_EQ(mono.left, stereo.left) << "a carrier with only its left channel feeds both sides";
    EXPECT_EQ(mono.right, stereo.right);

    // The voice taken from an unconnected sidechain is silent, so at mix 100 nothing is heard.
    const Stereo mute = play(0, 1, {});
    EXPECT_LT(peak(mute.left), 1e-6f);
    EXPECT_LT(peak(mute.right), 1e-6f);
    const Stereo voiced = play(0, 1, {voice});
    EXPECT_GT(rms(voiced.left), 1e-3);
}

TEST(Vocoder, SynthVoicesAreTakenFreeSilentFirstThenVoiceZero) {
    Vocoder::Synth synth;
    // The arguments are the waveform, the number of oscillators, the glide and the octave shift.
    synth.configure(Vocoder::kSaw, 1, 0.0, 0);
    // Eight keys, 60 to 67, fill the voices in order, so voice v holds key 60 + v and the next
    // note has to steal one.
    for (std::uint8_t n = 60; n < 68; ++n) synth.noteOn(n, 100);
    for (std::size_t v = 0; v < Vocoder::kVoices; ++v) EXPECT_EQ(synth.voice(v).note, 60 + v);
    synth.noteOn(72, 100);
    EXPECT_EQ(synth.voice(0).note, 72) << "a ninth note takes voice 0";
    // Key 72 is three semitones above A at 440 Hz: 440 * 2^(3/12) = 523.2511.
    EXPECT_NEAR(synth.voice(0).target, 523.2511306, 1e-6);
    EXPECT_TRUE(synth.voice(0).gate);

    synth.noteOff(200);
    synth.noteOn(200, 100);
    synth.noteOn(255, 100);
    for (std::size_t v = 1; v < Vocoder::kVoices; ++v) EXPECT_TRUE(synth.voice(v).gate) << "no key past 127";
    EXPECT_EQ(synth.voice(0).note, 72);

    dsp::XorShift32 random{1};
    float l = 0.0f, r = 0.0f;
    // The samples are thrown away; rendering is what moves envelopes and glides forward in time.
    const auto run = [&](Vocoder::Synth& s, int frames) {
        for (int i = 0; i < frames; ++i) s.render(l, r, random);
    };
    // A released voice that has faded out is preferred to one that is still fading.
    run(synth, 1000);
    synth.noteOff(63);
    run(synth, 20000);
    synth.noteOn(61, 0);
    EXPECT_FALSE(synth.voice(1).gate) << "velocity 0 releases";
    // Ten frames are too few for voice 1 to fade, while voice 3 has had 20000. The next note must
    // therefore pick voice 3 although voice 1 has the lower index and is also free.
    run(synth, 10);
    synth.noteOn(90, 100);
    EXPECT_EQ(synth.voice(3).note, 90) << "free and silent";
    synth.noteOn(91, 100);
    EXPECT_EQ(synth.voice(1).note, 91) << "the first free one, still fading";
    synth.noteOn(92, 100);
    EXPECT_EQ(synth.voice(0).note, 92) << "none free";
    // The same key held twice takes two voices; its note off closes both.
    synth.noteOff(64);
    // Voice 4 was just released and is the only free one, so it takes key 65 while voice 5 still
    // holds the same key from the start. Voice 6 holds 66 and has to stay open when 65 is
    // released.
    synth.noteOn(65, 100);
    EXPECT_EQ(synth.voice(4).note, 65);
    synth.noteOff(65);
    EXPECT_FALSE(synth.voice(4).gate);
    EXPECT_FALSE(synth.voice(5).gate);
    EXPECT_TRUE(synth.voice(6).gate);
    synth.allNotesOff();
    for (std::size_t v = 0; v < Vocoder::kVoices; ++v) EXPECT_FALSE(synth.voice(v).gate);

    // An octave setting moves the note; glide slides the frequency instead of jumping.
    Vocoder::Synth gliding;
    // One octave down makes key 69 sound at 220 Hz instead of 440, and key 81 aim at 440 instead
    // of 880.
    gliding.configure(Vocoder::kSaw, 1, 0.1, -1);
    gliding.noteOn(69, 100);
    EXPECT_DOUBLE_EQ(gliding.voice(0).frequency, 220.0) << "the first note starts where it aims";
    gliding.noteOff(69);
    run(gliding, 48000);
    gliding.noteOn(81, 100);
    EXPECT_EQ(gliding.voice(0).note, 81) << "the released, silent voice 0 is the first free one";
    EXPECT_DOUBLE_EQ(gliding.voice(0).frequency, 220.0);
    // After 4800 frames the glide has to be under way but not finished, so the frequency lies
    // strictly between its start and its target.
    run(gliding, 4800);
    EXPECT_GT(gliding.voice(0).frequency, 220.0);
    EXPECT_LT(gliding.voice(0).frequency, 440.0);
}

// The magnitudes of a Blackman-Harris-windowed transform, which keeps a tone's leakage 90 dB
// down away from it; bin k is k * 48000 / size Hz.
std::vector<double> spectrum(const std::vector<float>& x) {
    // The input length is the transform size, so the caller chooses the resolution: 65536 samples
    // give bins about 0.73 Hz apart.
    const std::size_t n = x.size();
    stretch::RealFft fft(n);
    std::vector<float> windowed(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        windowed[i] = x[i] * static_cast<float>(0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) -
                                                0.01168 * std::cos(3 * t));
    }
    std::vector<std::complex<float>> bins(fft.bins());
    fft.forward(windowed.data(), bins.data());
    std::vector<double> out(bins.size());
    for (std::size_t k = 0; k < bins.size(); ++k) out[k] = std::abs(bins[k]);
    return out;
}

double strongest(const std::vector<double>& magnitudes, double lo, double hi) {
    // The transform length is recovered from the bin count, n / 2 + 1, so this fits only a full
    // spectrum from `spectrum`. The limits are exclusive, and a range without bins gives 0.
    const double binHz = kRate / (2.0 * static_cast<double>(magnitudes.size() - 1));
    double m = 0.0;
    for (std::size_t k = 1; k < magnitudes.size(); ++k) {
        const double hz = static_cast<double>(k) * binHz;
        if (hz > lo && hz < hi) m = std::max(m, magnitudes[k]);
    }
    return m;
}

// One note of the synth at 440 Hz, one oscillator, after its attack.
std::vector<float> synthNote(int wave) {
    Vocoder::Synth synth;
    synth.configure(wave, 1, 0.0, 0);
    synth.noteOn(69, 100);
    dsp::XorShift32 random{1};
    float l = 0.0f, r = 0.0f;
    // The first 0.2 s is rendered and dropped, and the capture then continues from the same
    // oscillator phase. Only the left channel is kept.
    for (int i = 0; i < 9600; ++i) synth.render(l, r, random);
    std::vector<float> out(65536);
    for (float& v : out) synth.render(v, r, random);
    return out;
}

// The synth's saw is in tune and what folds back from above the Nyquist frequency stays far
// under the fundamental.
TEST(Vocoder, SynthSawIsInTuneAndBandLimited) {
    const std::vector<float> saw = synthNote(Vocoder::kSaw);
    EXPECT_NEAR(cents(peakFrequency(saw, 400.0, 480.0), 440.0), 0.0, 1.0);
    const std::vector<double> sawSpectrum = spectrum(saw);
    // 48000 / 440 is not whole, so what folds back lands between the partials: the strongest
    // bin from 20 kHz up that lies 40 Hz or more from every multiple of 440 Hz.
    const double binHz = kRate / 65536.0;
    double aliased = 0.0;
    for (std::size_t k = 1; k < sawSpectrum.size(); ++k) {
        const double hz = static_cast<double>(k) * binHz;
        // Partial 55, at 24200 Hz, folds to 23800 Hz, which is 40 Hz above partial 54 at 23760. As
        // 48000 lies 40 Hz above a multiple of 440, every first fold has that offset, so a wider
        // limit here would miss them.
        const double fromPartial = std::abs(hz - 440.0 * std::round(hz / 440.0));
        if (hz > 20000.0 && fromPartial >= 40.0) aliased = std::max(aliased, sawSpectrum[k]);
    }
    EXPECT_GE(20.0 * std::log10(strongest(sawSpectrum, 400.0, 480.0) / aliased), 40.0);

    // Pulse subtracts a saw half a cycle on: the even partials cancel.
    const std::vector<double> pulse = spectrum(synthNote(Vocoder::kPulse));
    // Half a cycle shifts partial k by k half turns: even partials come back in phase and subtract
    // to nothing, odd ones add up. The second partial, 880 Hz, must therefore be at least 40 dB, a
    // factor of 100, below the first.
    EXPECT_GE(20.0 * std::log10(strongest(pulse, 400.0, 480.0) / strongest(pulse, 840.0, 920.0)), 40.0);
}

TEST(Vocoder, NoteNumbersPastTheKeysChangeNothing) {
    const Stereo voice = signal::both(signal::noise(19200, 0.3));
    const auto play = [&](bool stray) {
        auto device = makeVocoder();
        Rig rig;
        // The stray events go between these two, which keeps the list in frame order. Key 188 is
        // 60 + 128, so cutting numbers down to seven bits would release the held key 60 and change
        // the sound.
        rig.events = {note(MidiEvent::kNoteOn, 60, 10), note(MidiEvent::kNoteOn, 64, 700)};
        if (stray)
            rig.events.insert(rig.events.begin() + 1,
                              {note(MidiEvent::kNoteOn, 200, 20), note(MidiEvent::kNoteOff, 188, 30),
                               note(MidiEvent::kNoteOn, 128, 40, 0)});
        return render(*device, voice, rig).left;
    };
    EXPECT_EQ(play(true), play(false));
}

// Notes land on their frames whatever the block layout.
TEST(Vocoder, BlockSizesDoNotChangeTheSound) {
    const Stereo voice = signal::both(signal::noise(20000, 0.3));
    const auto play = [&](std::vector<std::uint32_t> blocks) {
        auto device = makeVocoder();
        set(*device, "wave", 2);
        set(*device, "glide", 30);
        Rig rig;
        rig.blocks = std::move(blocks);
        // The frames fall at different places in the two layouts: 133 is offset 5 of the second
        // 128-frame block, but offset 61 of the 333-frame one. Wave 2 and glide add a random
        // source and a running slide, which must also advance per frame and not per block.
        rig.events = {note(MidiEvent::kNoteOn, 48, 5), note(MidiEvent::kNoteOn, 55, 133), note(MidiEvent::kNoteOff, 48, 7000),
                      note(MidiEvent::kNoteOn, 60, 7001), note(MidiEvent::kAllNotesOff, 0, 15000)};
        return render(*device, voice, rig);
    };
    const Stereo reference = play({128});
    const Stereo varied = play({1, 7, 64, 333, 4096, 2});
    EXPECT_EQ(reference.left, varied.left);
    EXPECT_EQ(reference.right, varied.right);
}

TEST(Vocoder, MixSettledAtZeroIsTheDryInputTimesTheGain) {
    for (const double output : {-24.0, 0.0, 24.0}) {
        auto device = makeVocoder();
        set(*device, "mix", 0);
        set(*device, "output", output);
        set(*device, "carrier", 0);
        const Stereo input = signal::both(signal::sine(48000, 440.0, 0.25));
        Stereo out = render(*device, input);
        const float gain = static_cast<float>(std::pow(10.0, output / 20.0));
        // Checking starts at frame 40000 to give the mix time to settle at 0. The step of 97
        // frames is not a whole period of the 440 Hz tone, so different phases are sampled, and
        // the tolerance grows with the gain.
        for (std::size_t i = 40000; i < 48000; i += 97) EXPECT_NEAR(out.left[i], input.left[i] * gain, 1e-5f * gain);
    }
}

// With no note held, Saw + Noise still gives the bands a carrier to shape.
TEST(Vocoder, SawAndNoiseSoundsWithoutNotes) {
    // Added noise and sibilance are off, so whatever is heard can only come from the chosen wave.
    const auto level = [](double wave) {
        auto device = makeVocoder();
        set(*device, "wave", wave);
        set(*device, "noise", 0);
        set(*device, "sibilance", 0);
        Stereo out = render(*device, signal::both(signal::noise(24000, 0.3)));
        return rms(std::span<const float>(out.left).subspan(4800));
    };
    EXPECT_LT(level(0), 1e-6);
    EXPECT_GT(level(2), 1e-3);
}

TEST(Vocoder, ResetSilencesTheBandsAndTheVoices) {
    auto device = makeVocoder();
    Rig rig;
    rig.events = {note(MidiEvent::kNoteOn, 60)};
    render(*device, signal::both(signal::noise(4800, 0.3)), rig);
    // The note is still held at this point, so the reset has to close its gate itself and clear
    // the envelope at once instead of letting it fade.
    device->reset();
    const Vocoder& vocoder = asVocoder(*device);
    EXPECT_FALSE(vocoder.synth().voice(0).gate);
    EXPECT_EQ(vocoder.synth().voice(0).envelope, 0.0);
    EXPECT_EQ(vocoder.envelope(3), 0.0);
    EXPECT_EQ(vocoder.designedBands(), 24) << "the design stays";
    // The sibilance filters keep their state, so only the first frames carry anything.
    Stereo out = render(*device, signal::both(signal::silence(4800)));
    EXPECT_LT(peak(std::span<const float>(out.left).last(2400)), 1e-9f);
}

TEST(Vocoder, ALongSilentTailHasNoSubnormals) {
    auto device = makeVocoder();
    set(*device, "carrier", 0);
    set(*device, "bands", 0);
    set(*device, "release", 1000);
    Rig rig;
    rig.blocks = {4096};
    // A minute of near silence after one impulse, with a long release, gives decaying states time
    // to sink towards the smallest floats. A plain exponential decay would pass through the
    // subnormal range, below about 1.2e-38, which many processors handle slowly.
    Stereo out = render(*device, signal::both(signal::impulse(48000 * 60, 10)), rig);
    EXPECT_FALSE(hasSubnormal(out.left));
    EXPECT_FALSE(hasSubnormal(out.right));
    // The end has to be exactly zero, not just very quiet.
    EXPECT_EQ(peak(std::span<const float>(out.left).last(4800)), 0.0f);
}

TEST(Vocoder, PresetsLoadTheirValues) {
    auto device = makeVocoder();
    // Stops the test on a mismatch, because preset 2 is indexed right after.
    ASSERT_EQ(device->presets().size(), 9u);
    EXPECT_EQ(device->presets()[2].name, "Glide Talkbox");
    ASSERT_TRUE(device->loadPreset(2));
    EXPECT_EQ(get(*device, "glide"), 40.0);
    EXPECT_EQ(get(*device, "wave"), 1.0);
    EXPECT_EQ(get(*device, "carrier"), 2.0);
    // The text for this choice is the band count itself, not the position in the list.
    EXPECT_EQ(device->display(device->parameter("bands")->index, 1.0), "40");
}

} // namespace
} // namespace vocoder_test
} // namespace quorl::stock
