/*
 * Drives the Mavil editor header and its preset browser against a live synthesiser, then checks
 * what ends up on disk, in the preferences, in the undo history and on screen. The fixture
 * redirects the home folder, opens the device and wraps its message channel, so tests can read
 * which texts were sent and in what order. A test calls open() first, because the browser and the
 * header are both reached through the editor it creates. Changes that must land in the history are
 * followed by settleCommit(), which moves the virtual clock on before anything is counted.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <sstream>

#include "studio/model/plugins/PluginStateText.h"
#include "studio/model/seams/Preferences.h"
#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/MavilHeader.h"
#include "studio/ui/devices/mavil/MavilLook.h"
#include "studio/ui/devices/mavil/MavilPresetBrowser.h"

#include <QScrollArea>
#include <QScrollBar>
#include "studio/ui/devices/kit/StockPresetMenu.h"
#include "tests/studio/ui/devices/DevicesFixture.h"

using namespace quorl::studio;

namespace {

// HOME, the config folder and so the Music folder in a temporary folder for one test.
class TemporaryHome {
public:
    // Each old value is saved before it is overwritten. A variable that was not set is kept as
    // nullopt, which differs from one set to an empty string, so the destructor can unset it
    // again.
    TemporaryHome() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", home_.path().toUtf8().constData(), 1);
        ::setenv("XDG_CONFIG_HOME", QDir(home_.path()).filePath(".config").toUtf8().constData(), 1);
    }
    // The body runs before the members are destroyed, so the environment no longer points at the
    // temporary folder by the time home_ removes it.
    ~TemporaryHome() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    // Only builds the path. Nothing creates the folder here, so a test that writes straight into
    // it makes it first.
    std::filesystem::path music() const { return std::filesystem::path(home_.path().toStdString()) / "Music"; }

private:
    QTemporaryDir home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Reads in binary so that a comparison sees every byte, line ends included. A file that cannot be
// opened gives an empty string, not an error.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The header and the preset browser on the real synthesiser (null audio device, virtual time)
// with the user's folders in a temporary home.
class MavilHeaderTest : public DevicesFixture {
protected:
    // home is a member and so already built when this body runs: the device is opened with the
    // temporary folders in place.
    MavilHeaderTest() {
        synth = device("stock:instrument:mavil");
        liveModel(synth);
    }
    // Puts a recorder in front of the channel's message function: each text is added to sent, then
    // passed on, and the real reply is returned. real is captured by value because the lambda
    // outlives this call. sent is cleared after the editor is shown, so sent[0] in a test is the
    // first message of the test's own action and not one from start-up.
    Mavil2Editor* open(QSize size = QSize(1100, 760)) {
        MavilChannel channel = MavilChannel::of(*session);
        const auto real = channel.message;
        channel.message = [this, real](const std::string& id, const std::string& text) {
            sent.push_back(text);
            return real(id, text);
        };
        editor = show(new Mavil2Editor(*session, synth, channel), size);
        sent.clear();
        return editor;
    }
    // Needs open() to have run, since it takes the context from editor. The message callback goes
    // through the editor, so the browser's requests land in sent as well. Closing is only counted,
    // and reveal is replaced by a recorder so that no file manager is opened.
    MavilPresetBrowser* browser() {
        browserView = std::make_unique<MavilPresetBrowser>(
            editor->context(), *session, synth, [this](const std::string& text) { return editor->message(text); },
            [this] { ++closed; });
        browserView->reveal = [this](const QString& folder) { revealed.push_back(folder.toStdString()); };
        return browserView.get();
    }
    std::filesystem::path userFolder() const { return home.music() / "Quorl" / "Presets" / "Mavil"; }
    // Creates the folder on demand, so a test that never calls this starts without one. The
    // default text is enough for a file that is only listed; a test that loads the file passes a
    // real encoded state.
    void userFile(const std::string& name, const std::string& text = "c3RvY2sgMQ==") {
        std::filesystem::create_directories(userFolder());
        std::ofstream(userFolder() / name, std::ios::binary) << text;
    }
    // Moves the fixture's timers on by one second, so that work waiting on a delay has run before
    // history steps or names are checked.
    void settleCommit() {
        timers.advance(std::chrono::milliseconds(1000));
        settle();
    }

    TemporaryHome home;
    std::string synth;
    // Not owned here. The test that reopens a project sets it to null right after window.reset(),
    // and open() then assigns the new editor.
    Mavil2Editor* editor = nullptr;
    // Destroyed before the base fixture, whose session it refers to.
    std::unique_ptr<MavilPresetBrowser> browserView;
    std::vector<std::string> sent;
    std::vector<std::string> revealed;
    int closed = 0;
};

TEST_F(MavilHeaderTest, BrowserListsFactoryAndUserSoundsAndNarrowsThem) {
    open();
    // Names chosen for order and filtering. The list sorts by character code, so "." comes before
    // "B" and "B" before "a"; a sort that ignored case would put "a" first. x.MAVIL must not
    // appear, because the extension is matched in its exact case, while the dot file does. That
    // makes 94 factory sounds plus 3, or 97, with the user's at 94 to 96.
    userFile("B.mavil");
    userFile("a.mavil");
    userFile("x.MAVIL");
    userFile(".h.mavil");
    MavilPresetBrowser* b = browser();
    EXPECT_EQ(b->size(), QSize(560, 440));
    // Made before it shows, every row is as wide as the list beside its scroll bar.
    auto* list = b->findChild<QScrollArea*>(QStringLiteral("presetList"));
    ASSERT_NE(list, nullptr);
    ASSERT_FALSE(b->rows().empty());
    EXPECT_EQ(b->rows().front()->width(), list->width() - list->verticalScrollBar()->sizeHint().width());
    const auto factory = session->plugins().presets(synth);
    ASSERT_EQ(factory.size(), 94u);
    const auto items = b->items();
    ASSERT_EQ(items.size(), 97u);
    EXPECT_EQ(items[94].name, ".h");
    EXPECT_EQ(items[95].name, "B");
    EXPECT_EQ(items[96].name, "a");
    EXPECT_EQ(b->countText().toStdString(), "97 of 97");
    EXPECT_EQ(b->categories().front(), "All");
    EXPECT_EQ(b->categories().back(), "Yours");
    EXPECT_FALSE(items[0].tags.empty()) << "the device's tags reach the rows";
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "presets.tags"), 2) << "asked afresh for each build";

    // A query from a preset's tags finds it in any case; rows are kept, not made per keystroke.
    const std::size_t made = b->rowsMade();
    // Takes the text before the first comma, or all of it when there is no comma, and puts it in
    // capitals to show that case is ignored.
    b->setSearch(QString::fromStdString(items[0].tags.substr(0, items[0].tags.find(','))).toUpper());
    EXPECT_GE(b->rows().size(), 1u);
    EXPECT_EQ(b->rows().front()->name()->accessibleName().toStdString(), items[0].name);
    b->setSearch("zzzz");
    EXPECT_TRUE(b->rows().empty());
    EXPECT_EQ(b->emptyText().toStdString(), "Nothing matches.");
    EXPECT_EQ(b->countText().toStdString(), "0 of 97");
    b->setSearch("");
    EXPECT_EQ(b->rowsMade(), made) << "a keystroke reuses the rows";
    b->setFilter("Favourites");
    EXPECT_EQ(b->emptyText().toStdString(), "Star presets to find them here.");
    b->setFilter("Yours");
    EXPECT_EQ(b->countText().toStdString(), "3 of 97");
    EXPECT_TRUE(b->categoryButtons().back()->isChecked());
}

TEST_F(MavilHeaderTest, FavouritesAreStoredSortedAndSurviveARestart) {
    open();
    userFile("Mine.mavil");
    MavilPresetBrowser* b = browser();
    // Toggled in the reverse of the expected order, so the stored order must come from sorting. A
    // user sound's key is "u" and its file name with the extension; a factory sound's is "f" and
    // its index, so f3 is items()[3].
    b->toggleFavourite("uMine.mavil");
    b->toggleFavourite("f3");
    EXPECT_EQ(preferences->text("mavil.favourites"), "f3\nuMine.mavil");
    b->setFilter("Favourites");
    ASSERT_EQ(b->rows().size(), 2u);
    EXPECT_EQ(b->rows().front()->star()->accessibleName().toStdString(),
              "Remove " + b->items()[3].name + " from favourites");
    // The studio again: a new preferences object over the same file.
    Preferences again(folder.filePath("prefs.ini").toStdString());
    EXPECT_EQ(again.text("mavil.favourites"), "f3\nuMine.mavil");
    // The first row is f3, so its star removes that one and the toggle removes the other. With no
    // favourites left the stored text is empty, without a stray line break.
    b->rows().front()->star()->click();
    b->toggleFavourite("uMine.mavil");
    EXPECT_EQ(preferences->text("mavil.favourites"), "");
}

TEST_F(MavilHeaderTest, SavingWritesTheEncodedStateOrKeepsTheEntryOpen) {
    open();
    MavilPresetBrowser* b = browser();
    b->startNaming();
    // A name of spaces alone counts as empty. The save is refused before the folder is made, which
    // the check on the disk shows.
    b->nameField()->setText("   ");
    EXPECT_FALSE(b->save());
    EXPECT_TRUE(b->naming());
    EXPECT_FALSE(std::filesystem::exists(userFolder()));

    // The outer spaces and the line break are trimmed and the slash becomes a dash, giving My-Pad.
    // A slash left in would be read as a folder in the path.
    b->nameField()->setText("  My/Pad \n");
    EXPECT_TRUE(b->save());
    EXPECT_FALSE(b->naming());
    const auto state = session->plugins().encodedState(synth);
    ASSERT_TRUE(state);
    const auto live = decodePluginState(*state);
    ASSERT_TRUE(live);
    // Rebuilds the expected file by hand: decode the live state, append the line that names the
    // sound, encode the result again. Comparing with the plain state would fail, since the name is
    // part of what is saved.
    const std::string named = std::string(live->begin(), live->end()) + "@preset My-Pad\n";
    EXPECT_EQ(readAll(userFolder() / "My-Pad.mavil"), encodePluginState(std::vector<std::uint8_t>(named.begin(), named.end())))
        << "the state naming the sound, no line end";
    EXPECT_EQ(b->countText().toStdString(), "95 of 95");
    EXPECT_EQ(closed, 0) << "saving keeps the browser open";

    // A folder that cannot be made: the entry stays open with the typed name and a notice.
    std::filesystem::remove_all(home.music() / "Quorl");
    std::filesystem::create_directories(home.music());
    std::ofstream(home.music() / "Quorl") << "a file in the way";
    b->startNaming();
    b->nameField()->setText("Lost");
    EXPECT_FALSE(b->save());
    EXPECT_TRUE(b->naming());
    EXPECT_EQ(b->nameField()->text(), "Lost");
    ASSERT_TRUE(session->notice());
    // rfind with position 0 tests for a prefix only, so the reason after the colon may differ
    // between systems.
    EXPECT_EQ(session->notice()->text.rfind("Couldn't save the preset: ", 0), 0u) << session->notice()->text;
    EXPECT_EQ(session->notice()->tone, Notice::Tone::warning);
}

TEST_F(MavilHeaderTest, LoadingMakesOneStepAndAnUnreadableFileSaysSo) {
    open();
    MavilPresetBrowser* b = browser();
    const std::size_t steps = session->history().size();
    b->load(b->items()[5]);
    settleCommit();
    EXPECT_EQ(session->history().size(), steps + 1) << "one step per load, the settle adds none";
    EXPECT_EQ(closed, 1);

    // A user sound saved from the current state loads back as one step.
    userFile("Back.mavil", *session->plugins().encodedState(synth));
    std::filesystem::create_directories(userFolder() / "Broken.mavil"); // listed, but no file to read
    const auto items = b->items();
    // The list is sorted, so "Back" comes at 94 and "Broken" at 95. The load further down relies
    // on this when it takes the last but one.
    ASSERT_EQ(items.back().name, "Broken");
    b->load(items.back());
    settle();
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->text, "Couldn't read the preset \u201CBroken\u201D");
    EXPECT_EQ(closed, 2) << "the browser still closes";
    b->load(items[10]); // another sound, so loading the saved one changes something
    settleCommit();
    const std::size_t before = session->history().size();
    b->load(items[items.size() - 2]);
    settle();
    EXPECT_EQ(session->history().size(), before + 1);

    b->showFolder();
    // The folder shown is Presets, one level above the one that holds the sounds.
    EXPECT_EQ(revealed, (std::vector<std::string>{(home.music() / "Quorl" / "Presets").string()}));
}

TEST_F(MavilHeaderTest, PresetFieldStepsWithWrapAndOneStepEach) {
    open();
    MavilPresetField* field = editor->header()->presetField();
    EXPECT_EQ(field->previous()->accessibleName(), "Previous preset");
    EXPECT_EQ(field->next()->accessibleName(), "Next preset");
    EXPECT_EQ(field->nameButton()->accessibleName(), "Presets: Init");
    const auto list = field->presets();
    ASSERT_EQ(list.size(), 94u);
    const std::size_t steps = session->history().size();
    field->previous()->click(); // nothing loaded yet: the first preset, whichever way
    settleCommit();
    EXPECT_EQ(field->currentName(), list.front().name);
    EXPECT_EQ(session->history().size(), steps + 1);
    // With 94 presets the position goes from none to 0, then 93, then 0 again. Each click adds one
    // history step, hence steps + 3 at the end.
    field->previous()->click();
    settleCommit();
    EXPECT_EQ(field->currentName(), list.back().name) << "back from the first wraps to the last";
    field->next()->click();
    settleCommit();
    EXPECT_EQ(field->currentName(), list.front().name);
    EXPECT_EQ(session->history().size(), steps + 3);
    EXPECT_EQ(field->nameButton()->accessibleName().toStdString(), "Presets: " + list.front().name);

    // The name opens the browser in a popup; hiding it clears the browsing state.
    field->nameButton()->click();
    ASSERT_TRUE(field->browsing());
    // Without this attribute Qt may replay the press that closes a popup to the widget beneath it,
    // so a click on the name button could close the browser and open it again at once.
    EXPECT_TRUE(field->popover()->testAttribute(Qt::WA_NoMouseReplay));
    EXPECT_TRUE(field->popover()->windowFlags().testFlag(Qt::Popup));
    field->popover()->hide();
    EXPECT_FALSE(field->browsing());
}

// The synthesiser keeps the name of the loaded preset in its state: undo takes it back with
// the sound, and a reopened project shows it on the device card and in the editor.
TEST_F(MavilHeaderTest, ALoadedPresetsNameFollowsUndoAndAReopenedProject) {
    open();
    MavilPresetField* field = editor->header()->presetField();
    const auto list = field->presets();
    const auto chosen = std::find_if(list.begin(), list.end(), [](const PluginPreset& p) {
        return p.name.find(" / ") != std::string::npos;
    });
    ASSERT_NE(chosen, list.end()) << "a preset with a category";
    ASSERT_TRUE(session->devices().loadPluginPreset(synth, *chosen));
    // Commits the load as a history step, which gives the undo below something to take back.
    session->devices().commitPluginState(synth);
    settleCommit();
    EXPECT_EQ(field->currentName(), chosen->name);
    session->undo();
    settle();
    EXPECT_EQ(host().currentPresetName(synth), std::nullopt) << "the state before the load had no preset";
    session->redo();
    settle();
    EXPECT_EQ(host().currentPresetName(synth), chosen->name);

    const std::string package = QDir(home.music().c_str()).filePath("Song.quorl").toStdString();
    ASSERT_TRUE(session->write(package));
    // The old editor goes before the project is reopened, so the names checked later are shown by
    // views built from the restored state.
    window.reset();
    editor = nullptr;
    settle();
    session->openNow(package);
    settle();
    // If opening failed, the old document could still be there with the same preset name and the
    // next check would pass for the wrong reason.
    ASSERT_EQ(session->documentURL(), package);
    EXPECT_EQ(host().currentPresetName(synth), chosen->name);
    StockPresetMenu card(*session, synth);
    EXPECT_EQ(card.label(), presetLabel(chosen->name));
    EXPECT_NE(card.label(), "Presets");
    open();
    // Fetched again because the earlier field belonged to the editor that went with the window.
    field = editor->header()->presetField();
    EXPECT_EQ(field->currentName(), chosen->name);
    EXPECT_EQ(field->nameButton()->accessibleName().toStdString(), "Presets: " + chosen->name);
}

// A sound saved under a name of its own shows that name when it is loaded back, not the
// factory preset it began as.
TEST_F(MavilHeaderTest, AUserSoundLoadedBackShowsItsOwnName) {
    open();
    MavilPresetBrowser* b = browser();
    const auto factory = session->plugins().presets(synth);
    ASSERT_GE(factory.size(), 2u);
    ASSERT_TRUE(session->devices().loadPluginPreset(synth, factory[0]));
    b->startNaming();
    b->nameField()->setText("Mine");
    ASSERT_TRUE(b->save());
    // Moves to another factory sound first, so that "Mine" can only come from loading the file and
    // not from what was live before.
    ASSERT_TRUE(session->devices().loadPluginPreset(synth, factory[1]));
    settleCommit();
    const auto items = b->items();
    ASSERT_EQ(items.back().name, "Mine");
    b->load(items.back());
    settleCommit();
    EXPECT_EQ(host().currentPresetName(synth), "Mine");
    EXPECT_EQ(editor->header()->presetField()->currentName(), "Mine");
}

TEST_F(MavilHeaderTest, HeaderFoldsAsTheWidthShrinks) {
    open(QSize(1760, 1216));
    MavilHeader* header = editor->header();
    const auto ideal = header->idealWidths();
    EXPECT_GT(ideal[0], ideal[1]);
    EXPECT_GT(ideal[1], ideal[2]);
    // The limits are inclusive: exactly ideal[0] still fits one row and one less folds to two.
    // Below ideal[1] there are four rows, and however narrow the header gets there is no further
    // form.
    EXPECT_EQ(header->formFor(ideal[0]), mavil::HeaderForm::oneRow);
    EXPECT_EQ(header->formFor(ideal[0] - 1), mavil::HeaderForm::twoRows);
    EXPECT_EQ(header->formFor(ideal[1] - 1), mavil::HeaderForm::fourRows);
    EXPECT_EQ(header->formFor(10), mavil::HeaderForm::fourRows);
    EXPECT_EQ(header->heightFor(ideal[0]), int(std::lround(44 * editor->zoom())));
    EXPECT_LT(header->heightFor(ideal[0]), header->heightFor(ideal[1]));
    EXPECT_LT(header->heightFor(ideal[1]), header->heightFor(10));

    // The ideal widths may be fractions, so this one is cut down and the wide one below is rounded
    // up. For example, 600.4 gives 599 here, and 900.4 gives 906 there, each clearly on its own
    // side of the limit.
    header->resize(int(ideal[1]) - 1, header->heightFor(ideal[1] - 1));
    EXPECT_EQ(header->form(), mavil::HeaderForm::fourRows);
    EXPECT_FALSE(header->divider()->isVisible()) << "no divider in four rows";
    EXPECT_EQ(header->brand()->y(), header->actions()->y()) << "brand and actions share the first row";
    EXPECT_GT(header->presetField()->y(), header->brand()->y());
    header->resize(int(std::ceil(ideal[0])) + 5, header->heightFor(ideal[0] + 5));
    EXPECT_EQ(header->form(), mavil::HeaderForm::oneRow);
    EXPECT_TRUE(header->divider()->isVisible());
    EXPECT_EQ(header->divider()->width(), 1);
}

TEST_F(MavilHeaderTest, ActionsSendCommitAndRefreshAndSlotsShowTheComparison) {
    open();
    MavilHeader* header = editor->header();
    EXPECT_FALSE(header->undo()->isEnabled()) << "a fresh sound has nothing to undo";
    header->mutate()->click();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], "mutate 0.25");
    EXPECT_EQ(sent[1], "layout.get") << "the refresh follows the commit";
    EXPECT_TRUE(editor->state().canUndo) << "the commit marked the sound in the device's history";
    EXPECT_TRUE(header->undo()->isEnabled());
    sent.clear();
    header->slot(1)->click();
    EXPECT_EQ(sent[0], "ab.select b");
    EXPECT_EQ(editor->state().compare, "b");
    sent.clear();
    header->slot(1)->click();
    EXPECT_EQ(sent[0], "ab.select b") << "the current slot still sends";
    EXPECT_EQ(header->slot(0)->accessibleName(), "Compare slot A");

    const QImage picture = header->grab().toImage();
    const double dpr = picture.devicePixelRatio();
    // Samples a point 2 pixels inside the button's corner, to read its background and not its
    // letter. The grabbed picture is in device pixels, so the point is scaled: at a ratio of 2,
    // (102, 12) in the header is read at (204, 24).
    auto at = [&](QAbstractButton* button) {
        const QPoint corner = button->mapTo(header, QPoint(2, 2));
        return picture.pixelColor((QPointF(corner) * dpr).toPoint()).rgb();
    };
    EXPECT_EQ(at(header->slot(1)), MavilLook::hairline().rgb()) << "B current";
    EXPECT_EQ(at(header->slot(0)), MavilLook::field().rgb());

    // The interface size menu writes the stored zoom; its accessible value follows.
    QAccessibleInterface* size = QAccessible::queryAccessibleInterface(header->sizeButton());
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->text(QAccessible::Name), "Interface size");
    EXPECT_EQ(size->text(QAccessible::Value), "100%");
    // The test owns the menu and deletes it at the end.
    std::unique_ptr<QMenu> menu(header->sizeMenu());
    QStringList titles;
    for (QAction* action : menu->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"100%", "125%", "150%", "175%", "200%"}));
    // The third entry is 150%, stored as the factor 1.5.
    menu->actions().at(2)->trigger();
    settle();
    EXPECT_EQ(preferences->number("mavil.zoom"), 1.5);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(header->sizeButton())->text(QAccessible::Value), "150%");
    // 1.1 is not among the menu's entries, so the spoken value must be worked out from the stored
    // number and not looked up in the menu.
    preferences->set("mavil.zoom", 1.1);
    settle();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(header->sizeButton())->text(QAccessible::Value), "110%");
}
