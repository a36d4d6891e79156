// The drum kit panel on the offscreen platform, on a real session, each figure beside a bare
// widget of the same size (or a bare knob) painted in the same run:
// - one 30 Hz frame of the 16-pad grid at 500 × 500 with waveforms, the lights changing: ≤ 4 ms,
//   both as the timer runs it (the pads whose light changed repaint) and with every pad
//   repainted; and how many pads a frame repaints when no light changed (0);
// - one preview step of a pad edit with 64 samplers in the project: ≤ 2 ms;
// - one drag step of a pad card's knob (the draft copy, the value text, the preview) with a
//   16-pad kit, beside a bare knob taking the same drag: ≤ 1 ms.
// Each figure is the median of this thread's processor time, printed as a ratio to its
// baseline beside the target ratio: the bound over the baseline as measured on the reference
// machine. Nothing here asserts a time.

// First: the shared fixture must come before any Qt header.
#include "bench/StudioBenchFixture.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/sampler/drumkit/DrumKitPanel.h"
#include "studio/ui/sampler/drumkit/PadCell.h"
#include "studio/ui/controls/knob/Knob.h"

#include <QMouseEvent>

using namespace quorl;
using namespace quorl::studio;

namespace {

constexpr int kIterations = 200;
// The bare widget's paint on the reference machine (the shared build host, under load), in ms,
// at 500 × 500 and at the panel's 1100 × 560.
constexpr double kReferenceBareGrid = 0.14, kReferenceBarePanel = 0.14;
// A bare knob's drag step (its mapping, its own value and its repaint request) on that machine.
constexpr double kReferenceBareKnob = 0.006;
constexpr double kTargetFrame = 4.0 / kReferenceBareGrid, kTargetPreview = 2.0 / kReferenceBarePanel,
                 kTargetKnob = 1.0 / kReferenceBareKnob;

// Mouse events straight to one widget, with timestamps of their own.
struct DragEvents {
    QWidget* target;
    QPointF at;
    std::uint64_t ms = 1000;
    void send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, at, at + QPointF(400, 300), button, buttons, {});
        event.setTimestamp(ms += 16);
        QApplication::sendEvent(target, &event);
    }
    void press() { send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton); }
    void move(double dy) {
        at.ry() += dy;
        send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    }
    void release() { send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton); }
};

class BareWidget final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(30, 30, 34));
    }
};

void paintInto(QWidget& widget, QImage& image) {
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
}

// Interleaved rounds of the case and its baseline; the medians.
std::pair<double, double> measure(const std::function<void()>& ours, const std::function<void()>& baseline) {
    std::vector<double> a, b;
    for (int i = 0; i < kIterations; ++i) {
        double start = bench::cpuMs();
        ours();
        a.push_back(bench::cpuMs() - start);
        start = bench::cpuMs();
        baseline();
        b.push_back(bench::cpuMs() - start);
    }
    return {bench::percentile(a, 0.5), bench::percentile(b, 0.5)};
}

void report(const char* name, std::pair<double, double> figures, double target, const char* extra = "") {
    const auto [ms, baseline] = figures;
    std::printf("%-36s %8.4f ms  baseline %8.4f ms  ratio %7.1f  target ratio <= %.1f %s\n", name, ms, baseline,
                baseline > 0 ? ms / baseline : 0.0, target, extra);
}

std::string writeHit(const QString& folder, int index) {
    const std::string file = (folder + QStringLiteral("/hit-%1.wav").arg(index)).toStdString();
    const std::uint32_t frames = 24000;
    std::ofstream out(file, std::ios::binary);
    const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    put32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(48000);
    put32(96000);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double v = 0.8 * std::exp(-double(i) / (600.0 + 90.0 * index)) * std::sin(0.02 * (index + 1) * i);
        put16(std::uint16_t(std::int16_t(std::lround(v * 32767.0))));
    }
    return file;
}

