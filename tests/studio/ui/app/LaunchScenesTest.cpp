/*
 * Checks the scenes that launch options put on screen. The arithmetic tests call the static
 * helpers for ticks, controller points, warp markers and pad ranges with plain values. The others
 * run scenes on a session with the demo project loaded and read the outcome from its state,
 * history and selection. Delayed work runs on the fixture's timers, so a test has to advance them
 * or run what is pending before it can see the result.
 */
#include <gtest/gtest.h>

#include "studio/model/devices/sampler/SliceDetector.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/ui/app/LaunchOptions.h"
#include "studio/ui/app/LaunchScenes.h"
#include "tests/studio/model/session/SessionFixture.h"

#include <cmath>
#include <limits>
#include <set>

namespace {

using namespace std::chrono_literals;
using namespace quorl::studio;

TEST(LaunchSceneArithmetic, BarFiveFollowsTheMetre) {
    struct Case {
        int numerator, denominator;
        std::int64_t tick;
    };
    // Bar five starts after four whole bars, with 960 ticks to a quarter note: 6/8 is 6 * 480 =
    // 2880 ticks a bar, and four of them make 11520. A metre of 0/0 gives the 4/4 result instead
    // of dividing by zero.
    for (const Case& c : {Case{4, 4, 15360}, Case{6, 8, 11520}, Case{3, 4, 11520}, Case{0, 0, 15360}, Case{7, 16, 6720}})
        EXPECT_EQ(LaunchScenes::barFiveTick(c.numerator, c.denominator), c.tick) << c.numerator << "/" << c.denominator;
}

TEST(LaunchSceneArithmetic, ControllerLaneRisesAndFallsWithAThirdAtTheNinthTick) {
    MidiClip clip;
    clip.offsetTicks = 100;
    clip.lengthTicks = 3840 * 4 + 7; // not a multiple of 12: ticks divide toward zero
    const auto points = LaunchScenes::demoControllerPoints(clip, 7);
    // Twelve points stand at 0/12 to 11/12 of the clip, and one more is inserted among them.
    ASSERT_EQ(points.size(), 13u);
    std::vector<int> values;
    for (const auto& p : points) values.push_back(p.value);
    // Apart from the inserted 31, the values follow half a sine wave with a peak of 127, cut to
    // whole numbers: 127 * sin(pi / 11) is 35.8, which gives 35.
    EXPECT_EQ(values, (std::vector<int>{0, 35, 68, 95, 115, 125, 125, 115, 95, 31, 68, 35, 0}));
    // The extra point sits at the ninth point's tick with a third of its value (95 / 3).
    EXPECT_EQ(points[9].tick, points[8].tick);
    EXPECT_EQ(points[1].tick, 100 + (3840 * 4 + 7) / 12);
    // The inserted point shifts the later ones, so index 10 holds step 9. Multiplying before
    // dividing matters: 15367 * 9 / 12 is 11525, while 15367 / 12 * 9 would be 11520.
    EXPECT_EQ(points[10].tick, 100 + (3840 * 4 + 7) * 9 / 12);

    // Lane 128 lies past the controller numbers 0 to 127 and carries pitch bend, whose centre is
    // 8192.
    const auto bend = LaunchScenes::demoControllerPoints(clip, 128);
    ASSERT_EQ(bend.size(), 13u);
    // Only the inserted point, a third of its neighbour, leaves the swing around the centre.
    for (std::size_t i = 0; i < bend.size(); ++i)
        if (i != 9) {
            EXPECT_LT(std::abs(bend[i].value - 8192), 6000) << i;
        }
    EXPECT_EQ(bend[9].value, bend[8].value / 3);
    // A flat lane at the centre would pass the range check above, so this shows that the values do
    // move.
    EXPECT_NE(bend[2].value, 8192);
}

TEST(LaunchSceneArithmetic, WarpOnsetsArePinnedWhereTheWarpPutsThem) {
    using M = std::vector<WarpMarker>;
    struct Case {
        const char* what;
        M markers;
        std::vector<std::int64_t> onsets;
        M expected;
    };
    // Ticks come from a straight line between the markers around an onset: frame 48 of 1000 over
    // 960 ticks is 46.08. Onsets 47 and 953 both lie 47 frames from a marker and are dropped. The
    // fourth marker is counted in the finished list, starting markers included, so onset 600 is
    // the one moved, from 576 to 696. In the last case the seventh onset, 700, is left out.
    const std::vector<Case> cases = {
        {"47 frames from a marker is dropped, 48 stays", M{{0, 0}, {1000, 960}}, {47, 953, 48},
         M{{0, 0}, {48, 46.08}, {1000, 960}}},
        {"an onset beyond the last marker extends the last segment", M{{0, 0}, {1000, 960}}, {2000},
         M{{0, 0}, {1000, 960}, {2000, 1920}}},
        {"a single marker takes no onsets", M{{500, 0}}, {100, 900}, M{{500, 0}}},
        {"two markers on one frame give the onset the first marker's tick", M{{0, 0}, {0, 480}}, {300},
         M{{0, 0}, {0, 480}, {300, 0}}},
        {"five markers move the fourth by 120 ticks", M{{0, 0}, {1000, 960}}, {200, 400, 600},
         M{{0, 0}, {200, 192}, {400, 384}, {600, 576 + 120}, {1000, 960}}},
        {"at most six onsets", M{{0, 0}, {10000, 9600}}, {100, 200, 300, 400, 500, 600, 700},
         M{{0, 0}, {100, 96}, {200, 192}, {300, 288 + 120}, {400, 384}, {500, 480}, {600, 576}, {10000, 9600}}},
    };
    for (const Case& c : cases) {
        const auto got = LaunchScenes::demoWarpMarkers(c.markers, c.onsets);
        // Stops here on a wrong size, because the loop indexes both lists.
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].sourceFrame, c.expected[i].sourceFrame) << c.what << " #" << i;
            // Interpolated ticks are floating-point, so they are compared with a small tolerance,
            // while frames must match exactly.
            EXPECT_NEAR(got[i].tick, c.expected[i].tick, 1e-9) << c.what << " #" << i;
            // Two markers on one frame make a segment of zero length, and dividing by it would
            // give infinity or NaN.
            EXPECT_TRUE(std::isfinite(got[i].tick)) << c.what;
        }
    }
}

