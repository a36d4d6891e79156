// quorl_demo_bounce: the furthest path the engine walks today, end to end.
//
// Writes four short instrument recordings (drums, hats, bass, chords) as WAV files, builds a
// project that places them on four tracks with their own gain and pan, saves it as a
// ".quorl" package through the C interface (the media are collected into the package),
// opens that package again as a user would, and bounces the opened project offline through
// the output engine into a stereo WAV. Prints what each step answered and the level of the
// bounce. Usage: quorl_demo_bounce [output folder] (default: the current folder).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/application/ProjectSnapshot.h"
#include "core/domain/ApplyCommands.h"
#include "core/domain/Commands.h"
#include "core/domain/ProjectState.h"
#include "core/edit/Buffer.h"
#include "core/edit/WavWriter.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/Publish.h"
#include "core/interface/include/quorl/quorl.h"

namespace {

namespace fs = std::filesystem;
using quorl::edit::Buffer;

// Synthesizes four stems in memory, turns them into project commands, and takes the result through
// a save and a reload before rendering it. The stem functions share one pattern: each starts from
// a silent, song-length buffer and mixes its notes in at positions derived from the tempo. main
// writes each buffer to disk, describes it with matching frame counts, and applies the collected
// commands in one go. Loading, saving and destroying use the C calls, while the render reaches
// into the project handle's own service and engine, so the handle must live until the offline
// render has ended.
constexpr double kRate = 48000.0;
constexpr double kTempo = 112.0;
constexpr int kBars = 8;
constexpr double kPi = 3.14159265358979323846;

// A beat is 48000 * 60 / 112 = 25714.29 frames, not a whole number, so it stays a double and
// positions are rounded from the exact product. Adding up rounded beats instead would drift away
// from the tempo.
double beatFrames() { return kRate * 60.0 / kTempo; }
// 32 beats come to 822857.14 frames, rounded to 822857 or about 17.1 s. Stem, clip and bounce
// lengths all rest on this value.
std::uint64_t songFrames() { return static_cast<std::uint64_t>(std::llround(beatFrames() * 4 * kBars)); }

// Both channels get the same length, which the mixing code relies on: it checks an index against
// frames() once and then writes left and right.
Buffer silence() {
    Buffer b;
    b.left.assign(songFrames(), 0.0f);
    b.right.assign(songFrames(), 0.0f);
    return b;
}

// A small deterministic noise source, so every run writes the same files.
struct Noise {
    // The seed must not be zero: shifts and exclusive-ors of zero give zero again, and the noise
    // would become a constant.
    std::uint32_t state = 0x9e3779b9u;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps the 32-bit state onto -1 to 1; a state of 2147483648 gives 0.
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }
};

// Adds to what is already in the buffer, so sounds may overlap, and puts the same samples in both
// channels. A sound that runs past the end of the song is cut there.
void addMono(Buffer& b, std::uint64_t at, const std::vector<float>& sound) {
    for (std::size_t i = 0; i < sound.size() && at + i < b.frames(); ++i) {
        b.left[at + i] += sound[i];
        b.right[at + i] += sound[i];
    }
}

Buffer drums() {
    Buffer b = silence();
    std::vector<float> kick(static_cast<std::size_t>(kRate * 0.35));
    double phase = 0.0;
    for (std::size_t i = 0; i < kick.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double freq = 48.0 + 110.0 * std::exp(-t * 28.0);
        // The phase is accumulated because the pitch falls from 158 Hz towards 48 Hz during the
        // hit. Computing sin(2 * pi * freq * t) from the momentary frequency would bend the pitch
        // wrongly.
        phase += 2.0 * kPi * freq / kRate;
        kick[i] = static_cast<float>(0.9 * std::sin(phase) * std::exp(-t * 9.0));
    }
    Noise noise;
    std::vector<float> snare(static_cast<std::size_t>(kRate * 0.22));
    for (std::size_t i = 0; i < snare.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Noise and a 185 Hz tone share one decay; their weights keep the sum within 0.75 before
        // it.
        snare[i] = static_cast<float>((0.45 * noise.next() + 0.3 * std::sin(2.0 * kPi * 185.0 * t)) *
                                      std::exp(-t * 18.0));
    }
    // Even beats get the kick and odd beats the snare. Beat 1 starts at frame 25714 and beat 2 at
    // 51429, each rounded on its own. The kick lasts 0.35 s and a beat about 0.54 s, so hits don't
    // overlap.
    for (int beat = 0; beat < 4 * kBars; ++beat) {
        const auto at = static_cast<std::uint64_t>(std::llround(beat * beatFrames()));
        addMono(b, at, (beat % 2 == 0) ? kick : snare);
    }
    return b;
}

