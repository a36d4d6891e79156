// The drum kit: the grid-beside-editor rules, the pad waveform, the file collector and the
// panel's pure rules without widgets; then the panel and its pads on a real session.

#include "tests/studio/ui/sampler/drumkit/DrumKitFixture.h"

#include "core/interface/ProjectHandle.h"

#include "studio/model/project/Waveform.h"
#include "studio/ui/arrangement/SourceDrag.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/sampler/drumkit/PadsBesideLayout.h"
#include "studio/ui/sampler/zones/ZoneWaveformView.h"

#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QUrl>

#include <thread>

using namespace quorl::studio;

namespace {

// ---------------------------------------------------------------- pads beside

struct PlaceCase {
    double width, height;
    // What place() must return. The grid starts at the origin, and the editor is as high as the
    // bounds even where the grid is higher.
    double cell, gridWidth, gridHeight, editorX, editorWidth;
};
class PadsBesidePlacing : public ::testing::TestWithParam<PlaceCase> {};

// The expected numbers fit four cells with three gaps of 8, and 12 between grid and editor. At
// 1000 wide the grid gets half, (500 − 24) / 4 = 119, and the editor starts at 512. The narrowest
// grid is 4 × 84 + 24 = 360; at 300 wide it runs past the bounds and the editor's width stops at 0
// instead of going negative. At 150 high the grid keeps 4 × 44 + 24 = 200.
TEST_P(PadsBesidePlacing, GridAndEditorShareTheBounds) {
    const auto c = GetParam();
    const auto placed = PadsBeside::place(QRectF(0, 0, c.width, c.height));
    EXPECT_DOUBLE_EQ(placed.cell, c.cell);
    EXPECT_EQ(placed.grid, QRectF(0, 0, c.gridWidth, c.gridHeight));
    EXPECT_EQ(placed.editor, QRectF(c.editorX, 0, c.editorWidth, c.height));
}

// 1000 × 500: both cells 119. 600 wide: the width-derived cell 69 is under 84. 2000 × 1000:
// the cell is 1.4 × 150 = 210, capped at 200 for the grid. Height 200: the cell floor 44, and
// 44 × 1.4 under 84 keeps the grid at 360.
INSTANTIATE_TEST_SUITE_P(Bounds, PadsBesidePlacing,
                         ::testing::Values(PlaceCase{1000, 500, 119, 500, 500, 512, 488},
                                           PlaceCase{600, 500, 69, 360, 500, 372, 228},
                                           PlaceCase{300, 500, 31.5, 360, 500, 372, 0},
                                           PlaceCase{1000, 200, 61.6, 360, 200, 372, 628},
                                           PlaceCase{1000, 150, 61.6, 360, 200, 372, 628},
                                           PlaceCase{1000, 1000, 119, 500, 624, 512, 488},
                                           PlaceCase{2000, 1000, 210, 824, 624, 836, 1164}));

TEST(PadsBesideMeasuring, FallsBackTo780AndFloorsTheHeight) {
    // Starts at −1, a width that is not asked for, so a callback that was not called would show.
    double askedWidth = -1;
    const auto editor = [&](double width) {
        askedWidth = width;
        return 260.0;
    };
    // With no width given, the editor is asked for its height beside the narrowest grid: 780 − 360
    // − 12 = 408. Its answer of 260 is under the floor of 312, so the floor stands; in the next
    // case 500 is above it and wins.
    EXPECT_EQ(PadsBeside::measure(std::nullopt, std::nullopt, 2, editor), QSizeF(780, 312));
    EXPECT_DOUBLE_EQ(askedWidth, 408);
    EXPECT_EQ(PadsBeside::measure(std::nullopt, std::nullopt, 2, [](double) { return 500.0; }), QSizeF(780, 500));
    // An infinite width counts as none given, and a given height of 150 is raised to 200, the
    // grid's least height.
    EXPECT_EQ(PadsBeside::measure(INFINITY, 150.0, 2, editor), QSizeF(780, 200));
    EXPECT_EQ(PadsBeside::measure(1000.0, 420.0, 2, editor), QSizeF(1000, 420));
    EXPECT_DOUBLE_EQ(askedWidth, 628);
    // 300 − 372 would be negative, so the editor is asked about a width of 0, while the measured
    // width stays 300.
    EXPECT_EQ(PadsBeside::measure(300.0, std::nullopt, 2, editor).width(), 300);
    EXPECT_DOUBLE_EQ(askedWidth, 0);
    // With other than two children the width is kept and the height is 0.
    for (int children : {0, 1, 3}) EXPECT_EQ(PadsBeside::measure(900.0, 500.0, children, editor), QSizeF(900, 0));
}

TEST(PadsBesideLayoutItems, PlacesExactlyTwoChildrenAndOtherwiseNothing) {
    QWidget host;
    // The host owns the layout and the three widgets. It is not shown, so the test sets the
    // layout's geometry itself.
    auto* layout = new PadsBesideLayout(&host);
    auto* grid = new QWidget(&host);
    auto* editor = new QWidget(&host);
    layout->addWidget(grid);
    layout->addWidget(editor);
    layout->setGeometry(QRect(0, 0, 1000, 500));
    EXPECT_EQ(grid->geometry(), QRect(0, 0, 500, 500));
    EXPECT_EQ(editor->geometry(), QRect(512, 0, 488, 500));
    EXPECT_EQ(layout->sizeHint().width(), 780);
    // The editor's own height may raise the hint, so only the floor of 312 is certain.
    EXPECT_GE(layout->sizeHint().height(), 312);

    auto* third = new QWidget(&host);
    third->setGeometry(1, 2, 3, 4);
    layout->addWidget(third);
    // An odd geometry that the layout would not choose, so a widget left alone can be told from
    // one that was placed.
    grid->setGeometry(5, 5, 5, 5);
    layout->setGeometry(QRect(0, 0, 800, 400));
    EXPECT_EQ(grid->geometry(), QRect(5, 5, 5, 5)) << "three children: nothing is placed";
    EXPECT_EQ(layout->sizeHint().height(), 0);
}

// ---------------------------------------------------------------- pad waveform

TEST(PadWaveformLines, OneLinePerTwoPointsOverTheZoneAndNoneOnATinyCanvas) {
    // 100 points of 100 frames make the 10000 frames given to the waveform below.
    std::vector<WavePeak> base(100);
    // The high falls to 0.25 halfway but the low stays at −0.5, so a line drawn from the high
    // alone would be too short in the second half.
    for (std::size_t i = 0; i < base.size(); ++i) base[i] = {-0.5f, i < 50 ? 0.5f : 0.25f};
    PadWaveform wave{std::make_shared<WaveformPyramid>(base, 100), 10000, 0, 0, Qt::white};
    const auto lines = wave.lines(40, 20);
    ASSERT_EQ(lines.size(), 20u) << "an end of 0 runs to the end of the source";
    // On a canvas 20 high the middle is 10, and 0.5 of the half height is 5, so the line runs from
    // 5 to 15. The 20 lines stand 2 apart, which puts the last at 38.
    EXPECT_EQ(lines.front(), QLineF(0, 5, 0, 15)) << "the larger magnitude, 0.5, of the low and high";
    EXPECT_EQ(lines.back().x1(), 38);
    // The range now covers 10 points, fewer than the 20 columns, and each column still gets its
    // line.
    wave.start = 5000;
    wave.end = 6000;
    EXPECT_EQ(wave.lines(40, 20).size(), 20u);
    EXPECT_TRUE(wave.lines(2, 20).empty());
    wave.end = 4000; // before the start: the source's end
    EXPECT_EQ(wave.lines(40, 20).size(), 20u);
    // A start at the end of the source leaves no frames to draw.
    wave.start = 10000;
    EXPECT_TRUE(wave.lines(40, 20).empty());
    // A sound without an overview draws nothing, even though its range is valid.
    wave.pyramid.reset();
    wave.start = 0;
    EXPECT_TRUE(wave.lines(40, 20).empty());
}

// ---------------------------------------------------------------- file collector

TEST(FileCollectorDrops, RunsOnceAfterTheLastAnswerInProviderOrder) {
    int runs = 0;
    std::vector<std::string> got;
    // The collector is told how many answers to expect and hands over the files when the last has
    // come in.
    FileCollector collector(3, [&](std::vector<std::string> files) {
        ++runs;
        got = std::move(files);
    });
    collector.add(2, "/c.wav");
    collector.add(0, "/a.wav");
    EXPECT_EQ(runs, 0);
    // An answer without a file still counts, or the callback would not run. It leaves no gap in
    // the result, and the order follows the index given to add(), not the order of arrival, which
    // was 2, 0, 1.
    collector.add(1, std::nullopt);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(got, (std::vector<std::string>{"/a.wav", "/c.wav"}));
}

TEST(FileCollectorDrops, AnswersFromSeveralThreadsCompleteOnce) {
    std::atomic<int> runs{0};
    // A plain number is enough: the callback runs once, so there is one writer, and the threads
    // are joined before the value is read.
    std::size_t count = 0;
    FileCollector collector(8, [&](std::vector<std::string> files) {
        ++runs;
        count = files.size();
    });
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while the threads run.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { collector.add(i, "/" + std::to_string(i) + ".wav"); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(count, 8u);
}

// ---------------------------------------------------------------- sounding pads, banks

TEST(DrumKitSounding, KeysAndLoudPlayheadsOfTheKitLightPads) {
    SamplerPatch patch;
    SamplerPatch::Zone snare;
    // Pads start at key 36, so this zone, index 0 in the patch, belongs to pad index 38 − 36 = 2.
    snare.root = snare.low = snare.high = 38;
    SamplerPatch::Zone low;
    low.root = 30;
    patch.zones = {snare, low};
    using P = DrumKitPanel::Playhead;
    // Held keys from 36 to 51 light pads 0 to 15, so 35 and 52 fall just outside. A playhead names
    // a zone by its index, and its last number is the level, which must be above 0.05. Keys and
    // playheads add up: in the last case keys 36 and 40 give pads 0 and 4, and zone 0 gives pad 2.
    const struct {
        std::set<int> pitches;
        std::vector<P> playheads;
        std::set<int> pads;
    } cases[] = {
        {{35, 52}, {}, {}},
        {{36}, {}, {0}},
        {{51}, {}, {15}},
        {{}, {P{0, 0.5, 0.05}}, {}},
        {{}, {P{0, 0.5, 0.06}}, {2}},
        {{}, {P{1, 0.5, 0.9}}, {}},                  // its root lies below the pads
        {{}, {P{2, 0.5, 0.9}, P{-1, 0.5, 0.9}}, {}}, // no such zone
        {{36, 40}, {P{0, 0.1, 0.5}}, {0, 2, 4}},
    };
    for (const auto& c : cases) EXPECT_EQ(DrumKitPanel::soundingPads(c.pitches, c.playheads, patch), c.pads);
}

TEST(DrumKitBanks, MenuItemsAndMembershipFollowThePadCount) {
    EXPECT_EQ(DrumKitPanel::bankItems(4),
              (std::vector<QString>{"Pads 1–4", "Pads 5–8", "Pads 9–12", "Pads 13–16"}));
    // Sixteen pads do not divide by 6, so the last bank is cut short at pad 16.
    EXPECT_EQ(DrumKitPanel::bankItems(6), (std::vector<QString>{"Pads 1–6", "Pads 7–12", "Pads 13–16"}));
    // Pads and banks count from 0: with 6 pads to a bank, bank 2 starts at 12, and pad 11 still
    // belongs to bank 1.
    for (int pad = 12; pad < 16; ++pad) EXPECT_TRUE(DrumKitPanel::inBank(pad, 6, 2)) << pad;
    EXPECT_FALSE(DrumKitPanel::inBank(11, 6, 2));
    for (int pad = 0; pad < 16; ++pad) EXPECT_FALSE(DrumKitPanel::inBank(pad, 4, 4)) << "a bank past the last";
}

TEST(DrumPadTexts, HoverAndDragTextsNameThePad) {
    // The texts count pads from 1 while the index counts from 0. Index 0 is key 36, named C2, so
    // index 15 is key 51, D♯3.
    EXPECT_EQ(PadCell::hoverText(0, false), "Pad 1 — drop a sound here");
    EXPECT_EQ(PadCell::hoverText(0, true), "Pad 1 · C2 — click to play, drag onto another pad to swap");
    EXPECT_EQ(PadCell::hoverText(15, true), "Pad 16 · D♯3 — click to play, drag onto another pad to swap");
    // The drag text keeps the zero-based index, since the drop on another pad reads it back as
    // one.
    EXPECT_EQ(PadCell::dragText(11), "pad:11");
}

// ---------------------------------------------------------------- the panel on a session

using DrumKitOnSession = DrumKitFixture;

TEST_F(DrumKitOnSession, AnEmptyKitShowsNoSoundsAndItsPadsReadAloud) {
    DrumKitPanel* panel = show();
    EXPECT_EQ(panel->countText(), "0/16");
    EXPECT_TRUE(panel->showsEmptyPad());
    EXPECT_EQ(panel->emptyTitle(), "Pad 1 is empty");
    EXPECT_EQ(panel->bankTitle(), "Bank 1");
    for (int p = 0; p < 16; ++p) EXPECT_FALSE(panel->cell(p)->fields().zone) << p;
    EXPECT_TRUE(panel->cell(3)->menuItems().empty());
    // The interface is fetched once and asked again after the load below, so it must read the
    // cell's present state and not a text kept from the start.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(panel->cell(3));
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name), "Pad 4, Empty");
    EXPECT_EQ(spoken->text(QAccessible::Description), "Pad 4 — drop a sound here");

