// The built-in time, pitch and character effects on one core at 48 kHz in 128-frame blocks.
// Every figure is printed beside two baselines measured in the same run: a plain stereo copy
// loop of the same buffers, and the 2.67 ms period of the block. A case's target is its bound
// on the reference machine divided by the copy loop's time there, kept as a ratio here, so a
// slow or busy machine moves both sides alike.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "core/realtime/DenormalFlush.h"
#include "core/stock/Catalog.h"
#include "core/stock/Device.h"

namespace {

using namespace quorl;

constexpr std::uint32_t kBlock = 128;
constexpr double kBlockMicroseconds = 1e6 * kBlock / 48000.0;

// One case: a name, the work of one block and the target ratio to the copy loop.
struct Case {
    std::string name;
    // Makes the state of a run and returns the function that renders one block.
    std::function<std::function<void()>()> prepare;
    double targetRatio;  // mean (or p99 where the name says so) over the copy loop; 0: none
    bool p99 = false;
};

std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

struct Register {
    explicit Register(Case c) { cases().push_back(std::move(c)); }
};

void set(stock::Device& device, const char* key, double plain) {
    if (const auto* row = device.parameter(key)) device.setPlain(row->index, plain);
}

// A replayed second of a voice-like signal (a buzz with a few harmonics and a little noise) per
// channel, so the timed loops measure the device and not the generator.
struct Signal {
    static constexpr std::size_t kLength = 48000;  // a whole number of blocks
    std::vector<float> source[2];
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    std::size_t frame = 0;
    explicit Signal(double hz = 220.0, float level = 0.3f) {
        std::uint32_t x = 0x2545f491u;
        for (auto& channel : source) channel.resize(kLength);
        for (std::size_t i = 0; i < kLength; ++i) {
            const double t = static_cast<double>(i) / 48000.0;
            double v = 0.0;
            for (int h = 1; h <= 6; ++h) v += std::sin(2.0 * 3.141592653589793 * hz * h * t) / h;
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const double n = static_cast<double>(x) / 4294967296.0 - 0.5;
            source[0][i] = static_cast<float>(level * (0.6 * v + 0.05 * n));
            source[1][i] = static_cast<float>(level * (0.6 * v - 0.05 * n));
        }
    }
    void silence() {
        for (auto& channel : source) std::fill(channel.begin(), channel.end(), 0.0f);
    }
    void next() {
        std::copy_n(source[0].begin() + static_cast<std::ptrdiff_t>(frame), kBlock, left.begin());
        std::copy_n(source[1].begin() + static_cast<std::ptrdiff_t>(frame), kBlock, right.begin());
        frame = (frame + kBlock) % kLength;
    }
};

// A device from the factory with its parameters set, run block by block on a signal.
std::function<void()> effectRun(const char* identifier, std::vector<std::pair<const char*, double>> values,
                                double hz = 220.0) {
    auto device = std::shared_ptr<stock::Device>(stock::makeDevice(identifier));
    for (const auto& [key, value] : values) set(*device, key, value);
    auto signal = std::make_shared<Signal>(hz);
    return [device, signal] {
        signal->next();
        device->process({}, signal->left.data(), signal->right.data(), kBlock);
    };
}

struct Figures {
    double mean = 0.0;
    double p99 = 0.0;
};

Figures measure(const std::function<void()>& block, int blocks) {
    for (int i = 0; i < blocks / 10; ++i) block();  // warm up
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(blocks));
    double sum = 0.0;
    for (int i = 0; i < blocks; ++i) {
        const auto start = std::chrono::steady_clock::now();
        block();
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        times.push_back(us);
        sum += us;
    }
    return {sum / blocks, bench::percentile(times, 0.99)};
}

// The baseline: a plain stereo copy of the same 128-frame buffers.
Figures copyLoop(int blocks) {
    Signal signal;
    std::vector<float> outLeft(kBlock), outRight(kBlock);
    return measure(
        [&] {
            signal.next();
            for (std::uint32_t i = 0; i < kBlock; ++i) {
                outLeft[i] = signal.left[i];
                outRight[i] = signal.right[i];
            }
            asm volatile("" : : "r"(outLeft.data()), "r"(outRight.data()) : "memory");
        },
        blocks);
}

// ---- Delay and Reverb

} // namespace

// What the Delay and Reverb cases use beyond the shared top: the devices' own classes, a child
// process for the comparison with sox and the allocator's figures.
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/stock/Delay.h"
#include "core/stock/Reverb.h"

