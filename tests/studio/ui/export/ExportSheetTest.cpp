/*
 * Drives the export sheet on a session whose document is called Song, with HOME and the
 * preferences in temporary places. A test stores settings or adds a clip, opens the sheet, works
 * it through the texts and accessible names of its widgets, and reads back the sheet's settings,
 * its labels or the session's export state. Save panels go to a scripted prompter that records
 * them and answers with a path or a dismissal, so an export starts only where a test supplies a
 * path. The text helpers that need no session are checked on their own first.
 */
#include "tests/studio/model/session/documents/RecoveryFixture.h"

#include "studio/model/values/ExportSettings.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/export/ExportSheet.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using quorl::studio::Engine;
using quorl::studio::ExportSettings;
using quorl::studio::ExportSheet;
using quorl::studio::FrameRange;
using quorl::studio::Prompter;
using quorl::studio::SegmentBar;
using quorl::studio::SongMetadata;
using quorl::studio::TailStepper;
using FileType = ExportSettings::FileType;

// Answers the save panel from a script and keeps every panel it was shown.
class PanelPrompter final : public Prompter {
public:
    std::vector<FilePanel> panels;
    std::optional<std::string> answer;
    void alert(const std::string&, const std::string&, Style) override {}
    // Picks the last button, or 0 when there are none, since size() - 1 would wrap around on an
    // empty list.
    std::size_t choose(const Choice& choice) override { return choice.buttons.empty() ? 0 : choice.buttons.size() - 1; }
    std::vector<std::string> open(const FilePanel&) override { return {}; }
    std::optional<std::string> save(const FilePanel& panel) override {
        panels.push_back(panel);
        return answer;
    }
};

template <class T> T* named(QWidget& root, const QString& name) {
    // The accessible name wins; the text is tried only for a widget that has none. A combo box has
    // no text property, so it is found by accessible name alone. The first match is returned.
    for (T* widget : root.findChildren<T*>())
        if (widget->accessibleName() == name || (widget->accessibleName().isEmpty() && widget->property("text") == name))
            return widget;
    return nullptr;
}

// The real session on a document named "Song", its music folder and preferences temporary.
class ExportSheetTest : public RecoveryFixture {
protected:
    void SetUp() override {
        // The pointer from getenv may go stale once setenv runs, so the value is copied first.
        // HOME changes before the session is made, so the session starts out with the temporary
        // home.
        const char* home = std::getenv("HOME");
        if (home != nullptr) keptHome_ = home;
        fs::create_directories(path("home/Music"));
        ::setenv("HOME", path("home").c_str(), 1);
        services();
        session->markRecovered("Song", path("Song.quorl"));
        recordNotices();
        // Stands in for the file manager: reports success without opening a window or calling
        // back.
        session->revealInFileManager = [](const std::string&, std::function<void()>) { return true; };
    }
    void TearDown() override {
        // The order matters: the sheet was built on the session, and the session uses panels.
        // session is an inherited member, so without this reset it would outlive panels, which
        // goes with this class. The availability function is static, so a test's replacement would
        // otherwise carry over into the next test.
        sheet.reset();
        session.reset();
        ExportSheet::fileTypeAvailable = &quorl_export_file_type_available;
        if (keptHome_) ::setenv("HOME", keptHome_->c_str(), 1);
    }
    void services() {
        session = std::make_unique<Session>(
            false, quorl::studio::SessionServices{timers, timers, background, panels, *preferences, runtime});
    }
    void remember(const ExportSettings& settings) { settings.save(*preferences); }
    // Replaces any earlier sheet, so settings stored with remember() show in the next one opened.
    // Keys and focus need an active window, hence the wait; it is an EXPECT because ASSERT cannot
    // be used where a value is returned.
    ExportSheet& open() {
        sheet = std::make_unique<ExportSheet>(*session);
        sheet->show();
        sheet->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        return *sheet;
    }
    // A one-second clip starting at `at` frames.
    void clipAt(std::int64_t at, const std::string& id = "drums") {
        if (tone_.empty()) tone_ = writeWav("tone.wav", 1, 48000, 48000);
        ASSERT_TRUE(session->demoCommit("Import", [&](const Engine& engine, std::uint64_t base) {
            return engine.importAudio(tone_, id, "Drums", at, base);
        }));
    }
    QComboBox* picker(const char* name) { return named<QComboBox>(*sheet, name); }
    // isVisibleTo asks whether the widget would show if the sheet did, so the answer does not
    // depend on the window itself. A missing widget counts as hidden.
    bool shows(QWidget* widget) { return widget != nullptr && widget->isVisibleTo(sheet.get()); }
    bool showsText(const QString& text) {
        for (QLabel* label : sheet->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(sheet.get())) return true;
        return false;
    }
    void choose(const char* name, const QString& row) {
        QComboBox* box = picker(name);
        ASSERT_NE(box, nullptr) << name;
        const int index = box->findText(row);
        ASSERT_GE(index, 0) << row.toStdString();
        box->setCurrentIndex(index);
    }
    void segment(const QString& title) {
        auto* bar = sheet->findChild<SegmentBar*>();
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(bar->name, "Export");
        for (auto* s : bar->segments())
            if (s->item.title == title) return QTest::mouseClick(s, Qt::LeftButton);
        FAIL() << "no segment " << title.toStdString();
    }
    void grabAs(const char* name) {
#ifdef QUORL_EXPORT_UI_ARTIFACTS
        QDir().mkpath(QStringLiteral(QUORL_EXPORT_UI_ARTIFACTS));
        sheet->adjustSize();
        const QImage image = sheet->grab().toImage();
        EXPECT_EQ(image.width() / image.devicePixelRatio(), ExportSheet::sheetWidth);
        image.save(QStringLiteral(QUORL_EXPORT_UI_ARTIFACTS "/export-%1.png").arg(QLatin1String(name)));
#else
        (void)name;
#endif
    }

