// audio.import, takes.comp/flatten and a clip's tempo, warp, quantise and sound, through the
// real method table over a session on the null device, with sound files the tests write.

#include "tests/studio/model/api/ClipMethodsFixture.h"

#include <sys/stat.h>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace apitest {

namespace fs = std::filesystem;
using namespace quorl::studio;

// ---------------------------------------------------------------- audio.import

class AudioImportMethod : public ClipMethodsFixture {
protected:
    // The base set-up has to run first because it leaves Tone.wav in socketFolder, and copy_file
    // throws when its source is missing. CHORUS.WAV carries its extension in capitals so that the
    // type check is tried with both cases, while notes.txt exists but is no audio file, which
    // keeps the "wrong type" refusal apart from "no file".
    void SetUp() override {
        ClipMethodsFixture::SetUp();
        tone = socketFolder / "Tone.wav";
        fs::copy_file(tone, socketFolder / "Verse.wav");
        fs::copy_file(tone, socketFolder / "CHORUS.WAV");
        std::ofstream(socketFolder / "notes.txt") << "not sound";
    }
    std::string at(const char* name) const { return socketFolder / name; }
    // Names come in project order. Tests read the new tracks from the end of this list, so a
    // change to where imports put their tracks shows up here.
    std::vector<std::string> trackNames() const {
        std::vector<std::string> names;
        for (const Track& track : session->state().tracks.notes()) names.push_back(track.name);
        return names;
    }
    fs::path tone;
};

// The checks run in two passes over the whole list, existence first and type second, and nothing
// is imported until both have passed. That is why notes.txt followed by a missing path answers
// notFound for the second path and not invalidParams for the first.
TEST_F(AudioImportMethod, EveryPathIsCheckedForAFileThenForItsTypeBeforeAnyImport) {
    // Asserted because a pipe that failed to appear would be refused with the very same "No file
    // at" text, and the case would then pass without ever meeting a pipe.
    ASSERT_EQ(::mkfifo(at("pipe.wav").c_str(), 0600), 0);
    fs::create_directory(socketFolder / "folder.wav");
    const std::string missing = at("missing.wav");
    const struct {
        json paths;
        std::string refusal;
    } cases[]{
        {json::array(), "invalidParams: paths is empty"},
        {{at("Verse.wav"), missing}, "notFound: No file at " + missing},
        {{at("notes.txt")}, "invalidParams: notes.txt isn't an audio file"},
        // Existence is checked for every path before any type.
        {{at("notes.txt"), missing}, "notFound: No file at " + missing},
        // A pipe named like a sound file would block the decoder's read: answered at once.
        {{at("Verse.wav"), at("pipe.wav")}, "notFound: No file at " + at("pipe.wav")},
        {{at("folder.wav")}, "notFound: No file at " + at("folder.wav")},
    };
    // Steps and clips are both counted, since two of the cases put the good file Verse.wav before
    // a bad path. An import that began before the list was fully checked would leave a clip or a
    // history step behind.
    const std::size_t before = steps();
    const std::size_t clips = session->state().audioClips.notes().size();
    for (const auto& c : cases) {
        EXPECT_EQ(refusal("audio.import", {{"paths", c.paths}}), c.refusal) << c.paths.dump();
        EXPECT_EQ(steps(), before) << c.paths.dump();
        EXPECT_EQ(session->state().audioClips.notes().size(), clips) << c.paths.dump();
    }
}

