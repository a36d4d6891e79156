/*
 * Tests the layout sweep from its parts up to whole runs: composing and writing a contact sheet,
 * naming it, and sweeping devices on a session. The sheet tests feed in plain coloured pictures so
 * that single pixels show where each one landed. LayoutSweepRun installs the editor factories,
 * steps virtual time until a run reports its status and collects the printed lines. Filters reach
 * the sweep through environment variables, which the fixture's destructor removes again.
 */
#include "tests/studio/ui/plugins/PluginWindowsFixture.h"

#include "studio/ui/app/checks/LayoutSweep.h"
#include "studio/ui/devices/StockEditors.h"
#include "studio/ui/sampler/SamplerWindowContent.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdlib>
#include <set>

namespace {

using namespace quorl::studio;

// Each picture gets its own width and green value, so a pixel tells which shot it came from: shot
// 0 is 400 wide with green 30, shot 3 is 520 wide with green 30 + 3 * 20 = 90.
std::vector<LayoutSweep::Shot> shots(int count) {
    std::vector<LayoutSweep::Shot> out;
    for (int i = 0; i < count; ++i) {
        QImage picture(400 + 40 * i, 300, QImage::Format_RGB32);
        picture.fill(QColor(200, 30 + 20 * i, 90));
        out.push_back({QSize(560, 320), picture});
    }
    return out;
}

TEST(LayoutSheet, LaysShotsOutInThreeColumnsOfScaledPicturesUnderTheirLabels) {
    const QImage sheet = LayoutSweep::sheet(shots(4), "reverb");
    // A cell is 820 by 546: three columns make 2460, and four shots need two rows, 2 * 546 = 1092.
    EXPECT_EQ(sheet.size(), QSize(2460, 1092));
    // Background grey, the first picture enlarged into the image area, the fourth at the left
    // of the second row, the rest of the second row empty.
    EXPECT_EQ(sheet.pixelColor(2459, 1091), QColor(46, 46, 46));
    // The image area starts 8 px from the cell's left and 26 px below its top; 10 px more in each
    // direction stays clear of the picture's edge.
    EXPECT_EQ(sheet.pixelColor(8 + 10, 26 + 10), QColor(200, 30, 90));
    EXPECT_EQ(sheet.pixelColor(8 + 10, 546 + 26 + 10), QColor(200, 90, 90));
    // The second cell of the second row would hold a fifth shot, so it shows the background.
    EXPECT_EQ(sheet.pixelColor(820 + 8 + 10, 546 + 26 + 10), QColor(46, 46, 46));
    // The label band holds white text.
    bool white = false;
    // Any one bright pixel in the band is enough, so the test does not depend on the font or on
    // how the glyphs are drawn.
    for (int x = 8; x < 200 && !white; ++x)
        for (int y = 5; y < 26 && !white; ++y) white = sheet.pixelColor(x, y).lightness() > 200;
    EXPECT_TRUE(white);
}

TEST(LayoutSheet, IsWrittenWholeOrFailsWithItsReason) {
    QTemporaryDir folder;
    const QString file = folder.filePath("tape.png");
    // An empty optional means that the sheet was written; otherwise it holds the reason. Nine
    // shots fill three rows, 3 * 546 = 1638.
    EXPECT_EQ(LayoutSweep::writeSheet(shots(9), "tape", file), std::nullopt);
    QImageReader reader(file);
    EXPECT_EQ(reader.size(), QSize(2460, 1638));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"tape.png"}); // no temporary left
    // A sweep that captured nothing has no sheet to write, and says so.
    EXPECT_TRUE(LayoutSweep::writeSheet({}, "empty", folder.filePath("empty.png")).has_value());
    EXPECT_FALSE(QFile::exists(folder.filePath("empty.png")));

    // A folder that is a file: no one, not even an administrator, can write into it.
    const auto refused = LayoutSweep::writeSheet(shots(1), "delay", folder.filePath("tape.png/delay.png"));
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->empty());
}

