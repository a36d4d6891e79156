/*
 * Builds the demo through the real session and checks it down to single notes, then how it
 * replaces an open document and how its drum loop reaches the disk. Audio clips and the loop range
 * count frames at 48000 a second, while MIDI and automation count ticks, 960 to a beat. At 96
 * beats a minute a beat is 30000 frames, so eight bars of four beats are 960000 frames or 30720
 * ticks. The last device's preset arrives through a timer, so a test that needs it runs the
 * pending timers after loadDemo(). The WAV encoder is tested on its own at the end.
 */
#include "tests/studio/model/session/documents/RecoveryFixture.h"

#include "studio/model/session/documents/DemoSession.h"
#include "studio/model/session/Session.h"

#include <algorithm>
#include <cstring>

namespace {

namespace fs = std::filesystem;
using namespace quorl::studio;

class Demo : public RecoveryFixture {
protected:
    void SetUp() override {
        make();
        // The closing notice replaces earlier ones in noticeText(), so a warning from the middle
        // of the build can only be found in this recorded list.
        recordNotices();
    }
    // The tests plant files at this path, or block it, to steer writeDrumLoop, so it has to match
    // the path that function returns.
    fs::path drums() const { return dataFolder() / "Demo" / "v1" / "Demo Drums.wav"; }
    // Both the source and the note must exist, since each lookup is dereferenced directly.
    const MidiNote& note(const std::string& source, const std::string& id) const {
        const auto& notes = session->state().midiSource(source)->notes.notes();
        return *std::find_if(notes.begin(), notes.end(), [&](const MidiNote& n) { return n.id == id; });
    }
    std::vector<std::string> trackIDs() const {
        std::vector<std::string> ids;
        for (const auto& t : session->state().tracks.notes()) ids.push_back(t.id);
        return ids;
    }
};

TEST_F(Demo, TheBuildMakesTheEightBarLoopAsOneCleanDocument) {
    session->loadDemo();
    const ProjectState& state = session->state();
    // The ids are compared in track order, so a build that adds the same tracks in another order
    // fails.
    EXPECT_EQ(trackIDs(), (std::vector<std::string>{"track-demo-drums", "track-demo-keys", "track-demo-bass",
                                                   "track-demo-harmel"}));
    EXPECT_EQ(state.clock.tempo(), 96.0);
    EXPECT_EQ(state.track("track-demo-drums")->name, "Drums");
    EXPECT_EQ(state.track("track-demo-harmel")->name, "Harmel Arp");

    std::vector<std::pair<std::int64_t, std::int64_t>> drumClips;
    for (const auto& clip : state.audioClips.notes())
        if (clip.trackID == "track-demo-drums") drumClips.emplace_back(clip.start, clip.length);
    // The pairs are start and length in frames: one four-bar loop, 16 beats × 30000 = 480000,
    // placed twice so that the second clip begins exactly where the first ends.
    EXPECT_EQ(drumClips, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 480000}, {480000, 480000}}));
    ASSERT_NE(state.audioClip("clip-demo-drums-2"), nullptr);
    for (const char* id : {"clip-demo-keys", "clip-demo-bass"}) {
        ASSERT_NE(state.midiClip(id), nullptr) << id;
        EXPECT_EQ(state.midiClip(id)->startTicks, 0);
        EXPECT_EQ(state.midiClip(id)->lengthTicks, 30720);
    }
    EXPECT_EQ(state.midiSource("midi-source-demo-keys")->notes.notes().size(), 80u);
    EXPECT_EQ(state.midiSource("midi-source-demo-bass")->notes.notes().size(), 24u);
    const MidiNote& last = note("midi-source-demo-keys", "demo-keys-7-b-4");
    // The note starts inside the last bar, which begins at tick 26880, and rings to 29352 + 1440 =
    // 30792, past the clip's end at 30720. The clip keeps its eight bars all the same.
    EXPECT_EQ(std::tuple(last.pitch, last.velocity, last.start, last.length), std::tuple(69, 62, 29352, 1440));
    const MidiNote& octave = note("midi-source-demo-bass", "demo-bass-3-1");
    EXPECT_EQ(std::tuple(octave.pitch, octave.velocity, octave.start, octave.length), std::tuple(55, 88, 13920, 480));

    const AutomationLane* lane = state.automationLane("track-demo-keys", AutomationParameter::gain());
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->id, "lane-demo-keys-gain");
    // The times are ticks on bar lines, 3840 to a bar: the fade in takes bars one and two (7680),
    // the level holds until bar six ends (23040), dips by the end of bar seven and is back at -3
    // dB at tick 30720.
    const std::vector<AutomationPoint> points = {
        {0, -24.0, 0.0}, {7680, -3.0, 0.0}, {23040, -3.0, 0.0}, {26880, -9.0, 0.0}, {30720, -3.0, 0.0}};
    EXPECT_EQ(lane->points, points);
    EXPECT_DOUBLE_EQ(state.track("track-demo-keys")->gainDB, -3.0);
    EXPECT_DOUBLE_EQ(state.track("track-demo-keys")->pan, -0.18);
    EXPECT_DOUBLE_EQ(state.track("track-demo-bass")->gainDB, -1.5);
    EXPECT_DOUBLE_EQ(state.track("track-demo-drums")->gainDB, -2.0);
    EXPECT_DOUBLE_EQ(state.track("track-demo-harmel")->gainDB, -10.0);
    EXPECT_DOUBLE_EQ(state.track("track-demo-harmel")->pan, 0.25);
    std::vector<std::string> devices;
    for (const auto& p : state.processors.notes())
        if (p.trackID == "track-demo-harmel") devices.push_back(p.plugin.value_or(""));
    // The order counts here too: the instrument is stored before the note effect.
    EXPECT_EQ(devices, (std::vector<std::string>{"stock:instrument:fenra", "stock:note-effect:harmel"}));

    // 960000 frames cover both drum clips, so the loop wraps at the end of the eight bars.
    EXPECT_EQ(session->transport().loopRange(), (FrameRange{0, 960000}));
    EXPECT_TRUE(session->transport().loopEnabled());
    EXPECT_EQ(session->visibleAutomation().at("track-demo-keys"), AutomationParameter::gain());
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{"track-demo-keys"});
    EXPECT_EQ(session->selection().primaryTrackID, "track-demo-keys");
    EXPECT_FALSE(session->isDirty());
    EXPECT_EQ(noticeText(), "Demo loaded. Press Space to play.");
    // The build stays in the undo history although the document counts as saved, and its last step
    // is the Harmel device.
    EXPECT_EQ(session->undoTitle(), "Undo Add Harmel");
}

