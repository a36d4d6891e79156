/*
 * Styles push buttons as chips and compares their size, colours, style object and clicks with what
 * the palette and font call for. The chip helper builds a button in the fixture window, and ground
 * grabs that window and reads one pixel of the chip. Expected colours come from the current theme,
 * so they follow a theme switch just as the drawn ones should.
 */
#include <gtest/gtest.h>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/support/Colors.h"
#include "tests/studio/ui/controls/Probes.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <cmath>

namespace {

using namespace quorl::studio;
using namespace quorl::studio::probes;

class ChipButtons : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(showOnSurface(window, {240, 80})); }
    // The theme store outlives a test, so the theme is put back here even when a case that
    // selected another one fails halfway.
    void TearDown() override { ThemeStore::shared().select(ThemeID::ultramarine); }
    const Palette& palette() const { return ThemeStore::shared().palette(); }
    QPushButton* chip(const QString& title, bool prominent) {
        auto* button = new QPushButton(title, &window);
        // The style goes on before the size is taken, because the hint depends on the style's
        // padding and fixed height.
        ChipButtonStyle::apply(button, prominent);
        button->resize(button->sizeHint());
        button->show();
        return button;
    }
    // The ground of the chip in the left padding, where no label is drawn, as the window shows it.
    QColor ground(QPushButton& button, const QString& name) {
        // A chip is 24 high and has 20 of horizontal padding in total, so 4 across and 12 down is
        // on the middle row, left of the label.
        return pixelAt(grabbed(window, name), button.geometry().topLeft() + QPoint(4, 12));
    }
    QWidget window;
};

TEST_F(ChipButtons, TheLabelPlusPaddingIsTheWidthAndTheHeightIsFixed) {
    auto* quantize = chip(QStringLiteral("Quantize"), false);
    auto* longer = chip(QStringLiteral("New MIDI Clip on \u201cBass\u201d"), true);
    const QFontMetrics metrics(quantize->font());
    EXPECT_EQ(quantize->font().weight(), QFont::Medium);
    EXPECT_EQ(quantize->sizeHint().height(), 24);
    EXPECT_EQ(longer->sizeHint().height(), 24);
    // The label is measured with the button's own font and with mnemonics handled, then 20 is
    // added for the padding of both sides.
    EXPECT_EQ(quantize->sizeHint().width(), metrics.size(Qt::TextShowMnemonic, quantize->text()).width() + 20);
    EXPECT_GT(longer->sizeHint().width(), quantize->sizeHint().width());
}

TEST_F(ChipButtons, GroundFollowsProminenceAndDimsOnlyWhilePressed) {
    auto* plain = chip(QStringLiteral("Random"), false);
    auto* strong = chip(QStringLiteral("Hold"), true);
    strong->move(120, 0);
    const QColor surface = paletteColor(palette().surface);
    EXPECT_TRUE(near(ground(*plain, "chip-plain"), paletteColor(palette().raisedHigh), 3));
    EXPECT_TRUE(near(ground(*strong, "chip-prominent"), paletteColor(palette().accent), 3));

    strong->setDown(true);
    plain->setDown(true);
    // A pressed chip keeps its colour at 0.75 opacity, so a quarter of the surface behind it shows
    // through.
    EXPECT_TRUE(near(ground(*strong, "chip-prominent-pressed"), over(paletteColor(palette().accent, 0.75), surface), 3));
    EXPECT_TRUE(near(ground(*plain, "chip-plain-pressed"), over(paletteColor(palette().raisedHigh, 0.75), surface), 3));
}

TEST_F(ChipButtons, ApplyingAgainChangesOnlyTheLookAndAThemeSwitchRestyles) {
    auto* button = chip(QStringLiteral("Replace"), false);
    auto* style = qobject_cast<ChipButtonStyle*>(button->style());
    ASSERT_NE(style, nullptr);
    // A second call must return the style already installed and only change its prominence; a new
    // object would leave the pointer held here stale.
    EXPECT_EQ(ChipButtonStyle::apply(button, true), style);
    EXPECT_TRUE(style->prominent());
    EXPECT_TRUE(near(ground(*button, "chip-toggled"), paletteColor(palette().accent), 3));

    ThemeStore::shared().select(ThemeID::daylight);
    button->update();
    EXPECT_TRUE(near(ground(*button, "chip-daylight"), paletteColor(palette().accent), 3));

    // The style is the button's own: it goes with the button.
    QPointer<ChipButtonStyle> watched(style);
    // The window is still alive here, so it is the button's deletion alone that must take the
    // style with it.
    delete button;
    EXPECT_TRUE(watched.isNull());
}

TEST_F(ChipButtons, AClickStillReachesTheButton) {
    auto* button = chip(QStringLiteral("Automatic"), false);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

} // namespace
