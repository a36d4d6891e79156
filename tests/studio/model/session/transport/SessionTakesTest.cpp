#include "tests/studio/model/session/ScriptedSession.h"

#include "core/interface/CommitPath.h"

#include <QDateTime>
#include <QProcess>
#include <QSignalSpy>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace quorl::studio;

namespace {

// What ffprobe reads from an audio file: "codec,channels,rate,frames", or the empty text.
std::string probe(const std::filesystem::path& file) {
    QProcess process;
    process.start("ffprobe", {"-v", "error", "-select_streams", "a:0", "-count_packets", "-show_entries",
                              "stream=codec_name,channels,sample_rate,duration_ts", "-of", "csv=p=0",
                              QString::fromStdString(file.string())});
    if (!process.waitForFinished(30000)) return {};
    return process.readAllStandardOutput().trimmed().toStdString();
}

} // namespace

class Takes : public ScriptedSession {
protected:
    void SetUp() override {
        // Take files of a document without a package go to the data folder: a temporary one.
        ::setenv("XDG_DATA_HOME", folder.filePath("data").toUtf8().constData(), 1);
    }
    bool setInput(const std::string& id, std::uint32_t audio, bool notes) {
        return session->commit("Track Input", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_set_track_input(handle(), revision, id.c_str(), audio, notes ? 1 : 0, key, result);
            });
        });
    }
    std::filesystem::path recordings() const { return folder.filePath("data/Quorl/Recordings").toStdString(); }
    // A session with a track recording the input, "mic", and one recording notes, "keys".
    void micAndKeys() {
        makeScripted(true);
        ASSERT_TRUE(addTrackOfKind("mic", 1, "Mic"));
        ASSERT_TRUE(addTrackOfKind("keys", 2, "Keys"));
        ASSERT_TRUE(setInput("mic", 1, false));
        ASSERT_TRUE(setInput("keys", 0, true));
    }
    // Both armed, a take of 100 blocks of input, and a note played on the keys meanwhile.
    void recordBoth() {
        session->transport().toggleArm("mic");
        session->transport().toggleArm("keys");
        session->transport().startRecording();
        ASSERT_TRUE(session->transport().isRecording());
        playWithInput(100);
        session->transport().setMidiTake({{"keys", {RecordedNote{60, 100, 0, 20000}}}});
    }
};

TEST_F(Takes, ArmingFollowsWhatTheTrackRecords) {
    makeScripted(true);
    ASSERT_TRUE(addTrackOfKind("bus", 3, "Bus"));
    ASSERT_TRUE(addTrackOfKind("keys", 2, "Keys"));
    ASSERT_TRUE(addTrackOfKind("mic", 1, "Mic"));
    ASSERT_TRUE(addTrackOfKind("silent", 1, "Silent"));
    ASSERT_TRUE(setInput("keys", 0, true));
    ASSERT_TRUE(setInput("mic", 1, false));
    ASSERT_TRUE(setInput("silent", 0, false));

    session->transport().toggleArm("bus");
    session->transport().toggleArm("missing");
    EXPECT_TRUE(session->armedTrackIDs().empty());
    EXPECT_FALSE(session->notice());

    session->transport().toggleArm("keys"); // notes only: no input needed
    EXPECT_EQ(session->armedTrackIDs(), (std::set<std::string>{"keys"}));
    EXPECT_FALSE(session->inputName());
    EXPECT_FALSE(session->transport().hasArmedInterface());

    session->transport().toggleArm("silent");
    EXPECT_EQ(noticeText(), "Silent records nothing: choose its input in the inspector.");

    // The device refuses: its own message stays, and the track is not armed.
    device->failNextInputOpen(quorl::platform::device_status::kDriverError);
    session->transport().toggleArm("mic");
    EXPECT_FALSE(session->armedTrackIDs().contains("mic"));
    EXPECT_NE(noticeText().find("The input device could not open"), std::string::npos) << noticeText();
    EXPECT_FALSE(session->inputName());

    session->transport().toggleArm("mic");
    EXPECT_TRUE(session->armedTrackIDs().contains("mic"));
    EXPECT_EQ(session->inputName(), "Scripted input");
    EXPECT_TRUE(session->transportClock().monitorsInput);
    EXPECT_TRUE(session->transport().hasArmedInterface());

    session->transport().toggleArm("mic"); // the last interface track, stopped: the input closes
    EXPECT_FALSE(session->inputName());
    EXPECT_FALSE(session->transportClock().monitorsInput);
}

