// Export speed, as a multiple of real time, of the offline bounce through the whole engine
// (render, latency skip, writing a 24-bit WAV, and with normalising the loudness pass and
// the gain pass through the staged float file):
//   an empty project, 3 minutes;
//   64 stereo clip tracks of 3 minutes, each on a source of its own, with gain and pan
//   (target: at least 41x real time);
//   16 keys tracks with dense MIDI (four-note chords on every sixteenth), 1 minute;
// each with and without normalising, beside a plain write of the same bytes to the same
// folder (a disk-bound run shows as such). The peers get the same work as ours: 64 distinct
// files end to end (decoding included), mixed with gain and pan by `sox -M … remix` and by
// ecasound when installed, in turns with ours for three rounds, median ratio printed. The
// WAV export is timed beside the render alone of the same song, and the MP3 export beside
// `lame -q 2` on the same mixdown, in turns. The loudness meter's throughput is printed
// beside `ffmpeg -af ebur128=peak=true` on the same 3-minute file. Outside the timing, every
// 64-track export's WAV file is read back and must hold the samples of a render of the same
// song kept beside it, dithered as the writer dithers (a normalised one must sound).
// QUORL_BOUNCE_SECONDS shortens the 3-minute cases for a quick run.
#include <benchmark/benchmark.h>

#include "bench/BenchFigures.h"
#include "bench/core/ExportRender.h"
#include "bench/RenderedSound.h"
#include "bench/ScratchFolderMain.h"

#include "core/audio/LoudnessMeter.h"
#include "core/domain/Commands.h"
#include "core/edit/Buffer.h"
#include "core/edit/WavWriter.h"
#include "core/engine/Bounce.h"
#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/Publish.h"
#include "core/media/writers/AudioFileWriter.h"
#include "core/media/writers/Mp3Encoder.h"
#include "core/platform/NullAudioDevice.h"
#include "tests/core/media/MediaTool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kMp3BitRate = 256;  // kbit/s, the export sheet's default

fs::path folder;
fs::path sourceWav;
quorl::edit::Buffer source;
std::map<std::string, double> speeds;  // x real time by case name

double songSeconds() {
    const char* text = std::getenv("QUORL_BOUNCE_SECONDS");
    const double value = text != nullptr ? std::atof(text) : 0.0;
    return std::isfinite(value) && value > 0.0 ? std::min(value, 180.0) : 180.0;
}

double trackGainDb(int i) { return -18.0 + (i % 7); }
double trackPan(int i) { return -0.8 + 1.6 * (i % 9) / 8.0; }

void makeSource() {
    const auto frames = static_cast<std::size_t>(songSeconds() * kRate);
    source.left.resize(frames);
    source.right.resize(frames);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        seed = seed * 1664525u + 1013904223u;
        const double noise = 0.05 * (double(seed >> 8) / 16777216.0 - 0.5);
        source.left[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 110.0 * t) * (0.6 + 0.4 * std::sin(t)) + noise);
        source.right[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 164.8 * t) + noise);
    }
}

// 64 distinct stereo sources of the song's length, each its own file: every track of the
// distinct case plays one, and the peers read the same files. Kept on disk only.
std::vector<fs::path> distinctWavs;

bool makeDistinctSources(std::string& message) {
    const auto frames = static_cast<std::size_t>(songSeconds() * kRate);
    quorl::edit::Buffer buffer;
    buffer.left.resize(frames);
    buffer.right.resize(frames);
    for (int k = 0; k < 64; ++k) {
        std::uint32_t seed = 7 + 977 * static_cast<std::uint32_t>(k);
        const double low = 55.0 * (1.0 + k / 16.0);
        const double high = low * 1.4983;
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) / kRate;
            seed = seed * 1664525u + 1013904223u;
            const double noise = 0.05 * (double(seed >> 8) / 16777216.0 - 0.5);
            buffer.left[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * low * t) * (0.6 + 0.4 * std::sin(t + k)) + noise);
            buffer.right[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * high * t) - noise);
        }
        distinctWavs.push_back(folder / ("distinct-" + std::to_string(k) + ".wav"));
        if (!quorl::edit::writeWav(distinctWavs.back(), buffer, kRate, message)) return false;
    }
    return true;
}

struct Song {
    std::unique_ptr<quorl_project> project;
    std::uint64_t frames = 0;
};

