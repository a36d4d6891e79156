/*
 * Turns a symbol name, size, colour and pixel ratio into a pixmap and paints it centred on a
 * point. The shapes live in one table, built on first use from the drawings here and those of the
 * two add functions, and constant afterwards. draw() asks image() for the pixmap; image() looks
 * the name up, then tries its cache, and renders on a miss. The cache, the set of reported names
 * and the render counter are plain statics without a lock, so image() and draw() belong on the GUI
 * thread.
 */
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/controls/symbols/SymbolDrawing.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QSet>
#include <QtDebug>

#include <cmath>
#include <map>

namespace quorl::studio::SymbolImages {
namespace {

// Symbols are drawn on a 16-unit square; strokes are 1.5 units wide, round-capped.
constexpr qreal drawingSide = 16.0;
// In units of the square, so it grows with the image: 3 pixels in a 32-pixel one. Half of it lies
// on either side of a path, so a line closer than 0.75 to the edge of the square loses part of its
// stroke.
constexpr qreal strokeWidth = 1.5;


// Joins the last point to the first in every case, unlike a chain of lineTo calls. A shape that
// must stay open when stroked, such as a chevron, is therefore built by hand below.
QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& p : points) {
        if (first) path.moveTo(p);
        else path.lineTo(p);
        first = false;
    }
    path.closeSubpath();
    return path;
}

// A single open segment. It encloses no area, so it shows when stroked, or when a stroker has
// turned it into a shape, but not when filled.
QPainterPath line(QPointF a, QPointF b) {
    QPainterPath path(a);
    path.lineTo(b);
    return path;
}

