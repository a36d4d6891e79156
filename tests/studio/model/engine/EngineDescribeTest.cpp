// Describing VST3 and CLAP bundles without a project: every zam-plugins bundle, the test
// bundles of the VST3 and CLAP hosts, refusals, the record conversions and the class encoding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "studio/model/engine/Engine.h"
#include "studio/model/catalog/PluginScanner.h"
#include "tests/core/platform/plugins/clap/FixtureProbe.h"

namespace quorl::studio {
namespace {

namespace fs = std::filesystem;
namespace clapfixture = quorl::test::clapfixture;

// Builds the full path from the short name: Multi becomes QuorlMulti.vst3 in the fixture folder.
std::string vst3Fixture(const std::string& name) { return std::string(QUORL_VST3_FIXTURES) + "/Quorl" + name + ".vst3"; }

// Lists the bundles of one format whose names begin with Za. A folder that cannot be opened gives
// an empty list through the error code instead of an exception, and the caller takes that as not
// installed. Directory order is unspecified, so sorting keeps failures in the same order on each
// run.
std::vector<fs::path> zamBundles(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == extension && entry.path().filename().string().rfind("Za", 0) == 0)
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

TEST(EngineDescribe, DescribesEveryZamBundle) {
    const auto vst3 = zamBundles("/usr/lib/vst3", ".vst3");
    const auto clap = zamBundles("/usr/lib/clap", ".clap");
    // Both formats are needed. If one of them is missing the whole test is skipped, and the other
    // is not checked either.
    if (vst3.empty() || clap.empty()) GTEST_SKIP() << "zam-plugins is not installed";
    for (const auto& bundle : vst3) {
        const auto classes = Engine::describeVst3(bundle);
        ASSERT_TRUE(classes.ok()) << bundle << ": " << classes.error().message;
        // One class per bundle is what allows its name to be compared with the bundle's file name
        // below. The assertion also guards the call to front.
        ASSERT_EQ(classes->size(), 1u) << bundle;
        const Engine::Vst3Class& c = classes->front();
        EXPECT_EQ(c.classID.size(), 32u) << bundle;
        // The class ID is 32 hex digits in either case, with no hyphens or braces.
        EXPECT_EQ(c.classID.find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos) << c.classID;
        EXPECT_EQ(c.name, bundle.stem().string());
        EXPECT_EQ(c.vendor, "Damien Zammit");
        EXPECT_FALSE(c.version.empty());
        EXPECT_NE(c.subCategories.find("Fx"), std::string::npos) << bundle;
        EXPECT_FALSE(c.instrument);
        EXPECT_EQ(c.role, "effect");
    }
    for (const auto& bundle : clap) {
        const auto plugins = Engine::describeClap(bundle);
        ASSERT_TRUE(plugins.ok()) << bundle << ": " << plugins.error().message;
        ASSERT_EQ(plugins->size(), 1u) << bundle;
        const PluginScanner::Scanned& p = plugins->front();
        // The plugin ID is the fixed prefix followed by the file name without its extension, so a
        // wrong pairing of bundle and description would show.
        EXPECT_EQ(p.id, "com.zamaudio." + bundle.stem().string());
        EXPECT_EQ(p.name, bundle.stem().string());
        EXPECT_FALSE(p.vendor.empty());
        EXPECT_EQ(p.role, "effect");
        EXPECT_EQ(p.categories, std::nullopt); // the features text is not read
    }
}

TEST(EngineDescribe, ListsTheVst3TestBundlesClassesWithTheirRoles) {
    const auto multi = Engine::describeVst3(vst3Fixture("Multi"));
    ASSERT_TRUE(multi.ok()) << multi.error().message;
    ASSERT_EQ(multi->size(), 2u); // the controller class is no audio processor
    // Vendor and version are copied from the result itself, which leaves those two fields
    // unchecked while the rest is compared. The categories name both Fx and Instrument, and the
    // role comes out as instrument.
    EXPECT_EQ(multi.value()[0], (Engine::Vst3Class{"0123456789ABCDEF0011223344556677", "Quorl Test Layer", multi.value()[0].vendor,
                                              multi.value()[0].version, "Fx|Instrument", true, "instrument"}));
    EXPECT_EQ(multi.value()[1].name, "Quorl Test Effect");
    EXPECT_EQ(multi.value()[1].role, "effect");
    EXPECT_FALSE(multi.value()[1].instrument);

    const auto notes = Engine::describeVst3(vst3Fixture("Notes"));
    ASSERT_TRUE(notes.ok()) << notes.error().message;
    ASSERT_EQ(notes->size(), 1u);
    // The categories here are Fx and Event, and the role is note-effect. A caller can thus tell it
    // from a plain effect without reading the categories.
    EXPECT_EQ(notes->front().role, "note-effect");
    EXPECT_EQ(notes->front().subCategories, "Fx|Event");

    const auto synth = Engine::describeVst3(vst3Fixture("Synth"));
    ASSERT_TRUE(synth.ok()) << synth.error().message;
    EXPECT_EQ(synth->front().classID, "51554F524C4649585455524500000001");
    EXPECT_EQ(synth->front().role, "instrument");
}

TEST(EngineDescribe, ListsTheClapTestBundlesPluginsInTheEnginesOrder) {
    const auto plugins = Engine::describeClap(QUORL_CLAP_FIXTURE);
    ASSERT_TRUE(plugins.ok()) << plugins.error().message;
    std::vector<std::string> ids;
    for (const auto& p : plugins.value()) ids.push_back(p.id);
    // Finds a plugin by ID whatever its position. An unknown ID is reported and answered with an
    // empty record, so the role checks below fail normally and no index runs past the end.
    auto at = [&](const char* id) {
        const auto found = std::find(ids.begin(), ids.end(), id);
        EXPECT_NE(found, ids.end()) << id;
        return found == ids.end() ? PluginScanner::Scanned{} : plugins.value()[std::size_t(found - ids.begin())];
    };
    EXPECT_EQ(at(clapfixture::kInstrument).role, "instrument");
    EXPECT_EQ(at(clapfixture::kNoteEffect).role, "note-effect");
    EXPECT_EQ(at(clapfixture::kEffect).role, "effect");
    // The order is the engine's, which is the factory's.
    EXPECT_EQ(ids.front(), clapfixture::kInstrument);
}

// One refused bundle. The clap flag picks which describe call is used, so both formats share a
// single test body.
struct Refusal {
    const char* name;
    bool clap;
    std::string path;
    EngineError::Kind kind;
    std::string message; // empty: any one sentence
};
class EngineDescribeRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(EngineDescribeRefusal, FailsWithTheEnginesSentence) {
    const Refusal& c = GetParam();
    // error() is read without asking ok() first, so a row belongs in this table only if its path
    // is certain to be refused.
    const EngineError error = c.clap ? Engine::describeClap(c.path).error() : Engine::describeVst3(c.path).error();
    EXPECT_EQ(error.kind, c.kind) << error.message;
    // Rows without a text leave the wording open, for example where it may come from the system's
    // loader. The check after this block still demands some sentence.
    if (!c.message.empty()) {
        EXPECT_EQ(error.message, c.message);
    }
    EXPECT_FALSE(error.message.empty());
}

// The kind separates two situations: an empty path is invalid, because the call itself was wrong,
// while a path that leads to no usable bundle is unavailable. The first field becomes the test's
// name, so it holds letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Bundles, EngineDescribeRefusal,
    ::testing::Values(
        Refusal{"Vst3EmptyPath", false, "", EngineError::Kind::invalid, "A bundle path is required"},
        Refusal{"ClapEmptyPath", true, "", EngineError::Kind::invalid, "A bundle path is required"},
        Refusal{"Vst3Missing", false, "/nonexistent/Missing.vst3", EngineError::Kind::unavailable, ""},
        Refusal{"ClapMissing", true, "/nonexistent/Missing.clap", EngineError::Kind::unavailable, ""},
        Refusal{"Vst3NoProcessors", false, vst3Fixture("Empty"), EngineError::Kind::unavailable,
                "The bundle has no audio processors"},
        Refusal{"ClapNoDescriptors", true, QUORL_CLAP_FIXTURE_NO_DESCRIPTORS, EngineError::Kind::unavailable, ""},
        Refusal{"ClapNoFactory", true, QUORL_CLAP_FIXTURE_NO_FACTORY, EngineError::Kind::unavailable, ""},
        Refusal{"ClapNoEntry", true, QUORL_CLAP_FIXTURE_NO_ENTRY, EngineError::Kind::unavailable, ""},
        Refusal{"ClapBadInit", true, QUORL_CLAP_FIXTURE_BAD_INIT, EngineError::Kind::unavailable, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- records

TEST(EngineDescribeRecords, ReadFullFieldsWithoutANulAndMapEveryOtherRoleToEffect) {
    quorl_vst3_class record{};
    // Fills the field to its last byte, so no NUL ends it. The reader has to stop at the field's
    // size, and the 33 letters expected are that size. The name field is treated the same way at
    // 128.
    std::memset(record.class_id, 'A', sizeof record.class_id);
    std::memset(record.name, 'n', sizeof record.name);
    std::strcpy(record.vendor, "Ven\xFF");
    std::strcpy(record.version, "1.0");
    std::strcpy(record.sub_categories, "Fx|Dynamics");
    // Any value other than 0 counts as true, and 3 checks that the byte is not compared with 1.
    // The role 7 has no meaning of its own and falls back to effect.
    record.instrument = 3;
    record.role = 7;
    EXPECT_EQ(Engine::vst3Class(record), (Engine::Vst3Class{std::string(33, 'A'), std::string(128, 'n'),
                                                            "Ven\xEF\xBF\xBD", "1.0", "Fx|Dynamics", true, "effect"}));

    // Fields left zero read as empty texts. The features text is set but expected nowhere in the
    // result: the categories stay unset, and the role comes from the role byte 2.
    quorl_clap_plugin plugin{};
    std::memset(plugin.id, 'i', sizeof plugin.id);
    std::strcpy(plugin.name, "Comp");
    std::strcpy(plugin.features, "audio-effect compressor");
    plugin.role = 2;
    EXPECT_EQ(Engine::scannedClap(plugin),
              (PluginScanner::Scanned{std::string(256, 'i'), "Comp", "", "", "note-effect", std::nullopt}));
}

TEST(EngineDescribeRecords, MapsRoleBytes) {
    // An effect is both the meaning of 0 and the answer for unknown bytes such as 255, so the text
    // alone cannot tell the two apart.
    EXPECT_EQ(Engine::roleText(0), "effect");
    EXPECT_EQ(Engine::roleText(1), "instrument");
    EXPECT_EQ(Engine::roleText(2), "note-effect");
    EXPECT_EQ(Engine::roleText(255), "effect");
}

// ---------------------------------------------------------------- encoding

const Engine::Vst3Class kClass{"0123456789ABCDEF0011223344556677", "Comp \"X\"", "Vendor", "1.2.3", "Fx|Dynamics",
                               false, "note-effect"};

TEST(EngineVst3ClassEncoding, RoundTripsAndWritesTheKeysInOrder) {
    // The name of kClass contains quotation marks, so the round trip succeeds only if they are
    // escaped in writing and restored in reading.
    const std::string text = kClass.encoded();
    EXPECT_EQ(Engine::Vst3Class::decoded(text), kClass);
    const std::vector<std::string> keys{"\"classID\"", "\"name\"",          "\"vendor\"", "\"version\"",
                                        "\"subCategories\"", "\"instrument\"", "\"role\""};
    // Each search starts where the previous key was found. A key written too early is therefore
    // missed and reported, which makes this a check of order and not just of presence.
    std::size_t at = 0;
    for (const auto& key : keys) {
        const std::size_t found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " in " << text;
        at = found;
    }
    // The flag is written as a bare JSON boolean with no space after the colon. The decoder
    // insists on that type and refuses the text "true".
    EXPECT_NE(text.find("\"instrument\":false"), std::string::npos) << text;
}

struct DecodeCase {
    const char* name;
    std::string text;
    bool decodes;
};
// Feeds texts to decoded, which answers with an empty optional instead of throwing when a text
// will not do.
class EngineVst3ClassDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(EngineVst3ClassDecoding, RequiresEveryKeyAndIgnoresUnknownOnes) {
    const auto decoded = Engine::Vst3Class::decoded(GetParam().text);
    EXPECT_EQ(decoded.has_value(), GetParam().decodes);
    // Accepted rows share the name N, so one comparison serves them all. Refused rows have nothing
    // to look at.
    if (decoded) {
        EXPECT_EQ(decoded->name, "N");
    }
}

// Holds all the keys but role and has no braces, so a row can complete it, add to it, or leave the
// role out.
const std::string kFields =
    R"("classID":"C","name":"N","vendor":"V","version":"1","subCategories":"Fx","instrument":true)";

// InstrumentAsText and NullName each differ from the complete text in a single value, which ties
// the refusal to that value's type. NoRole drops one key, and an extra key does no harm. The last
// three are not JSON objects at all: an array, a text that breaks off after a key, and nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, EngineVst3ClassDecoding,
    ::testing::Values(DecodeCase{"Complete", "{" + kFields + R"(,"role":"effect"})", true},
                      DecodeCase{"UnknownKey", "{" + kFields + R"(,"role":"effect","extra":[1,2]})", true},
                      DecodeCase{"NoRole", "{" + kFields + "}", false},
                      DecodeCase{"InstrumentAsText", R"({"classID":"C","name":"N","vendor":"V","version":"1",)"
                                                     R"("subCategories":"Fx","instrument":"true","role":"effect"})",
                                 false},
                      DecodeCase{"NullName", R"({"classID":"C","name":null,"vendor":"V","version":"1",)"
                                             R"("subCategories":"Fx","instrument":true,"role":"effect"})",
                                 false},
                      DecodeCase{"NotAnObject", "[1]", false}, DecodeCase{"NotJSON", "{\"classID\":", false},
                      DecodeCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorl::studio