std::uint64_t commitAll(quorl_project& project, std::vector<quorl::domain::Command> commands) {
    quorl_result result{};
    const auto status = quorl::interface::commit(
        project,
        quorl::interface::transaction(project, project.service.revision(), "bench-" + std::to_string(project.service.revision()),
                                      std::move(commands), "native-ui.bench"),
        &result);
    if (status != QUORL_STATUS_OK) std::fprintf(stderr, "building the project failed: %s\n", result.message);
    return status;
}

Song makeSong(int clipTracks, int keysTracks, double seconds) {
    using namespace quorl::domain;
    Song song;
    song.project = std::make_unique<quorl_project>(std::make_unique<quorl::platform::NullAudioDevice>());
    quorl_project& project = *song.project;
    song.frames = static_cast<std::uint64_t>(seconds * kRate);
    std::vector<Command> commands;
    if (clipTracks > 0) {
        quorl::timeline::AudioAsset asset;
        asset.number = project.engine.nextAssetNumber++;
        asset.sampleRate = kRate;
        asset.left = source.left;
        asset.right = source.right;
        const std::uint32_t number = asset.number;
        project.engine.assetStore.add(std::move(asset));
        project.engine.importedRuntimes.push_back({EntityId("audio-asset-1"), number, {}, std::nullopt});
        commands.emplace_back(ImportAudioAsset{AudioAsset{EntityId("audio-asset-1"), sourceWav.string(), 48000, 2,
                                                          source.frames()}});
    }
    for (int i = 0; i < clipTracks; ++i) {
        const EntityId track("clip-track-" + std::to_string(i));
        commands.emplace_back(AddTrack{track, "Clips " + std::to_string(i)});
        AudioRegion region;
        region.id = EntityId("audio-region-" + std::to_string(i));
        region.trackId = track;
        region.assetId = EntityId("audio-asset-1");
        region.length = std::min<std::uint64_t>(song.frames, source.frames());
        commands.emplace_back(AddAudioRegion{region});
        commands.emplace_back(SetTrackGain{track, trackGainDb(i)});
        commands.emplace_back(SetTrackPan{track, trackPan(i)});
    }
    // 960 ticks a quarter note at 120 BPM: a sixteenth is 240 ticks.
    const auto ticks = static_cast<std::uint64_t>(seconds * 2 * 960);
    for (int i = 0; i < keysTracks; ++i) {
        const EntityId track("keys-track-" + std::to_string(i));
        commands.emplace_back(AddTrack{track, "Keys " + std::to_string(i)});
        MidiSource midi;
        midi.id = EntityId("midi-source-" + std::to_string(i));
        midi.lengthTicks = ticks;
        auto& notes = midi.notes.edit().notes;
        int n = 0;
        for (std::uint64_t at = 0; at + 240 <= ticks; at += 240) {
            for (int k = 0; k < 4; ++k) {
                MidiNote note;
                std::string id = std::to_string(n++);
                id.insert(0, 1, 'n');
                note.id = EntityId(id);
                note.pitch = static_cast<std::uint8_t>(48 + (i * 3 + k * 4 + static_cast<int>(at / 240) % 12) % 36);
                note.velocity = 90;
                note.start = at;
                note.length = 200;
                notes.push_back(note);
            }
        }
        commands.emplace_back(AddMidiSource{midi});
        MidiClip clip;
        clip.id = EntityId("midi-clip-" + std::to_string(i));
        clip.trackId = track;
        clip.sourceId = midi.id;
        clip.lengthTicks = ticks;
        commands.emplace_back(AddMidiClip{clip});
        commands.emplace_back(SetTrackGain{track, -20.0});
    }
    if (!commands.empty() && commitAll(project, std::move(commands)) != QUORL_STATUS_OK) song.project.reset();
    return song;
}