extern char** environ;

namespace {
namespace timefx {

// The copy loop's mean on the reference machine (us per block), which turns each bound in
// microseconds there into a ratio to the same-run copy loop here.
constexpr double kReferenceCopyUs = 0.09;
constexpr double kDelayBoundUs = 20.0;
constexpr double kReverbBoundUs = 60.0;

const std::vector<std::pair<const char*, double>> kDelayAllFeatures{
    {"mode", 1},      {"offset", 20},  {"feedback", 80},  {"drive", 50},    {"wow", 50},
    {"flutter", 50},  {"diffusion", 70}, {"ducking", 50}, {"width", 130}};

// Bytes the allocator hands out for one device (small blocks and mapped ones), and the mean
// time to make and free one, printed beside the case.
void printFootprint(const char* identifier) {
    const auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return static_cast<double>(m.uordblks + m.hblkhd);
    };
    const double before = inUse();
    auto device = stock::makeDevice(identifier);
    const double bytes = inUse() - before;
    device.reset();
    constexpr int kMade = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kMade; ++i) {
        auto made = stock::makeDevice(identifier);
        asm volatile("" : : "r"(made.get()) : "memory");
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %s: %.0f bytes per instance, construction %.1f us\n", identifier, bytes, us / kMade);
}

// The block time of a Reverb in the last 10 s of a 60 s silent tail after one second of
// signal, over that of a block with signal on a second Reverb, both measured here.
void printTail() {
    const int tenSeconds = static_cast<int>(10 * 48000 / kBlock);
    auto tail = std::shared_ptr<stock::Device>(stock::makeDevice("stock:effect:reverb"));
    Signal signal;
    for (int i = 0; i < 48000 / static_cast<int>(kBlock); ++i) {
        signal.next();
        tail->process({}, signal.left.data(), signal.right.data(), kBlock);
    }
    Signal quiet;
    quiet.silence();
    for (int i = 0; i < 5 * tenSeconds - 48000 / static_cast<int>(kBlock); ++i) {
        quiet.next();
        tail->process({}, quiet.left.data(), quiet.right.data(), kBlock);
    }
    // Interleaved, block by block, so that the machine's load moves both sides alike.
    auto loud = stock::makeDevice("stock:effect:reverb");
    double lateUs = 0.0, loudUs = 0.0;
    const auto timed = [](const std::function<void()>& f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    };
    for (int i = 0; i < tenSeconds; ++i) {
        quiet.next();
        signal.next();
        lateUs += timed([&] { tail->process({}, quiet.left.data(), quiet.right.data(), kBlock); });
        loudUs += timed([&] { loud->process({}, signal.left.data(), signal.right.data(), kBlock); });
    }
    lateUs /= tenSeconds;
    loudUs /= tenSeconds;
    std::printf("  reverb tail 50-60 s: %.2f us per block, with signal %.2f us: ratio %.2f (target <= 1.2)\n", lateUs,
                loudUs, lateUs / std::max(loudUs, 1e-9));
    char baseline[64];
    std::snprintf(baseline, sizeof baseline, "with signal %.2f us", loudUs);
    bench::printFigure("TimeEffects/reverb tail 50-60 s", {"mean", lateUs, "us per block", baseline,
                                                           lateUs / std::max(loudUs, 1e-9), 1.2});
}

// 32-bit float stereo WAV at 48 kHz, the format both sides read and write here.
bool writeWav(const std::string& path, const std::vector<float>& interleaved) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
    const auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const auto bytes = static_cast<std::uint32_t>(interleaved.size() * 4);
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(3);  // IEEE float
    u16(2);
    u32(48000);
    u32(48000 * 8);
    u16(8);
    u16(32);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    std::fwrite(interleaved.data(), 4, interleaved.size(), f);
    return std::fclose(f) == 0;
}

// The samples of a file writeWav wrote: the header is 44 bytes.
std::vector<float> readWav(const std::string& path) {
    std::vector<float> samples;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return samples;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 44, SEEK_SET);
    samples.resize(static_cast<std::size_t>(std::max(0L, size - 44)) / 4);
    samples.resize(std::fread(samples.data(), 4, samples.size(), f));
    std::fclose(f);
    return samples;
}

