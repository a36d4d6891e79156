// The parameter readers: strict JSON kinds, one wording for every refusal, and numbers from
// outside checked before any conversion (huge values must reach no undefined behaviour).

#include "tests/studio/model/api/ApiFixture.h"

#include <limits>

using namespace apitest;
using quorl::studio::APIError;
using quorl::studio::APIMethods;
using json = nlohmann::json;

namespace {

// What a reader made of a value: its result as text, or the refusal's message.
template <typename Read>
std::string outcomeOf(Read read) {
    try {
        // Only APIError is turned into text. Another exception, such as a JSON type error leaking
        // from a reader, escapes and fails the test.
        return read();
    } catch (const APIError& error) {
        return std::string(APIError::name(error.kind)) + ": " + error.message;
    }
}

// The quotes keep an empty string, shown as "", apart from an absent value, shown as nothing.
std::string text(const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "nothing"; }
std::string text(const std::optional<bool>& value) { return value ? (*value ? "true" : "false") : "nothing"; }
std::string text(const std::optional<json>& value) { return value ? value->dump() : "nothing"; }

// One row of the reader table: which reader to call, the value to give it and the text outcomeOf
// should produce.
struct ReaderCase {
    std::string reader;
    json value; // under the key "k"; discarded means absent
    std::string expected;
};

class Readers : public testing::TestWithParam<ReaderCase> {};

TEST_P(Readers, TellKindsApartStrictly) {
    const ReaderCase& c = GetParam();
    json params = json::object();
    // Leaving the key out is a different input from setting it to null, and both are tested.
    if (!c.value.is_discarded()) params["k"] = c.value;
    const std::string got = outcomeOf([&]() -> std::string {
        if (c.reader == "string") return "\"" + APIMethods::string(params, "k") + "\"";
        if (c.reader == "optionalString") return text(APIMethods::optionalString(params, "k"));
        // The reader's result goes through JSON again so that its type shows: the integer -3 comes
        // back as a double and prints as -3.0.
        if (c.reader == "number") return json(APIMethods::number(params, "k")).dump();
        // This reader hands back the JSON number itself, so 2^53 + 1 keeps its last digit, which a
        // double would lose.
        if (c.reader == "optionalNSNumber") return text(APIMethods::optionalNSNumber(params, "k"));
        if (c.reader == "optionalBool") return text(APIMethods::optionalBool(params, "k"));
        if (c.reader == "strings") return json(APIMethods::strings(params, "k")).dump();
        // Matches no expected text, so a misspelt reader name in the table fails instead of
        // passing unnoticed.
        return "unknown reader";
    });
    EXPECT_EQ(got, c.expected);
}

// A discarded value cannot come from valid JSON text, so it can mark "no key" without clashing
// with a real case.
const json absent = json(json::value_t::discarded);
// The messages set the key in typographic quotes, written as escapes here; plain quotes would not
// match.
const std::string notString = "invalidParams: \u201Ck\u201D must be a string";
const std::string notNumber = "invalidParams: \u201Ck\u201D must be a number";
const std::string notBool = "invalidParams: \u201Ck\u201D must be true or false";
const std::string notStrings = "invalidParams: \u201Ck\u201D must be an array of strings";

// The pairs to keep in mind: a required string refuses empty text while an optional one accepts
// it, and the optional readers treat null as absent while the required ones refuse it. Booleans
// are never numbers, and 0 and 1 are never booleans. NaN and infinity count as no number at all.
// One wrong element spoils a whole string array.
INSTANTIATE_TEST_SUITE_P(
    Cases, Readers,
    testing::Values(ReaderCase{"string", " Mixed Case ", "\" Mixed Case \""}, ReaderCase{"string", "", notString},
                    ReaderCase{"string", absent, notString}, ReaderCase{"string", nullptr, notString},
                    ReaderCase{"string", 1, notString}, ReaderCase{"optionalString", "", "\"\""},
                    ReaderCase{"optionalString", absent, "nothing"}, ReaderCase{"optionalString", nullptr, "nothing"},
                    ReaderCase{"optionalString", true, notString}, ReaderCase{"number", 2.5, "2.5"},
                    ReaderCase{"number", -3, "-3.0"}, ReaderCase{"number", true, notNumber},
                    ReaderCase{"number", nullptr, notNumber}, ReaderCase{"number", "1", notNumber},
                    ReaderCase{"optionalNSNumber", 9007199254740993LL, "9007199254740993"},
                    ReaderCase{"optionalNSNumber", 18446744073709551615ULL, "18446744073709551615"},
                    ReaderCase{"optionalNSNumber", nullptr, "nothing"},
                    ReaderCase{"optionalNSNumber", false, notNumber},
                    ReaderCase{"optionalNSNumber", std::numeric_limits<double>::quiet_NaN(), notNumber},
                    ReaderCase{"optionalNSNumber", std::numeric_limits<double>::infinity(), notNumber},
                    ReaderCase{"optionalBool", true, "true"}, ReaderCase{"optionalBool", absent, "nothing"},
                    ReaderCase{"optionalBool", 1, notBool}, ReaderCase{"optionalBool", 0, notBool},
                    ReaderCase{"optionalBool", "true", notBool}, ReaderCase{"strings", json::array(), "[]"},
                    ReaderCase{"strings", {"a", "b"}, R"(["a","b"])"}, ReaderCase{"strings", {"a", 1}, notStrings},
                    ReaderCase{"strings", "a", notStrings}, ReaderCase{"strings", absent, notStrings}),
    [](const auto& info) { return std::to_string(info.index); });

// ---------------------------------------------------------------- positions, grids, strength

class Positions : public ApiFixture {
protected:
    // Parses the text as a client's parameters and returns the sample position, or the refusal, as
    // text.
    std::string at(const std::string& params) {
        return outcomeOf([&] { return std::to_string(server->methods().position(json::parse(params), "at")); });
    }
};

TEST_F(Positions, FirstPresentOfAtBarSecondsDecidesAndIsTruncated) {
    // Every bar and second below rests on this: 4 beats of half a second are 2 seconds, so 96000
    // samples a bar means 48000 a second.
    ASSERT_DOUBLE_EQ(session->state().clock.samplesPerBar(), 96000.0) << "a new project plays 120 BPM in 4/4";
    const std::string giveOne = "invalidParams: Give a position as \u201Cat\u201D (samples), \u201Cbar\u201D, or \u201Cseconds\u201D";
    // Bars count from 1, so bar 3 is (3 - 1) × 96000 = 192000 and bar 0 lies one bar before the
    // start. Samples are bounded by 2^62 either way; 2^62 + 1 has to be compared as an integer,
    // since as a double it would round to 2^62 and pass. A null "at" gives way to "bar", but an
    // "at" of the wrong kind is refused without trying "bar", and a valid "at" leaves a nonsense
    // "bar" unread.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"at": 1000.9})", "1000"},
        {R"({"at": -5.5})", "-5"},
        {R"({"at": 4611686018427387904})", "4611686018427387904"},
        {R"({"at": -4611686018427387904})", "-4611686018427387904"},
        {R"({"at": 4611686018427387905})", "invalidParams: \u201Cat\u201D is out of range"},
        {R"({"at": 18446744073709551615})", "invalidParams: \u201Cat\u201D is out of range"},
        {R"({"at": 1e300})", "invalidParams: \u201Cat\u201D is out of range"},
        {R"({"at": -1e300})", "invalidParams: \u201Cat\u201D is out of range"},
        {R"({"bar": 3})", "192000"},
        {R"({"bar": 2.5})", "144000"},
        {R"({"bar": 0})", "-96000"},
        {R"({"bar": 1e300})", "invalidParams: \u201Cbar\u201D is out of range"},
        {R"({"seconds": 1.5})", "72000"},
        {R"({"seconds": -1e300})", "invalidParams: \u201Cseconds\u201D is out of range"},
        {R"({"at": 10, "bar": "nonsense"})", "10"},
        {R"({"at": null, "bar": 2})", "96000"},
        {R"({"at": "10", "bar": 2})", "invalidParams: \u201Cat\u201D must be a number"},
        {R"({"at": true})", "invalidParams: \u201Cat\u201D must be a number"},
        {R"({})", giveOne},
    };
    for (const auto& [params, expected] : cases) EXPECT_EQ(at(params), expected) << params;
}

