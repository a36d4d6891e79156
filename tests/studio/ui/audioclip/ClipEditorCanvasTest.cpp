/*
 * Drives the clip canvas with simulated pointer, wheel and menu input and checks what reaches the
 * session: warp markers, fades, the selection, the transport position and the number of committed
 * steps. The view starts at 0.005 points a sample with its origin at 0, so one point is 200
 * samples or 8 ticks and the clip's 192000 samples end at x 960. A fade drag is previewed and
 * commits on release, while a selection drag writes to the session as it moves. Onsets and spectra
 * follow the order ask, settle(), read, because the first call only starts the request.
 */
#include "tests/studio/ui/audioclip/ClipCanvasFixture.h"

#include <QDir>
#include <QNativeGestureEvent>
#include <QPointingDevice>

#include <cmath>

#include "studio/ui/arrangement/EdgeScroller.h"
#include "studio/ui/arrangement/PlayheadView.h"
#include "studio/ui/audioclip/ClipEditorCanvasView.h"
#include "studio/ui/controls/support/Colors.h"

namespace {

// Markers that play the clip as recorded, at x 0, 240, 480 and 960.
const std::vector<WarpMarker> asRecorded{{0, 0}, {48000, 1920}, {96000, 3840}, {192000, 7680}};

// Sums the three channel differences: 0 is the same colour, and black against white gives 765. The
// pixel checks use it with a tolerance, since a drawn line or blend need not land on the exact
// palette value.
int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Adds nothing to the fixture and only gives these tests a suite name of their own. GoogleTest
// builds a new object for each test, so clip and canvas state does not carry over, but
// ThemeStore::shared() does.
class ClipCanvas : public ClipCanvasFixture {};

TEST_F(ClipCanvas, MarkerPressReachesFivePointsAndDragStopsTenTicksShort) {
    setMarkers(asRecorded);
    const std::size_t before = steps();
    // Marker 1 is drawn at 48000 / 200 = 240, so x 245 is exactly 5 points away, the last distance
    // that still takes it.
    press({245, 150});
    // This has to be an ASSERT: std::get on the next line throws if the variant holds another
    // gesture.
    ASSERT_TRUE(std::holds_alternative<G::Marker>(canvas->gesture));
    EXPECT_EQ(std::get<G::Marker>(canvas->gesture).index, 1u);
    release({245, 150});
    EXPECT_EQ(steps(), before) << "a press and release without a drag commits nothing";
    EXPECT_FALSE(canvas->preview);

    press({246, 150});
    EXPECT_TRUE(std::holds_alternative<G::Select>(canvas->gesture)) << "6 points away is no marker";
    release({246, 150});

    // A press in the ruler near a marker drags it rather than seeking.
    press({482, 10});
    EXPECT_TRUE(std::holds_alternative<G::Marker>(canvas->gesture));
    release({482, 10});

    // x 700 is 140000 samples or tick 5600, past marker 2 at 3840, so the tick is held to 3840 −
    // 10 = 3830. Only the tick changes; the marker stays tied to its source frame.
    dragFrom({240, 150}, {700, 150});
    EXPECT_EQ(newestLabel(), "Move Warp Marker");
    EXPECT_DOUBLE_EQ(shown().warp[1].tick, 3830);
    EXPECT_EQ(shown().warp[1].sourceFrame, 48000);
}

TEST_F(ClipCanvas, MarkerWithoutRoomBetweenItsNeighboursStaysAndTicksKeepIncreasing) {
    // Marker 1's neighbours are 15 ticks apart: no tick is 10 from both.
    setMarkers({{0, 0}, {2400, 5}, {4800, 15}, {192000, 7680}});
    const std::size_t before = steps();
    // Marker 1 at tick 5 is drawn at x 0.625, between its neighbours at 0 and 1.875. Pressing at
    // 0.7 makes it the nearest of the three, all of which are within reach.
    dragFrom({0.7, 150}, {300, 150});
    EXPECT_EQ(steps(), before);
    const auto& warp = shown().warp;
    for (std::size_t i = 1; i < warp.size(); ++i) EXPECT_LT(warp[i - 1].tick, warp[i].tick) << i;
    EXPECT_DOUBLE_EQ(warp[1].tick, 5);
}

TEST_F(ClipCanvas, GridSnapsTheAbsoluteTickAndMetaFollowsThePointer) {
    setMarkers(asRecorded);
    session->setGrid(GridDivision::sixteenth); // 240 ticks, 30 points here
    // The grid ticks 1920 and 2160 meet halfway at 2040, so 2008 falls back to 1920 and 2048 in
    // the next drag goes on to 2160.
    dragFrom({240, 150}, {251, 150});          // 50200 samples = tick 2008
    EXPECT_DOUBLE_EQ(shown().warp[1].tick, 1920);
    dragFrom({240, 150}, {256, 150}); // tick 2048 → 2160
    EXPECT_DOUBLE_EQ(shown().warp[1].tick, 2160);
    const double x = 2160.0 * 25 / 200;
    // Tick 2160 is drawn at x 270. Meta leaves the grid out, so 3 points add 3 × 8 = 24 ticks and
    // give 2184, a tick no grid line has.
    dragFrom({x, 150}, {x + 3, 150}, Qt::MetaModifier);
    EXPECT_DOUBLE_EQ(shown().warp[1].tick, 2160 + 3 * 200.0 / 25);
}

TEST_F(ClipCanvas, AddedMarkerSnapsToAnOnsetWithinEightPointsNotNine) {
    setMarkers(asRecorded);
    fakeOnsets = {30000, 80000}; // x 150 and 400
    // The first call only asks for the onsets; without it and settle() the double clicks would
    // find nothing to snap to.
    canvas->onsets(shown());
    settle();
    doubleClick({158, 150});
    EXPECT_EQ(newestLabel(), "Add Warp Marker");
    doubleClick({409, 150});
    std::vector<std::int64_t> frames;
    for (const WarpMarker& m : shown().warp) frames.push_back(m.sourceFrame);
    // x 158 is 8 points from the onset at 150 and takes its frame 30000. x 409 is 9 points from
    // the onset at 400, so it keeps its own position, 409 × 200 = 81800.
    EXPECT_EQ(frames, (std::vector<std::int64_t>{0, 30000, 48000, 81800, 96000, 192000}));
    // A new marker takes the tick its frame already plays at: nothing moves.
    EXPECT_DOUBLE_EQ(shown().warp[1].tick, 1200);
    // A double click on a marker removes it.
    doubleClick({150, 150});
    EXPECT_EQ(newestLabel(), "Delete Warp Marker");
    EXPECT_EQ(shown().warp.size(), 5u);
}

TEST_F(ClipCanvas, MenusByMarkerCount) {
    setMarkers({{0, 0}, {192000, 7680}});
    // x 960 is on the last marker. With just two markers the delete entry comes back in
    // parentheses; with five, in the next test, it can be chosen.
    auto menu = canvas->menu({960, 150});
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"(Delete Marker)", "-", "Add Marker Here", "Add Markers at Hits",
                                                       "Quantize Markers to Grid", "-", "Reset Markers", "Unwarp"}));
    EXPECT_EQ(titles(*canvas->menu({600, 150})).front(), "Add Marker Here");

    // Unwarping empties the marker list, after which the menu holds nothing but the way back to a
    // warped clip.
    choose(*canvas->menu({600, 150}), "Unwarp");
    EXPECT_EQ(newestLabel(), "Unwarp");
    EXPECT_TRUE(shown().warp.empty());
    EXPECT_EQ(titles(*canvas->menu({600, 150})), (std::vector<std::string>{"Warp to Project Tempo"}));
    choose(*canvas->menu({600, 150}), "Warp to Project Tempo");
    EXPECT_EQ(newestLabel(), "Warp to 120 BPM");
    EXPECT_GE(shown().warp.size(), 2u);

    // A single marker makes no map: the clip still only offers to warp.
    if (session->commit("One Marker", "ui",
                        [&](std::uint64_t base) { return session->engine().setWarp(clipID, {{0, 0}}, base); })) {
        // Reached only when the engine accepts a list of one marker; a refusal skips the check and
        // does not fail the test.
        EXPECT_EQ(titles(*canvas->menu({600, 150})), (std::vector<std::string>{"Warp to Project Tempo"}));
    }

    canvas->setClipID("no-such-clip");
    EXPECT_FALSE(canvas->menu({600, 150}));
}

