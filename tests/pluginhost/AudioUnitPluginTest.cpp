// The Audio Unit layer of the plug-in host against the test component, in process: loading by
// identity, the parameter list and its value mapping, display texts, change and gesture
// reports, state through a binary property list, factory presets and the editor view.

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pluginhost/AudioUnitPlugin.h"
#include "tests/pluginhost/HostTestAudioUnit.h"

namespace quorl::pluginhost {
namespace {

using platform::AudioUnitPlugin;
using platform::ControllablePlugin;
using test::HostTestAudioUnit;
using test::UnitParameter;
namespace au = platform::au;

// Feeds made-up parameters, presets and views into a fake component and checks what
// AudioUnitPlugin makes of them. A test that loads one first builds an InstalledUnit, which
// registers the component under this identity, then loads the plug-in, and then reaches the unit
// behind it through `made`. Data is checked both ways: a value written on the unit is read through
// the plug-in, and a call on the plug-in is looked up on the unit. The parameterised suites hold
// one input and its exact expected result per row, built by small helpers that agree on ID 5 and
// the name Drive.
constexpr const char* kIdentity = "aufx:test:Qorl";

// Installs one test component for the test's life; `made` is the last instance it created.
struct InstalledUnit {
    // The factory keeps `this`, so the object has to stay at its address while the component is
    // installed. Parameters and shape are captured by value, so a second load starts again from
    // the same settings, whatever the first instance did with its own.
    explicit InstalledUnit(std::vector<UnitParameter> parameters = {}, quorl::test::TestUnitShape shape = {},
                           bool instantiates = true) {
        au::ComponentRegistry::installTestComponent(
            {shape.type, au::fourCharCode("test"), au::fourCharCode("Qorl"), 0, 0},
            [this, parameters, shape, instantiates]() -> std::unique_ptr<au::AudioUnitInstance> {
                // Stands for a component that is found in the registry but can't produce an
                // instance.
                if (!instantiates) return nullptr;
                auto unit = std::make_unique<HostTestAudioUnit>(parameters, shape);
                // A borrowed pointer: ownership leaves with the return, so `made` is valid only as
                // long as the plug-in that holds the unit. A second load overwrites it, and from
                // then on the first unit is no longer reachable through it.
                made = unit.get();
                return unit;
            });
    }
    // The registry outlives the test, so the component has to be taken out here. A plug-in
    // declared after the InstalledUnit is destroyed before this runs.
    ~InstalledUnit() { au::ComponentRegistry::removeTestComponents(); }

    std::unique_ptr<AudioUnitPlugin> load() {
        std::string error;
        auto plugin = AudioUnitPlugin::load(kIdentity, error);
        // ASSERT_NE returns from a void function and can't be used in one that returns a value, so
        // a failure is only recorded here. Callers repeat the null check with ASSERT_NE before
        // they use the pointer.
        EXPECT_NE(plugin, nullptr) << error;
        return plugin;
    }

