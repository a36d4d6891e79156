// quorl_make_factory_sounds: writes the studio's own "Quorl Sounds" folder, made by its own
// instruments, so the library has something to offer on a fresh install.
//
// Drum one-shots come from a few lines of synthesis here; the bass and pad one-shots from Mavil
// Classic's factory sounds; the keys from the Quorl Keys tone. Three loops of two bars at
// 120 BPM say their tempo in their names, as the library reads it ("Beat Loop 120bpm.wav").
// Every file is 16-bit WAV at 48 kHz and the same on every run.
// Usage: quorl_make_factory_sounds <folder>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/edit/WavWriter.h"
#include "core/instrument/MidiEvent.h"
#include "core/instrument/PluginTransport.h"
#include "core/instrument/QuorlKeys.h"
#include "core/realtime/DenormalFlush.h"
#include "core/stock/Catalog.h"
#include "core/stock/dsp/XorShift32.h"

namespace {

namespace fs = std::filesystem;
using quorl::instrument::MidiEvent;

// Used both to compute every sample and to fill the WAV header, so pitch, length and the rate a
// player reads from the file stay in step.
constexpr double kRate = 48000.0;
// The loop file names in main spell out 120bpm by hand, so they must change together with this
// value.
constexpr double kTempo = 120.0;
// Frames in one beat: 48000 * 60 / 120 = 24000. Two bars are therefore 192000 frames, or four
// seconds.
constexpr double kBeat = kRate * 60.0 / kTempo;
constexpr std::size_t kLoopFrames = static_cast<std::size_t>(kBeat * 8); // two bars of 4/4
constexpr double kPi = std::numbers::pi;

// When right is not empty it must be as long as left, because write() indexes both with the same
// counter.
struct Sound {
    std::vector<float> left, right; // right empty: mono
};

// Seconds to whole frames. A fraction of a frame is dropped, not rounded.
std::size_t frames(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

// White noise from the devices' own generator, from a fixed state, so every run writes the
// same files.
struct Noise {
    // Each sound builds its own Noise, so its samples don't depend on which sounds were made
    // before it. Snare, clap and hats all draw the same sequence and differ only in filtering and
    // envelope.
    quorl::stock::dsp::XorShift32 generator{0x2545f491u};
    // Dividing by 2^31 maps the unsigned 32-bit range to 0..2, and subtracting 1 centres it on
    // zero.
    float next() { return static_cast<float>(generator.next()) / 2147483648.0f - 1.0f; }
};

// One-pole filters for shaping noise.
struct OnePole {
    // a is how much of the old state survives each sample: near 1 for a low cutoff, smaller for a
    // high one. At 300 Hz it is about 0.96.
    double a, z = 0;
    explicit OnePole(double hz) : a(std::exp(-2.0 * kPi * hz / kRate)) {}
    double low(double x) { return z = x + a * (z - x); }
    // The high part is what the low-pass leaves behind. Both calls advance z, so one instance
    // should serve one signal, with one call per sample.
    double high(double x) { return x - low(x); }
};

// ---------------------------------------------------------------- drums

std::vector<float> kick() {
    // The pitch falls quickly from 155 Hz towards 45 Hz while the level decays more slowly, and a
    // click of a few milliseconds marks the start.
    std::vector<float> out(frames(0.6));
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const double hz = 45.0 + 110.0 * std::exp(-t * 28.0);
        // The phase is summed sample by sample because the pitch moves. Computing sin(2 * pi * hz
        // * t) from the current hz would bend the sweep away from the intended frequencies.
        phase += 2 * kPi * hz / kRate;
        const double click = std::exp(-t * 400.0) * 0.3;
        // The decay sits inside tanh, so the loud start is driven into saturation and the tail
        // fades to a plain sine. The click is added afterwards and is not squashed.
        out[i] = static_cast<float>(std::tanh(1.6 * std::sin(phase) * std::exp(-t * 6.5)) * 0.8 + click);
    }
    return out;
}

std::vector<float> snare() {
    std::vector<float> out(frames(0.35));
    Noise noise;
    OnePole tone(6500);
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        phase += 2 * kPi * (180.0 + 60.0 * std::exp(-t * 40.0)) / kRate;
        const double body = std::sin(phase) * std::exp(-t * 22.0) * 0.5;
        // The noise decays more slowly than the body (14 against 22 per second), so the tail is
        // mostly rattle.
        const double rattle = tone.low(noise.next()) * std::exp(-t * 14.0) * 0.7;
        out[i] = static_cast<float>(body + rattle);
    }
    return out;
}

