/*
 * Drives project edits through the server's method table and checks what lands in the session's
 * history: which step, under which label and origin, and what a refusal leaves behind. A test
 * either goes through call, which returns a result or an APIError as a value, or runs a body
 * directly in mutate, which throws the APIError. Both routes share one session, so edits made
 * straight on it stand for the user's own and can split a client's open group. Batches, groups and
 * unfinished gestures build on the same edits, and differ in whether a failure keeps, undoes or
 * commits them.
 */
#include "tests/studio/model/api/ApiFixture.h"

#include <cmath>
#include <limits>

using namespace quorl::studio;
using apitest::ApiFixture;
using apitest::CapturingLink;
using nlohmann::json;
using Access = APIClient::Access;
using ErrorKind = APIError::Kind;

namespace {

// Two tracks, a scripted client with control, and rows that change the project through the
// commit wrapper with real session commands.
class CommitFixture : public ApiFixture {
protected:
    // The base set-up comes first because it provides the session and server used here. The two
    // tracks are added straight on the session before the client exists, so the tests compare step
    // counts with a value taken beforehand and do not assume an empty history.
    void SetUp() override {
        ApiFixture::SetUp();
        first = *session->tracks().addTrack(NewTrack::audio);
        second = *session->tracks().addTrack(NewTrack::audio);
        script = controlClient("script");
        APIMethods& methods = server->methods();
        // A control row also declares that it touches the project; a read row leaves touches at
        // its default.
        auto row = [&](std::string name, Access access, std::string params, APIMethods::Handler handler) {
            APIMethods::Method method;
            method.name = std::move(name);
            method.access = access;
            method.params = std::move(params);
            if (access == Access::control) method.touches = APIMethods::Touch::project();
            method.handler = std::move(handler);
            methods.add(std::move(method));
        };
        // These four rows forward to the server's own methods without a mutate around them. The
        // lambdas hold a reference into the server, so they must not outlive it.
        row("batch", Access::control, "{calls, label?}", [&methods](const json& p, APIClient& c) { return methods.runBatch(p, c); });
        row("group.begin", Access::control, "{label}", [&methods](const json& p, APIClient& c) { return methods.beginGroup(p, c); });
        row("group.end", Access::control, "", [&methods](const json& p, APIClient& c) { return methods.endGroup(p, c); });
        row("group.cancel", Access::control, "", [&methods](const json& p, APIClient& c) { return methods.cancelGroup(p, c); });
        // "track.update"-shaped: a gain through the wrapper; an unknown id is refused by the engine.
        row("track.update", Access::control, "{id, gainDb}", [this](const json& p, APIClient& c) {
            // The whole parameter object goes to mutate, which is how an optional label reaches
            // the step although the row does not list one. The body returns the id even when
            // setGain was refused; it is mutate that turns the stored refusal into a failed call.
            return server->methods().mutate(c, p, [&] {
                session->tracks().setGain(p.at("id").get<std::string>(), p.at("gainDb").get<double>());
                return json{{"id", p.at("id")}};
            });
        });
        row("state.read", Access::read, "", [this](const json&, APIClient&) { return json{{"tracks", session->state().tracks.notes().size()}}; });
        // These names are registered with an access level only, so that calls to them find a row.
        // What the tests check is how the call is refused, for example inside a batch or while a
        // group is open, not what the method does.
        for (const char* name : {"hello", "subscribe", "history.undo", "history.redo", "history.checkout",
                                 "history.goToCheckpoint", "project.open", "project.save", "project.new", "project.close"})
            addRow(name, Access::read);
    }

