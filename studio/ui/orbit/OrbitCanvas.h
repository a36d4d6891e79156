#pragma once

#include <QBrush>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QStaticText>
#include <QWidget>

class QMenu;

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "studio/model/notes/music/Orbits.h"
#include "studio/ui/support/EditorViews.h"

namespace quorl::studio {

class FrameLink;
class Session;

// Where the parts of the disc lie for one canvas size: the disc's radius and centre in view
// points, the band of lanes and the radii of the other rings' orbits.
struct OrbitGeometry {
    double radius = 0, bandOuter = 0, bandInner = 0, laneWidth = 0, combinedRadius = 0;
    QPointF center;
    std::vector<double> orbitRadii;

    // The middle radius of lane j.
    double laneMiddle(int j) const { return bandInner + (j + 0.5) * laneWidth; }
    // The lane at a distance from the centre, or none off the band.
    std::optional<int> lane(double distance, int lanes) const;
};

// The whole disc inside the view, and the top of a big disc that shows only its upper part.
OrbitGeometry wholeOrbitGeometry(double width, double height, int lanes, int others);
OrbitGeometry halfOrbitGeometry(double width, double height, int lanes, int others);

// A point of turn t at radius r in disc coordinates (origin at the centre, y downwards): turn 0
// is at twelve o'clock and turns run clockwise.
inline QPointF orbitPoint(double turn, double radius) {
    constexpr double twoPi = 6.283185307179586;
    return {radius * std::sin(twoPi * turn), -radius * std::cos(twoPi * turn)};
}

// The pointer over the disc: its screen angle in turns from twelve o'clock, clockwise, with
// view y running downwards.
double pointerAngle(QPointF point, QPointF center);
// Half a lane width, but at least 7 points along the circle through the point, in turns.
double turnTolerance(double laneWidth, double radius);
// The shorter way round between two turns.
double circularDistance(double u, double v);

// One mark of the canvas's small retained picture: a path with its pen and fill, painted in order.
struct ShapeNode {
    QPainterPath path;
    // The same marks one by one: a node of many small marks is drawn piece by piece, which the
    // raster painter does far faster than one huge path (the group is laid down as one piece
    // all the same, so overlaps never darken).
    std::vector<QPainterPath> pieces;
    void add(QPainterPath piece) {
        path.addPath(piece);
        pieces.push_back(std::move(piece));
    }
    // Filled round dots (centre, radius), also in `path`: a bake blits one drawn dot per size
    // instead of rasterising each.
    std::vector<std::pair<QPointF, double>> dots;
    void addDot(QPointF at, double radius) {
        path.addEllipse(at, radius, radius);
        dots.emplace_back(at, radius);
    }
    QPen pen = QPen(Qt::NoPen);
    QBrush brush = QBrush(Qt::NoBrush);
    double opacity = 1;
    bool hidden = false;
};

// The open MIDI clip as a turning disc: a ring per pitch near the rim with the notes as dots and
// tails, spokes on the grid, the combined ring with its strikes, up to six other tracks' clips
// circling inside and a hand per ring. The static marks are baked into three images at the
// device-pixel ratio: the rotation-invariant rings, the disc-space spokes, strikes and orbits,
// and the notes (baked again only by `buildNotes`). Each frame blits them turned and draws the
// hands, the glow, the unison flashes and the labels live, so a frame bakes nothing. Main thread
// only.
class OrbitCanvas : public QWidget {
    Q_OBJECT
public:
    explicit OrbitCanvas(Session& session, QWidget* parent = nullptr);
    ~OrbitCanvas() override;

    Session& session;

    struct ShownNote {
        MidiNote note;
        std::int64_t start = 0;
        int pitch = 0;
        bool changing = false;
    };
    struct PaintedHit {
        int pitch = 0;
        std::int64_t start = 0;
        friend auto operator<=>(const PaintedHit&, const PaintedHit&) = default;
    };
    // The gesture in progress.
    struct NoGesture {};
    struct PaintGesture {
        bool adding = true; // false: erasing
    };
    struct MoveGesture {
        std::string id;
        double downTurn = 0;
        bool moved = false;
    };
    struct RingGesture {
        int pitch = 0;
        double downTurn = 0;
        bool spinning = false;
        bool all = false;
    };
    struct PanGesture {
        double lastTurn = 0;
    };
    struct TailGesture {
        int pitch = 0;
        std::int64_t start = 0;
    };
    struct StretchGesture {
        std::string id;
    };
    using Gesture = std::variant<NoGesture, PaintGesture, MoveGesture, RingGesture, PanGesture, TailGesture, StretchGesture>;
    // How many times each image was baked, so tests and benchmarks can tell a frame baked none.
    struct Bakes {
        int rings = 0, disc = 0, notes = 0;
        int total() const { return rings + disc + notes; }
    };

    // ---------------------------------------------------------------- built from the session
    std::optional<Orbits::Ring> focus;
    std::vector<Orbits::Ring> others; // at most six
    std::vector<Orbits::Strike> strikes;
    std::vector<int> lanes;      // ascending; lane 0 is the innermost
    std::vector<int> extraLanes; // shown without notes: defaults and lanes the user adds
    std::set<int> liveLanes;     // held open by keys played live
    std::optional<std::string> laneClipID;
    std::vector<std::vector<MidiClip>> otherClips;
    OrbitGeometry geometry;
    double viewTurn = 0; // how far the disc is turned back, in turns

    // ---------------------------------------------------------------- gesture previews
    std::map<std::string, std::pair<std::int64_t, int>> preview; // id → (start, pitch)
    std::vector<PaintedHit> painted;
    std::set<std::string> erased;
    std::map<std::string, int> velocityPreview;
    std::map<std::string, std::int64_t> lengthPreview; // "" holds the length of a tail being drawn
    double tailFraction = 0;
    std::optional<std::string> scrollingVelocityOf;
    Gesture gesture;
    QPointF downPoint;