TEST_F(ClipCanvas, MenuMarkerEditsAreEachOneStep) {
    // Marker 1 is at tick 1210, off the 240-tick grid, so that quantizing has something to change
    // later on.
    setMarkers({{0, 0}, {30000, 1210}, {48000, 1920}, {96000, 3840}, {192000, 7680}});
    // One onset lies within 48 frames of a marker and one outside the clip's range.
    fakeOnsets = {20000, 48010, 150000, 250000};
    canvas->onsets(shown());
    settle();
    choose(*canvas->menu({700, 150}), "Add Markers at Hits");
    EXPECT_EQ(newestLabel(), "Markers at Hits");
    // Hits 20000 and 150000 get markers, giving 5 + 2 = 7. 48010 is only 10 frames from the marker
    // at 48000, and 250000 is past the clip's 192000.
    EXPECT_EQ(shown().warp.size(), 7u);
    const std::size_t before = steps();
    choose(*canvas->menu({700, 150}), "Add Markers at Hits");
    EXPECT_EQ(steps(), before) << "every hit already has its marker";

    choose(*canvas->menu({700, 150}), "Quantize Markers to Grid");
    EXPECT_EQ(steps(), before) << "with the grid off nothing happens";
    session->setGrid(GridDivision::sixteenth);
    choose(*canvas->menu({700, 150}), "Quantize Markers to Grid");
    EXPECT_EQ(newestLabel(), "Quantize Warp Markers");

    // The marker at tick 3840 is already on the grid (16 × 240), so quantizing has left it at x
    // 480, under this press.
    choose(*canvas->menu({480, 150}), "Delete Marker");
    EXPECT_EQ(newestLabel(), "Delete Warp Marker");
}