TEST(LaunchSceneArithmetic, DrumPadsRunToTheNextSliceOrTheEnd) {
    std::vector<std::int64_t> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(i * 1000);
    const auto seven = LaunchScenes::drumPadRanges(ten, 50000);
    ASSERT_EQ(seven.size(), 7u);
    // Ten slices give seven pads, and the last pad still ends at the eighth slice, 7000, not at
    // the end of the sound.
    EXPECT_EQ(seven[6], (FrameRange{6000, 7000}));
    EXPECT_EQ(LaunchScenes::drumPadRanges({400}, 9000), (std::vector<FrameRange>{{400, 9000}}));
    EXPECT_TRUE(LaunchScenes::drumPadRanges({}, 9000).empty());
}

// The scenes on the demo project of a real session on the null device.
class LaunchScenesOnDemo : public SessionFixture {
protected:
    // loadDemo may leave work on the timers, so that is run before a test looks at the session.
    LaunchScenesOnDemo() {
        make();
        session->loadDemo();
        timers.runPending();
    }
    // Takes the size of the history noted before a step and returns the labels added since then.
    std::vector<std::string> labelsSince(std::size_t count) const {
        std::vector<std::string> labels;
        const auto& history = session->history();
        for (std::size_t i = count; i < history.size(); ++i) labels.push_back(history[i].label);
        return labels;
    }
    // The pointer leads into the session's state. Tests that go on to edit copy the id and name
    // first and look the track up again afterwards.
    const Track* firstNotesTrack() const {
        for (const Track& t : session->state().tracks.notes())
            if (t.input.notes) return &t;
        return nullptr;
    }
};

TEST_F(LaunchScenesOnDemo, TempoSceneAddsSeventyTwoAtBarFive) {
    ASSERT_FALSE(session->state().midiClips.notes().empty());
    LaunchScenes::tempo(*session);
    const auto& changes = session->state().clock.tempoChanges();
    ASSERT_FALSE(changes.empty());
    // 15360 is the start of bar five in 4/4.
    EXPECT_EQ(changes.back().tick, 15360);
    EXPECT_DOUBLE_EQ(changes.back().tempo, 72);
    EXPECT_FALSE(changes.back().ramp);
}

