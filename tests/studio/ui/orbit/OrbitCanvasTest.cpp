#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPushButton>

#include <memory>
#include <string>

#include "studio/ui/support/EditorViews.h"
#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/orbit/OrbitCanvas.h"
#include "studio/ui/orbit/OrbitCanvasView.h"
#include "studio/ui/orbit/OrbitControls.h"
#include "tests/studio/model/session/SessionFixture.h"

using namespace quorl::studio;

TEST(OrbitGeometry, PerSize) {
    const OrbitGeometry whole = wholeOrbitGeometry(1000, 300, 1, 0);
    EXPECT_DOUBLE_EQ(whole.radius, 140);
    EXPECT_DOUBLE_EQ(whole.bandOuter, 126);
    EXPECT_EQ(whole.center, QPointF(500, 150));
    // Narrow: the disc's right edge stays 12 points inside the view.
    const OrbitGeometry narrow = wholeOrbitGeometry(400, 300, 1, 0);
    EXPECT_DOUBLE_EQ(narrow.radius, 140);
    EXPECT_EQ(narrow.center, QPointF(248, 150));
    const OrbitGeometry arc = halfOrbitGeometry(1200, 300, 1, 0);
    EXPECT_NEAR(arc.radius, 482.8, 0.1);
    EXPECT_EQ(arc.center, QPointF(610, 499));
    EXPECT_NEAR(arc.laneWidth, 34, 0.1);
    EXPECT_TRUE(arc.orbitRadii.empty());
    // Other rings: one sits 14 inside the band; several spread down to a fifth of the radius.
    const OrbitGeometry three = wholeOrbitGeometry(1000, 300, 4, 3);
    ASSERT_EQ(three.orbitRadii.size(), 3u);
    EXPECT_DOUBLE_EQ(three.orbitRadii[0], three.bandInner - 10);
    EXPECT_DOUBLE_EQ(three.orbitRadii[2], 0.2 * three.radius);
    EXPECT_DOUBLE_EQ(wholeOrbitGeometry(1000, 300, 4, 1).orbitRadii[0], wholeOrbitGeometry(1000, 300, 4, 1).bandInner - 14);
    EXPECT_EQ(halfOrbitGeometry(1200, 300, 2, 2).orbitRadii.size(), 2u);
    // Lanes: the band's inner edge is lane 0; off the band none.
    EXPECT_EQ(whole.lane(whole.bandInner, 1), 0);
    EXPECT_FALSE(whole.lane(whole.bandOuter, 1).has_value());
    EXPECT_FALSE(whole.lane(whole.bandInner - 0.5, 1).has_value());
}

namespace {

// Two tracks: the open clip (one bar, 4/4 at 120 BPM, a sixteenth grid) on the first, and a
// half-bar clip on the second that starts a note with it at tick 0.
class OrbitCanvasFixture : public SessionFixture {
protected:
    OrbitCanvasFixture() {
        ThemeStore::shared().load(*preferences);
        EditorViews::shared().load(*preferences);
        EditorViews::shared().setOrbitSize(EditorViews::OrbitSize::whole);
        make();
        track = session->tracks().addTrack(NewTrack::instrument).value_or("");
        other = session->tracks().addTrack(NewTrack::instrument).value_or("");
        clip = session->notes().createMidiClip(track, 0, 3840, false).value_or("");
        otherClip = session->notes().createMidiClip(other, 0, 1920, false).value_or("");
        write(clip, {{"a", 60, 100, 0, 480, std::nullopt},
                     {"b", 64, 31, 960, 240, std::nullopt},
                     {"c", 67, 127, 1920, 960, std::nullopt}});
        write(otherClip, {{"x", 48, 90, 0, 240, std::nullopt}});
        session->notes().openEditor(clip);
        session->setGrid(GridDivision::sixteenth);
    }
    ~OrbitCanvasFixture() override {
        view.reset();
        session->transportClock().setPlaying(false);
    }

