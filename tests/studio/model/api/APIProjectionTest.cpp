/*
 * Checks the JSON that APIProjection makes of devices, parameters, macros and sends. The fixture
 * opens a session with one instrument track, and the device tests find a processor there, copy it
 * and alter the copy to reach states the session never held. Projections that need live facts,
 * such as host process status or automation titles, read them from the session at the time of the
 * call, so a test can change the session between two calls. Parameter projection and Base64
 * counting are static and need no session.
 */
#include "tests/studio/model/api/ApiFixture.h"

#include <limits>

#include "studio/model/api/APIProjection.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/devices/sampler/SamplerPatch.h"

using namespace quorl::studio;
using apitest::ApiFixture;
using nlohmann::json;

namespace {

class ProjectionFixture : public ApiFixture {
protected:
    // The base SetUp must run first, because the session used on the next line comes from it.
    void SetUp() override {
        ApiFixture::SetUp();
        track = *session->tracks().addTrack(NewTrack::instrument);
    }
    // Returns the first processor on the fixture's track that satisfies the predicate, or null,
    // which callers must assert on. The pointer leads into session state, so take a copy before
    // altering fields.
    const Processor* device(const std::function<bool(const Processor&)>& which) const {
        for (const auto& processor : session->state().processors.notes())
            if (processor.trackID == track && which(processor)) return &processor;
        return nullptr;
    }
    static std::set<std::string> keys(const json& object) {
        std::set<std::string> out;
        for (const auto& [key, value] : object.items()) out.insert(key);
        return out;
    }
    std::string track;
};

TEST_F(ProjectionFixture, TrimAndSamplerDevicesHaveTheirFixedShapes) {
    session->tracks().addTrim(track);
    // A trim has no marker of its own here: it is the processor with neither a plug-in nor a
    // sampler patch.
    const Processor* trim = device([](const Processor& p) { return !p.plugin && !p.samplerPatch; });
    ASSERT_NE(trim, nullptr);
    const APIProjection projection(*session);
    // Comparing the whole object makes an extra or missing key fail too. Numbers compare by value,
    // so the integer -24 in the text would equal a projected -24.0.
    EXPECT_EQ(projection.device(*trim),
              json::parse(R"({"id":")" + trim->id + R"(","name":")" + trim->name +
                          R"(","kind":"trim","bypassed":false,"parameters":[{"id":")" + trim->parameterID +
                          R"(","key":"gain_db","value":0.0,"min":-24,"max":24,"unit":"dB"}]})"));

    SamplerPatch kit;
    kit.mode = SamplerPatch::PlayMode::legato;
    kit.kit = true;
    // A processor naming a plug-in as well still reads as a sampler, without a "plugin" key.
    Processor both = *trim;
    // The patch travels as text, so mode and kit come out right only if the projection can read
    // back what text() wrote.
    both.samplerPatch = kit.text();
    both.plugin = "stock:instrument:synth";
    json sampler = projection.device(both);
    EXPECT_EQ(sampler, (json{{"id", both.id}, {"name", both.name}, {"kind", "sampler"}, {"bypassed", false},
                             {"zones", 0}, {"mode", "legato"}, {"kit", true}, {"editorVisible", false}}));
    // Text that cannot be read as a patch must not throw; mode and kit fall back to "poly" and
    // false.
    both.samplerPatch = "not a patch";
    sampler = projection.device(both);
    EXPECT_EQ(sampler.at("mode"), "poly");
    EXPECT_EQ(sampler.at("kit"), false);
}

TEST_F(ProjectionFixture, PluginDevicesReadEveryFieldAndTheirHostProcess) {
    const PluginComponent* delay = nullptr;
    for (const auto& component : PluginCatalogStore::shared().components())
        if (component.identifier == "stock:effect:delay") delay = &component;
    ASSERT_NE(delay, nullptr);
    const auto id = session->devices().addPlugin(*delay, track, false);
    ASSERT_TRUE(id);
    const Processor* builtIn = device([&](const Processor& p) { return p.id == *id; });
    ASSERT_NE(builtIn, nullptr);
    const APIProjection projection(*session);
    const json live = projection.device(*builtIn);
    // The count pins the set of keys, so adding or dropping a field fails here even if no line
    // below names it.
    EXPECT_EQ(keys(live).size(), 20u);
    EXPECT_EQ(live.at("kind"), "audioUnit");
    EXPECT_EQ(live.at("plugin"), "stock:effect:delay");
    // The id is not in the plug-in host's remote set, so there is no separate process to describe
    // and the key stays present with null.
    EXPECT_EQ(live.at("process"), nullptr);
    EXPECT_EQ(live.at("editorLayout"), nullptr);
    EXPECT_EQ(live.at("sidechain"), nullptr);
    EXPECT_EQ(live.at("sidechains"), json::array());
    EXPECT_EQ(live.at("parameterCount"), session->plugins().parameters(*id).size());

    // One in the plug-in host program whose process stopped, with a sidechain and a state that
    // carries a line break.
    Processor hosted = *builtIn;
    // No plug-in in the session has this id, which is why loaded is false, preset is null and the
    // parameter count is 0 below.
    hosted.id = "hosted";
    hosted.plugin = "clap:org.example.comp";
    hosted.sidechains = {{"kick", 1}, {"snare", 2}};
    hosted.pluginState = "AAAA\nAAAA";
    // These sets are keyed by processor id and are read on each call, so the projection built
    // earlier sees the entries.
    session->plugins().remote.insert("hosted");
    session->plugins().crashed.insert("hosted");
    session->plugins().genericEditors.insert("hosted");
    json out = projection.device(hosted);
    EXPECT_EQ(out.at("process"), (json{{"pid", 0}, {"status", "stopped"}, {"lateBlocks", 0}}));
    EXPECT_EQ(out.at("stopped"), true);
    EXPECT_EQ(out.at("loaded"), false);
    EXPECT_EQ(out.at("preset"), nullptr);
    EXPECT_EQ(out.at("parameterCount"), 0);
    EXPECT_EQ(out.at("genericEditor"), true);
    // The single "sidechain" key carries the first source of the list, while "sidechains" carries
    // them all with their inputs.
    EXPECT_EQ(out.at("sidechain"), "kick");
    EXPECT_EQ(out.at("sidechains"), json::parse(R"([{"track":"kick","input":1},{"track":"snare","input":2}])"));
    // The line break makes the strict Base64 count give no length, and the projection reports that
    // as 0 bytes.
    EXPECT_EQ(out.at("stateBytes"), 0);
    // The id stays in the remote set, so with the crash entry gone the process reads as loading
    // rather than null.
    session->plugins().crashed.clear();
    hosted.pluginState = "AAECAw==";
    out = projection.device(hosted);
    EXPECT_EQ(out.at("process").at("status"), "loading");
    // Eight characters stand for 6 bytes, less 2 for the two padding signs: 4.
    EXPECT_EQ(out.at("stateBytes"), 4);
}

