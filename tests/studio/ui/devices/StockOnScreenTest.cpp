/*
 * Checks two things that need a real window system: that a switch cell is grabbed at device
 * resolution with its accent fill, and that the header's help button puts up its tooltip. The
 * fixture skips both tests unless an environment variable is set, and the first also skips itself
 * on a display scaled below 2.
 */
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QToolTip>

#include <cstdlib>

#include "DevicesFixture.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockHeader.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/theme/ThemeColors.h"

using namespace quorl::studio;

// On a real X server at scale 2 (registered under Xvfb with QT_SCALE_FACTOR=2).
class StockOnScreen : public DevicesFixture {
protected:
    void SetUp() override {
        if (std::getenv("QUORL_TEST_ON_SCREEN") == nullptr) GTEST_SKIP() << "needs a real display (runs under Xvfb)";
    }
};

TEST_F(StockOnScreen, CellsPaintAtDevicePixelsWhenScaled) {
    const std::vector<StockRow> table{definition("on", 3, StockRow::Scale::steps, 0, 1, 1, "Power")};
    liveModel("fx", table);
    StockControl control(*session, "fx", table);
    auto* editor = new QWidget;
    auto* power = new StockSwitch(control, "on", std::nullopt, editor);
    power->resize(power->sizeHint());
    show(editor, QSize(100, 80));
    const qreal ratio = window->devicePixelRatioF();
    if (ratio < 2) GTEST_SKIP() << "the display runs at scale " << ratio;
    const QImage picture = power->cellControl()->grab().toImage();
    // At scale 2 the cell of 34 by 18 points must give 68 by 36 pixels.
    EXPECT_EQ(picture.size(), QSize(int(34 * ratio), int(18 * ratio))) << "drawn at device pixels, not enlarged";
    // The pill is on: its middle row just right of the left end is solid accent at device resolution.
    const QColor accent = ThemeColors::current().accent;
    const QColor inside = picture.pixelColor(int(4 * ratio), int(9 * ratio));
    // The three channel differences are added up, so 12 is the budget for the whole colour, not
    // per channel.
    EXPECT_LE(std::abs(inside.red() - accent.red()) + std::abs(inside.green() - accent.green()) +
                  std::abs(inside.blue() - accent.blue()),
              12);
}

TEST_F(StockOnScreen, HelpButtonShowsItsTooltip) {
    auto* editor = new QWidget;
    auto* header = new StockHeader(QStringLiteral("Quorl Reverb"), *session, device("stock:effect:reverb"), false,
                                   std::nullopt, {}, editor);
    show(editor, QSize(600, 100));
    header->setGeometry(0, 0, 600, header->heightForWidth(600));
    settle();
    QAbstractButton* help = header->helpButton();
    const QPoint middle = help->rect().center();
    QHelpEvent event(QEvent::ToolTip, middle, help->mapToGlobal(middle));
    // Sent straight to the button, so the test needs no pointer and no hover delay.
    QCoreApplication::sendEvent(help, &event);
    settle();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Every control of Quorl Reverb and what it does, in the manual");
    // QToolTip is shared by the whole application, so it is put away for whatever runs next.
    QToolTip::hideText();
}
