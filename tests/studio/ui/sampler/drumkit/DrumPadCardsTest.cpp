// The selected pad's toolbar and cards on a real session: value texts, the toolbar's texts,
// the filter chips, and every gesture read back from the history.

#include "tests/studio/ui/sampler/drumkit/DrumKitFixture.h"

#include "core/interface/ProjectHandle.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "tests/studio/ui/controls/Pointer.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QMenu>
#include <QWindow>

using namespace quorl::studio;

namespace {

// One row of the text table: a raw knob value, the unit that picks the formatting rule, and the
// exact text expected. An empty unit means a pan position.
struct FormatCase {
    double value;
    const char* unit;
    const char* text;
};
class PadKnobTexts : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PadKnobTexts, ReadInPlainUnitsWithoutTheLocale) {
    EXPECT_EQ(DrumKitPanel::format(GetParam().value, GetParam().unit), GetParam().text);
}

// The rows sit on both sides of each switch of unit. The unit is picked from the raw value before
// rounding: 999.6 stays in Hz and rounds to "1000 Hz", while 1000 becomes "1.0 kHz", and 0.9996 s
// gives "1000 ms" in the same way. Pan picks its side before rounding too, so 0.004 reads "R0" and
// the exact 0 reads "C".
INSTANTIATE_TEST_SUITE_P(
    Units, PadKnobTexts,
    ::testing::Values(FormatCase{18000, "Hz", "18.0 kHz"}, FormatCase{440, "Hz", "440 Hz"},
                      FormatCase{999.6, "Hz", "1000 Hz"}, FormatCase{1000, "Hz", "1.0 kHz"},
                      FormatCase{0.001, "s", "1 ms"}, FormatCase{0.25, "s", "250 ms"},
                      FormatCase{0.9996, "s", "1000 ms"}, FormatCase{1, "s", "1.00 s"},
                      FormatCase{-12, "st", "-12.0 st"}, FormatCase{0, "st", "+0.0 st"},
                      FormatCase{0, "dB", "+0.0 dB"}, FormatCase{0.8, "%", "80%"}, FormatCase{-0.5, "", "L50"},
                      FormatCase{0.25, "", "R25"}, FormatCase{0.004, "", "R0"}, FormatCase{0, "", "C"}));

// The choke list has an entry for no group in front of the eight groups, so an entry's index is
// also its group number. The button's title is the shorter form: index 3 is "Choke Group 3" in the
// menu and "Choke 3" on the button.
TEST(PadFilterChips, OfferFiveTypesInOrderAndTheChokeMenuEightGroups) {
    std::vector<QString> titles;
    for (const auto type : DrumKitPanel::filterChips()) titles.push_back(DrumKitPanel::chipTitle(type));
    EXPECT_EQ(titles, (std::vector<QString>{"Off", "LP", "LP24", "HP", "BP"}));
    const auto items = DrumKitPanel::chokeItems();
    // The size is asserted, not just expected, because items[3] below would read past the end of a
    // shorter list.
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items.front(), "No Choke");
    EXPECT_EQ(items[3], "Choke Group 3");
    EXPECT_EQ(items.back(), "Choke Group 8");
    EXPECT_EQ(DrumKitPanel::chokeTitle(0), "No Choke");
    EXPECT_EQ(DrumKitPanel::chokeTitle(3), "Choke 3");
}

