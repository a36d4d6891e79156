/*
 * Tests four value controls, a fader, a pan knob, a rotary knob and a number field, through
 * simulated drags, double-clicks, typing and accessibility actions. A drag reports a stream of
 * previews or changes and then one commit on release, and a plain click reports nothing. Recorders
 * log those callbacks in order, so a missing, extra or misplaced call fails a comparison. The
 * controls hand values to their caller and leave it to set them, which is why some tests call
 * setValue() between steps and others expect a second action to start from the old value.
 */
#include <gtest/gtest.h>

#include "studio/ui/controls/gain/Fader.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/knob/SamplerFormat.h"
#include "studio/ui/controls/number/DragNumberField.h"
#include "studio/ui/controls/pan/PanKnob.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "tests/studio/ui/controls/Pointer.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quorl::studio;

// What a control handed its caller, in order: "p" for a preview, "c" for a commit.
struct Recorder {
    // Previews and commits share one list, so their order relative to each other can be checked as
    // well.
    std::vector<std::pair<char, double>> calls;
    // The returned function points back to this recorder, so the recorder must outlive the
    // control; the tests declare it first for that reason.
    std::function<void(double)> preview() {
        return [this](double v) { calls.push_back({'p', v}); };
    }
    std::function<void(double)> commit() {
        return [this](double v) { calls.push_back({'c', v}); };
    }
    int commits() const {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.first == 'c'; }));
    }
};

// Expects instead of asserting, because gtest's fatal assertions can be used only in functions
// that return void. On failure the null still goes back to the caller.
QAccessibleInterface* accessible(QWidget* widget) {
    auto* interface = QAccessible::queryAccessibleInterface(widget);
    EXPECT_NE(interface, nullptr);
    return interface;
}

// ---------------------------------------------------------------- fader

TEST(Fader, DragPreviewsEveryStepAndCommitsOnceOnRelease) {
    struct Case {
        const char* what;
        Qt::KeyboardModifiers modifiers;
        // travel counts points upwards from the press, negative for down; previewed is the
        // resulting level in decibels.
        double travel, previewed;
    };
    // 222 points high: a travel of 200, so 20 points is a tenth of it (0 dB → +3 dB).
    for (const auto& c : {Case{"plain", {}, 20, 3.0}, Case{"fine with Shift", Qt::ShiftModifier, 20, 0.6},
                          Case{"Option holds 0 dB", Qt::AltModifier, 60, 0}, Case{"past the top", {}, 500, 6},
                          Case{"past the bottom", {}, -500, -144}}) {
        // A new recorder for each case, so the call counts don't add up across them.
        Recorder r;
        Fader fader(0, Qt::red, r.preview(), r.commit());
        fader.resize(40, 222);
        Pointer pointer(fader.surface());
        pointer.press({20, 100}, 1000);
        // Two moves, halfway and then all the way, so a drag gives two previews and one commit:
        // three calls.
        pointer.move({20, 100 - c.travel / 2}, c.modifiers);
        pointer.move({20, 100 - c.travel}, c.modifiers);
        EXPECT_EQ(fader.dragValue(), c.previewed) << c.what;
        // The start is kept as a position along the travel: 0 dB sits at 0.8. 20 of 200 points
        // lead to 0.9, which is 3 dB; with Shift a fifth of that leads to 0.82, which is 0.6 dB.
        EXPECT_DOUBLE_EQ(fader.startValue(), 0.8);
        pointer.release({20, 100 - c.travel}, c.modifiers);
        ASSERT_EQ(r.calls.size(), 3u) << c.what;
        EXPECT_EQ(r.calls[1], std::make_pair('p', c.previewed)) << c.what;
        EXPECT_EQ(r.calls[2], std::make_pair('c', c.previewed)) << c.what;
        EXPECT_FALSE(fader.dragValue().has_value());
        EXPECT_EQ(fader.value(), 0) << "the fader never changes the caller's value";
    }
}

TEST(Fader, ClickCallsNothingAndDoubleClickResetsToUnity) {
    Recorder r;
    Fader fader(0, Qt::red, r.preview(), r.commit());
    fader.resize(30, 150);
    Pointer pointer(fader.surface());
    pointer.click({15, 50}, 1000);
    // The press was away from the handle's value or not, it makes no difference: without movement
    // the fader doesn't jump to the pressed point.
    EXPECT_TRUE(r.calls.empty());
    pointer.doublePress({15, 50}, 1200);
    pointer.release({15, 50});
    EXPECT_EQ(r.calls, (std::vector<std::pair<char, double>>{{'p', 0}, {'c', 0}})) << "also at 0 dB already";
}

