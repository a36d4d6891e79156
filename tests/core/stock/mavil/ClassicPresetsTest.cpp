/*
 * Checks the classic preset list as data, then by loading it into a device. The data tests walk a
 * freshly built list and compare key counts, order, value ranges and the pairing of keys with
 * sounds; the device serves there only as a table of parameter limits. The loading test uses the
 * device's own list and reads parameters back after each load. The expected numbers depend on one
 * another, so adding, moving or retuning a sound usually means updating several tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/stock/mavil/ClassicPresets.h"
#include "core/stock/mavil/Mavil.h"
#include "tests/core/stock/EffectHarness.h"

namespace quorl::stock::test {
namespace {

using mavil::classicPresets;

// Returns a reference into list, so the list must outlive the result. An unknown name records a
// failure and falls back to the first preset, which lets the caller carry on; the list must
// therefore not be empty.
const Preset& named(const std::vector<Preset>& list, const std::string& name) {
    for (const Preset& p : list)
        if (p.name == name) return p;
    ADD_FAILURE() << "no preset " << name;
    return list.front();
}

// Gives lookup by key. A map holds a key once, so a repeated key would vanish here; the range test
// looks for repeats in the raw values instead.
std::map<std::string, double> valuesOf(const Preset& p) { return {p.values.begin(), p.values.end()}; }

// How many presets set each key: any key set more or less often, or set at all when it should
// never be, fails.
TEST(ClassicPresets, KeysAreSetAsOftenAsTheSoundDesignCalls) {
    // Some counts are tied to rules further down: c.on and lfo1.sync at 3 match the three sounds
    // named for each in the families test, and arp.on at 6 matches the size of the Arps category.
    const std::map<std::string, int> expected{
        {"a.engine", 46}, {"a.level", 2}, {"a.octave", 16}, {"a.shape", 61}, {"a.warp", 44}, {"a.unison", 21},
        {"a.detune", 16}, {"a.spread", 2}, {"a.pan", 3},
        {"b.on", 42}, {"b.engine", 19}, {"b.level", 27}, {"b.octave", 14}, {"b.fine", 13}, {"b.shape", 30},
        {"b.warp", 12}, {"b.unison", 3}, {"b.detune", 1}, {"b.pan", 3},
        {"c.on", 3}, {"c.engine", 1}, {"c.level", 3}, {"c.octave", 2}, {"c.semi", 1}, {"c.fine", 1},
        {"c.shape", 3}, {"c.warp", 1},
        {"orbit", 4}, {"sub", 3}, {"subshape", 1}, {"noise", 7}, {"noisecolor", 4}, {"drift", 13},
        {"filter", 61}, {"cutoff", 63}, {"resonance", 32}, {"heat", 13}, {"keytrack", 2}, {"fenvamount", 29},
        {"fvelocity", 4}, {"vowel", 6}, {"glow", 1},
        {"amp.attack", 73}, {"amp.decay", 58}, {"amp.sustain", 57}, {"amp.release", 83},
        {"fenv.attack", 6}, {"fenv.decay", 12}, {"fenv.sustain", 8},
        {"menv.attack", 1}, {"menv.decay", 10}, {"menv.sustain", 1}, {"menv.release", 1},
        {"lfo1.rate", 9}, {"lfo1.sync", 3}, {"lfo1.delay", 25}, {"vibrato", 24},
        {"lfo2.shape", 4}, {"lfo2.rate", 13}, {"lfo2.sync", 1},
        {"mod1.source", 30}, {"mod1.dest", 30}, {"mod1.amount", 30}, {"mod2.source", 4}, {"mod2.dest", 4},
        {"mod2.amount", 4}, {"mod3.source", 1}, {"mod3.dest", 1}, {"mod3.amount", 1},
        {"voice.mode", 24}, {"voice.glide", 18}, {"voice.velocity", 23},
        {"arp.on", 6}, {"arp.mode", 6}, {"arp.rate", 6}, {"arp.octaves", 4}, {"arp.gate", 4}, {"arp.swing", 1},
        {"fx.ensemble", 18}, {"fx.trails", 19}, {"fx.trailsnote", 4}, {"fx.trailsfeedback", 1}, {"fx.halo", 87},
        {"fx.halosize", 2}, {"fx.halodecay", 6}, {"fx.span", 1},
    };
    std::map<std::string, int> counted;
    for (const Preset& p : classicPresets())
        for (const auto& [key, value] : p.values) ++counted[key];
    // Indexing adds a zero entry for a key no preset sets, so such a key fails as 0 against n. The
    // next loop covers the other direction, keys that are set but not expected.
    for (const auto& [key, n] : expected) EXPECT_EQ(counted[key], n) << key;
    for (const auto& [key, n] : counted) EXPECT_TRUE(expected.contains(key)) << key << " is set " << n << " times";
}

TEST(ClassicPresets, ListHasItsCategoriesInOrderAndUniqueNames) {
    const auto list = classicPresets();
    ASSERT_EQ(list.size(), 96u);
    EXPECT_EQ(list[0].name, "Deep Sub");
    EXPECT_EQ(list[0].category, "Bass");
    EXPECT_EQ(list[95].name, "Mist Span");
    EXPECT_EQ(list[95].category, "Mavil");
    const std::vector<std::pair<std::string, int>> categories{
        {"Bass", 10}, {"Lead", 8}, {"Pad", 10}, {"Keys", 9}, {"Mallets", 10}, {"Plucks", 10},
        {"Strings", 9}, {"Brass", 4}, {"Woodwind", 5}, {"Arps", 6}, {"FX", 7}, {"Mavil", 8}};
    // The position runs on across categories, so each one must be a single unbroken block: Bass
    // fills 0 to 9, Lead 10 to 17, and the counts add up to 96.
    std::size_t at = 0;
    for (const auto& [category, n] : categories)
        for (int i = 0; i < n; ++i, ++at) EXPECT_EQ(list[at].category, category) << at;
    std::set<std::string> names;
    for (const Preset& p : list) {
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        EXPECT_TRUE(p.extra.empty()) << p.name;
        EXPECT_GE(p.values.size(), 7u) << p.name;
        EXPECT_LE(p.values.size(), 30u) << p.name;
    }
    // The fully given sounds keep their places and their number of values.
    const std::vector<std::tuple<std::size_t, std::string, std::size_t>> given{
        {2, "Acid Line", 14},      {14, "Supersaw Lead", 11},  {18, "Mavil Halo Pad", 22},
        {28, "Electric Piano", 30}, {37, "Marimba", 10},       {56, "Harpsichord", 15},
        {57, "String Ensemble", 30}, {66, "Brass Section", 18}, {70, "Flute", 18},
        {75, "Mavil Arp Up", 14},  {82, "Riser", 14},          {94, "Trails of Light", 15}};
    for (const auto& [position, name, count] : given) {
        EXPECT_EQ(list[position].name, name);
        EXPECT_EQ(list[position].values.size(), count) << name;
    }
}

// Every value lands exactly: known key, set once, in range, whole where stepped.
TEST(ClassicPresets, EveryValueIsAKnownKeyInRangeAndWholeWhereStepped) {
    auto device = std::make_unique<Mavil>(Mavil::Edition::Classic);
    for (const Preset& p : classicPresets()) {
        std::set<std::string> seen;
        for (const auto& [key, value] : p.values) {
            EXPECT_TRUE(seen.insert(key).second) << p.name << " sets " << key << " twice";
            const Parameter* row = device->parameter(key);
            // Stops the test on an unknown key, because the row is dereferenced next.
            ASSERT_NE(row, nullptr) << p.name << ": " << key;
            const Parameter& r = *row;
            EXPECT_TRUE(std::isfinite(value)) << p.name << ": " << key;
            EXPECT_GE(value, r.minimum) << p.name << ": " << key;
            EXPECT_LE(value, r.maximum) << p.name << ": " << key;
            if (r.scale == Parameter::Scale::Steps) {
                EXPECT_EQ(value, std::round(value)) << p.name << ": " << key;
            }
            // Stricter than the parameter's range: a modulation amount of zero or below fails even
            // where the range allows it.
            if (key.starts_with("mod") && key.ends_with(".amount")) {
                EXPECT_GT(value, 0.0) << p.name << ": " << key;
            }
        }
        for (const char* slot : {"mod1.", "mod2.", "mod3."}) {
            const std::string s(slot);
            // Each count is 0 or 1, so the sum is 3 for a complete slot and 0 for an untouched
            // one; 1 or 2 means a source, destination or amount was left out.
            const int n = static_cast<int>(seen.count(s + "source") + seen.count(s + "dest") + seen.count(s + "amount"));
            EXPECT_TRUE(n == 0 || n == 3) << p.name << " sets part of " << s;
        }
    }
}

TEST(ClassicPresets, FmShapesSitInsideTheirRatioSlotsAndNoOtherShapeIsFractional) {
    // Scaling by 14.999 and truncating turns a shape into a slot number: 7.167 / 100 * 14.999 is
    // about 1.075, which gives 1.
    EXPECT_EQ(static_cast<int>(7.1671111407427155 / 100.0 * 14.999), 1);
    std::set<double> slots;
    // The inverse of that mapping. The added 0.5 moves the value about 0.075 of a slot past the
    // lower edge, so rounding cannot drop it into the slot below.
    for (int k = 0; k < 15; ++k) slots.insert(0.5 + (k * 100.0) / 14.999);
    for (const Preset& p : classicPresets()) {
        const auto v = valuesOf(p);
        for (const char* osc : {"a.", "b.", "c."}) {
            const std::string o(osc);
            if (!v.contains(o + "shape")) continue;
            const double shape = v.at(o + "shape");
            // A preset that leaves the engine key out counts as not FM, so its shape must be
            // whole.
            const bool fm = v.contains(o + "engine") && v.at(o + "engine") == 2;
            if (fm) {
                // The lookup compares doubles exactly, so a preset shape must carry full
                // precision; a shortened 7.167 would fail.
                EXPECT_TRUE(slots.contains(shape)) << p.name << " " << o << "shape " << shape;
            } else {
                EXPECT_EQ(shape, std::round(shape)) << p.name << " " << o << "shape";
            }
        }
    }
    const auto list = classicPresets();
    // These literals are slots 1, 14 and 6 of the formula above.
    EXPECT_EQ(valuesOf(named(list, "Electric Piano")).at("a.shape"), 7.1671111407427155);
    EXPECT_EQ(valuesOf(named(list, "Electric Piano")).at("b.shape"), 93.83955597039802);
    EXPECT_EQ(valuesOf(named(list, "FM Bell")).at("a.shape"), 40.50266684445629);
}

// The rules that keep each family of keys to the sounds that need it.
TEST(ClassicPresets, FamiliesOfKeysStayWithTheirSounds) {
    const std::set<std::string> organs{"Drawbar Organ", "Jazz Organ", "String Ensemble"};
    const std::set<std::string> synced{"Wobble", "Formant Talker", "Pulse Halo"};
    int dryBass = 0;
    for (const Preset& p : classicPresets()) {
        const auto v = valuesOf(p);
        // Comparing the two booleans checks both directions: a listed sound without the key fails
        // just as an unlisted sound with it does.
        EXPECT_EQ(v.contains("c.on"), organs.contains(p.name)) << p.name;
        bool arp = false;
        for (const auto& [key, value] : v) arp = arp || key.starts_with("arp.");
        EXPECT_EQ(arp, p.category == "Arps") << p.name;
        if (p.category == "Arps") {
            EXPECT_EQ(v.at("arp.on"), 1.0) << p.name;
        }
        EXPECT_EQ(v.contains("lfo1.sync"), synced.contains(p.name)) << p.name;
        if (v.contains("lfo1.sync")) {
            EXPECT_EQ(v.at("lfo1.sync"), p.name == "Pulse Halo" ? 8.0 : 5.0) << p.name;
            // The delay has to be written out in the preset, since at() throws when the key is
            // absent.
            EXPECT_EQ(v.at("lfo1.delay"), 0.0) << p.name;
        }
        // Counts only Bass sounds that set the halo to zero explicitly; one that omits the key is
        // not counted.
        if (p.category == "Bass" && v.contains("fx.halo") && v.at("fx.halo") == 0.0) ++dryBass;
    }
    EXPECT_EQ(dryBass, 8);
}

// Loading resets first: whatever was set before, and whatever the last preset set, is gone.
TEST(ClassicPresets, LoadingAPresetLeavesNothingOfWhatCameBefore) {
    auto device = std::make_unique<Mavil>(Mavil::Edition::Classic);
    const auto& list = device->presets();
    ASSERT_EQ(list.size(), 96u);
    // The device hands out the same list object on each call, so the reference stays usable across
    // the loads below.
    EXPECT_EQ(&list, &device->presets());
    EXPECT_EQ(list, classicPresets());
    for (std::size_t i = 0; i < list.size(); ++i) {
        set(*device, "volume", 6);
        set(*device, "voice.poly", 3);
        set(*device, "voice.bend", 12);
        ASSERT_TRUE(device->loadPreset(i));
        // No preset sets volume, voice.poly or voice.bend, as the key counts above show, so these
        // three values can only come from the reset.
        EXPECT_EQ(get(*device, "volume"), -4.0) << list[i].name;
        EXPECT_EQ(get(*device, "voice.poly"), 16.0) << list[i].name;
        EXPECT_EQ(get(*device, "voice.bend"), 2.0) << list[i].name;
        for (const auto& [key, value] : list[i].values) EXPECT_EQ(get(*device, key), value) << list[i].name << " " << key;
    }
    // Valid indices end at 95, so the first one past the end is refused.
    EXPECT_FALSE(device->loadPreset(96));

    const auto index = [&](const std::string& name) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name) return i;
        // A missing name yields the list size, an index loadPreset refuses, so the assertion
        // around the load reports it.
        return list.size();
    };
    // Here nothing is set by hand between two loads, so a leftover could only come from the first
    // sound.
    ASSERT_TRUE(device->loadPreset(index("Supersaw Lead")));
    ASSERT_TRUE(device->loadPreset(index("Acid Line")));
    EXPECT_EQ(get(*device, "a.unison"), 1.0);
    EXPECT_EQ(get(*device, "b.on"), 0.0);

    // The operator edition offers its own 94 sounds, without the classic ones.
    EXPECT_EQ(std::make_unique<Mavil>(Mavil::Edition::Modern)->presets().size(), 94u);
}

TEST(ClassicPresets, TwoBuildsAreEqualAndShareNothing) {
    const auto first = classicPresets();
    const auto second = classicPresets();
    ASSERT_EQ(first, second);
    // Both lists are alive at once, so equal addresses would mean shared storage, not reused
    // memory.
    EXPECT_NE(first[0].name.data(), second[0].name.data());
    EXPECT_NE(first[0].values.data(), second[0].values.data());
    EXPECT_NE(first[95].values[0].first.data(), second[95].values[0].first.data());
}

} // namespace
} // namespace quorl::stock::test
