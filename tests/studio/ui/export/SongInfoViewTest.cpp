/*
 * Drives the song info form and the export window as a user would, with clicks and keystrokes,
 * then checks the session's metadata, its undo history and the tags of an exported file. The
 * fixture opens windows through the shared window registry, and its helpers find controls by
 * visible or accessible name, so renaming a control breaks the tests that look it up. Edits gather
 * in the view's draft and reach the session when Save is clicked. Metadata stored before the form
 * opens is its starting point; metadata stored while it is open plays the part of another client's
 * change.
 */
#include "tests/studio/model/session/documents/RecoveryFixture.h"

#include "tests/core/tags/TagFixtures.h"

#include "studio/model/values/ExportSettings.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/export/ExportSheet.h"
#include "studio/ui/export/SongInfoView.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/support/Attachment.h"
#include "studio/ui/support/SecondaryWindows.h"
#include "studio/ui/app/WindowFactories.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using quorl::studio::Attachment;
using quorl::studio::Engine;
using quorl::studio::ExportSettings;
using quorl::studio::SecondaryWindows;
using quorl::studio::SongInfoView;
using quorl::studio::SongMetadata;
using Kind = SecondaryWindows::Kind;
using Fields = std::map<std::string, std::vector<std::string>>;

// Returns the first descendant of type T whose accessible name equals the given name. The "text"
// property is compared only when the accessible name is empty, so a button with its own accessible
// name cannot be found by its caption. Gives null when nothing matches, and most callers
// dereference the result directly.
template <class T> T* control(QWidget& root, const QString& name) {
    for (T* widget : root.findChildren<T*>())
        if (widget->accessibleName() == name || (widget->accessibleName().isEmpty() && widget->property("text") == name))
            return widget;
    return nullptr;
}

// The song info window over the real session and engine, opened as the studio opens it.
class SongInfoTest : public RecoveryFixture {
protected:
    // The preferences and timers handed to Attachment are raw pointers to objects the fixture
    // owns, which is why TearDown has to take them back.
    void SetUp() override {
        make();
        recordNotices();
        quorl::studio::WindowFactories::install();
        Attachment::setPreferences(preferences.get());
        Attachment::setTimers(&timers);
    }
    // Windows close before the session is reset because they were shown with a reference to it.
    // The Attachment pointers are cleared last, so no later test in the process sees this
    // fixture's preferences or timers.
    void TearDown() override {
        SecondaryWindows::shared().closeAll();
        session.reset();
        Attachment::reset();
        Attachment::setPreferences(nullptr);
        Attachment::setTimers(nullptr);
    }
    // Waits until the window is active, since the tests move keyboard focus and send keys to its
    // fields. The returned view belongs to the window, so don't use the reference once Save or
    // Escape has closed it; call open() again for a new one.
    SongInfoView& open() {
        SecondaryWindows::shared().show(Kind::songInfo, *session);
        QWidget* window = SecondaryWindows::shared().window(Kind::songInfo);
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return *window->findChild<SongInfoView*>();
    }
    bool isOpen() const { return SecondaryWindows::shared().window(Kind::songInfo) != nullptr; }
    // ASSERT_TRUE returns from the enclosing function, so this helper must stay void, and a
    // failure here does not by itself stop the calling test.
    void store(const SongMetadata& metadata) { ASSERT_TRUE(session->setMetadata(metadata)); }
    // Writes a 16 by 8 single-colour PNG and reads it back through the model's own reader, so path
    // and MIME type are what a real file gives. If the reader reports a problem instead of a
    // picture, std::get throws and the test fails.
    SongMetadata::Picture picture(const std::string& name, int type, QColor colour = Qt::red) {
        QImage image(16, 8, QImage::Format_RGB32);
        image.fill(colour);
        const std::string file = path(name);
        EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG"));
        const auto read = SongMetadata::Picture::reading(file, type, "");
        return std::get<SongMetadata::Picture>(read);
    }
    void save(SongInfoView& view) { QTest::mouseClick(control<QPushButton>(view, "Save"), Qt::LeftButton); }
    // Selects the whole text first, so the keystrokes replace the old value instead of adding to
    // it. Only QLineEdit fields are found; multi-line fields need their own handling.
    void type(SongInfoView& view, const char* field, const QString& text) {
        auto* line = control<QLineEdit>(view, field);
        ASSERT_NE(line, nullptr) << field;
        line->setFocus();
        line->selectAll();
        QTest::keyClicks(line, text);
    }
    // Refers to the session's current state, not a copy: read it again after a commit instead of
    // holding on to it.
    const Fields& fields() const { return session->state().metadata.fields; }
};

