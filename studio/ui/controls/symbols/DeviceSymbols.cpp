/*
 * Builds named symbols from lines, curves and filled shapes on a 16-unit square whose y axis
 * points down, and writes them into the caller's table. Small helpers return paths, and
 * addDeviceDrawings combines these into a Drawing for each name. Paths put in `stroked` are later
 * drawn with a round pen, those in `filled` painted as areas, so the member chosen decides the
 * look. Light marks on a filled body are cut out of it, which leaves the background visible there.
 * No state is kept between calls.
 */
#include "studio/ui/controls/symbols/SymbolDrawing.h"

#include <QPainterPathStroker>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <cmath>
#include <initializer_list>

namespace quorl::studio::SymbolImages {

namespace device_symbols_detail {

// The first point becomes a moveTo, so no edge runs in from the origin. An empty list gives an
// empty path. Without `closed` the ends stay apart, which matters for strokes because a closing
// edge would be drawn too.
QPainterPath joined(std::initializer_list<QPointF> points, bool closed = false) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& p : points) {
        if (first) path.moveTo(p);
        else path.lineTo(p);
        first = false;
    }
    if (closed) path.closeSubpath();
    return path;
}

// A sine line across the square between x0 and x1 around y, `waves` periods high `amplitude`.
QPainterPath wave(double x0, double x1, double y, double amplitude, double waves) {
    // 32 straight pieces stand in for the curve whatever the number of periods. y grows downwards,
    // hence the minus that makes the first half period rise. With (1.5, 14.5, 8, 4.5, 2), step 4
    // has t = 0.125 and a sine of 1, a crest at (3.125, 3.5).
    QPainterPath path(QPointF(x0, y));
    const int steps = 32;
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps;
        path.lineTo(x0 + (x1 - x0) * t, y - amplitude * std::sin(t * waves * 2 * M_PI));
    }
    return path;
}

