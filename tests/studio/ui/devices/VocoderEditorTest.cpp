/*
 * Checks the vocoder's editor in three ways: the bar geometry as plain arithmetic, the opened
 * editor on a session, and pixels read back from a rendered image. The fixture makes a vocoder
 * device, opens its editor in a window and steps its parameters by key; tests then read captions
 * and hint text. Band levels come from a reader function that a test supplies, and with the shared
 * display ticker in manual mode the test decides when they move. Ticker and theme store are shared
 * beyond one test, so both are put back afterwards.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include "DevicesFixture.h"
#include "studio/ui/devices/StockEditors.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/devices/vocoder/VocoderEditor.h"
#include "studio/ui/theme/ThemeColors.h"

using namespace quorl::studio;

// Insets of 14 leave 372 by 100 for the bars, so level 1 is 100 high, level 0.5 is 50, and level 0
// falls back to a stub of 2 standing on the bottom edge. Opacity falls more slowly than the level:
// 0.5 gives 0.675, which together with 1 at full level fits 0.35 + 0.65 x level.
TEST(VocoderBandsGeometry, GapsHeightsAndOpacities) {
    std::array<float, VocoderBandsView::capacity> shown{};
    shown[0] = 1, shown[1] = 0.5f;
    const QRectF bounds(0, 0, 400, 128);
    const QRectF inner = bounds.adjusted(14, 14, -14, -14);
    const auto bars = VocoderBandsView::bars(shown, 24, bounds);
    ASSERT_EQ(bars.size(), 24u);
    EXPECT_NEAR(bars[1].track.left() - bars[0].track.right(), 5, 1e-9);
    EXPECT_DOUBLE_EQ(bars[0].level.height(), inner.height());
    EXPECT_DOUBLE_EQ(bars[0].opacity, 1);
    EXPECT_DOUBLE_EQ(bars[1].level.height(), inner.height() / 2);
    EXPECT_DOUBLE_EQ(bars[1].opacity, 0.675);
    EXPECT_DOUBLE_EQ(bars[2].level.height(), 2) << "a silent band keeps its stub";
    EXPECT_DOUBLE_EQ(bars[2].level.bottom(), inner.bottom());
    const auto forty = VocoderBandsView::bars(shown, 40, bounds);
    EXPECT_NEAR(forty[1].track.left() - forty[0].track.right(), 3, 1e-9);
    EXPECT_NEAR(forty.back().track.right(), inner.right(), 1e-9);
}

class VocoderEditors : public DevicesFixture {
protected:
    // Undoing manual mode in the destructor also covers a test that stops early at an ASSERT.
    ~VocoderEditors() override { DisplayTicker::shared().setManual(false); }
    // Looks the parameter up by key in the engine's list for this device. ASSERT cannot be used in
    // a function that returns a value, so an unknown key records a failure and the caller gets 0.
    std::uint32_t id(const std::string& key) {
        for (const auto& definition : session->engine().stockParameters(vocoder))
            if (definition.key == key) return definition.id;
        ADD_FAILURE() << key;
        return 0;
    }
    VocoderEditor* open() {
        liveModel(vocoder);
        return show(static_cast<VocoderEditor*>(StockEditors::makeEditor("stock:effect:vocoder", vocoder, *session)),
                    QSize(1380, 470));
    }
    // stepIndex is a choice's position. For "modulator" 0 is this track and 1 the sidechain; for
    // "carrier" 0 is this track, 1 the sidechain and 2 the built-in synth, as the hint texts in
    // the tests show.
    void setPlain(const std::string& key, double stepIndex) {
        live(vocoder, id(key)).setValue(stepIndex);
        settle();
        settle();
    }
    const Processor& processor() {
        for (const Processor& p : session->state().processors.notes())
            if (p.id == vocoder) return p;
        throw std::runtime_error("no vocoder");
    }
    // Initialised while the fixture is constructed, after the DevicesFixture constructor but
    // before SetUp, so device() can rely on no more than that constructor has set up.
    std::string vocoder = device("stock:effect:vocoder");
};

TEST_F(VocoderEditors, AtItsDefaultsTheSynthPlaysTheCarrier) {
    VocoderEditor* editor = open();
    EXPECT_EQ(editor->bands()->caption(), "24 BANDS");
    int sections = 0;
    for (StockSection* section : editor->findChildren<StockSection*>()) sections += section->isVisible() ? 1 : 0;
    EXPECT_EQ(sections, 5);
    EXPECT_EQ(editor->routingHint(), "Voice: this track. Carrier: the built-in synth, playing this track's notes.");
    EXPECT_EQ(editor->hintLabel()->text(), editor->routingHint());

    setPlain("carrier", 0);
    EXPECT_EQ(editor->hintLabel()->text(),
              "Voice and carrier are both this track: set one to Sidechain and pick its source.");
    EXPECT_FALSE(editor->synthSection()->isVisible()) << "four sections without the synth";
    setPlain("modulator", 1);
    setPlain("carrier", 2);
    EXPECT_EQ(editor->routingHint(),
              "Voice: its Voice key (none yet: pick one in the sidechain menu). Carrier: the built-in synth, playing "
              "this track's notes.");
}

TEST_F(VocoderEditors, TheHintNamesRoutedTracksAsTyped) {
    VocoderEditor* editor = open();
    const auto vox = session->tracks().addTrack(NewTrack::audio, std::string("Vox"));
    const auto choir = session->tracks().addTrack(NewTrack::audio, std::string("Choir"));
    const auto bass = session->tracks().addTrack(NewTrack::audio, std::string("<b>Bass</b>"));
    ASSERT_TRUE(vox && choir && bass) << noticeText();
    // The second number of a pair is the key input: 0 feeds the voice, 1 the carrier. Two tracks
    // on key 0 are joined as "Vox + Choir".
    session->tracks().setSidechains(processor(), {{*vox, 0}, {*choir, 0}, {*bass, 1}});
    settle();
    setPlain("modulator", 1);
    setPlain("carrier", 0);
    EXPECT_EQ(editor->hintLabel()->text(), "Voice: Vox + Choir. Carrier: this track.");
    setPlain("modulator", 0);
    setPlain("carrier", 1);
    EXPECT_EQ(editor->hintLabel()->text(), "Voice: this track. Carrier: <b>Bass</b>.");
    // text() returns the same string whatever the format, so this is the check that tags in a
    // track name appear as typed; a label left on automatic format would render them as bold.
    EXPECT_EQ(editor->hintLabel()->textFormat(), Qt::PlainText);
}

TEST_F(VocoderEditors, BandsJumpUpFallAtTheirRateAndKeepTheirCountWhenNothingComes) {
    VocoderEditor* editor = open();
    DisplayTicker::shared().setManual(true);
    VocoderBandsView* bands = editor->bands();
    std::size_t published = 40;
    float level = 1;
    // Captures published and level by reference, so changing them between ticks changes what the
    // next tick reads. It writes into a buffer that must already be large enough, as fill_n does
    // not grow a vector, and returns how many bands it filled, 0 meaning nothing new.
    bands->setReader([&](const std::string&, std::vector<float>& into) {
        if (published == 0) return std::size_t(0);
        std::fill_n(into.begin(), published, level);
        return published;
    });
    DisplayTicker::shared().tick();
    EXPECT_EQ(bands->count(), 40);
    EXPECT_EQ(bands->caption(), "40 BANDS");
    EXPECT_FLOAT_EQ(bands->shown()[39], 1);
    level = 0;
    // A rise shows in one tick, a fall does not: ten ticks take 1 down to 0.75, which is 0.025 a
    // tick. The thirty ticks further down take off the remaining 0.75 and land on 0.
    for (int i = 0; i < 10; ++i) DisplayTicker::shared().tick();
    EXPECT_NEAR(bands->shown()[0], 0.75, 1e-5);
    published = 0; // nothing arrives: the count stays and the bars keep falling
    for (int i = 0; i < 30; ++i) DisplayTicker::shared().tick();
    EXPECT_EQ(bands->count(), 40);
    EXPECT_NEAR(bands->shown()[0], 0, 1e-5);
    published = 8, level = 0.6f;
    DisplayTicker::shared().tick();
    EXPECT_EQ(bands->count(), 8);
    EXPECT_FLOAT_EQ(bands->shown()[7], 0.6f);
}

namespace {

// How far apart two colours are, channel by channel.
int distance(QColor a, QColor b) {
    // The largest difference counts, not the sum: a tolerance of 2 lets each channel be off by up
    // to 2. Alpha is included, so a see-through pixel does not match an opaque one.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()),
                     std::abs(a.alpha() - b.alpha())});
}

} // namespace

TEST_F(VocoderEditors, BandsPaintTheirLevelsAtScaleTwoInEitherTheme) {
    DisplayTicker::shared().setManual(true);
    VocoderBandsView bands(*session, vocoder);
    bands.resize(480, 180);
    bands.setReader([](const std::string&, std::vector<float>& into) {
        std::fill_n(into.begin(), 8, 0.0f);
        into[0] = 1, into[2] = 0.5f;
        return std::size_t(8);
    });
    bands.displayTick(0);
    const QRectF b = QRectF(0, 0, 480, 180).adjusted(1, 1, -1, -1);
    const auto bars = VocoderBandsView::bars(bands.shown(), bands.count(), b);
    for (ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        ThemeStore::shared().select(theme);
        const ThemeColors& colors = ThemeColors::current();
        QImage image(960, 360, QImage::Format_ARGB32_Premultiplied);
        // At ratio 2 the 960 by 360 pixels stand for the widget's 480 by 180, and at() doubles a
        // widget position to find its pixel.
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        bands.render(&image, QPoint(), QRegion(), QWidget::RenderFlags()); // no window background
        auto at = [&](QPointF p) { return image.pixelColor((p * 2).toPoint()); };
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corners stay rounded";
        EXPECT_LE(distance(at(b.center() + QPointF(0, 60)), colors.surface), 2) << "the ground between the bars";
        EXPECT_LE(distance(at(bars[0].level.center()), colors.accent), 2) << "a full band at full strength";
        EXPECT_LE(distance(at(bars[1].track.center()), colors.well), 2) << "a silent band shows its track";
        QColor half = colors.accent;
        half.setAlphaF(float(bars[2].opacity));
        const QColor over = at(QPointF(bars[2].level.center().x(), bars[2].level.bottom() - 10));
        // The expected colour is mixed by Qt itself, the accent at the bar's opacity over the
        // well. The painter is a temporary that ends with its statement, so the pixel is finished
        // before it is read.
        QImage expected(1, 1, QImage::Format_ARGB32_Premultiplied);
        expected.fill(colors.well);
        QPainter(&expected).fillRect(0, 0, 1, 1, half);
        EXPECT_LE(distance(over, expected.pixelColor(0, 0)), 3) << "a half band's tint over its track";
        EXPECT_LE(distance(at(QPointF(bars[2].level.center().x(), bars[2].level.top() - 10)), colors.well), 2)
            << "nothing above the level";
        // The caption stays readable over a full band.
        int lettered = 0;
        for (double x = bars[0].level.left() + 1; x < bars[0].level.right() - 1; x += 0.5)
            for (double y = b.top() + 9; y < b.top() + 19; y += 0.5)
                lettered += distance(at(QPointF(x, y)), colors.accent) > 40 ? 1 : 0;
        EXPECT_GT(lettered, 10) << "the caption over the first band";
        QDir().mkpath(QStringLiteral(QUORL_EDITOR_ARTIFACTS));
        EXPECT_TRUE(image.save(QStringLiteral(QUORL_EDITOR_ARTIFACTS "/vocoder-bands-%1.png")
                                   .arg(QString::fromStdString(std::string(rawValue(theme))))));
    }
    ThemeStore::shared().select(ThemeID::ultramarine);
}

TEST_F(VocoderEditors, CaptionsFollowAThemeSwitchAndGrabsAreKept) {
    VocoderEditor* editor = open();
    std::vector<QLabel*> captions;
    for (QLabel* label : editor->findChildren<QLabel*>())
        if (label->text() == "Voice" || label->text() == "Carrier") captions.push_back(label);
    ASSERT_EQ(captions.size(), 2u);
    for (ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        ThemeStore::shared().select(theme);
        // A window palette passes down to child widgets, so the captions are checked after it has
        // been set: their muted colour must survive that.
        window->setPalette(widgetPalette(ThemeStore::shared().palette())); // as the window sweep does
        settle();
        const QImage grab = window->grab().toImage();
        for (QLabel* caption : captions)
            EXPECT_EQ(caption->palette().color(QPalette::WindowText), ThemeColors::current().muted)
                << caption->text().toStdString() << " in " << rawValue(theme);
        QDir().mkpath(QStringLiteral(QUORL_EDITOR_ARTIFACTS));
        EXPECT_TRUE(grab.save(QStringLiteral(QUORL_EDITOR_ARTIFACTS "/vocoder-%1.png")
                                  .arg(QString::fromStdString(std::string(rawValue(theme))))));
    }
    ThemeStore::shared().select(ThemeID::ultramarine);
}
