/*
 * Covers the Library page, the theme miniature and the Appearance page. Library tests run the
 * index on hand-driven timers and background jobs, so a scan stands still between its start and
 * the call that finishes it, and the page can be examined in both states. Miniature tests paint
 * into an image and compare single pixels with the palette. Appearance tests click real widgets
 * and read the shared theme store or the preferences. The theme, the cache variable and the sounds
 * folder are shared by the whole process, so the fixtures put them back or reset them.
 */
#include "tests/studio/ui/settings/SettingsFixture.h"

#include <QDir>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "studio/model/library/LibraryIndex.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/settings/pages/AppearanceSettings.h"
#include "studio/ui/settings/pages/LibrarySettings.h"
#include "studio/ui/settings/Switch.h"
#include "studio/ui/settings/pages/ThemeMiniature.h"

namespace {

using quorl::studio::LibraryIndex;
using quorl::studio::LibrarySettings;
using quorl::studio::Palette;
using quorl::studio::ThemeID;
using quorl::studio::ThemeMiniature;
using quorl::studio::ThemeStore;

// The Library page over an index of the test's own, its sounds folder and user folders in the
// test's folder, scans run by hand.
class LibraryPage : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // The value is copied into a string because the pointer from getenv may not survive the
        // setenv that follows. An empty optional stands for a variable that wasn't set, which
        // TearDown must unset and not restore as empty text.
        keptCache_ = std::getenv("XDG_CACHE_HOME") ? std::optional<std::string>(std::getenv("XDG_CACHE_HOME")) : std::nullopt;
        ::setenv("XDG_CACHE_HOME", folder.filePath("cache").toUtf8().constData(), 1);
        // Set before the index is made, so the index never starts on the user's real sounds
        // folder.
        LibraryIndex::soundsFolderOverride = folder.filePath("Sounds").toStdString();
        index = std::make_unique<LibraryIndex>(LibraryIndex::Services{preferences.get(), &timers, &background, &timers});
        // Without the music folder it starts with, the index lists only what a case makes.
        for (const std::string& each : index->folders()) index->removeFolder(each);
    }
    void TearDown() override {
        // The page was built on the index, so it is destroyed first; the index in turn goes before
        // the folder override and the cache variable are put back.
        page.reset();
        index.reset();
        LibraryIndex::soundsFolderOverride.reset();
        if (keptCache_) ::setenv("XDG_CACHE_HOME", keptCache_->c_str(), 1);
        else ::unsetenv("XDG_CACHE_HOME");
        SettingsFixture::TearDown();
    }
    // Creates the folder, parents included, and files named tone0.wav, tone1.wav and so on. Each
    // holds one letter and no real sound, which is enough to be counted by a scan.
    std::string makeFolder(const std::string& name, int files = 0) {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        std::filesystem::create_directories(path);
        for (int i = 0; i < files; ++i) std::ofstream(path + "/tone" + std::to_string(i) + ".wav") << "x";
        return path;
    }
    // Holds one page at a time: a second call destroys the earlier page, and references to it with
    // it.
    LibrarySettings& open() {
        page = std::make_unique<LibrarySettings>(prompter, *index);
        page->resize(640, 400);
        page->show();
        return *page;
    }
    // Alternates jobs and timers until a pass finds no job, since either may queue more of the
    // other. The last call runs timers still pending, also when there was no job to begin with.
    void settle() {
        while (background.runAll() > 0) timers.runPending();
        timers.runPending();
    }
    // Finds the rows afresh on each call, so tests ask again after a change and don't hold on to
    // rows that may have been replaced.
    std::vector<quorl::studio::LibraryFolderRow*> rows() {
        std::vector<quorl::studio::LibraryFolderRow*> out;
        for (auto* row : page->findChildren<quorl::studio::LibraryFolderRow*>())
            if (row->isVisibleTo(page.get())) out.push_back(row);
        return out;
    }
    QString count(quorl::studio::LibraryFolderRow* row) { return row->findChild<QLabel*>("folderCount")->text(); }

    std::unique_ptr<LibraryIndex> index;
    std::unique_ptr<LibrarySettings> page;

private:
    std::optional<std::string> keptCache_;
};

TEST_F(LibraryPage, NoFoldersSaysSoAndRemoveIsOff) {
    // The Sounds folder is named in SetUp but not created, so even the built-in entry has no row
    // here.
    LibrarySettings& p = open();
    EXPECT_TRUE(showsText(p, "No folders yet"));
    EXPECT_FALSE(p.removeButton()->isEnabled());
    EXPECT_TRUE(p.addButton()->isEnabled());
}