    HostTestAudioUnit* made = nullptr;
};

// ---- loading --------------------------------------------------------------------------------

TEST(AudioUnitCodes, PacksTheFirstByteMostSignificant) {
    // The bytes of "aufx" are 0x61, 0x75, 0x66 and 0x78, and they appear in reading order from the
    // top byte down.
    EXPECT_EQ(platform::fourCC("aufx"), 0x61756678u);
    // Two functions pack codes, and they must give the same number for the same four letters.
    EXPECT_EQ(platform::fourCC("Qorl"), au::fourCharCode("Qorl"));
}

struct IdentityCase {
    const char* name;
    std::string identity;
    std::string error;  // empty: loads
};

class AudioUnitIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(AudioUnitIdentity, LoadsOrSaysWhyNot) {
    InstalledUnit installed;
    std::string error;
    auto plugin = AudioUnitPlugin::load(GetParam().identity, error);
    // A plug-in has to come back exactly when the row expects no error. The next check also proves
    // that a successful load leaves the error text empty.
    EXPECT_EQ(plugin != nullptr, GetParam().error.empty());
    EXPECT_EQ(error, GetParam().error);
}

// An identity is three codes of four bytes each, joined by two colons. Text that breaks this form
// is quoted back in the error, even when it is empty. Text with the right form but no matching
// component gets the other message: OtherType differs only in its first code and OtherMaker only
// in its last, so both have to take part in the lookup.
INSTANTIATE_TEST_SUITE_P(Identities, AudioUnitIdentity, ::testing::Values(
    IdentityCase{"Installed", "aufx:test:Qorl", ""},
    IdentityCase{"OneColon", "aufx:testQorl", "Not an Audio Unit identity: aufx:testQorl"},
    IdentityCase{"ThreeByteSubtype", "aufx:tes:Qorl", "Not an Audio Unit identity: aufx:tes:Qorl"},
    IdentityCase{"LongMaker", "aufx:test:Qorl:x", "Not an Audio Unit identity: aufx:test:Qorl:x"},
    IdentityCase{"Empty", "", "Not an Audio Unit identity: "},
    IdentityCase{"OtherType", "aumu:test:Qorl", "The Audio Unit isn't installed"},
    IdentityCase{"OtherMaker", "aufx:test:Qrl1", "The Audio Unit isn't installed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioUnitLoad, ReportsCreationAndSetUpFailuresWithTheirStatus) {
    {
        // The inner scope ends before the second component is installed, so two components with
        // the same identity are never registered together.
        InstalledUnit installed({}, {}, false);
        std::string error;
        EXPECT_EQ(AudioUnitPlugin::load(kIdentity, error), nullptr);
        EXPECT_EQ(error, "The Audio Unit couldn't be created (-10863)");
    }
    quorl::test::TestUnitShape refusing;
    // This time the instance is created, but its initialization returns -50. The load must then
    // give no plug-in and carry that status into the message.
    refusing.initializeStatus = -50;
    InstalledUnit installed({}, refusing);
    std::string error;
    EXPECT_EQ(AudioUnitPlugin::load(kIdentity, error), nullptr);
    EXPECT_EQ(error, "The Audio Unit couldn't be set up (-50)");
}

// ---- parameters -----------------------------------------------------------------------------

struct ParameterCase {
    // `unit` is what the component reports, and `expected` is compared whole, so a field that
    // isn't meant to change is checked too.
    const char* name;
    UnitParameter unit;
    ControllablePlugin::Parameter expected;
};

// The ID and name must match those in expected(), or every row of the table fails. Fields not set
// here, such as the flags and value strings, keep the defaults of UnitParameter until with()
// changes them.
UnitParameter unitParameter(std::uint32_t unitKind, float minimum, float maximum, float defaultValue = 0.0f) {
    UnitParameter p;
    p.id = 5;
    p.name = "Drive";
    p.unit = unitKind;
    p.minimum = minimum;
    p.maximum = maximum;
    p.defaultValue = defaultValue;
    return p;
}

// The default value here is normalized, while unitParameter() takes it in plain units: 25 in a
// range of 0 to 100 is written as 0.25.
ControllablePlugin::Parameter expected(std::string units, std::int32_t steps, double defaultValue,
                                       std::string title = "Drive", bool writable = true, bool hidden = false) {
    ControllablePlugin::Parameter p;
    p.id = 5;
    p.title = std::move(title);
    p.units = std::move(units);
    p.stepCount = steps;
    p.defaultValue = defaultValue;
    p.writable = writable;
    p.hidden = hidden;
    return p;
}

// Works on its own copy and returns it, so that a table row can adjust one field within a single
// expression.
UnitParameter with(UnitParameter p, std::function<void(UnitParameter&)> change) {
    change(p);
    return p;
}

class AudioUnitParameters : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(AudioUnitParameters, AreReadFromTheInfo) {
    InstalledUnit installed({GetParam().unit});
    auto plugin = installed.load();
    ASSERT_NE(plugin, nullptr);
    // The size is asserted first because the next line indexes the list.
    ASSERT_EQ(plugin->parameters().size(), 1u);
    EXPECT_EQ(plugin->parameters()[0], GetParam().expected);
}

// Defaults are mapped as (default - minimum) / (maximum - minimum): Hertz gives (10020 - 20) /
// 20000 = 0.5 and Decibels (-48 + 96) / 96 = 0.5. With equal limits that would divide by zero, so
// the result is 0. Steps come from the unit kind as well as the range: 0 to 4 has 4 steps when
// indexed and none when generic, and an indexed range of 0.5 has none either. A 512-byte name
// string gives an empty title and doesn't fall back to Drive. A parameter without the readable
// flag is hidden, not dropped.
INSTANTIATE_TEST_SUITE_P(Infos, AudioUnitParameters, ::testing::Values(
    ParameterCase{"Boolean", unitParameter(au::kUnitBoolean, 0, 1, 1), expected("", 1, 1.0)},
    ParameterCase{"IndexedFourSteps", unitParameter(au::kUnitIndexed, 0, 4, 1), expected("", 4, 0.25)},
    ParameterCase{"IndexedBelowOne", unitParameter(au::kUnitIndexed, 0, 0.5f), expected("", 0, 0.0)},
    ParameterCase{"GenericContinuous", unitParameter(au::kUnitGeneric, 0, 4), expected("", 0, 0.0)},
    ParameterCase{"Percent", unitParameter(au::kUnitPercent, 0, 100, 25), expected("%", 0, 0.25)},
    ParameterCase{"Seconds", unitParameter(au::kUnitSeconds, 0, 1), expected("s", 0, 0.0)},
    ParameterCase{"Hertz", unitParameter(au::kUnitHertz, 20, 20020, 10020), expected("Hz", 0, 0.5)},
    ParameterCase{"Cents", unitParameter(au::kUnitCents, 0, 1), expected("cents", 0, 0.0)},
    ParameterCase{"Semitones", unitParameter(au::kUnitRelativeSemiTones, 0, 1), expected("st", 0, 0.0)},
    ParameterCase{"Decibels", unitParameter(au::kUnitDecibels, -96, 0, -48), expected("dB", 0, 0.5)},
    ParameterCase{"Milliseconds", unitParameter(au::kUnitMilliseconds, 0, 1), expected("ms", 0, 0.0)},
    ParameterCase{"CustomNamed", with(unitParameter(au::kUnitCustom, 0, 1), [](auto& p) { p.unitName = "widgets"; }),
                  expected("widgets", 0, 0.0)},
    ParameterCase{"CustomUnnamed", unitParameter(au::kUnitCustom, 0, 1), expected("", 0, 0.0)},
    ParameterCase{"EmptyRangeDefault", unitParameter(au::kUnitGeneric, 3, 3, 3), expected("", 0, 0.0)},
    ParameterCase{"NameString", with(unitParameter(au::kUnitGeneric, 0, 1), [](auto& p) { p.nameString = "Drive Amount \xC3\xA9"; }),
                  expected("", 0, 0.0, "Drive Amount \xC3\xA9")},
    ParameterCase{"NameTooLong", with(unitParameter(au::kUnitGeneric, 0, 1), [](auto& p) { p.nameString = std::string(512, 'a'); }),
                  expected("", 0, 0.0, "")},
    ParameterCase{"ReadOnly", with(unitParameter(au::kUnitGeneric, 0, 1), [](auto& p) { p.flags = au::kParameterFlagReadable; }),
                  expected("", 0, 0.0, "Drive", false, false)},
    ParameterCase{"Unreadable", with(unitParameter(au::kUnitGeneric, 0, 1), [](auto& p) { p.flags = au::kParameterFlagWritable; }),
                  expected("", 0, 0.0, "Drive", true, true)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioUnitParameterList, SkipsUnreadableInfosAndReleasesNamesItWasGiven) {
    UnitParameter kept = unitParameter(au::kUnitGeneric, 0, 1);
    kept.nameString = "Kept";
    kept.releaseName = true;
    UnitParameter lost = unitParameter(au::kUnitGeneric, 0, 1);
    lost.id = 6;
    // The failing parameter stands first in the list, so the test also shows that a failed read
    // skips one entry and doesn't end the walk.
    lost.infoFails = true;
    InstalledUnit installed({lost, kept});
    auto plugin = installed.load();
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->parameters().size(), 1u);
    EXPECT_EQ(plugin->parameters()[0].title, "Kept");
    // One release for each read of the info: the processor's ranges, then the list.
    EXPECT_EQ(installed.made->releasedStrings, 2u);
}

TEST(AudioUnitValues, MapBetweenPlainAndNormalized) {
    UnitParameter ten = unitParameter(au::kUnitGeneric, 0, 10);
    ten.id = 1;
    // A range of no width, for which the normalizing division has no answer.
    UnitParameter flat = unitParameter(au::kUnitGeneric, 3, 3);
    flat.id = 2;
    InstalledUnit installed({ten, flat});
    auto plugin = installed.load();
    ASSERT_NE(plugin, nullptr);
    // Written straight on the unit, past the plug-in, so the next read shows that normalized()
    // asks the unit for its present value: 2.5 of 10 is 0.25.
    installed.made->values[1] = 2.5f;
    EXPECT_DOUBLE_EQ(plugin->normalized(1), 0.25);
    plugin->setNormalized(1, 1.7);  // clamped to 1, so the plain maximum
    EXPECT_EQ(installed.made->values[1], 10.0f);
    plugin->setNormalized(1, -3.0);
    EXPECT_EQ(installed.made->values[1], 0.0f);
    EXPECT_EQ(plugin->normalized(2), 0.0);   // minimum equals maximum
    EXPECT_EQ(plugin->normalized(99), 0.0);  // no such parameter: the read fails
    double out = 0;
    // These conversions work on the range alone: 0.5 of 0 to 10 is 5, and 7.5 comes back as 0.75.
    EXPECT_TRUE(plugin->toPlain(1, 0.5, out));
    EXPECT_DOUBLE_EQ(out, 5.0);
    EXPECT_TRUE(plugin->fromPlain(1, 7.5, out));
    EXPECT_DOUBLE_EQ(out, 0.75);
    // 20 lies above the maximum of 10 and would map to 2, so the result is held at 1. The call
    // still reports success.
    EXPECT_TRUE(plugin->fromPlain(1, 20, out));
    EXPECT_DOUBLE_EQ(out, 1.0);
    EXPECT_TRUE(plugin->toPlain(99, 0.3, out));  // without a range the value passes unchanged
    EXPECT_DOUBLE_EQ(out, 0.3);
}

// `normalized` is the position from 0 to 1 that is passed to display(), so the plain value behind
// `text` depends on the range of `unit`.
struct DisplayCase {
    const char* name;
    UnitParameter unit;
    double normalized;
    std::string text;
};

// The range of 0 to 2 makes the plain value the index into the three strings: 0.5 is plain 1, so
// "Mid". With `ownFormat` the unit can also format values itself.
UnitParameter indexedThree(bool ownFormat = false) {
    UnitParameter p = unitParameter(au::kUnitIndexed, 0, 2);
    p.valueStrings = {"Low", "Mid", "High"};
    p.ownFormat = ownFormat;
    return p;
}

class AudioUnitDisplay : public ::testing::TestWithParam<DisplayCase> {};

// The order is the unit's string for the index, then the unit's own formatting, then a plain
// number. A step that yields nothing hands over to the next.
TEST_P(AudioUnitDisplay, FallsBackFromValueStringsToTheUnitToNumbers) {
    InstalledUnit installed({GetParam().unit});
    auto plugin = installed.load();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->display(5, GetParam().normalized), GetParam().text);
}

// The two PastTheList rows ask for plain 4 where only two strings exist, so one falls to the
// unit's text and the other on to a number. An empty string counts as no string. Decimals shrink
// as the size grows: 123.4 prints as 123, 12.34 as 12.3 and 1.234 as 1.23. The choice goes by size
// without the sign, so -200 has no decimals.
INSTANTIATE_TEST_SUITE_P(Fallbacks, AudioUnitDisplay, ::testing::Values(
    DisplayCase{"SecondString", indexedThree(), 0.5, "Mid"},
    DisplayCase{"LastString", indexedThree(), 1.0, "High"},
    DisplayCase{"RoundsToNearest", indexedThree(), 0.3, "Mid"},  // plain 0.6 rounds to index 1
    DisplayCase{"PastTheListToTheUnit",
                with(unitParameter(au::kUnitIndexed, 0, 4), [](auto& p) { p.valueStrings = {"A", "B"}; p.ownFormat = true; }),
                1.0, "4 units"},
    DisplayCase{"PastTheListToNumbers",
                with(unitParameter(au::kUnitIndexed, 0, 4), [](auto& p) { p.valueStrings = {"A", "B"}; }), 1.0, "4.00"},
    DisplayCase{"EmptyStringFallsThrough",
                with(unitParameter(au::kUnitIndexed, 0, 1), [](auto& p) { p.valueStrings = {"", "On"}; }), 0.0, "0.00"},
    DisplayCase{"UnitFormats", with(unitParameter(au::kUnitGeneric, 0, 10), [](auto& p) { p.ownFormat = true; }), 0.5, "5 units"},
    DisplayCase{"Hundreds", unitParameter(au::kUnitGeneric, 0, 1234), 0.1, "123"},
    DisplayCase{"Tens", unitParameter(au::kUnitGeneric, 0, 123.4f), 0.1, "12.3"},
    DisplayCase{"Ones", unitParameter(au::kUnitGeneric, 0, 12.34f), 0.1, "1.23"},
    DisplayCase{"Negative", unitParameter(au::kUnitGeneric, -200, 0), 0.0, "-200"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- changes, gestures, restarts ------------------------------------------------------------

TEST(AudioUnitReports, MergeValueChangesKeepGesturesAndIgnoreTheirOwnSets) {
    UnitParameter a = unitParameter(au::kUnitGeneric, 0, 10);
    a.id = 1;
    UnitParameter b = unitParameter(au::kUnitGeneric, 0, 10);
    b.id = 2;
    InstalledUnit installed({a, b});
    auto plugin = installed.load();
    ASSERT_NE(plugin, nullptr);
    HostTestAudioUnit& unit = *installed.made;
    unit.editorGesture(1, true);
    // Parameter 1 changes twice before anything is taken, so only its last value, 8 of 10, is left
    // as 0.8. Parameter 2 stays at 0.5, the value it had when the editor reported it, although
    // setNormalized moves it afterwards.
    unit.editorChanges(1, 2.0f);
    unit.editorChanges(2, 5.0f);
    unit.editorChanges(1, 8.0f);
    unit.editorGesture(1, false);
    plugin->setNormalized(2, 0.1);  // the plug-in's own set is not reported back
    EXPECT_EQ(plugin->takeChanges(), (std::vector<ControllablePlugin::Change>{{1, 0.8}, {2, 0.5}}));
    // Gestures aren't merged like values: the begin and the end both arrive, in the order they
    // happened.
    EXPECT_EQ(plugin->takeGestures(), (std::vector<ControllablePlugin::Gesture>{{1, true}, {1, false}}));
    // Taking also empties the lists, so a second call returns nothing.
    EXPECT_TRUE(plugin->takeChanges().empty());
    EXPECT_TRUE(plugin->takeGestures().empty());

    // Value changes and gestures alone raise no restart flag.
    EXPECT_EQ(plugin->takeRestartFlags(), 0u);
    unit.propertyChanges(au::Property::Latency);
    EXPECT_EQ(plugin->takeRestartFlags(), ControllablePlugin::kRestartLatency);
    for (au::Property property : {au::Property::PresentPreset, au::Property::ClassInfo, au::Property::ParameterList}) {
        unit.propertyChanges(property);
        // Taking the flags clears them, so each pass of the loop sees only the flag raised by its
        // own property.
        EXPECT_EQ(plugin->takeRestartFlags(), ControllablePlugin::kRestartParameters);
    }
    // One listener for each of the four properties used above.
    EXPECT_EQ(unit.propertyListeners(), 4u);
}

// ---- state and presets ----------------------------------------------------------------------

TEST(AudioUnitState, RoundTripsAsABinaryPropertyListAndNotifiesOtherListeners) {
    UnitParameter p = unitParameter(au::kUnitGeneric, 0, 10);
    InstalledUnit installed({p});
    auto source = installed.load();
    ASSERT_NE(source, nullptr);
    // Set on the unit directly, so the saved state has to come from the unit's present value and
    // not from something the plug-in remembered.
    installed.made->values[5] = 7.5f;
    std::vector<std::uint8_t> state;
    ASSERT_TRUE(source->state(state));
    // Keeps the comparison below from reading past the end of a short state.
    ASSERT_GE(state.size(), 8u);
    EXPECT_EQ(std::memcmp(state.data(), "bplist00", 8), 0);

    // A second load makes a new unit, and `made` now points to that one. It starts at 0, so the
    // 0.75 found later can only come from the restored state.
    auto restored = installed.load();
    ASSERT_NE(restored, nullptr);
    EXPECT_DOUBLE_EQ(restored->normalized(5), 0.0);
    ASSERT_TRUE(restored->setState(state.data(), state.size()));
    EXPECT_DOUBLE_EQ(restored->normalized(5), 0.75);
    // A restore can move any parameter, so it is reported as one restart flag and not as single
    // changes. Taking the flag here also clears it for the check at the end.
    EXPECT_EQ(restored->takeRestartFlags(), ControllablePlugin::kRestartParameters);
    // The notice of every parameter's change is sent on the plug-in's behalf: it does not hear it.
    EXPECT_TRUE(restored->takeChanges().empty());

    const std::uint8_t garbage[] = {1, 2, 3, 4};
    EXPECT_FALSE(restored->setState(garbage, sizeof garbage));
    // Good bytes with a length of 0 must be refused as well as bytes that are no property list.
    EXPECT_FALSE(restored->setState(state.data(), 0));
    // A refused state has changed nothing, so it must not ask for a refresh.
    EXPECT_EQ(restored->takeRestartFlags(), 0u);
}

TEST(AudioUnitState, ReadsAnXmlPropertyListToo) {
    InstalledUnit installed({unitParameter(au::kUnitGeneric, 0, 10)});
    auto plugin = installed.load();
    ASSERT_NE(plugin, nullptr);
    // The test component keys its values by parameter ID in decimal, so this sets parameter 5 to
    // 2.5, which is 0.25 of its range.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>5</key><real>2.5</real></dict></plist>";
    ASSERT_TRUE(plugin->setState(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()));
    EXPECT_DOUBLE_EQ(plugin->normalized(5), 0.25);
}

TEST(AudioUnitPresets, ListTrimmedFactoryNamesAndLoadByIndex) {
    InstalledUnit installed({unitParameter(au::kUnitGeneric, 0, 10)});
    auto plugin = installed.load();
    ASSERT_NE(plugin, nullptr);
    // Without presets the list is empty, and index 0 is already out of range.
    EXPECT_TRUE(plugin->presets().empty());
    EXPECT_FALSE(plugin->loadPreset(0));
    // The numbers 3, 9 and 11 are the unit's own and differ from the positions in the list, so
    // mixing up the two would show.
    installed.made->presets = {{3, " Warm Pad\n"}, {9, "\t"}, {11, std::string(600, 'x')}};
    // Names that are only white space or are 600 bytes long become empty, but their entries stay.
    // Dropping them would shift the later positions, and loadPreset() goes by position.
    EXPECT_EQ(plugin->presets(), (std::vector<ControllablePlugin::Preset>{{"Warm Pad", 1}, {"", 1}, {"", 1}}));
    ASSERT_TRUE(plugin->loadPreset(1));
    // Position 1 selects the unit's preset number 9.
    EXPECT_EQ(installed.made->presentPreset, 9);
    EXPECT_EQ(plugin->takeRestartFlags(), ControllablePlugin::kRestartParameters);
    // The list has three entries, so 3 is the first position past its end.
    EXPECT_FALSE(plugin->loadPreset(3));
    installed.made->presetRefused = true;
    EXPECT_FALSE(plugin->loadPreset(0));
    // Neither the bad index nor the unit's refusal leaves a restart flag behind.
    EXPECT_EQ(plugin->takeRestartFlags(), 0u);
}

// ---- editor ---------------------------------------------------------------------------------

struct SizeCase {
    std::uint32_t width, height, constrainedWidth, constrainedHeight;
};

class AudioUnitEditorSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(AudioUnitEditorSize, IsAtLeast120By80) {
    InstalledUnit installed;
    auto plugin = installed.load();
    ASSERT_NE(plugin, nullptr);
    // The binding holds a copy of the row, so `width` and `height` can be changed by the call
    // while the expected pair stays as written.
    auto [width, height, cw, ch] = GetParam();
    plugin->constrainEditorSize(width, height);
    EXPECT_EQ(width, cw);
    EXPECT_EQ(height, ch);
}

// Each side is raised on its own: 0 by 600 becomes 120 by 600. The limits themselves, 120 by 80,
// pass unchanged.
INSTANTIATE_TEST_SUITE_P(Sizes, AudioUnitEditorSize, ::testing::Values(
    SizeCase{100, 50, 120, 80}, SizeCase{800, 600, 800, 600}, SizeCase{0, 600, 120, 600}, SizeCase{120, 80, 120, 80}));

// The handler is a plain function pointer, so the object that collects the sizes travels as the
// context pointer and is cast back inside.
struct Resized {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    static void handler(void* context, std::uint32_t width, std::uint32_t height) {
        static_cast<Resized*>(context)->sizes.emplace_back(width, height);
    }
};

TEST(AudioUnitEditor, OpensTheUnitsViewAndReportsItsOwnResizesOnce) {
    InstalledUnit installed;
    auto plugin = installed.load();
    ASSERT_NE(plugin, nullptr);
    std::uint32_t width = 0, height = 0;
    EXPECT_FALSE(plugin->hasEditor());
    // The parent is a made-up address that the test only compares as a value later on.
    EXPECT_FALSE(plugin->openEditor(reinterpret_cast<void*>(0x1234), width, height));
    installed.made->offersView = true;
    installed.made->viewFails = true;
    // hasEditor() only says whether the unit offers a view. Whether one can really be made shows
    // in openEditor(), which fails here.
    EXPECT_TRUE(plugin->hasEditor());
    EXPECT_FALSE(plugin->openEditor(reinterpret_cast<void*>(0x1234), width, height));
    installed.made->viewFails = false;

    std::vector<std::function<void()>> queued;
    // Work for the main thread is held in a list, so the test decides when it runs and can count
    // what was queued.
    plugin->setMainQueue([&](std::function<void()> run) { queued.push_back(std::move(run)); });
    Resized resized;
    plugin->setResizeHandler(&Resized::handler, &resized);
    ASSERT_TRUE(plugin->openEditor(reinterpret_cast<void*>(0x1234), width, height));
    EXPECT_EQ(width, 640u);  // the view's 640.4 by 400.9, truncated
    EXPECT_EQ(height, 400u);
    test::TestView& view = *installed.made->view;
    EXPECT_EQ(view.parent_, reinterpret_cast<void*>(0x1234));
    EXPECT_FALSE(plugin->editorResizable());
    // The view changes after it was opened, and the answer follows, so the flag must be read from
    // the view at each call.
    view.flexible_ = true;
    EXPECT_TRUE(plugin->editorResizable());

    // Two frame changes before the queue runs make one report, with the size the view has then.
    view.setSize(700, 500);
    view.setSize(720.7, 510.2);
    // The second change finds a run already waiting and adds none. When it runs it reads the size
    // afresh, and 720.7 by 510.2 is cut to 720 by 510.
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    EXPECT_EQ(resized.sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{720, 510}}));

    // A size the host applied, or one that matches the window, is not reported back.
    plugin->setEditorSize(800, 600);
    // The host's own resize still queues a run. The run itself finds that there is nothing to
    // report.
    ASSERT_EQ(queued.size(), 2u);
    queued[1]();
    // The window already has the size that the view takes next, so the view's own change needs no
    // resize.
    view.parentWidth_ = 900;
    view.parentHeight_ = 700;
    view.setSize(900, 700);
    ASSERT_EQ(queued.size(), 3u);
    queued[2]();
    // Still only the report of 720 by 510 from before.
    EXPECT_EQ(resized.sizes.size(), 1u);

    plugin->closeEditor();
    // The view was last flexible, so this false comes from having no open editor.
    EXPECT_FALSE(plugin->editorResizable());
}

} // namespace
} // namespace quorl::pluginhost
