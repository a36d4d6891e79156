#include <gtest/gtest.h>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/gain/Fader.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/number/DragNumberField.h"
#include "studio/ui/controls/pan/PanKnob.h"
#include "studio/ui/controls/support/Colors.h"

#include <QDir>
#include <QImage>
#include <QPixmap>

#include <cmath>
#include <string>

namespace {

using namespace quorl::studio;

// The grabs are kept as PNG files beside the test program (the folder is given at build time),
// one name per scale, so a look at them shows what the probes checked.
QImage grabOf(QWidget& widget, const QString& name) {
    const QPixmap pixmap = widget.grab();
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const QString folder = QStringLiteral(QUORL_CONTROLS_ARTIFACTS);
    QDir().mkpath(folder);
    image.save(folder + QStringLiteral("/%1@%2x.png").arg(name).arg(pixmap.devicePixelRatio()));
    return image;
}

// The colour at a point given in the design's points.
QColor at(const QImage& image, double x, double y) {
    const double dpr = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(std::floor(x * dpr)), static_cast<int>(std::floor(y * dpr)));
}

bool alike(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether `c` lies nearer to `a` than to `b`: for edges a fraction of a pixel wide, which
// antialiasing blends with what lies under them.
bool nearer(QColor c, QColor a, QColor b) {
    const auto distance = [](QColor x, QColor y) {
        return std::abs(x.red() - y.red()) + std::abs(x.green() - y.green()) + std::abs(x.blue() - y.blue());
    };
    return distance(c, a) < distance(c, b);
}

std::string hexOf(QColor c) { return c.name(QColor::HexArgb).toStdString(); }

const Palette& palette() { return ThemeStore::shared().palette(); }

TEST(ControlPixels, FaderTrackUnityMarkAndCapSitWhereTheLayoutSays) {
    // 150 points high: travel 128, track from 11 to 139, unity mark at 0.2 × 128 + 11 = 36.6.
    const QColor tint(230, 40, 40);
    for (const double db : {0.0, -12.0}) {
        Fader fader(db, tint, nullptr, nullptr);
        fader.resize(40, 150);
        const QImage image = grabOf(fader, QStringLiteral("fader%1dB").arg(db));
        const double cx = 20;
        const double capTop = 128 * (1 - FaderLaw::position(db)); // 25.6 at 0 dB, 55.8 at −12 dB
        EXPECT_NEAR(fader.capTop(), capTop, 1e-9);

        // The track's fill below the cap, clear of its outline.
        EXPECT_TRUE(alike(at(image, cx, 120), paletteColor(palette().well))) << hexOf(at(image, cx, 120));
        // Inside the cap: the tint line across its middle, the gradient above it.
        // The line is 1.5 points high: at scale 1 no pixel row lies wholly inside it.
        const QColor line = at(image, cx - 9, capTop + 11);
        EXPECT_TRUE(nearer(line, tint, paletteColor(palette().raised))) << db << " " << hexOf(line);
        const QColor body = at(image, cx - 9, capTop + 4);
        EXPECT_FALSE(alike(body, tint)) << hexOf(body);
        EXPECT_TRUE(alike(body, paletteColor(palette().raisedHigh), 12)) << hexOf(body);
        // The unity mark shows beside the track at −12 dB, and is under the cap at 0 dB.
        const QColor mark = at(image, cx + 5, 37);
        if (db < 0)
            EXPECT_TRUE(alike(mark, paletteColor(palette().dim))) << hexOf(mark);
        else
            EXPECT_FALSE(alike(mark, paletteColor(palette().dim))) << hexOf(mark);
        // The cap ends 22 points below its top edge: the track shows under it.
        EXPECT_FALSE(alike(at(image, cx - 9, capTop + 26), tint));
    }
}

// The cached track and cap images are keyed by the colours they hold, so another theme draws
// afresh instead of reusing the old theme's images.
TEST(ControlPixels, AThemeChangeRestylesAtTheNextPaint) {
    auto& store = ThemeStore::shared();
    const auto before = store.theme();
    const auto callback = std::move(store.onChange);
    store.onChange = nullptr;
    Fader fader(-12, QColor(230, 40, 40), nullptr, nullptr);
    fader.resize(40, 150);
    for (const auto theme : {ThemeID::ultramarine, ThemeID::daylight, ThemeID::ultramarine}) {
        store.select(theme);
        const QImage image = grabOf(fader, QStringLiteral("fader-theme-%1").arg(static_cast<int>(theme)));
        EXPECT_TRUE(alike(at(image, 20, 120), paletteColor(store.palette().well))) << hexOf(at(image, 20, 120));
        const QColor body = at(image, 11, fader.capTop() + 4);
        EXPECT_TRUE(alike(body, paletteColor(store.palette().raisedHigh), 12)) << hexOf(body);
    }
    store.select(before);
    store.onChange = callback;
}

TEST(ControlPixels, PanKnobArcAndPointerFollowTheValue) {
    PanKnob centre(0, nullptr, nullptr);
    const QImage c = grabOf(centre, "pan-centre");
    // The pointer stands straight up (2 to 9 points above the centre) and no arc is drawn.
    EXPECT_TRUE(alike(at(c, 15, 9.5), paletteColor(palette().silver), 20)) << hexOf(at(c, 15, 9.5));
    EXPECT_FALSE(alike(at(c, 15, 1.6), paletteColor(palette().accent), 30));

    PanKnob right(1, nullptr, nullptr);
    const QImage r = grabOf(right, "pan-right");
    // The arc passes the top and 3 o'clock on its way round to 4:30.
    EXPECT_TRUE(alike(at(r, 15, 1.6), paletteColor(palette().accent), 40)) << hexOf(at(r, 15, 1.6));
    EXPECT_TRUE(alike(at(r, 28.4, 15), paletteColor(palette().accent), 40)) << hexOf(at(r, 28.4, 15));
    EXPECT_FALSE(alike(at(r, 1.6, 15), paletteColor(palette().accent), 40)) << "nothing on the left";
    // The pointer at 135°: 5.5 points from the centre towards the lower right.
    const double d = 5.5 / std::sqrt(2.0);
    EXPECT_TRUE(alike(at(r, 15 + d, 15 + d), paletteColor(palette().silver), 30)) << hexOf(at(r, 15 + d, 15 + d));
}

TEST(ControlPixels, KnobAndNumberFieldDrawTheirPaletteColours) {
    const QColor tint(40, 200, 230);
    Knob knob("Drive", 1, {0, 1}, 0, Knob::Taper::linear, false, tint, 34,
              [](double) { return std::string("100 %"); }, nullptr, nullptr);
    const QImage k = grabOf(knob, "knob-full");
    const double left = (knob.width() - 34) / 2.0;
    // At full travel the arc covers the top of the dial in the tint; the bottom gap stays empty.
    EXPECT_TRUE(alike(at(k, left + 17, 1.5), tint, 40)) << hexOf(at(k, left + 17, 1.5));
    EXPECT_FALSE(alike(at(k, left + 17, 32.5), tint, 40));

    DragNumberField field(120, {20, 300}, 1, [](double v) { return std::to_string(static_cast<int>(v)); }, 48,
                          nullptr, nullptr);
    const QImage f = grabOf(field, "number-field");
    EXPECT_TRUE(alike(at(f, 3, 11), paletteColor(palette().well))) << hexOf(at(f, 3, 11));
}

} // namespace
