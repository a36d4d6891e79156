#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QStaticText>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "studio/model/values/AutomationParameter.h"
#include "studio/model/values/Grid.h"
#include "studio/model/project/ListMark.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/project/Selection.h"
#include "studio/model/project/Viewports.h"
#include "studio/model/project/Waveform.h"
#include "studio/model/document/SessionTypes.h"
#include "studio/model/seams/TimerService.h"
#include "studio/ui/arrangement/ArrangementLayout.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/arrangement/TileHostView.h"
#include "studio/ui/arrangement/WheelInput.h"

class QAction;
class QCursor;
class QDrag;
class QMenu;
class QMimeData;
class QMouseEvent;
class QPainter;
class QPainterPath;
class QTimer;

namespace quorl::studio {

class EdgeScroller;
class MarqueeView;
class PlayheadView;
class Session;
struct RepeatPattern;

// What the canvas last drew: the wrapper compares it with the session on every update to ask
// for the smallest redraw. The state's lists are shared between copies, so comparing two
// records of an unchanged project stops at the list pointers.
struct ArrangementDrawn {
    ProjectState content;
    Selection selection;
    std::optional<FrameRange> loopRange;
    bool loopEnabled = false;
    GridDivision grid = GridDivision::smart;
    std::map<std::string, AutomationParameter> visibleAutomation;
    std::set<std::string> visibleTakes;
    double zoom = 0.0;
    double trackHeight = 0.0;
    std::map<std::string, double, std::less<>> trackHeights;
    bool resizingTrack = false;
    std::map<std::string, std::string> trackColors;
    std::set<std::string> renderingClipIDs;
    std::map<std::string, double> automationValues; // by lane owner
    friend bool operator==(const ArrangementDrawn&, const ArrangementDrawn&) = default;
};

// The arrangement in the centre of the studio window: a 44-point ruler along the top, the
// track lanes below it, the playhead and the marquee above both. It is only as large as the
// visible area and scrolls and zooms through the session's viewport. It paints from a cache
// of 256-point tiles (the ruler from its own strip), or directly while a gesture, preview,
// drop or recording reshapes content live, or when QUORL_NO_TILES is set. Every redraw goes
// through setNeedsDisplay(), viewportMoved() or a partial invalidation of the tiles.
// Main thread only.
class ArrangementCanvas final : public QWidget {
    Q_OBJECT
public:
    static constexpr double rulerHeight = 44.0;
    static constexpr double snapshotReach = 260.0; // points a resize snapshot reaches below the view

    struct MutePaint {
        std::set<std::string> ids;
        bool muted = false;
        friend bool operator==(const MutePaint&, const MutePaint&) = default;
    };
    struct SplitHover {
        std::string clipID;
        std::int64_t sample = 0;
        friend bool operator==(const SplitHover&, const SplitHover&) = default;
    };
    struct CompPreview {
        std::string trackID;
        int lane = 0;
        FrameRange range;
        friend bool operator==(const CompPreview&, const CompPreview&) = default;
    };
    struct MarqueeRedrawn {
        std::uint64_t revision = 0;
        std::set<std::string> clipIDs;
        friend bool operator==(const MarqueeRedrawn&, const MarqueeRedrawn&) = default;
    };
    struct TrimPreview {
        std::string id;
        std::int64_t start = 0;
        std::int64_t length = 0;
        friend bool operator==(const TrimPreview&, const TrimPreview&) = default;
    };
    struct DropTarget {
        std::optional<int> trackIndex;
        std::int64_t sample = 0;
        std::string label;
        friend bool operator==(const DropTarget&, const DropTarget&) = default;
    };
    struct DrawnScroll {
        double origin = 0.0;
        double y = 0.0;
        double zoom = 0.0;
        friend bool operator==(const DrawnScroll&, const DrawnScroll&) = default;
    };
    struct RulerDrawn {
        double origin = 0.0;
        double zoom = 0.0;
        friend bool operator==(const RulerDrawn&, const RulerDrawn&) = default;
    };
    struct AutomationPreview {
        std::string trackID;
        std::vector<AutomationPoint> points;
        AutomationParameter parameter; // the lane the points belong to
        friend bool operator==(const AutomationPreview&, const AutomationPreview&) = default;
    };
    struct CurveRef {
        std::string owner;
        AutomationParameter parameter;
        int index = 0;
        friend bool operator==(const CurveRef&, const CurveRef&) = default;
    };