// 64 tracks, one distinct file each, with gain and pan; nothing decoded yet.
Song makeDistinctSong(double seconds) {
    using namespace quorl::domain;
    Song song;
    song.project = std::make_unique<quorl_project>(std::make_unique<quorl::platform::NullAudioDevice>());
    song.frames = static_cast<std::uint64_t>(seconds * kRate);
    std::vector<Command> commands;
    for (int i = 0; i < 64; ++i) {
        const EntityId asset("audio-asset-" + std::to_string(i));
        commands.emplace_back(ImportAudioAsset{AudioAsset{asset, distinctWavs[i].string(), 48000, 2, song.frames}});
        const EntityId track("clip-track-" + std::to_string(i));
        commands.emplace_back(AddTrack{track, "Clips " + std::to_string(i)});
        AudioRegion region;
        region.id = EntityId("audio-region-" + std::to_string(i));
        region.trackId = track;
        region.assetId = asset;
        region.length = song.frames;
        commands.emplace_back(AddAudioRegion{region});
        commands.emplace_back(SetTrackGain{track, trackGainDb(i)});
        commands.emplace_back(SetTrackPan{track, trackPan(i)});
    }
    if (commitAll(*song.project, std::move(commands)) != QUORL_STATUS_OK) song.project.reset();
    return song;
}

// One export of the song's whole length into the folder; the seconds it took.
double exportOnce(Song& song, std::uint8_t normalize, benchmark::State& state,
                  quorl::media::AudioFileFormat format = {quorl::media::AudioFileType::wav, 24, kRate, 256},
                  const char* name = "bounce.wav") {
    auto access = song.project->service.snapshot(song.project->principal);
    std::uint64_t undecodable = 0;
    if (!song.project->engine.prepareRuntime(access.snapshot.state, undecodable) ||
        !song.project->engine.publishRealtime(access.snapshot, true)) {
        state.SkipWithError("publication failed");
        return 0.0;
    }
    quorl::engine::BounceRequest request;
    request.rangeEnd = song.frames;
    request.format = format;
    request.mixPath = (folder / name).string();
    request.normalize = normalize;
    quorl::engine::BounceProgress progress;
    const auto began = std::chrono::steady_clock::now();
    const auto result = quorl::engine::bounce(*song.project->engine.outputEngine, song.project->engine.transport, request, progress);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (result.ok == 0) state.SkipWithError(result.message.c_str());
    return took;
}

// The same song rendered as the bounce renders it, in 1024-frame offline blocks, with
// nothing written: what the export costs beyond its render. `keep` holds the render after.
double renderOnce(Song& song, benchmark::State& state, quorl::edit::Buffer& keep) {
    auto access = song.project->service.snapshot(song.project->principal);
    std::uint64_t undecodable = 0;
    if (!song.project->engine.prepareRuntime(access.snapshot.state, undecodable) ||
        !song.project->engine.publishRealtime(access.snapshot, true)) {
        state.SkipWithError("publication failed");
        return 0.0;
    }
    std::string problem;
    const double took = quorl::bench::exportRender(*song.project, song.frames, keep.left, keep.right, problem);
    if (!problem.empty()) state.SkipWithError(problem.c_str());
    return took;
}

// Empty when the 24-bit WAV the last export wrote to `file` holds `render` as the writer
// stores it (or, `normalized`, sounds at all), else the sentence the case fails with.
std::string writtenProblem(const quorl::edit::Buffer& render, const char* file, bool normalized) {
    std::string problem;
    const auto written = quorl::bench::soundOfWav((folder / file).string(), problem);
    if (!problem.empty()) return problem;
    return quorl::bench::soundProblem(
        "The exported file", written,
        normalized ? written : quorl::bench::quantizedSound(render.left.data(), render.right.data(), render.frames(), 24));
}

