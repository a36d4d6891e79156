/*
 * Exercises the ways audio gets into a session: dropped as a batch, chosen in the import panel, or
 * pooled first and placed later. importAudio judges the names at once and queues a decode for each
 * accepted file; tracks, clips and history steps appear only after finishBackgroundWork, so a test
 * can look at the state on both sides of that call. importSource and placeSource show their
 * results as soon as they return. Outcomes are read from the history, the notice, the selection
 * and the session's state. The last test swaps in a real thread pool to check that a batch lands
 * once.
 */
#include "tests/studio/model/session/documents/DocumentFixture.h"

#include "studio/model/session/documents/ProjectPackage.h"

namespace {

using quorl::studio::FrameRange;
using quorl::studio::ProjectPackage;

// Adds lookups over the session's current state to the document fixture. They read the session
// afresh on each call, so they reflect whatever has been committed by then.
class Import : public DocumentFixture {
protected:
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& entry : session->history()) out.push_back(entry.label);
        return out;
    }
    // Gives the first track of that name, or null when there is none. The pointer leads into the
    // session's state, so the tests use it before they change the session again.
    const quorl::studio::Track* trackNamed(const std::string& name) const {
        for (const auto& track : session->state().tracks.notes())
            if (track.name == name) return &track;
        return nullptr;
    }
    std::size_t clipsOn(const std::string& trackID) const {
        std::size_t count = 0;
        // The comparison adds 1 for a match and 0 otherwise; an ID that no clip names gives 0.
        for (const auto& clip : session->state().audioClips.notes()) count += clip.trackID == trackID;
        return count;
    }
    // Goes through commit, which supplies the revision the engine call has to name. It is a commit
    // of its own, so a test that counts steps takes its starting count after this call.
    bool addBus(const std::string& id, const std::string& name) {
        return session->commit("Add Bus", "ui", [&](std::uint64_t revision) {
            return session->engine().addTrack(id, name, quorl::studio::NewTrack::bus, revision);
        });
    }
};

// None of these files is created, so the name alone decides. Only the last extension counts:
// "a.wav.txt" is refused, and the dot in the folder "y.z" does not matter. A bare ".wav" has no
// stem and is refused too.
TEST(AudioFiles, AreKnownByTheirExtensionInAnyCase) {
    for (const char* name : {"a.wav", "a.WAV", "b.Wave", "c.aif", "d.AIFF", "e.aifc", "f.caf", "g.mp3", "h.m4a",
                             "i.aac", "j.flac", "k.ogg", "l.oga", "m.opus", "/x/y.z/Take 1.Flac"})
        EXPECT_TRUE(quorl::studio::Session::isAudioFile(name)) << name;
    for (const char* name : {"notes.txt", "noextension", "trailing.", ".wav", "song.quorl", "a.wav.txt", "a.mid"})
        EXPECT_FALSE(quorl::studio::Session::isAudioFile(name)) << name;
    // The fifteen accepted names above hold thirteen different extensions, as "a.WAV" and "Take
    // 1.Flac" repeat two in another case.
    EXPECT_EQ(quorl::studio::Session::audioTypes().size(), 13u);
}

TEST_F(Import, APackageIsAFolderNamedDotQuorl) {
    const std::string package = path("Song.quorl");
    std::filesystem::create_directories(package);
    std::filesystem::create_directories(path("Plain"));
    // A regular file with the right extension, to show that the name alone does not make a
    // package.
    std::ofstream(path("File.quorl")) << "x";
    EXPECT_TRUE(ProjectPackage::isPackage(package));
    EXPECT_TRUE(ProjectPackage::isPackage(package + "/"));
    EXPECT_FALSE(ProjectPackage::isPackage(path("Plain")));
    EXPECT_FALSE(ProjectPackage::isPackage(path("File.quorl")));
    // Choosing the state file inside a package stands for the package itself; the same file name
    // in a plain folder comes back unchanged.
    EXPECT_EQ(ProjectPackage::chosen(package + "/project.state"), std::filesystem::path(package));
    EXPECT_EQ(ProjectPackage::chosen(path("Plain/project.state")), std::filesystem::path(path("Plain/project.state")));
    // The extension is added only where it is lacking, and one in another case counts as present,
    // so "Song.QUORL" does not become "Song.QUORL.quorl".
    EXPECT_EQ(ProjectPackage::named("/a/Song"), std::filesystem::path("/a/Song.quorl"));
    EXPECT_EQ(ProjectPackage::named("/a/Song.QUORL"), std::filesystem::path("/a/Song.QUORL"));
}