TEST_F(ClipCanvas, FadeHandlesStopWhereFadesMeetAndCommitOnceOnRelease) {
    ClipSound sound = shown().sound;
    sound.fadeOut = 48000; // the fade-out handle at x 720
    ASSERT_TRUE(session->clips().setClipSound(clipID, sound, "Sound"));
    press({3, 30}); // the fade-in handle at x 0
    ASSERT_TRUE(std::holds_alternative<G::Fade>(canvas->gesture));
    move({900, 30});
    ASSERT_TRUE(canvas->fadePreview);
    // x 900 would be a fade-in of 180000, but it may only reach the point where the 48000 fade-out
    // begins.
    EXPECT_EQ(canvas->fadePreview->fadeIn, 192000 - 48000);
    EXPECT_EQ(shown().sound.fadeIn, 0) << "the drag is only previewed";
    release({900, 30});
    EXPECT_EQ(newestLabel(), "Clip Fades");
    EXPECT_EQ(shown().sound.fadeIn, 144000);
    EXPECT_FALSE(canvas->fadePreview);

    const std::size_t before = steps();
    // The drag wanders off to 600 and ends at 720, which is 144000 samples, the fade-in already
    // stored. An unchanged value must not add a step.
    press({722, 30});
    move({600, 30});
    move({720, 30});
    release({720, 30});
    EXPECT_EQ(steps(), before) << "released where it started";

    // Both fade handles now sit at x 720, as the fade-in reaches the start of the fade-out. The
    // result shows that such a press takes the fade-in, and that a drag left of the clip ends at
    // 0.
    dragFrom({720, 30}, {-50, 30});
    EXPECT_EQ(shown().sound.fadeIn, 0);
}

