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
