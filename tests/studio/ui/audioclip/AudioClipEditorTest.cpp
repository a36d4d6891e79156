#include "tests/studio/ui/audioclip/ClipCanvasFixture.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>

#include "studio/ui/audioclip/AudioClipEditor.h"
#include "studio/ui/audioclip/ClipEditorCanvasView.h"
#include "studio/ui/audioclip/pitch/PitchEditorPanel.h"

namespace {

class ClipEditorToolbar : public ClipCanvasFixture {
protected:
    void SetUp() override {
        ClipCanvasFixture::SetUp();
        canvas.reset();
    }
    void open() {
        editor = std::make_unique<AudioClipEditor>(*session, shown(), QString(), "clipEditor.view");
        editor->resize(1200, 300);
        editor->show();
        QCoreApplication::processEvents();
    }
    // Types into the tempo field and presses Return, as the user does.
    void enter(const QString& typed) {
        editor->tempoField->selectAll();
        QTest::keyClicks(editor->tempoField, typed);
        QTest::keyClick(editor->tempoField, Qt::Key_Return);
    }
    void TearDown() override {
        editor.reset();
        ClipCanvasFixture::TearDown();
    }
    std::unique_ptr<AudioClipEditor> editor;
};

TEST_F(ClipEditorToolbar, RecordedTempoShowsAndReturnReTimesThreeOrMoreMarkers) {
    setMarkers({{0, 0}, {48000, 1920}, {96000, 3840}});
    open();
    EXPECT_EQ(editor->tempoField->text(), "120");
    const std::vector<WarpMarker> before = shown().warp;
    enter("100");
    EXPECT_EQ(newestLabel(), "Warp from 100 BPM");
    ASSERT_EQ(shown().warp.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shown().warp[i].sourceFrame, before[i].sourceFrame);
        EXPECT_NEAR(shown().warp[i].tick, before[i].tick * 100 / 120, 1e-9); // the clip starts at A = 0
    }
    EXPECT_EQ(editor->tempoField->text(), "100");
}

TEST_F(ClipEditorToolbar, TwoMarkersWarpThroughTheSession) {
    setMarkers({{0, 0}, {96000, 3840}});
    open();
    enter("100");
    EXPECT_EQ(newestLabel(), "Warp to 100 BPM");
    EXPECT_NEAR(session->clips().recordedTempo(shown()).value_or(0), 100, 1e-6);
}

// The warp chip with the tempo unknown ("?") detects it first: a loop played at 100 BPM in a
// 120 BPM song is warped from 100, and the clip then ends where its audio does, in one step.
// Audio without a steady pulse is said to have none and is not warped.
TEST_F(ClipEditorToolbar, WarpWithAnUnknownTempoDetectsItAndTheClipKeepsItsAudioEnd) {
    clipID = place(clickTrack(100, 4.8, "loop100.wav"), 4 * bar);
    session->notes().openEditor(clipID);
    open();
    ASSERT_TRUE(editor->tempoField->text().isEmpty());
    const std::size_t steps = session->history().size();
    editor->warpChip->click();
    ASSERT_FALSE(shown().warp.empty()) << noticeText();
    EXPECT_EQ(session->history().size(), steps + 1) << "the warp and its length are one step";
    EXPECT_EQ(newestLabel().rfind("Warp to ", 0), 0u) << newestLabel();
    EXPECT_NEAR(session->clips().recordedTempo(shown()).value_or(0), 100, 0.5);
    EXPECT_EQ(session->clips().knownTempos().count(clipID), 1u) << "the field now shows what was found";
    // 4.8 s played at 100 BPM last 4 s at 120: no silence after the audio.
    EXPECT_NEAR(double(shown().length), 4.0 * 48000, 0.01 * 48000);

    clipID = place(sine(440, 0.0, 4, "silence.wav"), 12 * bar);
    session->notes().openEditor(clipID);
    open();
    const std::size_t before = session->history().size();
    editor->warpChip->click();
    EXPECT_TRUE(shown().warp.empty());
    EXPECT_EQ(session->history().size(), before);
    EXPECT_EQ(noticeText(), "Couldn't find a steady tempo in that clip");
}

TEST_F(ClipEditorToolbar, TextsThatAreNoTempoInRangeRestoreTheFieldAndCommitNothing) {
    setMarkers({{0, 0}, {48000, 1920}, {96000, 3840}});
    open();
    for (const char* typed : {"15", "401", "fast", "nan", "inf", "-inf"}) {
        const std::size_t before = steps();
        enter(typed);
        EXPECT_EQ(steps(), before) << typed;
        EXPECT_EQ(editor->tempoField->text(), "120") << typed;
    }
    for (const char* typed : {"20", "400"}) {
        enter(typed);
        EXPECT_EQ(newestLabel(), std::string("Warp from ") + typed + " BPM");
    }
}

