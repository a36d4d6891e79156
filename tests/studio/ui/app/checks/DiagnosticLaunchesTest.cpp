/*
 * Starts diagnostic launches from command-line flags against a fixture session and checks what
 * they print and which exit status they hand back. The run helper builds a DiagnosticLaunches,
 * starts it and moves the fixture's timers on by hand, so waits of several seconds pass at once
 * and can be tested to the millisecond. Standard output is captured around each step, and statuses
 * collects what the finish callback receives. A test that runs more than one launch clears
 * statuses in between. Two tests at the top cover the report printer and the view search by
 * themselves.
 */
#include <gtest/gtest.h>

#include "studio/ui/app/checks/DiagnosticLaunches.h"
#include "studio/ui/app/StudioAppDelegate.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/support/WindowRegistry.h"
#include "tests/studio/model/session/SessionFixture.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QPushButton>
#include <QWidget>

#include <cstdlib>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace quorl::studio;

// The lines follow the map's key order, not the order of the results or of writing: alpha comes
// before zeta, and a passed historyOpens before a failed spacePlaysFromsettings. One false value
// is enough for status 1, and an empty map prints nothing and succeeds.
TEST(DiagnosticReport, PrintsSortedLinesAndFailsOnAnyFailure) {
    struct Case {
        std::map<std::string, bool> results;
        std::string lines;
        int status;
    };
    const Case cases[] = {
        {{}, "", 0},
        {{{"zeta", true}, {"alpha", true}}, "PASS alpha\nPASS zeta\n", 0},
        {{{"spacePlaysFromsettings", false}, {"historyOpens", true}}, "PASS historyOpens\nFAIL spacePlaysFromsettings\n", 1},
    };
    for (const Case& c : cases) {
        // Capture has to start before the call and be fetched right after it, as gtest allows one
        // capture of stdout at a time.
        testing::internal::CaptureStdout();
        const int status = DiagnosticLaunches::report(c.results);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.lines);
        EXPECT_EQ(status, c.status);
    }
}

TEST(DiagnosticFind, SearchesDepthFirstInPreOrder) {
    QWidget root;
    auto* first = new QWidget(&root);
    auto* deep = new QWidget(first);
    auto* deepButton = new QPushButton(deep);
    // This button is a direct child of the root, while the expected one lies two levels further
    // down. A breadth-first search would return this one, so the pair tells the two orders apart.
    auto* laterButton = new QPushButton(&root);
    (void)laterButton;
    EXPECT_EQ(StudioAppDelegate::find<QPushButton>(&root), deepButton);
    EXPECT_EQ(StudioAppDelegate::find<QWidget>(&root), &root); // the view itself comes first
    EXPECT_EQ(StudioAppDelegate::find<QLabel>(&root), nullptr);
    EXPECT_EQ(StudioAppDelegate::find<QPushButton>(nullptr), nullptr);
}

class DiagnosticRuns : public SessionFixture {
protected:
    DiagnosticRuns() { make(); }
    // Returns what was printed from the start until span has passed. The launch stays alive
    // afterwards, so a test can advance the timers further under a capture of its own. It doesn't
    // clear statuses.
    std::string run(const std::vector<std::string>& flags, std::chrono::nanoseconds span) {
        std::vector<std::string> arguments{"QuorlMac"};
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        // The first argument stands for the program name, as in a real command line. A second call
        // destroys the previous launch before the new one is built in its place.
        diagnostics.emplace(LaunchOptions::parse(arguments), *session, timers, [this](int s) { statuses.push_back(s); });
        testing::internal::CaptureStdout();
        diagnostics->start();
        timers.advance(span);
        return testing::internal::GetCapturedStdout();
    }
    std::optional<DiagnosticLaunches> diagnostics;
    std::vector<int> statuses;
};

// Two checks are asked for in one launch and ten seconds pass, yet the callback may deliver one
// status and no second.
TEST_F(DiagnosticRuns, TheFirstCheckToEndWins) {
    EXPECT_EQ(run({"--arrangement-check", "--strings-check"}, 10s), "INFO 0 in all\nFAIL no window to read\n");
    EXPECT_EQ(statuses, std::vector<int>{1});
}

