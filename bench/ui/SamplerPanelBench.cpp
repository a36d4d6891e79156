// The sampler panel's column and cards on the offscreen platform, each beside a baseline doing
// plain widget work in the same run:
// - rebuilding the zone strip for 16 zones (every chip's name, key range and selection, the
//   zone controls, the waveform's and key map's values): ≤ 2 ms, beside creating 16 bare
//   QLabels.
// Each figure is the median of this thread's processor time over the iterations, printed as a
// ratio to its baseline beside the target ratio: the bound over the baseline as measured on the
// reference machine. Nothing here asserts a time.
#include "bench/BenchFigures.h"
#include "studio/ui/sampler/SampleColumn.h"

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
constexpr double kReferenceLabels = 0.11;
constexpr double kTargetStrip = 2.0 / kReferenceLabels;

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
    return 0;
}