// A 24-bit WAV export of the 64 distinct tracks beside the render alone of the same song, and an
// MP3 export at the export sheet's default 256 kbit/s beside `lame -q 2` encoding the same mixdown, in turns for five
// rounds: the median of the export's time over the render's (target at most 1.15) and of the
// MP3 export's over lame's (target at most 1.1). Every render kept must sound and equal the
// first.
void BM_ExportOverRender(benchmark::State& state) {
    const double seconds = songSeconds();
    // The distinct files, not one source 64 times: summed in phase, that one would stand some
    // 14 dB over full scale, which no encoder is asked to code (the peer would get it clipped).
    Song song = makeDistinctSong(seconds);
    if (!song.project) {
        state.SkipWithError("the project could not be built");
        return;
    }
    exportOnce(song, 0, state);  // warm-up: threads, delay lines, page cache
    const bool mp3 = quorl::media::mp3EncoderAvailable() && quorl::testing::haveTool("lame");
    const std::vector<std::string> lame = {"lame", "--quiet", "-b", std::to_string(kMp3BitRate), "-q", "2",
                                           (folder / "bounce.wav").string(), (folder / "lame.mp3").string()};
    std::vector<double> ratios, renders, exports, mp3Ratios, mp3s, lames, encoders;
    quorl::edit::Buffer mixdown;  // the render kept, for the encoder on its own
    renderOnce(song, state, mixdown);
    const auto reference = quorl::bench::soundOf(mixdown.left.data(), mixdown.right.data(), mixdown.frames());
    bool lameFailed = false;
    quorl::edit::Buffer kept = mixdown;  // each render's, its pages touched before the timing
    for (auto _ : state) {
        double total = 0.0;
        for (int round = 0; round < 5; ++round) {
            const double render = renderOnce(song, state, kept);
            const std::string problem = quorl::bench::soundProblem(
                "The render", quorl::bench::soundOf(kept.left.data(), kept.right.data(), kept.frames()), reference);
            if (!problem.empty()) {
                state.SkipWithError(problem.c_str());
                return;
            }
            const double exported = exportOnce(song, 0, state);
            renders.push_back(render);
            exports.push_back(exported);
            ratios.push_back(exported / render);
            total += render + exported;
            if (!mp3 || lameFailed) continue;
            const double encoded =
                exportOnce(song, 0, state, {quorl::media::AudioFileType::mp3, 16, kRate, kMp3BitRate}, "bounce.mp3");
            const auto began = std::chrono::steady_clock::now();
            lameFailed = !quorl::testing::runTool(lame);
            const double peer = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            if (lameFailed) continue;
            const auto encodeBegan = std::chrono::steady_clock::now();
            {
                quorl::media::AudioFileWriter writer;
                const quorl::media::AudioFileFormat format{quorl::media::AudioFileType::mp3, 16, kRate, kMp3BitRate};
                if (writer.open(folder / "alone.mp3", format, kRate)) {
                    for (std::size_t at = 0; at < mixdown.frames(); at += 1024) {
                        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(1024, mixdown.frames() - at));
                        writer.write(mixdown.left.data() + at, mixdown.right.data() + at, n);
                    }
                    writer.close();
                }
            }
            encoders.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - encodeBegan).count());
            mp3s.push_back(encoded);
            lames.push_back(peer);
            mp3Ratios.push_back(encoded / peer);
            total += encoded + peer;
        }
        state.SetIterationTime(total);
    }
    // The last WAV export's file, written from the same song as the kept render.
    exportOnce(song, 0, state);
    if (const std::string problem = writtenProblem(mixdown, "bounce.wav", false); !problem.empty())
        return state.SkipWithError(problem.c_str());
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["render_x_realtime"] = seconds / median(renders);
    state.counters["export_x_realtime"] = seconds / median(exports);
    state.counters["export_over_render"] = median(ratios);
    speeds["export_over_render"] = median(ratios);
    speeds["export_over_render_low"] = *std::min_element(ratios.begin(), ratios.end());
    speeds["export_over_render_high"] = *std::max_element(ratios.begin(), ratios.end());
    speeds["render_only"] = seconds / median(renders);
    if (lameFailed) std::printf("lame -q 2 failed on the mixdown: no MP3 ratio\n");
    if (!mp3) std::printf("lame or its library is not installed: no MP3 ratio\n");
    if (mp3 && !lameFailed) {
        state.counters["mp3_over_lame"] = median(mp3Ratios);
        speeds["mp3_over_lame"] = median(mp3Ratios);
        speeds["mp3_over_lame_low"] = *std::min_element(mp3Ratios.begin(), mp3Ratios.end());
        speeds["mp3_over_lame_high"] = *std::max_element(mp3Ratios.begin(), mp3Ratios.end());
        speeds["mp3_export"] = seconds / median(mp3s);
        speeds["lame"] = seconds / median(lames);
        speeds["encoder_alone"] = seconds / median(encoders);
    }
}

