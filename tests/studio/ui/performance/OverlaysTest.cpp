#include "tests/studio/ui/performance/PerformanceFixture.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/performance/MusicalTypingHUD.h"
#include "studio/ui/performance/PerformanceLaunch.h"
#include "studio/ui/performance/PerformanceOverlays.h"
#include "studio/ui/performance/TrackpadPadCapture.h"
#include "studio/ui/performance/TrackpadPadsHUD.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/shell/StudioWindow.h"

#include <QHelpEvent>
#include <QImage>
#include <QPaintEvent>
#include <QTest>
#include <QToolTip>

#include <functional>
#include <map>

using namespace quorl::studio;

namespace {

// Counts the paints each watched view receives.
class PaintCounter final : public QObject {
public:
    std::map<QObject*, int> paints;
    void watch(QWidget* view) {
        paints[view] = 0;
        view->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[watched];
        return false;
    }
};

// The overlays on virtual time with motion on unless a test reduces it.
class Overlays : public PerformanceFixture {
protected:
    void SetUp() override {
        PerformanceFixture::SetUp();
        savedMotion = CardMotion::reducedMotion();
        CardMotion::reducedMotion() = [this] { return reduced; };
    }
    void TearDown() override {
        CardMotion::reducedMotion() = savedMotion;
        ThemeStore::shared().select(ThemeID::ultramarine);
        PerformanceFixture::TearDown();
    }
    TrackpadPads& pads() { return TrackpadPads::of(*session); }
    // Moves virtual time on by whole frames of 60 Hz, then paints what is pending.
    void frames(int count) {
        for (int i = 0; i < count; ++i) timers.advance(std::chrono::nanoseconds(1'000'000'000 / 60));
        paint();
    }
    void settle() { frames(30); }
    void paint() {
        QCoreApplication::sendPostedEvents();
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(studio.get(), &request);
    }
    // Both overlays placed in the window the way the studio window places them.
    void installOverlays() {
        PerformanceOverlays::install(*studio, *session, [this] { lift = PerformanceOverlays::place(*studio, 42); });
        typing = studio->findChild<MusicalTypingHUD*>();
        padsCard = studio->findChild<TrackpadPadsHUD*>();
    }

    bool reduced = false;
    std::function<bool()> savedMotion;
    int lift = 0;
    MusicalTypingHUD* typing = nullptr;
    TrackpadPadsHUD* padsCard = nullptr;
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
    EXPECT_EQ(hud.targetText().toStdString(), session->transport().liveTarget()->name);
    session->setSelection({});
    EXPECT_FALSE(hud.hasTarget());
    EXPECT_EQ(hud.targetText(), "Select an instrument track");
    session->keyboard().setPreviewActive(false);
    settle();
    EXPECT_TRUE(hud.isHidden());
}

// The pads overlay: two rows with the upper row on top, 230 points of grid for 4 pads and 330
// for 6; the struck pad lit in the accent; the hint follows the strike and velocity settings.
TEST_F(Overlays, ThePadsOverlayDrawsTheGridAsTheTrackpadLies) {
    TrackpadPadsHUD hud(*session, studio.get());
    EXPECT_TRUE(hud.isHidden());
    PerformanceLaunch::showPads(*session);
    EXPECT_FALSE(hud.isHidden());
    settle();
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
    settle();
    EXPECT_TRUE(hud.isHidden());
}

// The light theme outlines the cards and key caps at 0.16 of the hairline base, the dark ones at 0.13.
TEST_F(Overlays, TheLightThemeOutlinesMoreStrongly) {
    MusicalTypingHUD hud(*session, studio.get());
    EXPECT_NEAR(themeColorsFor(hud).hairlineStrong.alphaF(), 0.13, 0.005);
    ThemeStore::shared().select(ThemeID::daylight);
    EXPECT_NEAR(themeColorsFor(hud).hairlineStrong.alphaF(), 0.16, 0.005);
}

// A card comes in from the window's bottom edge while it fades in, over 0.14 s on the ease-out
// curve, and what stands above it rises with the part of its slot it is shown by; it leaves the
// same way and only then hides. Expected values are the curve (0, 0, 0.58, 1) evaluated apart:
// 4 frames of 0.14 s give 0.6587, 8 frames 0.9959.
TEST_F(Overlays, CardsMoveInFromTheBottomEdgeAndFadeOnTheEaseOutCurve) {
    installOverlays();
    session->keyboard().setPreviewActive(true);
    ASSERT_FALSE(typing->isHidden());
    const int card = typing->height() - MusicalTypingHUD::shadowTop - MusicalTypingHUD::shadowBottom;
    const int rest = 600 - 42 - card - MusicalTypingHUD::shadowTop;
    const int travel = 600 - rest;
    struct Step {
        int frames;
        double shown;
        bool keyMapOpaque;
    };
    for (const Step& step : {Step{0, 0, false}, Step{4, 0.6587, false}, Step{4, 0.9959, false}, Step{1, 1, true}}) {
        frames(step.frames);
        SCOPED_TRACE(step.shown);
        EXPECT_NEAR(typing->motion().shown(), step.shown, 0.005);
        EXPECT_NEAR(typing->y(), rest + travel * (1 - step.shown), 1.5);
        EXPECT_NEAR(lift, (card + 8) * step.shown, 1.5);
        EXPECT_EQ(typing->keyMap()->testAttribute(Qt::WA_OpaquePaintEvent), step.keyMapOpaque);
        EXPECT_DOUBLE_EQ(typing->keyMap()->opacity(), typing->motion().shown());
    }
    EXPECT_FALSE(typing->motion().moving());
    // At rest the key map is drawn at full strength over the card.
    const QPoint keyA = typing->keyMap()->geometry().topLeft() + QPoint(4, 32);
    EXPECT_TRUE(near(pixel(*typing, keyA), themeColorsFor(*typing).whiteKey)) << pixel(*typing, keyA).name().toStdString();

    session->keyboard().setPreviewActive(false);
    frames(4);
    EXPECT_FALSE(typing->isHidden());
    EXPECT_NEAR(typing->motion().shown(), 1 - 0.6587, 0.005);
    EXPECT_NEAR(typing->y(), rest + travel * 0.6587, 1.5);
    // Turning back halfway heads in again from where the card is.
    session->keyboard().setPreviewActive(true);
    frames(1);
    EXPECT_GT(typing->motion().shown(), 1 - 0.6587);
    session->keyboard().setPreviewActive(false);
    frames(9);
    EXPECT_TRUE(typing->isHidden());
    EXPECT_EQ(lift, 0);
}

// The pads card below the typing card: while it comes in, the typing card above rises with it.
TEST_F(Overlays, TheTypingCardRisesWithThePadsCardComingInBelowIt) {
    installOverlays();
    session->keyboard().setPreviewActive(true);
    settle();
    const int restAlone = typing->y();
    pads().setActive(true, false);
    frames(4);
    const int below = padsCard->height() - TrackpadPadsHUD::shadowTop - TrackpadPadsHUD::shadowBottom;
    EXPECT_NEAR(typing->y(), restAlone - (below + 8) * 0.6587, 1.5);
    settle();
    EXPECT_EQ(typing->y(), restAlone - (below + 8));
}

// When the desktop asks for still pictures, the cards show and hide at once and nothing runs.
TEST_F(Overlays, ReducedMotionShowsAndHidesTheCardsAtOnce) {
    reduced = true;
    installOverlays();
    session->keyboard().setPreviewActive(true);
    pads().setActive(true, false);
    for (QWidget* card : {static_cast<QWidget*>(typing), static_cast<QWidget*>(padsCard)}) {
        EXPECT_FALSE(card->isHidden());
    }
    EXPECT_EQ(typing->motion().shown(), 1);
    EXPECT_EQ(padsCard->motion().shown(), 1);
    EXPECT_FALSE(typing->motion().moving());
    EXPECT_TRUE(typing->keyMap()->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_TRUE(padsCard->grid()->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(padsCard->geometry().bottom() + 1 - TrackpadPadsHUD::shadowBottom, 600 - 42);
    session->keyboard().setPreviewActive(false);
    pads().setActive(false, false);
    EXPECT_TRUE(typing->isHidden());
    EXPECT_TRUE(padsCard->isHidden());
    EXPECT_EQ(lift, 0);
}

// A pad lights over 0.02 s and goes dark over 0.18 s on the ease-out curve (one frame of 0.02 s
// gives 0.9555; 5 and 10 frames of 0.18 s leave 0.3560 and 0.0096). In the studio window with
// the capture laid over it, only the pad's cell paints (and the capture above it, which draws
// nothing): neither the card nor any view behind it, and once the light rests nothing paints.
TEST_F(Overlays, APadsLightFadesAndRepaintsOnlyItsCell) {
    studio = std::make_unique<StudioWindow>(*session);
    studio->resize(1440, 900);
    WindowRegistry::add(studio.get());
    studio->show();
    QCoreApplication::processEvents();
    padsCard = studio->findChild<TrackpadPadsHUD*>();
    TrackpadPadCapture capture(*session);
    pads().setActive(true, true);
    ASSERT_NE(capture.panel(), nullptr);
    // The typing card above, whose shadow room reaches over the pads card's upper row.
    session->keyboard().setPreviewActive(true);
    settle();
    PaintCounter counter;
    counter.watch(studio.get());
    for (QWidget* view : studio->findChildren<QWidget*>())
        if (view != capture.panel() && view != capture.panel()->content()) counter.watch(view);
    const auto othersPainted = [&] {
        int others = 0;
        for (const auto& [view, paints] : counter.paints)
            if (view != padsCard->grid()) others += paints;
        return others;
    };
    pads().light(2);
    struct Step {
        int frames;
        double light;
    };
    for (const Step& step : {Step{0, 0}, Step{1, 0.9555}, Step{1, 1}}) {
        frames(step.frames);
        EXPECT_NEAR(padsCard->light(2), step.light, 0.005) << step.frames;
    }
    EXPECT_GT(counter.paints[padsCard->grid()], 0);
    EXPECT_EQ(othersPainted(), 0);

    pads().unlight(2);
    frames(5);
    EXPECT_NEAR(padsCard->light(2), 0.3560, 0.005);
    // Mid-fade the cell is the well moved that far towards the accent.
    const ThemeColors& colors = themeColorsFor(*padsCard);
    const QPointF inCell = padsCard->cellRect(2).topLeft() + QPointF(6, 4);
    EXPECT_TRUE(near(pixel(*padsCard, inCell), canvasdrawing::blended(colors.well, padsCard->light(2), colors.accent)))
        << pixel(*padsCard, inCell).name().toStdString();
    frames(5);
    EXPECT_NEAR(padsCard->light(2), 0.0096, 0.005);
    frames(1);
    EXPECT_EQ(padsCard->light(2), 0);
    EXPECT_EQ(padsCard->light(0), 0);

    for (auto& [view, paints] : counter.paints) paints = 0;
    frames(120);
    for (const auto& [view, paints] : counter.paints) EXPECT_EQ(paints, 0) << view->objectName().toStdString();
}

// Over the typing card the info strip and the help tag say how to give the keys back, yet a
// click there still reaches the view beneath, and moving off the card takes the explanation away.
TEST_F(Overlays, TheTypingCardExplainsItselfWithoutTakingClicks) {
    InfoStrip::setEnvironment({&timers, [] { return QPoint(1, 1); }, [] { return true; },
                               [](QPoint) { return true; }, preferences.get()});
    struct Restore {
        ~Restore() {
            QToolTip::hideText();
            InfoStrip::clear();
            InfoStrip::setEnvironment({});
        }
    } restore;
    auto* beneath = new ClickCatcher(studio.get());
    beneath->setGeometry(0, 300, 900, 300);
    beneath->show();
    installOverlays();
    session->keyboard().setPreviewActive(true);
    settle();
    QWindow* window = studio->windowHandle();
    const QPoint over = typing->mapTo(studio.get(), typing->card().center().toPoint());
    QTest::mouseMove(window, QPoint(450, 100));
    EXPECT_FALSE(typing->hovered());
    QTest::mouseMove(window, over);
    EXPECT_TRUE(typing->hovered());
    ASSERT_TRUE(InfoStrip::shared().shown().has_value());
    EXPECT_EQ(InfoStrip::shared().shown()->text, "Caps Lock off to return the keys to shortcuts");
    EXPECT_EQ(InfoStrip::shared().shown()->title, "");

    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, over);
    EXPECT_EQ(beneath->clicks, 1);

    QHelpEvent help(QEvent::ToolTip, beneath->mapFrom(studio.get(), over), studio->mapToGlobal(over));
    QCoreApplication::sendEvent(beneath, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), MusicalTypingHUD::explanation());

    QTest::mouseMove(window, QPoint(450, 100));
    EXPECT_FALSE(typing->hovered());
    EXPECT_TRUE(InfoStrip::shared().stack().empty());
}

} // namespace