// One call with two files makes two undo steps, one for each file and labelled with the file's
// name without its extension. Anyone undoing the call therefore has to step back twice.
TEST_F(AudioImportMethod, FilesWithoutATrackBecomeNewTracksNamedAfterThemAtThePosition) {
    const std::size_t before = steps();
    const json reply = ok("audio.import", {{"paths", {at("Verse.wav"), at("CHORUS.WAV")}}, {"at", 96000}});
    ASSERT_TRUE(reply.is_object());
    expectPositioned(reply);
    EXPECT_EQ(steps(), before + 2);
    // With `before` steps already in the history, index `before` is the first of the two new ones
    // and head() is the second, so the order of the files is checked along with the labels.
    EXPECT_EQ(session->history()[before].label, "Import Verse");
    EXPECT_EQ(head().label, "Import CHORUS");
    expectClientStep("Import CHORUS");
    const auto names = trackNames();
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()), (std::vector<std::string>{"Verse", "CHORUS"}));

    // "created" holds the two new clips, in project order, each at 96000 on its new track.
    ASSERT_EQ(reply.at("created").size(), 2u);
    // The fixture's own clip `audio` was there before the call, so leaving it out gives just the
    // imported clips, in the order the project holds them.
    std::vector<std::string> expected;
    for (const AudioClip& clip : session->state().audioClips.notes())
        if (clip.id != audio) expected.push_back(clip.id);
    EXPECT_EQ(reply.at("created").get<std::vector<std::string>>(), expected);
    // The reads of expected[0] and expected[1] below need both entries. EXPECT_EQ above lets the
    // test run on after a mismatch, so the size is asserted again here.
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(trackNamed(clipNamed(expected[0]).trackID).name, "Verse");
    EXPECT_EQ(trackNamed(clipNamed(expected[1]).trackID).name, "CHORUS");
    for (const std::string& id : expected) EXPECT_EQ(clipNamed(id).start, 96000);
    // The first new track is the one selected.
    EXPECT_EQ(trackNamed(*session->selection().primaryTrackID).name, "Verse");
}

// With a track named, the first file lands on it and the second still gets a new track, named
// CHORUS. Both start at the same position; they aren't laid end to end.
TEST_F(AudioImportMethod, TheNamedTrackTakesTheFirstFileAndStaysSelected) {
    // The playhead is moved away from 0 so that the fallback can be told apart from a default of
    // zero: both clips must start at 48000.
    session->transport().seek(48000);
    // "at" of the wrong type falls back to the playhead, unreported.
    const json reply = ok("audio.import", {{"paths", {at("Verse.wav"), at("CHORUS.WAV")}}, {"trackId", b}, {"at", "soon"}});
    ASSERT_EQ(reply.at("created").size(), 2u);
    const AudioClip& first = clipNamed(reply.at("created")[0]);
    const AudioClip& second = clipNamed(reply.at("created")[1]);
    EXPECT_EQ(first.trackID, b);
    EXPECT_EQ(trackNamed(second.trackID).name, "CHORUS");
    EXPECT_EQ(first.start, 48000);
    EXPECT_EQ(second.start, 48000);
    // The second file made a track of its own, yet the selection must stay on the named one alone.
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{b});
    EXPECT_EQ(session->selection().primaryTrackID, b);

    EXPECT_EQ(refusal("audio.import", {{"paths", {at("Verse.wav")}}, {"trackId", "nope"}}), "notFound: Unknown track nope");
}

// A refusal here doesn't mean that nothing changed. The bus turns down the first file, the second
// still becomes a new track with its own step, and the call as a whole answers with the bus's
// refusal.
TEST_F(AudioImportMethod, ABusRefusesItsFileWhileTheOthersStillLand) {
    const std::size_t before = steps();
    EXPECT_EQ(refusal("audio.import", {{"paths", {at("Verse.wav"), at("CHORUS.WAV")}}, {"trackId", bus}}),
              "failed: Buses hold no clips");
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(head().label, "Import CHORUS");
    EXPECT_EQ(trackNames().back(), "CHORUS");

    // Only a bus named: nothing is imported, and the refusal is the answer.
    EXPECT_EQ(refusal("audio.import", {{"paths", {at("Verse.wav")}}, {"trackId", bus}}), "failed: Buses hold no clips");
    // The count is still the one from the first call: one step for CHORUS and none for the file
    // sent to the bus alone.
    EXPECT_EQ(steps(), before + 1);
}

