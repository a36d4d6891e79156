/*
 * Checks the drawing maths, gain law and live behaviour behind the compressor and limiter editors.
 * Most tests are pure: they hand a block of floats to the geometry functions and compare the
 * returned points, bars and labels with numbers worked out by hand. In such a block the reduction
 * history comes first and single slots hold the reduction, input and output levels. The last test
 * runs on a real device instead, where parameter values go through live models and the views take
 * new blocks on a display tick. There the parameter table and its live models come before the
 * editor, and readings that depend on a model change follow settle().
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include "DevicesFixture.h"
#include "core/interface/ProjectHandle.h"
#include "core/platform/plugins/stock/StockPlugin.h"
#include "studio/ui/devices/StockEditors.h"
#include "studio/ui/devices/dynamics/DynamicsDrawing.h"
#include "studio/ui/devices/dynamics/DynamicsEditors.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/theme/ThemeStore.h"

using namespace quorl::studio;
namespace dd = DynamicsDrawing;

namespace {

// Fills the whole block with the history value first and then overwrites the three meter slots, so
// the order of the statements matters. The arguments are in dB, with 0 meaning no reduction.
std::vector<float> block(float history, float reduction, float input, float output) {
    std::vector<float> v(dd::blockLength, history);
    v[dd::reductionIndex] = reduction;
    v[dd::inputIndex] = input;
    v[dd::outputIndex] = output;
    return v;
}

QStringList labels(const dd::ReductionGeometry& g) {
    QStringList out;
    for (const auto& s : g.scale) out << s.label;
    return out;
}

} // namespace

TEST(DynamicsDrawing, MetersColourAndCaptionLevels) {
    // The limits belong to the lower colour: -1 is already amber while -0.5 is clip, and -9 is
    // already green while -8.9 is amber.
    const std::vector<std::pair<double, dd::BarColour>> colours{
        {0.5, dd::BarColour::clip}, {-0.5, dd::BarColour::clip}, {-1, dd::BarColour::amber},
        {-8.9, dd::BarColour::amber}, {-9, dd::BarColour::green}, {-60, dd::BarColour::green}};
    for (const auto& [level, colour] : colours) EXPECT_EQ(dd::levelColour(level), colour) << level;
    // At -100 dB the caption turns into a dash, while -99.9 still prints. NaN gets the dash too,
    // so no "nan" reaches the caption.
    EXPECT_EQ(dd::levelText(-100), QString::fromUtf8("\u2013"));
    EXPECT_EQ(dd::levelText(-99.9), "-99.9");
    // -3.25 is exact in binary and therefore a true tie; rounding half away from zero would print
    // -3.3.
    EXPECT_EQ(dd::levelText(-3.25), "-3.2") << "ties to even";
    EXPECT_EQ(dd::levelText(std::nan("")), QString::fromUtf8("\u2013"));

    const QRectF rect(0, 0, 150, 200);
    const auto idle = dd::meterColumns(dd::idle(), rect, 24);
    ASSERT_EQ(idle.size(), 3u);
    EXPECT_EQ(idle[0].name, "IN");
    EXPECT_EQ(idle[1].name, "GR");
    // An idle reduction is a real value, 0.0, whereas idle input and output levels count as
    // silence and show the dash.
    EXPECT_EQ(idle[1].text, "0.0");
    EXPECT_EQ(idle[0].text, QString::fromUtf8("\u2013"));
    EXPECT_EQ(idle[2].text, QString::fromUtf8("\u2013"));
    for (const auto& c : idle) EXPECT_EQ(c.bar.height(), 0) << c.name.toStdString();

    // Each bar is clamped to its track: 30 dB of reduction on a 24 dB range and an input of +3 dB
    // both stop at full height. The output of -24 dB fills half of its track.
    const auto loud = dd::meterColumns(block(0, -30, 3, -24), rect, 24);
    EXPECT_DOUBLE_EQ(loud[1].bar.height(), loud[1].track.height()) << "-30 dB fills a 24 dB track";
    EXPECT_DOUBLE_EQ(loud[0].bar.height(), loud[0].track.height());
    EXPECT_EQ(loud[0].colour, dd::BarColour::clip);
    EXPECT_DOUBLE_EQ(loud[2].bar.height(), loud[2].track.height() / 2);
    EXPECT_DOUBLE_EQ(loud[2].bar.bottom(), loud[2].track.bottom()) << "levels rise from the bottom";
    // The range argument scales the reduction bar, so 6 dB at range 12 gives 6 / 12, half the
    // track.
    const auto half = dd::meterColumns(block(0, -6, -120, -120), rect, 12);
    EXPECT_DOUBLE_EQ(half[1].bar.height(), half[1].track.height() / 2);
    EXPECT_DOUBLE_EQ(half[1].bar.top(), half[1].track.top()) << "the reduction hangs from the top";
}

TEST(DynamicsDrawing, ReductionHistoryScalesAndClampsDepth) {
    // The plot keeps 12 points free above and below, which leaves 124 - 24 = 100 points of height.
    // At range 24, a reduction of 6 dB therefore lies 25 points down and one of 12 dB lies 50.
    const QRectF rect(0, 0, 300, 124);
    auto g = dd::reductionGeometry(dd::idle(), rect, 24);
    EXPECT_EQ(g.plot, QRectF(39, 12, 258, 100));
    // The labels split the range into quarters: 24 / 4 gives steps of 6, and 12 / 4 gives steps of
    // 3.
    EXPECT_EQ(labels(g).join(" "), "0 -6 -12 -18 -24");
    EXPECT_EQ(labels(dd::reductionGeometry(dd::idle(), rect, 12)).join(" "), "0 -3 -6 -9 -12");
    ASSERT_EQ(g.points.size(), 256u);
    for (const auto& p : g.points) EXPECT_EQ(p.y(), g.plot.top());
    std::vector<float> values(dd::blockLength, 0.0f);
    values[0] = 2;      // a gain rise: no reduction
    values[1] = -30;    // past the range: the bottom edge
    values[255] = -6;
    g = dd::reductionGeometry(values, rect, 24);
    EXPECT_EQ(g.points[0].y(), g.plot.top());
    EXPECT_EQ(g.points[1].y(), g.plot.bottom());
    EXPECT_DOUBLE_EQ(g.points[255].y(), g.plot.top() + 25);
    // The 256 samples span 255 intervals, so the last one lands exactly on the right edge.
    EXPECT_DOUBLE_EQ(g.points[255].x(), g.plot.right());

    // A short block reads no further than its end: the rest is silence.
    const std::vector<float> shortBlock(10, -12.0f);
    g = dd::reductionGeometry(shortBlock, rect, 24);
    EXPECT_DOUBLE_EQ(g.points[9].y(), g.plot.top() + 50);
    EXPECT_EQ(g.points[10].y(), g.plot.top());
    // The input slot lies past the ten values, so its column falls back to the dash instead of
    // showing -12.
    EXPECT_EQ(dd::meterColumns(shortBlock, rect, 24)[0].text, QString::fromUtf8("\u2013"));
    // These calls carry no expectation; they run both painters over a block that ends before the
    // meter slots. The image is declared before the painter, so it outlives it.
    QImage image(300, 124, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    dd::reduction(painter, shortBlock, rect, 24);
    dd::meters(painter, shortBlock, rect, 24);
}

TEST(CompressorCurve, GainLawKneesAndLivePoint) {
    // The input is 12 dB over the threshold; ratio 4 leaves 3 dB of that, and -20 + 3 = -17.
    EXPECT_DOUBLE_EQ(CompressorEditor::output(-8, -20, 4, 0), -17);
    EXPECT_DOUBLE_EQ(CompressorEditor::output(-30, -20, 4, 0), -30);
    // Soft knee: continuous at both ends of the knee.
    EXPECT_NEAR(CompressorEditor::output(-25, -20, 4, 10), -25, 1e-12);
    EXPECT_NEAR(CompressorEditor::output(-15, -20, 4, 10), -20 + 5.0 / 4, 1e-12);
    EXPECT_DOUBLE_EQ(CompressorEditor::output(-10, -20, 1, 6), -10) << "ratio 1 is the unity line";
    // Character 1 raises the knee to at least 10 and character 2 to at least 6; a larger knee is
    // kept, as 12 is here. Other characters, including the out-of-range 7 and -1, pass the knee
    // through unchanged.
    const std::vector<std::tuple<int, double, double>> knees{
        {1, 4, 10}, {1, 12, 12}, {2, 2, 6}, {0, 2, 2}, {3, 2, 2}, {7, 2, 2}, {-1, 2, 2}};
    for (const auto& [character, knee, effective] : knees)
        EXPECT_EQ(CompressorEditor::effectiveKnee(character, knee), effective) << character << " " << knee;

    const QRectF rect(0, 0, 148, 148); // a 120-point plot: 2 points per dB
    auto g = CompressorEditor::transferGeometry(dd::idle(), rect, -20, 4, 0);
    EXPECT_EQ(g.plot, QRectF(14, 14, 120, 120));
    EXPECT_FALSE(g.live) << "silence draws no point";
    // With 121 points over 60 dB there is one per half dB, so index 104 is the input -60 + 52 =
    // -8.
    ASSERT_EQ(g.curve.size(), 121u);
    EXPECT_EQ(g.gridX.size(), 6u);
    EXPECT_DOUBLE_EQ(g.thresholdX, 14 + 80);
    EXPECT_DOUBLE_EQ(g.curve[104].y(), 134 - 2 * (60 - 17)) << "input -8 at output -17";
    // The live point takes its height from the metered output, not from the curve. At input -10
    // the curve would give -17.5, but the block says -15, which is 45 dB above the bottom, or 90
    // points.
    g = CompressorEditor::transferGeometry(block(0, -5, -10, -15), rect, -20, 4, 0);
    ASSERT_TRUE(g.live);
    EXPECT_DOUBLE_EQ(g.live->x(), 14 + 100);
    EXPECT_DOUBLE_EQ(g.live->y(), 134 - 90);
    // Outputs above 0 dB sit on the top edge, below -60 on the bottom.
    g = CompressorEditor::transferGeometry(dd::idle(), rect, 10, 1, 0);
    EXPECT_DOUBLE_EQ(g.curve.back().y(), 14);
    EXPECT_GT(g.thresholdX, g.plot.right()) << "not clamped";
    // Three values end before the meter slots, so there is no level to place a point at.
    EXPECT_TRUE(CompressorEditor::transferGeometry(std::vector<float>(3, 0.0f), rect, -20, 4, 0).live == std::nullopt);
}

TEST(CompressorCurve, TheCachedStillPartDrawsAsTheDirectOneAndFollowsTheTheme) {
    // Two frames with the point moving, at scale 2, each beside the same frame drawn directly.
    const QRectF rect(3, 3, 148, 148);
    // One layer serves every cached frame, across both blocks and both themes. A layer that kept
    // the old point or the old colours would differ from the direct drawing.
    TransferLayer layer;
    // The 320 pixels at scale 2 are 160 points, enough for the rectangle that ends at 151. The
    // painter is ended before the image is returned, so the drawing is complete.
    auto frame = [&](const std::vector<float>& values, TransferLayer* with) {
        QImage image(320, 320, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::black);
        QPainter painter(&image);
        CompressorEditor::transfer(painter, values, rect, -20, 4, 6, with);
        painter.end();
        return image;
    };
    // Returns the largest difference in one colour channel over all pixels; alpha is not compared.
    // The test allows 2 steps of 255.
    auto worst = [](const QImage& a, const QImage& b) {
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q))});
            }
        return most;
    };
    for (ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        ThemeStore::shared().select(theme);
        for (const auto& values : {block(0, -3, -12, -15), block(0, -6, -4, -10)})
            EXPECT_LE(worst(frame(values, &layer), frame(values, nullptr)), 2) << rawValue(theme);
    }
    // The theme store is shared by the process, so a later test would otherwise start in the last
    // theme of the loop.
    ThemeStore::shared().select(ThemeID::ultramarine);
}

TEST(LimiterNote, StatesTheCeilingWithOneDecimal) {
    EXPECT_EQ(LimiterEditor::note(-1),
              "True peak: nothing passes -1.0 dBTP, inter-sample peaks included. Look-ahead 2.6 ms (compensated).");
    EXPECT_TRUE(LimiterEditor::note(0).contains("passes 0.0 dBTP"));
}

using DynamicsOnDevice = DevicesFixture;

TEST_F(DynamicsOnDevice, EditorsFollowTheirParametersAndDrawTheFrontOfShortBlocks) {
    const std::string compressor = device("stock:effect:compressor");
    const auto table = session->engine().stockParameters(compressor);
    liveModel(compressor, table);
    auto* editor = qobject_cast<CompressorEditor*>(StockEditors::makeEditor("stock:effect:compressor", compressor, *session));
    ASSERT_NE(editor, nullptr);
    show(editor, QSize(1120, 500));
    for (const auto& key : editor->keys()) EXPECT_TRUE(editor->control().has(key)) << key;
    EXPECT_EQ(editor->sections().size(), 4u);
    // Writes to the live model only, in the form it holds: a stepped row counts from its minimum,
    // the others are normalised. A key missing from the table changes nothing.
    const auto setPlain = [&](const std::string& key, double plain) {
        for (const auto& s : table)
            if (s.key == key) live(compressor, s.id).update(s.scale == StockRow::Scale::steps ? plain - s.minimum : s.normalized(plain));
    };
    setPlain("character", 1);
    setPlain("knee", 4);
    settle();
    EXPECT_EQ(editor->knee(), 10) << "Opto's knee floor";
    setPlain("character", 0);
    settle();
    EXPECT_EQ(editor->knee(), editor->control().value("knee"));
    EXPECT_GE(editor->ratio(), 1);

    // A scripted reader publishes a short block: only its front is replaced.
    StockLiveView* history = editor->reductionView();
    // The returned count says how many values are fresh. The idle values stay behind them, which
    // is why index 3 still reads 0 and the input slot -120.
    history->setReader([](const std::string&, std::vector<float>& into) {
        std::fill(into.begin(), into.begin() + 3, -12.0f);
        return std::size_t(3);
    });
    const int paints = history->paints();
    history->displayTick(0);
    settle();
    EXPECT_EQ(history->values()[2], -12.0f);
    EXPECT_EQ(history->values()[3], 0.0f);
    EXPECT_EQ(history->values()[dd::inputIndex], -120.0f);
    EXPECT_GT(history->paints(), paints);

    // The real device compresses a loud tone: the meters read its reduction from the engine.
    auto* plugin = dynamic_cast<quorl::platform::StockPlugin*>(
        session->engine().handle()->engine.livePlugins.at(compressor).get());
    ASSERT_NE(plugin, nullptr);
    // The engine takes normalised values, so 0.0 is the low end of the threshold's range, and the
    // tone lies well above it.
    session->engine().setPluginParameter(compressor, editor->control().definition("threshold")->id, 0.0);
    std::vector<float> left(512), right(512);
    // The sample index runs on across blocks, so the phase stays continuous. 200 blocks of 512 are
    // 102400 samples, about 2.1 seconds at 48 kHz, which gives the gain reduction time to build
    // up.
    for (int b = 0; b < 200; ++b) {
        for (std::size_t k = 0; k < left.size(); ++k)
            left[k] = right[k] = float(0.9 * std::sin(2 * 3.14159265358979 * 440.0 * double(b * 512 + int(k)) / 48000.0));
        plugin->process({}, left.data(), right.data(), 512);
    }
    StockLiveView* meters = editor->metersView();
    meters->displayTick(0);
    EXPECT_LT(meters->values()[dd::reductionIndex], -1.0f) << "the device reduces the gain";
    EXPECT_GT(meters->values()[dd::inputIndex], -6.0f);
    const auto columns = dd::meterColumns(meters->values(), QRectF(0, 0, 150, 200), 24);
    EXPECT_GT(columns[1].bar.height(), 0);
    // Nothing taken from the compressor's editor is used after this point.
    window.reset();

    const std::string limiter = device("stock:effect:limiter");
    const auto limits = session->engine().stockParameters(limiter);
    liveModel(limiter, limits);
    auto* limiterEditor = qobject_cast<LimiterEditor*>(StockEditors::makeEditor("stock:effect:limiter", limiter, *session));
    ASSERT_NE(limiterEditor, nullptr);
    show(limiterEditor, QSize(900, 470));
    for (const auto& key : limiterEditor->keys()) EXPECT_TRUE(limiterEditor->control().has(key)) << key;
    for (const auto& s : limits)
        if (s.key == "ceiling") live(limiter, s.id).update(s.normalized(-1));
    settle();
    EXPECT_EQ(limiterEditor->noteLabel()->text(), LimiterEditor::note(-1));
}