    // The pointer gesture in progress.
    struct Gestures {
        struct LoopCreate { std::int64_t anchor = 0; };
        struct LoopMove { FrameRange original; std::int64_t grab = 0; };
        struct LoopEdge { FrameRange original; bool left = false; };
        struct Marquee { double originSample = 0.0; double originY = 0.0; std::set<std::string> base; };
        struct Move { Clip grabbed; std::int64_t grabOffset = 0; int originIndex = 0; QPointF grab; };
        struct Trim { Clip clip; bool left = false; };
        struct RepeatClip { std::shared_ptr<const RepeatPattern> pattern; };
        struct Automation { std::string trackID; AutomationParameter parameter; int index = 0; };
        struct Comp { std::string trackID; int lane = 0; std::int64_t anchor = 0; QPointF origin; };
        struct None {};
        struct Seek {};
        struct MutePaint {};
    };
    using Gesture = std::variant<Gestures::LoopCreate, Gestures::LoopMove, Gestures::LoopEdge, Gestures::Marquee,
                                 Gestures::Move, Gestures::Trim, Gestures::RepeatClip, Gestures::Automation,
                                 Gestures::Comp, Gestures::None, Gestures::Seek, Gestures::MutePaint>;

    enum class HoverCursor { arrow, resize, loopBody, loopStrip, automation, curve, repeatHandle, split, mute };

    // What the canvas asks of its tile host, strip and own surface; told to `tileCalls` as it
    // happens, so a diagnostic can follow the redraw traffic.
    struct TileCall {
        enum class Kind { hostDisplay, rulerDisplay, canvasDisplay, generation, clear, invalidateRect, invalidateRange,
                          invalidateBelow, snapshot };
        Kind kind;
        QRectF rect;        // invalidateRect, snapshot
        double from = 0.0;  // invalidateRange, invalidateBelow
        double to = 0.0;    // invalidateRange
        friend bool operator==(const TileCall&, const TileCall&) = default;
    };

    // The number of canvases alive.
    static inline int liveCount = 0;

    explicit ArrangementCanvas(Session& session, QWidget* parent = nullptr);
    ~ArrangementCanvas() override;

    // ---------------------------------------------------------------- fields, in order
    Session& session;
    std::optional<MutePaint> mutePaint;
    std::optional<SplitHover> splitHover;
    std::optional<CompPreview> compPreview;
    Gesture gesture = Gestures::None{};
    std::int64_t dragDelta = 0;
    std::int64_t dragEarliest = 0;
    bool dragLatched = false;
    int dragTrackDelta = 0;
    bool dragDuplicate = false;
    bool dragLinked = false;
    std::optional<std::int64_t> repeatEnd;
    bool repeatLinked = true;
    bool dragStarted = false;
    std::optional<QRectF> marqueeRect;
    MarqueeView* marqueeView;
    std::optional<MarqueeRedrawn> marqueeRedrawn;
    std::optional<TrimPreview> trimPreview;
    std::optional<DropTarget> dropTarget;
    PlayheadView* playheadView;
    TileHostView* tileHost;
    DrawnStripView* rulerStrip;
    ArrangementViewport* tileViewport = nullptr;
    std::optional<QRectF> tileBounds;
    std::optional<DrawnScroll> drawnScroll;
    std::optional<RulerDrawn> rulerDrawn;
    FrameLink* displayLink = nullptr; // the display tick, made when first shown
    QPointer<QObject> scrollMonitor;
    std::optional<ArrangementLayout::ClipHit::Zone> hoverZone;
    std::int64_t lastRecordedPosition = -1;
    std::optional<AutomationPreview> automationPreview;
    QPointer<QObject> occlusionObserver;
    std::int64_t shownGeneration = -1;
    std::optional<QPointer<QObject>> keyObserver; // once set it stays set
    bool forceDirect = false;
    // The ground, lanes and grid worked out from one painted column and filled row by row; off,
    // each is filled on its own (the pictures are the same either way).
    bool lanesByRows = true;
    std::optional<ArrangementDrawn> lastDrawn;
    ProjectState laneState;
    ArrangementViewport tileScratch;
    std::optional<std::string> resizingTrackID;
    std::optional<double> lastResizeBelow;
    std::optional<double> resizeTop;
    std::set<std::string> linkedSources;
    std::optional<std::string> hoveredClipID;
    std::shared_ptr<EdgeScroller> edgeScroller;
    HoverCursor hoverCursor = HoverCursor::arrow;
    Timer curveCommit; // the commit of a bend, 0.4 s after its last step, on the session's timers
    std::optional<CurveRef> curveLatch;
    std::optional<CurveRef> hoverCurve;
    bool swallowMomentum = false;