// Puts one loaded and selected pad on screen and sends it mouse input through the native window.
// The onStep hook lets a test look at the session in the middle of a drag, before the release
// commits.
class PadCards : public DrumKitFixture {
protected:
    // Pad 3 (index 2) loaded and selected in a panel in a window.
    DrumKitPanel* showPad(int index = 2) {
        // The sound is loaded before the panel is built, so the panel starts on a patch that
        // already holds the pad. The selection needs the panel and so comes last.
        session->devices().loadPad(kitID, index, kickID, std::nullopt);
        DrumKitPanel* panel = show(true, QSize(1380, 580));
        panel->setSelected(index);
        settle();
        return panel;
    }
    // A widget has a window handle only once its native window exists, so show() must have run
    // before this is used.
    QWindow* qwindow() const { return window->windowHandle(); }
    // QTest's window overloads take positions relative to the window, so a knob's local point is
    // mapped up to it first.
    QPoint at(QWidget& widget, QPoint local) const { return widget.mapTo(window.get(), local); }
    // A vertical drag of `steps` moves of 8 points on a knob, through the window as a user's.
    void drag(Knob& knob, int steps) {
        QWidget& surface = *knob.surface();
        const QPoint centre = surface.rect().center();
        QTest::mousePress(qwindow(), Qt::LeftButton, {}, at(surface, centre));
        // Each position is counted from the press point, not from the last move: step 4 lies 32
        // points above the centre. With steps at 0 the loop is skipped, and the press and release
        // make a plain click.
        for (int step = 1; step <= steps; ++step) {
            QTest::mouseMove(qwindow(), at(surface, centre - QPoint(0, 8 * step)));
            // Called with the button still down, so a check in here sees the preview and not yet
            // the commit.
            if (onStep) onStep();
        }
        // Released where the last move ended, so the release itself adds no travel.
        QTest::mouseRelease(qwindow(), Qt::LeftButton, {}, at(surface, centre - QPoint(0, 8 * steps)));
        settle();
    }
    // The patch text published to the engine for previewing, read apart from the history that
    // steps() counts.
    std::string previewed() const { return handle()->engine.instrumentPublication.previewPatch; }
    std::function<void()> onStep;
};

// The number shown is the index plus one, and the notes climb by semitones from C2 at index 0.
// Index 15 is 15 semitones up, an octave and three more, which gives D♯3.
TEST_F(PadCards, ToolbarNamesThePadItsSoundAndItsNote) {
    session->devices().loadPad(kitID, 0, kickID, std::nullopt);
    DrumKitPanel* panel = showPad(15);
    const auto text = [&](const char* name) { return panel->findChild<QLabel*>(QString::fromUtf8(name))->text(); };
    EXPECT_EQ(text("padNumber"), "PAD 16");
    EXPECT_EQ(text("padNote"), "D♯3");
    EXPECT_EQ(text("padSound"), "kick");
    // No settle() follows, so the toolbar has to take up the new pad within setSelected() itself.
    panel->setSelected(0);
    EXPECT_EQ(text("padNumber"), "PAD 1");
    EXPECT_EQ(text("padNote"), "C2");
    EXPECT_EQ(panel->chokeButton()->text(), "No Choke");
}

// Every knob's caption shows whole in its column, "Resonance" set smaller to fit.
TEST_F(PadCards, EveryCaptionFitsItsKnobsColumn) {
    DrumKitPanel* panel = showPad();
    for (const char* caption : {"Tune", "Gain", "Pan", "Attack", "Decay", "Sustain", "Release", "Cutoff", "Resonance"}) {
        PadKnob* knob = panel->padKnob(caption);
        ASSERT_NE(knob, nullptr) << caption;
        const auto* label = knob->findChild<QLabel*>();
        ASSERT_NE(label, nullptr) << caption;
        // Measured with the label's own font, so a caption set smaller is judged at its smaller
        // size. The fixed width checked next keeps a long caption from passing because its column
        // grew.
        EXPECT_LE(QFontMetricsF(label->font()).horizontalAdvance(knob->caption()), knob->width()) << caption;
        EXPECT_EQ(knob->width(), 62) << caption;
    }
}

