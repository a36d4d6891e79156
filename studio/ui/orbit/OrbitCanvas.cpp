/*
 * Turns the open MIDI clip and the clips around it into a disc picture and paints it. A rebuild
 * reads the session into rings, strikes and lanes, then lays out the radii, then fills lists of
 * shape nodes; this order matters because the radii depend on how many lanes and rings there are,
 * and the nodes depend on the radii. Dirty flags carry the result to the next frame, which bakes
 * the stale images at the painter's pixel ratio. After that a frame copies the images, turns the
 * disc one and draws the hands and highlights on top.
 */
#include "studio/ui/orbit/OrbitCanvas.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "studio/model/values/Grid.h"
#include "studio/model/session/Session.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {

namespace orbitcanvas {

constexpr double twoPi = 6.283185307179586;

// Rounds to whole points, halves away from zero.
double whole(double v) { return std::round(v); }

// The opacity multiplies the alpha the colour already has: a colour at 0.5 asked for 0.5 comes
// back at 0.25. Values outside 0 to 1 are clamped first.
QColor withAlpha(QColor c, double opacity) {
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0) * c.alphaF()));
    return c;
}

// The round caps carry a stroke half its width past both ends. drawNode counts on that reach when
// it swaps in other caps.
QPen stroke(const QColor& c, double width) {
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void addCircle(QPainterPath& path, double radius, QPointF at = {}) {
    path.addEllipse(at, radius, radius);
}

void addRadial(QPainterPath& path, double turn, double from, double to) {
    path.moveTo(orbitPoint(turn, from));
    path.lineTo(orbitPoint(turn, to));
}

// Gives one moveTo followed by one lineTo, the exact form isLine looks for, so a node made of
// these pieces can take the direct route in drawNode.
QPainterPath radial(double turn, double from, double to) {
    QPainterPath path;
    addRadial(path, turn, from, to);
    return path;
}

bool isLine(const QPainterPath& path) {
    return path.elementCount() == 2 && path.elementAt(0).isMoveTo() && path.elementAt(1).isLineTo();
}

// The caller must have set the painter's pen and brush already: the two drawPath routes use them
// as they stand, while the straight-line route builds its own pen from the node.
void drawNode(QPainter& p, const ShapeNode& n) {
    // Nodes whose path was filled directly, such as the band edges, have no pieces and are drawn
    // whole.
    if (n.pieces.empty()) {
        p.drawPath(n.path);
        return;
    }
    // Strokes of straight pieces (spokes, strikes) are drawn in device pixels with square caps,
    // which reach as far as round ones: the raster engine then rasterises each line directly,
    // where a scaled painter or a round cap sends every one through the general stroker, about
    // a hundred times slower at twice the pixels.
    const QTransform toDevice = p.worldTransform() * p.deviceTransform();
    // The direct route needs a plain solid pen, no fill, pieces that are all single lines and a
    // transform without rotation or shear. The bakes only shift and scale, so spokes and strikes
    // meet this; one curved piece sends the whole node to the loop at the end.
    if (n.pen.style() == Qt::SolidLine && n.brush.style() == Qt::NoBrush && toDevice.type() <= QTransform::TxScale &&
        std::all_of(n.pieces.begin(), n.pieces.end(), isLine)) {
        std::vector<QLineF> lines;
        lines.reserve(n.pieces.size());
        for (const QPainterPath& piece : n.pieces)
            lines.emplace_back(toDevice.map(QPointF(piece.elementAt(0))), toDevice.map(QPointF(piece.elementAt(1))));
        QPen pen = n.pen;
        // The square root of the determinant is the scale of lengths: at a pixel ratio of 2 the
        // determinant is 4, so a spoke 1 point wide becomes 2 pixels wide and goes into the
        // two-line case below.
        pen.setWidthF(n.pen.widthF() * std::sqrt(std::abs(toDevice.determinant())));
        pen.setCapStyle(Qt::SquareCap);
        // A line up to two device pixels wide is drawn as two one-pixel lines side by side,
        // reaching as far as its caps did: the engine's hairline stroker draws those many
        // times faster than it rasterises one wide line, and their coverages add up the same.
        if (pen.widthF() > 1.0 && pen.widthF() <= 2.0 + 1e-9) {
            const double w = pen.widthF();
            std::vector<QLineF> halves;
            halves.reserve(2 * lines.size());
            for (const QLineF& line : lines) {
                // A line without length has no direction, and the next step would divide by zero.
                if (line.length() <= 0) continue;
                const QPointF along = (line.p2() - line.p1()) / line.length();
                // The unit direction turned by a right angle and cut to a quarter of the width.
                // For a width of 2 the two lines run 0.5 pixels to either side of the middle, and
                // each covers one pixel of the stroke.
                const QPointF across(-along.y() * w / 4, along.x() * w / 4);
                // The flat caps set below add no length, so the ends are moved out by half the
                // width here, 1 pixel at each end for a width of 2.
                const QPointF from = line.p1() - along * (w / 2), to = line.p2() + along * (w / 2);
                halves.emplace_back(from + across, to + across);
                halves.emplace_back(from - across, to - across);
            }
            lines = std::move(halves);
            pen.setWidthF(1.0);
            // A cosmetic pen keeps its one-pixel width whatever transform the painter has.
            pen.setCosmetic(true);
            pen.setCapStyle(Qt::FlatCap);
        }
        p.save();
        p.setWorldTransform(p.deviceTransform().inverted());
        p.setPen(pen);
        // In bands of 64 device rows, each given the lines that reach into it: a long line's
        // spans go to Qt's thread pool in one piece, and its hand-offs cost more than the line.
        const double reach = pen.widthF() + 1;
        QRectF bounds;
        // An upright or level line has a rectangle without area. Widening it by the reach gives it
        // some and also takes in the caps and the soft edge.
        for (const QLineF& line : lines) bounds |= QRectF(line.p1(), line.p2()).normalized().adjusted(-reach, -reach, reach, reach);
        std::vector<QLineF> band;
        for (double top = std::floor(bounds.top()); top < bounds.bottom(); top += 64) {
            band.clear();
            for (const QLineF& line : lines)
                if (std::max(line.y1(), line.y2()) + reach >= top && std::min(line.y1(), line.y2()) - reach <= top + 64)
                    band.push_back(line);
            if (band.empty()) continue;
            p.save();
            // A line that crosses several bands is drawn again in each of them. The clip keeps
            // each drawing to its own rows; without it the translucent spokes would be laid over
            // themselves and come out darker.
            p.setClipRect(QRectF(bounds.left(), top, bounds.width(), 64), Qt::IntersectClip);
            p.drawLines(band.data(), int(band.size()));
            p.restore();
        }
        p.restore();
        return;
    }
    for (const QPainterPath& piece : n.pieces) p.drawPath(piece);
}

// Qt's pixel sizes are whole numbers, so a fractional size is set in points instead, counting 96
// pixels to 72 points: 10.5 becomes 7.875 points. Setting the point size replaces the rounded
// pixel size set just before.
QFont pixelFont(double size, QFont::Weight weight) {
    QFont f;
    f.setPixelSize(std::max(1, int(std::lround(size))));
    if (std::abs(size - std::round(size)) > 1e-6) f.setPointSizeF(size * 72.0 / 96.0);
    f.setWeight(weight);
    return f;
}

} // namespace orbitcanvas