TEST_F(ClipCanvas, SelectionIsTheSameEitherWayHeldToTheClipAndClearedByAClick) {
    dragFrom({500, 150}, {200, 150});
    const auto backwards = session->clips().clipSelection();
    dragFrom({200, 150}, {500, 150});
    EXPECT_EQ(session->clips().clipSelection(), backwards);
    EXPECT_EQ(backwards, (FrameRange{40000, 100000}));
    // x 995 is sample 199000, beyond the clip, so the end is held to 192000.
    dragFrom({700, 150}, {995, 150});
    EXPECT_EQ(session->clips().clipSelection(), (FrameRange{140000, 192000}));
    press({300, 150});
    release({300, 150});
    EXPECT_FALSE(session->clips().clipSelection());
}

TEST_F(ClipCanvas, DragNearTheRightEdgeScrollsAndTheSelectionFollows) {
    press({500, 150});
    move({995, 150}); // 5 points inside the 20-point margin
    ASSERT_TRUE(canvas->edgeScroller);
    EXPECT_TRUE(canvas->edgeScroller->running());
    const double origin = canvas->originSample;
    // The scroller is fired by hand with two times a sixtieth of a second apart, so the test does
    // not depend on a running timer.
    canvas->edgeScroller->fire(10.0);
    canvas->edgeScroller->fire(10.0 + 1.0 / 60);
    EXPECT_GT(canvas->originSample, origin);
    // The re-drag extends the selection to what scrolled under the pointer.
    EXPECT_EQ(session->clips().clipSelection()->end,
              std::min<std::int64_t>(192000, std::int64_t(canvas->zoom().sample(995))));
    // The release has to stop the scroller, or the view would go on moving with no drag to follow.
    release({995, 150});
    EXPECT_FALSE(canvas->edgeScroller->running());
}

TEST_F(ClipCanvas, ScrubInTheRulerSnapsUnlessMetaIsHeldNow) {
    session->setGrid(GridDivision::beat); // 24000 samples
    // x 101 is sample 20200, and the nearest beat is 24000. With Meta held, the same x gives 20200
    // itself.
    press({101, 10});
    EXPECT_EQ(session->transportClock().livePosition, 24000);
    heldNow = Qt::MetaModifier; // pressed during the scrub: the event's flags are stale
    move({101, 10});
    EXPECT_EQ(session->transportClock().livePosition, 20200);
    release({101, 10});
}

TEST_F(ClipCanvas, WheelAndPinchZoomAboutThePointerWithinTheLimits) {
    // Qt reports a wheel turn as a pixel delta, an angle delta or both, with 120 angle units for a
    // usual notch. Each call fills just one of them, so both ways are covered.
    const auto wheel = [&](QPoint pixels, QPoint angle, Qt::KeyboardModifiers mods) {
        QWheelEvent event(QPointF(300, 150), canvas->mapToGlobal(QPointF(300, 150)), pixels, angle, Qt::NoButton, mods,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas.get(), &event);
    };
    const double pointed = canvas->zoom().sample(300);
    wheel({}, {0, 120}, Qt::ControlModifier);
    // One notch multiplies the zoom by 1.01 to the sixth, about 1.06.
    EXPECT_NEAR(canvas->pixelsPerSample, 0.005 * std::pow(1.01, 6), 1e-12);
    EXPECT_NEAR(canvas->zoom().sample(300), pointed, 1e-6);
    wheel({0, 100000}, {}, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(canvas->pixelsPerSample, 1.0);
    // The origin has to be worked out from the limited zoom, not the requested one; otherwise the
    // sample under the pointer would slide away at the limit.
    EXPECT_NEAR(canvas->zoom().sample(300), pointed, 1e-6);
    wheel({0, -100000}, {}, Qt::AltModifier);
    EXPECT_DOUBLE_EQ(canvas->pixelsPerSample, 0.00001);
    // With Alt a wheel that arrives on x still zooms.
    wheel({}, {120, 0}, Qt::AltModifier);
    EXPECT_NEAR(canvas->pixelsPerSample, 0.00001 * std::pow(1.01, 6), 1e-15);

    // The zoom is still near its lower limit here, so the known view is restored before scrolling
    // is measured.
    canvas->pixelsPerSample = 0.005;
    canvas->originSample = 0;
    wheel({}, {0, -120}, {}); // a plain vertical notch scrolls sideways, 8 points
    // 8 points at 0.005 points a sample are 1600 samples.
    EXPECT_DOUBLE_EQ(canvas->originSample, 8 / 0.005);

    const double before = canvas->zoom().sample(300);
    // The gesture's value 0.5 is a relative change: the zoom is multiplied by 1 + 0.5, from 0.005
    // to 0.0075.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(300, 150),
                              QPointF(300, 150), canvas->mapToGlobal(QPointF(300, 150)), 0.5, QPointF(), 1);
    QApplication::sendEvent(canvas.get(), &pinch);
    EXPECT_DOUBLE_EQ(canvas->pixelsPerSample, 0.0075);
    EXPECT_NEAR(canvas->zoom().sample(300), before, 1e-6);
}