// HOME points at the private folder for two calls, so "~/Verse.wav" resolves to the copy made in
// SetUp. The refusal for Gone.wav shows the expanded path, not the tilde the client sent.
TEST_F(AudioImportMethod, ALeadingTildeIsTheHomeFolder) {
    const char* saved = std::getenv("HOME");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // replaced the variable.
    const std::string home = saved != nullptr ? saved : "";
    ::setenv("HOME", socketFolder.path.c_str(), 1);
    const auto outcome = call("audio.import", {{"paths", {"~/Verse.wav"}}, {"at", 0}});
    const std::string missing = refusal("audio.import", {{"paths", {"~/Gone.wav"}}});
    // HOME goes back before the first assertion on the results. A failing ASSERT returns from the
    // test at once, and later tests would otherwise run with HOME set to a folder that is removed
    // with the fixture.
    if (saved != nullptr) ::setenv("HOME", home.c_str(), 1);
    else ::unsetenv("HOME");
    ASSERT_TRUE(std::holds_alternative<json>(outcome));
    EXPECT_EQ(std::get<json>(outcome).at("created").size(), 1u);
    EXPECT_EQ(missing, "notFound: No file at " + at("Gone.wav"));
}

// ---------------------------------------------------------------- takes.comp and takes.flatten

// Track "A" holds the placed tone at 480000 and, before it, MIDI recorded over the same two bars
// again and again, which leaves take lanes 1 to 3 beside what the track plays.
class TakeMethods : public ClipMethodsFixture {
protected:
    // The three clips cover the same stretch of track A, ticks 0 to 3840, which is what piles them
    // up in lanes. At 25 frames a tick that is 96000 frames, so the MIDI ends long before the tone
    // at 480000 and the two never overlap.
    void SetUp() override {
        ClipMethodsFixture::SetUp();
        for (const char* id : {"take-1", "take-2", "take-3"})
            ASSERT_TRUE(session->commit("Record", "ui", [&](std::uint64_t base) {
                // Each recording has its own source id, such as "source-take-2". The tests follow
                // a recording by that id when it moves between a lane and the track.
                return session->engine().createMidiClip(a, id, std::string("source-") + id, 0, 3840,
                                                        {NoteWrite{"n", 60, 100, 0, 240, std::nullopt}}, {}, base);
            })) << noticeText();
        // The comp cases depend on these exact lane numbers, so the set-up stops here if the lanes
        // come out otherwise.
        ASSERT_EQ(session->state().takeLanes(a), (std::vector<int>{1, 2, 3}));
    }
    // Take clips are kept in midiTakes, apart from the placed ones in midiClips. A lane that
    // doesn't exist gives an empty string, so a caller must check for that before comparing, or
    // two empty ids could match.
    std::string laneSource(int lane) const {
        for (const MidiClip& clip : session->state().midiTakes.notes())
            if (clip.trackID == a && clip.take == lane) return clip.sourceID;
        return {};
    }
    // Looks at placed clips only, leaving the take lanes out: this is what track A plays, and comp
    // and flatten are judged by how the list changes or stays.
    std::vector<std::string> placedMidiSources() const {
        std::vector<std::string> sources;
        for (const MidiClip& clip : session->state().midiClips.notes())
            if (clip.trackID == a) sources.push_back(clip.sourceID);
        return sources;
    }
};

// Lanes belong to one track, so lane 1 is unknown on B although A has it. An end of 48000.7 with a
// start of 48000 is refused because the end drops its fraction, leaving a stretch of no length. An
// end of 1e300 is a number, but too large for a frame position, and gets its own refusal.
TEST_F(TakeMethods, CompRefusesBadLanesAndStretchesBeforeAnyChange) {
    const struct {
        const char* params;
        const char* refusal;
    } cases[]{
        {R"({"trackId": "$A", "lane": 9})", "notFound: That track has no take lane 9"},
        {R"({"trackId": "$A", "lane": 0.4})", "notFound: That track has no take lane 0"},
        {R"({"trackId": "$B", "lane": 1})", "notFound: That track has no take lane 1"},
        {R"({"trackId": "$A", "lane": 1, "start": 96000, "end": 48000})", "invalidParams: end must be after start"},
        {R"({"trackId": "$A", "lane": 1, "start": 48000, "end": 48000.7})", "invalidParams: end must be after start"},
        {R"({"trackId": "$A", "lane": 1, "end": -1})", "invalidParams: end must be after start"},
        {R"({"trackId": "$A", "lane": "$nan"})", "invalidParams: \u201Clane\u201D must be a number"},
        {R"({"trackId": "$A", "lane": 1, "start": "$nan"})", "invalidParams: \u201Cstart\u201D must be a number"},
        {R"({"trackId": "$A", "lane": 1, "end": 1e300})", "invalidParams: \u201Cend\u201D is out of range"},
        {R"({"trackId": "nope", "lane": 1})", "notFound: Unknown track nope"},
    };
    // Counted once for the whole table: if any refused call had made a step, the comparison after
    // the loop would fail.
    const std::size_t before = steps();
    for (const auto& c : cases) EXPECT_EQ(refusal("takes.comp", fill(c.params)), c.refusal) << c.params;
    EXPECT_EQ(steps(), before);
}