TEST_F(ClipEditorToolbar, ScaleChipsHoldTheRangeAndNeedANumber) {
    open();
    EXPECT_FALSE(editor->doubleChip->isEnabled()) << "an empty field is no number";
    editor->setTempoText("300");
    EXPECT_TRUE(editor->doubleChip->isEnabled());
    editor->doubleChip->click();
    EXPECT_EQ(editor->tempoField->text(), "400");
    editor->setTempoText("119.5");
    editor->halfChip->click();
    EXPECT_EQ(editor->tempoField->text(), "59.75");
    editor->setTempoText("nan");
    EXPECT_FALSE(editor->halfChip->isEnabled());
}

TEST_F(ClipEditorToolbar, SetProjectTempoAtTheSameRoundedTempoCommitsNothing) {
    open();
    editor->setTempoText("120.004");
    const std::size_t before = steps();
    editor->projectTempoChip->click();
    EXPECT_EQ(steps(), before);
    editor->setTempoText("98.5");
    editor->projectTempoChip->click();
    EXPECT_EQ(newestLabel(), "Tempo");
    EXPECT_DOUBLE_EQ(session->state().clock.tempo(), 98.5);
}

TEST_F(ClipEditorToolbar, TypedTempoSurvivesUnrelatedRefreshesAndTheDetectHelpNamesTheFind) {
    open();
    QTest::keyClicks(editor->tempoField, "97");
    ASSERT_TRUE(addTrack("other")); // a refresh that does not touch the clip
    EXPECT_EQ(editor->tempoField->text(), "97");
    EXPECT_EQ(editor->detectHelp(), "Detect the tempo and downbeat in the audio");
    auto known = session->clips().knownTempos();
    known[clipID] = ClipTempo{120, 0.5, std::nullopt};
    session->clips().setKnownTempos(known);
    EXPECT_EQ(editor->detectHelp(), "Found 120 BPM (a likely pulse). Click to look again.");
    EXPECT_EQ(editor->tempoField->text(), "120") << "a new known tempo is shown";
}

TEST_F(ClipEditorToolbar, StoredPitchViewHidesTheCanvasAndShowsThePitchEditor) {
    preferences->set("clipEditor.view", std::string("pitch"));
    open();
    EXPECT_EQ(editor->canvas, nullptr);
    ASSERT_NE(editor->pitch, nullptr);
    editor->setView("spectrum");
    EXPECT_EQ(editor->pitch, nullptr);
    ASSERT_NE(editor->canvas, nullptr);
    EXPECT_TRUE(editor->canvas->canvas()->showsSpectrum());
    preferences->set("clipEditor.view", std::string("nonsense"));
    EXPECT_EQ(editor->view(), "waveform");
    EXPECT_EQ(editor->tempoField->accessibleName(), "Clip tempo");
}

// The whole editor in each of its views and both themes, made afresh for each theme as a
// launch makes it. Under Xvfb the grabs are the real window system's; they are written for
// review beside the build.
TEST_F(ClipEditorToolbar, GrabsOfEachViewInTwoThemes) {
    PitchAnalysis analysis;
    analysis.hop = 256;
    const double pitches[] = {60, 62, 64, 65};
    for (int f = 0; f < 750; ++f) {
        analysis.notes.push_back(float(pitches[std::min(f * 256 / 48000, 3)] + 0.2 * std::sin(f * 0.2)));
        analysis.levels.push_back(0.5f);
    }
    for (int i = 0; i < 4; ++i) analysis.found.push_back({i * 48000, (i + 1) * 48000 - 2400, pitches[i], 0.0, 0.0, 0.0});
    session->notes().setPitchAnalyses({{shown().sourceID, analysis}});
    QDir().mkpath(QUORL_GRAB_DIR);
    for (const ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        ThemeStore::shared().select(theme);
        for (const char* view : {"waveform", "spectrum", "pitch"}) {
            preferences->set("clipEditor.view", std::string(view));
            open();
            if (editor->canvas != nullptr) {
                editor->canvas->canvas()->analyses.spectrogram = [](const std::string&, FrameRange, std::int64_t columns,
                                                                    std::int64_t rows) {
                    return std::optional<std::vector<float>>(std::vector<float>(std::size_t(columns * rows), -30.0f));
                };
                editor->canvas->canvas()->markDirty();
            }
            settle();
            const QImage image = editor->grab().toImage();
            ASSERT_FALSE(image.isNull());
            // The toolbar's ground, right of its last control, is the theme's surface.
            const QColor ground = image.pixelColor(QPoint(editor->width() - 4, 2) * image.devicePixelRatio());
            EXPECT_EQ(ground.rgb(), paletteColor(ThemeStore::shared().palette().surface).rgb()) << view;
            image.save(QStringLiteral(QUORL_GRAB_DIR "/clip-editor-%1-%2.png")
                           .arg(QString::fromUtf8(view), QString::fromUtf8(rawValue(theme).data())));
            editor.reset();
        }
    }
    ThemeStore::shared().select(ThemeID::ultramarine);
}

} // namespace

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "studio/ui/audioclip/ClipSoundBar.h"
#include "studio/ui/controls/number/DragNumberField.h"
#include "tests/studio/ui/controls/Pointer.h"

