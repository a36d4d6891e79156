#pragma once

#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <vector>

class QWidget;

namespace quorl::studio {

// One node of the small retained layer tree that layer-drawn widgets keep in place of a platform
// layer tree: a frame in its superlayer's coordinates, a flip flag and a parent. The tree does
// not own its nodes; a node leaves its superlayer and lets go of its sublayers when destroyed.
// Main thread only.
class LayerNode {
public:
    LayerNode() = default;
    ~LayerNode();
    LayerNode(const LayerNode&) = delete;
    LayerNode& operator=(const LayerNode&) = delete;

    // The node's frame in its superlayer's coordinates, in points; its own coordinates run from
    // (0, 0) to the frame's size.
    QRectF frame;
    // The node's own y axis runs the other way from its superlayer's. For a root, true means its
    // y grows downwards on the screen.
    bool geometryFlipped = false;
    bool hidden = false;

    LayerNode* superlayer() const { return superlayer_; }
    const std::vector<LayerNode*>& sublayers() const { return sublayers_; }
    // Appends, or inserts at `index` (clamped to the count); a node in another superlayer moves.
    void addSublayer(LayerNode& node);
    void insertSublayer(LayerNode& node, std::size_t index);
    void removeFromSuperlayer();

    // The topmost superlayer (this node when it has none).
    const LayerNode& root() const;
    // A point or rectangle of this node's coordinates in its root's coordinates.
    QPointF mapToRoot(QPointF point) const;
    QRectF mapToRoot(const QRectF& rect) const;

private:
    LayerNode* superlayer_ = nullptr;
    std::vector<LayerNode*> sublayers_;
};

// Gives a layer-drawn host one content layer whose y axis runs the way its drawing wants, top-down
// or bottom-up, whatever way the host's own layer runs. The host puts its content under `layer`
// and places it in the space's coordinates, in points. Main thread only.
class LayerSpace {
public:
    enum class Orientation { topDown, bottomUp };

    explicit LayerSpace(Orientation orientation) : orientation(orientation) {}
    LayerSpace(const LayerSpace&) = delete;
    LayerSpace& operator=(const LayerSpace&) = delete;

    // Made with the space and never replaced; hosts insert it into their own layer at index 0.
    LayerNode layer;
    const Orientation orientation;

    // Brings the layer's flip and frame in line with the host's layer: it covers the host's bounds
    // with (0, 0) at the host's top-left corner (topDown) or bottom-left corner (bottomUp). No host
    // layer: nothing changes. A call that finds both already right writes nothing.
    void fit(const LayerNode* host);
    // A widget host: its painting always runs y-down and covers `rect()`. No widget: nothing.
    void fit(const QWidget* host);

    // Whether one unit of +y in the layer's own coordinates moves down the screen.
    static bool runsDown(const LayerNode& layer);

    // How many calls of `fit` changed something.
    std::size_t writes() const { return writes_; }

private:
    void apply(bool hostRunsDown, const QRectF& hostBounds);
    std::size_t writes_ = 0;
};

} // namespace quorl::studio