// Runs sox with these arguments and waits for it: milliseconds, or -1 when it did not run.
double timeSox(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string program = "sox";
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, "sox", nullptr, nullptr, argv.data(), environ) != 0) return -1.0;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The Reverb on the whole file as sox gets it: read, processed in 128-frame blocks, written.
double timeReverbFile(const std::string& in, const std::string& out) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<float> interleaved = readWav(in);
    const std::size_t frames = interleaved.size() / 2;
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
    }
    auto reverb = stock::makeDevice("stock:effect:reverb");
    for (std::size_t at = 0; at < frames; at += kBlock) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kBlock, frames - at));
        reverb->process({}, left.data() + at, right.data() + at, n);
    }
    std::vector<float> result(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        result[2 * i] = left[i];
        result[2 * i + 1] = right[i];
    }
    if (!writeWav(out, result)) return -1.0;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The Reverb and `sox in.wav out.wav reverb` on the same 60 s file, three interleaved rounds,
// the best of each side.
void printSoxComparison() {
    char folderTemplate[] = "/tmp/quorl-reverb-bench-XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        std::printf("  reverb vs sox: no temporary folder\n");
        return;
    }
    const std::filesystem::path folder(folderTemplate);
    const std::string in = (folder / "in.wav").string(), soxOut = (folder / "sox.wav").string(),
                      ours = (folder / "ours.wav").string();
    Signal signal;
    std::vector<float> interleaved;
    interleaved.reserve(60 * 48000 * 2);
    for (int i = 0; i < 60 * 48000 / static_cast<int>(kBlock); ++i) {
        signal.next();
        for (std::uint32_t k = 0; k < kBlock; ++k) {
            interleaved.push_back(signal.left[k]);
            interleaved.push_back(signal.right[k]);
        }
    }
    double soxBest = 1e300, oursBest = 1e300;
    if (writeWav(in, interleaved)) {
        for (int round = 0; round < 3; ++round) {
            const double s = timeSox({"-V1", in, soxOut, "reverb"});
            const double o = timeReverbFile(in, ours);
            if (s < 0.0 || o < 0.0) {
                soxBest = -1.0;
                break;
            }
            soxBest = std::min(soxBest, s);
            oursBest = std::min(oursBest, o);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (soxBest < 0.0 || soxBest == 1e300) {
        std::printf("  reverb vs sox: sox did not run\n");
        return;
    }
    std::printf("  reverb on a 60 s file: %.0f ms, sox reverb %.0f ms: ratio %.2f (target <= 3)\n", oursBest, soxBest,
                oursBest / soxBest);
    char baseline[64];
    std::snprintf(baseline, sizeof baseline, "sox reverb %.0f ms", soxBest);
    bench::printFigure("TimeEffects/reverb on a 60 s file", {"best", oursBest, "ms", baseline, oursBest / soxBest, 3.0});
}

// Prints `extra` once, when the case is prepared, then renders as `run` does.
std::function<std::function<void()>()> with(void (*extra)(), std::function<std::function<void()>()> run) {
    return [extra, run] {
        extra();
        return run();
    };
}

const Register kDelayDefaults{{"Delay, defaults",
                               with([] { printFootprint("stock:effect:delay"); },
                                    [] { return effectRun("stock:effect:delay", {}); }),
                               kDelayBoundUs / kReferenceCopyUs}};
const Register kDelayEverything{{"Delay, all features",
                                 [] { return effectRun("stock:effect:delay", kDelayAllFeatures); },
                                 kDelayBoundUs / kReferenceCopyUs}};
const Register kReverbDefaults{{"Reverb, defaults",
                                with([] { printFootprint("stock:effect:reverb"); },
                                     [] { return effectRun("stock:effect:reverb", {}); }),
                                kReverbBoundUs / kReferenceCopyUs}};
const Register kReverbTail{{"Reverb, silent tail (see the ratio above)",
                            with(printTail,
                                 [] {
                                     auto signal = std::make_shared<Signal>();
                                     signal->silence();
                                     auto device = std::shared_ptr<stock::Device>(stock::makeDevice("stock:effect:reverb"));
                                     return std::function<void()>([device, signal] {
                                         signal->next();
                                         device->process({}, signal->left.data(), signal->right.data(), kBlock);
                                     });
                                 }),
                            kReverbBoundUs / kReferenceCopyUs}};
const Register kReverbSox{{"Reverb, wide and ducked (sox ratio above)",
                           with(printSoxComparison,
                                [] {
                                    return effectRun("stock:effect:reverb",
                                                     {{"ducking", 50}, {"width", 150}, {"size", 100}});
                                }),
                           kReverbBoundUs / kReferenceCopyUs}};

} // namespace timefx

// ---- Tune

} // namespace