namespace {

TEST(ClipSoundBarTexts, GainTransposeAndFades) {
    EXPECT_EQ(soundbar::gainText(0), "+0.0 dB");
    EXPECT_EQ(soundbar::gainText(-96), "-96.0 dB");
    EXPECT_EQ(soundbar::gainText(24), "+24.0 dB");
    EXPECT_EQ(soundbar::gainText(-6.5), "-6.5 dB");
    EXPECT_EQ(soundbar::transposeText(0), "+0 st");
    EXPECT_EQ(soundbar::transposeText(7.5), "+7.50 st");
    EXPECT_EQ(soundbar::transposeText(-0.3), "-0.30 st");
    EXPECT_EQ(soundbar::transposeText(12), "+12 st");
    EXPECT_EQ(soundbar::fadesText(2400, 0), "Fades 50 ms · none");
    EXPECT_EQ(soundbar::fadesText(0, 0), "Fades none · none");
}

class SoundBar : public ClipEditorToolbar {
protected:
    ClipSoundBar& bar() { return *editor->soundBar; }
    // Commits a typed value into a number field, as a double-click and Return do.
    static void type(DragNumberField& field, const QString& value) {
        field.beginEditing();
        auto* line = qobject_cast<QLineEdit*>(field.editor());
        ASSERT_NE(line, nullptr);
        line->setText(value);
        field.finishEditing();
    }
};

TEST_F(SoundBar, EachControlIsOneLabelledStep) {
    open();
    ASSERT_NE(editor->soundBar, nullptr);
    EXPECT_FALSE(bar().formants->isEnabled()) << "no transpose, no formants to keep";
    const std::size_t before = steps();
    type(*bar().gainField, "0");
    EXPECT_EQ(steps(), before) << "a gain ending where it started makes no step";
    type(*bar().gainField, "-12");
    EXPECT_EQ(newestLabel(), "Clip Gain");
    EXPECT_EQ(bar().gainField->shownText(), "-12.0 dB");
    type(*bar().transposeField, "7.5");
    EXPECT_EQ(newestLabel(), "Transpose Clip");
    EXPECT_TRUE(bar().formants->isEnabled());
    bar().formants->click();
    EXPECT_EQ(newestLabel(), "Keep Formants");
    bar().formants->click();
    EXPECT_EQ(newestLabel(), "Shift Formants");
    auto stretch = bar().stretchMenu();
    ASSERT_EQ(stretch->actions().size(), 3);
    stretch->actions()[1]->trigger();
    EXPECT_EQ(newestLabel(), "Stretch: Beats");
    bar().reverseButton->click();
    EXPECT_EQ(newestLabel(), "Reverse Clip");
    EXPECT_EQ(bar().reverseButton->text(), "Reversed");
    bar().reverseButton->click();
    EXPECT_EQ(newestLabel(), "Play Clip Forwards");
}

TEST_F(SoundBar, AGainDragReleasedOnItsStartCommitsNothing) {
    open();
    type(*bar().gainField, "4.3"); // off the drag's half-decibel grid, as Normalize leaves it
    const std::size_t before = steps();
    Pointer pointer(bar().gainField->surface());
    pointer.press({30, 10}, 1000);
    pointer.move({30, 1});
    ASSERT_TRUE(bar().gainField->dragValue().has_value());
    EXPECT_NE(*bar().gainField->dragValue(), 4.3) << "the drag previews on the grid";
    pointer.move({30, 10});
    pointer.release({30, 10});
    EXPECT_EQ(steps(), before);
    EXPECT_DOUBLE_EQ(session->state().audioClip(clipID)->sound.gainDB, 4.3);
    EXPECT_FALSE(bar().gainField->dragValue().has_value()) << "the preview ended with the drag";
    EXPECT_EQ(bar().gainField->shownText(), "+4.3 dB");
}

TEST_F(SoundBar, SelectionShowsItsBarsAndATempoOutOfRangeWarpsNothingAndKeepsIt) {
    setMarkers({{0, 0}, {48000, 1920}, {96000, 3840}});
    open();
    EXPECT_TRUE(bar().hint->isVisibleTo(&bar()));
    session->clips().setClipSelection(FrameRange{0, 96000});
    EXPECT_EQ(bar().range->text(), "1.1.1 – 2.1.1");
    EXPECT_FALSE(bar().hint->isVisibleTo(&bar()));
    editor->setTempoText("500");
    const std::size_t before = steps();
    bar().warpSelectionButton->click();
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(session->clips().clipSelection(), (FrameRange{0, 96000})) << "nothing warped, so the selection stays";
    EXPECT_EQ(editor->tempoField->text(), "120") << "restored as Return restores it";
    editor->setTempoText("100");
    bar().warpSelectionButton->click();
    const std::vector<std::string> made = labels();
    EXPECT_NE(std::find(made.begin(), made.end(), "Warp Selection to 100 BPM"), made.end());
    EXPECT_FALSE(session->clips().clipSelection());
}

} // namespace

