#pragma once

#include <QImage>
#include <unordered_map>

#include "studio/ui/controls/support/TracedStrokes.h"

#include <QPointF>
#include <QPointer>
#include <QPolygonF>
#include <QRectF>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/session/Session.h"
#include "studio/ui/devices/eq/EqAnalyzer.h"
#include "studio/ui/devices/kit/StockLiveView.h"

class QMenu;
class QPainter;

namespace quorl::studio {

class EqSelection;
class Session;
class StockControl;

// One line of the graph's context menu: an item, a submenu (non-empty `children`) or a divider.
struct EqMenuItem {
    QString title;
    bool checked = false;
    bool divider = false;
    std::vector<EqMenuItem> children;
    std::function<void()> action;
};

// The equaliser's response graph: the frequency and gain grid, the spectra before and after
// the equaliser, the whole response and the highlighted band's, a node per band in use and a
// value box for the hovered band. It reads the engine on every display tick while shown and
// edits the bands through the parameter binding: click to select, drag to move (Shift for
// fine), wheel for Q, double-click to add or bypass, Alt-click to remove, right-click for the
// band's menu. Lengths are design points; the editor's scale is applied when painting.
class EqGraphView final : public QWidget, public DisplayTicker::Subscriber {
    Q_OBJECT
public:
    static constexpr std::size_t frameLength = 8192;
    static constexpr std::size_t halfFrame = 4096;
    static constexpr double hitRadius = 12;
    // How the view reads the device's display block; the engine's unless replaced (tests).
    using Reader = StockLiveView::Reader;

    EqGraphView(Session& session, std::string processorID, EqSelection& selection, QWidget* parent = nullptr);
    ~EqGraphView() override;

    // The 320 frequencies the curves are computed at: 20 Hz to 20 kHz, evenly on a log scale.
    static const std::vector<float>& curveFrequencies();

    // The plot rectangle inside bounds of `size` (points).
    static QRectF plotRect(const QSizeF& size);
    QRectF plot() const;
    double x(double frequency) const;
    double frequency(double x) const;
    double y(double decibels) const;
    double decibels(double y) const;
    double spectrumY(double level) const;
    QPointF nodePoint(int band) const;
    // The plain value of a key in the last read table; 0 for none.
    double value(const std::string& key) const;

    // The node within 12 points of `point` nearest to it (the lower index on a tie), if any.
    std::optional<int> node(QPointF point) const;
    // Turns on the first unused band at `point` and selects it; nothing when all are in use.
    void addBand(QPointF point);
    // The context menu of a band as it stands now.
    std::vector<EqMenuItem> buildContextMenu(int band);
    static QMenu* renderMenu(const std::vector<EqMenuItem>& items, QWidget* parent);

    void refresh();
    void setReader(Reader reader) { reader_ = std::move(reader); }
    // The band whose curve shows: the selected one, else the hovered one.
    std::optional<int> highlighted() const;
    std::optional<int> hovered() const { return hovered_; }
    bool dragging() const { return drag_.has_value(); }
    const std::vector<float>& pre() const { return pre_; }
    const std::vector<float>& post() const { return post_; }
    const std::vector<float>& curve() const { return curve_; }
    const std::vector<float>& bandCurve() const { return bandCurve_; }
    int curveComputations() const { return curveComputations_; }
    // The gain lines of the current range and their labels.
    std::vector<std::pair<double, QString>> gainLines() const;
    // The value box text of a band.
    QString readoutText(int band) const;
    // Paints the whole graph in points into `painter` (already scaled).
    void draw(QPainter& painter);

    void displayTick(std::int64_t nowNanoseconds) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Drag {
        int band;
        QPointF start;
        double frequency;
        double gain;
    };
    QPointF local(QPointF widgetPoint) const;
    void press(QPointF point, int clicks, Qt::KeyboardModifiers modifiers);
    void setHovered(std::optional<int> band);
    int use(int band) const;
    int shape(int band) const;
    void drawGrid(QPainter& painter) const;
    void drawSpectrum(QPainter& painter, const std::vector<float>& levels, bool fill) const;
    void drawCurve(QPainter& painter, const std::vector<float>& values, const QColor& colour, double width,
                   double fillOpacity) const;
    void drawNode(QPainter& painter, int band) const;
    void drawReadout(QPainter& painter, int band) const;

    Session& session_;
    std::string processorID_;
    EqSelection& selection_;
    StockControl* control_;
    std::vector<float> frame8k_;
    SpectrumAnalyzer analyzer_;
    std::vector<float> pre_, post_;
    std::vector<Devices::StockParameter> values_;
    std::vector<float> curve_, bandCurve_;
    std::vector<double> curveKey_;
    std::optional<int> hovered_;
    std::optional<Drag> drag_;
    std::int64_t lastRefresh_ = 0;
    bool refreshed_ = false;
    bool subscribed_ = false;
    int curveComputations_ = 0;
    Reader reader_;
    // The points of the path being drawn, kept so a frame allocates nothing for them.
    mutable QPolygonF polygon_;
    mutable TracedStrokes strokes_;
    mutable std::unordered_map<QString, QImage> nodeSprites_;
};

} // namespace quorl::studio
