#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>

#include <cmath>

#include "studio/ui/theme/ThemeColors.h"
#include "tests/studio/ui/harmony/TonnetzFixture.h"

namespace {

using Triangle = Tonnetz::Triangle;
using Node = Tonnetz::Node;

class TonnetzCanvasTest : public TonnetzCanvasFixture {};

TEST_F(TonnetzCanvasTest, LaysOutTheLatticeAndHitsWhatIsDrawn) {
    EXPECT_EQ(canvas->spacing, 110.0);
    EXPECT_EQ(canvas->origin, QPointF(245, 210));
    // Every visible node's centre hits that node and every centroid its triangle, through the
    // same placement the drawing uses.
    const auto nodes = canvas->visibleNodes();
    ASSERT_FALSE(nodes.empty());
    for (const Node& n : nodes) {
        EXPECT_EQ(Tonnetz::node(canvas->point(n) - canvas->origin, canvas->spacing, canvas->nodeRadius()), n);
        for (const bool up : {true, false}) {
            const Triangle t{n.i, n.j, up};
            EXPECT_EQ(Tonnetz::triangle(canvas->centroid(t) - canvas->origin, canvas->spacing), t);
        }
    }
    // Node (0, 0)'s up triangle sits at the grid area's centre.
    const QPointF centre = canvas->centroid({0, 0, true});
    EXPECT_NEAR(centre.x(), 300, 0.012 * 110 + 0.5);
    EXPECT_NEAR(centre.y(), 177, 0.012 * 110 + 0.5);

    canvas->resize(120, 90);
    EXPECT_EQ(canvas->spacing, 44.0);
    canvas->resize(600, 0);
    EXPECT_EQ(canvas->spacing, 44.0);
    EXPECT_EQ(canvas->accessibleName(), QStringLiteral("Harmony: chords on the Tonnetz above the clip's chords"));
}

TEST_F(TonnetzCanvasTest, HeldNotesLightNodesTrianglesAndTheBadge) {
    struct Case {
        std::set<int> keys;
        std::optional<QString> badge;
        std::set<Triangle> mustLight; // among others where they repeat on screen
        bool anyTriangle;
    };
    const std::vector<Case> cases{
        {{60, 64, 67}, "C", {{0, 0, true}}, true},
        {{60, 64, 67, 71}, "Cmaj7", {{0, 0, true}, {0, 0, false}}, true}, // C and Em
        {{60, 64}, std::nullopt, {}, false},
        {{67}, "G", {}, false},
    };
    stopAt(0); // the playhead sits in the clip's C major, which held notes override
    for (const Case& c : cases) {
        session->keyboard().setSounding(c.keys);
        canvas->refreshLive();
        std::set<int> classes;
        for (int k : c.keys) classes.insert(k % 12);
        EXPECT_EQ(canvas->shownClasses, classes);
        EXPECT_EQ(canvas->chordName, c.badge);
        for (const Triangle& t : c.mustLight) EXPECT_TRUE(canvas->shownChords.contains(t)) << t.name();
        EXPECT_EQ(!canvas->shownChords.empty(), c.anyTriangle);
        for (const Triangle& t : canvas->shownChords)
            for (int pc : t.pitchClasses()) EXPECT_TRUE(classes.contains(pc));
        EXPECT_FALSE(canvas->litNotes.isEmpty());
        EXPECT_TRUE(canvas->litNotes.contains(canvas->point({0, 0})) == classes.contains(0));
    }
    // Released: the clip's chord under the stopped playhead lights instead.
    session->keyboard().setSounding({});
    canvas->refreshLive();
    EXPECT_EQ(canvas->shownClasses, (std::set<int>{0, 4, 7}));
    EXPECT_EQ(canvas->chordName, QStringLiteral("C"));
}

TEST_F(TonnetzCanvasTest, PlaybackLightsPlayableClipsAndLeavesFadingTrails) {
    playAt(100);
    canvas->refreshLive();
    EXPECT_EQ(canvas->shownClasses, (std::set<int>{0, 4, 7}));
    EXPECT_TRUE(canvas->trails.empty());

    playAt(barTicks + 100); // A minor: the C major triangles that stop leave a trail
    canvas->refreshLive();
    EXPECT_EQ(canvas->chordName, QStringLiteral("Am"));
    ASSERT_EQ(canvas->trails.size(), 1u);
    EXPECT_DOUBLE_EQ(canvas->trails[0].born, seconds);
    EXPECT_TRUE(canvas->trails[0].path.contains(canvas->centroid({0, 0, true})));

    EXPECT_DOUBLE_EQ(TonnetzCanvas::trailOpacity(0), 1.0);
    const double mid = TonnetzCanvas::trailOpacity(0.8);
    EXPECT_GT(mid, 0.0);
    EXPECT_LT(mid, 0.5); // ease-out: most of the fade happens early
    EXPECT_DOUBLE_EQ(TonnetzCanvas::trailOpacity(1.6), 0.0);
    seconds += 1.0;
    canvas->refreshLive();
    EXPECT_EQ(canvas->trails.size(), 1u);
    seconds += 0.7;
    canvas->refreshLive();
    EXPECT_TRUE(canvas->trails.empty());

    // Stopped with nothing held, the playhead's chord changing leaves no trail.
    stopAt(100);
    canvas->refreshLive();
    stopAt(barTicks + 100);
    canvas->refreshLive();
    EXPECT_EQ(canvas->chordName, QStringLiteral("Am"));
    EXPECT_TRUE(canvas->trails.empty());
}

TEST_F(TonnetzCanvasTest, OnlyPlayableClipsLightDuringPlayback) {
    // Each case silences the clip's track in one way; nothing is left to light.
    struct Case {
        const char* what;
        std::function<void()> silence;
    };
    const std::vector<Case> cases{
        {"muted track", [&] { session->tracks().toggleMute(track); }},
        {"muted clip", [&] { session->clips().setClipsMuted({clip}, true); }},
    };
    for (const Case& c : cases) {
        c.silence();
        canvas->rebuild();
        playAt(100);
        canvas->refreshLive();
        EXPECT_TRUE(canvas->shownClasses.empty()) << c.what;
        session->undo();
        canvas->rebuild();
        canvas->refreshLive();
        EXPECT_EQ(canvas->shownClasses, (std::set<int>{0, 4, 7})) << c.what;
    }
}

TEST_F(TonnetzCanvasTest, StripShowsTheClipsChordsAndItsPlayhead) {
    ASSERT_EQ(canvas->segments.size(), 2u);
    EXPECT_EQ(canvas->segments[0].name(), "C");
    EXPECT_EQ(canvas->segments[1].name(), "Am");
    const MidiClip c = *session->notes().editorClip();
    const QRectF strip = canvas->stripRect();
    EXPECT_EQ(strip, QRectF(10, 361, 580, 32));
    EXPECT_DOUBLE_EQ(canvas->stripX(c, barTicks), 300.0);
    EXPECT_EQ(canvas->stripTick(c, 300.0), barTicks);
    EXPECT_EQ(canvas->stripTick(c, -50), 0);
    EXPECT_EQ(canvas->stripTick(c, std::nan("")), 0);
    EXPECT_EQ(canvas->stripTick(c, 1e9), 2 * barTicks);

    canvas->moveStripHead(2 * barTicks); // at the clip's end: still drawn at the right end
    ASSERT_TRUE(canvas->stripHead.has_value());
    EXPECT_DOUBLE_EQ(canvas->stripHead->center().x(), 590.0);
    canvas->moveStripHead(2 * barTicks + 1);
    EXPECT_FALSE(canvas->stripHead.has_value());
    EXPECT_EQ(canvas->shownHead, -1.0);

    // A selected chord that goes away is forgotten.
    canvas->selectedStart = barTicks;
    canvas->rebuild();
    EXPECT_EQ(canvas->selectedStart, barTicks);
    EditorViews::shared().setHarmonyStep(EditorViews::HarmonyStep::twoBars);
    canvas->rebuild();
    EXPECT_EQ(canvas->selectedStart, std::nullopt);
    EditorViews::shared().setHarmonyStep(EditorViews::HarmonyStep::bar);
}

TEST_F(TonnetzCanvasTest, FramesNeverRenderTheLatticeAgain) {
    canvas->repaint();
    const int renders = canvas->gridRenders();
    EXPECT_GE(renders, 1);
    playAt(100);
    for (std::int64_t tick = 100; tick < 2 * barTicks; tick += 500) {
        playAt(tick);
        canvas->refreshLive();
        canvas->repaint();
    }
    EXPECT_EQ(canvas->gridRenders(), renders);
    // New classes in the clip outline other nodes: the lattice is rendered again, once.
    write({{"d", 62, 100, 0, 100, std::nullopt}});
    canvas->rebuild();
    canvas->repaint();
    canvas->repaint();
    EXPECT_EQ(canvas->gridRenders(), renders + 1);
}

TEST_F(TonnetzCanvasTest, LatticeImageFillsEveryTriangleInItsPlace) {
    // Each triangle's fill, probed halfway from its centroid to a corner (clear of the name, the
    // node and the lines), over the whole image: what is laid down once per row and repeated
    // must land on every triangle, at whole, half and fractional device pixels alike.
    const ThemeColors& colors = themeColorsFor(*canvas);
    const auto over = [&](const QColor& fill) {
        QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
        pixel.fill(colors.graphite);
        QPainter(&pixel).fillRect(QRect(0, 0, 1, 1), fill);
        return pixel.pixelColor(0, 0);
    };
    QColor raised = colors.raised;
    raised.setAlphaF(0.55f);
    const QColor up = over(raised), down = over(colors.lane);
    struct Case {
        QSize size;
        double scale;
    };
    // 2560 × 1046: spacing 110; 1000 × 154: spacing 45, so every other row sits half a pixel over.
    for (const Case& c : std::vector<Case>{{{2560, 1046}, 1.0}, {{2560, 1046}, 2.0}, {{1000, 154}, 1.0}, {{1000, 154}, 1.25}}) {
        canvas->resize(c.size);
        canvas->markGridDirty();
        canvas->renderGrid(c.scale);
        const QImage& image = canvas->gridImage();
        const QRectF area = canvas->gridArea();
        int probed = 0, wrong = 0;
        for (const Node& n : canvas->visibleNodes())
            for (const bool isUp : {true, false}) {
                const Triangle t{n.i, n.j, isUp};
                const QPointF centre = canvas->centroid(t);
                const QPointF at = centre + 0.5 * (canvas->point(t.corners()[0]) - centre);
                if (!area.adjusted(1, 1, -1, -1).contains(at)) continue;
                ++probed;
                const QColor seen = image.pixelColor(int(at.x() * c.scale), int(at.y() * c.scale));
                const QColor& expected = isUp ? up : down;
                if (std::abs(seen.red() - expected.red()) > 2 || std::abs(seen.green() - expected.green()) > 2 ||
                    std::abs(seen.blue() - expected.blue()) > 2)
                    ++wrong;
            }
        EXPECT_GT(probed, 40) << c.size.width() << " at " << c.scale;
        EXPECT_EQ(wrong, 0) << c.size.width() << " at " << c.scale;
    }
}

TEST_F(TonnetzCanvasTest, GrabsInTwoThemesAtTwoScales) {
    const QString folder = QStringLiteral(QUORL_GRAB_DIR);
    QDir().mkpath(folder);
    session->keyboard().setSounding({60, 64, 67});
    canvas->refreshLive();
    for (const ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        ThemeStore::shared().select(theme);
        const ThemeColors colors(paletteOf(theme));
        for (const double scale : {1.0, 2.0}) {
            QImage image(QSize(600, 400) * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            canvas->render(&image);
            EXPECT_EQ(canvas->gridImage().devicePixelRatio(), scale);
            EXPECT_EQ(canvas->gridImage().width(), int(600 * scale));
            // The strip band is the theme's surface; a lit C node is tinted by the accent.
            EXPECT_EQ(image.pixelColor(int(300 * scale), int(357 * scale)).rgb(), colors.surface.rgb());
            ASSERT_TRUE(image.save(folder + QStringLiteral("/tonnetz-%1-%2x.png")
                                                .arg(QString::fromUtf8(rawValue(theme).data()))
                                                .arg(int(scale))));
        }
    }
    ThemeStore::shared().select(ThemeID::ultramarine);
}

} // namespace
