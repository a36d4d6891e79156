// The in-application Audio Unit instance on the test component: its model from the parameter
// tree, clamped sets that never echo through its own observer, changes made inside the unit
// reaching the change queue from another thread, presets, the full state as a property list,
// and its editors.

#include <gtest/gtest.h>

// First: the test component names a member `emit`, which Qt's headers make a keyword.
#include "tests/pluginhost/HostTestAudioUnit.h"

#include <QApplication>
#include <QSlider>

#include <plist/plist.h>

#include <limits>
#include <thread>

#include "studio/model/plugins/AudioUnitInstance.h"
#include "studio/model/plugins/ParameterChangeQueue.h"
#include "studio/model/plugins/PluginStateText.h"
#include "studio/model/seams/FakeTimerService.h"

namespace quorl::studio {
namespace {

namespace au = platform::au;
using pluginhost::test::HostTestAudioUnit;
using pluginhost::test::UnitParameter;

constexpr std::uint32_t writableFlags = au::kParameterFlagReadable | au::kParameterFlagWritable;

UnitParameter parameter(std::uint32_t id, std::string name, std::uint32_t unitCode, float minimum, float maximum,
                        float value) {
    UnitParameter made;
    made.id = id;
    made.name = std::move(name);
    made.unit = unitCode;
    made.minimum = minimum;
    made.maximum = maximum;
    made.defaultValue = value;
    return made;
}

std::vector<UnitParameter> testParameters() {
    UnitParameter gain = parameter(1, "Gain", 13, -12, 12, 0);
    UnitParameter mode = parameter(2, "Mode", au::kUnitIndexed, 0, 2, 0);
    mode.valueStrings = {"Soft", "Hard", "Fold"};
    UnitParameter bypass = parameter(3, "Bypass", au::kUnitBoolean, 0, 1, 0);
    bypass.flags = au::kParameterFlagReadable;
    UnitParameter amount = parameter(4, "Amount", au::kUnitCustom, 0, 10, 5);
    amount.nameString = "Drive Amount";
    amount.unitName = "x";
    amount.flags = writableFlags | AudioUnitParameter::flagValuesHaveStrings;
    amount.ownFormat = true;
    UnitParameter seven = parameter(9, "7", 0, 0, 1, 0); // a display name that reads as a number
    return {gain, mode, bypass, amount, seven};
}

class AudioUnit : public ::testing::Test {
protected:
    HostTestAudioUnit* unit = nullptr;
    std::unique_ptr<AudioUnitInstance> instance;
    void SetUp() override {
        auto made = std::make_unique<HostTestAudioUnit>(testParameters());
        unit = made.get();
        instance = std::make_unique<AudioUnitInstance>(std::move(made));
    }
    std::size_t sets() const { return unit->parameterSetCount; }
};

TEST_F(AudioUnit, BuildsTheModelFromTheTreeWithTheValuesItWasMadeWithAsDefaults) {
    unit->values[1] = 6.0f; // a restored state moved it after the instance was made
    const auto model = instance->makeModel();
    ASSERT_EQ(model->parameters.size(), 5u);
    const LiveParameter& gain = *model->parameters[0];
    EXPECT_EQ(gain.identifier, "1");
    EXPECT_EQ(gain.name, "Gain");
    EXPECT_EQ(gain.unit, "dB");
    EXPECT_EQ(gain.minimum, -12.0);
    EXPECT_EQ(gain.value(), 6.0);
    EXPECT_EQ(gain.defaultValue, 0.0);
    EXPECT_TRUE(gain.writable);
    EXPECT_EQ(gain.display(), "6.00");
    EXPECT_EQ(model->parameters[1]->display(), "Soft");
    EXPECT_TRUE(model->parameters[2]->isBoolean);
    EXPECT_FALSE(model->parameters[2]->writable);
    const LiveParameter& amount = *model->parameters[3];
    EXPECT_EQ(amount.displayName, "Drive Amount");
    EXPECT_EQ(amount.unit, "x");
    EXPECT_EQ(amount.display(), "5 units"); // the unit's own text
    EXPECT_EQ(gain.format(3.0), "3.00");    // no strings flag: no text of its own asked
}

TEST_F(AudioUnit, SetClampsToTheRangeAndFindsKeysByAddressThenIdentifierOrName) {
    struct Case {
        std::string key;
        double value;
        std::optional<PluginInstance::Applied> applied;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{"1", 20.0, {{1, 12.0}}}, Case{"1", -20.0, {{1, -12.0}}}, Case{"1", nan, {{1, -12.0}}},
                          Case{"1", 3.5, {{1, 3.5}}}, Case{"Gain", 1.0, {{1, 1.0}}}, Case{"Drive Amount", 2.0, {{4, 2.0}}},
                          Case{"7", 0.5, {{9, 0.5}}}, // no address 7: the name
                          Case{"3", 1.0, std::nullopt}, // read-only
                          Case{"nothing", 1.0, std::nullopt}}) {
        EXPECT_EQ(instance->set(c.key, c.value), c.applied) << c.key << " " << c.value;
        if (c.applied) {
            EXPECT_EQ(unit->values[std::uint32_t(c.applied->first)], float(c.applied->second)) << c.key;
        }
    }
    EXPECT_EQ(instance->resolve("18446744073709551616"), std::nullopt); // past 64 bits, and no name
}

// The instance's own sets and shown values never come back through its observer; another
// listener of the unit hears them, and a change made inside the unit on another thread reaches
// the change queue.
TEST_F(AudioUnit, OnlyChangesMadeInsideTheUnitReachTheQueue) {
    FakeTimerService timers;
    std::vector<ParameterChangeQueue::Batch> batches;
    ParameterChangeQueue queue(timers, [&](ParameterChangeQueue::Batch batch) { batches.push_back(std::move(batch)); });
    instance->startObserving([&](std::uint64_t address, double value) { queue.post("au", address, value); });
    int otherHeard = 0;
    const auto other = au::EventListener::create([](void* heard, void*, const au::Event&, float) { ++*static_cast<int*>(heard); },
                                                 &otherHeard, 0, 0);
    other->addEventType(nullptr, {au::EventKind::ParameterValueChange, {unit, 1, au::Scope::Global, 0}});

    instance->set("1", 5.0);
    EXPECT_EQ(instance->showAutomated(1, 0.25), -6.0);
    EXPECT_EQ(otherHeard, 2);
    timers.advance(ParameterChangeQueue::window);
    EXPECT_TRUE(batches.empty());

    std::thread([&] {
        unit->editorChanges(1, 3.0f);
        unit->editorChanges(4, 7.0f);
        unit->editorChanges(1, 4.0f);
    }).join();
    timers.advance(ParameterChangeQueue::window);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], (ParameterChangeQueue::Batch{{"au", {{1, 4.0}, {4, 7.0}}}}));

    instance->detach();
    unit->editorChanges(1, 2.0f);
    timers.advance(ParameterChangeQueue::window);
    EXPECT_EQ(batches.size(), 1u);
}