    PanelPrompter panels;
    std::unique_ptr<ExportSheet> sheet;

private:
    std::string tone_;
    std::optional<std::string> keptHome_;
};

TEST(ExportSheetTexts, LengthsRangesPercentagesAndTail) {
    // Seconds are rounded up: 205.3 becomes 206, or 3:26, and 59.2 carries over into 1:00. Minutes
    // run past 59 with no hours part, and a value that is not a number reads as 0:00.
    EXPECT_EQ(ExportSheet::time(205.3), "3:26");
    EXPECT_EQ(ExportSheet::time(59.2), "1:00");
    EXPECT_EQ(ExportSheet::time(4500), "75:00");
    EXPECT_EQ(ExportSheet::time(0), "0:00");
    EXPECT_EQ(ExportSheet::time(std::nan("")), "0:00");

    using Range = ExportSettings::Range;
    // Ranges are start and end frames at 48000 a second. The loop runs from second 1 to second
    // 3601, so its 60:00 comes from the difference, not from the end.
    EXPECT_EQ(ExportSheet::rangeTitle(Range::song, FrameRange{0, std::int64_t(205.3 * 48000)}), "Whole song (3:26)");
    EXPECT_EQ(ExportSheet::rangeTitle(Range::song, FrameRange{0, std::int64_t(59.2 * 48000)}), "Whole song (1:00)");
    EXPECT_EQ(ExportSheet::rangeTitle(Range::loop, FrameRange{48000, 48000 + 3600 * 48000}), "Loop (60:00)");
    EXPECT_EQ(ExportSheet::rangeTitle(Range::loop, std::nullopt), "Loop (none set)");
    EXPECT_EQ(ExportSheet::rangeTitle(Range::song, std::nullopt), "Whole song (empty)");

    // Rounds to the nearest whole percent with halves going up, so 0.005 is 1% and 0.004 is 0%. A
    // fraction past 1 stops at 100%.
    for (const auto& [fraction, text] : std::vector<std::pair<double, std::string>>{
             {0.996, "100%"}, {0.004, "0%"}, {0.005, "1%"}, {0.5, "50%"}, {1.2, "100%"}, {std::nan(""), "0%"}})
        EXPECT_EQ(ExportSheet::percentText(fraction), text) << fraction;

    // Tail seconds are cut, not rounded up as in time(): 10.9 reads 10 s.
    EXPECT_EQ(ExportSheet::tailText(10.9), "10 s");
    EXPECT_EQ(ExportSheet::tailValueText(10), "10 seconds");
}

