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
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "core/platform/DenormalFlush.h"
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

// ---- Resonator and Vocoder

// ---- end of the cases

} // namespace

int main(int argc, char** argv) {
    platform::DenormalFlush flush;
    const int blocks = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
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
    }
    return 0;
}