    std::function<void(const TileCall&)> tileCalls;
    // Told the shape of every cursor the canvas sets (the offscreen platform has no cursor to read).
    std::function<void(const QCursor&)> cursorCalls;

    // The waveform of a source; by default the session's cache over its engine.
    std::function<std::shared_ptr<WaveformPyramid>(const std::string& sourceID)> pyramidFor;

    // ---------------------------------------------------------------- redraw entry points
    // The single full redraw request: the drawing mode is decided anew, then either every tile
    // goes stale or the canvas itself is marked.
    void setNeedsDisplay();
    // After the viewport's origin, vertical scroll or zoom changed.
    void viewportMoved();
    // A new document: one redraw on the next turn of the event loop; the same one again, none.
    void documentOpened(std::int64_t generation);
    void applyDrawingMode();
    bool wantsTiles() const;
    bool tilesShown() const;

    // ---------------------------------------------------------------- render pass
    // One region of content coordinates at a backing scale, without the ruler: a premultiplied
    // ARGB image at that device-pixel ratio, or a null image when none can be made.
    QImage render(const QRectF& contentRect, double scale);
    void drawLanes(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty);
    // The painters of later canvas features; empty here.
    void drawGrid(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty);
    // The ground, the lanes and the grid of an area at once, as drawGround, drawLanes and
    // drawGrid draw them; false, having drawn nothing, when only they can.
    bool drawLanesWithGrid(QPainter& painter, const ArrangementLayout& layout, const QRectF& area);
    void drawLoopShade(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty);
    void drawClips(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty);
    void drawTakes(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty);
    void drawAutomation(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty);
    void drawRecordingTake(QPainter& painter, const ArrangementLayout& layout);
    void drawDropTarget(QPainter& painter, const ArrangementLayout& layout);
    void drawRuler(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty);
    void drawEmptyHint(QPainter& painter);
    void movePlayhead();
    std::vector<TileHostView::Label> tileLabels();
    // The display tick, once per frame while shown.
    void frameTick();
    // A seek while stopped, followed as playback is: see the definition.
    void playheadJumped();

    // Repaints the area of one clip (with 3 points around it) in the tiles.
    void invalidateClip(const std::optional<std::string>& clipID);
    // Partial repaints after the drawn record changed; false: the caller repaints fully.
    bool redrawChangedLanes(const ArrangementDrawn& previous, const ArrangementDrawn& next);
    bool redrawBelowResizedTrack(const ArrangementDrawn& previous, const ArrangementDrawn& next);
    void endTrackResize();

    // ---------------------------------------------------------------- clips and their contents
    // Clip names (semibold) and automation hints (medium), both 10.5 points.
    static const QFont& nameFont();
    static const QFont& hintFont();
    void drawClip(QPainter& painter, const Clip& clip, const QRectF& rect, const QColor& color, bool selected,
                  bool muted, double opacity);
    std::string clipName(const Clip& clip) const;
    void drawWaveform(QPainter& painter, const AudioClip& clip, const QRectF& rect, const QColor& color);
    void drawMiniNotes(QPainter& painter, const MidiClip& clip, const QRectF& rect, const QColor& color);
    void drawTakeNotes(QPainter& painter, const std::vector<RecordedNote>& notes, const QRectF& box);

