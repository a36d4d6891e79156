// The instrument page on a real session (null audio device) of 64 tracks, the selected one
// playing a plug-in instrument, offscreen. Target, a ratio beside a baseline measured in the
// same rounds (the bound divided by the baseline measured on the reference machine): a refresh
// with nothing relevant changed (the case chosen again from the session, the shown panel kept
// and its records compared) within 1 ms and with no view made, beside a bare widget's refresh
// (an update request and its paint).

#include "bench/StudioBenchFixture.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/sampler/InstrumentPanel.h"

using namespace quorl;

namespace {

// A bare widget's update request and paint on the reference machine, in ms.
constexpr double referenceBareMs = 0.01;
constexpr double refreshTargetRatio = 1.0 / referenceBareMs;

struct Bench : bench::StudioSession {
    Bench() {
        studio::ThemeStore::shared().load(*preferences);
        // 64 tracks, each with an instrument of its own: samplers and plug-ins by turns.
        const studio::PluginComponent plugin{"clap:instrument:bench.lead", "Lead", "Bench", studio::PluginFormat::clap,
                                             studio::PluginRole::instrument, std::nullopt, std::nullopt, ""};
        std::string last;
        for (int i = 0; i < 64; ++i) {
            const auto track = session->tracks().addTrack(studio::NewTrack::instrument, "Track " + std::to_string(i));
            if (!track) std::abort();
            if (i % 2 == 0) session->devices().addSampler(*track, studio::SamplerPatch(), false);
            else session->devices().addPlugin(plugin, *track, false);
            last = *track;
        }
        session->selectTrack(last, false, false);
        panel = std::make_unique<studio::InstrumentPanel>(*session);
        panel->resize(900, 300);
        panel->show();
        bare.resize(900, 300);
        bare.show();
        QCoreApplication::processEvents();
        if (panel->currentCase() != studio::InstrumentPanel::Case::plugin) {
            std::fprintf(stderr, "the page shows no plug-in panel\n");
            std::abort();
        }
    }

    std::unique_ptr<studio::InstrumentPanel> panel;
    QWidget bare;
};

// Made by the first case, gone before the application is.
std::unique_ptr<Bench> shared;
Bench& bench() {
    if (!shared) shared = std::make_unique<Bench>();
    return *shared;
}

void RefreshWithNothingChanged(benchmark::State& state) {
    Bench& b = bench();
    const int madeBefore = b.panel->childrenMade();
    std::vector<double> refreshes, bares;
    for (auto _ : state) {
        const double t0 = bench::wallMs();
        b.panel->refresh();
        bench::flushPaints(*b.panel);
        const double t1 = bench::wallMs();
        b.bare.update();
        bench::flushPaints(b.bare);
        const double t2 = bench::wallMs();
        refreshes.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    bench::countRatio(state, "refresh_ms", refreshes, "bare_refresh_ms", bares, refreshTargetRatio);
    state.counters["views_made"] = b.panel->childrenMade() - madeBefore;
}
BENCHMARK(RefreshWithNothingChanged)->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv, nullptr, {}, [] { shared.reset(); }); }
