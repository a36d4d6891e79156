/*
 * Runs the info strip check on a session in virtual time and compares its printed lines and exit
 * status with expected ones. prepare() sets up the track, the editor factory, the strip and the
 * strip's static environment; check() then starts the run and steps the timers until a status
 * arrives, and TearDown() takes the static state down again. LaggingPointer replaces the system
 * pointer, so a case can choose how late the cursor follows, or that it never does. The table
 * tests vary the settings of an InfoCase and expect the matching FAIL lines; the single tests look
 * at pointer targets, the snapshot and the system pointer.
 */
#include "tests/studio/ui/plugins/PluginWindowsFixture.h"

#include <QCursor>
#include <QImage>
#include <QRegularExpression>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "studio/ui/app/checks/InfoStripCheck.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/devices/StockEditors.h"

namespace {

using namespace std::chrono_literals;
using namespace quorl::studio;

// A pointer that follows each move after `lag` through the platform's own cursor (the
// offscreen platform turns it into enter and move events), or never without one.
class LaggingPointer final : public PointerPort {
public:
    // An empty lag still records each move but never sets the cursor, which is how a pointer that
    // nobody follows is simulated; posts only decides what canPost() answers.
    LaggingPointer(TimerService& timers, bool posts, std::optional<std::chrono::milliseconds> lag)
        : timers_(timers), posts_(posts), lag_(lag) {}
    bool canPost() const override { return posts_; }
    void moveTo(QPoint global) override {
        moves.push_back(global);
        // Even a lag of 0 ms goes through the timer service, so the cursor is not set inside
        // moveTo() itself. The point is captured by value because the call has returned by the
        // time the shot fires.
        if (lag_) timers_.singleShot(*lag_, [global] { QCursor::setPos(global); });
    }
    std::vector<QPoint> moves;

private:
    TimerService& timers_;
    bool posts_;
    std::optional<std::chrono::milliseconds> lag_;
};

enum class Editor { reverb, withoutSlider };
enum class Project { tracks, busesOnly };

// Cases are written as positional aggregates, so the order of the fields matters: a new field
// belongs at the end with a default, or the existing rows shift their values into the wrong
// members.
struct InfoCase {
    const char* name;
    std::vector<std::string> lines; // "INFO pointer to label: <ms>" stands for any time
    int status;
    std::optional<std::chrono::milliseconds> lag = 0ms;
    bool posts = true;
    // An empty value means no override of the strip's pause; TearDown() sets the same to undo a
    // case.
    std::optional<std::chrono::milliseconds> hidePause = std::nullopt;
    bool stripOn = true;
    Editor editor = Editor::reverb;
    Project project = Project::tracks;
    bool stripView = true;
};

// The name becomes part of the test's name, so googletest needs it to be unique in the suite and
// made of letters and digits.
std::string caseName(const ::testing::TestParamInfo<InfoCase>& info) { return info.param.name; }

// Can be compared as exact text because the label appears without virtual time moving on; any
// delay would change the 0.00.
const std::string hover = "INFO hover to label: 0.00 ms";
const std::string anyPointer = "INFO pointer to label: <ms>";
// Printed in place of the pointer time when canPost() is false; the two pointer results are then
// left out as well.
const std::string skip = "SKIP the real pointer: this window system does not let programs move the pointer (the "
                         "strip's own path is checked above)";

// The check on the real session, the studio's plug-in windows and the real reverb editor, in
// virtual time; the strip's pointer watch always finds the pointer over an active window.
class InfoStripCheckRun : public PluginWindowsFixture {
protected:
    // Has to run before check(), since the editor factory and the strip's environment are static
    // and are read by the code under test, not passed to run().
    void prepare(const InfoCase& c) {
        if (c.project == Project::busesOnly) add(NewTrack::bus);
        else add(NewTrack::audio);
        Session* s = session.get();
        if (c.editor == Editor::reverb)
            PluginHost::parameterEditor = [s](const std::string& id) { return StockEditors::controller(id, *s); };
        else
            PluginHost::parameterEditor = [](const std::string&) -> QWidget* {
                // A bare QWidget holds no control to point at, which makes the check report FAIL
                // pointerOnAKnobShowsIt and print no pointer time.
                return new FittingEditorController(new QWidget, QSize(500, 300), QSize(300, 160), "controls.bare");
            };
        if (c.stripView) {
            // Owned by the fixture although it is also a child of the studio window. Deleting it
            // first is fine, as a QWidget takes itself off its parent; the studio going first
            // would delete it a second time.
            strip = std::make_unique<InfoStripView>();
            strip->setParent(studio.get());
            strip->setGeometry(0, 776, 1200, 24);
            strip->show();
        }
        preferences->set("pref.infoStrip", c.stripOn);
        // The environment keeps raw pointers to the fixture's timers and preferences. The fixed
        // answers say that the pointer is at (1, 1) and over an active window, so the watch does
        // not depend on where the cursor really is.
        InfoStrip::setEnvironment({&timers, [] { return QPoint(1, 1); }, [] { return true; },
                                   [](QPoint) { return true; }, preferences.get()});
        InfoStrip::setHidePause(c.hidePause);
    }
    void TearDown() override {
        // The static strip state is emptied before the timers, the preferences and the view it may
        // refer to go away; a later test then starts without this one's pause or environment.
        InfoStrip::clear();
        InfoStrip::setHidePause(std::nullopt);
        InfoStrip::setEnvironment({});
        strip.reset();
    }
    std::optional<int> check(PointerPort& pointer) {
        std::optional<int> status;
        SweepOutput output([this](const std::string& line) { lines.push_back(line); });
        InfoStripCheck::run(*session, output, [&](int s) { status = s; }, pointer, timers);
        // Up to 20000 steps of 1 ms, so a run gets 20 s of virtual time. Steps this small keep a
        // 30 ms lag distinguishable from none. An empty result means that the check never reported
        // a status.
        for (int i = 0; i < 20000 && !status; ++i) advance(1ms);
        return status;
    }
    std::unique_ptr<InfoStripView> strip;
    std::vector<std::string> lines;
};

class InfoStripRuns : public InfoStripCheckRun, public ::testing::WithParamInterface<InfoCase> {
protected:
    void SetUp() override { prepare(GetParam()); }
};

TEST_P(InfoStripRuns, PrintsItsLinesAndStatus) {
    const InfoCase& c = GetParam();
    LaggingPointer pointer(timers, c.posts, c.lag);
    const auto status = check(pointer);
    ASSERT_TRUE(status) << "the check never ended";
    EXPECT_EQ(*status, c.status);
    // Must stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(lines.size(), c.lines.size()) << ::testing::PrintToString(lines);
    // Accepts one decimal, as in "INFO pointer to label: 16.0 ms", and so rejects "never".
    static const QRegularExpression time(R"(^INFO pointer to label: \d+\.\d ms$)");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (c.lines[i] == anyPointer) EXPECT_TRUE(time.match(QString::fromStdString(lines[i])).hasMatch()) << lines[i];
        else EXPECT_EQ(lines[i], c.lines[i]);
    }
}