    // ---------------------------------------------------------------- automation
    struct AutomationRow {
        std::string owner;
        QRectF rect;
        AutomationParameter parameter;
    };
    std::vector<AutomationRow> automationRows(const ArrangementLayout& layout) const;
    std::string automationHint(const std::string& owner, const AutomationParameter& parameter) const;
    // A press in an automation row: hits a point (a double-click deletes it at once) or adds one.
    void beginAutomationGesture(QPointF point, const std::string& owner, const QRectF& rect, int clickCount,
                                bool controlHeld);

    // ---------------------------------------------------------------- tempo flags
    struct TempoFlag {
        TempoChange change;
        QRectF rect;
    };
    // The tempo as a whole number when whole, else with one decimal.
    static std::string tempoText(double tempo);
    // The font and colour of a flag's text: 9 points, semibold, silver.
    struct TextAttributes {
        QFont font;
        QColor color;
    };
    static TextAttributes tempoFlagAttributes();
    std::vector<TempoFlag> tempoFlags() const;
    void drawTempoFlags(QPainter& painter);
    // The menu of one change; the caller owns it.
    QMenu* tempoMenu(const TempoChange& change, QWidget* parent = nullptr);
    QAction* addTempoChangeItem(QMenu& menu, double x, bool ramp);

    // ---------------------------------------------------------------- snapping
    std::int64_t snappedSample(std::int64_t sample, bool bypass) const;
    std::int64_t snappedDelta(std::int64_t proposed, std::int64_t original, bool bypass);
    std::optional<std::int64_t> repeatTarget(const RepeatPattern& pattern, std::int64_t sample, bool bypass) const;

    // ---------------------------------------------------------------- self-checks
    // The canvas with its children at 2×; the tile labels only when asked.
    QImage snapshot(bool labels = false);
    // The share of pixels whose red, green or blue differ by more than 40; 1 for a missing
    // image or one of another size.
    static double difference(const QImage& a, const QImage& b);
    std::vector<std::string> consistencyProblems(bool comparePixels);
    std::map<std::string, bool> tilesSelfCheck();

    // ---------------------------------------------------------------- queries
    // Take lanes of the tracks that show theirs and have any.
    ShownTakeLanes shownTakeLanes() const;
    // MIDI sources that two or more placed MIDI clips share.
    std::set<std::string> linkedSourceIDs() const;
    // The value last drawn for a lane owner, else the parameter's default.
    double currentValue(const std::string& owner, const AutomationParameter& parameter) const;
    // The viewport and bounds the painters read: a tile's while one renders.
    const ArrangementViewport& paintViewport() const;
    QRectF paintBounds() const;

    // ---------------------------------------------------------------- pointer gestures
    // The canvas speaks of the keys by their roles; this is the one place they meet Qt's:
    // command is Ctrl, option is Alt, control (the snap bypass) is Meta, shift is Shift.
    struct Keys {
        bool shift = false;
        bool command = false;
        bool option = false;
        bool control = false;
        static Keys of(Qt::KeyboardModifiers modifiers) noexcept;
    };
    // The sample under a canvas x, halves away from zero.
    std::int64_t sampleAt(double x) const;
    // A left-button press (click count 2 for a double-click) chooses the gesture.
    void press(QPointF point, int clickCount, Qt::KeyboardModifiers modifiers);
    void beginRulerGesture(QPointF at, int clickCount, Qt::KeyboardModifiers modifiers);
    void paintMute(QPointF at);
    // Where a split at x would cut the clip; none on or outside its edges.
    std::optional<std::int64_t> splitPoint(const Clip& clip, double x, bool bypass) const;
    void createClipByDoubleClick(const Track& track, double x);
    // One step of the gesture in progress; `event` is null when the edge scroller re-runs it.
    void drag(QPointF to, Qt::KeyboardModifiers modifiers, const QMouseEvent* event);
    // Commits the gesture in progress and clears the drag state.
    void release();
    void updateTrimPreview(const Clip& clip, bool left, std::int64_t sample, bool bypass);
    void commitTrim(const Clip& clip, std::int64_t start, std::int64_t length);
    // Ends the move and drags the part of the source the clip plays out of the canvas.
    void beginSourceDrag(const AudioClip& clip, QPointF at);
    // The drag that `beginSourceDrag` runs: payload, image and hot spot.
    QDrag* makeSourceDrag(const AudioClip& clip, QPointF at);
    // Runs a source drag; `QDrag::exec` unless a test replaces it.
    std::function<Qt::DropAction(QDrag&)> execDrag;
    // Made on first use; scrolls the viewport and re-runs the drag.
    EdgeScroller& scroller();
    // The symbol cursors, each drawn once from the studio's own icons.
    static const QCursor& symbolCursor(const std::string& name);
    static const QCursor& linkCursor();
    static const QCursor& repeatCursor();
    static const QCursor& splitCursor();
    static const QCursor& muteCursor();
    // Where a move's preview draws each selected clip at the current offsets.
    struct MovePreview {
        Clip clip;
        int track = 0;
        QRectF rect;
    };
    std::vector<MovePreview> movePreview(const ArrangementLayout& layout) const;
    // The cursor a drag step last asked for.
    enum class DragCursor { none, closedHand, dragCopy, link, repeat };
    DragCursor dragCursor = DragCursor::none;

