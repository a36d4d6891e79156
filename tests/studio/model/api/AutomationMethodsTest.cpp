// The automation and macro methods through the real table: lanes read back through the state
// projection clients see, the owner rules, macro naming and steps, and the live preview.

#include "tests/studio/model/api/EditMethodsFixture.h"
#include "tests/studio/model/plugins/RecordingInstance.h"

using namespace quorl::studio;
using apitest::EditMethodsFixture;
using json = nlohmann::json;

namespace {


// An audio track with a plug-in whose parameter 7 takes -60…0 and 8 takes 0…1.
class AutomationMethods : public EditMethodsFixture {
protected:
    // The device exists in three places that must share the id "synth": the project, the running
    // instances and the parameter models. The engine call adds it to the project, and the rest is
    // put in by hand so that no real plug-in is loaded.
    void SetUp() override {
        EditMethodsFixture::SetUp();
        voice = *session->tracks().addTrack(NewTrack::audio);
        ASSERT_TRUE(session->commit("Add Device", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_audio_unit(session->engine().handle(), revision, voice.c_str(), "synth",
                                                    "clap:instrument:test.synth", "Synth", key, result);
            });
        }));
        // Shared with the plug-in registry, so the test can read what the studio sent to the
        // device.
        recorder = std::make_shared<test::RecordingInstance>();
        session->plugins().instances["synth"] = recorder;
        std::vector<std::unique_ptr<LiveParameter>> parameters;
        parameters.push_back(std::make_unique<LiveParameter>(LiveParameter::Fields{.address = 7, .minimum = -60.0, .maximum = 0.0}));
        parameters.push_back(std::make_unique<LiveParameter>(LiveParameter::Fields{.address = 8, .minimum = 0.0, .maximum = 1.0}));
        session->plugins().models["synth"] = std::make_unique<PluginModel>(std::move(parameters));
    }
    // The lane's points as state.get shows them: [tick, value, curve] each.
    json lane(const std::string& owner, const std::string& parameter) {
        // Reads through state.get and not from the session, so the tests see the lanes as a client
        // does. An unknown owner and a lane without points both give an empty array.
        const json state = ok("state.get", json::object());
        const json* lanes = nullptr;
        if (owner == "@master") lanes = &state.at("master").at("automation");
        else
            for (const json& track : state.at("tracks"))
                if (track.at("id") == owner) lanes = &track.at("automation");
        json out = json::array();
        if (lanes == nullptr) return out;
        for (const json& l : *lanes)
            if (l.at("parameter") == parameter)
                for (const json& p : l.at("points")) out.push_back({p.at("tick"), p.at("value"), p.at("curve")});
        return out;
    }
    // json::value throws on anything but an object, so a failed add gives an empty id here and
    // leaves the failure to the test's own checks.
    std::string addMacro(const json& params) {
        const json reply = ok("macro.add", params);
        return reply.is_object() ? reply.value("id", "") : "";
    }
    // The value is in the parameter's own range, after scaling: address 7 reads between -60 and 0,
    // not between 0 and 1.
    double moved(std::uint64_t address) { return recorder->values[address]; }
    std::shared_ptr<test::RecordingInstance> recorder;
    std::string voice;
};

