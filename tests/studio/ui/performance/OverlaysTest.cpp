#include "tests/studio/ui/performance/PerformanceFixture.h"

#include "studio/model/ThemeStore.h"
#include "studio/ui/performance/MusicalTypingHUD.h"
#include "studio/ui/performance/PerformanceLaunch.h"
#include "studio/ui/performance/TrackpadPadsHUD.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QImage>

using namespace quorl::studio;

namespace {

class Overlays : public PerformanceFixture {
protected:
    void TearDown() override {
        ThemeStore::shared().select(ThemeID::ultramarine);
        PerformanceFixture::TearDown();
    }
    TrackpadPads& pads() { return TrackpadPads::of(*session); }
    static QColor pixel(QWidget& view, QPointF at) {
        const QImage image = view.grab().toImage();
        const double ratio = image.devicePixelRatio();
        return image.pixelColor(int(at.x() * ratio), int(at.y() * ratio));
    }
    static bool near(const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3;
    }
};

// The key map: eleven white keys of 22 points, the black keys hung from the top, centred on the
// left edge of the next white key; the sounding pitches lit in the accent.
TEST_F(Overlays, TheKeyMapHasItsDesignedGeometryAndLightsTheSoundingKeys) {
    KeyMap map(22, 50);
    EXPECT_EQ(map.size(), QSize(252, 50));
    EXPECT_DOUBLE_EQ(map.blackX(1), 15.96);
    EXPECT_DOUBLE_EQ(map.blackX(15), 199.96);
    EXPECT_DOUBLE_EQ(map.keyRect(1, true).width(), 14.08);
    EXPECT_DOUBLE_EQ(map.keyRect(1, true).height(), 29);
    EXPECT_EQ(map.keyRect(12, false), QRectF(161, 0, 22, 50));
    QString letters;
    for (int offset = 0; offset < 18; ++offset) letters += KeyMap::letter(offset);
    EXPECT_EQ(letters, "AWSEDFTGYHUJKOLP;'");

    map.setState(60, {60, 64, 61, 90}); // 90 lies beyond the map and lights nothing
    const ThemeColors& colors = themeColorsFor(map);
    struct Probe {
        QPointF at;
        QColor colour;
    };
    for (const Probe& p : {Probe{{4, 32}, colors.accent}, Probe{{49, 32}, colors.accent}, Probe{{26, 32}, colors.whiteKey},
                           Probe{{23, 8}, colors.accent}, Probe{{46, 8}, colors.blackKey}})
        EXPECT_TRUE(near(pixel(map, p.at), p.colour)) << p.at.x() << ", " << p.at.y() << ": "
                                                       << pixel(map, p.at).name().toStdString();
}

// The typing overlay shows while typing is active; its readouts name the octave by integer
// division and the velocity; without a live target it warns.
TEST_F(Overlays, TheTypingOverlayReadsTheKeyboardAndTheTarget) {
    MusicalTypingHUD hud(*session, studio.get());
    EXPECT_TRUE(hud.isHidden());
    EXPECT_TRUE(hud.testAttribute(Qt::WA_TransparentForMouseEvents));
    PerformanceLaunch::showKeys(*session);
    EXPECT_FALSE(hud.isHidden());
    EXPECT_EQ(hud.keyMap()->sounding(), (std::set<int>{60, 64, 67, 70}));
    EXPECT_EQ(hud.octave().value, "C4");
    EXPECT_EQ(hud.velocity().value, "100");
    EXPECT_DOUBLE_EQ(hud.card().height(), 70);
    for (auto [octaves, name] : {std::pair{-5, "C-1"}, std::pair{9, "C8"}}) {
        session->keyboard().shiftOctave(octaves);
        EXPECT_EQ(hud.octave().value, name);
        EXPECT_EQ(hud.keyMap()->base(), session->keyboard().baseNote);
    }
    EXPECT_TRUE(hud.hasTarget());
    EXPECT_EQ(hud.targetText().toStdString(), session->liveTarget()->name);
    session->setSelection({});
    EXPECT_FALSE(hud.hasTarget());
    EXPECT_EQ(hud.targetText(), "Select an instrument track");
    session->keyboard().setPreviewActive(false);
    EXPECT_TRUE(hud.isHidden());
}

// The pads overlay: two rows with the upper row on top, 230 points of grid for 4 pads and 330
// for 6; the struck pad lit in the accent; the hint follows the strike and velocity settings.
TEST_F(Overlays, ThePadsOverlayDrawsTheGridAsTheTrackpadLies) {
    TrackpadPadsHUD hud(*session, studio.get());
    EXPECT_TRUE(hud.isHidden());
    PerformanceLaunch::showPads(*session);
    EXPECT_FALSE(hud.isHidden());
    EXPECT_EQ(pads().count(), 6);
    EXPECT_EQ(hud.gridWidth(), 330);
    EXPECT_DOUBLE_EQ(hud.cellRect(0).width(), (330 - 8) / 3.0);
    EXPECT_LT(hud.cellRect(3).top(), hud.cellRect(0).top());
    EXPECT_EQ(auditions(), (std::vector<Audition>{{38, 100, true}}));
    const ThemeColors& colors = themeColorsFor(hud);
    EXPECT_TRUE(near(pixel(hud, hud.cellRect(1).topLeft() + QPointF(6, 4)), colors.accent));
    EXPECT_TRUE(near(pixel(hud, hud.cellRect(0).topLeft() + QPointF(6, 4)), colors.well));

    pads().setCount(4);
    EXPECT_EQ(hud.gridWidth(), 230);
    EXPECT_DOUBLE_EQ(hud.cellRect(1).width(), 113);
    EXPECT_EQ(hud.strikeHint(), "Tap: higher on a pad plays harder");
    pads().setVelocity(TrackpadPads::Velocity::fixed);
    EXPECT_EQ(hud.strikeHint(), "Tap: fixed velocity");
    pads().setStrike(TrackpadPads::Strike::press);
    EXPECT_EQ(hud.strikeHint(), "Press: harder, faster presses play louder");
    EXPECT_EQ(TrackpadPadsHUD::escapeHint(), "Esc or Ctrl+Alt+P gives the trackpad back");
    pads().setActive(false, false);
    EXPECT_TRUE(hud.isHidden());
}

// The light theme outlines the cards and key caps at 0.16 of the hairline base, the dark ones at 0.13.
TEST_F(Overlays, TheLightThemeOutlinesMoreStrongly) {
    MusicalTypingHUD hud(*session, studio.get());
    EXPECT_NEAR(themeColorsFor(hud).hairlineStrong.alphaF(), 0.13, 0.005);
    ThemeStore::shared().select(ThemeID::daylight);
    EXPECT_NEAR(themeColorsFor(hud).hairlineStrong.alphaF(), 0.16, 0.005);
}

} // namespace
