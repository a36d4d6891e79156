/*
 * Links nodes into a tree without owning them, and lines up one content node with its host. `fit`
 * finds which way the host's y axis runs on the screen, by mapping points up to the root, and
 * `apply` then writes the flip and the frame only when one of them differs.
 */
#include "studio/ui/controls/layers/LayerSpace.h"

#include <QWidget>

#include <algorithm>

namespace quorl::studio {

LayerNode::~LayerNode() {
    removeFromSuperlayer();
    for (LayerNode* node : sublayers_) node->superlayer_ = nullptr;
}

void LayerNode::addSublayer(LayerNode& node) { insertSublayer(node, sublayers_.size()); }

void LayerNode::insertSublayer(LayerNode& node, std::size_t index) {
    if (&node == this) return;
    // Detaching comes first, so the index counts the siblings without this node. Re-adding the
    // first of three passes 3, which the clamp then lowers to 2.
    node.removeFromSuperlayer();
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), &node);
    node.superlayer_ = this;
}

void LayerNode::removeFromSuperlayer() {
    if (superlayer_ == nullptr) return;
    auto& siblings = superlayer_->sublayers_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    superlayer_ = nullptr;
}

const LayerNode& LayerNode::root() const {
    const LayerNode* node = this;
    while (node->superlayer_ != nullptr) node = node->superlayer_;
    return *node;
}

QPointF LayerNode::mapToRoot(QPointF point) const {
    // Each step: the node's own flip within its bounds, then its frame's origin in the superlayer.
    // The root's own flip says how it meets the screen, so it does not move points.
    for (const LayerNode* node = this; node->superlayer_ != nullptr; node = node->superlayer_) {
        // In a flipped node with frame y 10 and height 100, a point at y 30 becomes 70, then 80 in
        // the superlayer.
        const double y = node->geometryFlipped ? node->frame.height() - point.y() : point.y();
        point = QPointF(node->frame.x() + point.x(), node->frame.y() + y);
    }
    return point;
}

QRectF LayerNode::mapToRoot(const QRectF& rect) const {
    // A flip swaps top and bottom, which would leave a negative height without `normalized`.
    return QRectF(mapToRoot(rect.topLeft()), mapToRoot(rect.bottomRight())).normalized();
}

bool LayerSpace::runsDown(const LayerNode& layer) {
    const LayerNode& root = layer.root();
    // Mapping leaves out the root's flip, so a root answers from its own flag.
    if (&root == &layer) return layer.geometryFlipped;
    const double y0 = layer.mapToRoot(QPointF(0, 0)).y();
    const double y1 = layer.mapToRoot(QPointF(0, 1)).y();
    return root.geometryFlipped ? y0 < y1 : y1 < y0;
}

void LayerSpace::fit(const LayerNode* host) {
    if (host == nullptr) return;
    apply(runsDown(*host), QRectF(QPointF(0, 0), host->frame.size()));
}

void LayerSpace::fit(const QWidget* host) {
    if (host == nullptr) return;
    apply(true, QRectF(host->rect()));
}

void LayerSpace::apply(bool hostRunsDown, const QRectF& hostBounds) {
    // The layer is flipped only when the two directions disagree: a y-down host needs a flip for
    // `bottomUp` and none for `topDown`.
    const bool flipped = hostRunsDown != (orientation == Orientation::topDown);
    // Exact: QRectF's own == forgives small differences, which would leave a resize unapplied.
    const QRectF& f = layer.frame;
    const bool sameFrame = f.x() == hostBounds.x() && f.y() == hostBounds.y() && f.width() == hostBounds.width() &&
                           f.height() == hostBounds.height();
    if (layer.geometryFlipped == flipped && sameFrame) return;
    layer.geometryFlipped = flipped;
    layer.frame = hostBounds;
    ++writes_;
}

} // namespace quorl::studio
