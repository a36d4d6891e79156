// The mixer value and routing methods through the real table: one step per changed field under
// the session's names, previews that commit nothing until the drag ends, and routes that would
// loop refused before anything changes.

#include "tests/studio/model/api/EditMethodsFixture.h"

#include "core/instrument/PluginProcessor.h"
#include "core/interface/ProjectHandle.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "tests/studio/model/session/ScriptedSession.h"

#include <algorithm>
#include <cmath>

using namespace quorl::studio;
using apitest::EditMethodsFixture;
using json = nlohmann::json;

namespace {

// A live instrument with two extra stereo output pairs, standing in for a multi-output plug-in
// no stock device imitates.
class KeyedInstrument final : public quorl::instrument::PluginProcessor {
public:
    Role role() const noexcept override { return Role::Instrument; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    void process(std::span<const quorl::instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override {}
    // Two pairs here is why the output channel test expects exactly two new tracks.
    std::uint32_t auxiliaryOutputPairs() const noexcept override { return 2; }
};

// Audio tracks "A" and "B", the bus "Bus 1", and the instrument track "Synth" whose plug-in is
// the stand-in above, followed by a vocoder (two key inputs); "A" carries a compressor (one
// key input), "B" a trim (built in).
class MixerMethods : public EditMethodsFixture {
protected:
    // Tracks come first because each device is added by track ID. The base SetUp has to run before
    // anything else, since the session used here comes from it.
    void SetUp() override {
        EditMethodsFixture::SetUp();
        a = *session->tracks().addTrack(NewTrack::audio, "A");
        b = *session->tracks().addTrack(NewTrack::audio, "B");
        bus = *session->tracks().addTrack(NewTrack::bus);
        synthTrack = *session->tracks().addTrack(NewTrack::instrument, "Synth");
        synth = plugin("stock:instrument:fenra", synthTrack);
        // The catalog instrument is added normally, then the live processor under its ID is
        // swapped. The document still knows it as Fenra, which is the name the step label shows,
        // while the engine side reports two extra output pairs. The swap must follow the add,
        // because the ID doesn't exist before it.
        session->engine().handle()->engine.livePlugins[synth] = std::make_unique<KeyedInstrument>();
        vocoder = plugin("stock:effect:vocoder", synthTrack);
        compressor = plugin("stock:effect:compressor", a);
        session->tracks().addTrim(b);
        // The result of addTrim isn't used, so the trim is found as the processor that has no
        // plug-in. With several such devices the last one would win. If none is found, the
        // assertion below fails and the test body doesn't run.
        for (const Processor& device : session->state().processors.notes())
            if (!device.plugin) trim = device.id;
        ASSERT_FALSE(trim.empty());
    }
    // Adds the catalog entry with this identifier to the track and returns the new device ID. A
    // missing entry or a failed add records a failure and returns an empty string. The checks are
    // non-fatal because googletest's ASSERT macros can't be used in a function that returns a
    // value.
    std::string plugin(const std::string& identifier, const std::string& track) {
        for (const auto& component : PluginCatalogStore::shared().components())
            if (component.identifier == identifier) {
                const auto id = session->devices().addPlugin(component, track, false);
                EXPECT_TRUE(id) << identifier;
                return id.value_or("");
            }
        ADD_FAILURE() << "no " << identifier;
        return "";
    }
    // Turns request text with placeholders into JSON, so cases can be written before the IDs are
    // known. The order of the pairs matters for "$synthTrack" as well: were "$synth" replaced
    // first, the result would be the synth's device ID followed by "Track".
    json params(const std::string& text) const {
        // Longer keys first: "$bus" must not read as "$b" followed by "us".
        return fill(text, {{"$bus", bus}, {"$synthTrack", synthTrack}, {"$synth", synth}, {"$vocoder", vocoder},
                           {"$compressor", compressor}, {"$trim", trim}, {"$a", a}, {"$b", b}});
    }
    // The labels of the steps after `from`, each checked to be the client's.
    std::vector<std::string> stepsSince(std::size_t from) const {
        std::vector<std::string> labels;
        // The caller takes the history size before acting, and that size is the index of the first
        // step added afterwards. This works as long as steps are only appended in between.
        for (std::size_t i = from; i < session->history().size(); ++i) {
            labels.push_back(session->history()[i].label);
            EXPECT_EQ(session->history()[i].origin, "api:ci") << session->history()[i].label;
        }
        return labels;
    }
    // Call this only once a send has been added. It returns a reference into the session's state,
    // so a test that needs the ID after removing the send must copy it first.
    const Send& onlySend() const { return session->state().sends.notes().at(0); }

    std::string a, b, bus, synthTrack, synth, vocoder, compressor, trim;
};

// ---------------------------------------------------------------- track.update

struct UpdateCase {
    // Request text with placeholders, resolved by params() when the case runs.
    std::string params;
    // Expected labels in commit order. An empty list means more than no step: the session revision
    // must stay the same too.
    std::vector<std::string> steps;
};

// The cases show that comparison happens after clamping and trimming: a gain of 40 becomes 24, so
// sending 40 again changes nothing, and a blank name is ignored. An input object is one field, so
// changing audio and notes together gives one step. A "label" replaces the label of each step but
// doesn't merge them: three changed fields give three "Mix pass" steps.
TEST_F(MixerMethods, UpdateCommitsOneStepPerChangedFieldAndNothingForEqualValues) {
    // Run in order on one project: each case starts where the one before left it.
    const std::vector<UpdateCase> cases{
        {R"({"id":"$a","gainDb":40})", {"Volume"}},
        {R"({"id":"$a","gainDb":40})", {}}, // clamped to +24, which the track already has
        {R"({"id":"$a","gainDb":-1e9,"pan":-3})", {"Volume", "Pan"}},
        {R"({"id":"$a","muted":true})", {"Mute"}},
        {R"({"id":"$a","muted":true})", {}},
        {R"({"id":"$a","muted":false,"soloed":true})", {"Unmute", "Solo"}},
        {R"({"id":"$a","name":"   "})", {}},
        {R"({"id":"$a","name":"  Lead \n"})", {"Rename Track"}},
        {R"({"id":"$a","input":{}})", {}},
        {R"({"id":"$a","input":{"audio":"none","notes":true}})", {"Audio Input Off"}},
        {R"({"id":"$a","input":{"notes":false}})", {"Note Input Off"}},
        {R"({"id":"$a","input":{"audio":"routed"}})", {"Record What's Routed In"}},
        {R"({"id":"$a","input":{"audio":"interface"}})", {"Audio Input On"}},
        {R"({"id":"$a","input":{"audio":"none","notes":true},"name":"Keys","label":"Mix pass"})",
         {"Mix pass", "Mix pass"}},
        {R"({"id":"$bus","gainDb":-6,"pan":0.5,"muted":true,"label":"Mix pass"})", {"Mix pass", "Mix pass", "Mix pass"}},
    };
    for (const UpdateCase& c : cases) {
        // Both marks are taken inside the loop, because the cases share one project and each
        // comparison must cover just its own call.
        const std::size_t from = steps();
        const std::uint64_t revision = session->state().revision;
        const json reply = ok("track.update", params(c.params));
        EXPECT_EQ(stepsSince(from), c.steps) << c.params;
        expectPositioned(reply);
        EXPECT_EQ(reply.at("id"), params(c.params).at("id"));
        // A request that changes nothing still gets a full reply, but it must report the revision
        // from before the call.
        if (c.steps.empty()) {
            EXPECT_EQ(reply.at("revision"), revision) << c.params;
        }
    }
    // These are the leftovers of the whole sequence. The gain of -1e9 was held at -144 and the pan
    // of -3 at -1, and none of the later cases for this track touched either.
    const Track& track = trackNamed(a);
    EXPECT_EQ(track.gainDB, -144.0);
    EXPECT_EQ(track.pan, -1.0);
    EXPECT_FALSE(track.muted);
    EXPECT_TRUE(track.soloed);
    EXPECT_EQ(track.name, "Keys");
    EXPECT_EQ(track.input, (TrackInput{AudioInput::none, true}));
    EXPECT_EQ(trackNamed(bus).gainDB, -6.0);
    EXPECT_TRUE(trackNamed(bus).muted);
}

// Most refused requests also carry a new name. If a field were applied before the input, the track
// ID and the label had been checked, that rename would show up as an extra step. The bus case
// sends a well-formed input and is still refused, because a bus takes none.
TEST_F(MixerMethods, UpdateChecksTheInputFirstButReadsLaterFieldsOnlyInTurn) {
    const std::size_t from = steps();
    const std::vector<std::pair<std::string, std::string>> refused{
        {R"({"id":"$bus","name":"Drums","gainDb":-3,"input":{"notes":true}})",
         "invalidParams: input is {audio?, notes?} on a track"},
        {R"({"id":"$a","name":"Drums","input":"interface"})", "invalidParams: input is {audio?, notes?} on a track"},
        {R"({"id":"$a","name":"Drums","input":{"audio":"mic"}})",
         "invalidParams: input.audio is \"interface\", \"routed\" or \"none\""},
        {R"({"id":"$a","name":"Drums","input":{"notes":1}})", "invalidParams: input.notes is a boolean"},
        {R"({"id":"@master","gainDb":0})", "notFound: Unknown track @master"},
        {R"({"id":"$a","name":"Drums","label":5})", "invalidParams: \u201Clabel\u201D must be a string"},
    };
    for (const auto& [text, message] : refused) EXPECT_EQ(refusal("track.update", params(text)), message) << text;
    EXPECT_EQ(steps(), from);

    // A field of the wrong type is found in its turn: the rename before it stays.
    EXPECT_EQ(refusal("track.update", params(R"({"id":"$a","name":"Drums","gainDb":"loud","muted":true})")),
              "invalidParams: \u201CgainDb\u201D must be a number");
    EXPECT_EQ(stepsSince(from), std::vector<std::string>{"Rename Track"});
    EXPECT_EQ(trackNamed(a).name, "Drums");
    // Muting comes after the gain, so it is not reached. The call stops at the bad field rather
    // than skipping it and carrying on.
    EXPECT_FALSE(trackNamed(a).muted);
}

// ---------------------------------------------------------------- previews and gestures

TEST_F(MixerMethods, PreviewsClampCommitNothingAndRecordTheGesture) {
    // Both marks are needed: the history size shows that no step was added, and the revision shows
    // that the document wasn't changed in some other way.
    const std::size_t from = steps();
    const std::uint64_t revision = session->state().revision;
    EXPECT_EQ(ok("track.preview", params(R"({"id":"$a","gainDb":40,"pan":-3})")), (json{{"id", a}}));
    EXPECT_EQ(ok("master.preview", {{"gainDb", -200}}), json::object());
    // The refused previews must also leave the open gestures alone: the gain recorded by the good
    // preview is still expected to be 24 further down.
    EXPECT_EQ(refusal("track.preview", params(R"({"id":"$a","gainDb":"$nan"})")),
              "invalidParams: \u201CgainDb\u201D must be a number");
    EXPECT_EQ(refusal("master.preview", json::object()), "invalidParams: \u201CgainDb\u201D must be a number");

    EXPECT_EQ(steps(), from);
    EXPECT_EQ(session->state().revision, revision);
    // Gestures are kept per client under "gain:" or "pan:" plus the track ID, or plain "master",
    // and hold the clamped values: 40 became 24, -3 became -1 and -200 became -144.
    EXPECT_EQ(ci->openGestures, (std::map<std::string, double>{{"gain:" + a, 24.0}, {"pan:" + a, -1.0}, {"master", -144.0}}));
    // The session publishes the same values under the same keys, so a drag can be seen outside the
    // client that makes it.
    EXPECT_EQ(session->remoteGestureBox("gain:" + a).value(), 24.0);
    EXPECT_EQ(session->remoteGestureBox("master").value(), -144.0);

    // The update ends the gesture and commits once.
    const json master = ok("master.update", {{"gainDb", -200}});
    EXPECT_EQ(master.at("gainDb"), -144.0);
    expectPositioned(master);
    // The request is clamped to 24, the value already previewed. It still makes a step, because
    // the preview never reached the document and the comparison is with the committed volume.
    ok("track.update", params(R"({"id":"$a","gainDb":30})"));
    EXPECT_EQ(stepsSince(from), (std::vector<std::string>{"Master Volume", "Volume"}));
    // An update ends the gestures of the fields it carries and no others. This one had no pan, so
    // the pan drag stays open.
    EXPECT_EQ(ci->openGestures, (std::map<std::string, double>{{"pan:" + a, -1.0}}));
    EXPECT_FALSE(session->remoteGestureBox("gain:" + a).value());
    EXPECT_FALSE(session->remoteGestureBox("master").value());
    EXPECT_EQ(session->state().masterGainDB, -144.0);
}

TEST_F(MixerMethods, AClientClosedMidDragHasItsLastValuesCommitted) {
    ok("track.preview", params(R"({"id":"$a","gainDb":-12})"));
    // The second gain preview replaces the first under the same key, so -9 is what gets committed
    // and -12 leaves no trace.
    ok("track.preview", params(R"({"id":"$a","gainDb":-9,"pan":0.25})"));
    ok("master.preview", {{"gainDb", 3}});
    ok("send.add", params(R"({"trackId":"$a","busId":"$bus"})"));
    ok("send.preview", {{"id", onlySend().id}, {"gainDb", 0}}); // no gesture, so not committed
    const std::size_t from = steps();
    // Removing the client is what commits its open gestures, so the history mark has to be taken
    // just before this call.
    server->remove(ci);

    std::vector<std::string> labels;
    // The labels are gathered directly rather than through stepsSince(), so the origin of these
    // steps isn't checked here.
    for (std::size_t i = from; i < session->history().size(); ++i) labels.push_back(session->history()[i].label);
    // The previews ran as gain, pan, master, but the steps follow the sorted keys of the gesture
    // map: "gain:", then "master", then "pan:".
    EXPECT_EQ(labels, (std::vector<std::string>{"Volume", "Master Volume", "Pan"}));
    EXPECT_EQ(trackNamed(a).gainDB, -9.0);
    EXPECT_EQ(trackNamed(a).pan, 0.25);
    EXPECT_EQ(session->state().masterGainDB, 3.0);
    // The preview asked for 0, yet the send keeps the -6 it was created with.
    EXPECT_EQ(onlySend().gainDB, -6.0);
}

TEST_F(MixerMethods, AClientInsideTheApplicationLeavesNoGestureBehind) {
    // This client is given a sink but no link, unlike the one built in HeardPreviews below.
    auto companion = std::make_shared<APIClient>(-1, *server);
    companion->name = "companion";
    companion->sink = [](const std::string&, const json&) {};
    companion->access = APIClient::Access::control;
    server->connect(companion);
    // The method table is called directly so that the companion is the caller. The result holds
    // either JSON or an APIError, so holding JSON means the preview was accepted.
    ASSERT_TRUE(std::holds_alternative<json>(
        server->methods().call("track.preview", {{"id", a}, {"gainDb", -3}}, *companion)));
    ASSERT_TRUE(std::holds_alternative<json>(server->methods().call("master.preview", {{"gainDb", -3}}, *companion)));
    EXPECT_TRUE(companion->openGestures.empty());
    EXPECT_FALSE(session->remoteGestureBox("gain:" + a).value());
    const std::size_t from = steps();
    // With no gesture on record there is nothing to commit, so removing this client adds no step,
    // in contrast to the test before.
    server->remove(companion);
    EXPECT_EQ(steps(), from);
}

TEST_F(MixerMethods, ResetClipClearsTheMasterClipLightWithoutAStep) {
    const std::size_t from = steps();
    EXPECT_EQ(ok("meters.resetClip", json::object()), json::object()); // never clipped
    // The light is set straight on the transport clock, so the test needs no audio that really
    // clips.
    session->transportClock().setMasterClipped(true);
    EXPECT_EQ(ok("meters.resetClip", json::object()), json::object());
    EXPECT_FALSE(session->transportClock().masterClipped());
    EXPECT_EQ(steps(), from);
}

// ---------------------------------------------------------------- outputs and sends

TEST_F(MixerMethods, OutputsRouteAndRefuseLoopsBeforeAnythingChanges) {
    // The routes built here are the graph for the loop checks below: A goes out to the bus, and B
    // sends to A. Three calls give two steps, because repeating an output that is already set
    // commits nothing.
    const std::size_t from = steps();
    EXPECT_EQ(ok("track.setOutput", params(R"({"id":"$a","output":"$bus"})")).at("output"), bus);
    EXPECT_EQ(ok("track.setOutput", params(R"({"id":"$a","output":"$bus"})")).at("output"), bus); // no step
    ok("send.add", params(R"({"trackId":"$b","busId":"$a"})"));
    EXPECT_EQ(stepsSince(from), (std::vector<std::string>{"Output to \u201CBus 1\u201D", "Send to \u201CA\u201D"}));

    const std::size_t checked = steps();
    const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> refused{
        {{"track.setOutput", R"({"id":"$a","output":"@master"})"}, "notFound: Unknown track or bus @master"},
        {{"track.setOutput", R"({"id":"$a","output":"$a"})"}, "invalidParams: output must be another track, a bus or null"},
        // b → a → bus: the bus must not feed either of them back.
        {{"track.setOutput", R"({"id":"$b","output":"$bus"})"}, "succeeded"},
        {{"track.setOutput", R"({"id":"$bus","output":"$b"})"}, "conflict: That would feed it back into itself"},
        {{"track.setOutput", R"({"id":"$bus","output":"$a"})"}, "conflict: That would feed it back into itself"},
        {{"send.add", R"({"trackId":"$bus","busId":"$b"})"}, "conflict: That would feed it back into itself"},
        {{"send.add", R"({"trackId":"$a","busId":"$b"})"}, "conflict: That would feed it back into itself"},
        {{"send.add", R"({"trackId":"$a","busId":"$a"})"}, "invalidParams: A track can't send to itself"},
        {{"send.add", R"({"trackId":"$a","busId":"nowhere"})"}, "notFound: Unknown bus or track nowhere"},
        {{"send.add", R"({"trackId":"nowhere","busId":"$a"})"}, "notFound: Unknown track nowhere"},
        {{"send.add", R"({"trackId":"$b","busId":"$a"})"}, "failed: That track already sends there"},
    };
    // The order of the list matters, as one entry is meant to succeed and adds B to the bus
    // midway. Outputs and sends both count as connections: sending A to B is refused because B
    // already sends to A, and routing the bus to A because A already goes out to the bus.
    for (const auto& [call, message] : refused) {
        const std::string got = refusal(call.first, params(call.second));
        if (message == "succeeded") {
            // The helper returns text starting with "succeeded" when a call wasn't refused.
            // Searching backwards from position 0 can match only at the very start, which makes
            // this a prefix check.
            EXPECT_EQ(got.rfind("succeeded", 0), 0u) << got;
        } else {
            EXPECT_EQ(got, message) << call.first << " " << call.second;
        }
    }
    // The one accepted route is the only step, so the ten refusals around it left nothing behind.
    EXPECT_EQ(stepsSince(checked), std::vector<std::string>{"Output to \u201CBus 1\u201D"});

    // Leaving "output" out means the same as null: the track goes back to the master. The reply
    // shows null, and the track stores no output.
    const json master = ok("track.setOutput", params(R"({"id":"$a"})"));
    EXPECT_EQ(master.at("output"), nullptr);
    expectPositioned(master);
    EXPECT_EQ(head().label, "Output to \u201CMaster\u201D");
    EXPECT_FALSE(trackNamed(a).output);
}

TEST_F(MixerMethods, SendLevelsAreCheckedNeverClampedAndOneStepEach) {
    const json added = ok("send.add", params(R"({"trackId":"$a","busId":"$bus"})"));
    expectPositioned(added);
    EXPECT_EQ(added.at("id"), onlySend().id);
    EXPECT_EQ(onlySend().gainDB, -6.0);
    EXPECT_FALSE(onlySend().preFader);
    // A copy, because the ID is still needed after the send is gone.
    const std::string id = onlySend().id;

    const std::size_t from = steps();
    // Each level is a piece of raw JSON spliced into the request, which is why the strings bring
    // their own quotes. Sends differ from tracks here: a gain of 30 on a track becomes 24, but on
    // a send it is refused, as is -144.5, just half a decibel too low.
    for (const char* level : {"30", "-144.5", "\"loud\"", "true", "\"$nan\""}) {
        const std::string gain = std::string(R"("gainDb":)") + level;
        EXPECT_EQ(refusal("send.add", params(R"({"trackId":"$b","busId":"$bus",)" + gain + "}")),
                  "invalidParams: gainDb must be between -144 and +24") << level;
        EXPECT_EQ(refusal("send.update", params(R"({"id":")" + id + R"(",)" + gain + "}")),
                  "invalidParams: gainDb must be between -144 and +24") << level;
        EXPECT_EQ(refusal("send.preview", params(R"({"id":")" + id + R"(",)" + gain + "}")),
                  "invalidParams: gainDb must be between -144 and +24") << level;
    }
    EXPECT_EQ(refusal("send.preview", {{"id", id}}), "invalidParams: gainDb must be between -144 and +24");
    EXPECT_EQ(refusal("send.update", {{"id", "send-x"}, {"gainDb", 0}}), "notFound: Unknown send send-x");
    EXPECT_EQ(refusal("send.remove", {{"id", "send-x"}}), "notFound: Unknown send send-x");
    EXPECT_EQ(steps(), from);

    const std::uint64_t revision = session->state().revision;
    // Both ends of the range are allowed: 24 is accepted here and -144 in the update below. A send
    // preview opens no gesture, so nothing is left to commit when the client goes.
    EXPECT_EQ(ok("send.preview", {{"id", id}, {"gainDb", 24}}), (json{{"id", id}}));
    EXPECT_EQ(session->state().revision, revision);
    EXPECT_TRUE(ci->openGestures.empty());

    const json updated = ok("send.update", {{"id", id}, {"gainDb", -144}, {"preFader", true}});
    EXPECT_EQ(updated.at("gainDb"), -144.0);
    EXPECT_EQ(updated.at("preFader"), true);
    EXPECT_EQ(updated.at("busId"), bus);
    expectPositioned(updated);
    ok("send.update", {{"id", id}, {"gainDb", -144}, {"preFader", true}}); // as it stands: no step
    // The level commits before the flag is read.
    EXPECT_EQ(refusal("send.update", {{"id", id}, {"gainDb", 0}, {"preFader", 1}}),
              "invalidParams: \u201CpreFader\u201D must be true or false");
    // The refused call before this left the send pre-fader, so switching it off is a real change
    // and gives its own step.
    EXPECT_EQ(ok("send.update", {{"id", id}, {"preFader", false}}).at("preFader"), false);
    // The second "Send Level" comes from the refused update, which had already moved the level
    // from -144 to 0 when it met the bad flag. The repeated update in between added nothing.
    EXPECT_EQ(stepsSince(from), (std::vector<std::string>{"Send Level", "Send Pre-Fader", "Send Level", "Send Post-Fader"}));

    EXPECT_EQ(ok("send.remove", {{"id", id}}).at("removed"), id);
    EXPECT_EQ(head().label, "Remove Send");
    EXPECT_TRUE(session->state().sends.notes().empty());
}

// ---------------------------------------------------------------- keys and output channels

TEST_F(MixerMethods, SidechainSourcesFollowTheCountInputAndLoopRules) {
    // Nine entries, one over the limit. Three tracks on two inputs make just six distinct pairs,
    // so the list also repeats some: "x" counts as input 0, and 0.9 is cut to 0. Both rules share
    // one message, so this case can't tell which of them refused it.
    const std::string nine =
        R"({"id":"$vocoder","sources":["$a",{"track":"$a","input":1},"$b",{"track":"$b","input":1},"$bus",)"
        R"({"track":"$bus","input":1},{"track":"$a","input":"x"},{"track":"$b","input":0.9},"$bus"]})";
    // Inputs count from zero, so the vocoder's two are 0 and 1 and the compressor's one is 0. A
    // number outside that range is refused rather than brought into it, and -1 is handled like 2.
    const std::vector<std::pair<std::string, std::string>> refused{
        {R"({"id":"nothing","source":"$a"})", "notFound: Unknown device nothing"},
        {R"({"id":"$trim","source":"$a"})", "invalidParams: Trim is a built-in device and takes no key"},
        {R"({"id":"$vocoder","sources":null})", "invalidParams: sources is a list"},
        {R"({"id":"$vocoder","sources":"$a"})", "invalidParams: sources is a list"},
        {R"({"id":"$vocoder","sources":[5]})", "invalidParams: each source is a track ID or {track, input}"},
        {R"({"id":"$vocoder","sources":[{"input":1}]})", "invalidParams: each source is a track ID or {track, input}"},
        {nine, "invalidParams: Up to 8 sources, each once per input"},
        // An input that is no number is input 0, the same as the plain id before it.
        {R"({"id":"$vocoder","sources":["$a",{"track":"$a","input":true}]})",
         "invalidParams: Up to 8 sources, each once per input"},
        {R"({"id":"$vocoder","sources":[{"track":"$a","input":2}]})", "invalidParams: That plug-in has 2 key inputs"},
        {R"({"id":"$vocoder","sources":[{"track":"$a","input":-1}]})", "invalidParams: That plug-in has 2 key inputs"},
        {R"({"id":"$compressor","sources":[{"track":"$b","input":1}]})", "invalidParams: That plug-in has 1 key input"},
        {R"({"id":"$vocoder","sources":["$a","nowhere"]})", "notFound: Unknown track or bus nowhere"},
        {R"({"id":"$vocoder","source":"$synthTrack"})",
         "conflict: A source can't key it (it's the same track, or would make a loop)"},
    };
    const std::size_t from = steps();
    for (const auto& [text, message] : refused) EXPECT_EQ(refusal("device.setSidechain", params(text)), message) << text;
    EXPECT_EQ(steps(), from);

    // One track on both inputs names that track; the input is truncated.
    const json keyed = ok("device.setSidechain", params(R"({"id":"$vocoder","sources":["$a",{"track":"$a","input":1.9}]})"));
    // The reply spells out each source as a track and an input, even one that was given as a plain
    // ID.
    EXPECT_EQ(keyed.at("sources"), params(R"([{"track":"$a","input":0},{"track":"$a","input":1}])"));
    expectPositioned(keyed);
    EXPECT_EQ(head().label, "Sidechain from \u201CA\u201D");
    // The new list replaces the old one rather than adding to it. A therefore no longer keys the
    // vocoder, which is what allows the synth track to key A's compressor next. With two different
    // tracks the label gives a count instead of a name.
    ok("device.setSidechain", params(R"({"id":"$vocoder","sources":["$b",{"track":"$bus","input":1}]})"));
    EXPECT_EQ(head().label, "Sidechain from 2 Sources");

    // The synth keys A's compressor now; A keying the synth would close the loop through that key.
    ok("device.setSidechain", params(R"({"id":"$compressor","source":"$synthTrack"})"));
    EXPECT_EQ(refusal("device.setSidechain", params(R"({"id":"$vocoder","sources":["$a"]})")),
              "conflict: A source can't key it (it's the same track, or would make a loop)");

    // An empty "sources" list and a null "source" both mean no key.
    ok("device.setSidechain", params(R"({"id":"$vocoder","sources":[]})"));
    EXPECT_EQ(head().label, "Clear Sidechain");
    const std::size_t cleared = steps();
    ok("device.setSidechain", params(R"({"id":"$vocoder","source":null})")); // already clear: no step
    EXPECT_EQ(steps(), cleared);
    ok("device.setSidechain", params(R"({"id":"$compressor","source":null})"));
    EXPECT_EQ(head().label, "Clear Sidechain");
    // The five are two keyings of the vocoder, one of the compressor, and one clearing of each.
    // The refused loop and the repeated clear add none.
    EXPECT_EQ(stepsSince(from).size(), 5u);
}

TEST_F(MixerMethods, OutputChannelsComeOnceForAnInstrumentWithExtraOutputs) {
    EXPECT_EQ(refusal("device.addOutputChannels", params(R"({"id":"$compressor"})")),
              "invalidParams: Quorl Compressor isn't an instrument");
    EXPECT_EQ(refusal("device.addOutputChannels", {{"id", "nothing"}}), "notFound: Unknown device nothing");
    // This instrument keeps its own live processor, so it shows the answer for one without extra
    // outputs.
    const std::string plain = plugin("stock:instrument:tovin", b);
    EXPECT_EQ(refusal("device.addOutputChannels", {{"id", plain}}), "invalidParams: That instrument has no extra outputs");

    std::vector<std::string> before;
    for (const Track& track : session->state().tracks.notes()) before.push_back(track.id);
    const json first = ok("device.addOutputChannels", params(R"({"id":"$synth"})"));
    expectPositioned(first);
    EXPECT_EQ(head().label, "Output Channels for \u201CFenra\u201D");
    std::vector<std::string> added;
    // New tracks are found by comparing IDs with those from before the call, in track order. The
    // reply must list them in that same order, since JSON arrays compare element by element.
    for (const Track& track : session->state().tracks.notes())
        if (std::find(before.begin(), before.end(), track.id) == before.end()) added.push_back(track.id);
    EXPECT_EQ(added.size(), 2u);
    EXPECT_EQ(first.at("created"), json(added));

    // Asking again is no error: the channels exist already, so the list of created tracks is
    // empty.
    EXPECT_EQ(ok("device.addOutputChannels", params(R"({"id":"$synth"})")).at("created"), json::array());
}

// ---------------------------------------------------------------- previews heard in the engine

// An instrument track holding a note on an engine that renders on a scripted device, so what a
// preview reaches is read back from the rendered output.
class HeardPreviews : public ScriptedSession {
protected:
    void SetUp() override {
        ::setenv("QUORL_API_SOCKET", (socketFolder / "api.sock").c_str(), 1);
        makeScripted();
        // The server is built on the scripted session, so the session has to exist first.
        server = std::make_unique<APIServer>(*session);
        ci = std::make_shared<APIClient>(-1, *server);
        ci->link = std::make_shared<apitest::CapturingLink>();
        ci->name = "ci";
        server->connect(ci);
        ci->access = APIClient::Access::control;
        ASSERT_TRUE(addTrackOfKind("keys", 2, "Keys"));
        PluginComponent fenra;
        for (const auto& component : PluginCatalogStore::shared().components())
            if (component.identifier == "stock:instrument:fenra") fenra = component;
        ASSERT_TRUE(session->devices().addPlugin(fenra, "keys", false));
        play(4);
        // No note-off follows, so the note keeps sounding and later measurements can be compared
        // with the first.
        ASSERT_TRUE(call("midi.liveNote", {{"pitch", 60}, {"on", true}, {"velocity", 100}, {"trackId", "keys"}}));
    }
    void TearDown() override {
        // The server goes before its socket variable is unset, the reverse of the order in SetUp.
        server.reset();
        ::unsetenv("QUORL_API_SOCKET");
    }
    // Makes the call as this client. An error is recorded with its message and gives false, so an
    // ASSERT_TRUE around the call also ends the test.
    bool call(const std::string& method, const json& params) {
        auto outcome = server->methods().call(method, params, *ci);
        if (const auto* error = std::get_if<APIError>(&outcome)) ADD_FAILURE() << method << ": " << error->message;
        return std::holds_alternative<json>(outcome);
    }
    // The loudest sample of each channel over the last blocks, once a preview has settled.
    std::pair<float, float> loudest() {
        // These first blocks let a change settle and are left out of the measurement. The recorded
        // length is noted after them, so just the next eight blocks are searched. Absolute values
        // are used because the loudest sample may be negative.
        play(8);
        const std::size_t from = device->recordedLeft().size();
        play(8);
        const auto left = device->recordedLeft();
        const auto right = device->recordedRight();
        float l = 0.0f, r = 0.0f;
        for (std::size_t i = from; i < left.size(); ++i) l = std::max(l, std::abs(left[i]));
        for (std::size_t i = from; i < right.size(); ++i) r = std::max(r, std::abs(right[i]));
        return {l, r};
    }

    apitest::TempFolder socketFolder;
    std::unique_ptr<APIServer> server;
    std::shared_ptr<APIClient> ci;
};

TEST_F(HeardPreviews, ClampedPreviewsReachTheEngineWithoutAStep) {
    const std::size_t steps = session->history().size();
    const std::uint64_t revision = session->state().revision;
    const auto [left, right] = loudest();
    // Both channels must be audible at the start. Otherwise the silence checks below would pass
    // without proving anything, and the comparisons with the first level would mean little.
    ASSERT_GT(left, 1e-3f);
    ASSERT_GT(right, 1e-3f);

    // Out of range, the engine would refuse the value and keep playing as before.
    ASSERT_TRUE(call("track.preview", {{"id", "keys"}, {"pan", -3}}));
    const auto panned = loudest();
    EXPECT_GT(panned.first, 1e-3f);
    EXPECT_LT(panned.second, 1e-5f) << "hard left";
    // The pan returns to the centre so that the gain is the one thing being tested. A gain of -500
    // is held at -144 dB, a factor of about 6e-8, far below the limit of one thousandth of the
    // first level.
    ASSERT_TRUE(call("track.preview", {{"id", "keys"}, {"pan", 0}, {"gainDb", -500}}));
    EXPECT_LT(loudest().first, left * 1e-3f) << "the quietest track volume";
    // The track has to be audible again before the master is tested, or the silence that follows
    // could still come from the track.
    ASSERT_TRUE(call("track.preview", {{"id", "keys"}, {"gainDb", 0}}));
    EXPECT_GT(loudest().first, left * 0.5f);
    ASSERT_TRUE(call("master.preview", {{"gainDb", -500}}));
    EXPECT_LT(loudest().first, left * 1e-3f) << "the quietest master volume";

    EXPECT_EQ(session->history().size(), steps);
    EXPECT_EQ(session->state().revision, revision);
}

TEST_F(HeardPreviews, AnUpdateAfterARecordedDragLeavesTheValueToTheAutomationPass) {
    // Touch mode and a running transport are both set up before the first preview, so that the
    // drag is recorded as automation instead of being a plain volume change.
    session->automation().setAutomationMode(AutomationMode::touch);
    session->transport().startPlayback();
    play(4);
    ASSERT_TRUE(session->transportClock().isPlaying());
    const std::size_t steps = session->history().size();
    ASSERT_TRUE(call("track.preview", {{"id", "keys"}, {"gainDb", -12}}));
    play(4);
    ASSERT_TRUE(call("track.preview", {{"id", "keys"}, {"gainDb", -18}}));
    // Checked before the update, because the update ends the drag. Without a pass under way, the
    // rest would test an ordinary commit.
    ASSERT_TRUE(session->automation().isRecordingAutomation());
    ASSERT_TRUE(call("track.update", {{"id", "keys"}, {"gainDb", -18}}));

    // The pass wrote the lane; the track's own volume stays as it was.
    ASSERT_EQ(session->history().size(), steps + 1);
    EXPECT_EQ(session->history().back().label, "Record Automation");
    EXPECT_NE(session->state().automationLane("keys", AutomationParameter::gain()), nullptr);
    // Still 0, although the update asked for -18. The single new step is the recorded pass, with
    // no "Volume" step beside it.
    EXPECT_EQ(session->state().track("keys")->gainDB, 0.0);
    EXPECT_TRUE(ci->openGestures.empty());
}

} // namespace