TEST_F(PadCards, AKnobDragPreviewsEachStepAndCommitsOnceAtItsEnd) {
    DrumKitPanel* panel = showPad();
    Knob& decay = *panel->padKnob("Decay")->knob();
    const std::size_t before = steps();
    std::vector<std::string> seen;
    // Collects the preview after every move and checks that the history has not grown while the
    // button is down.
    onStep = [&] {
        seen.push_back(previewed());
        EXPECT_EQ(steps(), before);
    };
    drag(decay, 4);
    ASSERT_EQ(seen.size(), 4u);
    // Neighbouring previews must differ, so a move that published nothing new would fail here.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << "a preview per step";
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(labels().back(), "Pad 3: Decay");
    // The pad starts at a decay of 0.25, the value the double click below returns to. An upward
    // drag has to end above it.
    EXPECT_GT(pad(2)->sound->amp.decay, 0.25);
    EXPECT_EQ(panel->padKnob("Decay")->valueText().toStdString(),
              DrumKitPanel::format(pad(2)->sound->amp.decay, "s"));

    // The hook expects the step count from before the first commit, which no longer holds, so it
    // is dropped before more input.
    onStep = nullptr;
    drag(decay, 0);
    EXPECT_EQ(steps(), before + 1) << "a release without movement commits nothing";

    // A double click as Qt hands it over, with its own timestamps.
    Pointer pointer(decay.surface());
    const QPointF centre = QRectF(decay.surface()->rect()).center();
    pointer.click(centre, 100000);
    pointer.doublePress(centre, 100200);
    pointer.release(centre);
    settle();
    // The count is the drag's step plus one for the whole double click: its first click commits
    // nothing, and its second press puts the default back.
    ASSERT_EQ(steps(), before + 2) << ::testing::PrintToString(labels());
    EXPECT_EQ(labels().back(), "Pad 3: Decay");
    EXPECT_DOUBLE_EQ(pad(2)->sound->amp.decay, 0.25);
}

TEST_F(PadCards, KnobsTakeANewTrackColourAndStillEdit) {
    DrumKitPanel* panel = showPad();
    session->setTrackColor(trackID, RGBColor{1, 0, 0, 1});
    settle();
    // The knob is looked up again after the colour change, so the test holds whether the panel
    // kept its knobs or built new ones.
    ASSERT_NE(panel->padKnob("Decay"), nullptr);
    EXPECT_EQ(panel->padKnob("Decay")->knob()->tint(), toQColor(session->trackColor(trackID)));
    EXPECT_EQ(panel->chip("LP24")->title, "LP24");
    const std::size_t before = steps();
    drag(*panel->padKnob("Decay")->knob(), 3);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(labels().back(), "Pad 3: Decay");
}

TEST_F(PadCards, ChipsAndTheChokeMenuCommitAtOnce) {
    DrumKitPanel* panel = showPad();
    panel->chooseChoke(3);
    EXPECT_EQ(labels().back(), "Pad 3: Choke");
    EXPECT_EQ(pad(2)->choke, 3);
    EXPECT_EQ(panel->chokeButton()->text(), "Choke 3");
    QMenu* menu = panel->chokeButton()->openMenu();
    // Nine entries again, so the index into the actions is the group number and entry 3 is the
    // checked one.
    ASSERT_EQ(menu->actions().size(), 9);
    EXPECT_TRUE(menu->actions()[3]->isChecked());
    EXPECT_EQ(menu->actions()[3]->text(), "Choke Group 3");
    menu->actions().front()->trigger();
    // Triggering an action from code does not close its menu as a mouse choice would, so it is
    // closed by hand.
    menu->close();
    settle();
    EXPECT_EQ(pad(2)->choke, 0);
    EXPECT_EQ(panel->chokeButton()->text(), "No Choke");

    panel->chip("Reverse")->click();
    EXPECT_EQ(labels().back(), "Pad 3: Reverse");
    EXPECT_TRUE(pad(2)->reverse);
    EXPECT_TRUE(panel->chip("Reverse")->on());

    // LP changes the filter and nothing else.
    const auto zone = *pad(2);
    panel->chip("LP")->click();
    EXPECT_EQ(labels().back(), "Pad 3: Filter");
    // Starts from the copy of the zone taken before the click and changes the filter alone.
    // Comparing whole zones then catches a change to any other field.
    auto expected = zone;
    expected.sound->filter = SamplerPatch::FilterType::lp;
    EXPECT_EQ(*pad(2), expected);
    EXPECT_TRUE(panel->chip("LP")->on());
    EXPECT_FALSE(panel->chip("Off")->on());
}

TEST_F(PadCards, CutoffAndResonanceIgnoreDragsWhileTheFilterIsOff) {
    DrumKitPanel* panel = showPad();
    const std::size_t before = steps();
    drag(*panel->padKnob("Cutoff")->knob(), 4);
    EXPECT_EQ(steps(), before) << "dimmed and inert";
    // The blocked drag must not even open a draft, which the unchanged step count alone would not
    // show.
    EXPECT_FALSE(panel->draft());
    panel->chip("HP")->click();
    drag(*panel->padKnob("Cutoff")->knob(), 4);
    EXPECT_EQ(labels().back(), "Pad 3: Cutoff");
    // One step for the HP chip and one for the second drag. The first drag, with the filter off,
    // adds none.
    EXPECT_EQ(steps(), before + 2);
}