// Headers this section alone needs, included here so that the shared top stays as it is.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "core/stock/dsp/PitchTracker.h"

namespace {

// Tune with its tracker on the replayed voice-like buzz. At 62.5 Hz (the lowest it listens for)
// every mark search scans the longest periods with the widest radius; 220 Hz is a usual voice.
// The targets, 40 us mean and 270 us p99 per block, are kept as ratios to the copy loop's
// 0.065 us on the reference machine (the machine it was built on).
constexpr double kTuneCopyReference = 0.065;
const Register tuneLowMean{{"tune 62.5 Hz voice, tracker (mean)",
                            [] { return effectRun("stock:effect:tune", {{"lowest", 62.5}, {"scale", 1}}, 62.5); },
                            40.0 / kTuneCopyReference}};
const Register tuneLowP99{{"tune 62.5 Hz voice, tracker (p99)",
                           [] { return effectRun("stock:effect:tune", {{"lowest", 62.5}, {"scale", 1}}, 62.5); },
                           270.0 / kTuneCopyReference, true}};
const Register tuneVoiceMean{{"tune 220 Hz voice, tracker (mean)",
                              [] { return effectRun("stock:effect:tune", {{"scale", 1}, {"formant", 2}}, 220.0); },
                              40.0 / kTuneCopyReference}};
const Register tuneVoiceP99{{"tune 220 Hz voice, tracker (p99)",
                             [] { return effectRun("stock:effect:tune", {{"scale", 1}, {"formant", 2}}, 220.0); },
                             270.0 / kTuneCopyReference, true}};
const Register tuneSilence{{"tune silence after a voice (mean)",
                            [] {
                                // Two seconds of voice, then a silent tail: the block time must stay flat
                                // as the state decays towards zero.
                                auto device = std::shared_ptr<stock::Device>(stock::makeDevice("stock:effect:tune"));
                                set(*device, "scale", 1);
                                auto voice = std::make_shared<Signal>(220.0);
                                for (int i = 0; i < 750; ++i) {
                                    voice->next();
                                    device->process({}, voice->left.data(), voice->right.data(), kBlock);
                                }
                                voice->silence();
                                return std::function<void()>([device, voice] {
                                    voice->next();
                                    device->process({}, voice->left.data(), voice->right.data(), kBlock);
                                });
                            },
                            40.0 / kTuneCopyReference}};

// A 16-bit mono WAV of `samples` at 48 kHz; false when it cannot be written.
bool writeTuneWav(const std::string& path, const std::vector<float>& samples) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const auto put32 = [&](std::uint32_t v) {
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        std::fwrite(b, 1, 4, file);
    };
    const auto put16 = [&](std::uint16_t v) {
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        std::fwrite(b, 1, 2, file);
    };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, file);
    put32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put32(16);
    put16(1);
    put16(1);
    put32(48000);
    put32(96000);
    put16(2);
    put16(16);
    std::fwrite("data", 1, 4, file);
    put32(bytes);
    for (float v : samples) put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))));
    return std::fclose(file) == 0;
}

// The tracker alone, block by block on the 220 Hz buzz; its preparation times aubiopitch's
// yinfft on ten seconds of the same signal and prints that per block of audio beside it (the
// figure includes starting the program and reading the file, so it flatters neither side).
const Register tuneTrackerAlone{{"tune tracker alone, 220 Hz (mean)",
                                 [] {
                                     auto signal = std::make_shared<Signal>(220.0);
                                     std::vector<float> tenSeconds;
                                     for (int k = 0; k < 10; ++k)
                                         tenSeconds.insert(tenSeconds.end(), signal->source[0].begin(), signal->source[0].end());
                                     char folder[] = "/tmp/quorl-tune-bench-XXXXXX";
                                     if (::mkdtemp(folder) != nullptr) {
                                         const std::string path = std::string(folder) + "/voice.wav";
                                         if (writeTuneWav(path, tenSeconds)) {
                                             // The path is made here from mkdtemp and a fixed name.
                                             const std::string command = "aubiopitch -p yinfft -i " + path + " > /dev/null 2>&1";
                                             const auto start = std::chrono::steady_clock::now();
                                             const int status = std::system(command.c_str());
                                             const double us = std::chrono::duration<double, std::micro>(
                                                                   std::chrono::steady_clock::now() - start).count();
                                             const double blocks = static_cast<double>(tenSeconds.size()) / kBlock;
                                             if (status == 0)
                                                 std::printf("%-44s %10.2f us per block of audio (whole program, wall clock)\n",
                                                             "aubiopitch -p yinfft, same signal", us / blocks);
                                             else
                                                 std::printf("%-44s not run (aubio-tools missing)\n", "aubiopitch -p yinfft");
                                             std::remove(path.c_str());
                                         }
                                         ::rmdir(folder);
                                     }
                                     auto tracker = std::make_shared<stock::dsp::PitchTracker>();
                                     return std::function<void()>([tracker, signal] {
                                         signal->next();
                                         bool detected = false;
                                         for (std::uint32_t i = 0; i < kBlock; ++i) detected |= tracker->push(signal->left[i]);
                                         asm volatile("" : : "r"(detected) : "memory");
                                     });
                                 },
                                 0.0}};