TEST(GridAndStrength, FollowTheirRanges) {
    // Both helpers need no server, because gridStep and strength are static and look at the
    // parameters alone.
    auto grid = [](const std::string& params) {
        return outcomeOf([&] { return std::to_string(APIMethods::gridStep(json::parse(params))); });
    };
    auto strength = [](const std::string& params) {
        return outcomeOf([&] { return json(APIMethods::strength(json::parse(params))).dump(); });
    };
    // The upper bound is 4 × 3840 = 15360 ticks, a whole note being 3840 ticks and a quarter 960.
    const std::string ticks = "invalidParams: gridTicks must be 1 to 4 bars of ticks";
    const std::string divides = "invalidParams: grid must divide a whole note evenly (1\u2013128: 4, 8, 16, 32, 12, 24\u2026)";
    // A grid of n gives 3840 / n ticks, so 12 gives 320 and 128 gives 30. 256 would divide evenly
    // into 15 ticks but lies above the limit of 128, and 7 does not divide 3840. gridTicks is
    // truncated, 960.7 to 960, yet 0.5 is refused rather than becoming a step of 0. When gridTicks
    // is given, grid is not examined, so even an invalid 7 beside it does no harm.
    const std::vector<std::pair<std::string, std::string>> grids{
        {R"({"gridTicks": 960.7})", "960"},     {R"({"gridTicks": 1})", "1"},
        {R"({"gridTicks": 15360})", "15360"},   {R"({"gridTicks": 0.5})", ticks},
        {R"({"gridTicks": 15361})", ticks},     {R"({"gridTicks": 1e300})", ticks},
        {R"({"gridTicks": -1e300})", ticks},    {R"({"gridTicks": 18446744073709551615})", ticks},
        {R"({"gridTicks": 240, "grid": 7})", "240"}, {R"({"grid": 4})", "960"},
        {R"({"grid": 16})", "240"},             {R"({"grid": 12})", "320"},
        {R"({"grid": 128})", "30"},             {R"({"grid": 1})", "3840"},
        {R"({"grid": 7})", divides},            {R"({"grid": 4.5})", divides},
        {R"({"grid": 256})", divides},          {R"({"grid": 1e300})", divides},
        {R"({"grid": true})", "invalidParams: \u201Cgrid\u201D must be a number"},
        {R"({})", "invalidParams: Give grid (4, 8, 16, 32; 12, 24 triplets) or gridTicks"},
    };
    for (const auto& [params, expected] : grids) EXPECT_EQ(grid(params), expected) << params;
    // Absent and null both mean full strength. Values outside 0 to 1 are refused, not clamped,
    // even when they exceed the range by a hair.
    const std::vector<std::pair<std::string, std::string>> strengths{
        {R"({})", "1.0"},
        {R"({"strength": null})", "1.0"},
        {R"({"strength": 0})", "0.0"},
        {R"({"strength": 0.25})", "0.25"},
        {R"({"strength": 1.0000001})", "invalidParams: strength is 0 to 1"},
        {R"({"strength": -1e300})", "invalidParams: strength is 0 to 1"},
    };
    for (const auto& [params, expected] : strengths) EXPECT_EQ(strength(params), expected) << params;
}

