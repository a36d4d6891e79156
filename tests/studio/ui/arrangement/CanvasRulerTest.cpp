// The ruler, the grid, the loop shade and the empty hint, read back from grabs at scale 2.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/theme/ThemeColors.h"
#include "tests/studio/model/session/CommandFixture.h"

using namespace quorl::studio;
using Weight = ArrangementLayout::GridLine::Weight;

namespace {

constexpr std::int64_t bar44 = 96000; // a 4/4 bar at 120 BPM

class RulerAndGrid : public CommandFixture {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", folder.filePath("data").toUtf8().constData(), 1);
        CommandFixture::SetUp();
        ThemeStore::shared().load(*preferences);
        host = std::make_unique<QWidget>();
        host->resize(1000, 600);
        view = new ArrangementCanvasView(*session, host.get());
        view->setGeometry(0, 0, 1000, 600);
        canvas = view->canvas();
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        settle();
    }
    void TearDown() override {
        host.reset();
        ::unsetenv("XDG_DATA_HOME");
    }
    void settle() {
        QCoreApplication::processEvents();
        if (canvas->displayLink != nullptr) canvas->displayLink->stop();
        canvas->viewportMoved();
        QCoreApplication::processEvents();
    }
    QImage grab() {
        settle();
        QImage image = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(image.size(), QSize(2000, 1200));
        return image;
    }
    // The colour at a point, read at its top-left device pixel.
    static QColor at(const QImage& image, double x, double y) {
        return image.pixelColor(static_cast<int>(std::lround(x * 2.0)), static_cast<int>(std::lround(y * 2.0)));
    }
    std::vector<ArrangementLayout::GridLine> lines() const {
        const ShownTakeLanes takes = canvas->shownTakeLanes();
        const ArrangementLayout layout(canvas->laneState, session->arrangementViewport(), QRectF(canvas->rect()),
                                       session->visibleAutomation(), takes);
        return layout.gridLines();
    }
    static QColor surface() { return ThemeColors::current().surface; }

    std::unique_ptr<QWidget> host;
    ArrangementCanvasView* view = nullptr;
    ArrangementCanvas* canvas = nullptr;
};