    // Pad 1 sits at the bottom left, pad 16 at the top right.
    const QRect first = panel->cell(0)->geometry(), last = panel->cell(15)->geometry(), fifth = panel->cell(4)->geometry();
    // Index 4 stands straight above index 0: rows of four fill from the bottom up.
    EXPECT_LT(fifth.top(), first.top());
    EXPECT_EQ(fifth.left(), first.left());
    EXPECT_GT(last.left(), first.left());
    EXPECT_LT(last.top(), first.top());

    // The load goes to the session and not through the panel, and no events are run before the
    // next check, so the panel has to follow the change directly.
    session->devices().loadPad(kitID, 3, kickID, std::nullopt);
    EXPECT_EQ(panel->countText(), "1/16") << "a change of the stored patch shows at once";
    EXPECT_EQ(panel->cell(3)->fields().name, "kick");
    EXPECT_EQ(spoken->text(QAccessible::Name), "Pad 4, kick");
}

TEST_F(DrumKitOnSession, APadsZoneIsTheFirstUnslicedSingleKeyZone) {
    // Each zone is copied from the one before and changed: the first has slices, the second spans
    // keys 38 and 39, and the last two qualify for key 38, pad index 2.
    SamplerPatch kitPatch = patch();
    SamplerPatch::Zone sliced;
    sliced.source = "@keys";
    sliced.root = sliced.low = sliced.high = 38;
    sliced.slices = {0, 100};
    SamplerPatch::Zone wide = sliced;
    wide.slices.clear();
    wide.high = 39;
    SamplerPatch::Zone first = wide;
    first.high = 38;
    first.source = kickID;
    SamplerPatch::Zone second = first;
    second.tune = 5;
    // The two zones that do not qualify come first, so taking the first zone on the key would give
    // the wrong sound.
    kitPatch.zones = {sliced, wide, first, second};
    session->devices().setSamplerPatch(kitID, kitPatch, "Zones");
    DrumKitPanel* panel = show();
    const auto& zone = panel->cell(2)->fields().zone;
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->source, kickID);
    EXPECT_EQ(zone->tune, 0) << "the first qualifying zone";
    EXPECT_EQ(panel->countText(), "1/16");
    EXPECT_FALSE(panel->cell(3)->fields().zone) << "a zone over two keys is no pad";
}