TEST_F(LaunchScenesOnDemo, HistorySceneLeavesBranchesAndTheTrackItsName) {
    const Track* track = firstNotesTrack();
    ASSERT_NE(track, nullptr);
    const std::string id = track->id, name = track->name;
    // Counts labels over the whole history, including steps that were undone. The demo may already
    // hold some, so the test compares the counts before and after the scene.
    const auto volumes = [this] {
        return std::count_if(session->history().begin(), session->history().end(),
                             [](const HistoryEntry& e) { return e.label == "Volume"; });
    };
    const auto volumesBefore = volumes();
    LaunchScenes::history(*session);
    const Track* after = session->state().track(id);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->name, name);
    EXPECT_DOUBLE_EQ(after->pan, -0.4);
    EXPECT_DOUBLE_EQ(after->gainDB, -7); // three of the six volume steps were undone with the pan
    EXPECT_DOUBLE_EQ(session->state().clock.tempo(), 100);
    // All six volume steps remain in the history although three were undone: undoing moves back
    // without deleting entries.
    EXPECT_EQ(volumes() - volumesBefore, 6);
    int branched = 0;
    // An entry with more than one child is a place where editing went on after an undo. Each
    // comparison adds 0 or 1.
    for (const auto& entry : session->history()) branched += entry.childCount > 1;
    EXPECT_GE(branched, 2);
}

TEST_F(LaunchScenesOnDemo, EditorSceneFillsAnEmptyLaneOnceAndSelectsFiveNotes) {
    // With no track named, the scene opens the first clip of the project.
    LaunchScenes::editor(*session, std::nullopt, 7);
    ASSERT_TRUE(session->notes().editorClip());
    EXPECT_EQ(session->notes().editorClip()->id, session->state().midiClips.notes().front().id);
    EXPECT_EQ(session->focus(), EditingFocus::pianoRoll);
    EXPECT_EQ(session->selection().noteIDs.size(), 5u);
    EXPECT_EQ(session->editorLane(), std::optional<std::int64_t>(7));
    const auto points = session->notes().editorControllerPoints(7);
    ASSERT_EQ(points.size(), 13u);
    EXPECT_EQ(session->history().back().label, "Demo Controller");
    // A lane that already has points is left as it is.
    const std::size_t steps = session->history().size();
    LaunchScenes::editor(*session, std::nullopt, 7);
    // The size of the history is the evidence here: filling the lane again would add a "Demo
    // Controller" step.
    EXPECT_EQ(session->history().size(), steps);
}

TEST_F(LaunchScenesOnDemo, EditorScenePrefersTheNamedTrack) {
    const auto& clips = session->state().midiClips.notes();
    ASSERT_GE(clips.size(), 2u);
    const MidiClip second = clips[1];
    // Naming the second clip's track has to win over the default, which would open the first clip.
    LaunchScenes::editor(*session, second.trackID, std::nullopt);
    ASSERT_TRUE(session->notes().editorClip());
    EXPECT_EQ(session->notes().editorClip()->id, second.id);
    EXPECT_EQ(session->selection().clipIDs, std::set<std::string>{second.id});
    EXPECT_EQ(session->selection().primaryTrackID, second.trackID);
}

TEST_F(LaunchScenesOnDemo, WarpSceneMarksShapesAndSelectsTheSecondBar) {
    ASSERT_FALSE(session->state().audioClips.notes().empty());
    // A copy, since the scene edits this clip; its id finds the edited one afterwards.
    const AudioClip clip = session->state().audioClips.notes().front();
    LaunchScenes::warp(*session);
    const AudioClip* warped = session->state().audioClip(clip.id);
    ASSERT_NE(warped, nullptr);
    EXPECT_EQ(warped->sound, (ClipSound{-2, 9600, 24000, false, 0, StretchMode::balanced, false}));
    for (const auto& marker : warped->warp) EXPECT_TRUE(std::isfinite(marker.tick));
    const auto bar = session->state().clock.samplesPerBar();
    // The selection runs from one bar to two bars after the clip's start. The product is cut to
    // whole samples, not the bar: with a bar of 88200.5 samples the end offset is 176401, not 2 *
    // 88200.
    EXPECT_EQ(session->clips().clipSelection(), (FrameRange{warped->start + std::int64_t(bar), warped->start + std::int64_t(2 * bar)}));
    EXPECT_EQ(session->editorClipID(), std::optional<std::string>(clip.id));
    EXPECT_EQ(session->history().back().label, "Demo Sound");
}

