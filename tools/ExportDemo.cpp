// quorl_export_demo: a short song exported through the engine's C interface.
//
// Writes a generated sound (a plucked figure) as a WAV file and a project with a keys track
// playing four bars of chords and a clip track playing the sound, opens it through the C
// interface, sets the tracks' gain and pan with edit calls, and exports it with song
// metadata as WAV and, when the MP3 encoder is available, as MP3, polling the export's
// progress. Prints each file's path, duration, integrated loudness and true peak.
// Usage: quorl_export_demo [output folder] (default: the user's music folder, made when
// missing: XDG_MUSIC_DIR from the user's folder settings, else ~/Music).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/application/ProjectSnapshot.h"
#include "core/audio/LoudnessMeter.h"
#include "core/domain/ApplyCommands.h"
#include "core/domain/Commands.h"
#include "core/edit/Buffer.h"
#include "core/edit/WavWriter.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/media/DecodeAudioFile.h"

namespace {

namespace fs = std::filesystem;
using namespace quorl::domain;

// Builds a song as domain commands, writes it out as project text, and does everything after that
// through the C interface. Each track edit hands the revision from the previous answer to the next
// call. The exports run one after another on the same open project: start, poll to the end, then
// decode the written file and measure it independently of the engine's own figures. A failed
// export is counted and the next target is still tried, whereas a failure before the exports ends
// the program.
constexpr double kRate = 48000.0;
constexpr double kTempo = 100.0;
constexpr int kBars = 4;

// 28800 frames per beat times 16 beats gives 460800 frames, or 9.6 s. It sizes the generated sound
// and sets the end of the export.
std::uint64_t songFrames() { return static_cast<std::uint64_t>(std::llround(kRate * 60.0 / kTempo * 4 * kBars)); }

// The music folder named in the user's folder settings ("$HOME/..." or an absolute path).
std::optional<fs::path> configuredMusicFolder(const fs::path& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config. If the settings file can't be
    // opened, the loop below reads nothing and the function returns no folder.
    const fs::path settings = (config != nullptr && config[0] == '/' ? fs::path(config) : home / ".config") / "user-dirs.dirs";
    std::ifstream in(settings);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_MUSIC_DIR=\"";
        // The length test rejects a line that is just the 15-character key, whose last quote is
        // the opening one. Without it the subtraction on the next line would wrap around.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // relative_path drops the leading slash: "$HOME/Music" leaves "/Music", and joining that
        // absolute path to home would replace home instead of extending it.
        if (value.rfind("$HOME", 0) == 0) return home / fs::path(value.substr(5)).relative_path();
        // An empty or relative value is passed over, and the search goes on with the next line.
        if (!value.empty() && value[0] == '/') return fs::path(value);
    }
    return std::nullopt;
}

fs::path musicFolder() {
    const char* home = std::getenv("HOME");
    // Without an absolute HOME, the current folder stands in, both for finding the settings and
    // for the "Music" fallback.
    const fs::path homePath = home != nullptr && home[0] == '/' ? fs::path(home) : fs::current_path();
    return configuredMusicFolder(homePath).value_or(homePath / "Music");
}

