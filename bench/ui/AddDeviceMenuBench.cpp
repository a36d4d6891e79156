// The add-device menu on a large catalogue, offscreen: one click's menu for 2,000 plug-ins of
// 200 makers, grouped, sorted and built into a QMenu with its submenus, printed beside a bare
// QMenu given the same 2,000 titles flat. Target: ratio at most 2.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMenu>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/mixer/DeviceSlots.h"

using namespace quorl::studio;

namespace {

// Builds the same 2,000 effects on each call, with no randomness, so runs can be compared. Ids and
// names carry the index and are distinct, while makers repeat.
AddDeviceContext catalogue() {
    AddDeviceContext context;
    for (int i = 0; i < 2000; ++i) {
        // 37 shares no factor with 200, so every 200 indices in a row reach each maker once,
        // giving ten plug-ins per maker. Indices 0, 1 and 6 give makers 0, 37 and 22.
        const int maker = (i * 37) % 200; // makers interleaved, as a scan finds them
        // The maker number alone picks the spelling, so a maker's ten plug-ins agree, yet names of
        // both cases meet in the sort: "maker 111" but "Maker 37".
        context.effects.push_back(PluginComponent{"clap:effect:p" + std::to_string(i), "Plug-in " + std::to_string(i),
                                                  (maker % 3 == 0 ? "maker " : "Maker ") + std::to_string(maker),
                                                  PluginFormat::clap, PluginRole::effect, std::nullopt, std::nullopt,
                                                  "Fx"});
    }
    return context;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void AddDeviceMenuClick(benchmark::State& state) {
    const AddDeviceContext context = catalogue();
    std::vector<double> built, flat;
    int items = 0;
    for (auto _ : state) {
        {
            const auto start = std::chrono::steady_clock::now();
            QMenu menu;
            // Building the model is timed along with filling the menu, since both happen on a
            // click.
            fillDeviceMenu(menu, addDeviceMenuModel(context, "@master"), [](const DeviceCommand&) {});
            // Read before the scope closes, so destroying the menu is not counted; the flat menu
            // below is timed the same way.
            built.push_back(millisecondsSince(start));
            items = int(menu.actions().size());
        }
        {
            const auto start = std::chrono::steady_clock::now();
            QMenu menu;
            for (const auto& component : context.effects)
                ActionMenuItem(menu, QString::fromStdString(component.name), {}, Modifiers(), [] {});
            flat.push_back(millisecondsSince(start));
        }
    }
    const double menu = quorl::bench::percentile(built, 0.5);
    const double bare = quorl::bench::percentile(flat, 0.5);
    state.counters["menu_ms"] = menu;
    state.counters["flat_menu_ms"] = bare;
    state.counters["ratio"] = bare > 0 ? menu / bare : 0;
    state.counters["target_ratio"] = 2;
    // Counts top-level actions only, not the entries inside submenus.
    state.counters["top_items"] = items;
}
BENCHMARK(AddDeviceMenuClick)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The platform variable has to be set before this constructor, which loads the platform
    // plugin.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