void BM_Bounce(benchmark::State& state, int clipTracks, int keysTracks, double seconds, std::uint8_t normalize,
               const char* name) {
    // The clip tracks play 64 distinct sources, as a song does: one source 64 times sums in
    // phase, most of its samples at full scale.
    Song song = clipTracks == 64 ? makeDistinctSong(seconds) : makeSong(clipTracks, keysTracks, seconds);
    if (!song.project) {
        state.SkipWithError("the project could not be built");
        return;
    }
    // One untimed export first: the render threads, delay lines and page cache warm up.
    const std::uint64_t frames = song.frames;
    song.frames = std::min<std::uint64_t>(frames, 48000);
    exportOnce(song, normalize, state);
    song.frames = frames;
    double total = 0.0;
    for (auto _ : state) {
        const double took = exportOnce(song, normalize, state);
        state.SetIterationTime(took);
        total += took;
    }
    if (clipTracks > 0) {
        quorl::edit::Buffer render;
        renderOnce(song, state, render);
        const std::string problem = writtenProblem(render, "bounce.wav", normalize != 0);
        if (!problem.empty()) return state.SkipWithError(problem.c_str());
    }
    const double speed = seconds * static_cast<double>(state.iterations()) / total;
    state.counters["x_realtime"] = speed;
    speeds[name] = speed;
}

// The bytes a bounce writes (24-bit stereo, plus the staged float file and its read when
// normalising), written plainly in 1024-frame pieces to the same folder.
void BM_PlainWrite(benchmark::State& state, double seconds, bool normalize, const char* name) {
    const auto frames = static_cast<std::uint64_t>(seconds * kRate);
    const std::uint64_t bytes = frames * 6 + (normalize ? frames * 8 : 0);
    std::vector<char> block(1024 * 8, 1);
    double total = 0.0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        std::FILE* file = std::fopen((folder / "plain.bin").c_str(), "wb");
        for (std::uint64_t done = 0; file != nullptr && done < bytes; done += block.size())
            std::fwrite(block.data(), 1, std::min<std::uint64_t>(block.size(), bytes - done), file);
        if (file != nullptr) std::fclose(file);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        state.SetIterationTime(took);
        total += took;
    }
    const double speed = seconds * static_cast<double>(state.iterations()) / total;
    state.counters["x_realtime"] = speed;
    speeds[name] = speed;
}

