#pragma once

#include <functional>
#include <optional>

#include "studio/ui/devices/mavil/live/MavilLive.h"

class QMenu;

namespace quorl::studio {

// The six operators as a patchable network: drag a node onto another node or onto OUT to patch,
// scroll a cable for its amount, Alt-click it to cut, double-click a node to switch it, drag a
// node to move it. Every edit leaves through a callback with absolute values; the editor hands
// back a new patch. Index 6 is the output.
class VardelGraphView final : public MavilLiveView {
    Q_OBJECT
public:
    using MavilLiveView::MavilLiveView;

    void setPatch(const mavil::VardelPatch& patch);
    const mavil::VardelPatch& patch() const { return patch_; }
    mavil::VardelGeometry geometry() const;
    QPointF center(int k) const;
    QRectF outRect() const;
    std::pair<QPointF, QPointF> edge(int k, int t) const;
    std::optional<mavil::Cable> cableAt(QPointF point) const;
    QString describe() const { return mavil::describe(patch_); }
    // The node's menu at a point, built apart from showing it (the caller owns it); none off the nodes.
    QMenu* menuFor(QPointF point);
    const std::optional<mavil::GraphDrag>& drag() const { return drag_; }
    double phase() const { return phase_; }

    std::function<void(int)> onSelect;
    std::function<void(int, QPointF)> onMove;
    std::function<void(int, int)> onConnect;
    std::function<void(int, int, double)> onAmount;
    std::function<void(int, int)> onCut;
    std::function<void(int)> onToggle;

protected:
    void frameArrived() override;
    void paintBackdrop(QPainter& painter, QSizeF size) const override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    mavil::VardelPatch patch_;
    std::optional<mavil::GraphDrag> drag_;
    double phase_ = 0;
};

} // namespace quorl::studio