TEST_F(TakeMethods, CompPlaysTheRoundedLaneAndAnswersTheTracksClipsAudioFirst) {
    // Read before the comp, so the check below compares against what lane 2 held at the time of
    // the call.
    const std::string second = laneSource(2);
    ASSERT_FALSE(second.empty());
    // 1.5 rounds away from zero, to lane 2; no stretch is the whole lane.
    const json reply = ok("takes.comp", fill(R"({"trackId": "$A", "lane": 1.5})"));
    // The label tells the two uses apart: taking a whole lane is "Use Take", while taking a
    // stretch of one, as further down, is "Comp".
    expectClientStep("Use Take");
    expectPositioned(reply);
    // The list has one entry, so the chosen lane took the place of all the MIDI that was playing
    // on the track and wasn't added beside it.
    EXPECT_EQ(placedMidiSources(), std::vector<std::string>{second});

    std::vector<std::string> ids;
    for (const json& clip : reply.at("clips")) ids.push_back(clip.at("id"));
    ASSERT_EQ(ids.size(), 2u);
    // The tone starts at 480000 and the MIDI at 0, so sorting by time would put the MIDI first.
    // The reply goes by kind instead, audio before MIDI.
    EXPECT_EQ(ids.front(), audio);
    std::string placedMidi;
    for (const MidiClip& clip : session->state().midiClips.notes())
        if (clip.trackID == a) placedMidi = clip.id;
    EXPECT_EQ(ids.back(), placedMidi);

    // Only a start: "Comp" from one second to the end of the lane.
    const std::string third = laneSource(3);
    // The lane spans 96000 frames, so 48000 is its middle. From there on lane 3 plays, and the
    // half before it keeps lane 2 from the previous comp, which is why both sources must be found
    // afterwards.
    ok("takes.comp", fill(R"({"trackId": "$A", "lane": 3, "start": 48000})"));
    expectClientStep("Comp");
    const std::vector<std::string> sources = placedMidiSources();
    EXPECT_NE(std::find(sources.begin(), sources.end(), third), sources.end()) << "lane 3 plays from one second";
    EXPECT_NE(std::find(sources.begin(), sources.end(), second), sources.end()) << "the first second stays";
}

// Flattening drops the lanes and leaves the placed clips as they were. It can't be repeated: with
// no lanes left, the second call is a conflict and makes no step, just like a track that never had
// takes.
TEST_F(TakeMethods, FlattenKeepsWhatPlaysOnceAndThenHasNothingToFlatten) {
    EXPECT_EQ(refusal("takes.flatten", fill(R"({"trackId": "$B"})")), "conflict: That track has no takes");
    const std::vector<std::string> playing = placedMidiSources();
    const json reply = ok("takes.flatten", fill(R"({"trackId": "$A"})"));
    EXPECT_EQ(reply.at("takes"), 0);
    expectPositioned(reply);
    expectClientStep("Flatten Takes");
    EXPECT_TRUE(session->state().takeLanes(a).empty());
    EXPECT_EQ(placedMidiSources(), playing);
    const std::size_t after = steps();
    EXPECT_EQ(refusal("takes.flatten", fill(R"({"trackId": "$A"})")), "conflict: That track has no takes");
    EXPECT_EQ(steps(), after);
}

} // namespace apitest

