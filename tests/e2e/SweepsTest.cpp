/*
 * Runs the studio program with one of its check flags at a time and judges the lines it prints
 * together with its exit status. The cases open the package their suite made once, with a fresh
 * home folder for each case. Measurement lines from the scroll and resize checks go through
 * expectKeepsPace, which holds the figures to limits only in an optimised build. SweepsOnX11
 * repeats the two sweeps during playback on a real display.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "tests/e2e/StudioRun.h"

#include <QFile>
#include <QProcess>
#include <QSet>

#include <algorithm>

namespace {

class Sweeps : public e2e::SweepProjectTest {
protected:
    QTemporaryDir home;
};

TEST_F(Sweeps, GeneratorWritesTheFourTrackPackage) {
    EXPECT_TRUE(QFileInfo(package()).isDir());
    // The dot entries are left out because they would make an empty folder look filled.
    const QStringList inside = QDir(package()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    EXPECT_FALSE(inside.isEmpty());
}

TEST_F(Sweeps, AccessibilityCheckPassesEveryBuiltInEditor) {
    const e2e::StudioRun run = e2e::runStudio(home, {"--open", package(), "--a11y-check"});
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    const QStringList lines = run.lines();
    // The count must start with 1 to 9, so an editor that shows no controls at all does not pass
    // as "0 controls, 0 without a name".
    const QRegularExpression pass(R"(^PASS .+: [1-9]\d* controls, 0 without a name$)");
    // An exact count: an editor added to or dropped from the check needs a new number here.
    EXPECT_EQ(lines.filter(pass).size(), 17) << run.out.toStdString();
    EXPECT_TRUE(lines.filter(QRegularExpression("^SKIP ")).isEmpty()) << run.out.toStdString();
    // The studio window's own line must appear once, but its number of unnamed controls is not
    // limited.
    EXPECT_EQ(lines.filter(QRegularExpression(R"(^INFO studio: \d+ controls, \d+ without a name$)")).size(), 1);
}

TEST_F(Sweeps, ArrangementCheckMakes75ChecksAndReportsWhatItFound) {
    const e2e::StudioRun run = e2e::runStudio(home, {"--open", package(), "--arrangement-check"});
    const QStringList lines = run.lines();
    ASSERT_FALSE(lines.isEmpty()) << run.err.right(3000).toStdString();
    EXPECT_EQ(lines.front(), "75 checks");
    // FAIL lines alone do not fail this case; it fails when the exit status disagrees with them.
    // With a FAIL line the status must be 1, without one 0.
    const bool failed = !lines.filter(QRegularExpression("^FAIL ")).isEmpty();
    // The status says what the lines say; a consistent arrangement ends on the PASS line.
    EXPECT_EQ(run.status, failed ? 1 : 0) << run.out.toStdString();
    if (!failed) {
        EXPECT_TRUE(lines.back().startsWith("PASS arrangement stays consistent")) << run.out.toStdString();
    }
}

// Holds just this one variable; runStudio lays it over the environment it builds itself.
QProcessEnvironment withVariable(const QString& name, const QString& value) {
    QProcessEnvironment env;
    env.insert(name, value);
    return env;
}

// Timing figures mean something only in an optimised build; elsewhere the lines are read for
// their form alone.
constexpr bool optimised =
#ifdef NDEBUG
    true;
#else
    false;
#endif

// A soft gate on one measurement line: the mean handling time of a step stays under 8 ms and at
// least half the frames the display could show came.
void expectKeepsPace(const QString& line) {
    // A line ending in "; 97% of frames delivered; event 3.2 ms" gives 97 and 3.2 and meets both
    // limits. The pattern is static, so it is built once for all lines.
    static const QRegularExpression figures(R"(; (\d+)% of frames delivered; event (\d+\.\d+) ms$)");
    const auto match = figures.match(line);
    // A failed ASSERT leaves only this helper, so the caller's loop goes on to the next line.
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    if (!optimised) return;
    EXPECT_LT(match.captured(2).toDouble(), 8.0) << line.toStdString();
    EXPECT_GE(match.captured(1).toInt(), 50) << line.toStdString();
}

TEST_F(Sweeps, ScrollCheckMeasuresTheArrangementFirstThenTheOtherWindows) {
    const e2e::StudioRun run = e2e::runStudio(home, {"--open", package(), "--scroll-check"}, std::chrono::seconds(600));
    ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.right(3000).toStdString();
    // A plain substring filter that keeps the measurement lines; the indexes below count within
    // these, not within the whole output.
    const QStringList lines = run.lines().filter(": frame p50 ");
    ASSERT_GE(lines.size(), 2) << run.out.toStdString();
    // Gives the index of the first matching line, or -1. The return type is spelled out because
    // qsizetype and the int -1 would not deduce to one type.
    const auto first = [&lines](const QRegularExpression& pattern) -> qsizetype {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (pattern.match(lines[i]).hasMatch()) return i;
        return -1;
    };
    const auto vertical = first(QRegularExpression("^arrangement vertical: frame p50 "));
    ASSERT_GE(vertical, 0) << run.out.toStdString();
    // Guards the index in the next check, in case the vertical line is the last one.
    ASSERT_LT(vertical + 1, lines.size());
    EXPECT_TRUE(lines[vertical + 1].startsWith("arrangement horizontal: frame p50 ")) << run.out.toStdString();
    // Other windows' targets, under their titles, come after the studio window's.
    const auto secondary = first(QRegularExpression("^[^:]+: [^:]+: frame p50 "));
    if (secondary >= 0) {
        EXPECT_GT(secondary, vertical);
    }
    for (const QString& line : lines) expectKeepsPace(line);
}

TEST_F(Sweeps, ResizeCheckTakesStockAtTheAskedSizeAndDragsEachDivider) {
    const e2e::StudioRun run = e2e::runStudio(home, {"--open", package(), "--size", "1280x800", "--resize-check"},
                                              std::chrono::seconds(600), withVariable("QUORL_RESIZE_HIDE", ""));
    ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.right(3000).toStdString();
    const QStringList lines = run.lines();
    // Four heading lines and at least one divider.
    ASSERT_GE(lines.size(), 5) << run.out.toStdString();
    EXPECT_EQ(lines[0], "window content 1280x800");
    EXPECT_EQ(lines[1], "hid 0 views matching []");
    EXPECT_TRUE(lines[2].startsWith("views: ")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith("layer formats: ")) << lines[3].toStdString();
    const QStringList dividers = lines.filter(QRegularExpression("^(row|dock|side) divider at \\d+,\\d+: frame p50 "));
    // Whatever follows the four headings must be a divider line: of 10 lines, 6 have to match. A
    // stray line breaks the count.
    EXPECT_EQ(dividers.size(), lines.size() - 4) << run.out.toStdString();
    for (const QString& line : dividers) expectKeepsPace(line);
}

// A preference seeded where the studio reads it takes effect: a wider library moves the first
// side divider right by the difference.
TEST_F(Sweeps, APreferenceSeededBeforeTheRunIsTheOneTheStudioReads) {
    // Returns the smallest x among the side dividers, whatever order they are printed in: lines at
    // 900 and then 230 give 230. With no such line it records a failure and returns -1.
    const auto firstSideDivider = [&](const QTemporaryDir& folder) {
        const e2e::StudioRun run = e2e::runStudio(folder, {"--open", package(), "--resize-check"},
                                                  std::chrono::seconds(240), withVariable("QUORL_RESIZE_ONLY", "side"));
        const QRegularExpression side(R"(^side divider at (\d+),\d+: )");
        int first = -1;
        for (const QString& line : run.lines())
            if (const auto match = side.match(line); match.hasMatch() && (first < 0 || match.captured(1).toInt() < first))
                first = match.captured(1).toInt();
        EXPECT_GE(first, 0) << run.out.toStdString() << run.err.right(3000).toStdString();
        return first;
    };
    // This home has no preferences yet, so runStudio writes its own and the library keeps its
    // standard width.
    const int standard = firstSideDivider(home);
    QTemporaryDir seeded;
    // runStudio has not run in this folder, so the path must be made before the file can be
    // opened.
    QDir(seeded.path()).mkpath("config/Quorl");
    QFile ini(seeded.filePath(e2e::preferencesFile));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // runStudio will not write its own preferences over this file, so the line that turns the
    // opening animation off has to be repeated here.
    ini.write("[General]\npref.openingAnimation=false\nlibraryWidth=300\n");
    // Flushes the text to disk before the studio starts; the QFile object itself lives until the
    // end of the case.
    ini.close();
    // Comparing two runs cancels whatever else sets the divider's x. 228 stands for the standard
    // library width, so the divider must move by 72; a new standard width needs a new number here.
    EXPECT_EQ(firstSideDivider(seeded) - standard, 300 - 228);
}

TEST_F(Sweeps, ResizeCheckWithNoDividerToMeasureFails) {
    const e2e::StudioRun run = e2e::runStudio(home, {"--open", package(), "--resize-check"}, std::chrono::seconds(240),
                                              withVariable("QUORL_RESIZE_ONLY", "zzz"));
    // The name matches no divider, and a sweep that measured nothing must not count as a success:
    // exactly this line and status 1.
    EXPECT_EQ(run.lines(), QStringList{"no dividers"}) << run.err.right(3000).toStdString();
    EXPECT_EQ(run.status, 1);
}

// Every text the studio shows untranslated is either translated or named in the allow-list.
TEST_F(Sweeps, StringsCheckFindsNoUntranslatedTextOutsideTheAllowList) {
    QFile allowed(QUORL_E2E_SOURCE "/untranslated-allowed.txt");
    ASSERT_TRUE(allowed.open(QIODevice::ReadOnly));
    QSet<QString> allow;
    QStringList prefixes;
    // Blank lines and lines starting with # are skipped, a line ending in * allows any text with
    // that beginning, and other lines must match in full. "Track *" would allow "Track 1". A *
    // alone leaves an empty prefix, which allows every text.
    for (const QString& line : QString::fromUtf8(allowed.readAll()).split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.endsWith('*')) prefixes.push_back(line.chopped(1));
        else allow.insert(line);
    }
    const auto allowedText = [&](const QString& text) {
        return allow.contains(text) ||
               std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& p) { return text.startsWith(p); });
    };

    const e2e::StudioRun run = e2e::runStudio(home, {"--open", package(), "--strings-check"});
    ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.right(3000).toStdString();
    const QStringList lines = run.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(QRegularExpression(R"(^INFO \d+ in all$)").match(lines.back()).hasMatch()) << run.out.toStdString();
    // Removes a trailing repeat count, so "  Save ×3" is looked up as "Save".
    static const QRegularExpression repeat(" \u00D7\\d+$");
    for (const QString& line : lines) {
        // Two leading spaces mark a line that carries a text; other lines, such as the closing
        // total, are passed over.
        if (!line.startsWith("  ")) continue;
        QString text = line.mid(2);
        text.remove(repeat);
        EXPECT_TRUE(allowedText(text)) << "untranslated: " << text.toStdString();
    }
}

// The playing variants on a real X server with a window manager, where frames come from the
// screen and playback runs beside the gestures. Without a window manager owning the screen the
// cases say so and skip.
class SweepsOnX11 : public Sweeps {
protected:
    void SetUp() override {
        Sweeps::SetUp();
        // Tested before xprop is started, which needs a display to ask. A skip in SetUp keeps the
        // case's body from running.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
        QProcess xprop;
        xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        // A missing xprop also ends in the skip, since waitForFinished returns false for a program
        // that never started. The output is read as well, because it has to name a window.
        if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0 ||
            !QString::fromUtf8(xprop.readAllStandardOutput()).contains("window id"))
            GTEST_SKIP() << "no window manager owns the screen";
    }
    static QProcessEnvironment onX11() {
        QProcessEnvironment env;
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }
};

TEST_F(SweepsOnX11, PlayingScrollAndResizeChecksRunToTheirLines) {
    // Both runs share one home, so the second starts with the preferences the first left there.
    for (const char* flag : {"--scroll-check-playing", "--resize-check-playing"}) {
        const e2e::StudioRun run =
            e2e::runStudio(home, {"--open", package(), flag}, std::chrono::seconds(600), onX11());
        EXPECT_EQ(run.status, 0) << flag << run.out.toStdString() << run.err.right(3000).toStdString();
        // One measurement line is enough; the pace limits are not applied to these runs.
        EXPECT_FALSE(run.lines().filter(": frame p50 ").isEmpty()) << flag << run.out.toStdString();
    }
}

} // namespace
