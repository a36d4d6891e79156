// The zone waveform: its mapping and edit arithmetic without widgets, then the view with
// hand-made mouse and drop events, a recording of its callbacks and pixel probes of its picture.
#include <gtest/gtest.h>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/sampler/zones/ZoneWaveformView.h"
#include "tests/studio/ui/controls/Pointer.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <cmath>
#include <string>
#include <vector>

namespace zonewaveformtest {

using namespace quorl::studio;
using Zone = SamplerPatch::Zone;
using LoopMode = SamplerPatch::LoopMode;
using Kind = ZoneHandle::Kind;

// One second of sound at the 48000 frames a second the header text counts with. A zone end or loop
// end of 0 stands for this length in the expectations below.
constexpr std::int64_t kFrames = 48000;
// The wave area of a 1220 × 260 view is 1200 points wide: one point is 40 frames.
const QSizeF kSize(1220, 260);

// With the defaults the zone covers its whole source, because an end of 0 means the source's end
// and not an empty zone.
Zone sampled(std::int64_t start = 0, std::int64_t end = 0) {
    Zone z;
    z.source = "src-1";
    z.start = start;
    z.end = end;
    return z;
}

// The pictures are for looking at by eye. The pixel probes read the image in memory, so no
// expectation depends on the saved file.
void saveGrab(const QImage& image, const QString& name) {
    QDir().mkpath(QUORL_GRAB_DIR);
    image.save(QString(QUORL_GRAB_DIR) + "/" + name + ".png");
}

TEST(ZoneWaveformGeometry, MapsFramesAcrossTheWaveAreaAndClampsBack) {
    // The margins are 10 points left and right, 22 above and 4 below: 1220 - 20 = 1200 and 260 -
    // 26 = 234.
    EXPECT_EQ(zonewave::waveArea(kSize), QRectF(10, 22, 1200, 234));
    EXPECT_DOUBLE_EQ(zonewave::x(0, kSize, kFrames), 10);
    // Half of the frames lie 600 points into the area, and the left margin of 10 gives 610. The
    // next line goes the same way back.
    EXPECT_DOUBLE_EQ(zonewave::x(24000, kSize, kFrames), 610);
    EXPECT_EQ(zonewave::frame(610, kSize, kFrames), 24000);
    EXPECT_EQ(zonewave::frame(-50, kSize, kFrames), 0) << "left of the area";
    EXPECT_EQ(zonewave::frame(5000, kSize, kFrames), kFrames) << "right of the area";
    // NaN fails every ordered comparison and has no defined conversion to an integer, so it needs
    // an answer of its own before the frame is computed.
    EXPECT_EQ(zonewave::frame(std::nan(""), kSize, kFrames), 0);
    // Dividing by a length of 0 is avoided by using 1: (700 - 10) / 1200 is 0.575 of one frame,
    // which rounds to 1.
    EXPECT_EQ(zonewave::frame(700, kSize, 0), 1) << "an empty source maps over one frame";
    // The strip reaches to the right edge, 1090 + 130 = 1220, and over the full height, header
    // included. In a view 200 points wide it still gets 64, so it remains a target that can be
    // hit.
    EXPECT_EQ(zonewave::newZoneStrip(kSize), QRectF(1090, 0, 130, 260));
    EXPECT_EQ(zonewave::newZoneStrip({200, 100}).width(), 64);
}

// Each row drags one handle to a frame it may not reach and reads the field that handle owns. A
// zone keeps at least 64 frames and a loop at least 16, whichever end is moved.
TEST(ZoneWaveformGeometry, HandlesClampAsEachAllows) {
    struct Case {
        const char* what;
        Zone zone;
        ZoneHandle handle;
        std::int64_t to;
        // A pointer to member lets one loop check four different fields, so a new row needs no
        // code of its own.
        std::int64_t Zone::*field;
        std::int64_t expected;
    };
    // With the start at 1000 and both ends at 0, the loop is bounded by the zone itself: its end
    // may come down to 1000 + 16 = 1016, and its start may go up to 48000 - 16 = 47984.
    Zone looped = sampled(1000, 0);
    looped.loop = LoopMode::fwd;
    const Case cases[] = {
        {"start stops 64 before the source end", sampled(), ZoneHandle::start(), kFrames, &Zone::start, 47936},
        {"start stops 64 before a set end", sampled(0, 20000), ZoneHandle::start(), 30000, &Zone::start, 19936},
        {"end stops 64 after the start", sampled(1000), ZoneHandle::end(), 0, &Zone::end, 1064},
        {"end stops at the source end", sampled(), ZoneHandle::end(), 90000, &Zone::end, kFrames},
        {"loop end stays 16 after the zone start", looped, ZoneHandle::loopEnd(), 0, &Zone::loopEnd, 1016},
        {"loop start never before the zone start", looped, ZoneHandle::loopStart(), 0, &Zone::loopStart, 1000},
        {"loop start 16 before the loop end", looped, ZoneHandle::loopStart(), kFrames, &Zone::loopStart, 47984},
    };
    for (const auto& k : cases)
        EXPECT_EQ(zonewave::dragged(k.zone, k.handle, k.to, kFrames).*k.field, k.expected) << k.what;

    Zone sliced = sampled();
    // The gaps are 12000, 20 and 30 frames, so the list has both roomy and crowded neighbours.
    sliced.slices = {0, 12000, 12020, 12050};
    const auto slice = [&](int i, std::int64_t to) { return zonewave::dragged(sliced, ZoneHandle::slice(i), to, kFrames).slices; };
    EXPECT_EQ(slice(0, 0)[0], 0) << "the first point reaches the zone start";
    EXPECT_EQ(slice(1, 0)[1], 32) << "an inner point keeps 32 from the one before";
    EXPECT_EQ(slice(1, 30000)[1], 11988) << "and 32 from the one after";
    // For point 2 the lower bound is 12000 + 32 = 12032 and the upper is 12050 - 32 = 12018, so
    // the bounds cross. The lower one has to win, which still keeps the points in ascending order.
    EXPECT_EQ(slice(2, 30000)[2], 12032) << "neighbours under 64 apart hold it at the lower bound";
    EXPECT_EQ(slice(3, kFrames)[3], 47968) << "the last stays 32 before the zone end";
}

TEST(ZoneWaveformGeometry, SlicesAddRemoveAndCutPieces) {
    const auto first = zonewave::addedSlice(sampled(), 24000, kFrames);
    ASSERT_TRUE(first);
    // One point alone would not divide anything, so the first slice added brings the zone's start
    // with it and the list holds two pieces at once.
    EXPECT_EQ(first->slices, (std::vector<std::int64_t>{0, 24000})) << "the zone start comes with the first point";
    EXPECT_FALSE(zonewave::addedSlice(sampled(), 0, kFrames)) << "on the zone start";
    EXPECT_FALSE(zonewave::addedSlice(sampled(), kFrames, kFrames)) << "on the zone end";
    Zone full = sampled();
    // The points end at 6300, so frame 30000 is free and well inside the zone. The refusal can
    // come from the count alone.
    for (int i = 0; i < 64; ++i) full.slices.push_back(i * 100);
    EXPECT_FALSE(zonewave::addedSlice(full, 30000, kFrames)) << "64 points already";
    Zone two = sampled();
    two.slices = {0, 24000};
    // Removing point 1 would leave just the point at 0, and a single piece is the same as no
    // slicing. The list is emptied so that other code can take "has slices" to mean at least two
    // pieces.
    EXPECT_TRUE(zonewave::removedSlice(two, 1).slices.empty()) << "one piece left is the whole zone";

    Zone three = sampled();
    three.slices = {0, 12000, 24000};
    // Frame 30000 lies after the last point, so the piece runs from 24000 to the end of the zone,
    // here 48000.
    const auto piece = zonewave::pieceRange(three, 30000, kFrames);
    EXPECT_EQ(piece, (SourceDrag::Range{24000, 48000}));
    const auto drag = zonewave::pieceDrag(three, 30000, kFrames);
    ASSERT_TRUE(drag);
    // Offering no plain text or file means a program that does not know the type has nothing to
    // take from the drag.
    EXPECT_EQ(drag->formats(), QStringList{QString::fromUtf8(SourceDrag::mimeType.data())}) << "our type only";
    EXPECT_EQ(drag->data(QString::fromUtf8(SourceDrag::mimeType.data())), "src-1#24000-48000");
    Zone keys = three;
    keys.source = "@keys";
    EXPECT_FALSE(zonewave::pieceDrag(keys, 30000, kFrames)) << "a built-in sample is not dragged out";
    EXPECT_EQ(zonewave::pieceRange(three, 5000, kFrames), (SourceDrag::Range{0, 12000}));
    // Frame 50 lies before the zone's start at 100. Without slices the position does not matter
    // and the whole zone is the piece.
    EXPECT_EQ(zonewave::pieceRange(sampled(100, 900), 50, kFrames), (SourceDrag::Range{100, 900})) << "no slices";
}

TEST(ZoneWaveformGeometry, SliceHandlesWinAndTheLoopShowsOnlyWithoutSlices) {
    Zone z = sampled();
    z.slices = {0, 24000};
    // Frame 0 is at x 10, where the first slice handle and the start handle lie on top of each
    // other. The slice is tested first, or its point could not be grabbed.
    EXPECT_EQ(zonewave::handle(z, {10, 100}, kSize, kFrames), ZoneHandle::slice(0)) << "over the start handle";
    // Five points to the right is past the slice handle, which reaches 4 points to each side, but
    // still within the wider start handle. That is how the start can be trimmed while slices
    // exist.
    EXPECT_EQ(zonewave::handle(z, {15, 100}, kSize, kFrames), ZoneHandle::start()) << "outside the slice's 8 points";
    EXPECT_EQ(zonewave::handle(z, {300, 100}, kSize, kFrames), std::nullopt);
    z.loop = LoopMode::fwd;
    // The loop mode is still set, yet slices hide the loop, and hidden loop handles must not catch
    // the pointer.
    EXPECT_FALSE(zonewave::showsLoop(z));
    z.slices.clear();
    z.loopStart = 12000;
    EXPECT_EQ(zonewave::handle(z, {310, 100}, kSize, kFrames), ZoneHandle::loopStart());
    // The loop end is 0 and so falls on the zone's end at x 1210, on top of the end handle. The
    // loop handle wins there, as the slice handle does at the start.
    EXPECT_EQ(zonewave::handle(z, {1210, 100}, kSize, kFrames), ZoneHandle::loopEnd()) << "loop end before end";
}

TEST(ZoneWaveformGeometry, SourceDropsAreCheckedAgainstTheProject) {
    // Stands for the project: a known id answers with its length and an unknown one with nothing.
    // The check needs both answers, one to refuse the id and one to clamp the range.
    const auto frames = [](const std::string& id) -> std::optional<std::int64_t> {
        if (id == "src-1") return 48000;
        if (id == "@keys") return zonewave::keysFrames;
        return std::nullopt;
    };
    QMimeData ours;
    ours.setData(QString::fromUtf8(SourceDrag::mimeType.data()), "src-1#100-90000");
    const auto clamped = zonewave::checkedSourceDrop(ours, true, frames);
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->range, (SourceDrag::Range{100, 48000})) << "clamped to the source's length";
    // The same bytes as above are refused once the origin flag is false, so even the private type
    // is not enough without a drag from this program.
    EXPECT_FALSE(zonewave::checkedSourceDrop(ours, false, frames)) << "another program's drag";