namespace apitest {

// ---------------------------------------------------------------- tempo, warp, quantise, sound

// Track "B" holds `click`: four bars of a 120 BPM click (a louder one on each downbeat) placed
// at 0, so its anchor is tick 0 and a quarter note is 24000 frames, a tick 25.
class ClipSoundMethods : public ClipMethodsFixture {
protected:
    // Sixteen quarter notes, 384000 frames or eight seconds at 48000 Hz. At 25 frames a tick the
    // file ends at tick 15360, the last tick used in the marker test.
    static constexpr std::int64_t clickFrames = 16 * 24000;

    // importDecoded answers with how many files it placed, so anything but 1 stops the set-up. The
    // clip's id isn't returned and is looked up by track, which works because B holds no other
    // audio clip.
    void SetUp() override {
        ClipMethodsFixture::SetUp();
        ASSERT_EQ(session->clips().importDecoded({writeClick()}, b, 0), 1) << noticeText();
        for (const AudioClip& clip : session->state().audioClips.notes())
            if (clip.trackID == b) click = clip.id;
        ASSERT_FALSE(click.empty());
    }
    // Hides the inherited fill within this class, so $c, $a and $m, the ids of the click, the tone
    // and the MIDI clip, are the names to use in this class's JSON texts.
    json fill(const std::string& text) const {
        return EditMethodsFixture::fill(text, {{"$c", click}, {"$a", audio}, {"$m", midi}});
    }
    // Returns a copy, so a list taken before an edit still holds the old markers afterwards.
    std::vector<WarpMarker> markers(const std::string& id) const { return clipNamed(id).warp; }

    // A placed clip of two seconds of silence, on a track of its own.
    std::string silence() {
        // The new clip is recognised as the one that is neither the click nor the tone. This holds
        // for one call in a test; after a second call the loop could stop at the first silent
        // clip.
        const std::size_t before = session->state().audioClips.notes().size();
        EXPECT_EQ(session->clips().importDecoded({writeWave("Silence.wav", 96000, true)}, std::nullopt, 0), 1);
        EXPECT_EQ(session->state().audioClips.notes().size(), before + 1);
        for (const AudioClip& clip : session->state().audioClips.notes())
            if (clip.id != click && clip.id != audio) return clip.id;
        return {};
    }