TEST_F(PadCards, APadWithoutItsOwnSoundShowsTheDefaultAndItsFirstEditStoresItWhole) {
    SamplerPatch bare = patch();
    SamplerPatch::Zone zone;
    zone.source = kickID;
    // Pad index 2 plays key 38 and index 3 key 39, counting from key 36 for the first pad. This
    // zone gets no sound of its own, which is the case under test.
    zone.root = zone.low = zone.high = 38;
    SamplerPatch::Zone notch = zone;
    notch.root = notch.low = notch.high = 39;
    notch.sound = DrumKitPanel::defaultOwnSound();
    notch.sound->filter = SamplerPatch::FilterType::notch;
    notch.sound->oneShot = false; // so the only "one:1" the text could hold is pad 3's
    bare.zones = {zone, notch};
    session->devices().setSamplerPatch(kitID, bare, "Bare");
    DrumKitPanel* panel = show(true, QSize(1380, 580));
    panel->setSelected(2);
    EXPECT_TRUE(panel->chip("One-Shot")->on()) << "the default own sound plays one-shot";
    EXPECT_EQ(panel->padKnob("Cutoff")->valueText(), "18.0 kHz");
    panel->chip("One-Shot")->click();
    EXPECT_EQ(labels().back(), "Pad 3: One-Shot");
    const std::string stored = *kit()->samplerPatch;
    // Only the one-shot flag was clicked, yet the envelope, filter and velocity defaults must all
    // be in the text. The cutoff of 18000 is the value the knob showed as "18.0 kHz" before
    // anything was stored.
    EXPECT_NE(stored.find("own:1|zamp:0.001,0.25,1,0.15|zfilter:off,18000,0.1|zvel:0.8"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("one:1"), std::string::npos) << stored;

    // A notch zone shows no chip chosen, keeps the notch, and Off turns it off.
    panel->setSelected(3);
    // Notch is not one of the five chip types, so no chip may claim it, not even Off.
    for (const auto type : DrumKitPanel::filterChips())
        EXPECT_FALSE(panel->chip(DrumKitPanel::chipTitle(type))->on()) << DrumKitPanel::chipTitle(type).toStdString();
    panel->chip("Off")->click();
    EXPECT_EQ(pad(3)->sound->filter, SamplerPatch::FilterType::off);
}

TEST_F(PadCards, CardsWrapOnlyInTheirOwnWindowAndElseScrollSidewaysWithTheWheel) {
    session->devices().loadPad(kitID, 2, kickID, std::nullopt);
    // Gives the top of the third section, or -1 when there are not three, so neither the check for
    // 0 nor the one for above 0 can pass by accident.
    const auto filterCardTop = [](DrumKitPanel* panel) {
        const auto sections = panel->cardScroll()->widget()->findChildren<StockSection*>();
        EXPECT_EQ(sections.size(), 3);
        return sections.size() == 3 ? sections[2]->y() : -1;
    };
    DrumKitPanel* docked = show(false, QSize(900, 520));
    docked->setSelected(2);
    settle();
    EXPECT_EQ(filterCardTop(docked), 0) << "one row";
    QScrollBar* bar = docked->cardScroll()->horizontalScrollBar();
    // The row must be wider than the viewport, or the bar has no range and the wheel check below
    // would mean nothing.
    ASSERT_GT(bar->maximum(), 0);
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    // Sent to the viewport because a scroll area receives its wheel events there. The event is one
    // notch, 120 units, on the vertical axis only.
    QApplication::sendEvent(docked->cardScroll()->viewport(), &wheel);
    EXPECT_GT(bar->value(), 0) << "a vertical wheel step scrolls the row sideways";

    window.reset();
    // The same size as the docked panel, so the wrapping can only come from the panel having its
    // own window.
    DrumKitPanel* own = show(true, QSize(900, 520));
    own->setSelected(2);
    settle();
    EXPECT_GT(filterCardTop(own), 0) << "the filter card wraps under the other two";
}

} // namespace
