// audio.import, takes.comp/flatten and a clip's tempo, warp, quantise and sound, through the
// real method table over a session on the null device, with sound files the tests write.

#include "tests/studio/model/api/ClipMethodsFixture.h"

#include <sys/stat.h>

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
    void SetUp() override {
        ClipMethodsFixture::SetUp();
        tone = socketFolder / "Tone.wav";
        fs::copy_file(tone, socketFolder / "Verse.wav");
        fs::copy_file(tone, socketFolder / "CHORUS.WAV");
        std::ofstream(socketFolder / "notes.txt") << "not sound";
    }
    std::string at(const char* name) const { return socketFolder / name; }
    std::vector<std::string> trackNames() const {
        std::vector<std::string> names;
        for (const Track& track : session->state().tracks.notes()) names.push_back(track.name);
        return names;
    }
    fs::path tone;
};

TEST_F(AudioImportMethod, EveryPathIsCheckedForAFileThenForItsTypeBeforeAnyImport) {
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
    const std::size_t before = steps();
    const std::size_t clips = session->state().audioClips.notes().size();
    for (const auto& c : cases) {
        EXPECT_EQ(refusal("audio.import", {{"paths", c.paths}}), c.refusal) << c.paths.dump();
        EXPECT_EQ(steps(), before) << c.paths.dump();
        EXPECT_EQ(session->state().audioClips.notes().size(), clips) << c.paths.dump();
    }
}

TEST_F(AudioImportMethod, FilesWithoutATrackBecomeNewTracksNamedAfterThemAtThePosition) {
    const std::size_t before = steps();
    const json reply = ok("audio.import", {{"paths", {at("Verse.wav"), at("CHORUS.WAV")}}, {"at", 96000}});
    ASSERT_TRUE(reply.is_object());
    expectPositioned(reply);
    EXPECT_EQ(steps(), before + 2);
    EXPECT_EQ(session->history()[before].label, "Import Verse");
    EXPECT_EQ(head().label, "Import CHORUS");
    expectClientStep("Import CHORUS");
    const auto names = trackNames();
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()), (std::vector<std::string>{"Verse", "CHORUS"}));

    // "created" holds the two new clips, in project order, each at 96000 on its new track.
    ASSERT_EQ(reply.at("created").size(), 2u);
    std::vector<std::string> expected;
    for (const AudioClip& clip : session->state().audioClips.notes())
        if (clip.id != audio) expected.push_back(clip.id);
    EXPECT_EQ(reply.at("created").get<std::vector<std::string>>(), expected);
    for (const std::string& id : expected) {
        EXPECT_EQ(clipNamed(id).start, 96000);
        EXPECT_EQ(trackNamed(clipNamed(id).trackID).name == "Verse" || trackNamed(clipNamed(id).trackID).name == "CHORUS",
                  true);
    }
    // The first new track is the one selected.
    EXPECT_EQ(trackNamed(*session->selection().primaryTrackID).name, "Verse");
}

TEST_F(AudioImportMethod, TheNamedTrackTakesTheFirstFileAndStaysSelected) {
    session->seek(48000);
    // "at" of the wrong type falls back to the playhead, unreported.
    const json reply = ok("audio.import", {{"paths", {at("Verse.wav"), at("CHORUS.WAV")}}, {"trackId", b}, {"at", "soon"}});
    ASSERT_EQ(reply.at("created").size(), 2u);
    const AudioClip& first = clipNamed(reply.at("created")[0]);
    const AudioClip& second = clipNamed(reply.at("created")[1]);
    EXPECT_EQ(first.trackID, b);
    EXPECT_EQ(trackNamed(second.trackID).name, "CHORUS");
    EXPECT_EQ(first.start, 48000);
    EXPECT_EQ(second.start, 48000);
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{b});
    EXPECT_EQ(session->selection().primaryTrackID, b);

    EXPECT_EQ(refusal("audio.import", {{"paths", {at("Verse.wav")}}, {"trackId", "nope"}}), "notFound: Unknown track nope");
}