Buffer hats() {
    Buffer b = silence();
    Noise noise;
    std::vector<float> hat(static_cast<std::size_t>(kRate * 0.05));
    float previous = 0.0f;
    for (std::size_t i = 0; i < hat.size(); ++i) {
        const float n = noise.next();
        const double t = static_cast<double>(i) / kRate;
        hat[i] = static_cast<float>((n - previous) * 0.25 * std::exp(-t * 70.0));  // bright: a first difference
        previous = n;
    }
    // 64 hits, one every half beat or about 12857 frames, each 0.05 s long.
    for (int eighth = 0; eighth < 8 * kBars; ++eighth) {
        const auto at = static_cast<std::uint64_t>(std::llround(eighth * beatFrames() / 2.0));
        addMono(b, at, hat);
    }
    return b;
}

// Equal temperament around note 69 at 440 Hz; twelve notes down halves it, so note 57 gives 220
// Hz.
double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

Buffer bass() {
    Buffer b = silence();
    const int roots[4] = {45, 41, 36, 43};  // A, F, C, G
    for (int bar = 0; bar < kBars; ++bar) {
        for (int eighth = 0; eighth < 8; ++eighth) {
            // The four roots repeat every four bars, and the seventh eighth of each bar jumps an
            // octave: in bar 0 that is note 57 (220 Hz) instead of 45 (110 Hz).
            const double freq = midiHz(roots[bar % 4] + (eighth == 6 ? 12 : 0));
            const auto start = static_cast<std::uint64_t>(std::llround((bar * 8 + eighth) * beatFrames() / 2.0));
            // A note fills 90 % of its eighth, 11571 of about 12857 frames, which leaves a short
            // gap before the next one.
            const auto length = static_cast<std::size_t>(beatFrames() / 2.0 * 0.9);
            std::vector<float> note(length);
            double phase = 0.0, low = 0.0;
            for (std::size_t i = 0; i < length; ++i) {
                phase += freq / kRate;
                // The fractional part of the phase, counted in cycles, is stretched from 0..1 to
                // -1..1 to form the saw.
                const double saw = 2.0 * (phase - std::floor(phase)) - 1.0;
                // The factor works per sample, so the cutoff, around 640 Hz here, moves if kRate
                // changes.
                low += 0.08 * (saw - low);  // one-pole low pass
                const double t = static_cast<double>(i) / kRate;
                // The level rises over 2.5 ms (120 frames) so the note doesn't start with a click,
                // while the decay runs from the first frame.
                const double env = std::min(1.0, t * 400.0) * std::exp(-t * 3.0);
                note[i] = static_cast<float>(0.5 * low * env);
            }
            addMono(b, start, note);
        }
    }
    return b;
}

