/*
 * Checks the shared pieces under the controls: the info strip with its hover hooks, theme
 * hairlines, control fonts, the accessibility factory and banded painting. The strip keeps a stack
 * of entries that widgets push on Enter and take back on Leave, Hide or destruction, and shows the
 * top one. Strip, theme store and accessibility registry outlive a single test, so the strip and
 * theme tests put their state back.
 */
#include <gtest/gtest.h>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Accessibility.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>

#include <memory>

namespace {

using namespace quorl::studio;

// Every test leaves the shared strip as it found it: empty and hidden.
class InfoStripTest : public ::testing::Test {
protected:
    // Each leave takes one entry off, so the loop ends even when a failed assertion left several
    // behind.
    void TearDown() override {
        while (!InfoStrip::shared().stack().empty()) InfoStrip::leave(InfoStrip::shared().stack().back());
    }
    // sendEvent runs filters and handlers before it returns, so the stack can be checked on the
    // next line; the event stays owned here.
    static void send(QWidget& view, QEvent::Type type) {
        QEvent event(type);
        QApplication::sendEvent(&view, &event);
    }
};

TEST_F(InfoStripTest, EnterPushesOnTopAndLeaveShowsTheNextOrHidesLater) {
    const InfoStrip::Entry a{"Gain", "drag"}, b{"", "Pan C"};
    auto& strip = InfoStrip::shared();
    InfoStrip::enter({});
    EXPECT_TRUE(strip.stack().empty()) << "an empty entry is ignored";

    InfoStrip::enter(a);
    InfoStrip::enter(b);
    InfoStrip::enter(a); // moves to the top, not a second copy
    ASSERT_EQ(strip.stack().size(), 2u);
    EXPECT_EQ(strip.shown(), a);

    InfoStrip::leave(InfoStrip::Entry{"Other", ""});
    EXPECT_EQ(strip.stack().size(), 2u) << "an entry not on the stack is ignored";

    // Entering a again left the order b, a, so taking a off uncovers b.
    InfoStrip::leave(a);
    EXPECT_EQ(strip.shown(), b);
    InfoStrip::leave(b);
    EXPECT_TRUE(strip.hidePending());
    EXPECT_EQ(strip.shown(), b) << "the strip hides after a delay, not at once";
    InfoStrip::enter(a);
    EXPECT_FALSE(strip.hidePending()) << "a new entry cancels the pending hide";
    EXPECT_EQ(strip.shown(), a);
}

TEST_F(InfoStripTest, TooltipTextJoinsTitleAndText) {
    EXPECT_EQ(tooltipText({"", "Pan C"}), "Pan C");
    EXPECT_EQ(tooltipText({"Volume", ""}), "Volume");
    EXPECT_EQ(tooltipText({"Volume", "drag"}), "Volume: drag");
    EXPECT_EQ(explained("Snap (Q)"), (InfoStrip::Entry{"", "Snap (Q)"}));
}

TEST_F(InfoStripTest, ExplainedViewEntersOnHoverAndLeavesOnLeaveHideAndDestruction) {
    auto& strip = InfoStrip::shared();
    auto view = std::make_unique<QWidget>();
    auto* explainedView = Explained::attach(view.get(), {"Cut", "Splits the clip"});
    EXPECT_EQ(view->toolTip(), "Cut: Splits the clip");

    send(*view, QEvent::Enter);
    EXPECT_EQ(strip.stack().size(), 1u);
    send(*view, QEvent::Leave);
    EXPECT_TRUE(strip.stack().empty());

    send(*view, QEvent::Enter);
    // The new entry must replace the old one on the stack: if it were only added, the Hide below
    // would leave the old one behind.
    explainedView->setEntry({"", "Pan L30"});
    EXPECT_EQ(strip.shown(), (InfoStrip::Entry{"", "Pan L30"})) << "the text follows while hovered";
    EXPECT_EQ(view->toolTip(), "Pan L30");
    send(*view, QEvent::Hide);
    EXPECT_TRUE(strip.stack().empty());

    send(*view, QEvent::Enter);
    // No Leave or Hide is sent by hand here, so destruction itself has to clear the entry.
    view.reset();
    EXPECT_TRUE(strip.stack().empty()) << "a view that goes takes its entry with it";

    QWidget quiet;
    // This variant feeds the strip only and sets no tooltip.
    reportsToInfoStrip(&quiet, {"Knob", ""});
    EXPECT_TRUE(quiet.toolTip().isEmpty());
    send(quiet, QEvent::Enter);
    EXPECT_EQ(strip.shown(), (InfoStrip::Entry{"Knob", ""}));
}

TEST(Theme, HairlinesAreTheBaseColourAtTheThemesOpacity) {
    auto& store = ThemeStore::shared();
    const auto before = store.theme();
    // The callback is taken out so that switching themes here does not run it. A moved-from object
    // need not be empty, hence the explicit null.
    const auto callback = std::move(store.onChange);
    store.onChange = nullptr;
    struct Case {
        ThemeID theme;
        double strong, weak;
    };
    for (const auto& c : {Case{ThemeID::ultramarine, 0.13, 0.07}, Case{ThemeID::daylight, 0.16, 0.09}}) {
        store.select(c.theme);
        const auto base = paletteColor(store.palette().hairlineBase);
        const RGBColor strong = Theme::hairlineStrong(), weak = Theme::hairline();
        // rgb() ignores alpha, so this compares the colour alone; the opacities are checked as
        // doubles below.
        EXPECT_EQ(toQColor(strong).rgb(), base.rgb());
        EXPECT_DOUBLE_EQ(strong.alpha, c.strong);
        EXPECT_DOUBLE_EQ(weak.alpha, c.weak);
    }
    // The theme goes back before the callback does, so this last switch stays silent too.
    store.select(before);
    store.onChange = callback;
}

TEST(Fonts, WholeSizesInPixelsFractionalOnesKeepTheirFraction) {
    const QFont whole = controlFont(13, QFont::Medium);
    EXPECT_EQ(whole.pixelSize(), 13);
    EXPECT_EQ(whole.weight(), QFont::Medium);

    // QFont takes pixel sizes only as integers, and pixelSize() answers -1 once a size is set in
    // points.
    const QFont fractional = controlFont(9.5, QFont::DemiBold);
    EXPECT_EQ(fractional.pixelSize(), -1) << "a fractional size is set in points";
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    // A point is 1/72 inch: at 96 dpi, 9.5 pixels are 7.125 points, and 7.125 * 96 / 72 is 9.5
    // again.
    EXPECT_NEAR(fractional.pointSizeF() * dpi / 72.0, 9.5, 1e-6);

    const QFont digits = controlFont(13, QFont::Medium, true);
    // QFontInfo describes the font actually matched, which may not be fixed pitch on a machine
    // without such a font; the system's fixed family is accepted then.
    EXPECT_TRUE(QFontInfo(digits).fixedPitch() || digits.family() == QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_EQ(digits.pixelSize(), 13);
}

// Q_OBJECT gives the class its own name in the meta-object; without it the kind would report
// itself as QWidget and its maker would not be found.
class ProbeKind : public QWidget {
    Q_OBJECT
};

// It has its own meta-object name, for which no maker is registered, so the lookup has to climb to
// ProbeKind.
class ProbeChild final : public ProbeKind {
    Q_OBJECT
};

TEST(Accessibility, RegisteredKindsGetTheirInterfaceThroughTheOneFactory) {
    registerAccessible("ProbeKind", [](QObject* object) -> QAccessibleInterface* {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Dial, "first");
    });
    ProbeKind probe;
    // Qt caches the interface per object and owns it, so it is not deleted here. A new object is
    // needed below to see the second maker at work.
    auto* probed = QAccessible::queryAccessibleInterface(&probe);
    ASSERT_NE(probed, nullptr);
    EXPECT_EQ(probed->role(), QAccessible::Dial);

    // A kind registered again takes the newer maker; a subclass finds its base's maker.
    registerAccessible("ProbeKind", [](QObject* object) -> QAccessibleInterface* {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Slider, "second");
    });
    ProbeChild child;
    auto* childInterface = QAccessible::queryAccessibleInterface(&child);
    ASSERT_NE(childInterface, nullptr);
    EXPECT_EQ(childInterface->role(), QAccessible::Slider);

