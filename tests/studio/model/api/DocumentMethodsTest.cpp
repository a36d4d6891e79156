// The tempo, meter and document methods through the real table, with documents saved in the
// test's temporary folder and the person's answers scripted.

#include "tests/studio/model/api/ClipMethodsFixture.h"
#include "tests/studio/model/api/EditMethodsFixture.h"

#include "core/adapters/SaveFaultHook.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

using namespace quorl::studio;
using apitest::EditMethodsFixture;
using json = nlohmann::json;

namespace {

// Adds paths in the test's temporary folder and snapshots of what lies on disk, so that the save
// tests can compare files byte for byte.
class DocumentMethods : public EditMethodsFixture {
protected:
    std::string place(const std::string& name) const { return socketFolder / name; }
    // Every file under `folder` with its bytes.
    static std::map<std::string, std::string> contents(const std::string& folder) {
        // Keyed by full path, so two snapshots are equal when the same files hold the same bytes.
        // Empty folders do not show up.
        std::map<std::string, std::string> out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                out[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
            }
        return out;
    }
};

TEST_F(DocumentMethods, TempoIsRoundedAndHeldAndAStepOnlyWhenItChanges) {
    struct Case {
        double bpm;
        double stored;
    };
    // Tempo is rounded to two decimals and held between 20 and 400: 96.125 becomes 96.13, 1000
    // becomes 400 and 0.5 becomes 20.
    for (const Case& c : {Case{120.004, 120.0}, Case{1000, 400.0}, Case{0.5, 20.0}, Case{96.125, 96.13}}) {
        const json reply = ok("project.setTempo", {{"bpm", c.bpm}});
        EXPECT_DOUBLE_EQ(reply.at("tempo").get<double>(), c.stored) << c.bpm;
        EXPECT_DOUBLE_EQ(session->state().clock.tempo(), c.stored);
    }
    EXPECT_EQ(head().label, "Tempo");
    EXPECT_EQ(head().origin, "api:ci");
    const std::size_t before = steps();
    // The last case above left 96.13 stored, so this call changes nothing and must not add a step.
    const json same = ok("project.setTempo", {{"bpm", 96.13}});
    EXPECT_EQ(steps(), before);
    expectPositioned(same);
    // Zero and below are refused, not raised to 20 as 0.5 was.
    for (const json& bpm : {json(0), json(-3), json("fast")})
        EXPECT_NE(refusal("project.setTempo", {{"bpm", bpm}}).find("invalidParams"), std::string::npos) << bpm;
    EXPECT_EQ(refusal("project.setTempo", {{"bpm", 0}}), "invalidParams: bpm must be more than 0");
    EXPECT_EQ(steps(), before);
}

TEST_F(DocumentMethods, TempoChangesAreSortedAndTheEnginesRefusalsFailTheCall) {
    // Given out of order on purpose: the later tick comes first, and the stored list must start
    // with 1920.5 rounded to 1921.
    const json changes = json::parse(R"([{"tick": 3840, "bpm": 90, "ramp": "yes"}, {"tick": 1920.5, "bpm": 140, "ramp": true}])");
    EXPECT_EQ(ok("project.setTempoChanges", {{"changes", changes}}).at("tempoChanges"), 2);
    const auto& stored = session->state().clock.tempoChanges();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], (TempoChange{1921, 140.0, true}));
    EXPECT_EQ(stored[1], (TempoChange{3840, 90.0, false})); // a ramp that is not a Boolean is a step
    EXPECT_EQ(head().label, "Tempo Changes");

    const std::size_t before = steps();
    // The same unsorted list comes to the same stored changes, so it counts as no edit.
    ok("project.setTempoChanges", {{"changes", changes}});
    EXPECT_EQ(steps(), before);
    // Here 500 is refused, where project.setTempo would hold it at 400. Checking just the prefix
    // leaves the wording of the reason free.
    EXPECT_EQ(refusal("project.setTempoChanges", {{"changes", json::parse(R"([{"tick": 960, "bpm": 500}])")}}).rfind("failed: ", 0), 0u);
    EXPECT_EQ(refusal("project.setTempoChanges", {{"changes", json::array({1})}}), "invalidParams: \u201Cchanges\u201D must be an array");
    EXPECT_EQ(refusal("project.setTempoChanges", {{"changes", json::parse(R"([{"tick": 960}])")}}), "invalidParams: \u201Cbpm\u201D must be a number");
    EXPECT_EQ(session->state().clock.tempoChanges().size(), 2u);

    // An empty array is valid and clears the changes, as one step.
    EXPECT_EQ(ok("project.setTempoChanges", {{"changes", json::array()}}).at("tempoChanges"), 0);
    EXPECT_EQ(steps(), before + 1);
}