struct Kit : bench::StudioSession {
    explicit Kit(int otherSamplers) {
        ThemeStore::shared().load(*preferences);
        trackID = session->tracks().addTrack(NewTrack::instrument, std::string("Drums")).value_or("");
        kitID = session->devices().addDrumKit(trackID, false).value_or("");
        for (int pad = 0; pad < 16; ++pad)
            if (const auto source = session->importSource(writeHit(folder.path(), pad)))
                session->devices().loadPad(kitID, pad, *source, std::nullopt);
        for (int i = 0; i < otherSamplers; ++i) {
            const auto track =
                session->tracks().addTrack(NewTrack::instrument, "Keys " + std::to_string(i)).value_or("");
            SamplerPatch patch;
            SamplerPatch::Zone zone;
            zone.source = "@keys";
            patch.zones.push_back(zone);
            session->devices().addSampler(track, patch, false);
        }
        window.resize(1100, 560);
        panel = new DrumKitPanel(*session, kitID, trackID, false, &window);
        panel->setGeometry(0, 0, 1100, 560);
        window.show();
        QCoreApplication::processEvents();
    }
    int samplers() const {
        int count = 0;
        for (const auto& p : session->state().processors.notes()) count += p.samplerPatch ? 1 : 0;
        return count;
    }
    std::string trackID, kitID;
    QWidget window;
    DrumKitPanel* panel = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    {
        Kit kit(0);
        QWidget* grid = kit.panel->grid();
        grid->resize(500, 500);
        int withWaves = 0;
        for (int pad = 0; pad < 16; ++pad) withWaves += kit.panel->cell(pad)->fields().pyramid ? 1 : 0;
        // The lights walk over the pads: every frame two pads change.
        int frame = 0;
        kit.panel->setPlayheads([&](const std::string&) {
            return std::vector<DrumKitPanel::Playhead>{{frame % 16, 0.5, 0.8}};
        });
        QImage image(500, 500, QImage::Format_ARGB32_Premultiplied);
        BareWidget bare;
        bare.resize(500, 500);
        QImage bareImage(500, 500, QImage::Format_ARGB32_Premultiplied);
        // A frame as the timer runs it: the lights, then the repaint of the pads that changed.
        const auto frames = measure(
            [&] {
                ++frame;
                kit.panel->tick();
                bench::flushPaints(kit.window);
            },
            [&] { paintInto(bare, bareImage); });
        char extra[64];
        std::snprintf(extra, sizeof extra, "(%d pads with waveforms)", withWaves);
        report("grid frame, lights moving", frames, kTargetFrame, extra);
        // Every pad painted, as after a resize or a theme switch.
        const auto whole = measure(
            [&] {
                ++frame;
                kit.panel->tick();
                paintInto(*grid, image);
            },
            [&] { paintInto(bare, bareImage); });
        report("whole grid 500 x 500 repainted", whole, kTargetFrame, extra);

        kit.panel->tick();
        bench::flushPaints(kit.window);
        std::vector<int> paints;
        for (int pad = 0; pad < 16; ++pad) paints.push_back(kit.panel->cell(pad)->paints());
        const int changed = kit.panel->tick() + kit.panel->tick(); // the same playhead: nothing moves
        bench::flushPaints(kit.window);
        int repainted = 0;
        for (int pad = 0; pad < 16; ++pad) repainted += kit.panel->cell(pad)->paints() - paints[std::size_t(pad)];
        std::printf("%-36s %d lights changed, %d pads repainted (target 0)\n", "frames with no change", changed,
                    repainted);
    }
    {
        Kit kit(0);
        kit.panel->setSelected(2);
        Knob& decay = *kit.panel->padKnob(QStringLiteral("Decay"))->knob();
        Knob bare(QString(), 0.25, {0.005, 5}, 0.25, KnobTaper::log, false, QColor(200, 120, 60), 34,
                  [](double v) { return DrumKitPanel::format(v, "s"); }, {}, {});
        bare.setChange([&bare](double v) { bare.setValue(v); });
        bare.resize(decay.QWidget::size());
        bare.show();
        DragEvents ours{decay.surface(), QRectF(decay.surface()->rect()).center()};
        DragEvents theirs{bare.surface(), QRectF(bare.surface()->rect()).center()};
        ours.press();
        theirs.press();
        int step = 0;
        // Up and down over a few points, so the value stays inside the range.
        const auto figures = measure([&] { ours.move((step++ / 20) % 2 == 0 ? -1.0 : 1.0); },
                                     [&] { theirs.move((step / 20) % 2 == 0 ? -1.0 : 1.0); });
        ours.release();
        theirs.release();
        report("knob drag step", figures, kTargetKnob, "(16-pad kit)");
    }
    {
        Kit kit(63);
        kit.panel->setSelected(2);
        BareWidget bare;
        bare.resize(1100, 560);
        QImage bareImage(1100, 560, QImage::Format_ARGB32_Premultiplied);
        double decay = 0.1;
        const auto figures = measure(
            [&] {
                decay = decay > 4 ? 0.1 : decay * 1.01;
                kit.panel->ownSound([&](SamplerPatch::OwnSound& sound) { sound.amp.decay = decay; });
            },
            [&] { paintInto(bare, bareImage); });
        kit.panel->commit("Decay");
        char extra[64];
        std::snprintf(extra, sizeof extra, "(%d samplers)", kit.samplers());
        report("preview step", figures, kTargetPreview, extra);
    }
    return 0;
}