TEST_F(Takes, CapturedNotesBecomeWholeBarClips) {
    makeScripted();
    ASSERT_TRUE(addTrackOfKind("keys", 2, "Keys"));
    ASSERT_TRUE(addTrackOfKind("pads", 2, "Pads"));
    session->transport().setRecordStart(5000 * perTick);

    struct Case {
        const char* name;
        std::int64_t quantize;
        RecordedNote note;
        std::int64_t end;
        std::int64_t clipLength, start, length, velocity;
    };
    const std::vector<Case> cases{
        {"as played", 0, {60, 90, 5000 * perTick, 5500 * perTick}, 9000 * perTick, 7680, 5000 - 3840, 500, 90},
        {"snapped to sixteenths, length from the played start", 16, {60, 90, 4000 * perTick, 4500 * perTick},
         9000 * perTick, 7680, 4080 - 3840, 500, 90},
        // The step is 3840 ÷ n whole ticks: triplets step 320 and 160; below 1, or a step of
        // 0 ticks, plays as recorded.
        {"eighth-note triplets", 12, {60, 90, 4010 * perTick, 4510 * perTick}, 9000 * perTick, 7680, 4160 - 3840, 500, 90},
        {"sixteenth-note triplets", 24, {60, 90, 4010 * perTick, 4510 * perTick}, 9000 * perTick, 7680, 4000 - 3840, 500,
         90},
        {"negative: off", -4, {60, 90, 4010 * perTick, 4510 * perTick}, 9000 * perTick, 7680, 4010 - 3840, 500, 90},
        {"finer than a tick: off", 5000, {60, 90, 4010 * perTick, 4510 * perTick}, 9000 * perTick, 7680, 4010 - 3840,
         500, 90},
        {"held at the stop", 0, {61, 90, 6000 * perTick, std::nullopt}, 9000 * perTick, 7680, 6000 - 3840, 3000, 90},
        {"silent velocity, too short", 0, {62, 0, 5000 * perTick, 5001 * perTick}, 5100 * perTick, 3840, 5000 - 3840,
         30, 1},
        {"ending past the stop", 0, {63, 90, 5000 * perTick, 12000 * perTick}, 6000 * perTick, 11520, 5000 - 3840,
         7000, 90},
    };
    for (const Case& c : cases) {
        preferences->set("pref.recordQuantize", c.quantize);
        session->transport().setMidiTake({{"keys", {c.note}}});
        session->transport().midiTakeControllers.clear();
        const auto clips = session->transport().recordedNotes(c.end);
        ASSERT_EQ(clips.size(), 1u) << c.name;
        EXPECT_EQ(clips[0].trackID, "keys");
        EXPECT_EQ(clips[0].startTicks, 3840) << c.name;
        EXPECT_EQ(clips[0].lengthTicks, c.clipLength) << c.name;
        ASSERT_EQ(clips[0].notes.size(), 1u);
        EXPECT_EQ(clips[0].notes[0].start, c.start) << c.name;
        EXPECT_EQ(clips[0].notes[0].length, c.length) << c.name;
        EXPECT_EQ(clips[0].notes[0].velocity, c.velocity) << c.name;
        EXPECT_EQ(clips[0].notes[0].id.rfind("note-", 0), 0u);
    }

    // Controller moves alone still make a clip; tracks with nothing make none.
    session->transport().setMidiTake({});
    session->transport().midiTakeControllers = {{"pads", {{128, {{5000 * perTick, 8192}, {3000 * perTick, 9000}}}}}};
    const auto clips = session->transport().recordedNotes(9000 * perTick);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].trackID, "pads");
    EXPECT_TRUE(clips[0].notes.empty());
    EXPECT_EQ(clips[0].controllers.at(128),
              (std::vector<ControllerPoint>{{5000 - 3840, 8192, 0.0}, {0, 9000, 0.0}}));
}