TEST_F(AudioImportMethod, ABusRefusesItsFileWhileTheOthersStillLand) {
    const std::size_t before = steps();
    EXPECT_EQ(refusal("audio.import", {{"paths", {at("Verse.wav"), at("CHORUS.WAV")}}, {"trackId", bus}}),
              "failed: Buses hold no clips");
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(head().label, "Import CHORUS");
    EXPECT_EQ(trackNames().back(), "CHORUS");

    // Only a bus named: nothing is imported, and the refusal is the answer.
    EXPECT_EQ(refusal("audio.import", {{"paths", {at("Verse.wav")}}, {"trackId", bus}}), "failed: Buses hold no clips");
    EXPECT_EQ(steps(), before + 1);
}

TEST_F(AudioImportMethod, ALeadingTildeIsTheHomeFolder) {
    const char* saved = std::getenv("HOME");
    const std::string home = saved != nullptr ? saved : "";
    ::setenv("HOME", socketFolder.path.c_str(), 1);
    const auto outcome = call("audio.import", {{"paths", {"~/Verse.wav"}}, {"at", 0}});
    const std::string missing = refusal("audio.import", {{"paths", {"~/Gone.wav"}}});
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
    void SetUp() override {
        ClipMethodsFixture::SetUp();
        for (const char* id : {"take-1", "take-2", "take-3"})
            ASSERT_TRUE(session->commit("Record", "ui", [&](std::uint64_t base) {
                return session->engine().createMidiClip(a, id, std::string("source-") + id, 0, 3840,
                                                        {NoteWrite{"n", 60, 100, 0, 240, std::nullopt}}, {}, base);
            })) << noticeText();
        ASSERT_EQ(session->state().takeLanes(a), (std::vector<int>{1, 2, 3}));
    }
    std::string laneSource(int lane) const {
        for (const MidiClip& clip : session->state().midiTakes.notes())
            if (clip.trackID == a && clip.take == lane) return clip.sourceID;
        return {};
    }
    std::vector<std::string> placedMidiSources() const {
        std::vector<std::string> sources;
        for (const MidiClip& clip : session->state().midiClips.notes())
            if (clip.trackID == a) sources.push_back(clip.sourceID);
        return sources;
    }
};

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
    const std::size_t before = steps();
    for (const auto& c : cases) EXPECT_EQ(refusal("takes.comp", fill(c.params)), c.refusal) << c.params;
    EXPECT_EQ(steps(), before);
}

TEST_F(TakeMethods, CompPlaysTheRoundedLaneAndAnswersTheTracksClipsAudioFirst) {
    const std::string second = laneSource(2);
    ASSERT_FALSE(second.empty());
    // 1.5 rounds away from zero, to lane 2; no stretch is the whole lane.
    const json reply = ok("takes.comp", fill(R"({"trackId": "$A", "lane": 1.5})"));
    expectClientStep("Use Take");
    expectPositioned(reply);
    EXPECT_EQ(placedMidiSources(), std::vector<std::string>{second});

    std::vector<std::string> ids;
    for (const json& clip : reply.at("clips")) ids.push_back(clip.at("id"));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.front(), audio);
    std::string placedMidi;
    for (const MidiClip& clip : session->state().midiClips.notes())
        if (clip.trackID == a) placedMidi = clip.id;
    EXPECT_EQ(ids.back(), placedMidi);

    // Only a start: "Comp" from one second to the end of the lane.
    const std::string third = laneSource(3);
    ok("takes.comp", fill(R"({"trackId": "$A", "lane": 3, "start": 48000})"));
    expectClientStep("Comp");
    const std::vector<std::string> sources = placedMidiSources();
    EXPECT_NE(std::find(sources.begin(), sources.end(), third), sources.end()) << "lane 3 plays from one second";
    EXPECT_NE(std::find(sources.begin(), sources.end(), second), sources.end()) << "the first second stays";
}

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