using namespace orbitcanvas;

// The band is half open: its inner edge belongs to lane 0 and its outer edge to no lane. With an
// inner edge of 100 and lanes 20 wide, a distance of 139 gives 39 / 20, so lane 1. The cap at the
// last lane catches a quotient that rounds up to the count just inside the outer edge. Written as
// a negated test, the range check also turns away a distance that is not a number.
std::optional<int> OrbitGeometry::lane(double d, int count) const {
    if (!(d >= bandInner && d < bandOuter) || laneWidth <= 0 || count <= 0) return std::nullopt;
    return std::min(int(std::floor((d - bandInner) / laneWidth)), count - 1);
}

namespace {

// Shares the room out among the lanes within the given widths, then measures the band inwards from
// its outer edge. For a radius of 200, 94 points of room and 8 lanes, the lanes are 11.75 wide and
// the band runs from 92 to 186. No lanes count as one, which avoids a division by zero, and the
// inner edge stays at or above a fifth of the radius.
void finishOrbitGeometry(OrbitGeometry& g, double room, int lanes, double minimum, double maximum) {
    const int n = std::max(lanes, 1);
    g.bandOuter = g.radius - 14;
    g.laneWidth = std::max(std::min(room / n, maximum), minimum);
    g.combinedRadius = g.radius - 4;
    g.bandInner = std::max(0.2 * g.radius, g.bandOuter - g.laneWidth * n);
}

} // namespace

OrbitGeometry wholeOrbitGeometry(double w, double h, int lanes, int others) {
    OrbitGeometry g;
    g.radius = std::max(std::min(w, h) * 0.5 - 10, 0.0);
    // The disc moves right of the middle when that leaves 170 points to its left, where paintText
    // writes, as long as 12 points remain on the right. For a view of 600 by 420 the radius is 200
    // and the centre lies at x = 370 rather than 300. It never goes left of the middle.
    g.center = {whole(std::max(std::min(g.radius + 170, w - g.radius - 12), w / 2)), whole(h / 2)};
    const double room = std::max(g.radius - 14 - 0.46 * g.radius, 0.0);
    finishOrbitGeometry(g, room, lanes, 5, 30);
    for (int i = 0; i < others; ++i) {
        // A single ring gets its own case because the spacing below divides by one less than the
        // count. Several rings spread evenly from 10 points inside the band down to a fifth of the
        // radius: with an inner edge of 92, a radius of 200 and three rings, they lie at 82, 61
        // and 40.
        if (others == 1) g.orbitRadii.push_back(g.bandInner - 14);
        else
            g.orbitRadii.push_back(g.bandInner - 10 - (g.bandInner - 10 - 0.2 * g.radius) * i / (others - 1));
    }
    return g;
}