TEST_F(Takes, ANotesOnlyTakeCountsInAndCommitsOneStepPerTrack) {
    makeScripted();
    ASSERT_TRUE(addTrackOfKind("keys", 2, "Keys"));
    ASSERT_TRUE(addTrackOfKind("pads", 2, "Pads"));
    ASSERT_TRUE(setInput("keys", 0, true));
    ASSERT_TRUE(setInput("pads", 0, true));
    session->setArmedTrackIDs({"keys", "pads"});
    session->transport().setLoop(FrameRange{0, 4 * bar}, true);
    preferences->set("pref.countInBars", std::int64_t{1});
    preferences->set("pref.countInOnPlay", false); // a take counts in whatever Play does
    session->transport().seek(bar);
    session->transport().setRecordStandby(true);
    session->transport().startPlayback(); // standby: a take instead
    EXPECT_FALSE(session->transport().recordStandby());
    ASSERT_TRUE(session->transport().isRecording());
    EXPECT_FALSE(session->transport().loopEnabled()); // takes never loop
    EXPECT_EQ(session->transport().recordStart(), bar);
    auto reading = play();
    ASSERT_TRUE(reading);
    EXPECT_GT(reading->countIn, bar - 1024);
    EXPECT_EQ(session->transport().takePosition(), bar); // still counting in (no new block: the shown playhead)

    play(400); // past the count-in, 1.1 bars into the take
    const std::int64_t now = session->transport().takePosition();
    EXPECT_GT(now, bar);
    session->transport().setMidiTake({{"keys", {RecordedNote{60, 100, bar, now}}}, {"pads", {RecordedNote{64, 100, bar, now}}}});
    EXPECT_TRUE(session->transport().stopRecording());
    EXPECT_FALSE(session->transport().isRecording());
    EXPECT_FALSE(session->transportClock().isPlaying());
    EXPECT_TRUE(session->transport().loopEnabled());
    EXPECT_EQ(session->transportClock().position(), bar);
    EXPECT_TRUE(session->transport().midiTake().empty());
    const auto steps = labels(*session);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(steps.end() - 2, steps.end()),
              (std::vector<std::string>{"Record MIDI", "Record MIDI"}));
    ASSERT_EQ(session->state().midiClips.notes().size() + session->state().midiTakes.notes().size(), 2u);
    EXPECT_TRUE(session->transport().stopRecording()); // nothing running
}

TEST_F(Takes, AnAudioTakeIsOneStepWithItsFileInTheRecordingsFolder) {
    ASSERT_NO_FATAL_FAILURE(micAndKeys());
    session->transport().toggleArm("mic");
    session->transport().toggleArm("keys");
    ASSERT_EQ(session->armedTrackIDs().size(), 2u);
    session->transport().startRecording();
    ASSERT_TRUE(session->transport().isRecording());
    EXPECT_TRUE(session->transport().takeHasAudio);
    playWithInput(200);
    session->transport().setMidiTake({{"keys", {RecordedNote{60, 100, 0, 20000}}}});
    EXPECT_TRUE(session->transport().stopRecording()) << noticeText();
    EXPECT_EQ(labels(*session).back(), "Record");
    EXPECT_EQ(session->state().midiClips.notes().size(), 1u);
    ASSERT_EQ(session->state().audioClips.notes().size(), 1u);
    const auto& clip = session->state().audioClips.notes().front();
    EXPECT_EQ(clip.trackID, "mic");

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(recordings())) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("Take ", 0), 0u);
    const std::string probed = probe(files[0]);
    ASSERT_FALSE(probed.empty()) << "ffprobe could not read " << files[0];
    EXPECT_EQ(probed, "pcm_s24le,48000,1,102400");

    // A second take on the track becomes a take lane, which is then shown; its file never
    // takes the first one's name, even within the same second.
    session->transport().seek(0);
    session->transport().startRecording();
    playWithInput(100);
    EXPECT_TRUE(session->transport().stopRecording()) << noticeText();
    EXPECT_TRUE(session->visibleTakes().contains("mic"));
    files.clear();
    for (const auto& entry : std::filesystem::directory_iterator(recordings())) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 2u);
    for (const auto& file : files) EXPECT_FALSE(probe(file).empty()) << file;
}

TEST_F(Takes, NotesSurviveARefusedTakeStep) {
    ASSERT_NO_FATAL_FAILURE(micAndKeys());
    ASSERT_NO_FATAL_FAILURE(recordBoth());
    // Someone else edits the project meanwhile: the take's step is built on a stale revision.
    quorl_result result{};
    ASSERT_EQ(quorl_project_rename_track(handle(), session->state().revision, "keys", "Keys 2", "elsewhere", &result),
              QUORL_STATUS_OK);
    session->transport().stopRecording();
    EXPECT_FALSE(session->transport().isRecording());
    EXPECT_FALSE(session->transportClock().isPlaying());
    EXPECT_EQ(session->state().midiClips.notes().size() + session->state().midiTakes.notes().size(), 1u)
        << noticeText();
    const auto steps = labels(*session);
    EXPECT_NE(std::find(steps.begin(), steps.end(), "Record MIDI"), steps.end());
    EXPECT_TRUE(session->transport().midiTake().empty());
    play();
    EXPECT_FALSE(lastReading->playing);
}