    // Found by SetUp after the import, and what "$c" is replaced with.
    std::string click;

private:
    std::string writeClick() const { return writeWave("Click.wav", clickFrames, false); }
    // Writes a mono 16-bit PCM WAV file at 48000 Hz: a 44-byte header, then two bytes a frame. The
    // integers go out in the machine's own byte order, so the header is valid on little-endian
    // machines, as WAV requires.
    std::string writeWave(const char* name, std::int64_t length, bool silent) const {
        const std::string file = socketFolder / name;
        std::ofstream out(file, std::ios::binary);
        const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const auto frames = static_cast<std::uint32_t>(length);
        out.write("RIFF", 4);
        // The RIFF size leaves out the first eight bytes of the file: 36 bytes of remaining header
        // plus the samples. For the click that is 36 + 384000 * 2 = 768036.
        put32(36 + frames * 2);
        out.write("WAVEfmt ", 8);
        put32(16);
        put16(1);
        put16(1);
        put32(48000);
        // Bytes a second, which must agree with the fields around it: 48000 frames of 2 bytes
        // each.
        put32(96000);
        put16(2);
        put16(16);
        out.write("data", 4);
        put32(frames * 2);
        for (std::uint32_t i = 0; i < frames; ++i) {
            // Frame 96000 is beat 4, and 4 % 4 is 0, so it gets the louder downbeat level; frame
            // 24000 is beat 1 and gets the softer one.
            const std::uint32_t beat = i / 24000;
            const std::uint32_t into = i % 24000;
            const double level = beat % 4 == 0 ? 0.9 : 0.5;
            // A 20 ms burst of 2 kHz, dying away.
            const double value = !silent && into < 960 ? level * std::exp(-double(into) / 200.0) *
                                                  std::sin(2 * pi * 2000.0 * double(into) / 48000.0)
                                            : 0.0;
            // The peak stays within 0.9 * 32767, about 29490, so the rounded value fits 16 bits.
            // Going through int16_t first keeps the sign, and the cast to uint16_t keeps the same
            // bits for writing.
            put16(std::uint16_t(std::int16_t(std::lround(value * 32767.0))));
        }
        // The stream closes as the function returns, which flushes it, so the caller's import
        // reads a complete file.
        return file;
    }
};

// The reply and the studio's remembered tempo must be the same number, since a later warp without
// bpm relies on the remembered one. Detection isn't an edit, hence no revision in the reply.
TEST_F(ClipSoundMethods, DetectTempoFindsTheClickAndRemembersIt) {
    const json reply = ok("clip.detectTempo", fill(R"({"id": "$c"})"));
    ASSERT_TRUE(reply.is_object());
    EXPECT_NEAR(reply.at("bpm").get<double>(), 120.0, 0.01);
    // Two decimals at most, as remembered.
    EXPECT_EQ(std::round(reply.at("bpm").get<double>() * 100) / 100, reply.at("bpm").get<double>());
    EXPECT_GE(reply.at("confidence").get<double>(), 0.0);
    EXPECT_LE(reply.at("confidence").get<double>(), 1.0);
    ASSERT_TRUE(session->clips().knownTempos().contains(click));
    EXPECT_EQ(session->clips().knownTempos().at(click).bpm, reply.at("bpm").get<double>());
    EXPECT_FALSE(reply.contains("revision"));

    // An id that exists but is of the wrong kind is invalidParams; one that doesn't exist at all
    // is notFound.
    EXPECT_EQ(refusal("clip.detectTempo", fill(R"({"id": "$m"})")), "invalidParams: " + midi + " is a MIDI clip");
    EXPECT_EQ(refusal("clip.detectTempo", {{"id", "nope"}}), "notFound: Unknown audio clip nope");
}

// A failed detection speaks twice, in different words: a refusal to the client and a notice in the
// studio. Warping without bpm needs a detection too, and its refusal adds what the client can do
// about it.
TEST_F(ClipSoundMethods, SilenceHasNoTempoAndTheStudioSaysSo) {
    const std::string quiet = silence();
    EXPECT_EQ(refusal("clip.detectTempo", {{"id", quiet}}), "failed: No steady tempo found");
    EXPECT_EQ(noticeText(), "Couldn't find a steady tempo in that clip");
    // Taken after silence(), whose import changes the project, so that the comparison covers the
    // warp alone.
    const std::size_t before = steps();
    EXPECT_EQ(refusal("clip.warp", {{"id", quiet}}), "failed: No steady tempo found: give bpm");
    EXPECT_EQ(steps(), before);
}

// The label shows the tempo after it was held to the range, so 10 reads as 20 and 1000 as 400.
// Whole tempos have no decimals and others have two, as in 97.50.
TEST_F(ClipSoundMethods, WarpToATempoIsHeldTo20To400AndLabelledWithIt) {
    const struct {
        double bpm;
        const char* label;
    } cases[]{{10, "Warp to 20 BPM"}, {97.5, "Warp to 97.50 BPM"}, {120, "Warp to 120 BPM"}, {1000, "Warp to 400 BPM"}};
    for (const auto& c : cases) {
        const json reply = ok("clip.warp", {{"id", click}, {"bpm", c.bpm}});
        expectClientStep(c.label);
        expectPositioned(reply);
        // A warp is a mapping between source and time, which takes two markers at the least.
        EXPECT_GE(markers(click).size(), 2u) << c.label;
        EXPECT_TRUE(reply.contains("warp")) << c.label;
        EXPECT_TRUE(reply.contains("stretching")) << c.label;
    }
    // An explicit "warp": false wins over the bpm given with it: the markers go, and the reply
    // drops both its warp and its recordedTempo.
    const json off = ok("clip.warp", {{"id", click}, {"warp", false}, {"bpm", 90}});
    expectClientStep("Unwarp");
    EXPECT_TRUE(markers(click).empty());
    EXPECT_FALSE(off.contains("warp"));
    EXPECT_FALSE(off.contains("recordedTempo"));
    EXPECT_EQ(refusal("clip.warp", fill(R"({"id": "$c", "bpm": "$nan"})")), "invalidParams: \u201Cbpm\u201D must be a number");
}

TEST_F(ClipSoundMethods, WarpWithoutATempoReusesTheDetectionJustMade) {
    ok("clip.detectTempo", fill(R"({"id": "$c"})"));
    const ClipTempo known = session->clips().knownTempos().at(click);
    // The spy starts after the first detection, so its count of zero means that the warp took the
    // remembered tempo and stored no new one.
    QSignalSpy detections(&session->clips(), &Clips::knownTemposChanged);
    ok("clip.warp", fill(R"({"id": "$c"})"));
    EXPECT_EQ(detections.count(), 0);
    expectClientStep("Warp to " + Session::tempoText(known.bpm) + " BPM");
    EXPECT_GE(markers(click).size(), 2u);
}

// Fractional source frames are rounded to the nearest, so 0.4 becomes 0 and 23999.5 becomes 24000.
// A list with one bad marker is refused as a whole, and the markers already set stay.
TEST_F(ClipSoundMethods, ExplicitMarkersAreTakenInOrderOrRefusedWhole) {
    const std::vector<WarpMarker> given{{0, 0}, {24000, 960}, {clickFrames, 15360}};
    ok("clip.warp", fill(R"({"id": "$c", "markers": [{"sourceFrame": 0.4, "tick": 0},
                                                   {"sourceFrame": 23999.5, "tick": 960},
                                                   {"sourceFrame": 384000, "tick": 15360}]})"));
    expectClientStep("Warp Markers");
    EXPECT_EQ(markers(click), given);