quorl::edit::Buffer pluckedFigure() {
    quorl::edit::Buffer b;
    b.left.assign(songFrames(), 0.0f);
    b.right.assign(songFrames(), 0.0f);
    const double beat = kRate * 60.0 / kTempo;
    const double pitches[] = {220.0, 329.63, 293.66, 392.0};
    for (int n = 0; n < kBars * 4; ++n) {
        // At 100 BPM a beat is exactly 28800 frames, so the truncation loses nothing.
        const auto at = static_cast<std::size_t>(n * beat);
        const double hz = pitches[n % 4];
        // Each pluck stops after one beat, when its decay has reached about 3 %, and the second
        // test keeps it inside the buffer.
        for (std::size_t i = 0; i < static_cast<std::size_t>(beat) && at + i < b.frames(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            // The second sine is the octave above at 30 %. The peak can't pass 0.5 * 1.3 = 0.65,
            // so the sum stays clear of full scale.
            const double v = 0.5 * std::exp(-t * 6.0) * (std::sin(2 * M_PI * hz * t) + 0.3 * std::sin(4 * M_PI * hz * t));
            b.left[at + i] += static_cast<float>(v);
            // The right channel is at 80 %, so the two channels of the file differ.
            b.right[at + i] += static_cast<float>(v * 0.8);
        }
    }
    return b;
}

// Takes result by reference so the message is read after the C call in the caller's argument list
// has finished.
bool report(const char* step, quorl_status status, const quorl_result& result) {
    std::printf("%-22s status %u: %s\n", step, status, result.message);
    return status == QUORL_STATUS_OK;
}

// Polls until the export has finished; one more poll than the thread needs restores the engine.
quorl_export_progress waitFor(quorl_project* project, quorl_result& result) {
    quorl_export_progress progress{};
    progress.size = sizeof progress;
    // Starts below any tenth so that 0 % is printed too.
    int shown = -1;
    do {
        quorl_project_export_progress(project, &progress, &result);
        // Cuts progress down to whole tenths, so 0.37 becomes 3 and prints as 30 %. A step is
        // printed when it differs from the last one shown, not on every poll.
        const int tenth = static_cast<int>(progress.progress * 10);
        if (progress.state == 1 && tenth != shown) {
            std::printf("  %3d %%\n", tenth * 10);
            shown = tenth;
        }
    } while (progress.state == 1);
    // The last answer is returned because the caller needs its final state and its loudness
    // figures.
    return progress;
}

void describe(const fs::path& file) {
    // Asks for kRate whatever rate the file has; the duration below divides the frame count by
    // kRate and depends on that.
    const auto decoded = quorl::media::decodeAudioFile(file, kRate, 4096);
    if (!decoded.ok) {
        std::printf("  %s: %s\n", file.c_str(), decoded.message.c_str());
        return;
    }
    quorl::audio::LoudnessMeter meter;
    // A file without a right channel is measured with its left channel in both places, since the
    // meter is given two channels.
    const auto& right = decoded.wav.right.empty() ? decoded.wav.left : decoded.wav.right;
    meter.add(decoded.wav.left.data(), right.data(), static_cast<std::uint32_t>(decoded.wav.left.size()));
    std::printf("  %s: %.2f s, %.1f LUFS integrated, true peak %.1f dBTP\n", file.c_str(),
                static_cast<double>(decoded.wav.left.size()) / kRate, meter.integratedLufs(), meter.truePeakDb());
}

} // namespace

