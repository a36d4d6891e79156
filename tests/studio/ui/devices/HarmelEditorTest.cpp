/*
 * Drives the chord lane and the editor of the Harmel note effect and checks the texts, values and
 * calls that come out. The lane reads display values and chord replies through a channel, so the
 * tests script both and step it frame by frame. The editor reaches its companion through a
 * factory, and the tests pass one that returns a recording fake or nothing. Both fixtures switch
 * the shared DisplayTicker to manual for as long as they live, so frames come from the tests. A
 * lane's channel has to be set before the lane is first ticked or shown.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLocale>

#include <memory>

#include "studio/ui/devices/StockEditors.h"
#include "studio/ui/devices/harmony/HarmelEditor.h"
#include "studio/ui/devices/harmony/HarmelLaneView.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockHeader.h"
#include "tests/studio/ui/devices/DevicesFixture.h"

using namespace quorl::studio;

// ---------------------------------------------------------------- pure texts and windows

struct WindowCase {
    // Positions and bar lengths are in quarter notes: a bar is numerator × 4 / denominator, so 7/8
    // gives 3.5.
    double position;
    int numerator, denominator;
    double bar;
    // Counted from 0, so a value of 1 means the window starts at the second bar.
    std::int64_t firstBar;
};
class HarmelWindows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(HarmelWindows, EightBarsFromTheBarBeforeThePlayhead) {
    const auto c = GetParam();
    // The first bar is the playhead's bar minus one, held at 0. In 7/8 at position 7 the playhead
    // is in bar 7 / 3.5 = 2, so the window starts at bar 1, which is position 3.5. At position 0
    // the bar before would be -1, and the window starts at 0 instead.
    const auto w = HarmelLaneView::window(c.position, c.numerator, c.denominator);
    EXPECT_DOUBLE_EQ(w.barLength, c.bar);
    EXPECT_EQ(w.firstBar, c.firstBar);
    EXPECT_DOUBLE_EQ(w.start, c.bar * double(c.firstBar));
    // The span stays eight bars even where the start was held at 0.
    EXPECT_DOUBLE_EQ(w.end - w.start, 8 * c.bar);
}

// In the last rows a numerator of 0 gives bars of 4, so position 12 lies in bar 3 and the window
// starts at bar 2. A denominator of 0 gives a bar of 16, position 12 is still in bar 0, and the
// window starts at 0.
INSTANTIATE_TEST_SUITE_P(Meters, HarmelWindows,
                         ::testing::Values(
                             // 4/4 at 0, 4 and 8: bars 1–8, 1–8, 2–9.
                             WindowCase{0, 4, 4, 4, 0}, WindowCase{4, 4, 4, 4, 0}, WindowCase{8, 4, 4, 4, 1},
                             WindowCase{7, 7, 8, 3.5, 1}, WindowCase{3, 6, 8, 3, 0}, WindowCase{9, 3, 4, 3, 2},
                             // No usable meter or position: 4/4 from the start.
                             WindowCase{std::nan(""), 4, 4, 4, 0}, WindowCase{12, 0, 4, 4, 2},
                             WindowCase{12, 4, 0, 16, 0}));

TEST(HarmelLaneTexts, KeyLineNamesAndNoteLine) {
    // A reading is text in parts split by semicolons: the generation, the key as pitch class and
    // mode, then one part per chord with start, end, root and quality. Here generation 3 is in key
    // 9 1, A minor, with a chord from 0 to 4 on root 9 with quality 1, named "Am".
    const HarmelReading aMinor("3;9 1;0.000000 4.000000 9 1");
    EXPECT_EQ(HarmelLaneView::keyLine(aMinor), "KEY  A MINOR");
    ASSERT_EQ(aMinor.chords.size(), 1u);
    EXPECT_EQ(aMinor.name(aMinor.chords[0]), "Am");
    // The tonic's flat stays a small b.
    EXPECT_EQ(HarmelLaneView::keyLine(HarmelReading("1;10 0;0 4 10 0")), "KEY  Bb MAJOR");
    EXPECT_EQ(HarmelLaneView::keyLine(HarmelReading("1;3 0;0 4 3 0")), "KEY  Eb MAJOR");
    EXPECT_EQ(HarmelLaneView::keyLine(HarmelReading("1;6 1;0 4 6 1")), "KEY  F# MINOR");
    const HarmelReading cMajor("1;0 0;0 4 0 0");
    // Note numbers become pitch classes: 61 is 5 × 12 + 1, so C#, and 62 is D.
    EXPECT_EQ(HarmelLaneView::noteLine(cMajor, 61, 62), QStringLiteral("C# \u2192 D"));
    // 70 and 58 are both pitch class 10, an octave apart, so the line shows the same name twice:
    // the octave is not part of it. The reading has a key and no chords, which is enough for
    // naming notes.
    EXPECT_EQ(HarmelLaneView::noteLine(HarmelReading("1;5 0"), 70, 58), QStringLiteral("Bb \u2192 Bb"));
    // -1 stands for no note, and without an incoming note the whole line stays empty.
    EXPECT_TRUE(HarmelLaneView::noteLine(cMajor, -1, 62).isEmpty());
}

TEST(HarmelEditorTexts, ListsJoinWithAndInEnglish) {
    // The locale is passed in explicitly, so the expected texts do not depend on the language of
    // the machine that runs the test.
    const QLocale c = QLocale::c();
    EXPECT_EQ(HarmelEditor::listOf({"Bass"}, c), "Bass");
    EXPECT_EQ(HarmelEditor::listOf({"Bass", "Keys"}, c), "Bass and Keys");
    EXPECT_EQ(HarmelEditor::listOf({"Bass", "Keys", "Pads"}, c), "Bass, Keys, and Pads");
    EXPECT_EQ(HarmelEditor::listOf({"Bass", "Keys"}, QLocale(QLocale::English, QLocale::UnitedStates)),
              "Bass and Keys");
}

// ---------------------------------------------------------------- the lane on a scripted device

class HarmelLaneOnDevice : public DevicesFixture {
protected:
    HarmelLaneOnDevice() {
        processor = device("stock:note-effect:harmel");
        DisplayTicker::shared().setManual(true);
    }
    // The ticker is shared by the whole process, so leaving it manual would stop the frames of
    // tests that run later.
    ~HarmelLaneOnDevice() override { DisplayTicker::shared().setManual(false); }
    // The device's display values and its answer to "chords", as the test sets them.
    HarmelLaneView::Channel scripted() {
        // Both functions capture the fixture and read its fields at call time, so a test can
        // change values or reply between ticks without setting the channel again. An empty list
        // returns 0, which the lane takes as no display data. Otherwise values must fit into the
        // buffer the lane hands over, because the copy does not check its size.
        return {[this](const std::string&, std::vector<float>& into) {
                    if (values.empty()) return std::size_t{0};
                    std::copy(values.begin(), values.end(), into.begin());
                    return values.size();
                },
                [this](const std::string&, const std::string& text) {
                    EXPECT_EQ(text, "chords");
                    return reply;
                }};
    }
    std::string processor;
    // By index: 0 is the position, 2 the generation of the chords, 3 the last note in and 4 the
    // last note out, with -1 for no note.
    std::vector<float> values;
    std::string reply = "3;9 1;0.000000 4.000000 9 1";
};

TEST_F(HarmelLaneOnDevice, AsksOncePerGenerationAndFollowsTheDisplay) {
    HarmelLaneView lane(*session, processor);
    lane.setChannel(scripted());
    values = {5.0f, 1.0f, 3.0f, 61.0f, 62.0f};
    lane.tick();
    EXPECT_EQ(lane.messages(), 1u);
    EXPECT_EQ(lane.reading().generation, 3);
    EXPECT_DOUBLE_EQ(lane.position(), 5);
    EXPECT_EQ(lane.lastIn(), 61);
    EXPECT_EQ(lane.lastOut(), 62);
    // With 120 further frames, a lane that polled on a timer instead of comparing generations
    // would be caught.
    for (int i = 0; i < 120; ++i) lane.tick();
    EXPECT_EQ(lane.messages(), 1u) << "no message while the generation stands";
    // The display now announces generation 4 while the lane holds 3, and this difference is what
    // triggers the second message.
    values[2] = 4.0f;
    reply = "4;9 1;0.000000 4.000000 9 1;4.000000 8.000000 5 0";
    lane.tick();
    // The second tick shows that the asking stops once the reply carries the announced generation.
    lane.tick();
    EXPECT_EQ(lane.messages(), 2u);
    EXPECT_EQ(lane.reading().chords.size(), 2u);

    // Values that are not numbers keep the view ticking and change nothing they cannot.
    values = {std::nanf(""), 1.0f, 4.0f, std::nanf(""), 62.0f};
    // A position that is not a number keeps the last good one, 5, while a note that is not a
    // number becomes -1, no note.
    lane.tick();
    EXPECT_DOUBLE_EQ(lane.position(), 5);
    EXPECT_EQ(lane.lastIn(), -1);
}

TEST_F(HarmelLaneOnDevice, UnusableRepliesAreAskedForAtMostTwiceASecond) {
    HarmelLaneView lane(*session, processor);
    lane.setChannel(scripted());
    reply = "not a reading";
    values = {0.0f, 0.0f, 7.0f, -1.0f, -1.0f};
    // The display announces generation 7 and the reply never delivers it, so the lane would have
    // reason to ask in all 60 frames. One try per 30 frames makes two messages.
    for (int i = 0; i < 60; ++i) lane.tick();
    EXPECT_EQ(lane.messages(), 2u);
    // A reply that cannot be parsed leaves the reading at generation -1, which matches no
    // announced generation.
    EXPECT_EQ(lane.reading().generation, -1);
    // Without display data the chords are read every thirtieth frame and the position follows
    // the transport.
    values.clear();
    reply = "1;0 0;0 4 0 0";
    for (int i = 0; i < 60; ++i) lane.tick();
    // Two more on top of the two above: 60 frames / 30. The reply is usable now, but without
    // display values there is no generation to compare, so the reading is repeated on the frame
    // count alone.
    EXPECT_EQ(lane.messages(), 4u);
    EXPECT_DOUBLE_EQ(lane.position(), 0);
    EXPECT_EQ(lane.lastIn(), -1) << "the note line keeps its state";
}

TEST_F(HarmelLaneOnDevice, ListensOnlyWhileShownAndPaintsEveryState) {
    auto* lane = new HarmelLaneView(*session, processor);
    lane->setChannel(scripted());
    // Channel and values have to be in place before show(), because showing runs a frame at once
    // and sends the first message.
    values = {5.0f, 1.0f, 3.0f, 61.0f, 62.0f};
    show(lane, QSize(600, 140));
    EXPECT_TRUE(lane->listening());
    EXPECT_EQ(lane->messages(), 1u) << "one frame at once when shown";
    DisplayTicker::shared().tick();
    settle();
    // The first showing may paint more than once, so the exact checks below compare against the
    // count taken after it.
    EXPECT_GE(lane->paints(), 1);
    // A frame that changes nothing paints nothing.
    const int painted = lane->paints();
    DisplayTicker::shared().tick();
    settle();
    EXPECT_EQ(lane->paints(), painted);
    // Moving the position from 5 to 6 is a visible change and costs exactly one paint.
    values[0] = 6;
    DisplayTicker::shared().tick();
    settle();
    EXPECT_EQ(lane->paints(), painted + 1);
    // A chord before the window, one across its end, one too short to draw: none may fail.
    values[0] = 40;
    // In 4/4 position 40 lies in bar 10, so the window runs from bar 9, 36, to 68. The chord 0 to
    // 2 ends before it, 38 to 70 crosses its end, and 41 to 41.001 has almost no width. The new
    // generation 9 makes the lane fetch this reply.
    values[2] = 9;
    reply = "9;5 1;0 2 5 0;38 70 9 1;41 41.001 2 9";
    DisplayTicker::shared().tick();
    // repaint() paints before it returns, unlike update(), so the unusual chords are drawn here.
    lane->repaint();
    EXPECT_EQ(lane->reading().chords.size(), 3u);
#ifdef QUORL_EDITOR_ARTIFACTS
    QDir().mkpath(QStringLiteral(QUORL_EDITOR_ARTIFACTS));
    EXPECT_TRUE(lane->grab().save(QStringLiteral(QUORL_EDITOR_ARTIFACTS "/harmel-lane.png")));
#endif
    window->hide();
    EXPECT_FALSE(lane->listening());
}

// ---------------------------------------------------------------- the editor

// A companion of the test's own: what it was asked, and what it answers.
class FakeCompanion final : public HarmelEditorCompanion {
public:
    // No value means every other track; a set names the chosen ones. It returns what follow()
    // stored, so the editor reads back its own choice.
    std::optional<std::set<std::string>> sources() override { return followed; }
    void follow(const std::optional<std::set<std::string>>& tracks) override {
        followed = tracks;
        ++follows;
    }
    std::optional<std::string> print() override {
        // Calls are counted before the result is given, so failed ones count too.
        ++prints;
        return failure;
    }
    std::optional<std::string> generate(HarmelCompanion::Part part) override {
        generated.push_back(part);
        return failure;
    }
    std::optional<std::set<std::string>> followed;
    // Empty means success; a text is the reason that print() and generate() return.
    std::optional<std::string> failure;
    int follows = 0, prints = 0;
    std::vector<HarmelCompanion::Part> generated;
};

class HarmelEditorOnDevice : public DevicesFixture {
protected:
    HarmelEditorOnDevice() {
        processor = device("stock:note-effect:harmel");
        liveModel(processor);
        DisplayTicker::shared().setManual(true);
        companion = std::make_shared<FakeCompanion>();
    }
    ~HarmelEditorOnDevice() override { DisplayTicker::shared().setManual(false); }
    std::unique_ptr<HarmelEditor> make() {
        // The factory holds its own shared pointer to the fake, so the editor and the test work on
        // the same object and the test can inspect calls or set a failure afterwards.
        auto fake = companion;
        return std::make_unique<HarmelEditor>(*session, processor,
                                              [fake]() -> std::shared_ptr<HarmelEditorCompanion> { return fake; });
    }
    std::string trackID(const std::string& name) const {
        for (const auto& track : session->state().tracks.notes())
            if (track.name == name) return track.id;
        ADD_FAILURE() << name;
        return {};
    }
    static std::vector<QString> accessibleItems(QWidget* chooser) {
        std::vector<QString> out;
        // Reads the names as assistive technology would get them. Without an interface the list is
        // empty, so a caller that takes front() relies on the chooser having one.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(chooser);
        if (face == nullptr) return out;
        for (int i = 0; i < face->childCount(); ++i) out.push_back(face->child(i)->text(QAccessible::Name));
        return out;
    }
    std::string processor;
    std::shared_ptr<FakeCompanion> companion;
};

TEST_F(HarmelEditorOnDevice, FollowsEveryOtherTrackOrTheChosenOnes) {
    const auto bass = session->tracks().addTrack(NewTrack::instrument, std::string("Bass"));
    const auto keys = session->tracks().addTrack(NewTrack::instrument, std::string("Keys"));
    const auto bus = session->tracks().addTrack(NewTrack::bus, std::string("Bus"));
    ASSERT_TRUE(bass && keys && bus);
    auto editor = make();
    EXPECT_EQ(editor->hintText(), "Follows every other track");
    HarmelSourcesCell* cell = editor->sourcesCell();
    EXPECT_EQ(cell->label(), "All");
    const auto items = cell->items();
    // An assertion rather than an expectation, because the next lines index into the list.
    ASSERT_GE(items.size(), 3u);
    EXPECT_TRUE(items[0].checked);
    EXPECT_TRUE(items[1].divider);
    EXPECT_EQ(accessibleItems(cell->chip()).front(), "Every Other Track, chosen");
    // Buses and the device's own track are never offered.
    const auto candidates = HarmelSourcesCell::candidates(*session, processor);
    std::string own;
    for (const auto& p : session->state().processors.notes())
        if (p.id == processor) own = p.trackID;
    for (const auto& [id, name] : candidates) {
        EXPECT_NE(id, *bus);
        EXPECT_NE(id, own);
    }
    // The two extra entries are the "Every Other Track" item and the divider; the rest is one item
    // per candidate.
    EXPECT_EQ(items.size(), candidates.size() + 2);

    auto pick = [&](const std::string& name) {
        // The items are fetched again on each call, because a pick changes which ones are checked.
        // Calling the action toggles that track.
        for (const auto& item : cell->items())
            if (item.title.toStdString() == name) return item.action();
        ADD_FAILURE() << name;
    };
    pick("Bass");
    pick("Keys");
    EXPECT_EQ(companion->followed, (std::set<std::string>{*bass, *keys}));
    EXPECT_EQ(editor->hintText(), "Follows Bass and Keys");
    EXPECT_EQ(cell->label(), "2 Tracks");
    EXPECT_FALSE(cell->items()[0].checked);

    // Unticking the last one goes back to every other track.
    pick("Keys");
    // Taking Keys away leaves the set with Bass. Taking Bass away would leave an empty set, and
    // the cell stores no value in its place.
    pick("Bass");
    EXPECT_EQ(companion->followed, std::nullopt);
    EXPECT_EQ(editor->hintText(), "Follows every other track");

    // Ids of tracks that are gone still count; the hint names what is left.
    companion->followed = std::set<std::string>{*bass, "gone-1", "gone-2"};
    editor->refreshFollow();
    EXPECT_EQ(cell->label(), "3 Tracks");
    EXPECT_EQ(editor->hintText(), "Follows Bass");
    companion->followed = std::set<std::string>{"gone-1"};
    editor->refreshFollow();
    // A set whose tracks are all gone is still a choice and must not read as following every other
    // track.
    EXPECT_EQ(editor->hintText(), "Follows no track");
}

TEST_F(HarmelEditorOnDevice, PrintAndGenerateCallTheCompanionAndSayItsFailures) {
    auto editor = make();
    editor->printCell()->press();
    EXPECT_EQ(companion->prints, 1);
    EXPECT_FALSE(session->notice().has_value()) << "a success says nothing";
    editor->generateCell()->items()[1].action();
    EXPECT_EQ(companion->generated, (std::vector<HarmelCompanion::Part>{HarmelCompanion::Part::pads}));
    EXPECT_FALSE(session->notice().has_value());

    companion->failure = "Its track has no notes to print";
    editor->printCell()->press();
    ASSERT_TRUE(session->notice().has_value());
    EXPECT_EQ(session->notice()->text, "Its track has no notes to print");
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    // Clears the first notice, so the next check cannot pass on an old one.
    session->setNotice(std::nullopt);
    companion->failure = "No arpeggio in those chords";
    editor->generateCell()->generate(HarmelCompanion::Part::arpeggio);
    EXPECT_EQ(session->notice()->text, "No arpeggio in those chords");
    EXPECT_EQ(companion->prints, 2);
    // One successful and one failed call, both passed on to the companion.
    EXPECT_EQ(companion->generated.size(), 2u);
}

TEST_F(HarmelEditorOnDevice, WithoutACompanionTheCellsSayHarmelIsNotConnected) {
    // The factory returns a null pointer, which the editor has to accept when it is built and at
    // each action below.
    HarmelEditor editor(*session, processor, [] { return std::shared_ptr<HarmelEditorCompanion>(); });
    EXPECT_TRUE(editor.hintText().isEmpty());
    EXPECT_EQ(editor.sourcesCell()->label(), "All");
    EXPECT_FALSE(editor.printCell()->chip()->connected());
    editor.sourcesCell()->items()[0].action(); // changes nothing, says nothing
    EXPECT_FALSE(session->notice().has_value());
    editor.printCell()->press();
    ASSERT_TRUE(session->notice().has_value());
    EXPECT_EQ(session->notice()->text, "Harmel isn't connected");
    session->setNotice(std::nullopt);
    editor.generateCell()->generate(HarmelCompanion::Part::roots);
    EXPECT_EQ(session->notice()->text, "Harmel isn't connected");
}

TEST_F(HarmelEditorOnDevice, ChoicesWriteTheDevicesSteps) {
    auto editor = make();
    // Both returns must have the same type for the lambda's type to be deduced, hence the cast of
    // the null pointer.
    auto choice = [&](const std::string& key) {
        for (auto* c : editor->findChildren<StockChoice*>())
            if (c->key() == key) return c;
        ADD_FAILURE() << key;
        return static_cast<StockChoice*>(nullptr);
    };
    // choose() takes an index, and the value written is the parameter's minimum plus that index.
    // Octave starts at -2, so index 4 writes 2 and index 2 writes 0; voices starts at 3, so index
    // 0 writes 3.
    choice("octave")->choose(4);
    EXPECT_DOUBLE_EQ(editor->control().value("octave"), 2) << "+2";
    choice("octave")->choose(2);
    EXPECT_DOUBLE_EQ(editor->control().value("octave"), 0);
    choice("voices")->choose(0);
    EXPECT_DOUBLE_EQ(editor->control().value("voices"), 3);
    EXPECT_EQ(choice("part")->title(), "Its Own Part");
    EXPECT_EQ(choice("mode")->title(), "Mode") << "the device's own title";
    EXPECT_EQ(editor->header()->title(), "Harmel");
    // The registry returns a plain pointer, and the unique_ptr takes ownership. The cast gives
    // null if the id is bound to another editor class.
    std::unique_ptr<QWidget> made(StockEditors::makeEditor("stock:note-effect:harmel", processor, *session));
    EXPECT_NE(qobject_cast<HarmelEditor*>(made.get()), nullptr);
#ifdef QUORL_EDITOR_ARTIFACTS
    QDir().mkpath(QStringLiteral(QUORL_EDITOR_ARTIFACTS));
    editor->resize(1100, 440);
    EXPECT_TRUE(editor->grab().save(QStringLiteral(QUORL_EDITOR_ARTIFACTS "/harmel-editor.png")));
#endif
}