std::vector<float> clap() {
    std::vector<float> out(frames(0.4));
    Noise noise;
    // Named for the edges of the band: the 300 Hz filter is used as a high-pass and the 4000 Hz
    // one as a low-pass, leaving what lies between.
    OnePole low(300), high(4000);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        // Three quick hands, then the room.
        double level = std::exp(-t * 18.0) * 0.6;
        // Each hand adds a burst from its own start time, on top of what remains of the earlier
        // ones. At 11 ms the level is about 0.49 room + 0.14 first hand + 1 second hand = 1.63,
        // which is why the result is clamped below.
        for (double hand : {0.0, 0.011, 0.022})
            if (t >= hand) level += std::exp(-(t - hand) * 180.0);
        const double band = high.low(low.high(noise.next()));
        out[i] = static_cast<float>(std::clamp(band * level * 1.8, -0.95, 0.95));
    }
    return out;
}

// decay is a rate per second, to be chosen along with the length so the end is quiet: 0.15 s at 35
// ends at exp(-5.25), about 0.005 of the starting level.
std::vector<float> hat(double seconds, double decay) {
    std::vector<float> out(frames(seconds));
    Noise noise;
    OnePole air(7000);
    // Six detuned squares, as metal rings, under the noise.
    const double ratios[] = {2.0, 3.0, 4.16, 5.43, 6.79, 8.21};
    // One running phase for each entry in ratios; the 6 here, in the loop bound and in the
    // division by 6.0 must all match that list.
    std::vector<double> phases(6, 0.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        double metal = 0;
        for (std::size_t k = 0; k < 6; ++k) {
            phases[k] += 2 * kPi * 330.0 * ratios[k] / kRate;
            metal += std::sin(phases[k]) > 0 ? 1.0 : -1.0;
        }
        // Dividing by 6 brings the sum of squares back to -1..1, so metal and noise are mixed in
        // equal halves before the lows are removed.
        const double x = air.high(metal / 6.0 * 0.5 + noise.next() * 0.5);
        out[i] = static_cast<float>(x * std::exp(-t * decay) * 0.9);
    }
    return out;
}

// The same oscillators and noise as the hats, only longer and with a much slower decay.
std::vector<float> cymbal() { return hat(1.6, 2.6); }

std::vector<float> tom() {
    std::vector<float> out(frames(0.5));
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        phase += 2 * kPi * (110.0 + 50.0 * std::exp(-t * 20.0)) / kRate;
        out[i] = static_cast<float>(std::sin(phase) * std::exp(-t * 8.0) * 0.8);
    }
    return out;
}

// ---------------------------------------------------------------- instruments

