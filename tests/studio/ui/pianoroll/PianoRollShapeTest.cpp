#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>

#include <string>
#include <vector>

#include "studio/ui/support/EditorViews.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/session/Session.h"
#include "studio/ui/pianoroll/PianoRollCanvas.h"
#include "tests/studio/model/session/SessionFixture.h"

using namespace quorl::studio;
using Note = MelodyShape::Note;

namespace {

// A two-bar clip at tick 0 under a view of 0.1 points per tick, top pitch 72 and 14-point rows:
// tick t lies at x = 58 + t / 10, and pitch p (on its row's centre line) at y = 24 + (72.5 − p) × 14.
QPointF at(double tick, double pitch) { return {58 + tick * 0.1, 24 + (72.5 - pitch) * 14}; }

class PianoRollShapeFixture : public SessionFixture {
protected:
    PianoRollShapeFixture() {
        ThemeStore::shared().load(*preferences);
        EditorViews::shared().load(*preferences);
        EditorViews::shared().setShapeScale(EditorViews::ShapeScale::key);
        EditorViews::shared().setShapeHold(true);
        EditorViews::shared().setShapeReplace(true);
        make();
        track = session->tracks().addTrack(NewTrack::instrument).value_or("");
        clip = session->notes().createMidiClip(track, 0, 7680, false).value_or("");
        session->notes().openEditor(clip);
        session->setGrid(GridDivision::sixteenth);
        session->setPianoTool(PianoTool::shape);
        PianoRollViewport& v = session->pianoViewport();
        v.setPixelsPerTick(0.1);
        v.setOriginTick(0);
        v.setTopPitch(72);
        v.setNoteHeight(14);
        canvas = std::make_unique<PianoRollCanvas>(*session);
        canvas->resize(1000, 400);
        canvas->show();
        QCoreApplication::processEvents();
        if (canvas->displayLink != nullptr) canvas->displayLink->stop();
    }
    ~PianoRollShapeFixture() override { EditorViews::shared().load(fresh); }

    void send(QEvent::Type type, QPointF p) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, p, canvas->mapToGlobal(p), Qt::LeftButton, held, {});
        event.setTimestamp(clock += 1000);
        QApplication::sendEvent(canvas.get(), &event);
    }
    // A stroke through the points, pressed at the first and released at the last.
    void stroke(const std::vector<QPointF>& points) {
        send(QEvent::MouseButtonPress, points.front());
        for (std::size_t i = 1; i < points.size(); ++i) send(QEvent::MouseMove, points[i]);
        send(QEvent::MouseButtonRelease, points.back());
    }
    std::vector<Note> written() const {
        std::vector<Note> out;
        for (const MidiNote& n : session->notes().editorNotes()) out.push_back({n.pitch, n.start, n.length});
        std::sort(out.begin(), out.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
        return out;
    }
    void writeNotes(const std::string& sourceOf, const std::vector<NoteWrite>& notes) {
        const std::string source = session->state().midiClip(sourceOf)->sourceID;
        ASSERT_TRUE(session->commit("Notes", "ui", [&](std::uint64_t base) {
            return session->engine().writeNotes(source, notes, {}, base);
        }));
    }
    std::string newest() const { return session->history().back().label; }

    quorl::studio::Preferences fresh{folder.filePath("fresh.ini").toStdString()};
    std::string track, clip;
    std::unique_ptr<PianoRollCanvas> canvas;
    std::uint64_t clock = 1000;
};

using PianoRollShape = PianoRollShapeFixture;

// The line rises as 60 + t / 320 to tick 950 in C major; each step's middle is snapped, and
// with hold a repeated pitch lengthens the note before. (Points stay off the grid lines, where
// a rounding of the view's arithmetic could move the first step.)
TEST_F(PianoRollShape, AStrokeWritesOneNotePerGridStep) {
    struct Case { GridDivision grid; bool hold; std::vector<Note> notes; };
    const std::vector<Case> cases{
        {GridDivision::sixteenth, true, {{60, 0, 240}, {62, 240, 720}}},
        // Middles 120, 360, 600, 840 at 60.375, 61.125, 61.875, 62.625.
        {GridDivision::sixteenth, false, {{60, 0, 240}, {62, 240, 240}, {62, 480, 240}, {62, 720, 240}}},
        // Middles 240 and 720 at 60.75 and 62.25.
        {GridDivision::eighth, true, {{60, 0, 480}, {62, 480, 480}}},
        // Without a grid the step is a sixteenth.
        {GridDivision::off, true, {{60, 0, 240}, {62, 240, 720}}},
        {GridDivision::eighthTriplet, false, {{60, 0, 320}, {62, 320, 320}, {62, 640, 320}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.grid)) + (c.hold ? " hold" : ""));
        session->setGrid(c.grid);
        EditorViews::shared().setShapeHold(c.hold);
        const std::size_t before = session->history().size();
        stroke({at(0, 60), at(480, 61.5), at(950, 62.96875)});
        EXPECT_EQ(written(), c.notes);
        ASSERT_EQ(session->history().size(), before + 1);
        EXPECT_EQ(newest(), "Draw Melody");
        std::set<std::string> ids;
        for (const MidiNote& n : session->notes().editorNotes()) {
            ids.insert(n.id);
            EXPECT_EQ(n.velocity, session->notes().noteVelocity());
            EXPECT_TRUE(n.id.starts_with("note-")) << n.id;
        }
        EXPECT_EQ(session->selection().noteIDs, ids);
        EXPECT_TRUE(canvas->shapeLine.empty());
        EXPECT_TRUE(canvas->shapeNotes.empty());
        session->undo();
        EXPECT_TRUE(session->notes().editorNotes().empty());
    }
}