OrbitGeometry halfOrbitGeometry(double w, double h, int lanes, int others) {
    OrbitGeometry g;
    // The height of disc that shows, kept at 60 or more so that the radius and lanes still come
    // out usable in a very low view.
    const double H = std::max(h - 16, 60.0);
    g.radius = std::max(std::min(1.7 * H, 0.5 * w - 24), 80.0);
    // Half the width of the disc at the bottom of the view, which takes the place of the radius
    // when the disc is placed sideways. With 200 points showing of a radius of 340, the bottom
    // lies 140 above the centre and the half width is about 310. The clamp keeps rounding from
    // pushing acos out of its range.
    const double c = g.radius * std::sin(std::acos(std::clamp((g.radius - H) / g.radius, -1.0, 1.0)));
    // The top of the disc lies 16 points below the top of the view, so the centre can fall below
    // the visible area: for a view 216 high and a radius of 340 it is at y = 356.
    g.center = {whole(std::max(std::min(c + 170, w - c - 12), w / 2)), whole(g.radius + 16)};
    // Each other ring takes 13 points off the lanes' room, the same spacing its orbit gets below.
    // The room can go negative, as with 60 points showing and six rings; finishOrbitGeometry then
    // falls back to the smallest lane width.
    const double room = (H - 14 - 13.0 * others - 18) * 0.85;
    finishOrbitGeometry(g, room, lanes, 7, 34);
    for (int i = 0; i < others; ++i) g.orbitRadii.push_back(g.bandInner - 11 - 13.0 * i);
    return g;
}

OrbitCanvas::OrbitCanvas(Session& session_, QWidget* parent) : QWidget(parent), session(session_) {
    setObjectName(QStringLiteral("orbitCanvas"));
    // Tells Qt not to clear the widget before painting, so paintFrame has to cover the whole view
    // itself on each of its routes.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("Orbits: the clip as a turning disc"));
    displayLink = new FrameLink(this, [this] { frameTick(); });
}

OrbitCanvas::~OrbitCanvas() = default;

QColor OrbitCanvas::trackColor(const std::string& trackID) const { return toQColor(session.trackColor(trackID)); }

// Requests made before the event loop runs again collapse into one rebuild. The widget is the
// timer's context object, so the call is dropped if the widget is destroyed first.
void OrbitCanvas::scheduleRebuild() {
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] { flushRebuild(); });
}

// Can be called ahead of the timer, which then finds the flag cleared and does nothing. The flag
// is cleared before the rebuild so that a request made during it is scheduled anew instead of
// being swallowed.
void OrbitCanvas::flushRebuild() {
    if (!rebuildPending_) return;
    rebuildPending_ = false;
    rebuild();
}

// Asks the grid for a step at the scale of the band's outer edge, where a tick is longest. With
// that edge at 186 and a cycle of 3840 ticks, a tick is about 0.30 points long. It reads the
// geometry, so layoutGeometry must have run for the current size and rings.
std::optional<std::int64_t> OrbitCanvas::step() const {
    if (!focus) return std::nullopt;
    const double ppt = geometry.bandOuter * twoPi / double(focus->cycle);
    return resolvedTicks(session.grid(), session.state().clock, ppt, 10);
}

void OrbitCanvas::rebuild() {
    // A rebuild asked for from inside one (a live key opening a lane while the rebuild's own
    // frame runs) runs once more after it, never nested.
    if (rebuilding_) {
        rebuildAgain_ = true;
        return;
    }
    rebuilding_ = true;
    // The flag is cleared before each pass, so only a request made during that pass brings
    // another. Three passes are the limit: a request still standing after the third is let go,
    // which keeps passes that ask for one another from looping for ever.
    for (int pass = 0; pass < 3; ++pass) {
        rebuildAgain_ = false;
        rebuildOnce();
        if (!rebuildAgain_) break;
    }
    rebuilding_ = false;
}

void OrbitCanvas::rebuildOnce() {
    ++rebuilds;
    const std::optional<MidiClip> clip = session.notes().editorClip();
    // Without a clip the lists are emptied and the layers cleared, and the next frame shows the
    // hint text. The remembered clip id and the added lanes stay, so opening the same clip again
    // brings its lanes back.
    if (!clip) {
        focus.reset();
        others.clear();
        strikes.clear();
        lanes.clear();
        layoutGeometry();
        rebuildLayers();
        update();
        return;
    }
    const ProjectState& state = session.state();
    // Added lanes and lanes held open by live keys belong to one clip, so they go when another is
    // opened. A rebuild of the same clip keeps them.
    if (laneClipID != clip->id) {
        laneClipID = clip->id;
        extraLanes.clear();
        liveLanes.clear();
    }
    std::vector<MidiClip> candidates;
    for (const MidiClip& c : state.midiClips.notes())
        if (c.trackID == clip->trackID && c.take == 0 && !c.muted) candidates.push_back(c);
    std::vector<MidiNote> notes;
    if (const MidiSource* source = state.midiSource(clip->sourceID))
        notes = std::vector<MidiNote>(source->notes.notes());
    focus = Orbits::Ring(*clip, notes, candidates);
    const std::int64_t tick = state.clock.ticksForSamples(session.transportClock().livePosition);
    others = EditorViews::shared().orbitOthers() ? otherRings(tick, *clip, state) : std::vector<Orbits::Ring>{};
    strikes = Orbits::combined(*focus, others);
    // An empty clip gets starting lanes so that there is something to draw on. They are stored as
    // added lanes and therefore stay when notes arrive, until another clip is opened.
    if (focus->notes.empty() && extraLanes.empty()) extraLanes = defaultLanes(*clip);
    // The set removes duplicates and sorts, as the lanes must ascend. Notes at 38 and 36, an added
    // lane at 36 and a live key at 42 give lanes 36, 38 and 42.
    std::set<int> all;
    for (int p : focus->pitches()) all.insert(p);
    all.insert(extraLanes.begin(), extraLanes.end());
    all.insert(liveLanes.begin(), liveLanes.end());
    lanes.assign(all.begin(), all.end());
    layoutGeometry();
    rebuildLayers();
    resetShown();
    update();
    refreshLive();
}