TEST(LayoutSheet, NamesComeFromTheIdentifiersLastPartOrFallBack) {
    // Empty parts are passed over, so a trailing colon still gives "mavil-classic". The name
    // becomes a file name, so a last part such as ".." or "a/b", which would lead to another
    // folder, is replaced by "device".
    const std::pair<const char*, const char*> cases[] = {
        {"stock:effect:reverb", "reverb"}, {"stock:instrument:mavil-classic:", "mavil-classic"},
        {":::", "device"},                {"", "device"},
        {"stock:effect:..", "device"},     {"stock:effect:a/b", "device"},
    };
    for (const auto& [identifier, name] : cases) EXPECT_EQ(LayoutSweep::targetName(identifier), name) << identifier;
    EXPECT_EQ(LayoutSweep::sizes().size(), 9u);
}

// The whole sweep on the real session with the studio's plug-in windows and the real editors,
// in virtual time, into a temporary folder.
class LayoutSweepRun : public PluginWindowsFixture {
protected:
    // The factories are static and capture the raw session pointer, so they may be called only
    // while the fixture's session lives.
    LayoutSweepRun() {
        Session* s = session.get();
        PluginHost::parameterEditor = [s](const std::string& id) { return StockEditors::controller(id, *s); };
        PluginHost::samplerEditor = [s](const std::string& id) { return SamplerWindowContent::controller(*s, id); };
    }
    // Environment variables belong to the whole process; left set, the filter would shrink the
    // sweep of a later test that expects every device.
    ~LayoutSweepRun() override {
        PluginHost::samplerEditor = nullptr;
        ::unsetenv("QUORL_SWEEP_ONLY");
        ::unsetenv("QUORL_SWEEP_EQ_BAND");
    }
    // Returns the run's status, or -1 with a recorded failure when 100000 steps of 10 ms, 1000 s
    // of virtual time, were not enough.
    int sweep(const QString& into) {
        std::optional<int> status;
        SweepOutput output([this](const std::string& line) { lines.push_back(line); });
        LayoutSweep::run(*session, into, output, [&](int s) { status = s; });
        for (int i = 0; i < 100000 && !status; ++i) advance(std::chrono::milliseconds(10));
        EXPECT_TRUE(status) << "the sweep never ended";
        return status.value_or(-1);
    }
    // The last argument overwrites an earlier value, which lets the filter test call this once per
    // case.
    static void only(const char* filter) { ::setenv("QUORL_SWEEP_ONLY", filter, 1); }
    QTemporaryDir out;
    std::vector<std::string> lines;
};

struct FilterCase {
    const char* filter;
    bool eqBand;
    std::vector<std::string> lines;
};

TEST_F(LayoutSweepRun, TheFilterPicksDevicesAndTheSamplerBlock) {
    add(NewTrack::audio);
    add(NewTrack::instrument);
    // The band variable is set when its case is reached and stays set until the destructor, so
    // that case has to remain last. The filter "drums" picks two sheets, the sampler's and the
    // kit's.
    const FilterCase cases[] = {
        {"reverb", false, {"SWEPT reverb: 9 sizes"}},
        {"drums", false, {"SWEPT sampler: 9 sizes", "SWEPT drums: 9 sizes"}},
        {"effect:eq", true, {"SWEPT eq-band: 9 sizes"}},
    };
    for (const FilterCase& c : cases) {
        lines.clear();
        only(c.filter);
        if (c.eqBand) ::setenv("QUORL_SWEEP_EQ_BAND", "", 1);
        const QString into = out.filePath(c.filter);
        EXPECT_EQ(sweep(into), 0) << c.filter;
        EXPECT_EQ(lines, c.lines) << c.filter;
        for (const std::string& line : c.lines) {
            // Takes the name between "SWEPT " and the colon: in "SWEPT reverb: 9 sizes" the colon
            // is at 12, so 12 - 6 = 6 characters from position 6 give "reverb".
            const QString name = QString::fromStdString(line.substr(6, line.find(':') - 6));
            EXPECT_EQ(QImageReader(QDir(into).filePath(name + ".png")).size(), QSize(2460, 1638)) << line;
        }
    }
}