// ---------------------------------------------------------------- lookups

class Lookups : public ApiFixture {};

TEST_F(Lookups, NameWhatIsMissingOrOfTheWrongKind) {
    ASSERT_TRUE(addTrack("T"));
    const auto clip = session->notes().createMidiClip("T", 0, 3840, false);
    ASSERT_TRUE(clip);
    // The sampler goes in through the engine call itself, which lets the test choose the id "s1"
    // that the lookups below use. The commit supplies the revision the engine call is made
    // against.
    ASSERT_TRUE(session->commit("Add Sampler", "ui", [&](std::uint64_t revision) {
        return session->engine().run([&](const char* key, quorl_result* result) {
            return quorl_project_add_sampler(handle(), revision, "T", "s1", "Sampler", "v=1;zone=src:@keys|root:60", key,
                                             result);
        });
    }));
    auto& methods = server->methods();
    // Drops what the lookup returns and answers "ok", so a lookup that wrongly succeeds shows up
    // as a mismatch with the expected refusal.
    auto message = [](auto read) {
        return outcomeOf([&] {
            read();
            return std::string("ok");
        });
    };
    EXPECT_EQ(methods.track("T").name, "Track T");
    // The master's id is not accepted where a track is looked up.
    EXPECT_EQ(message([&] { methods.track("@master"); }), "notFound: Unknown track @master");
    EXPECT_EQ(methods.midiClip(*clip).trackID, "T");
    // A clip that exists but is of the other kind is invalidParams, whereas an unknown id is
    // notFound, so clients can tell the two apart.
    EXPECT_EQ(message([&] { methods.audioClip(*clip); }), "invalidParams: " + *clip + " is a MIDI clip");
    EXPECT_EQ(message([&] { methods.midiClip("x"); }), "notFound: Unknown MIDI clip x");
    // Repeated ids pass through unmerged and in their order.
    EXPECT_EQ(methods.clips({*clip, *clip}), (std::vector<std::string>{*clip, *clip}));
    // The check stops at the first unknown id, so the message names y and not z.
    EXPECT_EQ(message([&] { methods.clips({*clip, "y", "z"}); }), "notFound: Unknown clip y");
    EXPECT_EQ(methods.sampler({{"id", "s1"}}).id, "s1");
    EXPECT_EQ(methods.sampler({{"id", 3}, {"trackId", "T"}}).id, "s1") << "an id that is no text falls back to the track";
    EXPECT_EQ(message([&] { methods.sampler({{"id", "nope"}}); }), "notFound: No sampler nope");
    // A second track without a sampler separates "this track has none" from "no such sampler".
    ASSERT_TRUE(addTrack("U"));
    EXPECT_EQ(message([&] { methods.sampler({{"trackId", "U"}}); }), "notFound: That track has no sampler");
    // With neither key given, the lookup ends at the track fallback, so the refusal is the one for
    // a missing trackId.
    EXPECT_EQ(message([&] { methods.sampler(json::object()); }), "invalidParams: \u201CtrackId\u201D must be a string");
}

} // namespace

