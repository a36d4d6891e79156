#pragma once

// A device editor's live picture painted into an image at scale 2 over the theme's surface,
// beside the same image only filled (the live view's frame fill alone), in the same rounds;
// the medians and their ratio become the case's counters. With the main of such a program.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRectF>

#include <cstdlib>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::bench {

// `draw(painter, colors, values, designRect)` paints the picture in design units.
template <class Draw>
void comparePicture(benchmark::State& state, const QRectF& designRect, const std::vector<float>& values, Draw&& draw,
                    double targetRatio) {
    const studio::ThemeColors colors(studio::paletteOf(studio::ThemeID::ultramarine));
    QImage image((designRect.size() * 2).toSize(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> pictures, bares;
    for (auto _ : state) {
        const double t0 = wallMs();
        {
            QPainter painter(&image);
            painter.fillRect(image.rect(), colors.surface);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(2, 2);
            draw(painter, colors, values, designRect);
        }
        const double t1 = wallMs();
        {
            QPainter painter(&image);
            painter.fillRect(image.rect(), colors.surface);
        }
        const double t2 = wallMs();
        benchmark::DoNotOptimize(image.constBits());
        pictures.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    countRatio(state, "picture_ms", pictures, "bare_paint_ms", bares, targetRatio);
}

// Offscreen, one GUI application for every case.
inline int picturesMain(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace quorl::bench