QPainterPath circle(QPointF centre, double radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// An arrowhead at `tip` pointing along (dx, dy).
QPainterPath head(QPointF tip, double dx, double dy, double size = 3.2) {
    // The direction is scaled to length 1, so its size does not matter, but (0, 0) would divide by
    // zero. The barbs end `size` behind the tip and 0.8 of that to either side: tip (8, 10.5) with
    // direction (0, 1) gives (5.44, 7.3), the tip, then (10.56, 7.3).
    const double length = std::hypot(dx, dy);
    const double ux = dx / length, uy = dy / length;
    const QPointF back(tip.x() - ux * size, tip.y() - uy * size);
    return joined({QPointF(back.x() - uy * size * 0.8, back.y() + ux * size * 0.8), tip,
                   QPointF(back.x() + uy * size * 0.8, back.y() - ux * size * 0.8)});
}

// The outline of a stroke as a fillable shape, so it can be cut out of a filled one.
QPainterPath outlineOf(const QPainterPath& path, double width) {
    // The round caps reach half the width past the ends of the line, so a cut made with this shape
    // is longer than the line.
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

QPainterPath note(QPointF head, double stem) {
    QPainterPath path;
    // `head` is the oval's centre, and the stem rises from that height. A head at x = 6 has its
    // stem from 7.3 to 8.4.
    path.addEllipse(head, 2.1, 1.6);
    path.addRect(QRectF(head.x() + 1.3, head.y() - stem, 1.1, stem));
    return path;
}

} // namespace device_symbols_detail

// operator[] creates an entry on first use. A name already in the map would be overwritten or,
// where one member is assigned, keep its other half, so names have to differ from those added
// elsewhere.
void addDeviceDrawings(std::map<QString, Drawing>& t) {
    using namespace device_symbols_detail;

    t["waveform.path"].stroked = wave(1.5, 14.5, 8, 4.5, 2);

    t["waveform.path.ecg"].stroked = joined({{1, 9}, {5, 9}, {6.5, 4}, {8.5, 13}, {10, 7}, {11, 9}, {15, 9}});

    Drawing waves3;
    for (int i = 0; i < 3; ++i) {
        QPainterPath arc;
        // Radii 2.5, 5 and 7.5 around (3, 8). Angles run anticlockwise from three o'clock, so -45
        // with a sweep of 90 faces right. Without arcMoveTo, arcTo would first draw a line to the
        // start of the arc.
        const double r = 2.5 + i * 2.5;
        arc.arcMoveTo(QRectF(3 - r, 8 - r, 2 * r, 2 * r), -45);
        arc.arcTo(QRectF(3 - r, 8 - r, 2 * r, 2 * r), -45, 90);
        waves3.stroked.addPath(arc);
    }
    t["wave.3.forward"] = waves3;
    Drawing waves3right = waves3;
    waves3right.filled = circle({3, 8}, 1.3);
    t["wave.3.right"] = waves3right;

    Drawing bars;
    const double heights[] = {5, 9, 7, 11};
    // The bars stand on y = 13, so the last one, 11 high, starts at y = 2. The axis is centred on
    // 14.5 and 1.5 thick, which leaves a gap of 0.75.
    for (int i = 0; i < 4; ++i) bars.filled.addRect(QRectF(2 + i * 3.2, 13 - heights[i], 2, heights[i]));
    bars.stroked = joined({{1, 14.5}, {15, 14.5}});
    t["chart.bar.xaxis"] = bars;

    Drawing grid;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column) grid.filled.addRect(QRectF(1.5 + column * 3.4, 3 + row * 3.6, 2.6, 2.8));
    t["square.grid.4x3.fill"] = grid;

    // Used twice: added to the ring as a line, and cut out of the disc as a shape 1.5 wide. The
    // ring's stroke reaches 6.3 + 0.75 = 7.05, close to the disc's radius of 7.
    const QPainterPath small = wave(4.5, 11.5, 8, 2.5, 1.5);
    Drawing waveCircle;
    waveCircle.stroked = circle({8, 8}, 6.3);
    waveCircle.stroked.addPath(small);
    t["waveform.circle"] = waveCircle;
    t["waveform.circle.fill"].filled = circle({8, 8}, 7).subtracted(outlineOf(small, 1.5));

    Drawing keysInverse;
    QPainterPath body;
    body.addRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
    QPainterPath gaps;
    // Cuts at x = 4.75, 8 and 11.25 split the 13-unit body into four keys. They end on its lower
    // edge, and the round cap goes 0.45 further, so the slots are open at the bottom.
    for (int i = 1; i < 4; ++i) gaps.addPath(outlineOf(joined({{1.5 + i * 3.25, 8.5}, {1.5 + i * 3.25, 13.5}}), 0.9));
    keysInverse.filled = body.subtracted(gaps);
    t["pianokeys.inverse"] = keysInverse;

    Drawing sliders;
    const double knobs[] = {10.5, 5, 9};
    for (int i = 0; i < 3; ++i) {
        const double y = 3.5 + i * 4.5;
        sliders.stroked.addPath(joined({{1.5, y}, {14.5, y}}));
        sliders.filled.addPath(circle({knobs[i], y}, 1.9));
    }
    t["slider.horizontal.3"] = sliders;

    Drawing squeeze;
    squeeze.stroked = joined({{2, 2}, {6.8, 6.8}});
    squeeze.stroked.addPath(head({6.8, 6.8}, 1, 1));
    squeeze.stroked.addPath(joined({{14, 14}, {9.2, 9.2}}));
    squeeze.stroked.addPath(head({9.2, 9.2}, -1, -1));
    t["arrow.down.right.and.arrow.up.left"] = squeeze;

    Drawing hexagons;
    hexagons.stroked = circle({8, 8}, 6.5);
    // Dots in a row are 3 apart. The outer rows are shifted by 1.5 and lie 2.6 away, about 3 times
    // sin 60, so six dots form a regular hexagon around the middle one.
    for (const QPointF& p : {QPointF(8, 8), QPointF(5, 8), QPointF(11, 8), QPointF(6.5, 5.4), QPointF(9.5, 5.4),
                             QPointF(6.5, 10.6), QPointF(9.5, 10.6)})
        hexagons.filled.addPath(circle(p, 0.9));
    t["circle.hexagongrid"] = hexagons;

    QPainterPath flame(QPointF(8, 1.5));
    flame.cubicTo(11, 5, 13.5, 7.5, 13, 10.5);
    flame.cubicTo(12.5, 13.5, 10, 15, 8, 15);
    flame.cubicTo(6, 15, 3.5, 13.5, 3, 10.5);
    flame.cubicTo(2.7, 8.5, 4, 6.5, 5, 5.5);
    flame.cubicTo(5.5, 7.5, 6.2, 8.2, 7, 8.5);
    // Ends on the starting point, which joins the outline without closeSubpath; move one and the
    // other has to follow.
    flame.cubicTo(6.5, 6, 7, 3.5, 8, 1.5);
    t["flame"].stroked = flame;

    Drawing decrease;
    decrease.stroked = joined({{1.5, 4}, {14.5, 4}});
    decrease.stroked.addPath(joined({{4, 8}, {12, 8}}));
    decrease.stroked.addPath(joined({{6.5, 12}, {9.5, 12}}));
    t["line.3.horizontal.decrease"] = decrease;

    QPainterPath fork(QPointF(5, 1.5));
    fork.lineTo(5, 7);
    fork.cubicTo(5, 9.5, 11, 9.5, 11, 7);
    fork.lineTo(11, 1.5);
    // A second subpath for the handle. It begins at the lowest point of the curve above: (7 + 3 *
    // 9.5 + 3 * 9.5 + 7) / 8 = 8.875.
    fork.moveTo(8, 8.9);
    fork.lineTo(8, 14.5);
    t["tuningfork"].stroked = fork;

    Drawing leftRight;
    leftRight.stroked = joined({{1.5, 8}, {14.5, 8}});
    leftRight.stroked.addPath(head({1.5, 8}, -1, 0));
    leftRight.stroked.addPath(head({14.5, 8}, 1, 0));
    t["arrow.left.and.right"] = leftRight;

    const auto star = [](QPointF c, double r) {
        QPainterPath path(QPointF(c.x(), c.y() - r));
        // The centre is the control point of each side and pulls it inwards, so the middle of a
        // side lies just r / 4 from the centre on each axis.
        path.quadTo(c, QPointF(c.x() + r, c.y()));
        path.quadTo(c, QPointF(c.x(), c.y() + r));
        path.quadTo(c, QPointF(c.x() - r, c.y()));
        path.quadTo(c, QPointF(c.x(), c.y() - r));
        return path;
    };
    Drawing sparkles;
    sparkles.filled = star({6.5, 9}, 5.5);
    sparkles.filled.addPath(star({12.5, 3.5}, 2.5));
    t["sparkles"] = sparkles;

    Drawing gauge;
    QPainterPath dial;
    // The box is centred on (8, 9.5), where the needle starts. A negative sweep runs clockwise,
    // from the left end over the top to the right.
    dial.arcMoveTo(QRectF(1.5, 3, 13, 13), 180);
    dial.arcTo(QRectF(1.5, 3, 13, 13), 180, -180);
    gauge.stroked = dial;
    gauge.stroked.addPath(joined({{8, 9.5}, {5.2, 6.2}}));
    for (const QPointF& p : {QPointF(4.5, 9.2), QPointF(8, 5.8), QPointF(11.5, 9.2)})
        gauge.filled.addPath(circle(p, 0.7));
    gauge.filled.addPath(circle({8, 9.5}, 1.2));
    t["gauge.with.dots.needle.33percent"] = gauge;

    Drawing musicNote;
    musicNote.filled = note({6, 12.5}, 10);
    musicNote.stroked = joined({{8.8, 2.5}, {12, 4.5}, {12, 7}});
    t["music.note"] = musicNote;

    Drawing downToLine;
    downToLine.stroked = joined({{8, 1.5}, {8, 10.5}});
    downToLine.stroked.addPath(head({8, 10.5}, 0, 1));
    downToLine.stroked.addPath(joined({{2, 14}, {14, 14}}));
    t["arrow.down.to.line"] = downToLine;

    Drawing tape;
    tape.stroked = circle({4.5, 7.5}, 3);
    tape.stroked.addPath(circle({11.5, 7.5}, 3));
    tape.stroked.addPath(joined({{4.5, 10.5}, {11.5, 10.5}}));
    t["recordingtape"] = tape;

    Drawing guitar;
    guitar.filled = circle({5.5, 11}, 3.6);
    guitar.filled.addPath(circle({8, 8.3}, 2.4));
    guitar.stroked = joined({{8.5, 7.5}, {13.5, 2.5}});
    guitar.stroked.addPath(joined({{12.5, 1.5}, {14.5, 3.5}}));
    t["guitars"] = guitar;

    QPainterPath cloud(QPointF(4.5, 13));
    cloud.cubicTo(1.5, 13, 1, 9, 4, 8.5);
    cloud.cubicTo(4, 4.5, 9.5, 3.5, 10.5, 7);
    cloud.cubicTo(14, 6.5, 15.5, 13, 11.5, 13);
    cloud.closeSubpath();
    t["cloud"].stroked = cloud;

    Drawing micWaves;
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(3, 2, 4, 7.5), 2, 2);
    micWaves.stroked = capsule;
    QPainterPath cup(QPointF(1.8, 8));
    cup.cubicTo(1.8, 12.5, 8.2, 12.5, 8.2, 8);
    micWaves.stroked.addPath(cup);
    micWaves.stroked.addPath(joined({{5, 11.5}, {5, 14.5}}));
    micWaves.stroked.addPath(joined({{10.5, 6}, {10.5, 10}}));
    micWaves.stroked.addPath(joined({{13, 4}, {13, 12}}));
    t["waveform.and.mic"] = micWaves;

    Drawing noteList;
    noteList.filled = note({4, 12.5}, 9);
    for (int i = 0; i < 3; ++i) noteList.stroked.addPath(joined({{9, 3.5 + i * 4.0}, {14.5, 3.5 + i * 4.0}}));
    t["music.note.list"] = noteList;

    Drawing three;
    for (int i = 0; i < 3; ++i) three.filled.addPath(note({3 + i * 4.5, 13}, 9));
    // The beam follows from the notes: heads at 3, 7.5 and 12 put the stems between 4.3 and 14.4,
    // a width of 10.1. A new spacing needs a new rectangle.
    three.filled.addRect(QRectF(4.3, 3.2, 10.1, 1.6));
    t["music.quarternote.3"] = three;

    Drawing draw;
    QPainterPath squiggle(QPointF(1.5, 12));
    squiggle.cubicTo(3.5, 6, 5.5, 6, 6.5, 10);
    squiggle.cubicTo(7.5, 14, 9.5, 13, 10.5, 9);
    draw.stroked = squiggle;
    draw.stroked.addPath(joined({{10.5, 9}, {14, 2.5}}));
    draw.filled = circle({14, 2.5}, 1.2);
    t["hand.draw"] = draw;

    Drawing turn;
    turn.stroked = joined({{3.5, 2}, {3.5, 10.5}, {13.5, 10.5}});
    turn.stroked.addPath(head({13.5, 10.5}, 1, 0));
    t["arrow.turn.down.right"] = turn;

    // Three cards stacked towards the lower right: the front one whole, the two behind it
    // showing only their lower and right edges.
    Drawing stack;
    QPainterPath front;
    front.addRoundedRect(QRectF(1.5, 1.5, 9, 9), 1.5, 1.5);
    stack.stroked = front;
    stack.stroked.addPath(joined({{3.5, 12.5}, {12.5, 12.5}, {12.5, 3.5}}));
    stack.stroked.addPath(joined({{5.5, 14.5}, {14.5, 14.5}, {14.5, 5.5}}));
    t["square.stack.3d.down.right"] = stack;
    // The synthesiser editor's roll, sound undo and redo, and interface size.
    Drawing dice;
    dice.stroked.addRoundedRect(QRectF(2, 2, 12, 12), 2.5, 2.5);
    for (const QPointF pip : {QPointF(5.2, 5.2), QPointF(8, 8), QPointF(10.8, 10.8), QPointF(10.8, 5.2), QPointF(5.2, 10.8)})
        dice.filled.addPath(circle(pip, 1.1));
    t["dice"] = dice;

    Drawing back;
    QPainterPath backward(QPointF(4, 6));
    backward.lineTo(10, 6);
    backward.cubicTo(QPointF(14.5, 6), QPointF(14.5, 13), QPointF(10, 13));
    backward.lineTo(6.5, 13);
    back.stroked = backward;
    back.stroked.addPath(head({3.5, 6}, -1, 0));
    t["arrow.uturn.backward"] = back;
    Drawing forward;
    // Maps x to 16 - x and keeps y, so the tip at 3.5 lands on 12.5. back.stroked has to be
    // complete, head included, before this line.
    forward.stroked = QTransform(-1, 0, 0, 1, 16, 0).map(back.stroked);
    t["arrow.uturn.forward"] = forward;

    Drawing size;
    size.stroked = joined({{1.5, 13.5}, {5.5, 5}, {9.5, 13.5}});
    size.stroked.addPath(joined({{3, 10.5}, {8, 10.5}}));
    size.stroked.addPath(joined({{9.5, 13.5}, {12, 2.5}, {14.5, 13.5}}));
    size.stroked.addPath(joined({{10.7, 9}, {13.3, 9}}));
    t["textformat.size"] = size;

    // The synthesiser's engine picker: spectral bars, a radiating FM pair, a bell, noise.
    Drawing spectrum;
    const double levels[] = {11, 7.5, 9.5, 5, 6.5};
    for (int i = 0; i < 5; ++i) spectrum.filled.addRect(QRectF(1.5 + i * 2.7, 14.5 - levels[i], 2, levels[i]));
    t["chart.bar.fill"] = spectrum;

    Drawing radiowaves;
    radiowaves.filled = circle({8, 8}, 1.5);
    for (int i = 0; i < 2; ++i) {
        const double r = 3.5 + i * 3;
        const QRectF box(8 - r, 8 - r, 2 * r, 2 * r);
        QPainterPath right, left;
        // Right arcs cover -40 to 40 degrees and left ones 140 to 220, their mirror image, at
        // radii 3.5 and 6.5.
        right.arcMoveTo(box, -40);
        right.arcTo(box, -40, 80);
        left.arcMoveTo(box, 140);
        left.arcTo(box, 140, 80);
        radiowaves.stroked.addPath(right);
        radiowaves.stroked.addPath(left);
    }
    t["dot.radiowaves.left.and.right"] = radiowaves;

    QPainterPath bell(QPointF(2.5, 12));
    bell.cubicTo(4, 10.5, 4, 9, 4, 7);
    bell.cubicTo(4, 3.8, 5.8, 2.2, 8, 2.2);
    bell.cubicTo(10.2, 2.2, 12, 3.8, 12, 7);
    bell.cubicTo(12, 9, 12, 10.5, 13.5, 12);
    bell.closeSubpath();
    Drawing bellDrawing;
    bellDrawing.stroked = bell;
    bellDrawing.filled = circle({8, 13.8}, 1.3);
    t["bell"] = bellDrawing;

    // Noise: dots scattered unevenly in three rows, as the air quality glyph does.
    Drawing noise;
    const QPointF grains[] = {{3, 4}, {7, 3}, {11.5, 4.5}, {5, 8}, {9.5, 7.5}, {13.5, 8.5},
                              {2.5, 12}, {7, 12.5}, {11, 11.5}};
    for (const QPointF& g : grains) noise.filled.addPath(circle(g, 1.2));
    t["aqi.medium"] = noise;

    // The synthesiser's arpeggiator switch: notes stepping up and down beside their lines.
    Drawing arp;
    arp.stroked = joined({{3, 6}, {3, 1.5}});
    arp.stroked.addPath(head({3, 1.5}, 0, -1, 2.4));
    arp.stroked.addPath(joined({{3, 10}, {3, 14.5}}));
    arp.stroked.addPath(head({3, 14.5}, 0, 1, 2.4));
    // The 4.0 keeps the sum a double. An int that is not a constant would be a narrowing
    // conversion inside these braces, which does not compile.
    for (int i = 0; i < 3; ++i) arp.stroked.addPath(joined({{7, 4 + i * 4.0}, {14.5, 4 + i * 4.0}}));
    t["arrow.up.and.down.text.horizontal"] = arp;

    // The paired devices of the remote settings: a tablet wider than a phone.
    Drawing tablet;
    tablet.stroked.addRoundedRect(QRectF(2.5, 1.5, 11, 13), 1.8, 1.8);
    tablet.filled = circle({8, 12.6}, 0.7);
    t["ipad"] = tablet;
    Drawing phone;
    phone.stroked.addRoundedRect(QRectF(4.5, 1.5, 7, 13), 1.8, 1.8);
    phone.stroked.addPath(joined({{7, 3}, {9, 3}}));
    t["iphone"] = phone;
}

} // namespace quorl::studio::SymbolImages
