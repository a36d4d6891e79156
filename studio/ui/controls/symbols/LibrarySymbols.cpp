/*
 * Adds a second group of symbols to the caller's table, drawn on the same 16-unit square. The
 * star, folder and speaker outlines come from functions because several entries share them: one is
 * stroked for the hollow symbol and filled for the solid one, so a change to the outline alters
 * both. The rest is put together in place from open and closed polylines.
 */
#include "studio/ui/controls/symbols/SymbolDrawing.h"

#include <QPointF>
#include <QRectF>

#include <cmath>
#include <initializer_list>

namespace quorl::studio::SymbolImages {

namespace library_symbols_detail {

QPainterPath path(std::initializer_list<QPointF> points, bool closed) {
    QPainterPath p;
    bool first = true;
    for (const QPointF& at : points) {
        if (first) p.moveTo(at);
        else p.lineTo(at);
        first = false;
    }
    if (closed) p.closeSubpath();
    return p;
}

QPainterPath star() {
    QPainterPath p;
    for (int i = 0; i < 10; ++i) {
        // Ten corners 36 degrees apart, starting at the top, with outer and inner radius in turn:
        // (8, 1.8), then about (9.7, 6.25). The lower points reach y = 14.1, so a centre at 8.6
        // instead of 8 balances the star in the square.
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const double radius = i % 2 == 0 ? 6.8 : 2.9;
        const QPointF at(8 + radius * std::cos(angle), 8.6 + radius * std::sin(angle));
        if (i == 0) p.moveTo(at);
        else p.lineTo(at);
    }
    p.closeSubpath();
    return p;
}

QPainterPath folder() {
    return path({{1.5, 3}, {6, 3}, {7.5, 4.8}, {14.5, 4.8}, {14.5, 13.5}, {1.5, 13.5}}, true);
}

QPainterPath speaker() { return path({{1.5, 6}, {4.5, 6}, {8.5, 2.5}, {8.5, 13.5}, {4.5, 10}, {1.5, 10}}, true); }

} // namespace library_symbols_detail

// The sound library's symbols: stars, folders, the speaker of the playing row and the pane's
// tab and view symbols.
void addLibraryDrawings(std::map<QString, Drawing>& t) {
    using namespace library_symbols_detail;
    t["star"].stroked = star();
    t["star.fill"].filled = star();
    t["folder"].stroked = folder();
    t["folder.fill"].filled = folder();
    Drawing badge;
    // The folder's outline stops at x = 9 above and below and has no right side, which leaves room
    // for the plus centred on (12, 11).
    badge.stroked = path({{1.5, 3}, {6, 3}, {7.5, 4.8}, {9, 4.8}}, false);
    badge.stroked.addPath(path({{1.5, 3}, {1.5, 13.5}, {9, 13.5}}, false));
    badge.stroked.addPath(path({{12, 7.5}, {12, 14.5}}, false));
    badge.stroked.addPath(path({{8.5, 11}, {15.5, 11}}, false));
    t["folder.badge.plus"] = badge;
    t["speaker.fill"].filled = speaker();
    Drawing waves;
    waves.filled = speaker();
    QPainterPath near(QPointF(10.5, 5.5));
    // A quadratic curve gets halfway to its control point: this one bulges to x = 11.25, the outer
    // one to 14.
    near.quadTo(12, 8, 10.5, 10.5);
    QPainterPath far(QPointF(12.5, 3.5));
    far.quadTo(15.5, 8, 12.5, 12.5);
    waves.stroked.addPath(near);
    waves.stroked.addPath(far);
    t["speaker.wave.2.fill"] = waves;
    t["chevron.left"].stroked = path({{10, 3.5}, {5.5, 8}, {10, 12.5}}, false);
    Drawing list;
    for (const double y : {4.0, 8.0, 12.0}) {
        list.filled.addEllipse(QPointF(2.8, y), 1.1, 1.1);
        list.stroked.addPath(path({{6, y}, {14.5, y}}, false));
    }
    t["list.bullet"] = list;
    Drawing stack;
    stack.stroked = path({{8, 1.5}, {14.5, 4.8}, {8, 8.1}, {1.5, 4.8}}, true);
    stack.stroked.addPath(path({{1.5, 8}, {8, 11.3}, {14.5, 8}}, false));
    stack.stroked.addPath(path({{1.5, 11.2}, {8, 14.5}, {14.5, 11.2}}, false));
    t["square.stack.3d.up"] = stack;
}

} // namespace quorl::studio::SymbolImages