// The results come in alphabetical order after the INFO or SKIP lines, and the status is 1 as soon
// as one line is a FAIL; a SKIP alone leaves it 0, as in PointerCannotBeMoved. The pause is tested
// from both sides: 0 ms loses the label in a gap (staysThroughAGap fails), while 300 ms keeps it
// too long (clearsOnceLeft fails). A lag of 30 ms still names the knob but misses the frame.
INSTANTIATE_TEST_SUITE_P(
    Faults, InfoStripRuns,
    ::testing::Values(
        InfoCase{"AllPass",
                 {hover, anyPointer, "PASS backToItsCardOnLeaving", "PASS clearsOnceLeft", "PASS pointerOnAKnobShowsIt",
                  "PASS pointerWithinAFrame", "PASS saysWhatItDoes", "PASS showsAKnobAtOnce", "PASS staysThroughAGap"},
                 0},
        InfoCase{"HidesAtOnce",
                 {hover, anyPointer, "PASS backToItsCardOnLeaving", "PASS clearsOnceLeft", "PASS pointerOnAKnobShowsIt",
                  "PASS pointerWithinAFrame", "PASS saysWhatItDoes", "PASS showsAKnobAtOnce", "FAIL staysThroughAGap"},
                 1, 0ms, true, 0ms},
        InfoCase{"HidesTooLate",
                 {hover, anyPointer, "PASS backToItsCardOnLeaving", "FAIL clearsOnceLeft", "PASS pointerOnAKnobShowsIt",
                  "PASS pointerWithinAFrame", "PASS saysWhatItDoes", "PASS showsAKnobAtOnce", "PASS staysThroughAGap"},
                 1, 0ms, true, 300ms},
        InfoCase{"PointerNeverFollowed",
                 {hover, "INFO pointer to label: never", "PASS backToItsCardOnLeaving", "PASS clearsOnceLeft",
                  "FAIL pointerOnAKnobShowsIt", "FAIL pointerWithinAFrame", "PASS saysWhatItDoes",
                  "PASS showsAKnobAtOnce", "PASS staysThroughAGap"},
                 1, std::nullopt},
        InfoCase{"NamedAfterAFrame",
                 {hover, anyPointer, "PASS backToItsCardOnLeaving", "PASS clearsOnceLeft", "PASS pointerOnAKnobShowsIt",
                  "FAIL pointerWithinAFrame", "PASS saysWhatItDoes", "PASS showsAKnobAtOnce", "PASS staysThroughAGap"},
                 1, 30ms},
        InfoCase{"NoSlider",
                 {hover, "PASS backToItsCardOnLeaving", "PASS clearsOnceLeft", "FAIL pointerOnAKnobShowsIt",
                  "PASS saysWhatItDoes", "PASS showsAKnobAtOnce", "PASS staysThroughAGap"},
                 1, 0ms, true, std::nullopt, true, Editor::withoutSlider},
        InfoCase{"StripSwitchedOff",
                 {hover, skip, "FAIL backToItsCardOnLeaving", "PASS clearsOnceLeft", "PASS saysWhatItDoes",
                  "FAIL showsAKnobAtOnce", "FAIL staysThroughAGap"},
                 1, 0ms, false, std::nullopt, false},
        InfoCase{"BusesOnly", {"FAIL no reverb"}, 1, 0ms, true, std::nullopt, true, Editor::reverb, Project::busesOnly},
        InfoCase{"NoStripView", {"FAIL the status bar has no strip"}, 1, 0ms, true, std::nullopt, true, Editor::reverb,
                 Project::tracks, false},
        InfoCase{"PointerCannotBeMoved",
                 {hover, skip, "PASS backToItsCardOnLeaving", "PASS clearsOnceLeft", "PASS saysWhatItDoes",
                  "PASS showsAKnobAtOnce", "PASS staysThroughAGap"},
                 0, 0ms, false}),
    caseName);

