/*
 * Checks the key zone map from its arithmetic up to its events. The first tests call static
 * functions that turn keys and zones into rectangles, points into keys, and drags into edited
 * zones. The widget tests then send pointer, menu and drop events to a view whose callbacks write
 * into lists, and compare those lists with the expected order of calls. A gesture works on the
 * view's own copy of the zones: changes are reported as it moves, and the commit comes at the end.
 */
#include <gtest/gtest.h>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/sampler/zones/KeyZoneMapView.h"
#include "tests/studio/ui/controls/Pointer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace quorl::studio;
using Zone = SamplerPatch::Zone;
using View = KeyZoneMapView;

// The source is the same for all zones made here, so comparisons between them turn on the three
// keys.
Zone zone(int low, int high, int root) {
    Zone z;
    z.source = "s1";
    z.low = low;
    z.high = high;
    z.root = root;
    return z;
}

// The 128 keys hold 75 white ones, so a width of 750 makes each 10 wide. Key 60 is five octaves
// up, at white index 5 * 7 = 35 and x = 350. A black key is centred on the line between its white
// neighbours, 0.64 of a white key wide and 0.6 of the keyboard high: key 61 covers 356.8 to 363.2.
TEST(KeyZoneGeometry, KeysAndTheKeyAtAPoint) {
    EXPECT_EQ(View::whiteIndex(0), 0);
    EXPECT_EQ(View::whiteIndex(2), 1);
    EXPECT_EQ(View::whiteIndex(60), 35);
    EXPECT_EQ(View::whiteIndex(127), 74);
    EXPECT_FALSE(View::labelsOctaves(525)) << "exactly 7 points";
    EXPECT_TRUE(View::labelsOctaves(526));
    const QSizeF size(750, 66); // white keys 10 wide, the keyboard from y 36
    EXPECT_EQ(View::keyRect(60, size), QRectF(350, 36, 10, 30));
    EXPECT_EQ(View::keyRect(61, size), QRectF(360 - 3.2, 36, 6.4, 18));
    struct Case {
        QPointF at;
        int key;
    } cases[] = {
        {{358, 40}, 61},  // black keys are tested first
        {{358, 60}, 60},  // below the black key: the white one
        {{360, 60}, 62},  // a white key's left edge belongs to it
        {{749.9, 60}, 127},
        {{355, 10}, 60},  // above: the nearest centre
        {{358, 10}, 61},
        {{-40, 10}, 0},   // beyond the view during a drag
        {{900, 10}, 127},
        {{5, 10}, 0},     // 0 and the black 1 are 5 and 1.8 away... the nearest is 0
    };
    // On the keyboard a key is found by its rectangle, above it by the nearest key centre. At x =
    // 358 the centres of 60 and 61 are 355 and 360, so the point above the keyboard gives 61,
    // although below the black key the same x gives 60.
    for (const auto& c : cases) EXPECT_EQ(View::pitchAt(c.at, size), c.key) << c.at.x() << "," << c.at.y();
    // Key 0's centre is 5, key 1's 10: at 7.5 they tie and the lower wins.
    EXPECT_EQ(View::pitchAt({7.5, 10}, size), 0);
}

// Lane 0 is the lowest. With two zones each lane is 9 points, 1.5 of them a gap, so the second bar
// starts at 34 - 18 = 16. The span runs from the left edge of the lowest key to the right edge of
// the highest: 350 to 370 for keys 60 to 62.
TEST(KeyZoneGeometry, BarsStackUpwardsAndZonesFromOutsideStillHaveRects) {
    const QSizeF size(750, 66); // zone area 34 high
    const QRectF first = View::barRect(0, 2, zone(60, 62, 60), size);
    EXPECT_EQ(first, QRectF(350, 34 - 9, 20, 7.5));
    EXPECT_EQ(View::barRect(1, 2, zone(62, 60, 60), size).top(), 34 - 18) << "reversed ends draw the same span";
    // 34 / 16 leaves only 2.125 points a lane, but a bar is never thinner than 2.5 here, so it
    // remains visible.
    EXPECT_DOUBLE_EQ(View::barRect(0, 16, zone(60, 60, 60), size).height(), 2.5) << "lanes under 4 points";
    // Key -12 is an octave below key 0, thus seven white keys or 70 points left of the view. The
    // rectangle is not cut off at the view's edges.
    const QRectF wild = View::barRect(0, 1, zone(-12, 300, 60), size);
    EXPECT_DOUBLE_EQ(wild.left(), -70);
    EXPECT_GT(wild.right(), 750);
}

