#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QWidget>

#include <functional>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "studio/model/project/ListMark.h"
#include "studio/model/notes/music/MelodyShape.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/seams/TimerService.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/controls/support/ClickCounter.h"
#include "studio/ui/controls/support/Modifiers.h"
#include "studio/ui/pianoroll/PianoRollGeometry.h"
#include "studio/ui/pianoroll/PianoRollGestures.h"

class QMenu;
class QPainter;
class QTimer;

namespace quorl::studio {

class EdgeScroller;
class PianoRollPainter;
class PlayheadView;
class Session;
struct NoteWrite;

// The overlay of sounding notes and keys: two lists of rectangles in canvas coordinates, drawn
// over the canvas's cached picture. A new list repaints only the rectangles that changed (grown
// by 4 points). Takes no mouse events.
class NoteGlowView final : public QWidget {
    Q_OBJECT
public:
    explicit NoteGlowView(QWidget* parent = nullptr);

    std::vector<QRectF> notes;
    std::vector<QRectF> keys;

    void show(std::vector<QRectF> notes, std::vector<QRectF> keys);
    // How many times a list changed.
    int changes() const { return changes_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int changes_ = 0;
};

// The notes of the MIDI clip open in the editor over a keyboard (left), a bar ruler (top) and a
// lane (bottom), edited with the mouse. The picture is rendered into a cache image at the
// device-pixel ratio only when marked dirty; the playhead and the glow are children moved or
// repainted every frame without touching the cache. Main thread only.
class PianoRollCanvas final : public QWidget {
    Q_OBJECT
public:
    using MoveAxis = pianoroll::MoveAxis;

    using ShapeNote = MelodyShape::Note;
    using ShapeKey = MelodyShape::Key;
    using ShapePoint = MelodyShape::Point;
    using MutePaint = pianoroll::MutePaintState;
    struct SlidePreview {
        std::string noteID;
        std::vector<PitchPoint> bend;
    };
    struct GestureScroll {
        double tick = 0.0;
        double pitch = 0.0;
    };

    struct CurveTarget {
        enum class Kind { controller, slide };
        Kind kind = Kind::controller;
        int controller = 0;     // controller
        std::string noteID;     // slide
        int segment = 0;
        friend bool operator==(const CurveTarget& a, const CurveTarget& b) {
            if (a.kind != b.kind || a.segment != b.segment) return false;
            return a.kind == Kind::controller ? a.controller == b.controller : a.noteID == b.noteID;
        }
    };

    struct Gestures {
        struct Key { int pitch = 0; };
        struct Marquee { QPointF origin; std::set<std::string> base; };
        struct Move { MidiNote anchor; QPointF origin; };
        struct Resize { MidiNote anchor; bool left = false; };
        struct Draw { std::string noteID; std::int64_t start = 0; };
        struct Velocity { double origin = 0.0; std::map<std::string, int> base; };
        struct ControllerPointDrag { int index = 0; };
        struct ControllerDraw { std::int64_t from = 0; std::vector<ControllerPoint> original; };
        struct LaneResize { double origin = 0.0; double base = 0.0; };
        struct SlidePoint { std::string noteID; int index = 0; };
        struct None {};
        struct Seek {};
        struct MutePainting {};
        struct Shape {};
    };
    using Gesture = std::variant<Gestures::Key, Gestures::Marquee, Gestures::Move, Gestures::Resize, Gestures::Draw,
                                 Gestures::Velocity, Gestures::ControllerPointDrag, Gestures::ControllerDraw,
                                 Gestures::LaneResize, Gestures::SlidePoint, Gestures::None, Gestures::Seek,
                                 Gestures::MutePainting, Gestures::Shape>;

    explicit PianoRollCanvas(Session& session, QWidget* parent = nullptr);
    ~PianoRollCanvas() override;