TEST_F(DiagnosticRuns, ChecksWaitTheirTurn) {
    // A folder below a file: the sweep says so as soon as it starts, 3 s in.
    QTemporaryDir home;
    // An ordinary file stands where the sweep needs a folder, so making file/sheets fails whatever
    // permissions the test runs with.
    QFile file(home.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const std::string folder = home.filePath("file/sheets").toStdString();
    EXPECT_EQ(run({"--layout-sweep", folder}, 2999ms), "");
    EXPECT_TRUE(statuses.empty());
    testing::internal::CaptureStdout();
    timers.advance(1ms);
    const std::string out = testing::internal::GetCapturedStdout();
    // The rest of the line after the colon is left open, and shown if the comparison fails.
    EXPECT_TRUE(out.starts_with("FAIL cannot make " + folder + ": ")) << out;
    EXPECT_EQ(statuses, std::vector<int>{1});
}

// The info check ends alone with its first line when the project has nowhere for the reverb.
TEST_F(DiagnosticRuns, InfoCheckWithoutATrackFailsAlone) {
    // Stopping one millisecond short and then adding it pins the wait to exactly 1.5 s.
    EXPECT_EQ(run({"--info-check"}, 1499ms), "");
    testing::internal::CaptureStdout();
    timers.advance(1ms);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FAIL no reverb\n");
    EXPECT_EQ(statuses, std::vector<int>{1});
}

TEST_F(DiagnosticRuns, WithoutAStudioWindowTilesHaveNoCanvasAndScrollingNoWindow) {
    EXPECT_EQ(run({"--tiles-check"}, 4s), "FAIL no canvas\n");
    EXPECT_EQ(statuses, std::vector<int>{1});
    // Without this the status of the tiles check would still be in the list when the second launch
    // is compared.
    statuses.clear();
    // The playing variant starts the transport after 4 s and waits one more second.
    EXPECT_EQ(run({"--scroll-check-playing"}, 4s), "");
    // A machine without audio can't start the transport, so there the second condition stands in
    // for a running clock.
    EXPECT_TRUE(session->transportClock().isPlaying() || !session->transport().audioAvailable());
    testing::internal::CaptureStdout();
    timers.advance(1s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FAIL no studio window\n");
    EXPECT_EQ(statuses, std::vector<int>{1});
}

// The plug-in window checks wait 3 s, print their lines and end with 1 exactly when a line
// failed: a plug-in the check was asked to time but could not add is a failure.
TEST_F(DiagnosticRuns, PluginWindowChecksFailOnlyOnFailedLines) {
    struct Case {
        std::vector<std::string> flags;
        std::string out;
        int status;
    };
    // The same flag ends with 0 when it names no plug-in and with 1 when it names one that can't
    // be added, either for want of a catalogue entry or for want of a track.
    const Case cases[] = {
        {{"--plugin-window-check"}, "", 0},
        {{"--plugin-window-check", "--plugin", "clap:nowhere"}, "FAIL no plug-in clap:nowhere in the catalogue\n", 1},
        {{"--plugin-window-check", "--plugin", "stock:effect:reverb"}, "FAIL no track for stock:effect:reverb\n", 1},
        {{"--window-order-check"}, "FAIL projectHasBothKinds\n", 1},
    };
    for (const Case& c : cases) {
        statuses.clear();
        // Silence up to 2999 ms and no status yet: together with the last millisecond below this
        // fixes the start at 3 s.
        EXPECT_EQ(run(c.flags, 2999ms), "");
        EXPECT_TRUE(statuses.empty());
        testing::internal::CaptureStdout();
        timers.advance(1ms);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.flags.back();
        EXPECT_EQ(statuses, std::vector<int>{c.status}) << c.flags.back();
    }
}

// A sweep that finds nothing to measure says so and fails: it measured nothing.
TEST_F(DiagnosticRuns, SweepsWithNothingToMeasureSaySoAndFail) {
    QWidget studio;
    // The sweeps are given a shown, registered window of this name, so they get past the lack of a
    // studio window and fail on having no targets instead.
    studio.setObjectName("studio");
    studio.resize(400, 300);
    WindowRegistry::add(&studio);
    studio.show();
    ::setenv("QUORL_RESIZE_ONLY", "nowhere", 1);
    // The variable has to be set while the launch runs and is removed right after, so it can't
    // narrow the sweeps of later tests.
    EXPECT_EQ(run({"--resize-check"}, 5s), "no dividers\n");
    ::unsetenv("QUORL_RESIZE_ONLY");
    EXPECT_EQ(statuses, std::vector<int>{1});
    statuses.clear();
    EXPECT_EQ(run({"--scroll-check"}, 4999ms), "");
    testing::internal::CaptureStdout();
    timers.advance(1ms);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no scrollable areas\n");
    EXPECT_EQ(statuses, std::vector<int>{1});
}

// A sweep that measured something ends with status 0 whatever its numbers, after its lines.
TEST_F(DiagnosticRuns, ASweepThatMeasuredSucceeds) {
    QWidget studio;
    studio.setObjectName("studio");
    studio.resize(400, 300);
    auto* scroll = new QScrollArea(&studio);
    scroll->setGeometry(0, 0, 200, 200);
    auto* page = new QLabel;
    // 900 high in an area of 200 gives the sweep something to scroll vertically; at 180 wide it
    // fits sideways, so there is a single target.
    page->resize(180, 900);
    scroll->setWidget(page);
    WindowRegistry::add(&studio);
    studio.show();
    // Five seconds bring the sweep to its start but not to its end, hence no status yet; frames
    // have to come first.
    run({"--scroll-check"}, 5s);
    EXPECT_TRUE(statuses.empty());
    testing::internal::CaptureStdout();
    // The shared frame clock drives the sweep; 360 frames of one target.
    for (int i = 0; i < 400 && statuses.empty(); ++i) {
        emit FrameClock::shared().frame(FrameClock::now());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // Just the form of the line is checked, as its timings come from the real clock and differ
    // from run to run.
    EXPECT_NE(out.find(": frame p50 "), std::string::npos) << out;
    EXPECT_EQ(statuses, std::vector<int>{0});
}

} // namespace
