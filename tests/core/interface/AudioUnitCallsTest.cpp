// Attaching and rebinding Audio Unit instances through the public header, with the test
// components standing in for the application's units.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/audio/AudioUnitInserts.h"
#include "tests/core/interface/PlanFixture.h"
#include "tests/core/platform/audio/TestAudioUnits.h"

namespace {

using quorl::platform::AudioUnitProcessor;
using quorl::test::TestAudioUnit;
using quorl::test::TestUnitShape;
namespace au = quorl::platform::au;

// Sets the type alone and leaves the rest of the shape at its defaults; tests that need a failure
// or a latency change those fields themselves.
TestUnitShape shapeOf(au::FourCharCode type) {
    TestUnitShape shape;
    shape.type = type;
    return shape;
}

// The static_cast comes first so that the handle holds the address of the AudioUnitInstance part.
// Reinterpreting the TestAudioUnit pointer directly could give another address if that base is not
// at the start of the object.
quorl_audio_unit_instance* handleOf(TestAudioUnit& unit) {
    return reinterpret_cast<quorl_audio_unit_instance*>(static_cast<au::AudioUnitInstance*>(&unit));
}

class AudioUnitCalls : public EngineHandle {
protected:
    quorl_status attach(const char* id, TestAudioUnit& unit) {
        return quorl_project_attach_audio_unit(project.get(), id, handleOf(unit), &result);
    }
    // Answers null both for an id that is not filed and for a processor that is not an
    // AudioUnitProcessor, as the dynamic_cast fails on the latter.
    AudioUnitProcessor* live(const std::string& id) {
        const auto found = project->engine.livePlugins.find(id);
        return found == project->engine.livePlugins.end() ? nullptr : dynamic_cast<AudioUnitProcessor*>(found->second.get());
    }
};

TEST_F(AudioUnitCalls, MissingArgumentsAreRefusedBeforeAnythingIsFiled) {
    TestAudioUnit unit(shapeOf(au::kTypeEffect));
    struct Case {
        const char* id;
        quorl_audio_unit_instance* instance;
    };
    for (const Case& c : {Case{nullptr, handleOf(unit)}, Case{"", handleOf(unit)}, Case{"fx", nullptr}}) {
        // Attach and rebind share a signature and must refuse the same arguments with the same
        // message.
        for (auto call : {quorl_project_attach_audio_unit, quorl_project_rebind_audio_unit}) {
            // Seeded with a value the call must overwrite; otherwise the 0 expected below could
            // simply be left over.
            result.revision = 7;
            EXPECT_EQ(call(project.get(), c.id, c.instance, &result), QUORL_STATUS_INVALID_ARGUMENT);
            EXPECT_STREQ(result.message, "Processor and Audio Unit are required");
            EXPECT_EQ(result.revision, 0u);
        }
    }
    // Both the project and the result are null here: the status still comes back, without a place
    // to write a message.
    EXPECT_EQ(quorl_project_attach_audio_unit(nullptr, "fx", handleOf(unit), nullptr), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_TRUE(project->engine.livePlugins.empty());
    EXPECT_FALSE(quorl_plugin_failing(nullptr, "fx"));
    EXPECT_FALSE(quorl_plugin_failing(project.get(), ""));
    EXPECT_FALSE(quorl_plugin_failing(project.get(), "fx"));
}

TEST_F(AudioUnitCalls, EachHostableRoleIsAttachedOnceAndReadsTheEnginesTransport) {
    TestAudioUnit effect(shapeOf(au::kTypeEffect));
    TestAudioUnit instrument(shapeOf(au::kTypeInstrument));
    TestAudioUnit notes(shapeOf(au::kTypeMidiProcessor));
    // Attaching adds a live processor and no project edit, so this revision must still stand at
    // the end.
    const std::uint64_t base = revision();
    ASSERT_EQ(attach("fx", effect), QUORL_STATUS_OK) << result.message;
    EXPECT_STREQ(result.message, "Plug-in attached");
    ASSERT_EQ(attach("inst", instrument), QUORL_STATUS_OK) << result.message;
    ASSERT_EQ(attach("arp", notes), QUORL_STATUS_OK) << result.message;
    ASSERT_NE(live("fx"), nullptr);
    EXPECT_EQ(live("inst")->role(), quorl::instrument::PluginProcessor::Role::Instrument);
    EXPECT_EQ(live("arp")->role(), quorl::instrument::PluginProcessor::Role::NoteEffect);
    // The pointers are compared, not the contents: the processor must read the engine's own
    // transport and not a copy of it.
    EXPECT_EQ(live("fx")->transport, project->engine.outputEngine->pluginTransport());

    TestAudioUnit other(shapeOf(au::kTypeEffect));
    AudioUnitProcessor* before = live("fx");
    // A second attach under an id in use answers OK but keeps the first unit. The pointer taken
    // before and the render count of 0 show that the new one was not put to work.
    EXPECT_EQ(attach("fx", other), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Already attached");
    EXPECT_EQ(live("fx"), before);
    EXPECT_EQ(other.renders, 0u);
    EXPECT_EQ(revision(), base) << "attaching commits nothing";
}

TEST_F(AudioUnitCalls, UnhostableOrRefusingUnitsAreNotFiled) {
    TestAudioUnit generator(shapeOf(au::fourCharCode("augn")));
    TestUnitShape unreadable;
    // With its description unreadable the unit's type can't be told, so it gets the same refusal
    // as a type that is known but not hostable.
    unreadable.descriptionFails = true;
    TestAudioUnit blind(unreadable);
    TestUnitShape refusing = shapeOf(au::kTypeEffect);
    // The unit's type is accepted and only its initialisation fails. Its status must reach the
    // message unchanged.
    refusing.initializeStatus = -10875;
    TestAudioUnit stubborn(refusing);

    EXPECT_EQ(attach("gen", generator), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "This kind of Audio Unit can't be hosted yet");
    EXPECT_EQ(attach("blind", blind), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "This kind of Audio Unit can't be hosted yet");
    EXPECT_EQ(attach("stubborn", stubborn), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "The plug-in rejected 48 kHz stereo processing (status -10875)");
    EXPECT_TRUE(project->engine.livePlugins.empty());
}

TEST_F(AudioUnitCalls, RebindSwapsOnlyAMatchingInstanceAndFailingCountsRendersInARow) {
    TestAudioUnit first(shapeOf(au::kTypeEffect));
    ASSERT_EQ(attach("fx", first), QUORL_STATUS_OK);
    AudioUnitProcessor* processor = live("fx");

    TestAudioUnit stray(shapeOf(au::kTypeEffect));
    // Rebinding replaces the instance behind a processor that is already filed; it does not attach
    // one under a new id.
    EXPECT_EQ(quorl_project_rebind_audio_unit(project.get(), "nope", handleOf(stray), &result),
              QUORL_STATUS_NOT_FOUND);
    EXPECT_STREQ(result.message, "No such Audio Unit");

    // Nine failed renders in a row: more than seven, so the unit is failing.
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    // Rendering is called directly on the processor, so the number of failures in a row is exact
    // and needs no running engine.
    first.failRender = true;
    for (int i = 0; i < 9; ++i) processor->process({}, left.data(), right.data(), 64);
    EXPECT_TRUE(quorl_plugin_failing(project.get(), "fx"));

    TestAudioUnit instrument(shapeOf(au::kTypeInstrument));
    // An instrument can't take the place of an effect. The refusal leaves the old instance bound,
    // and with it the failures counted so far.
    EXPECT_EQ(quorl_project_rebind_audio_unit(project.get(), "fx", handleOf(instrument), &result),
              QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "The new instance didn't match (status -10877)");
    EXPECT_TRUE(quorl_plugin_failing(project.get(), "fx")) << "a refused rebind keeps the count";

    TestAudioUnit fresh(shapeOf(au::kTypeEffect));
    ASSERT_EQ(quorl_project_rebind_audio_unit(project.get(), "fx", handleOf(fresh), &result), QUORL_STATUS_OK)
        << result.message;
    EXPECT_STREQ(result.message, "Audio Unit reloaded");
    EXPECT_EQ(result.revision, 0u);
    // A successful rebind starts the count again, before the new instance has rendered anything.
    EXPECT_FALSE(quorl_plugin_failing(project.get(), "fx"));
    // The processor pointer dates from before the rebind. The object stays in place and just its
    // instance changes, so rendering through the old pointer must reach the fresh unit.
    processor->process({}, left.data(), right.data(), 64);
    EXPECT_GT(fresh.renders, 0u);
    EXPECT_EQ(live("fx"), processor);
}

TEST_F(AudioUnitCalls, AReloadWithAnotherLatencyRebuildsTheInsertPlanWhileRunning) {
    addTrack("a");
    // Puts fx on a track as an insert, so that its latency has a part in the insert plan. The
    // other tests attach units without one.
    ASSERT_EQ(quorl_project_add_audio_unit(project.get(), revision(), "a", "fx", "aufx:dely:appl", "Delay", "k1",
                                           &result),
              QUORL_STATUS_OK)
        << result.message;
    TestAudioUnit first(shapeOf(au::kTypeEffect));
    ASSERT_EQ(attach("fx", first), QUORL_STATUS_OK);
    // Filed directly in the engine's map as a second plug-in whose refreshes can be counted. The
    // raw pointer is taken before the move and stays valid because the map then owns the object.
    auto bystander = std::make_unique<quorl::testing::FixedProcessor>(quorl::instrument::PluginProcessor::Role::AudioEffect);
    quorl::testing::FixedProcessor* other = bystander.get();
    project->engine.livePlugins["other"] = std::move(bystander);
    startEngine();
    // The baseline is read after the start, so a plan published while starting is not counted as a
    // change.
    const std::uint64_t started = project->engine.routingPublication.insertGeneration;

    // The same latency again: nothing to publish, but every plug-in is asked.
    TestAudioUnit same(shapeOf(au::kTypeEffect));
    ASSERT_EQ(quorl_project_rebind_audio_unit(project.get(), "fx", handleOf(same), &result), QUORL_STATUS_OK);
    EXPECT_EQ(other->refreshes, 1);
    EXPECT_EQ(project->engine.routingPublication.insertGeneration, started);

    // 10 ms more: the audio thread must compensate for the new instance, not the old one.
    TestUnitShape slower = shapeOf(au::kTypeEffect);
    slower.latencySeconds = 0.01;
    TestAudioUnit slow(slower);
    ASSERT_EQ(quorl_project_rebind_audio_unit(project.get(), "fx", handleOf(slow), &result), QUORL_STATUS_OK);
    // 0.01 s at 48000 Hz is 480 frames.
    EXPECT_EQ(live("fx")->latencyFrames(), 480u);
    // Exactly one step: the changed latency publishes a single new plan, where the rebind with
    // equal latency published none.
    EXPECT_EQ(project->engine.routingPublication.insertGeneration, started + 1);
}

} // namespace