TEST_F(DrumKitOnSession, PressingAPadPlaysItUntilReleaseHideOrDrag) {
    session->devices().loadPad(kitID, 4, kickID, std::nullopt);
    DrumKitPanel* panel = show();
    PadCell* cell = panel->cell(4);
    const QPoint middle = cell->rect().center();
    QTest::mousePress(cell, Qt::LeftButton, {}, middle);
    EXPECT_EQ(panel->selected(), 4);
    // Pressing a pad also selects the kit's track.
    EXPECT_EQ(session->selection().primaryTrackID, trackID);
    // Pad index 4 plays key 36 + 4 = 40.
    EXPECT_TRUE(session->transport().liveNotes.contains(40));
    // tick() returns how many pads changed their light since the last call, so the press and the
    // release give 1 each and a call in between gives 0.
    EXPECT_EQ(panel->tick(), 1) << "the held pad lights";
    EXPECT_EQ(panel->tick(), 0) << "nothing changed: nothing repaints";
    QTest::mouseRelease(cell, Qt::LeftButton, {}, middle);
    EXPECT_FALSE(session->transport().liveNotes.contains(40));
    EXPECT_EQ(panel->tick(), 1);

    // Hidden while held.
    QTest::mousePress(cell, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(session->transport().liveNotes.contains(40));
    // The mouse button is still down here. A hidden panel may not get the release, so hiding has
    // to end the note itself.
    panel->hide();
    EXPECT_FALSE(session->transport().liveNotes.contains(40));
    panel->show();

    // Dragged out: the note stops before the drag's loop takes the release.
    bool soundingAtDrag = true;
    QString carried;
    // Stands in for the drag's own loop, which would block the test, and records whether the note
    // still sounds at the moment the drag would start.
    cell->runDrag = [&](QDrag& drag) {
        soundingAtDrag = session->transport().liveNotes.contains(40);
        carried = drag.mimeData()->text();
    };
    QTest::mousePress(cell, Qt::LeftButton, {}, middle);
    // 30 pixels sideways is far enough to turn the press into a drag.
    QTest::mouseMove(cell, middle + QPoint(30, 0));
    EXPECT_FALSE(soundingAtDrag);
    EXPECT_EQ(carried, "pad:4");
    EXPECT_FALSE(session->transport().liveNotes.contains(40));

    // An empty pad plays too.
    PadCell* empty = panel->cell(0);
    QTest::mousePress(empty, Qt::LeftButton, {}, empty->rect().center());
    EXPECT_TRUE(session->transport().liveNotes.contains(36));
    QTest::mouseRelease(empty, Qt::LeftButton, {}, empty->rect().center());
    EXPECT_FALSE(session->transport().liveNotes.contains(36));
}

TEST_F(DrumKitOnSession, EnginePlayheadsLightTheirPads) {
    session->devices().loadPad(kitID, 9, kickID, std::nullopt);
    DrumKitPanel* panel = show();
    // Captured by reference below, so raising it changes what the panel reads at its next tick. It
    // begins exactly at the limit, which does not light a pad.
    double level = 0.05;
    // Playheads are asked for by the track's id, not the kit's.
    panel->setPlayheads([&](const std::string& id) {
        EXPECT_EQ(id, trackID);
        // The only sound loaded is zone 0 of the patch, so this playhead belongs to pad index 9.
        return std::vector<DrumKitPanel::Playhead>{{0, 0.3, level}};
    });
    EXPECT_TRUE(panel->animating());
    EXPECT_EQ(panel->tick(), 0);
    level = 0.06;
    const int paints = panel->cell(9)->paints();
    EXPECT_EQ(panel->tick(), 1);
    EXPECT_TRUE(panel->cell(9)->fields().lit);
    // A paint happens when events run, so the count is compared only after settling.
    settle();
    EXPECT_GT(panel->cell(9)->paints(), paints);
    // Counts for the lit pad and for an idle one: a tick without a change must repaint neither.
    const int painted = panel->cell(9)->paints(), other = panel->cell(3)->paints();
    EXPECT_EQ(panel->tick(), 0);
    settle();
    EXPECT_EQ(panel->cell(9)->paints(), painted);
    EXPECT_EQ(panel->cell(3)->paints(), other);
    panel->hide();
    EXPECT_FALSE(panel->animating()) << "no frames while hidden";
}

TEST_F(DrumKitOnSession, AShortHitDrawsItsWholeWaveformInItsPad) {
    // 4800 frames over 70 columns: fewer frames per column than one overview point, so the
    // pad reads the engine's finer peaks.
    session->devices().loadPad(kitID, 0, kickID, std::nullopt);
    DrumKitPanel* panel = show();
    const auto& fields = panel->cell(0)->fields();
    ASSERT_NE(fields.pyramid, nullptr);
    EXPECT_EQ(fields.frames, 4800);
    // Start and end of 0 take the whole source. A canvas 140 wide gives 70 lines, about 69 of the
    // 4800 frames to a line.
    const auto lines = PadWaveform{fields.pyramid, fields.frames, 0, 0, Qt::white}.lines(140, 80);
    ASSERT_EQ(lines.size(), 70u);
    // The sound peaks near 0.6 of full scale, which on a canvas 80 high is a line of roughly 47.
    EXPECT_GT(lines.front().length(), 30) << "the loud start of the hit";
    EXPECT_LT(lines.back().length(), lines.front().length() / 4) << "its decay";
}

TEST_F(DrumKitOnSession, ALitPadGlowsIntoTheGapsAroundIt) {
    session->devices().loadPad(kitID, 5, kickID, std::nullopt);
    DrumKitPanel* panel = show();
    panel->setPlayheads([](const std::string&) { return std::vector<DrumKitPanel::Playhead>{{0, 0.3, 0.8}}; });
    // QRect::right() is the last column inside the cell, so 4 more lands in the gap beside it.
    const auto gapBeside = [&](int pad) {
        const QRect cell = panel->cell(pad)->geometry();
        return QPoint(cell.right() + 4, cell.center().y());
    };
    // The grid is grabbed and not the cell, because the glow lies outside the cell's own
    // rectangle.
    const QImage before = panel->grid()->grab().toImage();
    ASSERT_EQ(panel->tick(), 1);
    const QImage lit = panel->grid()->grab().toImage();
    EXPECT_NE(lit.pixel(gapBeside(5)), before.pixel(gapBeside(5))) << "the glow spills into the gap";
    EXPECT_EQ(lit.pixel(gapBeside(9)), before.pixel(gapBeside(9))) << "far from the lit pad nothing changes";
}

// A drop as Qt delivers it from another program: no source.
// It enters first: Qt hands a drop only to the widget the drag entered.
bool dropFromOutside(PadCell* cell, QMimeData& data) {
    // Returns whether the drop was accepted, which does not say that anything was loaded.
    QDragEnterEvent enter(cell->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(cell, &enter);
    // The pad shows itself as a target exactly when it accepts the drag.
    EXPECT_EQ(cell->targeted(), enter.isAccepted());
    QDropEvent event(QPointF(cell->rect().center()), Qt::CopyAction, &data, Qt::LeftButton, {});
    // Sent even after a refused enter, so the drop has to refuse the payload on its own as well.
    QApplication::sendEvent(cell, &event);
    EXPECT_FALSE(cell->targeted());
    return event.isAccepted();
}

TEST_F(DrumKitOnSession, DropsLoadSwapOrChangeNothingByPayload) {
    session->devices().loadPad(kitID, 0, kickID, std::nullopt);
    DrumKitPanel* panel = show();
    std::size_t before = steps();

    // The studio's own source payload: taken from inside, refused from outside.
    SourceDrag drag{kickID, SourceDrag::Range{100, 2000}};
    QMimeData own;
    // The type's name is passed with its length, so the conversion does not depend on an ending
    // zero.
    own.setData(QString::fromUtf8(SourceDrag::mimeType.data(), int(SourceDrag::mimeType.size())),
                QByteArray::fromStdString(drag.encoded()));
    EXPECT_FALSE(dropFromOutside(panel->cell(6), own));
    EXPECT_EQ(steps(), before) << "a source payload with no source widget is refused";
    // Calling drop() with true marks the payload as coming from inside the studio. The range in it
    // becomes the zone's start and end.
    EXPECT_TRUE(panel->cell(6)->drop(own, true));
    EXPECT_EQ(labels().back(), "Load “kick” on Pad 7");
    ASSERT_TRUE(pad(6));
    EXPECT_EQ(pad(6)->start, 100);
    EXPECT_EQ(pad(6)->end, 2000);
    before = steps();
    QMimeData stranger;
    stranger.setData(QString::fromUtf8(SourceDrag::mimeType.data(), int(SourceDrag::mimeType.size())),
                     QByteArray("source-404"));
    // The payload is taken, since its type is known, but its id names no source in the session, so
    // there is nothing to load.
    EXPECT_TRUE(panel->cell(8)->drop(stranger, true));
    // The kick has 4800 frames, so a range up to 10,000,000 does not fit it.
    SourceDrag outside{kickID, SourceDrag::Range{0, 10'000'000}};
    QMimeData far;
    far.setData(QString::fromUtf8(SourceDrag::mimeType.data(), int(SourceDrag::mimeType.size())),
                QByteArray::fromStdString(outside.encoded()));
    EXPECT_TRUE(panel->cell(8)->drop(far, true));
    EXPECT_EQ(steps(), before) << "unknown sources and ranges past the sound change nothing";

    // Files: only those with an audio extension, in order, onto this pad and the next.
    const std::string snare = writeWav("snare.WAV", 2400), notes = folder.filePath("notes.txt").toStdString(),
                      hat = writeWav("hat.wav", 1200);
    { std::ofstream(notes) << "not audio"; }
    QMimeData files;
    // The text file and the web address are passed over without using up a pad, so the two sounds
    // land on neighbouring pads, indexes 10 and 11, in one step.
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(snare)), QUrl::fromLocalFile(QString::fromStdString(notes)),
                   QUrl(QStringLiteral("https://example.com/x.wav")), QUrl::fromLocalFile(QString::fromStdString(hat))});
    EXPECT_TRUE(dropFromOutside(panel->cell(10), files));
    EXPECT_EQ(labels().back(), "Load 2 Pads");
    EXPECT_EQ(panel->cell(10)->fields().name, "snare");
    EXPECT_EQ(panel->cell(11)->fields().name, "hat");
    before = steps();
    QMimeData text;
    text.setUrls({QUrl::fromLocalFile(QString::fromStdString(notes))});
    // A drop of files is accepted even when none of them is audio; it then makes no step.
    EXPECT_TRUE(dropFromOutside(panel->cell(12), text));
    EXPECT_EQ(steps(), before);

    // Another pad's text.
    QMimeData swap;
    swap.setText("pad:0");
    EXPECT_TRUE(dropFromOutside(panel->cell(1), swap));
    // Pad 2 was empty, so the swap amounts to a move and leaves pad 1 empty. The text counts from
    // 0 and the label from 1.
    EXPECT_EQ(labels().back(), "Move Pad 1 to Pad 2");
    EXPECT_FALSE(pad(0));
    ASSERT_TRUE(pad(1));
    before = steps();
    const auto kept = patch();
    // In turn: an index past the pads, a negative one, a number with a letter after it, a number
    // too large for an integer, and text without the prefix.
    for (const char* bad : {"pad:200", "pad:-1", "pad:1x", "pad:99999999999999999999", "hello"}) {
        QMimeData odd;
        odd.setText(QString::fromUtf8(bad));
        EXPECT_TRUE(dropFromOutside(panel->cell(2), odd)) << bad << ": taken, and nothing happens";
        EXPECT_EQ(steps(), before) << bad;
    }
    // The patch is compared as well, since a change made without a history step would not show in
    // the count.
    EXPECT_EQ(patch(), kept);

    // The menu clears.
    panel->cell(1)->setFields(panel->cell(1)->fields());
    ASSERT_EQ(panel->cell(1)->menuItems(), std::vector<QString>{"Clear Pad 2"});
    // Clearing goes through the session, and the emptied pad then has no menu items.
    panel->cell(1)->chooseMenuItem(0);
    EXPECT_EQ(labels().back(), "Clear Pad 2");
    EXPECT_TRUE(panel->cell(1)->menuItems().empty());
}

