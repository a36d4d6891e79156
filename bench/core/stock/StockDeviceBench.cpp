// The built-in device's display feed: an editor polls visualize at 60 Hz, so copying the
// newest 8192 floats must stay far below a frame (target under 10 µs). A plain memcpy of the
// same floats is printed beside it as the floor.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/stock/Catalog.h"

namespace {

void BM_Visualize8192(benchmark::State& state) {
    const auto device = quorl::stock::makeDevice("stock:effect:eq");
    const std::vector<float> frame(quorl::stock::Device::kVisualFloats, 0.5f);
    device->publishVisual(frame);
    std::vector<float> out(quorl::stock::Device::kVisualFloats);
    for (auto _ : state) {
        benchmark::DoNotOptimize(device->visualize(out));
        benchmark::ClobberMemory();
    }
    state.counters["target_us"] = 10.0;
}
BENCHMARK(BM_Visualize8192)->Unit(benchmark::kMicrosecond);

void BM_Memcpy8192(benchmark::State& state) {
    const std::vector<float> frame(quorl::stock::Device::kVisualFloats, 0.5f);
    std::vector<float> out(quorl::stock::Device::kVisualFloats);
    for (auto _ : state) {
        std::memcpy(out.data(), frame.data(), frame.size() * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy8192)->Unit(benchmark::kMicrosecond);

void BM_PublishVisual8192(benchmark::State& state) {
    const auto device = quorl::stock::makeDevice("stock:effect:eq");
    const std::vector<float> frame(quorl::stock::Device::kVisualFloats, 0.5f);
    for (auto _ : state) device->publishVisual(frame);
}
BENCHMARK(BM_PublishVisual8192)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
