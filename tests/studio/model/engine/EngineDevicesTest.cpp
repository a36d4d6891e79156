// Built-in devices, the sampler and processor edits through the bridge on a real handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/interface/ProjectHandle.h"
#include "core/platform/plugins/stock/StockPlugin.h"
#include "core/stock/ParameterRow.h"
#include "tests/studio/model/engine/EngineEditFixture.h"

namespace {

using quorl::studio::Engine;
using quorl::studio::EngineError;
using quorl::studio::PluginRole;
using Kind = EngineError::Kind;
using Scale = Engine::StockParameter::Scale;

// Both patches start with the same zone, and the second adds another with root 72. The texts
// therefore differ, and a test can tell a replaced or previewed patch from the one before it.
constexpr const char* kOneZone = "v=1;zone=src:@keys|root:60";
constexpr const char* kTwoZones = "v=1;zone=src:@keys|root:60;zone=src:@keys|root:72";

// A device whose reply to a message is the message itself, counting how often it was sent.
class Echo : public quorl::stock::Device {
public:
    // The base class receives one parameter row, so the device has a table although only its
    // messages matter here. The counter is taken by reference because the device is handed over to
    // the engine's handle, and the test must still read the count afterwards.
    explicit Echo(int& sent) : Device({quorl::stock::parameterRow("k", "Knob", "", "", 0, 1, 0)}), sent_(sent) {}
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    void process(std::span<const quorl::instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override {}
    std::string message(std::string_view text) override {
        // Counted on each call, so a caller that sent the message once to learn the reply's length
        // and again to fetch the text would show up as 2.
        ++sent_;
        return std::string(text);
    }

private:
    int& sent_;
};

// Both helpers take a fresh snapshot on every call, so a check made after an edit sees the state
// that edit committed. They return copies, which stay valid when the next edit changes the
// project.
class EngineDevices : public EngineEditFixture {
protected:
    // An unknown id is recorded as a non-fatal failure and answered with a default processor. The
    // calling test then runs on, and its own comparison usually fails as well.
    quorl::studio::Processor processor(const std::string& id) {
        const auto read = state();
        for (const auto& p : read.processors.notes())
            if (p.id == id) return p;
        ADD_FAILURE() << "no processor " << id;
        return {};
    }
    // Ids come in snapshot order, so comparing the whole vector checks the order of the devices as
    // well as which ones are there. A track without processors gives an empty vector.
    std::vector<std::string> chain(const std::string& track) {
        std::vector<std::string> ids;
        const auto read = state();
        for (const auto& p : read.processors.notes())
            if (p.trackID == track) ids.push_back(p.id);
        return ids;
    }
};

TEST(EngineStockParameter, NormalizedFollowsTheScale) {
    Engine::StockParameter frequency;
    frequency.minimum = 20;
    frequency.maximum = 20000;
    frequency.scale = Scale::logarithmic;
    // A logarithm has no finite value at zero, so a logarithmic scale starting at 0 must fall back
    // to a linear one: 10000 of 20000 is expected at 0.5.
    Engine::StockParameter fromZero = frequency;
    fromZero.minimum = 0;
    // With equal ends the range is zero and a division by it would be undefined. The expected
    // position is 0 both for the value 5 itself and for 7 outside it.
    Engine::StockParameter empty = frequency;
    empty.minimum = empty.maximum = 5;
    // Copied from the parameter that starts at 0, so the steps run from 0 to 4 and step 1 lies at
    // 1 / 4 = 0.25.
    Engine::StockParameter steps = fromZero;
    steps.maximum = 4;
    steps.scale = Scale::steps;
    struct Case {
        const Engine::StockParameter* parameter;
        double plain, normalized;
    };
    // 632.456 is about the square root of 20 * 20000, the geometric middle, and so lands at 0.5 on
    // the logarithmic scale. The values 1 and 1e9 lie outside 20 to 20000 and must clamp to 0 and
    // 1, as must -3 on the stepped one.
    const Case cases[] = {
        {&frequency, 20, 0},          {&frequency, 20000, 1}, {&frequency, 632.456, 0.5},
        {&frequency, 1, 0},           {&frequency, 1e9, 1},   {&fromZero, 10000, 10000.0 / 20000.0},
        {&empty, 5, 0},               {&empty, 7, 0},         {&steps, 1, 0.25},
        {&steps, -3, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.parameter->normalized(c.plain), c.normalized, 1e-6) << c.plain;
    EXPECT_EQ(Engine::StockParameter::scaleFrom(1), Scale::logarithmic);
    EXPECT_EQ(Engine::StockParameter::scaleFrom(2), Scale::steps);
    // A code without an enumerator gives no value, so the caller has to decide what to do with it
    // and never holds an invalid scale.
    EXPECT_EQ(Engine::StockParameter::scaleFrom(3), std::nullopt);
}

TEST(EngineStockDevices, TheTableListsTheCatalogueWithItsRoles) {
    const auto& devices = Engine::stockDevices();
    ASSERT_EQ(devices.size(), quorl_stock_count());
    // Compares addresses, not contents: two calls must return a reference to the same table.
    EXPECT_EQ(&devices, &Engine::stockDevices()) << "asked once and kept";
    for (const auto& device : devices) {
        const std::string prefix = device.role == PluginRole::instrument   ? "stock:instrument:"
                                   : device.role == PluginRole::noteEffect ? "stock:note-effect:"
                                                                           : "stock:effect:";
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // "starts with" test.
        EXPECT_EQ(device.identity.rfind(prefix, 0), 0u) << device.identity;
        EXPECT_FALSE(device.name.empty());
        EXPECT_FALSE(device.category.empty()) << device.identity;
    }
    const auto eq = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.identity == "stock:effect:eq"; });
    ASSERT_NE(eq, devices.end());
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [](const auto& d) { return d.role == PluginRole::noteEffect; }));
}

