// The pointer on the arrangement: presses, drags and releases on a real session, read back from
// the project state and the history.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "studio/model/ThemeStore.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/EdgeScroller.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/arrangement/MarqueeView.h"
#include "studio/ui/arrangement/SourceDrag.h"
#include "tests/studio/session/CommandFixture.h"

using namespace quorl::studio;
using G = ArrangementCanvas::Gestures;

namespace {

constexpr double perPoint = 480.0;       // samples per point at the test zoom
constexpr std::int64_t beat = 24000;     // a quarter note at 120 BPM, 50 points
constexpr std::int64_t bar = 4 * beat;
constexpr double laneTop = 44.0;
constexpr double laneHeight = 78.0;

const auto none = Qt::NoModifier;
const auto alt = Qt::AltModifier;
const auto bypass = Qt::MetaModifier; // the snap bypass
const auto shift = Qt::ShiftModifier;
const auto command = Qt::ControlModifier;

double xOf(std::int64_t sample) { return static_cast<double>(sample) / perPoint; }
double middleOf(int track) { return laneTop + laneHeight * track + laneHeight / 2.0; }

// A canvas in its view on a real session at 480 samples a point with a beat grid: 50 points a
// beat, 200 a bar, tracks 78 points high from y 44.
class PointerGestures : public CommandFixture {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", folder.filePath("data").toUtf8().constData(), 1);
        CommandFixture::SetUp();
        ThemeStore::shared().load(*preferences);
        session->setGrid(GridDivision::beat);
        session->arrangementViewport().setPixelsPerSample(1.0 / perPoint);
        host = std::make_unique<QWidget>();
        host->resize(1000, 600);
        view = new ArrangementCanvasView(*session, host.get());
        view->setGeometry(0, 0, 1000, 600);
        canvas = view->canvas();
        host->show();
        settle();
    }
    void TearDown() override {
        host.reset();
        ::unsetenv("XDG_DATA_HOME");
    }

    // Lets the view catch up with the session (its update runs on the next turn).
    void settle() {
        QCoreApplication::processEvents();
        if (canvas->displayLink != nullptr) canvas->displayLink->stop();
    }

    // An audio clip of `frames` frames placed at `at` on `trackID`.
    std::string audioClip(const std::string& trackID, std::int64_t at, std::uint32_t frames = 48000) {
        const auto file = wav("clip" + std::to_string(++files) + ".wav", frames);
        EXPECT_EQ(session->importDecoded({file}, trackID, at), 1) << noticeText();
        std::string id;
        for (const AudioClip& clip : session->state().audioClips.notes())
            if (clip.trackID == trackID && clip.start == at) id = clip.id;
        EXPECT_FALSE(id.empty());
        settle();
        return id;
    }
    std::string midiClip(const std::string& trackID, std::int64_t startTicks, std::int64_t lengthTicks) {
        const auto id = session->createMidiClip(trackID, startTicks, lengthTicks, false);
        EXPECT_TRUE(id.has_value()) << noticeText();
        settle();
        return id.value_or("");
    }
    const AudioClip& audio(const std::string& id) const {
        static const AudioClip missing{};
        const AudioClip* found = session->state().audioClip(id);
        return found != nullptr ? *found : missing;
    }
    const MidiClip& midi(const std::string& id) const {
        static const MidiClip missing{};
        const MidiClip* found = session->state().midiClip(id);
        return found != nullptr ? *found : missing;
    }