TEST(KeyZoneGeometry, ZoneColours) {
    const QColor red = View::zoneColor(0, QColor(255, 0, 0));
    // QColor's equality also compares the colour model, so an HSV result has to be turned into RGB
    // before it can equal an RGB colour.
    EXPECT_EQ(red.toRgb(), QColor(255, 0, 0));
    float h = 0, s = 0, v = 0;
    View::zoneColor(2, QColor(255, 0, 0)).getHsvF(&h, &s, &v);
    EXPECT_NEAR(h, 0.166, 1e-3);
    // Each index adds 0.083 to the hue: 0.5 + 13 * 0.083 = 1.579, which wraps to 0.579.
    View::zoneColor(13, QColor::fromHsvF(0.5f, 1, 1)).getHsvF(&h, &s, &v);
    EXPECT_NEAR(h, 0.5 + 0.083 * 13 - 1, 1e-3) << "wrapped to its fractional part";
    const QColor grey = View::zoneColor(3, QColor(128, 128, 128));
    // Qt reports a hue of -1 for a grey. Counting from 0 instead gives 3 * 0.083 = 0.249, and the
    // saturation stays 0, so the colour still looks grey.
    grey.getHsvF(&h, &s, &v);
    EXPECT_NEAR(h, 0.249, 1e-3) << "a grey counts from hue 0";
    EXPECT_EQ(s, 0);
    EXPECT_FALSE(View::zoneColor(1, QColor()).isValid()) << "no colour stays as it was";
    EXPECT_EQ(View::blend(QColor(0, 0, 0), QColor(200, 100, 0), 0.72), QColor::fromRgbF(0.72f * 200 / 255, 0.72f * 100 / 255, 0));
}

// A move shifts low, high and root together and stops when either end reaches the keyboard's
// limit, so the zone keeps its width. From key 60 to 127 would be +67, but high = 80 allows only
// +47, giving 87, 127 and 107. Edge drags stop at the opposite edge and leave the root alone, even
// when it ends up outside the range.
TEST(KeyZoneGeometry, DragClampsAndSplits) {
    const std::vector<Zone> one{zone(40, 80, 60)};
    struct Case {
        View::Drag drag;
        int key;
        int low, high, root;
    } cases[] = {
        {View::Move{0, 60}, 127, 87, 127, 107},
        {View::Move{0, 60}, 0, 0, 40, 20},
        {View::Move{0, 60}, 61, 41, 81, 61},
        {View::Low{0}, 100, 80, 80, 60},
        {View::High{0}, 10, 40, 40, 60},
    };
    for (const auto& c : cases) {
        const Zone z = View::dragged(c.drag, one, one, c.key)[0];
        EXPECT_EQ(std::tuple(z.low, z.high, z.root), std::tuple(c.low, c.high, c.root)) << c.key;
    }

    const std::vector<Zone> two{zone(48, 72, 60), zone(0, 10, 5)};
    // The lower part keeps its root and ends at 63; the new upper part starts at 64 with its root
    // there and goes in directly after it, so later zones move up by one index.
    const auto split = View::split(two, 0, 64);
    ASSERT_TRUE(split);
    ASSERT_EQ(split->size(), 3u);
    EXPECT_EQ(std::tuple((*split)[0].low, (*split)[0].high, (*split)[0].root), std::tuple(48, 63, 60));
    EXPECT_EQ(std::tuple((*split)[1].low, (*split)[1].high, (*split)[1].root), std::tuple(64, 72, 64));
    EXPECT_EQ((*split)[2], two[1]);
    EXPECT_FALSE(View::split(two, 0, 48)) << "the key must lie above the low key";
    // A split at the high key is allowed and leaves an upper zone of one key, 72 to 72. At the low
    // key the lower part would be empty.
    EXPECT_TRUE(View::split(two, 0, 72));
    EXPECT_FALSE(View::split(two, 0, 73));
    EXPECT_FALSE(View::split(std::vector<Zone>(16, zone(48, 72, 60)), 0, 64)) << "16 zones";
}