    // ---------------------------------------------------------------- fields, in order
    double laneHeight = 72.0;
    Session& session;
    std::vector<ShapePoint> shapeLine;
    std::vector<ShapeNote> shapeNotes;
    std::optional<ShapeKey> shapeKey;
    std::optional<MutePaint> mutePaint;
    std::optional<std::vector<ControllerPoint>> controllerPreview;
    Gesture gesture = Gestures::None{};
    std::int64_t moveTicks = 0;
    int moveSemitones = 0;
    bool moveLatched = false;
    double moveFine = 0.0;
    std::optional<MoveAxis> moveAxis;
    std::optional<std::string> pendingDeselect;
    std::int64_t resizeTicks = 0;
    bool duplicating = false;
    bool dragStarted = false;
    std::optional<QRectF> marqueeRect;
    std::map<std::string, int> velocityPreview;
    std::optional<int> lastAuditioned;
    NoteGlowView* glowView = nullptr;     // made on first use
    PlayheadView* playheadView = nullptr; // made on first use
    FrameLink* displayLink = nullptr;        // runs while shown
    bool hoverResize = false;
    std::optional<SlidePreview> slidePreview;
    Timer curveCommit; // the pending bow's commit, on the session's timer service
    bool hoverSlidePoint = false;
    std::map<std::int64_t, int> drawnValues;
    std::unique_ptr<EdgeScroller> edgeScroller; // made on first use
    GestureScroll gestureScroll;
    std::optional<CurveTarget> hoverCurve;
    bool hoverCurveCursor = false;
    bool hoverLaneEdge = false;
    std::optional<CurveTarget> curveLatch;
    bool swallowMomentum = false;

    // ---------------------------------------------------------------- geometry
    pianoroll::View view() const;
    QRectF gridRect() const { return view().gridRect(); }
    QRectF velocityRect() const { return view().velocityRect(); }
    pianoroll::PitchRange visiblePitches() const { return pianoroll::visiblePitches(view()); }
    std::optional<std::int64_t> snapStep() const;
    std::optional<pianoroll::NoteHit> note(QPointF at) const;
    std::vector<pianoroll::GridLine> gridTicks(const QRectF& in) const { return pianoroll::gridTicks(view(), in); }

    // ---------------------------------------------------------------- playhead and glow
    std::optional<double> playheadX() const;
    void movePlayhead();
    void lightSoundingNotes();
    void frameTick();

    // ---------------------------------------------------------------- drawing
    // Asks for a new picture: the cache is rendered again on the next paint.
    void markDirty();
    // Asks for a new picture after a change of the view alone (a scroll, a zoom): when the view
    // has only slid sideways by whole device pixels since the last render, that render moves the
    // grid's pixels and draws the uncovered columns and the parts outside the grid.
    void markMoved();
    bool dirty() const { return dirty_; }
    // How many times the cache was rendered, and how many of those moved its pixels.
    int cacheRenders() const { return cacheRenders_; }
    int cacheSlides() const { return cacheSlides_; }
    const QImage& cache() const { return cache_; }
    // Renders the picture now (when dirty) without waiting for a paint, at the widget's
    // device-pixel ratio or at `scale` when one is given.
    void renderCache(double scale = 0.0);
    // Every item drawn with its own antialiased painter calls and no caches: the reference the
    // cached drawing is measured against.
    void setLiteralDrawing(bool literal);
    // Draws the whole canvas into a painter over `dirty` (canvas coordinates).
    void draw(QPainter& painter, const QRectF& dirty);
    void drawRows(QPainter& painter);
    void drawClipWindow(QPainter& painter, const MidiClip& clip);
    void drawNotes(QPainter& painter, const MidiClip& clip);
    void paint(QPainter& painter, const MidiNote& note, const QRectF& rect, bool isSelected, bool ghost);
    void drawKeyboard(QPainter& painter);
    void drawRuler(QPainter& painter, const MidiClip& clip);