    // Mouse input as the window system delivers it, modifiers included.
    void press(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mousePress(canvas, Qt::LeftButton, modifiers, at.toPoint());
    }
    void moveTo(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent event(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(canvas, &event);
    }
    void releaseAt(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseRelease(canvas, Qt::LeftButton, modifiers, at.toPoint());
        settle();
    }
    // Press, two steps (the first past every threshold) and release.
    void stroke(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        press(from, modifiers);
        moveTo((from + to) / 2.0, modifiers);
        moveTo(to, modifiers);
        releaseAt(to, modifiers);
    }
    std::string newestLabel() const { return steps() > 1 ? newest().label : std::string("<none>"); }

    std::unique_ptr<QWidget> host;
    ArrangementCanvasView* view = nullptr;
    ArrangementCanvas* canvas = nullptr;
    int files = 0;
};

TEST_F(PointerGestures, ModifierTableNamesTheKeysByTheirRoles) {
    const auto keys = ArrangementCanvas::Keys::of(Qt::ShiftModifier | Qt::MetaModifier);
    EXPECT_TRUE(keys.shift);
    EXPECT_TRUE(keys.control);
    EXPECT_FALSE(keys.command);
    EXPECT_FALSE(keys.option);
    const auto other = ArrangementCanvas::Keys::of(Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(other.command);
    EXPECT_TRUE(other.option);
    EXPECT_FALSE(other.control);
    EXPECT_EQ(canvas->sampleAt(0.5), 240); // halves away from zero
    session->arrangementViewport().originSample = -1.0;
    EXPECT_EQ(canvas->sampleAt(0.0), -1);
}


TEST_F(PointerGestures, ClipBodyDragsMoveCopyAndLinkOnTheGridOrFree) {
    const std::string a = track(NewTrack::audio, "A");
    const std::string b = track(NewTrack::audio, "B");
    const std::string keys = track(NewTrack::instrument, "Keys");
    struct Case {
        const char* name;
        bool midiClip;
        double dx;
        double dy;
        Qt::KeyboardModifiers modifiers;
        std::int64_t start;   // of the moved clip or the copy
        int trackIndex;       // of the moved clip or the copy
        std::size_t clips;    // afterwards, of that kind
        std::string label;    // "" : nothing committed
    };
    // Audio clips start at beat 2 of track A (index 0); MIDI clips at beat 2 of Keys (index 2).
    const std::vector<Case> cases{
        {"one beat right", false, 50, 0, none, 2 * beat, 0, 1, "Move Clip"},
        {"40 points snap to a beat", false, 40, 0, none, 2 * beat, 0, 1, "Move Clip"},
        {"40 points bypassed", false, 40, 0, bypass, beat + 40 * 480, 0, 1, "Move Clip"},
        {"down one track", false, 0, laneHeight, none, beat, 1, 1, "Move Clip"},
        {"past the last track: clamped", false, 0, 6 * laneHeight, none, beat, 2, 1, "Move Clip"},
        {"far left: stops at 0", false, -400, 0, none, 0, 0, 1, "Move Clip"},
        {"far left bypassed: stops at 0", false, -400, 0, bypass, 0, 0, 1, "Move Clip"},
        {"3 points: below the threshold", false, 3, 0, none, beat, 0, 1, ""},
        {"Alt copies", false, 100, 0, alt, 3 * beat, 0, 2, "Duplicate Clip"},
        {"Shift+Alt makes linked copies", true, 100, 0, shift | alt, 3 * beat, 2, 2, "Duplicate Linked Clip"},
    };
    for (const Case& c : cases) {
        for (const AudioClip& clip : session->state().audioClips.notes()) session->removeClips({clip.id});
        for (const MidiClip& clip : session->state().midiClips.notes()) session->removeClips({clip.id});
        settle();
        const std::string id = c.midiClip ? midiClip(keys, 960, 1920) : audioClip(a, beat);
        const int from = c.midiClip ? 2 : 0;
        const std::size_t before = steps();
        const QPointF grab(xOf(beat) + 25, middleOf(from));
        stroke(grab, grab + QPointF(c.dx, c.dy), c.modifiers);
        EXPECT_TRUE(std::holds_alternative<G::None>(canvas->gesture)) << c.name;
        EXPECT_FALSE(canvas->dragStarted) << c.name;
        if (c.label.empty()) {
            EXPECT_EQ(steps(), before) << c.name;
            EXPECT_EQ(audio(id).start, beat) << c.name;
            continue;
        }
        ASSERT_EQ(steps(), before + 1) << c.name << ": " << noticeText();
        EXPECT_EQ(newestLabel(), c.label) << c.name;
        const auto clips = session->state().allClips();
        const std::size_t count =
            std::count_if(clips.begin(), clips.end(), [&](const Clip& k) { return (k.midi() != nullptr) == c.midiClip; });
        EXPECT_EQ(count, c.clips) << c.name;
        // The moved clip, or the copy (the clip that is not the original).
        const Clip* moved = nullptr;
        for (const Clip& k : clips)
            if ((k.midi() != nullptr) == c.midiClip && (c.clips == 1 || k.id() != id)) moved = &k;
        ASSERT_NE(moved, nullptr) << c.name;
        const std::string& trackID = c.midiClip ? moved->midi()->trackID : moved->audio()->trackID;
        const std::int64_t start = c.midiClip ? session->state().clock.samplesForTicks(moved->midi()->startTicks)
                                              : moved->audio()->start;
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(session->state().trackIndex(trackID), std::optional<std::size_t>(c.trackIndex)) << c.name;
        if (c.midiClip) {
            EXPECT_FALSE(session->linkedSourceIDs().empty()) << c.name;
        }
        if (c.clips == 2) {
            EXPECT_EQ(c.midiClip ? midi(id).startTicks : audio(id).start, c.midiClip ? 960 : beat) << c.name;
        }
    }
    (void)b;
}

} // namespace
