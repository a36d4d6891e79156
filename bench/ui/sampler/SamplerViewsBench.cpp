// The sampler's views on the offscreen platform, each beside a bare widget of the same size
// painted in the same run (a fill of its rectangle, what any view pays for a frame):
// - a key-zone map repaint at 1200 × 66 with 16 zones, one selected and a few keys sounding:
//   ≤ 1 ms;
// - one envelope drag step (the mapping, the change callback writing the envelope back as the
//   sampler panel does, and the repaint) on a 300 × 70 editor: ≤ 1 ms.
// Each figure is the median of this thread's processor time over the iterations, printed as a
// ratio to its baseline beside the target ratio: the bound over the baseline as measured on the
// reference machine. Nothing here asserts a time.
#include "bench/ui/sampler/SamplerViewFigures.h"
#include "studio/ui/sampler/zones/KeyZoneMapView.h"
#include "studio/ui/sampler/modules/EnvelopeEditor.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace quorl;
using namespace quorl::studio;

namespace {

constexpr int kIterations = 400;
// The bare widget's paint on the reference machine (ms), at 1200 × 66 and at 300 × 70.
constexpr double kReferenceBareMap = 0.013, kReferenceBareEnvelope = 0.0055;
constexpr double kTargetMap = 1.0 / kReferenceBareMap, kTargetEnvelope = 1.0 / kReferenceBareEnvelope;

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    {
        KeyZoneMapView map;
        map.resize(1200, 66);
        KeyZoneMap model;
        for (int i = 0; i < 16; ++i) {
            SamplerPatch::Zone zone;
            zone.source = "s";
            zone.low = i * 8;
            zone.high = i * 8 + 7;
            zone.root = i * 8 + 3;
            model.zones.push_back(zone);
        }
        model.selected = 5;
        model.color = QColor(220, 120, 40);
        model.sounding = {60, 64, 67};
        map.configure(model);
        bench::BareFillWidget bare;
        bare.resize(map.size());
        QImage image(map.size(), QImage::Format_ARGB32_Premultiplied);
        const double bareMs = bench::medianCpuMs(kIterations, [&] { bench::paintInto(bare, image); });
        const double mapMs = bench::medianCpuMs(kIterations, [&] { bench::paintInto(map, image); });
        bench::printRatio(34, "key-zone map repaint, 16 zones", mapMs, bareMs, kTargetMap);
    }

    {
        SamplerPatch::Envelope envelope{0.01, 0.3, 0.6, 0.4};
        EnvelopeEditor* editor = nullptr;
        EnvelopeEditor owned(envelope, QColor(80, 200, 120), [&](SamplerPatch::Envelope e) {
            envelope = e;
            editor->setEnvelope(e);
        }, [] {});
        editor = &owned;
        owned.resize(300, 70);
        bench::BareFillWidget bare;
        bare.resize(owned.size());
        QImage image(owned.size(), QImage::Format_ARGB32_Premultiplied);
        const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, at, at, button, buttons, Qt::NoModifier);
            QApplication::sendEvent(&owned, &event);
        };
        const double bareMs = bench::medianCpuMs(kIterations, [&] { bench::paintInto(bare, image); });
        send(QEvent::MouseButtonPress, {100, 30}, Qt::LeftButton, Qt::LeftButton);
        int step = 0;
        const double dragMs = bench::medianCpuMs(kIterations, [&] {
            ++step;
            send(QEvent::MouseMove, {100.0 + (step % 40), 30.0 + (step % 7)}, Qt::NoButton, Qt::LeftButton);
            bench::paintInto(owned, image);
        });
        send(QEvent::MouseButtonRelease, {100, 30}, Qt::LeftButton, Qt::NoButton);
        bench::printRatio(34, "envelope drag step", dragMs, bareMs, kTargetEnvelope);
    }
    return 0;
}