    struct Case {
        const char* text;
        bool taken;
    } cases[] = {
        {"quorl-source:src-1", true},
        {"quorl-source:@keys#0-200000", true},
        {"quorl-source:src-9", false},           // not in the pool
        {"quorl-source:src-1#50000-60000", false}, // nothing left inside the source
        {"quorl-source:", false},
        {"src-1", false}, // no prefix
    };
    for (const auto& k : cases) {
        QMimeData text;
        text.setText(k.text);
        EXPECT_EQ(zonewave::checkedSourceDrop(text, true, frames).has_value(), k.taken) << k.text;
    }
    // The built-in sample has 172800 frames, so a range up to 200000 is cut there instead of being
    // refused. A range is refused when clamping leaves nothing of it.
    EXPECT_EQ(zonewave::checkedSource({"@keys", SourceDrag::Range{0, 200000}}, frames)->range->end, 172800);
    EXPECT_FALSE(zonewave::checkedSource({"src-1", std::nullopt}, {})) << "no look-up, no source";
}

TEST(ZoneWaveformGeometry, HeaderNamesTitleLengthAndReverse) {
    // The length is frames divided by 48000, with two decimals: 96000 gives 2.00 and 72000 gives
    // 1.50. The last part appears only on a reversed zone.
    EXPECT_EQ(zonewave::headerText("Kick", 96000, true), QString::fromUtf8("Kick  \u00B7  2.00 s  \u00B7  reversed"));
    EXPECT_EQ(zonewave::headerText("Kick", 72000, false), QString::fromUtf8("Kick  \u00B7  1.50 s"));
}