// A call replaces the whole lane. The points are cleaned up before they are stored, and the reply
// counts what was stored, not what was sent: the gain case sends three points and answers 2.
TEST_F(AutomationMethods, PointsAreSortedDeduplicatedAndHeldToTheLaneAsStateGetShowsThem) {
    struct Case {
        std::string parameter;
        json points;
        json stored;
    };
    // The lane sets the limits. For a device lane they come from the parameter's model, so 1.7 on
    // address 8, whose maximum is 1, is stored as 1.
    const std::vector<Case> cases{
        // Equal ticks keep the later; a tick below 0 lands at 0; a volume above +6 dB is +6.
        {"gain",
         json::parse(R"([{"tick": 960, "value": -3}, {"tick": -5, "value": 12},
                         {"tick": 960, "value": -9, "curve": 0.25}])"),
         json::parse(R"([[0, 6.0, 0.0], [960, -9.0, 0.25]])")},
        // Ticks round halves away from zero; pan is held to -1…1; curves outside -1…1 are held.
        {"pan", json::parse(R"([{"tick": 1920.5, "value": -3, "curve": 4}, {"tick": 10, "value": 0.5, "curve": -2}])"),
         json::parse(R"([[10, 0.5, -1.0], [1921, -1.0, 1.0]])")},
        {"device:synth:8", json::parse(R"([{"tick": 0, "value": 1.7}])"), json::parse(R"([[0, 1.0, 0.0]])")},
    };
    for (const Case& c : cases) {
        const std::size_t before = steps();
        const json reply = ok("automation.set", {{"trackId", voice}, {"parameter", c.parameter}, {"points", c.points}});
        EXPECT_EQ(reply.at("points"), c.stored.size()) << c.parameter;
        expectPositioned(reply);
        EXPECT_EQ(lane(voice, c.parameter), c.stored) << c.parameter;
        EXPECT_EQ(steps(), before + 1);
        EXPECT_EQ(head().label, "Automation");
        EXPECT_EQ(head().origin, "api:ci");
    }

    // The same points again make no step, even when some shared a tick; an empty list clears
    // the lane in one step.
    const std::size_t before = steps();
    // The comparison with the stored lane comes after the clean-up. The three raw points reduce to
    // the two already there, so nothing changes and no step is made.
    EXPECT_EQ(ok("automation.set", {{"trackId", voice}, {"parameter", "gain"}, {"points", cases[0].points}}).at("points"), 2);
    EXPECT_EQ(steps(), before);
    // The lane holds 1 because 1.7 was held to it, so sending a plain 1 changes nothing either.
    const json again = ok("automation.set", {{"trackId", voice}, {"parameter", "device:synth:8"},
                                             {"points", json::parse(R"([{"tick": 0, "value": 1}])")}});
    EXPECT_EQ(again.at("points"), 1);
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(ok("automation.set", {{"trackId", voice}, {"parameter", "pan"}, {"points", json::array()}}).at("points"), 0);
    EXPECT_EQ(head().label, "Clear Automation");
    EXPECT_EQ(lane(voice, "pan"), json::array());
}

// The owner and the parameter have to fit together: master volume and macro lanes belong to
// "@master", while gain and pan belong to a track. A bad second point refuses the list even though
// the first one is good.
TEST_F(AutomationMethods, OwnersAndPointsAreCheckedBeforeAnythingChanges) {
    const std::string macro = addMacro({{"name", "Sweep"}});
    // A valid list, so that the cases using it can be refused for their owner or parameter alone.
    const json one = json::parse(R"([{"tick": 0, "value": 0}])");
    struct Case {
        json params;
        std::string refusal;
    };
    const std::vector<Case> cases{
        {{{"trackId", voice}, {"parameter", "volume"}, {"points", one}},
         "invalidParams: parameter is gain, pan, send:<id>, device:<id>:<key>, master or macro:<id>"},
        {{{"trackId", voice}, {"parameter", "master"}, {"points", one}},
         "invalidParams: Master volume and macro lanes use trackId \"@master\""},
        {{{"trackId", "@master"}, {"parameter", "gain"}, {"points", one}},
         "invalidParams: The master's lanes are master and device:<id>:<key>"},
        {{{"trackId", "@master"}, {"parameter", "macro:macro-none"}, {"points", one}}, "notFound: Unknown macro macro-none"},
        {{{"trackId", "track-none"}, {"parameter", "pan"}, {"points", one}}, "notFound: Unknown track track-none"},
        {{{"trackId", voice}, {"parameter", "pan"}, {"points", json::array({1})}}, "invalidParams: \u201Cpoints\u201D must be an array"},
        {{{"trackId", voice}, {"parameter", "pan"}, {"points", json::parse(R"([{"tick": 0, "value": 0}, {"tick": true, "value": 0}])")}},
         "invalidParams: \u201Ctick\u201D must be a number"},
        {{{"trackId", voice}, {"parameter", "pan"}, {"points", json::parse(R"([{"tick": 1e300, "value": 0}])")}},
         "invalidParams: \u201Ctick\u201D is out of range"},
        {fill(R"({"trackId": "$v", "parameter": "pan", "points": [{"tick": 0, "value": "$nan"}]})", {{"$v", voice}}),
         "invalidParams: \u201Cvalue\u201D must be a number"},
    };
    const std::size_t before = steps();
    for (const Case& c : cases) EXPECT_EQ(refusal("automation.set", c.params), c.refusal) << c.params.dump();
    // What the lane names on the track is the engine's to check.
    const std::string send = refusal("automation.set", {{"trackId", voice}, {"parameter", "send:send-none"}, {"points", one}});
    // rfind from position 0 tests for a prefix. The words after "failed: " come from the engine,
    // so the test doesn't tie itself to them.
    EXPECT_EQ(send.rfind("failed: ", 0), 0u) << send;
    EXPECT_EQ(steps(), before);

    // A macro lane lives on the master.
    EXPECT_EQ(ok("automation.set", {{"trackId", "@master"}, {"parameter", "macro:" + macro}, {"points", one}}).at("points"), 1);
    EXPECT_EQ(lane("@master", "macro:" + macro), json::parse("[[0, 0.0, 0.0]]"));
}