    // ---------------------------------------------------------------- gestures
    void drag(QPointF to, Modifiers flags);
    QPointF anchored(QPointF point) const;
    void seek(QPointF to);
    void paintMute(QPointF at);
    // Ends the held key audition, if any.
    void silenceKey();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class PianoRollPainter;
    void mouseDown(QMouseEvent* event);
    void mouseDragged(QMouseEvent* event);
    void mouseUp();
    void flagsChanged(Modifiers flags);
    void gridPress(const MidiClip& clip, QPointF point, int clicks, Modifiers flags);
    void newNote(const MidiClip& clip, QPointF point);
    void moveCommit(const MidiClip& clip);
    // One labelled history step of note upserts and removals straight to the engine.
    bool writeNotes(const MidiClip& clip, const std::vector<NoteWrite>& upserts, const std::vector<std::string>& removals,
                    const std::string& label);
    void resetGesture();
    EdgeScroller& scroller();
    NoteGlowView& glow();
    PlayheadView& playhead();
    void audition(int pitch, int velocity, bool on);
    // The edited clip's notes as the state holds them (empty without a clip).
    const NoteItems& notes() const;

    std::unique_ptr<PianoRollPainter> painter_;
    const MidiClip* drawnClip_ = nullptr; // while a picture is drawn
    QColor drawnTrackColor_;
    QImage cache_;
    bool dirty_ = true;
    // Something other than the view changed since the last render.
    bool contentChanged_ = true;
    std::optional<pianoroll::View> drawnView_; // the view of the last render
    // While a render draws only the columns a slide uncovered: their device columns in the cache.
    std::optional<std::pair<int, int>> partialColumns_;
    // Moves the grid's pixels by the view's slide since the last render and gives the region
    // still to draw, or none when the whole picture must be drawn again.
    std::optional<QRegion> slideCache(const pianoroll::View& now, double scale);
    int cacheRenders_ = 0;
    int cacheSlides_ = 0;
    ClickCounter clicks_;
    std::optional<std::string> heldKeyTrack_;

    // ---------------------------------------------------------------- lanes, slides, navigation and bowing
public:
    // The lanes under the notes: velocities, or one controller's curve.
    static int controllerValue(double y, int controller, const QRectF& in);
    void drawVelocityLane(QPainter& painter, const MidiClip& clip);
    void drawControllerLane(QPainter& painter, const MidiClip& clip, int controller);
    void drawLaneLabel(QPainter& painter);
    // The lane chooser's menu, built on every press in the label column.
    std::unique_ptr<QMenu> laneMenu();
    void beginVelocityEdit(QPointF at, const MidiClip& clip);
    void beginControllerEdit(QPointF at, int controller, const MidiClip& clip, int clicks, Modifiers flags);
    void drawController(QPointF to, int controller, const MidiClip& clip, std::int64_t from,
                        const std::vector<ControllerPoint>& original, bool bypass);
    std::optional<int> controllerSegment(QPointF at, const MidiClip& clip, int controller) const;
    // The widget that gives the drawn lane label its accessible pop-up menu.
    QWidget* laneChooser() const { return laneChooser_; }

    // Note slides: the bend points drawn over each note.
    struct SlideHit {
        MidiNote note;
        int index = 0;
    };
    double slideX(const MidiNote& note, std::int64_t tick, const MidiClip& clip) const;
    double slideY(const MidiNote& note, double semitones) const;
    std::optional<SlideHit> slidePointHit(QPointF at, const MidiClip& clip) const;
    std::optional<SlideHit> slideSegmentHit(QPointF at, const MidiClip& clip) const;
    void drawSlides(QPainter& painter, const MidiClip& clip);
    bool commitSlide(const MidiNote& note, std::vector<PitchPoint> points, const std::string& label);

    // Scrolling, zooming, hover, cursor and the note menu.
    void scrollWheel(QWheelEvent* event);
    void magnify(double magnification, QPointF at);
    void mouseMoved(QPointF at);
    void mouseExited();
    void cursorUpdate() { updateCursor(); }
    void updateCursor();
    std::unique_ptr<QMenu> menu(QPointF at);
    // Shows a menu built for an event; tests replace it to inspect the menu without running it.
    std::function<void(QMenu& menu, QPoint globalPosition)> showMenu;