// A view of 1220 × 260 over a 48000-frame source, recording what it reports.
class ZoneWaveformViewTest : public ::testing::Test {
protected:
    // The view is sized but not shown, which is enough for geometry, direct events and grabs, and
    // leaves the playhead polling off until a test shows it.
    void SetUp() override {
        view.resize(kSize.toSize());
        configure(sampled());
    }
    // The callbacks write to the fixture's lists and send nothing back, so after a gesture the
    // view shows its own edited zone until a test configures it again.
    ZoneWaveform model(const Zone& zone) {
        ZoneWaveform m;
        m.zone = zone;
        m.frames = kFrames;
        m.title = "Kick";
        m.color = QColor(230, 120, 40);
        // Not 0, so that playheads of another zone can be told from those of this one.
        m.zoneIndex = 1;
        // Read on each refresh, so a test changes the voices list and then calls
        // refreshPlayheads() without a new model.
        m.playheads = [this] { return voices; };
        m.change = [this](const Zone& z) { changes.push_back(z); };
        m.commit = [this](const QString& label) { commits.push_back(label.toStdString()); };
        m.dropFile = [this](const QString& path, bool adds) { files.emplace_back(path.toStdString(), adds); };
        m.dropSource = [this](const SourceDrag& s, bool adds) { sources.emplace_back(s.encoded(), adds); };
        m.sourceFrames = [](const std::string& id) -> std::optional<std::int64_t> {
            if (id == "src-1") return kFrames;
            return std::nullopt;
        };
        return m;
    }
    void configure(const Zone& zone) { view.configure(model(zone)); }
    double x(std::int64_t frame) const { return view.x(frame); }
    bool drop(const QMimeData& data, QPointF at, bool fromHere = false, Qt::KeyboardModifiers m = {}) {
        // The hook stays set after the drop, with fromHere copied into it, and the next drop
        // replaces it. The fixture's own object serves as another widget of the same program.
        view.dragOrigin = [this, fromHere](const QDropEvent&) -> const QObject* { return fromHere ? &other : nullptr; };
        QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, m);
        // Straight to the view: the application hands drops on only to the target of a live drag.
        static_cast<QObject&>(view).event(&event);
        QCoreApplication::processEvents();
        return event.isAccepted();
    }
    // The caller owns the result and wraps it in a unique_ptr. The files need not exist, because
    // the recorded callback takes just the path.
    static QMimeData* filesData(int count) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (int i = 0; i < count; ++i) urls << QUrl::fromLocalFile(QString("/tmp/take-%1.wav").arg(i));
        data->setUrls(urls);
        return data;
    }

    ZoneWaveformView view;
    QObject other;
    std::vector<ZoneWaveform::Playhead> voices;
    std::vector<Zone> changes;
    std::vector<std::string> commits;
    std::vector<std::pair<std::string, bool>> files, sources;
};

