// The canvas checking itself: tile host and playhead against what they should show, and the
// tiles against a direct drawing at five fixed scroll positions.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"

#include "studio/model/text/NumberText.h"
#include "studio/model/session/Session.h"
#include "studio/ui/arrangement/PlayheadView.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace quorl::studio {

namespace canvasdrawing {

// Writes the shortest text that reads back as the same double, then adds ".0" to a finite result
// with neither a point nor an exponent: 5 gives "5.0", 0.25 stays "0.25", 1e30 stays "1e+30", and
// infinities and NaN stay as they are.
std::string numberText(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (result.ec != std::errc()) return "0.0";
    std::string text(buffer.data(), result.ptr);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string rectText(const QRectF& rect) {
    std::string text = "(";
    for (const double value : {rect.x(), rect.y(), rect.width(), rect.height()}) {
        // Anything longer than the opening bracket means a number is already in, so a separator is
        // due.
        if (text.size() > 1) text += ", ";
        text += numberText(value);
    }
    text += ")";
    return text;
}

} // namespace canvasdrawing

using namespace canvasdrawing;

// Renders the widget with its children at two device pixels per logical unit, whatever the
// screen's own ratio. A canvas too small for one pixel, or a failed allocation, gives a null
// image, which difference() counts as wholly different.
QImage ArrangementCanvas::snapshot(bool labels) {
    const int w = static_cast<int>(2.0 * width()), h = static_cast<int>(2.0 * height());
    if (w < 1 || h < 1) return {};
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    // The flag must be set before render(), which paints within the call, and cleared after it so
    // that normal painting shows labels again.
    tileHost->labelsHidden = !labels;
    QWidget::render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    tileHost->labelsHidden = false;
    return image;
}

// Share of pixels that clearly differ, from 0 to 1. Missing images or unequal sizes give 1.0, so a
// failed snapshot can't pass as a match.
double ArrangementCanvas::difference(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull() || a.width() != b.width() || a.height() != b.height()) return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::int64_t n = static_cast<std::int64_t>(x.width()) * x.height();
    std::int64_t differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // The largest of the red, green and blue gaps decides and alpha is not compared: red
            // going from 100 to 140 is tolerated, to 141 counts.
            const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                    std::abs(qBlue(p[col]) - qBlue(q[col]))});
            if (d > 40) ++differing;
        }
    }
    return static_cast<double>(differing) / static_cast<double>(n < 2 ? 1 : n);
}

// Returns one text per mismatch, and an empty list when all agrees. Comparing pixels costs two
// full renders and switches the drawing mode in between.
std::vector<std::string> ArrangementCanvas::consistencyProblems(bool comparePixels) {
    std::vector<std::string> problems;
    const double w = width(), h = height();
    if (tilesShown()) {
        const QRectF expected(0.0, rulerHeight, w, std::max(h - rulerHeight, 0.0));
        const QRectF frame(tileHost->geometry());
        if (frame != expected) problems.push_back("tile host frame " + rectText(frame) + " ≠ " + rectText(expected));
        if (comparePixels) {
            const QImage tiled = snapshot(false);
            // The tiled picture is taken before the switch. The earlier value is put back and
            // applied again, so a canvas already forced to draw directly stays so.
            const bool saved = forceDirect;
            forceDirect = true;
            applyDrawingMode();
            const QImage direct = snapshot(false);
            forceDirect = saved;
            applyDrawingMode();
            const double d = difference(tiled, direct);
            if (d > 0.03)
                problems.push_back("lanes differ from the canvas drawn whole: " + fixedText(d * 100.0, 1) +
                                   "% of pixels");
        }
    }
    const ArrangementViewport& viewport = session.arrangementViewport();
    // Same rounding and 8-unit margin as movePlayhead(), and the two must change together.
    // Position 48000 with origin 24000 at 0.01 pixels per sample gives x = 240.
    const auto expectedX = static_cast<double>(
        rounded((static_cast<double>(session.transportClock().livePosition) - viewport.originSample) *
                viewport.pixelsPerSample()));
    const bool expectedVisible = expectedX >= -8.0 && expectedX <= w + 8.0;
    const bool visible = playheadView->lineShown();
    if (visible != expectedVisible)
        problems.push_back(std::string("playhead visible ") + (visible ? "true" : "false") + ", expected " +
                           (expectedVisible ? "true" : "false"));
    // A hidden line may stand anywhere, so its place is checked only when it should be visible.
    if (expectedVisible && std::abs(playheadView->lineX() - expectedX) > 1.5)
        problems.push_back("playhead at " + numberText(playheadView->lineX()) + ", transport at " +
                           numberText(expectedX));
    // The overlay keeps the canvas bounds as its logical frame and draws top-down (Qt's y runs
    // down), so the space and frame checks always hold here.
    return problems;
}

// Scrolls the session's real viewport through five positions and compares tiled with direct
// drawing at each. The results are keyed tilesMatchCanvas0 to tilesMatchCanvas4.
std::map<std::string, bool> ArrangementCanvas::tilesSelfCheck() {
    ArrangementViewport& viewport = session.arrangementViewport();
    const ShownTakeLanes takes = shownTakeLanes();
    double total = 0.0;
    {
        const ArrangementLayout layout(laneState, viewport, QRectF(rect()), session.visibleAutomation(), takes);
        total = layout.offsets.back() + (layout.showsMaster ? LaneMetrics::automationLaneHeight : 0.0);
    }
    const double laneWidth = viewport.laneWidth(), pps = viewport.pixelsPerSample();
    // The fourth scrollY stays within the content: a total of 1000 gives 140, 300 gives 100, 150
    // gives 0. The fifth origin lies 1.37 lane widths in: 1000 pixels at 0.01 per sample gives
    // 137000.
    const std::array<std::pair<double, double>, 5> positions{{{0.0, 0.0},
                                                              {37123.0, 0.0},
                                                              {0.0, 53.0},
                                                              {101777.0, std::min(std::max(total - 200.0, 0.0), 140.0)},
                                                              {laneWidth / pps * 1.37, 9.0}}};
    std::map<std::string, bool> results;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        viewport.originSample = positions[i].first;
        viewport.scrollY = positions[i].second;
        // Tiles must be on and the view moved before the first snapshot; the direct one then
        // follows at the same position, so only the way of drawing differs.
        forceDirect = false;
        setNeedsDisplay();
        viewportMoved();
        movePlayhead(); // what the next display frame does
        const QImage tiled = snapshot();
        forceDirect = true;
        applyDrawingMode();
        const QImage direct = snapshot();
        forceDirect = false;
        setNeedsDisplay();
        const double d = difference(tiled, direct);
        std::cout << "tiles at " << fixedText(positions[i].first, 0) << ", " << fixedText(positions[i].second, 0)
                  << ": " << fixedText(d * 100.0, 2) << "% of pixels differ" << std::endl;
        // Stricter than the 0.03 limit in consistencyProblems(): exactly 2% already fails.
        results["tilesMatchCanvas" + std::to_string(i)] = d < 0.02;
    }
    return results;
}

} // namespace quorl::studio
