// The track header column on a session with the arrangement fixture's 64 tracks, offscreen at
// scale 2 (set QT_SCALE_FACTOR to measure another). Targets, each beside a baseline of the run:
// - the rows' refresh after one track changed, one row rebuilt, at most 2 ms, beside the same
//   refresh with every row changed (64 rebuilt);
// - one scroll-follow frame (the host moves its rows, the column repaints) at most 1 ms;
// - a transport tick that moves 32 visible meters and 32 automation values, painted, at most 1 ms;
// - the studio window shown with the column, stopped and idle for 5 s, under 2 % of one core
//   (process CPU time), beside the same window with the column hidden.

#include "bench/StudioBenchFixture.h"
#include "bench/ui/shell/WindowTimings.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/ui/arrangement/ArrangementFixture.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/drag/ResizeHandle.h"
#include "studio/ui/controls/meters/MeterDriver.h"
#include "studio/ui/headers/LaneHeaderRows.h"
#include "studio/ui/headers/TrackHeaderColumn.h"
#include "studio/ui/headers/TrackHeaderRow.h"
#include "studio/ui/headers/ViewportScrollHost.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/shell/CenterColumn.h"
#include "studio/ui/shell/StudioWindow.h"

using namespace quorl;
using studio::TrackHeaderColumn;
using studio::TrackHeaderRow;

namespace {

// A session with the fixture's track count, a header column on it in a window of its own.
struct Headers : bench::StudioSession {
    Headers() {
        session->batch("Tracks", [this] {
            for (int i = 0; i < bench::fixtureTracks; ++i) session->tracks().addTrack(studio::NewTrack::audio);
        });
        column = std::make_unique<TrackHeaderColumn>(*session);
        column->resize(214, static_cast<int>(bench::fixtureHeight));
        column->show();
        QCoreApplication::processEvents();
        bench::flushPaints(*column);
    }
    studio::TrackHeaderRows& rows() const { return *column->rows(); }

    std::unique_ptr<TrackHeaderColumn> column;
};

std::unique_ptr<Headers> sharedHeaders;
Headers& shared() {
    if (!sharedHeaders) sharedHeaders = std::make_unique<Headers>();
    return *sharedHeaders;
}

// Gives `count` rows stale inputs (outside the timing), so the next refresh finds them changed.
void staleRows(Headers& h, int count) {
    const auto rows = h.rows().rows();
    for (int i = 0; i < count && i < static_cast<int>(rows.size()); ++i) {
        TrackHeaderRow::Inputs stale = rows[static_cast<std::size_t>(i * 7 % rows.size())]->inputs();
        stale.track.gainDB -= 1.0;
        rows[static_cast<std::size_t>(i * 7 % rows.size())]->setInputs(std::move(stale));
    }
}

void refreshWith(benchmark::State& state, int changed, double target) {
    Headers& h = shared();
    std::vector<double> times;
    long long rebuilt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        staleRows(h, changed);
        state.ResumeTiming();
        const double start = bench::wallMs();
        h.rows().refresh();
        times.push_back(bench::wallMs() - start);
        rebuilt = h.rows().lastRebuilds();
    }
    state.counters["rows_rebuilt"] = double(rebuilt);
    bench::reportTimes(state, times, target);
}

void RefreshOneTrackChanged(benchmark::State& state) { refreshWith(state, 1, 2); }
BENCHMARK(RefreshOneTrackChanged)->Unit(benchmark::kMillisecond)->Iterations(200);

void RefreshEveryRowChanged(benchmark::State& state) { refreshWith(state, bench::fixtureTracks, 2); }
BENCHMARK(RefreshEveryRowChanged)->Unit(benchmark::kMillisecond)->Iterations(50);

void ScrollFollowFrame(benchmark::State& state) {
    Headers& h = shared();
    studio::ArrangementViewport& viewport = h.session->arrangementViewport();
    studio::HostScrollView& host = h.column->scrollView();
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        viewport.scrollY = double((i++ % 200) * 7);
        const double start = bench::wallMs();
        host.follow();
        bench::flushPaints(*h.column);
        times.push_back(bench::wallMs() - start);
    }
    viewport.scrollY = 0;
    host.follow();
    bench::reportTimes(state, times, 1);
}
BENCHMARK(ScrollFollowFrame)->Unit(benchmark::kMillisecond)->Iterations(400);