TEST_F(LibraryPage, OwnFolderCannotBeRemovedAUserFolderCan) {
    // Creating the folder on disk is what gives the built-in entry its row, which comes first.
    makeFolder("Sounds");
    const std::string mine = makeFolder("Mine");
    index->addFolder(mine);
    LibrarySettings& p = open();
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_TRUE(rows()[0]->findChild<QLabel*>("folderPlace")->toolTip() == "Included with Quorl");
    // Nothing indexed yet: every count is 0.
    EXPECT_EQ(count(rows()[0]), "0");
    EXPECT_EQ(count(rows()[1]), "0");
    // A click on a row selects it, and the remove button follows the selection: off for the
    // built-in folder, on for the user's.
    QTest::mouseClick(rows()[0], Qt::LeftButton);
    EXPECT_FALSE(p.removeButton()->isEnabled());
    QTest::mouseClick(rows()[1], Qt::LeftButton);
    ASSERT_TRUE(p.removeButton()->isEnabled());
    QTest::mouseClick(p.removeButton(), Qt::LeftButton);
    // The entry that remains is the built-in folder.
    EXPECT_EQ(index->folders().size(), 1u);
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(LibraryPage, ScanShowsTheSpinnerThenItsTimeInTheFooter) {
    const std::string mine = makeFolder("Mine", 3);
    index->addFolder(mine);
    LibrarySettings& p = open();
    const QString before = p.findChild<quorl::studio::SettingsSection*>()->footerLabel()->text();
    // Runs out the work queued so far, so that the scan observed next is the one started by
    // rescan.
    settle();
    index->rescan();
    ASSERT_TRUE(index->isScanning());
    EXPECT_TRUE(p.spinner()->isVisibleTo(&p));
    EXPECT_FALSE(p.rescanButton()->isEnabled());
    // Nothing has moved the scan on since rescan, so the checks above can't race with its end.
    // This call lets it finish.
    settle();
    EXPECT_FALSE(p.spinner()->isVisibleTo(&p));
    EXPECT_TRUE(p.rescanButton()->isEnabled());
    ASSERT_TRUE(index->lastScan());
    EXPECT_EQ(p.findChild<quorl::studio::SettingsSection*>()->footerLabel()->text(),
              LibrarySettings::footer(index->items().size(), index->lastScan()));
    // No Sounds folder was made in this test, so the first row is Mine with its three files.
    EXPECT_EQ(count(rows()[0]), "3");
    EXPECT_FALSE(before.contains(QStringLiteral("scanned")));
    EXPECT_TRUE(p.findChild<quorl::studio::SettingsSection*>()->footerLabel()->text().contains(QStringLiteral("· scanned ")));
}

TEST(LibraryFooter, GainsTheScanTimeOnceAScanEnded) {
    EXPECT_EQ(LibrarySettings::footer(1234, std::nullopt),
              "1234 sounds and presets. Folders are watched, so new files appear on their own.");
    // 2001-01-01 00:00 UTC plus one hour and five minutes.
    const double date = 3900;
    // The expected time is formatted in the machine's own time zone and locale, so the test passes
    // anywhere. In UTC it would be five past one.
    const QString time = QLocale().toString(QDateTime::fromSecsSinceEpoch(978307200 + 3900).time(), QLocale::ShortFormat);
    EXPECT_EQ(LibrarySettings::footer(0, date),
              "0 sounds and presets · scanned " + time + ". Folders are watched, so new files appear on their own.");
}

// The miniature drawn at 200 × 96 into an image of its own, at one pixel a point.
class Miniature : public ::testing::Test {
protected:
    QImage draw(const Palette& palette) {
        QImage image(200, 96, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ThemeMiniature::paint(painter, QSizeF(200, 96), palette);
        return image;
    }
    // Palette colours carry no alpha, so full opacity is added to make them comparable with image
    // pixels.
    static QRgb rgb(std::uint32_t color) { return 0xFF000000u | color; }
    // Allows a difference of 1 in each colour channel for rounding while painting. Alpha isn't
    // compared.
    static bool near(QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 && std::abs(qBlue(a) - qBlue(b)) <= 1;
    }
    const Palette& palette = quorl::studio::paletteOf(ThemeID::ultramarine);
};

TEST_F(Miniature, PlayheadStartsAt137Point68) {
    const QImage image = draw(palette);
    // Between the first two lanes only the window and the playhead are drawn.
    EXPECT_TRUE(near(image.pixel(136, 37), rgb(palette.graphite)));
    EXPECT_TRUE(near(image.pixel(138, 37), rgb(palette.accent)));
    const QColor edge = image.pixelColor(137, 37), window = QColor::fromRgb(rgb(palette.graphite)),
                 accent = QColor::fromRgb(rgb(palette.accent));
    // 0.32 of the pixel is covered.
    const double share = (edge.redF() - window.redF()) / (accent.redF() - window.redF());
    EXPECT_NEAR(share, 0.32, 0.05);
}

TEST_F(Miniature, ClipsAre90WideFromTheirLeftEdges) {
    const QImage image = draw(palette);
    const int starts[] = {40, 63, 46, 69};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Lanes are 18 apart from 22 on, and the probe sits 6 below each lane's top: 28, 46, 64
        // and 82.
        const int y = 22 + 18 * i + 6;
        const QRgb lane = rgb(i % 2 == 0 ? palette.lane : palette.laneAlternate);
        // Four probes pin down both edges. For the first clip, 39 is lane, 40 and 129 are clip,
        // and 130 is lane again, which makes exactly 90 pixels.
        EXPECT_TRUE(near(image.pixel(starts[i] - 1, y), lane));
        EXPECT_FALSE(near(image.pixel(starts[i], y), lane));
        EXPECT_FALSE(near(image.pixel(starts[i] + 89, y), lane));
        EXPECT_TRUE(near(image.pixel(starts[i] + 90, y), lane));
    }
}

TEST_F(Miniature, TrackColoursRepeatFromAShortPalette) {
    // A copy is changed because the fixture's palette is a constant reference to the shared one.
    // With two colours for four tracks, the third must start over at red and the fourth at green.
    Palette two = palette;
    two.trackPalette = {0xFF0000, 0x00FF00};
    const QImage image = draw(two);
    const std::uint32_t expected[] = {0xFF0000, 0x00FF00, 0xFF0000, 0x00FF00};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(near(image.pixel(1, 22 + 18 * i + 4), rgb(expected[i]))) << i;
}

// The theme store is shared by the process, so the theme in force is kept and selected again
// afterwards. Starting from ultramarine makes the first card the current one, whatever ran before.
class AppearancePage : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        kept = ThemeStore::shared().theme();
        ThemeStore::shared().select(ThemeID::ultramarine);
    }
    void TearDown() override {
        ThemeStore::shared().select(kept);
        SettingsFixture::TearDown();
    }
    // Outline widths in card order, so one comparison shows which card is marked and that no other
    // is.
    static std::vector<double> widths(quorl::studio::AppearanceSettings& page) {
        std::vector<double> out;
        for (auto* card : page.cards()) out.push_back(card->miniature()->outline().width);
        return out;
    }
    ThemeID kept = ThemeID::ultramarine;
};

