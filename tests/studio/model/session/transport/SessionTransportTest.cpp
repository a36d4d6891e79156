/*
 * Drives a session's transport against a scripted audio device and checks both sides of each
 * command: what the transport and its clock show, and what the engine reports back. The transport
 * methods change the shown state at once, while the engine's answer appears only after play() has
 * pumped blocks and refreshed lastReading, so a check on the engine follows a play(). Positions
 * are frames at 48000 a second, with bar as the length of one bar at the starting tempo. The last
 * two tests add the library's audition player on the same engine, which has to be registered
 * before use and withdrawn before its output goes away.
 */
#include "tests/studio/model/session/ScriptedSession.h"

#include <QSignalSpy>

#include "studio/model/library/AuditionOutput.h"
#include "studio/model/library/LibraryPreview.h"
#include "tests/studio/model/library/PreviewFixture.h"
#include "tests/support/ScriptedAudioDevice.h"

using namespace quorl::studio;

// The tempo counts quarter notes whatever the meter's denominator. At 90 in 6/8 a bar is six
// eighths, or three quarters of 2/3 s each: 2 s, 96000 frames. Zero and negative bar counts both
// give no count-in.
TEST_F(ScriptedSession, CountInLengthFollowsTempoMeterAndBars) {
    makeScripted();
    struct Case {
        double tempo;
        int numerator, denominator;
        std::int64_t bars, frames;
    };
    for (const Case& c : {Case{120, 4, 4, 2, 192000}, Case{90, 6, 8, 1, 96000}, Case{120, 4, 4, 0, 0},
                          Case{120, 3, 4, 1, 72000}, Case{100, 4, 4, -1, 0}}) {
        // The cases share one session, so tempo and meter carry over from the case before and are
        // edited only where they differ. The last case, for example, follows 120 in 3/4 and needs
        // both edits.
        if (session->state().clock.tempo() != c.tempo) {
            ASSERT_TRUE(setTempo(c.tempo));
        }
        if (session->state().clock.numerator() != c.numerator || session->state().clock.denominator() != c.denominator) {
            ASSERT_TRUE(setMeter(c.numerator, c.denominator));
        }
        preferences->set("pref.countInBars", c.bars);
        EXPECT_EQ(session->transport().countInFrames(0), c.frames)
            << c.tempo << " " << c.numerator << "/" << c.denominator;
    }
}

TEST_F(ScriptedSession, PlayCountsInOnlyWhenAskedAndStopReturnsToTheLastJump) {
    makeScripted();
    preferences->set("pref.countInOnPlay", true);
    preferences->set("pref.countInBars", std::int64_t{1});
    session->transport().startPlayback();
    EXPECT_TRUE(session->transportClock().isPlaying());
    auto reading = play();
    ASSERT_TRUE(reading);
    // The count-in runs down as blocks of 512 frames render, so the reading may already be up to
    // two blocks short of a full bar.
    EXPECT_GT(reading->countIn, bar - 1024);
    EXPECT_LE(reading->countIn, bar);
    session->transport().stopPlayback();
    EXPECT_FALSE(session->transportClock().isPlaying());

    // A count-in of no bars is a plain start.
    preferences->set("pref.countInBars", std::int64_t{0});
    session->transport().startPlayback();
    reading = play(2);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->countIn, 0);
    EXPECT_GT(reading->position, 0);

    // A jump during playback becomes where stop returns to.
    session->transport().seek(3 * bar);
    play(2);
    EXPECT_EQ(session->playStartPosition, 3 * bar);
    session->transport().stopPlayback();
    EXPECT_EQ(session->transportClock().position(), 3 * bar);

    // A target before the song's start is clamped to frame 0, both in the clock and in the
    // position the engine then reports.
    session->transport().seek(-500);
    EXPECT_EQ(session->transportClock().position(), 0);
    play();
    EXPECT_EQ(lastReading->position, 0);
}

TEST_F(ScriptedSession, PlayRefusesWithoutOutputOrDuringAnExport) {
    makeScripted();
    // The state is set directly, so the refusal is tested without running an export. It goes back
    // to idle before the output is taken away, which leaves the missing output as the only reason
    // for the second notice.
    session->exportState = Engine::ExportRunning{0.5};
    session->transport().startPlayback();
    EXPECT_EQ(noticeText(), "Playback waits for the export to finish");
    session->transport().seek(bar); // silently ignored
    EXPECT_EQ(session->transportClock().position(), 0);
    session->exportState = Engine::ExportIdle{};
    session->transport().setAudioAvailable(false);
    session->transport().startPlayback();
    EXPECT_EQ(noticeText(), "Audio output is unavailable");
    EXPECT_FALSE(session->transportClock().isPlaying());
}