    // Bending a controller or slide segment with the wheel; the bend is written 0.4 s after the
    // last change, from a copy of its own, so no later mouse gesture can lose or corrupt it.
    std::optional<CurveTarget> curveTarget(QPointF at) const;
    void bowCurve(const CurveTarget& target, double amount);
    bool bowPending() const { return pendingBow_.has_value(); }
    // Writes a pending bow now, as its timer would.
    void commitPendingBow();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct PendingBow {
        CurveTarget target;
        std::vector<ControllerPoint> points; // controller: the bowed lane
        std::vector<PitchPoint> bend;        // slide: the bowed points
        std::vector<PitchPoint> storedBend;  // slide: the note's points at the last bow
    };
    // Whether a scroll event bowed a segment (and so is consumed).
    bool bowScroll(QWheelEvent* event, QPointF at, double dx, double dy, bool precise, Modifiers flags);
    void laneDrag(QPointF to, Modifiers flags, const MidiClip& clip);
    void laneRelease(const MidiClip& clip);
    void slidePress(const SlideHit& hit, const MidiClip& clip, int clicks);
    void slideToolPress(QPointF at, const MidiClip& clip, Modifiers flags);
    void slideDrag(QPointF to, Modifiers flags, const MidiClip& clip);
    void slideRelease();
    const std::vector<PitchPoint>& effectiveBend(const MidiNote& note) const;
    std::optional<MidiNote> noteByID(const std::string& id) const;
    void presentMenu(QMenu& menu, QPoint globalPosition);
    void updateLaneChooser();

    std::optional<PendingBow> pendingBow_;
    bool momentum_ = false;          // the wheel's events are in their momentum phase
    bool slideHadPoints_ = false;    // the dragged slide's note had points at the press
    int cursorShape_ = -1;           // the cursor last set (a Qt shape, or the mute cursor)
    QWidget* laneChooser_ = nullptr;
    std::string laneChooserKey_;
    // ---------------------------------------------------------------- melody shape
public:
    // The press, each drag and the release of the shape tool in the grid (view points).
    void beginShape(QPointF at);
    void extendShape(QPointF to);
    // Writes the previewed notes that fall inside the clip's window as one "Draw Melody" step
    // and selects them; the line and its notes are emptied either way.
    void commitShape(const MidiClip& clip);
    // A view point as a line point: an unrounded tick (never below 0) and a continuous pitch
    // whose whole values lie on the centre lines of the rows.
    MelodyShape::Point shapePoint(QPointF at) const;
    // The key of the project's unmuted notes outside drum-kit tracks, each clip read until it
    // has passed the limit of gathered notes.
    MelodyShape::Key songKey() const;
    // Recomputes the notes from the whole line and sounds the last one when it changed.
    void reshape();
    // The preview: notes, line and the scale's name, inside the grid's clip.
    void drawShape(QPainter& painter);
    // The preview's label for the scale option and the key taken at the press; empty without one.
    std::string shapeLabel() const;
    // ---------------------------------------------------------------- drawing order
private:
    // The edited clip's notes by start, rebuilt only when the list changes, so a frame finds the
    // notes on screen by search instead of walking the whole clip.
    struct NoteOrder {
        ListMark<MidiNote> mark;
        std::vector<std::uint32_t> byStart;
        std::int64_t longest = 0;
    };
    // Draws the rows, the clip window and the grid lines from one composed strip per kind of
    // row; false where that cannot match drawing them (the caller then draws them itself).
    bool drawBackdrop(QPainter& painter, const MidiClip& clip, const QColor (&lineColors)[3]);
    const NoteOrder& noteOrder() const;
    // The list positions, ascending (the drawing order), of the notes starting at source ticks
    // `from`–`to`.
    std::vector<std::size_t> notesStartingIn(std::int64_t from, std::int64_t to) const;
    // The greatest length among the notes (0 without notes).
    std::int64_t longestNote() const;
    mutable NoteOrder noteOrder_;
};

} // namespace quorl::studio
