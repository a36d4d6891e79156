// Plug-ins attached inside the engine through the bridge: real VST3 and CLAP bundles
// (Debian's zam-plugins, skipped when missing), the loader's failures, and Audio Unit
// instances of the stand-in layer's test components.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "core/interface/ProjectHandle.h"
#include "core/media/DecodeAudioFile.h"
#include "core/platform/audio/AudioUnitInserts.h"
#include "tests/core/platform/audio/TestAudioUnits.h"
#include "tests/studio/model/engine/EngineEditFixture.h"

namespace {

using quorl::studio::Engine;
using quorl::studio::EngineError;
using Kind = EngineError::Kind;
using quorl::test::TestAudioUnit;
using quorl::test::TestUnitShape;
namespace au = quorl::platform::au;

const std::string kZamClap = "/usr/lib/clap/ZamCompX2.clap";
const std::string kZamVst3 = "/usr/lib/vst3/ZamCompX2.vst3";

// Has to be a macro: GTEST_SKIP returns from the function it is written in, so a helper function
// would skip itself and let the test body run on. Use it as the first statement of a test; the
// caller supplies the semicolon.
#define REQUIRE_ZAM()                                                                              \
    if (!std::filesystem::exists(kZamClap) || !std::filesystem::exists(kZamVst3))                  \
    GTEST_SKIP() << "zam-plugins is not installed (no " << kZamClap << " or " << kZamVst3 << ")"

// Everything but the type keeps its default, so two units made here differ in nothing but their
// type code.
TestUnitShape shapeOf(au::FourCharCode type) {
    TestUnitShape shape;
    shape.type = type;
    return shape;
}

class EnginePlugins : public EngineEditFixture {
protected:
    // Looks straight into the engine's own map, past the bridge. The pointer is borrowed and null
    // when nothing is attached under the id; comparing two results shows whether an attach kept
    // the same instance.
    quorl::instrument::PluginProcessor* live(const std::string& id) {
        auto& plugins = engine->handle()->engine.livePlugins;
        const auto found = plugins.find(id);
        return found == plugins.end() ? nullptr : found->second.get();
    }
    // Reads the class id from the installed bundle instead of writing it down here. The checks are
    // EXPECTs because ASSERT can't be used in a function that returns a value.
    std::string vst3Class() {
        quorl_result result{};
        quorl_vst3_class record{};
        EXPECT_EQ(quorl_vst3_describe(kZamVst3.c_str(), &record, 1, &result), 1u) << result.message;
        return record.class_id;
    }
};

TEST_F(EnginePlugins, ZamBundlesAttachOnceAndNeverCommit) {
    REQUIRE_ZAM();
    // Taken before the first attach and compared after the last one: attaching a live plug-in must
    // leave the project's revision where it was.
    const std::uint64_t before = revision();
    auto clap = engine->attachClap("comp-1", kZamClap, "com.zamaudio.ZamCompX2");
    ASSERT_TRUE(clap.ok()) << clap.error().message;
    auto* loaded = live("comp-1");
    ASSERT_NE(loaded, nullptr);
    EXPECT_GT(quorl_plugin_parameter_count(engine->handle(), "comp-1"), 0u);

    const std::string classID = vst3Class();
    auto vst3 = engine->attachVst3("comp-3", kZamVst3, classID);
    ASSERT_TRUE(vst3.ok()) << vst3.error().message;
    ASSERT_NE(live("comp-3"), nullptr);

    // A second attach to a processor with a live plug-in loads nothing, whatever the format.
    EXPECT_TRUE(engine->attachVst3("comp-1", kZamVst3, classID).ok());
    EXPECT_TRUE(engine->attachClap("comp-1", kZamClap, "com.zamaudio.ZamCompX2").ok());
    // Success alone wouldn't tell a repeated attach from a reload; the unchanged pointer does,
    // even after the VST3 attach aimed at a processor that holds a CLAP plug-in.
    EXPECT_EQ(live("comp-1"), loaded);
    EXPECT_EQ(revision(), before);
    EXPECT_FALSE(engine->pluginFailing("comp-1")) << "only Audio Units count failures";
}

TEST_F(EnginePlugins, FailuresArriveWithTheLoadersSentence) {
    struct Case {
        const char* what;
        bool vst3;
        std::string bundle, id;
        EngineError error;
    };
    // The first two rows leave out a required argument, and the others get as far as the loader.
    // The wrong-id row names a bundle that does exist, so it fails at creating the plug-in and not
    // at loading the bundle.
    const Case cases[] = {
        {"vst3 without class", true, "/b.vst3", "", {Kind::invalid, "Processor, bundle, and class are required"}},
        {"clap without bundle", false, "", "x", {Kind::invalid, "Processor, bundle, and plug-in are required"}},
        {"clap missing bundle", false, "/nonexistent/quorl/None.clap", "x",
         {Kind::unavailable, "The bundle couldn't be loaded"}},
        {"clap wrong id", false, QUORL_CLAP_FIXTURE, "org.quorl.fixture.none",
         {Kind::unavailable, "The plug-in couldn't be created"}},
        {"vst3 missing bundle", true, "/nonexistent/quorl/None.vst3", "0123456789ABCDEF0123456789ABCDEF",
         {Kind::unavailable, "The bundle /nonexistent/quorl/None.vst3 doesn't exist"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome =
            c.vst3 ? engine->attachVst3("p", c.bundle, c.id) : engine->attachClap("p", c.bundle, c.id);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), c.error);
        // A failed attach must leave no entry behind. The rows all share the id "p", and an attach
        // to a processor that already has a live plug-in succeeds without loading, so a leftover
        // would hide the failures after it.
        EXPECT_EQ(live("p"), nullptr);
    }
    // The fixture's real plug-in then attaches to the same processor.
    EXPECT_TRUE(engine->attachClap("p", QUORL_CLAP_FIXTURE, "org.quorl.fixture.effect").ok());
    EXPECT_NE(live("p"), nullptr);
}

TEST_F(EnginePlugins, AudioUnitSlotsAreCommittedAndUndone) {
    const std::size_t before = steps();
    auto added = engine->addAudioUnit("track-1", "au-1", "aufx:abcd:Wxyz", "Filter", revision());
    ASSERT_TRUE(added.ok()) << added.error().message;
    // The empty name is what gets this one refused; the other arguments have the same form as in
    // the call that succeeded.
    EXPECT_EQ(engine->addAudioUnit("track-1", "au-2", "aufx:abcd:Wxyz", "", revision()).error(),
              (EngineError{Kind::invalid, "Track, processor, plug-in, name, and key are required"}));
    const std::uint64_t kept = revision();
    // The revision still equals the one the successful add returned, so the refused add committed
    // nothing.
    EXPECT_EQ(kept, added.value());

    auto replaced = engine->replaceWithAudioUnit("comp-1", "bus-1", "au-bus", "aumf:efgh:Wxyz", "Glue", revision());
    ASSERT_TRUE(replaced.ok()) << replaced.error().message;
    // One step for the add and one for the replacement; the refused add between them contributes
    // none.
    EXPECT_EQ(steps(), before + 2);
    // Reads the project state afresh on each call, so the same lambda serves before and after the
    // undo. A processor without a plug-in would show as its id followed by a bare "=".
    const auto ids = [&] {
        std::vector<std::string> out;
        const auto read = state();
        for (const auto& p : read.processors.notes())
            if (p.trackID == "bus-1") out.push_back(p.id + "=" + p.plugin.value_or(""));
        return out;
    };
    EXPECT_EQ(ids(), std::vector<std::string>{"au-bus=aumf:efgh:Wxyz"});
    quorl_result undone{};
    ASSERT_EQ(quorl_project_undo(engine->handle(), &undone), QUORL_STATUS_OK) << undone.message;
    // A single undo both removes au-bus and brings comp-1 back, which shows the replacement is one
    // step and not a removal plus an insertion.
    EXPECT_EQ(ids(), std::vector<std::string>{"comp-1=clap:effect:org.example.comp"});
}

TEST_F(EnginePlugins, AudioUnitsBindRebindAndReportFailing) {
    TestAudioUnit effect(shapeOf(au::kTypeEffect));
    TestAudioUnit other(shapeOf(au::kTypeEffect));
    TestAudioUnit generator(shapeOf(au::fourCharCode("augn")));
    TestAudioUnit notes(shapeOf(au::kTypeMidiProcessor));
    ASSERT_TRUE(engine->attachAudioUnit("fx", &effect).ok());
    // The concrete processor is kept so the test can call process() itself and decide exactly how
    // many renders fail.
    auto* processor = dynamic_cast<quorl::platform::AudioUnitProcessor*>(live("fx"));
    ASSERT_NE(processor, nullptr);
    EXPECT_TRUE(engine->attachAudioUnit("fx", &other).ok()) << "already attached";
    EXPECT_EQ(live("fx"), processor);
    EXPECT_EQ(engine->attachAudioUnit("gen", &generator).error(),
              (EngineError{Kind::unavailable, "This kind of Audio Unit can't be hosted yet"}));
    EXPECT_EQ(engine->attachAudioUnit("fx", nullptr).error(),
              (EngineError{Kind::invalid, "Processor and Audio Unit are required"}));
    ASSERT_TRUE(engine->attachAudioUnit("arp", &notes).ok());
    EXPECT_EQ(live("arp")->role(), quorl::instrument::PluginProcessor::Role::NoteEffect);

    // Seven failed renders in a row are tolerated, the eighth is not; a good one starts over.
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    effect.failRender = true;
    for (int i = 0; i < 7; ++i) processor->process({}, left.data(), right.data(), 64);
    EXPECT_FALSE(engine->pluginFailing("fx"));
    effect.failRender = false;
    processor->process({}, left.data(), right.data(), 64);
    effect.failRender = true;
    for (int i = 0; i < 7; ++i) processor->process({}, left.data(), right.data(), 64);
    // Fourteen renders have failed by now, but no more than seven in a row: the good one between
    // the two runs reset the count. The next failure is the eighth of its run and tips it over.
    EXPECT_FALSE(engine->pluginFailing("fx"));
    processor->process({}, left.data(), right.data(), 64);
    EXPECT_TRUE(engine->pluginFailing("fx"));

    // An instrument can't take the place of an effect. The refused rebind must also leave the
    // failure count alone, so the processor still reports failing.
    TestAudioUnit instrument(shapeOf(au::kTypeInstrument));
    EXPECT_EQ(engine->rebindAudioUnit("fx", &instrument).error(),
              (EngineError{Kind::unavailable, "The new instance didn't match (status -10877)"}));
    EXPECT_TRUE(engine->pluginFailing("fx")) << "the old unit stays bound";
    TestAudioUnit fresh(shapeOf(au::kTypeEffect));
    ASSERT_TRUE(engine->rebindAudioUnit("fx", &fresh).ok());
    // Checked before the new unit has rendered anything: the rebind itself clears the failing
    // state, not a later good render.
    EXPECT_FALSE(engine->pluginFailing("fx"));
    // Rebinding swaps the unit inside the same processor, so the pointer taken at the first attach
    // now drives the fresh unit.
    processor->process({}, left.data(), right.data(), 64);
    EXPECT_GT(fresh.renders, 0u);

    ASSERT_TRUE(engine->attachStock("eq", "stock:effect:eq").ok());
    // A live plug-in that isn't an Audio Unit is reported as not found, while the failing query
    // simply answers false for it and for an unknown id.
    EXPECT_EQ(engine->rebindAudioUnit("eq", &fresh).error(), (EngineError{Kind::notFound, "No such Audio Unit"}));
    EXPECT_FALSE(engine->pluginFailing("eq"));
    EXPECT_FALSE(engine->pluginFailing("nobody"));
}

// Two tracks play the same click; the maximiser sits on one. Rendered offline, each track
// alone reaches the master at the same frame: the other one waits the maximiser's latency.
class EngineLatency : public EngineFixture {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kMaximiser)) GTEST_SKIP() << "zam-plugins is not installed (no " << kMaximiser << ")";
        namespace domain = quorl::domain;
        using domain::EntityId;
        quorl::edit::Buffer click;
        click.left.assign(48000, 0.0f);
        // A single non-zero sample in a second of silence, so the loudest frame of a render marks
        // where the click landed.
        click.left[kClick] = 0.5f;
        click.right = click.left;
        std::string message;
        ASSERT_TRUE(quorl::edit::writeWav(folder / "click.wav", click, 48000.0, message)) << message;

        domain::ProjectState s;
        for (const char* id : {"track-a", "track-b"}) {
            domain::Track track;
            track.id = EntityId(id);
            track.name = id;
            s.tracks.push_back(track);
            domain::AudioRegion region;
            region.id = EntityId(std::string("region-") + id);
            region.trackId = EntityId(id);
            region.assetId = EntityId("asset-1");
            region.length = 48000;
            s.regions.push_back(region);
        }
        s.assets.push_back({EntityId("asset-1"), (folder / "click.wav").string(), 48000, 2, 48000});
        domain::ProcessorInstance maximiser;
        maximiser.id = EntityId("max-1");
        maximiser.trackId = EntityId("track-a");
        maximiser.name = "ZaMaximX2";
        maximiser.plugin = "clap:effect:com.zamaudio.ZaMaximX2";
        s.processors.push_back(maximiser);
        // A fatal assertion inside open() returns from open() alone; this wrapper makes SetUp stop
        // as well, before it uses the engine.
        ASSERT_NO_FATAL_FAILURE(open(s));
        // The id must be that of the processor placed on track-a above, since it ties the live
        // plug-in to that slot.
        auto attached = engine->attachClap("max-1", kMaximiser, "com.zamaudio.ZaMaximX2");
        ASSERT_TRUE(attached.ok()) << attached.error().message;
    }

    // The frame of the loudest sample of the mix, rendered with only `heard` unmuted.
    std::int64_t peakWithOnly(const std::string& heard) {
        for (const char* id : {"track-a", "track-b"}) {
            // The revision is read again for each call, because the first mute may already have
            // moved it on.
            auto muted = engine->setMute(id, id != heard, engine->snapshot().revision);
            EXPECT_TRUE(muted.ok()) << muted.error().message;
        }
        Engine::ExportJob job;
        // Half a second at 48 kHz: room for the click at frame 2000 plus the plug-in's latency.
        job.range = {0, 24000};
        job.bitDepth = 32;
        // Named after the track heard, so the second render doesn't overwrite the first.
        job.mixURL = folder / (heard + ".wav");
        auto started = engine->startExport(job);
        EXPECT_TRUE(started.ok()) << started.error().message;
        Engine::ExportState state = engine->exportState();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Gives up after 20 seconds; the state is then still running and the check below fails
        // instead of the test hanging.
        while (std::holds_alternative<Engine::ExportRunning>(state) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            state = engine->exportState();
        }
        EXPECT_TRUE(std::holds_alternative<Engine::ExportFinished>(state));
        const auto decoded = quorl::media::decodeAudioFile(*job.mixURL, 48000.0, 256);
        EXPECT_TRUE(decoded.ok) << decoded.message;
        const auto& left = decoded.wav.left;
        // On an empty channel the search below would yield 0, which looks like a real frame; -1
        // can't match either frame the test accepts.
        if (left.empty()) return -1;
        // Compares magnitudes, so a negative peak counts too; among equal ones the first frame
        // wins.
        return std::max_element(left.begin(), left.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }) -
               left.begin();
    }

    static constexpr std::size_t kClick = 2000;
    const std::string kMaximiser = "/usr/lib/clap/ZaMaximX2.clap";
};

