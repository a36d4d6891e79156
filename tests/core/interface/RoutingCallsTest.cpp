// Track outputs, inputs, sends and the send-level preview through the public header, on a
// handle whose engine plays on the scripted device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "tests/core/interface/ConstantSource.h"
#include "tests/core/interface/EngineHandle.h"

namespace {

// Gives each test two tracks and a bus on a fresh handle. The engine stays stopped unless a test
// starts it, so most tests here look at committed state and messages, and only the preview test
// listens to the device.
class RoutingCalls : public EngineHandle {
protected:
    void SetUp() override {
        addTrack("a");
        addTrack("b");
        addTrack("bus", 3);
    }
    // Returns a copy, read as the handle's current principal; a state kept in a variable does not
    // follow later commits.
    quorl::domain::ProjectState state() const { return project->service.snapshot(project->principal).snapshot.state; }
    // ASSERT inside a helper leaves only the helper, so a failed call is reported with its message
    // but the test goes on.
    void ok(quorl_status status) { ASSERT_EQ(status, QUORL_STATUS_OK) << result.message; }
    // A fresh key per call (r1, r2, ...) keeps a commit from being taken for a replay of an
    // earlier one.
    std::string key() { return "r" + std::to_string(++keys); }
    // History is indexed from oldest to newest, so the last commit sits at count - 1; at least one
    // entry must exist. The origin is read by its length, not up to a NUL.
    std::string newestOrigin() {
        quorl_history_entry entry{};
        EXPECT_EQ(quorl_project_history_at(project.get(), quorl_project_history_count(project.get()) - 1, &entry),
                  QUORL_STATUS_OK);
        return entry.origin.data == nullptr ? std::string() : std::string(entry.origin.data, entry.origin.length);
    }
    // The reference points into s. With a temporary, as in track(state(), "a").output, it is valid
    // only to the end of that full expression. The id must exist, since the find is not checked.
    const quorl::domain::Track& track(const quorl::domain::ProjectState& s, const char* id) const {
        return *s.tracks.find(quorl::domain::EntityId(id));
    }
    // The route is fixed to a and bus, post-fader. The same id called again changes the level of
    // the existing send.
    void setSend(const char* id, double db) {
        ok(quorl_project_set_send(project.get(), revision(), id, "a", "bus", db, 0, key().c_str(), &result));
    }
    void preview(const char* id, double db) { ok(quorl_project_preview_send(project.get(), id, db, &result)); }
    // An empty string means that no preview is held.
    std::string previewed() const {
        const auto& p = project->engine.routingPublication.sendLevelPreview;
        return p ? p->sendId : std::string();
    }
    int keys = 0;
};

// A committed send and a live preview are set up first, so that a refused call would have
// something to disturb.
TEST_F(RoutingCalls, ArgumentRefusalsAnswerStatusOneAndTouchNothing) {
    setSend("s", -6.0);
    preview("s", -20.0);
    quorl_project* p = project.get();
    // The current revision is passed throughout, so a refusal can't come from a stale base.
    const std::uint64_t b = revision();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One message per call lists all its requirements, whichever of them was broken.
    const char* output = "Track and key are required";
    const char* input = "Track, a known input, and key are required";
    const char* send = "Send, track, bus, level, and key are required";
    const char* remove = "Send and key are required";
    const char* level = "Send and a level between -144 and +24 dB are required";
    struct Case {
        const char* name;
        // Taking the record as a parameter lets the loop run the same call twice, with a record
        // and with null.
        std::function<quorl_status(quorl_result*)> call;
        const char* message;
    };
    // Each case breaks one requirement and keeps the rest valid. An empty output is refused while
    // a null one means the master, so the null key case can pass a null output and still fail on
    // the key alone. The set_send cases cover only levels that are not finite; the preview also
    // checks its range here, with 24.0001 just outside it.
    const Case cases[] = {
        {"output: no project", [&](quorl_result* r) { return quorl_project_set_track_output(nullptr, b, "a", "bus", "k", r); }, output},
        {"output: empty track", [&](quorl_result* r) { return quorl_project_set_track_output(p, b, "", "bus", "k", r); }, output},
        {"output: empty output", [&](quorl_result* r) { return quorl_project_set_track_output(p, b, "a", "", "k", r); }, output},
        {"output: null key", [&](quorl_result* r) { return quorl_project_set_track_output(p, b, "a", nullptr, nullptr, r); }, output},
        {"input: source 3", [&](quorl_result* r) { return quorl_project_set_track_input(p, b, "a", 3, 0, "k", r); }, input},
        {"input: notes 2", [&](quorl_result* r) { return quorl_project_set_track_input(p, b, "a", 0, 2, "k", r); }, input},
        {"input: null track", [&](quorl_result* r) { return quorl_project_set_track_input(p, b, nullptr, 1, 1, "k", r); }, input},
        {"send: NaN level", [&](quorl_result* r) { return quorl_project_set_send(p, b, "s", "a", "bus", nan, 0, "k", r); }, send},
        {"send: infinite level", [&](quorl_result* r) { return quorl_project_set_send(p, b, "s", "a", "bus", -inf, 0, "k", r); }, send},
        {"send: empty destination", [&](quorl_result* r) { return quorl_project_set_send(p, b, "s", "a", "", 0.0, 0, "k", r); }, send},
        {"send: empty key", [&](quorl_result* r) { return quorl_project_set_send(p, b, "s", "a", "bus", 0.0, 0, "", r); }, send},
        {"remove: null send", [&](quorl_result* r) { return quorl_project_remove_send(p, b, nullptr, "k", r); }, remove},
        {"remove: no project", [&](quorl_result* r) { return quorl_project_remove_send(nullptr, b, "s", "k", r); }, remove},
        {"preview: above +24", [&](quorl_result* r) { return quorl_project_preview_send(p, "s", 24.0001, r); }, level},
        {"preview: below -144", [&](quorl_result* r) { return quorl_project_preview_send(p, "s", -144.5, r); }, level},
        {"preview: NaN", [&](quorl_result* r) { return quorl_project_preview_send(p, "s", nan, r); }, level},
        {"preview: empty send", [&](quorl_result* r) { return quorl_project_preview_send(p, "", 0.0, r); }, level},
        {"preview: no project", [&](quorl_result* r) { return quorl_project_preview_send(nullptr, "s", 0.0, r); }, level},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorl_result r{};
        // The 99 shows that a refusal writes revision 0 rather than leaving the field as it was.
        r.revision = 99;
        EXPECT_EQ(c.call(&r), QUORL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(r.status, QUORL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(r.revision, 0u);
        EXPECT_STREQ(r.message, c.message);
        EXPECT_EQ(c.call(nullptr), QUORL_STATUS_INVALID_ARGUMENT) << "a null result is allowed";
    }
    EXPECT_EQ(revision(), b);
    EXPECT_EQ(previewed(), "s") << "a refused call keeps the preview, a refused set_send too";
    // The range is inclusive.
    preview("s", -144.0);
    preview("s", 24.0);

    // This comes last because the handle keeps the new principal, and state() would read as the
    // stranger too.
    project->principal = quorl::application::PrincipalId("stranger");
    EXPECT_EQ(quorl_project_preview_send(p, "s", -3.0, &result), QUORL_STATUS_UNAUTHORIZED);
    EXPECT_EQ(result.revision, 0u);
    // 24.0 is the last accepted preview; the refused -3.0 must not replace it.
    EXPECT_EQ(project->engine.routingPublication.sendLevelPreview->levelDb, 24.0) << "a refused read keeps the preview";
}

TEST_F(RoutingCalls, OutputsRouteToTracksOrTheMasterAndLoopsAreRefused) {
    ok(quorl_project_set_track_output(project.get(), revision(), "a", "bus", key().c_str(), &result));
    EXPECT_EQ(track(state(), "a").output, quorl::domain::EntityId("bus"));
    EXPECT_EQ(newestOrigin(), "native-ui.routing");
    ok(quorl_project_set_track_output(project.get(), revision(), "a", nullptr, key().c_str(), &result));
    EXPECT_FALSE(track(state(), "a").output.has_value()) << "null is the master";

    // With a feeding b committed, b feeding a would close the circle a, b, a.
    ok(quorl_project_set_track_output(project.get(), revision(), "a", "b", key().c_str(), &result));
    const std::uint64_t committed = revision();
    EXPECT_EQ(quorl_project_set_track_output(project.get(), committed, "b", "a", key().c_str(), &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "That routing would make a loop");
    EXPECT_EQ(revision(), committed);
    EXPECT_EQ(track(state(), "a").output, quorl::domain::EntityId("b")) << "the first stays committed";

    // Feeding itself is the shortest loop, but it has its own message.
    EXPECT_EQ(quorl_project_set_track_output(project.get(), revision(), "a", "a", key().c_str(), &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "A track can't feed itself");
    // The route to the bus was accepted earlier in this test, so the stale base revision alone
    // causes the conflict.
    EXPECT_EQ(quorl_project_set_track_output(project.get(), revision() - 1, "a", "bus", key().c_str(), &result),
              QUORL_STATUS_CONFLICT);
}

TEST_F(RoutingCalls, InputsTakeAnAudioSourceAndNotes) {
    // 2 and 1 are the highest values taken: source 3 and notes 2 are refused as arguments.
    ok(quorl_project_set_track_input(project.get(), revision(), "a", 2, 1, key().c_str(), &result));
    EXPECT_STREQ(result.message, "Transaction committed");
    EXPECT_EQ(track(state(), "a").audioInput, 2);
    EXPECT_TRUE(track(state(), "a").notesInput);
    EXPECT_EQ(newestOrigin(), "native-ui.track-input");
    // The arguments are well formed here, so the refusal comes from what the project holds and
    // names the exact reason, though the status is the same as for a bad argument.
    EXPECT_EQ(quorl_project_set_track_input(project.get(), revision(), "bus", 1, 0, key().c_str(), &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Buses record nothing");
    EXPECT_EQ(quorl_project_set_track_input(project.get(), revision(), "nowhere", 1, 0, key().c_str(), &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Track does not exist");
}

TEST_F(RoutingCalls, SendsAreCreatedChangedRemovedAndReplayedByKey) {
    // The key is written out because the next calls reuse it.
    ok(quorl_project_set_send(project.get(), revision(), "s", "a", "bus", -6.0, 1, "send-key", &result));
    const std::uint64_t created = result.revision;
    EXPECT_EQ(newestOrigin(), "native-ui.routing");
    ASSERT_EQ(state().sends.size(), 1u);
    EXPECT_EQ(state().sends[0].gainDB, -6.0);
    EXPECT_TRUE(state().sends[0].preFader);

    // The same key with the same send: answered from the first commit.
    ok(quorl_project_set_send(project.get(), created - 1, "s", "a", "bus", -6.0, 1, "send-key", &result));
    // The base, created - 1, lies behind the current revision, yet the answer is a replay and not
    // a conflict: a caller that lost the first answer can repeat its request unchanged.
    EXPECT_EQ(result.replayed, 1);
    EXPECT_EQ(result.revision, created);
    EXPECT_STREQ(result.message, "Previously committed transaction replayed");
    // A key is bound to the content of its request. With -3 dB instead of -6 dB it is refused,
    // neither replayed nor committed.
    EXPECT_EQ(quorl_project_set_send(project.get(), revision(), "s", "a", "bus", -3.0, 1, "send-key", &result),
              QUORL_STATUS_INVALID_ARGUMENT) << "the same key with another send";

    // The update replaces the whole send, not just its level: the helper passes 0 for pre-fader,
    // so the flag set at creation is cleared.
    setSend("s", -3.0);
    EXPECT_EQ(state().sends[0].gainDB, -3.0);
    EXPECT_FALSE(state().sends[0].preFader);

    struct Refusal {
        const char* send;
        const char* from;
        const char* to;
        double db;
        const char* message;
    };
    // At this point s runs from a to bus. 30 dB is finite, so it passes the argument check and is
    // refused later with a message about the range. Send t is a new id on a pair that s already
    // joins, which shows that a track may have one send per destination.
    for (const Refusal& c : {Refusal{"s", "a", "bus", 30.0, "Send level must be finite and between -144 and +24 dB"},
                             Refusal{"t", "a", "a", 0.0, "A track can't send to itself"},
                             Refusal{"s", "b", "bus", 0.0, "A send can't move to another track"},
                             Refusal{"t", "a", "bus", 0.0, "That track already sends there"}}) {
        SCOPED_TRACE(c.message);
        const std::uint64_t before = revision();
        EXPECT_EQ(quorl_project_set_send(project.get(), before, c.send, c.from, c.to, c.db, 0, key().c_str(), &result),
                  QUORL_STATUS_INVALID_ARGUMENT);
        EXPECT_STREQ(result.message, c.message);
        EXPECT_EQ(revision(), before);
    }

    ok(quorl_project_remove_send(project.get(), revision(), "s", key().c_str(), &result));
    EXPECT_TRUE(state().sends.empty());
    // The key is new, so this is a second removal and not a replay of the first.
    EXPECT_EQ(quorl_project_remove_send(project.get(), revision(), "s", key().c_str(), &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Send does not exist");
}

TEST_F(RoutingCalls, APreviewIsHeardInTheNextInsertPlanUntilTheSendIsSet) {
    ok(quorl_project_add_audio_unit(project.get(), revision(), "a", "src", "aufx:dely:appl", "Source", key().c_str(),
                                    &result));
    // The live processor is filed under the id of the insert just added. Its steady signal lets a
    // single sample stand for the level of track a.
    project->engine.livePlugins["src"] = std::make_unique<quorl::testing::ConstantSource>(0.25f);
    addTrack("c");  // silent: its edits and its send change nothing that is heard
    setSend("s", 0.0);
    ok(quorl_project_set_send(project.get(), revision(), "other", "c", "b", 0.0, 0, key().c_str(), &result));

    // Stopped: the preview is kept and nothing is published.
    const std::uint64_t generation = project->engine.routingPublication.insertGeneration;
    ok(quorl_project_preview_send(project.get(), "s", -144.0, &result));
    EXPECT_STREQ(result.message, "Previewing send level");
    EXPECT_EQ(result.revision, revision());
    EXPECT_EQ(project->engine.routingPublication.insertGeneration, generation);

    startEngine();
    ok(quorl_project_transport_play(project.get(), &result));
    // Pumps 4 blocks of 512 frames and reads the last of the 2048, so a fade after a plan change
    // has time to end before the sample is taken.
    const auto level = [&]() {
        device->clearRecording();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(device->pump(512), 0);
        return device->recordedLeft().back();
    };
    // Started: the first plan already plays the preview, the send all but silent.
    const float direct = level();
    preview("s", 0.0);
    const float unity = level();
    // Also keeps the division below away from zero.
    ASSERT_GT(unity - direct, 0.01f) << "the send adds to the master";
    // Removes the direct path and scales by the send at 0 dB, which leaves the send's linear gain:
    // 0 for silent, 1 for 0 dB, whatever the gains further down the path are.
    const auto sendShare = [&]() { return (level() - direct) / (unity - direct); };

    const std::uint64_t base = revision();
    preview("s", -6.0);
    // -6 dB is a factor of 10^(-0.3), about 0.501, so roughly half of the send's full share is
    // expected.
    EXPECT_NEAR(sendShare(), std::pow(10.0, -6.0 / 20.0), 1e-3);
    EXPECT_EQ(revision(), base) << "a preview commits nothing";

    // An unknown send is refused with the current revision; the preview stays.
    EXPECT_EQ(quorl_project_preview_send(project.get(), "ghost", 0.0, &result), QUORL_STATUS_NOT_FOUND);
    EXPECT_STREQ(result.message, "Send does not exist");
    // Unlike the unauthorized refusal, which reports revision 0, this one may tell the caller
    // where the project stands.
    EXPECT_EQ(result.revision, base);
    // Another track's edit builds a new insert plan: still the preview.
    ok(quorl_project_set_track_gain(project.get(), revision(), "c", -3.0, key().c_str(), &result));
    // Track c is silent, so its gain edit forces a new plan without moving the measured level; a
    // plan built from the stored 0 dB would give 1.0.
    EXPECT_NEAR(sendShare(), std::pow(10.0, -6.0 / 20.0), 1e-3);

    // Setting the other send leaves it; a refused set of this send ends it without a new plan.
    ok(quorl_project_set_send(project.get(), revision(), "other", "c", "b", -1.0, 0, key().c_str(), &result));
    EXPECT_EQ(previewed(), "s");
    // 30 dB gets past the argument check, and from there on the preview of this send is dropped
    // even though the commit fails. A NaN level, refused as an argument, leaves the preview alone.
    EXPECT_EQ(quorl_project_set_send(project.get(), revision(), "s", "a", "bus", 30.0, 0, key().c_str(), &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(previewed(), "");
    EXPECT_NEAR(sendShare(), std::pow(10.0, -6.0 / 20.0), 1e-3) << "nothing was published";
    // The next plan is built with no preview held, so the share rises from about 0.501 to 1.0.
    // Until then the old plan kept playing the dropped level.
    ok(quorl_project_set_track_gain(project.get(), revision(), "c", -4.0, key().c_str(), &result));
    EXPECT_NEAR(sendShare(), 1.0, 1e-3) << "the stored 0 dB again";
}

} // namespace