// Does two jobs: it refills otherClips with one group of clips per eligible track, then lets
// orbitClips choose from those groups. Empty groups are never stored, which is what makes the
// calls to front() valid here.
std::vector<Orbits::Ring> OrbitCanvas::otherRings(std::int64_t around, const MidiClip& focusClip, const ProjectState& state) {
    otherClips.clear();
    for (const Track& t : state.tracks.notes()) {
        // Leaves out the focus clip's own track, buses, and tracks silenced by mute or by another
        // track's solo.
        if (t.id == focusClip.trackID || t.kind == TrackKind::bus || t.muted || state.isSoloMuted(t.id)) continue;
        std::vector<MidiClip> group;
        for (const MidiClip& c : state.midiClips.notes())
            if (c.trackID == t.id && c.take == 0 && !c.muted) group.push_back(c);
        if (!group.empty()) otherClips.push_back(std::move(group));
    }
    std::vector<Orbits::Ring> rings;
    for (const MidiClip& c : orbitClips(around, focusClip.startTicks)) {
        std::vector<MidiNote> notes;
        if (const MidiSource* source = state.midiSource(c.sourceID)) notes = std::vector<MidiNote>(source->notes.notes());
        // Points into otherClips, which must not change during this loop.
        const std::vector<MidiClip>* copies = nullptr;
        for (const auto& group : otherClips)
            if (group.front().trackID == c.trackID) copies = &group;
        rings.emplace_back(c, notes, copies != nullptr ? *copies : std::vector<MidiClip>{});
    }
    return rings;
}

// Picks at most one clip from a track and at most six in all, in track order. The clip under the
// given position wins; failing that, the one under the start of the focus clip; a track with
// neither gets no ring and uses up no place.
std::vector<MidiClip> OrbitCanvas::orbitClips(std::int64_t at, std::int64_t focusStart) const {
    std::vector<MidiClip> out;
    // The end is left out, so of two clips back to back only the later one covers the joint: a
    // clip from 0 with 3840 ticks covers 3839 but not 3840.
    const auto covers = [](const MidiClip& c, std::int64_t t) { return c.startTicks <= t && t < c.startTicks + c.lengthTicks; };
    for (const auto& group : otherClips) {
        if (out.size() >= 6) break;
        auto found = std::find_if(group.begin(), group.end(), [&](const MidiClip& c) { return covers(c, at); });
        if (found == group.end())
            found = std::find_if(group.begin(), group.end(), [&](const MidiClip& c) { return covers(c, focusStart); });
        if (found != group.end()) out.push_back(*found);
    }
    return out;
}

// Takes the first three different pad pitches when live playing goes to this clip's track. If it
// goes elsewhere or there are no pads, a single lane at pitch 60 stands in, so the result is never
// empty.
std::vector<int> OrbitCanvas::defaultLanes(const MidiClip& clip) const {
    const std::optional<Track> target = session.transport().liveTarget();
    if (!target || target->id != clip.trackID) return {60};
    std::vector<int> pitches;
    for (const auto& pad : session.devices().currentPads()) {
        if (std::find(pitches.begin(), pitches.end(), pad.pitch) == pitches.end()) pitches.push_back(pad.pitch);
        if (pitches.size() == 3) break;
    }
    if (pitches.empty()) return {60};
    return pitches;
}

void OrbitCanvas::layoutGeometry() {
    const int n = int(lanes.size()), k = int(others.size());
    geometry = EditorViews::shared().orbitSize() == EditorViews::OrbitSize::whole
                   ? wholeOrbitGeometry(width(), height(), n, k)
                   : halfOrbitGeometry(width(), height(), n, k);
    // An even whole number, so the middle of the disc image falls on a whole point: a radius of
    // 200 gives a side of 416. The 8 points of margin hold the longest strikes, which reach 2
    // points past the radius before their pen width.
    discSide_ = 2 * std::ceil(geometry.radius + 8);
}