// The 64 distinct files mixed to a 24-bit WAV with gain and pan, end to end: ours from a
// fresh project (decoding the files, publishing, exporting), `sox -M … remix` (each file's
// channels merged, then the gains and pans as remix weights) and ecasound (one chain per
// file, gain and pan), in turns for three rounds; the median of each round's ratio.
void BM_DistinctEndToEnd(benchmark::State& state) {
    const double seconds = songSeconds();
    const std::string out = (folder / "peer.wav").string();
    std::vector<std::string> sox = {"sox", "-q", "-M"};
    for (const fs::path& wav : distinctWavs) sox.push_back(wav.string());
    std::string left, right;
    for (int i = 0; i < 64; ++i) {
        // The fader's pan law: each side at gain · min(1 ∓ pan, 1).
        const double g = std::pow(10.0, trackGainDb(i) / 20.0);
        const double p = trackPan(i);
        left += (i ? "," : "") + std::to_string(2 * i + 1) + "v" + std::to_string(g * std::min(1.0 - p, 1.0));
        right += (i ? "," : "") + std::to_string(2 * i + 2) + "v" + std::to_string(g * std::min(1.0 + p, 1.0));
    }
    sox.insert(sox.end(), {"-b", "24", out, "remix", left, right});
    std::vector<std::string> eca = {"ecasound", "-q", "-z:mixmode,sum", "-f:24,2,48000"};
    for (int i = 0; i < 64; ++i) {
        const double gain = 100.0 * std::pow(10.0, trackGainDb(i) / 20.0);
        const double pan = 50.0 + 50.0 * trackPan(i);
        eca.insert(eca.end(), {"-a:" + std::to_string(i + 1), "-i:" + distinctWavs[i].string(),
                               "-ea:" + std::to_string(gain), "-epp:" + std::to_string(pan)});
    }
    // ecasound opens an existing output file to update it, and refuses the one sox wrote: it gets
    // its own, removed before each run.
    const fs::path ecaOut = folder / "ecasound.wav";
    eca.insert(eca.end(), {"-a:all", "-o:" + ecaOut.string()});
    const bool haveSox = quorl::testing::haveTool("sox");
    const bool haveEca = quorl::testing::haveTool("ecasound");
    auto timed = [](auto&& work) {
        const auto began = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    std::vector<double> ours, soxOver, ecaOver;
    bool soxFailed = false, ecaFailed = false;
    quorl::edit::Buffer render;  // the song rendered outside the timing, for the files ours wrote
    {
        Song song = makeDistinctSong(seconds);
        if (!song.project) return state.SkipWithError("the project could not be built");
        renderOnce(song, state, render);
    }
    for (auto _ : state) {
        double total = 0.0;
        for (int round = 0; round < 3; ++round) {
            double took = 0.0;
            {
                Song song = makeDistinctSong(seconds);
                if (!song.project) {
                    state.SkipWithError("the project could not be built");
                    return;
                }
                took = timed([&] { exportOnce(song, 0, state); });  // decoding is inside: prepareRuntime
            }
            if (const std::string problem = writtenProblem(render, "bounce.wav", false); !problem.empty())
                return state.SkipWithError(problem.c_str());
            ours.push_back(took);
            total += took;
            if (haveSox && !soxFailed) {
                const double peer = timed([&] { soxFailed = !quorl::testing::runTool(sox); });
                if (!soxFailed) soxOver.push_back(peer / took);
                total += peer;
            }
            if (haveEca && !ecaFailed) {
                std::error_code ignored;
                fs::remove(ecaOut, ignored);
                const double peer = timed([&] { ecaFailed = !quorl::testing::runTool(eca); });
                if (!ecaFailed) ecaOver.push_back(peer / took);
                total += peer;
            }
        }
        state.SetIterationTime(total);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    speeds["distinct64"] = seconds / median(ours);
    // A peer that is missing or failed gives no ratio; one that failed after some rounds none either.
    speeds["sox_M_over"] = haveSox && !soxFailed ? median(soxOver) : (haveSox ? -1.0 : -2.0);
    speeds["eca_over"] = haveEca && !ecaFailed ? median(ecaOver) : (haveEca ? -1.0 : -2.0);
    if (!soxOver.empty() && !soxFailed) {
        speeds["sox_M_over_low"] = *std::min_element(soxOver.begin(), soxOver.end());
        speeds["sox_M_over_high"] = *std::max_element(soxOver.begin(), soxOver.end());
    }
    if (!ecaOver.empty() && !ecaFailed) {
        speeds["eca_over_low"] = *std::min_element(ecaOver.begin(), ecaOver.end());
        speeds["eca_over_high"] = *std::max_element(ecaOver.begin(), ecaOver.end());
    }
    state.counters["x_realtime"] = speeds["distinct64"];
}

void BM_Meter(benchmark::State& state) {
    double total = 0.0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        quorl::audio::LoudnessMeter meter;
        for (std::size_t at = 0; at < source.frames(); at += 1024) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(1024, source.frames() - at));
            meter.add(source.left.data() + at, source.right.data() + at, n);
        }
        benchmark::DoNotOptimize(meter.integratedLufs());
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        state.SetIterationTime(took);
        total += took;
    }
    state.counters["x_realtime"] = songSeconds() * static_cast<double>(state.iterations()) / total;
}

void BM_MeterFfmpeg(benchmark::State& state) {
    if (!quorl::testing::haveTool("ffmpeg")) {
        state.SkipWithError("not installed");
        return;
    }
    const std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-i", sourceWav.string(), "-af",
                                           "ebur128=peak=true", "-f", "null", "-"};
    double total = 0.0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        if (!quorl::testing::runTool(args)) state.SkipWithError("ffmpeg failed");
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        state.SetIterationTime(took);
        total += took;
    }
    state.counters["x_realtime"] = songSeconds() * static_cast<double>(state.iterations()) / total;
}