TEST_F(LayoutSweepRun, AProjectWithoutTracksSkipsEveryDeviceAndStillSweepsTheKit) {
    std::vector<std::string> expected;
    for (const auto& component : PluginCatalogStore::shared().components())
        if (component.format == PluginFormat::stock) expected.push_back("SKIP " + component.identifier + ": no track");
    // Pins the number of stock devices, so an empty or shortened catalogue cannot make the
    // comparison below pass.
    ASSERT_EQ(expected.size(), 17u);
    expected.push_back("SWEPT drums: 9 sizes");
    // Skipped devices do not count as failures: the status stays 0 although only the kit was
    // swept.
    EXPECT_EQ(sweep(out.path()), 0);
    EXPECT_EQ(lines, expected);
}

TEST_F(LayoutSweepRun, AWindowWithALargerMinimumIsSweptAtTheSizeItReached) {
    const std::string track = add(NewTrack::audio);
    const QSize minimum(900, 600);
    // Replaces the factory from the constructor. The minimum is captured by value because the
    // static factory can outlive this test's local variables.
    PluginHost::parameterEditor = [minimum](const std::string&) -> QWidget* {
        return new FittingEditorController(new QWidget, QSize(500, 300), minimum, "controls.large");
    };
    const auto& components = PluginCatalogStore::shared().components();
    const auto reverb = std::find_if(components.begin(), components.end(),
                                     [](const auto& c) { return c.identifier == "stock:effect:reverb"; });
    ASSERT_NE(reverb, components.end());
    const auto id = session->devices().addPlugin(*reverb, track, false);
    ASSERT_TRUE(id);
    std::optional<LayoutSweep::Swept> result;
    SweepOutput output([this](const std::string& line) { lines.push_back(line); });
    LayoutSweep::sweep(*session, *id, "reverb", out.path(), output, [&](LayoutSweep::Swept r) { result = r; });
    for (int i = 0; i < 10000 && !result; ++i) advance(std::chrono::milliseconds(10));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, LayoutSweep::Outcome::swept);
    // The panel's minimum adds the title row to the editor's.
    const QSize least(minimum.width(), minimum.height() + StudioPluginWindows::titleRowHeight);
    ASSERT_EQ(result->reached.size(), 9u);
    // expandedTo() takes the larger value for width and height separately: a request of 560 by 320
    // comes out at the minimum, 900 by 600 plus the title row, while a request larger both ways is
    // reached unchanged.
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(result->reached[i], LayoutSweep::sizes()[i].expandedTo(least)) << i;
    // The two ends show both cases: the smallest request is raised to the minimum, the largest is
    // not touched by it.
    EXPECT_EQ(result->reached.front(), least);
    EXPECT_EQ(result->reached.back(), QSize(1560, 940));
}

TEST_F(LayoutSweepRun, AFolderOrSheetThatCannotBeWrittenFails) {
    add(NewTrack::audio);
    only("reverb");
    // A folder below a file cannot be made, whoever runs the test.
    QFile file(out.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The folder is made before anything is swept, so the failure is the run's only line.
    EXPECT_EQ(sweep(out.filePath("file/sheets")), 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("FAIL cannot make " + out.filePath("file/sheets").toStdString() + ": ")) << lines[0];

    // A sheet whose name is taken by a folder is not written; nothing else was swept.
    lines.clear();
    // Creates a folder named reverb.png, so the sheets folder itself can be used and only the
    // writing of that one sheet fails.
    ASSERT_TRUE(QDir(out.path()).mkpath("sheets/reverb.png"));
    EXPECT_EQ(sweep(out.filePath("sheets")), 1);
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("FAIL reverb: sheet not written (")) << lines[0];
    // The filter left reverb as the only target, so its failed sheet also means that the run swept
    // nothing, which gets a line of its own.
    EXPECT_EQ(lines[1], "FAIL nothing swept");
}

} // namespace