// The follow step alone, the repaint left out: what the per-frame work costs beside the paint.
void ScrollFollowStep(benchmark::State& state) {
    Headers& h = shared();
    studio::ArrangementViewport& viewport = h.session->arrangementViewport();
    studio::HostScrollView& host = h.column->scrollView();
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        viewport.scrollY = double((i++ % 200) * 7);
        const double start = bench::wallMs();
        host.follow();
        times.push_back(bench::wallMs() - start);
        state.PauseTiming();
        bench::flushPaints(*h.column);
        state.ResumeTiming();
    }
    viewport.scrollY = 0;
    host.follow();
    bench::reportTimes(state, times, 1);
}
BENCHMARK(ScrollFollowStep)->Unit(benchmark::kMillisecond)->Iterations(400);

void AlignedFollowFrame(benchmark::State& state) {
    Headers& h = shared();
    std::vector<double> times;
    for (auto _ : state) {
        const double start = bench::wallMs();
        h.column->scrollView().follow();
        times.push_back(bench::wallMs() - start);
    }
    bench::reportTimes(state, times, 1);
}
BENCHMARK(AlignedFollowFrame)->Unit(benchmark::kMillisecond)->Iterations(1000);

// 32 tracks at the smallest height with their volume lanes shown: 32 meters and 32 values in view.
void tick32(benchmark::State& state, bool columnShown) {
    Headers& h = shared();
    studio::Session& session = *h.session;
    const auto& tracks = session.state().tracks.notes();
    std::map<std::string, studio::AutomationParameter> shown;
    for (int i = 0; i < 32; ++i) {
        const std::string& id = tracks[static_cast<std::size_t>(i)].id;
        shown[id] = studio::AutomationParameter::gain();
        session.automation().setAutomation(id, studio::AutomationParameter::gain(),
                                           {{0, -24.0, 0.0}, {1920 * 64, 6.0, 0.0}}, "Automation");
    }
    session.setVisibleAutomation(shown);
    session.arrangementViewport().setTrackHeight(44);
    h.column->resize(214, 44 + 32 * (44 + 60));
    QCoreApplication::processEvents();
    bench::flushPaints(*h.column);
    if (!columnShown) h.column->hide();
    studio::TransportClock& transport = session.transportClock();
    float peak = 0.1f;
    transport.sources.meters = [&peak](std::size_t count, studio::MeterReading& into) {
        into.levels.assign(count, peak);
        return true;
    };
    transport.sources.transport = [] { return std::optional<studio::TransportReading>(); };
    std::vector<double> times;
    std::int64_t frame = 0;
    std::size_t redraws = 0;
    const studio::AutomationValue* probe = h.rows().automationRow(tracks[0].id)->value();
    if (!columnShown) probe = nullptr;
    for (auto _ : state) {
        peak = peak > 0.8f ? 0.1f : peak + 0.05f;
        frame += 48000 / 4;
        const double start = bench::wallMs();
        h.timers.advance(std::chrono::milliseconds(16));
        transport.seek(frame);
        transport.tick();
        bench::flushPaints(*h.column);
        times.push_back(bench::wallMs() - start);
        if (probe != nullptr) redraws = probe->redraws();
    }
    state.counters["value_redraws"] = double(redraws);
    bench::reportTimes(state, times, 1);
    transport.sources = {};
    h.column->show();
}

void TransportTick32MetersAndValues(benchmark::State& state) { tick32(state, true); }
BENCHMARK(TransportTick32MetersAndValues)->Unit(benchmark::kMillisecond)->Iterations(200);

// The same tick with the column hidden: what the clock's reading and publishing cost alone.
void TransportTickColumnHidden(benchmark::State& state) { tick32(state, false); }
BENCHMARK(TransportTickColumnHidden)->Unit(benchmark::kMillisecond)->Iterations(200);

// The studio window on the same tracks.
struct Window {
    std::unique_ptr<studio::Themed> window = bench::showThemedStudioWindow(*shared().session);
};

void IdleStudioWindowWithColumn5s(benchmark::State& state) {
    shared().column->hide();
    Window w;
    bench::idleCorePercent(state, 5);
}
BENCHMARK(IdleStudioWindowWithColumn5s)->Unit(benchmark::kMillisecond)->Iterations(1);

void IdleStudioWindowWithoutColumn5s(benchmark::State& state) {
    shared().column->hide();
    Window w;
    for (TrackHeaderColumn* column : w.window->findChildren<TrackHeaderColumn*>()) column->hide();
    QCoreApplication::processEvents();
    bench::idleCorePercent(state, 5);
}
BENCHMARK(IdleStudioWindowWithoutColumn5s)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return bench::widgetsMain(argc, argv, "2", [] { studio::installWindowSweep(); }, [] { sharedHeaders.reset(); });
}