TEST_F(RulerAndGrid, TicksNumbersAndGridLinesFollowTheZoomAndTheMeter) {
    track(NewTrack::audio, "A");
    track(NewTrack::audio, "B"); // lanes end at y 200
    struct Case {
        const char* name;
        int numerator, denominator;
        double samplesPerPoint;
        std::set<Weight> weights;
        std::vector<std::int64_t> firstNumbers;
    };
    const std::vector<Case> cases{
        {"4/4 sixteenths", 4, 4, 480, {Weight::bar, Weight::beat, Weight::division}, {1, 2, 3}},
        {"4/4 beats", 4, 4, 1200, {Weight::bar, Weight::beat}, {1, 2, 3}},
        {"4/4 every fourth bar", 4, 4, 6000, {Weight::bar}, {1, 5, 9}},
        {"6/8 sixteenths", 6, 8, 480, {Weight::bar, Weight::beat, Weight::division}, {1, 2, 3}},
        {"6/8 every second bar", 6, 8, 2400, {Weight::bar}, {1, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->transport().setMeter(c.numerator, c.denominator);
        session->arrangementViewport().setPixelsPerSample(1.0 / c.samplesPerPoint);
        settle();
        const QImage image = grab();
        std::set<Weight> weights;
        std::vector<std::int64_t> numbers;
        for (const auto& line : lines()) {
            weights.insert(line.weight);
            if (line.bar) numbers.push_back(*line.bar);
            if (line.x < 60.0 || line.x > 960.0) continue; // clear of the tempo flag and the edge
            const double x = std::round(line.x);
            SCOPED_TRACE(x);
            switch (line.weight) {
            case Weight::bar: {
                EXPECT_NE(at(image, x, 20), surface());
                EXPECT_NE(at(image, x, 60), at(image, x + 3, 60)); // the grid line in the lanes
                EXPECT_EQ(at(image, x, 250), at(image, x + 3, 250)); // none below the last track
                bool number = false;
                for (double nx = x + 4; nx < x + 12; nx += 0.5)
                    for (double ny = 18; ny < 29; ny += 0.5) number = number || at(image, nx, ny) != surface();
                EXPECT_EQ(number, line.bar.has_value());
                break;
            }
            case Weight::beat:
                EXPECT_NE(at(image, x, 40), surface());
                EXPECT_EQ(at(image, x, 33), surface());
                break;
            case Weight::division:
                EXPECT_NE(at(image, x, 42), surface());
                EXPECT_EQ(at(image, x, 38), surface());
                break;
            }
        }
        EXPECT_EQ(weights, c.weights);
        ASSERT_GE(numbers.size(), 3u);
        EXPECT_EQ(std::vector<std::int64_t>(numbers.begin(), numbers.begin() + 3), c.firstNumbers);
    }
}

TEST_F(RulerAndGrid, TheLoopShowsInTheStripAndShadesTheLanesOnlyWhileOn) {
    track(NewTrack::audio, "A");
    session->arrangementViewport().setPixelsPerSample(1.0 / 480.0); // bars 200 points apart
    const QImage none = grab();
    session->transport().setLoopRange(FrameRange{bar44, 2 * bar44}); // x 200 ... 400
    session->transport().setLoopEnabled(true);
    const QImage on = grab();
    session->transport().setLoopEnabled(false);
    const QImage off = grab();
    const QColor well = at(none, 300, 7);
    EXPECT_NE(at(on, 306, 7), well);
    EXPECT_NE(at(off, 306, 7), well);
    EXPECT_NE(at(on, 306, 7), at(off, 306, 7)); // accent, then dim
    EXPECT_EQ(at(on, 450, 7), well);
    EXPECT_NE(at(on, 306, 80), at(none, 306, 80)); // shaded lane
    EXPECT_EQ(at(on, 456, 80), at(none, 456, 80));
    EXPECT_EQ(at(off, 306, 80), at(none, 306, 80));
    // A loop narrower than a point still shows a 2-point bar.
    session->transport().setLoopRange(FrameRange{bar44, bar44 + 10});
    session->transport().setLoopEnabled(true);
    const QImage narrow = grab();
    EXPECT_NE(at(narrow, 201.5, 7), well);
    EXPECT_EQ(at(narrow, 203, 7), well);
}

TEST_F(RulerAndGrid, AnEmptyProjectShowsTheHintInsteadOfAGrid) {
    const auto hinted = [&](const QImage& image) {
        const QColor ground = at(image, 5, 560);
        for (double x = 420; x < 580; x += 1)
            for (double y = 553; y < 566; y += 0.5)
                if (at(image, x, y) != ground) return true;
        return false;
    };
    const QImage empty = grab();
    EXPECT_TRUE(hinted(empty));
    // No grid line in the lanes: every column below the ruler is the background.
    for (double x = 7; x < 1000; x += 7) EXPECT_EQ(at(empty, x, 100), at(empty, 5, 100)) << x;
    track(NewTrack::audio, "A");
    EXPECT_FALSE(hinted(grab()));
}

TEST_F(RulerAndGrid, LanesAndGridFilledRowByRowAreTheOnesPaintedOneByOne) {
    // Under the lines: plain and alternate lanes, a selected track's wash, a track of its own
    // height, an automation well, the hairlines and the ground below the last track; at a
    // vertical scroll of part of a point, with every weight shown.
    const std::string a = track(NewTrack::audio, "A");
    const std::string b = track(NewTrack::audio, "B");
    track(NewTrack::audio, "C");
    const std::string d = track(NewTrack::audio, "D");
    Selection selection;
    selection.trackIDs = {b};
    session->setSelection(selection);
    session->setVisibleAutomation({{d, AutomationParameter::pan()}});
    ArrangementViewport& viewport = session->arrangementViewport();
    viewport.setTrackHeights({{a, 91.5}});
    viewport.setPixelsPerSample(1.0 / 480.0);
    viewport.originSample = 7.3 * 480.0;
    viewport.scrollY = 10.5;
    canvas->forceDirect = true;
    settle();
    canvas->laneState = session->state().laneContent();
    ASSERT_GT(lines().size(), 40u);

    // Exactly: the lines are faint, so any error in them is a small one.
    const auto differing = [](const QImage& a, const QImage& b) {
        if (a.size() != b.size()) return -1;
        int count = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        return count;
    };
    const auto painted = [&](bool byRows, double scale, const QRegion& region = QRegion()) {
        canvas->lanesByRows = byRows;
        QImage image(static_cast<int>(std::ceil(1000 * scale)), static_cast<int>(std::ceil(600 * scale)),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        image.setDevicePixelRatio(scale);
        canvas->QWidget::render(&image, QPoint(), region, QWidget::DrawWindowBackground);
        return image;
    };
    for (const double scale : {1.0, 2.0, 3.0, 1.5}) {
        SCOPED_TRACE(scale);
        const QImage one = painted(false, scale);
        EXPECT_EQ(differing(painted(true, scale), one), 0) << "direct paint";
    }
    // A paint of two separate parts, one reaching into the ruler.
    const QRegion parts = QRegion(103, 20, 211, 150) + QRegion(480, 230, 300, 90);
    EXPECT_EQ(differing(painted(true, 2.0, parts), painted(false, 2.0, parts)), 0) << "parts";
    // A tile's picture, its top inside the first lane.
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QRectF area(3 * 256.0, 30.0, 256.0, 256.0);
        canvas->lanesByRows = false;
        const QImage one = canvas->render(area, scale);
        canvas->lanesByRows = true;
        EXPECT_EQ(differing(canvas->render(area, scale), one), 0) << "tile";
    }
    // The lines do show: without them the lanes are one colour across.
    const QImage lanes = painted(true, 2.0);
    const double x = std::round(lines().at(4).x);
    EXPECT_NE(lanes.pixelColor(static_cast<int>(x * 2), 2 * 120), lanes.pixelColor(static_cast<int>(x * 2) + 3, 2 * 120));
}

} // namespace
