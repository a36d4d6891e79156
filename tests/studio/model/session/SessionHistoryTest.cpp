#include "tests/studio/model/session/SessionFixture.h"
#include "tests/studio/model/session/ClientEdit.h"

#include "studio/model/api/methods/Companions.h"
#include "studio/model/document/ClientNames.h"

using namespace quorl::studio;

namespace {

SavedMarker currentMarker(const Session& session) {
    return {session.historyHead(), std::int64_t(session.history().size()), session.checkpoints()};
}

const HistoryEntry& entryLabelled(const Session& session, const std::string& label) {
    for (const auto& entry : session.history())
        if (entry.label == label) return entry;
    throw std::runtime_error("no entry " + label);
}

} // namespace

TEST_F(SessionFixture, TitlesCheckpointsAndTheSavedMarkerFollowTheHistoryThroughABranch) {
    make();
    ASSERT_TRUE(addTrack("a", "Add A"));
    ASSERT_TRUE(addTrack("b", "Pan"));
    EXPECT_EQ(session->historyEntriesRead(), 1u); // one new commit on the head: the fast path
    EXPECT_EQ(session->undoTitle(), "Undo Pan");
    EXPECT_EQ(session->redoTitle(), "Redo");
    session->markSaved();
    EXPECT_EQ(session->savedMarker, currentMarker(*session));

    session->undo();
    EXPECT_GT(session->historyEntriesRead(), 1u); // moving the head reads more than the new step
    EXPECT_EQ(session->undoTitle(), "Undo Add A");
    EXPECT_EQ(session->redoTitle(), "Redo Pan");
    EXPECT_NE(session->savedMarker, currentMarker(*session)); // dirty after the undo

    // An edit right after the undo starts a branch on the mirrored head: still the fast path.
    ASSERT_TRUE(addTrack("c", "Add C"));
    EXPECT_EQ(session->historyEntriesRead(), 1u);
    EXPECT_EQ(session->redoTitle(), "Redo");
    EXPECT_EQ(entryLabelled(*session, "Add A").childCount, 2);
    EXPECT_FALSE(entryLabelled(*session, "Add A").isHead);
    EXPECT_TRUE(entryLabelled(*session, "Add C").isHead);
    // The fast path's mirror is exactly what a full read gives.
    EXPECT_EQ(session->history(), session->engine().history());

    // Back at the saved step on the other branch: the head matches the marker, but the history
    // grew since the save, so the marker still tells the two apart.
    session->checkout(entryLabelled(*session, "Pan"));
    EXPECT_EQ(session->historyHead(), entryLabelled(*session, "Pan").id);
    EXPECT_EQ(session->savedMarker.head, session->historyHead());
    EXPECT_EQ(session->savedMarker.count + 1, currentMarker(*session).count);
    EXPECT_NE(session->state().track("b"), nullptr);
    EXPECT_EQ(session->state().track("c"), nullptr);

    session->redo(); // the head has no child: nothing happens
    EXPECT_FALSE(session->notice());
}

TEST_F(SessionFixture, MovingTheHeadReadsTheTwoStepsItChangesAndMirrorsAFullRead) {
    make();
    std::optional<ClientEdit> client(std::in_place, *session, "api:Tool");
    ASSERT_TRUE(addTrack("a", "Add A"));
    client.reset();
    preferences->setData("historyClientNames", R"([{"origin":"api:Tool","name":"Mixing Robot","until":4000000000}])");
    ASSERT_TRUE(addTrack("b", "Add B"));
    ASSERT_EQ(session->nameCheckpoint("Two Tracks"), std::nullopt);
    session->undo();
    ASSERT_TRUE(addTrack("c", "Add C")); // a branch beside "Add B"
    session->refreshHistory(true);
    ASSERT_EQ(entryLabelled(*session, "Add A").clientName, "Mixing Robot");
    QSignalSpy changed(session.get(), &Session::historyChanged);

    const struct {
        const char* move;
        std::function<void()> made;
        const char* head;
    } moves[] = {
        {"undo", [&] { session->undo(); }, "Add A"},
        {"redo", [&] { session->redo(); }, "Add C"},
        {"checkout across branches", [&] { session->checkout(entryLabelled(*session, "Add B")); }, "Add B"},
        {"undo to the client's step", [&] { session->undo(); }, "Add A"},
        {"checkout of the root", [&] { session->checkout(session->history().front()); }, nullptr},
    };
    for (const auto& c : moves) {
        const auto rewrites = session->historyRewrites();
        const auto emitted = changed.count();
        c.made();
        if (c.head != nullptr) {
            EXPECT_EQ(session->historyHead(), entryLabelled(*session, c.head).id) << c.move;
        }
        EXPECT_EQ(session->historyEntriesRead(), 2u) << c.move;
        auto full = session->engine().history();
        for (auto& entry : full) entry.clientName = ClientNames::name(entry, ClientNames::all(*preferences));
        EXPECT_EQ(session->history(), full) << c.move;
        EXPECT_EQ(session->historyRewrites(), rewrites + 1) << c.move; // earlier steps changed in place
        EXPECT_EQ(changed.count(), emitted + 1) << c.move;
    }
}

