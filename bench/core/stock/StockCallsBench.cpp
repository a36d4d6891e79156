// The built-in device calls an open editor makes at display rate, each beside the device
// call it wraps so the interface's own cost shows: the equaliser's curve at 512 points
// (target under 0.5 ms) and the display feed of 8192 floats (target under 20 µs).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/interface/ProjectHandle.h"
#include "core/platform/plugins/stock/StockPlugin.h"
#include "core/stock/Eq.h"
#include "quorl/quorl.h"

namespace {

// Times two calls of the C interface, each paired with the direct device call on an identically
// built fixture. Each benchmark constructs its own Attached outside the timed loop, so project
// creation, band setup and the published frame cost nothing in the figures. The interface runs
// find the device through the project and the name "eq", while the device runs use pointers taken
// once in the constructor. Subtracting a device time from its interface time gives the wrapper's
// cost.
constexpr std::size_t kPoints = 512;

// A project with an equaliser attached: four bands on, the rest of the table as made.
struct Attached {
    Attached() {
        quorl_create_options options{sizeof(quorl_create_options), QUORL_ABI_VERSION};
        quorl_result result{};
        quorl_project_create(&options, &project, &result);
        quorl_project_attach_stock(project, "eq", "stock:effect:eq", &result);
        device = &dynamic_cast<quorl::platform::StockPlugin&>(*project->engine.livePlugins.at("eq")).device();
        eq = dynamic_cast<quorl::stock::Eq*>(device);
        for (std::uint32_t band = 0; band < 4; ++band) {
            // Each band takes seven consecutive value indices, so band 2 writes 14, 15 and 17 with
            // 1, 2 and 0.
            eq->setPlain(7 * band, 1);
            eq->setPlain(7 * band + 1, band);
            eq->setPlain(7 * band + 3, 6.0 - 3.0 * band);
        }
        for (std::size_t i = 0; i < kPoints; ++i) {
            // Points are spaced by equal ratios: 20 at i = 0 and 20 × 1000 = 20000 at i = 511.
            // Dividing by kPoints - 1 makes the last point land on the upper end.
            frequencies[i] = static_cast<float>(20.0 * std::pow(1000.0, i / double(kPoints - 1)));
            // Widened from the rounded float, so both response benchmarks ask for the same
            // frequencies.
            asked[i] = frequencies[i];
        }
        const std::vector<float> frame(quorl::stock::Device::kVisualFloats, 0.5f);
        device->publishVisual(frame);
    }
    ~Attached() { quorl_project_destroy(project); }

    quorl_project* project = nullptr;
    quorl::stock::Device* device = nullptr;
    quorl::stock::Eq* eq = nullptr;
    // These initialisers run before the constructor body, which writes by index and needs both
    // vectors at full size.
    std::vector<float> frequencies = std::vector<float>(kPoints);
    std::vector<double> asked = std::vector<double>(kPoints);
};

void BM_EqResponse512Interface(benchmark::State& state) {
    Attached attached;
    std::vector<float> magnitudes(kPoints);
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorl_stock_eq_response(attached.project, "eq", attached.frequencies.data(),
                                                         magnitudes.data(), kPoints, -1));
        benchmark::ClobberMemory();
    }
    // A printed figure for comparison only; exceeding it doesn't fail the run.
    state.counters["target_us"] = 500.0;
}
BENCHMARK(BM_EqResponse512Interface)->Unit(benchmark::kMicrosecond);

void BM_EqResponse512Device(benchmark::State& state) {
    Attached attached;
    std::vector<double> magnitudes(kPoints);
    for (auto _ : state) {
        attached.eq->response(attached.asked, magnitudes, -1);
        benchmark::DoNotOptimize(magnitudes.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EqResponse512Device)->Unit(benchmark::kMicrosecond);

void BM_Visualize8192Interface(benchmark::State& state) {
    Attached attached;
    std::vector<float> out(quorl::stock::Device::kVisualFloats);
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorl_plugin_visualize(attached.project, "eq", out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    state.counters["target_us"] = 20.0;
}
BENCHMARK(BM_Visualize8192Interface)->Unit(benchmark::kMicrosecond);

void BM_Visualize8192Device(benchmark::State& state) {
    Attached attached;
    std::vector<float> out(quorl::stock::Device::kVisualFloats);
    for (auto _ : state) {
        benchmark::DoNotOptimize(attached.device->visualize(out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Visualize8192Device)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