    // The client gets control access because the batch, group and track.update rows are registered
    // with it.
    std::shared_ptr<APIClient> controlClient(const std::string& name) {
        auto client = inProcess(std::make_shared<CapturingLink>(), name);
        client->access = Access::control;
        return client;
    }
    // A null client stands for the script client, so only tests with a second connection pass one.
    APIMethods::Outcome call(const std::string& method, const json& params, APIClient* client = nullptr) {
        return server->methods().call(method, params, client != nullptr ? *client : *script);
    }
    // An error is recorded as a non-fatal failure and a null json comes back, so a later at() on
    // it throws and ends the test.
    static json ok(const APIMethods::Outcome& outcome) {
        if (const auto* error = std::get_if<APIError>(&outcome)) {
            ADD_FAILURE() << error->message;
            return nullptr;
        }
        return std::get<json>(outcome);
    }
    // An unexpected success is recorded and an empty APIError returned, so the comparisons after
    // it still run and fail in their turn.
    static APIError refused(const APIMethods::Outcome& outcome) {
        if (const auto* error = std::get_if<APIError>(&outcome)) return *error;
        ADD_FAILURE() << "succeeded: " << std::get<json>(outcome).dump();
        return {};
    }
    // Builds one entry for a batch's calls array; it runs nothing by itself.
    json gain(const std::string& id, double dB) { return {{"method", "track.update"}, {"params", {{"id", id}, {"gainDb", dB}}}}; }
    // Reads the last listed entry, so the history must not be empty.
    const HistoryEntry& headEntry() const { return session->history().back(); }
    std::size_t steps() const { return session->history().size(); }

    std::string first, second;
    std::shared_ptr<APIClient> script;
};

// ---------------------------------------------------------------- the wrapper's outcomes

struct OutcomeCase {
    const char* name;
    // Runs inside mutate with the first track's id, and may edit, store errors or throw.
    std::function<json(Session&, const std::string& track)> body;
    std::optional<ErrorKind> kind; // none: succeeds
    std::string message;
    json expected = nullptr; // for a success: the result without "revision" and "head"
    // Set when the body returns an object, the one shape to which mutate adds its revision and
    // head.
    bool positioned = false;
};

class WrapperOutcome : public CommitFixture, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(WrapperOutcome, FollowsTheBodyAndTheFirstStoredError) {
    const auto& c = GetParam();
    json result;
    std::optional<APIError> error;
    try {
        // Calling mutate directly lets the APIError reach this test as an exception instead of
        // being turned into an Outcome.
        result = server->methods().mutate(*script, json::object(), [&] { return c.body(*session, first); });
    } catch (const APIError& thrown) {
        error = thrown;
    }
    // Checked before the cases part, because the edit context must be gone after a success and
    // after a throw alike.
    EXPECT_FALSE(session->clientEdit());
    if (c.kind) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, *c.kind);
        EXPECT_EQ(error->message, c.message);
        // The failedWithStored body throws with index 3, yet no index may come out: the stored
        // error takes the place of the thrown one, not just of its text.
        EXPECT_FALSE(error->index);
        return;
    }
    ASSERT_FALSE(error) << error->message;
    if (c.positioned) {
        // Both values depend on the session, so they are compared with it and then erased; what
        // remains can be matched against the fixed expected json.
        EXPECT_EQ(result.at("revision"), session->state().revision);
        EXPECT_EQ(result.at("head"), session->historyHead());
        result.erase("revision");
        result.erase("head");
    }
    EXPECT_EQ(result, c.expected);
}

// No track has this id, so setGain with it adds no step and leaves an error stored in the session.
const std::string refusedGain = "__no_such_track__";

