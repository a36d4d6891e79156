// The history methods through the real table: moves that make no step, and the engine's own
// checkpoint naming rules and messages reaching the client unchanged.

#include "tests/studio/model/api/EditMethodsFixture.h"

#include <algorithm>
#include <cctype>

using namespace quorl::studio;
using apitest::EditMethodsFixture;
using json = nlohmann::json;

namespace {

// Three steps after the root: a track, a second track, a third.
class HistoryMethods : public EditMethodsFixture {
protected:
    // The base set-up runs first because it provides the session that historyHead() reads.
    // Afterwards commits[i] is the head left by the i-th added track, so commits[2] is the current
    // head and root is the head from before any track was added.
    void SetUp() override {
        EditMethodsFixture::SetUp();
        root = session->historyHead();
        for (int i = 0; i < 3; ++i) {
            ok("track.add", json::object());
            commits.push_back(session->historyHead());
        }
    }
    std::string root;
    std::vector<std::string> commits;
};

TEST_F(HistoryMethods, UndoRedoAndCheckoutMoveTheHeadWithoutAStep) {
    const std::size_t steps = session->history().size();
    // The three adds leave the head at commits[2], so undo lands on commits[1] and redo returns to
    // commits[2].
    EXPECT_EQ(ok("history.undo", json::object()), (json{{"head", commits[1]}}));
    EXPECT_EQ(ok("history.redo", json::object()), (json{{"head", commits[2]}}));
    EXPECT_EQ(ok("history.redo", json::object()), (json{{"head", commits[2]}})); // nothing to redo

    // The revision is read before the checkout of the commit that is already the head, and the
    // whole reply is compared, so a checkout that goes nowhere must not raise it.
    const std::uint64_t revision = session->state().revision;
    EXPECT_EQ(ok("history.checkout", {{"id", commits[2]}}), (json{{"head", commits[2]}, {"revision", revision}}));
    // The root lies before the first track.add, so going there must empty the track list, and an
    // undo from there answers with the same head instead of a refusal.
    const json back = ok("history.checkout", {{"id", root}});
    EXPECT_EQ(back.at("head"), root);
    EXPECT_TRUE(session->state().tracks.notes().empty());
    EXPECT_EQ(ok("history.undo", json::object()), (json{{"head", root}})); // at the root: unchanged
    EXPECT_EQ(refusal("history.checkout", {{"id", "nope"}}), "notFound: Unknown commit nope");
    // Counted after all the moves, the refused one included: moving the head neither adds nor
    // drops a step.
    EXPECT_EQ(session->history().size(), steps);
}

TEST_F(HistoryMethods, CheckpointNamesFollowTheEnginesRules) {
    struct Case {
        json params;
        std::string outcome; // the stored name, or the refusal
    };
    // The rows share one session and their order matters. The third stores "Verse done" on the
    // head, the fifth collides with it in another letter case, and the sixth renames it.
    const std::vector<Case> cases{
        {{{"name", "   "}}, "conflict: A checkpoint needs a name of 1 to 120 characters"},
        {{{"name", std::string(121, 'x')}}, "conflict: A checkpoint needs a name of 1 to 120 characters"},
        {{{"name", "  Verse\tdone \n"}}, "Verse done"},
        {{{"name", "Mix A"}, {"id", commits[0]}}, "Mix A"},
        {{{"name", "verse DONE"}, {"id", commits[1]}}, "conflict: Another checkpoint is called \"Verse done\""},
        {{{"name", "Verse final"}}, "Verse final"}, // the head again: renamed
        {{{"name", "x"}, {"id", "nope"}}, "notFound: Unknown commit nope"},
        {{{"name", ""}}, "invalidParams: \u201Cname\u201D must be a string"},
    };
    for (const Case& c : cases) {
        // The call yields either an error or a JSON reply. An error is folded into "kind:
        // message", so a single outcome column serves both kinds of row.
        auto outcome = call("history.nameCheckpoint", c.params);
        if (const auto* error = std::get_if<APIError>(&outcome)) {
            EXPECT_EQ(std::string(APIError::name(error->kind)) + ": " + error->message, c.outcome) << c.params.dump();
            continue;
        }
        const json reply = std::get<json>(outcome);
        EXPECT_EQ(reply.at("name"), c.outcome) << c.params.dump();
        // A row without an id names the head, which stays at commits[2] because nothing in the
        // table moves it.
        EXPECT_EQ(reply.at("id"), c.params.value("id", commits[2]));
    }
    // Three rows succeed, but two of them name the head, so two checkpoints remain.
    EXPECT_EQ(session->checkpoints().size(), 2u);
    // The notice comes from the last success; the two refusals after it leave it standing.
    EXPECT_EQ(noticeText(), "Renamed checkpoint to \u201CVerse final\u201D");
}

TEST_F(HistoryMethods, CheckpointsAreFoundByNameOrIdInAnyCaseAndRemovedWithoutTheirCommit) {
    // An id of digits only (about one in three hundred) reads the same in any case: the chorus
    // goes on a commit whose id has a letter, made for it when the second commit's has none.
    const auto hasLetter = [](const std::string& id) {
        // The character is taken as unsigned because isalpha is undefined for negative values.
        return std::any_of(id.begin(), id.end(), [](unsigned char c) { return std::isalpha(c) != 0; });
    };
    std::string chorus = commits[1];
    // Each added track makes a new commit with a new id, so the loop ends at the first id that
    // holds a letter.
    while (!hasLetter(chorus)) {
        ok("track.add", json::object());
        chorus = session->historyHead();
    }
    ASSERT_FALSE(session->nameCheckpoint("Intro", commits[0]));
    ASSERT_FALSE(session->nameCheckpoint("Chorus", chorus));

    const json byName = ok("history.goToCheckpoint", {{"name", "iNTRO"}});
    EXPECT_EQ(byName.at("head"), commits[0]);
    EXPECT_EQ(byName.at("revision"), session->state().revision);
    std::string capital = chorus;
    std::transform(capital.begin(), capital.end(), capital.begin(), [](unsigned char c) { return std::toupper(c); });
    // If upper-casing changed nothing, the lookup below would pass without showing that case is
    // ignored.
    ASSERT_NE(capital, chorus);
    EXPECT_EQ(ok("history.goToCheckpoint", {{"id", capital}}).at("head"), chorus);
    EXPECT_EQ(noticeText(), "At checkpoint \u201CChorus\u201D");

    // An empty name is refused even beside a valid id, so it does not count as absent.
    EXPECT_EQ(refusal("history.goToCheckpoint", {{"name", ""}, {"id", commits[0]}}), "invalidParams: Give a checkpoint's name or id");
    EXPECT_EQ(refusal("history.goToCheckpoint", json::object()), "invalidParams: Give a checkpoint's name or id");
    // The message quotes the name in lower case: "OUTRO" comes back as "outro".
    EXPECT_EQ(refusal("history.goToCheckpoint", {{"name", "OUTRO"}}), "notFound: No checkpoint \u201Coutro\u201D");

    const std::size_t steps = session->history().size();
    EXPECT_EQ(ok("history.removeCheckpoint", {{"id", commits[0]}}), (json{{"removed", commits[0]}}));
    EXPECT_EQ(refusal("history.removeCheckpoint", {{"id", commits[0]}}), "notFound: No checkpoint at " + commits[0]);
    EXPECT_EQ(session->history().size(), steps);
    const json listed = ok("history.get", json::object());
    // The commit is still listed after its checkpoint has gone.
    EXPECT_NE(listed.dump().find(commits[0]), std::string::npos);
}

} // namespace
