// Finding a loaded plug-in and reading macro targets against a plug-in model with named
// parameters: the three ways of naming a parameter, their order, and every refusal.

#include "tests/studio/model/api/EditMethodsFixture.h"

using namespace quorl::studio;
using apitest::EditMethodsFixture;
using json = nlohmann::json;

namespace {

// Builds one audio track with three devices in different states, then checks how devices and macro
// targets are resolved against them. "comp" has a live instance and a parameter model, "late" is
// in the project but has neither, and "s1" is a built-in sampler. The read and plugin helpers turn
// both results and API errors into plain text, so a success and a refusal can be compared in the
// same way. The parameter names and addresses set up here are chosen to collide, and the expected
// texts depend on them.
class TargetLookups : public EditMethodsFixture {
protected:
    // The base SetUp must run first, because the lines after it use the session.
    void SetUp() override {
        EditMethodsFixture::SetUp();
        const std::string track = *session->tracks().addTrack(NewTrack::audio);
        // Adds a plug-in device to the project only; nothing here loads it. An ASSERT inside a
        // lambda leaves just the lambda, so a failed add is recorded while SetUp carries on.
        const auto add = [&](const char* id, const char* name) {
            ASSERT_TRUE(session->commit("Add Device", "ui", [&](std::uint64_t revision) {
                return session->engine().run([&](const char* key, quorl_result* result) {
                    return quorl_project_add_audio_unit(session->engine().handle(), revision, track.c_str(), id,
                                                        "clap:effect:test.comp", name, key, result);
                });
            }));
        };
        add("comp", "Comp");
        add("late", "Late");
        // A device the project knows but that is no plug-in, for the refusal that points to
        // device.set.
        ASSERT_TRUE(session->commit("Add Sampler", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_sampler(session->engine().handle(), revision, track.c_str(), "s1", "Sampler",
                                                 "v=1;zone=src:@keys|root:60", key, result);
            });
        }));
        // Only "comp" gets an instance here and a model below. "late" gets neither, which is what
        // makes it count as not loaded.
        session->plugins().instances["comp"] = std::make_shared<PluginInstance>();
        std::vector<std::unique_ptr<LiveParameter>> parameters;
        const auto parameter = [&](std::uint64_t address, std::string identifier, std::string displayName) {
            parameters.push_back(std::make_unique<LiveParameter>(LiveParameter::Fields{
                .address = address, .identifier = std::move(identifier), .displayName = std::move(displayName)}));
        };
        parameter(7, "gain", "Output");
        parameter(12, "drive", "7"); // its name is the other parameter's address
        parameter(30, "threshold", "Threshold");
        parameter(40, "", "\u00C9cho"); // "Écho"
        // 65 parameters, 100 to 164, one more than a macro may move. With neither identifier nor
        // name, they can be reached by address alone.
        for (std::uint64_t address = 100; address < 165; ++address) parameter(address, "", "");
        // Moves the vector that the parameter lambda fills by reference, so every parameter has to
        // be added before this line.
        session->plugins().models["comp"] = std::make_unique<PluginModel>(std::move(parameters));
    }
    // The targets as processor:key:min:max texts, or "kind: message".
    std::string read(const json& value) {
        try {
            std::string out;
            for (const auto& t : server->methods().macroTargets(value))
                out += (out.empty() ? "" : " ") + t.processorID + ":" + t.key + ":" + json(t.minimum).dump() + ":" +
                       json(t.maximum).dump();
            return out;
        } catch (const APIError& error) {
            return std::string(APIError::name(error.kind)) + ": " + error.message;
        }
    }
    // Gives the device's name when it is found, otherwise the error in the same "kind: message"
    // form as read.
    std::string plugin(const std::string& id) {
        try {
            return server->methods().loadedPlugin(id).name;
        } catch (const APIError& error) {
            return std::string(APIError::name(error.kind)) + ": " + error.message;
        }
    }
};

// "nope" is in no project list, so it is notFound. "late" does exist, so it is a conflict that may
// pass once it loads, and the sampler is refused for its kind.
TEST_F(TargetLookups, ALoadedPluginIsFoundAndEveryOtherDeviceIsRefusedWithItsReason) {
    EXPECT_EQ(plugin("comp"), "Comp");
    EXPECT_EQ(plugin("nope"), "notFound: Unknown device nope");
    EXPECT_EQ(plugin("s1"), "invalidParams: Sampler is a built-in device; use device.set");
    EXPECT_EQ(plugin("late"), "conflict: Late is not loaded (missing or still loading)");
}