TEST(ExportSheetTexts, SongInfoSummary) {
    const auto summary = [](std::map<std::string, std::vector<std::string>> fields, std::string fallback,
                            bool picture = false) {
        SongMetadata metadata;
        metadata.fields = std::move(fields);
        if (picture) {
            SongMetadata::Picture cover;
            cover.path = "/covers/a.png";
            cover.type = 3;
            metadata.pictures.push_back(cover);
        }
        return ExportSheet::songInfoSummary(metadata, fallback);
    };
    EXPECT_EQ(summary({{"title", {"Night Drive"}}, {"artist", {"A", "B"}}}, "Song"), "Night Drive \u2014 A, B");
    EXPECT_EQ(summary({{"album", {"X"}}}, "Song"), "Song");
    EXPECT_EQ(summary({{"title", {""}}, {"artist", {"A"}}}, "Song"), "Song \u2014 A");
    EXPECT_EQ(summary({}, "Song"), "Nothing filled in yet");
    // A picture is enough to count as something filled in, but it is not a field, hence 0.
    EXPECT_EQ(summary({}, "", true), "0 fields");
    EXPECT_EQ(summary({{"album", {"X"}}, {"genre", {"Y"}}}, ""), "2 fields");
    // An artist entry counts even when it joins to nothing: no title, no count.
    EXPECT_EQ(summary({{"artist", {}}}, ""), "1 fields");
}

