#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include "tests/e2e/StudioRun.h"

// A namespace of its own: the test sources are compiled together in batches.
namespace editor_sweeps {

// Timing budgets mean something only in an optimised build; elsewhere the lines are read for
// their form and the status for agreeing with them.
constexpr bool optimised =
#ifdef NDEBUG
    true;
#else
    false;
#endif

// The checks that open device editors, on the sweeps' project.
class EditorSweeps : public e2e::SweepProjectTest {
protected:

    // The info check's lines: the two INFO lines, then the seven results in name order with a
    // status that agrees with them; every check passes in an optimised build.
    static void expectFullInfoCheck(const e2e::StudioRun& run) {
        const QStringList lines = run.lines();
        ASSERT_EQ(lines.size(), 9) << run.out.toStdString() << run.err.right(3000).toStdString();
        EXPECT_TRUE(QRegularExpression(R"(^INFO hover to label: \d+\.\d\d ms$)").match(lines[0]).hasMatch())
            << lines[0].toStdString();
        EXPECT_TRUE(QRegularExpression(R"(^INFO pointer to label: \d+\.\d ms$)").match(lines[1]).hasMatch())
            << lines[1].toStdString();
        const QStringList names{"backToItsCardOnLeaving", "clearsOnceLeft",   "pointerOnAKnobShowsIt",
                                "pointerWithinAFrame",    "saysWhatItDoes",   "showsAKnobAtOnce",
                                "staysThroughAGap"};
        bool failed = false;
        for (int i = 0; i < names.size(); ++i) {
            const QString& line = lines[i + 2];
            EXPECT_TRUE(line == "PASS " + names[i] || line == "FAIL " + names[i]) << line.toStdString();
            failed = failed || line.startsWith("FAIL ");
            if (optimised || (names[i] != "pointerWithinAFrame" && names[i] != "showsAKnobAtOnce")) {
                EXPECT_EQ(line, "PASS " + names[i]);
            }
        }
        EXPECT_EQ(run.status, failed ? 1 : 0) << run.out.toStdString();
    }

    QTemporaryDir home;
};

TEST_F(EditorSweeps, InfoCheckNamesTheKnobAtOnceAndFollowsThePointer) {
    expectFullInfoCheck(e2e::runStudio(home, {"--open", package(), "--info-check"}));
}

// How many colours a region of a picture holds, counted up to `enough`.
int colours(const QImage& image, const QRect& area, int enough) {
    QSet<QRgb> seen;
    for (int y = area.top(); y <= area.bottom() && seen.size() < enough; ++y)
        for (int x = area.left(); x <= area.right() && seen.size() < enough; ++x) seen.insert(image.pixel(x, y));
    return int(seen.size());
}

TEST_F(EditorSweeps, LayoutSweepWritesNineShotsOfEveryEditorIntoAFolderBesideTheStart) {
    const bool probe = !QStandardPaths::findExecutable("ffprobe").isEmpty();
    // The folder is named relative to where the program starts, as a person would type it.
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(home.path()));
    const e2e::StudioRun run =
        e2e::runStudio(home, {"--open", package(), "--layout-sweep", "out"}, std::chrono::seconds(900));
    QDir::setCurrent(started);
    // No text is cut at the default sizes: each would be a "CLIPPED …" line and fail the run.
    EXPECT_EQ(run.lines().filter(QRegularExpression("^CLIPPED ")).join('\n').toStdString(), "");
    ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.right(3000).toStdString();

    const QStringList names{"cloud", "compressor", "delay",  "eq",    "limiter", "resonator", "reverb",
                            "tape",  "tune",       "vocoder", "fenra", "mavil",   "mavil-classic", "tovin",
                            "arp",   "harmel",     "strum",  "sampler", "drums"};
    // The built-in devices come in the catalogue's order, then the sampler and the kit.
    QStringList swept = run.lines();
    ASSERT_EQ(swept.size(), names.size()) << run.out.toStdString();
    EXPECT_EQ(swept.takeLast(), "SWEPT drums: 9 sizes");
    EXPECT_EQ(swept.takeLast(), "SWEPT sampler: 9 sizes");
    QStringList devices;
    for (qsizetype i = 0; i + 2 < names.size(); ++i) devices << "SWEPT " + names[i] + ": 9 sizes";
    swept.sort();
    devices.sort();
    EXPECT_EQ(swept.join('\n').toStdString(), devices.join('\n').toStdString());

    const QDir out(home.filePath("out"));
    for (const QString& name : names) {
        const QString file = out.filePath(name + ".png");
        if (probe) {
            QProcess ffprobe;
            ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                                      "-of", "csv=s=x:p=0", file});
            ffprobe.waitForFinished(30000);
            EXPECT_EQ(QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed(), "2460x1638") << name.toStdString();
        }
        // Every shot shows an editor, not a blank: more than a few colours in each image area.
        const QImage sheet(file);
        ASSERT_EQ(sheet.size(), QSize(2460, 1638)) << name.toStdString();
        for (int i = 0; i < 9; ++i) {
            const QRect area(820 * (i % 3) + 8, 546 * (i / 3) + 26, 804, 512);
            EXPECT_GT(colours(sheet, area, 9), 8) << name.toStdString() << " shot " << i;
        }
    }
    EXPECT_EQ(out.entryList(QDir::Files).size(), names.size()) << "no temporary file is left";
}

// The check on a real X server, where the server itself warps the pointer. Without an X
// display the case says so and skips.
class EditorSweepsOnX11 : public EditorSweeps {
protected:
    void SetUp() override {
        EditorSweeps::SetUp();
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    }
};

TEST_F(EditorSweepsOnX11, InfoCheckMovesTheRealPointer) {
    QProcessEnvironment xcb;
    xcb.insert("QT_QPA_PLATFORM", "xcb");
    expectFullInfoCheck(e2e::runStudio(home, {"--open", package(), "--info-check"}, std::chrono::seconds(240), xcb));
}

} // namespace editor_sweeps