// The lambda runs once, on the first call, and later calls return the same map. Since the map is
// never changed after that, references and iterators into it stay valid for the life of the
// program. An entry has to be added before the lambda returns.
const std::map<QString, Drawing>& drawings() {
    static const std::map<QString, Drawing> table = [] {
        std::map<QString, Drawing> t;
        Drawing magnifier;
        magnifier.stroked.addEllipse(QPointF(6.8, 6.8), 4.6, 4.6);
        // The ring meets the diagonal at 6.8 + 4.6 * 0.707 = 10.05 on both axes, so a handle
        // starting at 10.2 begins under the ring's stroke and no gap shows.
        magnifier.stroked.addPath(line({10.2, 10.2}, {14, 14}));
        t["magnifyingglass"] = magnifier;

        t["cursorarrow"].stroked = polygon({{4.5, 2}, {4.5, 13.5}, {7.3, 10.9}, {9.4, 15}, {11.1, 14.2}, {9.1, 10.1}, {12.8, 10.1}});

        Drawing pencil;
        pencil.stroked = polygon({{2.5, 13.5}, {3.3, 10.5}, {11, 2.8}, {13.2, 5}, {5.5, 12.7}});
        pencil.stroked.addPath(line({9.4, 4.4}, {11.6, 6.6}));
        t["pencil"] = pencil;

        Drawing slide;
        slide.stroked.addEllipse(QPointF(3.5, 3.5), 1.8, 1.8);
        slide.stroked.addEllipse(QPointF(12.5, 12.5), 1.8, 1.8);
        QPainterPath curve(QPointF(3.5, 5.3));
        // Runs from the bottom of the first ring, 3.5 + 1.8 = 5.3, to the left side of the second,
        // 12.5 - 1.8 = 10.7. Both ends depend on the ring radius.
        curve.cubicTo(3.5, 12, 6, 12.5, 10.7, 12.5);
        slide.stroked.addPath(curve);
        t["point.topleft.down.to.point.bottomright.curvepath"] = slide;

        Drawing speakerSlash;
        speakerSlash.stroked = polygon({{2, 6}, {5, 6}, {9, 2.5}, {9, 13.5}, {5, 10}, {2, 10}});
        speakerSlash.stroked.addPath(line({2, 2}, {14, 14}));
        t["speaker.slash"] = speakerSlash;

        QPainterPath scribble(QPointF(2, 11));
        scribble.cubicTo(3.5, 3, 6, 3, 7, 8);
        scribble.cubicTo(8, 13, 10.5, 13, 11.2, 7.5);
        scribble.cubicTo(11.8, 3.5, 14, 4, 14, 6.5);
        t["scribble"].stroked = scribble;

        Drawing backwardEnd;
        backwardEnd.filled.addRect(QRectF(2.5, 3, 1.8, 10));
        backwardEnd.filled.addPath(polygon({{13.5, 3}, {5.3, 8}, {13.5, 13}}));
        t["backward.end.fill"] = backwardEnd;

        Drawing xmark;
        xmark.stroked = line({3.5, 3.5}, {12.5, 12.5});
        xmark.stroked.addPath(line({12.5, 3.5}, {3.5, 12.5}));
        t["xmark"] = xmark;

        Drawing expand;
        expand.stroked = line({3, 3}, {13, 13});
        QPainterPath headA(QPointF(3, 7.5));
        headA.lineTo(3, 3);
        headA.lineTo(7.5, 3);
        QPainterPath headB(QPointF(8.5, 13));
        headB.lineTo(13, 13);
        headB.lineTo(13, 8.5);
        expand.stroked.addPath(headA);
        expand.stroked.addPath(headB);
        t["arrow.up.left.and.arrow.down.right"] = expand;

        // The studio window's symbols: notices, the status bar, the dock and the welcome card.
        Drawing info;
        info.filled.addEllipse(QPointF(8, 8), 6.5, 6.5);
        QPainterPath infoMark;
        infoMark.addRect(QRectF(7.2, 7, 1.6, 4.8));
        infoMark.addEllipse(QPointF(8, 5), 1, 1);
        // The letter is removed from the disc, not painted on it. The symbol has a single colour,
        // so a mark on top would not show; a hole lets the background through.
        info.filled = info.filled.subtracted(infoMark);
        t["info.circle.fill"] = info;

        Drawing check;
        check.filled.addEllipse(QPointF(8, 8), 6.5, 6.5);
        // polygon() closes its path, which would add an edge straight from (11.2, 5.8) to (4.8,
        // 8.2). Listing (7, 10.4) again as the last point sends the way back over the tick's own
        // two lines, so the cut-out keeps the shape of a tick.
        check.filled = check.filled.subtracted(
            QPainterPathStroker(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin))
                .createStroke(polygon({{4.8, 8.2}, {7, 10.4}, {11.2, 5.8}, {7, 10.4}})));
        t["checkmark.circle.fill"] = check;

        Drawing warning;
        warning.filled = polygon({{8, 1.5}, {15, 14}, {1, 14}});
        QPainterPath warningMark;
        warningMark.addRect(QRectF(7.25, 5.5, 1.5, 4.5));
        warningMark.addEllipse(QPointF(8, 11.8), 0.9, 0.9);
        warning.filled = warning.filled.subtracted(warningMark);
        t["exclamationmark.triangle.fill"] = warning;

        Drawing mic;
        mic.filled.addRoundedRect(QRectF(5.5, 1.5, 5, 8.5), 2.5, 2.5);
        QPainterPath micStand(QPointF(3.5, 7.5));
        // The cradle's lowest point is (7.5 + 3 * 13 + 3 * 13 + 7.5) / 8 = 11.625. The stand
        // starts at 12, within the 0.75 that the stroke reaches below it.
        micStand.cubicTo(3.5, 13, 12.5, 13, 12.5, 7.5);
        mic.stroked = micStand;
        mic.stroked.addPath(line({8, 12}, {8, 14.5}));
        t["mic.fill"] = mic;

        QPainterPath chevron(QPointF(3.5, 6));
        chevron.lineTo(8, 10.5);
        chevron.lineTo(12.5, 6);
        t["chevron.down"].stroked = chevron;
        // The downward chevron with y replaced by 16 - y: 6 becomes 10 and 10.5 becomes 5.5.
        QPainterPath chevronUp(QPointF(3.5, 10));
        chevronUp.lineTo(8, 5.5);
        chevronUp.lineTo(12.5, 10);
        t["chevron.up"].stroked = chevronUp;

        // The pane widgets': a section's disclosure and a search field's clear button.
        QPainterPath chevronRight(QPointF(6, 3.5));
        chevronRight.lineTo(10.5, 8);
        chevronRight.lineTo(6, 12.5);
        t["chevron.right"].stroked = chevronRight;
        Drawing clear;
        clear.filled.addEllipse(QPointF(8, 8), 6.5, 6.5);
        QPainterPath cross = line({5.6, 5.6}, {10.4, 10.4});
        cross.addPath(line({10.4, 5.6}, {5.6, 10.4}));
        // The cross is two bare lines without area, so subtracting it directly would remove
        // nothing. The stroker first makes it a shape 1.6 wide; just the pen's width, caps and
        // joins count here, not its colour.
        clear.filled = clear.filled.subtracted(
            QPainterPathStroker(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)).createStroke(cross));
        t["xmark.circle.fill"] = clear;

        Drawing keys;
        keys.stroked.addRoundedRect(QRectF(1.5, 3, 13, 10), 1.2, 1.2);
        for (qreal x : {4.75, 8.0, 11.25}) keys.stroked.addPath(line({x, 9}, {x, 13}));
        // The upper keys are 1.7 wide and centred on the dividing lines: 3.9 + 0.85 = 4.75. Their
        // lower ends at y = 9 are where those lines begin, so the two lists of x values have to
        // change together.
        for (qreal x : {3.9, 7.15, 10.4}) keys.filled.addRect(QRectF(x, 3, 1.7, 6));
        t["pianokeys"] = keys;

        Drawing wave;
        const qreal heights[] = {2, 5, 9, 6, 11, 7, 4, 8, 3};
        for (int i = 0; i < 9; ++i) {
            // The lines are centred on y = 8, half the height above and half below. The fifth, 11
            // high, runs from 2.5 to 13.5 at x = 8.
            const qreal x = 2 + i * 1.5;
            wave.stroked.addPath(line({x, 8 - heights[i] / 2}, {x, 8 + heights[i] / 2}));
        }
        t["waveform"] = wave;

        Drawing importing;
        importing.stroked = line({8, 1.5}, {8, 10});
        QPainterPath arrowHead(QPointF(4.8, 7));
        arrowHead.lineTo(8, 10.2);
        arrowHead.lineTo(11.2, 7);
        importing.stroked.addPath(arrowHead);
        // The tray is open between x = 5 and x = 11 on its upper side, where the arrow passes
        // through, so it is a chain of lines and not a polygon.
        QPainterPath tray(QPointF(5, 6));
        tray.lineTo(2.5, 6);
        tray.lineTo(2.5, 14.5);
        tray.lineTo(13.5, 14.5);
        tray.lineTo(13.5, 6);
        tray.lineTo(11, 6);
        importing.stroked.addPath(tray);
        t["square.and.arrow.down"] = importing;

        Drawing play;
        play.stroked.addEllipse(QPointF(8, 8), 6.5, 6.5);
        play.filled = polygon({{6.3, 5}, {11.3, 8}, {6.3, 11}});
        t["play.circle"] = play;

        QPainterPath page = polygon({{3.5, 1.5}, {9.5, 1.5}, {12.5, 4.5}, {12.5, 14.5}, {3.5, 14.5}});
        page.addPath(line({9.5, 1.5}, {9.5, 4.5}));
        page.addPath(line({9.5, 4.5}, {12.5, 4.5}));
        t["doc"].stroked = page;

        // The track headers' symbols: add, delete, freeze, colour, bus merge and the check.
        Drawing plus;
        plus.stroked.addPath(line({8, 2.5}, {8, 13.5}));
        plus.stroked.addPath(line({2.5, 8}, {13.5, 8}));
        t["plus"] = plus;

        Drawing trash;
        trash.stroked = polygon({{3.8, 4.5}, {4.8, 14.5}, {11.2, 14.5}, {12.2, 4.5}});
        trash.stroked.addPath(line({2, 4.5}, {14, 4.5}));
        trash.stroked.addPath(line({6.2, 4.5}, {6.2, 2}));
        trash.stroked.addPath(line({6.2, 2}, {9.8, 2}));
        trash.stroked.addPath(line({9.8, 2}, {9.8, 4.5}));
        t["trash"] = trash;

        Drawing snowflake;
        for (int arm = 0; arm < 3; ++arm) {
            // Each line passes through the centre to the opposite side, so three of them at 90,
            // 150 and 210 degrees make six arms. The second runs from about (2.37, 4.75) to
            // (13.63, 11.25). The sine is subtracted for the tip because y points down.
            const qreal a = arm * M_PI / 3.0 + M_PI / 2.0;
            const QPointF tip(8 + 6.5 * std::cos(a), 8 - 6.5 * std::sin(a));
            snowflake.stroked.addPath(line(tip, {8 - 6.5 * std::cos(a), 8 + 6.5 * std::sin(a)}));
        }
        t["snowflake"] = snowflake;

        Drawing palette;
        palette.filled.addEllipse(QPointF(8, 8), 6.5, 5.5);
        t["paintpalette.fill"] = palette;

        Drawing merge;
        merge.stroked.addPath(line({4, 2.5}, {4, 6}));
        merge.stroked.addPath(line({12, 2.5}, {12, 6}));
        QPainterPath joined(QPointF(4, 6));
        joined.cubicTo(4, 9, 8, 8.5, 8, 11);
        // Lifts the pen to begin the right branch. Both curves end at (8, 11), where the common
        // stem starts.
        joined.moveTo(12, 6);
        joined.cubicTo(12, 9, 8, 8.5, 8, 11);
        merge.stroked.addPath(joined);
        merge.stroked.addPath(line({8, 11}, {8, 14}));
        t["arrow.triangle.merge"] = merge;

        QPainterPath tick(QPointF(3, 8.5));
        tick.lineTo(6.5, 12);
        tick.lineTo(13, 4);
        t["checkmark"].stroked = tick;
        // The transport bar's symbols: its controls, the view switches and menu checks.
        t["play.fill"].filled = polygon({{4.5, 2.5}, {13.5, 8}, {4.5, 13.5}});
        t["stop.fill"].filled.addRoundedRect(QRectF(3.5, 3.5, 9, 9), 1.2, 1.2);
        t["circle.fill"].filled.addEllipse(QPointF(8, 8), 5.5, 5.5);

        Drawing loop;
        loop.stroked.addRoundedRect(QRectF(2, 4.5, 12, 7), 3, 3);
        // The arrowheads sit on the loop's own edges: this one is centred on the upper edge at y =
        // 4.5 and points right, the next on the lower edge at 11.5 and points left.
        loop.filled = polygon({{9, 2.5}, {12, 4.5}, {9, 6.5}});
        loop.filled.addPath(polygon({{7, 9.5}, {4, 11.5}, {7, 13.5}}));
        t["repeat"] = loop;

        Drawing metronome;
        metronome.stroked = polygon({{6, 2}, {10, 2}, {13, 14}, {3, 14}});
        metronome.stroked.addPath(line({8, 11}, {12.5, 4}));
        t["metronome"] = metronome;

        Drawing follow;
        follow.stroked = line({2, 8}, {10.5, 8});
        QPainterPath followHead(QPointF(7.5, 4.8));
        followHead.lineTo(10.7, 8);
        followHead.lineTo(7.5, 11.2);
        follow.stroked.addPath(followHead);
        follow.stroked.addPath(line({13.5, 3}, {13.5, 13}));
        t["arrow.right.to.line"] = follow;

        // Both symbols repeat the lens and handle of "magnifyingglass", so a change there is
        // needed here as well. The minus is drawn for both, and the upright line added for `in`
        // makes it a plus centred on the lens at (6.8, 6.8).
        for (const bool in : {false, true}) {
            Drawing zoom;
            zoom.stroked.addEllipse(QPointF(6.8, 6.8), 4.6, 4.6);
            zoom.stroked.addPath(line({10.2, 10.2}, {14, 14}));
            zoom.stroked.addPath(line({4.6, 6.8}, {9, 6.8}));
            if (in) zoom.stroked.addPath(line({6.8, 4.6}, {6.8, 9}));
            t[in ? "plus.magnifyingglass" : "minus.magnifyingglass"] = zoom;
        }

        for (const bool leading : {true, false}) {
            Drawing sidebar;
            sidebar.stroked.addRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
            // The divider is 5.5 from the left or 16 - 10.5 = 5.5 from the right, so the two
            // symbols are mirror images.
            const qreal x = leading ? 5.5 : 10.5;
            sidebar.stroked.addPath(line({x, 2.5}, {x, 13.5}));
            t[leading ? "sidebar.leading" : "sidebar.trailing"] = sidebar;
        }

        Drawing sliders;
        const qreal knobs[] = {10, 5, 8.5};
        for (int i = 0; i < 3; ++i) {
            const qreal x = 3.5 + i * 4.5;
            sliders.stroked.addPath(line({x, 2}, {x, 14}));
            // A knob is 3.6 by 2 and centred on its line and its value: the first covers x 1.7 to
            // 5.3 and y 9 to 11.
            sliders.filled.addRoundedRect(QRectF(x - 1.8, knobs[i] - 1, 3.6, 2), 0.6, 0.6);
        }
        t["slider.vertical.3"] = sliders;

        Drawing command;
        command.stroked.addRect(QRectF(5.5, 5.5, 5, 5));
        for (const QPointF c : {QPointF(4, 4), QPointF(12, 4), QPointF(4, 12), QPointF(12, 12)})
            command.stroked.addEllipse(c, 1.6, 1.6);
        t["command"] = command;

        // A computer keyboard: three rows of keys, the space bar in the last.
        Drawing keyboard;
        keyboard.stroked.addRoundedRect(QRectF(1.5, 3.5, 13, 9), 1.5, 1.5);
        for (qreal y : {5.6, 7.6})
            for (qreal x : {3.4, 5.8, 8.2, 10.6}) keyboard.filled.addRect(QRectF(x, y, 1.6, 1.2));
        keyboard.filled.addRect(QRectF(5.0, 9.8, 6.0, 1.2));
        t["keyboard"] = keyboard;


        Drawing grid;
        // The points are top left corners, not centres. Squares of 5 starting at 2 and 9 leave a
        // gap of 2 and end at 14, which gives a margin of 2 on each side.
        for (const QPointF c : {QPointF(2, 2), QPointF(9, 2), QPointF(2, 9), QPointF(9, 9)})
            grid.filled.addRoundedRect(QRectF(c, QSizeF(5, 5)), 1, 1);
        t["square.grid.2x2.fill"] = grid;
        // The pin of an attached window, and the same pin struck through once detached.
        Drawing pinFill;
        pinFill.filled.addEllipse(QPointF(8, 5), 3.6, 3.6);
        pinFill.filled.addPath(polygon({{5.2, 7.2}, {10.8, 7.2}, {9.4, 10}, {6.6, 10}}));
        pinFill.stroked = line({8, 10}, {8, 14.5});
        t["pin.fill"] = pinFill;

        // The sampler's zone bar and key menu.
        Drawing upDown;
        // The shaft stops 2 short of the tips. Its round caps then stay inside the filled heads,
        // and the points of the arrow remain sharp.
        upDown.stroked = line({8, 3.5}, {8, 12.5});
        upDown.filled = polygon({{8, 1.5}, {11, 5}, {5, 5}});
        upDown.filled.addPath(polygon({{8, 14.5}, {5, 11}, {11, 11}}));
        t["arrow.up.and.down"] = upDown;
        // "arrow.uturn.backward" is among the device symbols, with its forward twin.
        Drawing leftRight;
        leftRight.stroked = line({4, 5.5}, {13.5, 5.5});
        leftRight.stroked.addPath(line({2.5, 10.5}, {12, 10.5}));
        leftRight.filled = polygon({{1.5, 5.5}, {5, 3}, {5, 8}});
        leftRight.filled.addPath(polygon({{14.5, 10.5}, {11, 8}, {11, 13}}));
        t["arrow.left.arrow.right"] = leftRight;
        Drawing scissors;
        scissors.stroked.addEllipse(QPointF(4.5, 12), 2.2, 2.2);
        scissors.stroked.addEllipse(QPointF(11.5, 12), 2.2, 2.2);
        scissors.stroked.addPath(line({5.8, 10.2}, {12, 2.5}));
        scissors.stroked.addPath(line({10.2, 10.2}, {4, 2.5}));
        t["scissors"] = scissors;
        Drawing pinSlash;
        pinSlash.stroked.addEllipse(QPointF(8, 5), 3.2, 3.2);
        pinSlash.stroked.addPath(line({8, 9.5}, {8, 14.5}));
        pinSlash.stroked.addPath(line({2.5, 2.5}, {13.5, 13.5}));
        t["pin.slash"] = pinSlash;
        // The editor's view switch and its grid menu.
        Drawing rings;
        rings.stroked.addEllipse(QPointF(8, 8), 6, 6);
        rings.stroked.addEllipse(QPointF(8, 8), 3, 3);
        t["circle.circle"] = rings;
        // The equaliser's filter shapes.
        const auto arrow = [](QPointF from, QPointF to, bool ringed) {
            Drawing d;
            d.stroked = line(from, to);
            // A vector of length 1 from tail to tip; `from` and `to` must differ, or this divides
            // by zero. Each barb goes 4 back and 4 sideways, 45 degrees off the shaft, so on a
            // diagonal arrow the barbs lie level and upright: with the tip at (3, 13) they end
            // near (3, 7.34) and (8.66, 13).
            const QPointF along = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
            const QPointF across(-along.y(), along.x());
            d.stroked.addPath(line(to, to - along * 4 + across * 4));
            d.stroked.addPath(line(to, to - along * 4 - across * 4));
            if (ringed) d.stroked.addEllipse(QPointF(8, 8), 6.5, 6.5);
            return d;
        };
        t["arrow.down.left"] = arrow({13, 3}, {3, 13}, false);
        t["arrow.up.right"] = arrow({3, 13}, {13, 3}, false);
        t["arrow.up.right.circle"] = arrow({5, 11}, {11, 5}, true);
        t["arrow.down.right.circle"] = arrow({5, 5}, {11, 11}, true);
        Drawing minusRing;
        minusRing.stroked.addEllipse(QPointF(8, 8), 6.5, 6.5);
        minusRing.stroked.addPath(line({5, 8}, {11, 8}));
        t["minus.circle"] = minusRing;
        Drawing slashRing;
        slashRing.stroked.addEllipse(QPointF(8, 8), 6.5, 6.5);
        slashRing.stroked.addPath(line({5, 11}, {11, 5}));
        t["slash.circle"] = slashRing;
        Drawing question;
        question.stroked.addEllipse(QPointF(8, 8), 6.5, 6.5);
        QPainterPath hook(QPointF(6, 6.3));
        hook.cubicTo(6, 5, 6.9, 4.3, 8, 4.3);
        hook.cubicTo(9.2, 4.3, 10.1, 5.1, 10.1, 6.2);
        hook.cubicTo(10.1, 7.6, 8, 7.8, 8, 9.4);
        question.stroked.addPath(hook);
        question.filled.addEllipse(QPointF(8, 11.6), 0.95, 0.95);
        t["questionmark.circle"] = question;
        Drawing triangle;
        triangle.stroked = polygon({{8, 2.5}, {14, 13.5}, {2, 13.5}});
        t["triangle"] = triangle;
        Drawing split;
        split.stroked.addRect(QRectF(2, 2, 12, 12));
        // Lines at 6 and 10 cut the square from 2 to 14 into cells of 4 by 4.
        for (const qreal at : {6.0, 10.0}) {
            split.stroked.addPath(line({at, 2}, {at, 14}));
            split.stroked.addPath(line({2, at}, {14, at}));
        }
        t["squareshape.split.3x3"] = split;
        // The inspector's device rows: power, the plug-in window, the sidechain key and an
        // instrument's extra outputs (the sampler's symbol is among the device symbols).
        Drawing power;
        QPainterPath ring;
        ring.arcMoveTo(QRectF(2.5, 3, 11, 11), 60);
        ring.arcTo(QRectF(2.5, 3, 11, 11), 60, 300);
        power.stroked = ring;
        power.stroked.addPath(line({8, 1.8}, {8, 8}));
        t["power"] = power;
        Drawing window;
        window.stroked.addRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
        window.stroked.addPath(line({1.5, 5.5}, {14.5, 5.5}));
        t["macwindow"] = window;
        Drawing key;
        key.filled.addEllipse(QPointF(5, 8), 3.5, 3.5);
        key.filled.addRect(QRectF(7.5, 7, 7, 2));
        key.filled.addRect(QRectF(11.5, 9, 1.6, 2.5));
        // The hole, 1.2 in radius around (4.6, 8), lies wholly inside the round part and ends at x
        // = 5.8, short of the shank that begins at 7.5. The lambda is called on the spot to build
        // it within the expression.
        key.filled = key.filled.simplified().subtracted([] {
            QPainterPath hole;
            hole.addEllipse(QPointF(4.6, 8), 1.2, 1.2);
            return hole;
        }());
        t["key.fill"] = key;
        Drawing outputs;
        outputs.stroked.addRoundedRect(QRectF(1.5, 3.5, 13, 9), 1.2, 1.2);
        for (const qreal at : {5.8, 10.2}) outputs.stroked.addPath(line({at, 3.5}, {at, 12.5}));
        t["rectangle.split.3x1"] = outputs;
        // Both functions write into this same map. A name they share with an entry here would be
        // replaced by whichever assignment runs last, without any warning.
        addDeviceDrawings(t);
        addLibraryDrawings(t);
        // The history list's and the project pane's: checkpoints, branches and the pool (power,
        // the sampler and the inverted keys are drawn with the device symbols).
        Drawing flag;
        flag.stroked = line({3.5, 1.5}, {3.5, 14.5});
        flag.stroked.addPath(polygon({{3.5, 2.5}, {13, 2.5}, {10.5, 5.75}, {13, 9}, {3.5, 9}}));
        t["flag"] = flag;
        Drawing flagFill;
        // The pole is still stroked here while the cloth moves to `filled`, so the solid flag
        // keeps a pole of the normal line width. The cloth's points repeat those of "flag".
        flagFill.stroked = line({3.5, 1.5}, {3.5, 14.5});
        flagFill.filled = polygon({{3.5, 2.5}, {13, 2.5}, {10.5, 5.75}, {13, 9}, {3.5, 9}});
        t["flag.fill"] = flagFill;
        Drawing branch;
        branch.stroked = line({5, 14.5}, {5, 2.5});
        QPainterPath fork(QPointF(5, 10));
        // The side branch leaves the trunk at (5, 10) and ends at y = 4.5, inside its arrowhead,
        // which spans 2.5 to 5.5.
        fork.cubicTo(5, 7, 11, 8, 11, 4.5);
        branch.stroked.addPath(fork);
        branch.stroked.addPath(polygon({{9, 5.5}, {11, 2.5}, {13, 5.5}}));
        branch.stroked.addPath(polygon({{3, 5.5}, {5, 2.5}, {7, 5.5}}));
        t["arrow.triangle.branch"] = branch;
        Drawing filter;
        filter.stroked.addEllipse(QPointF(8, 8), 6.5, 6.5);
        filter.stroked.addPath(line({4.5, 5.8}, {11.5, 5.8}));
        filter.stroked.addPath(line({5.8, 8.2}, {10.2, 8.2}));
        filter.stroked.addPath(line({7, 10.6}, {9, 10.6}));
        t["line.3.horizontal.decrease.circle"] = filter;
        Drawing trayDown;
        trayDown.stroked = line({8, 1.5}, {8, 9});
        trayDown.stroked.addPath(polygon({{5, 6}, {8, 9}, {11, 6}}));
        QPainterPath trayBox(QPointF(1.5, 9.5));
        trayBox.lineTo(5, 9.5);
        trayBox.lineTo(6, 11.5);
        trayBox.lineTo(10, 11.5);
        trayBox.lineTo(11, 9.5);
        trayBox.lineTo(14.5, 9.5);
        trayBox.lineTo(14.5, 14.5);
        trayBox.lineTo(1.5, 14.5);
        trayBox.closeSubpath();
        trayDown.stroked.addPath(trayBox);
        t["tray.and.arrow.down"] = trayDown;

        // The clip editor's tempo detection: a wand with a star at its tip and two sparks.
        Drawing wand;
        wand.stroked.addPath(line({2.5, 13.5}, {10, 6}));
        // Eight corners, far and near in turn, around (12, 4): the points lie 2.5 from the centre,
        // and the corners between them are 0.9 away on each axis. The two sparks follow the same
        // pattern with 1.5 and 0.5.
        wand.filled = polygon({{12, 1.5}, {12.9, 3.1}, {14.5, 4}, {12.9, 4.9}, {12, 6.5}, {11.1, 4.9}, {9.5, 4}, {11.1, 3.1}});
        wand.filled.addPath(polygon({{5, 2}, {5.5, 3}, {6.5, 3.5}, {5.5, 4}, {5, 5}, {4.5, 4}, {3.5, 3.5}, {4.5, 3}}));
        wand.filled.addPath(polygon({{13, 9.5}, {13.5, 10.5}, {14.5, 11}, {13.5, 11.5}, {13, 12.5}, {12.5, 11.5}, {11.5, 11}, {12.5, 10.5}}));
        t["wand.and.stars"] = wand;
        return t;
    }();
    return table;
}