// The track is full of take lanes, which only the stop finds: the refused audio stays among
// the project's sources and the notice says so; the notes still become a clip of their own.
TEST_F(Takes, AnAudioTakeThatFindsItsTrackFullStaysAmongTheSources) {
    ASSERT_NO_FATAL_FAILURE(micAndKeys());
    // A clip under the whole pass, of audio on no take lane yet, and one on the 63rd lane: the
    // clip would go to the 64th and the pass to a 65th.
    using quorl::domain::EntityId;
    const auto source = [&](const char* id) {
        const std::string file = folder.filePath(QString(id) + ".wav").toStdString();
        return quorl::domain::Command{quorl::domain::ImportAudioAsset{{EntityId(id), file, 48000, 1, 10'000'000}}};
    };
    const auto lane = [&](const char* id, const char* asset, std::uint32_t takeLane) {
        quorl::domain::AudioRegion region;
        region.id = EntityId(id);
        region.trackId = EntityId("mic");
        region.assetId = EntityId(asset);
        region.length = 10'000'000;
        region.takeLane = takeLane;
        return quorl::domain::Command{quorl::domain::AddAudioRegion{region}};
    };
    for (const quorl::domain::Command& command :
         {source("old"), source("older"), lane("under", "old", 0), lane("last", "older", 63)})
        ASSERT_TRUE(session->commit("Fixture", "ui", [&](std::uint64_t base) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl::interface::commit(*handle(), quorl::interface::transaction(*handle(), base, key, command),
                                                result);
            });
        })) << noticeText();
    const std::size_t clips = session->state().audioClips.notes().size();

    ASSERT_NO_FATAL_FAILURE(recordBoth());
    EXPECT_FALSE(session->transport().stopRecording());

    EXPECT_EQ(session->state().audioClips.notes().size(), clips);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(recordings())) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const auto& sources = session->state().sources.notes();
    EXPECT_TRUE(std::any_of(sources.begin(), sources.end(),
                            [&](const AudioSource& source) { return source.path == files[0].string(); }));
    EXPECT_EQ(noticeText(), "This take couldn't be placed on its track, so it's kept among the project's sources as “" +
                                files[0].filename().string() + "”.");
    EXPECT_EQ(session->state().midiClips.notes().size(), 1u);
    const auto steps = labels(*session);
    EXPECT_NE(std::find(steps.begin(), steps.end(), "Record"), steps.end());
    EXPECT_EQ(steps.back(), "Record MIDI");
}

TEST_F(Takes, TakeNamesAreCleanedNumberedAndShortened) {
    makeScripted();
    const std::string stamp = "Take " + QDateTime::currentDateTime().toString("yyyy-MM-dd HH.mm.ss").toStdString();
    struct Case {
        std::optional<std::string> name;
        std::string ending;
    };
    for (const Case& c : {Case{"Vox/Lead", " Vox-Lead.wav"}, Case{"A:B", " A-B.wav"}, Case{std::nullopt, ".wav"}}) {
        const auto url = session->transport().takeURL(c.name);
        EXPECT_EQ(url.parent_path(), recordings());
        const std::string name = url.filename().string();
        EXPECT_EQ(name.substr(name.size() - c.ending.size()), c.ending) << name;
        EXPECT_EQ(name.rfind("Take 20", 0), 0u) << name;
    }

    // Within one take a name is handed out once, and a file on disk is never reused.
    const auto first = session->transport().reserveTakeFile(std::string("Vox"));
    const auto second = session->transport().reserveTakeFile(std::string("Vox"));
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(second));
    if (first.filename().string().starts_with(stamp)) { // the clock did not tick between them
        EXPECT_EQ(second.filename().string(), stamp + " Vox 2.wav");
    }

    // A long name is shortened on a character boundary so the file name keeps to 255 bytes.
    std::string longName;
    for (int i = 0; i < 200; ++i) longName += "\u00e9";
    const std::string name = session->transport().takeURL(longName).filename().string();
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 4), ".wav");
    EXPECT_TRUE(QString::fromStdString(name).toStdString() == name); // still valid UTF-8

    // A package with a media folder keeps its takes there.
    const std::filesystem::path package = folder.filePath("Song.quorl").toStdString();
    std::filesystem::create_directories(package / "media");
    session->setDocumentURL(package.string());
    EXPECT_EQ(session->transport().takeURL(std::nullopt).parent_path(), package / "media");
}