    const std::size_t before = steps();
    // One text covers three faults: too few markers, markers out of order, and a source frame of
    // 1e9, far past the clip's 384000. A field that is missing or no number is named in a refusal
    // of its own.
    const char* refusedMarkers = "invalidParams: Those markers were refused (at least two, in order in both source and time)";
    const struct {
        const char* params;
        std::string refusal;
    } cases[]{
        {R"({"id": "$c", "markers": [{"sourceFrame": 0, "tick": 0}]})", refusedMarkers},
        {R"({"id": "$c", "markers": [{"sourceFrame": 24000, "tick": 0}, {"sourceFrame": 0, "tick": 960}]})", refusedMarkers},
        {R"({"id": "$c", "markers": [{"sourceFrame": 0, "tick": 0}, {"sourceFrame": 1e9, "tick": 960}]})", refusedMarkers},
        {R"({"id": "$c", "markers": [{"sourceFrame": 0}, {"sourceFrame": 10, "tick": 960}]})",
         "invalidParams: \u201Ctick\u201D must be a number"},
        {R"({"id": "$c", "markers": [{"sourceFrame": "$nan", "tick": 0}, {"sourceFrame": 10, "tick": 960}]})",
         "invalidParams: \u201CsourceFrame\u201D must be a number"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal("clip.warp", fill(c.params)), c.refusal) << c.params;
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(markers(click), given);

    // An empty list isn't held to the minimum of two; it clears the warp. The step is still
    // labelled "Warp Markers", unlike "warp": false, which gives "Unwarp".
    ok("clip.warp", fill(R"({"id": "$c", "markers": []})"));
    expectClientStep("Warp Markers");
    EXPECT_TRUE(markers(click).empty());
}

TEST_F(ClipSoundMethods, QuantizeMovesMarkersInsideTheClipTowardTheGrid) {
    // Unwarped: refused before the (missing) grid is read.
    EXPECT_EQ(refusal("clip.quantize", fill(R"({"id": "$c"})")),
              "conflict: That clip isn't warped; warp it first (clip.warp)");
    ok("clip.warp", fill(R"({"id": "$c", "markers": [{"sourceFrame": 0, "tick": 0},
                                                   {"sourceFrame": 12000, "tick": 500},
                                                   {"sourceFrame": 24000, "tick": 1000},
                                                   {"sourceFrame": 384000, "tick": 7680}]})"));
    const std::size_t before = steps();
    // At strength 0 no marker moves, and the call succeeds with "changed" false and no step.
    const json still = ok("clip.quantize", fill(R"({"id": "$c", "grid": 16, "strength": 0})"));
    EXPECT_EQ(still.at("changed"), false);
    EXPECT_EQ(steps(), before);

