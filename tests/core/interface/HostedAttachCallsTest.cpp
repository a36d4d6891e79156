// Describing and attaching hosted plug-ins against real bundles (Debian's zam-plugins in
// /usr/lib/clap and /usr/lib/vst3; skipped when missing) and the CLAP and VST3 fixture
// bundles where a case needs an instrument or a note effect.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/plugins/clap/ClapPlugin.h"
#include "core/platform/plugins/vst3/Vst3Plugin.h"
#include "tests/core/interface/EngineHandle.h"

namespace {

const std::string kZamClap = "/usr/lib/clap/ZamCompX2.clap";
const std::string kZamVst3 = "/usr/lib/vst3/ZamCompX2.vst3";

#define REQUIRE_ZAM()                                                                                  \
    if (!std::filesystem::exists(kZamClap) || !std::filesystem::exists(kZamVst3))                      \
    GTEST_SKIP() << "zam-plugins is not installed (no " << kZamClap << " or " << kZamVst3 << ")"

// The bundle folder around a VST3 fixture's shared object (X.vst3/Contents/<machine>/X.so).
std::string vst3Bundle(const char* objectDir) {
    return std::filesystem::path(objectDir).parent_path().parent_path().string();
}

TEST(HostedDescribe, ZamBundlesFillTheirRecords) {
    REQUIRE_ZAM();
    quorl_result result{};
    quorl_clap_plugin plugins[2];
    std::memset(plugins, 0x5a, sizeof plugins);
    ASSERT_EQ(quorl_clap_describe(kZamClap.c_str(), plugins, 2, &result), 1u) << result.message;
    EXPECT_EQ(result.status, QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Described");
    EXPECT_EQ(result.revision, 0u);
    EXPECT_STREQ(plugins[0].id, "com.zamaudio.ZamCompX2");
    EXPECT_STREQ(plugins[0].name, "ZamCompX2");
    EXPECT_STRNE(plugins[0].vendor, "");
    EXPECT_EQ(plugins[0].role, 0);
    // The record is cleared before it is filled: nothing of the old bytes after the NUL.
    EXPECT_EQ(plugins[0].name[sizeof plugins[0].name - 1], '\0');
    EXPECT_EQ(static_cast<unsigned char>(plugins[1].id[0]), 0x5au);  // past the count: untouched

    quorl_vst3_class classes[1];
    std::memset(classes, 0x5a, sizeof classes);
    ASSERT_EQ(quorl_vst3_describe(kZamVst3.c_str(), classes, 1, &result), 1u) << result.message;
    EXPECT_STREQ(result.message, "Described");
    EXPECT_EQ(std::strlen(classes[0].class_id), 32u);
    EXPECT_STREQ(classes[0].name, "ZamCompX2");
    EXPECT_NE(std::string(classes[0].sub_categories).find("Fx"), std::string::npos);
    EXPECT_EQ(classes[0].instrument, 0);
    EXPECT_EQ(classes[0].role, 0);
    EXPECT_EQ(classes[0].sub_categories[sizeof classes[0].sub_categories - 1], '\0');
}

TEST(HostedDescribe, RolesAndCapacityOfTheFixtureBundles) {
    quorl_result result{};
    // The CLAP fixture lists nine plug-ins: an instrument first, a note effect third.
    quorl_clap_plugin two[2]{};
    ASSERT_EQ(quorl_clap_describe(QUORL_CLAP_FIXTURE, two, 2, &result), 9u) << result.message;
    EXPECT_STREQ(result.message, "Described");
    EXPECT_STREQ(two[0].id, "org.quorl.fixture.instrument");
    EXPECT_STREQ(two[0].features, "synthesizer instrument stereo");
    EXPECT_EQ(two[0].role, 1);
    quorl_clap_plugin all[9]{};
    ASSERT_EQ(quorl_clap_describe(QUORL_CLAP_FIXTURE, all, 9, nullptr), 9u);
    EXPECT_EQ(all[2].role, 2);
    EXPECT_EQ(all[3].role, 0);
    // Counting alone: a null array or no capacity still answers the whole count.
    EXPECT_EQ(quorl_clap_describe(QUORL_CLAP_FIXTURE, nullptr, 9, &result), 9u);
    EXPECT_EQ(quorl_clap_describe(QUORL_CLAP_FIXTURE, all, 0, &result), 9u);

    quorl_vst3_class vst3{};
    ASSERT_EQ(quorl_vst3_describe(vst3Bundle(QUORL_VST3_SYNTH_DIR).c_str(), &vst3, 1, &result), 1u) << result.message;
    EXPECT_EQ(vst3.instrument, 1);
    EXPECT_EQ(vst3.role, 1);
    ASSERT_EQ(quorl_vst3_describe(vst3Bundle(QUORL_VST3_NOTES_DIR).c_str(), &vst3, 1, &result), 1u) << result.message;
    EXPECT_EQ(vst3.instrument, 0);
    EXPECT_EQ(vst3.role, 2);
}

TEST(HostedDescribe, Failures) {
    quorl_result result{};
    quorl_clap_plugin plugin{};
    quorl_vst3_class vst3{};
    struct Case {
        bool clap;
        const char* path;
        quorl_status status;
        const char* message;
    };
    const Case cases[] = {
        {true, nullptr, QUORL_STATUS_INVALID_ARGUMENT, "A bundle path is required"},
        {false, "", QUORL_STATUS_INVALID_ARGUMENT, "A bundle path is required"},
        {true, QUORL_CLAP_FIXTURE_NO_FACTORY, QUORL_STATUS_UNAVAILABLE, "The bundle has no plug-in factory"},
        {true, QUORL_CLAP_FIXTURE_NO_DESCRIPTORS, QUORL_STATUS_UNAVAILABLE, "The bundle has no plug-ins"},
        {true, "/nonexistent/quorl/None.clap", QUORL_STATUS_UNAVAILABLE, "The bundle couldn't be loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path == nullptr ? "(null)" : c.path);
        const std::size_t count = c.clap ? quorl_clap_describe(c.path, &plugin, 1, &result)
                                         : quorl_vst3_describe(c.path, &vst3, 1, &result);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(result.status, c.status);
        EXPECT_STREQ(result.message, c.message);
    }
    EXPECT_EQ(quorl_vst3_describe("/nonexistent/quorl/None.vst3", &vst3, 1, &result), 0u);
    EXPECT_EQ(result.status, QUORL_STATUS_UNAVAILABLE);
    EXPECT_STRNE(result.message, "");
    EXPECT_EQ(quorl_vst3_describe(vst3Bundle(QUORL_VST3_EMPTY_DIR).c_str(), &vst3, 1, &result), 0u);
    EXPECT_EQ(result.status, QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "The bundle has no audio processors");
}

class HostedAttach : public EngineHandle {
protected:
    // The normalised value of the first parameter row with that id, as the interface lists it.
    double valueOf(std::uint32_t id) {
        quorl_plugin_parameter row{};
        for (std::size_t i = 0; quorl_plugin_parameter_at(project.get(), "comp", i, &row) == QUORL_STATUS_OK; ++i)
            if (row.id == id) return row.value;
        return -1.0;
    }
};

TEST_F(HostedAttach, ZamPluginsAttachOnceWithTheirTransport) {
    REQUIRE_ZAM();
    ASSERT_EQ(quorl_project_attach_clap(project.get(), "comp", kZamClap.c_str(), "com.zamaudio.ZamCompX2", &result),
              QUORL_STATUS_OK)
        << result.message;
    EXPECT_STREQ(result.message, "Plug-in attached");
    EXPECT_EQ(result.revision, 0u);
    auto* clap = dynamic_cast<quorl::platform::ClapPlugin*>(project->engine.livePlugins.at("comp").get());
    ASSERT_NE(clap, nullptr);
    EXPECT_EQ(clap->transport, project->engine.outputEngine->pluginTransport());

    quorl_vst3_class vst3{};
    ASSERT_EQ(quorl_vst3_describe(kZamVst3.c_str(), &vst3, 1, &result), 1u);
    ASSERT_EQ(quorl_project_attach_vst3(project.get(), "comp3", kZamVst3.c_str(), vst3.class_id, &result),
              QUORL_STATUS_OK)
        << result.message;
    EXPECT_STREQ(result.message, "Plug-in attached");
    auto* v3 = dynamic_cast<quorl::platform::Vst3Plugin*>(project->engine.livePlugins.at("comp3").get());
    ASSERT_NE(v3, nullptr);
    EXPECT_EQ(v3->transport, project->engine.outputEngine->pluginTransport());

    // A second attach keeps the plug-in there, whatever the kind asked for.
    EXPECT_EQ(quorl_project_attach_vst3(project.get(), "comp", kZamVst3.c_str(), vst3.class_id, &result),
              QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Already attached");
    EXPECT_EQ(project->engine.livePlugins.at("comp").get(), clap);
    EXPECT_EQ(quorl_project_attach_stock(project.get(), "comp3", "stock:effect:eq", &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Already attached");
    EXPECT_EQ(project->engine.livePlugins.at("comp3").get(), v3);
    EXPECT_EQ(project->service.revision(), 0u);
}

TEST_F(HostedAttach, RefusalsLeaveNothingBehind) {
    const std::string longPath = "/nonexistent/" + std::string(400, 'p') + ".vst3";
    // The loader's text names the path: it arrives cut to the result's 255 bytes.
    const std::string cutText = ("The bundle " + longPath + " doesn't exist").substr(0, 255);
    struct Case {
        const char* what;
        quorl_status (*attach)(quorl_project*, const char*, const char*, const char*, quorl_result*);
        const char* processor;
        const char* bundle;
        const char* id;
        quorl_status status;
        const char* message;
    };
    const Case cases[] = {
        {"vst3 no processor", quorl_project_attach_vst3, "", "/b.vst3", "C", QUORL_STATUS_INVALID_ARGUMENT,
         "Processor, bundle, and class are required"},
        {"vst3 no bundle", quorl_project_attach_vst3, "p", nullptr, "C", QUORL_STATUS_INVALID_ARGUMENT,
         "Processor, bundle, and class are required"},
        {"vst3 no class", quorl_project_attach_vst3, "p", "/b.vst3", "", QUORL_STATUS_INVALID_ARGUMENT,
         "Processor, bundle, and class are required"},
        {"clap no id", quorl_project_attach_clap, "p", QUORL_CLAP_FIXTURE, nullptr, QUORL_STATUS_INVALID_ARGUMENT,
         "Processor, bundle, and plug-in are required"},
        {"clap missing bundle", quorl_project_attach_clap, "p", "/nonexistent/quorl/None.clap", "x",
         QUORL_STATUS_UNAVAILABLE, "The bundle couldn't be loaded"},
        {"clap wrong id", quorl_project_attach_clap, "p", QUORL_CLAP_FIXTURE, "org.quorl.fixture.none",
         QUORL_STATUS_UNAVAILABLE, "The plug-in couldn't be created"},
        {"vst3 missing bundle", quorl_project_attach_vst3, "p", longPath.c_str(), "0123456789ABCDEF0123456789ABCDEF",
         QUORL_STATUS_UNAVAILABLE, cutText.c_str()},
        {"vst3 wrong class", quorl_project_attach_vst3, "p", nullptr, "0123456789ABCDEF0123456789ABCDEF",
         QUORL_STATUS_UNAVAILABLE, "The plug-in couldn't be created"},
    };
    const std::string synth = vst3Bundle(QUORL_VST3_SYNTH_DIR);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const char* bundle = std::strcmp(c.what, "vst3 wrong class") == 0 ? synth.c_str() : c.bundle;
        EXPECT_EQ(c.attach(project.get(), c.processor, bundle, c.id, &result), c.status);
        EXPECT_STREQ(result.message, c.message);
        EXPECT_EQ(result.revision, 0u);
        EXPECT_TRUE(project->engine.livePlugins.empty());
    }
    EXPECT_EQ(quorl_project_attach_clap(nullptr, "p", QUORL_CLAP_FIXTURE, "org.quorl.fixture.effect", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
}

TEST_F(HostedAttach, FixtureInstrumentAndNoteEffectKeepTheirRoles) {
    startEngine();
    ASSERT_EQ(quorl_project_attach_clap(project.get(), "synth", QUORL_CLAP_FIXTURE, "org.quorl.fixture.instrument",
                                        &result),
              QUORL_STATUS_OK)
        << result.message;
    ASSERT_EQ(quorl_project_attach_clap(project.get(), "notes", QUORL_CLAP_FIXTURE, "org.quorl.fixture.note-effect",
                                        &result),
              QUORL_STATUS_OK)
        << result.message;
    using Role = quorl::instrument::PluginProcessor::Role;
    EXPECT_EQ(project->engine.livePlugins.at("synth")->role(), Role::Instrument);
    EXPECT_EQ(project->engine.livePlugins.at("notes")->role(), Role::NoteEffect);
}

// The calls of the parameter, state and preset interface work on an attached zam plug-in.
TEST_F(HostedAttach, ParameterAndStateCallsReachAZamPlugin) {
    REQUIRE_ZAM();
    // The VST3 edition: the CLAP one keeps no state of its own.
    quorl_vst3_class vst3{};
    ASSERT_EQ(quorl_vst3_describe(kZamVst3.c_str(), &vst3, 1, &result), 1u);
    ASSERT_EQ(quorl_project_attach_vst3(project.get(), "comp", kZamVst3.c_str(), vst3.class_id, &result),
              QUORL_STATUS_OK)
        << result.message;
    const std::size_t count = quorl_plugin_parameter_count(project.get(), "comp");
    quorl_plugin_parameter parameter{};
    for (std::size_t i = 0; i < count; ++i)
        if (quorl_plugin_parameter_at(project.get(), "comp", i, &parameter) == QUORL_STATUS_OK &&
            std::strcmp(parameter.title, "Threshold") == 0)
            break;
    ASSERT_STREQ(parameter.title, "Threshold");
    ASSERT_EQ(quorl_plugin_set_parameter(project.get(), "comp", parameter.id, 0.25), 0);
    EXPECT_NEAR(valueOf(parameter.id), 0.25, 1e-6);
    // One block takes the value into the processor, whose state is saved.
    std::vector<float> left(256, 0.1f), right(256, 0.1f);
    project->engine.livePlugins.at("comp")->process({}, left.data(), right.data(), 256);
    const std::size_t size = quorl_plugin_get_state(project.get(), "comp", nullptr, 0);
    ASSERT_GT(size, 0u);
    std::vector<char> state(size);
    ASSERT_EQ(quorl_plugin_get_state(project.get(), "comp", state.data(), state.size()), size);
    ASSERT_EQ(quorl_plugin_set_parameter(project.get(), "comp", parameter.id, 0.75), 0);
    EXPECT_NEAR(valueOf(parameter.id), 0.75, 1e-6);
    EXPECT_EQ(quorl_plugin_set_state(project.get(), "comp", state.data(), state.size()), 0);
    EXPECT_NEAR(valueOf(parameter.id), 0.25, 1e-3);
}

} // namespace