// Goes up once for each pixmap actually rendered; a cache hit or a failed lookup leaves it alone.
// It never goes down, not even when the cache is cleared.
int renderCount = 0;

} // namespace

// The side of the symbol in logical units: 13 points give 15.6. Zero, negative, NaN and infinite
// sizes give 0, which image() turns into a null pixmap. The isfinite test is needed for infinity,
// which passes the comparison with 0.
qreal side(qreal fontPoints) { return fontPoints > 0 && std::isfinite(fontPoints) ? fontPoints * 1.2 : 0; }

// Builds the table if this is the first use. Unlike image(), it logs nothing for an unknown name,
// so it suits a check beforehand.
bool exists(const QString& name) { return drawings().count(name) != 0; }

// The names come out sorted and without duplicates, because they are the keys of a std::map.
QStringList names() {
    QStringList all;
    for (const auto& entry : drawings()) all.push_back(entry.first);
    return all;
}

int renders() { return renderCount; }

// Returns a null pixmap for an unknown name or a size of 0, so callers have to be ready for one.
// The name is checked first, which means a wrong name is reported even when the size is 0.
QPixmap image(const QString& name, qreal fontPoints, const QColor& color, qreal dpr) {
    const auto found = drawings().find(name);
    if (found == drawings().end()) {
        // Painting may ask for the same missing name on every frame; remembering it limits the
        // warning to one per name.
        static QSet<QString> logged;
        if (!logged.contains(name)) {
            logged.insert(name);
            qWarning().noquote() << "No symbol image named" << name;
        }
        return {};
    }
    // The negated comparison also catches NaN. Any ratio that cannot be used counts as 1.
    if (!(dpr > 0) || !std::isfinite(dpr)) dpr = 1;
    // Rounded up, so the image is at least as large as asked: 13 points at a ratio of 2 need 31.2
    // pixels and get 32.
    const int pixels = int(std::ceil(side(fontPoints) * dpr));
    if (pixels <= 0) return {};

    // The pixel count stands in for the font size, so 13 and 13.2 points at a ratio of 2 share one
    // 32-pixel image. The ratio is still part of the key because it is stored in the pixmap: 32
    // pixels at ratio 1 and at ratio 2 have different logical sizes. The colour includes its
    // alpha.
    const QString key = name + QLatin1Char('|') + QString::number(pixels) + QLatin1Char('|') +
                        QString::number(color.rgba(), 16) + QLatin1Char('|') + QString::number(dpr, 'g', 6);
    static QHash<QString, QPixmap> cache;
    // The lookup comes before the size check, so a hit never empties the cache. That check runs
    // before the insert and lets 512 entries pass, so the cache holds at most 513. Pixmaps already
    // returned survive a clear, since QPixmap shares its data by reference count.
    if (auto hit = cache.constFind(key); hit != cache.constEnd()) return *hit;
    // A bounded cache: sizes and colours seen in one session are few, so a reset is rare.
    if (cache.size() > 512) cache.clear();

    // The shape in opaque white, then tinted: the colour shows only where the shape is.
    QImage canvas(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and whatever is left in it would be tinted along with
    // the shape.
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the canvas is moved into the pixmap; an image
        // must not be given away while it is being painted on.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        // Uses the rounded pixel count, not the exact side, so the 16 units fill the whole canvas.
        painter.scale(pixels / drawingSide, pixels / drawingSide);
        const Drawing& drawing = found->second;
        // Both parts go on in opaque white, so where they overlap nothing adds up. A half
        // transparent colour comes in once, in the tint below, and gives an even result.
        if (!drawing.filled.isEmpty()) painter.fillPath(drawing.filled, Qt::white);
        if (!drawing.stroked.isEmpty()) {
            QPen pen(Qt::white, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.strokePath(drawing.stroked, pen);
        }
        // The rectangle below is in pixels. Under the scale of a 12-pixel image, 0.75, it would
        // cover just 9 by 9 of them and leave the rest white.
        painter.resetTransform();
        // SourceIn multiplies the colour by the alpha already there: an edge pixel covered by
        // half, tinted with a colour of alpha 0.5, ends at 0.25, and empty pixels stay empty.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(canvas.rect(), color);
    }
    ++renderCount;
    QPixmap pixmap = QPixmap::fromImage(std::move(canvas));
    // Makes the 32 pixels count as 16 logical units at a ratio of 2. It has to happen before the
    // insert, so that the cached copy carries the ratio too.
    pixmap.setDevicePixelRatio(dpr);
    cache.insert(key, pixmap);
    return pixmap;
}

// Paints nothing if image() has no pixmap to give. The pixel ratio comes from the device being
// painted on, or is 1 if the painter has none.
void draw(QPainter& painter, const QPointF& center, const QString& name, qreal fontPoints, const QColor& color) {
    const qreal dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = image(name, fontPoints, color, dpr);
    if (pixmap.isNull()) return;
    // The corner on a whole device pixel, so the image is copied, not resampled.
    const QSizeF size = pixmap.deviceIndependentSize();
    const qreal ratio = pixmap.devicePixelRatio();
    // With the centre at x = 20.3 and 32 pixels at ratio 2, the corner is 12.3; doubled and
    // rounded it is 25, so it moves to 12.5. The painter's own transform is not looked at, so this
    // lands on whole pixels as long as the painter is not scaled or shifted by part of a pixel.
    const QPointF corner(std::round((center.x() - size.width() / 2) * ratio) / ratio,
                         std::round((center.y() - size.height() / 2) * ratio) / ratio);
    // The target is in logical units and the source in the pixmap's own pixels, 16 against 32 in
    // the case above, so the two rectangles are not interchangeable.
    painter.drawPixmap(QRectF(corner, size), pixmap, QRectF(pixmap.rect()));
}

} // namespace quorl::studio::SymbolImages