struct Base64Case {
    const char* text;
    // No value means the text is refused, which differs from 0, the valid length of empty text.
    std::optional<std::size_t> bytes;
};
class StrictBase64 : public ::testing::TestWithParam<Base64Case> {};
TEST_P(StrictBase64, CountsOnlyExactText) { EXPECT_EQ(APIProjection::base64Length(GetParam().text), GetParam().bytes); }
// Length is three bytes per four characters less the padding, so "AAE=" gives 3 - 1 = 2. Refused
// are lengths that are no multiple of four, more than two padding signs, padding before the end,
// whitespace and the URL-safe signs "-" and "_".
INSTANTIATE_TEST_SUITE_P(Texts, StrictBase64,
                         ::testing::Values(Base64Case{"", 0}, Base64Case{"AAAA", 3}, Base64Case{"AAE=", 2},
                                           Base64Case{"AA==", 1}, Base64Case{"AA\nA", std::nullopt},
                                           Base64Case{"AAA", std::nullopt}, Base64Case{"A===", std::nullopt},
                                           Base64Case{"AA=A", std::nullopt}, Base64Case{"AA-_", std::nullopt},
                                           Base64Case{"AAAA ", std::nullopt}));

TEST(APIProjectionParameter, AddressIsDecimalTextAndOptionalKeysAppearOnlyWhenPresent) {
    PluginParameter parameter;
    // The largest 64-bit value shows why the address is text: a JSON reader that keeps numbers as
    // doubles is exact only up to 2^53.
    parameter.address = std::numeric_limits<std::uint64_t>::max();
    parameter.identifier = "cutoff";
    parameter.name = "Cutoff";
    parameter.value = 0.5;
    parameter.displayValue = "1.2 kHz";
    json out = APIProjection::parameter(parameter);
    EXPECT_EQ(out.at("address"), "18446744073709551615");
    EXPECT_FALSE(out.contains("valueNames"));
    EXPECT_FALSE(out.contains("description"));
    EXPECT_EQ(out.size(), 12u);
    // A list that is present but empty still yields the key, so clients can tell it from a
    // parameter without names.
    parameter.valueStrings = std::vector<std::string>{};
    parameter.description = "Where the filter bites";
    out = APIProjection::parameter(parameter);
    EXPECT_EQ(out.at("valueNames"), json::array());
    EXPECT_EQ(out.at("description"), "Where the filter bites");
}

TEST_F(ProjectionFixture, MacroAndSendObjects) {
    Macro macro;
    macro.id = "m1";
    macro.name = "Brightness";
    macro.value = 0.25;
    EXPECT_EQ(APIProjection::macro(macro, *session),
              (json{{"id", "m1"}, {"name", "Brightness"}, {"value", 0.25}, {"targets", json::array()}}));
    // The target names a device that the session does not have; it must still be listed, with its
    // title, instead of being dropped or throwing.
    macro.targets = {{"gone", "cutoff", 0.1, 0.9}};
    const json target = APIProjection::macro(macro, *session).at("targets").at(0);
    EXPECT_EQ(target.at("deviceId"), "gone");
    EXPECT_EQ(target.at("parameter"), "cutoff");
    EXPECT_EQ(target.at("title"), session->automation().automationTitle(AutomationParameter::device("gone", "cutoff")));

    // The second field, the owning track, has no key in the projected object.
    const Send send{"s1", track, "bus", -6.5, true};
    EXPECT_EQ(APIProjection(*session).send(send), (json{{"id", "s1"}, {"busId", "bus"}, {"gainDb", -6.5}, {"preFader", true}}));
}

} // namespace