TEST_F(SessionFixture, UndoOnANewProjectDoesNothing) {
    make();
    QSignalSpy state(session.get(), &Session::stateChanged);
    session->undo();
    session->redo();
    EXPECT_EQ(state.count(), 0);
    EXPECT_FALSE(session->notice());
}

TEST_F(SessionFixture, AStepWithAnEmptyLabelKeepsTheTrailingSpace) {
    make();
    ASSERT_TRUE(addTrack("a", ""));
    // The engine may fall back to its own label for an empty one; the title mirrors it.
    EXPECT_EQ(session->undoTitle(), "Undo " + session->history().back().label);
}

TEST_F(SessionFixture, RefreshWithoutChangeReadsNothingAndTwoCommitsReadEverything) {
    make();
    ASSERT_TRUE(addTrack("a"));
    session->refresh();
    EXPECT_EQ(session->historyEntriesRead(), 0u);

    // Two commits behind the session's back, then one refresh.
    for (const char* id : {"b", "c"}) {
        auto& engine = session->engine();
        const auto revision = engine.snapshot().revision;
        ASSERT_TRUE(engine.run([&](const char* key, quorl_result* result) {
            return quorl_project_add_track_of_kind(handle(), revision, id, id, 1, key, result);
        }));
    }
    session->refresh();
    EXPECT_EQ(session->historyEntriesRead(), 4u);
    EXPECT_EQ(session->history(), session->engine().history());
}

TEST_F(SessionFixture, NamingRenamingAndRemovingACheckpoint) {
    make();
    ASSERT_TRUE(addTrack("a"));
    EXPECT_EQ(session->nameCheckpoint("Rough Mix"), std::nullopt);
    EXPECT_EQ(noticeText(), "Checkpoint “Rough Mix” marks this point");
    ASSERT_EQ(session->checkpoints().size(), 1u);
    EXPECT_EQ(session->history().back().checkpoint, "Rough Mix");
    EXPECT_NE(session->savedMarker, currentMarker(*session)); // a new checkpoint makes it dirty

    EXPECT_EQ(session->nameCheckpoint("Final Mix"), std::nullopt);
    EXPECT_EQ(noticeText(), "Renamed checkpoint to “Final Mix”");

    EXPECT_TRUE(session->nameCheckpoint("Nowhere", std::string("no-such-commit")).has_value());
    EXPECT_EQ(noticeText(), "Renamed checkpoint to “Final Mix”"); // a refusal is returned, not shown

    session->removeCheckpoint(session->historyHead());
    EXPECT_EQ(noticeText(), "Removed checkpoint “Final Mix” (the step stays in history)");
    EXPECT_TRUE(session->checkpoints().empty());
    const auto removed = session->notice()->id;
    session->removeCheckpoint(session->historyHead());
    EXPECT_EQ(session->notice()->id, removed);
}