TEST_F(DrumKitOnSession, EditsPreviewIntoTheDraftAndCommitAsOnePadStep) {
    session->devices().loadPad(kitID, 2, kickID, std::nullopt);
    DrumKitPanel* panel = show();
    panel->setSelected(2);
    const std::size_t before = steps();
    for (int step = 1; step <= 5; ++step) {
        // Each call builds on the draft and replaces one value, as a dragged control would. The
        // draft goes to the engine to be heard while the history stays as it was.
        panel->ownSound([&](SamplerPatch::OwnSound& sound) { sound.amp.decay = 0.1 * step; });
        ASSERT_TRUE(panel->draft());
        EXPECT_EQ(handle()->engine.instrumentPublication.previewPatch, panel->draft()->text()) << "each step plays";
    }
    EXPECT_EQ(steps(), before) << "previews make no step";

    // An edit from elsewhere while the draft is pending is not shown and is replaced.
    auto elsewhere = patch();
    // The zone's index is looked up in the patch at hand, because a pad's number is not its
    // position among the zones.
    elsewhere.zones[*Devices::padZone(elsewhere, 2)].gain = -6;
    session->devices().setSamplerPatch(kitID, elsewhere, "Gain");
    // The draft was taken before the other edit, so it still has the gain of 0.
    EXPECT_EQ(panel->current().zones[*panel->zoneIndex()].gain, 0);
    panel->commit("Decay");
    EXPECT_FALSE(panel->draft());
    EXPECT_EQ(labels().back(), "Pad 3: Decay");
    // Two steps in all: the gain edit from elsewhere and this commit. The five previews add none.
    EXPECT_EQ(steps(), before + 2);
    EXPECT_DOUBLE_EQ(pad(2)->sound->amp.decay, 0.5);
    // The commit writes the draft over the stored zone, so the −6 from elsewhere is gone.
    EXPECT_EQ(pad(2)->gain, 0);

    panel->commit("Decay");
    EXPECT_EQ(steps(), before + 2) << "no draft, no step";
    // Here a preview was made but changed nothing, unlike the commit above, which had no draft at
    // all.
    panel->preview([](SamplerPatch::Zone&) {});
    panel->commit("Tune");
    EXPECT_EQ(steps(), before + 2) << "an unchanged patch makes no step";

    // An empty pad takes no edit.
    panel->setSelected(5);
    EXPECT_TRUE(panel->showsEmptyPad());
    EXPECT_EQ(panel->emptyTitle(), "Pad 6 is empty");
    // With no zone on the selected pad there is nothing to edit, so no draft begins that a later
    // commit could store.
    panel->preview([](SamplerPatch::Zone& zone) { zone.tune = 3; });
    EXPECT_FALSE(panel->draft());
}