TEST_F(ScriptedSession, SetLoopKeepsAShortRangeOutAndTellsTheEngine) {
    makeScripted();
    // 8192 frames is the shortest range accepted; the 8191 frames tried next are refused.
    session->transport().setLoop(FrameRange{0, 8192}, true);
    ASSERT_TRUE(play());
    EXPECT_EQ(session->transport().loopRange(), (FrameRange{0, 8192}));
    EXPECT_TRUE(session->transport().loopEnabled());
    EXPECT_EQ(lastReading->loop, (FrameRange{0, 8192}));

    // Too short: the range stays, the switch still applies.
    session->transport().setLoop(FrameRange{bar, bar + 8191}, false);
    play();
    EXPECT_EQ(session->transport().loopRange(), (FrameRange{0, 8192}));
    EXPECT_FALSE(session->transport().loopEnabled());
    // Switching off keeps the range in the transport for the next time, but the engine is given no
    // loop at all.
    EXPECT_FALSE(lastReading->loop);

    // No range: the loop cannot be on.
    session->transport().setLoop(std::nullopt, true);
    play();
    EXPECT_FALSE(session->transport().loopRange());
    EXPECT_FALSE(session->transport().loopEnabled());
    EXPECT_FALSE(lastReading->loop);

    // A drag shows its range without telling the engine, and ignores a short one.
    session->transport().previewLoop(FrameRange{bar, 2 * bar}, true);
    // Unlike setLoop, a preview with a short range is dropped whole: its false switch is ignored
    // too, so the loop still shows as on below.
    session->transport().previewLoop(FrameRange{bar, bar + 100}, false);
    play();
    EXPECT_EQ(session->transport().loopRange(), (FrameRange{bar, 2 * bar}));
    EXPECT_TRUE(session->transport().loopEnabled());
    EXPECT_FALSE(lastReading->loop);
}

TEST_F(ScriptedSession, TheLoopPullsPlaybackInAndWraps) {
    makeScripted();
    session->transport().seek(5 * bar);
    session->transport().setLoop(FrameRange{0, 8192}, true); // stopped: the playhead stays
    EXPECT_EQ(session->transportClock().position(), 5 * bar);
    session->transport().startPlayback();
    // Starting outside an enabled loop moves the start to the loop's first frame, so the start
    // position is 0 and not the 5 * bar that was sought.
    EXPECT_EQ(session->playStartPosition, 0);
    play(20); // 10240 frames: past the loop's end once
    // 10240 frames from 0 run 2048 past the end at 8192, so a wrapped position lies well inside
    // the loop; without the wrap it would exceed 8192.
    EXPECT_LT(lastReading->position, 8192);
    EXPECT_GT(lastReading->position, 0);

    // Switched on while playing outside it: playback jumps to its start.
    session->transport().setLoop(FrameRange{2 * bar, 3 * bar}, false);
    session->transport().setLoop(std::nullopt, std::nullopt);
    session->transport().setLoop(FrameRange{2 * bar, 3 * bar}, true);
    // Checked before another block is pumped: the clock shows the jump at once, and the reading
    // after play() confirms that the engine followed.
    EXPECT_EQ(session->transportClock().position(), 2 * bar);
    play();
    EXPECT_GE(lastReading->position, 2 * bar);
    session->transport().stopPlayback();
}