TEST_F(ExportSheetTest, RowsFollowTheChoices) {
    open();
    // A mixdown by default: the stem rows are hidden.
    EXPECT_FALSE(shows(picker("Stems")));
    EXPECT_FALSE(shows(named<QCheckBox>(*sheet, "Include buses")));
    segment("Stems");
    EXPECT_EQ(sheet->settings().contents, ExportSettings::Contents::stems);
    EXPECT_TRUE(shows(picker("Stems")));
    EXPECT_TRUE(shows(named<QCheckBox>(*sheet, "Include buses")));
    EXPECT_TRUE(showsText("Each track and bus as it sounds in the mix, with its volume, pan, automation, plug-ins and "
                          "the master volume. The stems of everything going to the master add up to the mixdown."));
    choose("Stems", "Before the faders");
    EXPECT_TRUE(sheet->settings().stemsPreFader);
    EXPECT_TRUE(showsText("Each track and bus with its plug-ins but without its volume, pan or the master volume: raw "
                          "material to mix elsewhere."));
    grabAs("stems");

    // Format: depth and dither for WAV and AIFF, bit rate for the lossy types.
    EXPECT_TRUE(showsText("Dithered to 24 bits."));
    // Floating-point output is not dithered, so the caption goes away instead of naming 32 bits.
    // Going on to 16 bits brings it back, which lets the AAC step below show that a lossy type
    // removes it.
    choose("Bit depth", "32-bit float");
    EXPECT_EQ(sheet->settings().bitDepth, 32);
    EXPECT_FALSE(showsText("Dithered to 32 bits."));
    choose("Bit depth", "16-bit");
    EXPECT_TRUE(showsText("Dithered to 16 bits."));
    choose("File type", "AAC (.m4a)");
    EXPECT_TRUE(shows(picker("Bit rate")));
    EXPECT_FALSE(shows(picker("Bit depth")));
    EXPECT_FALSE(showsText("Dithered to 16 bits."));
    EXPECT_EQ(picker("Bit rate")->currentText(), "256 kbps");
    grabAs("lossy");

    // Normalizing: the target only for loudness, the caption whenever it is on.
    const QString measured = "Measured on the mixdown (ITU-R BS.1770); every file gets the same gain, so stems still "
                             "add up to it. The true peak never goes past -1 dBTP.";
    EXPECT_FALSE(shows(picker("Target")));
    EXPECT_FALSE(showsText(measured));
    choose("Normalize", "Peak to -1 dBTP");
    EXPECT_FALSE(shows(picker("Target")));
    EXPECT_TRUE(showsText(measured));
    choose("Normalize", "Loudness");
    EXPECT_TRUE(shows(picker("Target")));
    choose("Target", "-23 LUFS (broadcast)");
    EXPECT_EQ(sheet->settings().targetLufs, -23);
    grabAs("loudness");

    // Tagging: the summary row and its button only while tagging is on.
    auto* songInfo = named<QPushButton>(*sheet, "Song Info\u2026");
    EXPECT_TRUE(shows(songInfo));
    EXPECT_TRUE(showsText("Nothing filled in yet"));
    named<QCheckBox>(*sheet, "Tag the files with the song's info")->click();
    EXPECT_FALSE(sheet->settings().embedMetadata);
    EXPECT_FALSE(shows(songInfo));

    // The tail: its label, spoken name and value, and a stepper held to 0-60.
    auto* tail = sheet->findChild<TailStepper*>();
    ASSERT_NE(tail, nullptr);
    EXPECT_TRUE(showsText("At most"));
    EXPECT_EQ(tail->accessibleName(), "Tail, at most");
    QAccessible::setActive(true);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tail)->text(QAccessible::Value), "10 seconds");
    // Unticking this turns the tail from an upper limit into a fixed length, so both the label and
    // the spoken name change.
    named<QCheckBox>(*sheet, "End when the sound has died away")->click();
    EXPECT_TRUE(showsText("Length"));
    EXPECT_EQ(tail->accessibleName(), "Tail length");
    // From 10 to 60 is 50 seconds, so at a second a click the last twenty clicks press against the
    // limit. The seventy Down keys do the same at the lower end, where 60 steps would reach 0.
    for (int i = 0; i < 70; ++i) QTest::mouseClick(tail->moreButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->settings().tailSeconds, 60);
    EXPECT_FALSE(tail->moreButton()->isEnabled());
    EXPECT_EQ(tail->label()->text(), "60 s");
    tail->setFocus();
    for (int i = 0; i < 70; ++i) QTest::keyClick(tail, Qt::Key_Down);
    EXPECT_EQ(sheet->settings().tailSeconds, 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tail)->text(QAccessible::Value), "0 seconds");
    QAccessible::setActive(false);
    grabAs("length");

    // The window follows the rows: hiding the stem rows makes the sheet shorter.
    QCoreApplication::processEvents();
    // Layout changes arrive as posted events, so events are run before either height is read;
    // otherwise the comparison could see a height from before the change.
    const int tall = sheet->height();
    segment("Mixdown");
    QCoreApplication::processEvents();
    EXPECT_LT(sheet->height(), tall);
    EXPECT_EQ(sheet->width(), ExportSheet::sheetWidth);
    grabAs("mixdown");
    // Nothing of this was remembered: only a started export stores the settings.
    EXPECT_EQ(ExportSettings::saved(*preferences), ExportSettings{});
}

TEST_F(ExportSheetTest, ChangingTheFileTypeKeepsARateItOffers) {
    struct Case {
        std::int64_t rate;
        const char* to;
        std::int64_t expected;
    };
    // AAC does not offer 96000, so the rate drops to 48000, while MP3 keeps 44100 because it is on
    // offer. AIFF offers four rates, 88200 among them, so that one stays.
    for (const Case& c : {Case{96000, "AAC (.m4a)", 48000}, Case{44100, "MP3 (.mp3)", 44100},
                          Case{88200, "AIFF", 88200}}) {
        ExportSettings stored;
        stored.sampleRate = c.rate;
        remember(stored);
        open();
        EXPECT_EQ(picker("Sample rate")->currentText().toStdString(), ExportSettings::rateTitle(c.rate))
            << "the rule does not run when the sheet opens";
        choose("File type", c.to);
        EXPECT_EQ(sheet->settings().sampleRate, c.expected) << c.to;
        EXPECT_EQ(picker("Sample rate")->currentText().toStdString(), ExportSettings::rateTitle(c.expected));
        EXPECT_EQ(picker("Sample rate")->count(), ExportSettings::isLossy(sheet->settings().fileType) ? 2 : 4);
    }
    // Back to WAV: the rate stays.
    choose("File type", "WAV");
    EXPECT_EQ(sheet->settings().sampleRate, 88200);
}

