#include <gtest/gtest.h>

#include <QWidget>

#include "studio/ui/transport/TitleBarLayout.h"

namespace {

using namespace quorl::studio;

struct PlacementCase {
    const char* name;
    double width;
    QSizeF centre, trailing;
    double centreX, leadingWidth, trailingX;
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

// Bounds start at x 10 so the rule is checked against the bounds, not against 0.
TEST_P(Placement, OverrunGoesToTheGapThenTheReserveThenOverlap) {
    const auto& c = GetParam();
    const QRectF bounds(10, 0, c.width, 52);
    const TitleBarPlacement placed = placeTitleBar(bounds, c.centre, c.trailing, 16);
    EXPECT_DOUBLE_EQ(placed.centre.x(), 10 + c.centreX);
    EXPECT_DOUBLE_EQ(placed.leading.width(), c.leadingWidth);
    EXPECT_DOUBLE_EQ(placed.leading.x(), 10);
    EXPECT_DOUBLE_EQ(placed.leading.height(), 52);
    EXPECT_DOUBLE_EQ(placed.trailing.x(), 10 + c.trailingX);
    EXPECT_EQ(placed.centre.size(), c.centre);
    EXPECT_EQ(placed.trailing.size(), c.trailing);
    EXPECT_DOUBLE_EQ(placed.centre.center().y(), 26);
    EXPECT_DOUBLE_EQ(placed.trailing.center().y(), 26);
}

// Centre 400 × 28 and trailing 200 × 24 overrun by 742 − width.
INSTANTIATE_TEST_SUITE_P(
    Widths, Placement,
    ::testing::Values(
        PlacementCase{"WideCentred", 1440, {400, 28}, {200, 24}, 520, 504, 1240},
        // Overrun 5: the trailing gap is 11, the reserve stays 110.
        PlacementCase{"Overrun5", 737, {400, 28}, {200, 24}, 126, 110, 537},
        // Overrun 20: the gap stops at 8, the reserve gives 12 and is 98.
        PlacementCase{"Overrun20", 722, {400, 28}, {200, 24}, 114, 98, 522},
        // Overrun 100: the reserve stops at 72; the centre starts 88 in and overlaps.
        PlacementCase{"Overrun100", 642, {400, 28}, {200, 24}, 88, 72, 442},
        // A centre wider than the bar still starts at the reserve plus the gap.
        PlacementCase{"CentreWiderThanBar", 600, {2000, 28}, {200, 24}, 88, 72, 400},
        // The bottom arrangement: an empty centre in the middle gives the leading item the room
        // up to g before the middle.
        PlacementCase{"EmptyCentre", 1000, {0, 0}, {300, 24}, 500, 484, 700},
        // The trailing group reaching past the middle pulls the empty centre left.
        PlacementCase{"EmptyCentreWideTrailing", 1000, {0, 0}, {700, 24}, 284, 268, 300}),
    [](const auto& info) { return std::string(info.param.name); });

class Sized final : public QWidget {
public:
    explicit Sized(QSize hint) : hint_(hint) {}
    QSize sizeHint() const override { return hint_; }

private:
    QSize hint_;
};

TEST(TitleBarLayoutItems, PlacesExactlyThreeAndMeasuresTheTallest) {
    for (int count : {2, 3, 4}) {
        QWidget host;
        auto* layout = new TitleBarLayout(16);
        std::vector<QWidget*> items;
        for (int i = 0; i < count; ++i) {
            auto* item = new Sized(QSize(100, 20 + 4 * i));
            layout->addWidget(item);
            item->setGeometry(-50, -50, 1, 1);
            items.push_back(item);
        }
        host.setLayout(layout);
        layout->setGeometry(QRect(0, 0, 1200, 52));
        const bool placed = items[1]->geometry() != QRect(-50, -50, 1, 1);
        EXPECT_EQ(placed, count == 3) << count;
        // An open width measures 1000; the height is the tallest ideal height.
        EXPECT_EQ(layout->sizeThatFits(std::nullopt), QSizeF(1000, 20 + 4 * (count - 1))) << count;
        EXPECT_EQ(layout->sizeThatFits(640.0).width(), 640);
    }
    TitleBarLayout empty(16);
    EXPECT_EQ(empty.sizeThatFits(std::nullopt), QSizeF(1000, 0));
}

// The bottom arrangement's controls cannot shrink: they keep their least width past the offer,
// while a leading item that can shrink takes exactly the offer.
TEST(TitleBarLayoutItems, ALeadingItemThatCannotShrinkKeepsItsLeastWidth) {
    for (const bool fixed : {true, false}) {
        QWidget host;
        auto* layout = new TitleBarLayout(16);
        auto* leading = new Sized(QSize(600, 28));
        if (fixed) leading->setMinimumWidth(600);
        auto* centre = new Sized(QSize(0, 0));
        auto* trailing = new Sized(QSize(300, 24));
        for (QWidget* w : {static_cast<QWidget*>(leading), static_cast<QWidget*>(centre), static_cast<QWidget*>(trailing)})
            layout->addWidget(w);
        host.setLayout(layout);
        layout->setGeometry(QRect(0, 0, 1000, 52)); // offers 484 points
        EXPECT_EQ(leading->width(), fixed ? 600 : 484) << fixed;
    }
}

TEST(TitleBarLayoutItems, Empty) {
    TitleBarLayout empty(16);
    EXPECT_EQ(empty.sizeThatFits(std::nullopt), QSizeF(1000, 0));
}

} // namespace