TEST_F(ScriptedSession, ToggleLoopMakesARangeFromTheSelectionOrTheBarsAtThePlayhead) {
    makeScripted();
    session->transport().seek(2 * bar + 100); // in bar 3
    session->transport().toggleLoop();
    // The playhead is 100 frames into its bar, so the range starts at that bar's first frame and
    // covers four bars.
    EXPECT_EQ(session->transport().loopRange(), (FrameRange{2 * bar, 6 * bar}));
    EXPECT_TRUE(session->transport().loopEnabled());
    session->transport().toggleLoop();
    EXPECT_FALSE(session->transport().loopEnabled());
    EXPECT_EQ(session->transport().loopRange(), (FrameRange{2 * bar, 6 * bar}));

    // The range left by the first toggles is cleared, so the next toggle has to make a new one.
    session->transport().setLoop(std::nullopt, false);
    ASSERT_TRUE(addTrackOfKind("keys", 2, "Keys"));
    ASSERT_TRUE(addMidiClip("keys", "early", 3840, 1920));
    ASSERT_TRUE(addMidiClip("keys", "late", 4 * 3840, 3840));
    ASSERT_TRUE(addMidiClip("keys", "tiny", 8 * 3840, 60)); // 3000 frames
    Selection selected;
    selected.clipIDs = {"early", "late"};
    session->setSelection(selected);
    session->transport().toggleLoop();
    // The range spans from the earliest start to the latest end of the selected clips, gap
    // included: 3840 ticks make a bar, so it runs from 3840 to 15360 + 3840 = 19200 ticks, bars 1
    // to 5.
    EXPECT_EQ(session->transport().loopRange(), (FrameRange{bar, 5 * bar}));
    EXPECT_TRUE(session->transport().loopEnabled());

    // A selection shorter than the engine loops leaves the loop as it was: off and unset.
    session->transport().setLoop(std::nullopt, false);
    selected.clipIDs = {"tiny"};
    session->setSelection(selected);
    // The spy is made after setLoop, so it counts the toggle alone. A count of zero shows that the
    // switch did not flick on and off again. The short selection does not fall back to the bars at
    // the playhead either.
    QSignalSpy enabled(&session->transport(), &Transport::loopEnabledChanged);
    session->transport().toggleLoop();
    EXPECT_FALSE(session->transport().loopRange());
    EXPECT_FALSE(session->transport().loopEnabled());
    EXPECT_EQ(enabled.count(), 0);

    session->transport().loopBar(3 * bar + 5);
    EXPECT_EQ(session->transport().loopRange(), (FrameRange{3 * bar, 4 * bar}));
    EXPECT_TRUE(session->transport().loopEnabled());
}

