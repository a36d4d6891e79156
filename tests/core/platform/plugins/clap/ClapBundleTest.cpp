// Describing CLAP bundles, the bundle cache and loading with its failures.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "tests/core/platform/plugins/clap/ClapTestSupport.h"

namespace quorl::platform {
namespace {

using namespace test::clapfixture;
using Role = instrument::PluginProcessor::Role;

TEST(ClapDescribe, ListsEveryUsableDescriptorWithItsRoleFeaturesAndNames) {
    std::string error;
    const auto list = describeClapBundle(QUORL_CLAP_FIXTURE, error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[0], (ClapDescriptor{kInstrument, "Fixture Instrument", "Quorl Tests", "1.0",
                                       "synthesizer instrument stereo", Role::Instrument}));
    EXPECT_EQ(list[2].role, Role::NoteEffect);
    EXPECT_EQ(list[2].features, "note-effect utility");
    EXPECT_EQ(list[3].role, Role::AudioEffect);
    // A descriptor without a name is listed under its id; no features give role 0 and no text.
    EXPECT_EQ(list[5], (ClapDescriptor{kSilent, kSilent, "Quorl Tests", "1.0", "", Role::AudioEffect}));
}

struct RoleCase {
    std::vector<const char*> words;
    Role role;
    std::string text;
};
class ClapRoleFor : public ::testing::TestWithParam<RoleCase> {};
TEST_P(ClapRoleFor, InstrumentWinsOverNoteEffectWhateverTheOrder) {
    auto words = GetParam().words;
    words.push_back(nullptr);
    std::string text;
    EXPECT_EQ(roleFor(words.data(), text), GetParam().role);
    EXPECT_EQ(text, GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Features, ClapRoleFor, ::testing::Values(
    RoleCase{{"note-effect", "instrument"}, Role::Instrument, "note-effect instrument"},
    RoleCase{{"audio-effect", "note-effect"}, Role::NoteEffect, "audio-effect note-effect"},
    RoleCase{{"instruments", "note-effects"}, Role::AudioEffect, "instruments note-effects"},
    RoleCase{{}, Role::AudioEffect, ""}));

TEST(ClapRoleFor, ANullListIsEmpty) {
    std::string text;
    EXPECT_EQ(roleFor(nullptr, text), Role::AudioEffect);
    EXPECT_EQ(text, "");
}

struct BundleFailure {
    std::string path;
    std::string error;
};
class ClapBundleFailure : public ::testing::TestWithParam<BundleFailure> {};
TEST_P(ClapBundleFailure, DescribesNothingAndLoadsNothingWithItsSentence) {
    std::string error;
    EXPECT_TRUE(describeClapBundle(GetParam().path, error).empty());
    EXPECT_EQ(error, GetParam().error);
    error.clear();
    EXPECT_EQ(ClapPlugin::load(GetParam().path, kInstrument, error), nullptr);
    // A bundle without plug-ins still has its factory: loading fails at creation.
    EXPECT_EQ(error, GetParam().error == "The bundle has no plug-ins" ? "The plug-in couldn't be created"
                                                                       : GetParam().error);
}
INSTANTIATE_TEST_SUITE_P(Bundles, ClapBundleFailure, ::testing::Values(
    BundleFailure{"", "Bad bundle path"},
    BundleFailure{std::string("/tmp/a\0b.clap", 13), "Bad bundle path"},
    BundleFailure{"/nonexistent/quorl/None.clap", "The bundle couldn't be loaded"},
    BundleFailure{"None.clap", "The bundle couldn't be loaded"},
    BundleFailure{QUORL_CLAP_FIXTURE_BAD_INIT, "The bundle isn't a compatible CLAP plug-in"},
    BundleFailure{QUORL_CLAP_FIXTURE_NO_ENTRY, "The bundle isn't a compatible CLAP plug-in"},
    BundleFailure{QUORL_CLAP_FIXTURE_NO_FACTORY, "The bundle has no plug-in factory"},
    BundleFailure{QUORL_CLAP_FIXTURE_NO_DESCRIPTORS, "The bundle has no plug-ins"}));

TEST(ClapBundleFailure, AFileThatIsNoSharedObjectCannotBeLoaded) {
    // A name of this process's own: another run of the tests may write and remove its file
    // at the same moment.
    const auto path = std::filesystem::temp_directory_path() /
                      ("quorl-clap-not-a-library-" + std::to_string(::getpid()) + ".clap");
    std::ofstream(path) << "not a library";
    std::string error;
    EXPECT_TRUE(describeClapBundle(path.string(), error).empty());
    EXPECT_EQ(error, "The bundle couldn't be loaded");
    std::filesystem::remove(path);
}

// A second spelling of the same file gets its own cache line but loads the same shared object;
// its entry must not be initialised a second time.
TEST(ClapBundleCache, InitialisesEachLoadedImageOnceWhateverTheSpelling) {
    Probe* probe = probeOf(QUORL_CLAP_FIXTURE);
    ASSERT_NE(probe, nullptr);
    const int before = probe->initCalls;
    EXPECT_EQ(before, 1);
    std::string error;
    describeClapBundle(QUORL_CLAP_FIXTURE, error);
    const std::filesystem::path path(QUORL_CLAP_FIXTURE);
    const std::string respelled = (path.parent_path() / "." / path.filename()).string();
    EXPECT_EQ(describeClapBundle(respelled, error).size(), 9u);
    auto plugin = ClapPlugin::load(respelled, kInstrument, error);
    EXPECT_NE(plugin, nullptr) << error;
    EXPECT_EQ(probe->initCalls, before);
}

struct LoadFailure {
    const char* id;
    std::string error;
};
class ClapLoadFailure : public ClapFixture, public ::testing::WithParamInterface<LoadFailure> {};
TEST_P(ClapLoadFailure, ReportsItsSentence) {
    std::string error;
    EXPECT_EQ(ClapPlugin::load(QUORL_CLAP_FIXTURE, GetParam().id, error), nullptr);
    EXPECT_EQ(error, GetParam().error);
}
INSTANTIATE_TEST_SUITE_P(Plugins, ClapLoadFailure, ::testing::Values(
    LoadFailure{"org.quorl.fixture.unknown", "The plug-in couldn't be created"},
    LoadFailure{kRefuseInit, "The plug-in couldn't be created"},
    LoadFailure{kNoOutput, "The plug-in has no audio output"},
    LoadFailure{kRefuseActivate, "The plug-in couldn't be activated"}));

TEST_F(ClapFixture, RolesComeFromTheListedDescriptorAndAnUnlistedIdIsAnEffect) {
    EXPECT_EQ(load(kInstrument)->role(), Role::Instrument);
    // A note effect needs no audio output.
    auto notes = load(kNoteEffect);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->role(), Role::NoteEffect);
    auto unlisted = load(kUnlisted);
    ASSERT_NE(unlisted, nullptr);
    EXPECT_EQ(unlisted->role(), Role::AudioEffect);
}

// Eight inputs of eight channels take the whole pool of 64 buffers: the outputs then report no
// channels rather than more than they have buffers for, and the effect keeps its input.
TEST_F(ClapFixture, PortsNeverReportMoreChannelsThanThePoolGaveThem) {
    auto wide = load(kWide);
    ASSERT_NE(wide, nullptr);
    std::vector<float> left(64, 0.5f), right(64, -0.5f);
    wide->process({}, left.data(), right.data(), 64);
    EXPECT_EQ(probe->inputPorts, 8u);
    EXPECT_EQ(probe->outputPorts, 2u);
    for (std::uint32_t port = 0; port < 8; ++port) EXPECT_EQ(probe->inputChannels[port], 8u);
    EXPECT_EQ(probe->outputChannels[0], 0u);
    EXPECT_EQ(probe->outputChannels[1], 0u);
    EXPECT_EQ(left[0], 0.5f);
    EXPECT_EQ(right[63], -0.5f);
}

} // namespace
} // namespace quorl::platform