TEST(Fader, AccessibleAsAVolumeSliderAdjustedInWholeDecibels) {
    Recorder r;
    Fader fader(-6, Qt::red, r.preview(), r.commit());
    auto* a = accessible(&fader);
    EXPECT_EQ(a->role(), QAccessible::Slider);
    EXPECT_EQ(a->text(QAccessible::Name), "Volume");
    EXPECT_EQ(a->text(QAccessible::Value), QString::fromUtf8("\u22126.0 decibels"));
    EXPECT_EQ(a->childCount(), 0) << "its parts are hidden";
    // A level well above the -144 floor is already spoken as minus infinity.
    fader.setValue(-80);
    EXPECT_EQ(a->text(QAccessible::Value), QString::fromUtf8("\u2212\u221E decibels"));

    auto* actions = a->actionInterface();
    ASSERT_NE(actions, nullptr);
    // A whole step would give 6.5, which is held at the top of 6.
    fader.setValue(5.5);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    // The action reported 6 but left the fader's own value alone, so the test sets it as a caller
    // would.
    fader.setValue(6);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    // An increase at the top still reports 6, and the decrease after it starts from the same 6 and
    // gives 5.
    EXPECT_EQ(r.calls, (std::vector<std::pair<char, double>>{{'p', 6}, {'c', 6}, {'p', 6}, {'c', 6}, {'p', 5}, {'c', 5}}));
}

// ---------------------------------------------------------------- pan knob

TEST(PanKnob, DragsPreviewAndCommitWithinTheRange) {
    struct Case {
        const char* what;
        double start;
        QPointF to;
        Qt::KeyboardModifiers modifiers;
        double result;
    };
    // Pressed at the centre (15, 15); up and right count towards R.
    for (const auto& c : {Case{"up", 0, {15, -45}, {}, 0.5}, Case{"fine", 0, {15, -45}, Qt::ShiftModifier, 0.1},
                          Case{"right and down cancel", 0, {75, 75}, {}, 0},
                          Case{"pinned at L", 0.5, {15, 275}, {}, -1}, Case{"dead zone", 0.3, {15, 50}, {}, 0}}) {
        Recorder r;
        PanKnob knob(c.start, r.preview(), r.commit());
        Pointer pointer(knob.surface());
        pointer.press({15, 15}, 1000);
        pointer.move(c.to, c.modifiers);
        ASSERT_EQ(knob.dragValue(), c.result) << c.what;
        pointer.release(c.to);
        EXPECT_EQ(r.calls, (std::vector<std::pair<char, double>>{{'p', c.result}, {'c', c.result}})) << c.what;
    }
}

TEST(PanKnob, ExplanationFollowsTheDragAndDoubleClickCentres) {
    Recorder r;
    PanKnob knob(-0.3, r.preview(), r.commit());
    EXPECT_EQ(knob.size(), QSize(30, 30));
    EXPECT_EQ(knob.toolTip(), QString::fromUtf8("Pan L30 \u00B7 drag up or down, double-click to centre"));
    Pointer pointer(knob.surface());
    pointer.press({15, 15}, 1000);
    pointer.move({15, -45});
    EXPECT_TRUE(knob.toolTip().startsWith("Pan R20 "));
    pointer.release({15, -45});
    r.calls.clear();
    pointer.click({15, 15}, 5000);
    pointer.doublePress({15, 15}, 5200);
    EXPECT_EQ(r.calls, (std::vector<std::pair<char, double>>{{'p', 0}, {'c', 0}}));
}

TEST(PanKnob, AccessibleAdjustmentsCommitWithoutPreview) {
    Recorder r;
    PanKnob knob(0.95, r.preview(), r.commit());
    auto* a = accessible(&knob);
    EXPECT_EQ(a->text(QAccessible::Name), "Pan");
    EXPECT_EQ(a->text(QAccessible::Value), "R95");
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    knob.setValue(1);
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    knob.setValue(-1);
    a->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(r.calls, (std::vector<std::pair<char, double>>{{'c', 1}, {'c', 1}, {'c', -1}}));
}

