/*
 * Checks the sampler's module widgets at two levels. The static functions for envelope corners,
 * filter response and LFO shapes are called with plain numbers, so layout and clamping are pinned
 * without any events. The widgets are then driven by a simulated pointer, which shows when they
 * report a change and when they commit, or are grabbed as images and compared with the theme's
 * colours at computed places. Grabs are also saved as PNG files, but no check depends on the saved
 * files.
 */
#include <gtest/gtest.h>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/sampler/modules/EnvelopeEditor.h"
#include "studio/ui/sampler/modules/FilterCurve.h"
#include "studio/ui/sampler/modules/LfoPreview.h"
#include "studio/ui/sampler/modules/SamplerModule.h"
#include "tests/studio/ui/controls/Pointer.h"

#include <QDir>
#include <QImage>

#include <cmath>
#include <vector>

namespace {

using namespace quorl::studio;
using Envelope = SamplerPatch::Envelope;
using Corner = EnvelopeEditor::Corner;
using FilterType = SamplerPatch::FilterType;

// Creates the directory first, since saving an image does not create missing folders. The result
// of the save is ignored, so an unwritable directory does not fail a test.
void saveGrab(const QImage& image, const QString& name) {
    QDir().mkpath(QUORL_GRAB_DIR);
    image.save(QString(QUORL_GRAB_DIR) + "/" + name + ".png");
}

TEST(SamplerModuleCard, FramesItsContentUnderACapitalisedTitle) {
    auto* content = new QWidget;
    auto* accessory = new QWidget;
    SamplerModule card("Amp Envelope", QColor(255, 0, 0), accessory, content);
    card.resize(240, 120);
    const QImage image = card.grab().toImage();
    saveGrab(image, "module-card");
    EXPECT_EQ(content->parentWidget(), &card);
    EXPECT_GE(content->geometry().left(), 9) << "padded by 9 points";
    EXPECT_GT(content->geometry().top(), accessory->geometry().top()) << "content under the title row";
    // Both samples lie three pixels inside the 120-pixel height, close to the ends of the
    // gradient, hence the tolerance of 0.03 instead of an exact match.
    const QColor top = image.pixelColor(120, 3), bottom = image.pixelColor(120, 116);
    const auto& p = ThemeStore::shared().palette();
    EXPECT_NEAR(top.redF(), paletteColor(p.raised).redF(), 0.03) << "shaded from raised";
    EXPECT_NEAR(bottom.redF(), paletteColor(p.surface).redF(), 0.03) << "to surface";
}

// The drawing area has a margin of 6 on each side, which leaves 48 of the 60 points for the level:
// 1 is at y = 6 and 0 at y = 54. A time takes 0.28 of the width times the square root of time / 10
// s, so short times stay easy to grab. At width 200, 10 s is 56 points and 1 s about 17.7.
TEST(EnvelopeGeometry, CornersOnTheRootScaleWithTheirPlateau) {
    const QSizeF size(200, 60);
    // Zero attack and decay share the left margin; the sustain plateau is 0.12 of the width.
    const auto flat = EnvelopeEditor::corners(size, Envelope{0, 0, 0.5, 0.001});
    EXPECT_DOUBLE_EQ(flat.attack.x(), 6);
    EXPECT_DOUBLE_EQ(flat.decay.x(), 6);
    EXPECT_DOUBLE_EQ(flat.attack.y(), 6);
    EXPECT_DOUBLE_EQ(flat.decay.y(), 6 + 48 * 0.5);
    EXPECT_DOUBLE_EQ(flat.sustainEnd.x(), 6 + 24);
    EXPECT_DOUBLE_EQ(flat.release.y(), 54);

    // The 20 s release is over the limit and is drawn at the full 56 points.
    const auto timed = EnvelopeEditor::corners(size, Envelope{10, 1, 1, 20});
    EXPECT_DOUBLE_EQ(timed.attack.x(), 6 + 56) << "10 s spans the full 0.28 of the width";
    EXPECT_NEAR(timed.decay.x() - timed.attack.x(), 56 * std::sqrt(0.1), 1e-9);
    EXPECT_DOUBLE_EQ(timed.release.x() - timed.sustainEnd.x(), 56) << "over 10 s draws as 10 s";
    EXPECT_DOUBLE_EQ(EnvelopeEditor::timeWidth(-1, 200), 0);
}

TEST(EnvelopeGeometry, NearestCornerAndItsTies) {
    EnvelopeEditor::Corners c{{10, 10}, {30, 10}, {50, 10}, {70, 10}};
    struct Case {
        QPointF at;
        Corner expected;
    } cases[] = {
        {{20, 10}, Corner::attack},  // as far from attack as from decay
        {{21, 10}, Corner::decay},   // strictly nearer decay
        {{50, 10}, Corner::decay},   // sustainEnd is no corner
        {{60, 10}, Corner::release}, // strictly nearer release
    };
    for (const auto& k : cases) EXPECT_EQ(EnvelopeEditor::nearest(c, k.at), k.expected) << k.at.x();
    // Release sits at 20 and attack at 10, so x = 15 is 5 from both. A later corner must be
    // strictly nearer to win, which keeps the choice stable when corners coincide.
    EnvelopeEditor::Corners tie{{10, 10}, {40, 10}, {40, 10}, {20, 10}};
    EXPECT_EQ(EnvelopeEditor::nearest(tie, {15, 10}), Corner::attack) << "release as far as attack: attack stays";
}

// A drag is the reverse of the drawing: the start time becomes a width, the horizontal movement is
// added, and the sum is turned back into seconds. The movement is counted from the start of the
// gesture, so rounding does not build up from event to event.
TEST(EnvelopeGeometry, DragMapping) {
    const QSizeF size(200, 60);
    const Envelope start{0.5, 0.3, 0.6, 0.2};
    // Without movement every time maps back to itself.
    const auto still = EnvelopeEditor::dragged(Corner::decay, start, size, {});
    EXPECT_NEAR(still.decay, 0.3, 1e-12);
    EXPECT_NEAR(still.sustain, 0.6, 1e-12);
    // The start values pass through the clamps.
    EXPECT_DOUBLE_EQ(EnvelopeEditor::dragged(Corner::attack, {42, 0, 1, 1}, size, {}).attack, 10);
    EXPECT_DOUBLE_EQ(EnvelopeEditor::dragged(Corner::attack, {-3, 0, 1, 1}, size, {}).attack, 0);
    // Release has a floor of 0.001 s, while attack may go down to 0.
    EXPECT_DOUBLE_EQ(EnvelopeEditor::dragged(Corner::release, {0, 0, 1, 0}, size, {}).release, 0.001);
    // Decay dragged to the bottom of the inner area: sustain 0; far above: 1.
    EXPECT_DOUBLE_EQ(EnvelopeEditor::dragged(Corner::decay, start, size, {0, 0.4 * 48}).sustain, 0.2);
    EXPECT_DOUBLE_EQ(EnvelopeEditor::dragged(Corner::decay, start, size, {0, 48}).sustain, 0);
    EXPECT_DOUBLE_EQ(EnvelopeEditor::dragged(Corner::decay, start, size, {0, -500}).sustain, 1);
    // The handle stays under the pointer: moving by the full 0.28 W from zero gives 10 s.
    EXPECT_DOUBLE_EQ(EnvelopeEditor::dragged(Corner::attack, {0, 0, 1, 1}, size, {56, 0}).attack, 10);
    EXPECT_DOUBLE_EQ(EnvelopeEditor::dragged(Corner::attack, {0, 0, 1, 1}, size, {500, 0}).attack, 10);
    EXPECT_DOUBLE_EQ(EnvelopeEditor::dragged(Corner::attack, {1, 0, 1, 1}, size, {-500, 0}).attack, 0);
    // The vertical part of a release drag is dropped, and the values of the other corners come
    // back bit for bit, which is why these are exact comparisons.
    const auto other = EnvelopeEditor::dragged(Corner::release, start, size, {10, 10});
    EXPECT_EQ(other.attack, start.attack);
    EXPECT_EQ(other.sustain, start.sustain) << "only decay moves the sustain";
}

// One second already reads as seconds with two decimals, while 0.002 reads in milliseconds.
// Sustain has no decimals: 0.254 shows as 25%.
TEST(EnvelopeGeometry, Readouts) {
    const auto a = EnvelopeEditor::readouts({0.002, 1.0, 1.0, 1.5});
    EXPECT_EQ(a[0], "A 2 ms");
    EXPECT_EQ(a[1], "D 1.00 s");
    EXPECT_EQ(a[2], "S 100%");
    EXPECT_EQ(a[3], "R 1.50 s");
    EXPECT_EQ(EnvelopeEditor::readouts({0, 0, 0.254, 0.3})[2], "S 25%");
}

TEST(EnvelopeEditorWidget, PressGrabsChangesAndReleaseCommits) {
    std::vector<Envelope> changes;
    int commits = 0;
    // An attack of 20 s is out of range on purpose. It shows that a drag of another corner leaves
    // it alone instead of clamping it to 10.
    EnvelopeEditor editor({20, 0, 1, 0}, Qt::red, [&](Envelope e) { changes.push_back(e); }, [&] { ++commits; });
    editor.resize(214, 74); // a 214 x 60 drawing area
    Pointer pointer(&editor);
    // With width 214 the release corner lies near x = 91.6, y = 54, since attack takes 59.9 points
    // and the plateau 25.7. The press is 108 points from it and over 140 from attack and decay.
    pointer.press({200, 54}, 100); // nearest the release corner
    ASSERT_EQ(changes.size(), 1u) << "a press alone already reports";
    EXPECT_EQ(changes[0], (Envelope{20, 0, 1, 0.001})) << "only the grabbed value is mapped";
    EXPECT_EQ(editor.grabbed(), Corner::release);
    pointer.move({190, 40});
    pointer.move({185, 40});
    EXPECT_EQ(changes.size(), 3u);
    EXPECT_EQ(commits, 0);
    pointer.release({185, 40});
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(editor.grabbed().has_value());
}

// With x as frequency over cutoff, the low-pass power is 1 / ((1 - x^2)^2 + (k x)^2). At the
// cutoff this is 1 / k^2: k = 2 gives 1/4 or -6.02 dB, and k = 0.04 gives 625 or 27.96 dB. A notch
// has no output at its cutoff, so the floor of -90 dB also keeps the logarithm of zero out of the
// drawing.
TEST(FilterResponse, MagnitudesForEachType) {
    struct Case {
        FilterType type;
        double resonance, hz, db, tolerance;
    } cases[] = {
        {FilterType::off, 1.0, 50, 0, 0},
        {FilterType::lp, 0.0, 1000, -6.02, 0.01},  // k = 2 at the cutoff: 1/4
        {FilterType::lp, 1.0, 1000, 27.96, 0.01},  // k = 0.04
        {FilterType::lp24, 0.0, 1000, -9.03, 0.01}, // 3 dB under lp
        {FilterType::bp, 0.5, 1000, 0, 1e-9},
        {FilterType::hp, 0.0, 1, -90, 0},           // x^4 = 1e-12: held at -90 dB
        {FilterType::notch, 0.3, 1000, -90, 1e-9},
    };
    for (const auto& c : cases) {
        const double db = FilterCurve::magnitude(c.type, 1000, c.resonance, c.hz);
        EXPECT_NEAR(db, c.db, c.tolerance) << int(c.type);
    }
    // The gap of 3.01 dB is a halving of power at the cutoff, and it is the same at resonance 0.4
    // as at 0.
    EXPECT_NEAR(FilterCurve::magnitude(FilterType::lp24, 2000, 0.4, 2000) - FilterCurve::magnitude(FilterType::lp, 2000, 0.4, 2000),
                -3.0103, 1e-3);
}

TEST(FilterResponse, HandlesAndDragClamps) {
    const QSizeF size(300, 48);
    EXPECT_FALSE(FilterCurve::handle(FilterType::off, 1000, 0.5, size).has_value());
    // 632.4555 is 20 * sqrt(1000), halfway on a logarithmic axis that covers a factor of 1000.
    const auto lp = FilterCurve::handle(FilterType::lp, 632.4555, 1.0, size);
    ASSERT_TRUE(lp);
    EXPECT_NEAR(lp->x(), 150, 1e-3) << "the geometric middle of 20 Hz to 20 kHz";
    EXPECT_DOUBLE_EQ(lp->y(), 0) << "+28 dB is held to the top edge";
    EXPECT_DOUBLE_EQ(FilterCurve::handle(FilterType::notch, 1000, 0.5, size)->y(), 48) << "bottom edge";
    EXPECT_DOUBLE_EQ(FilterCurve::handle(FilterType::bp, 1000, 0.5, size)->y(), 18) << "0 dB at 37.5 %";
    EXPECT_DOUBLE_EQ(FilterCurve::handle(FilterType::lp, 5, 0.5, size)->x(), 0) << "cutoff held to 20 Hz";

    const auto across = FilterCurve::dragged(100, 0.5, size, {300, 0});
    EXPECT_NEAR(across.first, 20000, 1e-6) << "a full width times 1000, held at 20 kHz";
    EXPECT_DOUBLE_EQ(FilterCurve::dragged(100, 0.5, size, {-1000, 0}).first, 20);
    // A third of the width is a factor of 1000^(1/3) = 10, so 100 Hz becomes 1000 Hz.
    EXPECT_NEAR(FilterCurve::dragged(100, 0.5, size, {100, 0}).first, 1000, 1e-9);
    EXPECT_DOUBLE_EQ(FilterCurve::dragged(100, 0.5, size, {0, -24}).second, 1);
    EXPECT_DOUBLE_EQ(FilterCurve::dragged(100, 0.5, size, {0, 200}).second, 0);
}

TEST(FilterCurveWidget, OffTakesNoDragAndOthersCommitOnce) {
    int changes = 0, commits = 0;
    FilterCurve curve(FilterType::off, 1000, 0.5, Qt::green, [&](double, double) { ++changes; }, [&] { ++commits; });
    curve.resize(300, 52);
    Pointer pointer(&curve);
    pointer.press({100, 20}, 10);
    pointer.move({150, 10});
    pointer.release({150, 10});
    EXPECT_EQ(changes + commits, 0);
    EXPECT_EQ(curve.toolTip(), "Choose a filter type");

    curve.setFilter(FilterType::lp, 1000, 0.5);
    pointer.press({100, 20}, 1000);
    pointer.move({150, 10});
    EXPECT_TRUE(curve.dragging());
    pointer.release({150, 10});
    // One change for the press and one for the move; the release adds a commit but no further
    // change.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(commits, 1);
}

TEST(FilterCurvePixels, CurveAndHandleAtTheirComputedPlaces) {
    FilterCurve curve(FilterType::lp, 632.4555, 0.0, QColor(255, 0, 0), {}, {});
    curve.resize(300, 52);
    const QImage image = curve.grab().toImage();
    saveGrab(image, "filter-lp");
    const QSizeF size(300, 52);
    const QPointF at = *FilterCurve::handle(FilterType::lp, 632.4555, 0.0, size);
    const QColor centre = image.pixelColor(at.toPoint());
    EXPECT_EQ(centre, paletteColor(ThemeStore::shared().palette().graphite)) << "the handle's fill";
    // Far left the low-pass response sits at 0 dB: the stroke lies on y = 0.375 H.
    const QColor line = image.pixelColor(20, int(std::round(FilterCurve::yOf(0, 52))));
    EXPECT_GT(line.red(), 150);
}

// The preview draws two cycles over width + 1 points, so index i of 100 stands at 2 * i / 100
// cycles. Index 12 is at 0.24, and 24 and 26 lie just either side of the square's jump at 25.
TEST(LfoPreviewValues, ShapesAndTheSeededSampleAndHold) {
    using Shape = SamplerPatch::LfoShape;
    const auto sine = LfoPreview::values(Shape::sine, 100);
    ASSERT_EQ(sine.size(), 101u);
    EXPECT_NEAR(sine[25], 0, 1e-12) << "two cycles: a quarter of the width is half a cycle";
    EXPECT_NEAR(sine[12], std::sin(2 * M_PI * 0.24), 1e-12);
    EXPECT_EQ(LfoPreview::values(Shape::square, 100)[24], 1);
    EXPECT_EQ(LfoPreview::values(Shape::square, 100)[26], -1);
    EXPECT_DOUBLE_EQ(LfoPreview::values(Shape::saw, 10).size(), 41) << "at least 40 segments";

    const auto sh = LfoPreview::values(Shape::sh, 100);
    EXPECT_EQ(sh, LfoPreview::values(Shape::sh, 100)) << "the same at every redraw";
    // One multiply-and-add step from seed 7, wrapping at 64 bits. The top 53 bits scaled by 2^-53
    // give a number in [0, 1), which is then stretched to [-1, 1). A fixed seed keeps the drawing
    // from flickering on each repaint.
    std::uint64_t state = 7 * 6364136223846793005ULL + 1442695040888963407ULL;
    EXPECT_DOUBLE_EQ(sh[0], double(state >> 11) * 0x1.0p-53 * 2 - 1) << "the first point already holds a value";
    EXPECT_EQ(sh[11], sh[0]) << "held for a step of 100 / 8 = 12";
    EXPECT_NE(sh[12], sh[0]);
}

} // namespace
