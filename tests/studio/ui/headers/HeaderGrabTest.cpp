#include "tests/studio/ui/headers/HeadersFixture.h"

#include <QImage>
#include <QPixmap>

#include "studio/ui/theme/ThemeColors.h"

using namespace quorl::studio;

namespace {

using HeaderGrab = HeadersFixture;

// The snapshot part "headers": 214 by 360 points, twice that in device pixels, with every row
// edge where the lane stack puts it.
TEST_F(HeaderGrab, ThePartHasItsSizeAndItsRowsAtTheLaneOffsets) {
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(add());
    session->setSelection(Selection{{ids[1]}, ids[1], {}, {}});
    column = std::make_unique<TrackHeaderColumn>(*session);
    column->resize(214, 360);
    column->show();
    settle();
    const QImage image = column->grab().toImage();
    ASSERT_EQ(image.devicePixelRatio(), 2.0);
    EXPECT_EQ(image.size(), QSize(428, 720));

    const ThemeColors& colors = ThemeColors::current();
    const auto at = [&](double x, int deviceY) { return image.pixelColor(static_cast<int>(x * 2), deviceY).rgb(); };
    const int x = 120; // clear of the name, toggles and meter at every row's top
    // Track 1 from 44 to 122, its hairline in its last point; track 2 (selected) from 122 to 200.
    EXPECT_EQ(at(x, 2 * 44 + 1), colors.surface.rgb());
    EXPECT_EQ(at(x, 2 * 120), colors.surface.rgb());
    EXPECT_NE(at(x, 2 * 121), colors.surface.rgb()) << "the hairline at the row's bottom edge";
    EXPECT_EQ(at(x, 2 * 122), colors.raisedHigh.rgb());
    EXPECT_EQ(at(x, 2 * 198), colors.raisedHigh.rgb());
    EXPECT_NE(at(x, 2 * 199), colors.raisedHigh.rgb());
    EXPECT_EQ(at(x, 2 * 200 + 1), colors.surface.rgb());
    // The colour strip runs 10 points at the leading edge of every header.
    const QColor strip = [&] {
        const RGBColor c = session->trackColor(ids[0]);
        return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
    }();
    EXPECT_EQ(at(4, 2 * 60), strip.rgb());
    EXPECT_NE(at(11, 2 * 60), strip.rgb());
    // The corner's strong hairline in its last point row, the column's on its trailing edge.
    EXPECT_NE(at(x, 2 * 43 + 1), at(x, 2 * 30));
    EXPECT_NE(image.pixelColor(427, 2 * 300).rgb(), colors.surface.rgb());
}

} // namespace