TEST_F(SessionFixture, GoingToACheckpoint) {
    make();
    ASSERT_TRUE(addTrack("a"));
    ASSERT_EQ(session->nameCheckpoint("One Track"), std::nullopt);
    const auto named = session->checkpoints().front();

    // Already there: no checkout and no refresh, but the notice all the same.
    QSignalSpy state(session.get(), &Session::stateChanged);
    session->goToCheckpoint(named);
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(noticeText(), "At checkpoint “One Track”");

    ASSERT_TRUE(addTrack("b"));
    session->goToCheckpoint(named);
    EXPECT_EQ(session->historyHead(), named.commitID);
    EXPECT_EQ(session->state().track("b"), nullptr);
    EXPECT_EQ(noticeText(), "At checkpoint “One Track”");

    // A checkout the engine refuses keeps its warning.
    ASSERT_TRUE(addTrack("c"));
    session->engine().beginBatch("Open");
    ASSERT_TRUE(addTrack("d"));
    session->goToCheckpoint(named);
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_NE(noticeText(), "At checkpoint “One Track”");
    quorl_result ended{};
    quorl_project_end_batch(handle(), &ended);

    HistoryCheckpoint unknown{"not-in-history", "Ghost", {}};
    const auto before = session->notice()->id;
    session->goToCheckpoint(unknown);
    EXPECT_EQ(session->notice()->id, before);
}

TEST_F(SessionFixture, ClientAliasesNameTheirStepsAndAForcedRefreshAppliesARename) {
    make();
    std::optional<ClientEdit> client(std::in_place, *session, "api:Tool");
    ASSERT_TRUE(addTrack("a"));
    client.reset();
    EXPECT_FALSE(session->history().back().clientName);

    // Until far in the future (seconds since 2001).
    preferences->setData("historyClientNames", R"([{"origin":"api:Tool","name":"Mixing Robot","until":4000000000}])");
    session->refreshHistory(false);
    EXPECT_FALSE(session->history().back().clientName); // nothing changed in the engine
    session->refreshHistory(true);
    EXPECT_EQ(session->history().back().clientName, "Mixing Robot");

    client.emplace(*session, "api:Tool");
    ASSERT_TRUE(addTrack("b"));
    client.reset();
    EXPECT_EQ(session->historyEntriesRead(), 1u);
    EXPECT_EQ(session->history().back().clientName, "Mixing Robot");
}

TEST_F(SessionFixture, MarkSavedClearsTheRecoveredNameOnlyWithALocation) {
    make();
    session->setRecoveredName(std::string("Untitled (Recovered)"));
    session->clientDataEdited = true;
    session->markSaved();
    EXPECT_EQ(session->recoveredName(), "Untitled (Recovered)");
    EXPECT_FALSE(session->clientDataEdited);
    session->setDocumentURL(std::string("/tmp/Song.quorl"));
    SavedMarker given{"head-at-save-start", 7, {}};
    session->markSaved(given);
    EXPECT_FALSE(session->recoveredName());
    EXPECT_EQ(session->savedMarker, given);
}

namespace {

using namespace std::chrono_literals;

HistoryEntry stepAt(const std::string& origin, std::chrono::system_clock::time_point at,
                    std::optional<std::string> shownAs = std::nullopt) {
    HistoryEntry entry;
    entry.id = "elsewhere";
    entry.origin = origin;
    entry.date = std::chrono::floor<std::chrono::seconds>(at);
    entry.clientName = std::move(shownAs);
    return entry;
}

} // namespace

