/*
 * Exercises the library list from cell texts and painting, through the table's mouse, keys, menus
 * and drags, to the audition strip and the folder chooser. Tests make items and rows with the
 * fixture, hand a LibraryTable value to the coordinator with take, and then send Qt events to the
 * view. The table answers through callbacks that write a line each into calls, so a test compares
 * what was reported and in which order. The selection belongs to the caller: a key reports the
 * item it reaches, and the selected row moves once a value with a new selectedPath is taken.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "studio/model/seams/Prompter.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/library/LibraryCell.h"
#include "studio/ui/library/LibraryTable.h"
#include "studio/ui/library/LibraryTableView.h"
#include "studio/ui/library/PreviewStrip.h"
#include "studio/ui/theme/ThemeColors.h"
#include "tests/studio/ui/MenuListing.h"
#include "tests/studio/ui/library/LibraryViewFixture.h"

using namespace quorl::studio;
using quorl::studio::testing::menuListing;

namespace {

// Joins the gtest base with the library fixture, so each test starts with its own temporary
// folder, index and player.
class LibraryRows : public ::testing::Test, public quorl::studio::testing::LibraryViews {};

// ---------------------------------------------------------------- cell texts

struct DurationCase {
    double seconds;
    const char* shown;
};
class LibraryDuration : public ::testing::TestWithParam<DurationCase> {};

// The form is chosen before rounding: 59.96 is below 60, so it becomes 60.0s and not 1:00. The
// minutes form drops the fraction, so 65.7 gives 1:05, and minutes do not turn into hours, so 3600
// gives 60:00. Zero is a valid length and gets a text.
TEST_P(LibraryDuration, ShowsTenthsBelowAMinuteThenMinutesAndSeconds) {
    EXPECT_EQ(LibraryCell::durationText(GetParam().seconds).toStdString(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Durations, LibraryDuration,
    ::testing::Values(DurationCase{4.24, "4.2s"}, DurationCase{59.96, "60.0s"}, DurationCase{60, "1:00"},
                      DurationCase{65.7, "1:05"}, DurationCase{3600, "60:00"}, DurationCase{0, "0.0s"},
                      // Nothing honest to show in the minutes form: an empty duration.
                      DurationCase{std::nan(""), ""}, DurationCase{std::numeric_limits<double>::infinity(), ""},
                      DurationCase{1e300, ""}, DurationCase{-1, ""}));

// No file is written and nothing is scanned here: the tempo and key in the detail line come from
// the item's name, and Drums/Kicks from its path below the library folder.
TEST_F(LibraryRows, ItemRowShowsNameDetailAndTagsFromTheIndex) {
    const LibraryItem kick = item("Drums/Kicks/Kick_Am_120bpm.wav");
    // Dark is added before analog, yet the detail lists analog first, so the order shown is not
    // the order of tagging.
    index->toggleTag("dark", kick);
    index->toggleTag("analog", kick);
    LibraryCell cell;
    // The two flags are favourite and playing, in that order.
    cell.show(kick, false, false, *index, preview.get());
    EXPECT_EQ(cell.name.toStdString(), "Kick_Am_120bpm");
    EXPECT_EQ(cell.detail.toStdString(), "Drums/Kicks \u00B7 120 bpm \u00B7 Am \u00B7 #analog #dark");
    EXPECT_EQ(cell.toolTip.toStdString(), kick.path);
    EXPECT_EQ(cell.icon, "waveform");
    EXPECT_EQ(cell.iconTint, LibraryCell::Tint::dim);
    // The duration is not read yet; it appears once the player has the file's facts.
    EXPECT_TRUE(cell.trailing.isEmpty());
    ASSERT_TRUE(cell.entry);
    // Setting the facts by hand replaces reading a file. followDuration then turns the entry's
    // 65.7 seconds into the trailing text.
    cell.entry->setInfo(LibraryPreview::Info{65.7, 48000, 2});
    cell.followDuration();
    EXPECT_EQ(cell.trailing, "1:05");

    // A sound directly in the library folder, with no tempo, key or tags, leaves nothing for the
    // detail line; the 01 in its name is not taken for a tempo.
    LibraryCell plain;
    plain.show(item("Kick 01.wav"), false, false, *index, preview.get());
    EXPECT_EQ(plain.name, "Kick 01");
    EXPECT_TRUE(plain.detail.isEmpty());
    // An empty detail line centres the name in the row.
    const QFontMetricsF metrics(LibraryCell::trailingFont());
    const auto centred = plain.layout(QSizeF(240, 34), metrics);
    // Half of the 34-point row is 17.
    EXPECT_DOUBLE_EQ(centred.name.center().y(), 17.0);
    // With a detail line the name moves up to 2 points from the top. The two boxes may touch but
    // not overlap, and the 0.001 allows for floating-point rounding.
    const auto split = cell.layout(QSizeF(240, 34), metrics);
    EXPECT_LT(split.name.bottom(), split.detail.top() + 0.001);
    EXPECT_DOUBLE_EQ(split.name.top(), 2.0);
}

TEST_F(LibraryRows, PresetAndFolderRowsShowTheirSymbolsAndNoDuration) {
    LibraryCell preset;
    preset.show(item("Keys 90.quorlsampler", "lib", LibraryItem::Kind::preset), false, false, *index, preview.get());
    EXPECT_EQ(preset.icon, "waveform.circle");
    EXPECT_EQ(preset.iconTint, LibraryCell::Tint::accent);
    // A preset gets no entry in the player, so there are no facts from which a duration could
    // appear later.
    EXPECT_FALSE(preset.entry);
    EXPECT_TRUE(preset.trailing.isEmpty());

    LibraryCell folder;
    // Hovering followed by updateStar is what brings up the star on a sound, so the same steps are
    // taken here to show that a folder stays without one.
    folder.hovering = true;
    folder.show(LibraryIndex::Subfolder{"Kicks", "/x/Kicks", 42});
    folder.updateStar();
    EXPECT_EQ(folder.icon, "folder.fill");
    EXPECT_EQ(folder.iconTint, LibraryCell::Tint::accent);
    // The subfolder's count stands where a sound shows its duration.
    EXPECT_EQ(folder.trailing, "42");
    EXPECT_TRUE(folder.chevronShown);
    // Folders never get a star, hovered or not.
    EXPECT_FALSE(folder.starShown);
}

// The same sound is shown once with each flag while the index's favourites stay untouched, so the
// star follows the flag given to show and not a lookup in the index.
TEST_F(LibraryRows, StarsShowForFavouritesAlwaysAndForOthersOnlyUnderThePointer) {
    const LibraryItem sound = item("Snare.wav");
    LibraryCell favourite;
    favourite.show(sound, true, false, *index, preview.get());
    EXPECT_TRUE(favourite.starShown);
    EXPECT_EQ(favourite.star, "star.fill");
    EXPECT_EQ(favourite.starTint, LibraryCell::Tint::muteAmber);

    LibraryCell other;
    other.show(sound, false, false, *index, preview.get());
    EXPECT_FALSE(other.starShown);
    other.hovering = true;
    // The star is worked out again only after hovering has changed, so the order of these two
    // steps matters.
    other.updateStar();
    EXPECT_TRUE(other.starShown);
    EXPECT_EQ(other.star, "star");
    EXPECT_EQ(other.starTint, LibraryCell::Tint::dim);
}

// How many pixels of the icon's square are near `color`.
int pixelsNear(const QImage& image, const QRect& area, const QColor& color) {
    int n = 0;
    // QRect's bottom and right are the last row and column inside the rectangle, so both loops
    // include them: a 14-point square starting at y = 10 runs from 10 to 23.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The differences of the three channels are added up, so pixels slightly blended at an
            // icon's edge still count: 10 + 15 + 14 = 39 is near, 40 is not.
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) < 40)
                ++n;
        }
    return n;
}

TEST_F(LibraryRows, ThePlayingRowIsMarkedWithTheAccentSpeakerAndTheChosenRowIsRaised) {
    const ThemeColors& colors = ThemeColors::current();
    // Paints one row without a widget. The image is first filled with the surface colour, so a
    // pixel of another colour was put there by paintCell. The icon's name is returned with the
    // image, so that the choice of icon and its drawing can be checked apart.
    const auto paint = [&](bool playing, bool chosen) {
        LibraryCell cell;
        cell.show(item("Loop.wav"), false, playing, *index, preview.get());
        QImage image(240, 34, QImage::Format_ARGB32_Premultiplied);
        image.fill(colors.surface);
        QPainter painter(&image);
        LibraryCellDelegate::paintCell(painter, QRectF(0, 0, 240, 34), cell, chosen, false, colors);
        // Ends the drawing before the image is copied into the returned pair.
        painter.end();
        return std::make_pair(cell.icon, image);
    };
    // The icon's square is centred in the 34-point row: (34 - 14) / 2 = 10 from the top.
    const QRect icon(14, 10, 14, 14);
    const auto [playingIcon, playingImage] = paint(true, false);
    const auto [idleIcon, idleImage] = paint(false, false);
    EXPECT_EQ(playingIcon, "speaker.wave.2.fill");
    EXPECT_EQ(idleIcon, "waveform");
    // Only a lower limit is asked for, as the number of matching pixels depends on how the icon's
    // edges are smoothed. The idle row must have no accent pixel at all.
    EXPECT_GT(pixelsNear(playingImage, icon, colors.accent), 10);
    EXPECT_EQ(pixelsNear(idleImage, icon, colors.accent), 0);
    EXPECT_GT(pixelsNear(idleImage, icon, colors.dim), 5);
    // The chosen row's ground, inset 4 points on each side.
    const auto [chosenIcon, chosenImage] = paint(false, true);
    // The point (120, 17) is the middle of the row, while x = 2 falls inside the 4-point inset and
    // must keep the fill colour.
    EXPECT_EQ(chosenImage.pixelColor(120, 17), colors.raisedHigh);
    EXPECT_EQ(chosenImage.pixelColor(2, 17), colors.surface);
}

// ---------------------------------------------------------------- the table

class LibraryTableTest : public LibraryRows {
protected:
    // The base class has made the index and the player before this runs. As a member of the
    // derived class the view is also destroyed before the base destructor takes them down.
    LibraryTableTest() : view(*index, preview.get()) {
        view.resize(260, 300);
        view.show();
        // Lets the pending show and layout events run, so that row positions and the viewport's
        // size are settled before a test reads them.
        QApplication::processEvents();
    }
    // Builds the value a caller would give the table. selectedPath is read at this moment, so a
    // test that wants a selected row sets it first and then calls this again for a new value to
    // take.
    LibraryTable value(std::vector<LibraryTable::Row> rows) {
        LibraryTable t;
        t.rows = std::move(rows);
        t.selectedPath = selectedPath;
        // The callbacks only record. None of them changes selectedPath, so the selection stays
        // where the test put it, whatever is clicked or pressed.
        t.onSelect = [this](const LibraryItem& i) { calls.push_back("select " + std::string(i.name())); };
        t.onOpen = [this](const LibraryItem& i) { calls.push_back("open " + std::string(i.name())); };
        t.onOpenFolder = [this](const std::string& p) { calls.push_back("folder " + p); };
        t.onUp = [this] { calls.push_back("up"); };
        // The menu of an item is filled by the caller. Its one entry carries the item's name,
        // which tells a test for which row it was asked.
        t.menu = [](QMenu& menu, const LibraryItem& i) {
            ActionMenuItem(menu, QString::fromUtf8("Item " + std::string(i.name())), {}, Modifiers(), [] {});
        };
        return t;
    }
    // Folders come before items, so with two folders S0 is row 2 and S5 is row 7. Within a test
    // the same counts describe the same rows again.
    std::vector<LibraryTable::Row> rows(int items, int folders = 0) {
        std::vector<LibraryTable::Row> out;
        for (int f = 0; f < folders; ++f)
            out.emplace_back(LibraryIndex::Subfolder{"F" + std::to_string(f), "/lib/F" + std::to_string(f), f});
        for (int i = 0; i < items; ++i) out.emplace_back(item("S" + std::to_string(i) + ".wav"));
        return out;
    }
    // visualRect answers in viewport coordinates, which is why the clicks are sent to the viewport
    // and not to the view.
    QPoint centreOf(int row) { return view.visualRect(view.coordinator()->index(row, 0)).center(); }
    void key(int qtKey) {
        // The event goes straight to the view, so the test needs neither keyboard focus nor an
        // active window.
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
    }

    LibraryTableView view;
    std::optional<std::string> selectedPath;
    // What the callbacks reported, oldest first; tests clear it between steps.
    std::vector<std::string> calls;
};

TEST_F(LibraryTableTest, RowsAreOnePointApartAndTheChosenGroundLeavesTheGap) {
    selectedPath = item("S1.wav").path;
    view.coordinator()->take(value(rows(4)));
    QApplication::processEvents();
    const QRect chosen = view.visualRect(view.coordinator()->index(1, 0));
    // 34 points of row and 1 of gap put the next row 35 lower.
    EXPECT_EQ(view.visualRect(view.coordinator()->index(2, 0)).top(), chosen.top() + 35);
    const QImage image = view.viewport()->grab().toImage();
    // The grabbed image is in device pixels, so each point is multiplied by the ratio before it is
    // looked up: at a ratio of 2, x = 120 is read at pixel 240.
    const double scale = image.devicePixelRatio();
    const QColor ground = ThemeColors::current().raisedHigh;
    // Offsets 0 and 33 are the first and last points of the 34-point ground; offset 34 is already
    // the gap.
    EXPECT_EQ(image.pixelColor(QPoint(120, chosen.top()) * scale), ground);
    EXPECT_EQ(image.pixelColor(QPoint(120, chosen.top() + 33) * scale), ground);
    EXPECT_NE(image.pixelColor(QPoint(120, chosen.top() + 34) * scale), ground) << "the gap below the row";
}

// Only different rows cause a reload and a return to the top. Selection, favourites and the
// playing path must reach the table without moving what the user has scrolled to.
TEST_F(LibraryTableTest, NewRowsReloadAndShowTheTopWhileOtherChangesKeepTheScroll) {
    auto* c = view.coordinator();
    c->take(value(rows(100, 2)));
    QApplication::processEvents();
    EXPECT_EQ(c->reloads(), 1);
    EXPECT_EQ(view.rowHeight(0), 29) << "28 and the gap";
    EXPECT_EQ(view.rowHeight(2), 35) << "34 and the gap";
    // Away from the top, so that a lost position would show. Two rows of 29 and a hundred of 35
    // make 3558 points in a view 300 high, which leaves room to scroll to 400.
    view.verticalScrollBar()->setValue(400);
    selectedPath = item("S5.wav").path;
    auto chosen = value(rows(100, 2));
    chosen.favorites = {item("S6.wav").path};
    chosen.playingPath = item("S7.wav").path;
    c->take(chosen);
    EXPECT_EQ(c->reloads(), 1);
    EXPECT_EQ(view.verticalScrollBar()->value(), 400);
    // With two folders in front, S5 is row 7 and row 6 is S4.
    EXPECT_TRUE(c->isSelected(7));
    EXPECT_FALSE(c->isSelected(6));
    // 50 rows instead of 102 are different rows, so this time the table reloads.
    c->take(value(rows(50)));
    EXPECT_EQ(c->reloads(), 2);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
}

TEST_F(LibraryTableTest, ClicksOpenFoldersSelectItemsAndDoubleClicksOpenThem) {
    view.coordinator()->take(value(rows(3, 1)));
    // Row 0 is the folder, row 1 is S0 and row 2 is S1.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centreOf(0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centreOf(1));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, centreOf(2));
    // A double click begins with an ordinary click, which may report a selection of its own. So
    // the test asks for at least three calls and looks at the last one for the opening.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "folder /lib/F0");
    EXPECT_EQ(calls[1], "select S0");
    EXPECT_EQ(calls.back(), "open S1");
}

TEST_F(LibraryTableTest, TheStarTogglesTheFavouriteWithoutSelecting) {
    view.coordinator()->take(value(rows(2)));
    // QRect::right() is the last pixel inside and not the edge, hence the + 1 in the star's
    // centre: for a row from 0 and 260 wide it is 259, and 259 - 14 - 7 + 1 = 239, which is 21 in
    // from the edge at 260.
    const QRect row = view.visualRect(view.coordinator()->index(1, 0));
    // The star sits 14 points in from the right, centred: 14 wide.
    const QPoint star(row.right() - 14 - 7 + 1, row.center().y());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, star);
    // The favourite is written to the index without a callback to the caller, so the result is
    // read from the index.
    EXPECT_EQ(index->favorites(), (std::set<std::string>{item("S1.wav").path}));
    EXPECT_TRUE(calls.empty());
}

TEST_F(LibraryTableTest, ArrowsStepFromTheSelectedItemAndFocusFoldersForReturn) {
    auto* c = view.coordinator();
    c->take(value(rows(3, 1)));
    // Nothing selected: down goes to the first row, a folder, which is only focused.
    key(Qt::Key_Down);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(c->focusedFolder(), 0);
    EXPECT_FALSE(c->isSelected(0));
    // Return opens the focused folder and gives up the focus, so a second Return would not find it
    // again.
    key(Qt::Key_Return);
    EXPECT_EQ(calls, (std::vector<std::string>{"folder /lib/F0"}));
    EXPECT_FALSE(c->focusedFolder());
    calls.clear();
    // Up with nothing selected goes to the last row.
    key(Qt::Key_Up);
    EXPECT_EQ(calls, (std::vector<std::string>{"select S2"}));
    calls.clear();
    // Down on the selected last row selects it again; up steps back; right opens it.
    selectedPath = item("S2.wav").path;
    c->take(value(rows(3, 1)));
    // Each step starts from the selected path of the value last taken, not from the row last
    // reported. After Up has reported S1, Right still opens S2, because no new value was taken in
    // between.
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    key(Qt::Key_Right);
    // Enter on the keypad is another key code than Return; on a selected item it opens as Right
    // does.
    key(Qt::Key_Enter);
    EXPECT_EQ(calls, (std::vector<std::string>{"select S2", "select S1", "open S2", "open S2"}));
    calls.clear();
    // Left always asks up; a key outside the six reaches the table's own handling.
    key(Qt::Key_Left);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&view, &letter);
    EXPECT_EQ(calls, (std::vector<std::string>{"up"}));
    // Qt sends ShortcutOverride first to ask whether a widget wants the key for itself. Accepting
    // it lets the key arrive as a normal press instead of setting off a shortcut on the same key.
    QKeyEvent overrideReturn(QEvent::ShortcutOverride, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&view, &overrideReturn);
    EXPECT_TRUE(overrideReturn.isAccepted());
    QKeyEvent overrideLetter(QEvent::ShortcutOverride, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // A new event counts as accepted, so it is ignored first; otherwise a letter the table left
    // alone would look like one it had claimed.
    overrideLetter.ignore();
    QApplication::sendEvent(&view, &overrideLetter);
    EXPECT_FALSE(overrideLetter.isAccepted());
}

TEST_F(LibraryTableTest, MenusForEmptySpaceFoldersAndItems) {
    auto* c = view.coordinator();
    c->take(value(rows(1, 1)));
    QMenu menu;
    // There are only rows 0 and 1, so row 5 means empty space and adds nothing.
    c->fillMenu(menu, 5);
    EXPECT_TRUE(menu.isEmpty());
    c->fillMenu(menu, 0);
    EXPECT_EQ(menuListing(menu), (std::vector<std::string>{"Open", "Show in File Manager"}));
    std::vector<QString> revealed;
    // The revealer is static and outlives this test. It is put back afterwards because the
    // replacement refers to the local list, which is gone once the test ends.
    const auto before = LibraryTable::Coordinator::revealer();
    LibraryTable::Coordinator::revealer() = [&](const QString& f) { revealed.push_back(f); };
    menu.actions().at(1)->trigger();
    menu.actions().at(0)->trigger();
    LibraryTable::Coordinator::revealer() = before;
    // A folder row reveals the folder itself.
    EXPECT_EQ(revealed, (std::vector<QString>{QStringLiteral("/lib/F0")}));
    EXPECT_EQ(calls, (std::vector<std::string>{"folder /lib/F0"}));
    // The menu still holds the folder's two entries at this point. Afterwards only the item's
    // entry is listed, so filling replaces what was there.
    c->fillMenu(menu, 1);
    EXPECT_EQ(menuListing(menu), (std::vector<std::string>{"Item S0"}));
}

TEST_F(LibraryTableTest, ADraggedRowCarriesExactlyItsFileCopied) {
    auto* c = view.coordinator();
    c->take(value(rows(2, 1)));
    EXPECT_EQ(c->supportedDragActions(), Qt::CopyAction);
    // Row 0 is a folder and row 2 is S1. Each is passed together with row 1, and only the path of
    // the first index may be carried.
    for (int row : {0, 2}) {
        // mimeData hands over a new object that the caller must delete.
        std::unique_ptr<QMimeData> data(c->mimeData({c->index(row, 0), c->index(1, 0)}));
        ASSERT_TRUE(data);
        ASSERT_EQ(data->urls().size(), 1);
        EXPECT_EQ(data->urls().front().toLocalFile().toStdString(), row == 0 ? "/lib/F0" : item("S1.wav").path);
    }
}

TEST_F(LibraryTableTest, WithoutAValueTheKeysAndMenusDoNothing) {
    // Two states without rows are covered: a view made without an index, which has no coordinator
    // at all, and the fixture's view, whose coordinator has not taken a value. Neither may fail on
    // a key or a menu request.
    LibraryTableView bare;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(&bare, &down);
    EXPECT_EQ(bare.coordinator(), nullptr);
    QMenu menu;
    view.coordinator()->fillMenu(menu, 0);
    EXPECT_TRUE(menu.isEmpty());
    key(Qt::Key_Return);
    EXPECT_TRUE(calls.empty());
}

// ---------------------------------------------------------------- the audition strip

TEST(PreviewStripTexts, InformationTempoBarsAndPlayhead) {
    EXPECT_EQ(PreviewStrip::infoLine({2.0, 48000, 1}).toStdString(), "2.00 s \u00B7 48.0 kHz \u00B7 mono");
    // 1.005 is stored as a number slightly below it, so two decimals give 1.00 and not 1.01. Six
    // channels are also called stereo.
    EXPECT_EQ(PreviewStrip::infoLine({1.005, 44100, 6}).toStdString(), "1.00 s \u00B7 44.1 kHz \u00B7 stereo");
    EXPECT_EQ(PreviewStrip::tempoLabel(90, 97.5, true).toStdString(), "90 \u2192 98 BPM");
    // Halves are rounded up and not to the even neighbour, which would make 96.5 into 96. The last
    // argument says whether the tempo is matched; without it only the sound's own tempo is shown.
    EXPECT_EQ(PreviewStrip::tempoLabel(90, 96.5, true).toStdString(), "90 \u2192 97 BPM");
    EXPECT_EQ(PreviewStrip::tempoLabel(90, 97.5, false).toStdString(), "90 BPM");
    const std::vector<float> values(256, 0.5f);
    // 512 points for 256 peaks make a step of 2, so bar 1 starts at 2 and its width of 1.5 leaves
    // a gap of 0.5. The height grows both ways from the middle at 19: 2 * 19 * 0.5 * 0.95 = 18.05.
    const auto bars = PreviewStrip::bars(512, 38, values);
    ASSERT_EQ(bars.size(), 256u);
    EXPECT_DOUBLE_EQ(bars[1].x(), 2.0);
    EXPECT_DOUBLE_EQ(bars[1].width(), 1.5);
    EXPECT_NEAR(bars[1].height(), 2 * 19 * 0.5 * 0.95, 1e-9);
    // A silent peak still shows a 2-point bar; a narrow canvas keeps bars 1 point wide.
    EXPECT_DOUBLE_EQ(PreviewStrip::bars(100, 38, std::vector<float>(256, 0.f))[0].height(), 2.0);
    // Here a step is only 100 / 256, about 0.39 points, so the bars overlap instead of becoming
    // thinner than 1.
    EXPECT_DOUBLE_EQ(PreviewStrip::bars(100, 38, values)[0].width(), 1.0);
    // The playhead's centre never passes the right edge, even for a stray progress.
    EXPECT_DOUBLE_EQ(PreviewStrip::playhead(300, 38, 1).center().x(), 300.0);
    EXPECT_DOUBLE_EQ(PreviewStrip::playhead(300, 38, 7).center().x(), 300.0);
    // A progress that is not a number puts the playhead at the start.
    EXPECT_DOUBLE_EQ(PreviewStrip::playhead(300, 38, std::nan("")).center().x(), 0.0);
}

class PreviewStripTest : public LibraryRows {
protected:
    // The reference stays valid when more strips are made, since a growing vector moves the owning
    // pointers and not the strips.
    PreviewStrip& strip(LibraryItem shown) {
        // The strip does not keep the auto-preview setting: it reads and writes the test's flag
        // through these two functions.
        strips.push_back(std::make_unique<PreviewStrip>(*preview, std::move(shown),
                                                        PreviewStrip::Binding{[this] { return autoPreview; },
                                                                              [this](bool on) { autoPreview = on; }}));
        strips.back()->resize(260, 120);
        // The window has to be shown, because isVisible is false for each child of a hidden one.
        strips.back()->show();
        return *strips.back();
    }
    static QString accessibleName(QWidget* w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    }
    // Declared before the strips and so destroyed after them, as their bindings refer to it.
    bool autoPreview = true;
    std::vector<std::unique_ptr<PreviewStrip>> strips;
};

TEST_F(PreviewStripTest, PresetsCannotPlayAndSoundsWithoutATempoHaveNoToggle) {
    auto& preset = strip(item("Keys 90 bpm.quorlsampler", "lib", LibraryItem::Kind::preset));
    EXPECT_FALSE(preset.playButton()->isEnabled());
    EXPECT_FALSE(preset.overview()->isVisible());
    EXPECT_FALSE(preset.infoLabel()->isVisible());
    // The preset's name gives a tempo, so the toggle is still there.
    EXPECT_TRUE(preset.tempoToggle()->isVisible());
    auto& plain = strip(item("Snare.wav"));
    EXPECT_FALSE(plain.tempoToggle()->isVisible());
    EXPECT_TRUE(plain.autoPreviewToggle()->isVisible());
    EXPECT_TRUE(plain.autoPreviewToggle()->isChecked());
    // The click passes the new state through the binding into the test's flag.
    plain.autoPreviewToggle()->click();
    EXPECT_FALSE(autoPreview);
}

TEST_F(PreviewStripTest, ShowsTheFileFactsAndTheMatchedTempoAsTheyArrive) {
    // The file is written below lib because item places its path there by default; both names must
    // agree for the player to find the sound.
    const std::string file = sound("lib/Beat 90 bpm.wav", 2.0);
    LibraryItem beat = item("Beat 90 bpm.wav");
    auto& shown = strip(beat);
    EXPECT_FALSE(shown.infoLabel()->isVisible());
    preview->load(beat);
    // The reading waits on the hand-run executor. Until settle runs it the strip has no facts and
    // keeps the line hidden.
    settle();
    EXPECT_TRUE(shown.infoLabel()->isVisible());
    EXPECT_EQ(shown.infoLabel()->text().toStdString(), "2.00 s \u00B7 48.0 kHz \u00B7 mono");
    EXPECT_TRUE(shown.overview()->isVisible());
    preview->setProjectTempo(97.5);
    // A project tempo alone does not change the label; the second tempo appears once matching is
    // switched on, with 97.5 rounded to 98.
    EXPECT_EQ(shown.tempoToggle()->text().toStdString(), "90 BPM");
    shown.tempoToggle()->click();
    EXPECT_TRUE(preview->matchTempo());
    EXPECT_EQ(shown.tempoToggle()->text().toStdString(), "90 \u2192 98 BPM");
    // The slider counts in thousandths, so 250 stands for a volume of 0.25.
    shown.volume()->setValue(250);
    EXPECT_FLOAT_EQ(preview->volume(), 0.25f);
}

TEST_F(PreviewStripTest, PlayTogglesBetweenTwoSoundsAndNamesItselfForAccessibility) {
    sound("lib/A.wav", 1.0);
    sound("lib/B.wav", 1.0);
    auto& a = strip(item("A.wav"));
    auto& b = strip(item("B.wav"));
    EXPECT_EQ(accessibleName(a.playButton()), "Preview this sound");
    EXPECT_EQ(accessibleName(a.autoPreviewToggle()), "Preview when a sound is selected");
    // settle is not called in this test, so the playing path and the button's name must change on
    // the click itself, before the file is read.
    a.playButton()->click();
    EXPECT_EQ(preview->playingPath(), item("A.wav").path);
    EXPECT_EQ(accessibleName(a.playButton()), "Stop the preview");
    // Both strips share one player. Starting B ends A, and A's button must take back its first
    // name without having been clicked.
    b.playButton()->click();
    EXPECT_EQ(preview->playingPath(), item("B.wav").path);
    EXPECT_EQ(accessibleName(a.playButton()), "Preview this sound");
    b.playButton()->click();
    EXPECT_FALSE(preview->playingPath());
}

TEST_F(LibraryRows, TheFolderChooserAddsEachChosenFolderInOrder) {
    const std::string first = path("one"), second = path("two");
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    ScriptedPrompter prompter;
    // Each call of chooseFolder uses up one of these answers: two folders at once, none as after
    // cancelling, and one that was added before.
    prompter.opens.push_back({first, second});
    prompter.opens.push_back({});
    prompter.opens.push_back({first});
    // The index may already have folders of its own. Their number is kept so that recorded returns
    // only what was appended after them.
    const std::vector<std::string> before = index->userFolders();
    auto recorded = [&] {
        return std::vector<std::string>(index->userFolders().begin() + static_cast<long>(before.size()),
                                        index->userFolders().end());
    };
    LibraryFolders::chooseFolder(prompter, *index);
    EXPECT_EQ(recorded(), (std::vector<std::string>{first, second}));
    LibraryFolders::chooseFolder(prompter, *index); // cancelled
    LibraryFolders::chooseFolder(prompter, *index); // already in the library
    EXPECT_EQ(recorded(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(prompter.asked.front(), "Choose folders with samples, drum kits, loops or sampler presets.");
}

} // namespace