int main(int argc, char** argv) {
    const fs::path out = fs::absolute(argc > 1 ? fs::path(argv[1]) : musicFolder()).lexically_normal();
    std::error_code ec;
    // Creates out as well when it is missing, so one call and one check cover both folders.
    fs::create_directories(out / "Quorl Export Demo", ec);
    const fs::path work = out / "Quorl Export Demo";
    if (ec) {
        std::fprintf(stderr, "Couldn't create %s: %s\n", work.c_str(), ec.message().c_str());
        return 1;
    }

    // 1. The sound and the project text (the interface has no clip or note calls yet).
    const fs::path sound = work / "Plucks.wav";
    std::string message;
    const quorl::edit::Buffer figure = pluckedFigure();
    if (!quorl::edit::writeWav(sound, figure, kRate, message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    ProjectState state;
    std::vector<Command> commands;
    commands.emplace_back(SetTempo{kTempo});
    commands.emplace_back(AddTrack{EntityId("keys"), "Keys"});
    commands.emplace_back(AddTrack{EntityId("plucks"), "Plucks"});
    // The rate, channel count and frame count describe the WAV just written and must change
    // together with it.
    commands.emplace_back(ImportAudioAsset{AudioAsset{EntityId("audio-asset-1"), sound.string(), 48000, 2, figure.frames()}});
    AudioRegion clip;
    clip.id = EntityId("audio-region-1");
    clip.trackId = EntityId("plucks");
    clip.assetId = EntityId("audio-asset-1");
    clip.length = figure.frames();
    commands.emplace_back(AddAudioRegion{clip});
    MidiSource chords;
    chords.id = EntityId("midi-source-1");
    // 960 ticks per beat give 3840 per bar and 15360 for the four bars. The clip below takes the
    // same length.
    chords.lengthTicks = 960 * 4 * kBars;
    const int roots[] = {57, 53, 48, 55};
    int n = 0;
    for (int bar = 0; bar < kBars; ++bar) {
        for (int half = 0; half < 2; ++half) {
            for (int interval : {0, 3, 7, 12}) {
                MidiNote note;
                note.id = EntityId("note-" + std::to_string(++n));
                // Interval 3 is raised to 4 in bars 0 and 2. Bar 0 therefore holds 57, 61, 64, 69,
                // and bar 1 holds 53, 56, 60, 65.
                note.pitch = static_cast<std::uint8_t>(roots[bar] + interval + (interval == 3 && bar % 2 == 0 ? 1 : 0));
                note.velocity = 80;
                // Each chord sounds twice per bar, 1920 ticks apart. A length of 1800 leaves 120
                // ticks free, so the repeated pitches don't run into each other.
                note.start = static_cast<std::uint64_t>(bar * 3840 + half * 1920);
                note.length = 1800;
                chords.notes.edit().notes.push_back(note);
            }
        }
    }
    // chords is handed over after all 32 notes are in it, and ahead of the clip that refers to its
    // id.
    commands.emplace_back(AddMidiSource{chords});
    MidiClip keysClip;
    keysClip.id = EntityId("midi-clip-1");
    keysClip.trackId = EntityId("keys");
    keysClip.sourceId = chords.id;
    keysClip.lengthTicks = chords.lengthTicks;
    commands.emplace_back(AddMidiClip{keysClip});
    const auto applied = applyCommands(state, commands);
    if (!applied.accepted) {
        std::fprintf(stderr, "Building the song failed: %s\n", applied.message.c_str());
        return 1;
    }
    const fs::path text = work / "Export Demo.project";
    {
        // The block closes the stream, so the text is completely written out before the load below
        // opens it.
        std::ofstream file(text, std::ios::binary | std::ios::trunc);
        file << quorl::adapters::ProjectFile::encode(quorl::application::ProjectSnapshot{1, state}, nullptr);
    }

    // 2. Open it and mix it through the C interface.
    const quorl_create_options options{sizeof(quorl_create_options), QUORL_ABI_VERSION};
    quorl_result result{};
    quorl_project* project = nullptr;
    if (!report("Open project", quorl_project_load(&options, text.c_str(), &project, &result), result)) return 1;
    std::uint64_t revision = result.revision;
    // The || operators run the edits in order and stop at the first refusal. That order matters:
    // each later call first copies the revision left in result by the edit before it.
    if (!report("Keys gain", quorl_project_set_track_gain(project, revision, "keys", -9.0, "demo-1", &result), result) ||
        !report("Keys pan", quorl_project_set_track_pan(project, revision = result.revision, "keys", -0.3, "demo-2", &result), result) ||
        !report("Plucks gain", quorl_project_set_track_gain(project, revision = result.revision, "plucks", -4.0, "demo-3", &result), result) ||
        !report("Plucks pan", quorl_project_set_track_pan(project, revision = result.revision, "plucks", 0.35, "demo-4", &result), result)) {
        quorl_project_destroy(project);
        return 1;
    }

    // 3. Export as WAV and MP3 with song metadata.
    struct Target {
        std::uint8_t type;
        const char* name;
    };
    // The type number and the file ending belong together: 1 goes with .wav and 4 with .mp3, and 4
    // is also tested below to choose the sample rate.
    std::vector<Target> targets = {{1, "Export Demo.wav"}};
    if (quorl_export_file_type_available(4)) targets.push_back({4, "Export Demo.mp3"});
    else std::printf("MP3 skipped: the MP3 encoder library is not installed\n");
    // The metadata entries point at these arrays, which stay alive in main until every export is
    // done.
    const char* artist[] = {"Quorl"};
    const char* genre[] = {"Demo"};
    const quorl_metadata_entry metadata[] = {{"artist", artist, 1}, {"genre", genre, 1}};
    int failures = 0;
    for (const Target& target : targets) {
        // Kept in a named string because mix_path points into it. It lives to the end of this
        // pass, beyond the wait for the export.
        const std::string path = (work / target.name).string();
        quorl_export_options o{};
        o.size = sizeof o;
        // The start isn't set, so it stays 0 from the empty braces, as does every other field not
        // named here.
        o.end_frame = songFrames();
        o.file_type = target.type;
        o.bit_depth = 24;
        o.sample_rate = target.type == 4 ? 44100 : 48000;
        o.until_silent = 1;
        o.tail_seconds = 4.0;
        o.mix_path = path.c_str();
        o.normalize = 2;
        o.target_lufs = -16.0;
        o.ceiling_db = -1.0;
        o.bit_rate_kbps = 256;
        o.embed_metadata = 1;
        o.song_name = "Export Demo";
        o.metadata = metadata;
        // Must match the number of entries in metadata, because a plain pointer carries no length.
        o.metadata_count = 2;
        if (!report("Export start", quorl_project_export_start(project, &o, &result), result)) {
            ++failures;
            continue;
        }
        const quorl_export_progress done = waitFor(project, result);
        // State 2 is the one counted as success. The status printed here is chosen from that
        // state, while the message comes from the last poll.
        if (!report("Export", done.state == 2 ? QUORL_STATUS_OK : QUORL_STATUS_UNAVAILABLE, result)) {
            ++failures;
            continue;
        }
        std::printf("  measured %.1f LUFS, true peak %.1f dB, gain %+.1f dB\n", done.lufs, done.true_peak_db, done.gain_db);
        describe(path);
    }
    // Reached after failed exports too, since the loop continues instead of returning.
    quorl_project_destroy(project);
    return failures == 0 ? 0 : 1;
}