// Bot's steps at 10:00 and 10:05 (made now, before the session's virtual clock), renamed to
// Mixer Bot at 10:07, to Night Bot at 10:20 from its 10:09 step and to Great Bot at 10:30 from
// its 10:00 step, which shows Mixer Bot: each step keeps the name of the first rename after it.
TEST_F(SessionFixture, RenamingAClientNamesItsStepsSoFarAndAsksItForPermissionAgain) {
    make();
    APIGrants::set(*preferences, APIClient::Access::control, "Bot");
    APIGrants::set(*preferences, APIClient::Access::read, "Other");
    std::optional<ClientEdit> client(std::in_place, *session, "api:Bot");
    ASSERT_TRUE(addTrack("a"));
    ASSERT_TRUE(addTrack("b"));
    client.reset();
    const auto ten07 = timers.wall();
    const auto ten00 = ten07 - 7min;

    prompter.texts = {"Mixer Bot"};
    session->promptClientRename(session->history().back());
    ASSERT_EQ(prompter.textRequests.size(), 1u);
    EXPECT_EQ(prompter.textRequests[0].title, "Rename “Bot” in History");
    EXPECT_EQ(prompter.textRequests[0].text, "Bot");
    EXPECT_EQ(prompter.textRequests[0].placeholder, "New name");
    EXPECT_EQ(prompter.textRequests[0].buttons, (std::vector<std::string>{"Rename", "Cancel"}));
    const auto& history = session->history();
    ASSERT_GE(history.size(), 3u);
    EXPECT_EQ(history[history.size() - 1].originLabel(), "Mixer Bot");
    EXPECT_EQ(history[history.size() - 2].originLabel(), "Mixer Bot");
    EXPECT_FALSE(history.front().originLabel()) << "the application's own step";
    EXPECT_FALSE(APIGrants::access(*preferences, "Bot"));
    EXPECT_EQ(APIGrants::access(*preferences, "Other"), APIClient::Access::read);
    // Compact, with the moment in seconds since 2001.
    const auto until = std::chrono::duration_cast<std::chrono::seconds>(ten07.time_since_epoch()).count() - 978307200;
    EXPECT_EQ(preferences->text("historyClientNames"),
              R"([{"name":"Mixer Bot","origin":"api:Bot","until":)" + std::to_string(until) + "}]");

    timers.advance(13min); // 10:20
    prompter.texts = {"Night Bot"};
    session->promptClientRename(stepAt("api:Bot", ten00 + 9min));
    EXPECT_EQ(prompter.textRequests.back().text, "Bot");
    timers.advance(10min); // 10:30
    prompter.texts = {"Great Bot"};
    session->promptClientRename(stepAt("api:Bot", ten00, "Mixer Bot"));
    EXPECT_EQ(prompter.textRequests.back().title, "Rename “Mixer Bot” in History");
    ASSERT_EQ(ClientNames::all(*preferences).size(), 3u);

    struct When {
        std::chrono::minutes after10;
        const char* shown; // "" for the client's own name
    };
    for (const When& when : std::vector<When>{{0min, "Mixer Bot"},
                                              {5min, "Mixer Bot"},
                                              {9min, "Night Bot"},
                                              {15min, "Night Bot"},
                                              {25min, "Great Bot"},
                                              {31min, ""}}) {
        const auto name = ClientNames::name(stepAt("api:Bot", ten00 + when.after10), ClientNames::all(*preferences));
        EXPECT_EQ(name.value_or(""), when.shown) << when.after10.count();
    }
    EXPECT_EQ(session->history().back().originLabel(), "Mixer Bot");
}

TEST_F(SessionFixture, ClientRenamesThatChangeNothingAndRemotesThatKeepTheirGrants) {
    make();
    APIGrants::set(*preferences, APIClient::Access::control, "iPad");
    std::optional<ClientEdit> client(std::in_place, *session, "remote:iPad");
    ASSERT_TRUE(addTrack("a"));
    client.reset();
    const HistoryEntry step = session->history().back();

    // Left exactly as shown, cancelled, spaces only, or not a client's step: nothing stored.
    prompter.texts = {"iPad", std::nullopt, " \t\n "};
    for (int i = 0; i < 3; ++i) session->promptClientRename(step);
    session->promptClientRename(stepAt("device:proc-1:Helper", timers.wall() - 1h));
    session->renameClient("ui", "Me", timers.wall());
    EXPECT_EQ(prompter.textRequests.size(), 3u) << "a companion plug-in's step asks nothing";
    EXPECT_FALSE(preferences->contains("historyClientNames"));

    // The shown label with a space added is a rename like any other, stored trimmed; a
    // remote keeps its pairing.
    prompter.texts = {"iPad "};
    session->promptClientRename(step);
    ASSERT_EQ(ClientNames::all(*preferences).size(), 1u);
    EXPECT_EQ(ClientNames::all(*preferences)[0].name, "iPad");
    EXPECT_EQ(session->history().back().clientName, "iPad");
    EXPECT_EQ(APIGrants::access(*preferences, "iPad"), APIClient::Access::control);

    // A stored list holding one incomplete element names nobody.
    preferences->setData("historyClientNames", R"([{"origin":"remote:iPad","name":"Pad","until":4000000000},)"
                                               R"({"origin":"remote:iPad","name":"Pad"}])");
    session->refreshHistory(true);
    EXPECT_FALSE(session->history().back().clientName);
}