TEST_F(DocumentMethods, MeterIsTheEnginesToRefuse) {
    // The denominator is rounded to a whole number, so 8.2 becomes 8.
    EXPECT_EQ(ok("project.setMeter", {{"numerator", 7}, {"denominator", 8.2}}).at("meter"), json::array({7, 8}));
    EXPECT_EQ(head().label, "Time Signature");
    const std::size_t before = steps();
    EXPECT_EQ(refusal("project.setMeter", {{"numerator", 3}, {"denominator", 6}}),
              "failed: Meter must use 1-32 beats and a power-of-two denominator");
    // A huge number must not wrap into a valid meter on its way to the engine.
    EXPECT_EQ(refusal("project.setMeter", {{"numerator", 65540}, {"denominator", 4}}),
              "failed: Meter must use 1-32 beats and a power-of-two denominator");
    // Covers both refusals. 65540 is 65536 + 4, so cut to 16 bits it would pass as 4/4 and show up
    // here as a new step.
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(session->state().clock.numerator(), 7);
}

TEST_F(DocumentMethods, SavingNeverReplacesAnotherProjectButSavesOverItsOwn) {
    EXPECT_EQ(refusal("project.save", json::object()),
              "conflict: The project hasn't been saved yet; pass a path or ask the user to save it once");
    EXPECT_EQ(refusal("project.save", {{"path", place("song.txt")}}), "invalidParams: path must end in .quorl");

    // Another project saved elsewhere, then this one as a new document.
    const std::string other = place("Other.quorl");
    ok("track.add", {{"kind", "audio"}});
    // The same session writes both documents in turn. Writing Mine makes that the open document,
    // which leaves Other as a project the session no longer owns.
    ASSERT_TRUE(session->write(other));
    const auto before = contents(other);
    ok("track.add", {{"kind", "bus"}});
    const std::string mine = place("Mine.quorl");
    ASSERT_TRUE(session->write(mine));

    ok("track.add", {{"kind", "audio"}});
    EXPECT_EQ(refusal("project.save", {{"path", other}}), "conflict: Something is already saved there; choose another path");
    // Even an empty folder of that name counts as something already there.
    std::filesystem::create_directory(place("Folder.quorl"));
    EXPECT_EQ(refusal("project.save", {{"path", place("Folder.quorl")}}),
              "conflict: Something is already saved there; choose another path");
    EXPECT_EQ(contents(other), before);
    EXPECT_EQ(session->documentURL(), mine);

    // An existing path is accepted when it is the open document's own.
    EXPECT_EQ(ok("project.save", {{"path", mine}}).at("path"), mine);
    EXPECT_FALSE(session->isDirty());
    ok("track.add", {{"kind", "audio"}});
    EXPECT_EQ(ok("project.save", json::object()).at("path"), mine);
    const std::string fresh = place("Fresh.quorl");
    // Saving to a free path also makes it the open document, as the next check shows.
    EXPECT_EQ(ok("project.save", {{"path", fresh}}).at("path"), fresh);
    EXPECT_EQ(session->documentURL(), fresh);
}

// Out of descriptors (as when other programs' connections had taken them all), a save
// fails with its cause, through the API as on screen.
TEST_F(DocumentMethods, ASaveThatFailsSaysWhy) {
    const std::string mine = place("Mine.quorl");
    // One save of the same kind first, so that nothing on the path is done for the first time
    // without descriptors (the sanitizers' first look at a type reads the process's maps).
    ok("track.add", {{"kind", "audio"}});
    ASSERT_EQ(ok("project.save", {{"path", mine}}).at("path"), mine);
    ok("track.add", {{"kind", "audio"}});
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    // dup returns the lowest free descriptor. Its number, used as the limit, leaves no room for
    // another: with 0 to 11 open, probe is 12, and a limit of 12 allows none above 11.
    const int probe = ::dup(0);
    ::close(probe);
    rlimit tight = saved;
    // The soft limit alone is lowered, so the process may raise it again afterwards.
    tight.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // Both answers are kept and compared after the limit is restored, so that the checks
    // themselves don't run without descriptors.
    const std::string named = refusal("project.save", {{"path", mine}});
    const std::string own = refusal("project.save", json::object());
    ::setrlimit(RLIMIT_NOFILE, &saved);
    const std::string why = "failed: Couldn't save: Unable to create the file: Too many files are open";
    EXPECT_EQ(named, why);
    EXPECT_EQ(own, why);
    // A failed save must leave the document marked as changed, or the work could be closed without
    // being stored.
    EXPECT_TRUE(session->isDirty());
    EXPECT_EQ(ok("project.save", json::object()).at("path"), mine);
}