// ---------------------------------------------------------------- whole numbers

namespace {

// One conversion: the JSON value, the rounding to apply, and the resulting number or refusal as
// text.
struct WholeCase {
    json value;
    APIMethods::Rounding rounding;
    std::string expected;
};

class WholeNumbers : public testing::TestWithParam<WholeCase> {};

// Every whole number a method reads goes through here, so a fault in it reaches every method.
TEST_P(WholeNumbers, RoundOrTruncateOnlyWhatFitsAndNeverTakeBooleans) {
    const WholeCase& c = GetParam();
    // std::to_string prints the integer exactly, so a value that had passed through a double on
    // its way would show up near the 64-bit limits.
    EXPECT_EQ(outcomeOf([&] { return std::to_string(APIMethods::wholeNumber(c.value, "n", c.rounding)); }), c.expected)
        << c.value.dump();
}

// Short names keep the table readable; each case states its rounding because the same fraction can
// give different results under the two.
constexpr auto half = APIMethods::Rounding::halfAwayFromZero;
constexpr auto toward = APIMethods::Rounding::towardZero;
const std::string notANumber = "invalidParams: \u201Cn\u201D must be a number";
const std::string outOfRange = "invalidParams: \u201Cn\u201D is out of range";

// Integers must stay integers: 2^63 - 1 passes when given as one. As doubles, 2^63 is refused,
// while 2^63 - 1024, the next double below it, fits. The lower end is not symmetric, since -2^63
// itself is a valid 64-bit value. NaN and infinity are reported as no number, but a finite 1e300
// as out of range.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeNumbers,
    testing::Values(WholeCase{1, half, "1"}, WholeCase{1.0, half, "1"},
                    // Halves go away from zero, where lrint's ties-to-even would give 2 and 0.
                    WholeCase{2.5, half, "3"}, WholeCase{-0.5, half, "-1"}, WholeCase{-2.5, half, "-3"},
                    // The largest double below one half: adding 0.5 and flooring would give 1.
                    WholeCase{0.49999999999999994, half, "0"}, WholeCase{127.9, toward, "127"},
                    WholeCase{-2.7, toward, "-2"}, WholeCase{true, half, notANumber},
                    WholeCase{false, toward, notANumber}, WholeCase{"1", half, notANumber},
                    WholeCase{nullptr, half, notANumber},
                    WholeCase{std::numeric_limits<double>::quiet_NaN(), half, notANumber},
                    WholeCase{-std::numeric_limits<double>::infinity(), toward, notANumber},
                    WholeCase{1e300, half, outOfRange}, WholeCase{-1e300, toward, outOfRange},
                    WholeCase{9223372036854775807LL, half, "9223372036854775807"},
                    WholeCase{18446744073709551615ULL, half, outOfRange},
                    WholeCase{9223372036854775808.0, toward, outOfRange},
                    WholeCase{9223372036854774784.0, toward, "9223372036854774784"},
                    WholeCase{-9223372036854775808.0, half, "-9223372036854775808"},
                    // Written as 2^63 - 1, the nearest double is 2^63 itself: refused, not converted.
                    WholeCase{9223372036854775807.0, half, outOfRange}),
    [](const auto& info) { return std::to_string(info.index); });

} // namespace