    // ---------------------------------------------------------------- hover, wheel and pinch
    // The automation segment under a point: its lane's owner and parameter, and the index of
    // its first point.
    std::optional<CurveRef> automationSegment(QPointF at) const;
    // Repaints the automation lane of one owner; none does nothing.
    void invalidateAutomation(const std::optional<std::string>& owner);
    static const QCursor& cursorFor(HoverCursor cursor);
    // Sets the cursor of `hoverCursor` unless it is already set.
    void updateCursor();
    // A pointer move without a button: the cursor and the split, curve and clip marks.
    void hover(QPointF at, Qt::KeyboardModifiers modifiers);
    // The pointer left: the marks go, the arrow comes back.
    void hoverExit();
    // One wheel or touchpad event at a canvas point: bends a curve, zooms or scrolls.
    void scroll(QPointF at, const WheelInput& input, const WheelPhases& phases, Qt::KeyboardModifiers modifiers);
    // A pinch; `magnification` 0 leaves the zoom as it is.
    void magnify(double magnification, QPointF at);
    // Writes a bend that waits for its commit at once; nothing when none waits.
    void commitPendingBend();
    // How far the lanes scroll: until 120 points show below the last lane.
    double largestScrollY() const;

    // ---------------------------------------------------------------- drops
    // Where a drag at a canvas point would land, set in `dropTarget` with a redraw; none when
    // refused. A source payload counts only in a drag that started in this application.
    Qt::DropAction updateDrop(const QMimeData& data, QPointF at, bool fromThisApplication);
    // The dragged local files with an audio extension, in order.
    static std::vector<std::string> droppedURLs(const QMimeData& data);
    // Hands the drop to the session and clears the target; whether anything was done.
    bool performDrop(const QMimeData& data, bool fromThisApplication);

    // ---------------------------------------------------------------- context menus
    // The menu for a secondary click at a canvas point, built from what lies there now; none
    // where nothing offers one. Each item runs one session command or changes one view setting.
    std::unique_ptr<QMenu> menuFor(QPointF at);
    // The menu of an automation lane; none when the owner shows no parameter.
    std::unique_ptr<QMenu> automationMenu(QPointF at, const std::string& owner, const QRectF& rect);
    std::unique_ptr<QMenu> takeMenu(const std::string& trackID, int lane);
    // Shows a menu built for an event; tests replace it to read the menu without showing it.
    std::function<void(QMenu& menu, QPoint globalPosition)> showMenu;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    // Pointer gestures.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void tell(TileCall call);
    void markHost();
    // The tiles at a new origin: moves the picture on screen when it can, else marks the host.
    void scrollTiles();
    void markRuler();
    void markCanvas();
    void invalidateTiles(const QRectF& contentRect);
    void invalidateTiles(double from, double to);
    void invalidateTilesBelow(double y);
    void drawRulerStrip(QPainter& painter, const QRectF& dirty);
    void claimInitialFocus();
    void takeFocusFromTextField();
    void observeVisibility();
    void installHeaderScrollForwarding();
    // True when the wheel event over the header column was taken.
    bool forwardHeaderScroll(QObject* watched, QEvent* event);
    void drawRepeatPreview(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty);
    std::shared_ptr<WaveformPyramid> pyramidOf(const std::string& sourceID);
    const QStaticText& nameText(const std::string& name, double width);
    void windowShown();

