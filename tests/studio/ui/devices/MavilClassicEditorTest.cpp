/*
 * Checks the classic Mavil editor from its pure drawing arithmetic up to the whole widget on a
 * device. The first tests call static functions for envelope shapes, amounts, ratios and layout
 * widths, with no device involved. The fixture then builds a live processor; tests operate
 * controls, read the written value from the editor's StockControl, and call refresh() before
 * looking at titles, opacity or hidden cells. The last tests feed the oscilloscope frames of their
 * own and step it by hand. The shared DisplayTicker is manual while the fixture lives.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QTest>

#include <cmath>
#include <memory>
#include <numbers>

#include "studio/model/seams/Preferences.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/devices/StockEditors.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockHeader.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/devices/mavil/classic/MavilClassicEditor.h"
#include "studio/ui/devices/mavil/classic/MavilClassicParts.h"
#include "studio/ui/theme/PaneStyling.h"
#include "tests/studio/ui/devices/DevicesFixture.h"

using namespace quorl::studio;

// ---------------------------------------------------------------- pure pictures

struct EnvelopeCase {
    // Times are in milliseconds and the sustain is a level from 0 to 1. The expected positions
    // below are points in the 200 × 40 picture.
    double attack, decay, sustain, release;
    double peakX, sustainStartX, sustainEndX, sustainY;
};
class EnvelopeShapes : public ::testing::TestWithParam<EnvelopeCase> {};

// W = 200, H = 40: the baseline is y = 38, the top y = 3.
TEST_P(EnvelopeShapes, SharesOfTheWidthAndTheSustainLevel) {
    const auto c = GetParam();
    // A time weighs log10(1 + ms) / log10(10001), so 0 ms weighs 0 and 10000 ms weighs 1, and the
    // plateau weighs a fixed 0.25. The weights are then scaled to fill the width. An attack of
    // 10000 ms alone peaks at 1 / 1.25 × 200 = 160, and the plateau takes the remaining 40.
    const auto g = EnvelopeShape::geometry(c.attack, c.decay, c.sustain, c.release, QSizeF(200, 40));
    EXPECT_EQ(g.start, QPointF(0, 38));
    EXPECT_NEAR(g.peak.x(), c.peakX, 1e-9);
    EXPECT_DOUBLE_EQ(g.peak.y(), 3);
    EXPECT_NEAR(g.sustainStart.x(), c.sustainStartX, 1e-9);
    EXPECT_NEAR(g.sustainEnd.x(), c.sustainEndX, 1e-9);
    // The level runs over the 35 points between baseline and top: a sustain of 0.5 gives 38 - 0.5
    // × 35 = 20.5.
    EXPECT_NEAR(g.sustainStart.y(), c.sustainY, 1e-9);
    EXPECT_NEAR(g.end.x(), 200, 1e-9) << "the shape always reaches the right edge";
    EXPECT_DOUBLE_EQ(g.end.y(), 38);
}

INSTANTIATE_TEST_SUITE_P(
    Times, EnvelopeShapes,
    ::testing::Values(
        // All times 0: total 0.25, a vertical attack at x = 0 and a plateau over the width.
        EnvelopeCase{0, 0, 1, 0, 0, 0, 200, 3},
        // Attack 10000 ms alone: 1 of a total of 1.25.
        EnvelopeCase{10000, 0, 0, 0, 160, 160, 200, 38},
        // 1000 ms decay: log10(1001) / log10(10001) = 0.7500...; sustain 0.5 halfway down.
        EnvelopeCase{0, 1000, 0.5, 0, 0, 200 * (std::log10(1001.0) / std::log10(10001.0)) /
                                               (std::log10(1001.0) / std::log10(10001.0) + 0.25),
                     200, 20.5},
        // Times that are not numbers or below zero count as 0; the sustain is held to 1.
        EnvelopeCase{std::nan(""), -5, 7, 0, 0, 0, 200, 3}));

TEST(MavilAmountBarTest, PositionsMapToAmountsAndTheFillRunsFromTheCentre) {
    struct Case {
        double x, amount;
    };
    // The amount is x / width × 200 - 100, rounded to a whole number and held to -100 … 100. At x
    // = 60.7 of 120 that is 1.17, so 1. Positions outside the bar, such as -40 and 500, occur when
    // a drag leaves it, and they stay at the ends.
    for (const Case c : {Case{0, -100}, Case{60, 0}, Case{120, 100}, Case{-40, -100}, Case{500, 100}, Case{90, 50},
                         Case{60.7, 1}})
        EXPECT_DOUBLE_EQ(MavilAmountBar::amountAt(c.x, 120), c.amount) << c.x;
    EXPECT_DOUBLE_EQ(MavilAmountBar::fillFor(0, 120).width, 0) << "no accent at 0";
    // The fill is |amount| / 100 of half the bar. Positive amounts start at the centre, 60, and
    // run right; negative ones end there, so -100 starts at 0.
    EXPECT_DOUBLE_EQ(MavilAmountBar::fillFor(100, 120).x, 60);
    EXPECT_DOUBLE_EQ(MavilAmountBar::fillFor(100, 120).width, 60);
    EXPECT_DOUBLE_EQ(MavilAmountBar::fillFor(-100, 120).x, 0);
    EXPECT_DOUBLE_EQ(MavilAmountBar::fillFor(-100, 120).width, 60);
}

TEST(MavilClassicTexts, AmountsRatiosAndTheFitOfTheScopeRow) {
    // Zero carries a plus sign like the positive amounts.
    EXPECT_EQ(MavilMatrixRow::amountText(0), "+0");
    EXPECT_EQ(MavilMatrixRow::amountText(-100), "-100");
    EXPECT_EQ(MavilMatrixRow::amountText(37.4), "+37");
    // Rounding -0.3 gives a negative zero, which must not show up as "-0".
    EXPECT_EQ(MavilMatrixRow::amountText(-0.3), "+0") << "no signed zero";
    EXPECT_DOUBLE_EQ(MavilEditor::fmRatio(0), 0.5);
    EXPECT_DOUBLE_EQ(MavilEditor::fmRatio(50), 4) << "50 / 100 × 14.999 = 7.4995, index 7";
    // The factor 14.999 instead of 15 keeps the top of the range at index 14; 100 would otherwise
    // select index 15.
    EXPECT_DOUBLE_EQ(MavilEditor::fmRatio(100), 14);
    // A shape that is not a number falls back to index 0, since converting it to an integer would
    // be undefined.
    EXPECT_DOUBLE_EQ(MavilEditor::fmRatio(std::nan("")), 0.5);
    // The ratio is written with the user's decimal mark, so the expectation builds its text from
    // the same default locale instead of a fixed string.
    EXPECT_EQ(MavilEditor::fmRatioText(0),
              QStringLiteral("\u00D7 ") + QLocale().toString(0.5, 'g', QLocale::FloatingPointShortest));
    // The seed's 700 points need 910 for the scope's 200 and the gap.
    EXPECT_EQ(FitLayout::arrangementFor(910, 700), FitLayout::Arrangement::wide);
    EXPECT_EQ(FitLayout::arrangementFor(909, 700), FitLayout::Arrangement::narrow);
    // Every engine shows a picture in its picker: an unknown symbol name draws nothing.
    ASSERT_EQ(MavilEditor::engineSymbols().size(), MavilEditor::engines().size());
    for (const QString& symbol : MavilEditor::engineSymbols()) EXPECT_TRUE(SymbolImages::exists(symbol)) << symbol.toStdString();
}

// ---------------------------------------------------------------- on a real device

class MavilClassicOnDevice : public DevicesFixture {
protected:
    MavilClassicOnDevice() {
        processor = device("stock:instrument:mavil-classic");
        liveModel(processor);
        DisplayTicker::shared().setManual(true);
    }
    // Gives the shared ticker back to automatic frames for tests that follow.
    ~MavilClassicOnDevice() override { DisplayTicker::shared().setManual(false); }
    std::unique_ptr<MavilEditor> make() { return std::make_unique<MavilEditor>(*session, processor); }
    // Lets the binding read the writes again, as the next turn of the main thread does.
    static void refresh(MavilEditor& editor) {
        // A written value can be read from control() at once, but titles, hidden cells and opacity
        // follow after this step. Tests that skip it would still see the widgets as they were
        // before the write.
        editor.control().refresh();
        settle();
    }
    static std::vector<QString> names(const std::vector<QString>& list) { return list; }
    template <typename Control>
    static Control* find(QWidget& root, const std::string& key) {
        // Searches all descendants of root, so passing one page or card narrows the search to it.
        // A missing key is reported by name before null is returned.
        for (Control* c : root.findChildren<Control*>())
            if (c->key() == key) return c;
        ADD_FAILURE() << "no control for " << key;
        return nullptr;
    }
    static QString accessibleName(QWidget* widget) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        // Empty when the widget has no accessible interface, which then fails the comparison in
        // the test.
        return face != nullptr ? face->text(QAccessible::Name) : QString();
    }
    std::string processor;
};

TEST_F(MavilClassicOnDevice, EngineSwitchesSwapLabelsKnobsAndHelp) {
    auto editor = make();
    // The checks on geometry below need a laid-out editor, so it is shown at a fixed size first.
    show(editor.get(), QSize(1240, 680));
    // The cards stand in the order A, B, C, so index 1 is the oscillator whose keys start with
    // "b.".
    MavilOscillatorCard* b = editor->cards()[1];
    EXPECT_EQ(b->shapeKnob()->title(), "Shape");
    EXPECT_EQ(b->warpKnob()->title(), "Warp");
    b->engineMenu()->choose(3);
    EXPECT_DOUBLE_EQ(editor->control().value("b.engine"), 3);
    refresh(*editor);
    EXPECT_EQ(b->shapeKnob()->title(), "Brightness");
    EXPECT_EQ(b->warpKnob()->title(), "Sustain");
    // isHidden() asks whether the cell itself was hidden, whatever its parents do; isVisible()
    // would also depend on the window.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(b->secondRow()[i]->isHidden()) << i;
    EXPECT_FALSE(b->secondRow()[3]->isHidden());
    // Pan keeps the fourth place: the hidden cells keep theirs.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_LT(b->secondRow()[i]->geometry().right(), b->secondRow()[3]->x()) << i;
    // Equal widths show that the hidden cells still take part in the layout at full size; a layout
    // that dropped them would slide Pan to the left.
    EXPECT_EQ(b->secondRow()[0]->width(), b->secondRow()[3]->width());
    EXPECT_FALSE(b->help()->isHidden());
    EXPECT_EQ(b->help()->text(), "A plucked string: the pluck's brightness, how long it rings.");
    EXPECT_EQ(b->engineMenu()->selectedName(), "Pluck");

    // Noise: "Colour" and an empty place where the second knob stood.
    b->engineMenu()->choose(5);
    refresh(*editor);
    EXPECT_EQ(b->shapeKnob()->title(), "Colour");
    EXPECT_TRUE(b->warpKnob()->isHidden());
    EXPECT_LT(b->warpKnob()->geometry().right(), find<StockKnob>(*b, "b.level")->x()) << "the empty place is kept";
    EXPECT_GT(b->warpKnob()->x(), b->shapeKnob()->geometry().right());
    EXPECT_EQ(b->help()->text(), "Noise, dark to bright.");

    // FM shows the ratio its shape selects.
    MavilOscillatorCard* a = editor->cards()[0];
    EXPECT_TRUE(a->ratio()->isHidden());
    for (const auto& [shape, ratio] : {std::pair{0.0, 0.5}, {50.0, 4.0}, {100.0, 14.0}}) {
        // Engine 2 is FM. Shape 50 selects ratio 4 and shape 100 ratio 14, the same numbers that
        // fmRatio() gives above.
        editor->control().set({{"a.engine", 2}, {"a.shape", shape}});
        refresh(*editor);
        EXPECT_FALSE(a->ratio()->isHidden());
        EXPECT_EQ(a->ratio()->text(),
                  QStringLiteral("\u00D7 ") + QLocale().toString(ratio, 'g', QLocale::FloatingPointShortest));
        EXPECT_EQ(a->shapeKnob()->title(), "Ratio");
    }

    // The accessible engine menu.
    MavilOscillatorCard* c = editor->cards()[2];
    // The accessible name carries the oscillator's letter, because the three cards hold otherwise
    // identical menus.
    EXPECT_EQ(accessibleName(c->engineMenu()), "Engine, oscillator C");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(c->engineMenu());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Value), "Analog");
    // One child per engine.
    EXPECT_EQ(face->childCount(), 7);
}

TEST_F(MavilClassicOnDevice, ACardFadesWhileOffAndItsLetterSwitchesItOn) {
    auto editor = make();
    show(editor.get(), QSize(1240, 680));
    MavilOscillatorCard* c = editor->cards()[2];
    ASSERT_FALSE(c->isOn()) << "the third oscillator starts off";
    // Fading is just a matter of opacity: the card stays enabled, and its power button must still
    // take the click below.
    EXPECT_DOUBLE_EQ(c->opacity(), 0.55);
    EXPECT_EQ(c->power()->hoverText(), "Turn oscillator on");
    QTest::mouseClick(c->power(), Qt::LeftButton);
    // The click writes the parameter, and the card itself changes after the refresh.
    EXPECT_DOUBLE_EQ(editor->control().value("c.on"), 1);
    refresh(*editor);
    EXPECT_TRUE(c->isOn());
    EXPECT_DOUBLE_EQ(c->opacity(), 1);
    EXPECT_EQ(c->power()->hoverText(), "Turn oscillator off");
}

TEST_F(MavilClassicOnDevice, ShadeKeepsTheVowelPlaceAndBloomHandsTheSustainOn) {
    auto editor = make();
    // The tab is chosen before showing, so that its page is laid out and x() below returns a real
    // position.
    editor->chooseTab(0);
    show(editor.get(), QSize(1240, 680));
    StockKnob* vowel = find<StockKnob>(*editor->pages()[0], "vowel");
    StockKnob* heat = find<StockKnob>(*editor->pages()[0], "heat");
    // Taken while the vowel knob is hidden, to compare with the position after it appears.
    const int heatX = heat->x();
    EXPECT_TRUE(vowel->isHidden());
    // Filter 6 is the one chosen here to bring up the vowel knob.
    find<StockSegments>(*editor->pages()[0], "filter")->choose(6);
    refresh(*editor);
    EXPECT_FALSE(vowel->isHidden());
    EXPECT_EQ(heat->x(), heatX) << "the other three knobs do not move";

    editor->control().set({{"amp.sustain", 100}});
    refresh(*editor);
    const auto shapes = editor->pages()[1]->findChildren<EnvelopeShape*>();
    ASSERT_EQ(shapes.size(), 3);
    // The parameter runs in percent and the shape in 0 to 1, so 100 arrives as 1.0. The shape
    // holds whatever it is handed, so the conversion has to happen before.
    EXPECT_DOUBLE_EQ(shapes[0]->sustain(), 1.0);
    EXPECT_DOUBLE_EQ(shapes[0]->attack(), editor->control().value("amp.attack"));
    // Amp, filter, mod in this order, whatever their values.
    const auto sections = editor->pages()[1]->findChildren<StockSection*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(sections.size(), 3);
    // Lower case on both sides, so the test checks the words and not how the heading is
    // capitalised.
    EXPECT_EQ(sections[0]->eyebrow()->text().toLower(), "amp envelope");
    EXPECT_EQ(sections[2]->eyebrow()->text().toLower(), "mod envelope");
}

TEST_F(MavilClassicOnDevice, SeedChoicesWriteFromTheirMinimum) {
    auto editor = make();
    auto* octave = find<StockChoice>(*editor->seedSection(), "suboctave");
    EXPECT_EQ(octave->title(), "Root Octave");
    octave->choose(1);
    // A choice writes its index plus the parameter's minimum, not the index itself, which matters
    // here because the range begins below zero.
    EXPECT_DOUBLE_EQ(editor->control().value("suboctave"), editor->control().definition("suboctave")->minimum + 1);
    refresh(*editor);
    EXPECT_EQ(octave->selectedName(), "-2");
    EXPECT_EQ(find<StockKnob>(*editor->seedSection(), "drift")->title(), "Drift") << "the table's own title";
    EXPECT_EQ(find<StockInlineKnob>(*editor->header(), "volume")->title(), "Volume");
}

TEST_F(MavilClassicOnDevice, MatrixSlotsMenusAmountsAndDimming) {
    auto editor = make();
    editor->chooseTab(2);
    show(editor.get(), QSize(1240, 680));
    const auto rows = editor->pages()[2]->findChildren<MavilMatrixRow*>();
    ASSERT_EQ(rows.size(), 8);
    // Slots are numbered from 1 in keys and labels, while the rows count from 0: row 7 is slot 8
    // with the keys "mod8.…".
    MavilMatrixRow* eighth = rows[7];
    EXPECT_EQ(eighth->slot(), 8);
    EXPECT_EQ(eighth->source()->names().size(), 11u);
    EXPECT_EQ(eighth->destination()->names().size(), 23u);
    // The first source is a dash, meaning none, so choosing index 1 further down gives the first
    // real one, "LFO 1".
    EXPECT_EQ(eighth->source()->names().front(), QStringLiteral("\u2014"));
    EXPECT_EQ(eighth->destination()->names().back(), "Grain");
    EXPECT_EQ(accessibleName(eighth->destination()), "Destination, slot 8");
    EXPECT_EQ(accessibleName(eighth->source()), "Source, slot 8");
    EXPECT_EQ(eighth->destination()->selectedName(), "Cutoff") << "the table's initial 14";
    // Both lists have one entry per step of their parameter.
    const auto* source = editor->control().definition("mod8.source");
    const auto* dest = editor->control().definition("mod8.dest");
    // With a name too few the last steps would have no text, and with one too many an item would
    // write past the maximum.
    EXPECT_EQ(source->maximum - source->minimum + 1, 11);
    EXPECT_EQ(dest->maximum - dest->minimum + 1, 23);

    // A slot without a source is dimmed and still sends its changes.
    EXPECT_DOUBLE_EQ(eighth->opacity(), 0.55);
    MavilAmountBar* bar = eighth->amountBar();
    const int w = bar->width();
    // Left edge, centre and right edge. w / 2 is an integer division: for a width of 121 the
    // middle click is at 60, which gives -0.8 and rounds to -1. The check below therefore allows a
    // difference of 1.
    for (const auto& [x, amount] : {std::pair{0, -100.0}, {w / 2, 0.0}, {w, 100.0}}) {
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
        EXPECT_NEAR(editor->control().value("mod8.amount"), amount, 1.0) << x;
    }
    refresh(*editor);
    // The last click of the loop was at the right edge.
    EXPECT_EQ(eighth->amountText()->text(), "+100");

    // Choosing the current item still writes.
    const auto id = editor->control().definition("mod8.dest")->id;
    // Forgets what the host has received so far, so that the entry found below can come from
    // nothing but the next choice.
    host().parameterValues.erase(processor);
    // 14 is the destination already selected. A menu that skipped unchanged picks would leave the
    // host's record empty.
    eighth->destination()->choose(14);
    ASSERT_TRUE(host().parameterValues[processor].contains(id));
    // With a source in place the slot is no longer dimmed.
    eighth->source()->choose(1);
    refresh(*editor);
    EXPECT_DOUBLE_EQ(eighth->opacity(), 1);
    EXPECT_EQ(eighth->source()->selectedName(), "LFO 1");

    // The rate knob only while free-running, its cell kept.
    StockKnob* rate = find<StockKnob>(*editor->pages()[2], "lfo1.rate");
    StockKnob* delay = find<StockKnob>(*editor->pages()[2], "lfo1.delay");
    const int delayX = delay->x();
    EXPECT_FALSE(rate->isHidden());
    // Step 3 ties the LFO to the tempo, so a free rate has no meaning and its knob goes; the delay
    // knob next to it must not move.
    find<StockChoice>(*editor->pages()[2], "lfo1.sync")->choose(3);
    refresh(*editor);
    EXPECT_TRUE(rate->isHidden());
    EXPECT_EQ(delay->x(), delayX);
}

TEST_F(MavilClassicOnDevice, ArpeggiatorVoiceAndEffectsLists) {
    auto editor = make();
    QWidget* page = editor->pages()[3];
    const auto sections = page->findChildren<StockSection*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0]->eyebrow()->text().toLower(), "arpeggiator");
    EXPECT_EQ(sections[1]->eyebrow()->text().toLower(), "voice");
    EXPECT_EQ(sections[2]->eyebrow()->text().toLower(), QStringLiteral("halo \u00B7 trails \u00B7 mist"));

    auto* rate = find<StockChoice>(*page, "arp.rate");
    // The index of a name is the step that is written, so the order matters as much as the words:
    // swapping two entries would make the menu write a different rate than it shows.
    EXPECT_EQ(rate->names(), (std::vector<QString>{"1/32", "1/16T", "1/16", "1/8T", "1/8", "1/8D", "1/4T", "1/4", "1/2"}));
    auto* time = find<StockChoice>(*page, "fx.trailsnote");
    // Sorted by length, with triplets and dotted notes mixed in: 1/16T is 1/24 of a whole note and
    // 1/32D is 3/64, so the triplet comes first.
    EXPECT_EQ(time->names(),
              (std::vector<QString>{"1/64", "1/32T", "1/32", "1/16T", "1/32D", "1/16", "1/8T", "1/16D", "1/8", "1/4T",
                                    "1/8D", "1/4", "1/2T", "1/4D", "1/2", "1/2D", "1 bar", "2 bars"}));
    auto* octaves = find<StockChoice>(*page, "arp.octaves");
    EXPECT_EQ(octaves->names(), (std::vector<QString>{"1", "2", "3", "4"}));
    EXPECT_EQ(octaves->selectedName(), "1") << "the minimum 1 shows as 1";
    // Index 2 writes 3, since the range starts at 1.
    octaves->choose(2);
    EXPECT_DOUBLE_EQ(editor->control().value("arp.octaves"), 3);
    auto* voices = find<StockKnob>(*page, "voice.poly");
    EXPECT_EQ(voices->title(), "Voices");
    // The voice count is a knob, yet it moves in whole steps like the lists.
    EXPECT_EQ(editor->control().definition("voice.poly")->scale, StockRow::Scale::steps);
    EXPECT_EQ(find<StockKnob>(*page, "voice.glide")->title(), "Flow");
}

// Every list of names the editor shows is indexed by its parameter's steps: one name per step.
TEST_F(MavilClassicOnDevice, EveryOptionListHasOneNamePerStep) {
    auto editor = make();
    const StockControl& control = editor->control();
    // The number of whole steps from minimum to maximum, both included: a range of 1 to 4 has 4.
    // llround keeps a difference such as 2.9999 from losing a step.
    auto steps = [&](const std::string& key) {
        const auto* definition = control.definition(key);
        EXPECT_NE(definition, nullptr) << key;
        EXPECT_EQ(definition->scale, StockRow::Scale::steps) << key;
        return definition != nullptr ? std::size_t(std::llround(definition->maximum - definition->minimum)) + 1 : 0;
    };
    int lists = 0;
    for (auto* choice : editor->findChildren<StockChoice*>()) {
        EXPECT_EQ(choice->names().size(), steps(choice->key())) << choice->key();
        ++lists;
    }
    for (auto* segments : editor->findChildren<StockSegments*>()) {
        EXPECT_EQ(segments->segments().size(), steps(segments->key())) << segments->key();
        ++lists;
    }
    for (MavilOscillatorCard* card : editor->cards()) {
        // The key is built from the card's index: 'a' + 1 gives "b.engine".
        EXPECT_EQ(card->engineMenu()->names().size(), steps(std::string(1, char('a' + card->index())) + ".engine"));
        // The engines are named as the table names them.
        for (std::size_t i = 0; i < MavilEditor::engines().size(); ++i)
            EXPECT_EQ(MavilEditor::engines()[i].toStdString(), control.display("a.engine", double(i)));
    }
    EXPECT_EQ(MavilEditor::syncNames().size(), steps("lfo1.sync"));
    // Without this count the loops above would also pass if they found no controls at all. The
    // engine menus are checked separately and not counted.
    EXPECT_EQ(lists, 17) << "ten choices and seven segment rows";
}

TEST_F(MavilClassicOnDevice, NoControlMakesAHistoryStepUntilTheSettleThenOne) {
    auto editor = make();
    // Taken after the editor exists, so that anything its construction might add is not counted.
    const std::size_t before = session->history().size();
    // Four writes by different routes: an engine menu, a choice, an amount bar and the control
    // itself. They fall into the same waiting time and must end up in one undo step.
    editor->cards()[1]->engineMenu()->choose(2);
    find<StockChoice>(*editor->pages()[3], "arp.rate")->choose(4);
    editor->pages()[2]->findChildren<MavilMatrixRow*>()[0]->amountBar()->setValue(0);
    editor->control().set({{"mod1.amount", 40}});
    EXPECT_EQ(session->history().size(), before);
    // The test's own timers are moved forward, with no real waiting, to well past the settle
    // delay.
    timers.advance(PluginHost::settleDelay * 3);
    EXPECT_EQ(session->history().size(), before + 1);
}

TEST_F(MavilClassicOnDevice, EditorsShareTheStoredTabAcrossRestarts) {
    auto first = make();
    auto second = make();
    EXPECT_EQ(second->page(), 0);
    // The tab is kept in the preferences and not in the editor, so a choice made in one editor
    // reaches the other one at once.
    first->chooseTab(1);
    EXPECT_EQ(second->tab(), 1);
    EXPECT_FALSE(second->pages()[1]->isHidden());
    EXPECT_TRUE(second->pages()[0]->isHidden());
    EXPECT_TRUE(second->tabButtons()[1]->chosen());

    // Writes the file first, because the second Preferences object reads it from disk as a new
    // start would.
    preferences->sync();
    Preferences again(folder.filePath("prefs.ini").toStdString());
    EXPECT_EQ(again.optionalInteger("mavil.tab"), 1) << "kept as a whole number";

    // A value outside 0 … 3 shows Shade with no tab chosen.
    preferences->set("mavil.tab", std::int64_t{7});
    EXPECT_FALSE(first->pages()[0]->isHidden());
    for (MavilTabButton* tab : first->tabButtons()) EXPECT_FALSE(tab->chosen());
    preferences->set("mavil.tab", std::string("abc"));
    EXPECT_EQ(first->tab(), 0) << "a text that is no number reads as the default";
}

TEST_F(MavilClassicOnDevice, TheScopeStandsBesideOrAboveTheSeed) {
    auto editor = make();
    show(editor.get(), QSize(1240, 680));
    EXPECT_EQ(editor->fit()->arrangement(), FitLayout::Arrangement::wide);
    // 200 is the least width of the scope in the wide arrangement, the same number the 910 limit
    // is built from.
    EXPECT_GE(editor->scope()->width(), 200);
    EXPECT_EQ(editor->scope()->y(), editor->seedSection()->y());
    // The window and the editor are both resized, and settle() lets the layout run before the
    // geometry is read.
    window->resize(700, 900);
    editor->resize(700, 900);
    settle();
    EXPECT_EQ(editor->fit()->arrangement(), FitLayout::Arrangement::narrow);
    EXPECT_EQ(editor->scope()->height(), 96);
    // The narrow arrangement gives the scope the full width less 24 for the margins, at a fixed
    // height of 96, with the seed below it.
    EXPECT_EQ(editor->scope()->width(), 700 - 24);
    EXPECT_GT(editor->seedSection()->y(), editor->scope()->y() + 96);
    // Going back to the first size shows that the switch works in both directions.
    window->resize(1240, 680);
    editor->resize(1240, 680);
    settle();
    EXPECT_EQ(editor->fit()->arrangement(), FitLayout::Arrangement::wide);
#ifdef QUORL_EDITOR_ARTIFACTS
    QDir().mkpath(QStringLiteral(QUORL_EDITOR_ARTIFACTS));
    for (int tab = 0; tab < 4; ++tab) {
        editor->chooseTab(tab);
        // At the height the width asks for, as the scrolling host gives it.
        editor->resize(1240, editor->heightForWidth(1240));
        settle();
        EXPECT_TRUE(editor->grab().save(QStringLiteral(QUORL_EDITOR_ARTIFACTS "/mavil-classic-tab%1.png").arg(tab)));
    }
#endif
}

TEST_F(MavilClassicOnDevice, TheRegistryMakesTheClassicEditor) {
    std::unique_ptr<QWidget> made(StockEditors::makeEditor("stock:instrument:mavil-classic", processor, *session));
    auto* editor = qobject_cast<MavilEditor*>(made.get());
    // An assertion, because the lines after it use the pointer; the cast gives null for any other
    // editor class.
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->header()->title(), "Mavil");
    EXPECT_EQ(StockEditors::entry("stock:instrument:mavil-classic")->width, 1240);
    EXPECT_EQ(StockEditors::entry("stock:instrument:mavil-classic")->height, 680);
    EXPECT_EQ(editor->tabButtons()[2]->text(), QStringLiteral("Pulse \u00B7 Matrix"));
    EXPECT_EQ(editor->tabButtons()[3]->text(), QStringLiteral("Arp \u00B7 Effects"));
}

// ---------------------------------------------------------------- the scope

TEST_F(MavilClassicOnDevice, ScopeEasesTowardFramesAndDecaysWithoutThem) {
    // This view stands alone and is never shown, so the calls to tick() below are its only frames.
    MavilClassicScopeView scope(*session, processor);
    std::vector<float> next(MavilClassicScopeView::frameSize, 0.0f);
    std::size_t count = MavilClassicScopeView::frameSize;
    // next and count are captured by reference, so the test changes the signal or shortens the
    // frame later without setting the function again.
    scope.setVisualize([&](const std::string&, std::vector<float>& into) {
        const std::size_t n = std::min(count, into.size());
        std::copy(next.begin(), next.begin() + std::ptrdiff_t(n), into.begin());
        return n;
    });
    // Full scale: the trace eases toward it by 0.6 per tick; its peak lands at 85 % of half.
    for (std::size_t i = 0; i < next.size(); ++i) next[i] = float(std::sin(2 * std::numbers::pi * double(i) / 64));
    scope.tick();
    // From 0 the first tick covers 0.6 of the way to 1.0.
    EXPECT_NEAR(scope.shown()[16], 0.6, 1e-6);
    // The distance left shrinks to 0.4 of itself per tick, so after 40 more it is far below the
    // tolerance.
    for (int i = 0; i < 40; ++i) scope.tick();
    const double gain = MavilClassicScopeView::gainFor(scope.shown());
    EXPECT_NEAR(gain, 0.85, 1e-4);
    const QRectF bounds(0, 0, 600, 200);
    // The gain is 0.85 / peak, here 0.85 / 1. The centre is at 100 and half the height is 100, so
    // the peak lands at y = 15.
    EXPECT_NEAR(MavilClassicScopeView::yAt(bounds, gain, scope.shown()[16]), 100 - 0.85 * 100, 0.02);
    // The drawn trace reaches up there too: row 15 of a 600 × 200 picture is lit, row 10 not.
    QImage trace(600, 200, QImage::Format_ARGB32_Premultiplied);
    MavilClassicScopeView::renderTrace(trace, scope.shown(), gain, QRectF(1, 1, 598, 198), 1, Qt::blue, Qt::white);
    // Counts a pixel as lit above half opacity, so the faint edge of a smoothed line is not taken
    // for the trace.
    auto litIn = [&](int row) {
        for (int x = 0; x < 600; ++x)
            if (qAlpha(trace.pixel(x, row)) > 128) return true;
        return false;
    };
    // The trace is drawn into the inset rectangle, whose half height is 99: 100 - 0.85 × 99 =
    // 15.85, so row 16 is lit. Row 8 is well above the line, and row 100 is where the trace
    // crosses zero.
    EXPECT_TRUE(litIn(16));
    EXPECT_FALSE(litIn(8));
    EXPECT_TRUE(litIn(100));
#ifdef QUORL_EDITOR_ARTIFACTS
    QDir().mkpath(QStringLiteral(QUORL_EDITOR_ARTIFACTS));
    scope.resize(600, 200);
    EXPECT_TRUE(scope.grab().save(QStringLiteral(QUORL_EDITOR_ARTIFACTS "/mavil-classic-scope.png")));
#endif

    // A short frame is no data: the trace decays by 0.85, never cleared at once.
    count = 100;
    const float held = scope.shown()[16];
    scope.tick();
    EXPECT_NEAR(scope.shown()[16], held * 0.85f, 1e-6);
    for (int i = 0; i < 10; ++i) scope.tick();
    // After 11 decaying ticks about 0.85^11 = 0.17 of the trace is left.
    EXPECT_GT(std::abs(scope.shown()[16]), 0.0f);
    for (int i = 0; i < 200; ++i) scope.tick();
    // Decay alone would leave a tiny remainder: 0.85^211 is about 1e-15, which a float can still
    // hold. The exact 0 shows that the view sets very small values to zero.
    EXPECT_EQ(scope.shown()[16], 0.0f) << "flat in the end";

    // Silence: the gain is capped at 4. The peak is taken over all 1024, though 512 are drawn.
    EXPECT_DOUBLE_EQ(MavilClassicScopeView::gainFor(scope.shown()), 4);
    std::vector<float> late(MavilClassicScopeView::frameSize, 0.0f);
    // Sample 900 is outside the drawn half but still sets the gain, 0.85 / 0.5 = 1.7, which is
    // below the cap.
    late[900] = 0.5f;
    EXPECT_DOUBLE_EQ(MavilClassicScopeView::gainFor(late), 0.85 / 0.5);
}

TEST_F(MavilClassicOnDevice, ScopeListensOnlyWhileShown) {
    auto editor = make();
    EXPECT_FALSE(editor->scope()->listening());
    show(editor.get(), QSize(1240, 680));
    EXPECT_TRUE(editor->scope()->listening());
    int reads = 0;
    // Set after the editor is shown, so that a frame run while showing is not counted and the next
    // tick makes exactly one read.
    editor->scope()->setVisualize([&](const std::string& id, std::vector<float>&) {
        EXPECT_EQ(id, processor);
        ++reads;
        // No samples are delivered: this test counts the reads and leaves the trace alone.
        return std::size_t{0};
    });
    DisplayTicker::shared().tick();
    EXPECT_EQ(reads, 1);
    window->hide();
    EXPECT_FALSE(editor->scope()->listening());
    // The ticker still runs, but a hidden scope no longer takes part, so the count stays at 1.
    DisplayTicker::shared().tick();
    EXPECT_EQ(reads, 1);
}