// ---- Tape and Cloud

} // namespace

// This section's own device types, for their sizes (the shared includes stay as they are).
#include "core/stock/Cloud.h"
#include "core/stock/Tape.h"

namespace {

// Bytes per instance: the object, its lines or memory, and the display feed every device owns.
constexpr std::size_t kFeedBytes = 2 * stock::Device::kVisualFloats * sizeof(float);
constexpr std::size_t kTapeBytes = sizeof(stock::Tape) + 4 * 4096 * sizeof(float) + kFeedBytes;
constexpr std::size_t kCloudBytes = sizeof(stock::Cloud) + 2 * stock::Cloud::kMemoryFrames * sizeof(float) + kFeedBytes;

std::string withBytes(const char* name, std::size_t bytes) {
    return std::string(name) + " [" + std::to_string(bytes / 1024) + " KiB]";
}

// A device run on the signal for a while, then fed silence: a tail that turns subnormal would
// show here as a block time far above the case with sound.
std::function<void()> silentTailRun(const char* identifier, std::vector<std::pair<const char*, double>> values) {
    auto device = std::shared_ptr<stock::Device>(stock::makeDevice(identifier));
    for (const auto& [key, value] : values) set(*device, key, value);
    auto signal = std::make_shared<Signal>();
    for (int i = 0; i < 1500; ++i) {
        signal->next();
        device->process({}, signal->left.data(), signal->right.data(), kBlock);
    }
    signal->silence();
    return [device, signal] {
        signal->next();
        device->process({}, signal->left.data(), signal->right.data(), kBlock);
    };
}

// Targets: the bound on the reference machine over its copy loop there, 0.09 us per block
// (Tape 60 us mean, Cloud 30 us and the dense cloud 200 us at the 99th percentile).
constexpr double kReferenceCopy = 0.09;
constexpr double kTapeTarget = 60.0 / kReferenceCopy;
constexpr double kCloudTarget = 30.0 / kReferenceCopy;
constexpr double kDenseCloudTarget = 200.0 / kReferenceCopy;

const Register tapeDefaults{{withBytes("Tape, defaults", kTapeBytes), [] { return effectRun("stock:effect:tape", {}); },
                             kTapeTarget}};
const Register tapeLoFi{{withBytes("Tape, Cassette settings with hiss", kTapeBytes),
                         [] {
                             return effectRun("stock:effect:tape", {{"speed", 0}, {"drive", 9}, {"bias", 30}, {"wow", 35},
                                                                    {"flutter", 30}, {"hiss", 35}, {"age", 35}});
                         },
                         kTapeTarget}};
const Register tapeTail{{withBytes("Tape, silent tail", kTapeBytes), [] { return silentTailRun("stock:effect:tape", {}); },
                         kTapeTarget}};
const Register cloudDefaults{{withBytes("Cloud, defaults (p99)", kCloudBytes),
                              [] { return effectRun("stock:effect:cloud", {}); }, kCloudTarget, true}};
const Register cloudDense{{withBytes("Cloud, density 80, size 500 (p99)", kCloudBytes),
                           [] {
                               return effectRun("stock:effect:cloud", {{"density", 80}, {"size", 500}, {"feedback", 95}});
                           },
                           kDenseCloudTarget, true}};
const Register cloudTail{{withBytes("Cloud dense, silent tail (p99)", kCloudBytes),
                          [] { return silentTailRun("stock:effect:cloud", {{"density", 80}, {"size", 500}}); },
                          kDenseCloudTarget, true}};

// ---- Resonator and Vocoder

// The copy loop on the reference machine (the 15-core Debian 12 build host, -O3): about
// 0.09 us per 128-frame block. The bounds are 20 us and 70 us per block there.
constexpr double kReferenceCopyMicroseconds = 0.09;

// Twelve strings at their longest ring, excited by a voice-like signal.
const Register resonatorTwelve{{"Resonator 12 strings", [] {
                                    return effectRun("stock:effect:resonator",
                                                     {{"strings", 12}, {"chord", 9}, {"decay", 20}, {"inharmonic", 30},
                                                      {"mix", 50}});
                                },
                                20.0 / kReferenceCopyMicroseconds}};

// Forty bands on a voice, carried by the synthesiser with all eight voices sounding four
// oscillators each.
const Register vocoderForty{{"Vocoder 40 bands, 8 voices x 4 oscillators", [] {
                                 auto device = std::shared_ptr<stock::Device>(stock::makeDevice("stock:effect:vocoder"));
                                 for (const auto& [key, value] :
                                      std::vector<std::pair<const char*, double>>{{"bands", 6}, {"unison", 4}, {"wave", 1}, {"carrier", 2}})
                                     set(*device, key, value);
                                 auto signal = std::make_shared<Signal>();
                                 auto notes = std::make_shared<std::vector<instrument::MidiEvent>>();
                                 for (std::uint8_t n = 0; n < 8; ++n) {
                                     instrument::MidiEvent e;
                                     e.data1 = static_cast<std::uint8_t>(48 + 5 * n);
                                     notes->push_back(e);
                                 }
                                 return std::function<void()>([device, signal, notes] {
                                     signal->next();
                                     device->process(*notes, signal->left.data(), signal->right.data(), kBlock);
                                     notes->clear();  // held from the first block on
                                 });
                             },
                             70.0 / kReferenceCopyMicroseconds}};


// A minute after one impulse: what the strings and bands hold has died away, and a block costs
// what it cost while they rang (no slow arithmetic on vanishing numbers).
std::function<void()> silentTail(const char* identifier, std::vector<std::pair<const char*, double>> values) {
    auto device = std::shared_ptr<stock::Device>(stock::makeDevice(identifier));
    for (const auto& [key, value] : values) set(*device, key, value);
    auto signal = std::make_shared<Signal>();
    signal->silence();
    signal->source[0][0] = signal->source[1][0] = 1.0f;
    for (int block = 0; block < 60 * 375; ++block) {
        signal->next();
        device->process({}, signal->left.data(), signal->right.data(), kBlock);
        signal->source[0][0] = signal->source[1][0] = 0.0f;
    }
    return [device, signal] {
        signal->next();
        device->process({}, signal->left.data(), signal->right.data(), kBlock);
    };
}

const Register resonatorTail{{"Resonator 12 strings, silent tail", [] {
                                  return silentTail("stock:effect:resonator", {{"strings", 12}, {"chord", 9}, {"mix", 50}});
                              },
                              20.0 / kReferenceCopyMicroseconds}};
const Register vocoderTail{{"Vocoder 40 bands, silent tail", [] {
                                return silentTail("stock:effect:vocoder", {{"bands", 6}, {"carrier", 0}});
                            },
                            70.0 / kReferenceCopyMicroseconds}};

// ---- end of the cases

} // namespace