TEST_F(DrumKitOnSession, TheWaveformsDropsFillAFreePadOrReplaceTheSelectedOne) {
    session->devices().loadPad(kitID, 0, kickID, std::nullopt);
    session->devices().loadPad(kitID, 1, kickID, std::nullopt);
    DrumKitPanel* panel = show();
    const std::string snare = writeWav("snare.wav", 2400);
    // True asks for the file to be added. Pads 0 and 1 are taken, so it goes to index 2, the first
    // free one.
    panel->waveformDropFile(snare, true);
    EXPECT_EQ(labels().back(), "Load “snare” on Pad 3");
    EXPECT_EQ(panel->selected(), 2) << "the filled pad becomes the selected one";
    // False replaces the sound on the selected pad, which is index 2 after the drop before.
    panel->waveformDropFile(writeWav("hat.wav", 1200), false);
    EXPECT_EQ(labels().back(), "Load “hat” on Pad 3");
    const std::size_t before = steps();
    panel->waveformDropFile(folder.filePath("missing.wav").toStdString(), true);
    EXPECT_EQ(steps(), before) << "a file that does not import loads nothing";

    // With every pad full, "adds" replaces the selected pad.
    for (int p = 3; p < 16; ++p) session->devices().loadPad(kitID, p, kickID, std::nullopt);
    panel->setSelected(5);
    panel->waveformDropFile(snare, true);
    EXPECT_EQ(labels().back(), "Load “snare” on Pad 6");
    EXPECT_EQ(panel->selected(), 5);

    // A dropped source replaces the selected pad's sound and brings its range along, so the zone
    // ends at 20.
    panel->waveformDropSource(SourceDrag{kickID, SourceDrag::Range{10, 20}});
    EXPECT_EQ(labels().back(), "Load “kick” on Pad 6");
    EXPECT_EQ(pad(5)->end, 20);

    // A handle moved on the waveform previews into the draft like a card's control.
    auto zone = *pad(5);
    zone.start = 5;
    // Takes the whole changed zone, not just the moved edge, so the caller starts from a copy of
    // the current one.
    panel->waveformChange(zone);
    ASSERT_TRUE(panel->draft());
    EXPECT_EQ(panel->current().zones[*panel->zoneIndex()].start, 5);
    panel->commit("Start");
    EXPECT_EQ(labels().back(), "Pad 6: Start");
}