TEST_F(TargetLookups, ParametersAreNamedByAddressThenIdentifierThenDisplayName) {
    // Null and an empty array both mean no targets. Left-out limits become 0 and 1, and a min
    // above its max is kept as given, so 0.8 to 0.2 comes back in that order. "DRIVE" matches the
    // identifier of 12, while "output" matches only the display name of 7, whose identifier is
    // "gain".
    const std::vector<std::pair<json, std::string>> cases{
        {json(), ""},
        {json::array(), ""},
        {json::parse(R"({"deviceId": "comp", "parameter": 7})"),
         "invalidParams: targets must be an array of {deviceId, parameter, min?, max?}"},
        {json::parse(R"([7])"), "invalidParams: targets must be an array of {deviceId, parameter, min?, max?}"},
        // A number names its address; the key travels as decimal text.
        {json::parse(R"([{"deviceId": "comp", "parameter": 12}])"), "comp:12:0.0:1.0"},
        // Identifier and display name ignore case.
        {json::parse(R"([{"deviceId": "comp", "parameter": "DRIVE"}])"), "comp:12:0.0:1.0"},
        {json::parse(R"([{"deviceId": "comp", "parameter": "threshold", "min": 0.8, "max": 0.2}])"),
         "comp:30:0.8:0.2"},
        {json::parse(R"([{"deviceId": "comp", "parameter": "output"}])"), "comp:7:0.0:1.0"},
        // Beyond ASCII too: a name is what its user reads.
        {json::parse("[{\"deviceId\": \"comp\", \"parameter\": \"\u00E9CHO\"}]"), "comp:40:0.0:1.0"},
        // "7" is an address and another parameter's name: the address wins.
        {json::parse(R"([{"deviceId": "comp", "parameter": "7"}])"), "comp:7:0.0:1.0"},
        {json::parse(R"([{"deviceId": "comp", "parameter": "Ratio"}])"), "notFound: Comp has no parameter \u201CRatio\u201D"},
        {json::parse(R"([{"deviceId": "comp", "parameter": 7, "min": -0.1}])"),
         "invalidParams: A target's min and max are 0 to 1"},
        {json::parse(R"([{"deviceId": "comp", "parameter": 7, "max": 1.5}])"),
         "invalidParams: A target's min and max are 0 to 1"},
        {json::parse(R"([{"deviceId": "comp", "parameter": 7, "min": true}])"), "invalidParams: \u201Cmin\u201D must be a number"},
        // Once by address, once by name: the same parameter.
        {json::parse(R"([{"deviceId": "comp", "parameter": 7}, {"deviceId": "comp", "parameter": "Output"}])"),
         "invalidParams: A macro moves each parameter once"},
        {json::parse(R"([{"deviceId": "late", "parameter": 7}])"), "conflict: Late is not loaded (missing or still loading)"},
        {json::parse(R"([{"parameter": 7}])"), "invalidParams: \u201CdeviceId\u201D must be a string"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(read(value), expected) << value.dump();
}

// Duplicates are found while the targets are read and the limit is checked afterwards, so a list
// with both problems reports the duplicate.
TEST_F(TargetLookups, AMacroMovesAtMostSixtyFourParametersCountedAfterEveryTargetIsRead) {
    json targets = json::array();
    for (int address = 100; address < 164; ++address) targets.push_back({{"deviceId", "comp"}, {"parameter", address}});
    // Addresses 100 to 163 make exactly 64 targets, which is still allowed.
    EXPECT_EQ(server->methods().macroTargets(targets).size(), 64u);
    // Address 164 is the 65th target and differs from the rest, so only the count can refuse it.
    targets.push_back({{"deviceId", "comp"}, {"parameter", 164}});
    EXPECT_EQ(read(targets), "invalidParams: A macro moves at most 64 parameters");
    // An error in any target comes before the count.
    targets.push_back({{"deviceId", "comp"}, {"parameter", 100}});
    EXPECT_EQ(read(targets), "invalidParams: A macro moves each parameter once");
}

} // namespace
