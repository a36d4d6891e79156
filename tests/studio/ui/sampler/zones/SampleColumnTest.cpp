// The sample column: chip texts and slice arithmetic as tables, then the column on a real
// session with one sampler: adding, duplicating, removing and replacing zones, drops on the
// waveform and on a key, and the slice menu.
#include "tests/studio/ui/sampler/modules/SamplerCardsFixture.h"

#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/sampler/zones/KeyZoneMapView.h"
#include "studio/ui/sampler/zones/SampleColumn.h"
#include "studio/ui/sampler/zones/ZoneWaveformView.h"
#include "tests/studio/ui/controls/Pointer.h"

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

#include <memory>

namespace samplecolumntest {

using namespace quorl::studio;
using Zone = SamplerPatch::Zone;
using Points = std::vector<std::int64_t>;

// Built on the built-in sample, with low, high and root on the same key so any widening of the key
// range by slicing shows up at once. The start and end keep their defaults, which the slicing
// tests read as the whole sample.
Zone keysZone(int root = 60) {
    Zone z;
    z.source = "@keys";
    z.root = root;
    z.low = root;
    z.high = root;
    return z;
}

TEST(SampleColumnTexts, ChipDetailAndSliceTitle) {
    Zone z;
    // The range is entered backwards on purpose: 64 is E4 and 36 is C2, counting 60 as C4. The
    // chip has to sort the two ends for its text and leave the zone alone.
    z.low = 64;
    z.high = 36;
    EXPECT_EQ(samplecolumn::chipDetail(z), QString::fromUtf8("C2\u2013E4")) << "the lower note first";
    EXPECT_EQ(samplecolumn::sliceTitle(z), "Slice");
    // Twelve equal points are enough here, because both texts depend on how many slices there are
    // and not on where they lie.
    z.slices = Points(12, 0);
    EXPECT_EQ(samplecolumn::chipDetail(z), "12 slices");
    EXPECT_EQ(samplecolumn::sliceTitle(z), "12");
}

TEST(SampleColumnSlicing, EqualPointsAndWhatTheyDoToTheZone) {
    Zone keys = keysZone();
    keys.loop = SamplerPatch::LoopMode::fwd;
    // The step is 172800 / 4 = 43200 frames. The list holds the start of each piece, so the
    // sample's end is not a point of its own and four pieces give four points.
    const auto four = samplecolumn::equalPoints(keys, 172800, 4);
    ASSERT_TRUE(four);
    EXPECT_EQ(*four, (Points{0, 43200, 86400, 129600}));
    // Changes the zone in place: slices and a loop exclude each other, so the forward loop set
    // above is switched off. Four slices on root 60 play on keys 60 to 63, that is root + count -
    // 1.
    samplecolumn::takeSlices(keys, *four, false);
    EXPECT_EQ(keys.loop, SamplerPatch::LoopMode::off);
    EXPECT_EQ(keys.low, 60);
    EXPECT_EQ(keys.high, 63) << "the key range reaches the last slice's key";

    Zone high = keysZone(120);
    // Sixteen slices from root 120 would end on key 135, so the upper bound of the range is cut at
    // 127. The optional can be read directly, since pieces of 10800 frames are long enough to be
    // granted.
    samplecolumn::takeSlices(high, *samplecolumn::equalPoints(high, 172800, 16), false);
    EXPECT_EQ(high.high, 127) << "no key above 127";
    Zone above = keysZone(60);
    above.low = 70;
    above.high = 90;
    // Two slices need keys 60 and 61. The low of 70 would leave both out of reach, so it drops to
    // the root, while the high of 90 already covers them and is not pulled in.
    samplecolumn::takeSlices(above, {0, 100}, false);
    EXPECT_EQ(above.low, 60) << "a low above the root comes down to it";
    EXPECT_EQ(above.high, 90) << "a range already past the last slice key stays";
    // The zone still holds the two points of the call before, so an empty list proves that a lone
    // transient clears the old slices instead of leaving them.
    samplecolumn::takeSlices(above, {0}, true);
    EXPECT_TRUE(above.slices.empty()) << "one transient point is no slicing";

    // Short or missing samples are not cut into repeated or empty pieces.
    Zone stuck = keysZone();
    // Start and end on the same frame leave a length of zero, so equal division would repeat one
    // point four or more times.
    stuck.start = 1000;
    stuck.end = 1000;
    Zone missing;
    missing.source = "gone";
    Zone tiny = keysZone();
    // A hundred frames are refused even at the smallest count, where each piece would still have
    // 25 frames. The limit is therefore a least piece length, not just a check for empty pieces.
    tiny.end = 100;
    for (const int count : {4, 8, 16, 32}) {
        EXPECT_FALSE(samplecolumn::equalPoints(stuck, 172800, count)) << count;
        EXPECT_FALSE(samplecolumn::equalPoints(missing, std::nullopt, count)) << count;
        EXPECT_FALSE(samplecolumn::equalPoints(tiny, 172800, count)) << count;
    }
    // A source whose length is unknown ends at 0, which gives callers a zone with nothing to cut.
    EXPECT_EQ(samplecolumn::sliceEnd(missing, std::nullopt), 0);
}

// Puts a real column on the base fixture's host, so a test can act on a widget and then read the
// committed patch, the list of recorded steps and the notice. The present hook carries patches and
// the selected index back the other way.
class SampleColumnTest : public SamplerCardsFixture {
protected:
    SampleColumnTest() {
        column = std::make_unique<SampleColumn>(host());
        column->resize(600, 250);
        column->show();
        // The hook captures the fixture and looks the column up at each call, so a test may put
        // another column in its place and the next patch reaches the new one. It is set before
        // show() so that the column can take part from the first presentation.
        present = [this](const SamplerPatch& patch, int index) { column->present(patch, index); };
        show();
    }
    // The hook is dropped first because it would otherwise dereference a column that is gone. This
    // body runs before the base class is torn down, so the widget goes while the session it was
    // built on still exists.
    ~SampleColumnTest() override {
        present = nullptr;
        column.reset();
    }
    // Returns low, high and root in that order, read from the committed patch and not from the
    // widgets. An index past the end throws and fails the test.
    std::vector<int> keysOf(std::size_t i) const {
        const Zone z = committed().zones.at(i);
        return {z.low, z.high, z.root};
    }
    // Zones get neighbouring single keys from 36 upwards, so 16 of them cover 36 to 51 and each
    // one can be told from the others.
    void withZones(int count) {
        SamplerPatch patch;
        for (int i = 0; i < count; ++i) patch.zones.push_back(keysZone(36 + i));
        setPatch(patch);
    }
    // Plays one drop on the waveform and tells whether it was accepted. With fromHere the view is
    // told that the drag began at an object of this program; without it the origin is null, as for
    // a drag from elsewhere.
    bool dropOnWaveform(const QMimeData& data, QPointF at, bool fromHere) {
        QObject origin;
        column->waveform()->dragOrigin = [&](const QDropEvent&) -> const QObject* { return fromHere ? &origin : nullptr; };
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        // QWidget makes event() protected while QObject has it public, so the call goes through
        // the base reference and virtual dispatch still lands in the view.
        static_cast<QObject&>(*column->waveform()).event(&event);
        QCoreApplication::processEvents();
        // The hook refers to the local origin and fromHere, so it must not outlive this call.
        column->waveform()->dragOrigin = nullptr;
        return event.isAccepted();
    }
    // A drop event only points at its mime data, so the caller has to hold the returned object
    // until the event has been handled.
    static std::unique_ptr<QMimeData> filesData(const std::vector<std::string>& files) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const auto& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f));
        data->setUrls(urls);
        return data;
    }

    std::unique_ptr<SampleColumn> column;
};