TEST_F(DrumKitOnSession, TheFirstOwnSoundEditStoresTheWholeDefaultSound) {
    SamplerPatch bare = patch();
    // The zone is stored without a sound of its own, so the edit below has no values to start
    // from.
    SamplerPatch::Zone zone;
    zone.source = kickID;
    zone.root = zone.low = zone.high = 40;
    bare.zones = {zone};
    session->devices().setSamplerPatch(kitID, bare, "Bare");
    DrumKitPanel* panel = show();
    panel->setSelected(4);
    // The edit works on the default sound, so the commit stores the other default values together
    // with the new cutoff.
    panel->ownSound([](SamplerPatch::OwnSound& sound) { sound.cutoff = 900; });
    panel->commit("Cutoff");
    ASSERT_TRUE(pad(4)->sound);
    SamplerPatch::OwnSound expected = DrumKitPanel::defaultOwnSound();
    expected.cutoff = 900;
    EXPECT_EQ(*pad(4)->sound, expected);
    EXPECT_TRUE(expected.oneShot);
}

TEST_F(DrumKitOnSession, HeaderBankMenuAndTrackpadFollowTheSession) {
    DrumKitPanel* panel = show();
    QMenu* menu = panel->bankButton()->openMenu();
    std::vector<QString> titles;
    for (QAction* action : menu->actions()) titles.push_back(action->text());
    // The header's menu lists four pads to a bank, the count this fresh session starts with.
    EXPECT_EQ(titles, DrumKitPanel::bankItems(4));
    EXPECT_TRUE(menu->actions().front()->isChecked());
    // Items count from 0, so the second one chooses bank 1.
    menu->actions()[1]->trigger();
    EXPECT_EQ(session->devices().kitPadBank(), 1);
    menu->close();
    settle();
    panel->chooseBank(2);
    EXPECT_EQ(session->devices().kitPadBank(), 2);
    EXPECT_EQ(panel->bankTitle(), "Bank 3");
    EXPECT_EQ(panel->bankButton()->text(), "Bank 3");
    // With 4 pads to a bank, bank 2 covers indexes 8 to 11.
    for (int p = 0; p < 16; ++p) EXPECT_EQ(panel->cell(p)->fields().inBank, p >= 8 && p < 12) << p;
    // Bank 7 would start at index 28, past the 16 pads. The choice is kept and named in the title,
    // but no pad is marked.
    panel->chooseBank(7);
    for (int p = 0; p < 16; ++p) EXPECT_FALSE(panel->cell(p)->fields().inBank) << p;
    EXPECT_EQ(panel->bankTitle(), "Bank 8");

    ASSERT_NE(panel->windowButton(), nullptr) << "in the dock the panel offers its own window";
    EXPECT_EQ(panel->windowButton()->help, "Open the pads in a window of their own");
    EXPECT_FALSE(panel->trackpadToggle()->on());
    // Turning the trackpad on also selects the kit's track.
    panel->pressTrackpadToggle();
    EXPECT_EQ(session->selection().primaryTrackID, trackID);
    EXPECT_TRUE(panel->trackpadToggle()->on());
    panel->pressTrackpadToggle();
    EXPECT_FALSE(panel->trackpadToggle()->on());

    // The first panel is deleted here, so its pointer must not be used below.
    window.reset();
    DrumKitPanel* own = show(true);
    EXPECT_EQ(own->windowButton(), nullptr) << "no window button in its own window";
}

} // namespace