TEST_F(ZoneWaveformViewTest, EachGestureReportsItsZoneAndLabel) {
    Zone z = sampled(0, 0);
    z.slices = {0, 12000, 24000};
    z.loop = LoopMode::fwd;
    struct Case {
        const char* what;
        std::function<void(Pointer&)> gesture;
        const char* label;
    } cases[] = {
        {"slice drag", [&](Pointer& p) { p.press({x(12000), 120}, 10); p.move({x(18000), 120}); p.release({x(18000), 120}); }, "Move Slice"},
        {"end drag", [&](Pointer& p) { p.press({x(kFrames), 120}, 10); p.move({x(30000), 120}); p.release({x(30000), 120}); }, "Trim Zone"},
        {"press without movement", [&](Pointer& p) { p.press({x(kFrames), 120}, 10); p.release({x(kFrames), 120}); }, "Trim Zone"},
        {"double-click", [&](Pointer& p) { p.doublePress({x(36000), 120}, 10); p.release({x(36000), 120}); }, "Add Slice"},
        {"Alt-click", [&](Pointer& p) { p.press({x(24000), 120}, 10, Qt::AltModifier); p.release({x(24000), 120}); }, "Remove Slice"},
        {"Shift-press drags, removes nothing", [&](Pointer& p) { p.press({x(24000), 120}, 10, Qt::ShiftModifier); p.move({x(30000), 120}, Qt::ShiftModifier); p.release({x(30000), 120}); }, "Move Slice"},
    };
    for (const auto& k : cases) {
        // Every row starts from the same three slices, so no gesture depends on what the one
        // before it left behind.
        configure(z);
        changes.clear();
        commits.clear();
        Pointer pointer(&view);
        k.gesture(pointer);
        // The whole list is compared, so a gesture has to end in exactly one commit, however many
        // changes it previewed on the way. A press without movement commits as well.
        EXPECT_EQ(commits, (std::vector<std::string>{k.label})) << k.what;
        EXPECT_FALSE(view.dragging()) << k.what;
    }
    // The last gesture moved point 2 and the view shows what it reported.
    EXPECT_EQ(view.zone().slices, (std::vector<std::int64_t>{0, 12000, 30000}));

    // Started at 1000 so that the zone's start and the source's start are different limits. The
    // drag to frame 100 has to stop at the former.
    Zone plain = sampled(1000);
    plain.loop = LoopMode::pingpong;
    plain.loopStart = 12000;
    configure(plain);
    commits.clear();
    Pointer pointer(&view);
    pointer.press({x(12000), 120}, 10);
    pointer.move({x(100), 120});
    pointer.release({x(100), 120});
    EXPECT_EQ(commits, (std::vector<std::string>{"Move Loop"}));
    // Calling back() on an empty list is undefined, so the test has to stop here if no change was
    // reported.
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().loopStart, 1000) << "held at the zone start";
}

