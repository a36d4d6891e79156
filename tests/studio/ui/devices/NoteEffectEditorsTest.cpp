/*
 * Checks the arpeggiator and strum displays from bare geometry up to working editors on a session.
 * Both displays read a flat block of floats: a count, then the sounding step or stroke direction,
 * then pitches or pairs of pitch and offset in milliseconds. The geometry functions turn that
 * block into bars or strings, and a live view gets such a block from its reader at a tick. The
 * editor and card tests act through the controls and read the outcome from the host's parameter
 * values or the session's step names, calling settle() before checks that depend on a session
 * change.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

#include "DevicesFixture.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/devices/StockEditors.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockHeader.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/devices/notefx/ArpEditor.h"
#include "studio/ui/devices/notefx/SamplerArpSection.h"
#include "studio/ui/devices/notefx/StrumEditor.h"
#include "studio/ui/theme/ThemeColors.h"

using namespace quorl::studio;

namespace {

// The arpeggiator insets this by 10 on each side, leaving 300 by 100. The strum insets it by 14 at
// the sides and 10 above and below, leaving 292 by 100.
const QRectF frame(0, 0, 320, 120); // the working rectangle is inset from it
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Gives bar heights as shares of the inset height, so 1.0 is a bar from top to bottom. The 20 is
// the inset of 10 above plus 10 below and must change with it.
std::vector<double> fractions(const ArpSteps::Picture& picture, const QRectF& bounds) {
    const double height = bounds.height() - 20;
    std::vector<double> out;
    for (const auto& bar : picture.bars) out.push_back(bar.rect.height() / height);
    return out;
}

// Returns the first bar marked as current, or -1 if none is.
int currentBar(const ArpSteps::Picture& picture) {
    for (std::size_t i = 0; i < picture.bars.size(); ++i)
        if (picture.bars[i].current) return int(i);
    return -1;
}

// An object without an accessible interface gives an empty string, so the checks for non-empty
// text fail for it too.
QString accessible(QObject* object, QAccessible::Text text) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face != nullptr ? face->text(text) : QString();
}

} // namespace

// ---------------------------------------------------------------- the arpeggiator's steps

TEST(ArpStepsGeometry, BarsFollowPitchFromAThirdToFullHeight) {
    // Three steps, the one at index 1 sounding, then the pitches.
    const auto triad = ArpSteps::geometry({3, 1, 60, 64, 67}, frame);
    ASSERT_EQ(triad.bars.size(), 3u);
    const auto f = fractions(triad, frame);
    EXPECT_NEAR(f[0], 0.35, 1e-9);
    // The lowest pitch gets 0.35 and the highest 1.0, with the rest in proportion: 64 lies 4 of
    // the 7 semitones above 60, so 0.35 + 0.65 * 4 / 7 = 0.721.
    EXPECT_NEAR(f[1], 0.35 + 0.65 * 4 / 7, 1e-9); // 72.1 %
    EXPECT_NEAR(f[2], 1.0, 1e-9);
    EXPECT_NEAR(f[1], 0.721, 5e-4);
    for (const auto& bar : triad.bars) EXPECT_DOUBLE_EQ(bar.rect.bottom(), frame.bottom() - 10) << "bars stand on r";
    EXPECT_EQ(currentBar(triad), 1);
    EXPECT_DOUBLE_EQ(triad.bars[1].rect.left() - triad.bars[0].rect.right(), 4);
    EXPECT_TRUE(triad.bars[0].named);

    const auto one = ArpSteps::geometry({1, 0, 72}, frame);
    ASSERT_EQ(one.bars.size(), 1u);
    EXPECT_EQ(one.bars[0].rect, frame.adjusted(10, 10, -10, -10)) << "one step: one full bar as wide as r";

    // Equal pitches leave a range of zero to divide by; the bars then take full height. The -1
    // means that no step is sounding.
    const auto same = ArpSteps::geometry({3, -1, 62, 62, 62}, frame);
    for (double fraction : fractions(same, frame)) EXPECT_DOUBLE_EQ(fraction, 1.0);
}

TEST(ArpStepsGeometry, EmptyHighlightAndShortOrOddData) {
    struct Case {
        const char* what;
        std::vector<float> values;
        bool empty;
        int current;
        std::size_t bars;
    };
    // The count decides how many bars there are and is held to 256; a count that is not a number
    // acts as zero. A sounding index that is negative, not a number or at least the count removes
    // the highlight but leaves the bars, so index 2 of two steps marks nothing.
    const Case cases[] = {
        {"initial values", {0, -1}, true, -1, 0},
        {"no values at all", {}, true, -1, 0},
        {"none sounding", {2, -1, 60, 62}, false, -1, 2},
        {"sounding index past the end", {2, 2, 60, 62}, false, -1, 2},
        {"count above 256", {300, 0}, false, 0, 256},
        {"count not a number", {notANumber, 0, 60}, true, -1, 0},
        {"sounding not a number", {2, notANumber, 60, 62}, false, -1, 2},
    };
    for (const Case& c : cases) {
        const auto picture = ArpSteps::geometry(c.values, frame);
        EXPECT_EQ(picture.empty, c.empty) << c.what;
        EXPECT_EQ(currentBar(picture), c.current) << c.what;
        EXPECT_EQ(picture.bars.size(), c.bars) << c.what;
    }
    // Missing pitches are 60 and count toward the lowest: 72 is the top, the filled 60s the floor.
    const auto shortData = ArpSteps::geometry({3, 0, 72}, frame);
    ASSERT_EQ(shortData.bars.size(), 3u);
    EXPECT_EQ(shortData.bars[1].pitch, 60);
    EXPECT_EQ(fractions(shortData, frame), (std::vector<double>{1.0, 0.35, 0.35}));
    // Many steps keep bars of 4 with gaps of 4, running past r, and carry no names.
    const auto many = ArpSteps::geometry({256, 0}, frame);
    // The gaps alone would need 255 * 4 = 1020 points where 300 are free. With a pitch of 8 points
    // per step the last bar ends at 10 + 255 * 8 + 4 = 2054.
    EXPECT_DOUBLE_EQ(many.bars[0].rect.width(), 4);
    EXPECT_DOUBLE_EQ(many.bars[1].rect.left(), 10 + 8);
    EXPECT_FALSE(many.bars[0].named);
    EXPECT_GT(many.bars.back().rect.right(), frame.right());
}

TEST(ArpStepsDrawing, TheSoundingStepIsInTheAccentAndTheHintAloneWithoutSteps) {
    const ThemeColors colors(paletteOf(ThemeID::ultramarine));
    // The image has the size of the frame, so points from the geometry can be used directly as
    // pixel positions.
    QImage image(320, 120, QImage::Format_ARGB32_Premultiplied);
    auto render = [&](const std::vector<float>& values) {
        // Clearing first matters for the second render: accent pixels left from the first would
        // fail the search for them below.
        image.fill(Qt::transparent);
        // The painter ends with each call of the lambda, before any pixel is read from the image.
        QPainter painter(&image);
        ArpSteps::draw(painter, colors, values, frame);
    };
    render({3, 2, 60, 64, 67});
    const auto picture = ArpSteps::geometry({3, 2, 60, 64, 67}, frame);
    // The last bar is full height, from y 10 to 110, so 20 above its centre is y 40 and still
    // inside it. The first bar is the lowest, 35 points high, and is probed at its centre.
    const QPoint inLast = picture.bars[2].rect.center().toPoint() - QPoint(0, 20);
    const QPoint inFirst = picture.bars[0].rect.center().toPoint();
    EXPECT_EQ(image.pixelColor(inLast).rgb(), colors.accent.rgb());
    EXPECT_EQ(image.pixelColor(inFirst).rgb(), colors.raisedHigh.rgb());
    render({0, -1});
    bool anyAccent = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) anyAccent = anyAccent || image.pixelColor(x, y).rgb() == colors.accent.rgb();
    EXPECT_FALSE(anyAccent) << "no bars before any steps";
    EXPECT_EQ(ArpSteps::hint(), "Hold some notes");
}

// ---------------------------------------------------------------- the strum's strings

TEST(StrumStringsGeometry, CaptionsSpanAndStringsByPitch) {
    // Down-stroke E3 G3 C4 strummed in that order, the last 18.4 ms in.
    const auto down = StrumStrings::geometry({3, 0, 52, 0, 55, 9, 60, 18.4f}, frame);
    // The second value is the stroke, 0 for down and 1 for up. The 18.4 ms are rounded to whole
    // milliseconds for the caption.
    EXPECT_EQ(down.caption, QString::fromUtf8("\u2193 down  18 ms"));
    ASSERT_EQ(down.strings.size(), 3u);
    const QRectF r = frame.adjusted(14, 10, -14, -10);
    EXPECT_EQ(down.strings[0].pitch, 52);
    // y grows downwards, so the lower string has the larger y.
    EXPECT_GT(down.strings[0].y, down.strings[2].y) << "lowest at the bottom";
    // Dots start 34 points in from the left and have 292 - 44 = 248 points for the span, which is
    // at least 30 ms. Here that gives 48 + 18.4 / 30 * 248, about 200.1. The tolerance is wider
    // than elsewhere because 18.4 has no exact float value.
    EXPECT_NEAR(down.strings[2].dot.x(), r.left() + 34 + 18.4 / 30 * (r.width() - 44), 1e-4) << "a span of 30 ms";
    const auto slow = StrumStrings::geometry({2, 0, 60, 0, 64, 45}, frame);
    // 45 ms is more than the minimum, so the span itself becomes 45 and the last dot lands at 48 +
    // 248 = 296, which is 306 - 10.
    EXPECT_DOUBLE_EQ(slow.strings[1].dot.x(), r.right() - 10) << "the last dot 10 points before the strings' end";
    EXPECT_EQ(down.captionAt, QPointF(r.right() - 90, r.top()));

    const auto one = StrumStrings::geometry({1, 0, 60, 0}, frame);
    ASSERT_EQ(one.strings.size(), 1u);
    // A single string has no pitch range to spread over and goes to the middle, with its dot at
    // time zero.
    EXPECT_DOUBLE_EQ(one.strings[0].y, r.center().y());
    EXPECT_DOUBLE_EQ(one.strings[0].dot.x(), r.left() + 34);
    EXPECT_EQ(one.caption, QString::fromUtf8("\u2193 down  0 ms"));

    // Notes within 12 ms still span 30 ms.
    const auto quick = StrumStrings::geometry({2, 1, 60, 0, 64, 12}, frame);
    // 12 of 30 ms puts the dot 99.2 points after the start, not at the far end.
    EXPECT_NEAR(quick.strings[1].dot.x(), r.left() + 34 + 12.0 / 30 * (r.width() - 44), 1e-9);
    EXPECT_EQ(quick.caption, QString::fromUtf8("\u2191 up  12 ms"));

    // The same pitch twice keeps both, in strum order; a note past the data is left out.
    const auto twice = StrumStrings::geometry({3, 0, 60, 5, 60, 1, 64}, frame);
    // The count says three, but the third note has a pitch and no offset, so two strings remain.
    ASSERT_EQ(twice.strings.size(), 2u);
    EXPECT_LT(twice.strings[0].dot.x() - r.left(), 34 + 5.0 / 30 * (r.width() - 44) + 1e-9);
    EXPECT_GT(twice.strings[0].dot.x(), twice.strings[1].dot.x()) << "the first one struck sits lower, later";

    EXPECT_TRUE(StrumStrings::geometry({0, 0}, frame).empty);
    EXPECT_EQ(StrumStrings::hint(), "Play a chord");
}

TEST(StrumStringsGeometry, ThirtyTwoStringsAnUpstrokeDrawnInOrder) {
    std::vector<float> values{40, 1}; // more than can be described: drawn as 32
    for (int k = 0; k < 32; ++k) {
        values.push_back(float(40 + k));
        // Pitch 40 gets offset 31 and pitch 71 gets offset 0. The span is then 31 ms, just over
        // the minimum of 30.
        values.push_back(float(31 - k)); // an upstroke: the highest string first
    }
    // The inset leaves 180 points of height for 32 strings, under 6 points a row.
    const auto up = StrumStrings::geometry(values, QRectF(0, 0, 320, 200));
    ASSERT_EQ(up.strings.size(), 32u);
    EXPECT_TRUE(up.upstroke);
    EXPECT_FALSE(up.strings[0].named) << "rows below 10 points carry no names";
    EXPECT_DOUBLE_EQ(up.radius, 3);
    ASSERT_EQ(up.path.size(), 32u);
    // The path joins the dots in order of time, not of pitch. The highest string is struck first,
    // so both x and y must grow from one point to the next.
    for (std::size_t i = 1; i < up.path.size(); ++i) {
        EXPECT_GT(up.path[i].x(), up.path[i - 1].x());
        EXPECT_GT(up.path[i].y(), up.path[i - 1].y()) << "time order runs from the top string down";
    }
    // All at once: one column, joined from the bottom up for an upstroke, top down for a downstroke.
    const auto column = StrumStrings::geometry({3, 1, 60, 2, 64, 2, 67, 2}, frame);
    // Equal offsets give no order in time, so the stroke direction has to settle it.
    EXPECT_GT(column.path[0].y(), column.path[2].y());
    const auto columnDown = StrumStrings::geometry({3, 0, 60, 2, 64, 2, 67, 2}, frame);
    EXPECT_LT(columnDown.path[0].y(), columnDown.path[2].y());
    // Offsets that are not numbers are left out rather than drawn at a made-up time.
    EXPECT_EQ(StrumStrings::geometry({2, 0, 60, notANumber, 64, 3}, frame).strings.size(), 1u);
}

// ---------------------------------------------------------------- the editors on a session

class NoteEffectEditors : public DevicesFixture {
protected:
    // The ticker is shared by the whole process, so manual mode must not outlive the test.
    // Resetting it in the destructor also covers a test that an ASSERT has ended early.
    ~NoteEffectEditors() override { DisplayTicker::shared().setManual(false); }
    // Finds the parameter's id by its key among the processor's definitions, then reads the host's
    // value for that id. An unknown key records a failure and returns -1; a processor or id
    // without a value makes at() throw.
    double written(const std::string& processor, const std::string& key) {
        const auto& values = host().parameterValues.at(processor);
        for (const auto& definition : session->engine().stockParameters(processor))
            if (definition.key == key) return values.at(definition.id);
        ADD_FAILURE() << key;
        return -1;
    }
};

TEST_F(NoteEffectEditors, ArpEditorWritesPlainValuesAndShowsNewStepsAtTheNextTick) {
    const std::string arp = device("stock:note-effect:arp");
    liveModel(arp);
    // dynamic_cast gives null both for no editor and for one of another type, so the ASSERT below
    // has to come before the first use.
    auto* editor = dynamic_cast<ArpEditor*>(StockEditors::makeEditor("stock:note-effect:arp", arp, *session));
    ASSERT_NE(editor, nullptr);
    show(editor, QSize(760, 420));
    EXPECT_EQ(editor->header()->title(), "Quorl Arp");

    auto segments = editor->findChildren<StockSegments*>();
    ASSERT_EQ(segments.size(), 2);
    // The two segment controls may be found in either order, so the mode control is picked by its
    // key.
    StockSegments* mode = segments[0]->key() == "mode" ? segments[0] : segments[1];
    ASSERT_EQ(mode->segments().size(), ArpEditor::modes().size());
    EXPECT_EQ(accessible(mode->segments()[4], QAccessible::Name), "As Played");
    // The number written is the segment's index itself, not a value scaled to 0..1.
    mode->choose(4);
    EXPECT_DOUBLE_EQ(written(arp, "mode"), 4);

    const auto knobs = editor->findChildren<StockKnob*>();
    EXPECT_EQ(knobs.size(), 4); // octaves, gate, swing, velocity
    for (StockKnob* knob : knobs) {
        ASSERT_TRUE(knob->isVisible()) << knob->key();
        // The texts are asked of the inner knob rather than of the StockKnob around it.
        EXPECT_FALSE(accessible(knob->knob(), QAccessible::Name).isEmpty()) << knob->key();
        EXPECT_FALSE(accessible(knob->knob(), QAccessible::Value).isEmpty()) << knob->key();
    }
    EXPECT_EQ(editor->findChildren<StockSwitch*>().size(), 1);

    // The device publishes five values for three steps though the view asks for 258.
    DisplayTicker::shared().setManual(true);
    StockLiveView* live = editor->liveView();
    EXPECT_EQ(live->values()[1], -1.0f) << "starts with no step sounding";
    // The reader writes into a buffer it is handed and returns how many values it wrote; it does
    // not resize the buffer. The 258 values asked for are the two leading ones plus 256 pitches.
    live->setReader([](const std::string&, std::vector<float>& into) {
        const float block[] = {3, 0, 60, 64, 67};
        std::copy(std::begin(block), std::end(block), into.begin());
        return std::size_t(5);
    });
    // Taken just before the tick, so that earlier paints don't count as an answer to the new
    // steps.
    const int paints = live->paints();
    DisplayTicker::shared().tick();
    settle();
    // The bars follow the count inside the block, so the unused rest of the buffer adds none.
    EXPECT_EQ(ArpSteps::geometry(live->values(), QRectF(0, 0, 300, 100)).bars.size(), 3u);
    EXPECT_GT(live->paints(), paints);
}

TEST_F(NoteEffectEditors, StrumEditorBindsEveryKnobAndItsDirection) {
    const std::string strum = device("stock:note-effect:strum");
    liveModel(strum);
    auto* editor = dynamic_cast<StrumEditor*>(StockEditors::makeEditor("stock:note-effect:strum", strum, *session));
    ASSERT_NE(editor, nullptr);
    show(editor, QSize(820, 440));
    EXPECT_EQ(editor->header()->title(), "Quorl Strum");
    EXPECT_EQ(editor->liveView()->values().size(), StrumStrings::capacity);
    const auto knobs = editor->findChildren<StockKnob*>();
    EXPECT_EQ(knobs.size(), 7);
    for (StockKnob* knob : knobs) EXPECT_TRUE(knob->isVisible()) << knob->key();
    auto* direction = editor->findChild<StockSegments*>();
    ASSERT_NE(direction, nullptr);
    direction->choose(3);
    EXPECT_DOUBLE_EQ(written(strum, "direction"), 3);
    EXPECT_EQ(accessible(direction->segments()[3], QAccessible::Name), "Down-Up 1/16");
    EXPECT_TRUE(editor->help()->text().contains("\"and\""));
}

// ---------------------------------------------------------------- the sampler panel's card

class ArpCard : public DevicesFixture {
protected:
    // ASSERT macros cannot be used in a constructor, as they return from the function. EXPECT
    // carries on after a failure, so value_or keeps a missing id from being dereferenced.
    ArpCard() {
        const auto id = session->tracks().addTrack(NewTrack::instrument, std::string("Keys"));
        EXPECT_TRUE(id) << noticeText();
        track = id.value_or("");
        EXPECT_TRUE(session->devices().addSampler(track, Devices::newKitPatch(), false)) << noticeText();
        settle();
    }
    // The catalogue is shared by the whole process and must be put back. The flag guards this: in
    // tests that never fill saved, restoring it would replace the catalogue with an empty list.
    ~ArpCard() override {
        if (removed) PluginCatalogStore::shared().setComponents(saved);
    }
    // Names of the session's steps with the newest last, which is why the tests look at back().
    std::vector<std::string> steps() const { return labels(*session); }
    std::string track;
    std::vector<PluginComponent> saved;
    bool removed = false;
};

TEST_F(ArpCard, AddsOneArpAsOneStepThenBypassesAndEnablesAsUndoableSteps) {
    auto* card = show(new SamplerArpSection(*session, track, QColor(200, 120, 60)), QSize(300, 200));
    ASSERT_NE(card->addButton(), nullptr) << "absent: the add button";
    EXPECT_EQ(card->windowButton(), nullptr) << "absent: no accessory";
    // Both counts are taken before the click. One more processor together with exactly one more
    // step shows that adding the device and placing it is a single undo.
    const std::size_t before = session->state().processors.notes().size();
    const std::size_t stepsBefore = steps().size();
    card->addButton()->click();
    settle();
    EXPECT_EQ(session->state().processors.notes().size(), before + 1);
    ASSERT_EQ(steps().size(), stepsBefore + 1);
    EXPECT_EQ(steps().back(), "Add Quorl Arp") << "the session names the step after the device";
    // Kept for its id. The bypass state is asked of card->arp() again after each change below.
    const auto arp = card->arp();
    ASSERT_TRUE(arp);
    EXPECT_TRUE(session->visiblePluginWindows().empty()) << "adding opens no window";
    const auto devices = session->state().devicesOn(track);
    // Calling front() on an empty list would be undefined, so the test stops here first.
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.front().id, arp->id) << "the arp plays ahead of the sampler";

    // The chips write plain indexes and speak as menus.
    liveModel(arp->id);
    settle();
    ArpChip* mode = card->chip("mode");
    ASSERT_NE(mode, nullptr);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(mode);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), "Pattern");
    EXPECT_EQ(face->text(QAccessible::Value), "Up");
    mode->choose(5);
    // The id comes from the first entry of the device's own table, so this check depends on the
    // order of that table.
    EXPECT_DOUBLE_EQ(host().parameterValues.at(arp->id).at(session->engine().stockParameters(arp->id)[0].id), 5)
        << "mode is the device's first row";
    EXPECT_EQ(accessible(card->chip("rate"), QAccessible::Name), "Step length");
    const auto dials = card->content()->findChildren<Knob*>();
    // The size is asserted before the dials are indexed by position.
    ASSERT_EQ(dials.size(), 3);
    EXPECT_EQ(dials[0]->title(), "Octaves");
    EXPECT_FALSE(accessible(dials[0], QAccessible::Value).isEmpty());

    // Off: one step, the content refuses input, the accessory still works.
    ASSERT_NE(card->powerButton(), nullptr);
    EXPECT_TRUE(card->powerButton()->on());
    card->powerButton()->click();
    settle();
    EXPECT_EQ(steps().back(), "Bypass Device");
    EXPECT_TRUE(card->arp()->bypassed);
    // In Qt a disabled widget disables its children as well. The power and window buttons can stay
    // usable only while they live outside content(); inside it, a bypassed arp could not be
    // switched on again from here.
    EXPECT_FALSE(card->content()->isEnabled());
    EXPECT_FALSE(card->powerButton()->on());
    EXPECT_TRUE(card->powerButton()->isEnabled());
    EXPECT_TRUE(card->windowButton()->isEnabled());
    card->powerButton()->click();
    settle();
    EXPECT_EQ(steps().back(), "Enable Device");
    EXPECT_FALSE(card->arp()->bypassed);
    EXPECT_TRUE(card->content()->isEnabled());

    session->undo();
    settle();
    EXPECT_TRUE(card->arp()->bypassed) << "enabling undone";
    // Three steps were made: add, bypass, enable. The undo above took back the enabling, and these
    // two take back the bypass and then the adding.
    session->undo();
    session->undo();
    settle();
    EXPECT_FALSE(card->arp()) << "adding undone: absent again";
    EXPECT_NE(card->addButton(), nullptr);
}

TEST_F(ArpCard, TheWindowButtonFollowsTheOpenWindows) {
    auto* card = show(new SamplerArpSection(*session, track, QColor(200, 120, 60)), QSize(300, 200));
    // Adds through the card's own method, without a click on the button.
    card->add();
    settle();
    const auto arp = card->arp();
    ASSERT_TRUE(arp);
    ASSERT_NE(card->windowButton(), nullptr);
    EXPECT_FALSE(card->windowButton()->active);
    EXPECT_EQ(card->windowButton()->help, "Open Quorl Arp (every setting, presets)");
    session->devices().togglePluginWindow(arp->id);
    settle();
    // GTEST_SKIP returns from the test, so the checks below run only if the window really opened.
    if (!session->visiblePluginWindows().contains(arp->id)) GTEST_SKIP() << "no editor windows in this build";
    EXPECT_TRUE(card->windowButton()->active);
    EXPECT_EQ(card->windowButton()->help, "Hide Quorl Arp's window");
    // The same button now hides the window, so its active mark has to go out again.
    card->windowButton()->click();
    settle();
    EXPECT_FALSE(card->windowButton()->active);
}

TEST_F(ArpCard, WithoutTheCatalogueEntryAddingSaysSoAndChangesNothing) {
    // The copy is made before the flag is set, because the destructor restores whatever saved
    // holds once the flag is true.
    saved = PluginCatalogStore::shared().components();
    removed = true;
    std::vector<PluginComponent> without;
    // One entry is left out and the others stay. The sampler was already added by the constructor,
    // while the catalogue was still whole.
    for (const auto& c : saved)
        if (c.identifier != "stock:note-effect:arp") without.push_back(c);
    PluginCatalogStore::shared().setComponents(without);
    // A local object, so it is destroyed at the end of the test, before the fixture's destructor
    // restores the catalogue.
    SamplerArpSection card(*session, track, QColor(200, 120, 60));
    const std::size_t stepsBefore = steps().size();
    card.addButton()->click();
    settle();
    // A failed add must leave no step behind, or undo would appear to do nothing.
    EXPECT_EQ(steps().size(), stepsBefore);
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->text, "The arpeggiator isn't available");
    EXPECT_EQ(session->notice()->tone, Notice::Tone::warning);
}
