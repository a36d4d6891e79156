/*
 * Checks the modulation matrix in two layers: first the static functions for labels and bar
 * travel, then the widget with a small host around it. The host owns the patch, and the widget
 * reaches it only through the three callbacks given to configure(): one previews, one commits a
 * label, one edits and commits together. After an edit the host configures the widget again, so
 * the next check reads a widget built from the changed patch. A test that writes the patch
 * directly has to call refresh() before it uses the widget.
 */
#include <gtest/gtest.h>

#include "studio/ui/controls/drag/PointerLock.h"
#include "studio/ui/sampler/modules/ModMatrix.h"
#include "tests/studio/ui/controls/Pointer.h"

#include <QAccessible>
#include <QToolButton>

#include <memory>
#include <vector>

namespace {

using namespace quorl::studio;
using Source = SamplerPatch::ModSource;
using Target = SamplerPatch::ModTarget;
using Row = SamplerPatch::Modulation;

// Holds the pointer nowhere: the drag runs on the positions the test sends.
class StillLock final : public PointerLock {
public:
    bool canWarp() const override { return false; }
    void hide() override {}
    void warp(QPoint) override {}
    void show() override {}
};

TEST(ModMatrixValues, AmountLabels) {
    struct Case {
        Row row;
        const char* label;
    } cases[] = {
        {{Source::env, Target::pitch, 0.25}, "+12.0 st"},
        {{Source::env, Target::pitch, 0.0}, "+0.0 st"},
        {{Source::lfo1, Target::cutoff, -0.5}, "-4.0 oct"},
        {{Source::vel, Target::amp, 0.333}, "+33%"},
        {{Source::vel, Target::res, -1}, "-100%"},
        {{Source::vel, Target::start, 0.5}, "+50%"},
    };
    for (const auto& c : cases) EXPECT_EQ(ModMatrix::amountLabel(c.row), c.label);
}

// The whole bar spans -1 to 1, so a move adds twice its share of the width: 50 of 200 adds 0.5.
// The fine mode adds a fifth of that, 0.1. Results are held within -1 and 1, and a missing start
// counts as 0, so 1 of 3 gives 0.667.
TEST(ModMatrixValues, RelativeBarTravel) {
    EXPECT_DOUBLE_EQ(ModAmountBar::dragged(0.0, 50, 200, false), 0.5);
    EXPECT_DOUBLE_EQ(ModAmountBar::dragged(0.0, 50, 200, true), 0.1);
    EXPECT_DOUBLE_EQ(ModAmountBar::dragged(0.5, 1000, 200, false), 1);
    EXPECT_DOUBLE_EQ(ModAmountBar::dragged(0.5, -1000, 200, false), -1);
    EXPECT_DOUBLE_EQ(ModAmountBar::dragged(std::nullopt, 1, 3, false), 0.667) << "to the nearest thousandth";
    EXPECT_DOUBLE_EQ(ModAmountBar::dragged(0.2, 10, 0, false), 1) << "a width under 1 counts as 1";
}

// A host that keeps the patch the way the sampler panel keeps its draft.
class ModMatrixWidget : public ::testing::Test {
protected:
    // The still lock goes in before any input, so a drag never warps or hides the real pointer.
    void SetUp() override {
        matrix.setPointerLock(std::make_shared<StillLock>());
        matrix.resize(420, 260);
        refresh();
    }
    void refresh() {
        // The preview edits the patch and counts, while the commit after a drag only records its
        // label, since the patch already holds the last preview. Menu and button edits use the
        // third callback, which does both. Two of them call refresh(), so configure() runs again
        // inside the widget's own callback.
        matrix.configure(
            patch, QColor(40, 160, 220),
            [this](const ModMatrix::Edit& edit) {
                edit(patch);
                ++previews;
                refresh();
            },
            [this](const QString& label) { labels.push_back(label); },
            [this](const QString& label, const ModMatrix::Edit& edit) {
                edit(patch);
                labels.push_back(label);
                refresh();
            });
    }

