/*
 * Checks the stock character devices at three levels. Pure geometry tests feed plain value lists
 * to the drawing functions and compare the returned points, bars and angles with figures worked
 * out from the same rectangles. Editor tests then build real editors through StockEditors on the
 * DevicesFixture session, show them in its window, and read back knobs, parameter writes and
 * repaint counts. Sprite tests render the same shapes by two routes and compare pixels. Last,
 * PlayingInstruments renders audio by hand, ticks the shared display ticker, and passes what the
 * live view read to the same geometry functions.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numbers>

#include "DevicesFixture.h"
#include "studio/ui/devices/StockEditors.h"
#include "studio/ui/devices/character/CloudEditor.h"
#include "studio/ui/devices/character/FenraEditor.h"
#include "studio/ui/devices/character/ResonatorEditor.h"
#include "studio/ui/devices/character/TovinEditor.h"
#include "studio/ui/devices/character/TapeEditor.h"
#include "studio/ui/devices/kit/StockHeader.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/theme/ThemeColors.h"

using namespace quorl::studio;

namespace {
// The area for the geometry tests that take their plot from it. Expected positions are derived
// from it by each drawing's own margins, so a new size moves both sides together, except where a
// limit such as the smaller of two radii switches over.
const QRectF view(0, 0, 1000, 300);
} // namespace

// ---------------------------------------------------------------- tape

TEST(TapeDrawingGeometry, NeedlesReadMinusEighteenAsZeroAndPinAtTheEnds) {
    struct Case {
        double dBFS, degrees;
    };
    // The scale is linear: 23 dB from -38 to -15 spread over 100 degrees from -50 to 50. So -18
    // lies 20 dB up, at 20 * 100 / 23 - 50 = 36.96 degrees. Levels outside the scale stop at its
    // ends, and a NaN level rests at the low end.
    const Case cases[] = {{-18, 20 * 100.0 / 23 - 50}, {-15, 50},  {0, 50},   {-38, -50},
                          {-38.5, -50},             {-120, -50}, {std::nan(""), -50}};
    for (const Case& c : cases) EXPECT_NEAR(TapeDrawing::needleAngle(c.dBFS), c.degrees, 1e-9) << c.dBFS;
    EXPECT_NEAR(TapeDrawing::needleAngle(-18), 36.96, 0.005);

    // The faster speeds turn the reels twice and four times as fast as the slowest.
    const double slow = TapeDrawing::reelAngle(0, 0, 1.25), fast = TapeDrawing::reelAngle(2, 0, 1.25);
    EXPECT_NEAR(fast, 4 * slow, 1e-12);
    // At time 0 the turning adds nothing, which leaves the wobble by itself: 0.02 of a full turn,
    // or 7.2 degrees.
    EXPECT_NEAR(TapeDrawing::reelAngle(1, 0.25, 0), 2 * std::numbers::pi * 0.02, 1e-12) << "the wow's wobble";
}

TEST(TapeDrawingGeometry, InitialDataRestsTheNeedlesAndPlacesReelsAndMeters) {
    // The first two values are the meter levels in dBFS. All four must be present, as the
    // three-value call at the end of this test shows.
    const auto p = TapeDrawing::geometry({-120, -120, 1, 0}, view, 0);
    ASSERT_TRUE(p.drawn);
    // -120 is far below the scale's low end of -38, so both needles rest against the stop.
    for (const auto& meter : p.meters) EXPECT_DOUBLE_EQ(meter.angle, -50);
    EXPECT_DOUBLE_EQ(p.meters[1].body.right(), view.right() - 14);
    EXPECT_EQ(p.meters[0].ticks.size(), 8u) << "-20, -15, -10, -5, 0, 1, 2, 3";
    EXPECT_EQ(std::count(p.meters[0].hot.begin(), p.meters[0].hot.end(), true), 3);
    // The reels' area is 672 by 272 here. The radius is the smaller of 0.2 * 672 = 134.4 and 0.42
    // * 272 = 114.24, so the height decides it in this view; a much narrower view would test the
    // other limit.
    const QRectF a(14, 14, view.width() - 328, view.height() - 28);
    EXPECT_DOUBLE_EQ(p.reels[0].radius, std::min(0.2 * a.width(), 0.42 * a.height()));
    EXPECT_DOUBLE_EQ(p.reels[1].pack, 0.55 * p.reels[1].radius);
    // A spoke at angle 0 points right from the centre at time 0 and no wow.
    EXPECT_NEAR(p.reels[0].spokeEnds[0].x(), p.reels[0].centre.x() + 0.32 * p.reels[0].radius, 1e-9);
    // The second level, -10, is above the scale's top of -15, so that needle pins at 50 while the
    // first one reads inside the scale.
    const auto hot = TapeDrawing::geometry({-18, -10, 1, 0}, view, 0);
    EXPECT_NEAR(hot.meters[0].angle, 36.96, 0.005);
    EXPECT_DOUBLE_EQ(hot.meters[1].angle, 50);
    EXPECT_FALSE(TapeDrawing::geometry({-120, -120, 1}, view, 0).drawn) << "short data draws nothing";
}

// ---------------------------------------------------------------- resonator

TEST(ResonatorNames, RoundHalfAwayFromZeroWithItsOwnSpelling) {
    struct Case {
        double note;
        const char* name;
    };
    // The spelling is mixed on purpose of the expected table: 61 is a sharp, while 63 and 70 are
    // flats. The halves show the rounding: 59.5 goes up to 60, and -0.5 goes down to -1 instead of
    // to 0.
    const Case cases[] = {{60, "C4"},   {59.5, "C4"},  {61, "C\u266F4"}, {63, "E\u266D4"}, {69, "A4"},
                          {70, "B\u266D4"}, {0, "C-1"}, {-1, "B-1"},     {-0.5, "B-1"},    {127, "G9"}};
    for (const Case& c : cases) EXPECT_EQ(ResonatorEditor::noteName(c.note), QString::fromUtf8(c.name)) << c.note;
    EXPECT_TRUE(ResonatorEditor::noteName(std::nan("")).isEmpty());
}

TEST(ResonatorDrawingGeometry, StringsFromTheBottomUpWithTheirLevels) {
    // The 25 values are twelve pitches at 0 to 11, twelve levels at 12 to 23 in the same order,
    // and the string count at 24.
    std::vector<float> values(25, 0.0f);
    values[0] = 48, values[1] = 52, values[2] = 55;
    values[12] = 0, values[13] = 1.0f / 6, values[14] = 0.5f;
    values[24] = 3;
    const auto p = ResonatorDrawing::geometry(values, view, 2.0);
    ASSERT_EQ(p.strings.size(), 3u);
    EXPECT_EQ(p.strings[0].label, "C3");
    EXPECT_EQ(p.strings[1].label, "E3");
    EXPECT_EQ(p.strings[2].label, "G3");
    // The plot is 964 by 272 and ends at y = 286. Three strings share it in rows of 90.67, each on
    // the middle of its row, so the lowest sits half a row up, at 240.67.
    const QRectF plot = view.adjusted(18, 14, -18, -14);
    EXPECT_DOUBLE_EQ(p.strings[0].baseline, plot.bottom() - plot.height() / 6);
    EXPECT_NEAR(p.strings[0].baseline - p.strings[1].baseline, plot.height() / 3, 1e-9);
    // Silent: a straight hairline; a sixth or more: the full swing, wide and opaque.
    EXPECT_DOUBLE_EQ(p.strings[0].width, 1.2);
    // Width and opacity grow with the level, from 1.2 and 0.35 at silence to 2.8 and 1 at a level
    // of one sixth.
    EXPECT_DOUBLE_EQ(p.strings[0].opacity, 0.35);
    for (const QPointF& point : p.strings[0].line) EXPECT_DOUBLE_EQ(point.y(), p.strings[0].baseline);
    EXPECT_NEAR(p.strings[1].width, 2.8, 1e-6);
    EXPECT_NEAR(p.strings[1].opacity, 1.0, 1e-6);
    // The swing at one moment depends on the time passed in, so the test only bounds it: more than
    // nothing, and at most 9 even though the level of 0.5 is three times what full swing needs.
    double swing = 0;
    for (const QPointF& point : p.strings[2].line) swing = std::max(swing, std::abs(point.y() - p.strings[2].baseline));
    EXPECT_LE(swing, 9.0 + 1e-9);
    EXPECT_GT(swing, 0.0);
    // The line starts 52 in from the plot's left edge and runs to its right edge.
    EXPECT_DOUBLE_EQ(p.strings[1].line.front().x(), plot.left() + 52);
    EXPECT_DOUBLE_EQ(p.strings[1].line.back().x(), plot.right());

    values[1] = 0; // a string at pitch 0 leaves its row empty
    EXPECT_EQ(ResonatorDrawing::geometry(values, view, 2.0).strings.size(), 2u);
    // A count of 0 draws nothing even though pitches are still set; the next check drops the count
    // itself, and 24 values also draw nothing.
    values[24] = 0;
    EXPECT_TRUE(ResonatorDrawing::geometry(values, view, 2.0).strings.empty());
    EXPECT_TRUE(ResonatorDrawing::geometry(std::vector<float>(24, 1.0f), view, 2.0).strings.empty());
    std::vector<float> many(25, 60.0f);
    // The count sets the row height before the strings are limited to the twelve slots. With 20
    // rows the lowest baseline is 286 - 0.5 / 20 * 272 = 279.2, not the 274.67 that twelve rows
    // would give.
    many[24] = 20; // only twelve strings, spaced by the count
    const auto crowded = ResonatorDrawing::geometry(many, view, 0);
    EXPECT_EQ(crowded.strings.size(), 12u);
    EXPECT_DOUBLE_EQ(crowded.strings[0].baseline, plot.bottom() - 0.5 / 20 * plot.height());
}

// ---------------------------------------------------------------- cloud

TEST(CloudDrawingGeometry, IdleShowsTheGridAloneAndGrainsSitByAgeAndStereo) {
    // Idle data must mark its unused slots with something other than zeros: further down, a slot
    // of three zeros does draw a grain.
    const auto idle = CloudDrawing::geometry(CloudDrawing::idle(), view);
    ASSERT_EQ(idle.grid.size(), 6u);
    const char* labels[] = {"-2.5s", "-2.0s", "-1.5s", "-1.0s", "-0.5s", "now"};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(idle.grid[i].label, labels[i]);
    EXPECT_LT(idle.grid[0].line.left(), idle.grid[5].line.left());
    EXPECT_TRUE(idle.grains.empty());
    EXPECT_FALSE(idle.frozen);

    // The plot spans 16 to 984 across and 16 to 284 down, with its centre line at y = 150.
    const QRectF plot = view.adjusted(16, 16, -16, -16);
    std::vector<float> values = CloudDrawing::idle();
    // Each grain takes three values: its age, from 0 at the right edge to 1 at the left; how far
    // through its life it is; and its stereo position. Size and opacity peak halfway through, at
    // 22 and 0.75, and start from 6 and 0.15.
    values[0] = 0, values[1] = 0.5f, values[2] = 0;    // new, halfway, centred
    values[3] = 0, values[4] = 0, values[5] = 0;       // at its start
    values[6] = 1, values[7] = 0.5f, values[8] = 1;    // the oldest, panned right
    // The flag follows 96 slots of three values, at index 288, so full data is 289 values long.
    values[288] = 1;
    const auto p = CloudDrawing::geometry(values, view);
    ASSERT_EQ(p.grains.size(), 3u);
    EXPECT_EQ(p.grains[0].centre, QPointF(plot.right(), plot.center().y()));
    EXPECT_DOUBLE_EQ(p.grains[0].diameter, 22);
    EXPECT_DOUBLE_EQ(p.grains[0].opacity, 0.75);
    EXPECT_DOUBLE_EQ(p.grains[1].diameter, 6);
    EXPECT_DOUBLE_EQ(p.grains[1].opacity, 0.15);
    EXPECT_DOUBLE_EQ(p.grains[2].centre.x(), plot.left());
    EXPECT_LT(p.grains[2].centre.y(), plot.center().y()) << "panned right sits higher";
    EXPECT_TRUE(p.frozen);
    EXPECT_EQ(p.frozenAt, QPointF(plot.left() + 4, plot.top()));
    // Taking off the flag leaves 288 values. The grains go too, although their own values are all
    // still there.
    values.pop_back();
    const auto shortData = CloudDrawing::geometry(values, view);
    EXPECT_EQ(shortData.grid.size(), 6u);
    EXPECT_TRUE(shortData.grains.empty()) << "short data: the grid alone";
}

// ---------------------------------------------------------------- Tovin

TEST(TovinPictures, TheFoldCurveAtThreeTimbres) {
    const QSizeF size(260, 160);
    // The curve's box inside the 260 by 160 picture: 12 free at the left, right and bottom, 28 at
    // the top. Its centre line is y = 88 and a full swing is 0.45 * 120 = 54.
    const QRectF q(12, 28, 236, 120);
    struct Case {
        double timbre;
        double quarterY; // at a quarter of the cycle: the input is 1
    };
    // y = sin(B·x·(-π/2)) with B = 9·timbre + 1: B = 1 reaches the top, B = 5.5 folds through to
    // sin(-2.75π), B = 10 back to the centre.
    const Case cases[] = {{0, q.center().y() - 0.45 * q.height()},
                          {0.5, q.center().y() + 0.45 * q.height() * std::sin(-5.5 * std::numbers::pi / 2)},
                          {1, q.center().y()}};
    // Screen y grows downwards, so a negative sine lies above the centre line. At the quarter the
    // three cases give y = 88 - 54 = 34, then 88 - 54 * 0.707 = 49.8, then 88.
    for (const Case& c : cases) {
        const auto points = FoldCurve::points(0, c.timbre, 0, size);
        // 201 points are 200 equal steps with both ends included, so index 50 is exactly a quarter
        // of the cycle and index 150 three quarters.
        ASSERT_EQ(points.size(), 201u);
        EXPECT_NEAR(points[0].y(), q.center().y(), 1e-9) << c.timbre;
        EXPECT_NEAR(points[50].y(), c.quarterY, 1e-9) << c.timbre;
        EXPECT_NEAR(points[50].x(), q.left() + q.width() / 4, 1e-9);
        EXPECT_NEAR(points[150].y() - q.center().y(), -(points[50].y() - q.center().y()), 1e-9) << "mirrored";
    }
    // Symmetry shifts the input: the curve no longer starts on the centre line.
    EXPECT_GT(std::abs(FoldCurve::points(0, 0, 0.5, size)[0].y() - q.center().y()), 1);
}

TEST(TovinPictures, TheScopeTriggersOnARisingCrossingAndNeverAmplifiesSilence) {
    const QRectF bounds(0, 0, 400, 124);
    // The trace's box is 376 by 100 with its centre at y = 62; a full swing is 45 either way.
    const QRectF r = bounds.adjusted(12, 12, -12, -12);
    // Silence has a peak of 0, so scaling it to full height would divide by nothing. It must come
    // out as a flat line across the whole width.
    const auto silent = Scope::geometry(std::vector<float>(512, 0.0f), bounds);
    ASSERT_EQ(silent.points.size(), 256u);
    for (const QPointF& point : silent.points) EXPECT_DOUBLE_EQ(point.y(), r.center().y());
    EXPECT_DOUBLE_EQ(silent.points.back().x(), r.right());

    std::vector<float> wave(512);
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = float(0.5 * std::sin(2 * std::numbers::pi * (double(i) + 10) / 64));
    // Sample 54 is where (54 + 10) / 64 completes a cycle. Rounding may leave that sample a hair
    // off zero, and a start one sample later would sit 45 * sin(2 * pi / 64) = 4.4 from the
    // centre, which the 4.5 tolerance below still accepts.
    const auto trace = Scope::geometry(wave, bounds);
    // The first rising crossing is at sample 54; the trace starts there, the peak at 45 % height.
    EXPECT_NEAR(trace.points[0].y(), r.center().y(), 0.45 * r.height() * 0.1);
    // The highest point has the smallest y, so the search starts from the bottom. A wave of
    // amplitude 0.5 still reaches the full 45, which shows that the trace is scaled by its own
    // peak.
    double top = r.bottom();
    for (const QPointF& point : trace.points) top = std::min(top, point.y());
    EXPECT_NEAR(top, r.center().y() - 0.45 * r.height(), 0.01);

    // The values run from 1 down to -0.75 and cross zero only on the way down, which must not
    // trigger.
    std::vector<float> falling(8);
    for (std::size_t i = 0; i < 8; ++i) falling[i] = 1.0f - float(i) * 0.25f;
    EXPECT_DOUBLE_EQ(Scope::geometry(falling, bounds).points[0].y(), r.center().y() - 0.45 * r.height())
        << "no crossing: the oldest sample first";
    // Three samples are too few for a trace, so there are no points to draw at all.
    EXPECT_TRUE(Scope::geometry({0.1f, 0.2f, 0.3f}, bounds).points.empty());
}

// ---------------------------------------------------------------- Fenra

TEST(FenraDrawingGeometry, PartialsFillSixtyDecibelsAndTheMarkerSlidesFromAToB) {
    const QRectF plot = view.adjusted(16, 16, -16, -16);
    // 48 partials followed by the marker's position at index 48.
    std::vector<float> values(49, 0.0f);
    // An amplitude of 0.35 fills the plot, and each factor of ten below it takes off 20 of the 60
    // dB. So 0.035 stands at 40 / 60 of the height, 0.00035 at nothing, and 3.5 at 80 / 60, beyond
    // the top.
    values[0] = 0.35f, values[1] = 0.035f, values[2] = 0.00035f, values[3] = 3.5f;
    values[48] = 1;
    const auto p = FenraDrawing::geometry(values, view);
    ASSERT_EQ(p.bars.size(), 48u);
    EXPECT_NEAR(p.bars[0].rect.height(), plot.height(), 1e-4);
    EXPECT_NEAR(p.bars[0].opacity, 1.0, 1e-6);
    EXPECT_NEAR(p.bars[1].rect.height(), plot.height() * 2 / 3, 1e-4);
    EXPECT_NEAR(p.bars[1].opacity, 0.8, 1e-6);
    EXPECT_NEAR(p.bars[2].rect.height(), 0, 1e-4);
    EXPECT_GT(p.bars[3].rect.height(), plot.height()) << "louder partials overshoot";
    // A partial of exactly 0 has no finite decibel value, so its bar must be a plain zero height.
    EXPECT_EQ(p.bars[4].rect.height(), 0);
    // Each bar has a slot of 968 / 48 = 20.17 and starts 1 inside it, so the second bar's left
    // edge is at 37.17.
    EXPECT_DOUBLE_EQ(p.bars[1].rect.left(), plot.left() + plot.width() / 48 + 1);
    ASSERT_TRUE(p.marked);
    EXPECT_DOUBLE_EQ(p.marker.center().x(), plot.right());
    values[48] = 0;
    EXPECT_DOUBLE_EQ(FenraDrawing::geometry(values, view).marker.center().x(), plot.left());
    values.pop_back();
    const auto bare = FenraDrawing::geometry(values, view);
    EXPECT_TRUE(bare.drawn);
    EXPECT_FALSE(bare.marked) << "48 values: the bars alone";
    // With 47 values a partial is missing, and then nothing is drawn.
    values.pop_back();
    EXPECT_FALSE(FenraDrawing::geometry(values, view).drawn);
}

// ---------------------------------------------------------------- the editors on a session

using CharacterEditors = DevicesFixture;

TEST_F(CharacterEditors, EachOpensWithItsSelectorAndKnobsAndDrawsAtItsDefaultSize) {
    struct Case {
        const char* identifier;
        const char* title;
        const char* selector;
        int knobs;
        QSize size;
    };
    // A null selector means the header holds a toggle with the key "freeze" instead of a row of
    // segments.
    const Case cases[] = {{"stock:effect:tape", "Quorl Tape", "speed", 10, QSize(1040, 470)},
                          {"stock:effect:resonator", "Quorl Resonator", "tuning", 8, QSize(1060, 480)},
                          {"stock:effect:cloud", "Quorl Cloud", nullptr, 13, QSize(1240, 470)},
                          {"stock:instrument:tovin", "Tovin", "voicemode", 22, QSize(1240, 560)},
                          {"stock:instrument:fenra", "Fenra", "voicemode", 19, QSize(1260, 560)}};
    for (const Case& c : cases) {
        const std::string processor = device(c.identifier);
        liveModel(processor);
        // The cast gives null for an editor of another kind as well as for no editor, so the check
        // after it covers both.
        auto* editor = dynamic_cast<LivePictureEditor*>(StockEditors::makeEditor(c.identifier, processor, *session));
        ASSERT_NE(editor, nullptr) << c.identifier;
        // From here the window is the editor's parent and deletes it; the raw pointers found below
        // are good only until the window is reset.
        show(editor, c.size);
        EXPECT_EQ(editor->header()->title(), c.title);
        // Both branches are cast to the shared base so the conditional has one type. A child that
        // is not found stays null through the cast and is caught by the check below.
        StockBound* selector = c.selector ? static_cast<StockBound*>(editor->header()->findChild<StockSegments*>())
                                          : editor->header()->findChild<StockToggle*>();
        ASSERT_NE(selector, nullptr) << c.identifier;
        EXPECT_EQ(selector->key(), c.selector ? c.selector : "freeze");
        EXPECT_TRUE(selector->isVisible());
        const auto knobs = editor->findChildren<StockKnob*>();
        EXPECT_EQ(knobs.size(), c.knobs) << c.identifier;
        for (StockKnob* knob : knobs) EXPECT_TRUE(knob->isVisible()) << c.identifier << " " << knob->key();
        ASSERT_NE(editor->liveView(), nullptr);
        EXPECT_GE(editor->liveView()->height(), 96) << "the picture takes the spare height";
        // A grab in each of a dark and a light theme, kept with the test's output.
        for (ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
            ThemeStore::shared().select(theme);
            settle();
            const QImage grab = window->grab().toImage();
            EXPECT_FALSE(grab.isNull());
            // The name is built from the identifier and the theme, so each device and theme pair
            // keeps its own picture.
            const QString name = QString("%1-%2.png").arg(c.identifier).arg(QString::fromStdString(std::string(rawValue(theme))));
            // mkpath also succeeds when the folder exists, so repeated runs overwrite the same
            // pictures. The macro must expand to a string literal, because it is joined to "/" at
            // compile time below.
            QDir().mkpath(QStringLiteral(QUORL_EDITOR_ARTIFACTS));
            // The identifiers contain colons, which some file systems refuse: "stock:effect:tape"
            // becomes "stock-effect-tape". replace() changes the string in place, hence the copy
            // of the const name.
            EXPECT_TRUE(grab.save(QStringLiteral(QUORL_EDITOR_ARTIFACTS "/") + QString(name).replace(':', '-')));
        }
        // The theme store is shared by the whole process, so the choice is put back before the
        // next device and the next test.
        ThemeStore::shared().select(ThemeID::ultramarine);
        window.reset();
        settle();
    }
}

TEST_F(CharacterEditors, FenraSpectraWriteTheirIndexAndTheFoldCurveFollowsTheKnobs) {
    const std::string fenra = device("stock:instrument:fenra");
    liveModel(fenra);
    // This editor is never put in the window, so the test owns it. It is a local and goes before
    // the fixture's session does.
    std::unique_ptr<QWidget> made(StockEditors::makeEditor("stock:instrument:fenra", fenra, *session));
    StockChoice* b = nullptr;
    for (StockChoice* choice : made->findChildren<StockChoice*>())
        if (choice->key() == "spectrum.b") b = choice;
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->names().size(), 9u);
    EXPECT_EQ(b->names()[8], "Pure");
    b->choose(8);
    // The host files values by number, not by key, so the id is looked up in the engine's table.
    // at() throws if the choice wrote nothing, which fails the test too.
    std::uint32_t id = 0;
    for (const auto& definition : session->engine().stockParameters(fenra))
        if (definition.key == "spectrum.b") id = definition.id;
    // A stepped parameter reaches the host as its step index, here 8, not scaled to 0..1.
    EXPECT_DOUBLE_EQ(host().parameterValues.at(fenra).at(id), 8);

    const std::string tovin = device("stock:instrument:tovin");
    auto& model = liveModel(tovin);
    auto* editor = show(static_cast<TovinEditor*>(StockEditors::makeEditor("stock:instrument:tovin", tovin, *session)),
                        QSize(1240, 560));
    // Read after show() has run the first paints, so only later ones can raise the count.
    const int paints = editor->foldCurve()->paints();
    std::uint32_t timbre = 0;
    for (const auto& definition : session->engine().stockParameters(tovin))
        if (definition.key == "timbre") timbre = definition.id;
    model.parameter(timbre)->setValue(0.9);
    // Handling one round of events can post more, such as a repaint request; the second round
    // gives those their turn.
    settle();
    settle();
    EXPECT_GT(editor->foldCurve()->paints(), paints) << "a moved knob redraws the curve";
}

// ---------------------------------------------------------------- the pictures' sprites and traces

#include "studio/ui/controls/support/RoundedBars.h"
#include "studio/ui/controls/support/TracedStrokes.h"

namespace {

// Paints `draw` at scale 2 into a transparent 240 × 120 point image.
QImage picture(const std::function<void(QPainter&)>& draw) {
    // Twice 240 by 120 in each direction, to match the painter's scale, so one point covers two
    // pixels.
    QImage image(480, 240, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the comparisons look at every one of them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(2, 2);
    draw(painter);
    return image;
}

// The largest difference on a single channel, alpha included, over all pixels. Both images must
// have the same size, since b is read at a's coordinates.
int worstChannel(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                             std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

} // namespace

TEST(PictureSprites, BarsAndDotsLookAsTheirPaths) {
    // The tint is translucent so that a spot painted twice shows: alpha 160 over itself gives
    // about 220, a difference of 60 and well past the limit of 24.
    const QColor tint(90, 70, 240, 160);
    // Whole-pixel rects and centres: the sprites land where the paths do.
    const std::vector<QRectF> bars{{10, 10, 12, 100}, {30, 60, 12, 2}, {50, 100, 12, 3.5}, {70, 20, 9, 40}};
    static RoundedBars sprites;
    const QImage fromSprites = picture([&](QPainter& p) {
        sprites.begin(p);
        for (const QRectF& bar : bars) sprites.draw(bar, 2, tint);
        sprites.finish();
    });
    const QImage fromPaths = picture([&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        for (const QRectF& bar : bars) p.drawRoundedRect(bar, 2, 2);
    });
    EXPECT_LE(worstChannel(fromSprites, fromPaths), 24) << "only rounding differs at the caps";


    static RoundDots dots;
    // 6 and 22 are the smallest and largest diameters the cloud test expects, and 13 lies between
    // them.
    const std::vector<std::pair<QPointF, double>> grains{{{120, 40}, 6}, {{160, 60}, 22}, {{200, 90}, 13}};
    const QImage fromDots = picture([&](QPainter& p) {
        dots.begin(p);
        for (const auto& [centre, diameter] : grains) dots.draw(centre, diameter, tint);
        dots.finish();
    });
    const QImage fromEllipses = picture([&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        // drawEllipse takes radii, not diameters.
        for (const auto& [centre, diameter] : grains) p.drawEllipse(centre, diameter / 2, diameter / 2);
    });
    EXPECT_LE(worstChannel(fromDots, fromEllipses), 24);
    // A painter that rotates gets the paths themselves.
    auto rotated = [&](QPainter& p) { p.rotate(3); };
    // The rotation is set before begin(), so it is in force for the whole begin, draw and finish
    // run. With both sides drawing the same path, the images must match exactly.
    const QImage turned = picture([&](QPainter& p) {
        rotated(p);
        sprites.begin(p);
        sprites.draw(bars[0], 2, tint);
        sprites.finish();
    });
    const QImage turnedPath = picture([&](QPainter& p) {
        rotated(p);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(bars[0], 2, 2);
    });
    EXPECT_EQ(worstChannel(turned, turnedPath), 0);
}

TEST(PictureSprites, TracedStrokesCoverWhatTheStrokedPathCovers) {
    std::vector<QPointF> wave;
    // The wave stays between y = 30 and 90 and x = 20 and 220, so even the stroke of width 6 lies
    // wholly inside the bounds given to begin().
    for (int j = 0; j <= 200; ++j) wave.emplace_back(20 + j, 60 + 30 * std::sin(j * 0.06));
    const QColor tint(240, 120, 40, 200);
    for (const double width : {1.2, 2.0, 6.0}) {
        SCOPED_TRACE(width);
        // One object serves all three widths, so anything left over from the width before would
        // show in the next picture.
        static TracedStrokes strokes;
        const QImage traced = picture([&](QPainter& p) {
            strokes.begin(p, QRectF(0, 0, 240, 120));
            strokes.stroke(wave.data(), int(wave.size()), width, tint);
            strokes.finish();
        });
        const QImage stroked = picture([&](QPainter& p) {
            p.setPen(QPen(tint, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(wave.data(), int(wave.size()));
        });
        // Per column away from the ends: the same ink, centred on the same row.
        for (int x = 60; x < 420; x += 7) {
            // Ink is the sum of a column's alpha, and row / ink is its alpha-weighted mean row.
            // For alphas of 100 at rows 10 and 11 that is 200 ink centred on row 10.5. This lets
            // edge pixels differ while thickness and position must agree.
            double inkA = 0, inkB = 0, rowA = 0, rowB = 0;
            for (int y = 0; y < traced.height(); ++y) {
                const double a = qAlpha(traced.pixel(x, y)), b = qAlpha(stroked.pixel(x, y));
                inkA += a, inkB += b, rowA += a * y, rowB += b * y;
            }
            // The ratio below divides by this, so an empty column ends the test here.
            ASSERT_GT(inkB, 0) << x;
            EXPECT_NEAR(inkA / inkB, 1.0, 0.15) << x;
            EXPECT_NEAR(rowA / inkA, rowB / inkB, 0.6) << x;
        }
    }
}

// ---------------------------------------------------------------- the instruments playing

#include "studio/model/catalog/PluginCatalogStore.h"
#include "tests/studio/model/session/ScriptedSession.h"

// Tovin and Fenra on a scripted audio device: the test renders the blocks, the editors read
// what the instruments publish.
class PlayingInstruments : public ScriptedSession {
protected:
    PlayingInstruments() {
        ThemeStore::shared().load(*preferences);
        makeScripted();
        // With the shared ticker in manual mode the pictures advance only when frame() ticks, not
        // with the wall clock.
        DisplayTicker::shared().setManual(true);
    }
    ~PlayingInstruments() override {
        // The editor goes before the ticker runs by itself again, and while the base class still
        // holds the session it was built on.
        editor.reset();
        DisplayTicker::shared().setManual(false);
    }
    // Adds the instrument on a track of its own and opens its editor, shown.
    void open(const std::string& identifier) {
        // ASSERT macros return from the function they stand in, which is why open() is void and
        // reports through the editor member.
        quorl::studio::PluginComponent component;
        for (const auto& c : quorl::studio::PluginCatalogStore::shared().components())
            if (c.identifier == identifier) component = c;
        // The track must exist before the device can be added to it, and its id is kept because
        // note() needs it later.
        const auto added = session->tracks().addTrack(NewTrack::instrument, component.name);
        ASSERT_TRUE(added) << noticeText();
        track = *added;
        const auto id = session->devices().addPlugin(component, track, false);
        ASSERT_TRUE(id) << noticeText();
        editor.reset(dynamic_cast<LivePictureEditor*>(StockEditors::makeEditor(identifier, *id, *session)));
        ASSERT_NE(editor, nullptr);
        editor->resize(1240, 560);
        editor->show();
        QCoreApplication::processEvents();
    }
    void note(bool on) {
        // Looked up afresh for each note, so no pointer into the session's state is held between
        // calls.
        const Track* t = session->state().track(track);
        ASSERT_NE(t, nullptr);
        session->transport().liveNote(60, 100, on, 0, *t);
    }
    // Renders, then lets the picture read what the device published last.
    const std::vector<float>& frame(int blocks) {
        // The order matters: the blocks must be rendered before the tick, or the picture would
        // read the values of the frame before. The result refers to the view's own storage, so use
        // it before asking for another frame.
        play(blocks);
        DisplayTicker::shared().tick();
        return editor->liveView()->values();
    }
    std::string track;
    std::unique_ptr<LivePictureEditor> editor;
};

TEST_F(PlayingInstruments, AHeldNoteDrawsTovinsScopeAndItRestsAfterRelease) {
    open("stock:instrument:tovin");
    const QRectF bounds(0, 0, 600, 200);
    // The largest distance of the trace from the centre line. In these bounds a full swing is 0.45
    // * 176 = 79, so the 20 asked of the held note is about a quarter of it. A trace without
    // points counts as rest.
    auto swing = [&](const std::vector<float>& values) {
        const auto trace = Scope::geometry(values, bounds);
        double most = 0;
        for (const QPointF& p : trace.points) most = std::max(most, std::abs(p.y() - bounds.center().y()));
        return trace.points.empty() ? 0.0 : most;
    };
    EXPECT_LT(swing(frame(2)), 1) << "silent before the note";
    note(true);
    EXPECT_GT(swing(frame(16)), 20) << "the held note's wave";
    note(false);
    // The release takes time to fade, so many more blocks are rendered here than for the attack.
    EXPECT_LT(swing(frame(400)), 1) << "at rest once the release has passed";
}

TEST_F(PlayingInstruments, AHeldNoteRaisesFenrasPartials) {
    open("stock:instrument:fenra");
    const QRectF bounds(0, 0, 600, 200);
    // Counts the bars with any height. By the 60 dB scale a partial must exceed 0.00035 to be
    // counted, so faint remains do not register.
    auto raised = [&](const std::vector<float>& values) {
        int count = 0;
        for (const auto& bar : FenraDrawing::geometry(values, bounds).bars) count += bar.rect.height() > 0 ? 1 : 0;
        return count;
    };
    EXPECT_EQ(raised(frame(2)), 0) << "silent before the note";
    note(true);
    EXPECT_GT(raised(frame(16)), 0) << "the held note's partials";
}