#include <QMenu>

namespace {

// The action titled `title` in the menu or one of its submenus; null when there is none.
QAction* findItem(QMenu& menu, const QString& title) {
    for (QAction* a : menu.actions()) {
        if (a->text() == title) return a;
        if (a->menu() != nullptr)
            if (QAction* inner = findItem(*a->menu(), title)) return inner;
    }
    return nullptr;
}

class AudioMenu : public SoundBar {};

TEST_F(AudioMenu, HeadersAndWhatNeedsASelectionOrAnUnwarpedClip) {
    open();
    auto menu = bar().audioMenu();
    EXPECT_EQ(menu->actions().front()->text(), "Edit the clip's recording");
    EXPECT_FALSE(menu->actions().front()->isEnabled()) << "a header is a disabled line";
    for (const char* needs : {"Silence", "Delete (Close the Gap)", "Insert Silence (Selection's Length)",
                              "Learn Noise from Selection"})
        EXPECT_FALSE(findItem(*menu, needs)->isEnabled()) << needs;
    EXPECT_TRUE(findItem(*menu, "Remove DC Offset")->isEnabled());
    EXPECT_FALSE(findItem(*menu, "Reduce Noise (Learn It First)")->isEnabled());
    EXPECT_NE(findItem(*menu, "-0.3 dBFS"), nullptr);
    EXPECT_NE(findItem(*menu, "0 dBFS"), nullptr);

    setMarkers({{0, 0}, {192000, 7680}});
    session->clips().setClipSelection(FrameRange{0, 48000});
    menu = bar().audioMenu();
    EXPECT_EQ(menu->actions().front()->text(), "Edit the selection's recording");
    EXPECT_TRUE(findItem(*menu, "Silence")->isEnabled());
    EXPECT_FALSE(findItem(*menu, "Delete (Close the Gap)")->isEnabled()) << "warped: the length must stay";
}

TEST_F(AudioMenu, EditsWriteANewRecordingAsOneStepAndNoisePrintsFollowTheRules) {
    open();
    const std::string oldPath = session->state().source(shown().sourceID)->path;
    findItem(*bar().audioMenu(), "-12 dB")->trigger();
    EXPECT_EQ(newestLabel(), "Gain -12 dB");
    const std::string newPath = session->state().source(shown().sourceID)->path;
    EXPECT_NE(newPath, oldPath);
    if (hasFFprobe()) {
        EXPECT_EQ(probe(newPath), "48000,1,192000");
        EXPECT_EQ(probe(oldPath), "48000,1,192000") << "the old recording is left as it was";
    }

    session->clips().setClipSelection(FrameRange{0, 2399});
    findItem(*bar().audioMenu(), "Learn Noise from Selection")->trigger();
    EXPECT_FALSE(session->clips().noiseSample());
    session->clips().setClipSelection(FrameRange{0, 2400});
    findItem(*bar().audioMenu(), "Learn Noise from Selection")->trigger();
    ASSERT_TRUE(session->clips().noiseSample());
    session->clips().setClipSelection(FrameRange{0, 2399});
    findItem(*bar().audioMenu(), "Learn Noise from Selection")->trigger();
    EXPECT_EQ(session->clips().noiseSample()->range.end - session->clips().noiseSample()->range.start, 2400) << "the print stays";

    session->clips().setClipSelection(std::nullopt);
    auto menu = bar().audioMenu();
    ASSERT_NE(findItem(*menu, "Reduce Noise"), nullptr);
    findItem(*menu, "By up to 12 dB")->trigger();
    EXPECT_EQ(newestLabel(), "Reduce Noise 12 dB");

    session->clips().setClipSelection(FrameRange{48000, 96000});
    findItem(*bar().audioMenu(), "Insert Silence (Selection's Length)")->trigger();
    EXPECT_EQ(newestLabel(), "Insert Silence");
    EXPECT_FALSE(session->clips().clipSelection());
    EXPECT_FALSE(session->clips().noiseSample()) << "a length-changing edit forgets the print";
    if (hasFFprobe()) {
        EXPECT_EQ(probe(session->state().source(shown().sourceID)->path), "48000,1,240000");
    }
}

} // namespace