// The parking point lies inside the editor window, clear of its edge; the second move is onto
// the centre of the knob.
TEST_F(InfoStripCheckRun, ParksInsideTheEditorThenMovesOntoTheKnob) {
    prepare(InfoCase{"Parks", {}, 0});
    LaggingPointer pointer(timers, true, 0ms);
    // Compares an optional with 0, so a run that never ended fails here too instead of passing as
    // 0.
    ASSERT_EQ(check(pointer), 0);
    ASSERT_EQ(pointer.moves.size(), 2u);
    QWidget* editor = nullptr;
    // The editor's panel is still registered after the check has ended, which is what allows its
    // geometry to be compared with the recorded moves.
    for (QWidget* w : WindowRegistry::windows())
        if (w->objectName() == "pluginPanel") editor = w;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(pointer.moves[0], editor->frameGeometry().topLeft() + QPoint(4, 60));
    EXPECT_TRUE(editor->geometry().contains(pointer.moves[1]));
}

// QUORL_INFO_SNAPSHOT takes the studio window while the strip names the knob; it adds no line.
TEST_F(InfoStripCheckRun, TheSnapshotVariableWritesTheStudioWindow) {
    prepare(InfoCase{"Snapshot", {}, 0});
    const QString file = folder.filePath("strip.png");
    ::setenv("QUORL_INFO_SNAPSHOT", file.toUtf8().constData(), 1);
    // With canPost() false the run prints the hover line, the SKIP line and five results, which
    // gives the seven lines expected below.
    LaggingPointer pointer(timers, false, std::nullopt);
    const auto status = check(pointer);
    ::unsetenv("QUORL_INFO_SNAPSHOT");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
    EXPECT_EQ(QImage(file).size(), studio->size());
}

// The system's pointer reaches the knob of a panel that floats over the studio window, where
// the offscreen platform's own cursor would hand the move to the studio window beneath.
TEST_F(InfoStripCheckRun, TheSystemPointerReachesAPanelOverTheStudio) {
    // Enlarged before prepare() and the check, so that the studio window already lies beneath the
    // panel when it opens.
    studio->setGeometry(0, 0, 1600, 1000);
    prepare(InfoCase{"OverTheStudio", {}, 0});
    EXPECT_EQ(check(PointerPort::system()), 0) << ::testing::PrintToString(lines);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[1], "INFO pointer to label: never");
}

} // namespace