TEST_F(LaunchScenesOnDemo, SamplerSceneShapesTheNewSampler) {
    std::set<std::string> before;
    // The ids present beforehand tell the scene's new sampler from those the demo may already
    // have.
    for (const Processor& p : session->state().processors.notes()) before.insert(p.id);
    LaunchScenes::sampler(*session);
    const Processor* device = nullptr;
    for (const Processor& p : session->state().processors.notes())
        if (p.samplerPatch && !before.count(p.id)) device = &p;
    ASSERT_NE(device, nullptr);
    const SamplerPatch patch = session->devices().samplerPatch(*device);
    EXPECT_EQ(patch.filter, SamplerPatch::FilterType::lp);
    EXPECT_DOUBLE_EQ(patch.cutoff, 4200);
    EXPECT_EQ(patch.lfoTarget, SamplerPatch::LfoTarget::cutoff);
    EXPECT_EQ(patch.lfoSync, 4);
    ASSERT_EQ(patch.modulations.size(), 2u);
    EXPECT_EQ(patch.modulations[1].source, SamplerPatch::ModSource::vel);
    if (!patch.zones.empty()) {
        EXPECT_EQ(patch.zones.front().root, 36);
        EXPECT_EQ(patch.zones.front().choke, 1);
        // The slices are the transients of the first source's stored overview, from its first frame.
        const AudioSource& source = session->state().sources.notes().front();
        // Repeats the slicing with the same block size, sensitivity and limit as the scene
        // expects, so a change to those values there has to be made here too.
        const auto overview = std::make_shared<WaveformPyramid>(session->engine().waveform(source.id), 256);
        const auto slices = SliceDetector::transients(overview, 0, source.frameCount, 0.6, 64);
        // Keeps the comparison below from passing on two empty lists.
        EXPECT_GT(slices.size(), 1u);
        EXPECT_EQ(patch.zones.front().slices, slices);
    }
    EXPECT_EQ(session->history().back().label, "Shape Sampler");
    EXPECT_EQ(session->lowerPanel(), std::optional<LowerPanel>(LowerPanel::instrument));
    EXPECT_EQ(session->keyboard().sounding, (std::set<int>{36, 38, 42}));

    // The pads scene then maps the zones, one more among them, to keys from 36.
    LaunchScenes::pads(*session, true);
    EXPECT_EQ(session->history().back().label, "Map Zones to Keys");
    const Processor* first = nullptr;
    // Takes the first sampler in the project, not the one found above by its new id.
    for (const Processor& p : session->state().processors.notes())
        if (p.samplerPatch && first == nullptr) first = &p;
    ASSERT_NE(first, nullptr);
    const SamplerPatch mapped = session->devices().samplerPatch(*first);
    ASSERT_FALSE(mapped.zones.empty());
    EXPECT_EQ(mapped.zones.front().root, 36);
}

TEST_F(LaunchScenesOnDemo, KeysSceneHoldsAChordOnTheFirstNotesTrack) {
    LaunchScenes::keys(*session);
    const Track* track = firstNotesTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(session->selection().primaryTrackID, std::optional<std::string>(track->id));
    EXPECT_TRUE(session->keyboard().previewActive);
    // The preview is left sounding, so the four keys are still held when the scene returns.
    EXPECT_EQ(session->keyboard().sounding, (std::set<int>{60, 64, 67, 70}));
}

TEST_F(LaunchScenesOnDemo, PitchEditorReportsATakeThatNeverArrives) {
    testing::internal::CaptureStdout();
    // This test never writes the named file, so no take can come from it.
    LaunchScenes::pitchEditor(*session, folder.filePath("not-audio.txt").toStdString());
    timers.advance(4950ms);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Reading the captured output ends the capture, so a second one is needed for the last 50 ms.
    // Together the two steps make 5 s, the moment the message is printed.
    testing::internal::CaptureStdout();
    timers.advance(50ms);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "pitch editor: the take didn't import\n");
}

