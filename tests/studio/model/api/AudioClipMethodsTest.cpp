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

// Track "A" holds the placed tone and, over it, three MIDI takes recorded one after another.
class TakeMethods : public ClipMethodsFixture {
protected:
    void SetUp() override {
        ClipMethodsFixture::SetUp();
        for (const char* id : {"take-1", "take-2", "take-3", "take-4"})
            ASSERT_TRUE(session->commit("Record", "ui", [&](std::uint64_t base) {
                return session->engine().createMidiClip(a, id, std::string("source-") + id, 0, 1920 * 4,
                                                        {NoteWrite{"n", 60, 100, 0, 240, std::nullopt}}, {}, base);
            })) << noticeText();
    }
};

TEST_F(TakeMethods, Probe) {
    for (int lane : session->state().takeLanes(a)) std::cerr << "lane " << lane << "\n";
    for (const auto& c : session->state().midiClips.notes()) std::cerr << "midi " << c.id << " " << c.trackID << "\n";
    for (const auto& c : session->state().midiTakes.notes()) std::cerr << "mtake " << c.id << " " << c.take << "\n";
    for (const auto& c : session->state().takes.notes()) std::cerr << "take " << c.id << " " << c.take << "\n";
}

} // namespace apitest