TEST_F(Demo, TheDrumLoopIsFourBarsOf16BitStereoPeakingAt89Percent) {
    const fs::path file = DemoSession::writeDrumLoop(MusicalClock(96.0, 4, 4, {}));
    EXPECT_EQ(file, drums());
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A 44-byte header, then 480000 frames of two channels at two bytes each.
    ASSERT_EQ(bytes.size(), 44u + 480000u * 4u);
    const auto u32 = [&](std::size_t at) {
        // Widening each byte before the shift keeps a high top byte out of the sign bit of an int.
        return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
               std::uint32_t(bytes[at + 3]) << 24;
    };
    const auto u16 = [&](std::size_t at) { return std::uint16_t(bytes[at] | bytes[at + 1] << 8); };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first eight bytes, hence 36 and not 44 on top of the data.
    EXPECT_EQ(u32(4), 36u + 1920000u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    // The last four follow from one another: 4 bytes a frame is 2 channels × 16 bits, and 48000 ×
    // 4 gives 192000 bytes a second.
    EXPECT_EQ(std::tuple(u32(16), u16(20), u16(22), u32(24), u32(28), u16(32), u16(34)),
              std::tuple(16u, 1, 2, 48000u, 192000u, 4, 16));
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(u32(40), 1920000u);
    int peak = 0;
    // Stepping two bytes at a time takes in both channels, so the peak is that of the whole file.
    for (std::size_t at = 44; at < bytes.size(); at += 2) peak = std::max(peak, std::abs(int(std::int16_t(u16(at)))));
    EXPECT_EQ(peak, 29163); // round(0.89 × 32767)
    // The loop starts with the kick's click and a hat, the hat softer on the left.
    EXPECT_GT(std::int16_t(u16(44)), 0);
    // Frames are interleaved, so bytes 44 and 46 are the left and right samples of the first
    // frame.
    EXPECT_LT(std::int16_t(u16(44)), std::int16_t(u16(46)));

    const std::string probed = probe(file.string(), "sample_rate,channels,duration_ts,bits_per_sample");
    EXPECT_NE(probed.find("sample_rate=48000"), std::string::npos) << probed;
    EXPECT_NE(probed.find("channels=2"), std::string::npos) << probed;
    EXPECT_NE(probed.find("duration_ts=480000"), std::string::npos) << probed;
    EXPECT_NE(probed.find("bits_per_sample=16"), std::string::npos) << probed;
}

TEST_F(Demo, AKeptDrumLoopIsReusedAndABareHeaderRenderedAnew) {
    fs::create_directories(drums().parent_path());
    // These 100 bytes are no WAV at all, yet the file is kept: its size decides, not its content.
    // The temporary stream closes at the end of the statement, so the size is on disk before the
    // next call.
    std::ofstream(drums()) << std::string(100, 'x');
    DemoSession::writeDrumLoop(MusicalClock(96.0, 4, 4, {}));
    EXPECT_EQ(fs::file_size(drums()), 100u);
    // 44 bytes are a header with no samples behind it, which would play as silence if it were
    // reused.
    std::ofstream(drums(), std::ios::trunc) << std::string(44, 'x');
    DemoSession::writeDrumLoop(MusicalClock(96.0, 4, 4, {}));
    EXPECT_EQ(fs::file_size(drums()), 44u + 480000u * 4u);
}

TEST_F(Demo, WithoutDrumsTheRestIsBuiltAndTheWarningSaysWhy) {
    fs::create_directories(dataFolder());
    // A plain file named "Demo" stands where the folder is needed, so creating the drum folder
    // fails on any platform and without changing permissions.
    std::ofstream(dataFolder() / "Demo") << "in the way";
    session->loadDemo();
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(std::find_if(notices.begin(), notices.end(),
                           [](const std::string& n) { return n.rfind("Couldn't create the demo drums: ", 0) == 0; }),
              notices.end());
    EXPECT_EQ(trackIDs(), (std::vector<std::string>{"track-demo-keys", "track-demo-bass", "track-demo-harmel"}));
    EXPECT_EQ(noticeText(), "Demo loaded. Press Space to play.");
}

TEST_F(Demo, ASnapshotLaunchBuildsWithoutTheClosingNotice) {
    Session::snapshotLaunch = true;
    session->loadDemo();
    // The flag is static and would reach later tests, so it is cleared before the checks.
    Session::snapshotLaunch = false;
    EXPECT_EQ(trackIDs().size(), 4u);
    EXPECT_NE(noticeText(), "Demo loaded. Press Space to play.");
}

TEST_F(Demo, AnEditedDocumentIsReplacedAfterTheQuestion) {
    ASSERT_TRUE(addTrack("mine"));
    prompter.choices = {2}; // Don't Save
    session->loadDemo();
    EXPECT_EQ(prompter.asked.back(), "Save changes to “Untitled” before you load the demo?");
    EXPECT_EQ(trackIDs().size(), 4u);
    // The demo takes the place of the edited document; it isn't added to it.
    EXPECT_EQ(session->state().track("mine"), nullptr);
    EXPECT_FALSE(session->isDirty());
}

// The preset loads once the device has loaded, which can be after the build returned.
TEST_F(Demo, ThePresetLoadedLaterMarksSavedOnlyADocumentNobodyTouched) {
    session->loadDemo();
    const auto harmel = [&] {
        for (const auto& p : session->state().processors.notes())
            if (p.plugin == "stock:note-effect:harmel") return p.id;
        return std::string();
    }();
    // Read afresh on each call, because the value changes when the preset loads. A missing
    // parameter gives -1.0, which can't pass for the expected 1.0.
    const auto mode = [&] {
        for (const auto& parameter : session->engine().stockParameters(harmel))
            if (parameter.key == "mode") return parameter.value;
        return -1.0;
    };
    ASSERT_TRUE(addTrack("meanwhile")); // the user's edit before the device loaded
    ASSERT_TRUE(session->isDirty());
    // The delayed preset load runs here, after the edit, and must not mark the document saved.
    timers.runPending();
    EXPECT_EQ(mode(), 1.0) << "the Live Arpeggio preset loaded";
    EXPECT_TRUE(session->isDirty()) << "the user's edit would be lost on quit";

    // Untouched, the same late load leaves the demo clean.
    prompter.choices = {2};
    // The document is still dirty from the track above, so this load asks first and needs the
    // answer set just before.
    session->loadDemo();
    timers.runPending();
    EXPECT_FALSE(session->isDirty());
}

TEST(WaveWriter, RefusesWhatAHeaderCannotHoldAndNeverRaisesQuietMaterial) {
    const std::vector<float> two = {0.5f, -0.25f}, one = {0.5f};
    // Gives the error code of a refused call. A call that throws nothing returns the empty code,
    // which equals none of the expected errors.
    const auto code = [](auto call) {
        try {
            call();
        } catch (const std::system_error& error) {
            return error.code();
        }
        return std::error_code();
    };
    // The left channel sets the number of frames, so a shorter right channel is refused while a
    // longer one is cut.
    EXPECT_EQ(code([&] { WaveWriter::encode(two, one, 48000); }), std::errc::invalid_argument);
    // The header holds bytes per second in 32 bits, and 2^30 × 4 is 2^32, one more than fits.
    EXPECT_EQ(code([&] { WaveWriter::encode(two, two, std::int64_t(1) << 30); }), std::errc::file_too_large);
    EXPECT_EQ(code([&] { WaveWriter::encode(two, two, 0); }), std::errc::file_too_large);

    // If the unused 9.0 counted towards the peak, the two real frames would be scaled down and the
    // values below would not hold.
    const auto bytes = WaveWriter::encode(two, {0.5f, -0.25f, 9.0f}, 44100); // the right is read for two frames
    ASSERT_EQ(bytes.size(), 52u);
    const auto sample = [&](std::size_t i) { return std::int16_t(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8); };
    EXPECT_EQ(sample(0), 16384); // 0.5 × 32767 = 16383.5, halves away from zero
    EXPECT_EQ(sample(1), 16384);
    EXPECT_EQ(sample(2), -8192);

    const auto loud = WaveWriter::encode({2.0f, -1.0f}, {0.0f, 0.0f}, 48000);
    // A peak of 2.0 is brought down to 0.89 of full scale: 0.89 × 32767 = 29162.6, rounded to
    // 29163.
    EXPECT_EQ(std::int16_t(loud[44] | loud[45] << 8), 29163);
    EXPECT_EQ(WaveWriter::encode({}, {}, 48000).size(), 44u);
}

} // namespace
