// A sampler patch sent in part: the defaults laid under it, the envelope rule, every refusal,
// numbers that do not fit their integers, and the JSON form read back through its writer.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "studio/model/api/APIMethods.h"
#include "studio/model/devices/sampler/SamplerPatch.h"

using namespace quorl::studio;
using json = nlohmann::json;

namespace {

// Turns JSON into a SamplerPatch and compares the result, or the refusal, with what is expected.
// refusalOf folds both outcomes into one string, "decoded" or the error's kind and message, so
// accepted and refused inputs can share a table. It catches APIError alone; another exception
// would fail the test instead of passing for a refusal. The first two tests go through
// decodePatch, and the last also takes the text form through toJson and fromJson. The tests share
// no state, so their order is free.
std::string refusalOf(const json& value) {
    try {
        APIMethods::decodePatch(value);
        return "decoded";
    } catch (const APIError& error) {
        return std::string(APIError::name(error.kind)) + ": " + error.message;
    }
}

TEST(PatchReader, MissingMembersComeFromTheDefaults) {
    const SamplerPatch empty = APIMethods::decodePatch(json::object());
    EXPECT_EQ(empty, SamplerPatch{});

    // The unknown member "colour" is passed over, not refused.
    const SamplerPatch zoned = APIMethods::decodePatch(json::parse(R"({"zones": [{"source": "s"}], "colour": "red"})"));
    ASSERT_EQ(zoned.zones.size(), 1u);
    // Built from a default Zone with just the source set, so the comparison covers the members the
    // JSON leaves out.
    SamplerPatch::Zone expected;
    expected.source = "s";
    EXPECT_EQ(zoned.zones[0], expected);
    // Literal numbers, because the comparison above would follow along if the defaults of Zone
    // themselves changed.
    EXPECT_EQ(zoned.zones[0].root, 60);
    EXPECT_EQ(zoned.zones[0].velocityLow, 1);

    // A partial envelope takes the neutral envelope's values; one left out keeps the patch's.
    const SamplerPatch partial = APIMethods::decodePatch(json::parse(R"({"amp": {"attack": 0.1}})"));
    // Decay is 0.2 and release 0.25 here, while the patch's own amp, checked below, has 0.3 for
    // both: naming one member swaps the base the others come from.
    EXPECT_EQ(partial.amp, (SamplerPatch::Envelope{0.1, 0.2, 1.0, 0.25}));
    EXPECT_EQ(partial.filterEnvelope, SamplerPatch{}.filterEnvelope);
    EXPECT_EQ(empty.amp, (SamplerPatch::Envelope{0.002, 0.3, 1.0, 0.3}));

    // With just an amount given, the source falls back to env and the target to pitch.
    const SamplerPatch modulated = APIMethods::decodePatch(json::parse(R"({"modulations": [{"amount": 0.5}], "kit": true})"));
    ASSERT_EQ(modulated.modulations.size(), 1u);
    EXPECT_EQ(modulated.modulations[0],
              (SamplerPatch::Modulation{SamplerPatch::ModSource::env, SamplerPatch::ModTarget::pitch, 0.5}));
    EXPECT_EQ(modulated.kit, std::optional<bool>(true));

    json sixteen = json::array();
    // A zone names its sound; everything else comes from the default zone.
    for (int i = 0; i < 16; ++i) sixteen.push_back({{"root", i}, {"source", "s"}});
    EXPECT_EQ(APIMethods::decodePatch({{"zones", sixteen}}).zones.size(), 16u);
    // The seventeenth zone has its source as well, so the count is what gets refused.
    sixteen.push_back({{"source", "s"}});
    EXPECT_EQ(refusalOf({{"zones", sixteen}}), "invalidParams: A sampler holds up to 16 zones; this patch has 17");
}

TEST(PatchReader, MalformedPatchesAndNumbersThatDoNotFitAreRefused) {
    // Two messages: this one for a value that is no object at all, the next for an object with a
    // member that can't be read.
    const std::string notObject = "invalidParams: patch must be an object (see sampler.get)";
    const std::string malformed = "invalidParams: patch must be a sampler patch object (see sampler.get)";
    // The parser keeps 8.0 as a floating-point number and 8 as an integer, which is why the first
    // is refused and the second decodes.
    const std::vector<std::pair<json, std::string>> cases{
        {json::array(), notObject},
        {json("x"), notObject},
        {json(), notObject},
        {json::parse(R"({"mode": 1})"), malformed},
        {json::parse(R"({"mode": "chord"})"), malformed},
        {json::parse(R"({"voices": "8"})"), malformed},
        {json::parse(R"({"zones": "none"})"), malformed},
        {json::parse(R"({"zones": [{}, 3]})"), malformed},
        {json::parse(R"({"zones": [{"sound": {"amp": {"attack": 0, "decay": 0, "sustain": 1, "release": 0}}}]})"), malformed},
        {json::parse(R"({"amp": {"attack": "slow"}})"), malformed},
        // Numbers that do not fit their integer field: never converted.
        {json::parse(R"({"voices": 1e12})"), malformed},
        {json::parse(R"({"voices": 8.5})"), malformed},
        {json::parse(R"({"zones": [{"root": -1e300}]})"), malformed},
        {json::parse(R"({"zones": [{"start": 9223372036854775808}]})"), malformed},
        {json::parse(R"({"zones": [{"slices": [1, 1e19]}]})"), malformed},
        {json::parse(R"({"lfoSync": true})"), malformed},
        // A whole number must be written as one; in range, it passes.
        {json::parse(R"({"voices": 8.0})"), malformed},
        {json::parse(R"({"voices": 8, "zones": [{"source": "s", "start": 0, "slices": [0, 4800]}]})"), "decoded"},
        // A zone without its sound is refused whole.
        {json::parse(R"({"zones": [{"root": 60}]})"), malformed},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(refusalOf(value), expected) << value.dump();
}

TEST(PatchReader, TheJsonFormReadsBackEveryField) {
    SamplerPatch patch;
    patch.mode = SamplerPatch::PlayMode::legato;
    patch.voices = 4;
    patch.filter = SamplerPatch::FilterType::lp24;
    patch.lfo2Shape = SamplerPatch::LfoShape::sh;
    patch.modulations = {{SamplerPatch::ModSource::press, SamplerPatch::ModTarget::start, -0.25}};
    patch.roundRobin = SamplerPatch::RoundRobin::random;
    SamplerPatch::Zone zone;
    zone.source = "src-1";
    zone.loop = SamplerPatch::LoopMode::pingpong;
    zone.slices = {0, 1200, 4800};
    // 2 to the power 40, 1099511627776, is too large for 32 bits, so a narrower integer on the way
    // out or back would show.
    zone.start = std::int64_t{1} << 40;
    // The optional has to be filled before the next line writes through it.
    zone.sound = SamplerPatch::OwnSound{};
    zone.sound->filter = SamplerPatch::FilterType::notch;
    SamplerPatch::Zone plain;
    plain.source = "src-2";
    patch.zones = {zone, plain};
    // False is not the same as unset in an optional, so it must survive the trip as false.
    patch.kit = false;
    const json form = json::parse(patch.toJson());
    EXPECT_EQ(form.at("filter"), "lp24");
    EXPECT_EQ(form.at("zones")[0].at("loop"), "pingpong");
    // An absent sound is left out of the form, not written as null.
    EXPECT_FALSE(form.at("zones")[1].contains("sound"));
    // Streamed after the comparison has run, so a failure prints what the reader reported.
    std::string readError;
    EXPECT_EQ(SamplerPatch::fromJson(patch.toJson(), &readError), std::optional<SamplerPatch>(patch)) << readError;
    // Through the client path too, unchanged.
    EXPECT_EQ(APIMethods::decodePatch(form), patch);
    std::string error;
    // "poly" is no play mode: the reader answers with an empty optional and fills the error text,
    // without throwing.
    EXPECT_FALSE(SamplerPatch::fromJson(R"({"mode": "poly"})", &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