// A document opened from a file cut short asks before a save replaces that file, by the API
// as on screen.
TEST_F(DocumentMethods, SavingOverAFileOpenedCutShortAsksFirst) {
    const std::string mine = place("Mine.quorl");
    ok("track.add", {{"kind", "audio"}});
    ASSERT_EQ(ok("project.save", {{"path", mine}}).at("path"), mine);
    const std::string state = mine + "/project.state";
    std::string text = contents(mine).at(state);
    // The leading newline ties the match to the start of a line.
    const std::size_t track = text.find("\ntrack\t");
    ASSERT_NE(track, std::string::npos) << text;
    // Keeps the text up to and including the first track line and drops the rest. The stream is a
    // temporary, so it closes at the end of this statement and the cut file is on disk before it
    // is opened.
    std::ofstream(state, std::ios::binary | std::ios::trunc) << text.substr(0, text.find('\n', track + 1) + 1);
    session->openNow(mine);
    ASSERT_TRUE(session->openedIncomplete()) << noticeText();

    // The scripted answer is the position of the button in the prompt. After a cancel the document
    // must still count as incomplete, so the next save asks again.
    prompter.choices = {0}; // Cancel
    EXPECT_EQ(refusal("project.save", {{"path", mine}}), "failed: Save cancelled");
    EXPECT_TRUE(session->openedIncomplete());
    prompter.choices = {1}; // Save
    EXPECT_EQ(ok("project.save", {{"path", mine}}).at("path"), mine);
    EXPECT_FALSE(session->openedIncomplete());
}

// The hook is a plain function that receives nothing but the save point, so the path reaches it
// through this variable. Set it before installing the hook.
std::filesystem::path blockedCopy;
// Puts a folder where the audio file's copy belongs, in the middle of the save, so the copy fails
// for a real reason from the file system. Other save points pass untouched.
void blockCopy(quorl::adapters::detail::SavePoint point) {
    if (point == quorl::adapters::detail::SavePoint::MediaCopied) std::filesystem::create_directories(blockedCopy / "in");
}

// Uses the clip fixture because the failure needs a song with audio to copy: its session starts
// with one clip.
class DocumentSaveFailure : public apitest::ClipMethodsFixture {};

// A save to a new path whose copy of the song's audio fails says what the system refused,
// and leaves no package behind to refuse the same save again.
TEST_F(DocumentSaveFailure, ASaveToANewPathThatFailsNamesItsCauseAndLeavesNothingInTheWay) {
    const std::string copy = socketFolder / "copy.quorl";
    blockedCopy = std::filesystem::path(copy) / "media" / "Tone.wav";
    quorl::adapters::detail::setSavePointHook(blockCopy);
    const std::string refused = refusal("project.save", {{"path", copy}});
    // Taken out before the checks and the second save, which would otherwise be blocked in the
    // same way.
    quorl::adapters::detail::setSavePointHook(nullptr);
    EXPECT_EQ(refused, "failed: Couldn't save: Unable to copy Tone.wav into the project: That is a folder, not a file");
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(session->state().audioClips.notes().size(), 1u) << "the open document is as it was";
    EXPECT_EQ(ok("project.save", {{"path", copy}}).at("path"), copy);
}

TEST_F(DocumentMethods, OpenNewAndCloseRefuseUnsavedWork) {
    const std::string saved = place("Saved.quorl");
    ok("track.add", {{"kind", "audio"}});
    ASSERT_TRUE(session->write(saved));
    ok("track.add", {{"kind", "audio"}});
    ASSERT_TRUE(session->isDirty());

    const std::string unsaved = "conflict: The open project has unsaved changes; ask the user to save it first";
    // A missing file is reported first, even though the open project has unsaved changes.
    EXPECT_EQ(refusal("project.open", {{"path", place("Missing.quorl")}}), "notFound: No project at that path");
    EXPECT_EQ(refusal("project.open", {{"path", saved}}), unsaved);
    EXPECT_EQ(refusal("project.new", json::object()), unsaved);
    EXPECT_EQ(refusal("project.close", json::object()),
              "conflict: The open project has unsaved changes; save it first (project.save)");
    EXPECT_EQ(session->state().tracks.notes().size(), 2u);
    // The API refuses at once instead of putting the question to the person on screen.
    EXPECT_TRUE(prompter.asked.empty());

    ASSERT_TRUE(session->save());
    EXPECT_EQ(ok("project.new", json::object()).at("tracks"), 0);
    EXPECT_FALSE(session->documentURL());
    // A new project that was never saved has no path, so closing it answers null.
    EXPECT_EQ(ok("project.close", json::object()).at("closed"), nullptr);
    EXPECT_EQ(ok("project.open", {{"path", saved}}).at("path"), saved);
    // Two tracks come back, because the save above stored the second one as well.
    EXPECT_EQ(session->state().tracks.notes().size(), 2u);
    EXPECT_EQ(ok("project.close", json::object()).at("closed"), saved);
    EXPECT_TRUE(session->state().tracks.notes().empty());

    // A package that cannot be read leaves the open project as it was.
    const std::string broken = place("Broken.quorl");
    // A folder holding nothing but malformed JSON passes the check that something is there and
    // fails on reading.
    std::filesystem::create_directory(broken);
    std::ofstream(broken + "/project.json") << "{";
    ok("track.add", {{"kind", "audio"}});
    // Saved first, so that the open below isn't refused for unsaved changes before it reaches the
    // broken package.
    ASSERT_TRUE(session->write(place("Kept.quorl")));
    const auto failed = refusal("project.open", {{"path", broken}});
    EXPECT_EQ(failed.rfind("failed: ", 0), 0u) << failed;
    EXPECT_EQ(session->documentURL(), place("Kept.quorl"));
}

} // namespace