TEST_F(PianoRollShape, ReplaceRemovesOnlyNotesStartingUnderTheLine) {
    writeNotes(clip, {{"before", 50, 90, 240, 480, std::nullopt},
                      {"inside", 50, 90, 600, 100, std::nullopt},
                      {"after", 50, 90, 2000, 100, std::nullopt}});
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replace" : "add");
        EditorViews::shared().setShapeReplace(replace);
        stroke({at(500, 67), at(1400, 67)}); // written 480 ..< 1440
        std::set<std::string> old;
        for (const MidiNote& n : session->notes().editorNotes())
            if (n.pitch == 50) old.insert(n.id);
        const std::set<std::string> kept = replace ? std::set<std::string>{"before", "after"}
                                                   : std::set<std::string>{"before", "inside", "after"};
        EXPECT_EQ(old, kept);
        EXPECT_EQ(session->selection().noteIDs.size(), 1u); // one held note, 480 to 1440
        session->undo(); // one step removes the drawn notes and brings back the replaced one
        EXPECT_EQ(session->notes().editorNotes().size(), 3u);
    }
}

TEST_F(PianoRollShape, NotesOutsideTheClipAreLeftOutOrCut) {
    EditorViews::shared().setShapeHold(false);
    stroke({at(7210, 60), at(8210, 60)}); // steps at 7200, 7440, 7680, 7920, 8160; the clip ends at 7680
    EXPECT_EQ(written(), (std::vector<Note>{{60, 7200, 240}, {60, 7440, 240}}));
    session->undo();
    EditorViews::shared().setShapeHold(true);
    stroke({at(7210, 60), at(8210, 60)}); // one held note 7200 ..< 8400, cut at the end
    EXPECT_EQ(written(), (std::vector<Note>{{60, 7200, 480}}));
    session->undo();
    const std::size_t steps = session->history().size();
    stroke({at(8010, 60), at(9010, 60)});
    EXPECT_EQ(session->history().size(), steps) << "a line wholly after the clip writes nothing";
    EXPECT_TRUE(session->notes().editorNotes().empty());
    EXPECT_TRUE(canvas->shapeLine.empty());
}

TEST_F(PianoRollShape, TheKeyLeavesDrumKitsAndMutedNotesOut) {
    // A minor on a second track; C major's notes, fewer, on the edited one.
    const std::string other = session->tracks().addTrack(NewTrack::instrument).value_or("");
    session->setEditorClipID(clip); // a new track leaves the editor empty: back to the clip
    const std::string minor = session->notes().createMidiClip(other, 7680, 7680, false).value_or("");
    writeNotes(minor, {{"a", 57, 90, 0, 960, std::nullopt}, {"c", 60, 90, 960, 960, std::nullopt},
                       {"e", 64, 90, 1920, 960, std::nullopt}});
    writeNotes(clip, {{"m", 61, 90, 0, 9000, std::nullopt}});
    // A muted note weighs nothing: C♯ alone for 9000 ticks would pull the key away.
    ASSERT_TRUE(session->commit("Mute", "ui", [&](std::uint64_t base) {
        return session->engine().setNotesMuted(session->state().midiClip(clip)->sourceID, {"m"}, true, base);
    }));
    send(QEvent::MouseButtonPress, at(0, 60));
    EXPECT_EQ(canvas->shapeKey, (MelodyShape::Key{9, true}));
    struct Label { EditorViews::ShapeScale scale; std::string text; };
    for (const Label& l : {Label{EditorViews::ShapeScale::key, "A minor"},
                           Label{EditorViews::ShapeScale::pentatonic, "A minor pentatonic"},
                           Label{EditorViews::ShapeScale::chromatic, "Chromatic"}}) {
        EditorViews::shared().setShapeScale(l.scale);
        EXPECT_EQ(canvas->shapeLabel(), l.text);
    }
    send(QEvent::MouseButtonRelease, at(0, 60));
    session->undo(); // the drawn note

    SamplerPatch kit;
    kit.kit = true;
    ASSERT_TRUE(session->devices().addSampler(other, kit, false));
    EXPECT_EQ(canvas->songKey(), (MelodyShape::Key{0, false})) << "only drum-kit notes: C major";
    kit.kit = false;
    session->devices().setSamplerPatch(session->tracks().sampler(other)->id, kit, "Patch");
    EXPECT_EQ(canvas->songKey(), (MelodyShape::Key{9, true}));
}

// While drawing, the preview shows the notes in the accent colour and is gone after the release.
TEST_F(PianoRollShape, ThePreviewIsDrawnOnlyWhileDrawing) {
    const auto probe = [&] {
        canvas->renderCache(1.0);
        return canvas->cache().pixelColor(at(120, 60).toPoint() + QPoint(0, 5));
    };
    const QColor idle = probe();
    send(QEvent::MouseButtonPress, at(0, 60));
    send(QEvent::MouseMove, at(200, 60));
    ASSERT_EQ(canvas->shapeNotes, (std::vector<Note>{{60, 0, 240}}));
    const QColor drawing = probe();
    EXPECT_NE(drawing, idle);
    send(QEvent::MouseButtonRelease, at(200, 60));
    EXPECT_EQ(written(), (std::vector<Note>{{60, 0, 240}}));
}

} // namespace