// One note or chord through a built-in instrument: the notes start at frame 0 and are let go
// after `held` frames, and the sound is kept for `length` frames.
Sound play(const std::string& identity, const std::string& preset, std::vector<std::pair<std::size_t, std::vector<int>>> notes,
           std::size_t held, std::size_t length, bool stereo) {
    auto device = quorl::stock::makeDevice(identity);
    // An unknown identity gives an empty Sound, which write() reports and counts as a failure.
    if (!device) return {};
    const auto& presets = device->presets();
    // Presets are matched by exact name. If none matches, nothing is loaded and the device plays
    // as it was made.
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == preset) device->loadPreset(i);
    quorl::instrument::PluginTransport clock;
    clock.playing = 1;
    clock.tempo = kTempo;
    // The device is given a pointer, so clock has to outlive the process calls below, and
    // advancing it after a block is what moves the time for the next.
    device->transport = &clock;
    std::vector<MidiEvent> events;
    for (const auto& [at, keys] : notes) {
        for (int key : keys) {
            events.push_back({static_cast<std::uint32_t>(at), MidiEvent::kNoteOn, 0, static_cast<std::uint8_t>(key), 100, 0});
            events.push_back({static_cast<std::uint32_t>(at + held), MidiEvent::kNoteOff, 0, static_cast<std::uint8_t>(key), 64, 0});
        }
    }
    // Notes overlap and were pushed as on/off pairs, so they are put in time order here. The
    // stable sort keeps events on the same frame in the order they were pushed.
    std::stable_sort(events.begin(), events.end(), [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
    quorl::realtime::DenormalFlush flush;
    Sound out;
    out.left.reserve(length);
    out.right.reserve(length);
    constexpr std::uint32_t block = 256;
    std::vector<float> left(block), right(block);
    for (std::size_t at = 0; at < length; at += block) {
        // The last block may be short: 48000 frames are 187 full blocks and one of 128. Only n
        // frames are copied out of the buffers.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, length - at));
        std::vector<MidiEvent> now;
        for (const MidiEvent& e : events)
            if (e.frame >= at && e.frame < at + n) {
                MidiEvent moved = e;
                // Event frames count from the start of the block. An event at 6000 falls in the
                // block starting at 5888 and is sent with frame 112. Events at or past length are
                // never sent.
                moved.frame = static_cast<std::uint32_t>(e.frame - at);
                now.push_back(moved);
            }
        device->process(now, left.data(), right.data(), n);
        out.left.insert(out.left.end(), left.begin(), left.begin() + n);
        out.right.insert(out.right.end(), right.begin(), right.begin() + n);
        // The position runs in beats, the sample position in frames: 256 frames at 120 BPM are
        // about 0.0107 beats.
        clock.position += n * kTempo / 60.0 / kRate;
        clock.samplePosition += n;
    }
    if (!stereo) {
        for (std::size_t i = 0; i < out.left.size(); ++i) out.left[i] = 0.5f * (out.left[i] + out.right[i]);
        // An empty right channel is what tells write() to make a mono file.
        out.right.clear();
    }
    return out;
}

// The Quorl Keys tone at `key`, read faster or slower from its middle C, with its release
// after `held` frames.
void addKeys(std::vector<float>& into, std::size_t at, int key, std::size_t held, float level) {
    const std::vector<float>& tone = quorl::instrument::quorlKeysTone();
    // Twelve semitones double the reading speed. Key 57 reads at about 0.84 of a tone sample per
    // frame, key 64 at about 1.26, so higher notes also run through the tone sooner.
    const double step = std::pow(2.0, (key - 60) / 12.0);
    const std::size_t release = frames(0.22);
    for (std::size_t i = 0; at + i < into.size(); ++i) {
        const double read = double(i) * step;
        const auto whole = static_cast<std::size_t>(read);
        // Interpolation needs the sample after whole, so reading stops one short of the tone's
        // end, or earlier once the release has finished.
        if (whole + 1 >= tone.size() || i >= held + release) break;
        const double fraction = read - double(whole);
        double v = tone[whole] * (1.0 - fraction) + tone[whole + 1] * fraction;
        // A straight fade from 1 to 0 over the release. The test also keeps the unsigned i - held
        // from wrapping around.
        if (i > held) v *= 1.0 - double(i - held) / double(release);
        into[at + i] += static_cast<float>(v * level);
    }
}

// ---------------------------------------------------------------- loops

std::vector<float> beatLoop() {
    std::vector<float> out(kLoopFrames, 0.0f);
    // Mixes a hit in at a position in beats, so beat 1.5 lands on frame 36000. Anything beyond the
    // loop's end is cut to keep the length exact.
    const auto place = [&](const std::vector<float>& hit, double beat, float level) {
        const auto at = static_cast<std::size_t>(beat * kBeat);
        for (std::size_t i = 0; i < hit.size() && at + i < out.size(); ++i) out[at + i] += hit[i] * level;
    };
    const auto k = kick(), s = snare(), h = hat(0.12, 40.0);
    for (int bar = 0; bar < 2; ++bar) {
        const double b = bar * 4.0;
        for (double beat : {0.0, 1.5, 2.5}) place(k, b + beat, 0.8f);
        for (double beat : {1.0, 3.0}) place(s, b + beat, 0.7f);
        // Even eighths fall on the beat and are louder than the ones between.
        for (int eighth = 0; eighth < 8; ++eighth) place(h, b + eighth * 0.5, eighth % 2 == 0 ? 0.35f : 0.22f);
    }
    return out;
}

std::vector<float> keysLoop() {
    std::vector<float> out(kLoopFrames, 0.0f);
    // Am, F, C, G: a chord on every second beat, held for most of it.
    const std::vector<std::vector<int>> chords{{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};
    for (std::size_t c = 0; c < chords.size(); ++c)
        for (int key : chords[c])
            addKeys(out, static_cast<std::size_t>(c * 2 * kBeat), key, static_cast<std::size_t>(1.8 * kBeat), 0.45f);
    return out;
}

// ---------------------------------------------------------------- writing

bool write(const fs::path& path, Sound sound) {
    if (sound.left.empty()) {
        std::fprintf(stderr, "quorl_make_factory_sounds: nothing was made for %s\n", path.c_str());
        return false;
    }
    // Every sound peaks just under full scale, so the chips audition at one level.
    float peak = 0;
    for (float v : sound.left) peak = std::max(peak, std::abs(v));
    for (float v : sound.right) peak = std::max(peak, std::abs(v));
    // One gain serves both channels, which keeps the stereo balance. Silence keeps a gain of 1
    // instead of dividing by zero.
    const float gain = peak > 0 ? 0.89f / peak : 1.0f;
    const std::uint16_t channels = sound.right.empty() ? 1 : 2;
    const std::size_t count = sound.left.size();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count * channels * 2);
    for (std::size_t i = 0; i < count; ++i)
        for (std::uint16_t c = 0; c < channels; ++c) {
            const float v = std::clamp((c == 0 ? sound.left[i] : sound.right[i]) * gain, -1.0f, 1.0f);
            // Scaling by 32767 keeps both signs within 16 bits. A peak of 0.89 becomes 29163,
            // stored low byte first as EB 71, the order WAV requires.
            const auto sample = static_cast<std::int16_t>(std::lround(v * 32767.0f));
            bytes.push_back(static_cast<std::uint8_t>(sample & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xFF));
        }
    // The header carries the data size, so the samples are converted before it is built.
    const auto header = quorl::edit::riffWaveHeader(quorl::edit::WavSampleCoding::integer, channels,
                                                    static_cast<std::uint32_t>(kRate), 16, bytes.size(), std::nullopt);
    // A failure here isn't checked directly; without the folder the file can't be opened, and the
    // stream test below catches that.
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the last buffered bytes, so the test after it covers opening, writing and
    // flushing together.
    out.close();
    if (!out) {
        std::fprintf(stderr, "quorl_make_factory_sounds: couldn't write %s\n", path.c_str());
        return false;
    }
    return true;
}

Sound mono(std::vector<float> samples) { return Sound{std::move(samples), {}}; }

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorl_make_factory_sounds <folder>\n");
        return 2;
    }
    const fs::path root = argv[1];
    const std::string classic = "stock:instrument:mavil-classic";
    bool good = true;
    // &= always evaluates the write, unlike &&, so one failure doesn't stop the remaining files.
    // The exit code is then 1; wrong usage gives 2.
    good &= write(root / "Drums" / "Kick.wav", mono(kick()));
    good &= write(root / "Drums" / "Snare.wav", mono(snare()));
    good &= write(root / "Drums" / "Clap.wav", mono(clap()));
    good &= write(root / "Drums" / "Closed Hat.wav", mono(hat(0.15, 35.0)));
    good &= write(root / "Drums" / "Open Hat.wav", mono(hat(0.6, 7.0)));
    good &= write(root / "Drums" / "Crash Cymbal.wav", mono(cymbal()));
    good &= write(root / "Drums" / "Tom Perc.wav", mono(tom()));

    good &= write(root / "Bass" / "Acid Bass C.wav", play(classic, "Acid Line", {{0, {36}}}, frames(0.5), frames(1.0), false));
    good &= write(root / "Bass" / "Acid Bass G.wav", play(classic, "Acid Line", {{0, {43}}}, frames(0.5), frames(1.0), false));
    // Held for two of its three seconds, leaving one for the release.
    good &= write(root / "Pads" / "Halo Pad C.wav",
                  play(classic, "Mavil Halo Pad", {{0, {48, 55, 60, 64}}}, frames(2.0), frames(3.0), true));
    std::vector<float> keys(frames(2.2), 0.0f);
    addKeys(keys, 0, 60, frames(1.8), 1.0f);
    good &= write(root / "Keys" / "Electric Piano C.wav", mono(keys));
    std::vector<float> chord(frames(2.2), 0.0f);
    // All three notes share one level and write() rescales the peak, so only the balance between
    // notes would be heard, not the 0.5 itself.
    for (int key : {57, 60, 64}) addKeys(chord, 0, key, frames(1.8), 0.5f);
    good &= write(root / "Keys" / "Keys Chord Am.wav", mono(chord));

    good &= write(root / "Loops" / "Beat Loop 120bpm.wav", mono(beatLoop()));
    good &= write(root / "Loops" / "Keys Loop 120bpm.wav", mono(keysLoop()));
    // A sixteenth-note line on C, E flat and G, over the two bars.
    std::vector<std::pair<std::size_t, std::vector<int>>> line;
    const int pattern[] = {36, 36, 48, 36, 39, 36, 43, 36};
    // 32 steps of 6000 frames fill the 192000-frame loop exactly, and the pattern repeats every
    // two beats. Each note is held for 3000 frames, half a step, so it is let go before the next
    // begins.
    for (int step = 0; step < 32; ++step)
        line.push_back({static_cast<std::size_t>(step * kBeat / 4), {pattern[step % 8]}});
    good &= write(root / "Loops" / "Bassline Loop 120bpm.wav",
                  play(classic, "Acid Line", line, static_cast<std::size_t>(kBeat / 8), kLoopFrames, false));
    return good ? 0 : 1;
}