Buffer chords() {
    Buffer b = silence();
    const int chordsNotes[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
    // Truncated to 102857 frames, so bars are laid end to end in whole frames. Bar 7 therefore
    // starts at 719999, one frame before the rounded beat position of the other stems.
    const auto barFrames = static_cast<std::size_t>(beatFrames() * 4);
    for (int bar = 0; bar < kBars; ++bar) {
        const auto start = static_cast<std::uint64_t>(bar) * barFrames;
        for (std::size_t i = 0; i < barFrames && start + i < b.frames(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            // Fades in over 1/6 s and out over the last 1/12 s, so chords meet near silence at the
            // bar line. i stays below barFrames, so the unsigned subtraction can't wrap.
            const double env = std::min(1.0, t * 6.0) * std::min(1.0, (static_cast<double>(barFrames - i) / kRate) * 12.0);
            double l = 0.0, r = 0.0;
            for (int k = 0; k < 3; ++k) {
                const double f = midiHz(chordsNotes[bar % 4][k]);
                // The channels are detuned in opposite directions, which widens the chord: note 57
                // sounds at 220.33 Hz on the left and 219.67 Hz on the right.
                l += std::sin(2.0 * kPi * f * 1.0015 * t);
                r += std::sin(2.0 * kPi * f * 0.9985 * t);
            }
            b.left[start + i] += static_cast<float>(0.09 * l * env);
            b.right[start + i] += static_cast<float>(0.09 * r * env);
        }
    }
    return b;
}

// result is taken by reference on purpose. Callers run the C call inside the argument list, and
// the message is read here, after that call has filled it in.
bool report(const char* step, quorl_status status, const quorl_result& result) {
    std::printf("%-24s status %d: %s\n", step, static_cast<int>(status), result.message);
    return status == 0;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path out = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::current_path()).lexically_normal();
    std::error_code ec;
    fs::create_directories(out, ec);
    const fs::path work = out / "quorl-demo-sources";
    // Overwrites the error of the call before, but work lies inside out, so if out could not be
    // made this fails as well.
    fs::create_directories(work, ec);
    if (ec) {
        std::fprintf(stderr, "Couldn't create %s: %s\n", work.c_str(), ec.message().c_str());
        return 1;
    }

    // 1. The recordings.
    struct Stem {
        const char* name;
        Buffer (*make)();
        double gainDb;
        double pan;
    };
    // The order here fixes the numbering of the ids: Drums becomes track-1, audio-asset-1 and
    // audio-clip-1.
    const Stem stems[] = {{"Drums", drums, -6.0, 0.0},
                          {"Hats", hats, -10.0, 0.35},
                          {"Bass", bass, -7.0, -0.1},
                          {"Chords", chords, -8.0, -0.3}};

    quorl::domain::ProjectState state;
    std::vector<quorl::domain::Command> commands;
    commands.emplace_back(quorl::domain::SetTempo{kTempo});
    int index = 1;
    for (const Stem& stem : stems) {
        const fs::path file = work / (std::string(stem.name) + ".wav");
        std::string message;
        const Buffer audio = stem.make();
        if (!quorl::edit::writeWav(file, audio, kRate, message)) {
            std::fprintf(stderr, "%s\n", message.c_str());
            return 1;
        }
        const std::string n = std::to_string(index++);
        quorl::domain::AudioAsset asset;
        asset.id = quorl::foundation::EntityId("audio-asset-" + n);
        asset.path = file.string();
        // Has to agree with kRate, the rate the WAV file was just written with.
        asset.sampleRate = 48000;
        asset.channels = 2;
        asset.frameCount = audio.frames();
        quorl::domain::AudioRegion clip;
        clip.id = quorl::foundation::EntityId("audio-clip-" + n);
        clip.trackId = quorl::foundation::EntityId("track-" + n);
        clip.assetId = asset.id;
        clip.length = audio.frames();
        clip.fadeOut = 2400;
        // The track and the asset are added before the region that names them both, and the gain
        // and pan follow the track they address.
        commands.emplace_back(quorl::domain::AddTrack{clip.trackId, stem.name});
        commands.emplace_back(quorl::domain::ImportAudioAsset{asset});
        commands.emplace_back(quorl::domain::AddAudioRegion{clip});
        commands.emplace_back(quorl::domain::SetTrackGain{clip.trackId, stem.gainDb});
        commands.emplace_back(quorl::domain::SetTrackPan{clip.trackId, stem.pan});
    }
    const auto applied = quorl::domain::applyCommands(state, commands);
    if (!applied.accepted) {
        std::fprintf(stderr, "Building the demo project failed: %s\n", applied.message.c_str());
        return 1;
    }
    const fs::path text = work / "Quorl Demo.project";
    {
        // The enclosing block ends the stream's life, which flushes and closes the file before
        // quorl_project_load reads it.
        std::ofstream file(text, std::ios::binary | std::ios::trunc);
        file << quorl::adapters::ProjectFile::encode(quorl::application::ProjectSnapshot{1, state}, nullptr);
        if (!file) {
            std::fprintf(stderr, "Couldn't write %s\n", text.c_str());
            return 1;
        }
    }
    std::printf("Wrote %zu recordings of %.1f s at %.0f BPM\n", std::size(stems), songFrames() / kRate, kTempo);

    // 2. Open the project text, save it as a package, close it and open the package.
    const quorl_create_options options{sizeof(quorl_create_options), QUORL_ABI_VERSION};
    quorl_result result{};
    result.size = sizeof(result);
    quorl_project* project = nullptr;
    if (!report("Open project text", quorl_project_load(&options, text.c_str(), &project, &result), result)) return 1;
    const fs::path package = out / "Quorl Demo.quorl";
    // The answer is kept in a variable so the project is destroyed whether or not the save worked.
    // The next load reuses the pointer for the package.
    const bool saved = report("Save package", quorl_project_save(project, package.c_str(), &result), result);
    quorl_project_destroy(project);
    project = nullptr;
    if (!saved) return 1;
    if (!report("Open package", quorl_project_load(&options, package.c_str(), &project, &result), result)) return 1;

    // 3. Bounce: publish the opened project to the output engine and render it offline.
    auto access = project->service.snapshot(project->principal);
    // Nothing is published when the snapshot is refused, because the second test is skipped.
    // Either refusal still has to release the project.
    if (!access.allowed || !project->engine.publishRealtime(access.snapshot, true)) {
        std::fprintf(stderr, "The opened project could not be published to the audio engine\n");
        quorl_project_destroy(project);
        return 1;
    }
    constexpr std::uint32_t kBlock = 512;
    // 822857 + 48000 = 870857 frames.
    const std::uint64_t total = songFrames() + static_cast<std::uint64_t>(kRate);  // one second of tail
    Buffer mix;
    mix.left.assign(total, 0.0f);
    mix.right.assign(total, 0.0f);
    project->engine.transport.tryPlay();
    project->engine.outputEngine->beginOffline();
    for (std::uint64_t at = 0; at < total; at += kBlock) {
        // The last block is shorter: 1700 full blocks cover 870400 frames, leaving 457. Asking for
        // 512 there would write past the end of mix.
        const auto frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlock, total - at));
        project->engine.outputEngine->renderOffline(frames, mix.left.data() + at, mix.right.data() + at,
                                             static_cast<double>(at));
    }
    project->engine.outputEngine->endOffline();
    project->engine.transport.tryStop();
    // mix belongs to main, so the measuring and writing below don't need the project any more.
    quorl_project_destroy(project);

    double peak = 0.0, sum = 0.0;
    for (std::uint64_t i = 0; i < total; ++i) {
        peak = std::max({peak, std::fabs(static_cast<double>(mix.left[i])), std::fabs(static_cast<double>(mix.right[i]))});
        sum += static_cast<double>(mix.left[i]) * mix.left[i] + static_cast<double>(mix.right[i]) * mix.right[i];
    }
    // sum holds the squares of both channels, hence twice the frame count. The tail is included
    // and lowers the figure a little.
    const double rms = std::sqrt(sum / (2.0 * static_cast<double>(total)));
    const fs::path bounce = out / "Quorl Demo.wav";
    std::string message;
    if (!quorl::edit::writeWav(bounce, mix, kRate, message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    // The floor of 1e-9 keeps the logarithm finite; complete silence prints as -180 dBFS.
    std::printf("Bounced %.2f s to %s: peak %.1f dBFS, RMS %.1f dBFS\n", total / kRate, bounce.c_str(),
                20.0 * std::log10(std::max(peak, 1e-9)), 20.0 * std::log10(std::max(rms, 1e-9)));
    // 1e-4 is -80 dBFS. The WAV has been written by now, so a silent result can still be examined,
    // but the exit code is 1.
    if (peak < 1e-4) {
        std::fprintf(stderr, "The bounce is silent: the opened project did not play\n");
        return 1;
    }
    return 0;
}
