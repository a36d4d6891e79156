/*
 * Pins the modern preset list down to literal numbers: order and categories, the key and value
 * pairs, the text in extra that holds four corners and the display names, and the tags. The tests
 * share one list through vardel(), pick a sound with byName() and read a plain value with
 * valueOf(). Corner numbers take a longer path: itemOf() cuts one item out of extra, numbers()
 * splits it, and cornerIndex() turns a parameter key into a position. The last test loads presets
 * into Mavil devices and reads the same facts back from the engine. A changed recipe, count or
 * order therefore needs its literals changed here too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/stock/mavil/Mavil.h"
#include "core/stock/mavil/VardelParameters.h"
#include "core/stock/mavil/presets/VardelPresets.h"

namespace quorl::stock {
namespace {

// Returns a reference into the list, so the list has to outlive it; vardel() does, being static.
// The first match wins, which is enough because the first test requires unique names.
const Preset& byName(const std::vector<Preset>& list, std::string_view name) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const Preset& p) { return p.name == name; });
    EXPECT_NE(found, list.end()) << name;
    return *found;
}

// A missing key records a failure and yields 0.0, so the test runs on and an absent key is still
// told apart from a stored zero.
double valueOf(const Preset& preset, std::string_view key) {
    for (const auto& [k, v] : preset.values)
        if (k == key) return v;
    ADD_FAILURE() << preset.name << " has no " << key;
    return 0.0;
}

// Searching for ";key=" matches whole keys only, and the leading "v2" can't be found because no
// semicolon precedes it. In "v2;x=0.5;y=0.5" the key "x" gives "0.5". For the last item find()
// returns npos, and substr() clamps the huge count to the end of the text.
std::string itemOf(const std::string& extra, std::string_view key) {
    const std::string tag = ";" + std::string(key) + "=";
    const auto at = extra.find(tag);
    if (at == std::string::npos) return {};
    const auto from = at + tag.size();
    return extra.substr(from, extra.find(';', from) - from);
}

std::vector<double> numbers(const std::string& text) {
    std::vector<double> out;
    std::stringstream in(text);
    std::string piece;
    while (std::getline(in, piece, ',')) {
        double v = 0.0;
        // A piece that doesn't parse leaves v at 0.0 but is still pushed, so later numbers keep
        // their positions and the size counts pieces, not successful parses.
        std::from_chars(piece.data(), piece.data() + piece.size(), v);
        out.push_back(v);
    }
    return out;
}

// The position of a sound parameter's number within a corner.
std::size_t cornerIndex(std::string_view key) {
    const auto table = mavil::vardelParameters();
    // The first four table entries have no number in a corner, so table entry 4 is corner position
    // 0. The order of the table is thus also the order of the numbers in the text.
    for (std::size_t i = 4; i < table.size(); ++i)
        if (table[i].key == key) return i - 4;
    ADD_FAILURE() << key;
    return 0;
}

const std::vector<Preset>& vardel() {
    static const std::vector<Preset> list = mavil::vardelPresets();
    return list;
}

TEST(VardelPresets, ListOrderCategoriesAndEditions) {
    const auto& list = vardel();
    // This has to stop the test on failure, since the lines below index up to 93.
    ASSERT_EQ(list.size(), 94u);
    EXPECT_EQ(list[0].name, "Tine Electric Piano");
    EXPECT_EQ(list[0].category, "Keys");
    EXPECT_EQ(list[93].name, "Granular Dust");
    EXPECT_EQ(list[93].category, "Texture");
    // The counts add up to 94, the size asserted above, so the walk below visits every entry.
    const std::vector<std::pair<std::string, int>> counts{
        {"Keys", 12}, {"Organ", 6}, {"Mallets", 9}, {"Bells", 6}, {"Plucked", 9}, {"Winds", 8}, {"Brass", 5},
        {"Strings", 6}, {"Choir", 4}, {"Bass", 10}, {"Lead", 8}, {"Pad", 7}, {"Texture", 4}};
    // The position carries on from one category to the next, so each category must be one unbroken
    // block in this order. Brass, for example, starts after 50 entries and covers 50 to 54.
    std::size_t at = 0;
    for (const auto& [category, count] : counts)
        for (int i = 0; i < count; ++i, ++at) EXPECT_EQ(list[at].category, category) << at;
    std::set<std::string> names;
    for (const Preset& p : list) EXPECT_TRUE(names.insert(p.name).second) << p.name;
    EXPECT_EQ(list[52].name, "Muted Trumpet");
    EXPECT_EQ(list[52].category, "Brass");

    EXPECT_EQ(mavil::vardelPresets(), list) << "two builds are equal";

    const Mavil modern(Mavil::Edition::Modern);
    const Mavil both(Mavil::Edition::Both);
    EXPECT_EQ(modern.presets(), list);
    // Equal addresses mean that Modern devices share one list instead of each holding a copy.
    EXPECT_EQ(&modern.presets(), &Mavil(Mavil::Edition::Modern).presets());
    const auto& classic = Mavil(Mavil::Edition::Classic).presets();
    // The modern sounds come first and the classic ones follow. The size is asserted before
    // std::equal, which with three iterators doesn't check the length of the second range.
    ASSERT_EQ(both.presets().size(), 94u + classic.size());
    EXPECT_TRUE(std::equal(list.begin(), list.end(), both.presets().begin()));
}

TEST(VardelPresets, MergedListRenamesClassicEntries) {
    // "Glass Pad" is also the name of a modern sound, so the category prefix is what keeps the
    // merged names distinct.
    const std::vector<Preset> classic{{"Deep Sub", "Bass", {{"volume", -2}}, ""}, {"Glass Pad", "Pad", {}, "x"}};
    const auto merged = mavil::mergedPresets(vardel(), classic);
    ASSERT_EQ(merged.size(), 96u);
    EXPECT_EQ(merged[94].name, "Bass: Deep Sub");
    EXPECT_EQ(merged[94].category, "Classic");
    EXPECT_EQ(merged[94].values, classic[0].values);
    EXPECT_EQ(merged[95].name, "Pad: Glass Pad");
    EXPECT_EQ(merged[95].extra, "x");
    EXPECT_EQ(mavil::presetTags(merged[94]), "classic");
    // Outside the combined list a classic sound keeps its category and finds the same-named tags.
    EXPECT_EQ(mavil::presetTags(classic[0]), "bass, sub, trap");
    // The category is matched with its case: "classic" is not "Classic", so neither the fixed tag
    // nor a table entry applies.
    EXPECT_EQ(mavil::presetTags(Preset{"Deep Sub", "classic", {}, ""}), "");
}

TEST(VardelPresets, CalibratedVolumeComesLast) {
    const std::vector<std::pair<const char*, double>> cases{
        {"Tine Electric Piano", -1.28}, {"Woodblock Tap", 12}, {"Crystal Bowl", -5.92}, {"Funk Clav", 5.12},
        {"Jungle Reese", 3.12}, {"Warm Analog Bass", 4.85}, {"Boom Sub", 1.23}, {"Muted Trumpet", 11.93}};
    for (const auto& [name, volume] : cases) {
        const Preset& p = byName(vardel(), name);
        ASSERT_FALSE(p.values.empty());
        EXPECT_EQ(p.values.back().first, "volume") << name;
        EXPECT_NEAR(p.values.back().second, volume, 1e-9) << name;
    }
    for (const Preset& p : vardel()) {
        // Exactly one "model" entry, and it leads the list, so no later pair can override it.
        EXPECT_EQ(std::count_if(p.values.begin(), p.values.end(), [](const auto& v) { return v.first == "model"; }), 1);
        EXPECT_EQ(p.values.front(), (std::pair<std::string, double>{"model", 1})) << p.name;
    }
}

TEST(VardelPresets, BuilderWritesKeysInOrder) {
    const Preset& tine = byName(vardel(), "Tine Electric Piano");
    // The constructor's values lead, "fx.halo" keeping its place when space() changes it.
    const std::vector<std::pair<std::string, double>> head{{"model", 1},     {"fx.halo", 14}, {"lfo1.delay", 0},
                                                           {"f1.type", 2},   {"f1.cutoff", 16000},
                                                           {"f1.resonance", 0}, {"f1.keytrack", 0}};
    ASSERT_GT(tine.values.size(), head.size());
    // Only the first seven pairs are compared in order; the size check above keeps the comparison
    // within the list.
    EXPECT_TRUE(std::equal(head.begin(), head.end(), tine.values.begin()));
    // expression(3, 13, 70, 2, 40): slots 1 to 10, then nothing.
    const double slots[10][3] = {{8, 13, 70}, {8, 14, 30}, {10, 2, 40},  {13, 13, 60}, {13, 14, 40},
                                 {14, 26, 60}, {15, 14, -50}, {16, 4, 100}, {16, 13, 40}, {16, 15, 45}};
    for (int s = 0; s < 10; ++s) {
        // Slot names count from 1 and rows from 0, so row 0 is checked against "lmod1".
        const std::string slot = "lmod" + std::to_string(s + 1);
        EXPECT_EQ(valueOf(tine, slot + ".source"), slots[s][0]) << slot;
        EXPECT_EQ(valueOf(tine, slot + ".dest"), slots[s][1]) << slot;
        EXPECT_EQ(valueOf(tine, slot + ".amount"), slots[s][2]) << slot;
    }
    // A prefix of "lmod1" would match slots 1 and 10 as well, so the test looks for the first slot
    // past the tenth.
    EXPECT_TRUE(std::none_of(tine.values.begin(), tine.values.end(), [](const auto& v) { return v.first.starts_with("lmod11"); }));
    // Recipe numbers reach their keys: tines stage-2 times, operator D's level, ratio steps.
    EXPECT_EQ(valueOf(tine, "op.a.env.2.time"), 3500);
    // Against operator A's 3500, B has 0.45 of the time (1575) and C has 0.8 (2800).
    EXPECT_EQ(valueOf(tine, "op.b.env.2.time"), 1575);
    EXPECT_EQ(valueOf(tine, "op.c.env.2.time"), 2800);
    EXPECT_EQ(valueOf(tine, "op.d.level"), 55);
    EXPECT_EQ(valueOf(tine, "fx.ensemble"), 25);
    EXPECT_EQ(valueOf(tine, "pm.c.d"), 55);
    // The drawbars use 14 slots, struck 11 plus the Vibraphone's own two.
    EXPECT_EQ(valueOf(byName(vardel(), "Drawbar Organ 888"), "lmod14.amount"), 40);
    EXPECT_EQ(valueOf(byName(vardel(), "Vibraphone"), "lmod13.source"), 2);
    EXPECT_EQ(valueOf(byName(vardel(), "Expressive Lead"), "mpe"), 1);
    const Preset& pad = byName(vardel(), "Glass Pad");
    EXPECT_EQ(valueOf(pad, "lmod1.source"), 2);  // its own LFO 2 slot comes first
    EXPECT_EQ(valueOf(pad, "op.c.env.loop"), 1);
    EXPECT_EQ(valueOf(pad, "op.a.env.release"), 800);
}

TEST(VardelPresets, ExtraTextCarriesCornersAndNames) {
    const Preset& tine = byName(vardel(), "Tine Electric Piano");
    EXPECT_TRUE(tine.extra.starts_with("v2;x=0.5;y=0.5;c0=0,0,0,0,100,0,0,0,32,60,50,0,2,20000,"));
    // The macro names always fill eight places, with seven bars between them. Four names are
    // followed by four bars here, and the Vibraphone's five by three.
    EXPECT_TRUE(tine.extra.ends_with(";en=Bright|Long|Soft|Short;mn=Brightness|Decay|Tone|Character||||"));
    EXPECT_TRUE(byName(vardel(), "Vibraphone").extra.ends_with(";mn=Hardness|Ring|Tone|Mallet|Motor|||"));
    for (const Preset& p : vardel()) {
        for (const char* corner : {"c0", "c1", "c2", "c3"})
            EXPECT_DOUBLE_EQ(numbers(itemOf(p.extra, corner)).size(), Mavil::kSoundValues) << p.name << " " << corner;
        // The macro names differ between sounds, so only the fixed corner names and the start of
        // the macro item are looked for.
        EXPECT_NE(p.extra.find(";en=Bright|Long|Soft|Short;mn="), std::string::npos);
    }

    // Corner rules on one sound: the time scale and attack scale, the matrix cap, the body decay
    // choice, overtone levels only on operators tuned above the fundamental.
    const auto c0 = numbers(itemOf(tine.extra, "c0"));
    const auto c1 = numbers(itemOf(tine.extra, "c1"));
    EXPECT_DOUBLE_EQ(c0[cornerIndex("op.a.env.1.time")], 1.6);    // 2 ms × 0.8
    EXPECT_DOUBLE_EQ(c0[cornerIndex("op.d.env.2.time")], 67.5);   // 90 ms × 0.75
    EXPECT_DOUBLE_EQ(c0[cornerIndex("op.a.env.release")], 337.5);
    EXPECT_DOUBLE_EQ(c0[cornerIndex("pm.a.b")], 42 * 1.45);
    // The unscaled 55 is the value checked in the builder test; 55 × 1.45 = 79.75.
    EXPECT_DOUBLE_EQ(c0[cornerIndex("pm.c.d")], 79.75);
    EXPECT_DOUBLE_EQ(c0[cornerIndex("op.c.out")], 45);            // ratio step 3 (1:1) keeps its level
    EXPECT_DOUBLE_EQ(c1[cornerIndex("body.decay")], 50);          // default 40 × 1.25
    const Preset& bowl = byName(vardel(), "Crystal Bowl");  // ring 98: capped at 100 in c1
    // 98 × 1.25 would be 122.5, so this sound reaches the cap where the 50 above doesn't.
    EXPECT_DOUBLE_EQ(numbers(itemOf(bowl.extra, "c1"))[cornerIndex("body.decay")], 100);
    const Preset& grand = byName(vardel(), "Concert Grand Tones");  // op F at 3:1, out 18
    // The level is raised in c0 and lowered in c2 by the same share: 18 × 1.4 = 25.2 and 18 × 0.6
    // = 10.8.
    EXPECT_NEAR(numbers(itemOf(grand.extra, "c0"))[cornerIndex("op.f.out")], 25.2, 1e-9);
    EXPECT_NEAR(numbers(itemOf(grand.extra, "c2"))[cornerIndex("op.f.out")], 10.8, 1e-9);
    const Preset& drawbar = byName(vardel(), "Drawbar Organ 888");  // drive 12 + 25, − 10
    // Drive moves by steps, not by a factor: 12 + 25 = 37 in c0 and 12 − 10 = 2 in c2.
    EXPECT_DOUBLE_EQ(numbers(itemOf(drawbar.extra, "c0"))[cornerIndex("f1.drive")], 37);
    EXPECT_DOUBLE_EQ(numbers(itemOf(drawbar.extra, "c2"))[cornerIndex("f1.drive")], 2);
    const Preset& ice = byName(vardel(), "Ice Bell");  // pm.a.b 55 × 1.45 capped
    EXPECT_DOUBLE_EQ(numbers(itemOf(ice.extra, "c0"))[cornerIndex("pm.a.b")], 79.75);
    // The overall depth stays equal between these two corners; the scaling is applied to the
    // matrix entry checked above.
    EXPECT_DOUBLE_EQ(numbers(itemOf(ice.extra, "c0"))[cornerIndex("pm.depth")],
              numbers(itemOf(ice.extra, "c2"))[cornerIndex("pm.depth")]);
}

// The list is built before the first lookup, so the test doesn't depend on another one having run,
// as when a filter selects it alone.
TEST(VardelPresets, TagsFollowTheLastCategoryAndName) {
    (void)vardel();
    // A lookup needs both category and name: "Muted Trumpet" has tags under Brass and none under
    // Lead. Category "Classic" answers "classic" whatever the name, and an unknown pair gives an
    // empty string.
    const std::vector<std::pair<Preset, const char*>> cases{
        {{"Tine Electric Piano", "Keys", {}, ""}, "keys, warm, soul, ref"},
        {{"Muted Trumpet", "Brass", {}, ""}, "brass, muted, jazz"},
        {{"Muted Trumpet", "Lead", {}, ""}, ""},
        {{"Jungle Reese", "Bass", {}, ""}, "bass, dark, drum and bass"},
        {{"Anything", "Classic", {}, ""}, "classic"},
        {{"Nothing", "Keys", {}, ""}, ""},
    };
    for (const auto& [preset, tags] : cases) EXPECT_EQ(mavil::presetTags(preset), tags) << preset.name;
    // Every sound has tags, ten of them marked "ref", and nothing else is in the table.
    int refs = 0;
    for (const Preset& p : vardel()) {
        const std::string tags = mavil::presetTags(p);
        // The separator is part of the expected prefix, so the category alone isn't enough;
        // another tag has to follow it.
        EXPECT_TRUE(tags.starts_with([&] {
            std::string lower = p.category;
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values other than EOF.
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return lower + ", ";
        }())) << p.name;
        // "ref" counts only as the last tag.
        refs += tags.ends_with(", ref") ? 1 : 0;
    }
    EXPECT_EQ(refs, 10);
    // A later build confirms the table and leaves it as it was.
    EXPECT_EQ(mavil::rememberTags("Keys", "Tine Electric Piano", "keys, warm, soul, ref"), "keys, warm, soul, ref");
    EXPECT_EQ(mavil::presetTags(vardel()[0]), "keys, warm, soul, ref");
}

TEST(VardelPresets, LoadingSetsTheEngine) {
    Mavil both(Mavil::Edition::Both);
    const auto& list = both.presets();
    // One device loads the whole list in turn, so nothing may linger from the sound before: at
    // index 94, the first classic entry, "model" has to go from 1 back to 0.
    for (std::size_t i = 0; i < list.size(); ++i) {
        ASSERT_TRUE(both.loadPreset(i));
        EXPECT_EQ(both.value(both.parameter("model")->index), i < 94 ? 1.0 : 0.0) << list[i].name;
    }
    Mavil modern(Mavil::Edition::Modern);
    ASSERT_TRUE(modern.loadPreset(0));
    EXPECT_EQ(modern.corner(0).size(), Mavil::kSoundValues);
    // Corner and macro names count from 0: "Long" is the second name after "en=" and "Character"
    // the fourth after "mn=" in this sound's extra text.
    EXPECT_EQ(modern.cornerName(1), "Long");
    EXPECT_EQ(modern.macroName(3), "Character");
    EXPECT_NEAR(modern.value(modern.parameter("volume")->index), -1.28, 1e-9);
}

} // namespace
} // namespace quorl::stock