// Remakes the nodes from the rings, lanes and geometry as they stand and marks the images stale;
// the painting itself waits for the next frame. Call layoutGeometry first whenever the size or the
// number of lanes or rings has changed.
void OrbitCanvas::rebuildLayers() {
    ringNodes.clear();
    discNodes.clear();
    hands.clear();
    labels.clear();
    ringsDirty_ = discDirty_ = true;
    // paintFrame tests the same limit of 20, and the hands are empty here too, so no image is
    // baked from these empty lists.
    if (!focus || geometry.radius <= 20) {
        noteNodes.clear();
        notesDirty_ = true;
        return;
    }
    const ThemeColors& colors = ThemeColors::current();
    const OrbitGeometry& g = geometry;
    const MusicalClock& clock = session.state().clock;

    // Lanes: alternating solid rings.
    // Each lane is a filled ring between its edges: the raster painter fills an annulus far
    // faster than it strokes a wide circle, and the two look the same.
    ShapeNode even, odd;
    for (std::size_t j = 0; j < lanes.size(); ++j) {
        QPainterPath annulus;
        annulus.setFillRule(Qt::OddEvenFill);
        annulus.addEllipse(QPointF(), g.bandInner + double(j + 1) * g.laneWidth, g.bandInner + double(j + 1) * g.laneWidth);
        annulus.addEllipse(QPointF(), g.bandInner + double(j) * g.laneWidth, g.bandInner + double(j) * g.laneWidth);
        (j % 2 == 0 ? even : odd).add(std::move(annulus));
    }
    even.brush = colors.lane;
    odd.brush = colors.laneAlternate;
    ringNodes.push_back(std::move(even));
    ringNodes.push_back(std::move(odd));

    // Spokes, step below beat below bar.
    ShapeNode bars, beats, steps;
    // A whole note is 3840 ticks. In 4/4 a beat is 960 and a bar 3840; in 6/8 they are 480 and
    // 2880. The lower limits of 1 keep a zero in the time signature from causing a division by
    // zero here or in the remainders below.
    const std::int64_t beat = 3840 / std::max(clock.denominator(), 1);
    const std::int64_t bar = std::max(clock.numerator(), 1) * beat;
    const std::int64_t s = step().value_or(beat);
    // A step below 1 would keep the loop from ending, and past 512 steps to the cycle no spokes
    // are drawn at all.
    if (s >= 1 && focus->cycle >= 1 && focus->cycle / s <= 512) {
        for (std::int64_t gt = 0; gt < focus->cycle; gt += s) {
            // Bars and beats are judged by the position in the song, not in the clip. In 4/4 a
            // clip that starts at tick 960 has a beat spoke at twelve o'clock, and its first bar
            // spoke comes 2880 ticks round.
            const std::int64_t T = focus->startTicks + gt;
            ShapeNode& node = T % bar == 0 ? bars : T % beat == 0 ? beats : steps;
            node.add(radial(double(gt) / double(focus->cycle), g.bandInner, g.bandOuter));
        }
    }
    steps.pen = stroke(withAlpha(colors.silver, 0.05), 1);
    beats.pen = stroke(withAlpha(colors.silver, 0.12), 1);
    bars.pen = stroke(withAlpha(colors.silver, 0.24), 1);
    discNodes.push_back(std::move(steps));
    discNodes.push_back(std::move(beats));
    discNodes.push_back(std::move(bars));

    // Band edges and octave lines.
    ShapeNode edges;
    addCircle(edges.path, g.bandInner);
    addCircle(edges.path, g.bandOuter);
    // Marks the inner edge of each lane whose pitch is a multiple of 12. Lane 0 is passed over
    // because its inner edge is the band edge already added.
    for (std::size_t j = 1; j < lanes.size(); ++j)
        if (lanes[j] % 12 == 0) addCircle(edges.path, g.bandInner + double(j) * g.laneWidth);
    edges.pen = QPen(withAlpha(colors.hairlineBase, colors.isDark ? 0.13 : 0.16), 1);
    ringNodes.push_back(std::move(edges));

    ShapeNode ring;
    addCircle(ring.path, g.combinedRadius);
    ring.pen = QPen(withAlpha(colors.hairlineBase, colors.isDark ? 0.07 : 0.09), 1);
    ringNodes.push_back(std::move(ring));

    // Strikes: alone thin, together bold and longer.
    ShapeNode alone, together;
    for (const Orbits::Strike& st : strikes) {
        // Half the length of the strike, measured both ways from the combined ring: 2 for one
        // note, 3.5 for two, 4.75 for three, and 6 for four or more.
        const double reach = st.count < 2 ? 2 : (std::min(st.count, 4) * 2.5 + 2) * 0.5;
        (st.count < 2 ? alone : together).add(radial(st.turn, g.combinedRadius - reach, g.combinedRadius + reach));
    }
    alone.pen = stroke(withAlpha(colors.silver, 0.5), 1.5);
    together.pen = stroke(colors.accent, 2.5);
    discNodes.push_back(std::move(alone));
    discNodes.push_back(std::move(together));

    // Other rings: a faint circle and a dot per note at its turn.
    for (std::size_t i = 0; i < others.size() && i < g.orbitRadii.size(); ++i) {
        const Orbits::Ring& r = others[i];
        const QColor c = trackColor(r.trackID);
        const double radius = g.orbitRadii[i];
        ShapeNode orbitCircle, dots;
        addCircle(orbitCircle.path, radius);
        orbitCircle.pen = QPen(withAlpha(c, 0.28), 1);
        for (const MidiNote& n : r.notes) {
            if (n.muted) continue;
            // With an offset of 0 and a cycle of 3840, a note at tick 960 has a turn of 0.25 and
            // sits at three o'clock.
            const double turn = Orbits::frac(double(n.start - r.offset) / double(r.cycle));
            // Louder notes get larger dots: the radius runs from 2 at velocity 0 to 4.2 at 127.
            dots.addDot(orbitPoint(turn, radius), 2 + 2.2 * n.velocity / 127.0);
        }
        dots.brush = c;
        discNodes.push_back(std::move(orbitCircle));
        discNodes.push_back(std::move(dots));
    }

    buildNotes();
    buildLabels();

    // Hands stand at turn 0; the live display turns and hides them.
    ShapeNode focusHand;
    addRadial(focusHand.path, 0, g.bandInner - 2, g.combinedRadius + 6);
    focusHand.pen = stroke(colors.accent, 2);
    hands.push_back(std::move(focusHand));
    for (std::size_t i = 0; i < others.size() && i < g.orbitRadii.size(); ++i) {
        ShapeNode hand;
        addRadial(hand.path, 0, g.orbitRadii[i] - 5, g.orbitRadii[i] + 5);
        hand.pen = stroke(trackColor(others[i].trackID), 2);
        hands.push_back(std::move(hand));
    }
    // Only the colours are set here; the paths of both nodes are left alone, and paintFrame skips
    // a node while its path is empty.
    glow.brush = withAlpha(colors.accent, 0.25);
    glow.pen = stroke(colors.accent, 2);
    unison.pen = stroke(colors.accent, 4);
}

