// The History window's graph area on a seeded branching history of 10 000 and of 100 000 steps
// (5 % forks, runs of repeated labels), offscreen at scale 1. Each figure is printed beside a
// baseline doing the plainest form of the same work in the same run, as a ratio, rounds
// interleaved:
// - one new step end to end: the window's index brought up to date with the mirror (extended,
//   as one new step allows, the earlier steps vouched for as the session's rewrite count does),
//   its search redone, `reload`, and a 720 × 660
//   viewport painted into an image at the top and at the end; beside filling the same number of
//   visible row rectangles into the same image plus one pass over the entries (target ≤ 4 at
//   100 000);
// - the minimap painted at 14 × 660, beside filling 2 × 660 rectangles (target ≤ 2);
// - scrolling by one viewport (the bar's value and the repaint it causes), beside the same bare
//   fill of the visible rows (target ≤ 3).
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/BenchFigures.h"
#include "bench/studio/SeededHistory.h"
#include "studio/model/history/HistoryIndex.h"
#include "studio/ui/history/HistoryGraph.h"

namespace {

using namespace quorl::studio;
using Clock = std::chrono::steady_clock;

volatile std::size_t sink = 0;

template <class Work> double timeUs(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Pair {
    std::vector<double> ours, baseline;
    void print(const std::string& what, double target) const {
        const double a = quorl::bench::percentile(ours, 0.5), b = quorl::bench::percentile(baseline, 0.5);
        std::printf("%-46s %10.1f us  baseline %10.1f us  ratio %5.2f  (target <= %.0f)\n", what.c_str(), a, b, a / b,
                    target);
    }
};

// The visible viewport of the graph painted into the image, as a repaint of it would.
void paintViewport(HistoryGraphScroller& scroller, QImage& image) {
    HistoryGraphView* graph = scroller.graph();
    const int top = scroller.scrollArea()->verticalScrollBar()->value();
    const QRect visible(0, top, scroller.scrollArea()->viewport()->width(), scroller.scrollArea()->viewport()->height());
    graph->render(&image, QPoint(), QRegion(visible), QWidget::DrawWindowBackground);
}

// The bare work of a viewport: its rows' rectangles filled.
void fillRows(QImage& image, int rows) {
    QPainter painter(&image);
    for (int r = 0; r < rows; ++r) painter.fillRect(QRectF(0, 28.0 * r, image.width(), 28), QColor(40, 40, 60, 128));
}

void bench(std::size_t count, std::uint32_t seed) {
    std::string head;
    auto history = quorl::bench::seededHistory(count, seed, head);
    HistoryGraphScroller scroller;
    scroller.resize(734, 660); // a 720-point graph beside the 14-point minimap
    scroller.show();
    QApplication::processEvents();
    QScrollBar* bar = scroller.scrollArea()->verticalScrollBar();
    QImage image(720, 660, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    const int visibleRows = 660 / 28 + 3; // the band and one row beyond each end

    // One new step: the mirror gains an entry as the session's refresh adds it, and the window
    // brings its index up to date from the mirror.
    HistoryIndex current = scroller.advance(HistoryIndex(), history, head, true);
    const std::string query;
    Pair step;
    const int rounds = count > 50'000 ? 11 : 31;
    for (int r = 0; r < rounds; ++r) {
        HistoryEntry next;
        next.id = "new-" + std::to_string(r);
        next.parentID = history.back().id;
        next.label = "Pan";
        next.isHead = true;
        history.back().isHead = false;
        history.back().childCount += 1;
        history.push_back(next);
        head = next.id;
        step.ours.push_back(timeUs([&] {
            // As the window's rebuild does it: the index carried forward, the search redone.
            // The mirror changed as the session's one-step refresh changes it, which the
            // session's rewrite count vouches for.
            current = scroller.advance(std::move(current), history, head, true, true);
            scroller.graph()->matches = current.matches(query);
            scroller.reload();
            bar->setValue(0);
            paintViewport(scroller, image);
            bar->setValue(bar->maximum());
            paintViewport(scroller, image);
        }));
        step.baseline.push_back(timeUs([&] {
            fillRows(image, 2 * visibleRows);
            std::size_t characters = 0;
            for (const auto& entry : history) characters += entry.label.size();
            sink = sink + (characters);
        }));
    }

    Pair minimap, scroll;
    QImage strip(14, 660, QImage::Format_ARGB32_Premultiplied);
    strip.setDevicePixelRatio(1);
    for (int r = 0; r < 200; ++r) {
        minimap.ours.push_back(timeUs([&] { scroller.minimap()->render(&strip); }));
        minimap.baseline.push_back(timeUs([&] {
            QPainter painter(&strip);
            for (int i = 0; i < 2 * 660; ++i) painter.fillRect(QRectF(2 + (i % 4) * 3, i / 2.0, 2, 1), QColor(90, 90, 200));
        }));
        const int value = (r * 660) % std::max(bar->maximum(), 1);
        scroll.ours.push_back(timeUs([&] {
            bar->setValue(value);
            paintViewport(scroller, image);
        }));
        scroll.baseline.push_back(timeUs([&] { fillRows(image, visibleRows); }));
    }
    const std::string size = std::to_string(count);
    std::printf("%zu steps: %zu rows, %d lanes, last step %s\n", count, scroller.graph()->index.rows().size(),
                scroller.graph()->index.laneCount(), current.wasExtended() ? "extended" : "rebuilt");
    step.print("one new step end to end, " + size + " steps", 4);
    minimap.print("minimap 14 x 660, " + size + " steps", 2);
    scroll.print("scroll by one viewport, " + size + " steps", 3);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::uint32_t seed = std::uint32_t(quorl::bench::countArgument(argc, argv, "QUORL_BENCH_SEED", std::random_device{}()));
    std::printf("seed %u\n", seed);
    bench(10'000, seed);
    bench(100'000, seed);
    return 0;
}
