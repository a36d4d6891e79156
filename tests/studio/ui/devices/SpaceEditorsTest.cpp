/*
 * Checks the reverb and delay displays, whose models are derived from plain inputs without any
 * device. derive() turns the inputs into captions, a time span and the reflections or echoes, and
 * the static draw functions paint from such a model. The last test puts both editors on a session,
 * where live parameter values and the tempo drive what is shown.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "DevicesFixture.h"
#include "studio/model/session/Session.h"
#include "studio/ui/devices/StockEditors.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/space/SpaceEditors.h"
#include "studio/ui/devices/space/SpaceModels.h"

using namespace quorl::studio;

namespace {

// A common starting point that the cases below copy afresh before changing single fields. The
// predelay is in milliseconds and the decay in seconds.
ReverbModel::Inputs reverbDefaults() {
    ReverbModel::Inputs in;
    in.predelay = 12;
    in.size = 60;
    in.decay = 2.2;
    in.damping = 6500;
    in.bass = 1.1;
    in.earlySize = 50;
    in.early = 40;
    return in;
}

DelayModel::Inputs synced(int note, double tempo, double feedback) {
    DelayModel::Inputs in;
    in.sync = true;
    in.note = note;
    in.tempo = tempo;
    in.feedback = feedback;
    return in;
}

// Counts the echoes of one side.
std::size_t lane(const DelayModel& m, bool right) {
    return std::size_t(std::count_if(m.echoes.begin(), m.echoes.end(), [&](const auto& e) { return e.right == right; }));
}

} // namespace

TEST(ReverbModel, DerivesDecayTimesAndTheTimeAxis) {
    const auto m = ReverbModel::derive(reverbDefaults());
    EXPECT_EQ(m.summary, QString::fromUtf8("2.20 s  \u00B7  highs 0.76 s  \u00B7  lows 2.42 s"));
    // The axis covers the predelay, 1.15 times the longest decay and a margin of 0.05: 0.012 +
    // 2.42 * 1.15 + 0.05 = 2.845. The 2.42 are the lows, 2.2 * 1.1.
    EXPECT_NEAR(m.span, 2.845, 1e-9);
    QStringList labels;
    for (const auto& t : m.timeTicks) labels << t.label;
    // Ticks are 250 ms apart, but labels from one second up have one decimal, so 1.25 reads "1.2s"
    // and 1.75 reads "1.8s".
    EXPECT_EQ(labels.join(" "), "0ms 250ms 500ms 750ms 1.0s 1.2s 1.5s 1.8s 2.0s 2.2s 2.5s 2.8s");
    ASSERT_EQ(m.reflections.size(), 12u);
    EXPECT_NEAR(m.reflections[0].time, 0.012 + 1.0 * 7.1 / 1000, 1e-12);
    // The early amount of 40 enters as 0.4, and later reflections get weaker: the twelfth has 0.4
    // * 0.299 = 0.1196.
    EXPECT_NEAR(m.reflections[11].level, 0.4 * (0.86 - 0.051 * 11), 1e-12);

    auto in = reverbDefaults();
    in.frozen = true;
    const auto frozen = ReverbModel::derive(in);
    EXPECT_EQ(frozen.summary, QString::fromUtf8("\u221E  frozen"));
    // A frozen tail never ends, so the axis takes a fixed 4.05 s after the predelay.
    EXPECT_NEAR(frozen.span, 0.012 + 4.05, 1e-12);
    EXPECT_TRUE(std::isinf(frozen.highs) && std::isinf(frozen.lows));

    in = reverbDefaults();
    in.early = 0;
    in.bass = 0.5;
    in.damping = 40000;
    const auto dark = ReverbModel::derive(in);
    EXPECT_TRUE(dark.reflections.empty());
    EXPECT_NEAR(dark.span, 0.012 + 2.2 * 1.15 + 0.05, 1e-12) << "bass below 1: the axis follows the decay";
    EXPECT_NEAR(dark.highs, 2.2, 0.05) << "damping far above 8 kHz barely shortens the highs";

    // Steps: just above 8 s takes 2 s, exactly 8 s takes 1 s.
    in = reverbDefaults();
    in.predelay = 0;
    in.bass = 1;
    // Solved backwards for a span of exactly 8: without predelay and with bass at 1, the span is
    // decay * 1.15 + 0.05. Adding 0.01 to the decay then gives 8.0115.
    in.decay = (8 - 0.05) / 1.15;
    EXPECT_EQ(ReverbModel::derive(in).timeTicks[1].label, "1.0s");
    in.decay += 0.01;
    EXPECT_EQ(ReverbModel::derive(in).timeTicks[1].label, "2.0s");
}

TEST(DelayModel, EchoesBeatsAndCaptions) {
    auto m = DelayModel::derive(synced(11, 120, 38));
    EXPECT_EQ(m.caption, QString::fromUtf8("1/4  \u00B7  500 ms"));
    EXPECT_EQ(lane(m, false), 6u);
    EXPECT_EQ(lane(m, true), 6u);
    // Beats of 0.5 s from 0 to 4 inclusive make nine, and every fourth one is strong.
    ASSERT_EQ(m.beats.size(), 9u);
    std::vector<double> strong;
    for (const auto& b : m.beats)
        if (b.strong) strong.push_back(b.t);
    EXPECT_EQ(strong, (std::vector<double>{0, 2, 4}));

    // A dotted eighth is three quarters of a beat: 0.75 * 500 = 375 ms.
    EXPECT_EQ(DelayModel::derive(synced(10, 120, 38)).caption, QString::fromUtf8("1/8D  \u00B7  375 ms"));
    DelayModel::Inputs free;
    free.time = 375;
    EXPECT_EQ(DelayModel::derive(free).caption, "375 ms");

    // Without feedback one echo is still heard, and the count stops at 8 however high the feedback
    // goes.
    const std::vector<std::pair<double, std::size_t>> feedbacks{{0, 1}, {40, 7}, {50, 8}, {110, 8}};
    for (const auto& [feedback, count] : feedbacks) EXPECT_EQ(lane(DelayModel::derive(synced(11, 120, feedback)), false), count) << feedback;
    m = DelayModel::derive(synced(11, 120, 110));
    for (const auto& e : m.echoes) EXPECT_EQ(e.height, 1.0) << "bars stay at full height";

    // Ping-pong alternates at multiples of the left delay.
    auto in = synced(11, 120, 50);
    in.mode = 1;
    m = DelayModel::derive(in);
    // The eight echoes are now shared by both sides, odd n left and even n right.
    ASSERT_EQ(m.echoes.size(), 8u);
    for (const auto& e : m.echoes) {
        EXPECT_EQ(e.right, e.n % 2 == 0);
        EXPECT_DOUBLE_EQ(e.time, e.n * 0.5);
    }
    in.mode = 0;
    in.offset = -50;
    m = DelayModel::derive(in);
    // An offset of -50 percent halves the right delay. The span still follows the longer left one.
    EXPECT_DOUBLE_EQ(m.right, 0.25);
    EXPECT_DOUBLE_EQ(m.span, 0.5 * 8 + 0.05);

    // Held to what the device plays: "2 bars" at 100 BPM is 4499 ms, not 4800.
    m = DelayModel::derive(synced(17, 100, 38));
    EXPECT_EQ(m.caption, QString::fromUtf8("2 bars  \u00B7  4499 ms"));
    // Two bars are 8 beats of 600 ms, or 4800 ms, but the delay is held to 215936 samples at 48
    // kHz, about 4.4987 s. At the other end a time of 0 is raised to 16 samples.
    EXPECT_DOUBLE_EQ(m.left, 215936.0 / 48000);
    free.time = 0;
    EXPECT_DOUBLE_EQ(DelayModel::derive(free).left, 16.0 / 48000);
    // Out of range notes and tempos.
    EXPECT_EQ(DelayModel::derive(synced(40, 120, 0)).note, 17);
    // The tempo is held to at least 1 BPM, which makes a beat 60 s long. A tempo that is not a
    // number ends up there too.
    EXPECT_EQ(DelayModel::derive(synced(-3, 0.5, 0)).beat, 60);
    EXPECT_EQ(DelayModel::derive(synced(11, std::nan(""), 0)).beat, 60);
}

using SpaceOnDevice = DevicesFixture;

TEST_F(SpaceOnDevice, TheDelayFollowsTheTempoAtThePlayheadAndSwapsItsTimeControl) {
    const std::string delay = device("stock:effect:delay");
    const auto table = session->engine().stockParameters(delay);
    liveModel(delay, table);
    auto* editor = qobject_cast<DelayEditor*>(StockEditors::makeEditor("stock:effect:delay", delay, *session));
    ASSERT_NE(editor, nullptr);
    show(editor, QSize(1080, 450));
    for (const auto& key : editor->keys()) EXPECT_TRUE(editor->control().has(key)) << key;
    const auto setPlain = [&](const std::string& key, double plain) {
        for (const auto& s : table)
            if (s.key == key) live(delay, s.id).update(s.scale == StockRow::Scale::steps ? plain - s.minimum : s.normalized(plain));
        settle();
    };
    setPlain("sync", 1);
    // The note choice and the time knob stand in for each other, so exactly one is visible in
    // either state.
    EXPECT_TRUE(editor->noteChoice()->isVisible());
    EXPECT_FALSE(editor->timeKnob()->isVisible());
    setPlain("sync", 0);
    EXPECT_FALSE(editor->noteChoice()->isVisible());
    EXPECT_TRUE(editor->timeKnob()->isVisible());

    EXPECT_DOUBLE_EQ(editor->taps()->tempo(), session->state().clock.tempo());
    // Delivers events still waiting before the paint count is read. A late repaint would otherwise
    // look as if the seeks had caused it.
    QCoreApplication::sendPostedEvents();
    settle();
    const int paints = editor->taps()->paints();
    session->transportClock().seek(48000 * 4);
    session->transportClock().seek(48000 * 9);
    settle();
    EXPECT_EQ(editor->taps()->paints(), paints) << "a steady tempo repaints nothing as the playhead moves";
    // The counterpart to the check above: a real change of tempo must repaint, which shows that
    // the count does respond.
    editor->taps()->setTempo(90);
    settle();
    QCoreApplication::sendPostedEvents();
    EXPECT_GT(editor->taps()->paints(), paints);

    QImage image(600, 200, QImage::Format_ARGB32_Premultiplied);
    // Serves both draw calls, for the delay here and the reverb at the end. It is declared after
    // the image and so is destroyed before it, as a QPainter must be.
    QPainter painter(&image);
    DelayTaps::draw(painter, editor->taps()->model(), QRectF(0, 0, 600, 200));
    window.reset();

    const std::string reverb = device("stock:effect:reverb");
    liveModel(reverb);
    auto* reverbEditor = qobject_cast<ReverbEditor*>(StockEditors::makeEditor("stock:effect:reverb", reverb, *session));
    ASSERT_NE(reverbEditor, nullptr);
    show(reverbEditor, QSize(1240, 480));
    for (const auto& key : reverbEditor->keys()) EXPECT_TRUE(reverbEditor->control().has(key)) << key;
    EXPECT_FALSE(reverbEditor->space()->model().summary.isEmpty());
    ReverbSpace::draw(painter, reverbEditor->space()->model(), QRectF(0, 0, 600, 200));
}