TEST_F(LaunchScenesOnDemo, ApplyingNoOptionsChangesNothing) {
    const ProjectState state = session->state();
    const std::size_t steps = session->history().size();
    const Selection selection = session->selection();
    // The callback fails the test if it runs at all. Advancing 5 s afterwards gives delayed work a
    // chance to show itself.
    LaunchOptions{}.apply(*session, timers, [] { FAIL() << "no snapshot was asked for"; });
    timers.advance(5s);
    EXPECT_EQ(session->state(), state);
    EXPECT_EQ(session->history().size(), steps);
    EXPECT_EQ(session->selection(), selection);
}

TEST_F(LaunchScenesOnDemo, ApplyRunsTheStepsInOrderOnTheNamedTrack) {
    const Track* track = firstNotesTrack();
    ASSERT_NE(track, nullptr);
    const std::string name = track->name, id = track->id;
    // The first entry is the program name, as in argv.
    std::vector<std::string> flags = {"QuorlMac", "--select", name, "--dock", "mixer", "--tempo-demo", "--editor",
                                      "--keys", "--export"};
    const LaunchOptions options = LaunchOptions::parse(flags);
    const std::size_t before = session->history().size();
    options.apply(*session, timers, {});
    // The editor opened the named track's clip, after the dock step, and so left the editor panel.
    ASSERT_TRUE(session->notes().editorClip());
    EXPECT_EQ(session->notes().editorClip()->trackID, id);
    EXPECT_EQ(session->lowerPanel(), std::optional<LowerPanel>(LowerPanel::editor));
    EXPECT_TRUE(session->showsExport());
    EXPECT_EQ(session->state().clock.tempoChanges().back().tick, 15360);
    // The tempo change is the one step these flags add to the history; selecting, opening panels
    // and holding keys leave no entry.
    EXPECT_EQ(labelsSince(before).size(), 1u);
    EXPECT_EQ(session->selection().primaryTrackID, std::optional<std::string>(id));
}

TEST_F(LaunchScenesOnDemo, AnUnknownTrackNameFallsBackAndAPluginCheckAddsNoPlugin) {
    const Selection selection = session->selection();
    std::vector<std::string> flags = {"QuorlMac", "--select", "No Such Track"};
    LaunchOptions::parse(flags).apply(*session, timers, {});
    // A name that matches no track leaves the selection as it was.
    EXPECT_EQ(session->selection(), selection);

    ASSERT_FALSE(PluginCatalogStore::shared().components().empty());
    const std::string identifier = PluginCatalogStore::shared().components().front().identifier;
    const std::size_t devices = session->state().processors.notes().size();
    // With the window check the plug-in is not added to the project. The same flags without it,
    // below, add exactly one device, which shows that the identifier itself is valid.
    flags = {"QuorlMac", "--plugin", identifier, "--plugin-window-check"};
    LaunchOptions::parse(flags).apply(*session, timers, {});
    EXPECT_EQ(session->state().processors.notes().size(), devices);
    flags = {"QuorlMac", "--plugin", identifier};
    LaunchOptions::parse(flags).apply(*session, timers, {});
    EXPECT_EQ(session->state().processors.notes().size(), devices + 1);
}

TEST_F(LaunchScenesOnDemo, SnapshotWithNoDelayRunsOnTheNextTurn) {
    ::setenv("QUORL_SNAPSHOT_DELAY", "0", 1);
    int ran = 0;
    std::vector<std::string> flags = {"QuorlMac", "--snapshot", folder.filePath("s.png").toStdString()};
    LaunchOptions::parse(flags).apply(*session, timers, [&] { ++ran; });
    // Even a delay of 0 goes through the timers, so the callback must not run inside apply.
    EXPECT_EQ(ran, 0);
    timers.runPending();
    EXPECT_EQ(ran, 1);
    ::unsetenv("QUORL_SNAPSHOT_DELAY");
    // This flag is static and outlives the session, so it is cleared for the tests that follow.
    Session::snapshotLaunch = false;
}

} // namespace