void OrbitCanvas::buildLabels() {
    labels.clear();
    const OrbitGeometry& g = geometry;
    if (g.laneWidth < 6 || !focus || g.radius <= 20) return;
    const double f = std::max(std::min(g.laneWidth * 0.62, 11.0), 8.5);
    for (std::size_t j = 0; j < lanes.size(); ++j) {
        const int p = lanes[j];
        const bool isC = p % 12 == 0;
        // Lanes narrower than 11 points name only the innermost, the outermost and the multiples
        // of 12, since a name for each would crowd. Lanes below 6 points have already returned
        // without names.
        if (!(j == 0 || j + 1 == lanes.size() || isC || g.laneWidth >= 11)) continue;
        Label l;
        l.text = QString::fromStdString(Pitch::name(p));
        l.isC = isC;
        l.fontSize = f;
        l.font = pixelFont(f, isC ? QFont::DemiBold : QFont::Medium);
        const QFontMetricsF metrics(l.font);
        const double w = std::ceil(metrics.horizontalAdvance(l.text)) + 6;
        l.staticText = QStaticText(l.text);
        l.staticText.setTextFormat(Qt::PlainText);
        l.staticText.prepare(QTransform(), l.font);
        // The frame ends 7 points left of the disc's vertical axis and is centred on the middle of
        // its lane above the centre. These are view coordinates, so the names stay upright and in
        // place while the disc turns.
        l.frame = QRectF(g.center.x() - 7 - w, g.center.y() - g.laneMiddle(int(j)) - 0.68 * f, w, 1.36 * f);
        labels.push_back(std::move(l));
    }
}

// Must agree with the rotation in paintFrame, or pointer and picture drift apart. With the view
// turned back by 0.25, the mark at turn 0.25 shows at twelve o'clock.
QPointF OrbitCanvas::viewPoint(double turn, double radius) const {
    return geometry.center + orbitPoint(turn - viewTurn, radius);
}

void OrbitCanvas::drawDots(QPainter& painter, const ShapeNode& node, double scale) {
    if (dotSprites_.size() > 1024) dotSprites_.clear(); // colours of themes and tracks long gone
    const QRgb color = node.brush.color().rgba();
    const QTransform toDevice = painter.worldTransform() * painter.deviceTransform();
    painter.save();
    painter.setWorldTransform(painter.deviceTransform().inverted());
    for (const auto& [centre, radius] : node.dots) {
        // Radii are rounded to eighths of a device pixel so that nearly equal dots share one
        // image. A radius of 3.1 at scale 2 is 6.2 pixels, which gives 50 eighths or 6.25 pixels.
        // The half side is then 50 / 8 + 2 = 8, whose spare pixels leave room for the soft edge.
        const int eighths = int(std::lround(radius * scale * 8));
        auto [it, made] = dotSprites_.try_emplace({color, eighths, scale});
        const int half = eighths / 8 + 2;
        if (made) {
            it->second = QImage(2 * half, 2 * half, QImage::Format_ARGB32_Premultiplied);
            it->second.fill(Qt::transparent);
            QPainter p(&it->second);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(node.brush);
            p.drawEllipse(QPointF(half, half), eighths / 8.0, eighths / 8.0);
        }
        // At whole device pixels, so the one drawn dot serves every place.
        const QPointF at = toDevice.map(centre);
        painter.drawImage(QPointF(std::round(at.x()) - half, std::round(at.y()) - half), it->second);
    }
    painter.restore();
}

