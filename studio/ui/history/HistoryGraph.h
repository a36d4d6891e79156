#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QRawFont>
#include <QStaticText>
#include <QTimeZone>
#include <QWidget>

#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>

#include <functional>
#include <optional>
#include <vector>

#include "studio/model/history/HistoryIndex.h"
#include "studio/ui/controls/support/ClickCounter.h"

class QPainter;
class QScrollArea;

namespace quorl::studio {

// The strip at the right of the history graph: the whole history at once, one short bar per
// row in up to four lane columns, and the visible part as a translucent band. A press or a
// drag asks, through `onJump`, for the place at that fraction of the graph. Main thread only.
class HistoryMinimap final : public QWidget {
    Q_OBJECT
public:
    explicit HistoryMinimap(QWidget* parent = nullptr);

    HistoryIndex index;
    // The visible part of the graph as fractions of its height; kept within 0…1, lower first.
    void setVisibleRange(double lower, double upper);
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    std::function<void(double)> onJump;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void point(double y);
    double lower_ = 0, upper_ = 1;
};

// The history drawn as a tree in lanes, 28 points a row: row grounds, edges to parents, nodes,
// checkpoint badges, labels, client chips and times. Clicks and keys select rows through
// `onSelect` (the view never changes its own selection) and a double click or Return goes
// there through `onActivate`. Main thread only.
class HistoryGraphView final : public QWidget {
    Q_OBJECT
public:
    explicit HistoryGraphView(QWidget* parent = nullptr);

    HistoryIndex index;
    std::vector<int> matches; // row numbers, ascending
    std::optional<int> selectedRow;
    std::function<void(int)> onSelect;
    std::function<void(int)> onActivate;