// The selected pad's sample is the sampler's own zone waveform: it shows that pad's zone, and a
// handle moved on it previews into the panel's draft and commits as one "Pad n: …" step.
TEST_F(DrumKitOnSession, ThePadWaveformShowsTheSelectedZoneAndEditsThroughThePanel) {
    session->devices().loadPad(kitID, 1, kickID, std::nullopt);
    DrumKitPanel* panel = show();
    panel->setSelected(1);
    ZoneWaveformView* waveform = nullptr;
    // The search goes through the plain child widgets and tests each one's C++ type.
    for (QWidget* child : panel->findChildren<QWidget*>())
        if (auto* view = dynamic_cast<ZoneWaveformView*>(child)) waveform = view;
    ASSERT_NE(waveform, nullptr);
    // The view has a model only while there is a zone to show.
    ASSERT_TRUE(waveform->model());
    EXPECT_EQ(waveform->model()->zone, *pad(1));
    EXPECT_EQ(waveform->model()->title, "kick");
    EXPECT_GT(waveform->model()->frames, 0);
    const std::size_t before = steps();
    auto moved = *pad(1);
    moved.start = 7;
    // The model's callbacks are what the view calls when a handle moves, so the test drives the
    // edit without a mouse.
    waveform->model()->change(moved);
    // The model is read afresh after the change, because the panel gives the view the zone from
    // its draft.
    EXPECT_EQ(waveform->model()->zone.start, 7) << "the draft is shown";
    waveform->model()->commit("Start");
    EXPECT_EQ(labels().back(), "Pad 2: Start");
    // The change made no step of its own; the single new one comes from the commit.
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(pad(1)->start, 7);
}
