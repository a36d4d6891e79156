// The sampler patch's text: writing a full patch (16 zones of 64 slices, 8 modulation rows) and
// reading it back, and transient detection over ten minutes of audio. Each figure is printed
// beside a plain copy of a string of the same length made in the same run, as a ratio; the
// target ratio is the time bound divided by that copy's time on the reference machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/project/Waveform.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/model/devices/sampler/SliceDetector.h"

namespace {

using namespace quorl::studio;

// Bounds: writing 50 µs, reading 100 µs, transients 5 ms. The copy of the 11.7 KB patch text took
// 0.26 µs on the reference machine.
constexpr double referenceCopyUs = 0.26;
constexpr double writeTarget = 50.0 / referenceCopyUs;
constexpr double readTarget = 100.0 / referenceCopyUs;
constexpr double transientsTarget = 5000.0 / referenceCopyUs;

template <class Work> double medianUs(int rounds, int repeats, Work&& work) {
    std::vector<double> samples;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeats; ++i) work();
        const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
        samples.push_back(spent.count() / repeats);
    }
    return quorl::bench::percentile(samples, 0.5);
}

SamplerPatch fullPatch() {
    SamplerPatch patch;
    patch.glide = 0.125;
    patch.cutoff = 1234.5678;
    for (int i = 0; i < 8; ++i)
        patch.modulations.push_back({SamplerPatch::ModSource(i % 8), SamplerPatch::ModTarget(i % 6), 0.1 * i - 0.35});
    for (int z = 0; z < 16; ++z) {
        SamplerPatch::Zone zone;
        zone.source = "audio-asset-" + std::to_string(z);
        zone.root = 36 + z;
        zone.tune = 0.01 * z;
        zone.gain = -1.5;
        zone.end = 4800000;
        for (int s = 0; s < 64; ++s) zone.slices.push_back(std::int64_t(s) * 75013);
        zone.sound = SamplerPatch::OwnSound{};
        patch.zones.push_back(std::move(zone));
    }
    return patch;
}

volatile std::size_t sink = 0;

} // namespace

int main() {
    const SamplerPatch patch = fullPatch();
    const std::string text = patch.text();
    std::string copy;
    const double copyUs = medianUs(21, 2000, [&] {
        copy = std::string(text.data(), text.size());
        sink = sink + copy.size();
    });
    const double writeUs = medianUs(21, 200, [&] { sink = sink + patch.text().size(); });
    const double readUs = medianUs(21, 100, [&] { sink = sink + SamplerPatch::fromText(text)->zones.size(); });

    // Ten minutes at 48 kHz, 256 frames a point, with a hit every half second.
    const std::int64_t frames = 10LL * 60 * 48000;
    std::vector<WavePeak> base(std::size_t(frames / 256), WavePeak{-0.05f, 0.05f});
    for (std::size_t i = 0; i < base.size(); i += 94) base[i] = WavePeak{-0.9f, 0.9f};
    const auto pyramid = std::make_shared<WaveformPyramid>(std::move(base), 256);
    const double transientsUs =
        medianUs(11, 5, [&] { sink = sink + SliceDetector::transients(pyramid, 0, frames, 0.6, 64).size(); });

    std::printf("text of %zu bytes; plain copy %.3f us\n", text.size(), copyUs);
    std::printf("write       %9.2f us  ratio %8.1f  (target %8.1f)\n", writeUs, writeUs / copyUs, writeTarget);
    std::printf("read        %9.2f us  ratio %8.1f  (target %8.1f)\n", readUs, readUs / copyUs, readTarget);
    std::printf("transients  %9.2f us  ratio %8.1f  (target %8.1f)\n", transientsUs, transientsUs / copyUs,
                transientsTarget);
    return 0;
}
