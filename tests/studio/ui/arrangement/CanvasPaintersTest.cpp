/*
 * Exercises the arrangement canvas at two levels: first the free helper functions for labels,
 * curves, tempo, snapping and waveforms, checked against tables of numbers, then a real canvas on
 * a session, checked through pixels, texts and gesture state. The session tests share a fixture
 * that builds a project with three tracks and hands it to the canvas as its lane state, a snapshot
 * apart from the session's own state. Tests that edit through the session therefore copy its lane
 * content back into the canvas before reading from it again. Times are in samples for audio and in
 * ticks for music, 960 to a quarter note.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "studio/model/notes/music/RepeatPattern.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"
#include "studio/ui/arrangement/PlayheadView.h"
#include "studio/ui/theme/ThemeColors.h"
#include "tests/studio/model/session/SessionFixture.h"
#include "tests/studio/ui/arrangement/ProjectBuilder.h"

using namespace quorl::studio;
using namespace quorl::studio::canvasdrawing;
using G = ArrangementCanvas::Gestures;

namespace {

// ---------------------------------------------------------------- pure tables

TEST(CanvasLabelPlacement, NamesStartPastLaterCoversAndStopBeforeLaterStarts) {
    struct Case {
        const char* name;
        std::vector<QRectF> rects;
        // Which rectangle is being named. Rectangles after it in the list lie over it, those
        // before it lie under it, so their order is part of the input.
        std::size_t index;
        std::optional<QRectF> frame;
    };
    const double top = 100.0;
    // A label starts 6 points in from the visible left edge, ends 4 before the visible right edge,
    // sits 1 below the top and is 14 high. A clip over 50...250 gives x 56 and width 246 - 56 =
    // 190; one over -100...100 shows 0...100, so it gives x 6 and width 90.
    const std::vector<Case> cases{
        {"alone", {{50, top, 200, 60}}, 0, QRectF(56, top + 1, 190, 14)},
        {"26 points wide", {{50, top, 26, 60}}, 0, std::nullopt},
        {"wholly left of the view", {{-300, top, 200, 60}}, 0, std::nullopt},
        {"wholly right of the view", {{900, top, 200, 60}}, 0, std::nullopt},
        {"starts left of the view", {{-100, top, 200, 60}}, 0, QRectF(6, top + 1, 90, 14)},
        {"too little room left in view", {{-100, top, 141, 60}}, 0, std::nullopt},
        {"a later clip covers the start", {{0, top, 300, 60}, {0, top, 100, 60}}, 0, QRectF(106, top + 1, 190, 14)},
        {"covered until too little room", {{0, top, 150, 60}, {0, top, 120, 60}}, 0, std::nullopt},
        {"a later clip cuts the name short", {{0, top, 300, 60}, {150, top, 100, 60}}, 0,
         QRectF(6, top + 1, 140, 14)},
        {"earlier clips never push a later one", {{0, top, 300, 60}, {0, top, 100, 60}}, 1,
         QRectF(6, top + 1, 90, 14)},
    };
    // Room is what remains after clipping to the 800 point view and removing covered parts. The 26
    // point clip leaves 26 - 10 = 16, the visible 0...41 leaves 31 and the uncovered 120...150
    // leaves 20, and each of these gets no label at all instead of a squeezed one.
    for (const Case& c : cases) EXPECT_EQ(labelFrame(c.rects, c.index, 800.0), c.frame) << c.name;
}

// Covers the two helpers behind automation lanes: how a segment bends between two points, and
// which point a press belongs to.
TEST(CanvasAutomationCurves, ShapedFractionsAndThePointHitRadius) {
    struct Case {
        double curve;
        double expected;
    };
    // Halfway along a segment, a curve of 0 gives the straight line's 0.5; positive curves sag
    // below it and negative ones mirror them, 0.182 + 0.818 = 1. A curve of 3.0 gives the same
    // 0.047 as 1.0, so the range is clamped. The tiny 1e-7 guards the near-straight case, where an
    // exponential formula would divide by almost nothing.
    for (const Case& c : std::vector<Case>{{0.0, 0.5}, {0.5, 0.182}, {-0.5, 0.818}, {1.0, 0.047}, {3.0, 0.047},
                                           {1e-7, 0.5}})
        EXPECT_NEAR(shapedFraction(0.5, c.curve), c.expected, 0.0005) << c.curve;
    // Whatever the curve, a segment has to meet its end points exactly, or neighbouring segments
    // would show a jump at the point they share.
    EXPECT_DOUBLE_EQ(shapedFraction(0.0, 0.7), 0.0);
    EXPECT_DOUBLE_EQ(shapedFraction(1.0, -0.7), 1.0);

    const std::vector<QPointF> centres{{100, 50}, {200, 50}};
    // The hit radius is 7 points and exclusive: 6.9 away hits, 7.0 misses. It applies vertically
    // too, as 50 - 43.1 = 6.9 shows, and the result is the index into the centres.
    EXPECT_EQ(hitPoint(centres, {106.9, 50}), std::optional<std::size_t>(0));
    EXPECT_EQ(hitPoint(centres, {107.0, 50}), std::nullopt);
    EXPECT_EQ(hitPoint(centres, {200, 43.1}), std::optional<std::size_t>(1));
    EXPECT_EQ(hitPoint({}, {0, 0}), std::nullopt);
}

TEST(CanvasTempo, TextsAndTheTickAnAddItemUses) {
    EXPECT_EQ(tempoText(120.0), "120");
    EXPECT_EQ(tempoText(98.5), "98.5");
    // Tempos show at most one decimal, dropped when it is zero. 98.25 lies exactly between two
    // tenths and comes out with the even digit, 98.2 and not 98.3.
    EXPECT_EQ(tempoText(98.25), "98.2");
    EXPECT_EQ(tempoFlagText({960, 98.5, false}), "♩98.5");
    EXPECT_EQ(tempoFlagText({960, 140.0, true}), "↗♩140");

    const MusicalClock fourFour(120.0, 4, 4, {});
    const MusicalClock sixEight(120.0, 6, 8, {});
    struct Case {
        const char* name;
        // A reference, so the clocks above have to outlive the table.
        const MusicalClock& clock;
        std::int64_t tick; // under the pointer
        std::int64_t expected;
    };
    // The pointer's tick rounds to the nearest beat of the time signature, and the beat follows
    // the lower number: 960 ticks in 4/4, 480 in 6/8. Tick 960 + 481 = 1441 is 1.501 quarters and
    // goes to 1920; tick 480 + 250 = 730 is 1.52 eighths and goes to 960. Positions before the
    // start are held at 0.
    const std::vector<Case> cases{
        {"4/4 just past the middle of beat 2", fourFour, 960 + 481, 1920},
        {"4/4 just before the middle of beat 2", fourFour, 960 + 479, 960},
        {"6/8 rounds to the nearest eighth", sixEight, 480 + 250, 960},
        {"6/8 just under half an eighth", sixEight, 230, 0},
        {"before the start", fourFour, -2000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tempoInsertTick(c.clock, canvasdrawing::samplesForTicks(c.clock, c.tick)), c.expected) << c.name;
}

// Follows the three snapping helpers used by drags: one for a single position, one for moving
// clips by a delta, and one for the end of a repeat.
TEST(CanvasSnapping, SamplesDeltasAndRepeatEnds) {
    const MusicalClock clock; // 120 BPM: 25 samples per tick, 24000 per beat
    // The second value is the grid step in ticks, with nullopt meaning no grid. The third is the
    // zoom in points per sample, which turns pixel tolerances into samples.
    const SnapGrid off{clock, std::nullopt, 1.0 / 900.0};
    const SnapGrid beat{clock, 960, 1.0 / 900.0};

    EXPECT_EQ(snappedSample(off, 12345, false), 12345);
    EXPECT_EQ(snappedSample(off, -5, false), 0);
    // 30000 samples are 1.25 beats, so the nearest beat is 24000. The last argument bypasses the
    // grid and keeps 30000.
    EXPECT_EQ(snappedSample(beat, 30000, false), 24000);
    EXPECT_EQ(snappedSample(beat, 30000, true), 30000);

    struct Case {
        const char* name;
        const SnapGrid& grid;
        // proposed is where the grabbed clip would land without snapping and original is where it
        // began. earliest is the start of the first clip in the moved group, which limits how far
        // left the group can go.
        std::int64_t proposed, original, earliest;
        bool bypass;
        std::int64_t expected;
        // Whether the call is expected to switch latching on. The flag is passed in and out by
        // reference, so it lasts through a drag once set.
        bool latched;
    };
    // Unlatched, the delta itself is rounded to whole steps, so a clip that starts off the grid
    // keeps its offset: from 48100, a move of 25000 becomes 24000 and ends at 72100. In the last
    // row the delta is -46000, which rounds to -48000 and would put the clip at -18000; the move
    // stops at sample 0 with -30000 and latches.
    const std::vector<Case> cases{
        {"grid off: the raw delta", off, 50000, 10000, 10000, false, 40000, false},
        {"grid off: never before the start", off, -50000, 10000, 10000, false, -10000, false},
        {"bypass: the raw delta", beat, 48100 + 24100, 48100, 48100, true, 24100, false},
        {"a little over a beat moves one beat", beat, 48100 + 25000, 48100, 48100, false, 24000, false},
        {"a delta snapping to zero is zero", beat, 48100 + 3000, 48100, 48100, false, 0, false},
        {"a whole-step move past the start latches", beat, -16000, 30000, 30000, false, -30000, true},
    };
    for (const Case& c : cases) {
        // Starts afresh for each row, since a flag left set by one row would change how the next
        // one snaps.
        bool latched = false;
        EXPECT_EQ(snappedDelta(c.grid, c.proposed, c.original, c.earliest, latched, c.bypass), c.expected) << c.name;
        EXPECT_EQ(latched, c.latched) << c.name;
    }
    // Latched: the grabbed clip lands on a grid line and the earliest never before 0.
    bool latched = true;
    // When latched, the landing position is rounded instead of the delta: 50000 goes to the beat
    // at 48000, which is a delta of 18000 from 30000.
    EXPECT_EQ(snappedDelta(beat, 30000 + 20000, 30000, 30000, latched, false), 48000 - 30000);
    EXPECT_EQ(snappedDelta(beat, 0, 30000, 30000, latched, false), -30000);

    // A block of two beats (48000 samples) already filled to its end; at this zoom 10 pixels
    // are 9000 samples.
    const RepeatSpan span{false, 0.0, 48000.0, 48000.0};
    const SnapGrid coarse{clock, 3840, 1.0 / 900.0}; // bar grid
    EXPECT_EQ(repeatTarget(coarse, span, 48000 + 47000 - 8000, false), std::optional<std::int64_t>(96000))
        << "within 10 pixels of a copy boundary, even with a grid line nearer";
    // The pointer is at 75000, which is 21000 from the copy boundary at 96000 and so outside the
    // 9000 sample reach. The beat grid takes over: 75000 / 24000 = 3.125, giving beat 3 at 72000.
    EXPECT_EQ(repeatTarget(beat, span, 48000 + 47000 - 8000 - 12000, false), std::optional<std::int64_t>(72000))
        << "farther off: the nearer grid line";
    EXPECT_EQ(repeatTarget(beat, span, 40000, false), std::nullopt) << "pointer before the material's end";
    // A repeat has to extend past the material's end. Exactly at the end there is nothing to add,
    // so even with the grid bypassed the result is empty, while 50000 is kept as it is.
    EXPECT_EQ(repeatTarget(beat, span, 48000, true), std::nullopt);
    EXPECT_EQ(repeatTarget(beat, span, 50000, true), std::optional<std::int64_t>(50000));
}

// A pyramid at one frame per point whose peaks are known: frame i has high i/1000 and low
// -i/1000, so a column's level tells which source frames it read.
std::shared_ptr<WaveformPyramid> rampPyramid(int frames) {
    std::vector<WavePeak> peaks;
    for (int i = 0; i < frames; ++i) peaks.push_back({-static_cast<float>(i) / 1000.0f, static_cast<float>(i) / 1000.0f});
    return std::make_shared<WaveformPyramid>(std::move(peaks), 1);
}

// The last argument of waveformColumn is an offset in samples from the clip's start, not in
// points; the zoom given to WaveformSource::of decides how many frames one column covers. An empty
// result means a gap with nothing to draw, which differs from a column at level zero.
TEST(CanvasWaveformColumns, GainFadesReversalWarpingAndTheHighZoomLine) {
    const MusicalClock clock;
    // A constant level makes every change in a column's height the work of gain or fades alone,
    // whichever frames were read.
    std::vector<WavePeak> flat(20000, WavePeak{-0.8f, 0.8f});
    WaveformPyramid constant(flat, 1);
    auto ramp = rampPyramid(1000);

    AudioClip faded;
    faded.start = 0;
    faded.length = 20000;
    faded.sourceFrames = 20000;
    faded.sound.fadeIn = 4800;
    faded.sound.fadeOut = 4800;
    const auto fadedSource = WaveformSource::of(faded, clock, 1.0);
    // The fade is linear over 4800 samples: at 2400 the factor is 0.5, and 0.5 * 0.8 = 0.4. The
    // fade-out mirrors this, measured back from the clip's end at 20000.
    EXPECT_NEAR(waveformColumn(fadedSource, constant, 2400.0)->high, 0.4, 1e-6) << "half way into the fade-in";
    EXPECT_NEAR(waveformColumn(fadedSource, constant, 0.0)->high, 0.0, 1e-9) << "zero at the first sample";
    EXPECT_NEAR(waveformColumn(fadedSource, constant, 10000.0)->low, -0.8, 1e-6);
    EXPECT_NEAR(waveformColumn(fadedSource, constant, 20000.0 - 2400.0)->high, 0.4, 1e-6) << "fade-out";

    AudioClip loud = faded;
    // Clears the fades copied from the first clip; otherwise offset 100 would lie inside the
    // fade-in and be scaled down as well as up.
    loud.sound = {};
    loud.sound.gainDB = 20.0; // ten times: clamped to the band
    EXPECT_EQ(*waveformColumn(WaveformSource::of(loud, clock, 1.0), constant, 100.0), (WaveLevel{-1.0, 1.0}));

    AudioClip reversed;
    reversed.sourceOffset = 100;
    reversed.length = 800;
    reversed.sourceFrames = 1000;
    // The region is frames 100...899. Reading it backwards has to start from the region's own end,
    // not from the end of the 1000 frame source, which would give 0.999.
    reversed.sound.reversed = true;
    // At 0.25 points per sample a column covers 4 frames: the first reads 896...899, the
    // end of the region.
    const auto column = waveformColumn(WaveformSource::of(reversed, clock, 0.25), *ramp, 0.0);
    ASSERT_TRUE(column);
    EXPECT_NEAR(column->high, 0.899, 1e-6);
    EXPECT_NEAR(column->low, -0.899, 1e-6);

    // Zoomed in past a frame per pixel: a line between neighbouring frames' highs.
    AudioClip plain;
    plain.sourceOffset = 10;
    plain.length = 500;
    plain.sourceFrames = 1000;
    const auto line = waveformColumn(WaveformSource::of(plain, clock, 4.0), *ramp, 0.5);
    ASSERT_TRUE(line);
    // Offset 0.5 plus the source offset of 10 is frame 10.5, halfway between the highs 0.010 and
    // 0.011. Low equals high here because the column is a point on a line, not a filled band.
    EXPECT_NEAR(line->high, 0.0105, 1e-6);
    EXPECT_EQ(line->low, line->high);
    // Offset 995 would be frame 1005, and the ramp holds 1000 frames.
    EXPECT_EQ(waveformColumn(WaveformSource::of(plain, clock, 4.0), *ramp, 995.0), std::nullopt) << "past the data";

    // Warped: the markers stretch 1000 frames over two beats starting at the clip; columns
    // before frame 0 or past the last frame are gaps.
    AudioClip warped;
    warped.start = 48000;
    warped.sourceOffset = 0;
    warped.length = 96000;
    warped.sourceFrames = 1000;
    // Each marker pairs a source frame with a tick counted from the clip's start. 1920 ticks are
    // 48000 samples at 120 BPM, so offset 50000 lies past frame 1000 although the clip itself runs
    // on to 96000.
    warped.warp = {{0, 0.0}, {1000, 1920.0}};
    const auto warpedSource = WaveformSource::of(warped, clock, 0.01);
    EXPECT_TRUE(waveformColumn(warpedSource, *ramp, 100.0));
    EXPECT_EQ(waveformColumn(warpedSource, *ramp, 50000.0), std::nullopt);
    AudioClip early = warped;
    early.warp = {{0, 960.0}, {1000, 2880.0}}; // frame 0 lands a beat into the clip
    EXPECT_EQ(waveformColumn(WaveformSource::of(early, clock, 0.01), *ramp, 100.0), std::nullopt);

    // The height less 6 points is divided among the pitch span plus 3 rows, with at least 12 rows,
    // and the result is held within 1.5...5. A span of 24 in 100 points gives 94 / 27; a span of 0
    // in 90 points gives 84 / 12 = 7, capped at 5; a span of 100 in 20 points would be about 0.14,
    // raised to 1.5.
    EXPECT_DOUBLE_EQ(miniNoteRowHeight(40.0, 0), (40.0 - 6.0) / 12.0);
    EXPECT_DOUBLE_EQ(miniNoteRowHeight(90.0, 0), 5.0);
    EXPECT_DOUBLE_EQ(miniNoteRowHeight(100.0, 24), (100.0 - 6.0) / 27.0);
    EXPECT_DOUBLE_EQ(miniNoteRowHeight(20.0, 100), 1.5);
}

// These helpers feed the canvas's self-check, so the number format and the pixel threshold decide
// what its messages say and when a comparison counts as different.
TEST(CanvasSelfCheckTexts, NumbersRectanglesAndPixelDifference) {
    EXPECT_EQ(numberText(44.0), "44.0");
    EXPECT_EQ(numberText(0.5), "0.5");
    EXPECT_EQ(numberText(-9.0), "-9.0");
    EXPECT_EQ(numberText(0.1), "0.1");
    EXPECT_EQ(rectText(QRectF(0, 44, 800, 356)), "(0.0, 44.0, 800.0, 356.0)");

    QImage a(10, 10, QImage::Format_ARGB32_Premultiplied);
    a.fill(QColor(100, 100, 100));
    QImage b = a;
    EXPECT_EQ(ArrangementCanvas::difference(a, b), 0.0);
    b.setPixelColor(0, 0, QColor(141, 100, 100)); // 41 apart in red
    b.setPixelColor(1, 0, QColor(100, 140, 100)); // 40 apart: the same
    b.setPixelColor(2, 0, QColor(100, 100, 141, 255));
    // The result is the share of pixels where some colour channel is more than 40 apart. Two of
    // the 100 pixels pass that limit, hence 0.02; the green one at exactly 40 does not.
    EXPECT_DOUBLE_EQ(ArrangementCanvas::difference(a, b), 0.02);
    QImage alphaOnly = a;
    alphaOnly.setPixel(3, 3, qRgba(100, 100, 100, 10)); // premultiplied bytes read as given: only RGB counts
    EXPECT_DOUBLE_EQ(ArrangementCanvas::difference(a, alphaOnly), 0.0);
    // Images that can't be compared, because one is null or the sizes differ, count as wholly
    // different, so a failed grab can't pass for a match.
    EXPECT_EQ(ArrangementCanvas::difference(a, QImage()), 1.0);
    EXPECT_EQ(ArrangementCanvas::difference(a, a.copy(0, 0, 10, 9)), 1.0);
}

// ---------------------------------------------------------------- on a session

// Three tracks: an audio clip over a known waveform, a muted one, and a MIDI clip with notes.
class PaintersFixture : public SessionFixture {
protected:
    // Prepares theme, session, host and canvas, then builds the project in the state member
    // without putting it into the session. A test has to call show() or set laneState itself
    // before the canvas has these clips.
    PaintersFixture() {
        ThemeStore::shared().load(*preferences);
        make();
        host = std::make_unique<QWidget>();
        host->resize(800, 400);
        canvas = new ArrangementCanvas(*session, host.get());
        pyramid = std::make_shared<WaveformPyramid>(sine(400000), 256);
        // Looks the pyramid up on each call through the fixture, so a test can replace the member
        // later and canvases sharing this function will get the new one. Other ids get an empty
        // pyramid.
        canvas->pyramidFor = [this](const std::string& id) {
            return id == "wave" ? pyramid : std::make_shared<WaveformPyramid>(std::vector<WavePeak>{}, 256);
        };
        quorl::studio::testing::ProjectBuilder builder;
        builder.track("t1").track("t2").track("t3");
        builder.audio("a1", "t1", 24000, 240000).audio("a2", "t2", 96000, 144000).midi("m1", "t3", 960, 7680);
        auto& audio = builder.state.audioClips.edit().notes;
        audio[0].sourceID = "wave";
        audio[0].name = "Drums";
        audio[0].sourceFrames = 400000;
        audio[1].sourceID = "wave";
        audio[1].name = "Muted";
        audio[1].muted = true;
        audio[1].sourceFrames = 400000;
        builder.state.midiClips.edit().notes[0].sourceID = "notes";
        MidiSource notes;
        notes.id = "notes";
        // Eight notes, one on each beat and half a beat long, fill the clip's 7680 ticks. The
        // pitches cycle through 60, 63, 66 and 69, so neighbouring notes differ in height.
        for (int i = 0; i < 8; ++i) {
            MidiNote note;
            note.pitch = 60 + (i % 4) * 3;
            note.start = i * 960;
            note.length = 480;
            notes.notes.edit().notes.push_back(note);
        }
        builder.state.putMidiSource(notes);
        state = builder.state;
    }
    static std::vector<WavePeak> sine(int points) {
        std::vector<WavePeak> peaks;
        for (int i = 0; i < points; ++i) {
            // Levels swing between 0.3 and 0.9, so the waveform has visible shape and never falls
            // to silence.
            const float v = static_cast<float>(0.3 + 0.6 * std::abs(std::sin(i * 0.01)));
            peaks.push_back({-v, v});
        }
        return peaks;
    }
    // Sets the content and size before the host is shown, then runs the event loop so that the
    // pending show and paint events are handled before a test looks at the canvas.
    void show() {
        canvas->laneState = state;
        canvas->resize(800, 400);
        host->show();
        QCoreApplication::processEvents();
    }
    // Renders at two pixels per point. With the device pixel ratio set, painting still uses
    // points, but a test reading pixels has to double its coordinates. The qualified call picks
    // QWidget's own render.
    QImage grab() {
        QImage image(canvas->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2.0);
        canvas->QWidget::render(&image);
        return image;
    }
    static void keep(const QImage& image, const char* name) {
        const QString folder = QStringLiteral(QUORL_GRAB_DIR);
        QDir().mkpath(folder);
        image.save(folder + "/" + name + ".png");
    }

    ProjectState state;
    std::shared_ptr<WaveformPyramid> pyramid;
    std::unique_ptr<QWidget> host;
    // Owned by the host through Qt's parent relation, so it must not be deleted here and is valid
    // as long as the host is.
    ArrangementCanvas* canvas = nullptr;
};

// Checks how a clip's name and its state words are joined: the base name first, then the suffixes,
// separated by middle dots.
TEST_F(PaintersFixture, ClipNames) {
    canvas->laneState = state;
    session->setRenderingClipIDs({"r"});
    // Builds an otherwise plain clip called Vox and lets each row change just what it is about.
    const auto audio = [](auto edit) {
        AudioClip clip;
        clip.id = "x";
        clip.name = "Vox";
        edit(clip);
        return Clip{clip};
    };
    MidiClip midi;
    midi.sourceID = "shared";
    MidiClip mutedMidi = midi;
    mutedMidi.muted = true;
    canvas->linkedSources = {"shared"};
    struct Case {
        const char* name;
        Clip clip;
        std::string expected;
    };
    // A MIDI clip whose source is in linkedSources is shown as linked; without that or a name it
    // falls back to MIDI. Whole transpositions print without decimals and fractional ones with
    // two, both with a sign. Rendering depends on the clip's id being in the session's set, which
    // is why that row changes the id to r.
    const std::vector<Case> cases{
        {"linked", {midi}, "∞ Linked"},
        {"linked and muted", {mutedMidi}, "∞ Linked · muted"},
        {"plain MIDI", Clip{MidiClip{}}, "MIDI"},
        {"plain audio", audio([](AudioClip&) {}), "Vox"},
        {"muted", audio([](AudioClip& c) { c.muted = true; }), "Vox · muted"},
        {"warped and down three",
         audio([](AudioClip& c) {
             c.warp = {{0, 0.0}, {100, 960.0}};
             c.sound.transpose = -3.0;
         }),
         "Vox · warped · -3 st"},
        {"fractional", audio([](AudioClip& c) { c.sound.transpose = 2.5; }), "Vox · +2.50 st"},
        {"reversed and rendering",
         audio([](AudioClip& c) {
             c.id = "r";
             c.sound.reversed = true;
         }),
         "Vox · reversed · rendering…"},
    };
    for (const Case& c : cases) EXPECT_EQ(canvas->clipName(c.clip), c.expected) << c.name;
}

// Separates two kinds of muting: the clip's own flag, which changes the outline, and the muted
// argument, which dims the colours and also applies to clips on a muted track.
TEST_F(PaintersFixture, MutedOutlinesDashAndMovePreviewsUseTheirOpacities) {
    canvas->laneState = state;
    const ThemeColors& colors = ThemeColors::current();
    const QColor color(200, 60, 60);
    const auto draw = [&](const Clip& clip, bool muted, double opacity) {
        QImage image(300, 80, QImage::Format_ARGB32_Premultiplied);
        // A black background makes each red value the clip's red times its coverage, which the
        // header sums below rely on.
        image.fill(Qt::black);
        QPainter painter(&image);
        canvas->drawClip(painter, clip, QRectF(10, 10, 200, 60), color, false, muted, opacity);
        return image;
    };
    AudioClip own = *state.audioClip("a2"); // muted itself
    AudioClip plain = *state.audioClip("a1");
    // Along the top edge: a dashed outline has gaps, a solid one has none.
    const auto gaps = [](const QImage& image) {
        int dark = 0;
        for (int x = 20; x < 200; ++x)
            if (qRed(image.pixel(x, 10)) < 40) ++dark;
        return dark;
    };
    EXPECT_GT(gaps(draw({own}, true, 1.0)), 40) << "a muted clip: dashed outline";
    EXPECT_EQ(gaps(draw({plain}, true, 1.0)), 0) << "an unmuted clip on a muted track: solid outline";
    // The header strip (below the name, inside the shape) at the two move opacities.
    // Each fill takes the opacity on its own: the body at 0.2 and the header at 0.5 over it.
    const auto header = [&](double opacity) { return 1.0 - (1.0 - 0.2 * opacity) * (1.0 - 0.5 * opacity); };
    EXPECT_NEAR(draw({plain}, false, 1.0).pixelColor(200, 24).red(), color.red() * header(1.0), 2.0);
    EXPECT_NEAR(draw({plain}, false, 0.35).pixelColor(200, 24).red(), color.red() * header(0.35), 2.0);
    EXPECT_NEAR(draw({plain}, false, 0.9).pixelColor(200, 24).red(), color.red() * header(0.9), 2.0);
    // The muted look blends towards dim.
    const QColor dimmed = draw({plain}, true, 1.0).pixelColor(200, 24);
    const QColor expected = blended(color, 0.65, colors.dim);
    EXPECT_NEAR(dimmed.green(), expected.green() * header(1.0), 2.0);
    EXPECT_NEAR(dimmed.red(), expected.red() * header(1.0), 2.0);
}

TEST_F(PaintersFixture, DirectPaintsShowEveryClipAsItIsNow) {
    // A direct paint keeps each clip's look between paints: after each change the canvas must
    // show what a canvas that never painted before shows, and the change must show.
    canvas->forceDirect = true;
    show();
    // Paints the same content on a new canvas that has no kept looks. It shares the session and
    // the pyramid function with the canvas under test, so selection and waveform changes reach
    // both, and the canvas goes away with its parent on return.
    const auto paintedAfresh = [&](const ProjectState& content) {
        QWidget other;
        other.resize(800, 400);
        auto* fresh = new ArrangementCanvas(*session, &other);
        fresh->pyramidFor = canvas->pyramidFor;
        fresh->forceDirect = true;
        fresh->laneState = content;
        fresh->resize(800, 400);
        other.show();
        QCoreApplication::processEvents();
        QImage image(fresh->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2.0);
        fresh->QWidget::render(&image);
        return image;
    };
    struct Case {
        const char* name;
        std::function<void(ProjectState&)> edit;
    };
    // The edits build up on one another in content, so each later row also checks that earlier
    // changes are still shown. The last two rows change the fixture's pyramid and the session
    // instead of the project state.
    const std::vector<Case> cases{
        {"quieter", [](ProjectState& s) { s.audioClips.edit().notes[0].sound.gainDB = -12.0; }},
        {"renamed", [](ProjectState& s) { s.audioClips.edit().notes[0].name = "Bass Line"; }},
        {"muted", [](ProjectState& s) { s.audioClips.edit().notes[0].muted = true; }},
        {"other notes",
         [](ProjectState& s) {
             MidiSource notes = *s.midiSource("notes");
             // Lowers the notes on odd beats by 7 and leaves the others, so the pitches change
             // relative to each other and not just as a whole.
             for (MidiNote& note : notes.notes.edit().notes) note.pitch -= 7 * (note.start / 960 % 2);
             s.putMidiSource(notes);
         }},
        {"another waveform",
         [this](ProjectState&) { pyramid = std::make_shared<WaveformPyramid>(std::vector<WavePeak>(400000, {-0.95f, 0.95f}), 256); }},
        {"selected", [this](ProjectState&) {
             Selection selection;
             selection.clipIDs = {"a1", "m1"};
             session->setSelection(selection);
         }},
    };
    ProjectState content = state;
    QImage before = grab();
    for (const Case& c : cases) {
        c.edit(content);
        canvas->laneState = content;
        const QImage now = grab();
        // Both checks are needed: the first catches a stale look that ignored the edit, the second
        // a look that changed but not to what a new paint gives.
        EXPECT_GT(ArrangementCanvas::difference(before, now), 0.0) << c.name << ": the change shows";
        EXPECT_EQ(ArrangementCanvas::difference(now, paintedAfresh(content)), 0.0) << c.name;
        before = now;
    }
}

// Walks through a tempo change's menu by index: 0 edits the number, 1 toggles the ramp, 2 is the
// separator and 3 deletes. Tick 3840 is one 4/4 bar, hence the position 2.1.1.
TEST_F(PaintersFixture, TempoMenuItemsMakeTheirSteps) {
    session->transport().addTempoChange(3840, 100.0, std::nullopt);
    // The menu is built from the canvas's snapshot, so it has to be refreshed after a session edit
    // for a new menu to show the current values.
    canvas->laneState = session->state().laneContent();
    const TempoChange change = canvas->laneState.clock.tempoChanges().at(0);
    std::unique_ptr<QMenu> menu(canvas->tempoMenu(change));
    std::vector<QString> texts;
    for (QAction* action : menu->actions()) texts.push_back(action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(texts, (std::vector<QString>{"Tempo 100 BPM at 2.1.1…", "Ramp from the Tempo Before", "-",
                                           "Delete Tempo Change"}));
    EXPECT_FALSE(menu->actions()[1]->isChecked());

    // The session's prompt asks; each answer is queued before the item runs.
    auto answer = [&](std::optional<std::string> text) { prompter.texts = {std::move(text)}; };
    auto asked = [&] {
        const auto& request = prompter.textRequests.back();
        return request.title + "|" + request.text + "|" + request.buttons.front();
    };
    // Blanks around the number are ignored, so this sets 140.
    answer(" 140 ");
    menu->actions()[0]->trigger();
    EXPECT_EQ(asked(), "Tempo at 2.1.1|100|Set");
    EXPECT_EQ(session->state().clock.tempoChanges().at(0), (TempoChange{3840, 140.0, false}));

    menu->actions()[1]->trigger();
    EXPECT_EQ(session->undoTitle(), "Undo Ramp Tempo");
    EXPECT_TRUE(session->state().clock.tempoChanges().at(0).ramp);

    // Editing a ramp keeps it one; a number outside 20...400 commits nothing.
    canvas->laneState = session->state().laneContent();
    std::unique_ptr<QMenu> rampMenu(canvas->tempoMenu(canvas->laneState.clock.tempoChanges().at(0)));
    EXPECT_TRUE(rampMenu->actions()[1]->isChecked());
    answer("90");
    rampMenu->actions()[0]->trigger();
    EXPECT_EQ(session->state().clock.tempoChanges().at(0), (TempoChange{3840, 90.0, true}));
    // An unchanged revision shows that a refused or cancelled prompt makes no edit, not even one
    // that leaves the tempo equal. Text with trailing letters is refused whole, so 12abc isn't
    // read as 12.
    const auto revision = session->state().revision;
    for (const char* bad : {"500", "nan", "12abc", ""}) {
        answer(bad);
        rampMenu->actions()[0]->trigger();
        EXPECT_EQ(session->state().revision, revision) << bad;
    }
    answer(std::nullopt);
    rampMenu->actions()[0]->trigger();
    EXPECT_EQ(session->state().revision, revision);

    rampMenu->actions()[3]->trigger();
    EXPECT_EQ(session->undoTitle(), "Undo Remove Tempo Change");
    EXPECT_TRUE(session->state().clock.tempoChanges().empty());

    // Add items: snapped to the beat; one at tick 0 sets the opening tempo.
    canvas->laneState = session->state().laneContent();
    const ArrangementViewport& viewport = session->arrangementViewport();
    const double beatX = 24000.0 * viewport.pixelsPerSample();
    QMenu add;
    // 2.3 beats round to beat 2 counted from zero, tick 1920, which reads as 1.3.1. For the third
    // item 0.2 beats round to tick 0, or 1.1.1.
    QAction* change2 = canvas->addTempoChangeItem(add, beatX * 2.3, false);
    QAction* ramp = canvas->addTempoChangeItem(add, beatX * 2.3, true);
    QAction* start = canvas->addTempoChangeItem(add, beatX * 0.2, false);
    EXPECT_EQ(change2->text(), "Add Tempo Change at 1.3.1…");
    EXPECT_EQ(ramp->text(), "Add Tempo Ramp to 1.3.1…");
    answer("150");
    ramp->trigger();
    EXPECT_EQ(asked(), "Ramp to a tempo at 1.3.1|120|Add");
    EXPECT_EQ(session->state().clock.tempoChanges(), (std::vector<TempoChange>{{1920, 150.0, true}}));
    answer("150");
    start->trigger();
    EXPECT_EQ(asked(), "New tempo from 1.1.1|120|Add");
    // The opening tempo belongs to the clock itself and isn't a tempo change, so the list still
    // holds just the ramp added before.
    EXPECT_EQ(session->state().clock.tempo(), 150.0);
    EXPECT_EQ(session->state().clock.tempoChanges().size(), 1u);
}

TEST_F(PaintersFixture, TempoFlagsSitInTheRulerBand) {
    session->transport().addTempoChange(3840, 98.5, std::nullopt);
    session->transport().addTempoChange(7680, 140.0, true);
    canvas->laneState = session->state().laneContent();
    const auto flags = canvas->tempoFlags();
    ASSERT_EQ(flags.size(), 2u);
    const double pps = session->arrangementViewport().pixelsPerSample();
    // The tempo is 120 up to the first change, so tick 3840 is 3840 * 25 = 96000 samples. The
    // second flag's position would also depend on the ramp between them, and isn't checked here.
    EXPECT_DOUBLE_EQ(flags[0].rect.x(), 96000.0 * pps);
    EXPECT_EQ(flags[0].rect.y(), 31.0);
    EXPECT_EQ(flags[0].rect.height(), 12.0);
    EXPECT_TRUE(flags[1].change.ramp);
    EXPECT_GT(flags[1].rect.width(), flags[0].rect.width() - 8.0);
}

// The fourth argument of beginAutomationGesture is the click count, where 2 deletes the point
// under the pointer and 1 starts an edit. The fifth stands for Control and bypasses the grid.
TEST_F(PaintersFixture, DoubleClickDeletesAPointInOneStepAndAPressAddsASnappedOne) {
    ASSERT_TRUE(addTrack("t1"));
    session->setVisibleAutomation({{"t1", AutomationParameter::gain()}});
    session->automation().setAutomation("t1", AutomationParameter::gain(), {{960, 0.5, 0.0}, {3840, 0.8, 0.0}}, "Draw");
    canvas->laneState = session->state().laneContent();
    canvas->resize(800, 400);
    const ArrangementViewport& viewport = session->arrangementViewport();
    const ShownTakeLanes takes;
    const ArrangementLayout layout(canvas->laneState, viewport, QRectF(canvas->rect()), session->visibleAutomation(),
                                   takes);
    const QRectF row = *layout.automationRect(0);
    const AutomationLane* lane = canvas->laneState.automationLane("t1", AutomationParameter::gain());
    ASSERT_NE(lane, nullptr);
    const AutomationPoint first = lane->points.front();
    const double x = static_cast<double>(canvas->laneState.clock.samplesForTicks(first.tick)) * viewport.pixelsPerSample();
    // Values map to the row with 6 points left free at top and bottom, and upwards on screen means
    // a larger value, so the position is subtracted from the bottom.
    const double y = row.bottom() - 6.0 - AutomationParameter::gain().position(first.value) * (row.height() - 12.0);

    const std::size_t before = lane->points.size();
    // 6.9 points to the side is just inside the hit radius of 7, so this still counts as a press
    // on the point.
    canvas->beginAutomationGesture({x + 6.9, y}, "t1", row, 2, false);
    EXPECT_EQ(session->undoTitle(), "Undo Delete Automation Point");
    EXPECT_EQ(session->state().automationLane("t1", AutomationParameter::gain())->points.size(), before - 1);
    // The deletion is complete at the press; no gesture may stay behind, or the following pointer
    // movement would drag something.
    EXPECT_TRUE(std::holds_alternative<G::None>(canvas->gesture));

    // A press between points adds one on the grid, previewed until the gesture ends.
    canvas->laneState = session->state().laneContent();
    const auto revision = session->state().revision;
    const double beatX = 24000.0 * viewport.pixelsPerSample();
    canvas->beginAutomationGesture({beatX * 1.1, row.center().y()}, "t1", row, 1, false);
    ASSERT_TRUE(canvas->automationPreview);
    const auto* started = std::get_if<G::Automation>(&canvas->gesture);
    ASSERT_NE(started, nullptr);
    // 1.1 beats is tick 1056, which isn't a multiple of 960, so a whole beat here can come from
    // snapping alone. The gesture's index says where the new point went in the preview's list.
    EXPECT_EQ(canvas->automationPreview->points.at(static_cast<std::size_t>(started->index)).tick % 960, 0);
    EXPECT_EQ(session->state().revision, revision) << "nothing committed yet";
    // With Control the exact tick under the pointer.
    canvas->automationPreview.reset();
    // Same place as before but with the grid bypassed; the preview was cleared first so the result
    // comes from this press.
    canvas->beginAutomationGesture({beatX * 1.1, row.center().y()}, "t1", row, 1, true);
    const auto* exact = std::get_if<G::Automation>(&canvas->gesture);
    EXPECT_NE(canvas->automationPreview->points.at(static_cast<std::size_t>(exact->index)).tick % 960, 0);
}

TEST_F(PaintersFixture, PlayheadMarginFollowingAndNoTileRendersWhileItMoves) {
    show();
    int renders = 0;
    auto render = canvas->tileHost->render;
    // Wraps the canvas's own render function to count calls while still producing real tiles.
    canvas->tileHost->render = [&](TileHostView::Key key, double scale) {
        ++renders;
        return render(key, scale);
    };
    ASSERT_TRUE(canvas->tilesShown());
    canvas->tileHost->repaint();
    // The ring is rendered between frames within a time budget: finish it before counting.
    for (int turn = 0; turn < 64 && canvas->tileHost->prefetchPending; ++turn) canvas->tileHost->updateTiles();
    renders = 0;
    ArrangementViewport& viewport = session->arrangementViewport();
    const double pps = viewport.pixelsPerSample();
    TransportClock& transport = session->transportClock();
    // Moved after the count is reset, so any tile that this scroll had to render would be counted
    // too.
    viewport.originSample = 90000.0;
    struct Case {
        double x;
        bool visible;
    };
    // The line stays shown up to 8 points outside the 800 point view on either side, so -8 and 808
    // show it and -9 and 809 do not.
    for (const Case& c : std::vector<Case>{{-8.0, true}, {-9.0, false}, {808.0, true}, {809.0, false}, {100.0, true}}) {
        transport.livePosition = static_cast<std::int64_t>(std::llround(90000.0 + c.x / pps));
        canvas->frameTick();
        EXPECT_EQ(canvas->playheadView->lineShown(), c.visible) << c.x;
        if (c.visible) {
            EXPECT_NEAR(canvas->playheadView->lineX(), c.x, 0.5);
        }
        EXPECT_TRUE(canvas->consistencyProblems(false).empty()) << c.x;
    }
    // Moves 800 samples a frame, a sixtieth of a second at 48000 samples per second. The playhead
    // is a view of its own, so its movement should leave the tiles alone.
    for (int frame = 0; frame < 120; ++frame) {
        transport.livePosition = 90000 + frame * 800;
        canvas->frameTick();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(renders, 0);

    // A stale playhead is reported.
    transport.livePosition = 90000 + static_cast<std::int64_t>(300.0 / pps);
    EXPECT_EQ(canvas->consistencyProblems(false),
              (std::vector<std::string>{"playhead at " + numberText(canvas->playheadView->lineX()) +
                                        ", transport at 300.0"}));

    // Following: the view reveals the playhead, but not while a gesture runs.
    transport.setPlaying(true);
    session->setFollowPlayhead(true);
    transport.livePosition = 2000000;
    // The same frame is run twice, first with a move gesture set and then without. Scrolling
    // during a drag would shift the lanes under the pointer.
    canvas->gesture = G::Move{};
    canvas->frameTick();
    EXPECT_EQ(viewport.originSample, 90000.0);
    canvas->gesture = G::None{};
    canvas->frameTick();
    EXPECT_GT(viewport.originSample, 1000000.0);
    transport.setPlaying(false);
}

TEST_F(PaintersFixture, WheelOverTheHeadersScrollsTheLanesWithinBounds) {
    quorl::studio::testing::ProjectBuilder builder;
    for (int i = 0; i < 10; ++i) builder.track("t" + std::to_string(i));
    state = builder.state;
    // A sibling of the canvas under the same host, standing in for the track headers to its left.
    // The canvas moves right by the same 214 points so that the two don't overlap.
    auto* header = new QWidget(host.get());
    header->setGeometry(0, 0, 214, 400);
    canvas->move(214, 0);
    show();
    ArrangementViewport& viewport = session->arrangementViewport();
    // One notch is 120 units of angle delta; negative notches scroll down and make scrollY grow.
    const auto wheel = [&](QWidget* target, QPointF at, int notches) {
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        return QCoreApplication::sendEvent(target, &event);
    };
    wheel(header, {100, 200}, -3);
    EXPECT_EQ(viewport.scrollY, 24.0) << "8 points a notch";
    wheel(header, {100, 20}, -3);
    EXPECT_EQ(viewport.scrollY, 24.0) << "above the ruler's bottom edge: passed on";
    wheel(canvas, {100, 200}, -3);
    // Rising by 24 and not 48 also shows that an event on the canvas is handled once.
    EXPECT_EQ(viewport.scrollY, 48.0) << "over the canvas itself: passed on, and the canvas scrolls";
    wheel(header, {100, 200}, 10);
    EXPECT_EQ(viewport.scrollY, 0.0);
    wheel(header, {100, 200}, -1000);
    // The lower bound is the height of ten 78 point lanes less the visible lane height, plus 120
    // points of free space below the last lane.
    EXPECT_EQ(viewport.scrollY, 10 * 78.0 - viewport.laneHeight() + 120.0);
    QWidget other;
    other.resize(300, 300);
    other.show();
    wheel(&other, {100, 200}, 5);
    EXPECT_EQ(viewport.scrollY, 10 * 78.0 - viewport.laneHeight() + 120.0) << "another window";
}

// Labels come in a fixed order, clips first and then automation lanes, and each has a key that
// tells them apart. The lane on t2 has no points, so it gets a hint for adding some.
TEST_F(PaintersFixture, TileLabelsNameClipsAndEmptyLanes) {
    show();
    session->setVisibleAutomation({{"t2", AutomationParameter::gain()}});
    const auto labels = canvas->tileLabels();
    std::vector<QString> keys;
    for (const auto& label : labels) keys.push_back(label.key);
    EXPECT_EQ(keys, (std::vector<QString>{"a1", "a2", "m1", "automation:t2"}));
    EXPECT_EQ(labels[0].text, "Drums");
    EXPECT_EQ(labels[1].text, "Muted · muted");
    // The canvas's lanes begin at 44, the clip 2 below that and the label 1 below the clip's top,
    // which leaves 3 in the tile host's coordinates.
    EXPECT_EQ(labels[0].frame.y(), 44.0 + 2.0 + 1.0 - 44.0) << "tile host y = canvas y - 44";
    EXPECT_EQ(labels[3].frame.x(), 10.0);
    EXPECT_EQ(labels[3].frame.width(), 780.0);
    EXPECT_TRUE(labels[3].text.endsWith(" · click to add points"));
}

// Runs the canvas's own self-check twice, once as it is and once with a damaged tile renderer, to
// show that it can pass and also that it can fail.
TEST_F(PaintersFixture, TilesMatchTheDirectDrawingAndABrokenTileFails) {
    show();
    ::testing::internal::CaptureStdout();
    const auto results = canvas->tilesSelfCheck();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(results.size(), 5u);
    for (const auto& [name, passed] : results) EXPECT_TRUE(passed) << name << "\n" << printed;
    // One printed line for each of the five results.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 5);
    EXPECT_NE(printed.find("tiles at 0, 0: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("tiles at 37123, 0: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("% of pixels differ"), std::string::npos) << printed;
    // The check scrolls the view and leaves it there, which is why the origin and scrollY are set
    // back to 0 further down.
    EXPECT_EQ(session->arrangementViewport().scrollY, 9.0);

    // A tile render that leaves out the second lane.
    auto render = canvas->tileHost->render;
    canvas->tileHost->render = [&](TileHostView::Key key, double scale) {
        QImage image = render(key, scale);
        QPainter painter(&image);
        // A tile's image starts at its own top, so the lane's position of 78 is shifted by the
        // tile's row before painting over it.
        const double top = key.row * TileHostView::tileSize;
        painter.fillRect(QRectF(0, 78.0 - top, 256, 78), Qt::magenta);
        return image;
    };
    session->arrangementViewport().originSample = 0;
    session->arrangementViewport().scrollY = 0;
    // Tiles rendered before the wrapper was installed are still correct; they have to be drawn
    // again for the damage to appear.
    canvas->setNeedsDisplay();
    canvas->viewportMoved();
    const auto problems = canvas->consistencyProblems(true);
    ASSERT_FALSE(problems.empty());
    // rfind from position 0 tests that the message begins with this text, since the difference
    // that follows varies.
    EXPECT_EQ(problems.front().rfind("lanes differ from the canvas drawn whole: ", 0), 0u) << problems.front();
    ::testing::internal::CaptureStdout();
    const auto broken = canvas->tilesSelfCheck();
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(broken.at("tilesMatchCanvas0"));
}

// Saves three pictures, the default view, a zoomed one and a recording, with a few checks along
// the way.
TEST_F(PaintersFixture, GrabsForReview) {
    show();
    const QImage tiled = grab();
    keep(tiled, "default");
    // The waveform shows in the first clip's content area.
    const ArrangementViewport& viewport = session->arrangementViewport();
    // Compares a spot 60000 samples into the clip with one 5 points from the left edge, both 50
    // points below the ruler. Coordinates are doubled because the grab has two pixels per point.
    EXPECT_NE(tiled.pixelColor(static_cast<int>(2 * (24000 + 60000) * viewport.pixelsPerSample()), 2 * (44 + 50)),
              tiled.pixelColor(2 * 5, 2 * (44 + 50)));

    session->arrangementViewport().setPixelsPerSample(0.05);
    // (24000 - 20000) * 0.05 = 200, the x named here.
    session->arrangementViewport().originSample = 20000; // the first clip from x 200
    canvas->setNeedsDisplay();
    QCoreApplication::processEvents();
    keep(grab(), "zoomed");

    session->setArmedTrackIDs({"t1", "t3"});
    session->transport().setRecordStart(48000);
    session->transportClock().livePosition = 200000;
    // The second note has no end, so it is still held while the recording runs from 48000 to the
    // live position at 200000.
    session->transport().setMidiTake({{"t3", {{60, 100, 60000, 90000}, {64, 100, 80000, std::nullopt}}}});
    session->transport().setIsRecording(true);
    session->arrangementViewport().setPixelsPerSample(1.0 / 900.0);
    session->arrangementViewport().originSample = 0;
    canvas->setNeedsDisplay();
    // While recording, the canvas draws directly and not through tiles, so this last picture takes
    // the other painting path from the default one.
    EXPECT_FALSE(canvas->tilesShown());
    QCoreApplication::processEvents();
    keep(grab(), "recording");
    session->transport().setIsRecording(false);
}

} // namespace