    void write(const std::string& clipID, std::vector<NoteWrite> notes) {
        const std::string source = session->state().midiClip(clipID)->sourceID;
        ASSERT_TRUE(session->commit("Notes", "ui", [&](std::uint64_t base) {
            return session->engine().writeNotes(source, notes, {}, base);
        }));
    }
    void showView(int w = 1000, int h = 300) {
        view = std::make_unique<OrbitCanvasView>(*session);
        view->resize(w, h);
        view->show();
        QCoreApplication::processEvents();
        canvas()->displayLink->stop(); // frames are driven by hand
    }
    OrbitCanvas* canvas() const { return view->canvas(); }
    void at(std::int64_t tick, bool playing) {
        session->transportClock().setPlaying(playing);
        session->transportClock().livePosition = tick * perTick;
    }

    std::string track, other, clip, otherClip;
    std::unique_ptr<OrbitCanvasView> view;
};

int laneOf(const OrbitCanvas& c, int pitch) {
    for (std::size_t j = 0; j < c.lanes.size(); ++j)
        if (c.lanes[j] == pitch) return int(j);
    return -1;
}

} // namespace

TEST_F(OrbitCanvasFixture, BuildsRingsLanesAndOrbitsFromTheSession) {
    showView();
    OrbitCanvas& c = *canvas();
    ASSERT_TRUE(c.focus.has_value());
    EXPECT_EQ(c.focus->clipID, clip);
    EXPECT_EQ(c.lanes, (std::vector<int>{60, 64, 67}));
    ASSERT_EQ(c.others.size(), 1u);
    EXPECT_EQ(c.others[0].clipID, otherClip);
    // The half-bar ring repeats: its second turn strikes with "c" at half the focus's turn.
    EXPECT_EQ(c.strikes, (std::vector<Orbits::Strike>{{0, 2}, {0.25, 1}, {0.5, 2}}));
    EXPECT_EQ(c.step(), 240);
    EXPECT_EQ(c.hands.size(), 2u);

    // Others off: no other rings, radii or hands.
    EditorViews::shared().setOrbitOthers(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.others.empty());
    EXPECT_TRUE(c.geometry.orbitRadii.empty());
    EXPECT_EQ(c.hands.size(), 1u);
    EditorViews::shared().setOrbitOthers(true);

    // A muted track contributes no orbit.
    ASSERT_TRUE(session->commit("Mute", "ui", [&](std::uint64_t base) {
        return session->engine().run([&](const char* key, quorl_result* result) {
            return quorl_project_set_track_mute(handle(), base, other.c_str(), 1, key, result);
        });
    }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.others.empty());
}

TEST_F(OrbitCanvasFixture, EmptyClipShowsMiddleCAndAddedLanesBelongToTheirClip) {
    const std::string empty = session->notes().createMidiClip(track, 7680, 3840, false).value_or("");
    session->notes().openEditor(empty);
    showView();
    OrbitCanvas& c = *canvas();
    // The open clip's track is the live target here, but an instrument without pads gives C4.
    EXPECT_EQ(c.lanes, (std::vector<int>{60}));
    c.extraLanes.push_back(72);
    c.rebuild();
    EXPECT_EQ(c.lanes, (std::vector<int>{60, 72}));
    session->notes().openEditor(clip);
    QCoreApplication::processEvents();
    session->notes().openEditor(empty);
    QCoreApplication::processEvents();
    EXPECT_EQ(c.lanes, (std::vector<int>{60}));
}

TEST_F(OrbitCanvasFixture, NoteAtQuarterTurnStandsAtTwelveWhenTheDiscTurnsAQuarter) {
    showView();
    OrbitCanvas& c = *canvas();
    const double r = c.geometry.laneMiddle(laneOf(c, 64));
    c.viewTurn = 0.25;
    const QPointF p = c.viewPoint(0.25, r); // note "b" at 960 of 3840
    EXPECT_NEAR(p.x(), c.geometry.center.x(), 1e-9);
    EXPECT_NEAR(p.y(), c.geometry.center.y() - r, 1e-9);

    // The drawn disc agrees: the note's dot shows at twelve o'clock once the playhead is there.
    EditorViews::shared().setOrbitOthers(false);
    QCoreApplication::processEvents();
    at(960, false);
    c.frameTick();
    EXPECT_DOUBLE_EQ(c.viewTurn, 0.25);
    const QPointF twelve = c.geometry.center - QPointF(0, c.geometry.laneMiddle(laneOf(c, 64)));
    const QPointF opposite = c.geometry.center + QPointF(0, c.geometry.laneMiddle(laneOf(c, 64)));
    // Dots are blitted at whole device pixels: at twice the pixels too they land on their note.
    for (const double scale : {1.0, 2.0}) {
        QImage shot(c.size() * scale, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(scale);
        QPainter painter(&shot);
        c.paintFrame(painter);
        painter.end();
        const QColor dot = shot.pixelColor((twelve * scale).toPoint());
        const QColor lane = shot.pixelColor((opposite * scale).toPoint());
        EXPECT_GT(std::abs(dot.red() - lane.red()) + std::abs(dot.green() - lane.green()) + std::abs(dot.blue() - lane.blue()), 30)
            << "the dot should differ from the bare lane opposite it, at scale " << scale;
    }
}

TEST_F(OrbitCanvasFixture, FramesFollowPlaybackGlowFlashAndBakeNothing) {
    showView();
    OrbitCanvas& c = *canvas();
    at(0, false);
    c.frameTick();
    (void)c.grab();
    const int bakes = c.bakes.total();
    const int rebuilds = c.rebuilds;

    // Stopped: hands at the playhead, nothing glows or flashes.
    at(480, false);
    c.frameTick();
    EXPECT_DOUBLE_EQ(c.viewTurn, 0.125);
    EXPECT_TRUE(c.shownSounding.empty());
    EXPECT_TRUE(c.glow.path.isEmpty());

    // Playing just past tick 0: "a" and the other ring's "x" sound, the shared strike flashes.
    at(10, true);
    c.frameTick();
    EXPECT_EQ(c.shownSounding, (std::set<std::string>{"a", otherClip + "x"}));
    EXPECT_FALSE(c.glow.path.isEmpty());
    EXPECT_EQ(c.shownUnison, (std::set<std::size_t>{0}));
    EXPECT_FALSE(c.unison.path.isEmpty());
    EXPECT_EQ(c.stepText, QStringLiteral("Step 1 of 16"));
    (void)c.grab();

    // Later in the turn: the flash has passed (0.035 turns is 134 ticks).
    at(200, true);
    c.frameTick();
    EXPECT_TRUE(c.shownUnison.empty());
    at(1000, true);
    c.frameTick();
    EXPECT_EQ(c.shownSounding, (std::set<std::string>{"b"}));
    EXPECT_DOUBLE_EQ(c.viewTurn, 1000.0 / 3840);
    EXPECT_EQ(c.stepText, QStringLiteral("Step 5 of 16"));
    (void)c.grab();
    EXPECT_EQ(c.bakes.total(), bakes) << "a frame blits the cached images";
    EXPECT_EQ(c.rebuilds, rebuilds);

    // Past the other clip (it stays, covering the focus's start): its hand hides.
    at(2400, true);
    c.frameTick();
    ASSERT_EQ(c.shownTurns.size(), 2u);
    EXPECT_TRUE(c.shownTurns[0].has_value());
    EXPECT_FALSE(c.shownTurns[1].has_value());
    EXPECT_TRUE(c.hands[1].hidden);

    // Outside the focus: its hand hides, the readout empties and the disc stands at 0.
    at(5000, true);
    c.frameTick();
    EXPECT_TRUE(c.hands[0].hidden);
    EXPECT_TRUE(c.stepText.isEmpty());
    EXPECT_DOUBLE_EQ(c.viewTurn, 0);

    // Follow off: the disc keeps its turn and the hands sweep.
    c.viewTurn = 0.4;
    EditorViews::shared().setOrbitFollow(false);
    at(960, true);
    c.frameTick();
    EXPECT_DOUBLE_EQ(c.viewTurn, 0.4);
    EXPECT_DOUBLE_EQ(*c.shownTurns[0], 0.25);
}

TEST_F(OrbitCanvasFixture, HeldKeysOpenLanesThatCloseOnRelease) {
    Selection selection = session->selection();
    selection.trackIDs = {track};
    selection.primaryTrackID = track;
    session->setSelection(selection);
    showView();
    OrbitCanvas& c = *canvas();
    ASSERT_TRUE(session->transport().liveTarget().has_value());
    ASSERT_EQ(session->transport().liveTarget()->id, track);
    const int rebuilds = c.rebuilds;
    session->keyboard().setSounding({72});
    c.frameTick();
    EXPECT_EQ(c.lanes, (std::vector<int>{60, 64, 67, 72}));
    EXPECT_EQ(c.rebuilds, rebuilds + 1);
    // A key at a pitch the clip has opens nothing.
    session->keyboard().setSounding({72, 64});
    c.frameTick();
    EXPECT_EQ(c.lanes.size(), 4u);
    session->keyboard().setSounding({});
    c.frameTick();
    EXPECT_EQ(c.lanes, (std::vector<int>{60, 64, 67}));
    c.frameTick();
    EXPECT_EQ(c.rebuilds, rebuilds + 2);
}

TEST_F(OrbitCanvasFixture, CommitUndoAndThemeRebuildOnceEach) {
    showView();
    OrbitCanvas& c = *canvas();
    int rebuilds = c.rebuilds;
    write(clip, {{"d", 72, 100, 2880, 240, std::nullopt}});
    QCoreApplication::processEvents();
    EXPECT_EQ(c.rebuilds, rebuilds + 1);
    EXPECT_EQ(c.lanes.back(), 72);
    rebuilds = c.rebuilds;
    session->undo();
    QCoreApplication::processEvents();
    EXPECT_EQ(c.rebuilds, rebuilds + 1);
    EXPECT_EQ(c.lanes.back(), 67);
    rebuilds = c.rebuilds;
    ThemeStore::shared().select(ThemeID::daylight);
    QCoreApplication::processEvents();
    EXPECT_EQ(c.rebuilds, rebuilds + 1);
    ThemeStore::shared().select(ThemeID::ultramarine);
    QCoreApplication::processEvents();

    // A pending rebuild runs before the frame that reads the rings.
    write(clip, {{"e", 50, 100, 0, 240, std::nullopt}});
    EXPECT_TRUE(c.rebuildPending());
    c.frameTick();
    EXPECT_FALSE(c.rebuildPending());
    EXPECT_EQ(c.lanes.front(), 50);

    // Size and Others rebuild; Tails, Drag and Follow do not.
    QCoreApplication::processEvents();
    rebuilds = c.rebuilds;
    EditorViews::shared().setOrbitTails(true);
    EditorViews::shared().setOrbitDrag(EditorViews::OrbitDrag::spin);
    EditorViews::shared().setOrbitFollow(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(c.rebuilds, rebuilds);
    EditorViews::shared().setOrbitSize(EditorViews::OrbitSize::half);
    QCoreApplication::processEvents();
    EXPECT_EQ(c.rebuilds, rebuilds + 1);
    EditorViews::shared().setOrbitOthers(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(c.rebuilds, rebuilds + 2);
}

TEST_F(OrbitCanvasFixture, NotesShadeByVelocityGroupAndPreviewsShowInPlace) {
    write(clip, {{"q", 60, 32, 2880, 60, std::nullopt}});
    showView();
    OrbitCanvas& c = *canvas();
    ASSERT_EQ(c.noteNodes.size(), 11u);
    // Dots: group 0 holds velocity 31 ("b"), group 1 velocity 32 ("q"), group 3 velocity 100 and 127.
    const auto dots = [&](int group) { return c.noteNodes[std::size_t(5 + group)].path.elementCount() > 0; };
    EXPECT_TRUE(dots(0));
    EXPECT_TRUE(dots(1));
    EXPECT_FALSE(dots(2));
    EXPECT_TRUE(dots(3));
    EXPECT_FALSE(dots(4));
    // A 60-tick note is too short for a tail: group 1 has a dot and no arc.
    EXPECT_TRUE(c.noteNodes[1].path.isEmpty());
    EXPECT_FALSE(c.noteNodes[0].path.isEmpty());

    const int notes = c.bakes.notes;
    c.preview["a"] = {1200, 64};
    c.erased.insert("c");
    c.painted.push_back({67, 240});
    c.buildNotes();
    const auto shown = c.shownNotes();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].start, 1200);
    EXPECT_TRUE(shown[0].changing);
    EXPECT_EQ(shown[3].note.id, "painted-67-240");
    EXPECT_EQ(shown[3].note.length, 240);
    EXPECT_EQ(shown[3].note.velocity, session->notes().noteVelocity());
    EXPECT_FALSE(c.noteNodes[10].path.isEmpty()); // rings around the changing notes
    (void)c.grab();
    EXPECT_EQ(c.bakes.notes, notes + 1);
}

TEST_F(OrbitCanvasFixture, GrabsInBothSizesAndTwoThemes) {
    showView(1000, 300);
    const QString dir = QStringLiteral(QUORL_GRAB_DIR);
    QDir().mkpath(dir);
    at(960, true);
    for (ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        ThemeStore::shared().select(theme);
        for (auto size : {EditorViews::OrbitSize::whole, EditorViews::OrbitSize::half}) {
            EditorViews::shared().setOrbitSize(size);
            QCoreApplication::processEvents();
            canvas()->frameTick();
            const QImage shot = view->grab().toImage();
            ASSERT_FALSE(shot.isNull());
            const QString name = QStringLiteral("%1/orbits-%2-%3.png")
                                     .arg(dir, size == EditorViews::OrbitSize::whole ? "whole" : "arc",
                                          theme == ThemeID::daylight ? "daylight" : "ultramarine");
            EXPECT_TRUE(shot.save(name));
            // The background is the theme's, and the rings show over it.
            EXPECT_NE(shot.pixelColor(canvas()->geometry.center.toPoint() -
                                      QPoint(0, int(canvas()->geometry.laneMiddle(0)))),
                      shot.pixelColor(5, shot.height() - 5));
        }
    }
    ThemeStore::shared().select(ThemeID::ultramarine);
}

TEST_F(OrbitCanvasFixture, NoClipShowsTheInvitation) {
    session->setEditorClipID(std::nullopt);
    showView();
    EXPECT_FALSE(canvas()->focus.has_value());
    EXPECT_TRUE(canvas()->hands.empty());
    canvas()->frameTick(); // nothing to draw, nothing to fail
}

TEST(OrbitControls, FreshSettingsAndTheirChips) {
    QTemporaryDir folder;
    Preferences preferences(folder.filePath("prefs.ini").toStdString());
    preferences.registerDefaults();
    EditorViews views;
    views.load(preferences);
    OrbitControls bar(views);
    const auto prominent = [](QPushButton* b) {
        auto* style = qobject_cast<ChipButtonStyle*>(b->style());
        return style != nullptr && style->prominent();
    };
    EXPECT_EQ(bar.size()->selection.get().toString(), QStringLiteral("half"));
    EXPECT_EQ(bar.drag()->selection.get().toString(), QStringLiteral("paint"));
    EXPECT_FALSE(prominent(bar.tails()));
    EXPECT_TRUE(prominent(bar.follow()));
    EXPECT_TRUE(prominent(bar.others()));
    EXPECT_TRUE(bar.tails()->isEnabled());
    EXPECT_EQ(bar.size()->segments().at(0)->item.title, QStringLiteral("Arc"));
    EXPECT_EQ(bar.drag()->segments().at(1)->item.title, QStringLiteral("Spin"));

    bar.tails()->click();
    EXPECT_TRUE(views.orbitTails());
    EXPECT_TRUE(prominent(bar.tails()));
    bar.drag()->segments().at(1)->click();
    EXPECT_EQ(views.orbitDrag(), EditorViews::OrbitDrag::spin);
    EXPECT_FALSE(bar.tails()->isEnabled());
    EXPECT_TRUE(views.orbitTails()) << "Spin keeps the Tails value";
    bar.drag()->segments().at(0)->click();
    EXPECT_TRUE(bar.tails()->isEnabled());
    bar.size()->segments().at(1)->click();
    bar.others()->click();
    bar.follow()->click();
    EXPECT_EQ(views.orbitSize(), EditorViews::OrbitSize::whole);
    EXPECT_FALSE(views.orbitOthers());
    EXPECT_FALSE(views.orbitFollow());

    // Remembered: the next launch reads them back.
    EditorViews later;
    later.load(preferences);
    EXPECT_EQ(later.orbitSize(), EditorViews::OrbitSize::whole);
    EXPECT_TRUE(later.orbitTails());
    EXPECT_FALSE(later.orbitFollow());
    EXPECT_FALSE(later.orbitOthers());
}
