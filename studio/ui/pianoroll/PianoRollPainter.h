#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QStaticText>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "studio/ui/pianoroll/PianoRollGeometry.h"

class QPainter;

namespace quorl::studio {

// The piano roll's drawing caches: note bodies as 3-slice images per colour, fill and outline
// (a left cap, a one-point middle stretched to the width, a right cap), the grid lines as a
// strip one point high stretched over the grid, and labels as prepared static texts. With
// `literal` every item is drawn with its own antialiased painter calls instead (the reference
// the caches are measured against). Main thread only.
class PianoRollPainter {
public:
    enum class Outline { none, plain, selected };

    PianoRollPainter() = default;

    bool literal = false;

    // A rounded note body: `fill` at its alpha, then the outline of the kind.
    void body(QPainter& painter, const QRectF& rect, const QColor& fill, Outline outline, const QColor& accent,
              const QColor& graphite);
    // The dashed outline of a muted note (always a path).
    static void dashedOutline(QPainter& painter, const QRectF& rect, const QColor& color);
    // Vertical lines over `grid`, one point wide at the rounded x, colour by weight.
    void gridLines(QPainter& painter, const QRectF& grid, const std::vector<pianoroll::GridLine>& lines,
                   const QColor (&colors)[3]);
    // A text drawn with its top-left corner at a point.
    void text(QPainter& painter, QPointF at, const std::string& text, const QFont& font, const QColor& color);

    // A point marker: a circle 7 points across filled with `fill` and outlined 1.5 points wide
    // in `stroke`, centred on a point. Drawn from one image per colour pair and scale, so a lane
    // of thousands of points costs as many blits.
    void marker(QPainter& painter, QPointF centre, const QColor& fill, const QColor& stroke);

    static const QFont& noteFont();
    static const QFont& keyFont();
    static const QFont& rulerFont();

    std::size_t bodyImages() const { return bodies_.size(); }

private:
    using BodyKey = std::tuple<QRgb, int, int, double>; // colour, outline, height in device pixels, scale
    const QImage& bodyImage(const QColor& fill, Outline outline, double height, double scale, const QColor& accent,
                            const QColor& graphite);

    std::map<BodyKey, QImage> bodies_;
    std::map<std::tuple<QRgb, QRgb, double>, QImage> markers_; // fill, stroke, scale
    std::map<std::pair<std::string, int>, QStaticText> texts_; // by text and font
    QImage strip_;
};

} // namespace quorl::studio