    // How many edges the last paint built a path for.
    int edgesDrawn() const { return edgesDrawn_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void press(QMouseEvent* event);
    bool isMatch(int row) const;
    ClickCounter clicks_;
    int edgesDrawn_ = 0;
    // The straight parts of the edges of one paint, kept between paints so painting allocates
    // nothing once it has seen its largest viewport.
    struct Straight {
        bool onPath;
        int column; // the lane, or the last lane for those that share its x
        double from, to;
    };
    std::vector<Straight> straights_;
    // The bend of an edge between lanes, from its parent's node to where its straight begins.
    struct Curve {
        double xp, xc, yp;
    };
    void drawCurve(QPainter& painter, const Curve& curve, const QColor& color);
    enum class NodeKind { single, run, head };
    void drawNode(QPainter& painter, NodeKind kind, QPointF centre, const QColor& color, const QColor& ring);
    // Whether a shape drawn at (x, y) lands on whole device pixels, so a copy of it drawn
    // elsewhere on whole pixels matches it exactly.
    static bool onWholePixels(const QPainter& painter, double x, double y);
    std::map<std::tuple<int, QRgb, QRgb, int>, QImage> nodeImages_;

    // What a fill of `over` gives on an opaque `ground`, worked out by the raster engine itself
    // once per pair: an opaque fill of that colour then draws the same pixels far faster than
    // the blend, whose cost is mostly a call per device row.
    QRgb blended(QRgb ground, const QColor& over);
    std::map<std::pair<QRgb, QRgb>, QRgb> blends_;
    // A part of a row right of the lanes (a badge, a label, a chip, a time), which lies on its
    // row's flat ground and nothing else: `draw` paints it once, on that ground, into a kept
    // opaque picture of the whole pixels around `area` (within the row), which later paints
    // copy. `key` names everything that decides the pixels but the ground, the pixel ratio, the
    // picture's extent and where `anchor` (the x the part is laid out from) falls within a
    // pixel. No ground, or a painter off whole pixels, gets `draw` itself.
    struct PieceKey {
        char bytes[192];
        int size = 0;
        bool overflow = false; // too long a name to keep: drawn each time
        void add(const void* data, int count) {
            if (overflow || size + count > int(sizeof bytes)) {
                overflow = true;
                return;
            }
            std::memcpy(bytes + size, data, std::size_t(count));
            size += count;
        }
        template <class T> PieceKey& operator<<(const T& value) {
            add(&value, int(sizeof value));
            return *this;
        }
    };
    template <class Draw>
    void drawPiece(QPainter& painter, PieceKey& key, double anchor, const QRectF& area, double rowTop,
                   std::optional<QRgb> ground, const Draw& draw);
    QHash<QByteArray, QImage> pieces_;
    qsizetype pieceBytes_ = 0;
    QImage scratch_;
    // The columns of edges that cross the whole of what is painted, over the graph's ground.
    // `underneath(top, bottom)` gives, sorted, the spans where something else lies under them.
    template <class Underneath>
    void fillThroughColumns(QPainter& painter, const bool (&through)[12], double top, double bottom,
                            const QColor& ground, const QColor& color, const Underneath& underneath);
    QImage strip_;
    std::tuple<std::uint32_t, QRgb, QRgb, double> stripKey_;
    // Whether this paint's painter puts whole points on whole pixels, and its pixel ratio.
    bool paintOnWholePixels_ = false;
    double paintRatio_ = 1;
    // Each bend drawn once per lane distance, colour and pixel ratio.
    std::map<std::tuple<int, int, QRgb, int>, QImage> curveImages_;

    // The row texts laid out once and kept: shaping and eliding a text costs many times
    // drawing it, and a viewport shows a few dozen of them on every scroll. Also the formatted
    // times, for the locale they were made in.
    enum class TextFont { label, head, badge, chip, time };
    class RowTexts {
    public:
        RowTexts();
        double width(TextFont font, const QString& text);
        void draw(QPainter& painter, TextFont font, const QString& text, const QRectF& box);
        // The text `draw` shows in `box`: `serial` names its font and characters for as long as
        // the process runs, and `ink` is where it may leave pixels.
        struct Shown {
            quint64 serial = 0;
            QRectF ink;
        };
        Shown shown(TextFont font, const QString& text, const QRectF& box);
        void drawAt(QPainter& painter, TextFont font, const QString& text, const QPointF& topLeft);
        // The zone and the locale the times are shown in, read once per paint.
        void beginPaint(const QLocale& locale);
        QString time(std::int64_t seconds);
        double timeWidth(const QString& text);
        void drawTime(QPainter& painter, const QString& text, const QPointF& topLeft);
        // A time as two pictures side by side, split where its last group of digits may begin
        // to leave pixels: the first recurs over a whole minute of steps, the second over every
        // minute. Each shows the glyphs `from` to `to` (of those `timeGlyphs` placed last) that
        // may leave pixels in its `area`, which the two share without overlapping.
        struct TimePart {
            int from = 0, to = 0;
            QRectF area;
        };
        // False when the time cannot be placed glyph by glyph or has no digits to split before.
        bool timeParts(const QString& text, const QPointF& topLeft, TimePart& first, TimePart& second);
        double timeGlyphX(int glyph) const { return runPositions_.value(glyph).x(); }
        void drawTimeGlyphs(QPainter& painter, const QPointF& topLeft, int from, int to);

    private:
        struct Prepared {
            QStaticText text;
            double width = 0;
            QRectF ink; // from the top left corner the text is drawn at
            quint64 serial = 0;
        };
        QPointF origin(TextFont font, const QRectF& box) const;
        Prepared make(TextFont font, const QString& shown);
        quint64 serials_ = 0;
        const Prepared& prepared(TextFont font, const QString& text, double room);
        const Prepared& metrics(TextFont font, const QString& text);
        bool timeGlyphs(const QString& text, double& width);
        bool placeTimeGlyphs(const QString& text, double& width);
        QString runText_; // the text last placed: asked its width and then drawn, it is placed once
        bool runPlaced_ = false;
        double runWidth_ = 0;
        struct Glyph {
            quint32 index = 0;
            double advance = 0;
            QRectF ink; // from the glyph's place on the baseline
        };
        QList<QRectF> runInks_;
        QRawFont timeFont_;
        QHash<char16_t, Glyph> timeGlyphs_;
        QList<quint32> runIndexes_;
        QList<QPointF> runPositions_;
        QFont fonts_[5];
        QFontMetricsF metrics_[5];
        QHash<QString, Prepared> fitting_[5]; // by text, for each font
        QHash<QString, Prepared> prepared_;  // cut to a room: by font, room and text
        QHash<int, QString> times_; // by minute of the day, or by millisecond where seconds show
        QLocale timeLocale_;
        QByteArray zoneID_;
        QTimeZone zone_;
        // The zone's offset from UTC, in seconds, for the seconds offsetFrom_ up to offsetUntil_.
        std::int64_t offsetFrom_ = 0, offsetUntil_ = 0;
        int offset_ = 0;
        bool byMinute_ = true;
    };
    RowTexts texts_;
};

// The graph area: the graph in a scroll area, the minimap in the right 14 points. `reload`
// sizes the graph to its rows (at least the viewport) and hands the minimap the index; the
// minimap follows every scroll and resize. Main thread only.
class HistoryGraphScroller final : public QWidget {
    Q_OBJECT
public:
    explicit HistoryGraphScroller(QWidget* parent = nullptr);

    HistoryGraphView* graph() const { return graph_; }
    HistoryMinimap* minimap() const { return minimap_; }
    QScrollArea* scrollArea() const { return scroll_; }

    void reload();
    // The index of `entries` made from `current`, which the graph then shows (call `reload`).
    // When the entries only gained steps at their end, `current` is extended rather than
    // rebuilt; that needs it to be the only copy alive, so the graph and the minimap let go of
    // theirs first. `earlierUnchanged` as for `HistoryIndex::extended`.
    HistoryIndex advance(HistoryIndex current, const std::vector<HistoryEntry>& entries, const std::string& head,
                         bool collapseRuns, bool earlierUnchanged = false);
    // The row's top edge at the middle of the viewport, where the graph allows.
    void scrollToRow(int row);
    void updateMinimap();
    // Served on the next turn of the event loop, after the update that asked; `served` runs then.
    void requestScroll(int row, std::function<void()> served = {});

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HistoryGraphView* graph_;
    QScrollArea* scroll_;
    HistoryMinimap* minimap_;
};

} // namespace quorl::studio
