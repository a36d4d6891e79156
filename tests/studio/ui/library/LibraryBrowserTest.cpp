/*
 * Tests the library browser, and the pane that hosts it, over a real index and preview player
 * working on a temporary folder. Tests write files, add their folder and let the scan settle, then
 * open the widget and read its query, results, chips and texts back. The second fixture extends
 * the first by pointing the shared index and preview at the same services, because the pane is
 * given just a session. Imports run in the background and have to be settled before the history is
 * checked. Two tests compare grabbed pixels for the fade at the chip row's ends, and the last one
 * grabs each tab in two themes.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/drag/PanelDrag.h"
#include "studio/ui/library/LibraryBrowser.h"
#include "studio/ui/library/LibraryPanel.h"
#include "studio/ui/library/LibraryTableView.h"
#include "studio/ui/library/PreviewStrip.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "tests/studio/model/session/SessionFixture.h"
#include "tests/studio/ui/MenuListing.h"
#include "tests/studio/ui/library/LibraryViewFixture.h"

using namespace quorl::studio;
using quorl::studio::testing::menuItem;
using quorl::studio::testing::menuListing;

namespace {

// A real session on a new project and the real index and player over a temporary folder.
class LibraryBrowsing : public SessionFixture {
protected:
    // The loop walks a copy of the folder list, because removeFolder changes the index's folders
    // while the loop is still running.
    LibraryBrowsing() {
        ThemeStore::shared().load(*preferences);
        make();
        // No library folder at first: the default one is taken away.
        for (const std::string& f : std::vector<std::string>(lib.index->userFolders())) lib.index->removeFolder(f);
        lib.settle();
    }
    // The browser goes first, and the deletions it posted with deleteLater are delivered here,
    // while the session and the index it was built on are still alive. No event loop runs after
    // the test body to deliver them.
    ~LibraryBrowsing() override {
        browser.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    LibraryBrowser& open() {
        browser = std::make_unique<LibraryBrowser>(*session, *lib.index, *lib.preview);
        // 260 points is narrow enough for the default chips to overflow their row, which the fade
        // tests rely on.
        browser->resize(260, 600);
        browser->show();
        QApplication::processEvents();
        return *browser;
    }
    // The browser as the library pane holds it, on the pane's ground.
    LibraryBrowser& openOnPane() {
        pane = std::make_unique<PaneGround>();
        pane->resize(260, 600);
        browser = std::make_unique<LibraryBrowser>(*session, *lib.index, *lib.preview);
        // The parent is set before the pane is shown, so that showing the pane shows the browser
        // too; a child added to a visible parent would stay hidden.
        browser->setParent(pane.get());
        browser->resize(260, 600);
        pane->show();
        QApplication::processEvents();
        return *browser;
    }
    // Files may be written before or after this call, since creating an existing directory is no
    // error. Passing false for scan leaves the scan pending, which lets a test look at the state
    // in between.
    std::string addFolder(const std::string& name, bool scan = true) {
        const std::string folderPath = lib.path(name);
        std::filesystem::create_directories(folderPath);
        lib.index->addFolder(folderPath);
        if (scan) lib.settle();
        return folderPath;
    }
    std::vector<std::string> resultPaths() const {
        std::vector<std::string> out;
        for (const auto& item : browser->results()) out.push_back(item.path);
        return out;
    }
    // Names carry no extension: "Kit/Kick 1.wav" is found as "Kick 1". The first match wins, and a
    // missing name throws, so the test fails with that name instead of going on with a wrong item.
    const LibraryItem& itemNamed(const std::string& name) const {
        for (const auto& item : lib.index->items())
            if (item.name() == name) return item;
        throw std::runtime_error("no item " + name);
    }
    // Also false when no chip has the title, so expecting false does not prove that the chip
    // exists.
    bool chipActive(const QString& title) {
        for (const auto& chip : browser->chips())
            if (chip.title == title) return chip.active;
        return false;
    }
    // Runs the session's imports to their end.
    void settleSession() {
        // A finished background job may leave work for a timer or a posted event, which may in
        // turn start another job. Repeating the three steps carries such a chain forward, and the
        // fixed count keeps a stuck import from hanging the test.
        for (int i = 0; i < 20; ++i) {
            background.runAll();
            timers.runPending();
            QApplication::processEvents();
        }
    }

    // Paints the theme's surface colour under the browser, so a grab of the pane has a known
    // ground to compare blended pixels with.
    class PaneGround final : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), themeColorsFor(*this).surface); }
    };

    // Members are destroyed in reverse order, so the index and player outlive the widgets. The
    // browser must also go before the pane: as a child it would otherwise be deleted by the pane
    // and then again by its own pointer.
    quorl::studio::testing::LibraryViews lib;
    std::unique_ptr<QWidget> pane;
    std::unique_ptr<LibraryBrowser> browser;
};

TEST_F(LibraryBrowsing, HeaderAndEmptyStateFollowFoldersItemsAndScans) {
    auto& b = open();
    EXPECT_FALSE(b.showsList());
    EXPECT_EQ(b.emptyMessage(), "Add the folders where your samples and drum kits live.");
    addFolder("Empty");
    EXPECT_FALSE(b.showsList()); // folders without items
    // A scan running with nothing found yet shows the list with its count.
    addFolder("Loading", false);
    // Guards the checks that follow: had the scan already ended, the list would be hidden again,
    // as it was for the first empty folder.
    ASSERT_TRUE(lib.index->isScanning());
    EXPECT_TRUE(b.showsList());
    EXPECT_EQ(b.countText(), "Scanning\u2026 0 found");
    EXPECT_EQ(b.emptyMessage(), "Scanning your folders\u2026");
    lib.settle();
    // Three folders without sounds in the folder view's top level.
    addFolder("Third");
    b.setFolderView(true);
    EXPECT_EQ(b.subfolders().size(), 3u);
    EXPECT_EQ(b.countText(), "3 folders \u00B7 0 sounds");
    // The text about a cut-off list stays empty here, as no results are left out.
    EXPECT_TRUE(b.firstText().isEmpty());
}

TEST_F(LibraryBrowsing, ASearchOfTwoThousandShowsTheFirstFifteenHundred) {
    for (int i = 0; i < 2000; ++i) lib.write("Big/Hit " + std::to_string(i) + ".wav");
    addFolder("Big");
    auto& b = open();
    // The total counts all matches, while the results and the table's rows stop at 1500. The count
    // text uses the total, so the cut shows up in the separate "first 1500" text.
    EXPECT_EQ(b.total(), 2000);
    EXPECT_EQ(b.results().size(), 1500u);
    EXPECT_EQ(b.countText(), "2000 sounds");
    EXPECT_EQ(b.firstText().toStdString(), "\u00B7 first 1500");
    EXPECT_EQ(b.table()->coordinator()->rowCount(), 1500);
    // Of the names "Hit 0" to "Hit 1999" just one contains this text, which also checks the
    // singular form of the count.
    b.searchField()->setText("Hit 1999");
    EXPECT_EQ(b.countText(), "1 sound");
    // Escape leaves the field with its text and results.
    b.searchField()->setFocus();
    // The key goes straight to the field, so the check does not depend on the window having
    // keyboard focus.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(b.searchField(), &escape);
    EXPECT_EQ(b.searchField()->text(), "Hit 1999");
    EXPECT_EQ(b.total(), 1);
}

TEST_F(LibraryBrowsing, KindAndCategoryChipsExcludeEachOtherAndAllClearsOnlyThem) {
    lib.write("Kit/Kick 1.wav");
    lib.write("Kit/Keys.quorlsampler");
    const std::string kit = addFolder("Kit");
    auto& b = open();
    // Kind and category share one choice: "Presets" sets the kind, "Kick" then clears it and sets
    // the category, and a second press of "Kick" clears that too, which makes "All" active again.
    b.pressChip("Presets");
    EXPECT_EQ(b.query().kind, LibraryItem::Kind::preset);
    EXPECT_FALSE(chipActive("All"));
    b.pressChip("Kick");
    EXPECT_FALSE(b.query().kind);
    EXPECT_TRUE(chipActive("Kick"));
    EXPECT_FALSE(chipActive("Presets"));
    EXPECT_FALSE(chipActive("All"));
    b.pressChip("Kick");
    EXPECT_TRUE(chipActive("All"));
    // Chips rebuilt while the browser is on screen keep their whole titles' widths.
    QApplication::processEvents();
    int presets = 0;
    for (QAbstractButton* chip : b.findChildren<QAbstractButton*>()) {
        // The search goes through all buttons below the browser, so the count of one also shows
        // that no chip from before a rebuild is left behind.
        if (chip->text() != "Presets") continue;
        ++presets;
        EXPECT_GT(chip->geometry().width(), 30);
        EXPECT_LE(chip->geometry().right(), chip->parentWidget()->width());
    }
    EXPECT_EQ(presets, 1);

    // The tag has to be in use before it can serve as a filter, because a filter on a tag without
    // items is dropped.
    lib.index->toggleTag("dark", itemNamed("Kick 1"));
    auto q = b.query();
    q.favoritesOnly = true;
    q.folder = kit;
    q.tag = "dark";
    q.text = "kick";
    q.category = LibraryCategory::kick;
    b.setQuery(q);
    // Of the five filters set above, "All" clears the category and leaves favourites, folder, tag
    // and text as they were.
    b.pressChip("All");
    EXPECT_EQ(b.query().favoritesOnly, true);
    EXPECT_EQ(b.query().folder, kit);
    EXPECT_EQ(b.query().tag, "dark");
    EXPECT_EQ(b.query().text, "kick");
    EXPECT_FALSE(b.query().category);
}

TEST_F(LibraryBrowsing, ChipsFadeOutAtTheRowsTrailingEdge) {
    auto& b = openOnPane();
    auto* scroll = b.findChild<QWidget*>(QStringLiteral("libraryChips"));
    ASSERT_NE(scroll, nullptr);
    const QImage image = pane->grab().toImage(); // the browser lies at the pane's corner
    // The grab is measured in device pixels and the widgets in points, so positions are multiplied
    // by this ratio before a pixel is read.
    const double scale = image.devicePixelRatio();
    const QRect area(scroll->mapTo(&b, QPoint(0, 0)), scroll->size());
    // A chip's ground at a point of the row, or none where no chip lies.
    const auto chipAt = [&](int x) -> std::optional<QPoint> {
        for (QAbstractButton* chip : scroll->findChildren<QAbstractButton*>()) {
            // The margins of 4 points at the sides and 2 below the top aim at the chip's plain
            // ground, away from its ends and its title.
            const QRect r(chip->mapTo(&b, QPoint(0, 0)), chip->size());
            if (x > r.left() + 4 && x < r.right() - 4) return QPoint(x, r.top() + 2);
        }
        return std::nullopt;
    };
    // Sums the differences of the three channels, so the result runs from 0 for equal colours to
    // 765 for black against white.
    const auto distance = [](QColor a, QColor c) {
        return std::abs(a.red() - c.red()) + std::abs(a.green() - c.green()) + std::abs(a.blue() - c.blue());
    };
    const auto pixel = [&](QPoint p) { return image.pixelColor(p * scale); };
    std::optional<QPoint> whole, faded;
    // The search keeps 20 points from the left edge and 30 from the right, clear of the 10-point
    // and 22-point fades, so the chip found is at full strength.
    for (int x = area.left() + 20; x < area.right() - 30 && !whole; ++x) whole = chipAt(x);
    // The first column tried lies about 6.5 points from the edge, where the fade leaves roughly
    // 6.5 / 22, or 30 percent, of the chip's colour.
    for (int x = area.right() - 6; x > area.right() - 12 && !faded; --x) faded = chipAt(x);
    ASSERT_TRUE(whole && faded) << "the default chips overflow a 260-point pane";
    const QColor ground = pixel(QPoint(area.left() + 4, whole->y()));
    const int full = distance(pixel(*whole), ground);
    // If chip and ground were nearly alike, half of their distance would be lost in rounding and
    // the comparison below would say nothing.
    ASSERT_GT(full, 20);
    EXPECT_LT(distance(pixel(*faded), ground), full / 2) << "within the last 22 points the chips fade out";
}

// The fade is painted over the chips' ends; it must give what an opacity mask of the same shape
// gives over the pane's ground: each pixel of the row drawn bare, weighed by the mask's opacity
// at its column against the ground, within a step of rounding.
TEST_F(LibraryBrowsing, ChipsFadeAsAnOpacityMaskOverThePaneWouldShowThem) {
    auto& b = openOnPane();
    auto* scroll = b.findChild<QWidget*>(QStringLiteral("libraryChips"));
    auto* fade = b.findChild<QWidget*>(QStringLiteral("libraryChipsFade"));
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(fade, nullptr);
    const QRect area(scroll->mapTo(&b, QPoint(0, 0)), scroll->size());
    const QImage painted = pane->grab(area).toImage().convertToFormat(QImage::Format_ARGB32);
    // The fade is a widget of its own, so hiding it gives the same row without the fade. Both
    // grabs cover the same area and can be compared pixel by pixel.
    fade->hide();
    const QImage bare = pane->grab(area).toImage().convertToFormat(QImage::Format_ARGB32);
    fade->show();
    ASSERT_EQ(painted.size(), bare.size());

    // The mix is computed against the theme's surface, the same colour that the pane behind the
    // browser paints.
    const QColor ground = themeColorsFor(*scroll).surface;
    // The floor of 32 is the sum of the two ramps, 10 and 22 points, so that they do not overlap
    // in a very narrow row.
    const double scale = painted.devicePixelRatio(), w = std::max(double(area.width()), 32.0);
    // Opacity rises over the first 10 points and falls over the last 22, measured at the column's
    // centre. At scale 1, column 4 gives 4.5 / 10 = 0.45 and the last column 0.5 / 22, about 0.02;
    // in between the clamp holds it at 1.
    const auto opacity = [&](int column) {
        const double x = (column + 0.5) / scale;
        return std::clamp(std::min(x / 10.0, (w - x) / 22.0), 0.0, 1.0);
    };
    int worst = 0, differing = 0, changed = 0;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x) {
            const double a = opacity(x);
            const QRgb p = painted.pixel(x, y), r = bare.pixel(x, y);
            // Blends one channel: a row value of 200 over a ground of 100 at opacity 0.45 gives
            // 100 + 100 * 0.45 = 145.
            const auto expected = [&](int row, int under) { return int(std::lround(under + (row - under) * a)); };
            // The worst of the three channels counts, so an error in one colour cannot be averaged
            // away by the others.
            const int d = std::max({std::abs(qRed(p) - expected(qRed(r), ground.red())),
                                    std::abs(qGreen(p) - expected(qGreen(r), ground.green())),
                                    std::abs(qBlue(p) - expected(qBlue(r), ground.blue()))});
            worst = std::max(worst, d);
            if (d > 0) ++differing;
            if (p != r) ++changed;
        }
    EXPECT_LE(worst, 3) << differing << " pixels differ";
    // Where the row shows bare ground, the blend equals the ground whatever the opacity. Without
    // this check the test would pass on a row with nothing under its faded ends.
    EXPECT_GT(changed, 0) << "the ends are faded";
}

TEST_F(LibraryBrowsing, ATagFilterGoesWithTheLastUseOfItsTag) {
    lib.write("Kit/Kick 1.wav");
    lib.write("Kit/Snare 1.wav");
    addFolder("Kit");
    auto& b = open();
    // The folder menu counts every item of a folder, whatever the filters.
    QMenu folders;
    b.fillFolderMenu(folders);
    EXPECT_EQ(menuListing(folders), (std::vector<std::string>{"All Folders", "-", "Kit (2)", "-", "Add Folder\u2026",
                                                             "Rescan", "Manage Folders\u2026"}));
    EXPECT_TRUE(menuItem(folders, "All Folders")->isChecked());
    // Triggering the entry sets the folder filter, which stays on for the rest of the test; both
    // files lie in that folder, so it does not change the totals.
    menuItem(folders, "Kit (2)")->trigger();
    EXPECT_EQ(b.query().folder, lib.path("Kit"));
    lib.index->toggleTag("dark", itemNamed("Kick 1"));
    ASSERT_TRUE(b.pressChip("#dark"));
    EXPECT_EQ(b.total(), 1);
    // The second toggle takes the tag off the one item that had it. The filter must clear itself
    // then, or the list would stay empty with no chip left to switch it off.
    lib.index->toggleTag("dark", itemNamed("Kick 1"));
    EXPECT_FALSE(b.query().tag);
    EXPECT_EQ(b.total(), 2);
}

TEST_F(LibraryBrowsing, BreadcrumbsUpAndAStaleDirectory) {
    lib.write("Samples/Drums/Kicks/Kick.wav");
    const std::string samples = addFolder("Samples");
    auto& b = open();
    b.setFolderView(true);
    b.setDirectoryPath(samples + "/Drums/Kicks");
    // Each crumb pairs a title with the path it leads to. The empty path stands for the top level
    // above all library folders.
    const std::vector<std::pair<QString, std::string>> expected{
        {"Library", ""}, {"Samples", samples}, {"Drums", samples + "/Drums"}, {"Kicks", samples + "/Drums/Kicks"}};
    EXPECT_EQ(b.crumbs(), expected);
    EXPECT_EQ(b.crumbButtons().size(), 4u);
    EXPECT_EQ(b.total(), 1);
    b.goUp();
    EXPECT_EQ(b.directoryPath(), samples + "/Drums");
    b.goUp();
    EXPECT_EQ(b.directoryPath(), samples);
    // A library folder has no parent inside the library, although it has one on disk, so going up
    // from it must not walk out into the file system.
    EXPECT_FALSE(b.parentOf(samples));
    b.goUp(); // above a library folder is the top level
    EXPECT_EQ(b.directoryPath(), "");
    EXPECT_EQ(b.crumbs().size(), 1u);
    // A remembered directory outside every library folder goes back to the top.
    b.setDirectoryPath(lib.path("Elsewhere/Deep"));
    EXPECT_EQ(b.directoryPath(), "");
    // Back at the top level, the one subfolder is the library folder "Samples" itself.
    EXPECT_EQ(b.subfolders().size(), 1u);
}

TEST_F(LibraryBrowsing, ARescanThatSwapsAFileWithTheSameCountShowsTheNewPath) {
    lib.write("Kit/A.wav");
    const std::string before = lib.write("Kit/B.wav");
    const std::string kit = addFolder("Kit");
    auto& b = open();
    ASSERT_EQ(resultPaths(), (std::vector<std::string>{kit + "/A.wav", before}));
    // B becomes C, so there are still two items and the changed one keeps its place. A refresh
    // that compared nothing but the number of items would leave a row pointing at a file that is
    // gone.
    std::filesystem::rename(before, kit + "/C.wav");
    lib.index->rescan();
    lib.settle();
    EXPECT_EQ(resultPaths(), (std::vector<std::string>{kit + "/A.wav", kit + "/C.wav"}));
    EXPECT_EQ(b.table()->coordinator()->rowCount(), 2);
}

TEST_F(LibraryBrowsing, SelectingAuditionsWithAutoPreviewAndTheStripFollows) {
    lib.sound("Kit/Kick.wav", 0.5);
    lib.write("Kit/Keys.quorlsampler");
    addFolder("Kit");
    auto& b = open();
    EXPECT_EQ(b.strip(), nullptr);
    // The preset is selected first, while nothing is playing, to show that auto-preview leaves
    // presets silent.
    b.select(itemNamed("Keys"));
    EXPECT_FALSE(lib.preview->playingPath());
    b.select(itemNamed("Kick"));
    EXPECT_EQ(lib.preview->playingPath(), itemNamed("Kick").path);
    ASSERT_NE(b.strip(), nullptr);
    EXPECT_EQ(b.strip()->item().path, itemNamed("Kick").path);
    b.setAutoPreview(false);
    // Playback is stopped first, because the sound started by the earlier selection would
    // otherwise hide whether this one starts anything.
    lib.preview->stop();
    b.select(itemNamed("Kick"));
    EXPECT_FALSE(lib.preview->playingPath());
}

TEST_F(LibraryBrowsing, OpeningPlacesAudioOnTheAudioTrackOrANewOne) {
    const std::string kick = lib.sound("Kit/Kick.wav", 0.2);
    addFolder("Kit");
    auto& b = open();
    ASSERT_TRUE(addTrack("track-a"));
    session->selectTrack("track-a", false, false);
    // Despite its name, notes() holds the tracks here; the count tells whether opening a file made
    // a new one.
    const auto tracksBefore = session->state().tracks.notes().size();
    b.open(itemNamed("Kick"));
    // The import finishes in the background, so its history label can be read only after the
    // session has settled.
    settleSession();
    EXPECT_EQ(labels(*session).back(), "Import Kick");
    EXPECT_EQ(session->state().tracks.notes().size(), tracksBefore);
    // On a bus the file goes to a new track.
    const auto bus = session->tracks().addTrack(NewTrack::bus, std::string("Bus"));
    ASSERT_TRUE(bus);
    session->selectTrack(*bus, false, false);
    b.open(itemNamed("Kick"));
    settleSession();
    EXPECT_EQ(labels(*session).back(), "Import Kick");
    // Two more than at the start: the bus added by the test and the new track made for the file.
    EXPECT_EQ(session->state().tracks.notes().size(), tracksBefore + 2);
}

TEST_F(LibraryBrowsing, APresetWithoutAnInstrumentTrackMakesOneNamedAfterIt) {
    // The content is deliberately not a preset. The track is made and named after the file all the
    // same, and the failure to read it is reported as a notice.
    lib.write("Kit/Soft Keys.quorlsampler", "not a preset");
    addFolder("Kit");
    auto& b = open();
    b.open(itemNamed("Soft Keys"));
    bool found = false;
    for (const Track& t : session->state().tracks.notes()) found = found || t.name == "Soft Keys";
    EXPECT_TRUE(found);
    EXPECT_EQ(noticeText(), "That isn't a sampler preset Quorl can read");
}

TEST_F(LibraryBrowsing, TheAudioItemMenuAndItsTagsAndReveal) {
    lib.sound("Kit/Kick.wav", 0.2);
    addFolder("Kit");
    auto& b = open();
    // A copy, because the item is used again after its tags and favourite state have changed in
    // the index.
    const LibraryItem kick = itemNamed("Kick");
    QMenu menu;
    b.fillContextMenu(menu, kick);
    EXPECT_EQ(menuListing(menu), (std::vector<std::string>{"Preview", "Place at Playhead", "Send to Sampler",
                                                          "Add to Project Audio", "-", "Tags \u25B8",
                                                          "Add to Favourites", "Show in File Manager"}));
    ASSERT_NE(menuItem(menu, "Tags")->menu(), nullptr);
    EXPECT_EQ(menuListing(*menuItem(menu, "Tags")->menu()), (std::vector<std::string>{"New Tag\u2026"}));
    std::vector<QString> revealed;
    // revealer() hands out a reference to one function shared by all browsers. The test swaps in a
    // recorder, so no file manager opens, and puts the old function back at once because the
    // recorder refers to a local variable.
    const auto before = LibraryBrowser::revealer();
    LibraryBrowser::revealer() = [&](const QString& f) { revealed.push_back(f); };
    menuItem(menu, "Show in File Manager")->trigger();
    LibraryBrowser::revealer() = before;
    // The folder that holds the file, never the file.
    EXPECT_EQ(revealed, (std::vector<QString>{QString::fromStdString(lib.path("Kit"))}));

    // A new tag through the prompter, with its field and texts.
    prompter.texts.push_back(std::string("  dark "));
    b.askNewTag(kick);
    ASSERT_EQ(prompter.textRequests.size(), 1u);
    EXPECT_EQ(prompter.textRequests[0].title, "Tag \u201CKick\u201D");
    EXPECT_EQ(prompter.textRequests[0].fieldWidth, 240);
    EXPECT_EQ(lib.index->tags(kick), (std::vector<std::string>{"dark"}));
    menuItem(menu, "Add to Favourites")->trigger();
    // A filled menu does not follow later changes, so a fresh one is built to see the new tag, its
    // check mark and the changed favourites entry.
    QMenu again;
    b.fillContextMenu(again, kick);
    EXPECT_EQ(menuListing(*menuItem(again, "Tags")->menu()), (std::vector<std::string>{"dark", "-", "New Tag\u2026"}));
    EXPECT_TRUE(menuItem(again, "dark")->isChecked());
    EXPECT_NE(menuItem(again, "Remove from Favourites"), nullptr);

    // With a sampler on the instrument track named "Keys", the menu offers it.
    const auto keys = session->tracks().addTrack(NewTrack::instrument, std::string("Keys"));
    ASSERT_TRUE(keys);
    // The extra entry depends on the selected track having a sampler, so the track is selected and
    // given one before the menu is filled.
    session->selectTrack(*keys, false, false);
    ASSERT_TRUE(session->devices().addSampler(*keys, SamplerPatch{}, false));
    QMenu withSampler;
    b.fillContextMenu(withSampler, kick);
    EXPECT_EQ(menuListing(withSampler),
              (std::vector<std::string>{"Preview", "Place at Playhead", "Send to Sampler", "Add to \u201CKeys\u201D Sampler",
                                        "Add to Project Audio", "-", "Tags \u25B8", "Remove from Favourites",
                                        "Show in File Manager"}));
    menuItem(withSampler, "Add to \u201CKeys\u201D Sampler")->trigger();
    EXPECT_EQ(labels(*session).back(), "Add Zone \u201CKick\u201D");
}

// ---------------------------------------------------------------- the pane

class LibraryPane : public LibraryBrowsing {
protected:
    // The pane takes no index or player and uses the shared ones, so these are given the fixture's
    // services; settling the fixture then also runs scans of the shared index. The shared drag
    // width is cleared so that no earlier drag sets the pane's width.
    LibraryPane() {
        LibraryIndex::useServices(lib.indexServices());
        LibraryPreview::useServices(lib.previewServices());
        PanelDrag::shared().setLibrary(std::nullopt);
    }
    // The panel and its deferred deletions go before the services are taken away, so no living
    // widget is left on an index whose services have been replaced.
    ~LibraryPane() override {
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LibraryPreview::useServices({});
        LibraryIndex::useServices({});
        PanelDrag::shared().setLibrary(std::nullopt);
    }
    // Hides the session fixture's make(), which the base constructor has already called. The
    // optional maximum limits the width shown, not the width stored.
    LibraryPanel& make(std::optional<double> max = std::nullopt) {
        // The new panel is built before the assignment frees the old one, so tests that imitate a
        // restart reset the pointer first.
        panel = std::make_unique<LibraryPanel>(*session, max);
        panel->resize(static_cast<int>(panel->shownWidth()), 500);
        panel->show();
        QApplication::processEvents();
        return *panel;
    }
    QWidget* area() const { return panel->hosted()->parentWidget(); }
    // A file drag entering the content area; whether it was accepted.
    bool dragIn(const std::vector<std::string>& files) {
        // The event keeps a pointer to this data without owning it. The local object is enough
        // because sendEvent returns after the event has been handled.
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area(), &enter);
        return enter.isAccepted();
    }
    // Sends the drop alone, without the drag that normally comes before it; a test that needs the
    // drop target marked calls dragIn first.
    bool drop(const std::vector<std::string>& files) {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f));
        data.setUrls(urls);
        QDropEvent dropped(QPointF(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area(), &dropped);
        return dropped.isAccepted();
    }
    std::unique_ptr<LibraryPanel> panel;
};

TEST_F(LibraryPane, FirstLaunchShowsSoundsAt228AndTheTabSurvivesARestart) {
    auto& p = make();
    EXPECT_EQ(p.tab(), LibraryPanel::Tab::browser);
    EXPECT_EQ(p.width(), 228);
    EXPECT_NE(qobject_cast<LibraryBrowser*>(p.content()), nullptr);
    p.showTab(LibraryPanel::Tab::project);
    EXPECT_EQ(preferences->text("library.tab"), "project");
    // The first panel is gone before the next one is built, so the tab can come back from the
    // preferences alone.
    panel.reset();
    EXPECT_EQ(make().tab(), LibraryPanel::Tab::project);
    // A stored value that names no tab falls back to the browser.
    preferences->set("library.tab", std::string("nonsense"));
    panel.reset();
    EXPECT_EQ(make().tab(), LibraryPanel::Tab::browser);
}

TEST_F(LibraryPane, TheEdgeStopsAt180And420AndStoresOnceAtRelease) {
    auto& p = make();
    // Counts writes of the width alone, to show that moving the edge stores nothing until it is
    // released.
    int writes = 0;
    QObject::connect(preferences.get(), &Preferences::changed, [&](const std::string& key) { writes += key == "libraryWidth"; });
    p.drag(0, ResizeHandle::Phase::began);
    // Offsets are measured from where the drag began and do not add up: 228 - 500 = -272 is held
    // at 180, and 228 + 900 = 1128 further down is held at 420.
    p.drag(-500, ResizeHandle::Phase::changed);
    EXPECT_EQ(PanelDrag::shared().library(), 180.0);
    EXPECT_EQ(p.width(), 180);
    // An offset that is not a number counts as no movement, so the width returns to the 228 the
    // drag started from.
    p.drag(std::nan(""), ResizeHandle::Phase::changed);
    EXPECT_EQ(PanelDrag::shared().library(), 228.0);
    p.drag(900, ResizeHandle::Phase::changed);
    EXPECT_EQ(writes, 0);
    p.drag(900, ResizeHandle::Phase::ended);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(preferences->number("libraryWidth"), 420.0);
    EXPECT_FALSE(PanelDrag::shared().library());
    EXPECT_EQ(p.width(), 420);
    EXPECT_FALSE(p.iconsOnly());
    // Narrowed until the titled bar no longer fits beside the import button: symbols.
    p.drag(0, ResizeHandle::Phase::began);
    // This drag starts from the stored 420, so 420 - 500 = -80 is again held at 180.
    p.drag(-500, ResizeHandle::Phase::ended);
    QApplication::processEvents();
    EXPECT_EQ(p.width(), 180);
    EXPECT_TRUE(p.iconsOnly());
    // Neither the resizing nor the change to symbols may rebuild the hosted content, which would
    // lose the browser's state.
    EXPECT_EQ(p.hostedBuilds(), 1);
}

TEST_F(LibraryPane, AMaximumBelowTheStoredWidthIsShownButTheDragStartsFromTheStoredWidth) {
    preferences->set("libraryWidth", 300.0);
    auto& p = make(200.0);
    EXPECT_EQ(p.width(), 200);
    p.drag(0, ResizeHandle::Phase::began);
    EXPECT_EQ(p.startWidth(), 300.0);
    p.drag(-50, ResizeHandle::Phase::changed);
    // 300 - 50 = 250 is the dragged width, but the maximum of 200 still decides what is shown, so
    // the pane does not move yet.
    EXPECT_EQ(PanelDrag::shared().library(), 250.0);
    EXPECT_EQ(p.width(), 200);
    p.drag(-150, ResizeHandle::Phase::ended);
    // 300 - 150 = 150 is raised to the least width of 180. That is below the maximum, so now the
    // shown width does change.
    EXPECT_EQ(p.width(), 180);
}

TEST_F(LibraryPane, FilesDropOnlyOnTheProjectTabAndNonAudioImportsNothing) {
    const std::string text = lib.write("notes.txt", "hello");
    auto& p = make();
    EXPECT_FALSE(dragIn({text}));
    EXPECT_FALSE(p.dropTargeted());
    EXPECT_FALSE(drop({text}));
    p.showTab(LibraryPanel::Tab::project);
    // While files hover, the project tab accepts any of them, even text; whether they are audio is
    // decided at the drop.
    EXPECT_TRUE(dragIn({text}));
    EXPECT_TRUE(p.dropTargeted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(area(), &leave);
    EXPECT_FALSE(p.dropTargeted());
    const auto steps = session->history().size();
    ASSERT_TRUE(dragIn({text}));
    EXPECT_FALSE(drop({text}));
    EXPECT_FALSE(p.dropTargeted());
    EXPECT_EQ(noticeText(), "Those files aren't audio Quorl can read");
    // An import started by mistake would run in the background, so it gets its chance to finish
    // before the history is compared.
    settleSession();
    EXPECT_EQ(session->history().size(), steps);
    // A drag without files is never taken.
    QMimeData plain;
    plain.setText("words");
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &plain, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

} // namespace

namespace {

// Each tab in a dark and a light theme, painted on the pane's surface; written into
// QUORL_GRAB_DIR for review when it is set (the Xvfb run sets it).
TEST_F(LibraryPane, GrabsOfEachTabInTwoThemes) {
    lib.sound("Kit/Kick_Am_120bpm.wav", 0.3);
    lib.sound("Kit/Snare 01.wav", 0.3);
    lib.write("Kit/Keys.quorlsampler");
    // The folder goes to the shared index, the one the pane reads, and not through addFolder,
    // which uses the fixture's own.
    LibraryIndex::shared().addFolder(lib.path("Kit"));
    lib.settle();
    ASSERT_EQ(LibraryIndex::shared().items().size(), 3u);
    const char* folder = std::getenv("QUORL_GRAB_DIR");
    if (folder != nullptr) QDir().mkpath(QString::fromLocal8Bit(folder));
    auto& p = make();
    p.resize(p.width(), 520);
    auto* sounds = qobject_cast<LibraryBrowser*>(p.content());
    ASSERT_NE(sounds, nullptr);
    EXPECT_TRUE(sounds->showsList());
    // A sound or preset is selected so that the grab shows the list with a marked row.
    sounds->select(sounds->results().front());
    for (ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        ThemeStore::shared().select(theme);
        for (LibraryPanel::Tab tab : {LibraryPanel::Tab::browser, LibraryPanel::Tab::devices, LibraryPanel::Tab::project}) {
            p.showTab(tab);
            QApplication::processEvents();
            const QImage image = p.grab().toImage();
            ASSERT_FALSE(image.isNull());
            // The header's ground, right of the tab bar and left of the import button.
            const QColor ground = image.pixelColor(QPoint(p.width() - 50, 4) * image.devicePixelRatio());
            EXPECT_EQ(ground.rgb(), ThemeColors::current().surface.rgb()) << int(theme) << " " << int(tab);
            if (folder != nullptr)
                image.save(QString::fromLocal8Bit(folder) + QStringLiteral("/library-%1-%2.png")
                                                              .arg(QString::fromUtf8(rawValue(theme).data()))
                                                              .arg(QString::fromUtf8(LibraryPanel::rawValue(tab).data())));
        }
    }
    // The theme store is shared by the process, so the theme is set back for the tests that
    // follow.
    ThemeStore::shared().select(ThemeID::ultramarine);
}

} // namespace