TEST_F(EngineDevices, AttachingReadsTheParameterTableAndRefusesUnknownDevices) {
    const std::uint64_t before = revision();
    ASSERT_TRUE(engine->attachStock("eq-1", "stock:effect:eq").ok());
    // The second call names another device under an id already in use. It succeeds but leaves the
    // equaliser in place, which the size of the parameter table confirms further down.
    ASSERT_TRUE(engine->attachStock("eq-1", "stock:effect:compressor").ok()) << "a second attach changes nothing";
    EXPECT_EQ(revision(), before) << "attaching is no command";
    EXPECT_EQ(engine->attachStock("x", "stock:effect:nothing").error(),
              (EngineError{Kind::notFound, "No such device: stock:effect:nothing"}));
    EXPECT_EQ(engine->attachStock("", "stock:effect:eq").error(),
              (EngineError{Kind::invalid, "Processor and device are required"}));

    const auto parameters = engine->stockParameters("eq-1");
    // The sizes must agree before the loop, which uses one index for both the bridge's list and
    // the C interface's rows.
    ASSERT_EQ(parameters.size(), quorl_stock_parameter_count(engine->handle(), "eq-1"));
    ASSERT_GT(parameters.size(), 100u) << "still the equaliser's table";
    // Not every row needs a description or a logarithmic scale, so the loop only gathers whether
    // at least one row has them. That shows both fields really cross the bridge and aren't left at
    // their defaults.
    bool described = false, logarithmic = false;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const auto& p = parameters[i];
        // A parameter's id is its position in the table, the same index the C call takes.
        EXPECT_EQ(p.id, i);
        quorl_stock_parameter_info info{};
        ASSERT_EQ(quorl_stock_parameter(engine->handle(), "eq-1", std::uint32_t(i), &info), 1);
        EXPECT_EQ(p.key, info.key);
        EXPECT_EQ(p.title, info.title);
        EXPECT_EQ(p.group, info.group);
        EXPECT_EQ(p.value, info.value);
        EXPECT_EQ(p.minimum, info.minimum);
        EXPECT_EQ(static_cast<int>(p.scale), info.scale);
        EXPECT_LE(p.description.size(), 511u);
        described = described || !p.description.empty();
        logarithmic = logarithmic || p.scale == Scale::logarithmic;
    }
    EXPECT_TRUE(described);
    EXPECT_TRUE(logarithmic);
    EXPECT_TRUE(engine->stockParameters("comp-1").empty()) << "a hosted plug-in's record";
    EXPECT_TRUE(engine->stockParameters("nobody").empty());
}