TEST_F(SongInfoTest, TablesFollowTheEnginesFields) {
    EXPECT_EQ(SongInfoView::sections(), (std::vector<std::string>{"song", "release", "credits", "classical", "original",
                                                                   "rights", "lyrics", "sorting", "links", "broadcast"}));
    EXPECT_EQ(SongInfoView::sectionTitles().size(), 10u);
    // The fixed count and the loop below work together: the loop catches an engine field without a
    // title, the count catches a title added or dropped without this test being updated.
    EXPECT_EQ(SongInfoView::titles().size(), 80u);
    for (const auto& field : Engine::metadataFields()) EXPECT_TRUE(SongInfoView::titles().contains(field.key)) << field.key;
    for (const auto& section : SongInfoView::sections()) EXPECT_TRUE(SongInfoView::sectionTitles().contains(section));
    EXPECT_EQ(SongInfoView::tempoText(92.5), "92.5");
    EXPECT_EQ(SongInfoView::tempoText(120), "120");
    EXPECT_EQ(SongInfoView::tempoText(0.1), "0.1");
}

TEST_F(SongInfoTest, RowsPlaceholdersAndEditors) {
    // Tempo and document name are set before the form opens because the placeholders checked below
    // come from them: 92.5 for BPM and "Song" for Title.
    session->transport().setTempo(92.5);
    session->markRecovered("Song", path("Song.quorl"));
    store([] {
        SongMetadata m;
        m.fields = {{"compilation", {"0"}}, {"gapless", {"1"}}, {"advisory", {"none"}}};
        return m;
    }());
    SongInfoView& view = open();
    EXPECT_EQ(control<QLineEdit>(view, "BPM")->placeholderText(), "92.5");
    EXPECT_EQ(control<QLineEdit>(view, "Title")->placeholderText(), "Song");
    EXPECT_EQ(control<QLineEdit>(view, "Artist")->placeholderText(), "Separate with semicolons");
    EXPECT_EQ(control<QLineEdit>(view, "Release date")->placeholderText(), "YYYY-MM-DD");
    EXPECT_EQ(control<QLineEdit>(view, "Barcode")->placeholderText(), "");
    EXPECT_EQ(control<QPlainTextEdit>(view, "Lyrics")->height(), 120);
    EXPECT_EQ(control<QPlainTextEdit>(view, "Synced lyrics")->height(), 120);
    EXPECT_EQ(control<QPlainTextEdit>(view, "Comment")->height(), 56);
    EXPECT_EQ(control<QPlainTextEdit>(view, "Terms of use")->height(), 56);
    EXPECT_EQ(control<QPlainTextEdit>(view, "Your own fields")->height(), 64);
#ifdef QUORL_EXPORT_UI_ARTIFACTS
    QDir().mkpath(QStringLiteral(QUORL_EXPORT_UI_ARTIFACTS));
    view.window()->grab().save(QStringLiteral(QUORL_EXPORT_UI_ARTIFACTS "/song-info.png"));
#endif

    // A flag is on only for "1"; off removes it.
    auto* compilation = control<QCheckBox>(view, "Part of a compilation");
    EXPECT_FALSE(compilation->isChecked()) << "only \"1\" is on";
    EXPECT_TRUE(control<QCheckBox>(view, "Plays gapless")->isChecked());
    compilation->click();
    // The draft already holds the new value straight after the click, before anything is saved.
    EXPECT_EQ(view.draft().text.at("compilation"), "1");
    control<QCheckBox>(view, "Plays gapless")->click();
    EXPECT_FALSE(view.draft().text.contains("gapless"));

    auto* advisory = control<QComboBox>(view, "Content advisory");
    // The stored value "none" is a real choice, shown as "Not explicit". "Not set" differs from
    // it: choosing that removes the key altogether.
    EXPECT_EQ(advisory->currentText(), "Not explicit");
    advisory->setCurrentIndex(advisory->findText("Not set"));
    EXPECT_FALSE(view.draft().text.contains("advisory"));
    save(view);
    EXPECT_FALSE(isOpen());
    // Compares the whole map, so a cleared flag or choice left behind as an empty or "0" entry
    // would fail here.
    EXPECT_EQ(fields(), (Fields{{"compilation", {"1"}}}));
    EXPECT_EQ(labels(*session).back(), "Song Info");
}