// A macro without a name is called after the count plus one, skipping names in use. Two macros
// exist here, so "Macro 3" would be next, but it is taken and the new one becomes "Macro 4".
TEST_F(AutomationMethods, MacrosAreNamedByCountAndAValueMovesTheTargetsInASecondStep) {
    addMacro({{"name", "Macro 3"}});
    addMacro({{"name", "Drive"}});
    const std::size_t before = steps();
    // The parameter may be a number or a string of digits. The second target runs backwards, from
    // 0.8 down to 0.2, so raising the macro lowers it.
    const json targets = json::parse(R"([{"deviceId": "synth", "parameter": 7}, {"deviceId": "synth", "parameter": "8", "min": 0.8, "max": 0.2}])");
    const std::string id = addMacro({{"targets", targets}, {"value", 0.5}});
    ASSERT_TRUE(session->macro(id));
    EXPECT_EQ(session->macro(id)->name, "Macro 4");
    // Adding and setting the value are separate steps: "Add Macro" first, then one labelled with
    // the macro's name, so one undo takes back the value and leaves the macro.
    ASSERT_EQ(steps(), before + 2);
    EXPECT_EQ(session->history()[before].label, "Add Macro");
    EXPECT_EQ(head().label, "Macro 4");
    EXPECT_DOUBLE_EQ(moved(7), -30.0); // the middle of -60…0
    // 0.8 + 0.5 * (0.2 - 0.8) = 0.5. The middle is the same in either direction; the null case
    // below, which gives 0.8 at 0, is what proves the reversal.
    EXPECT_DOUBLE_EQ(moved(8), 0.5);

    // A "value" key that is null still moves the targets, to 0; without it nothing moves.
    recorder->values.clear();
    addMacro({{"targets", targets}, {"value", nullptr}});
    EXPECT_DOUBLE_EQ(moved(7), -60.0);
    EXPECT_DOUBLE_EQ(moved(8), 0.8);
    // Emptied again so that the check for no values sees what the next add sends and not leftovers
    // from this one.
    recorder->values.clear();
    const std::size_t one = steps();
    addMacro({{"targets", targets}});
    EXPECT_EQ(steps(), one + 1);
    EXPECT_TRUE(recorder->values.empty());

    struct Case {
        json targets;
        std::string refusal;
    };
    // The number 7 and the string "7" name the same parameter, so together they count as a
    // duplicate. Address 9 is unknown because the model built in SetUp has just 7 and 8.
    const std::vector<Case> cases{
        {json::object({{"deviceId", "synth"}}), "invalidParams: targets must be an array of {deviceId, parameter, min?, max?}"},
        {json::parse(R"([{"deviceId": "synth", "parameter": 9}])"), "notFound: Synth has no parameter \u201C9\u201D"},
        {json::parse(R"([{"deviceId": "synth", "parameter": 7, "max": 1.5}])"), "invalidParams: A target's min and max are 0 to 1"},
        {json::parse(R"([{"deviceId": "synth", "parameter": 7}, {"deviceId": "synth", "parameter": "7"}])"),
         "invalidParams: A macro moves each parameter once"},
        {json::parse(R"([{"deviceId": "none", "parameter": 7}])"), "notFound: Unknown device none"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal("macro.add", {{"targets", c.targets}}), c.refusal) << c.targets.dump();
    EXPECT_EQ(refusal("macro.add", {{"value", 1.5}}), "invalidParams: value is 0 to 1");
}

// Previews reach the device at once but leave the project alone until an update commits a value.
// The last previewed value waits in the client's openGestures under "macro:" plus the id.
TEST_F(AutomationMethods, UpdateLabelsItsStepAndEndsTheGestureEvenWhenTheValueIsRefused) {
    const std::string id = addMacro({{"name", "Sweep"}, {"targets", json::parse(R"([{"deviceId": "synth", "parameter": 8}])")}});

    // A preview moves the targets, commits nothing and is remembered as the client's gesture.
    const std::size_t before = steps();
    const json preview = ok("macro.preview", {{"id", id}, {"value", 0.25}});
    EXPECT_EQ(preview, (json{{"id", id}, {"value", 0.25}}));
    EXPECT_DOUBLE_EQ(moved(8), 0.25);
    EXPECT_EQ(ci->openGestures.at("macro:" + id), 0.25);
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(refusal("macro.preview", {{"id", id}, {"value", -0.1}}), "invalidParams: value is 0 to 1");

    // The gesture ends although the value is refused. If it stayed open, the old preview of 0.25
    // would be committed when the client leaves.
    EXPECT_EQ(refusal("macro.update", {{"id", id}, {"value", 1.5}}), "invalidParams: value is 0 to 1");
    EXPECT_FALSE(ci->openGestures.contains("macro:" + id));
    EXPECT_EQ(steps(), before);

    json reply = ok("macro.update", {{"id", id}, {"value", 0.75}});
    EXPECT_EQ(head().label, "Sweep");
    EXPECT_EQ(reply.at("value"), 0.75);
    expectPositioned(reply);
    // A value step is labelled with the macro's name, while a rename is labelled "Rename" with the
    // new name, not the old one.
    reply = ok("macro.update", {{"id", id}, {"name", "Wobble"}});
    EXPECT_EQ(head().label, "Rename Wobble");
    EXPECT_EQ(reply.at("name"), "Wobble");
    EXPECT_EQ(steps(), before + 2);
    // Both fields match what the macro has, so the call succeeds without a step.
    ok("macro.update", {{"id", id}, {"name", "Wobble"}, {"value", 0.75}});
    EXPECT_EQ(steps(), before + 2);
    EXPECT_EQ(refusal("macro.update", {{"id", id}, {"name", std::string(65, 'x')}}),
              "invalidParams: A macro's name is at most 64 characters");

    // The label still needs the macro's name after it is gone from the project; a second removal
    // finds no macro and is refused.
    EXPECT_EQ(ok("macro.remove", {{"id", id}}).at("removed"), id);
    EXPECT_EQ(head().label, "Remove Wobble");
    EXPECT_EQ(refusal("macro.remove", {{"id", id}}), "notFound: Unknown macro " + id);
}

// Two previews leave one pending value, the later one. Committing on departure turns 0.6 into an
// ordinary step with the macro's name, so the project ends up agreeing with what was last heard.
TEST_F(AutomationMethods, ALeavingClientsLastPreviewIsCommitted) {
    const std::string id = addMacro({{"name", "Sweep"}});
    ok("macro.preview", {{"id", id}, {"value", 0.4}});
    ok("macro.preview", {{"id", id}, {"value", 0.6}});
    EXPECT_DOUBLE_EQ(session->macro(id)->value, 0.0); // the project keeps the old value meanwhile
    // Called directly in place of a disconnect, so the commit is tested without a socket closing.
    server->methods().commitOpenGestures(*ci);
    EXPECT_DOUBLE_EQ(session->macro(id)->value, 0.6);
    EXPECT_EQ(head().label, "Sweep");
}

} // namespace