TEST_F(ClipCanvas, PlayheadFollowsTheTransportWithoutRedrawingTheClip) {
    // Renders once up front, so that a later change in the count can only come from the playhead.
    canvas->renderCache();
    const int renders = canvas->contentRenders();
    session->transportClock().livePosition = 96001;
    canvas->frameTick();
    // 96001 / 200 is 480.005; the line is expected on 480 exactly, not at the fraction.
    EXPECT_DOUBLE_EQ(canvas->playheadView->lineX(), 480);
    EXPECT_TRUE(canvas->playheadView->lineShown());
    session->transportClock().livePosition = 400000; // x 2000, past the right edge
    canvas->frameTick();
    EXPECT_FALSE(canvas->playheadView->lineShown());
    canvas->renderCache();
    EXPECT_EQ(canvas->contentRenders(), renders);
}

TEST_F(ClipCanvas, OnsetsOfAnotherProjectWithTheSameSourceIdAreItsOwn) {
    fakeOnsets = {1000};
    EXPECT_TRUE(canvas->onsets(shown()).empty()) << "nothing known until the engine answers";
    settle();
    EXPECT_EQ(canvas->onsets(shown()), (std::vector<std::int64_t>{1000}));
    const std::string firstSource = shown().sourceID;

    // The next project's first source has the same id but other audio.
    const auto reopen = [&](const std::filesystem::path& file) {
        // The canvas was built on *session, so it is dropped before make() sets up the next
        // project.
        canvas.reset();
        make();
        audioTrack = track(NewTrack::audio, "Audio");
        clipID = place(file);
        // Without equal ids the test would prove nothing: the clash of ids is what could hand one
        // project the other's onsets.
        EXPECT_EQ(shown().sourceID, firstSource);
        canvas = makeCanvas(*session);
        canvas->onsets(shown());
        settle();
        return canvas->onsets(shown());
    };
    fakeOnsets = {5000};
    EXPECT_EQ(reopen(sine(440, 0.5, 4, "tone.wav")), (std::vector<std::int64_t>{5000}));
    EXPECT_EQ(onsetCalls, 2);

    // The first audio again: its onsets are known by content, the engine is not asked.
    fakeOnsets = {};
    // The engine's fake answer is empty now, so 1000 can only come from the onsets stored for the
    // same audio under another file name.
    EXPECT_EQ(reopen(clickTrack(120, 4, "click-again.wav")), (std::vector<std::int64_t>{1000}));
    EXPECT_EQ(onsetCalls, 2);

    // An empty answer (a failure looks the same) is not kept for the next project.
    EXPECT_TRUE(reopen(sine(220, 0.5, 4, "low.wav")).empty());
    fakeOnsets = {700};
    // Both low files hold the same audio, so an empty answer kept from the first would be found
    // here instead of 700.
    EXPECT_EQ(reopen(sine(220, 0.5, 4, "low-again.wav")), (std::vector<std::int64_t>{700}));
}