TEST_F(SongInfoTest, SaveWithoutChangesMakesNoStepAndCancelDropsEdits) {
    SongInfoView& view = open();
    EXPECT_EQ(control<QLineEdit>(view, "Title")->placeholderText(), "") << "a new document has no fallback title";
    // The history length is taken before saving, so an unchanged form that still committed would
    // show up as one step more.
    const auto steps = session->history().size();
    save(view);
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(session->history().size(), steps);

    SongInfoView& edited = open();
    type(edited, "Title", "Dropped");
    QTest::keyClick(control<QLineEdit>(edited, "Title"), Qt::Key_Return);
    EXPECT_TRUE(isOpen()) << "Return in a field does not save";
    QTest::keyClick(control<QLineEdit>(edited, "Title"), Qt::Key_Escape);
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(session->history().size(), steps);
    EXPECT_FALSE(fields().contains("title"));
}

TEST_F(SongInfoTest, AChangeMadeMeanwhileSurvivesUnlessEditedToo) {
    store([] {
        SongMetadata m;
        m.fields = {{"title", {"Old"}}, {"album", {"First"}}};
        return m;
    }());
    SongInfoView& view = open();
    type(view, "Title", "New");
    // An API client changes the album while the window is open.
    SongMetadata meanwhile = session->state().metadata;
    meanwhile.fields["album"] = {"Second"};
    store(meanwhile);
    EXPECT_EQ(control<QLineEdit>(view, "Album")->text(), "First") << "the open form keeps its texts";
    save(view);
    // The merge goes field by field. Title was edited here, so "New" wins over "Old"; Album was
    // not touched, so the form's stale "First" must not overwrite the "Second" stored meanwhile.
    EXPECT_EQ(fields(), (Fields{{"title", {"New"}}, {"album", {"Second"}}}));

    SongInfoView& again = open();
    type(again, "Album", "Mine");
    // Starts from the session's state again, so storing it changes only the album and keeps the
    // title just saved.
    meanwhile = session->state().metadata;
    meanwhile.fields["album"] = {"Theirs"};
    store(meanwhile);
    save(again);
    EXPECT_EQ(fields().at("album"), std::vector<std::string>{"Mine"});
}

