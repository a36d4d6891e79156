// The library's audition player: the time from `play` to the first sound on its output, the
// processor share of decoding, resampling and stretching a sound at rate 1.2 beside `sox`
// doing `tempo 1.2` on the same file, and the overview of a 60 s WAV beside a full decode of
// it. Each figure is printed with its target; the files live in a private temporary folder.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "core/media/DecodeAudioFile.h"
#include "core/engine/OutputEngine.h"
#include "studio/model/library/AuditionDecoder.h"
#include "studio/model/library/AuditionOutput.h"
#include "studio/model/library/LibraryPreview.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "tests/studio/model/library/AuditionEngine.h"

extern char** environ;

namespace {

using namespace quorl;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A 16-bit stereo WAV of a chord, `seconds` long at `rate`.
void writeChord(const std::string& file, int rate, double seconds) {
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + frames * 4);
    out.write("WAVEfmt ", 8);
    u32(16), u16(1), u16(2), u32(std::uint32_t(rate)), u32(std::uint32_t(rate * 4)), u16(4), u16(16);
    out.write("data", 4);
    u32(frames * 4);
    std::vector<std::int16_t> samples;
    samples.reserve(2 * 4096);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double v = 0.2 * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.2 * t) + std::sin(2 * M_PI * 329.6 * t));
        samples.push_back(std::int16_t(v * 32767));
        samples.push_back(std::int16_t(-v * 32767));
        if (samples.size() >= 2 * 4096 || i + 1 == frames) {
            out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
            samples.clear();
        }
    }
}

// The processor time a child program took, in milliseconds, or a negative number when it failed.
double childCpuMs(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    rusage before{}, after{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::getrusage(RUSAGE_CHILDREN, &after);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    auto ms = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
    };
    return ms(after) - ms(before);
}

// The library's player on a document engine whose blocks the bench renders itself.
struct Player {
    explicit Player(const QString& folder, studio::AuditionOutput::Feeding feeding)
        : preferences((folder + "/prefs.ini").toStdString()), engine(studio::scriptedAuditionEngine(timers, device)),
          output([this] { return engine; }, feeding),
          preview(studio::LibraryPreview::Services{&preferences, &timers, &background, &output}) {}
    // One block of the engine, as the device's callback runs it.
    void render(std::uint32_t frames, const platform::AudioBufferList& buffers) {
        engine->handle()->engine.outputEngine->render(realtime::RenderTimeStamp{1, sampleTime, 0}, frames, buffers);
        sampleTime += frames;
    }
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::Preferences preferences;
    platform::ScriptedAudioDevice* device = nullptr;
    std::shared_ptr<const studio::Engine> engine;
    studio::AuditionOutput output;
    studio::LibraryPreview preview;
    double sampleTime = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const std::string loop = folder.filePath("Loop 100bpm.wav").toStdString();
    const std::string minute = folder.filePath("minute.wav").toStdString();
    writeChord(loop, 44100, 20.0);
    writeChord(minute, 48000, 60.0);
    studio::LibraryItem item;
    item.path = loop;
    item.folder = folder.path().toStdString();

    constexpr std::uint32_t block = 512;
    std::vector<float> left(block), right(block);
    platform::AudioBufferList buffers;
    buffers.count = 2;
    buffers.data[0] = left.data();
    buffers.data[1] = right.data();

    // 1. From `play` to the first non-zero frame, with the feeder on its own thread and the
    // stream's blocks asked for as fast as they come.
    {
        Player player(folder.path(), studio::AuditionOutput::Feeding::thread);
        std::vector<double> samples;
        for (int run = 0; run < 30; ++run) {
            const auto start = Clock::now();
            player.preview.play(item);
            for (bool heard = false; !heard && msSince(start) < 1000;) {
                player.render(block, buffers);
                heard = std::any_of(left.begin(), left.end(), [](float s) { return s != 0; });
            }
            samples.push_back(msSince(start));
            player.preview.stop();
        }
        const auto decodeStart = Clock::now();
        (void)media::decodeAudioFile(loop, 48000, 512);
        const double decode = msSince(decodeStart);
        const double median = bench::percentile(samples, 0.5), p95 = bench::percentile(samples, 0.95);
        std::printf("play to first sound: median %.2f ms, p95 %.2f ms (target <= 30 ms); "
                    "a whole decode of the 20 s file %.2f ms (ratio p95/decode %.3f)\n",
                    median, p95, decode, p95 / decode);
    }

    // 2. Decode, resample and stretch at rate 1.2: processor time per second of sound heard,
    // beside sox doing tempo 1.2 on the same file.
    {
        Player player(folder.path(), studio::AuditionOutput::Feeding::byHand);
        player.preview.setProjectTempo(120);
        player.preview.setMatchTempo(true); // 120 over 100: rate 1.2
        player.preview.play(item);
        const double cpuStart = bench::cpuMs();
        std::uint64_t frames = 0;
        while (player.preview.playingPath() && frames < 48000u * 60) {
            player.output.feed();
            player.render(block, buffers);
            frames += block;
            player.timers.runPending();
        }
        const double cpu = bench::cpuMs() - cpuStart;
        const double heardMs = 1000.0 * double(frames) / 48000.0;
        const double ours = 100.0 * cpu / heardMs;
        const double sox = childCpuMs({"sox", loop, folder.filePath("sox.wav").toStdString(), "tempo", "1.2"});
        if (sox >= 0) {
            const double soxShare = 100.0 * sox / heardMs;
            std::printf("stretch at 1.2: %.2f %% of one core (target <= 3 %%); sox tempo 1.2 %.2f %% "
                        "(ratio %.2f)\n", ours, soxShare, ours / soxShare);
        } else {
            std::printf("stretch at 1.2: %.2f %% of one core (target <= 3 %%); sox unavailable\n", ours);
        }
    }

    // 3. The overview of a 60 s WAV, beside decoding the whole file.
    {
        std::vector<double> samples;
        for (int run = 0; run < 5; ++run) {
            const auto start = Clock::now();
            (void)studio::LibraryPreview::read(minute);
            samples.push_back(msSince(start));
        }
        const auto start = Clock::now();
        (void)media::decodeAudioFile(minute, 48000, 512);
        const double decode = msSince(start);
        const double median = bench::percentile(samples, 0.5);
        std::printf("overview of a 60 s WAV: median %.2f ms (target <= 100 ms); whole decode %.2f ms (ratio %.2f)\n",
                    median, decode, median / decode);
    }
    return 0;
}