// Paints the nodes in order into an image of the given size in points, with the disc's centre at
// the origin passed in. The image is reused when its pixel size still fits.
void OrbitCanvas::bake(QImage& image, const std::vector<ShapeNode>& nodes, QSize size, QPointF origin, double scale,
                       bool groupsAtHalf, const QColor& background, const QImage* under) {
    const QSize pixels(std::max(1, int(std::ceil(size.width() * scale))), std::max(1, int(std::ceil(size.height() * scale))));
    if (under != nullptr && under->size() == pixels) {
        // The copy shares its pixels until the painter below writes to it, and then gets its own,
        // so the disc image underneath stays as it was. The background colour is not used on this
        // route.
        image = *under;
    } else {
        if (image.size() != pixels) image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
    }
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(origin);
    // Tails of one velocity group overlap: each group is stroked opaque on a scratch image and
    // laid down at its opacity in one piece, so crossings do not darken.
    QImage scratch;
    for (const ShapeNode& n : nodes) {
        if (n.hidden || n.path.isEmpty()) continue;
        if (groupsAtHalf && n.opacity < 1) {
            // Made when the first translucent group needs it and then kept for the others. Its
            // pixels start out undefined, which is why each group clears its box before drawing.
            if (scratch.isNull()) {
                scratch = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
                scratch.setDevicePixelRatio(scale);
            }
            // Only the group's own box is cleared and laid down.
            const double reach = n.pen.style() == Qt::NoPen ? 1 : n.pen.widthF() + 1;
            const QRectF box = n.path.boundingRect().adjusted(-reach, -reach, reach, reach).translated(origin) &
                               QRectF(QPointF(0, 0), QSizeF(size));
            if (box.isEmpty()) continue;
            QPainter s(&scratch);
            // Transparent laid over old pixels would change nothing; source mode replaces them, so
            // no trace of an earlier group remains in the box.
            s.setCompositionMode(QPainter::CompositionMode_Source);
            s.fillRect(box, Qt::transparent);
            s.setCompositionMode(QPainter::CompositionMode_SourceOver);
            s.setRenderHint(QPainter::Antialiasing);
            s.translate(origin);
            s.setPen(n.pen);
            s.setBrush(n.brush);
            // On this route only the dot list is read, so a node that has dots and no pen must
            // hold nothing else in its path, or the rest would not show.
            if (!n.dots.empty() && n.pen.style() == Qt::NoPen)
                drawDots(s, n, scale);
            else
                drawNode(s, n);
            s.end();
            p.save();
            // The box already includes the origin, so the shift set at the top has to be taken off
            // before it is laid down.
            p.resetTransform();
            p.setOpacity(n.opacity);
            // The target rectangle is in points but the source rectangle is in the image's own
            // pixels, hence the factor on the second only.
            p.drawImage(box, scratch, QRectF(box.topLeft() * scale, box.size() * scale));
            p.restore();
            continue;
        }
        p.setOpacity(n.opacity);
        p.setPen(n.pen);
        p.setBrush(n.brush);
        if (!n.dots.empty() && n.pen.style() == Qt::NoPen)
            drawDots(p, n, scale);
        else
            drawNode(p, n);
    }
}

// The disc comes before the notes because the notes are painted over a copy of it. When only the
// notes have changed, the disc image is used again as it is. The remembered scale starts at 0, so
// the first frame bakes all three images, as does a move to a screen with another pixel ratio.
void OrbitCanvas::bakeAll(double scale) {
    if (scale != bakedScale_) {
        bakedScale_ = scale;
        ringsDirty_ = discDirty_ = notesDirty_ = true;
    }
    const QSize square{int(discSide_), int(discSide_)};
    const QPointF middle(discSide_ / 2, discSide_ / 2);
    if (ringsDirty_) {
        // The rings never turn: baked in view coordinates over the part of the view they cover.
        // Over the view's background, so that a frame copies it rather than blending it.
        bake(ringsImage_, ringNodes, size(), geometry.center, scale, false, ThemeColors::current().graphite);
        // The title block never turns and changes only with a rebuild: it is baked with the rings.
        QPainter title(&ringsImage_);
        title.setRenderHint(QPainter::Antialiasing);
        paintText(title);
        title.end();
        // The lane names change only with the rings: drawn once, laid over each frame.
        bakeLabels(scale);
        ringsDirty_ = false;
        ++bakes.rings;
    }
    if (discDirty_) {
        bake(discImage_, discNodes, square, middle, scale, false, Qt::transparent);
        discDirty_ = false;
        // The combined image still holds the old disc, so it has to be made again even if no note
        // changed.
        notesDirty_ = true;
        ++bakes.disc;
    }
    if (notesDirty_) {
        // The notes are baked over a copy of the disc: a frame turns one image instead of two.
        bake(turnedImage_, noteNodes, square, middle, scale, true, Qt::transparent, &discImage_);
        notesDirty_ = false;
        ++bakes.notes;
    }
}

void OrbitCanvas::paintText(QPainter& p) const {
    const ThemeColors& colors = ThemeColors::current();
    if (!focus) {
        p.setPen(colors.dim);
        p.setFont(pixelFont(12, QFont::Normal));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Open a MIDI clip to see it as orbits"));
        return;
    }
    const ProjectState& state = session.state();
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor(focus->trackID));
    p.drawEllipse(QRectF(14, 16, 7, 7));
    const Track* track = state.track(focus->trackID);
    p.setPen(colors.silver);
    p.setFont(pixelFont(11, QFont::DemiBold));
    const auto text = [&](double x, double y, const QString& s) {
        p.drawText(QRectF(x, y, std::max(0.0, width() - x), 18), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
    };
    text(27, 12, track != nullptr ? QString::fromStdString(track->name) : QString());
    // A cycle of 3840 with a step of 240 reads as 16 steps; 240 is also used when there is no
    // step. A cycle shorter than one step still counts as 1.
    const std::int64_t steps = std::max<std::int64_t>(focus->cycle / step().value_or(240), 1);
    p.setPen(colors.dim);
    p.setFont(pixelFont(10.5, QFont::Normal));
    text(14, 29, QString::fromStdString(state.clock.lengthLabel(focus->cycle)) + QStringLiteral("  ·  ") +
                     QString::number(steps) + QStringLiteral(" steps"));
    // The list starts below the line at 46, which paintFrame draws live because its text can
    // change without a rebuild.
    double y = 68;
    for (const Orbits::Ring& r : others) {
        p.setPen(Qt::NoPen);
        p.setBrush(trackColor(r.trackID));
        p.drawEllipse(QRectF(14, y + 4, 7, 7));
        const Track* t = state.track(r.trackID);
        p.setPen(colors.muted);
        p.setFont(pixelFont(10.5, QFont::Normal));
        text(27, y, (t != nullptr ? QString::fromStdString(t->name) : QString()) + QStringLiteral("  ·  ") +
                        QString::fromStdString(state.clock.lengthLabel(r.cycle)));
        y += 17;
    }
}