    SamplerPatch patch;
    ModMatrix matrix;
    int previews = 0;
    std::vector<QString> labels;
};

TEST_F(ModMatrixWidget, AddsUpToEightRowsAndRemovesInOrder) {
    EXPECT_TRUE(matrix.showsHint());
    matrix.addButton()->click();
    ASSERT_EQ(patch.modulations.size(), 1u);
    EXPECT_EQ(patch.modulations[0], (Row{Source::env, Target::pitch, 0}));
    EXPECT_EQ(labels, std::vector<QString>{"Add Modulation"});
    EXPECT_FALSE(matrix.showsHint());
    EXPECT_EQ(matrix.amountBar(0)->label(), "+0.0 st");
    EXPECT_EQ(matrix.sourceChip(0)->text(), "Env");

    for (int i = 0; i < 7; ++i) matrix.addButton()->click();
    EXPECT_EQ(matrix.rowCount(), 8);
    EXPECT_FALSE(matrix.addButton()->isEnabled());
    // The button is disabled at eight rows, and clicking a disabled button does nothing, so the
    // count stays.
    matrix.addButton()->click();
    EXPECT_EQ(patch.modulations.size(), 8u);

    // Four different rows, so removing index 1 shows both which row went and that the later ones
    // moved up in order.
    patch.modulations = {{Source::lfo1, Target::pitch, 0.1}, {Source::lfo2, Target::cutoff, 0.2},
                         {Source::vel, Target::amp, 0.3}, {Source::key, Target::pan, 0.4}};
    refresh();
    EXPECT_TRUE(matrix.addButton()->isEnabled());
    matrix.removeButton(1)->click();
    const std::vector<Row> kept{{Source::lfo1, Target::pitch, 0.1}, {Source::vel, Target::amp, 0.3},
                                {Source::key, Target::pan, 0.4}};
    EXPECT_EQ(patch.modulations, kept);
    EXPECT_EQ(labels.back(), "Remove Modulation");
    EXPECT_EQ(matrix.rowCount(), 3);
    EXPECT_EQ(matrix.sourceChip(1)->text(), "Vel");
}

TEST_F(ModMatrixWidget, AmountBarDragsRelativelyAndResetsOnDoubleClick) {
    patch.modulations = {{Source::env, Target::pitch, 0}};
    refresh();
    ModAmountBar* bar = matrix.amountBar(0);
    // A width of 200 keeps the sums simple: 50 points of travel are 0.5, or 0.1 with Shift.
    bar->resize(200, 17);
    auto* surface = bar->surface();
    surface->setGeometry(bar->rect());
    EXPECT_EQ(surface->cursor().shape(), Qt::SizeHorCursor);
    Pointer pointer(surface);
    pointer.press({100, 8}, 100);
    pointer.move({110, 8});
    pointer.move({150, 8});
    // Counted from the press at 100, not from the last move: 2 * 50 / 200 is 0.5.
    EXPECT_DOUBLE_EQ(patch.modulations[0].amount, 0.5);
    pointer.release({150, 8});
    EXPECT_EQ(labels, std::vector<QString>{"Modulation Amount"});

    patch.modulations[0].amount = 0;
    refresh();
    pointer.press({100, 8}, 5000);
    pointer.move({150, 8}, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(patch.modulations[0].amount, 0.1);
    // Far past both ends, the amount stops at 1 and then at -1. All these moves are one drag, so
    // only one more label is added.
    pointer.move({2000, 8});
    EXPECT_DOUBLE_EQ(patch.modulations[0].amount, 1);
    pointer.move({-2000, 8});
    EXPECT_DOUBLE_EQ(patch.modulations[0].amount, -1);
    pointer.release({-2000, 8});
    EXPECT_EQ(labels.size(), 2u);

    patch.modulations[0].amount = 0.7;
    refresh();
    const int before = previews;
    pointer.press({60, 8}, 9000);
    pointer.release({60, 8});
    EXPECT_EQ(previews, before) << "a click without movement changes nothing";
    // The double press sets the amount to 0 and commits once, and the click before it leaves no
    // label of its own.
    pointer.doublePress({60, 8}, 9100);
    pointer.release({60, 8});
    EXPECT_DOUBLE_EQ(patch.modulations[0].amount, 0);
    EXPECT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels.back(), "Modulation Amount");
}

TEST_F(ModMatrixWidget, ChoosersReadAsAccessibleMenus) {
    patch.modulations = {{Source::env, Target::pitch, 0}, {Source::vel, Target::cutoff, 0}};
    refresh();
    QAccessibleInterface* chip = QAccessible::queryAccessibleInterface(matrix.sourceChip(1));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(chip->text(QAccessible::Value), "Vel");
    ASSERT_EQ(chip->childCount(), 8);
    QStringList titles;
    for (int i = 0; i < 8; ++i) titles << chip->child(i)->text(QAccessible::Name);
    EXPECT_EQ(titles, (QStringList{"LFO 1", "LFO 2", "Env", "Vel", "Key", "Rand", "Wheel", "Press"}));
    // The item is pressed through the accessibility interface, as assistive technology would, and
    // must edit the row like a menu choice. Child 5 is "Rand".
    chip->child(5)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(patch.modulations[1].source, Source::rand);
    EXPECT_EQ(labels.back(), "Modulation Source");

    QAccessibleInterface* target = QAccessible::queryAccessibleInterface(matrix.targetChip(0));
    ASSERT_EQ(target->childCount(), 6);
    EXPECT_EQ(target->child(2)->text(QAccessible::Name), "Reso");
    // The visible menu holds the same items.
    const auto actions = matrix.targetChip(0)->menu()->actions();
    ASSERT_EQ(actions.size(), 6);
    actions[1]->trigger();
    EXPECT_EQ(patch.modulations[0].target, Target::cutoff);
    EXPECT_EQ(labels.back(), "Modulation Target");
    // The source chosen earlier for row 1 must survive an edit of row 0, so each chip writes to
    // its own row.
    EXPECT_EQ(patch.modulations[1].source, Source::rand) << "the other row is untouched";
}

} // namespace