    QWidget plain;
    auto* plainInterface = QAccessible::queryAccessibleInterface(&plain);
    ASSERT_NE(plainInterface, nullptr);
    EXPECT_NE(plainInterface->role(), QAccessible::Slider) << "other kinds are left to Qt";
}


// Drawing in bands of device rows leaves every pixel as one plain drawing gives it: a
// translucent antialiased capsule, filled and outlined, at several scales and places.
TEST(BandedPaint, ACapsuleDrawnInBandsIsTheCapsuleDrawnOnce) {
    struct Case {
        double scale;
        QRectF area;
        int bandRows;
    };
    // The areas cover 38 rows in bands of 16, which leaves a short last band, a top edge at device
    // row 14.5, a fractional scale, and 12 rows that do not fill one band.
    for (const Case& c : {Case{1.0, {3, 4, 110, 38}, 16}, Case{2.0, {3, 4, 110, 38}, 16}, Case{2.0, {0.5, 7.25, 60, 90}, 7},
                          Case{1.5, {2, 3, 40, 80}, 10}, Case{2.0, {1, 1, 30, 6}, 16}}) {
        // The number names the failing case: scale 2 with height 38 gives 2038.
        SCOPED_TRACE(c.scale * 1000 + c.area.height());
        QPainterPath shape;
        // The outline is one point wide and centred on the path, so the half-point inset keeps it
        // inside the area handed to paintBanded.
        shape.addRoundedRect(c.area.adjusted(0.5, 0.5, -0.5, -0.5), 7.0, 7.0);
        const auto draw = [&](QPainter& painter) {
            // Both colours are translucent, so a row painted by two bands would blend twice and
            // differ from the plain image, as would a row left out.
            painter.fillPath(shape, QColor(230, 230, 240, 240));
            painter.strokePath(shape, QPen(QColor(255, 255, 255, 60), 1.0));
        };
        // Four spare points to the right and below let the comparison catch paint that strays past
        // the area.
        const QSize pixels = (QSizeF(c.area.right() + 4, c.area.bottom() + 4) * c.scale).toSize();
        QImage plain(pixels, QImage::Format_ARGB32_Premultiplied), banded(pixels, QImage::Format_ARGB32_Premultiplied);
        for (QImage* image : {&plain, &banded}) {
            // The ratio is set before a painter opens, so both drawings work in points.
            image->setDevicePixelRatio(c.scale);
            image->fill(QColor(20, 60, 120));
        }
        {
            QPainter painter(&plain);
            painter.setRenderHint(QPainter::Antialiasing);
            draw(painter);
        }
        {
            QPainter painter(&banded);
            painter.setRenderHint(QPainter::Antialiasing);
            // The callback draws the whole shape; keeping each run to its band is paintBanded's
            // part.
            paintBanded(painter, c.area, c.bandRows, [&] { draw(painter); });
        }
        // The comparison is exact, with no tolerance for edge pixels.
        EXPECT_EQ(plain, banded);
    }
}

} // namespace

#include "GroundworkTest.moc"