TEST_F(Import, DroppedFilesLandOnNewTracksOneStepEach) {
    make();
    const std::string mono = writeWav("Mono.wav", 1, 48000, 4800);
    const std::string stereo = writeWav("Stereo.WAV", 2, 48000, 4800);
    // 4410 frames at 44100 Hz last 0.1 s, just like 4800 at 48000 Hz, so this file differs from
    // Mono in its rate and not in its duration.
    const std::string slower = writeWav("Slower.wav", 1, 44100, 4410);
    // The extension passes the name check, so this file is counted and decoded, and fails only
    // then.
    const std::string fake = path("Fake.wav");
    std::ofstream(fake) << "this is text, not audio";
    const std::string text = path("Notes.txt");
    std::ofstream(text) << "notes";
    const auto before = session->history().size();

    // The text file sits between audio files: it is dropped by its name, leaving four of the five
    // to import, and the order of the others must survive that.
    ASSERT_TRUE(session->importAudio({mono, text, stereo, slower, fake}, std::nullopt, 96000));
    EXPECT_EQ(noticeText(), "Importing 4 files…");
    EXPECT_EQ(background.pending(), 4u); // one decode per audio file
    // Nothing is committed while the decodes are still waiting.
    EXPECT_EQ(session->history().size(), before);
    finishBackgroundWork();

    // The unreadable file is refused by its own step; the others are placed.
    const auto all = labels();
    ASSERT_EQ(all.size(), before + 3);
    // The steps follow the order of the drop, whatever came between the files.
    EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
              (std::vector<std::string>{"Import Mono", "Import Stereo", "Import Slower"}));
    EXPECT_EQ(noticeText(), "Imported 3 files");
    for (const char* name : {"Mono", "Stereo", "Slower"}) {
        const auto* track = trackNamed(name);
        ASSERT_NE(track, nullptr) << name;
        EXPECT_EQ(clipsOn(track->id), 1u) << name;
        EXPECT_EQ(track->id.rfind("track-", 0), 0u);
    }
    EXPECT_EQ(trackNamed("Fake"), nullptr);
    ASSERT_EQ(session->state().audioClips.notes().size(), 3u);
    // The clips all start at the requested frame, side by side on their own tracks, rather than
    // one after another.
    for (const auto& clip : session->state().audioClips.notes()) EXPECT_EQ(clip.start, 96000);
    std::vector<int> channels;
    for (const auto& source : session->state().sources.notes()) channels.push_back(source.channels);
    // The sources too keep the order of the drop: Mono, Stereo, Slower.
    EXPECT_EQ(channels, (std::vector<int>{1, 2, 1}));
    // The first new track is selected.
    EXPECT_EQ(session->selection().primaryTrackID, trackNamed("Mono")->id);
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{trackNamed("Mono")->id});
}

// A target takes just the first file of a batch; later ones get new tracks named after them. No
// track named One appears, because that clip went onto t1, which also ends up selected.
TEST_F(Import, TheFirstFileGoesOntoTheTarget) {
    make();
    ASSERT_TRUE(addTrack("t1"));
    const std::string one = writeWav("One.wav", 1, 48000, 4800);
    const std::string two = writeWav("Two.wav", 2, 48000, 4800);
    ASSERT_TRUE(session->importAudio({one, two}, std::string("t1"), 0));
    finishBackgroundWork();
    EXPECT_EQ(clipsOn("t1"), 1u);
    ASSERT_NE(trackNamed("Two"), nullptr);
    EXPECT_EQ(trackNamed("One"), nullptr);
    EXPECT_EQ(session->selection().primaryTrackID, "t1");
}