// ---------------------------------------------------------------- rotary knob

struct KnobRecorder {
    std::vector<std::string> calls;
    std::unique_ptr<Knob> make(QString title, double value, std::optional<QString> spoken = std::nullopt,
                               std::optional<QString> about = std::nullopt) {
        return std::make_unique<Knob>(
            std::move(title), value, Knob::Range{0, 1}, 0.5, Knob::Taper::linear, false, QColor(Qt::cyan), 28,
            [](double v) { return std::to_string(static_cast<int>(std::lround(v * 100))) + " %"; },
            [this](double v) { calls.push_back("change " + std::to_string(v).substr(0, 5)); },
            [this] { calls.push_back("commit"); }, std::move(spoken), std::move(about));
    }
};

TEST(Knob, DragChangesOnEveryStepAndCommitsOnceAtTheEnd) {
    KnobRecorder r;
    auto knob = r.make("Cutoff", 0.25);
    Pointer pointer(knob->surface());
    pointer.press({14, 14}, 1000);
    pointer.move({14, -26});
    EXPECT_TRUE(knob->dragging());
    EXPECT_DOUBLE_EQ(knob->startTravel().value_or(-1), 0.25);
    pointer.move({14, -66}, Qt::ShiftModifier); // 80 up with Shift: 0.25 + 0.075
    pointer.move({94, -66});                    // 80 up and 80 right: pinned at 1
    pointer.release({94, -66});
    EXPECT_EQ(r.calls, (std::vector<std::string>{"change 0.500", "change 0.325", "change 1.000", "commit"}));
    EXPECT_FALSE(knob->dragging());
    EXPECT_FALSE(knob->startTravel().has_value());
}

TEST(Knob, ClickDoesNothingDoubleAndTripleClicksReset) {
    KnobRecorder r;
    auto knob = r.make("Cutoff", 0.9);
    Pointer pointer(knob->surface());
    pointer.click({14, 14}, 1000);
    EXPECT_TRUE(r.calls.empty());
    pointer.doublePress({14, 14}, 1200);
    pointer.release({14, 14});
    pointer.press({14, 14}, 1400);
    pointer.release({14, 14});
    EXPECT_EQ(r.calls, (std::vector<std::string>{"change 0.500", "commit", "change 0.500", "commit"}));
}

TEST(Knob, TooltipLabelAndInfoStripEntry) {
    KnobRecorder r;
    EXPECT_EQ(r.make("", 0.25)->tooltip(), QString::fromUtf8("25 % \u00B7 drag, Shift for fine, double-click resets"));
    EXPECT_EQ(r.make("Cutoff", 0.25)->tooltip(),
              QString::fromUtf8("Cutoff: 25 % \u00B7 drag, Shift for fine, double-click resets"));
    EXPECT_EQ(r.make("Cut", 0.25, "Filter cutoff", "Brightness")->tooltip(),
              QString::fromUtf8("Filter cutoff: Brightness\n25 % \u00B7 drag, Shift for fine, double-click resets"));
    EXPECT_EQ(r.make("", 0.25, std::nullopt, "Brightness")->tooltip().section('\n', 0, 0), "Brightness");

    EXPECT_EQ(r.make("", 0.25)->QWidget::size(), QSize(28, 28)) << "no label without a title";
    EXPECT_EQ(r.make("Cutoff", 0.25)->width(), 28 + 22);

    auto knob = r.make("Cut", 0.25, "Filter cutoff", "Brightness");
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(knob.get(), &enter);
    EXPECT_EQ(InfoStrip::shared().shown(), (InfoStrip::Entry{"Filter cutoff", "Brightness"}));
    knob.reset();
    EXPECT_TRUE(InfoStrip::shared().stack().empty());
}

TEST(Knob, AccessibleSliderOverTheTravel) {
    KnobRecorder r;
    auto knob = r.make("Cut", 0.25, "Filter cutoff", "Brightness");
    auto* a = accessible(knob.get());
    EXPECT_EQ(a->role(), QAccessible::Slider);
    EXPECT_EQ(a->text(QAccessible::Name), "Filter cutoff");
    EXPECT_EQ(a->text(QAccessible::Value), "25 %");
    EXPECT_EQ(a->text(QAccessible::Description), "Brightness");
    auto* value = a->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), 0.02);
    value->setCurrentValue(0.5);
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(r.calls, (std::vector<std::string>{"change 0.500", "commit", "change 0.270", "commit"}));
}