TEST_F(AppearancePage, OnlyTheCurrentCardHasTheAccentOutline) {
    quorl::studio::AppearanceSettings page(*preferences);
    page.resize(640, 440);
    page.show();
    ASSERT_EQ(page.cards().size(), 4u);
    EXPECT_EQ(widths(page), (std::vector<double>{2.5, 1, 1, 1}));
    EXPECT_EQ(page.cards()[0]->miniature()->outline().color,
              quorl::studio::paletteColor(ThemeStore::shared().palette().accent));
    // The cards aren't rebuilt by the test: the click changes the shared theme, and the outlines
    // of the page already open must follow it.
    QTest::mouseClick(page.cards()[3], Qt::LeftButton);
    EXPECT_EQ(ThemeStore::shared().theme(), ThemeID::daylight);
    EXPECT_EQ(widths(page), (std::vector<double>{1, 1, 1, 2.5}));
    // One step of 8-bit alpha is about 0.0039, so rounding can shift the value by about 0.002 and
    // the tolerance leaves room for that.
    EXPECT_NEAR(page.cards()[0]->miniature()->outline().color.alphaF(), 0.16, 0.003);
}

TEST_F(AppearancePage, ChordSwitchWaitsForTheAnimationAndTransportMoves) {
    preferences->set("pref.openingAnimation", false);
    quorl::studio::AppearanceSettings page(*preferences);
    page.show();
    EXPECT_FALSE(page.chordSwitch()->isEnabled());
    // Qt delivers no mouse clicks to a disabled widget. The check below asks whether the key
    // exists at all, because a stored value equal to the default would otherwise go unnoticed.
    QTest::mouseClick(page.chordSwitch(), Qt::LeftButton);
    EXPECT_FALSE(preferences->contains("pref.openingSound"));
    // Changed behind the open page, which must enable the switch without being opened again.
    preferences->set("pref.openingAnimation", true);
    EXPECT_TRUE(page.chordSwitch()->isEnabled());

    // findChild returns the first bar it meets, so the name is checked before its second segment
    // is clicked.
    auto* bar = page.findChild<quorl::studio::SegmentBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->name, "Transport");
    QTest::mouseClick(bar->segments()[1], Qt::LeftButton);
    EXPECT_EQ(stored("pref.transportAtBottom").toString(), "true");
}

} // namespace