TEST_F(AudioUnit, PassesGestureEdgesButNotValues) {
    std::vector<std::pair<std::uint64_t, bool>> edges;
    instance->startObservingGestures([&](std::uint64_t address, bool began) { edges.emplace_back(address, began); });
    unit->editorGesture(4, true);
    unit->editorChanges(4, 1.0f);
    unit->editorGesture(4, false);
    EXPECT_EQ(edges, (std::vector<std::pair<std::uint64_t, bool>>{{4, true}, {4, false}}));
}

TEST_F(AudioUnit, ShowsAutomationAcrossTheRangeAndSkipsAValueAlreadyThere) {
    unit->values[1] = 5.0f;
    const std::size_t before = sets();
    EXPECT_EQ(instance->showAutomated(1, 0.5), 0.0); // -12 + 0.5 × 24
    EXPECT_EQ(sets(), before + 1);
    EXPECT_EQ(unit->values[1], 0.0f);
    const auto close = instance->showAutomated(1, 0.5 + 1e-9); // within 0.000001: not set, still given
    ASSERT_TRUE(close);
    EXPECT_NEAR(*close, 24e-9, 1e-12);
    EXPECT_EQ(sets(), before + 1);
    EXPECT_EQ(instance->showAutomated(1, 7.0), 12.0);
    EXPECT_EQ(instance->showAutomated(1, std::numeric_limits<double>::quiet_NaN()), -12.0);
    EXPECT_EQ(instance->showAutomated(77, 0.5), std::nullopt);
    EXPECT_EQ(instance->plain(1, 3.3), 3.3);
    EXPECT_EQ(instance->value(77, -4.0), -4.0);
    EXPECT_EQ(instance->rebased("AQID", "AQID", {1}), std::nullopt);
}

