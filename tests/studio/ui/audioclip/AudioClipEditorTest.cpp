#include "tests/studio/ui/audioclip/ClipCanvasFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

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
    EXPECT_NEAR(session->recordedTempo(shown()).value_or(0), 100, 1e-6);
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
    auto known = session->knownTempos();
    known[clipID] = ClipTempo{120, 0.5, std::nullopt};
    session->setKnownTempos(known);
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

} // namespace
