/*
 * Checks that a canvas stays in direct drawing when tiles are turned off for the whole process:
 * the tile host and ruler strip stay hidden while display requests still reach the canvas.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/MarqueeView.h"
#include "tests/studio/model/session/SessionFixture.h"
#include "tests/studio/ui/arrangement/ProjectBuilder.h"

using namespace quorl::studio;

// This program runs with QUORL_NO_TILES in its environment from the start.
class NoTilesCanvas : public SessionFixture {};

TEST_F(NoTilesCanvas, AlwaysDrawsDirectlyWithStripAndHostHidden) {
    make();
    ArrangementCanvas canvas(*session);
    quorl::studio::testing::ProjectBuilder builder;
    builder.track("a").track("b");
    canvas.laneState = builder.state;
    int canvasMarks = 0;
    // The hook goes in before the first show, so display calls made while showing count too. The
    // comparison adds 1 for a canvasDisplay call and 0 for another kind.
    canvas.tileCalls = [&](const ArrangementCanvas::TileCall& call) {
        canvasMarks += call.kind == ArrangementCanvas::TileCall::Kind::canvasDisplay;
    };
    canvas.resize(400, 300);
    canvas.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(TileHostView::disabled());
    EXPECT_FALSE(canvas.wantsTiles());
    canvas.setNeedsDisplay();
    canvas.viewportMoved();
    EXPECT_TRUE(canvas.tileHost->isHidden());
    EXPECT_TRUE(canvas.rulerStrip->isHidden());
    // At least one, since showing, setNeedsDisplay and viewportMoved may each lead to a mark.
    EXPECT_GE(canvasMarks, 1);
    EXPECT_TRUE(canvas.drawnScroll.has_value());
}