// A view 750 by 66 with one zone, whose callbacks only record what they are given. Nothing is fed
// back to the view, so zones() shows its own working copy unless a test calls configure() again.
class KeyZoneMapWidget : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(750, 66);
        configure({zone(40, 80, 60)}, 0);
    }
    // Replaces the whole configuration but does not empty the recorded lists, so counts after a
    // second call include everything since the test began.
    void configure(std::vector<Zone> zones, int selected) {
        KeyZoneMap m;
        m.zones = std::move(zones);
        m.selected = selected;
        m.color = QColor(200, 40, 40);
        m.select = [this](int i) { selects.push_back(i); };
        m.change = [this](const std::vector<Zone>& z) { changes.push_back(z); };
        m.commit = [this](const QString& label) { commits.push_back(label); };
        m.play = [this](int key, bool on) { notes.emplace_back(key, on); };
        m.dropSource = [this](const SourceDrag& s, int key) { sources.emplace_back(s.sourceID, key); };
        m.dropFile = [this](const QString& path, int key) { files.emplace_back(path, key); };
        view.configure(std::move(m));
    }
    bool drop(QMimeData& data, QPointF at) {
        QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        // Straight to the view: the application hands drops on only to the target of a live drag.
        static_cast<QObject&>(view).event(&event);
        return event.isAccepted();
    }

    View view;
    std::vector<int> selects;
    std::vector<std::vector<Zone>> changes;
    std::vector<QString> commits;
    std::vector<std::pair<int, bool>> notes;
    std::vector<std::pair<std::string, int>> sources;
    std::vector<std::pair<QString, int>> files;
};

TEST_F(KeyZoneMapWidget, MovePreviewsEachStepAndCommitsOnce) {
    const QRectF bar = view.barRect(0);
    Pointer pointer(&view);
    // A move with no button held only updates the cursor, which tells apart the body of a bar and
    // its edge.
    pointer.move(bar.center(), {});
    EXPECT_EQ(view.cursor().shape(), Qt::OpenHandCursor);
    pointer.move({bar.left(), bar.center().y()});
    EXPECT_EQ(view.cursor().shape(), Qt::SizeHorCursor);
    pointer.press(bar.center(), 100);
    EXPECT_EQ(selects, std::vector<int>{0});
    EXPECT_EQ(view.cursor().shape(), Qt::ClosedHandCursor);
    pointer.move(bar.center() + QPointF(1000, 0));
    // The same position is sent twice on purpose, to show that changes are not filtered by key.
    pointer.move(bar.center() + QPointF(1000, 0));
    ASSERT_EQ(changes.size(), 2u) << "every drag event reports, also on the same key";
    EXPECT_EQ(std::tuple(changes[1][0].low, changes[1][0].high, changes[1][0].root), std::tuple(87, 127, 107));
    // The host's preview flowing back during the gesture leaves the working copy alone.
    configure({zone(0, 1, 0)}, 0);
    EXPECT_EQ(view.zones()[0].low, 87);
    pointer.release(bar.center() + QPointF(1000, 0));
    EXPECT_EQ(commits, std::vector<QString>{"Move Zone"});
    EXPECT_FALSE(view.drag());
}

TEST_F(KeyZoneMapWidget, EdgesAndAStillPress) {
    const QRectF bar = view.barRect(0);
    Pointer pointer(&view);
    pointer.press({bar.left() - 2, bar.center().y()}, 100);
    ASSERT_TRUE(view.drag());
    EXPECT_TRUE(std::holds_alternative<View::Low>(*view.drag())) << "2 points outside grabs the low edge";
    pointer.move({700, bar.center().y()});
    pointer.release({700, bar.center().y()});
    // The pointer ends far right of the zone, yet low stops at high = 80.
    EXPECT_EQ(view.zones()[0].low, 80);
    EXPECT_EQ(commits, std::vector<QString>{"Change Key Range"});

    configure({zone(40, 80, 60)}, 0);
    pointer.press(view.barRect(0).center(), 5000);
    pointer.release(view.barRect(0).center());
    // The one commit is that of the edge drag above; the still press adds a selection only.
    EXPECT_EQ(commits.size(), 1u) << "a press without movement only selects";
    EXPECT_EQ(selects.size(), 2u);
}