TEST_F(ZoneWaveformViewTest, ARightPressStartsNoDragAndADragKeepsItsHandle) {
    // Built by hand and placed on the start handle, where a left press would begin a drag. This
    // leaves the button as the reason nothing starts.
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(x(0), 120), QPointF(x(0), 120), QPointF(x(0), 120),
                      Qt::RightButton, Qt::RightButton, {});
    QCoreApplication::sendEvent(&view, &right);
    EXPECT_FALSE(view.dragging());

    Pointer pointer(&view);
    pointer.press({x(0), 120}, 10);
    ASSERT_EQ(view.dragging(), ZoneHandle::start());
    pointer.move({x(6000), 120});
    EXPECT_EQ(view.zone().start, 6000);
    configure(sampled(0)); // the host's stale value, as a preview flowing back
    EXPECT_EQ(view.zone().start, 6000) << "the handle stays where the pointer put it";
    // The drag goes on from the pointer's position after the stale value arrived. Had the view
    // taken that value over, the handle would have jumped back to 0 between two moves.
    pointer.move({x(8000), 120});
    pointer.release({x(8000), 120});
    EXPECT_EQ(changes.back().start, 8000);
    // Once the drag is over the host has the last word again, and 500 replaces the 8000 the view
    // had reached.
    configure(sampled(500));
    EXPECT_EQ(view.zone().start, 500) << "after the release the host's zone shows";
}

TEST_F(ZoneWaveformViewTest, TheMenuOffersRemoveOnASliceAndThreeItemsElsewhere) {
    Zone z = sampled();
    z.slices = {0, 12000, 24000};
    configure(z);
    const auto titles = [](QMenu& menu) {
        std::vector<std::string> out;
        for (auto* a : menu.actions()) out.push_back(a->text().toStdString());
        return out;
    };
    auto onSlice = view.buildMenu({x(12000), 100});
    ASSERT_TRUE(onSlice);
    // Slices play upwards from the root, so point 1 on root 60 belongs to key 61, and the menu
    // names the slice by that key.
    EXPECT_EQ(titles(*onSlice), (std::vector<std::string>{"Remove Slice C\u266F4"}));
    auto elsewhere = view.buildMenu({x(30000), 100});
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(titles(*elsewhere), (std::vector<std::string>{"Add Slice Here", "Set Start Here", "Set End Here"}));
    // The menu is kept open across two actions on purpose, so the second one has to work on the
    // zone as the first one left it.
    elsewhere->actions()[2]->trigger();
    EXPECT_EQ(changes.back().end, 30000);
    elsewhere->actions()[1]->trigger();
    // The start was asked to go to 30000, where the end now is, so the 64-frame minimum gives
    // 30000 - 64 = 29936. An action holding the zone from when the menu was built would have put
    // it at 30000.
    EXPECT_EQ(changes.back().start, 29936) << "the new end, read when chosen, holds the start 64 before it";
    EXPECT_EQ(commits, (std::vector<std::string>{"Trim Zone", "Trim Zone"}));

    // A default zone has an empty source, so there is nothing to trim or slice and the caller gets
    // a null menu.
    configure(Zone{});
    EXPECT_FALSE(view.buildMenu({x(30000), 100})) << "no sample, no menu";
}