// ---------------------------------------------------------------- number field

struct FieldFixture {
    Recorder r;
    DragNumberField field{10, {0, 100}, 1,
                          [](double v) { return std::to_string(static_cast<long long>(std::llround(v))); },
                          48, r.preview(), r.commit()};
};

TEST(DragNumberField, DragPreviewsOnlyChangesAndCommitsOnce) {
    FieldFixture f;
    EXPECT_EQ(f.field.size(), QSize(48, 22));
    auto* a = accessible(&f.field);
    EXPECT_EQ(a->role(), QAccessible::SpinBox);
    EXPECT_EQ(a->text(QAccessible::Value), "10");
    Pointer pointer(f.field.surface());
    pointer.press({24, 11}, 1000);
    pointer.move({24, 1});
    pointer.move({24, -19});
    pointer.move({30, -19}); // sideways only: the same value, no preview
    EXPECT_EQ(f.field.shownText(), "20");
    pointer.move({30, -19}, Qt::ShiftModifier);
    pointer.release({30, -19});
    // With Shift the value is a tenth of a step times a whole count: 11 within rounding.
    const std::pair<char, double> expected[] = {{'p', 13}, {'p', 20}, {'p', 11}, {'c', 11}};
    ASSERT_EQ(f.r.calls.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(f.r.calls[i].first, expected[i].first) << i;
        EXPECT_NEAR(f.r.calls[i].second, expected[i].second, 1e-9) << i;
    }

    f.r.calls.clear();
    pointer.click({24, 11}, 5000);
    EXPECT_TRUE(f.r.calls.empty()) << "a click without movement";
    pointer.press({24, 11}, 9000);
    pointer.move({24, 10});
    pointer.move({24, 11}); // back where it started: still one commit of the start value
    pointer.release({24, 11});
    EXPECT_EQ(f.r.calls.back(), std::make_pair('c', 10.0));
    EXPECT_EQ(f.r.commits(), 1);
}

struct TypedCase {
    const char* text;
    std::optional<double> committed;
};

class TypedEntry : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedEntry, ReturnCommitsTheClampedNumberOnce) {
    FieldFixture f;
    Pointer pointer(f.field.surface());
    pointer.click({24, 11}, 1000);
    pointer.doublePress({24, 11}, 1200);
    ASSERT_TRUE(f.field.editing());
    auto* editor = qobject_cast<QLineEdit*>(f.field.editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "10") << "typing starts from the formatted value";
    EXPECT_EQ(editor->accessibleName(), "Value");
    editor->setText(QString::fromUtf8(GetParam().text));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(f.field.editing());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (GetParam().committed)
        EXPECT_EQ(f.r.calls, (std::vector<std::pair<char, double>>{{'c', *GetParam().committed}}));
    else
        EXPECT_TRUE(f.r.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Texts, TypedEntry,
                         ::testing::Values(TypedCase{"  42  ", 42}, TypedCase{"1e3", 100}, TypedCase{"nan", std::nullopt},
                                           TypedCase{"-inf", std::nullopt}, TypedCase{"42 bpm", std::nullopt},
                                           TypedCase{"", std::nullopt}, TypedCase{"0x20", 32}));

TEST(DragNumberField, EscapeIsTakenByTheFieldAndCommitsNothingFocusLossCommits) {
    FieldFixture f;
    f.field.beginEditing();
    auto* editor = qobject_cast<QLineEdit*>(f.field.editor());
    ASSERT_NE(editor, nullptr);
    editor->setText("55");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(editor, &escape);
    EXPECT_TRUE(escape.isAccepted()) << "so no popup round the field closes";
    EXPECT_FALSE(f.field.editing());
    EXPECT_TRUE(f.r.calls.empty());

    f.field.beginEditing();
    editor = qobject_cast<QLineEdit*>(f.field.editor());
    editor->setText("77");
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(editor, &out);
    QFocusEvent again(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(editor, &again);
    f.field.finishEditing();
    EXPECT_EQ(f.r.calls, (std::vector<std::pair<char, double>>{{'c', 77}})) << "one entry commits once";
}

} // namespace
