#pragma once

#include <QWidget>

#include <array>
#include <string>
#include <vector>

#include "studio/ui/devices/mavil/MavilCell.h"
#include "studio/ui/devices/mavil/MavilControls.h"

namespace quorl::studio {

// One listed route: its label and kind as they are, a bar of its amount and a field for it.
class MavilRouteRow final : public QWidget {
    Q_OBJECT
public:
    MavilRouteRow(MavilContext& context, ParamWatch* watch, mavil::Route route, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void setRoute(mavil::Route route);
    const mavil::Route& route() const { return route_; }
    MavilField* field() const { return field_; }
    // The amount bar's fill and track, in the row's coordinates.
    QRectF track() const;
    QRectF fill() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    MavilContext& context_;
    mavil::Route route_;
    MavilField* field_;
};

// The 6 × 7 modulation matrix (rows modulated by columns, the diagonal feedback, "Out" the
// output levels) beside the list of what modulates what now.
class MavilMatrixPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr int listed = 9;
    MavilMatrixPage(MavilContext& context, ParamWatch* watch, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Every active route now, in order (the list shows the first nine).
    std::vector<mavil::Route> routes() const;
    // The cell of row r (0 to 5) and column c (0 to 5, 6 for "Out").
    MavilCell* cell(int r, int c) const { return cells_[std::size_t(r)][std::size_t(c)]; }
    MavilField* depth() const { return depth_; }
    // The shown route rows, in order.
    const std::vector<MavilRouteRow*>& routeRows() const { return rows_; }
    QString emptyText() const;
    QString helpText() const;
    // Where the route list begins, in the page's coordinates.
    double listLeft() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void reroute();
    void place();
    double matrixWidth() const;
    double helpHeight() const;
    double emptyHeight(double width) const;
    MavilContext& context_;
    ParamWatch* watch_;
    std::array<std::array<MavilCell*, 7>, 6> cells_{};
    MavilTitle* title_;
    MavilField* depth_;
    std::vector<MavilRouteRow*> rows_;
    bool empty_ = true;
};

} // namespace quorl::studio