TEST_F(KeyZoneMapWidget, KeysPlayWhilePressedAndStopOnHide) {
    Pointer pointer(&view);
    // Ten points below the centre is under the black keys, which end at y = 54, so the slide meets
    // white keys only and is not caught by 61 on its way.
    pointer.press(view.keyRect(60).center() + QPointF(0, 10), 100);
    pointer.move(view.keyRect(60).center() + QPointF(1, 10));
    pointer.move(view.keyRect(62).center() + QPointF(0, 10));
    pointer.release(view.keyRect(62).center() + QPointF(0, 10));
    // The old note ends before the new one starts, and the move within key 60 sends nothing.
    const std::vector<std::pair<int, bool>> slide{{60, true}, {60, false}, {62, true}, {62, false}};
    EXPECT_EQ(notes, slide);
    EXPECT_TRUE(selects.empty() && changes.empty());

    notes.clear();
    // Qt sends a hide event only to a widget that was shown, so without this call hide() would not
    // reach the note-off.
    view.show();
    pointer.press(view.keyRect(61).center(), 5000);
    view.hide();
    const std::vector<std::pair<int, bool>> hidden{{61, true}, {61, false}};
    EXPECT_EQ(notes, hidden) << "hiding ends the held note";
    pointer.release(view.keyRect(61).center());
    EXPECT_EQ(notes.size(), 2u) << "and the release sends no second note-off";

    notes.clear();
    {
        // The inner scope destroys the view while its key is held. The callback writes to the
        // fixture's list, which outlives the scope.
        View doomed;
        doomed.resize(750, 66);
        KeyZoneMap m;
        m.play = [this](int key, bool on) { notes.emplace_back(key, on); };
        doomed.configure(std::move(m));
        Pointer held(&doomed);
        held.press(doomed.keyRect(48).center(), 100);
    }
    const std::vector<std::pair<int, bool>> destroyed{{48, true}, {48, false}};
    EXPECT_EQ(notes, destroyed) << "a view that goes ends its note";
}

TEST_F(KeyZoneMapWidget, ContextMenuItemsAndTheirEdits) {
    configure({zone(48, 72, 60)}, 0);
    // Forty points above the key's centre lies in the zone area at y = 11, so the menu takes its
    // key from the x position there too.
    auto menu = view.menuFor(view.keyRect(64).center() + QPointF(0, -40));
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Set Root to E4", "Split Zone at E4", "Span the Whole Keyboard"}));
    // Triggering the action edits the zones at once, with one change and one commit for the whole
    // split.
    menu->actions()[1]->trigger();
    ASSERT_EQ(view.zones().size(), 2u);
    EXPECT_EQ(view.zones()[1].low, 64);
    EXPECT_EQ(commits, std::vector<QString>{"Split Zone"});
    EXPECT_EQ(changes.size(), 1u);

    // An item kept from before the list shrank acts on nothing.
    auto stale = view.menuFor(view.keyRect(30).center());
    // The menu was built for zone 0, which is no longer there, so its action has to check the
    // index when it runs and not when the menu is made.
    configure({}, 1);
    stale->actions()[0]->trigger();
    EXPECT_EQ(commits.size(), 1u);
    EXPECT_FALSE(view.menuFor({10, 10})) << "no selection, no menu";

    configure({zone(48, 72, 60)}, 0);
    auto atLow = view.menuFor(view.keyRect(48).center());
    EXPECT_EQ(atLow->actions().size(), 2) << "no split at the low key";
    atLow->actions()[0]->trigger();
    EXPECT_EQ(view.zones()[0].root, 48);
    EXPECT_EQ(commits.back(), "Set Root Key");
}