TEST_F(Import, OnlyABigSingleFileSaysItIsImporting) {
    make();
    const std::string small = writeWav("Small.wav", 1, 48000, 4800);
    // A marker notice: if it is still there after the import, the import showed nothing of its
    // own.
    session->show("Before", Tone::info);
    ASSERT_TRUE(session->importAudio({small}, std::nullopt, 0));
    EXPECT_EQ(noticeText(), "Before");
    finishBackgroundWork();
    EXPECT_EQ(noticeText(), "Before"); // one file imported: no count either
    EXPECT_NE(trackNamed("Small"), nullptr);

    // 600,000 frames of two channels at two bytes a sample make 2,400,000 bytes, against 9,600 for
    // the small file.
    const std::string big = writeWav("Big.wav", 2, 48000, 600'000); // 2.4 MB
    ASSERT_TRUE(session->importAudio({big}, std::nullopt, 0));
    EXPECT_EQ(noticeText(), "Importing Big…");
    finishBackgroundWork();
    EXPECT_NE(trackNamed("Big"), nullptr);
}

TEST_F(Import, NothingAudioIsRefusedAtOnce) {
    make();
    // Neither path exists on disk. The refusal comes from the names, before anything is queued,
    // which is why the call itself returns false.
    EXPECT_FALSE(session->importAudio({path("a.txt"), path("b")}, std::nullopt, 0));
    EXPECT_EQ(noticeText(), "Those files aren't audio Quorl can read");
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_EQ(background.pending(), 0u);
}

TEST_F(Import, AnImportWhoseSessionIsGoneImportsNothing) {
    make();
    const std::string one = writeWav("One.wav", 1, 48000, 4800);
    ASSERT_TRUE(session->importAudio({one}, std::nullopt, 0));
    // The reset has to come while the decode is still queued, so that the work finishes after its
    // session has been destroyed.
    session.reset();
    finishBackgroundWork(); // decodes, then finds nobody to import for
    // There is no state left to inspect; getting here without a crash is the result.
    SUCCEED();
}

TEST_F(Import, TheImportPanelTargetsThePrimaryTrackWhenItTakesAudio) {
    make();
    ASSERT_TRUE(addTrack("t1"));
    ASSERT_TRUE(addBus("bus", "Bus"));
    const std::string one = writeWav("One.wav", 1, 48000, 4800);
    session->setSelection(quorl::studio::Selection{{"t1"}, "t1", {}, {}});
    // The answer is set before the panel is presented, as the prompter replies from it.
    prompter.opens = {{one}};
    session->presentImportPanel();
    EXPECT_EQ(prompter.asked.back(), "Choose audio to add at the playhead");
    finishBackgroundWork();
    EXPECT_EQ(clipsOn("t1"), 1u);

    // A bus is no target: the file gets a track of its own.
    session->setSelection(quorl::studio::Selection{{"bus"}, "bus", {}, {}});
    prompter.opens = {{one}};
    session->presentImportPanel();
    finishBackgroundWork();
    EXPECT_EQ(clipsOn("bus"), 0u);
    // The first pass put its clip on t1, so a track named One can come only from this second pass.
    EXPECT_NE(trackNamed("One"), nullptr);
}

TEST_F(Import, PoolingAFileTwiceGivesTheSameSource) {
    make();
    const std::string one = writeWav("One.wav", 1, 48000, 4800);
    // No background work is run here: the ID is there on return. Pooling adds a source and a
    // history step but no clip.
    const auto id = session->importSource(one);
    ASSERT_TRUE(id) << noticeText();
    EXPECT_EQ(session->history().back().label, "Import One");
    ASSERT_EQ(session->state().sources.notes().size(), 1u);
    EXPECT_TRUE(session->state().audioClips.notes().empty());

    const std::string text = path("Notes.txt");
    std::ofstream(text) << "notes";
    EXPECT_EQ(session->importSource(text), std::nullopt);
    EXPECT_EQ(noticeText(), "That file isn't audio Quorl can read");

    // The pooled copy is found again by its path, without another step.
    const auto pooled = session->state().sources.notes().front();
    // Counted after the refused text file, so only the lookup by path could change it.
    const auto steps = session->history().size();
    EXPECT_EQ(session->importSource(pooled.path), *id);
    EXPECT_EQ(session->history().size(), steps);
}

TEST_F(Import, PlacingASourceMakesATrackWhereNeededAndSelectsTheClip) {
    make();
    ASSERT_TRUE(addBus("bus", "Bus"));
    ASSERT_TRUE(addTrack("t1"));
    // One second of audio, long enough for the range 1000 to 3000 used below to lie inside it.
    const auto id = session->importSource(writeWav("Loop.wav", 1, 48000, 48000));
    ASSERT_TRUE(id);

    // Onto a bus: a new track named after the source, then the placement, two steps.
    auto steps = session->history().size();
    session->placeSource(*id, std::nullopt, std::string("bus"), 4800);
    // An assertion that stops the test, since the next two lines index the history at steps and
    // steps + 1.
    ASSERT_EQ(session->history().size(), steps + 2);
    EXPECT_EQ(session->history()[steps].label, "New Audio Track");
    EXPECT_EQ(session->history()[steps + 1].label, "Place Loop");
    const auto* track = trackNamed("Loop");
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(clipsOn(track->id), 1u);
    const auto clip = session->state().audioClips.notes().back();
    EXPECT_EQ(clip.start, 4800);
    EXPECT_EQ(session->selection().clipIDs, std::set<std::string>{clip.id});
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{track->id});
    EXPECT_EQ(session->selection().primaryTrackID, track->id);

    // A range onto an existing track: one step, the part only.
    steps = session->history().size();
    // The second number is the end and not a length: 3000 - 1000 gives the 2000 frames checked
    // below.
    session->placeSource(*id, FrameRange{1000, 3000}, std::string("t1"), 0);
    ASSERT_EQ(session->history().size(), steps + 1);
    EXPECT_EQ(session->history().back().label, "Place Loop");
    EXPECT_EQ(clipsOn("t1"), 1u);
    EXPECT_EQ(session->state().audioClips.notes().back().length, 2000);

    // An unknown track is like none: a new track.
    const auto tracks = session->state().tracks.notes().size();
    session->placeSource(*id, std::nullopt, std::string("nope"), 0);
    EXPECT_EQ(session->state().tracks.notes().size(), tracks + 1);

    // An unknown source does nothing at all.
    steps = session->history().size();
    // A copy taken beforehand, so that the later comparison shows whether the call touched the
    // selection.
    const auto selection = session->selection();
    session->show("Before", Tone::info);
    session->placeSource("source-nope", std::nullopt, std::nullopt, 0);
    EXPECT_EQ(session->history().size(), steps);
    EXPECT_EQ(session->selection(), selection);
    EXPECT_EQ(noticeText(), "Before");
}