INSTANTIATE_TEST_SUITE_P(
    Bodies, WrapperOutcome,
    ::testing::Values(
        OutcomeCase{"object", [](Session& s, const std::string& t) { s.tracks().setGain(t, -3); return json{{"done", true}, {"head", "mine"}, {"revision", -1}}; },
                    std::nullopt, "", json{{"done", true}}, true},
        OutcomeCase{"array", [](Session&, const std::string&) { return json::array({1, 2}); }, std::nullopt, "", json::array({1, 2})},
        OutcomeCase{"text", [](Session&, const std::string&) { return json("done"); }, std::nullopt, "", json("done")},
        OutcomeCase{"failedWithStored",
                    [](Session& s, const std::string&) -> json {
                        // A thrown error of kind failed is generic, so the more exact text stored
                        // by the session wins over it. The notFound case below shows that other
                        // kinds keep their own message.
                        s.reportExternal("The engine said no.");
                        throw APIError{ErrorKind::failed, "generic", 3, "m"};
                    },
                    ErrorKind::failed, "The engine said no.", nullptr},
        OutcomeCase{"failedWithoutStored",
                    [](Session&, const std::string&) -> json { throw APIError{ErrorKind::failed, "generic", {}, {}}; }, ErrorKind::failed,
                    "generic", nullptr},
        OutcomeCase{"notFoundWithStored",
                    [](Session& s, const std::string&) -> json {
                        s.reportExternal("stored");
                        throw APIError{ErrorKind::notFound, "No track", {}, {}};
                    },
                    ErrorKind::notFound, "No track", nullptr},
        OutcomeCase{"twoRefusalsFirstWins",
                    [](Session& s, const std::string&) {
                        // The body returns normally here, so the failure comes from the stored
                        // errors alone, and the first of them is the one reported.
                        s.reportExternal("first");
                        s.reportExternal("second");
                        return json::object();
                    },
                    ErrorKind::failed, "first", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommitFixture, WrappedStepBearsTheClientsOriginAndLabelAndKeepsEarlierChanges) {
    const json result = ok(call("track.update", {{"id", first}, {"gainDb", -6.0}, {"label", "Duck"}}));
    EXPECT_EQ(result.at("id"), first);
    EXPECT_EQ(headEntry().label, "Duck");
    EXPECT_EQ(headEntry().origin, "api:script");
    EXPECT_EQ(result.at("head"), headEntry().id);

    // A change, then a refused one: the call fails with the refusal, the first change stays.
    const auto before = steps();
    // Two edits share one mutate call, the second of them refused. Unlike a batch, mutate takes
    // nothing back: the step count rises by one, not two or zero, and the gain stays at -9.
    try {
        server->methods().mutate(*script, json::object(), [&] {
            session->tracks().setGain(first, -9);
            session->tracks().setGain(refusedGain, -9);
            return json::object();
        });
        ADD_FAILURE() << "the refusal was not reported";
    } catch (const APIError& thrown) {
        EXPECT_EQ(thrown.kind, ErrorKind::failed);
        EXPECT_FALSE(thrown.message.empty());
    }
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(session->state().track(first)->gainDB, -9);
    // The label must be a string even where the row's own parameters do not mention it.
    EXPECT_EQ(refused(call("track.update", {{"id", first}, {"gainDb", 1.0}, {"label", 5}})).message,
              "\u201Clabel\u201D must be a string");
}

TEST_F(CommitFixture, ContextIsClearedWhenABodyThrowsAndRestoredAfterANestedCall) {
    // An exception that is not an APIError passes through mutate unchanged, but the edit context
    // must still be cleared on the way out.
    EXPECT_THROW(server->methods().mutate(*script, json::object(), []() -> json { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_FALSE(session->clientEdit());

    auto other = controlClient("other");
    server->methods().mutate(*script, {{"label", "Outer"}}, [&] {
        // The inner call sets a context for another client. Once it returns, the outer client's
        // origin and label must be back, or later edits in the outer body would be credited
        // wrongly.
        server->methods().mutate(*other, json::object(), [] { return json::object(); });
        EXPECT_TRUE(session->clientEdit());
        if (session->clientEdit()) {
            EXPECT_EQ(session->clientEdit()->origin, "api:script");
            EXPECT_EQ(session->clientEdit()->label, "Outer");
        }
        return json::object();
    });
    EXPECT_FALSE(session->clientEdit());
}

TEST_F(CommitFixture, ACallMadeInsideAnotherKeepsItsLabelOriginAndRefusalToItself) {
    // A refusal reaches only the call that met it: the inner call must neither wipe the outer
    // call's refusal nor fail for it, and each call's steps bear its own label and origin.
    auto other = controlClient("other");
    std::optional<json> inner;
    std::optional<APIError> outer;
    try {
        server->methods().mutate(*script, {{"label", "Outer"}}, [&] {
            // The refusal comes before the inner call on purpose, so it is pending while the inner
            // call starts and ends.
            session->tracks().setGain(refusedGain, -9);
            // inner is assigned only if the nested mutate returns, so an empty value means that it
            // threw.
            inner = server->methods().mutate(*other, {{"label", "Inner"}}, [&] {
                session->tracks().setGain(first, -3);
                return json::object();
            });
            session->tracks().setGain(first, -6);
            return json::object();
        });
    } catch (const APIError& thrown) {
        outer = thrown;
    }
    ASSERT_TRUE(inner) << "the outer call's refusal failed the inner call";
    ASSERT_TRUE(outer) << "the inner call took the outer call's refusal";
    EXPECT_EQ(outer->kind, ErrorKind::failed);
    const auto& history = session->history();
    // Guards the size() - 2 index below. The inner gain of -3 is recorded first and the outer gain
    // of -6 after it, hence Inner and then Outer, although the outer call itself fails.
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[history.size() - 2].label, "Inner");
    EXPECT_EQ(history[history.size() - 2].origin, "api:other");
    EXPECT_EQ(history.back().label, "Outer");
    EXPECT_EQ(history.back().origin, "api:script");

    // The next call starts clean: its step has the command's own label, and nothing refused.
    ok(call("track.update", {{"id", first}, {"gainDb", -1.0}}));
    EXPECT_EQ(headEntry().label, "Volume");
    EXPECT_EQ(headEntry().origin, "api:script");
    EXPECT_FALSE(session->clientEdit());
}

// ---------------------------------------------------------------- batch

TEST_F(CommitFixture, BatchRefusesMalformedCallListsBeforeAnythingRuns) {
    const auto before = steps();
    json many = json::array();
    // The gains run from -1 to -10 and start over, so each entry is valid by itself and the count
    // of 513 is the only ground for refusal.
    for (int i = 0; i < 513; ++i) many.push_back(gain(first, -1.0 - i % 10));
    const std::string malformed = "calls must be a non-empty array of {method, params}";
    // The last list begins with a valid gain. The unchanged step count below shows that the list
    // is checked as a whole before its first call runs.
    for (const json& calls : {json::array(), json::array({"track.update"}), json::array({gain(first, -2), "x"})})
        EXPECT_EQ(refused(call("batch", {{"calls", calls}})).message, malformed);
    EXPECT_EQ(refused(call("batch", {{"calls", many}})).message, "At most 512 calls per batch");
    EXPECT_EQ(steps(), before);

    // Dropping one entry leaves exactly 512, the largest size accepted, and all of those gains
    // become a single step.
    many.erase(many.end() - 1);
    const json result = ok(call("batch", {{"calls", many}, {"label", "Many"}}));
    EXPECT_EQ(result.at("results").size(), 512u);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(headEntry().label, "Many");
    EXPECT_EQ(headEntry().origin, "api:script");
    EXPECT_EQ(result.at("head"), session->historyHead());
}

TEST_F(CommitFixture, FailingBatchIsTakenBackAsOneUndoStepThatRedoCanReach) {
    const std::string headBefore = session->historyHead();
    const auto countBefore = steps();
    // Calls 0 and 1 succeed and call 2 names no known method, so there is work to take back. The
    // reported index counts from zero.
    const APIError error =
        refused(call("batch", {{"calls", {gain(first, -4), gain(second, -5), {{"method", "nope"}}}}, {"label", "Mix"}}));
    EXPECT_EQ(error.kind, ErrorKind::unknownMethod);
    EXPECT_EQ(error.message, "Call 2 failed: Unknown method");
    EXPECT_EQ(error.index, 2);
    EXPECT_EQ(error.method, "nope");
    EXPECT_EQ(session->historyHead(), headBefore);
    EXPECT_EQ(session->state().track(first)->gainDB, 0.0);
    // The rollback is an undo, so the step is still there as the redo target. Redoing it brings
    // both gains back at once, under the batch's label.
    ASSERT_TRUE(session->redoTargetID());
    session->redo();
    EXPECT_EQ(session->state().track(second)->gainDB, -5.0);
    EXPECT_EQ(headEntry().label, "Mix");
    EXPECT_EQ(steps(), countBefore + 1);
}

TEST_F(CommitFixture, BatchFailingFirstOrOnlyReadingRecordsNothing) {
    const std::string head = session->historyHead();
    const auto count = steps();
    const APIError first0 = refused(call("batch", {{"calls", {gain(refusedGain, -3), gain(first, -3)}}}));
    EXPECT_EQ(first0.kind, ErrorKind::failed);
    EXPECT_EQ(first0.index, 0);
    EXPECT_TRUE(first0.message.starts_with("Call 0 failed: ")) << first0.message;
    // The extra braces make calls an array holding one object, which has params but no method.
    EXPECT_EQ(refused(call("batch", {{"calls", {{{"params", json::object()}}}}})).message, "Call 0 failed: Each call needs a method");
    const APIError notText = refused(call("batch", {{"calls", {{{"method", 7}}}}}));
    EXPECT_EQ(notText.message, "Call 0 failed: Unknown method");
    // A method that is not text cannot be echoed, so the error carries no method name.
    EXPECT_FALSE(notText.method);
    EXPECT_EQ(refused(call("batch", {{"calls", {{{"method", "state.read"}, {"params", 3}}}}})).message,
              "Call 0 failed: params must be an object");

    // Missing and null params are both accepted, while the number 3 above was refused.
    const json read = ok(call("batch", {{"calls", {{{"method", "state.read"}}, {{"method", "state.read"}, {"params", nullptr}}}}}));
    EXPECT_EQ(read.at("results"), json::array({{{"tracks", 2}}, {{"tracks", 2}}}));
    EXPECT_EQ(session->historyHead(), head);
    EXPECT_EQ(steps(), count);
    // With no step recorded there was nothing to undo, so no redo target may appear, neither from
    // the failed batches nor from the reading one.
    EXPECT_FALSE(session->redoTargetID());
}

TEST_F(CommitFixture, EveryNonBatchableNameIsRefusedAndTheEarlierStepUndone) {
    // Pins the size of the list, so adding or removing a name fails here and calls for a look at
    // this test.
    EXPECT_EQ(APIMethods::nonBatchable().size(), 14u);
    const std::string head = session->historyHead();
    for (const std::string& name : APIMethods::nonBatchable()) {
        SCOPED_TRACE(name);
        // A valid gain goes first, so the refusal comes at index 1 with one edit already made. The
        // gain must return from -7 to 0 and the head to its old value, which also gives the next
        // name the same start.
        const APIError error = refused(call("batch", {{"calls", {gain(first, -7), {{"method", name}}}}}));
        EXPECT_EQ(error.kind, ErrorKind::invalidParams);
        EXPECT_EQ(error.message, "Call 1 failed: " + name + " can't be part of a batch");
        EXPECT_EQ(error.method, name);
        EXPECT_EQ(session->historyHead(), head);
        EXPECT_EQ(session->state().track(first)->gainDB, 0.0);
    }
}

// ---------------------------------------------------------------- history groups

TEST_F(CommitFixture, GroupBeginEndAndCancelWithoutSteps) {
    auto other = controlClient("other");
    EXPECT_EQ(ok(call("group.begin", {{"label", "Script"}})), (json{{"label", "Script"}, {"timeout", 30}}));
    // One group can be open at a time. The owner and another client get different messages, and
    // the other client's is a conflict because it may succeed later.
    EXPECT_EQ(refused(call("group.begin", {{"label", "Again"}})).message, "This client's group \u201CScript\u201D is still open");
    const APIError theirs = refused(call("group.begin", {{"label", "Mine"}}, other.get()));
    EXPECT_EQ(theirs.kind, ErrorKind::conflict);
    EXPECT_EQ(theirs.message, "Another client's group (\u201CScript\u201D) is open; try again when it ends");
    // Only the group's owner is turned away; a batch from another client is allowed and splits the
    // group, as a later test shows.
    EXPECT_EQ(refused(call("batch", {{"calls", {gain(first, -1)}}})).message,
              "This client's group is open: its calls are already one step, so make them directly");
    EXPECT_EQ(refused(call("group.end", json::object(), other.get())).message, "This client has no group open");

    const json ended = ok(call("group.end", json::object()));
    EXPECT_EQ(ended.at("steps"), json::array());
    EXPECT_EQ(ended.at("head"), session->historyHead());
    EXPECT_TRUE(ended.contains("revision"));

    ok(call("group.begin", {{"label", "Script"}}));
    // Cancelling a group without steps undoes nothing and leaves the head where it was, but still
    // closes the group, so a second cancel finds none.
    EXPECT_EQ(ok(call("group.cancel", json::object())), (json{{"undone", json::array()}, {"head", session->historyHead()}}));
    EXPECT_EQ(refused(call("group.cancel", json::object())).message, "This client has no group open");
    // Beginning a group requires a label, whereas a batch or a single edit can do without one.
    EXPECT_EQ(refused(call("group.begin", json::object())).message, "\u201Clabel\u201D must be a string");
}

TEST_F(CommitFixture, UserEditSplitsTheGroupAndCancelKeepsBothSteps) {
    ok(call("group.begin", {{"label", "Script"}}));
    // The gains -2 and -3 fold into one step named after the group. The user's edit then ends that
    // step, so -4 starts a second one, which gives the two steps named in the message below.
    ok(call("track.update", {{"id", first}, {"gainDb", -2.0}}));
    ok(call("track.update", {{"id", first}, {"gainDb", -3.0}}));
    session->tracks().setGain(second, -8.0); // the user, in the studio
    ok(call("track.update", {{"id", first}, {"gainDb", -4.0}}));
    EXPECT_EQ(refused(call("history.undo", json::object())).kind, ErrorKind::conflict);

    const APIError error = refused(call("group.cancel", json::object()));
    EXPECT_EQ(error.kind, ErrorKind::conflict);
    EXPECT_EQ(error.message, "The project changed in between, so the group's 2 step(s) stay; undo them in History");
    EXPECT_EQ(session->state().track(first)->gainDB, -4.0);
    std::vector<std::string> labels;
    // Takes the last three entries, oldest first: the group's step, the user's edit and the
    // group's second step.
    for (auto it = session->history().end() - 3; it != session->history().end(); ++it) labels.push_back(it->label + "@" + it->origin);
    EXPECT_EQ(labels, (std::vector<std::string>{"Script@api:script", "Volume@ui", "Script@api:script"}));
    // The cancel was refused, yet it closed the group all the same.
    EXPECT_EQ(refused(call("group.end", json::object())).message, "This client has no group open");
}

TEST_F(CommitFixture, GroupEndListsStepsAndCancelUndoesTheHeadStep) {
    ok(call("group.begin", {{"label", "Script"}}));
    ok(call("track.update", {{"id", first}, {"gainDb", -2.0}}));
    session->tracks().setGain(second, -8.0);
    ok(call("track.update", {{"id", first}, {"gainDb", -3.0}}));
    const json ended = ok(call("group.end", json::object()));
    // The user's edit in the middle is what makes two steps out of two calls; it is not itself in
    // the list.
    ASSERT_EQ(ended.at("steps").size(), 2u);
    EXPECT_EQ(ended.at("steps").back(), session->historyHead());

    const std::string before = session->historyHead();
    ok(call("group.begin", {{"label", "Fade"}}));
    ok(call("track.update", {{"id", second}, {"gainDb", -1.0}}));
    // Nothing comes between -1 and -12, so both are one step. It is still the head, which lets
    // cancel undo it and return the gain to the user's -8.
    ok(call("track.update", {{"id", second}, {"gainDb", -12.0}}));
    const json cancelled = ok(call("group.cancel", json::object()));
    ASSERT_EQ(cancelled.at("undone").size(), 1u);
    EXPECT_EQ(session->redoTargetID(), cancelled.at("undone")[0].get<std::string>());
    EXPECT_EQ(cancelled.at("head"), before);
    EXPECT_EQ(session->historyHead(), before);
    EXPECT_EQ(session->state().track(second)->gainDB, -8.0);
}

TEST_F(CommitFixture, IdleTimerEndsTheGroupInVirtualTimeAndAReadRestartsIt) {
    ok(call("group.begin", {{"label", "Script"}}));
    timers.advance(std::chrono::seconds(20));
    // The read at 20 seconds restarts the 30 second wait. At 40 seconds only 20 have passed
    // without a call and the group is open; at 51 seconds it is 31, and the group has ended.
    ok(call("state.read", json::object()));
    timers.advance(std::chrono::seconds(20));
    EXPECT_TRUE(session->openGroup());
    timers.advance(std::chrono::seconds(11));
    EXPECT_FALSE(session->openGroup());
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->text, "Ended \u201CScript\u201D: no call came for 30 seconds");
}

TEST_F(CommitFixture, AnotherClientsBatchSplitsTheOpenGroupAndTakesItsFirstChangesLabel) {
    auto other = controlClient("other");
    ok(call("group.begin", {{"label", "Script"}}));
    ok(call("track.update", {{"id", first}, {"gainDb", -2.0}}));
    // This batch has no label, so its step takes the one setGain gives. It also splits the
    // script's group, which is why the group ends with two steps.
    ok(call("batch", {{"calls", {gain(second, -5)}}}, other.get()));
    EXPECT_EQ(headEntry().label, "Volume");
    EXPECT_EQ(headEntry().origin, "api:other");
    ok(call("track.update", {{"id", first}, {"gainDb", -3.0}}));
    EXPECT_EQ(ok(call("group.end", json::object())).at("steps").size(), 2u);
}

TEST_F(CommitFixture, SameNamedConnectionJoinsTheStepButOwnsNoGroup) {
    // A separate connection with the same name has the same origin, api:script. Steps are joined
    // by that origin, so both gains share one step, but the group belongs to the connection that
    // began it, and the twin cannot end it.
    auto twin = controlClient("script");
    ok(call("group.begin", {{"label", "Script"}}));
    ok(call("track.update", {{"id", first}, {"gainDb", -2.0}}));
    ok(call("track.update", {{"id", second}, {"gainDb", -3.0}}, twin.get()));
    EXPECT_EQ(refused(call("group.end", json::object(), twin.get())).message, "This client has no group open");
    EXPECT_EQ(ok(call("group.end", json::object())).at("steps").size(), 1u);
    EXPECT_EQ(headEntry().label, "Script");
}

// ---------------------------------------------------------------- open gestures

TEST_F(CommitFixture, LeavingClientCommitsItsPreviewAsTheUsersRelease) {
    // Keys are a kind and an id joined by a colon. Of these four only the first leads to a step:
    // the second equals the stored gain, the third is not a number and the fourth names no track.
    script->openGestures["gain:" + first] = -6.0;
    script->openGestures["gain:" + second] = 0.0; // back at the stored value
    script->openGestures["pan:" + second] = std::numeric_limits<double>::quiet_NaN();
    script->openGestures["gain:" + refusedGain] = 99.0;
    // Stands for the preview value that is shown while the gesture is held; removing the client
    // must clear it.
    session->remoteGestureBox("gain:" + first).setValue(-6.0);
    const auto before = steps();
    server->remove(script);

    EXPECT_TRUE(script->openGestures.empty());
    EXPECT_FALSE(session->remoteGestureBox("gain:" + first).value());
    EXPECT_EQ(session->state().track(first)->gainDB, -6.0);
    EXPECT_EQ(session->state().track(second)->pan, 0.0);
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(headEntry().label, "Volume");
    // The step is recorded as the user's, not as api:script, because it stands for letting go of a
    // control.
    EXPECT_EQ(headEntry().origin, "ui");
}

TEST_F(CommitFixture, GestureValuesAreClampedAsThePreviewDid) {
    // Values far outside each range show the limits: 80 becomes 24 dB, -5 becomes a pan of -1,
    // -1000 becomes -144 dB and the macro's 7 becomes 1.
    script->openGestures["gain:" + first] = 80.0;
    script->openGestures["pan:" + first] = -5.0;
    script->openGestures["master"] = -1000.0;
    const auto macro = session->addMacro(std::string("Tone"), {}, 0.5);
    ASSERT_TRUE(macro);
    script->openGestures["macro:" + *macro] = 7.0;
    // A key of no known kind must not keep the other gestures from being committed.
    script->openGestures["unknown"] = 1.0;
    // Called directly, so the commit is tested without removing the client.
    server->methods().commitOpenGestures(*script);
    EXPECT_EQ(session->macro(*macro)->value, 1.0);
    EXPECT_EQ(headEntry().origin, "ui");
    EXPECT_EQ(session->state().track(first)->gainDB, 24.0);
    EXPECT_EQ(session->state().track(first)->pan, -1.0);
    EXPECT_EQ(session->state().masterGainDB, -144.0);
}

} // namespace
