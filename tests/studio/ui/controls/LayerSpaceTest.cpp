#include <gtest/gtest.h>

#include "studio/ui/controls/layers/LayerSpace.h"

#include <tuple>

namespace {

using namespace quorl::studio;
using Orientation = LayerSpace::Orientation;

// Where a node's rectangle lies on the screen (y down), given how its root meets the screen.
QRectF onScreen(const LayerNode& node) {
    const QRectF inRoot = node.mapToRoot(QRectF(QPointF(0, 0), node.frame.size()));
    const LayerNode& root = node.root();
    if (root.geometryFlipped) return inRoot;
    const double h = root.frame.height();
    return QRectF(inRoot.x(), h - inRoot.bottom(), inRoot.width(), inRoot.height());
}

// A root, a host under it and a node under the host, each flipped or not.
class RunsDown : public ::testing::TestWithParam<std::tuple<bool, bool, bool>> {};

TEST_P(RunsDown, EachFlipOnTheWayToTheRootTurnsTheAxis) {
    const auto [rootFlipped, hostFlipped, nodeFlipped] = GetParam();
    LayerNode root, host, node;
    root.frame = QRectF(0, 0, 200, 100);
    root.geometryFlipped = rootFlipped;
    host.frame = QRectF(10, 20, 100, 50);
    host.geometryFlipped = hostFlipped;
    node.frame = QRectF(5, 5, 20, 10);
    node.geometryFlipped = nodeFlipped;
    root.addSublayer(host);
    host.addSublayer(node);

    EXPECT_EQ(LayerSpace::runsDown(root), rootFlipped); // a root answers with its own flag
    EXPECT_EQ(LayerSpace::runsDown(host), rootFlipped != hostFlipped);
    EXPECT_EQ(LayerSpace::runsDown(node), (rootFlipped != hostFlipped) != nodeFlipped);
}

INSTANTIATE_TEST_SUITE_P(Flips, RunsDown, ::testing::Combine(::testing::Bool(), ::testing::Bool(), ::testing::Bool()));

// A space fitted into a host that runs either way, under a root that runs either way.
class SpaceFit : public ::testing::TestWithParam<std::tuple<Orientation, bool, bool>> {};

TEST_P(SpaceFit, CoversTheHostAndRunsItsOwnWay) {
    const auto [orientation, rootFlipped, hostFlipped] = GetParam();
    LayerNode root, host;
    root.frame = QRectF(0, 0, 300, 200);
    root.geometryFlipped = rootFlipped;
    host.frame = QRectF(20, 30, 120, 80);
    host.geometryFlipped = hostFlipped;
    root.addSublayer(host);
    LayerSpace space(orientation);
    LayerNode earlier;
    host.addSublayer(earlier);
    host.insertSublayer(space.layer, 0);
    ASSERT_EQ(host.sublayers().front(), &space.layer);

    space.fit(&host);
    EXPECT_EQ(space.layer.frame, QRectF(0, 0, 120, 80));
    EXPECT_EQ(LayerSpace::runsDown(space.layer), orientation == Orientation::topDown);
    EXPECT_EQ(space.writes(), 1u);

    // A 10×5 piece at the space's origin sits at the host's top-left or bottom-left corner.
    LayerNode piece;
    piece.frame = QRectF(0, 0, 10, 5);
    space.layer.addSublayer(piece);
    const QRectF hostOnScreen = onScreen(host);
    const QRectF pieceOnScreen = onScreen(piece);
    EXPECT_DOUBLE_EQ(pieceOnScreen.left(), hostOnScreen.left());
    if (orientation == Orientation::topDown)
        EXPECT_DOUBLE_EQ(pieceOnScreen.top(), hostOnScreen.top());
    else
        EXPECT_DOUBLE_EQ(pieceOnScreen.bottom(), hostOnScreen.bottom());

    space.fit(&host);
    EXPECT_EQ(space.writes(), 1u); // nothing changed: nothing written

    host.frame = QRectF(20, 30, 121, 80.5);
    space.fit(&host);
    EXPECT_EQ(space.layer.frame, QRectF(0, 0, 121, 80.5));
    EXPECT_EQ(space.writes(), 2u);

    // The host starts to run the other way: the space turns with it and keeps its placement.
    root.geometryFlipped = !rootFlipped;
    space.fit(&host);
    EXPECT_EQ(space.writes(), 3u);
    EXPECT_EQ(LayerSpace::runsDown(space.layer), orientation == Orientation::topDown);
    const QRectF turned = onScreen(piece);
    if (orientation == Orientation::topDown)
        EXPECT_DOUBLE_EQ(turned.top(), onScreen(host).top());
    else
        EXPECT_DOUBLE_EQ(turned.bottom(), onScreen(host).bottom());
}

INSTANTIATE_TEST_SUITE_P(Hosts, SpaceFit,
                         ::testing::Combine(::testing::Values(Orientation::topDown, Orientation::bottomUp),
                                            ::testing::Bool(), ::testing::Bool()));

TEST(LayerSpace, NoHostChangesNothingAndATinyResizeIsStillWritten) {
    LayerSpace space(Orientation::bottomUp);
    space.fit(static_cast<const LayerNode*>(nullptr));
    space.fit(static_cast<const QWidget*>(nullptr));
    EXPECT_EQ(space.writes(), 0u);
    EXPECT_FALSE(space.layer.geometryFlipped);
    EXPECT_TRUE(space.layer.frame.isNull());

    LayerNode host;
    host.frame = QRectF(0, 0, 100, 100);
    host.addSublayer(space.layer);
    space.fit(&host);
    // QRectF's own == would call these equal and leave the resize unapplied.
    host.frame = QRectF(0, 0, 100 + 1e-13, 100);
    space.fit(&host);
    EXPECT_EQ(space.writes(), 2u);
}

TEST(LayerNode, LeavingTheTreeFromEitherEnd) {
    auto parent = std::make_unique<LayerNode>();
    LayerNode a, b;
    parent->addSublayer(a);
    parent->insertSublayer(b, 0);
    EXPECT_EQ(parent->sublayers(), (std::vector<LayerNode*>{&b, &a}));
    parent->addSublayer(b); // moves to the end
    EXPECT_EQ(parent->sublayers(), (std::vector<LayerNode*>{&a, &b}));
    {
        LayerNode c;
        parent->addSublayer(c);
        EXPECT_EQ(parent->sublayers().size(), 3u);
    }
    EXPECT_EQ(parent->sublayers().size(), 2u); // a destroyed node leaves its superlayer
    parent.reset();
    EXPECT_EQ(a.superlayer(), nullptr); // and a destroyed superlayer lets its nodes go
    EXPECT_EQ(&b.root(), &b);
}

} // namespace
