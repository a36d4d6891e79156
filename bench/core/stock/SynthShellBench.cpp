// The synthesiser's shell on one core at 48 kHz in 128-frame blocks: a default Mavil 2 kept
// awake and a silent one after it comes to rest (with its halo on and off), beside a plain stereo copy of the same buffers measured in
// the same run, and its state text written and read beside a loop that writes as many numbers.
// Targets are ratios, so a slow or busy machine moves both sides alike.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "core/realtime/DenormalFlush.h"
#include "core/stock/mavil/Mavil.h"

namespace {

using namespace quorl;
using stock::Mavil;

constexpr std::uint32_t kBlock = 128;

double measure(const std::function<void()>& work, int runs) {
    for (int i = 0; i < std::max(1, runs / 10); ++i) work();
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    // The median: a shared machine's stalls land in the tail, not in the middle.
    return bench::percentile(times, 0.5);
}

void set(stock::Device& device, const char* key, double plain) {
    if (const auto* row = device.parameter(key)) device.setPlain(row->index, plain);
}

struct Buffers {
    std::vector<float> inLeft = std::vector<float>(kBlock, 0.25f), inRight = std::vector<float>(kBlock, -0.25f);
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
};

double copyLoop(int blocks) {
    Buffers b;
    return measure(
        [&] {
            for (std::uint32_t i = 0; i < kBlock; ++i) {
                b.left[i] = b.inLeft[i];
                b.right[i] = b.inRight[i];
            }
            asm volatile("" : : "r"(b.left.data()), "r"(b.right.data()) : "memory");
        },
        blocks);
}

// A device past its rest frames, block by block.
double restingBlocks(double halo, int blocks) {
    auto device = std::make_unique<Mavil>(Mavil::Edition::Modern);
    set(*device, "fx.halo", halo);
    Buffers b;
    for (std::uint32_t frames = 0; frames < 2 * stock::Device::kRestFrames; frames += kBlock)
        device->process({}, b.left.data(), b.right.data(), kBlock);
    return measure([&] { device->process({}, b.left.data(), b.right.data(), kBlock); }, blocks);
}

// Keeps a device awake: one quiet sample a block into its mix, as a sounding engine would.
struct Click : Mavil::Probe {
    void rendered(std::uint32_t offset, float* left, float*, std::uint32_t) noexcept override {
        if (offset == 0) left[0] += 1e-3f;
    }
};

// A default device that never comes to rest, so its halo runs in every block.
double wakefulBlocks(int blocks) {
    auto device = std::make_unique<Mavil>(Mavil::Edition::Modern);
    Click click;
    device->setProbe(&click);
    Buffers b;
    return measure([&] { device->process({}, b.left.data(), b.right.data(), kBlock); }, blocks);
}

// As many key=value lines as the device has rows, each value with 17 digits.
double numberLines(const Mavil& device, int runs) {
    std::vector<double> values;
    for (std::uint32_t i = 0; i < device.valueCount(); ++i) values.push_back(device.value(i) + 0.1 * i);
    std::string text;
    return measure(
        [&] {
            text.clear();
            for (std::size_t i = 0; i < values.size(); ++i) {
                text += device.parameters()[i].key;
                text += '=';
                char digits[32];
                const auto result = std::to_chars(digits, digits + sizeof digits, values[i], std::chars_format::general, 17);
                text.append(digits, result.ptr);
                text += '\n';
            }
            asm volatile("" : : "r"(text.data()) : "memory");
        },
        runs);
}

} // namespace

int main(int argc, char** argv) {
    realtime::DenormalFlush flush;
    const int blocks = std::max(100, int(bench::countArgument(argc, argv, "QUORL_BENCH_BLOCKS", 20000)));
    const double copy = copyLoop(blocks);
    std::printf("copy loop: %.3f us per 128-frame block (baseline, medians throughout)\n", copy);
    std::printf("%-52s %10s %10s %10s\n", "case", "median us", "ratio", "target");

    const double wakeful = wakefulBlocks(blocks);
    const double resting = restingBlocks(12.0, blocks);
    const double dryResting = restingBlocks(0.0, blocks);
    std::printf("%-52s %10.3f %10.1f %10s\n", "default Mavil 2 kept awake (halo runs)", wakeful, wakeful / copy, "-");
    std::printf("%-52s %10.3f %10.1f %10s\n", "silent Mavil 2, after rest", resting, resting / copy, "-");
    std::printf("%-52s %10.3f %10.1f %10s\n", "silent Mavil 2 with halo 0, after rest", dryResting, dryResting / copy, "-");
    std::printf("%-52s %10s %10.2f %10.1f\n", "after rest: default over halo 0", "", resting / dryResting, 1.5);
    char dry[64];
    std::snprintf(dry, sizeof dry, "halo 0 after rest %.3f us", dryResting);
    bench::printFigure("SynthShell/silent Mavil 2 after rest", {"default halo, median", resting, "us per block", dry,
                                                                dryResting > 0 ? resting / dryResting : 0, 1.5});

    auto device = std::make_unique<Mavil>(Mavil::Edition::Modern);
    const int runs = std::max(50, blocks / 20);
    const double lines = numberLines(*device, runs);
    std::string state;
    const double write = measure([&] { state = device->state(); }, runs);
    const double read = measure([&] { device->setState(state); }, runs);
    std::printf("520-line to_chars loop: %.3f us (baseline)\n", lines);
    std::printf("%-52s %10.3f %10.2f %10.1f\n", "state() of a 520-row device", write, write / lines, 3.0);
    std::printf("%-52s %10.3f %10.2f %10.1f\n", "setState of a 520-row device", read, read / lines, 3.0);
    char loop[64];
    std::snprintf(loop, sizeof loop, "520-line to_chars loop %.3f us", lines);
    bench::printFigure("SynthShell/state of a 520-row device", {"median", write, "us", loop, lines > 0 ? write / lines : 0, 3.0});
    bench::printFigure("SynthShell/setState of a 520-row device", {"median", read, "us", loop, lines > 0 ? read / lines : 0, 3.0});
    return 0;
}