// With no zones the waveform still gets a model, one with an empty source and no frames, so the
// view has something to draw. The import hint stands in the menu as a disabled item, and the
// built-in tone can be added without any import.
TEST_F(SampleColumnTest, AnEmptyPatchShowsOnlyTheAddMenuAndABlankWaveform) {
    EXPECT_EQ(column->chipCount(), 0);
    EXPECT_TRUE(column->zoneControls()->isHidden());
    ASSERT_TRUE(column->waveform()->model());
    EXPECT_TRUE(column->waveform()->model()->zone.source.empty());
    EXPECT_EQ(column->waveform()->model()->frames, 0);
    auto menu = column->buildAddMenu();
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Import audio into the library first", "---", "Quorl Keys Tone"}));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
}

TEST_F(SampleColumnTest, KeyDropsSpanEveryKeyFirstThenOneKeyEach) {
    const std::string kick = writeWav("Kick.wav", 4800);
    // The first zone takes the whole keyboard, 0 to 127, and uses the dropped key as its root, so
    // a single sample is playable everywhere.
    column->dropFileOnKey(QString::fromStdString(kick), 48);
    ASSERT_EQ(committed().zones.size(), 1u) << noticeText();
    EXPECT_EQ(keysOf(0), (std::vector<int>{0, 127, 48}));
    const auto source = committed().zones[0].source;
    // The pool source is used again with a part of its frames. Since a zone exists by now, the new
    // one gets key 50 alone, and the range's end of 2400 arrives in the zone.
    column->dropSourceOnKey(SourceDrag{source, SourceDrag::Range{0, 2400}}, 50);
    ASSERT_EQ(committed().zones.size(), 2u);
    EXPECT_EQ(keysOf(1), (std::vector<int>{50, 50, 50}));
    EXPECT_EQ(committed().zones[1].end, 2400);
    EXPECT_EQ(zoneIndex(), 1) << "the zone just added is selected";
    EXPECT_EQ(column->chip(1)->name(), "Kick");

    // A drag naming a source outside the pool, or a range outside the sample, adds nothing.
    const auto before = steps();
    column->dropSourceOnKey(SourceDrag{"src-404", std::nullopt}, 52);
    // The sample has 4800 frames, so nothing of 9000 to 9600 lies inside it. The unchanged step
    // list covers this drop and the unknown source together.
    column->dropSourceOnKey(SourceDrag{source, SourceDrag::Range{9000, 9600}}, 52);
    EXPECT_EQ(steps(), before);

    // A file dropped on a key of the map itself.
    const std::string snare = writeWav("Snare.wav", 4800);
    auto data = filesData({snare});
    // The position comes from the map's own geometry, so the test holds when the keys are laid out
    // differently. The data object stays alive in this scope while the event uses it.
    QDropEvent event(column->keyMap()->keyRect(55).center(), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    static_cast<QObject&>(*column->keyMap()).event(&event);
    QCoreApplication::processEvents();
    ASSERT_EQ(committed().zones.size(), 3u);
    EXPECT_EQ(keysOf(2), (std::vector<int>{55, 55, 55}));
}

// The one zone sits on key 36 and the press is on 60, so the map sounds keys outside the zones
// too. The press has to select the sampler's track as well, because the keyboard state read here
// belongs to the session and not to the panel.
TEST_F(SampleColumnTest, AKeyOfTheMapPlaysOnTheSamplersTrack) {
    withZones(1);
    session->selectTrack("", false, false);
    Pointer pointer(column->keyMap());
    const QPointF key = column->keyMap()->keyRect(60).center();
    pointer.press(key, 10);
    EXPECT_EQ(session->selection().primaryTrackID, track) << "the panel's track is selected first";
    EXPECT_EQ(session->keyboard().sounding.count(60), 1u);
    pointer.release(key);
    EXPECT_EQ(session->keyboard().sounding.count(60), 0u);
}

TEST_F(SampleColumnTest, AddDuplicateAndRemoveZones) {
    // The built-in tone is the last entry of the add menu. The menu is a temporary that lives
    // until the end of this statement, long enough for the action to run.
    column->buildAddMenu()->actions().back()->trigger();
    EXPECT_EQ(steps().back(), "Add Zone \u201CSample\u201D");
    EXPECT_EQ(selected, 0) << "the keys tone keeps the selection";
    column->buildAddMenu()->actions().back()->trigger();
    ASSERT_EQ(committed().zones.size(), 2u);
    EXPECT_EQ(selected, 0);

    column->chip(1)->click();
    EXPECT_EQ(selected, 1) << "a chip selects its zone";
    EXPECT_TRUE(column->chip(1)->selected());
    EXPECT_FALSE(column->chip(0)->selected());
    // Zone 1 is the last one, so its copy takes index 2. The comparison below covers the whole
    // zone, not just its source or keys.
    item(*column->buildChipMenu(1), "Duplicate Zone")->trigger();
    EXPECT_EQ(selected, 1) << "duplicating keeps the selection";
    EXPECT_EQ(steps().back(), "Duplicate Zone");
    ASSERT_EQ(committed().zones.size(), 3u);
    EXPECT_EQ(committed().zones[2], committed().zones[1]);

    // Selecting the last of three zones makes the rule visible: after zone 0 is removed, the
    // selection neither stays at 2 nor follows its zone down to index 1, but goes to the zone now
    // at the removed position.
    selected = 2;
    item(*column->buildChipMenu(0), "Remove Zone")->trigger();
    EXPECT_EQ(steps().back(), "Remove Zone");
    EXPECT_EQ(committed().zones.size(), 2u);
    EXPECT_EQ(selected, 0) << "removing zone 0 selects the new zone 0";
    EXPECT_TRUE(column->chip(0)->selected());

    withZones(16);
    // Taken after the patch is set up, so steps recorded by the set-up cannot hide or fake a
    // change.
    auto before = steps();
    item(*column->buildChipMenu(3), "Duplicate Zone")->trigger();
    EXPECT_EQ(steps(), before) << "16 zones: nothing to record";
    column->addKeysTone();
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(noticeText(), "A sampler holds up to 16 zones");
    EXPECT_EQ(column->chipCount(), 16);
}

TEST_F(SampleColumnTest, PoolSourcesAreOfferedAndAddedAsTheLastZone) {
    const std::string pad = writeWav("Warm Pad.wav", 4800);
    ASSERT_TRUE(session->importSource(pad));
    // One zone is there before the pool source is added, so the new zone is the second, at index
    // 1, and position and count can be told apart.
    column->addKeysTone();
    auto menu = column->buildAddMenu();
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Warm Pad", "---", "Quorl Keys Tone"}));
    menu->actions()[0]->trigger();
    EXPECT_EQ(steps().back(), "Add Zone \u201CWarm Pad\u201D");
    // The raw selection is 2, one past the last index of two zones, and zoneIndex() brings it back
    // to 1. Code that indexes the zones must use the clamped value.
    EXPECT_EQ(selected, 2) << "the zone count, which the clamp turns into the last zone";
    EXPECT_EQ(zoneIndex(), 1);
}

TEST_F(SampleColumnTest, WaveformDropsReplaceOrAddAndRefuseWhatIsNotOurs) {
    Zone z = keysZone(62);
    z.low = 40;
    z.high = 80;
    // These fields belong to the old sample: point 40000 lies far beyond the 9600 frames of the
    // sample that replaces it. The replacement therefore has to clear slices and loop end, while
    // the key range and root say how the zone is played and must stay.
    z.slices = {0, 40000};
    z.loopEnd = 5000;
    SamplerPatch patch;
    patch.zones = {z};
    setPatch(patch);
    const std::string loop = writeWav("Loop.wav", 9600);
    const auto id = session->importSource(loop);
    ASSERT_TRUE(id);
    QCoreApplication::processEvents();
    // The drop positions below rely on this width: x 100 is over the replace region, and 580 is 20
    // points from the right edge, inside the strip that adds a zone.
    ASSERT_EQ(column->waveform()->width(), 600);

    QMimeData ours;
    // The drag format is the source id, a hash sign and the frame range, so this asks for frames
    // 100 to 2000.
    const std::string text = *id + "#100-2000";
    ours.setData(QString::fromUtf8(SourceDrag::mimeType.data()), QByteArray::fromStdString(text));
    EXPECT_TRUE(dropOnWaveform(ours, {100, 100}, true));
    EXPECT_EQ(steps().back(), "Replace Sample");
    const Zone replaced = committed().zones.at(0);
    EXPECT_EQ(replaced.source, *id);
    EXPECT_EQ((std::vector<int>{replaced.low, replaced.high, replaced.root}), (std::vector<int>{40, 80, 62}));
    EXPECT_EQ(replaced.start, 100);
    EXPECT_EQ(replaced.end, 2000);
    EXPECT_TRUE(replaced.slices.empty());
    EXPECT_EQ(replaced.loopEnd, 0);

    const auto before = steps();
    QMimeData foreign;
    // The id is a real one from the pool, so the drop is refused for its origin and not for its
    // content.
    foreign.setText(QString::fromStdString("quorl-source:" + *id));
    EXPECT_FALSE(dropOnWaveform(foreign, {100, 100}, false)) << "text from another program";
    QMimeData hostile;
    hostile.setText("quorl-source:../../etc#0-10");
    // Here the origin is this program, which leaves the look-up of the id in the pool as the
    // reason for the refusal.
    EXPECT_FALSE(dropOnWaveform(hostile, {100, 100}, true)) << "an id outside the pool";
    // The sample has 9600 frames, so clamping this range leaves nothing. The step list below is
    // compared once for all three refusals.
    column->dropSourceOnWaveform(SourceDrag{*id, SourceDrag::Range{20000, 30000}}, true);
    EXPECT_EQ(steps(), before) << "a range outside the sample";
    EXPECT_EQ(committed().zones.size(), 1u);

    auto file = filesData({writeWav("Hat.wav", 4800)});
    EXPECT_TRUE(dropOnWaveform(*file, {580, 100}, false)) << "over the new-zone strip";
    ASSERT_EQ(committed().zones.size(), 2u) << noticeText();
    EXPECT_EQ(zoneIndex(), 1);
}

TEST_F(SampleColumnTest, ZoneControlsFollowTheZoneAndCommitTheirLabels) {
    SamplerPatch patch;
    patch.zones = {keysZone()};
    setPatch(patch);
    ASSERT_FALSE(column->zoneControls()->isHidden());
    EXPECT_FALSE(column->holdButton()->isEnabled()) << "no loop: Hold is inert";
    // The second segment is the forward loop. Choosing it also wakes the Hold button, which has no
    // effect on a zone without a loop.
    column->loopBar()->segments()[1]->click();
    EXPECT_EQ(steps().back(), "Loop Mode");
    EXPECT_EQ(committed().zones[0].loop, SamplerPatch::LoopMode::fwd);
    EXPECT_TRUE(column->holdButton()->isEnabled());
    // Hold is a toggle with a label for each direction, so the step list tells which state a click
    // led to.
    column->holdButton()->click();
    EXPECT_EQ(steps().back(), "Loop Until Release");
    column->holdButton()->click();
    EXPECT_EQ(steps().back(), "Loop Through Release");
    column->reverseButton()->click();
    EXPECT_EQ(steps().back(), "Reverse");
    EXPECT_TRUE(column->reverseButton()->active);
    // The help text names what the next click will do, so it reads as the opposite of the current
    // state.
    EXPECT_EQ(column->reverseButton()->help, "Play forwards");
    column->reverseButton()->click();
    EXPECT_EQ(column->reverseButton()->help, "Play in reverse");
    EXPECT_FALSE(committed().zones[0].reverse);

    // Slicing does more than store points: the loop chosen above goes inert, the chip swaps its
    // note range for the slice count, and the slice button shows the number.
    item(*column->buildSliceMenu(), "8")->trigger();
    EXPECT_EQ(steps().back(), "Slice Equally");
    EXPECT_EQ(committed().zones[0].slices.size(), 8u);
    EXPECT_FALSE(column->loopBar()->isEnabled()) << "slices make the loop inert";
    EXPECT_FALSE(column->holdButton()->isEnabled());
    EXPECT_EQ(column->chip(0)->detail(), "8 slices");
    EXPECT_TRUE(column->sliceButton()->text().endsWith("8"));
    QCoreApplication::processEvents(); // the strip's layout takes the chip's new width
    QDir().mkpath(QUORL_GRAB_DIR);
    column->grab().save(QString(QUORL_GRAB_DIR) + "/sample-column.png");
}

TEST_F(SampleColumnTest, TheSliceMenuOnTheModel) {
    SamplerPatch patch;
    Zone stuck = keysZone();
    stuck.start = 1000;
    stuck.end = 1000;
    // The two zones differ only in length, so the same menu can be checked on a zone that can be
    // cut and on one that cannot.
    patch.zones = {keysZone(), stuck};
    setPatch(patch);
    auto menu = column->buildSliceMenu();
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Find transients", "Few", "Some", "Many", "Equal slices", "4",
                                                       "8", "16", "32", "---", "Slice to Notes at the Playhead",
                                                       "Clear Slices"}));
    EXPECT_TRUE(item(*menu, "32")->isEnabled());
    EXPECT_FALSE(item(*menu, "Slice to Notes at the Playhead")->isEnabled()) << "no slices yet";
    EXPECT_FALSE(item(*menu, "Clear Slices")->isEnabled());

    selected = 1;
    show();
    auto empty = column->buildSliceMenu();
    EXPECT_FALSE(item(*empty, "4")->isEnabled()) << "a zone that ends at its start";
    const auto before = steps();
    // Called directly, past the disabled menu item: the operation itself has to refuse a zone
    // without length and record nothing.
    column->equalSlices(4);
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(committed().zones[1], stuck) << "left as it was";

    selected = 0;
    column->equalSlices(16);
    // The menu is built again because the one above was made before there were slices, with this
    // item disabled.
    item(*column->buildSliceMenu(), "Slice to Notes at the Playhead")->trigger();
    EXPECT_EQ(steps().back(), "Slice to Notes") << noticeText();
    const auto all = steps();
    // However many notes are written, they go into the step list as one entry, so one undo takes
    // them back.
    EXPECT_EQ(std::count(all.begin(), all.end(), "Slice to Notes"), 1);
    item(*column->buildSliceMenu(), "Clear Slices")->trigger();
    EXPECT_EQ(steps().back(), "Clear Slices");
    EXPECT_TRUE(committed().zones[0].slices.empty());
    // Sixteen slices from root 60 widened the range to 60 + 15 = 75. Clearing removes the points
    // but does not restore the old high of 60.
    EXPECT_EQ(committed().zones[0].high, 75) << "the widened key range stays";
}