    // Halfway to the sixteenth lines (240 ticks): 500 → 490, 1000 → 980; 0 and 7680 lie on them.
    const json moved = ok("clip.quantize", fill(R"({"id": "$c", "grid": 16, "strength": 0.5})"));
    EXPECT_EQ(moved.at("changed"), true);
    expectPositioned(moved);
    expectClientStep("Quantize Warp Markers");
    // Just the ticks move; the source frames stay. The nearest line to 500 is 480 and half of that
    // distance is 10, giving 490. For 1000 the nearest is 960, giving 980.
    EXPECT_EQ(markers(click), (std::vector<WarpMarker>{{0, 0}, {12000, 490}, {24000, 980}, {384000, 7680}}));
    EXPECT_EQ(refusal("clip.quantize", fill(R"({"id": "$c", "grid": 16, "strength": "$nan"})")),
              "invalidParams: \u201Cstrength\u201D must be a number");
}

// The cases build on one another, because a field left out keeps its value: the -3 set in the
// third case is still expected in the last. A fadeIn of 1000.9 is cut to 1000, and a fadeOut of
// -5.9 ends at 0. In the fourth case the fade-in fills the whole tone, so no room is left for the
// 100 frames of fade-out.
TEST_F(ClipSoundMethods, SetSoundTruncatesAndHoldsToTheClip) {
    const struct {
        const char* params;
        double gain;
        std::int64_t fadeIn, fadeOut;
        bool reversed;
        double transpose;
    } cases[]{
        {R"({"id": "$a", "gainDb": 40})", 24, 0, 0, false, 0},
        {R"({"id": "$a", "gainDb": -200, "transpose": 60})", -96, 0, 0, false, 48},
        {R"({"id": "$a", "fadeIn": 1000.9, "fadeOut": -5.9, "gainDb": 0, "transpose": -3})", 0, 1000, 0, false, -3},
        {R"({"id": "$a", "fadeIn": 1e9, "fadeOut": 100})", 0, toneFrames, 0, false, -3},
        {R"({"id": "$a", "fadeIn": 0, "fadeOut": 2000, "reversed": true})", 0, 0, 2000, true, -3},
    };
    for (const auto& c : cases) {
        const json reply = ok("clip.setSound", fill(c.params));
        const ClipSound& sound = clipNamed(audio).sound;
        EXPECT_EQ(sound.gainDB, c.gain) << c.params;
        EXPECT_EQ(sound.fadeIn, c.fadeIn) << c.params;
        EXPECT_EQ(sound.fadeOut, c.fadeOut) << c.params;
        EXPECT_EQ(sound.reversed, c.reversed) << c.params;
        EXPECT_EQ(sound.transpose, c.transpose) << c.params;
        EXPECT_EQ(reply.at("sound").at("fadeIn"), c.fadeIn) << c.params;
        expectClientStep("Clip Sound");
    }
    // Nothing asked, or only what the clip has: no step, the same position.
    const std::size_t before = steps();
    // The second text repeats values that the last case left in place. Sending a field isn't
    // enough for a step; it has to differ from what the clip has.
    for (const char* same : {R"({"id": "$a"})", R"({"id": "$a", "fadeOut": 2000, "reversed": true, "gainDb": 0})"}) {
        const json reply = ok("clip.setSound", fill(same));
        EXPECT_EQ(steps(), before) << same;
        expectPositioned(reply);
    }
    EXPECT_EQ(refusal("clip.setSound", fill(R"({"id": "$a", "gainDb": "$nan"})")),
              "invalidParams: \u201CgainDb\u201D must be a number");
    // The number 1 isn't taken as true: a flag must be a JSON boolean.
    EXPECT_EQ(refusal("clip.setSound", fill(R"({"id": "$a", "reversed": 1})")),
              "invalidParams: \u201Creversed\u201D must be true or false");
    EXPECT_EQ(steps(), before);
}

} // namespace apitest