TEST_F(ExportSheetTest, AnUnavailableEncoderIsOfferedOnlyWhenRemembered) {
    // Replaces the availability check before the sheet is built, leaving types 1 to 3, which show
    // as WAV, AIFF and AAC. TearDown puts the real function back.
    ExportSheet::fileTypeAvailable = [](std::uint32_t type) { return type >= 1 && type <= 3 ? 1 : 0; };
    open();
    // Looks the picker up afresh on each call, since open() replaces the sheet and a kept pointer
    // would dangle.
    const auto rows = [&] {
        QStringList out;
        for (int i = 0; i < picker("File type")->count(); ++i) out << picker("File type")->itemText(i);
        return out;
    };
    EXPECT_EQ(rows(), (QStringList{"WAV", "AIFF", "AAC (.m4a)"}));

    ExportSettings stored;
    stored.fileType = FileType::mp3;
    remember(stored);
    open();
    EXPECT_EQ(rows(), (QStringList{"WAV", "AIFF", "AAC (.m4a)", "MP3 (.mp3)"}));
    EXPECT_EQ(picker("File type")->currentText(), "MP3 (.mp3)");
    choose("File type", "WAV");
    EXPECT_EQ(rows(), (QStringList{"WAV", "AIFF", "AAC (.m4a)"})) << "once left, it is gone";
    EXPECT_EQ(picker("File type")->currentText(), "WAV");
}

TEST_F(ExportSheetTest, TheSavePanelProposesANameAndADismissalChangesNothing) {
    // Without a clip the song range is empty and the export button stays off, so no panel would
    // open.
    clipAt(0);
    struct Case {
        const char* segment;
        FileType type;
        const char* name;
        std::vector<std::string> extensions;
        const char* title;
    };
    // The proposed name follows what is written. A mixdown gets the type's extension, which is aif
    // for AIFF. Stems alone get a folder name and so no extensions. With both, the panel names the
    // mixdown file and its title says where the stems go.
    for (const Case& c :
         {Case{"Mixdown", FileType::wav, "Song.wav", {"wav"}, "Export"},
          Case{"Mixdown", FileType::aiff, "Song.aif", {"aif"}, "Export"},
          Case{"Stems", FileType::wav, "Song Stems", {}, "Choose a name for the stems folder."},
          Case{"Mixdown + stems", FileType::mp3, "Song.mp3", {"mp3"}, "Stems go in a folder next to the mixdown."}}) {
        ExportSettings stored;
        stored.fileType = c.type;
        remember(stored);
        open();
        segment(c.segment);
        // The prompter lives through the whole loop, so its record is emptied to make the count of
        // one belong to this pass.
        panels.panels.clear();
        QTest::mouseClick(named<QPushButton>(*sheet, "Export\u2026"), Qt::LeftButton);
        ASSERT_EQ(panels.panels.size(), 1u) << c.name;
        EXPECT_EQ(panels.panels[0].suggestedName, c.name);
        EXPECT_EQ(panels.panels[0].extensions, c.extensions) << c.name;
        EXPECT_EQ(panels.panels[0].title, c.title) << c.name;
        EXPECT_EQ(session->exportState, Engine::ExportState(Engine::ExportIdle{})) << "nothing is exported";
        EXPECT_EQ(ExportSettings::saved(*preferences), stored) << "nothing is remembered";
    }
    EXPECT_TRUE(session->exportFiles().empty());
}