TEST_F(SampleColumnTest, ATransientMissCommitsNoSlicesAndSaysSoAfterwards) {
    // A steady level has no transient; the host's look-up stands in for the engine's overview.
    auto flat = std::make_shared<WaveformPyramid>(std::vector<WavePeak>(675, WavePeak{-0.4f, 0.4f}), 256);
    auto h = host();
    h.pyramid = [flat](const std::string&) { return flat; };
    // The host is copied into the column, so the look-up must be in place before this line.
    // Setting the patch comes after it so that the new column is the one presented with the zone.
    column = std::make_unique<SampleColumn>(h);
    SamplerPatch patch;
    patch.zones = {keysZone()};
    setPatch(patch);
    const auto before = steps();
    std::vector<std::string> order;
    QObject::connect(session.get(), &Session::noticeChanged, [&] { order.push_back("notice"); });
    item(*column->buildSliceMenu(), "Many")->trigger();
    // An empty search result must not become a step, since undoing it would change nothing. The
    // user learns of it through a notice in the info tone instead.
    EXPECT_EQ(steps(), before) << "nothing changed, nothing recorded";
    EXPECT_EQ(noticeText(), "No clear transients found; try Many or equal slices");
    EXPECT_EQ(session->notice()->tone, Tone::info);
    EXPECT_FALSE(order.empty());
}

} // namespace samplecolumntest