TEST_F(EngineLatency, TheMaximisersTrackAndTheDryOneMeetAtTheMaster) {
    auto* maximiser = engine->handle()->engine.livePlugins.at("max-1").get();
    const std::uint32_t latency = maximiser->latencyFrames();
    // With no latency the two tracks would line up without any compensation, and the comparison
    // below would prove nothing.
    ASSERT_GT(latency, 0u);
    const std::int64_t wet = peakWithOnly("track-a");
    const std::int64_t dry = peakWithOnly("track-b");
    EXPECT_EQ(wet, dry) << "aligned at the master";
    // Two outcomes count as aligned. With a latency of 100, both peaks may sit at 2100, or both at
    // 2000 if the export takes the delay off the start. Peaks at 2100 and 2000 would mean the dry
    // track wasn't held back.
    EXPECT_TRUE(wet == std::int64_t(kClick) || wet == std::int64_t(kClick + latency)) << wet;

    quorl_result result{};
    ASSERT_EQ(quorl_project_engine_start(engine->handle(), &result), QUORL_STATUS_OK) << result.message;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<Engine::DSPLoad> load;
    while (std::chrono::steady_clock::now() < deadline) {
        load = engine->dspLoad();
        // The load can be absent, or still carry a latency of zero, just after the start, so the
        // loop waits for a non-zero figure. If none comes in time, the checks below fail.
        if (load && load->latencyFrames != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(load.has_value());
    EXPECT_EQ(load->latencyFrames, int(latency)) << "the plug-in's own figure";
}

} // namespace