TEST_F(ZoneWaveformViewTest, DropsFollowTheAddsZoneRuleAndRefuseWhatIsNotOurs) {
    std::unique_ptr<QMimeData> twenty(filesData(20));
    EXPECT_TRUE(drop(*twenty, {300, 100}));
    ASSERT_EQ(files.size(), 16u) << "the first and 15 more; the last 4 are ignored";
    EXPECT_FALSE(files[0].second) << "over the replace region";
    // Only the first file can replace the zone's sample. The others must add zones, or each would
    // overwrite the one before.
    for (std::size_t i = 1; i < files.size(); ++i) EXPECT_TRUE(files[i].second);
    files.clear();
    std::unique_ptr<QMimeData> one(filesData(1));
    // The strip covers x 1090 to 1220 in this view, so 1200 is inside it and even a first file
    // adds.
    EXPECT_TRUE(drop(*one, {1200, 100}));
    EXPECT_EQ(files, (std::vector<std::pair<std::string, bool>>{{"/tmp/take-0.wav", true}})) << "over the strip";

    QMimeData ours;
    ours.setData(QString::fromUtf8(SourceDrag::mimeType.data()), "src-1#0-1000");
    // The position is over the replace region, so it is the Alt key that turns this drop into a
    // new zone.
    EXPECT_TRUE(drop(ours, {300, 100}, true, Qt::AltModifier));
    EXPECT_EQ(sources, (std::vector<std::pair<std::string, bool>>{{"src-1#0-1000", true}})) << "Alt adds a zone";

    sources.clear();
    QMimeData text;
    text.setText("quorl-source:src-1#0-1000");
    EXPECT_FALSE(drop(text, {300, 100})) << "another program's text names no source of ours";
    QMimeData hostile;
    hostile.setText("quorl-source:src-404#0-1000");
    EXPECT_FALSE(drop(hostile, {300, 100}, true)) << "an id outside the pool";
    QMimeData outside;
    outside.setText("quorl-source:src-1#60000-70000");
    EXPECT_FALSE(drop(outside, {300, 100}, true)) << "a range outside the source";
    EXPECT_TRUE(sources.empty());

    // The origin is the view itself. Being an object of this program is not enough, since dropping
    // a piece back on its own waveform would replace the sample by a part of itself.
    view.dragOrigin = [this](const QDropEvent&) -> const QObject* { return &view; };
    // This is the same data that was accepted above from another origin, so the refusal follows
    // from the origin.
    QDropEvent self(QPointF(300, 100), Qt::CopyAction, &ours, Qt::LeftButton, {});
    static_cast<QObject&>(view).event(&self);
    QCoreApplication::processEvents();
    EXPECT_FALSE(self.isAccepted()) << "our own drag back onto this view";

    configure(Zone{});
    EXPECT_TRUE(drop(*one, {300, 100}));
    // Position 300 would replace on a zone with a sample. With no sample there is nothing to
    // replace, so the whole view acts as the strip.
    EXPECT_TRUE(files.back().second) << "a zone without a sample always adds";
    EXPECT_FALSE(view.dropHighlight());
}

