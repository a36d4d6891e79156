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
        void drawAt(QPainter& painter, TextFont font, const QString& text, const QPointF& topLeft);
        // The zone and the locale the times are shown in, read once per paint.
        void beginPaint(const QLocale& locale);
        QString time(std::int64_t seconds);
        double timeWidth(const QString& text);
        void drawTime(QPainter& painter, const QString& text, const QPointF& topLeft);

    private:
        struct Prepared {
            QStaticText text;
            double width = 0;
        };
        const Prepared& prepared(TextFont font, const QString& text, double room);
        const Prepared& metrics(TextFont font, const QString& text);
        bool timeGlyphs(const QString& text, double& width);
        struct Glyph {
            quint32 index = 0;
            double advance = 0;
        };
        QRawFont timeFont_;
        QHash<char16_t, Glyph> timeGlyphs_;
        QList<quint32> runIndexes_;
        QList<QPointF> runPositions_;
        QFont fonts_[5];
        QFontMetricsF metrics_[5];
        QHash<QString, Prepared> prepared_;
        QHash<int, QString> times_; // by minute of the day, or by millisecond where seconds show
        QLocale timeLocale_;
        QByteArray zoneID_;
        QTimeZone zone_;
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
