/*
 * Drives a segmented button bar with mouse, key, hover and accessibility events and checks what it
 * writes and shows. The bar reads the current value through a binding's getter, marks the segments
 * whose item equals it, and passes a clicked segment's value to the setter. The fixture holds that
 * value and a log of the writes, so a test can compare what was asked for with how the bar looks
 * afterwards. A value changed without going through the bar shows only after rebuild(). Hover
 * texts land on a shared InfoStrip, so those checks search for one text or compare sizes.
 */
#include <gtest/gtest.h>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QTest>

#include <memory>
#include <vector>

namespace {

using namespace quorl::studio;

// tools() has no item for slide, which gives the tests a valid value that matches no segment.
enum class Tool { pointer, pencil, slide, mute };

// Searches the whole stack and not just the entry on display, so a text hidden under a newer entry
// still counts as present.
bool onStrip(const QString& text) {
    for (const auto& entry : InfoStrip::shared().stack())
        if (entry.text == text) return true;
    return false;
}

// A bar over a tool the test owns, in a shown window; every write is recorded.
class SegmentBarFixture : public ::testing::Test {
protected:
    // A failed assertion here makes gtest skip the test body, so no test sends clicks or focus to
    // a window that was never exposed.
    void SetUp() override {
        window.resize(400, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The bar is a child of the window, which deletes it; callers keep a plain pointer and may
    // make several bars in one test. They would then share the same tool and write log.
    SegmentBar* makeBar(std::vector<SegmentBar::Item> items, double height = 22, bool fills = false,
                        std::optional<QString> about = std::nullopt) {
        auto binding = bindSegmentBar<Tool>([this] { return tool; },
                                            [this](const Tool& t) {
                                                // The value is stored as well as logged, so when the
                                                // bar reads the getter after a click it finds the
                                                // new choice.
                                                tool = t;
                                                writes.push_back(t);
                                            });
        auto* bar = new SegmentBar(QStringLiteral("Tool"), std::move(binding), std::move(items), height, fills,
                                   std::move(about), &window);
        // A child added to a window that is already visible stays hidden until it is shown
        // explicitly.
        bar->show();
        return bar;
    }
    // Three shapes of item: symbol, title and explanation; symbol and title; title alone. With the
    // fixture's initial pencil, index 1 is the chosen one.
    static std::vector<SegmentBar::Item> tools() {
        return {segmentItem(Tool::pointer, QStringLiteral("Pointer"), QStringLiteral("cursorarrow"),
                            QStringLiteral("Pointer: select and move")),
                segmentItem(Tool::pencil, QStringLiteral("Pencil"), QStringLiteral("pencil")),
                segmentItem(Tool::mute, QStringLiteral("Mute"))};
    }
    static QAccessibleInterface* accessible(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

    QWidget window;
    Tool tool = Tool::pencil;
    std::vector<Tool> writes;
};

TEST_F(SegmentBarFixture, AClickWritesTheSegmentsValueEvenWhenAlreadyChosen) {
    auto* bar = makeBar(tools());
    const auto& segments = bar->segments();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_FALSE(segments[0]->chosen);
    EXPECT_TRUE(segments[1]->chosen);

    QTest::mouseClick(segments[2], Qt::LeftButton);
    // Comparing the whole log, not just its last entry, also proves that one click makes one
    // write.
    EXPECT_EQ(writes, std::vector<Tool>{Tool::mute});
    EXPECT_TRUE(segments[2]->chosen);
    EXPECT_FALSE(segments[1]->chosen);
    EXPECT_FALSE(segments[2]->isChecked()); // never toggles: the binding decides the look

    QTest::mouseClick(segments[2], Qt::LeftButton);
    EXPECT_EQ(writes, (std::vector<Tool>{Tool::mute, Tool::mute}));

    // Space on the focused segment does what a click does.
    segments[0]->setFocus(Qt::TabFocusReason);
    // Key events go to the segment that was given the focus on the line before.
    QTest::keyClick(segments[0], Qt::Key_Space);
    EXPECT_EQ(writes.back(), Tool::pointer);

    // A value changed elsewhere shows after a rebuild.
    tool = Tool::pencil;
    // The assignment above bypasses the setter, so nothing tells the bar; rebuild() makes it read
    // the getter again.
    bar->rebuild();
    EXPECT_TRUE(segments[1]->chosen);
    EXPECT_FALSE(segments[0]->chosen);
}

TEST_F(SegmentBarFixture, TheChosenSegmentReportsTheSelectedState) {
    auto items = tools();
    // A second item with the value of index 1, to show that the choice is decided by equality and
    // not by position.
    items.push_back(segmentItem(Tool::pencil, QStringLiteral("Pencil again")));
    auto* bar = makeBar(std::move(items));
    QAccessibleInterface* group = accessible(bar);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Tool"));
    ASSERT_EQ(group->childCount(), 4);

    std::vector<bool> selected;
    for (auto* segment : bar->segments()) {
        QAccessibleInterface* button = accessible(segment);
        EXPECT_EQ(button->role(), QAccessible::Button);
        // A segment without a title would be expected to have an empty accessible name.
        EXPECT_EQ(button->text(QAccessible::Name), segment->item.title.value_or(QString()));
        selected.push_back(button->state().selected);
    }
    EXPECT_EQ(selected, (std::vector<bool>{false, true, false, true})); // equal values: both chosen

    tool = Tool::slide; // equals no item: nothing selected
    bar->rebuild();
    for (auto* segment : bar->segments()) EXPECT_FALSE(accessible(segment)->state().selected);

    // Pressing through assistive technology is a click.
    accessible(bar->segments()[0])->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(writes.back(), Tool::pointer);
}

struct SizeCase {
    double height;
    double segmentHeight;
    double points;
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SegmentSizes : public SegmentBarFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SegmentSizes, HeightsContentSizeAndWidths) {
    const SizeCase c = GetParam();
    auto* bar = makeBar({segmentItem(Tool::pointer, QStringLiteral("Pointer"), QStringLiteral("cursorarrow")),
                         segmentItem(Tool::pencil, QStringLiteral("Pencil")),
                         segmentItem(Tool::mute, std::nullopt)},
                        c.height);
    const auto& s = bar->segments();
    EXPECT_EQ(bar->height, c.height);
    EXPECT_EQ(bar->size().height(), int(c.height));
    // The insets are 1.5 on the left and right, and three segments have two gaps of 1 between
    // them.
    double sum = 3 + 2; // insets and two gaps
    for (auto* segment : s) {
        EXPECT_DOUBLE_EQ(segment->shape().height(), c.segmentHeight);
        EXPECT_DOUBLE_EQ(segment->label().points, c.points);
        sum += segment->shape().width();
    }
    // 7 of padding on either side of the symbol's square: at 11 points that is 13.2 + 14 = 27.2.
    EXPECT_DOUBLE_EQ(s[0]->shape().width(), SymbolImages::side(c.points) + 14);
    // This item has both a symbol and a title, and the symbol wins.
    EXPECT_EQ(s[0]->label().kind, SegmentBar::Segment::Label::Kind::symbol);
    // The chosen title is semibold, the others medium.
    EXPECT_EQ(s[1]->label().font.weight(), QFont::DemiBold);
    // Measured with the label's own font, so the expected width follows whatever font the platform
    // supplies.
    EXPECT_DOUBLE_EQ(s[1]->shape().width(), QFontMetricsF(s[1]->label().font).horizontalAdvance("Pencil") + 14);
    EXPECT_DOUBLE_EQ(s[2]->shape().width(), 14); // neither symbol nor title
    // Segment widths are fractional, and rounding the sum up keeps the last one from being cut
    // off.
    EXPECT_EQ(bar->size().width(), int(std::ceil(sum)));
    EXPECT_DOUBLE_EQ(s[0]->shape().x(), 1.5);
    EXPECT_DOUBLE_EQ(s[1]->shape().x(), s[0]->shape().right() + 1);
}

INSTANTIATE_TEST_SUITE_P(Heights, SegmentSizes, ::testing::Values(SizeCase{22, 19, 11}, SizeCase{17, 14, 8.5}));

TEST_F(SegmentBarFixture, AnEmptyBarIsItsInsetFrameAndAFillingBarSharesItsWidth) {
    auto* empty = makeBar({});
    // With no segments there are no gaps either, which leaves 1.5 of inset on each side.
    EXPECT_EQ(empty->size(), QSize(3, 3));

    auto* filling = makeBar({segmentItem(Tool::pointer, QStringLiteral("A")), segmentItem(Tool::pencil, QStringLiteral("B"))},
                            22, true);
    filling->resize(300, 22);
    const auto& s = filling->segments();
    EXPECT_DOUBLE_EQ(s[0]->shape().width(), 148); // (300 − 3 − 1) / 2
    EXPECT_DOUBLE_EQ(s[1]->shape().width(), 148);
    // 1.5 + 148 + 1 + 148 = 298.5, which leaves the right inset of 1.5 inside the 300.
    EXPECT_DOUBLE_EQ(s[1]->shape().right(), 298.5);
}

TEST_F(SegmentBarFixture, HoverLightsTheSegmentAndShowsItsExplanation) {
    auto* bar = makeBar(tools(), 22, false, QStringLiteral("Choose a tool"));
    const auto& s = bar->segments();
    // The item's own explanation, else the bar's.
    EXPECT_EQ(s[0]->explanation(), QStringLiteral("Pointer: select and move"));
    EXPECT_EQ(s[1]->explanation(), QStringLiteral("Choose a tool"));
    EXPECT_EQ(s[0]->toolTip(), QStringLiteral("Pointer: select and move"));

    // The events are sent straight to the segment, so the result doesn't depend on where the real
    // cursor is.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    // The Mute item has no explanation of its own, so the bar's text is what should reach the
    // strip.
    QApplication::sendEvent(s[2], &enter);
    EXPECT_TRUE(s[2]->hovering);
    ASSERT_TRUE(InfoStrip::shared().shown().has_value());
    EXPECT_EQ(InfoStrip::shared().shown()->text, QStringLiteral("Choose a tool"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(s[2], &leave);
    EXPECT_FALSE(s[2]->hovering);
    EXPECT_FALSE(onStrip(QStringLiteral("Choose a tool")));

    // Without either explanation the title explains; without a title nothing does.
    auto* plain = makeBar({segmentItem(Tool::pointer, QStringLiteral("Pointer")), segmentItem(Tool::pencil, std::nullopt)});
    EXPECT_EQ(plain->segments()[0]->explanation(), QStringLiteral("Pointer"));
    EXPECT_TRUE(plain->segments()[1]->explanation().isEmpty());
    // The strip may already hold entries, so the size is compared with what it was just before the
    // enter event.
    const auto before = InfoStrip::shared().stack().size();
    QApplication::sendEvent(plain->segments()[1], &enter);
    EXPECT_EQ(InfoStrip::shared().stack().size(), before); // an empty entry is ignored
    QApplication::sendEvent(plain->segments()[1], &leave);
}

TEST_F(SegmentBarFixture, ValuesOfOtherTypesNeverMatchAndTextValuesWork) {
    // A text-valued bar with the plain QVariant binding.
    QString view = QStringLiteral("notes");
    // The binding's third member is left empty, and the text values are still expected to match
    // their segments without it.
    SegmentBar::Binding binding{[&] { return QVariant(view); }, [&](const QVariant& v) { view = v.toString(); }, {}};
    auto* bar = new SegmentBar(QStringLiteral("View"), std::move(binding),
                               {{QVariant(QStringLiteral("notes")), QStringLiteral("Notes"), {}, {}},
                                {QVariant(QStringLiteral("orbits")), QStringLiteral("Orbits"), {}, {}}},
                               22, false, std::nullopt, &window);
    bar->show();
    EXPECT_TRUE(bar->segments()[0]->chosen);
    QTest::mouseClick(bar->segments()[1], Qt::LeftButton);
    EXPECT_EQ(view, QStringLiteral("orbits"));
    EXPECT_TRUE(bar->segments()[1]->chosen);

    // The typed binding compares as its own type: the int 1 is not Tool::pencil.
    auto typed = bindSegmentBar<Tool>([] { return Tool::pencil; }, [](const Tool&) {});
    EXPECT_TRUE(typed.equal(QVariant::fromValue(Tool::pencil), typed.get()));
    // pencil has the underlying value 1, so a comparison that converted to int would wrongly
    // accept this.
    EXPECT_FALSE(typed.equal(QVariant(1), typed.get()));
}

} // namespace
