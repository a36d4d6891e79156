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