TEST_F(ZoneWaveformViewTest, HoverHighlightsOnlyOnChangesAndPollsOnlyWhileShown) {
    std::unique_ptr<QMimeData> one(filesData(1));
    QDragEnterEvent enter(QPoint(300, 100), Qt::CopyAction, one.get(), Qt::LeftButton, {});
    static_cast<QObject&>(view).event(&enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    EXPECT_TRUE(view.dropHighlight());
    EXPECT_FALSE(view.dropAddsZone());
    // The counter goes up with each requested repaint, which lets the test see redraws that would
    // leave the picture the same.
    const int before = view.updates();
    // Drag moves arrive for every step of the pointer. This one stays in the replace region, so
    // the highlight is unchanged and no repaint may follow.
    QDragMoveEvent same(QPoint(320, 100), Qt::CopyAction, one.get(), Qt::LeftButton, {});
    static_cast<QObject&>(view).event(&same);
    EXPECT_EQ(view.updates(), before) << "nothing changed, nothing redrawn";
    // Crossing into the strip keeps the highlight on but changes what a drop would do, so both
    // flags matter to the drawing.
    QDragMoveEvent strip(QPoint(1200, 100), Qt::CopyAction, one.get(), Qt::LeftButton, {});
    static_cast<QObject&>(view).event(&strip);
    EXPECT_TRUE(view.dropAddsZone());
    QDragLeaveEvent leave;
    static_cast<QObject&>(view).event(&leave);
    EXPECT_FALSE(view.dropHighlight());

    // A view that was not shown yet must not poll, and hiding it has to stop the polling again, so
    // hidden panels cost no playhead look-ups.
    EXPECT_FALSE(view.polling());
    view.show();
    EXPECT_TRUE(view.polling());
    view.hide();
    EXPECT_FALSE(view.polling());
}

TEST_F(ZoneWaveformViewTest, PlayheadsOfThisZoneRepaintOnlyWhenTheyChange) {
    // Each voice holds its zone, its position and its level. The first belongs to zone 0 and has
    // to be filtered out, since this view shows zone 1.
    voices = {{0, 0.2, 0.5}, {1, 0.3, 0.0}};
    view.refreshPlayheads();
    EXPECT_EQ(view.heads(), (std::vector<ZoneWaveform::Playhead>{{1, 0.3, 0.0}})) << "only zone 1's voice";
    const int updates = view.updates();
    view.refreshPlayheads();
    EXPECT_EQ(view.updates(), updates) << "an unchanged tick repaints nothing";
    // The position is the same and only the level changes. That counts as a change because the
    // glow drawn around a head depends on the level.
    voices[1].level = 0.5;
    view.refreshPlayheads();
    EXPECT_EQ(view.updates(), updates + 1);
}

// A pyramid of a steady ±0.5 level, 64 frames to a point.
std::shared_ptr<WaveformPyramid> steadyPyramid() {
    // 750 peaks of 64 frames make 48000 frames, so the overview covers the test source exactly.
    return std::make_shared<WaveformPyramid>(std::vector<WavePeak>(750, WavePeak{-0.5f, 0.5f}), 64);
}

// Gives the colour expected when one colour is painted over an opaque one with opacity a: at 0.45,
// 55 percent of the ground remains.
QColor mixed(QColor under, QColor over, double a) {
    return QColor::fromRgbF(float(under.redF() * (1 - a) + over.redF() * a),
                            float(under.greenF() * (1 - a) + over.greenF() * a),
                            float(under.blueF() * (1 - a) + over.blueF() * a));
}

// Three steps of 255 leave room for rounding in the blend and in the 8-bit image, and are still
// far less than the shadings probed here should differ by.
void expectNear(QColor actual, QColor expected, const char* what) {
    EXPECT_NEAR(actual.red(), expected.red(), 3) << what;
    EXPECT_NEAR(actual.green(), expected.green(), 3) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), 3) << what;
}

