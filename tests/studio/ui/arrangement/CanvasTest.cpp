/*
 * Checks when the arrangement canvas shows cached tiles and when it paints itself, and how little
 * it redraws for a scroll, resize, edit, hover or theme change. The fixture builds a canvas on a
 * real session and hooks its tileCalls callback, so that redraw requests land in one ordered list
 * the tests compare or count. Lane content is mostly written straight into laneState, while zoom,
 * scroll and track heights live in the session's viewport, which the canvas and the expected
 * states both read. Tests that move pixels instead of repainting them compare the screen with a
 * full repaint. Expected coordinates follow from a 44-point ruler and lanes 78 points high by
 * default.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <string>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/MarqueeView.h"
#include "studio/ui/arrangement/PlayheadView.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "tests/studio/model/session/SessionFixture.h"
#include "tests/studio/ui/arrangement/ProjectBuilder.h"
#include "tests/studio/ui/arrangement/TestWidgets.h"

using namespace quorl::studio;
using Call = ArrangementCanvas::TileCall;
using Kind = ArrangementCanvas::TileCall::Kind;
using G = ArrangementCanvas::Gestures;

namespace {

// Builds a project whose tracks are named from t1 upward. At the default height of 78, track n
// spans (n - 1) * 78 to n * 78 in content coordinates, which is where most expected numbers below
// come from: t3 covers 156 to 234.
ProjectState tracks(int count) {
    quorl::studio::testing::ProjectBuilder builder;
    for (int i = 1; i <= count; ++i) builder.track("t" + std::to_string(i));
    return builder.state;
}

// Lets QPainter do the blending on a single premultiplied pixel, so the result carries the same
// 8-bit rounding as a painted tile and can be compared for equality. The temporary painter is
// destroyed at the end of its statement, so painting has finished before the pixel is read.
QColor blended(QColor base, QColor over) {
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(base);
    QPainter(&pixel).fillRect(0, 0, 1, 1, over);
    return pixel.pixelColor(0, 0);
}

// A canvas on a real session, recording what it asks of its tiles, strip and surface.
class CanvasFixture : public SessionFixture {
protected:
    // The theme is loaded before any widget exists. The canvas is a child of host, which therefore
    // owns and deletes it; the canvas member is a plain pointer that must not be used once host is
    // gone.
    CanvasFixture() {
        ThemeStore::shared().load(*preferences);
        make();
        host = std::make_unique<QWidget>();
        host->resize(1000, 800);
        canvas = new ArrangementCanvas(*session, host.get());
        canvas->tileCalls = [this](const Call& call) { calls.push_back(call); };
    }
    // Shown at a fixed size with `count` tracks, in tile mode, with nothing recorded yet.
    void show(int count, QSize size = {800, 600}) {
        // Written past the session, which is not told of these tracks. A test that needs the
        // session and the canvas to agree has to go through the wrapper view instead.
        canvas->laneState = tracks(count);
        canvas->resize(size);
        host->show();
        QCoreApplication::processEvents();
        // The frame clock marks the host on its own schedule; these tests count requests.
        if (canvas->displayLink != nullptr) canvas->displayLink->stop();
        // Laying out and showing the window makes requests of its own. Dropping them here lets a
        // test compare the whole list with just what it caused.
        calls.clear();
    }
    // Looks at the kind alone and ignores the rectangle and range, for tests where the number of
    // requests matters and their extent does not.
    int count(Kind kind) const {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.kind == kind; }));
    }
    // Describes what a paint would have drawn, taking zoom and track heights from the viewport at
    // the moment of the call. Order matters: take the earlier state before changing the viewport
    // and the later one after it, or both describe the same heights and no difference is found.
    ArrangementDrawn drawn(ProjectState content) const {
        ArrangementDrawn d;
        d.content = std::move(content);
        d.zoom = session->arrangementViewport().pixelsPerSample();
        d.trackHeight = session->arrangementViewport().trackHeight();
        d.trackHeights = session->arrangementViewport().trackHeights();
        return d;
    }

    std::unique_ptr<QWidget> host; // the window
    ArrangementCanvas* canvas = nullptr;
    // Requests in the order they were made. Many tests compare the whole vector, so an extra or
    // reordered request fails them as surely as a missing one.
    std::vector<Call> calls;
};

} // namespace

// Runs one table over the states that decide between tiles and direct painting, entering and
// leaving each in turn on the same canvas.
TEST_F(CanvasFixture, TilesOnlyWhileNothingReshapesContentLive) {
    show(1);
    struct Case {
        const char* name;
        std::function<void(ArrangementCanvas&)> set;
        bool tiles;
    };
    // Seeking, loop edits, the marquee, a hover and a comp preview leave the tiles valid. The
    // false rows either change how lanes or clips look while they last, force direct painting, or
    // leave no track to draw.
    const std::vector<Case> cases{
        {"idle", [](ArrangementCanvas&) {}, true},
        {"seek", [](ArrangementCanvas& c) { c.gesture = G::Seek{}; }, true},
        {"loop create", [](ArrangementCanvas& c) { c.gesture = G::LoopCreate{}; }, true},
        {"loop move", [](ArrangementCanvas& c) { c.gesture = G::LoopMove{}; }, true},
        {"loop edge", [](ArrangementCanvas& c) { c.gesture = G::LoopEdge{}; }, true},
        {"marquee", [](ArrangementCanvas& c) { c.gesture = G::Marquee{}; }, true},
        {"hover", [](ArrangementCanvas& c) { c.hoveredClipID = "c"; }, true},
        {"comp preview", [](ArrangementCanvas& c) { c.compPreview = ArrangementCanvas::CompPreview{}; }, true},
        {"move", [](ArrangementCanvas& c) { c.gesture = G::Move{}; }, false},
        {"trim", [](ArrangementCanvas& c) { c.gesture = G::Trim{}; }, false},
        {"repeat", [](ArrangementCanvas& c) { c.gesture = G::RepeatClip{}; }, false},
        {"automation", [](ArrangementCanvas& c) { c.gesture = G::Automation{}; }, false},
        {"comp", [](ArrangementCanvas& c) { c.gesture = G::Comp{}; }, false},
        {"mute painting", [](ArrangementCanvas& c) { c.gesture = G::MutePaint{}; }, false},
        {"drop target", [](ArrangementCanvas& c) { c.dropTarget = ArrangementCanvas::DropTarget{}; }, false},
        {"mute paint", [](ArrangementCanvas& c) { c.mutePaint = ArrangementCanvas::MutePaint{}; }, false},
        {"split hover", [](ArrangementCanvas& c) { c.splitHover = ArrangementCanvas::SplitHover{}; }, false},
        {"automation preview",
         [](ArrangementCanvas& c) { c.automationPreview = ArrangementCanvas::AutomationPreview{}; }, false},
        {"trim preview", [](ArrangementCanvas& c) { c.trimPreview = ArrangementCanvas::TrimPreview{}; }, false},
        {"forced", [](ArrangementCanvas& c) { c.forceDirect = true; }, false},
        {"no tracks", [](ArrangementCanvas& c) { c.laneState = ProjectState{}; }, false},
    };
    // The cases share one canvas, so the second half of the body must undo whatever a setter may
    // have touched. A new case that sets another field needs its reset added there, or it leaks
    // into the cases after it.
    for (const Case& c : cases) {
        c.set(*canvas);
        EXPECT_EQ(canvas->wantsTiles(), c.tiles) << c.name;
        // wantsTiles() is checked first as a plain answer from the current state; tilesShown() and
        // the ruler strip are checked after a redraw request, which is when the canvas changes
        // over.
        canvas->setNeedsDisplay();
        EXPECT_EQ(canvas->tilesShown(), c.tiles) << c.name;
        EXPECT_EQ(canvas->rulerStrip->isHidden(), !c.tiles) << c.name;
        // It ends: the next request shows the tiles again, every one stale.
        canvas->gesture = G::None{};
        canvas->dropTarget.reset();
        canvas->mutePaint.reset();
        canvas->splitHover.reset();
        canvas->automationPreview.reset();
        canvas->trimPreview.reset();
        canvas->compPreview.reset();
        canvas->hoveredClipID.reset();
        canvas->forceDirect = false;
        canvas->laneState = tracks(1);
        // Read after the state is back to idle but before the next request, so the difference
        // below covers just that one request.
        const auto generation = canvas->tileHost->generation;
        canvas->setNeedsDisplay();
        EXPECT_TRUE(canvas->tilesShown()) << c.name;
        // From generation g, a canvas that kept its tiles goes to g + 1. One that was painting
        // itself goes to g + 2, because the return to tiles adds a step of its own to the one the
        // request makes.
        EXPECT_EQ(canvas->tileHost->generation, generation + (c.tiles ? 1 : 2)) << c.name;
    }
    // Recording is held by the session's transport rather than the canvas, so it stands outside
    // the table.
    session->transport().setIsRecording(true);
    EXPECT_FALSE(canvas->wantsTiles());
    session->transport().setIsRecording(false);
}

// Covers both sides of a redraw request. With tiles shown it raises the generation once and marks
// the tile host and the ruler strip, with no request for the canvas itself; during a move gesture
// it clears the tiles and marks the canvas.
TEST_F(CanvasFixture, RedrawRequestInTileModeStalesEveryTileOnceAndLeavesTheCanvasUnmarked) {
    show(2);
    const auto generation = canvas->tileHost->generation;
    canvas->setNeedsDisplay();
    EXPECT_EQ(canvas->tileHost->generation, generation + 1);
    EXPECT_EQ(calls, (std::vector<Call>{{Kind::generation, {}}, {Kind::hostDisplay, {}}, {Kind::rulerDisplay, {}}}));

    calls.clear();
    canvas->gesture = G::Move{}; // off: the tiles go and the canvas paints itself
    canvas->setNeedsDisplay();
    EXPECT_EQ(count(Kind::clear), 1);
    // At least one, not exactly one: dropping the tiles and the request itself may both mark the
    // canvas.
    EXPECT_GE(count(Kind::canvasDisplay), 1);
    EXPECT_EQ(count(Kind::generation), 0);
}

// Compares the viewport with what was last placed or painted. Each part is marked when its own
// position is out of date, so a vertical scroll leaves the ruler alone.
TEST_F(CanvasFixture, ViewportMovesMarkOnlyWhatMoved) {
    show(3);
    // The tiles and the ruler must first be brought up to the current viewport, since the next
    // check expects a move to the same place to request nothing.
    canvas->tileHost->updateTiles(); // places the tiles at the viewport's origin
    canvas->rulerStrip->repaint();
    calls.clear();
    canvas->viewportMoved();
    EXPECT_TRUE(calls.empty());

    ArrangementViewport& viewport = session->arrangementViewport();
    viewport.scrollY = 30; // the ruler does not move vertically
    canvas->viewportMoved();
    EXPECT_EQ(calls, (std::vector<Call>{{Kind::hostDisplay, {}}}));
    calls.clear();
    viewport.originSample = 9000;
    canvas->viewportMoved();
    EXPECT_EQ(calls, (std::vector<Call>{{Kind::hostDisplay, {}}, {Kind::rulerDisplay, {}}}));

    // Direct: a move to the scroll already painted paints nothing.
    canvas->forceDirect = true;
    canvas->setNeedsDisplay();
    // Records the present scroll as painted. Without a real paint the canvas would have nothing to
    // compare the next viewport with.
    canvas->repaint();
    calls.clear();
    canvas->viewportMoved();
    EXPECT_TRUE(calls.empty());
    viewport.scrollY = 31;
    canvas->viewportMoved();
    EXPECT_EQ(calls, (std::vector<Call>{{Kind::canvasDisplay, {}}}));
}

// Scrolls in three steps, down, sideways and diagonally back, and after each one compares the
// shifted picture with a full repaint of the same view. The two must match with a difference of
// exactly 0.
TEST_F(CanvasFixture, AScrollMovesThePictureOnScreenAsAFullRepaintWouldDrawIt) {
    quorl::studio::testing::ProjectBuilder builder;
    for (int i = 1; i <= 10; ++i) {
        const std::string id = "t" + std::to_string(i);
        // The first clip starts at sample 0 and the others at 30000 * i, so track 2 begins at
        // 60000 and track 3 at 90000. The staggered starts make a sideways error visible in the
        // lanes.
        builder.track(id).audio("c" + std::to_string(i), id, i == 1 ? 0 : 30000 * i, 200000);
    }
    for (AudioClip& clip : builder.state.audioClips.edit().notes) clip.name = "Clip " + clip.id;
    ArrangementViewport& viewport = session->arrangementViewport();
    viewport.originSample = 9000; // the first clip starts 10 points left of the view: its name stays at the edge
    show(1);
    canvas->laneState = builder.state;
    canvas->setNeedsDisplay();
    canvas->playheadView->moveTo(150, true);
    quorl::studio::testing::flushPaints(*host);
    quorl::studio::testing::flushPaints(*host);
    // Attached after the first paints have been flushed, so it sees just the regions the scroll
    // steps cause.
    quorl::studio::testing::PaintRecorder recorder(*canvas->tileHost);
    const auto screen = [&] { return host->screen()->grabWindow(host->winId()).toImage(); };
    struct Step {
        double dx, dy; // points
    };
    for (const Step step : {Step{0, 20}, Step{3, 0}, Step{-40, -7}}) {
        SCOPED_TRACE(::testing::PrintToString(step.dx) + ", " + ::testing::PrintToString(step.dy));
        recorder.reset();
        // Steps are in points while the origin is in samples. At 900 samples per point, a step of
        // 3 points moves the origin by 2700 samples.
        viewport.originSample += step.dx / viewport.pixelsPerSample();
        viewport.scrollY += step.dy;
        canvas->viewportMoved();
        quorl::studio::testing::flushPaints(*host);
        EXPECT_FALSE(recorder.region.isEmpty());
        // The painted region has to be smaller than the whole tile host. A full repaint would also
        // give the right picture, so the image comparison alone could not show that pixels were
        // moved.
        EXPECT_NE(recorder.region, QRegion(canvas->tileHost->rect())) << "moved, not repainted";
        const QImage moved = screen();
        // Forces the reference picture: the whole tile host is painted again at the same viewport,
        // then grabbed the same way as the moved one.
        canvas->tileHost->update();
        quorl::studio::testing::flushPaints(*host);
        EXPECT_EQ(ArrangementCanvas::difference(moved, screen()), 0.0);
    }
}

// Checks the playhead line during scrolls made without any display frame, as show() has stopped
// the frame clock. The line must move inside viewportMoved() itself, and the pixels where it stood
// must be repaired.
TEST_F(CanvasFixture, AScrolledPlayheadFollowsAtOnceAndLeavesNoTraceBehind) {
    // The playhead stands at a sample in view; a scroll moves it with the lanes before any
    // display frame comes, and the screen shows it only where it now stands.
    quorl::studio::testing::ProjectBuilder builder;
    for (int i = 1; i <= 4; ++i) {
        const std::string id = "t" + std::to_string(i);
        builder.track(id).audio("c" + std::to_string(i), id, 20000 * i, 200000);
    }
    ArrangementViewport& viewport = session->arrangementViewport();
    viewport.originSample = 9000;
    show(1);
    canvas->laneState = builder.state;
    canvas->setNeedsDisplay();
    // Puts the playhead 300 points into the view: the origin of 9000 plus 300 * 900 samples gives
    // 279000.
    session->transportClock().livePosition =
        static_cast<std::int64_t>(viewport.originSample + 300 / viewport.pixelsPerSample());
    canvas->movePlayhead();
    quorl::studio::testing::flushPaints(*host);
    quorl::studio::testing::flushPaints(*host);
    ASSERT_TRUE(canvas->playheadView->lineShown());
    quorl::studio::testing::PaintRecorder recorder(*canvas->tileHost);
    const auto screen = [&] { return host->screen()->grabWindow(host->winId()).toImage(); };
    for (const double dx : {3.0, -40.0, 25.0, 7.0}) {
        SCOPED_TRACE(dx);
        recorder.reset();
        const double before = canvas->playheadView->lineX();
        viewport.originSample += dx / viewport.pixelsPerSample();
        canvas->viewportMoved();
        // Scrolling right by 3 points takes the line from 300 to 297, and scrolling left by 40
        // then takes it to 337.
        EXPECT_EQ(canvas->playheadView->lineX(), before - dx) << "follows the scroll, not the next frame";
        quorl::studio::testing::flushPaints(*host);
        EXPECT_NE(recorder.region, QRegion(canvas->tileHost->rect())) << "moved, not repainted";
        const QImage moved = screen();
        // The window, the canvas and the tile host are all marked, so a leftover of the line in
        // any of these layers shows up as a difference.
        host->update();
        canvas->update();
        canvas->tileHost->update();
        quorl::studio::testing::flushPaints(*host);
        EXPECT_EQ(ArrangementCanvas::difference(moved, screen()), 0.0);
    }
}

// Follows the canvas from no size to a normal one and then to one shorter than its ruler, checking
// the redraws, the viewport's lane size and the child widgets' frames together.
TEST_F(CanvasFixture, SizeChangesKeepTheViewportAndFramesInStep) {
    canvas->laneState = tracks(2);
    canvas->resize(0, 0);
    host->show();
    QCoreApplication::processEvents();
    calls.clear();
    canvas->resize(1, 1); // from nothing: everything
    EXPECT_EQ(count(Kind::generation), 1);

    canvas->resize(500, 300);
    calls.clear();
    canvas->resize(500, 320); // height only: the tiles, not the ruler
    EXPECT_EQ(calls, (std::vector<Call>{{Kind::hostDisplay, {}}}));
    // The lanes get the full width and the height left under the ruler: 320 - 44 = 276. The tile
    // host and the marquee view share that rectangle.
    EXPECT_EQ(session->arrangementViewport().laneWidth(), 500);
    EXPECT_EQ(session->arrangementViewport().laneHeight(), 276);
    EXPECT_EQ(canvas->tileHost->geometry(), QRect(0, 44, 500, 276));
    EXPECT_EQ(canvas->marqueeView->geometry(), QRect(0, 44, 500, 276));
    EXPECT_EQ(canvas->rulerStrip->geometry(), QRect(0, 0, 500, 44));

    canvas->resize(500, 30); // shorter than the ruler
    // 30 - 44 would be negative, so the lane height stops at 0 and the tile host collapses with
    // it.
    EXPECT_EQ(session->arrangementViewport().laneHeight(), 0);
    EXPECT_EQ(canvas->tileHost->height(), 0);
}

// documentOpened() puts its redraw off to the event loop and joins repeated calls for the same
// generation, so nothing is recorded until events run and then one redraw appears.
TEST_F(CanvasFixture, TheSameDocumentOpenedTwiceRedrawsOnce) {
    show(1);
    canvas->documentOpened(4);
    canvas->documentOpened(4);
    EXPECT_TRUE(calls.empty()); // next turn
    QCoreApplication::processEvents();
    EXPECT_EQ(count(Kind::generation), 1);
    EXPECT_EQ(canvas->shownGeneration, 4);
}

TEST_F(CanvasFixture, MarqueeDropsOnlyTheRedrawItAlreadyMade) {
    show(2);
    // Notes a redraw by project revision and selected clips. While both still match the session, a
    // redraw request is dropped; with the note gone, the same request goes through.
    canvas->marqueeRedrawn = ArrangementCanvas::MarqueeRedrawn{session->state().revision, session->selection().clipIDs};
    canvas->setNeedsDisplay();
    EXPECT_TRUE(calls.empty());
    canvas->marqueeRedrawn.reset(); // the marquee ended
    canvas->setNeedsDisplay();
    EXPECT_EQ(count(Kind::generation), 1);
}

// Reads single pixels from tiles rendered off screen. Tile coordinates are content coordinates,
// with y 0 at the top of the first lane.
TEST_F(CanvasFixture, ATileAlternatesLanesWashesSelectionAndDrawsHairlines) {
    show(4);
    Selection selection;
    selection.trackIDs = {"t2"};
    session->setSelection(selection);
    const ThemeColors& colors = ThemeColors::current();
    // The expected tint of a selected track's lane. It is blended over the lane colour below,
    // because the tile holds the finished colour and not the translucent one.
    QColor wash = colors.silver;
    wash.setAlphaF(0.025f);

    const QImage tile = canvas->render(QRectF(0, 0, 256, 256), 2);
    ASSERT_EQ(tile.size(), QSize(512, 512));
    EXPECT_EQ(tile.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(tile.devicePixelRatio(), 2);
    // Takes points and reads the device pixel, at two pixels to the point: y 77 reads row 154, in
    // the last point of the first lane.
    const auto at = [&](double x, double y) { return tile.pixelColor(static_cast<int>(x * 2), static_cast<int>(y * 2)); };
    EXPECT_EQ(at(5, 0), colors.lane); // the first lane starts at the top: no ruler in a tile
    EXPECT_EQ(at(5, 40), colors.lane);
    EXPECT_EQ(at(5, 77), blended(colors.lane, colors.hairline)); // maxY - 1
    EXPECT_EQ(at(5, 120), blended(colors.laneAlternate, wash));
    EXPECT_EQ(at(5, 200), colors.lane);

    const QImage lower = canvas->render(QRectF(256, 256, 256, 256), 1);
    // This tile starts at content y 256, so its row 0 lies inside track 4 and its row 100 is
    // content y 356, past the end of the lanes at 312.
    EXPECT_EQ(lower.pixelColor(5, 0), colors.laneAlternate); // track 4 spans 234...312
    EXPECT_EQ(lower.pixelColor(5, 100), colors.graphite);    // below the last lane
}

TEST_F(CanvasFixture, APictureKeptFromOneRenderStaysAsItWasAfterTheNext) {
    // Renders reuse the memory of a picture nobody kept: one that is kept must never change.
    show(4);
    const QRectF upper(0, 0, 256, 256), lower(0, 128, 256, 256);
    QImage kept = canvas->render(upper, 2);
    // A deep copy with memory of its own, so it still holds the first picture even if a later
    // render wrote into the memory that kept refers to.
    const QImage copy = kept.copy();
    const QImage other = canvas->render(lower, 2);
    EXPECT_NE(other, copy);
    EXPECT_EQ(kept, copy);
    // Gives up the last reference to that picture. The renders that follow must come out right
    // whatever the memory they use held before.
    kept = QImage();
    // Dropped, its memory may serve again, and the next picture is painted all over.
    EXPECT_EQ(canvas->render(lower, 2), other);
    EXPECT_EQ(canvas->render(upper, 2), copy);
}

// Moves one clip on t3 and expects a single range, the track's band widened by 2 points on both
// sides: 156 - 2 = 154 and 234 + 2 = 236. The scroll of 500 hides that band, yet it must still go
// stale, or scrolling back would show the old clip.
TEST_F(CanvasFixture, AnEditOnOneTrackInvalidatesExactlyItsBandEvenOutOfView) {
    show(10, {800, 300});
    session->arrangementViewport().scrollY = 500; // track 3 (156...234) is above the view
    quorl::studio::testing::ProjectBuilder before, after;
    for (auto* b : {&before, &after})
        for (int i = 1; i <= 10; ++i) b->track("t" + std::to_string(i));
    before.audio("c", "t3", 0, 48000);
    after.audio("c", "t3", 96000, 48000);
    canvas->laneState = before.state;
    ASSERT_TRUE(canvas->redrawChangedLanes(drawn(before.state), drawn(after.state)));
    EXPECT_EQ(calls, (std::vector<Call>{Call{Kind::invalidateRange, {}, 154, 236}}));
    // A successful call also takes over the new content, so the caller has no need to set
    // laneState afterwards.
    EXPECT_EQ(canvas->laneState, after.state);

    // The calls from here on differ in more than lane content: selection, zoom, then track
    // colours. The function returns false for them, which leaves the redraw to the caller.
    ArrangementDrawn selected = drawn(after.state);
    selected.selection.trackIDs = {"t1"};
    EXPECT_FALSE(canvas->redrawChangedLanes(drawn(after.state), selected));
    ArrangementDrawn zoomed = drawn(after.state);
    zoomed.zoom *= 2;
    EXPECT_FALSE(canvas->redrawChangedLanes(drawn(after.state), zoomed));
    ArrangementDrawn coloured = drawn(after.state);
    coloured.trackColors = {{"t2", "#ff0000"}};
    EXPECT_FALSE(canvas->redrawChangedLanes(drawn(after.state), coloured));
}

// A take row adds 44 points to t3, whose band then runs from 156 to 278. That pushes the tracks
// below it down, so a repaint of the band alone would leave them in their old places.
TEST_F(CanvasFixture, ATakeLaneAppearingRepaintsEverythingBelowTheGrownBand) {
    show(10);
    session->setVisibleTakes({"t3"});
    ProjectState before = tracks(10), after = tracks(10);
    AudioClip take;
    take.id = "take";
    take.trackID = "t3";
    take.take = 1;
    take.length = 48000;
    after.takes.edit().notes.push_back(take);
    // If the change is handled, the range ends at 278 + 2 = 280 and the stale area starts at 234 -
    // 2 = 232, the old bottom edge. If it is declined, nothing may have been requested, so that
    // the caller's full repaint is the sole one.
    canvas->laneState = before;
    // The band of track 3 grows by one take row and the bands below it move: either the lane
    // comparison gives up (the wrapper then repaints everything) or every tile below goes too.
    if (canvas->redrawChangedLanes(drawn(before), drawn(after)))
        EXPECT_EQ(calls, (std::vector<Call>{Call{Kind::invalidateRange, {}, 154, 280}, Call{Kind::invalidateBelow, {}, 232}}));
    else
        EXPECT_TRUE(calls.empty());

    // With the take row in place, a clip edit on that track repaints its whole grown band and
    // nothing below: no band moved.
    calls.clear();
    canvas->laneState = after;
    ProjectState edited = after;
    AudioClip clip;
    clip.id = "c";
    clip.trackID = "t3";
    clip.length = 48000;
    edited.audioClips.edit().notes.push_back(clip);
    // Both states have the take row here, so the band stands still at 156 to 278 and one range is
    // enough.
    ASSERT_TRUE(canvas->redrawChangedLanes(drawn(after), drawn(edited)));
    EXPECT_EQ(calls, (std::vector<Call>{Call{Kind::invalidateRange, {}, 154, 280}}));
}

// Walks through a height drag of t2. The first step keeps a picture of everything below the track,
// later steps move that picture, and the end of the drag discards it and makes the real tiles
// stale.
TEST_F(CanvasFixture, ResizingOneTrackMovesOneSnapshotAndRepaintsOnlyItsBand) {
    show(5); // tile host 800 × 556
    ArrangementViewport& viewport = session->arrangementViewport();
    const ArrangementDrawn start = drawn(tracks(5));
    canvas->lastDrawn = start;

    viewport.setTrackHeights({{"t2", 100}});
    ArrangementDrawn step = drawn(tracks(5));
    // The earlier content is carried over because this path handles a change of heights alone; a
    // changed project is refused.
    step.content = start.content;
    step.resizingTrack = true;
    ASSERT_TRUE(canvas->redrawBelowResizedTrack(start, step));
    // With t2 at 100 its bottom is 78 + 100 = 178. The picture starts there and reaches 260 points
    // past the 556-point view, so 556 - 178 + 260 = 638 high, which leaves lanes to bring in when
    // the track shrinks. The band is repainted from 76 to 180, 2 points beyond each edge.
    EXPECT_EQ(calls, (std::vector<Call>{Call{Kind::snapshot, QRectF(0, 178, 800, 556 - 178 + 260)},
                                        Call{Kind::hostDisplay, {}}, Call{Kind::hostDisplay, {}},
                                        Call{Kind::invalidateRect, QRectF(0, 76, 800, 178 - 78 + 4)}}));
    ASSERT_TRUE(canvas->tileHost->shiftDrawnAt);
    EXPECT_EQ(*canvas->tileHost->shiftDrawnAt, QPointF(0, 178));
    EXPECT_EQ(canvas->tileHost->shiftImage.size(), QSize(800, 638) * canvas->window()->devicePixelRatio());

    calls.clear();
    viewport.setTrackHeights({{"t2", 90}});
    ArrangementDrawn shrink = drawn(tracks(5));
    shrink.content = start.content;
    shrink.resizingTrack = true;
    ASSERT_TRUE(canvas->redrawBelowResizedTrack(step, shrink));
    // At a height of 90 the bottom is 78 + 90 = 168. The picture is placed there without being
    // taken again, and the band still reaches down to 180 because the taller t2 of the step before
    // has to be painted over.
    EXPECT_EQ(canvas->tileHost->shiftTop, 168);
    EXPECT_EQ(calls, (std::vector<Call>{Call{Kind::hostDisplay, {}},
                                        Call{Kind::invalidateRect, QRectF(0, 76, 800, 178 - 78 + 4)}}));

    calls.clear();
    ArrangementDrawn done = shrink;
    done.resizingTrack = false;
    ASSERT_TRUE(canvas->redrawBelowResizedTrack(shrink, done));
    // Tiles below the track were left behind during the drag, so the end of it makes everything
    // from 78 - 2 = 76 downward stale.
    EXPECT_EQ(calls, (std::vector<Call>{Call{Kind::invalidateBelow, {}, 76}}));
    EXPECT_FALSE(canvas->tileHost->shiftDrawnAt);
    EXPECT_FALSE(canvas->resizingTrackID);

    calls.clear();
    viewport.setTrackHeight(90); // every track at once
    ArrangementDrawn all = drawn(tracks(5));
    all.content = start.content;
    ASSERT_TRUE(canvas->redrawBelowResizedTrack(done, all));
    // All heights change, starting with the first track at 0, so the stale area begins at 0 - 2 =
    // -2.
    EXPECT_EQ(calls, (std::vector<Call>{Call{Kind::invalidateBelow, {}, -2}}));
}

// The same drag judged by its pixels: after each step, the moved picture must equal a full repaint
// at the new height.
TEST_F(CanvasFixture, AResizeMovesThePictureBelowTheTrackAsAFullRepaintWouldDrawIt) {
    show(5);
    ArrangementViewport& viewport = session->arrangementViewport();
    ArrangementDrawn previous = drawn(tracks(5));
    canvas->lastDrawn = previous;
    quorl::studio::testing::flushPaints(*host);
    quorl::studio::testing::PaintRecorder recorder(*canvas->tileHost);
    const auto screen = [&] { return host->screen()->grabWindow(host->winId()).toImage(); };
    // The first step takes the snapshot; the others move it, growing and shrinking.
    for (const double height : {100.0, 101.0, 104.0, 99.0}) {
        SCOPED_TRACE(height);
        recorder.reset();
        viewport.setTrackHeights({{"t2", height}});
        ArrangementDrawn next = drawn(tracks(5));
        next.content = previous.content;
        next.resizingTrack = true;
        ASSERT_TRUE(canvas->redrawBelowResizedTrack(previous, next));
        quorl::studio::testing::flushPaints(*host);
        EXPECT_FALSE(recorder.region.isEmpty());
        // The first step is exempt, since it takes the snapshot and may paint the whole host. From
        // the second on, a full repaint would mean the picture was not moved.
        if (height != 100.0) {
            EXPECT_NE(recorder.region, QRegion(canvas->tileHost->rect())) << "moved, not repainted";
        }
        const QImage moved = screen();
        canvas->tileHost->update();
        quorl::studio::testing::flushPaints(*host);
        EXPECT_EQ(ArrangementCanvas::difference(moved, screen()), 0.0);
        // The next step is compared with this one, as in a real drag, and not with the height at
        // the start.
        previous = std::move(next);
    }
}

// t9 starts at 8 * 78 = 624 and ends at 724 when 100 high. The 100-point view plus the 260-point
// margin ends at 360, so a picture from 724 down would hold nothing that could come into view; the
// tiles from 622 are made stale instead.
TEST_F(CanvasFixture, AResizeFarBelowTheViewMakesNoSnapshot) {
    show(10, {800, 144}); // the tiles show 100 points
    ArrangementViewport& viewport = session->arrangementViewport();
    const ArrangementDrawn start = drawn(tracks(10));
    viewport.setTrackHeights({{"t9", 100}}); // its bottom edge at 724, beyond 100 + 260
    ArrangementDrawn step = drawn(tracks(10));
    step.content = start.content;
    step.resizingTrack = true;
    ASSERT_TRUE(canvas->redrawBelowResizedTrack(start, step));
    EXPECT_EQ(calls, (std::vector<Call>{Call{Kind::invalidateBelow, {}, 622}}));
    EXPECT_FALSE(canvas->tileHost->shiftDrawnAt);
    EXPECT_EQ(canvas->lastResizeBelow, 724);

    ArrangementDrawn moved = step;
    moved.content = tracks(3);
    EXPECT_FALSE(canvas->redrawBelowResizedTrack(step, moved)); // content changed: not a resize
}

// A clip's stale rectangle is in content coordinates, which do not change with the scroll,
// although the clip is looked up in a scrolled view.
TEST_F(CanvasFixture, HoveredClipRepaintsItsOwnRectangle) {
    show(3);
    quorl::studio::testing::ProjectBuilder builder;
    builder.track("t1").track("t2").audio("c", "t2", 9000, 9000);
    canvas->laneState = builder.state;
    session->arrangementViewport().originSample = 900;
    canvas->invalidateClip(std::string("c"));
    // x 9 ... 19 in view, lane 2 from 122 + 2: content x + 1, y − 44, then 3 points around.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, Kind::invalidateRect);
    // At 900 samples per point the clip starts at 9000 / 900 = 10 and is 10 wide. Its lane starts
    // at 78 and the clip sits 2 points inside it, giving y 80 and height 74. The 3 points of
    // margin move the corner by 3 and add 6 to each dimension.
    const QRectF expected(10 - 3, 80 - 3, 10 + 6, 74 + 6);
    EXPECT_NEAR(calls[0].rect.x(), expected.x(), 1e-9);
    EXPECT_NEAR(calls[0].rect.y(), expected.y(), 1e-9);
    EXPECT_NEAR(calls[0].rect.width(), expected.width(), 1e-9);
    EXPECT_NEAR(calls[0].rect.height(), expected.height(), 1e-9);
    calls.clear();
    // An id that is not in the lanes and no id at all are both accepted and request nothing.
    canvas->invalidateClip(std::string("gone"));
    canvas->invalidateClip(std::nullopt);
    EXPECT_TRUE(calls.empty());
}

TEST_F(CanvasFixture, QueriesReadTheLaneState) {
    quorl::studio::testing::ProjectBuilder builder;
    builder.track("t1").track("t2").midi("a", "t1", 0, 960).midi("b", "t2", 0, 960).midi("c", "t2", 960, 960);
    auto& midi = builder.state.midiClips.edit().notes;
    midi[0].sourceID = "shared";
    midi[1].sourceID = "shared";
    midi[2].sourceID = "own";
    AudioClip take;
    take.id = "take";
    take.trackID = "t1";
    take.take = 2;
    builder.state.takes.edit().notes.push_back(take);
    canvas->laneState = builder.state;
    session->setVisibleTakes({"t1", "t2"});
    // t2 is switched on as well but has no takes, so it gets no entry.
    EXPECT_EQ(canvas->shownTakeLanes(), (ShownTakeLanes{{"t1", {2}}}));
    // A source counts as linked when more than one clip uses it: "shared" has two clips, "own" has
    // one.
    EXPECT_EQ(canvas->linkedSourceIDs(), std::set<std::string>{"shared"});
    EXPECT_EQ(canvas->currentValue("t1", AutomationParameter::pan()), 0.0);
    // With nothing drawn yet a parameter answers with its resting value, 0.0 for pan and 0.5 for
    // this device parameter. Once lastDrawn holds a value for the track, that value is used, as
    // the 0.8 below shows.
    EXPECT_EQ(canvas->currentValue("t1", AutomationParameter::device("p", "param")), 0.5);
    canvas->lastDrawn = ArrangementDrawn{};
    canvas->lastDrawn->automationValues = {{"t1", 0.8}};
    EXPECT_EQ(canvas->currentValue("t1", AutomationParameter::pan()), 0.8);
}

TEST_F(CanvasFixture, AThemeSwitchRebuildsACanvasWithoutLeavingTheOldOneAlive) {
    // Already includes the fixture's own canvas, so the checks compare with this number and not
    // with 0.
    const int before = ArrangementCanvas::liveCount;
    Themed themed([this]() -> QWidget* { return new ArrangementCanvasView(*session); });
    EXPECT_EQ(ArrangementCanvas::liveCount, before + 1);
    ThemeStore::shared().select(ThemeID::daylight);
    EXPECT_EQ(ArrangementCanvas::liveCount, before + 1);
    // The theme store is shared by the whole test program, so the switch is undone for the tests
    // that follow.
    ThemeStore::shared().select(ThemeID::ultramarine);
}

// Goes through the wrapper view, where session changes reach the canvas by way of the event loop.
// Hence processEvents() comes after each change and before the matching check.
TEST_F(CanvasFixture, TheWrapperAsksForTheSmallestRedraw) {
    ArrangementCanvasView view(*session);
    view.resize(800, 400);
    view.show();
    QCoreApplication::processEvents();
    ArrangementCanvas& c = *view.canvas();
    // Only the wrapper's requests count here: the frame clock's prefetch marks would come and
    // go with the machine's speed.
    c.displayLink->stop();
    // This canvas reports into the same list as the fixture's own one, whose host is never shown
    // in this test.
    c.tileCalls = [this](const Call& call) { calls.push_back(call); };
    ASSERT_TRUE(addTrack("a"));
    ASSERT_TRUE(addTrack("b"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.tilesShown());
    EXPECT_EQ(c.laneState.tracks.notes().size(), 2u);
    calls.clear();
    view.updateCanvas(); // nothing changed
    EXPECT_TRUE(calls.empty());

    // A height drag of one track: one snapshot, then only that band.
    session->setResizingTrack(true);
    session->arrangementViewport().setTrackHeights({{"a", 120}});
    QCoreApplication::processEvents();
    EXPECT_EQ(count(Kind::snapshot), 1);
    EXPECT_EQ(count(Kind::generation), 0);
    EXPECT_EQ(c.resizingTrackID, "a");
    calls.clear();
    session->setResizingTrack(false);
    QCoreApplication::processEvents();
    // The resized track is the first, so its top edge less 2 points is -2.
    EXPECT_EQ(calls, (std::vector<Call>{Call{Kind::invalidateBelow, {}, -2}}));
    EXPECT_FALSE(c.tileHost->shiftDrawnAt);
}

// Each theme colours the lanes from its own palette; with QUORL_REVIEW_DIR set the grabs are
// written there as PNG files for a person to look at.
TEST_F(CanvasFixture, EveryThemeGrabsInItsOwnColours) {
    show(6, {640, 400});
    Selection selection;
    selection.trackIDs = {"t3"};
    session->setSelection(selection);
    session->setVisibleAutomation({{"t2", AutomationParameter::gain()}});
    const char* folder = std::getenv("QUORL_REVIEW_DIR");
    // A set keeps equal colours once, so its size reaches the number of themes just when no two of
    // them share a lane colour.
    std::set<QRgb> lanes;
    for (ThemeID theme : allThemes) {
        ThemeStore::shared().select(theme);
        canvas->setNeedsDisplay();
        // Brings the tiles up to date with the new theme before the grab reads them.
        canvas->tileHost->updateTiles();
        const QImage grab = canvas->grab().toImage();
        EXPECT_EQ(grab.pixelColor(20, 44 + 20), ThemeColors::current().lane) << rawValue(theme);
        lanes.insert(grab.pixel(20, 44 + 20));
        if (folder != nullptr)
            grab.save(QString("%1/canvas-%2.png").arg(folder, QString::fromUtf8(rawValue(theme).data())), "PNG");
    }
    EXPECT_EQ(lanes.size(), allThemes.size());
    ThemeStore::shared().select(ThemeID::ultramarine);
}

namespace {

// Drives the frame clock by hand to show that tiles outside the view are filled over several
// ticks, without marking the host for a repaint.
TEST_F(CanvasFixture, AFrameTickPrefetchesTheRingWithoutAskingForAPaint) {
    show(12);
    TileHostView& tiles = *canvas->tileHost;
    // Every clock reading is a millisecond later, so each update runs out of budget after
    // a tile or two of the ring.
    double now = 0.0;
    // Replaces the real clock with one that advances on each reading, so that running out of
    // budget does not depend on the machine's speed.
    tiles.clock = [&now] { return now += 0.001; };
    tiles.generation += 1; // everything stale again
    tiles.updateTiles();
    ASSERT_TRUE(tiles.prefetchPending);
    const std::size_t before = tiles.tiles.size();
    calls.clear();
    canvas->frameTick();
    EXPECT_EQ(count(Kind::hostDisplay), 0); // off screen: nothing to repaint
    EXPECT_GE(tiles.tiles.size(), before);
    // Bounded at 200 ticks, so a prefetch that never finishes fails the next check instead of
    // hanging the test.
    for (int i = 0; i < 200 && tiles.prefetchPending; ++i) canvas->frameTick();
    EXPECT_FALSE(tiles.prefetchPending);
    EXPECT_EQ(count(Kind::hostDisplay), 0);
}

// With following on, a stop that returns the playhead to where play began brings the view back
// there, as following does while playing, and so does Go to Start (a seek to frame 0) from a view
// scrolled away, even with the playhead already at the start. A seek that lands inside the
// lanes, one with following off and one during a gesture leave the view where it is.
TEST_F(CanvasFixture, AStoppedPlayheadSentOutOfViewTakesTheViewAlong) {
    show(3);
    ArrangementViewport& viewport = session->arrangementViewport();
    TransportClock& clock = session->transportClock();
    ASSERT_EQ(viewport.laneWidth(), 800);
    session->setFollowPlayhead(true);
    session->transport().setReturnToStartOnStop(true);
    session->transport().startPlayback();
    ASSERT_TRUE(clock.isPlaying());
    // Moves the playing position far out of view by hand; the tick after it is what makes the view
    // follow.
    clock.livePosition = 30 * bar;
    canvas->frameTick();
    const double following = viewport.originSample;
    ASSERT_GT(following, 25.0 * bar) << "followed while playing";

    session->transport().stopPlayback();
    ASSERT_EQ(clock.position(), 0);
    EXPECT_EQ(viewport.originSample, 0.0) << "back at the start with the playhead";
    EXPECT_TRUE(canvas->playheadView->lineShown());
    EXPECT_NEAR(canvas->playheadView->lineX(), 0.0, 0.5);

    viewport.originSample = 40.0 * bar; // scrolled away, the playhead left at 0
    // The position is 0 already, so this seek changes nothing in the clock. The view must react to
    // the seek itself and not to a changed position.
    session->transport().seek(0);
    EXPECT_EQ(viewport.originSample, 0.0) << "Go to Start";

    // The width of the lanes in samples. The seek below goes to 95% of it, 760 of 800 points from
    // the left edge, which is still in view.
    const double lane = 800 / viewport.pixelsPerSample();
    viewport.originSample = 2.0 * bar;
    session->transport().seek(static_cast<std::int64_t>(2.0 * bar + 0.95 * lane));
    EXPECT_EQ(viewport.originSample, 2.0 * bar) << "inside the lanes";

    // The same seek to 0 that moved the view above has no effect while a gesture is under way,
    // which keeps the lanes still under the pointer.
    canvas->gesture = G::Move{};
    session->transport().seek(0);
    EXPECT_EQ(viewport.originSample, 2.0 * bar) << "during a gesture";
    canvas->gesture = G::None{};

    session->setFollowPlayhead(false);
    session->transport().seek(50 * bar);
    EXPECT_EQ(viewport.originSample, 2.0 * bar) << "not following";
    // Repeats the stop from the beginning with following off: the playhead leaves 60 * bar, and
    // the view stays at 2 * bar.
    session->transport().startPlayback();
    clock.livePosition = 60 * bar;
    session->transport().stopPlayback();
    EXPECT_EQ(viewport.originSample, 2.0 * bar) << "not following";
}

} // namespace