TEST_F(SongInfoTest, ProblemsKeepTheWindowOpenAndCommitNothing) {
    SongInfoView& view = open();
    const auto steps = session->history().size();
    // Without a colon the text can't be split into role and name, so the form itself reports the
    // problem.
    type(view, "Musicians", "guitar first player");
    save(view);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(view.problem(), "Write credits as role: name, with semicolons between them");
    auto* shown = view.findChild<QWidget*>("songInfoBar")->findChild<QLabel*>();
    EXPECT_EQ(shown->text(), "Write credits as role: name, with semicolons between them");
    EXPECT_TRUE(shown->isVisibleTo(&view));
    EXPECT_EQ(session->history().size(), steps);

    // A value only the engine refuses: its own sentence.
    type(view, "Musicians", "guitar: first player");
    type(view, "Track number", "seven");
    save(view);
    EXPECT_TRUE(isOpen());
    // Checked first because two empty optionals compare equal, and the comparison below could then
    // pass with no problem shown.
    ASSERT_TRUE(view.problem().has_value());
    // The expected sentence is asked of the engine for the same fields, so its wording can change
    // without touching this test. It also shows how credits are stored: "guitar: first player"
    // becomes the two values "guitar" and "first player".
    EXPECT_EQ(view.problem(), Engine::metadataProblem([] {
                  SongMetadata m;
                  m.fields = {{"performers", {"guitar", "first player"}}, {"trackNumber", {"seven"}}};
                  return m;
              }()));
    EXPECT_EQ(session->history().size(), steps);

    // Only the track number is corrected; the credits typed earlier must still be in the form, as
    // the final comparison shows.
    type(view, "Track number", "7");
    save(view);
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(fields(), (Fields{{"performers", {"guitar", "first player"}}, {"trackNumber", {"7"}}}));
}

TEST_F(SongInfoTest, CoversAreChosenRemovedAndSavedAsOneStep) {
    const auto first = picture("first.png", 3, Qt::red);
    const auto second = picture("second.png", 3, Qt::green);
    const auto back = picture("back.png", 4, Qt::blue);
    store([&] {
        SongMetadata m;
        m.fields = {{"title", {"T"}}};
        // The back cover, type 4, comes first on purpose: a view that simply showed the first
        // picture would be blue instead of red.
        m.pictures = {back, first, second};
        return m;
    }());
    SongInfoView& view = open();
    auto* square = view.findChild<quorl::studio::SongInfoCover*>();
    ASSERT_FALSE(square->image().isNull());
    EXPECT_EQ(square->image().pixelColor(0, 0), QColor(Qt::red)) << "the first front cover";
    auto* remove = control<QPushButton>(view, "Remove");
    remove->click();
    // One click removes both type 3 pictures, not just the one displayed, and leaves the back
    // cover alone.
    EXPECT_EQ(view.pictures(), (std::vector<SongMetadata::Picture>{back}));
    EXPECT_TRUE(square->image().isNull());
    EXPECT_FALSE(remove->isEnabled());

    // Any picture: a BMP is converted beside the takes.
    QImage bmp(8, 8, QImage::Format_RGB32);
    bmp.fill(Qt::yellow);
    ASSERT_TRUE(bmp.save(QString::fromStdString(path("new.bmp")), "BMP"));
    // The answer for the file panel has to be queued before the click that opens it.
    prompter.opens.push_back({path("new.bmp")});
    control<QPushButton>(view, "Choose\u2026")->click();
    ASSERT_EQ(view.pictures().size(), 2u);
    EXPECT_EQ(view.pictures()[0].mimeType, "image/png");
    EXPECT_EQ(view.pictures()[0].type, 3);
    EXPECT_EQ(view.pictures()[1], back);
    EXPECT_TRUE(remove->isEnabled());
    // Copied, because the view goes away with the window when Save succeeds.
    const auto chosen = view.pictures()[0];

    const auto steps = session->history().size();
    save(view);
    EXPECT_FALSE(isOpen());
    // Removing two covers and choosing another still adds a single undo step, since the edits stay
    // in the form until Save.
    EXPECT_EQ(session->history().size(), steps + 1);
    EXPECT_EQ(labels(*session).back(), "Song Info");
    ASSERT_EQ(session->state().metadata.pictures.size(), 2u);
    EXPECT_EQ(session->state().metadata.pictures[0].path, chosen.path);
    EXPECT_EQ(fields(), (Fields{{"title", {"T"}}}));

    // A dismissed panel changes nothing.
    SongInfoView& again = open();
    control<QPushButton>(again, "Choose\u2026")->click();
    EXPECT_EQ(again.pictures(), session->state().metadata.pictures);
}