TEST_F(ClipCanvas, SpectrumIsMadeOffTheMainThreadOncePerKey) {
    canvas->setShowsSpectrum(true);
    canvas->renderCache();
    EXPECT_FALSE(canvas->spectrumCache) << "asked, not yet answered";
    settle();
    ASSERT_TRUE(canvas->spectrumCache);
    // A reference into the cache: do not use it after the theme changes below, when a new image
    // takes the place of this one.
    const QImage& image = canvas->spectrumCache->image;
    EXPECT_EQ(image.format(), QImage::Format_RGBX8888);
    EXPECT_EQ(image.width(), 2048); // 960 points × 1.5 → 2048
    EXPECT_EQ(image.height(), 139); // half the 278-point lane
    EXPECT_EQ(canvas->spectrumCache->to, 192000);
    canvas->renderCache();
    // Marking the canvas dirty forces another drawing pass. The key is unchanged, so the pass must
    // reuse the image and the count stays at 1.
    canvas->markDirty();
    canvas->renderCache();
    settle();
    EXPECT_EQ(spectrumCalls, 1);

    // A theme of the other darkness makes a new image; meanwhile the old one stays.
    const std::string darkKey = canvas->spectrumCache->key;
    spectraAvailable = false;
    ThemeStore::shared().select(ThemeID::daylight);
    canvas->markDirty();
    canvas->renderCache();
    settle();
    EXPECT_EQ(spectrumCalls, 2);
    EXPECT_EQ(canvas->spectrumCache->key, darkKey) << "a failure keeps the previous image";
    spectraAvailable = true;
    canvas->markDirty();
    canvas->renderCache();
    settle();
    // The failed request is not remembered: the next redraw with the same theme asks again, and
    // this time the image is replaced.
    EXPECT_EQ(spectrumCalls, 3);
    EXPECT_NE(canvas->spectrumCache->key, darkKey);
    // The theme store outlives this test, so the theme the other tests expect is put back.
    ThemeStore::shared().select(ThemeID::ultramarine);
}

TEST_F(ClipCanvas, WarpedSpectrumStripsShowTheColumnOfTheirSourceFrame) {
    // Marker 1 dragged to half the tick: the first half of the source plays twice as fast.
    setMarkers({{0, 0}, {96000, 1920}, {192000, 7680}});
    canvas->setShowsSpectrum(true);
    // This first pass asks for the spectrum and the one after settle() draws it. At scale 1.0 a
    // pixel is a point, so the coordinates below can be read as canvas positions.
    canvas->renderCache(1.0);
    settle();
    canvas->renderCache(1.0);
    ASSERT_TRUE(canvas->spectrumCache);
    const Palette& palette = ThemeStore::shared().palette();
    const double t = clipcanvas::spectrumRamp(-30);
    const auto rgb = [](const QColor& c) { return clipcanvas::RGB{c.redF(), c.greenF(), c.blueF()}; };
    const auto expected = clipcanvas::spectrumColour(t, rgb(paletteColor(palette.lane)),
                                                     rgb(toQColor(session->trackColor(shown().trackID))),
                                                     rgb(paletteColor(palette.silver)));
    const QColor want = QColor::fromRgbF(float(expected[0]), float(expected[1]), float(expected[2]));
    // Away from grid lines, guides and labels; the fake spectrum is one level everywhere.
    EXPECT_LT(distance(canvas->cache().pixelColor(311, 200), want), 12);
    EXPECT_LT(distance(canvas->cache().pixelColor(950, 200), want), 12);
    // Past the clip's end the shade covers whatever is there.
    EXPECT_GT(distance(canvas->cache().pixelColor(990, 200), want), 12);
#ifdef QUORL_GRAB_DIR
    // With QUORL_GRAB_DIR defined the picture is also written to disk for viewing; no check
    // depends on it.
    QDir().mkpath(QUORL_GRAB_DIR);
    canvas->cache().save(QStringLiteral(QUORL_GRAB_DIR "/clip-canvas-spectrum.png"));
#endif
}