    // ---------------------------------------------------------------- what the live display shows
    std::vector<std::optional<double>> shownTurns;
    double shownView = std::nan("");
    std::set<std::string> shownSounding;
    std::set<std::size_t> shownUnison;
    int shownStep = -1;
    std::set<int> shownLive;
    QString stepText;

    // ---------------------------------------------------------------- the retained picture
    std::vector<ShapeNode> ringNodes;  // lanes, edges, combined ring
    std::vector<ShapeNode> discNodes;  // spokes, strikes, other rings' circles and dots
    std::vector<ShapeNode> noteNodes;  // five arc groups, five dot groups, moving rings
    std::vector<ShapeNode> hands;      // 0: the focus; i ≥ 1: other ring i − 1
    ShapeNode glow, unison;
    struct Label {
        QString text;
        QRectF frame;
        bool isC = false;
        double fontSize = 0;
        QStaticText staticText; // laid out once, drawn every frame
        QFont font;
    };
    std::vector<Label> labels;
    Bakes bakes;
    int rebuilds = 0;
    FrameLink* displayLink = nullptr; // runs while shown

    // ---------------------------------------------------------------- building
    void rebuild();
    void rebuildLayers();
    void layoutGeometry();
    std::optional<int> lane(double distance) const { return geometry.lane(distance, int(lanes.size())); }
    std::optional<std::int64_t> step() const;
    std::vector<Orbits::Ring> otherRings(std::int64_t around, const MidiClip& focusClip, const ProjectState& state);
    std::vector<MidiClip> orbitClips(std::int64_t at, std::int64_t focusStart) const;
    std::vector<int> defaultLanes(const MidiClip& clip) const;
    void buildLabels();

    // ---------------------------------------------------------------- notes and live display
    std::vector<ShownNote> shownNotes() const;
    void buildNotes();
    void frameTick();
    void refreshLive();
    bool othersStillPlaying(std::int64_t at) const;
    void lightSounding(const Orbits::Ring& focusRing, double at);
    void lightUnison(std::optional<double> turn);
    void followLiveKeys(const Orbits::Ring& focusRing);
    void resetShown();

    // ---------------------------------------------------------------- gestures and ring edits
    std::optional<MidiNote> hit(QPointF at) const;
    std::optional<MidiNote> tailTip(QPointF at) const;
    const Orbits::Ring* orbit(QPointF at) const;
    void paint(QPointF at, bool free);
    std::int64_t tailLength(std::int64_t from, double at, bool free);
    void turnDisc(double by);
    void commitVelocity();
    bool velocityPending() const { return velocityTimer_ != 0; }
    void updateCursor(QPointF at);
    // One history step on the open clip's source; nothing when no clip is open, or when the open
    // clip's source is not `expectedSource` (the clip changed since the gesture began).
    bool writeNotes(const std::string& label, const std::vector<NoteWrite>& upserts, const std::vector<std::string>& removals,
                    const std::optional<std::string>& expectedSource = std::nullopt);
    // The ring menu at a point: built apart from showing it, so tests trigger its actions.
    QMenu* buildRingMenu(QPointF at);
    void fill(int pitch, int hits);
    void shiftRing(int pitch, int by);
    void spin(int pitch, int steps);
    void clear(int pitch);
    void addLane(int pitch);

    // A rebuild asked for by the wrapper, run once from the event loop, or at once before a
    // press or a frame reads the rings.
    void scheduleRebuild();
    void flushRebuild();
    bool rebuildPending() const { return rebuildPending_; }

    // Where a point of the disc (turn, radius) shows in the view, with the disc turned as now.
    QPointF viewPoint(double turn, double radius) const;
    // Paints one frame: the background and text, the three images turned and the live marks.
    void paintFrame(QPainter& painter);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void bake(QImage& image, const std::vector<ShapeNode>& nodes, QSize size, QPointF origin, double scale,
              bool groupsAtHalf, const QColor& background, const QImage* under = nullptr);
    void bakeAll(double scale);
    QColor trackColor(const std::string& trackID) const;
    void paintText(QPainter& painter) const;
    QStaticText stepStatic_;
    QString stepStaticText_;

    QImage ringsImage_, discImage_;
    QImage turnedImage_; // the notes baked over a copy of the disc: what a frame turns
    // Drawn dots by colour, device radius in eighths of a pixel and scale.
    std::map<std::tuple<QRgb, int, double>, QImage> dotSprites_;
    void drawDots(QPainter& painter, const ShapeNode& node, double scale);
    QImage labelsImage_; // the lane names over their frames
    QPointF labelsOrigin_;
    void bakeLabels(double scale);
    double bakedScale_ = 0;
    bool ringsDirty_ = true, discDirty_ = true, notesDirty_ = true;
    void rebuildOnce();
    void drag(QPointF at, Qt::KeyboardModifiers modifiers);
    void release(Qt::KeyboardModifiers modifiers);
    void resetGesture();
    double turnAt(QPointF at) const;
    std::optional<std::string> openSource() const;
    std::int64_t spokeStep() const;

    std::optional<std::string> pressSource_; // the open clip's source at the press
    std::optional<std::string> velocitySource_;
    std::uint64_t velocityTimer_ = 0;
    Qt::CursorShape cursorShape_ = Qt::ArrowCursor;
    bool cursorSet_ = false;
    bool rebuilding_ = false;
    bool rebuildAgain_ = false;
    bool rebuildPending_ = false;
    double discSide_ = 0; // the side of the disc-space images, in points
};

} // namespace quorl::studio