void OrbitCanvas::paintFrame(QPainter& p) {
    const ThemeColors& colors = ThemeColors::current();
    const double scale = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
    p.setRenderHint(QPainter::Antialiasing);
    // Nothing to turn, so no image is baked: the background is filled directly, as the opaque
    // widget requires, and paintText writes the title or the hint over it.
    if (!focus || geometry.radius <= 20 || hands.empty()) {
        p.fillRect(rect(), colors.graphite);
        paintText(p);
        return;
    }
    bakeAll(scale);
    const double half = discSide_ / 2;
    // The rings image holds the background too: copied, not blended.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    drawImageBanded(p, QRectF(QPointF(0, 0), QSizeF(size())), ringsImage_, QRectF(QPointF(0, 0), QSizeF(ringsImage_.size())));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Laying out text costs more than drawing it, so the layout is kept until the step text
    // differs.
    if (stepStaticText_ != stepText) {
        stepStaticText_ = stepText;
        stepStatic_ = QStaticText(stepText);
        stepStatic_.setTextFormat(Qt::PlainText);
        stepStatic_.prepare(QTransform(), pixelFont(11, QFont::Medium));
    }
    p.setPen(colors.dim);
    p.setFont(pixelFont(11, QFont::Medium));
    p.drawStaticText(QPointF(14, 46 + (16 - stepStatic_.size().height()) / 2), stepStatic_);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(geometry.center);
    // Turns the painter itself, so the disc image and all live marks drawn before the restore
    // share one rotation.
    p.rotate(-360.0 * viewTurn);
    p.drawImage(QPointF(-half, -half), turnedImage_);
    const auto draw = [&](const ShapeNode& n) {
        if (n.hidden || n.path.isEmpty()) return;
        p.setOpacity(n.opacity);
        p.setPen(n.pen);
        p.setBrush(n.brush);
        p.drawPath(n.path);
    };
    draw(glow);
    draw(unison);
    for (std::size_t i = 0; i < hands.size(); ++i) {
        // shownTurns runs parallel to the hands but may be shorter; a hand without a turn is not
        // drawn.
        const std::optional<double> turn = i < shownTurns.size() ? shownTurns[i] : std::nullopt;
        if (!turn || hands[i].hidden) continue;
        p.save();
        // Hands are built pointing at twelve o'clock, and this adds to the view's rotation: a hand
        // at turn 0.5 in a view turned back by 0.25 shows at three o'clock.
        p.rotate(360.0 * *turn);
        draw(hands[i]);
        p.restore();
    }
    p.restore();
    p.setOpacity(1);
    // Comes after the restore and last of all, so the names do not turn and the hands pass beneath
    // them.
    if (!labelsImage_.isNull()) p.drawImage(labelsOrigin_, labelsImage_);
}

// The image spans just the frames of the names, not the whole view. With no names it stays null,
// which paintFrame checks before drawing.
void OrbitCanvas::bakeLabels(double scale) {
    labelsImage_ = QImage();
    if (labels.empty()) return;
    const ThemeColors& colors = ThemeColors::current();
    QRectF bounds;
    for (const Label& l : labels) bounds |= l.frame;
    // On whole device pixels, so the image is copied without resampling.
    const QRect pixels = QRectF(bounds.topLeft() * scale, bounds.size() * scale).adjusted(-1, -1, 1, 1).toAlignedRect();
    labelsOrigin_ = QPointF(pixels.topLeft()) / scale;
    labelsImage_ = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    labelsImage_.setDevicePixelRatio(scale);
    labelsImage_.fill(Qt::transparent);
    QPainter p(&labelsImage_);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-labelsOrigin_);
    for (const Label& l : labels) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(colors.graphite, 0.8));
        p.drawRoundedRect(l.frame, 2, 2);
        p.setPen(l.isC ? colors.silver : colors.muted);
        p.setFont(l.font);
        const QSizeF size = l.staticText.size();
        p.drawStaticText(QPointF(l.frame.center().x() - size.width() / 2, l.frame.center().y() - size.height() / 2),
                         l.staticText);
    }
}

void OrbitCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintFrame(p);
}

// A new size changes the radii and the step between spokes but not the rings or notes, so the
// session is not read again. The new hands point at twelve o'clock, so what the live display
// remembers having shown is reset with them.
void OrbitCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutGeometry();
    rebuildLayers();
    resetShown();
    update();
}

// The frame link runs only while the view is shown, so the disc is rebuilt here to match the
// session as it is now.
void OrbitCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    displayLink->start();
    rebuild();
}

void OrbitCanvas::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    displayLink->stop();
    // A scrolled velocity is written when the view goes, not lost.
    if (velocityPending()) commitVelocity();
}

} // namespace quorl::studio
