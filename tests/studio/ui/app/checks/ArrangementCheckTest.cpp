/*
 * Runs the arrangement check against a real canvas on a real session and tests its count of
 * checks, its recorded failures and the state it leaves behind. A test usually calls window(),
 * adds tracks if it needs them, then calls run(), which steps the check by hand until it reports a
 * result. Failures are kept under a key made of category and phase, and the tests look them up by
 * that text. The theme store is shared between tests, so the fixture puts the selected theme back
 * afterwards.
 */
#include "tests/studio/model/session/SessionFixture.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/app/checks/ArrangementCheck.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/headers/ViewportScrollHost.h"
#include "studio/ui/support/WindowRegistry.h"

namespace {

using quorl::studio::ArrangementCheck;
using quorl::studio::ThemeID;
using quorl::studio::ThemeStore;

// Header rows that stand off the lanes by a set amount.
class OffsetRows final : public QWidget, public quorl::studio::LaneFollowing {
public:
    explicit OffsetRows(QWidget* parent) : QWidget(parent) {}
    // Returns whatever the test has set, so a misalignment of known size can be fed to the check.
    double laneOffsetError() const override { return offset; }
    double offset = 0;
};

// A studio window holding a real canvas and header rows, on the real session, virtual time;
// the check's frames are stepped by hand.
class ArrangementRun : public SessionFixture {
protected:
    void SetUp() override {
        make();
        kept = ThemeStore::shared().theme();
    }
    void TearDown() override {
        // The check and the canvas were both built on the session, so they go before it does.
        check.reset();
        studio.reset();
        ThemeStore::shared().select(kept);
        session.reset();
    }
    // The window owns the canvas and the rows, so the raw rows pointer is good only while studio
    // lives. Without this call the check finds no studio window.
    void window() {
        studio = std::make_unique<QWidget>();
        studio->setObjectName("studioCheck");
        auto* column = new QVBoxLayout(studio.get());
        column->addWidget(new quorl::studio::ArrangementCanvas(*session, studio.get()), 1);
        rows = new OffsetRows(studio.get());
        column->addWidget(rows);
        studio->resize(900, 600);
        quorl::studio::WindowRegistry::add(studio.get());
        studio->show();
    }
    // A failed assertion here only leaves this helper; the calling test carries on.
    void tracks(int count) {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(addTrack("t" + std::to_string(i)));
    }
    // Runs the whole check; returns its status and keeps its lines.
    bool run() {
        // A new check replaces the last one, so failures belong to the latest run, while lines
        // pile up until a test clears them.
        check = std::make_unique<ArrangementCheck>(*session);
        // Leaves the ticking to the loop below.
        check->clockDriven = false;
        std::optional<bool> passed;
        quorl::studio::SweepOutput output([this](const std::string& line) { lines.push_back(line); });
        check->run(output, [&](bool ok) { passed = ok; });
        for (int i = 0; i < 100000 && !passed; ++i) {
            // Within a phase the check moves on by ticks; between phases it waits on timers, so
            // virtual time is advanced by 10 ms instead.
            if (check->inPhase()) check->tick();
            else timers.advance(std::chrono::milliseconds(10));
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(passed) << "the check never ended";
        return passed.value_or(false);
    }
    bool hasKeyEnding(const std::string& end) const {
        for (const auto& [key, messages] : check->failures)
            if (key.ends_with(end)) return true;
        return false;
    }

    ThemeID kept = ThemeID::ultramarine;
    std::unique_ptr<QWidget> studio;
    OffsetRows* rows = nullptr;
    std::unique_ptr<ArrangementCheck> check;
    std::vector<std::string> lines;
};

TEST_F(ArrangementRun, ThreeTracksMake75ChecksTwoMake72) {
    window();
    tracks(3);
    run();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "75 checks");
    EXPECT_TRUE(session->transportClock().isPlaying());
    // The first run leaves playback on, and it is stopped here so that the second run starts from
    // the same state.
    session->transport().togglePlayback();
    lines.clear();
    ASSERT_TRUE(session->tracks().removeTracks({session->state().tracks.notes().back().id}));
    run();
    EXPECT_EQ(lines.front(), "72 checks");
    EXPECT_FALSE(hasKeyEnding("resizing a track"));
}

TEST_F(ArrangementRun, ATallSecondLaneEnds212High) {
    window();
    tracks(3);
    const std::string second = session->state().tracks.notes()[1].id;
    using Phase = quorl::studio::Session::ResizePhase;
    // The drag begins with no movement and ends with the whole distance from the default height,
    // which brings the lane to exactly 240.
    session->resizeTrack(second, 0, Phase::began, quorl::studio::Session::ResizeScope::oneTrack);
    session->resizeTrack(second, 240 - session->arrangementViewport().trackHeight(), Phase::ended,
                         quorl::studio::Session::ResizeScope::oneTrack);
    ASSERT_EQ(session->arrangementViewport().trackHeights().at(second), 240);
    run();
    // The first drag is held at 260, and the way back takes 48 from there.
    EXPECT_EQ(session->arrangementViewport().trackHeights().at(second), 212);
}

TEST_F(ArrangementRun, ThemesStepFromTheCurrentOneAndComeBack) {
    window();
    ThemeStore::shared().select(ThemeID::daylight);
    // An offset of 0.6 is reported in every theme phase, which makes the phase names, and so the
    // order of themes, visible in the keys.
    rows->offset = 0.6;
    EXPECT_FALSE(run());
    EXPECT_TRUE(check->failures.count("headers, after theme change 1 (Ultramarine)"));
    EXPECT_TRUE(check->failures.count("headers, after theme change 2 (Pitch Black)"));
    EXPECT_EQ(check->failures["headers, before a theme change"].front(), "rows 0.6 pt off the lanes");
    EXPECT_EQ(ThemeStore::shared().theme(), ThemeID::daylight);
}

TEST_F(ArrangementRun, HalfAPointOffPasses) {
    window();
    // Exactly half a point still passes, here on the negative side, while the 0.6 of the theme
    // test fails.
    rows->offset = -0.5;
    run();
    // Only header failures matter here, so the result of run() is not looked at.
    for (const auto& [key, messages] : check->failures) EXPECT_FALSE(key.starts_with("headers")) << key;
}

TEST_F(ArrangementRun, PlaybackAlreadyRunningIsLeftAlone) {
    window();
    session->transport().togglePlayback();
    ASSERT_TRUE(session->transportClock().isPlaying());
    run();
    EXPECT_TRUE(session->transportClock().isPlaying()) << "togglePlayback was called again";
}

TEST_F(ArrangementRun, WithoutAStudioWindowTheRunFails) {
    EXPECT_FALSE(run());
    EXPECT_EQ(lines.front(), "0 checks");
    EXPECT_TRUE(check->failures.count("canvas, before a theme change"));
    EXPECT_EQ(check->failures["canvas, before a theme change"].front(), "no studio window");
}

TEST_F(ArrangementRun, ReportKeysSortByCodePointAndListThreeMessages) {
    // Hides the fixture's member of the same name; this one is never run, and its records are put
    // in by hand.
    ArrangementCheck check(*session);
    check.phase = "p";
    for (const char* category : {"lanes", "headers", "canvases", "canvas"}) check.record(category, "x");
    // With an empty phase the key is the bare category, without a comma.
    check.phase.clear();
    check.record("canvases", "2 canvases alive after the theme changes");
    check.phase = "q";
    for (int i = 1; i <= 5; ++i) check.record("lanes", "m" + std::to_string(i));
    check.checks = 3;
    const auto lines = check.report();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "3 checks");
    // The comma sorts before any letter, so "canvas, p" comes ahead of "canvases", which in turn
    // precedes its own longer form "canvases, p".
    EXPECT_EQ(lines[1], "FAIL canvas, p: 1 times; first: x");
    EXPECT_EQ(lines[2], "FAIL canvases: 1 times; first: 2 canvases alive after the theme changes");
    EXPECT_EQ(lines[3], "FAIL canvases, p: 1 times; first: x");
    EXPECT_EQ(lines[4], "FAIL headers, p: 1 times; first: x");
    EXPECT_EQ(lines[5], "FAIL lanes, p: 1 times; first: x");
    // All five messages are counted, but only the first three are printed.
    EXPECT_EQ(lines[6], "FAIL lanes, q: 5 times; first: m1 | m2 | m3");
}

} // namespace
