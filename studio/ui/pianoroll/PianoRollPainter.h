#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QStaticText>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "studio/ui/pianoroll/PianoRollGeometry.h"

class QPainter;

namespace quorl::studio {

// The piano roll's drawing caches: note bodies as 3-slice images per colour, fill and outline
// (a left cap, a one-point middle stretched to the width, a right cap), the grid lines as a
// strip one point high stretched over the grid, and labels and other small repeated pictures
// as stamps (drawn once into an image per sub-pixel phase, then blitted). With `literal` every
// item is drawn with its own antialiased painter calls instead (the reference the caches are
// measured against). Main thread only.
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

    // What a stamp shows: a kind (the label fonts 0–2, or a caller's own), a text, a colour and
    // a size, enough with the scale and the sub-pixel phase to tell two pictures apart.
    using StampKey = std::tuple<int, std::string, QRgb, double>;
    // Whether stamps can stand in for drawing on this painter (no world transform).
    static bool stampable(const QPainter& painter);
    // Draws `paint` (given where `at` lies in the stamp) once per key, scale and sub-pixel phase
    // of `at` into an image covering `bounds` (points from `at`), and blits that image from then
    // on: a small image blend in place of text or antialiased shapes drawn again for every item.
    template <typename Bounds, typename Paint>
    void stamp(QPainter& painter, QPointF at, StampKey key, const Bounds& bounds, const Paint& paint) {
        const StampSpot spot = spotOf(painter, at, std::move(key));
        const Stamp* found = stampAt(spot);
        if (found == nullptr) found = &makeStamp(spot, bounds(), paint);
        blit(painter, spot, *found);
    }

    static const QFont& noteFont();
    static const QFont& keyFont();
    static const QFont& rulerFont();

    std::size_t bodyImages() const { return bodies_.size(); }

private:
    using BodyKey = std::tuple<QRgb, int, int, double>; // colour, outline, height in device pixels, scale
    // A body's image, and the rows (device pixels) down its middle that are one opaque colour.
    struct Body {
        QImage image;
        int bandTop = 0;
        int bandBottom = 0;
        QColor band;
    };
    const Body& bodyImage(const QColor& fill, Outline outline, double height, double scale, const QColor& accent,
                          const QColor& graphite);

    // A stamp's image, and its corner from the stamped point in device pixels.
    struct Stamp {
        QImage image;
        QPoint offset;
    };
    using StampPlace = std::tuple<StampKey, double, int, int>; // key, scale, phases
    // Where a stamp goes: its place in the cache and the device pixel the stamped point falls in.
    struct StampSpot {
        StampPlace place;
        double x = 0.0;
        double y = 0.0;
    };
    static StampSpot spotOf(const QPainter& painter, QPointF at, StampKey key);
    const Stamp* stampAt(const StampSpot& spot) const;
    const Stamp& makeStamp(const StampSpot& spot, const QRectF& bounds,
                           const std::function<void(QPainter&, QPointF)>& paint);
    static void blit(QPainter& painter, const StampSpot& spot, const Stamp& stamp);
    std::map<BodyKey, Body> bodies_;
    std::map<std::tuple<QRgb, QRgb, double>, QImage> markers_; // fill, stroke, scale
    std::map<std::pair<std::string, int>, QStaticText> texts_; // by text and font
    std::map<StampPlace, Stamp> stamps_;
    QImage strip_;
};

} // namespace quorl::studio