TEST_F(ClipCanvas, GrabsShowTheMarkerLineTheFadeCurveAndTheSelectionEdges) {
    setMarkers(asRecorded);
    // The fade curve halfway: 0.5 of the curve's height above its bottom, x 120.
    const int curveY = int(std::round((300 - 4) - 0.5 * (278 - 16)));
    canvas->renderCache(1.0);
    // Keeps five rows around the curve's place before there is a fade, as the base for measuring
    // how much the curve changes them.
    std::vector<QColor> unfaded;
    for (int dy = -2; dy <= 2; ++dy) unfaded.push_back(canvas->cache().pixelColor(120, curveY + dy));
    ClipSound sound = shown().sound;
    sound.fadeIn = 48000;
    ASSERT_TRUE(session->clips().setClipSound(clipID, sound, "Sound"));
    session->clips().setClipSelection(FrameRange{100000, 150000}); // x 500 to 750
    for (const ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        ThemeStore::shared().select(theme);
        const Palette& palette = ThemeStore::shared().palette();
        canvas->markDirty();
        canvas->renderCache(1.0);
        const QImage& image = canvas->cache();
        const QColor accent = paletteColor(palette.accent);
        // The marker line at round(x), in the lane below its head.
        EXPECT_LT(distance(image.pixelColor(240, 200), accent), 30) << rawValue(theme);
        // Four points to the left must not look like the accent, which rules out a wide line or a
        // tinted lane passing the check above.
        EXPECT_GT(distance(image.pixelColor(236, 200), accent), 30) << rawValue(theme);
        // The curve brightens its spot toward silver.
        if (theme == ThemeID::ultramarine) {
            // The row that changed most decides, so the curve may land a row or two off the
            // computed one.
            int moved = 0;
            for (int dy = -2; dy <= 2; ++dy)
                moved = std::max(moved, distance(image.pixelColor(120, curveY + dy), unfaded[std::size_t(dy + 2)]));
            EXPECT_GT(moved, 90);
        }
        // The selection's edges.
        EXPECT_LT(distance(image.pixelColor(500, 60), accent), 80) << rawValue(theme);
        // The range ends at x 750, so its right edge is looked for in the last column inside, 749.
        EXPECT_LT(distance(image.pixelColor(749, 60), accent), 80) << rawValue(theme);
#ifdef QUORL_GRAB_DIR
        QDir().mkpath(QUORL_GRAB_DIR);
        image.save(QStringLiteral(QUORL_GRAB_DIR "/clip-canvas-%1.png").arg(QString::fromUtf8(rawValue(theme).data())));
#endif
    }
    ThemeStore::shared().select(ThemeID::ultramarine);
}

} // namespace

namespace {

// Each renderCache() clears the dirty flag, so a flag found set afterwards comes from the one
// change made in between. Leaving out a render would let an earlier change hide a missing one.
TEST_F(ClipCanvasFixture, WrapperRedrawsOnWhatThePictureReadsAndRefitsOnANewClip) {
    ClipEditorCanvasView view(*session);
    view.resize(800, 240);
    view.apply(clipID, false);
    // The same canvas object is followed through the later apply() calls, which change its clip
    // and switches.
    ClipEditorCanvas& inner = *view.canvas();
    EXPECT_EQ(inner.clipID(), clipID);
    inner.renderCache(1.0);
    EXPECT_TRUE(inner.fitted);
    EXPECT_FALSE(inner.dirty());
    session->transportClock().livePosition = 4800;
    inner.frameTick();
    EXPECT_FALSE(inner.dirty()) << "a transport tick only moves the playhead";
    session->clips().setClipSelection(FrameRange{0, 4800});
    EXPECT_TRUE(inner.dirty());
    inner.renderCache(1.0);
    view.apply(clipID, true);
    EXPECT_TRUE(inner.dirty()) << "the spectrum switch redraws";
    inner.renderCache(1.0);
    // Switching the spectrum on must redraw but keep the user's zoom, so the fit is not undone.
    EXPECT_TRUE(inner.fitted);
    view.apply("", true);
    EXPECT_FALSE(inner.fitted) << "another clip is fitted afresh";
}

} // namespace