TEST_F(ExportSheetTest, ExportNeedsARangeAndCancelClosesTheWindow) {
    open();
    auto* exportButton = named<QPushButton>(*sheet, "Export\u2026");
    EXPECT_EQ(picker("Range")->itemText(0), "Whole song (empty)");
    EXPECT_EQ(picker("Range")->itemText(1), "Loop (none set)");
    EXPECT_FALSE(exportButton->isEnabled());
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_TRUE(panels.panels.empty()) << "Return does nothing while Export… is off";
    clipAt(0);
    EXPECT_EQ(picker("Range")->itemText(0), "Whole song (0:01)");
    EXPECT_TRUE(exportButton->isEnabled());
    choose("Range", "Loop (none set)");
    EXPECT_FALSE(exportButton->isEnabled());
    choose("Range", "Whole song (0:01)");
    sheet->setFocus();
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_EQ(panels.panels.size(), 1u) << "Return is the default key";

    // open() builds the sheet directly, without the session's flag, so the flag is set by hand to
    // give Escape something to clear.
    session->setShowsExport(true);
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(session->showsExport());
}

TEST_F(ExportSheetTest, ARealExportEndsAndClosesTheWindow) {
    clipAt(0);
    ExportSettings stored;
    stored.contents = ExportSettings::Contents::both;
    stored.untilSilent = false;
    stored.tailSeconds = 0;
    remember(stored);
    open();
    session->setShowsExport(true);
    const fs::path mix = path("home/Music/Song.wav");
    panels.answer = mix.string();
    QTest::mouseClick(named<QPushButton>(*sheet, "Export\u2026"), Qt::LeftButton);
    ASSERT_TRUE(session->exportRunning());
    // The mixdown comes first. The stems folder sits next to it and takes its name plus " Stems";
    // the stem is numbered and named after its track, Drums.
    EXPECT_EQ(session->exportFiles(),
              (std::vector<std::string>{mix.string(), path("home/Music/Song Stems/1 Drums.wav")}));
    ASSERT_TRUE(runUntil([&] { return !session->exportRunning(); }));
    EXPECT_EQ(notices.back(), "Exported 2 files");
    EXPECT_FALSE(session->showsExport()) << "a finished export closes the window";
    EXPECT_TRUE(fs::exists(mix));
    EXPECT_TRUE(fs::exists(path("home/Music/Song Stems/1 Drums.wav")));
    EXPECT_EQ(ExportSettings::saved(*preferences), stored) << "a started export remembers its settings";
}

TEST_F(ExportSheetTest, StopCancelsTheRunningExport) {
    // Three minutes of song render for long enough that Stop comes first.
    clipAt(3 * 60 * 48000);
    open();
    panels.answer = path("home/Music/Long.wav");
    auto* form = sheet->findChild<QWidget*>("exportForm");
    auto* stop = named<QPushButton>(*sheet, "Stop");
    auto* progress = sheet->findChild<QProgressBar*>();
    EXPECT_FALSE(shows(stop));
    QTest::mouseClick(named<QPushButton>(*sheet, "Export\u2026"), Qt::LeftButton);
    ASSERT_TRUE(session->exportRunning());
    EXPECT_TRUE(shows(stop));
    EXPECT_TRUE(shows(progress));
    EXPECT_FALSE(shows(named<QPushButton>(*sheet, "Export\u2026")));
    // The form is off while the export runs, so its settings cannot be changed from the window
    // meanwhile; Stop and the progress bar show in place of the export button.
    EXPECT_FALSE(form->isEnabled());
    EXPECT_TRUE(showsText("0%"));
    grabAs("running");

    // The state is set by hand to get a known fraction. The text rounds 0.996 to 100%, while the
    // bar counts in thousandths and still shows 996.
    session->setExportState(Engine::ExportRunning{0.996});
    EXPECT_TRUE(showsText("100%"));
    EXPECT_EQ(progress->value(), 996);

    sheet->setFocus();
    // During an export Escape cancels it, where in an idle sheet it closes the window. The end may
    // come later than the key, so the test waits until the session no longer reports a running
    // export.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !session->exportRunning(); }));
    EXPECT_EQ(session->exportState, Engine::ExportState(Engine::ExportCancelled{}));
    EXPECT_EQ(notices.back(), "Export cancelled");
    EXPECT_TRUE(form->isEnabled());
    EXPECT_FALSE(shows(stop));
    EXPECT_TRUE(shows(named<QPushButton>(*sheet, "Export\u2026")));
}

} // namespace