TEST_F(SongInfoTest, ASavedTitleOwnFieldAndCoverReachTheExportedFile) {
    if (!quorl::tags::testing::haveMutagen()) GTEST_SKIP() << "python3-mutagen is not installed";
    const std::string tone = writeWav("tone.wav", 1, 48000, 4800);
    ASSERT_TRUE(session->demoCommit("Import", [&](const Engine& engine, std::uint64_t base) {
        return engine.importAudio(tone, "t", "Drums", 0, base);
    }));
    const auto cover = picture("cover.png", 3);
    prompter.opens.push_back({cover.path});
    SongInfoView& view = open();
    type(view, "Title", "Night Drive");
    auto* own = control<QPlainTextEdit>(view, "Your own fields");
    // Typed by hand because type() looks for a QLineEdit and this is a QPlainTextEdit. The line
    // "MOOD = calm" should arrive in the file as key MOOD with value calm, without the spaces
    // around the equals sign.
    own->setFocus();
    QTest::keyClicks(own, "MOOD = calm");
    control<QPushButton>(view, "Choose\u2026")->click();
    save(view);
    ASSERT_FALSE(isOpen());

    ExportSettings settings;
    settings.untilSilent = false;
    settings.tailSeconds = 0;
    const std::string file = path("Night.wav");
    ASSERT_TRUE(session->runExport(settings, file, std::nullopt, std::nullopt, false));
    // The export goes on after runExport returns, so the file may be read only once it has
    // finished.
    ASSERT_TRUE(runUntil([&] { return !session->exportRunning(); }));
    const auto tags = quorl::tags::testing::mutagenTags(file);
    EXPECT_EQ(tags.at("TIT2"), "Night Drive");
    EXPECT_EQ(tags.at("TXXX:MOOD"), "calm");
    ASSERT_TRUE(tags.contains("APIC:"));
    // The first 12 characters are the MIME type, a comma, the picture type 3 and another comma;
    // what follows is not checked.
    EXPECT_EQ(tags.at("APIC:").substr(0, 12), "image/png,3,");
}

// The export window, made by the studio's window list, is as tall as the sheet's rows.
using ExportWindow = SongInfoTest;

TEST_F(ExportWindow, FollowsTheRowsShownAndOpensSongInfo) {
    SecondaryWindows::shared().show(Kind::exportWindow, *session);
    QWidget* window = SecondaryWindows::shared().window(Kind::exportWindow);
    auto* sheet = window->findChild<quorl::studio::ExportSheet*>();
    ASSERT_NE(sheet, nullptr);
    // The height the window needs besides the sheet. It is measured before the switch and must be
    // the same afterwards, so the window grows by exactly as much as the sheet does.
    const int pinRow = window->height() - sheet->height();
    const int mixdown = window->height();
    for (auto* segment : sheet->findChild<quorl::studio::SegmentBar*>()->segments())
        if (segment->item.title == QStringLiteral("Mixdown + stems")) QTest::mouseClick(segment, Qt::LeftButton);
    // Lets pending layout and resize events run before the new height is read.
    QCoreApplication::processEvents();
    EXPECT_GT(window->height(), mixdown);
    EXPECT_EQ(window->height(), sheet->height() + pinRow);
    // Equal minimum and maximum sizes fix a window's size, so both limits must move along when the
    // content grows.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "still not resizable by hand";
    EXPECT_EQ(sheet->width(), quorl::studio::ExportSheet::sheetWidth);

    control<QPushButton>(*sheet, "Song Info\u2026")->click();
    EXPECT_TRUE(isOpen());
    window->close();
    EXPECT_FALSE(session->showsExport()) << "closing the window clears the flag";
}

} // namespace