void registerAll() {
    const double song = songSeconds();
    const double keys = std::min(song, 60.0);
    struct Case {
        const char* name;
        int clips;
        int keys;
        double seconds;
    };
    const Case cases[] = {{"empty", 0, 0, song}, {"clips64", 64, 0, song}, {"keys16", 0, 16, keys}};
    static std::deque<std::string> names;  // the case names the summary finds the figures by
    for (const Case& c : cases) {
        for (std::uint8_t normalize : {0, 2}) {
            const std::string name = std::string(c.name) + (normalize ? "_normalized" : "");
            names.push_back(name);
            const char* key = names.back().c_str();
            benchmark::RegisterBenchmark(("Bounce/" + name).c_str(), BM_Bounce, c.clips, c.keys, c.seconds, normalize,
                                         key)
                ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
            const std::string plain = "plain_" + name;
            names.push_back(plain);
            benchmark::RegisterBenchmark(("PlainWrite/" + name).c_str(), BM_PlainWrite, c.seconds, normalize != 0,
                                         names.back().c_str())
                ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("ExportOverRender/clips64", BM_ExportOverRender)
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("EndToEnd/distinct64_with_peers", BM_DistinctEndToEnd)
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Meter/quorl", BM_Meter)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Meter/ffmpeg_ebur128", BM_MeterFfmpeg)
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

void summary() {
    auto get = [](const char* key) { return speeds.count(key) ? speeds[key] : 0.0; };
    const double ours = get("clips64");
    std::printf("\n64 clip tracks, %.0f s: %.1fx real time (target 41x); plain write of the same bytes %.0fx\n",
                songSeconds(), ours, get("plain_clips64"));
    if (ours > 0)
        quorl::bench::printFigure("Bounce/clips64", {"export", ours, "x real time", "plain write of the same bytes",
                                  get("plain_clips64") / ours, 41, false, false});
    if (get("distinct64") > 0) {
        std::printf("64 distinct files end to end (decode, gain, pan, 24-bit WAV): %.1fx real time\n", get("distinct64"));
        struct Peer {
            const char* key;
            const char* name;
            double target;
        };
        for (const Peer& peer : {Peer{"sox_M_over", "sox -M ... remix", 1.0}, Peer{"eca_over", "ecasound", 2.0}}) {
            const double over = get(peer.key);
            if (over == -1.0) std::printf("  %s failed: no ratio\n", peer.name);
            if (over == -2.0) std::printf("  %s is not installed: no ratio\n", peer.name);
            if (over <= 0) continue;
            std::printf("  %s takes %.2f times ours (median of 3 rounds in turns, %.2f to %.2f; target at least %.0f)\n",
                        peer.name, over, get((std::string(peer.key) + "_low").c_str()),
                        get((std::string(peer.key) + "_high").c_str()), peer.target);
            quorl::bench::printFigure("Bounce/distinct64_end_to_end",
                                      {"64 distinct files end to end", get("distinct64"), "x real time",
                                       peer.name, 1.0 / over, 1.0 / peer.target});
        }
    }
    if (get("export_over_render") > 0) {
        std::printf("  24-bit WAV export over the render alone (median of 5 in turns, %.2f to %.2f): %.2f (target at most"
                    " 1.15); render alone %.1fx\n",
                    get("export_over_render_low"), get("export_over_render_high"), get("export_over_render"),
                    get("render_only"));
        quorl::bench::printFigure("Bounce/export_over_render", {"24-bit WAV export", get("render_only") /
                                  get("export_over_render"), "x real time", "the render alone", get("export_over_render"), 1.15});
    }
    if (get("mp3_over_lame") > 0) {
        std::printf("  MP3 export %.1fx, lame -q 2 on the same mixdown %.1fx: the export takes %.2f times lame (median"
                    " of 5 in turns, %.2f to %.2f; target at most 1.1)\n",
                    get("mp3_export"), get("lame"), get("mp3_over_lame"), get("mp3_over_lame_low"),
                    get("mp3_over_lame_high"));
        quorl::bench::printFigure("Bounce/mp3_export", {"MP3 export", get("mp3_export"), "x real time",
                                  "lame -q 2 on the same mixdown", get("mp3_over_lame"), 1.1});
    }
    if (get("encoder_alone") > 0)
        std::printf("  the MP3 encoder alone on the kept render, in the same rounds: %.1fx\n", get("encoder_alone"));
    std::printf("  normalised: %.1fx; empty project %.1fx; 16 keys tracks %.1fx (normalised %.1fx)\n",
                get("clips64_normalized"), get("empty"), get("keys16"), get("keys16_normalized"));
}

} // namespace

int main(int argc, char** argv) {
    return quorl::bench::runInScratchFolder(
        argc, argv,
        [](const fs::path& scratch) {
            folder = scratch;
            makeSource();
            sourceWav = folder / "source.wav";
            std::string message;
            if (!quorl::edit::writeWav(sourceWav, source, kRate, message)) {
                std::fprintf(stderr, "%s\n", message.c_str());
                return false;
            }
            if (!makeDistinctSources(message)) {
                std::fprintf(stderr, "%s\n", message.c_str());
                return false;
            }
            registerAll();
            return true;
        },
        summary);
}
