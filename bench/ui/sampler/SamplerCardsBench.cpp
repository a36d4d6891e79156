// The sampler panel's column and cards on the offscreen platform, each beside a baseline doing
// plain widget work in the same run:
// - rebuilding the zone strip for 16 zones (every chip's name, key range and selection, the
//   zone controls, the waveform's and key map's values): ≤ 2 ms, beside creating 16 bare
//   QLabels;
// - presenting a new patch to all eight module cards: ≤ 2 ms with no object created (the cards'
//   descendants counted before and after), beside a bare update() of the same widgets.
// Each figure is the median of this thread's processor time over the iterations, printed as a
// ratio to its baseline beside the target ratio: the bound over the baseline as measured on the
// reference machine. Nothing here asserts a time.
#include "bench/BenchFigures.h"
#include "studio/ui/sampler/zones/SampleColumn.h"
#include "studio/ui/sampler/modules/SamplerCards.h"
#include "studio/ui/sampler/modules/SamplerModule.h"

#include <QApplication>
#include <QLabel>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace quorl;
using namespace quorl::studio;

namespace {

constexpr int kIterations = 300;
// 16 bare labels made and destroyed on the reference machine (ms).
constexpr double kReferenceLabels = 0.09;
// A bare update() of the eight cards and all their widgets on the reference machine (ms).
constexpr double kReferenceUpdate = 0.015;
constexpr double kTargetStrip = 2.0 / kReferenceLabels, kTargetCards = 2.0 / kReferenceUpdate;

double medianMs(const std::function<void()>& step) {
    std::vector<double> times;
    times.reserve(kIterations);
    for (int i = 0; i < kIterations; ++i) {
        const double start = bench::cpuMs();
        step();
        times.push_back(bench::cpuMs() - start);
    }
    return bench::percentile(times, 0.5);
}

void report(const char* name, double ms, double baseline, double target) {
    std::printf("%-40s %8.4f ms  baseline %8.4f ms  ratio %7.1f  target ratio <= %.1f\n", name, ms, baseline,
                baseline > 0 ? ms / baseline : 0.0, target);
}

SamplerPatch sixteenZones(int shift) {
    SamplerPatch patch;
    for (int i = 0; i < 16; ++i) {
        SamplerPatch::Zone zone;
        zone.source = "src-" + std::to_string(i);
        zone.low = 36 + i * 4 + shift;
        zone.high = zone.low + 3;
        zone.root = zone.low;
        if (i % 5 == 0) zone.slices = {0, 1000, 2000};
        patch.zones.push_back(zone);
    }
    return patch;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    {
        SamplerPatch shown = sixteenZones(0);
        int selected = 3;
        SamplerCardHost host;
        host.color = QColor(220, 120, 40);
        host.shown = [&] { return shown; };
        host.zoneIndex = [&] { return selected; };
        host.sourceName = [](const std::string& id) { return QString::fromStdString("Sample " + id); };
        host.pyramid = [](const std::string&) { return std::shared_ptr<WaveformPyramid>(); };
        SampleColumn column(host);
        column.resize(600, 250);
        column.present(shown, selected);
        column.show();
        QCoreApplication::processEvents();
        QWidget parent;
        const double labelsMs = medianMs([&] {
            std::vector<std::unique_ptr<QLabel>> labels;
            for (int i = 0; i < 16; ++i) labels.push_back(std::make_unique<QLabel>(QStringLiteral("Sample"), &parent));
        });
        int step = 0;
        const SamplerPatch a = sixteenZones(0), b = sixteenZones(1);
        const double stripMs = medianMs([&] {
            ++step;
            shown = step % 2 ? a : b;
            selected = step % 16;
            column.present(shown, selected);
        });
        report("zone strip rebuilt, 16 zones", stripMs, labelsMs, kTargetStrip);
    }

    {
        SamplerPatch a = sixteenZones(0), b = sixteenZones(2);
        b.filter = SamplerPatch::FilterType::lp;
        b.mode = SamplerPatch::PlayMode::mono;
        b.cutoff = 900;
        b.lfoSync = 4;
        b.amp = {0.1, 0.4, 0.5, 0.6};
        b.modulations = {{SamplerPatch::ModSource::env, SamplerPatch::ModTarget::pitch, 0.5}};
        for (auto& z : b.zones) {
            z.gain = -3;
            z.group = 2;
            z.loop = SamplerPatch::LoopMode::fwd;
        }
        SamplerPatch shown = a;
        SamplerCardHost host;
        host.color = QColor(220, 120, 40);
        host.shown = [&] { return shown; };
        host.zoneIndex = [] { return 1; };
        std::vector<SamplerCard> cards;
        QWidget grid;
        for (int k = 0; k < 8; ++k) {
            cards.push_back(makeSamplerCard(SamplerCardKind(k), host, &grid));
            cards.back().frame->resize(281, 200);
        }
        grid.resize(600, 900);
        grid.show();
        QCoreApplication::processEvents();
        const auto descendants = [&] { return grid.findChildren<QObject*>().size(); };
        const QList<QWidget*> widgets = grid.findChildren<QWidget*>();
        const double updateMs = medianMs([&] {
            for (QWidget* w : widgets) w->update();
        });
        const auto before = descendants();
        int step = 0;
        const double presentMs = medianMs([&] {
            shown = ++step % 2 ? b : a;
            for (auto& card : cards) card.content->present(shown, 1);
        });
        QCoreApplication::processEvents();
        report("a new patch presented to eight cards", presentMs, updateMs, kTargetCards);
        std::printf("%-40s %8lld\n", "objects made while presenting", static_cast<long long>(descendants() - before));
    }
    return 0;
}
