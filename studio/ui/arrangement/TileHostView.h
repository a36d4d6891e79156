#pragma once

#include <QRegion>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStaticText>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quorl::studio {

// Shows the canvas's picture through a cache of 256-point square tiles anchored to content
// coordinates (content = view + origin()), so scrolling and small edits redraw only the tiles
// that are missing or stale. Labels float above the tiles, drawn as text so they stay sharp
// and never cost a tile. Passive: the canvas decides what a tile holds and what is stale; the
// view takes no mouse events. Main thread only.
class TileHostView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double tileSize = 256.0;
    static constexpr double prefetchBudget = 0.002; // seconds of ring rendering per update

    struct Key {
        int column = 0;
        int row = 0; // never negative
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.column)) << 32) |
                                              static_cast<std::uint32_t>(key.row));
        }
    };
    struct Label {
        QString key; // identifies the label between updates
        QString text;
        QRectF frame; // view coordinates
        QColor color;
        QFont font;
        friend bool operator==(const Label&, const Label&) = default;
    };

    explicit TileHostView(QWidget* parent = nullptr);

    // Renders one tile at a backing scale: a QImage of 256 × 256 points at that device-pixel
    // ratio, or a null image for an empty tile.
    std::function<QImage(Key, double scale)> render;
    // Renders any region of content coordinates at a backing scale, as `render` renders a
    // tile's square. When set, a tile of which only a part went stale has that part rendered
    // again instead of the whole square.
    std::function<QImage(const QRectF& contentRect, double scale)> renderPart;
    // Content coordinates of the view's top-left corner.
    std::function<QPointF()> origin = [] { return QPointF(0.0, 0.0); };
    std::function<std::vector<Label>()> labels;
    // Seconds on a monotonic clock; tests inject their own.
    std::function<double()> clock;

    std::unordered_map<Key, QImage, KeyHash> tiles;
    // The generation each tile was last rendered at; -1 marks a tile stale.
    std::unordered_map<Key, std::int64_t, KeyHash> drawnGeneration;
    std::int64_t generation = 0; // raised by the canvas to make every tile stale at once
    bool prefetchPending = false; // the last update ran out of prefetch time with stale tiles left
    std::optional<QPointF> placedOrigin; // as given, before pixel snapping
    // The slide image of a track resize, shown at (shiftDrawnAt.x, shiftTop) in content
    // coordinates while shiftDrawnAt is set.
    QImage shiftImage;
    std::optional<QPointF> shiftDrawnAt;
    double shiftTop = 0.0;
    // The labels as last placed, by key.
    std::map<QString, Label> labelLayers;
    // A self-check snapshot hides the labels while it renders.
    bool labelsHidden = false;

    // True when the process environment holds QUORL_NO_TILES at all (also empty); read once.
    static bool disabled();

    // Marks stale every tile the content rect covers and repaints their view rectangles; an
    // empty rect does nothing at all.
    void invalidate(const QRectF& contentRect);
    // Marks stale every drawn tile whose row meets the content-y band from..to.
    void invalidate(double from, double to);
    // Marks stale every drawn tile whose row lies at or below content y.
    void invalidateBelow(double y);
    // Drops every tile and label and the slide image; `generation` keeps its value.
    void clear();

    // The keys a content rect covers, row by row, left to right.
    static std::vector<Key> keysCovering(const QRectF& contentRect);
    // Renders one tile if it is stale.
    void ensure(Key key, double scale);
    // Brings the placed labels in line with a list, repainting only what changed.
    void place(const std::vector<Label>& list);

    // The update pass: brings the visible tiles up to date, prefetches the surrounding ring
    // within the time budget, drops tiles beyond it and places the labels. paintEvent runs it
    // first; a frame tick may run it alone while prefetchPending is true.
    void updateTiles();

    // A scroll: the move, in whole view points, that brings the picture on screen to the
    // current origin; none when only a full repaint shows it (never painted since the last
    // clear, another scale, a move by part of a point or by the whole view, or paints asked for
    // at another origin still pending).
    std::optional<QPoint> pendingShift() const;
    // Takes the picture on screen as moved by `shift` (which pendingShift gave), so the next
    // paint draws only what the move uncovered; whoever moved it calls this.
    void shifted(QPoint shift);
    // Shows the current origin: the picture on screen is moved (QWidget::scroll) and only what
    // that uncovers is painted when pendingShift allows it, else the whole view is repainted.
    void showOrigin();

    // A resize moving the slide image's top edge to content y `top`: the view row from which
    // the picture on screen is the slide image, and the whole points it moves by; none when
    // only a full repaint shows the move (as for pendingShift, or a move by part of a point).
    struct SlideMove {
        int from = 0;
        int dy = 0;
    };
    std::optional<SlideMove> pendingSlide(double top) const;
    // Takes the picture on screen below `move.from` as moved (which pendingSlide gave): the
    // labels there moved with it.
    void slid(const SlideMove& move);

    // The backing scale tiles are rendered at: the widget's when it sits in a window, else 2.
    double renderScale() const;
    // The scale of the last update; a different one raises `generation`.
    std::optional<double> renderedScale;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The pixel-snapped origin of the last update, where the tiles are drawn now.
    QPointF snappedOrigin_;
    // The snapped origin of the picture on screen: the last paint's, or a shift's.
    QPointF shownOrigin_;
    // An update outside a paint placed the tiles at another origin than the one on screen.
    bool movedUnseen_ = false;
    // The view asked for a paint of some of its parts that has not come yet.
    bool partsPending_ = false;
    // The region of the paint under way: parts inside it are painted by it and need no other.
    std::optional<QRegion> painting_;
    void repaintPart(const QRect& area);
    void updateStale(Key key);
    // The stale part of a tile whose picture is otherwise that of generation `drawnAt`, in
    // content coordinates; a stale tile without one is stale all over.
    struct StalePart {
        QRectF area;
        std::int64_t drawnAt = 0;
    };
    std::unordered_map<Key, StalePart, KeyHash> staleParts_;
    void markStale(Key key, const QRectF& area);
    // The whole-point rectangle a tile's stale part is rendered over, when it can be.
    std::optional<QRectF> partToRender(Key key, double scale) const;
    // Copies the part `area` of a picture of `source` into the tile.
    void paste(Key key, const QImage& picture, const QRectF& source, const QRectF& area, double scale);
    // Renders the stale parts of these tiles as one picture, when they lie close together.
    bool renderStaleParts(const std::vector<Key>& keys, double scale);
    // Laid-out label texts by key, rebuilt only when a label's text, width or font changes.
    std::map<QString, std::pair<Label, QStaticText>> staticTexts_;
    bool placed_ = false;
    QRectF viewRect(Key key) const;
    void updateKey(Key key);
};

// The ruler strip: a view that draws itself through the canvas's drawing function, given the
// dirty rectangle. Takes no mouse events.
class DrawnStripView final : public QWidget {
    Q_OBJECT
public:
    explicit DrawnStripView(QWidget* parent = nullptr);
    std::function<void(QPainter&, const QRectF& dirty)> drawing;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorl::studio