// A drop takes at most 16 audio files and gives each the next key, held at 127: from key 120 the
// first eight land on 120 to 127 and the other eight all on 127. The text file at position 3 uses
// up neither a key nor a place, so files[3] is still drop-3.
TEST_F(KeyZoneMapWidget, DroppedFilesLandOnRisingKeysAndOutsideSourcesAreRefused) {
    QMimeData many;
    QList<QUrl> urls;
    for (int i = 0; i < 20; ++i) urls << QUrl::fromLocalFile(QString("/tmp/drop-%1.wav").arg(i));
    urls.insert(3, QUrl::fromLocalFile("/tmp/notes.txt"));
    many.setUrls(urls);
    EXPECT_TRUE(drop(many, view.keyRect(120).center()));
    ASSERT_EQ(files.size(), 16u);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(files[std::size_t(j)].second, std::min(120 + j, 127)) << j;
    EXPECT_EQ(files[3].first, "/tmp/drop-3.wav") << "files that are not audio are skipped";

    QMimeData source;
    // The data has the right type and an id, but no drag is running in this process, which is the
    // case of a drop from outside.
    source.setData(QString::fromUtf8(SourceDrag::mimeType.data()), "src-1");
    source.setText("quorl-source:src-1");
    EXPECT_FALSE(drop(source, view.keyRect(48).center())) << "a source from another program is refused";
    EXPECT_TRUE(sources.empty());
}

TEST_F(KeyZoneMapWidget, AHoveringDropLightsItsKeyUntilItLeaves) {
    QMimeData audio;
    // The upper-case ending shows that the file type is matched without regard to case.
    audio.setUrls({QUrl::fromLocalFile("/tmp/kick.WAV")});
    QDragEnterEvent enter(view.keyRect(50).center().toPoint(), Qt::CopyAction, &audio, Qt::LeftButton, {});
    static_cast<QObject&>(view).event(&enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    EXPECT_EQ(view.dropKey(), 50);
    QDragLeaveEvent leave;
    static_cast<QObject&>(view).event(&leave);
    EXPECT_FALSE(view.dropKey());

    QMimeData text;
    // Each entry fails a different condition: the first is local but not audio, the second has an
    // audio ending but is not a local file.
    text.setUrls({QUrl::fromLocalFile("/tmp/readme.txt"), QUrl("https://example.org/a.wav")});
    QDragEnterEvent refused(view.keyRect(50).center().toPoint(), Qt::CopyAction, &text, Qt::LeftButton, {});
    static_cast<QObject&>(view).event(&refused);
    EXPECT_FALSE(refused.isAccepted()) << "neither a local audio file nor a source";
    EXPECT_FALSE(view.dropKey());
}

TEST_F(KeyZoneMapWidget, BarsAndKeysAtTheirComputedRects) {
    configure({zone(40, 50, 45), zone(60, 80, 70)}, 1);
    // At 1200 points a white key is 16 wide, so the sample points fall well inside bars and keys.
    // The rectangles must be read after this resize.
    view.resize(1200, 66);
    const QImage image = view.grab().toImage();
    QDir().mkpath(QUORL_GRAB_DIR);
    image.save(QString(QUORL_GRAB_DIR) + "/key-zone-map.png");
    const QRectF first = view.barRect(0), second = view.barRect(1);
    const QColor c0 = image.pixelColor(QPointF(first.left() + 4, first.center().y()).toPoint());
    const QColor c1 = image.pixelColor(QPointF(second.left() + 5, second.center().y()).toPoint());
    const QColor well = paletteColor(ThemeStore::shared().palette().well);
    EXPECT_NE(c0, well);
    EXPECT_GT(c1.redF(), c0.redF() - 0.01) << "the selected bar is drawn at 0.95";
    // The first bar ends at x = 480 and the second starts at 560, so 30 points past the first is
    // empty background.
    EXPECT_EQ(image.pixelColor(QPointF(first.right() + 30, first.center().y()).toPoint()), well);
    // A white key inside the selected range is tinted; one outside is the plain white key.
    const QColor plain = paletteColor(ThemeStore::shared().palette().whiteKey);
    // Key 4 is outside the selected zone 60 to 80 and key 64 inside it. The ten points downwards
    // move the sample below the black keys, onto plain white key.
    EXPECT_EQ(image.pixelColor(view.keyRect(4).center().toPoint() + QPoint(0, 10)), plain);
    EXPECT_NE(image.pixelColor(view.keyRect(64).center().toPoint() + QPoint(0, 10)), plain);
}

} // namespace