    bool wasHidden_ = true;
    void installModifierMonitor();
    std::optional<QPointF> hoverPoint_;      // where the pointer rests over the canvas
    bool wheelMomentum_ = false;             // touchpad momentum is running
    std::optional<CurveRef> pendingBend_;    // the lane whose bend waits for its commit
    QPointer<QObject> modifierMonitor_;
    std::map<std::pair<std::string, int>, QStaticText> nameTexts_;
    // The placed MIDI clip list `linkedSources` was last worked out from.
    std::optional<ListMark<MidiClip>> linkedMark_;
    void refreshLinkedSources();
    // Fills a path in an opaque colour at the painter's opacity, as fillPath does.
    void fillTranslucentPath(QPainter& painter, const QPainterPath& path, const QColor& color);
    // The graphite behind the lanes, where no lane block covers it.
    void drawGround(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty);
    QImage pathScratch_;
    QImage renderScratch_; // the memory of the last rendered picture, while only the canvas holds it

    // A clip's look drawn directly: its body, contents, title (unless left out), outline and handle.
    void paintClip(QPainter& painter, const Clip& clip, const QRectF& rect, const QColor& color, bool selected,
                   bool muted, double opacity, bool title = true);
    void drawClipTitle(QPainter& painter, const Clip& clip, const QRectF& rect);
    // Direct paints (gestures, drops, recording) redraw the same clips frame after frame: each
    // clip's look is kept as a picture on the device's pixel grid, keyed by everything it is
    // drawn from, and blended in one pass. False: the clip must be painted directly.
    bool drawClipPicture(QPainter& painter, const Clip& clip, const QRectF& rect, const QColor& color,
                         bool selected, bool muted, double opacity);
    // After a direct paint: pictures the paint did not use go once the cache holds too much.
    void trimClipPictures();
    struct ClipPictureKey {
        Clip clip;
        std::string title; // when part of the picture
        bool titleInside = false;
        double width = 0.0;
        double height = 0.0;
        double zoom = 0.0;
        double scale = 0.0;
        double opacity = 1.0;
        QRgb color = 0;
        bool selected = false;
        bool muted = false;
        bool handle = false;
        const WaveformPyramid* pyramid = nullptr; // held by the picture, so never reused while kept
        std::uint64_t notes = 0;                  // the version of a MIDI clip's notes
        std::array<QRgb, 4> theme{};              // the theme colours a clip is drawn with
        friend bool operator==(const ClipPictureKey&, const ClipPictureKey&) = default;
    };
    struct ClipPicture {
        ClipPictureKey key;
        QImage image;
        std::shared_ptr<WaveformPyramid> pyramid;
        std::uint64_t used = 0;
    };
    std::unordered_map<std::string, std::vector<ClipPicture>> clipPictures_; // by clip id, then full key
    std::optional<MusicalClock> clipPictureClock_; // the clock the pictures were drawn with
    bool clipPicturesOn_ = false;                  // inside the canvas's own paint
    std::size_t clipPictureBytes_ = 0;
    std::uint64_t clipPicturePaint_ = 0;

    // The selected clips a move preview draws, worked out once per selection and clip lists.
    struct MoveSelection {
        ListMark<AudioClip> audio;
        ListMark<MidiClip> midi;
        ListMark<Track> tracks;
        std::set<std::string> ids;
        std::vector<std::pair<Clip, std::size_t>> clips; // with the index of the clip's track
    };
    mutable std::optional<MoveSelection> moveSelection_;
};

// The canvas as the studio window holds it: it follows the session, compares what the canvas
// last drew with the session's state and asks for the smallest redraw.
class ArrangementCanvasView final : public QWidget {
    Q_OBJECT
public:
    using Drawn = ArrangementDrawn;

    explicit ArrangementCanvasView(Session& session, QWidget* parent = nullptr);
    ArrangementCanvas* canvas() const { return canvas_; }
    // The record of what the session holds now.
    Drawn drawn() const;
    // Brings the canvas up to date; runs on the next turn after any change the canvas draws.
    void updateCanvas();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void schedule();
    Session& session_;
    ArrangementCanvas* canvas_;
    bool scheduled_ = false;
};

} // namespace quorl::studio
