/*
 * Checks how a session saves, opens and swaps project packages, and when it counts the document as
 * edited. Tests queue the user's answers in prompter.choices, saves and opens, and afterwards read
 * the questions put in prompter.asked. An open in the background has two stages: the executor
 * loads the project, then the main thread's timers let the session adopt it, and until then the
 * old document stays in place. Saves and opens move the marker that isDirty is measured against,
 * so many tests make one more edit to show which document or moment an answer belongs to.
 */
#include "tests/studio/model/session/documents/DocumentFixture.h"
#include "tests/studio/model/session/ClientEdit.h"

#include "studio/model/session/documents/RecentProjects.h"

#include <fstream>
#include <functional>
#include <iterator>

namespace {

using namespace std::chrono_literals;
using quorl::studio::RecentProjects;
using quorl::studio::SavedMarker;

class Documents : public DocumentFixture {};

// The first half checks what a save changes; the second dirties as much session state as it can
// and checks that opening the same package clears it.
TEST_F(Documents, WriteSavesInPlaceAndTheSwapBringsACleanDocumentBack) {
    make();
    ASSERT_TRUE(addTrack("t1"));
    const std::string package = path("Song.quorl");
    ASSERT_TRUE(session->write(package)) << noticeText();
    EXPECT_EQ(session->documentURL(), package);
    EXPECT_FALSE(session->isDirty());
    EXPECT_EQ(noticeText(), "Saved “Song”");
    EXPECT_EQ(session->notice()->tone, Tone::success);
    EXPECT_EQ(session->recentProjects(), std::vector<std::string>{package});

    // Leave traces of this document everywhere the swap resets.
    ASSERT_TRUE(addTrack("t2"));
    session->setEditorClipID("clip-x");
    session->setVisibleTakes({"t1"});
    session->setTrackColors({{"t1", "#FF0000"}});
    session->arrangementViewport().setTrackHeights({{"t1", 90.0}});
    session->arrangementViewport().setPixelsPerSample(0.01);
    // The loop, like t2, is made after the save, so neither is in the package and both must be
    // gone after the swap.
    session->transport().setLoop(quorl::studio::FrameRange{0, 96000}, true);
    session->setSelection(quorl::studio::Selection{{"t1"}, "t1", {}, {}});
    // Taken just before the swap, so that the check for generation + 1 shows that one open counts
    // as exactly one new document.
    const auto generation = session->documentGeneration();

    session->openNow(package);
    EXPECT_EQ(session->documentGeneration(), generation + 1);
    EXPECT_EQ(session->documentURL(), package);
    EXPECT_FALSE(session->isDirty());
    ASSERT_EQ(session->state().tracks.notes().size(), 1u);
    EXPECT_EQ(session->state().tracks.notes().front().id, "t1");
    EXPECT_EQ(session->editorClipID(), std::nullopt);
    EXPECT_TRUE(session->visibleTakes().empty());
    EXPECT_TRUE(session->trackColors().empty());
    EXPECT_TRUE(session->arrangementViewport().trackHeights().empty());
    EXPECT_FALSE(session->transport().loopEnabled()); // the package was saved before the loop was made
    EXPECT_EQ(session->transport().loopRange(), std::nullopt);
    EXPECT_TRUE(session->selection().trackIDs.empty());
    EXPECT_EQ(session->clips().waveforms().size(), 0u);
    EXPECT_EQ(session->transportClock().position(), 0);
    // The clock holds a pointer to the engine, so it must be pointed at the new one during the
    // swap, or it would go on reading the old one.
    EXPECT_EQ(session->transportClock().engine, &session->engine());
    {
        // The handle is guarded by the sink's own lock, so it is read under it. It must name the
        // new engine, or remote input would still go to the outgoing one.
        std::lock_guard lock(session->remoteSink().lock);
        EXPECT_EQ(session->remoteSink().handle, handle());
    }
    // Row data is computed again for the new document, then kept while the revision stays.
    const auto& slices = session->slices();
    EXPECT_EQ(slices.count("t1"), 1u);
    EXPECT_EQ(slices.count("t2"), 0u);
    // Compares addresses, not contents: a second call without an edit must return the same object
    // and not a new computation.
    EXPECT_EQ(&session->slices(), &slices);
}

TEST_F(Documents, AFailedWriteKeepsTheDocumentAsItWas) {
    make();
    ASSERT_TRUE(addTrack("t1"));
    const std::string blocked = path("file");
    // A regular file stands where the package's parent folder would have to be, so the write
    // cannot succeed.
    std::ofstream(blocked) << "x";
    EXPECT_FALSE(session->write(blocked + "/Song.quorl"));
    // rfind with position 0 tests whether the text starts with the prefix. The reason after it is
    // left open because its wording is not what is tested.
    EXPECT_EQ(noticeText().rfind("Couldn't save: ", 0), 0u) << noticeText();
    EXPECT_EQ(session->documentURL(), std::nullopt);
    EXPECT_TRUE(session->isDirty());
    EXPECT_TRUE(session->recentProjects().empty());
}

// A package cut short opens with what could be read and says so; the document counts as
// edited, and saving it over its own file asks first, while saving it elsewhere does not.
TEST_F(Documents, APackageCutShortOpensEditedAndAsksBeforeReplacingItsFile) {
    const std::string package = savedPackage("Cut.quorl", "a");
    const std::string state = package + "/project.state";
    std::string text;
    {
        std::ifstream in(state, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t input = text.find("\ninput\t");
    // Stops here if the marker is missing: npos + 1 wraps to 0, and the file would be cut to
    // nothing instead of after the tracks.
    ASSERT_NE(input, std::string::npos) << text;
    // find returns the index of the newline, so the + 1 keeps it and the file ends on a whole
    // line. With a match at 120, bytes 0 to 120 stay. The temporary stream closes at the end of
    // the statement, so the text is on disk before the open.
    std::ofstream(state, std::ios::binary | std::ios::trunc) << text.substr(0, input + 1);

    make();
    session->openNow(package);
    ASSERT_EQ(session->documentURL(), package) << noticeText();
    EXPECT_EQ(noticeText(), "The project file is incomplete: 1 track of its tracks and no history could be read");
    EXPECT_TRUE(session->openedIncomplete());
    EXPECT_TRUE(session->isDirty());

    // One answer is for save() and one for saveInBackground(). In this question 0 is Cancel and 1
    // is Save, while in the question about unsaved changes 0 is Save, 1 is Cancel and 2 is Don't
    // Save.
    prompter.choices = {0, 0}; // Cancel, twice
    EXPECT_FALSE(session->save());
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked.front(), "Replace “Cut” with what could be read?");
    EXPECT_TRUE(session->openedIncomplete());
    {
        std::ifstream in(state, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                  text.substr(0, input + 1))
            << "the file is left as it was";
    }

    session->saveInBackground(); // asks as well
    EXPECT_EQ(prompter.asked.size(), 2u);
    // The refusal must come before any job starts, so no save is running afterwards.
    EXPECT_FALSE(session->isSaving());

    prompter.choices = {1}; // Save
    EXPECT_TRUE(session->save());
    EXPECT_EQ(prompter.asked.size(), 3u);
    EXPECT_FALSE(session->openedIncomplete());
    EXPECT_FALSE(session->isDirty());
    // The count of questions stays at three because the save before it cleared the incomplete
    // flag.
    EXPECT_TRUE(session->save()) << "a saved document asks no more";
    EXPECT_EQ(prompter.asked.size(), 3u);

    // Reopened, the file is whole again.
    session->openNow(package);
    EXPECT_FALSE(session->openedIncomplete());
    EXPECT_FALSE(session->isDirty());
}

TEST_F(Documents, OpeningInTheBackgroundAsksFirstAndIgnoresASecondOpen) {
    const std::string first = savedPackage("First.quorl", "a");
    const std::string second = savedPackage("Second.quorl", "b");
    make();
    // The edit is what makes the session ask; with a clean document there would be no question to
    // answer.
    ASSERT_TRUE(addTrack("mine"));
    prompter.choices = {2}; // Don't Save
    int finished = 0;
    session->open(first, false, [&] { ++finished; });
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked.front(), "Save changes to “Untitled” before you open another project?");
    // The path is set as soon as the open is accepted, before the load has run, and it is what
    // turns the second open away.
    EXPECT_EQ(session->opening(), first);
    EXPECT_EQ(noticeText(), "Opening “First”…");
    // The old document stays open and editable while the load runs.
    EXPECT_EQ(session->state().tracks.notes().front().id, "mine");

    session->open(second);
    EXPECT_EQ(prompter.asked.size(), 1u); // not even asked
    // Still one job: the second open was dropped, not queued behind the first.
    EXPECT_EQ(background.pending(), 1u);

    finishBackgroundWork();
    EXPECT_EQ(session->opening(), std::nullopt);
    EXPECT_EQ(session->documentURL(), first);
    EXPECT_EQ(session->state().tracks.notes().front().id, "a");
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(session->isDirty());
    EXPECT_EQ(noticeText(), "Opening “First”…"); // a clean load adds nothing
    EXPECT_EQ(session->recentProjects(), std::vector<std::string>{first});
}

// The question comes before any work is queued, so a cancel leaves no path in opening(), no job
// pending and the edit still unsaved.
TEST_F(Documents, CancellingTheQuestionOpensNothing) {
    const std::string first = savedPackage("First.quorl", "a");
    make();
    ASSERT_TRUE(addTrack("mine"));
    prompter.choices = {1}; // Cancel
    session->open(first);
    EXPECT_EQ(session->opening(), std::nullopt);
    EXPECT_EQ(background.pending(), 0u);
    EXPECT_TRUE(session->isDirty());
}

TEST_F(Documents, AFailedOpenLeavesTheDocumentAndDropsTheRecentEntry) {
    make();
    ASSERT_TRUE(addTrack("mine"));
    // Nothing is created at this path, so the load fails. The recent entry is added by hand to
    // show that the failure removes it.
    const std::string missing = path("Gone.quorl");
    RecentProjects::add(*preferences, missing);
    int finished = 0;
    session->open(missing, true, [&] { ++finished; });
    finishBackgroundWork();
    EXPECT_EQ(session->opening(), std::nullopt);
    EXPECT_EQ(noticeText().rfind("Couldn't open “Gone.quorl”: ", 0), 0u) << noticeText();
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    // The callback runs only for a project that was adopted; a failed load must not call it.
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(session->state().tracks.notes().front().id, "mine");
    EXPECT_TRUE(session->isDirty());
    EXPECT_TRUE(RecentProjects::stored(*preferences).empty());

    // The immediate open reports the same way.
    RecentProjects::add(*preferences, missing);
    session->openNow(missing);
    EXPECT_EQ(noticeText().rfind("Couldn't open “Gone.quorl”: ", 0), 0u) << noticeText();
    EXPECT_TRUE(RecentProjects::stored(*preferences).empty());
    EXPECT_TRUE(session->isDirty());
}

// The order of the three steps is the test: the load must finish while the session exists, and the
// session must go before the timers deliver the result.
TEST_F(Documents, ALoadNobodyAdoptsClosesItsProject) {
    const std::string first = savedPackage("First.quorl", "a");
    make();
    session->open(first, true);
    background.runAll(); // loaded, handed to the main thread…
    session.reset();     // …which finds the session gone
    timers.runPending(); // the loaded project is dropped, not leaked (the sanitizers check)
    SUCCEED();
}

TEST_F(Documents, TheQuestionSavesWhenAskedTo) {
    make();
    ASSERT_TRUE(addTrack("mine"));
    const std::string target = path("Chosen");
    prompter.choices = {0};            // Save
    prompter.saves = {target};         // the save panel's answer, without the extension
    // True tells the caller it may go on. Here that takes a save that succeeded, and the session
    // has added the .quorl extension to the panel's answer.
    EXPECT_TRUE(session->confirmDiscardingChanges("quit"));
    EXPECT_EQ(session->documentURL(), target + ".quorl");
    EXPECT_FALSE(session->isDirty());

    // A save that fails or is cancelled answers no.
    ASSERT_TRUE(addTrack("more"));
    // Without a URL the save has to go through the panel again, and its one queued answer is used
    // up, so the save does not happen.
    session->setDocumentURL(std::nullopt);
    prompter.choices = {0};
    EXPECT_FALSE(session->confirmDiscardingChanges("quit"));
    // Nothing to save: no question at all.
    prompter.asked.clear();
    // write() takes the path directly and needs no panel. It makes the document clean, so the next
    // call returns true without asking.
    ASSERT_TRUE(session->write(target + ".quorl"));
    EXPECT_TRUE(session->confirmDiscardingChanges("quit"));
    EXPECT_TRUE(prompter.asked.empty());
}

// A document whose URL is a plain file cannot be saved in place. The session explains this in a
// notice and opens the save panel, where nullopt stands for a cancel.
TEST_F(Documents, SaveAsksForAPackageUnlessTheDocumentIsOne) {
    make();
    const std::string plain = path("Old.project");
    std::ofstream(plain) << "x";
    session->setDocumentURL(plain);
    prompter.saves = {std::nullopt};
    EXPECT_FALSE(session->save());
    EXPECT_EQ(noticeText(), "Projects now save as packages that keep their audio with them");
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(session->documentURL(), plain); // the plain file is never overwritten

    // An untitled document is offered its display name.
    session->setDocumentURL(std::nullopt);
    session->setRecoveredName("Vigil");
    const std::string chosen = path("Vigil.quorl");
    prompter.saves = {chosen};
    EXPECT_TRUE(session->save());
    EXPECT_EQ(session->documentURL(), chosen);
    // Once the document has a file of its own, the recovered name has served its purpose and is
    // cleared.
    EXPECT_EQ(session->recoveredName(), std::nullopt);
}

TEST_F(Documents, TheOpenPanelOpensTheChosenPackageOrItsStateFile) {
    const std::string first = savedPackage("First.quorl", "a");
    make();
    // The state file inside the package is chosen, and the session must open the folder around it.
    // Both opening() and documentURL() give the folder's path.
    prompter.opens = {{first + "/project.state"}};
    session->presentOpenPanel();
    EXPECT_EQ(session->opening(), first);
    finishBackgroundWork();
    EXPECT_EQ(session->documentURL(), first);
}

TEST_F(Documents, BlankIsANewUntouchedDocument) {
    make();
    EXPECT_TRUE(session->isBlank());
    ASSERT_TRUE(addTrack("t1"));
    EXPECT_FALSE(session->isBlank());
    session->setDocumentURL(path("X.quorl"));
    // Marking the document saved takes away its unsaved state, yet it must not become blank again:
    // blank means untouched, not merely clean.
    session->markSaved();
    EXPECT_FALSE(session->isBlank());
}

// ---------------------------------------------------------------- the dirty state

class DirtyState;
// The steps take a DirtyState by reference, so a forward declaration is enough here. The class
// itself can only follow later, because its base WithParamInterface needs DirtyCase.
struct DirtyCase {
    const char* name;
    std::function<void(DirtyState&, quorl::studio::Session&)> steps;
    bool dirty;
};

// The steps are lambdas outside the class, so they reach the fixture's track and path helpers
// through these public members.
class DirtyState : public DocumentFixture, public ::testing::WithParamInterface<DirtyCase> {
public:
    bool add(const std::string& id) { return addTrack(id); }
    std::string package() const { return path("Dirty.quorl"); }
};

TEST_P(DirtyState, FollowsTheMarkerTakenAtOpenOrSave) {
    make();
    // An ASSERT that fails inside a step returns only from that lambda, so the dirty check below
    // still runs and may report a second failure.
    GetParam().steps(*this, *session);
    EXPECT_EQ(session->isDirty(), GetParam().dirty) << GetParam().name;
}

using Session = quorl::studio::Session;
// Each row is a name, the steps run on a new session, and whether the document must then count as
// edited.
const DirtyCase dirtyCases[] = {
    {"new", [](DirtyState&, Session&) {}, false},
    {"edit",
     [](DirtyState& f, Session&) { ASSERT_TRUE(f.add("t1")); }, true},
    {"edit undone",
     [](DirtyState& f, Session& s) {
         ASSERT_TRUE(f.add("t1"));
         // Undoing the only edit does not bring a document that was never saved back to clean.
         s.undo();
     },
     true},
    {"saved then undone",
     [](DirtyState& f, Session& s) {
         ASSERT_TRUE(f.add("t1"));
         ASSERT_TRUE(s.write(f.package()));
         // The file holds t1 and the session no longer does, so the undo itself leaves something
         // to save.
         s.undo();
     },
     true},
    // Undo and redo add no entries: back at the saved commit the document is clean again.
    {"saved, undone, redone",
     [](DirtyState& f, Session& s) {
         ASSERT_TRUE(f.add("t1"));
         ASSERT_TRUE(s.write(f.package()));
         s.undo();
         s.redo();
     },
     false},
    {"edit undone then saved",
     [](DirtyState& f, Session& s) {
         ASSERT_TRUE(f.add("t1"));
         s.undo();
         // The marker is taken after the undo, so the undone state is the saved one.
         ASSERT_TRUE(s.write(f.package()));
     },
     false},
    {"edit then save",
     [](DirtyState& f, Session& s) {
                  ASSERT_TRUE(f.add("t1"));
         ASSERT_TRUE(s.write(f.package()));
     },
     false},
    {"saved then opened again",
     [](DirtyState& f, Session& s) {
                  ASSERT_TRUE(f.add("t1"));
         ASSERT_TRUE(s.write(f.package()));
         ASSERT_TRUE(f.add("t2"));
         // t2 exists only in the session. Opening the package throws it away and takes a new
         // marker, which leaves the document clean.
         s.openNow(f.package());
     },
     false},
    {"checkpoint named",
     [](DirtyState&, Session& s) { ASSERT_EQ(s.nameCheckpoint("Intro"), std::nullopt); }, true},
    {"recovered", [](DirtyState&, Session& s) { s.markRecovered("Song", "/nowhere/Song.quorl"); }, true},
    {"client data edited", [](DirtyState&, Session& s) { s.clientDataEdited = true; }, true},
    {"client group with its batch open",
     [](DirtyState& f, Session& s) {
         ASSERT_EQ(s.beginGroup("client-1", "Group", 1), std::nullopt);
         // The optional lets the client's edit scope end at reset(), before isDirty is read. The
         // group from beginGroup is never closed, so an edit inside an open group must already
         // count.
         std::optional<ClientEdit> client(std::in_place, s, "client-1");
         ASSERT_TRUE(f.add("t1"));
         client.reset();
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Documents, DirtyState, ::testing::ValuesIn(dirtyCases),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores in test names, so
                             // "saved, undone, redone" becomes "saved__undone__redone". Names must
                             // also stay distinct after this replacement. The cast is needed
                             // because isalnum is undefined for negative char values.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// ---------------------------------------------------------------- background saves

class DocumentThreads : public DocumentFixture {};

// The first write gives the document a package, without which saveInBackground would ask and save
// at once. t2 is then the edit being saved, and t3 the one that comes too late for the marker.
TEST_F(DocumentThreads, ABackgroundSaveMarksTheDocumentAsItWasWhenTheSaveBegan) {
    make();
    ASSERT_TRUE(addTrack("t1"));
    const std::string package = path("Song.quorl");
    ASSERT_TRUE(session->write(package));
    ASSERT_TRUE(addTrack("t2"));

    session->saveInBackground();
    EXPECT_TRUE(session->isSaving());
    session->saveInBackground(); // ignored while one runs
    ASSERT_TRUE(addTrack("t3")); // edited while the job runs
    waitForSave();
    EXPECT_EQ(noticeText(), "Saved “Song”");
    EXPECT_TRUE(session->isDirty()); // t3 came after the marker

    // Nothing is edited during this second save, so its marker matches the document and the dirty
    // state clears.
    session->saveInBackground();
    waitForSave();
    EXPECT_FALSE(session->isDirty());
    EXPECT_EQ(session->documentURL(), package);
    EXPECT_EQ(session->recentProjects(), std::vector<std::string>{package});

    // The package holds what was saved.
    session->openNow(package);
    // Reading the package back gives t1, t2 and t3, which shows that the second job wrote the late
    // edit as well.
    EXPECT_EQ(session->state().tracks.notes().size(), 3u);
}

TEST_F(DocumentThreads, ASwapDuringABackgroundSaveLeavesTheNewDocumentAlone) {
    const std::string other = savedPackage("Other.quorl", "o");
    make();
    ASSERT_TRUE(addTrack("t1"));
    const std::string package = path("Song.quorl");
    ASSERT_TRUE(session->write(package));
    ASSERT_TRUE(addTrack("t2"));
    session->saveInBackground();
    ASSERT_TRUE(session->isSaving());

    session->openNow(other); // the saving engine lives on until its job ends
    // A job that ended before the swap was answered while the swap ran, for the document it
    // saved; only an answer after the swap must stay quiet.
    const bool savedBeforeSwap = noticeText().rfind("Saved", 0) == 0;
    // Makes the new document dirty, so a late answer that wrongly marked it as saved would show in
    // isDirty below.
    ASSERT_TRUE(addTrack("new-edit"));
    waitForSave();
    // No "Saved …" for a document that is gone. (Waiting runs the virtual clock for as long
    // as the job takes, so any notice shown before may have timed out by then.)
    if (!savedBeforeSwap) {
        EXPECT_NE(noticeText().rfind("Saved", 0), 0u) << noticeText();
    }
    EXPECT_TRUE(session->isDirty());
    EXPECT_EQ(session->documentURL(), other);

    // The outgoing document's save still completed.
    session->openNow(package);
    // t2 was written only by the background save, so finding two tracks proves that the job
    // finished after its document was swapped out.
    EXPECT_EQ(session->state().tracks.notes().size(), 2u);
}

TEST_F(DocumentThreads, AFailedBackgroundSaveSaysSoAndKeepsTheDocumentDirty) {
    make();
    const std::string package = path("Song.quorl");
    // This save has to succeed first, so that the session has a package to save to and takes the
    // background route.
    ASSERT_TRUE(session->write(package));
    ASSERT_TRUE(addTrack("t1"));
    // The state file cannot be replaced: a folder with something in it stands in its place.
    std::filesystem::remove(package + "/project.state");
    std::filesystem::create_directories(package + "/project.state/in-the-way");
    session->saveInBackground();
    waitForSave();
    EXPECT_EQ(noticeText().rfind("Couldn't save: ", 0), 0u) << noticeText();
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_TRUE(session->isDirty());
}

TEST_F(DocumentThreads, AnOpenLoadedOnThePoolIsAdoptedOnTheMainThread) {
    const std::string first = savedPackage("First.quorl", "a");
    // Real threads replace the hand-stepped executor here, so the load runs off the main thread.
    // timers still stands for the main thread, and only runPending() lets the result in.
    quorl::studio::ThreadPoolExecutor pool(2);
    session = std::make_unique<Session>(
        false, quorl::studio::SessionServices{timers, timers, pool, prompter, *preferences, runtime});
    session->open(first, true);
    // Waits until the load has ended, so that the unchanged state checked next is due to the
    // hand-over and not to a slow job.
    pool.waitForDone();
    EXPECT_EQ(session->opening(), first); // nothing changes before the main thread takes it
    timers.runPending();
    EXPECT_EQ(session->opening(), std::nullopt);
    EXPECT_EQ(session->documentURL(), first);
    EXPECT_EQ(session->state().tracks.notes().front().id, "a");
    // The pool is local and the session is a member of the fixture, so the session must go first,
    // or it would outlive the pool it was given.
    session.reset();
}

TEST_F(Documents, ABackgroundSaveWithoutAPackageSavesAtOnce) {
    make();
    ASSERT_TRUE(addTrack("t1"));
    const std::string chosen = path("Fresh.quorl");
    prompter.saves = {chosen};
    session->saveInBackground(); // untitled: asks, then writes synchronously
    EXPECT_FALSE(session->isSaving());
    EXPECT_EQ(session->documentURL(), chosen);
    EXPECT_FALSE(session->isDirty());

    // The package folder went away: the same road, after the notice.
    std::filesystem::remove_all(chosen);
    // The URL is still set but its folder is gone, so the session falls back to the panel. The
    // queued nullopt cancels it, and the new edit stays unsaved.
    ASSERT_TRUE(addTrack("t2"));
    prompter.saves = {std::nullopt};
    session->saveInBackground();
    EXPECT_FALSE(session->isSaving());
    EXPECT_EQ(noticeText(), "Projects now save as packages that keep their audio with them");
    EXPECT_TRUE(session->isDirty());
}

} // namespace