TEST_F(ZoneWaveformViewTest, DrawsShadingLoopAndPlayheadsOverACachedPicture) {
    const auto& p = ThemeStore::shared().palette();
    // The zone, 12000 to 40000, and the loop inside it, 18000 to 30000, leave room on both sides,
    // so shaded, plain and looped parts can each be probed away from the edges.
    Zone z = sampled(12000, 40000);
    z.loop = LoopMode::fwd;
    z.loopStart = 18000;
    z.loopEnd = 30000;
    ZoneWaveform m = model(z);
    m.pyramid = steadyPyramid();
    view.configure(m);
    const QImage still = view.grab().toImage();
    saveGrab(still, "zone-waveform");
    const QColor well = paletteColor(p.well);
    // The waveform's upper edge is near 139 - 117 × 0.92 × 0.5, about y 85, so this row shows the
    // backgrounds alone.
    const int top = 30; // inside the wave area, above the ±0.5 waveform
    expectNear(still.pixelColor(int(x(5000)), top), mixed(well, paletteColor(p.graphite), 0.45), "shaded before the start");
    expectNear(still.pixelColor(int(x(44000)), top), mixed(well, paletteColor(p.graphite), 0.45), "shaded after the end");
    expectNear(still.pixelColor(int(x(20000)), top), mixed(well, m.color, 0.12), "the loop region");
    expectNear(still.pixelColor(int(x(15000)), top), well, "inside the zone, outside the loop");
    // Row 139 is the middle of the wave area, 22 + 234 / 2, where a level symmetric around zero is
    // sure to be filled.
    expectNear(still.pixelColor(int(x(15000)), 139), mixed(well, m.color, 0.9), "the waveform in the zone colour");
    // The count is the base for the check below: a later grab that adds playheads must not draw
    // the waveform again.
    EXPECT_EQ(view.pictureDraws(), 1);

    // A level of 0 gives the weakest head, so the test fixes the least that is still visible for a
    // silent voice.
    voices = {{1, 0.3, 0.0}};
    view.refreshPlayheads();
    const QImage playing = view.grab().toImage();
    saveGrab(playing, "zone-waveform-playhead");
    EXPECT_EQ(view.pictureDraws(), 1) << "playheads draw over the cached picture";
    const int hx = 10 + 360; // position 0.3 of 1200 points
    // Three points beside the line there is glow without the line. The column is near frame 14520,
    // inside the zone but before the loop, and its colour is taken from the still picture so that
    // only the head's effect is measured.
    const QColor base = still.pixelColor(hx + 3, top);
    expectNear(playing.pixelColor(hx + 3, top), mixed(base, m.color, 0.35 * 0.35), "the glow of a silent voice");
    // The order of the blends matters: the line goes down first at 0.35, then the glow at 0.35 ×
    // 0.35 = 0.1225 lies over it.
    const QColor lined = mixed(still.pixelColor(hx, top), paletteColor(p.silver), 0.35);
    expectNear(playing.pixelColor(hx, top), mixed(lined, m.color, 0.1225), "its line at 0.35 under the glow");

    configure(Zone{});
    const QImage empty = view.grab().toImage();
    saveGrab(empty, "zone-waveform-placeholder");
    expectNear(empty.pixelColor(300, 30), well, "the placeholder's ground");
}

TEST_F(ZoneWaveformViewTest, ShortSourcesAndMissingOverviewsStillDraw) {
    const auto& p = ThemeStore::shared().palette();
    // 100 frames over 1200 points: each column interpolates between single-frame peaks.
    ZoneWaveform m = model(sampled());
    m.frames = 100;
    m.pyramid = std::make_shared<WaveformPyramid>(std::vector<WavePeak>(100, WavePeak{-0.25f, 0.25f}), 1);
    view.configure(m);
    const QImage shortSource = view.grab().toImage();
    saveGrab(shortSource, "zone-waveform-short");
    // The middle is y 139 and half the height is 117. A full level fills 0.92 of that, so a peak
    // of 0.25 lies 26.9 points up, at row 112. The truncation picks the pixel row that contains
    // the edge.
    const int lineY = int(139 - 234 * 0.5 * 0.92 * 0.25);
    expectNear(shortSource.pixelColor(400, lineY), mixed(paletteColor(p.well), m.color, 0.9), "a thin line at the peak");

    // The model keeps its sample and length and loses just the overview, as when one is not
    // available yet. The view has to draw its ground and must not read a null pyramid.
    m.pyramid = nullptr;
    view.configure(m);
    const QImage bare = view.grab().toImage();
    saveGrab(bare, "zone-waveform-no-overview");
    // Twenty points below the middle is within the 26.9 points the waveform covered before, so the
    // plain ground here shows that no old waveform was left in the cached picture.
    expectNear(bare.pixelColor(400, 139 + 20), paletteColor(p.well), "no waveform without an overview");
}

} // namespace zonewaveformtest