TEST_F(EngineDevices, MessagesAreSentOnceHoweverLongTheReply) {
    int sent = 0;
    // Planted straight into the live plug-ins under the id the messages will name, since this
    // device belongs to the test and attaching accepts only devices it knows.
    engine->handle()->engine.livePlugins["echo"] =
        std::make_unique<quorl::platform::StockPlugin>(std::make_unique<Echo>(sent));
    // The lengths step across 65536. A reply of 65535 characters and its terminating zero fill
    // exactly that many bytes, one of 65536 needs a byte more, and 70000 is well beyond.
    for (std::size_t length : {std::size_t(0), std::size_t(5), std::size_t(65535), std::size_t(65536), std::size_t(70000)}) {
        SCOPED_TRACE(length);
        // Reset on each pass so that the expected count of 1 belongs to this length alone.
        sent = 0;
        const std::string request(length, 'm');
        EXPECT_EQ(engine->stockMessage("echo", request), request);
        EXPECT_EQ(sent, 1);
    }
    // An unknown processor gives empty text, the same answer as an empty reply, so the text alone
    // can't tell the two apart.
    EXPECT_EQ(engine->stockMessage("nobody", "hello"), "");
}

TEST_F(EngineDevices, DisplayDataAndEqualiserResponseNeverFail) {
    ASSERT_TRUE(engine->attachStock("eq-1", "stock:effect:eq").ok());
    std::vector<float> none;
    // The vector's size is the capacity offered, so an empty one can receive nothing.
    EXPECT_EQ(engine->visualize("eq-1", none), 0u);
    std::vector<float> feed(100, -1.0f);
    EXPECT_EQ(engine->visualize("eq-1", feed), 0u) << "nothing published yet";
    auto* eq = dynamic_cast<quorl::platform::StockPlugin*>(engine->handle()->engine.livePlugins.at("eq-1").get());
    std::vector<float> left(256, 0.25f), right(256, 0.25f);
    // Called by hand in place of running audio. One block of 256 frames is enough for the
    // equaliser to publish display data, which the request before it didn't find.
    eq->process({}, left.data(), right.data(), 256);
    EXPECT_EQ(engine->visualize("eq-1", feed), 100u) << "the capacity, below the 8192 published";
    // The count comes back as the return value and the caller's vector keeps its size, so a caller
    // must read only as many values as were reported.
    EXPECT_EQ(feed.size(), 100u);
    EXPECT_EQ(engine->visualize("comp-1", feed), 0u);

    const std::vector<float> frequencies{50, 1000, 10000};
    const auto whole = engine->eqResponse("eq-1", frequencies, -1);
    ASSERT_EQ(whole.size(), 3u);
    for (float value : whole) EXPECT_TRUE(std::isfinite(value));
    // A processor that is no equaliser, or doesn't exist, answers with a flat 0.0 for each
    // frequency asked. The result keeps the length of the request, so three frequencies give three
    // values and none give none.
    EXPECT_EQ(engine->eqResponse("comp-1", frequencies, -1), std::vector<float>(3, 0.0f));
    EXPECT_EQ(engine->eqResponse("nobody", frequencies, 2), std::vector<float>(3, 0.0f));
    EXPECT_TRUE(engine->eqResponse("eq-1", {}, -1).empty());
}