int main(int argc, char** argv) {
    realtime::DenormalFlush flush;
    const int blocks = std::max(100, int(bench::countArgument(argc, argv, "QUORL_BENCH_BLOCKS", 20000)));
    const Figures copy = copyLoop(blocks);
    std::printf("copy loop: %.3f us per block (baseline); block period %.1f us\n", copy.mean, kBlockMicroseconds);
    std::printf("%-44s %10s %10s %10s %10s %10s\n", "case", "mean us", "p99 us", "ratio", "target", "block %");
    for (const Case& c : cases()) {
        auto block = c.prepare();
        const Figures f = measure(block, blocks);
        const double figure = c.p99 ? f.p99 : f.mean;
        const double ratio = figure / std::max(copy.mean, 1e-9);
        std::printf("%-44s %10.2f %10.2f %10.1f %10.1f %9.2f%%\n", c.name.c_str(), f.mean, f.p99, ratio, c.targetRatio,
                    100.0 * figure / kBlockMicroseconds);
        char baseline[64];
        std::snprintf(baseline, sizeof baseline, "copy loop %.3f us", copy.mean);
        bench::printFigure("TimeEffects/" + c.name, {c.p99 ? "p99" : "mean", figure, "us per block", baseline, ratio,
                                                     c.targetRatio > 0 ? c.targetRatio
                                                                       : std::numeric_limits<double>::quiet_NaN()});
    }
    return 0;
}
