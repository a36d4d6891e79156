// The zone waveform over a 10-minute source at 1220 × 260 on the offscreen platform, each
// figure beside a fillRect of the same area painted in the same run:
// - a full draw (the cached picture rebuilt: waveform, shading, flags, slices) at scale 1:
//   ≤ 6 ms, and at scale 2: ≤ 10 ms;
// - one playhead poll tick over the cached picture (heads read, changed, repainted): ≤ 1 ms.
// Each figure is the median of this thread's processor time over the iterations, printed as a
// ratio to its baseline beside the target ratio: the bound over the baseline as measured on the
// reference machine. Nothing here asserts a time.
#include "bench/ui/sampler/SamplerViewFigures.h"
#include "studio/ui/sampler/zones/ZoneWaveformView.h"

#include <QApplication>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace quorl;
using namespace quorl::studio;

namespace {

constexpr int kIterations = 200;
constexpr std::int64_t kFrames = 600LL * 48000; // ten minutes
// The bare fill on the reference machine (ms), at scale 1 and 2.
constexpr double kReferenceFill1 = 0.063, kReferenceFill2 = 0.23;
constexpr double kTargetDraw1 = 6.0 / kReferenceFill1, kTargetDraw2 = 10.0 / kReferenceFill2,
                 kTargetTick = 1.0 / kReferenceFill1;

// A source of a decaying tone burst every second, as the engine's overview would hold it.
std::shared_ptr<WaveformPyramid> tenMinutes() {
    constexpr int perPoint = 256;
    std::vector<WavePeak> base(std::size_t(kFrames / perPoint));
    for (std::size_t i = 0; i < base.size(); ++i) {
        const double t = double(i * perPoint % 48000) / 48000.0;
        const float level = float(0.9 * std::exp(-6 * t) + 0.05);
        base[i] = {-level, level};
    }
    return std::make_shared<WaveformPyramid>(std::move(base), perPoint);
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    ZoneWaveformView view;
    view.resize(1220, 260);
    std::vector<Engine::SamplerPlayhead> voices{{0, 0.1, 0.5}, {0, 0.4, 0.8}};
    ZoneWaveform model;
    model.zone.source = "s";
    model.zone.start = kFrames / 10;
    model.zone.end = kFrames * 9 / 10;
    model.zone.loop = SamplerPatch::LoopMode::fwd;
    model.zone.loopStart = kFrames / 3;
    model.zone.crossfade = 4800;
    model.frames = kFrames;
    model.pyramid = tenMinutes();
    model.title = "Long Take";
    model.color = QColor(220, 120, 40);
    model.playheads = [&] { return voices; };
    view.configure(model);
    bench::BareFillWidget bare;
    bare.resize(view.size());

    for (const double scale : {1.0, 2.0}) {
        QImage image(QSize(int(1220 * scale), int(260 * scale)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        const double fillMs = bench::medianCpuMs(kIterations, [&] { bench::paintInto(bare, image); });
        int step = 0;
        const double drawMs = bench::medianCpuMs(kIterations, [&] {
            // A new zone each time: the cached picture is rebuilt.
            model.zone.start = kFrames / 10 + (++step % 2) * 48000;
            view.configure(model);
            bench::paintInto(view, image);
        });
        bench::printRatio(40, scale == 1 ? "full draw, scale 1" : "full draw, scale 2", drawMs, fillMs,
               scale == 1 ? kTargetDraw1 : kTargetDraw2);
        if (scale == 1) {
            bench::paintInto(view, image);
            const double tickMs = bench::medianCpuMs(kIterations, [&] {
                voices[0].position += 0.0001;
                view.refreshPlayheads();
                bench::paintInto(view, image);
            });
            bench::printRatio(40, "poll tick over the cached picture", tickMs, fillMs, kTargetTick);
        }
    }
    return 0;
}