TEST_F(EngineDevices, SamplersAreAddedReplacedAndPreviewed) {
    const std::uint64_t base = revision();
    auto added = engine->addSampler("track-2", "samp-1", "Sampler", kOneZone, base);
    ASSERT_TRUE(added.ok()) << added.error().message;
    EXPECT_GT(added.value(), base);
    EXPECT_EQ(processor("samp-1").samplerPatch, kOneZone);
    // Refused adds must leave nothing behind: the exact chain checked after the replacement would
    // otherwise show samp-2 too.
    EXPECT_EQ(engine->addSampler("track-2", "samp-2", "Sampler", "not a patch", revision()).error().message,
              "Sampler patch is malformed");
    EXPECT_EQ(engine->addSampler("track-2", "samp-2", "", kOneZone, revision()).error(),
              (EngineError{Kind::invalid, "Track, processor, name, patch, and key are required"}));

    // The new sampler takes a new id and the old one disappears, so the chain holds samp-3 alone.
    auto replaced = engine->replaceWithSampler("samp-1", "track-2", "samp-3", "Drums", kTwoZones, revision());
    ASSERT_TRUE(replaced.ok()) << replaced.error().message;
    EXPECT_EQ(chain("track-2"), std::vector<std::string>{"samp-3"});
    EXPECT_EQ(processor("samp-3").samplerPatch, kTwoZones);
    // Here comp-1 really is on bus-1, so the kind of track is what the refusal is about.
    EXPECT_EQ(engine->replaceWithSampler("comp-1", "bus-1", "samp-bus", "Drums", kOneZone, revision()).error().message,
              "Buses take effects only");

    // A reference, so each check below reads what the latest preview call left in the handle.
    const auto& preview = engine->handle()->engine.instrumentPublication;
    engine->previewSampler("samp-3", std::string(kTwoZones));
    EXPECT_EQ(preview.previewProcessor, "samp-3");
    EXPECT_EQ(preview.previewPatch, kTwoZones);
    engine->previewSampler("samp-3", std::string("not a patch"));
    EXPECT_EQ(preview.previewPatch, kTwoZones) << "a malformed patch keeps the earlier preview";
    // No patch ends the preview, which shows as an empty processor id.
    engine->previewSampler("samp-3", std::nullopt);
    EXPECT_EQ(preview.previewProcessor, "");
    EXPECT_EQ(revision(), replaced.value()) << "previews commit nothing";

    EXPECT_TRUE(engine->samplerPlayheads("track-2").empty()) << "nothing sounds while the engine is stopped";
    EXPECT_TRUE(engine->samplerPlayheads("track-1").empty());
    EXPECT_TRUE(engine->samplerPlayheads("").empty());
}

TEST_F(EngineDevices, ProcessorEditsEachCommitOneStep) {
    // The caller gives no id for the trim, so it is read back from the chain: comp-1 is there from
    // the start and the trim follows at index 1.
    ASSERT_TRUE(engine->addTrim("bus-1", revision()).ok());
    const auto trims = chain("bus-1");
    ASSERT_EQ(trims.size(), 2u);
    const std::string trim = trims[1];

    // Taken after the trim was added, so that step isn't among the six counted at the end.
    const std::size_t before = steps();
    auto bypassed = engine->setBypass("comp-1", true, revision());
    ASSERT_TRUE(bypassed.ok()) << bypassed.error().message;
    EXPECT_TRUE(processor("comp-1").bypassed);
    ASSERT_TRUE(engine->setBypass("comp-1", false, revision()).ok());
    EXPECT_FALSE(processor("comp-1").bypassed);

    ASSERT_TRUE(engine->setProcessorState("comp-1", "preset=warm", revision()).ok());
    EXPECT_EQ(processor("comp-1").pluginState, "preset=warm");

    // Without `before` the device goes behind the last one of its track; with it, in front.
    ASSERT_TRUE(engine->moveProcessor("comp-1", std::nullopt, revision()).ok());
    EXPECT_EQ(chain("bus-1"), (std::vector<std::string>{trim, "comp-1"}));
    ASSERT_TRUE(engine->moveProcessor("comp-1", trim, revision()).ok());
    EXPECT_EQ(chain("bus-1"), (std::vector<std::string>{"comp-1", trim}));
    EXPECT_EQ(engine->moveProcessor("comp-1", std::string("comp-1"), revision()).error().message,
              "A device can't go before itself");
    EXPECT_EQ(engine->moveProcessor("ghost", std::nullopt, revision()).error().message, "Processor does not exist");

    ASSERT_TRUE(engine->removeProcessor(trim, revision()).ok());
    EXPECT_EQ(chain("bus-1"), std::vector<std::string>{"comp-1"});
    EXPECT_EQ(engine->removeProcessor(trim, revision()).error().message, "Processor does not exist");
    EXPECT_EQ(steps(), before + 6) << "bypass twice, state, two moves, one removal; the refusals none";
    const std::uint64_t now = revision();
    // The edit itself would be valid. Only the base revision, one behind the current one, makes it
    // a conflict.
    EXPECT_EQ(engine->setBypass("comp-1", true, now - 1).error().kind, Kind::conflict);
}

} // namespace