// Decoding on the program's thread pool: every file decodes on some worker, and the last one
// to finish hands the import to the main thread exactly once.
class ImportThreads : public Import {};

TEST_F(ImportThreads, ImportsDecodedOnThePoolLandOnce) {
    quorl::studio::ThreadPoolExecutor pool(4);
    // Replaces the fixture's session with one whose background work runs on the pool; the timers
    // stay under the test's control.
    session = std::make_unique<Session>(
        false, quorl::studio::SessionServices{timers, timers, pool, prompter, *preferences, runtime});
    std::vector<std::string> files;
    // 1 + i % 2 alternates mono and stereo, giving 1, 2, 1, 2, 1, 2 channels.
    for (int i = 0; i < 6; ++i) files.push_back(writeWav("Pool " + std::to_string(i) + ".wav", 1 + i % 2, 48000, 9600));
    const auto steps = session->history().size();
    ASSERT_TRUE(session->importAudio(files, std::nullopt, 0));
    // Waiting comes first, so that every decode has ended and its handover is queued by the time
    // the timers run it on this thread.
    pool.waitForDone();
    timers.runPending();
    EXPECT_EQ(session->history().size(), steps + files.size());
    // A second handover would place the files again and show up here as more than six new steps.
    timers.runPending(); // nothing more arrives
    EXPECT_EQ(session->history().size(), steps + files.size());
    EXPECT_EQ(session->state().audioClips.notes().size(), files.size());
    EXPECT_EQ(noticeText(), "Imported 6 files");
    // The session belongs to the fixture and would outlive the pool, which is local to this test.
    session.reset(); // before the pool it ran on
}

} // namespace