TEST_F(ScriptedSession, MetronomeSendsTheSwitchWithThePreferredLevel) {
    makeScripted();
    preferences->set("pref.metronomeLevel", 0.7);
    QSignalSpy spy(&session->transport(), &Transport::metronomeEnabledChanged);
    session->transport().toggleMetronome();
    EXPECT_TRUE(session->transport().metronomeEnabled());
    EXPECT_FLOAT_EQ(session->transport().appliedMetronomeLevel, 0.7f);
    session->transport().toggleMetronome();
    EXPECT_FALSE(session->transport().metronomeEnabled());
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(ScriptedSession, LoopAndPlayheadKeepTheirBarsWhenTheTempoChanges) {
    makeScripted();
    session->transport().setLoop(FrameRange{bar, 3 * bar}, true);
    session->transport().seek(2 * bar);
    ASSERT_TRUE(setTempo(60));
    // Halving the tempo doubles the frames in a bar, while the constant bar keeps its old length.
    // The loop from bar to 3 * bar therefore becomes 2 * bar to 6 * bar, and the playhead moves
    // from 2 * bar to 4 * bar.
    EXPECT_EQ(session->transport().loopRange(), (FrameRange{2 * bar, 6 * bar}));
    EXPECT_TRUE(session->transport().loopEnabled());
    EXPECT_EQ(session->transportClock().position(), 4 * bar);
    play();
    EXPECT_EQ(lastReading->loop, (FrameRange{2 * bar, 6 * bar}));

    session->undo();
    EXPECT_EQ(session->transport().loopRange(), (FrameRange{bar, 3 * bar}));
    EXPECT_EQ(session->transportClock().position(), 2 * bar);

    // While playing the clock is re-timed rather than sent a seek.
    session->transport().setLoop(std::nullopt, false);
    session->transport().startPlayback();
    play(4);
    // The live position is taken because the published one may lag behind it during playback.
    const auto before = session->transportClock().livePosition;
    ASSERT_TRUE(setTempo(240));
    // Going from 120 to 240 halves the frames to the same musical place. The tolerance of one
    // frame covers the rounding of an odd position.
    EXPECT_NEAR(double(session->transportClock().position()), before / 2.0, 1.0);
    session->transport().stopPlayback();
}

// The shared player on the session's own engine, fed by hand, for the scope of a test.
class SessionAuditions {
public:
    // The engine is looked up through a reference to the session, so the session must outlive this
    // object. Feeding by hand means that sound moves on only when a test calls feed().
    explicit SessionAuditions(const Session& session, Preferences& preferences, TimerService& timers,
                              BackgroundExecutor& background)
        : output([&session] { return session.sharedEngine(); }, AuditionOutput::Feeding::byHand) {
        LibraryPreview::useServices({&preferences, &timers, &background, &output});
    }
    // The shared player holds a pointer to output. This body runs before the members are
    // destroyed, so the pointer is withdrawn while output still exists.
    ~SessionAuditions() { LibraryPreview::useServices({}); }
    // A copy would own a different output from the registered one, and its destructor would
    // withdraw the services while the first object is still in use.
    SessionAuditions(const SessionAuditions&) = delete;
    SessionAuditions& operator=(const SessionAuditions&) = delete;

    AuditionOutput output;
};

TEST_F(ScriptedSession, TheSpaceBarEndsAnAuditionInsteadOfStartingPlayback) {
    makeScripted();
    SessionAuditions auditions(*session, *preferences, timers, background);
    LibraryItem sound;
    sound.path = folder.filePath("hit.wav").toStdString();
    writePreviewWav(sound.path, 48000, 1, 48000, previewSine(440, 48000));
    auto& preview = LibraryPreview::shared();

    preview.play(sound);
    ASSERT_TRUE(preview.playingPath());
    // The test pumps no blocks, so the one-second sound cannot run out by itself and the toggle is
    // what ends it.
    session->transport().togglePlayback();
    EXPECT_FALSE(preview.playingPath());
    EXPECT_FALSE(session->transportClock().isPlaying());

    session->transport().togglePlayback(); // nothing auditioned: the transport plays
    EXPECT_TRUE(session->transportClock().isPlaying());
    preview.play(sound); // both sound at once; the space bar ends both
    session->transport().togglePlayback();
    EXPECT_FALSE(preview.playingPath());
    EXPECT_FALSE(session->transportClock().isPlaying());
}

// The library's audition is heard through the session's own output, beside the song: the
// process opens one output device, and an audition that ends by itself leaves the player idle.
TEST_F(ScriptedSession, AnAuditionSoundsThroughTheSessionsOneOutputDevice) {
    makeScripted();
    SessionAuditions auditions(*session, *preferences, timers, background);
    AuditionOutput& output = auditions.output;
    LibraryItem sound;
    sound.path = folder.filePath("tone.wav").toStdString();
    writePreviewWav(sound.path, 48000, 1, 12000, [](std::int64_t, int) { return 0.5; });
    auto& preview = LibraryPreview::shared();
    preview.setVolume(0.5f);
    session->transport().startPlayback(); // an empty song plays on beside it

    preview.play(sound);
    ASSERT_TRUE(preview.playingPath());
    // Dropping what was recorded so far puts the start of the sound near index 0, which the sample
    // positions checked below rely on.
    device->clearRecording();
    // 12000 frames fill 24 blocks of 512, the last one partly. The limit of 40 leaves room for the
    // end to be noticed, and turns an audition that never ends into a failed check instead of an
    // endless loop.
    for (int block = 0; block < 40 && preview.playingPath(); ++block) {
        output.feed();
        EXPECT_TRUE(device->pump(512));
        output.feed();
        timers.runPending();
    }
    EXPECT_FALSE(preview.playingPath());
    const std::vector<float> heard = device->recordedLeft();
    // The size is asserted first because the checks below index up to frame 11000.
    ASSERT_GE(heard.size(), 12000u);
    // From a frame past the engine's fade-in to the sound's end: the half-scale mono sound on
    // each side at -3 dB (the decoder's spread to stereo), at the level of half.
    const float expected = float(0.5 * std::sqrt(0.5) * 0.5);
    EXPECT_NEAR(heard[1000], expected, 0.001f);
    EXPECT_NEAR(heard[11000], expected, 0.001f);
    // The song is empty, so once the sound has ended the last recorded frame is exact silence.
    EXPECT_EQ(heard.back(), 0.0f);
    EXPECT_TRUE(session->transportClock().isPlaying());
    EXPECT_EQ(device->openCount(), 1u);
    session->transport().stopPlayback();
}