TEST_F(AudioUnit, ListsAndLoadsFactoryPresetsByTheirOwnNumbers) {
    unit->presets = {{-1, "Init"}, {4, "Crunch"}};
    const auto presets = instance->presets();
    EXPECT_EQ(presets, (std::vector<PluginPreset>{{-1, "Init", true}, {4, "Crunch", true}}));
    EXPECT_EQ(presets[0].id(), "f-1");
    EXPECT_TRUE(instance->loadPreset(presets[1]));
    EXPECT_EQ(unit->presentPreset, 4);
    EXPECT_EQ(instance->currentPresetName(), "Crunch");
    EXPECT_FALSE(instance->loadPreset({5, "Crunch", true}));   // no such number
    EXPECT_FALSE(instance->loadPreset({4, "Crunch", false}));  // no user presets here
    unit->presetRefused = true;
    EXPECT_FALSE(instance->loadPreset(presets[0]));
    EXPECT_EQ(instance->currentPresetName(), "Crunch");
    const auto model = instance->makeModel();
    EXPECT_EQ(model->presetName(), "Crunch");
}

std::string encodedPlist(plist_t list, bool xml) {
    char* data = nullptr;
    std::uint32_t length = 0;
    if (xml) plist_to_xml(list, &data, &length);
    else plist_to_bin(list, &data, &length);
    std::string text = encodePluginState(std::vector<std::uint8_t>(data, data + length));
    if (xml) plist_to_xml_free(data);
    else plist_to_bin_free(data);
    plist_free(list);
    return text;
}

TEST_F(AudioUnit, KeepsItsFullStateAsABinaryPropertyListAndReadsXMLToo) {
    unit->values[1] = 2.5f;
    const auto state = instance->encodedState();
    ASSERT_TRUE(state);
    const auto bytes = decodePluginState(*state);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 8), "bplist00");

    unit->values[1] = -3.0f;
    instance->restore(state);
    EXPECT_EQ(unit->values[1], 2.5f);

    plist_t xml = plist_new_dict();
    plist_dict_set_item(xml, "1", plist_new_real(7.0));
    plist_t array = plist_new_array();
    plist_array_append_item(array, plist_new_real(9.0));
    for (const std::string& ignored : {std::string("    "), std::string("bm90IGEgcGxpc3Q="), encodedPlist(array, false)})
        instance->restore(ignored);
    EXPECT_EQ(unit->values[1], 2.5f);
    instance->restore(encodedPlist(xml, true));
    EXPECT_EQ(unit->values[1], 7.0f);
}

TEST_F(AudioUnit, AnswersTheEditorOnTheMainThreadAndKeepsItForTheNextRequest) {
    unit->offersView = true;
    QWidget* first = nullptr;
    int answers = 0;
    instance->requestEditor([&](QWidget* editor) {
        first = editor;
        ++answers;
    });
    EXPECT_EQ(answers, 0); // handled on the main thread's next turn
    QApplication::processEvents();
    ASSERT_EQ(answers, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), QSize(640, 401));
    ASSERT_NE(unit->view, nullptr);
    EXPECT_EQ(unit->view->parent_, reinterpret_cast<void*>(first->winId()));

    unit->view = nullptr;
    QWidget* second = nullptr;
    instance->requestEditor([&](QWidget* editor) { second = editor; });
    EXPECT_EQ(second, first); // at once, without asking the unit
    EXPECT_EQ(unit->view, nullptr);
    delete first;

    unit->offersView = false;
    bool answered = false;
    instance->requestEditor([&](QWidget* editor) {
        answered = true;
        EXPECT_EQ(editor, nullptr);
    });
    QApplication::processEvents();
    EXPECT_TRUE(answered);
}

TEST_F(AudioUnit, MakesANewGenericEditorEachTimeWhoseSlidersSetTheUnit) {
    std::unique_ptr<QWidget> one(instance->genericEditor()), two(instance->genericEditor());
    ASSERT_NE(one, nullptr);
    EXPECT_NE(one.get(), two.get());
    EXPECT_EQ(one->size(), QSize(420, 240));
    std::vector<std::pair<std::uint64_t, double>> posted;
    instance->startObserving([&](std::uint64_t address, double value) { posted.emplace_back(address, value); });
    const auto sliders = one->findChildren<QSlider*>();
    ASSERT_EQ(sliders.size(), 4u); // the read-only switch has none
    sliders[0]->setValue(1000);
    EXPECT_EQ(unit->values[1], 12.0f);
    EXPECT_EQ(posted, (std::vector<std::pair<std::uint64_t, double>>{{1, 12.0}})); // an edit in the unit's view
}

TEST(AudioUnitWithoutTree, HasNoParametersAndFindsNothing) {
    AudioUnitInstance instance(std::make_unique<HostTestAudioUnit>(std::vector<UnitParameter>{}));
    EXPECT_TRUE(instance.makeModel()->parameters.empty());
    EXPECT_EQ(instance.set("1", 0.5), std::nullopt);
    EXPECT_EQ(instance.resolve("1"), std::nullopt);
    instance.startObserving([](std::uint64_t, double) {});
    EXPECT_FALSE(instance.observing());
}

} // namespace
} // namespace quorl::studio
