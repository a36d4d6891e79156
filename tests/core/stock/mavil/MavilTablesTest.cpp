/*
 * Pins the device's parameter rows: their number and order, their defaults, ranges and names, the
 * texts they show, and how stored text is read back. Every test builds its own devices with
 * makeMavil, so a value set in one test can't reach the next. Rows are mostly found by key, and
 * the index of the row found then goes to the calls that convert or display a value. The expected
 * figures are written out by hand, so adding a row fails here until the counts are changed with
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "core/stock/mavil/Choices.h"
#include "core/stock/mavil/VardelParameters.h"
#include "tests/core/stock/mavil/MavilFixture.h"

namespace quorl::stock::test {
namespace {

using Edition = Mavil::Edition;

TEST(MavilTables, EditionsHoldTheClassicRowsAndTheOperatorRowsBehindThem) {
    // Classic has the first 120 rows alone, so "model", which sits at index 120 in the larger
    // table, isn't found there. Modern and Both add the 400 operator rows for 520.
    const auto classic = makeMavil(Edition::Classic);
    const auto modern = makeMavil(Edition::Modern);
    const auto both = makeMavil(Edition::Both);
    EXPECT_EQ(classic->parameters().size(), 120u);
    EXPECT_EQ(classic->parameter("model"), nullptr);
    EXPECT_EQ(modern->parameters().size(), 520u);
    EXPECT_EQ(both->parameters().size(), 520u);
    EXPECT_EQ(mavil::vardelParameters().size(), 400u);
    // Keys must agree position by position, so that an index below 120 means the same row in both
    // editions.
    for (std::size_t i = 0; i < 120; ++i) EXPECT_EQ(classic->parameters()[i].key, modern->parameters()[i].key);

    // insert() reports false for a key already in the set, so a duplicate fails and is printed.
    std::set<std::string> keys;
    for (const Parameter& row : modern->parameters()) EXPECT_TRUE(keys.insert(row.key).second) << row.key;
}

TEST(MavilTables, RowsSitAtTheirFixedIndices) {
    const auto device = makeMavil(Edition::Modern);
    // Many pairs mark the first or last row of a block, which fixes the block sizes too. From
    // pm.a.a at 220 to pm.f.f at 255 there are 6 x 6 rows. From op.a.on at 256 to op.b.on at 300
    // there are 44 rows for one operator, so six operators end at 256 + 6 x 44 - 1 = 519.
    const std::pair<const char*, std::uint32_t> rows[] = {
        {"a.on", 0},          {"b.on", 12},          {"c.pan", 35},       {"orbit", 36},       {"cutoff", 44},
        {"glow", 51},         {"amp.attack", 52},    {"menv.release", 63}, {"lfo1.shape", 64}, {"vibrato", 69},
        {"lfo2.mode", 74},    {"mod1.source", 75},   {"mod8.amount", 98}, {"arp.on", 104},     {"fx.trailsnote", 113},
        {"volume", 119},      {"model", 120},        {"human.pitch", 124}, {"f1.type", 136},   {"f2.velocity", 149},
        {"filter.routing", 150}, {"lfo3.mode", 163}, {"macro8", 171},     {"lmod1.source", 172}, {"lmod16.amount", 219},
        {"pm.a.a", 220},      {"pm.f.f", 255},       {"op.a.on", 256},    {"op.b.on", 300},    {"op.f.env.6.curve", 519},
    };
    for (const auto& [key, index] : rows) {
        const Parameter* row = device->parameter(key);
        // An unknown key gives a null row, so the test has to stop here before it reads the index.
        ASSERT_NE(row, nullptr) << key;
        EXPECT_EQ(row->index, index) << key;
    }
}

// The editors list the classic rows under their groups, each group one run of rows.
TEST(MavilTables, ClassicGroupsAreContiguousRunsInTheirOrder) {
    const auto device = makeMavil(Edition::Classic);
    std::vector<std::string> runs;
    // A group is added whenever it differs from the row before, so a group split in two would turn
    // up twice in runs and fail the comparison.
    for (const Parameter& row : device->parameters())
        if (runs.empty() || runs.back() != row.group) runs.push_back(row.group);
    EXPECT_EQ(runs, (std::vector<std::string>{"Osc A", "Osc B", "Osc C", "Seed", "Shade", "Amp Envelope",
                                               "Filter Envelope", "Mod Envelope", "LFO 1", "LFO 2", "Mod 1", "Mod 2",
                                               "Mod 3", "Mod 4", "Mod 5", "Mod 6", "Mod 7", "Mod 8", "Voice", "Arp",
                                               "Effects", "Output"}));
    // Only the length is compared: the longest classic key must have 17 characters, whichever row
    // holds it.
    std::size_t longest = 0;
    for (const Parameter& row : device->parameters()) longest = std::max(longest, row.key.size());
    EXPECT_EQ(longest, std::string_view("fx.trailsfeedback").size());
}

TEST(MavilTables, EveryRowIsConsistentWithItsScaleAndChoices) {
    const auto device = makeMavil(Edition::Modern);
    for (const Parameter& row : device->parameters()) {
        EXPECT_LE(row.minimum, row.defaultValue) << row.key;
        EXPECT_GE(row.maximum, row.defaultValue) << row.key;
        if (row.scale == Parameter::Scale::Logarithmic) {
            // A logarithmic scale works by ratios, and there is no ratio from a minimum of 0.
            EXPECT_GT(row.minimum, 0.0) << row.key;
        }
        if (!row.choices.empty()) {
            EXPECT_EQ(row.scale, Parameter::Scale::Steps) << row.key;
            // Both ends count, so a row from 0 to 13 needs 14 texts.
            EXPECT_EQ(row.choices.size(), static_cast<std::size_t>(row.maximum - row.minimum + 1)) << row.key;
        }
        if (row.scale == Parameter::Scale::Steps) {
            EXPECT_EQ(row.defaultValue, std::round(row.defaultValue)) << row.key;
        }
        EXPECT_TRUE(row.description.empty()) << row.key;
    }
    // Stepped rows that show their number rather than a text.
    for (const char* key : {"a.semi", "a.unison", "voice.poly", "voice.bend", "arp.octaves", "mpe.bend",
                            "op.e.keybreak", "op.a.env.stages"}) {
        const Parameter* row = device->parameter(key);
        ASSERT_NE(row, nullptr) << key;
        EXPECT_EQ(row->scale, Parameter::Scale::Steps) << key;
        EXPECT_TRUE(row->choices.empty()) << key;
    }
}

TEST(MavilTables, NamesAndSharedListsAreTheTablesOwn) {
    const auto device = makeMavil(Edition::Modern);
    // The arrow takes three bytes in UTF-8, so these 16 visible characters have a size of 18.
    EXPECT_EQ(device->parameter("orbit")->name, "Orbit (A \xE2\x86\x92 B FM)");
    EXPECT_EQ(device->parameter("orbit")->name.size(), 18u);
    EXPECT_EQ(device->parameter("pm.c.c")->name, "C Feedback");
    // The key and the name run in opposite orders: the key's last letter stands left of the arrow.
    // The same letter twice is named as feedback instead.
    EXPECT_EQ(device->parameter("pm.c.e")->name, "E \xE2\x86\x92 C");
    // Names may repeat between rows, unlike keys, so a row can't be looked up by its name.
    EXPECT_EQ(device->parameter("f1.env")->name, "Mod Env 1");
    EXPECT_EQ(device->parameter("f2.env")->name, "Mod Env 1");
    EXPECT_EQ(device->parameter("lmod10.source")->group, "Modulation 10");
    EXPECT_EQ(device->parameter("op.d.hz")->group, "Operator D");
    EXPECT_EQ(device->parameter("lmod3.source")->choices.back(), "Macro 8");
    EXPECT_EQ(device->parameter("lmod3.dest")->choices[12], "Op F Pitch");

    // Comparing addresses shows that repeated calls return the same list rather than a new copy.
    EXPECT_EQ(&mavil::lfoSyncNames(), &mavil::lfoSyncNames());
    // Equal sizes let one choice index serve both the list of texts and the list of numbers.
    EXPECT_EQ(mavil::lfoSyncNames().size(), mavil::lfoSyncQuarters.size());
    EXPECT_EQ(mavil::arpRateNames().size(), mavil::arpQuarters.size());
    for (const char* key : {"lfo1.sync", "lfo2.sync", "lfo3.sync"})
        EXPECT_EQ(device->parameter(key)->choices, mavil::lfoSyncNames()) << key;
    EXPECT_EQ(device->parameter("arp.rate")->choices, mavil::arpRateNames());
    EXPECT_EQ(device->parameter("op.a.ratio")->choices.size(), mavil::ratioSteps.size());
}

TEST(MavilTables, ANewDeviceStartsAtTheDefaultSound) {
    const auto device = makeMavil(Edition::Modern);
    // These are plain values, so a row with choices gives a position and not the number on screen:
    // op.c.ratio at 3 is the entry shown as "1".
    const std::pair<const char*, double> defaults[] = {
        {"a.on", 1},        {"b.on", 0},         {"c.on", 0},          {"b.fine", 7},      {"a.fine", 0},
        {"filter", 1},      {"cutoff", 6500},    {"lfo2.shape", 1},    {"lfo2.mode", 1},   {"mod5.source", 0},
        {"mod5.dest", 14},  {"mod5.amount", 0},  {"arp.on", 0},        {"arp.rate", 2},    {"fx.trailsnote", 10},
        {"fx.halo", 12},    {"volume", -4},      {"model", 1},         {"quality", 1},     {"op.a.on", 1},
        {"op.a.out", 100},  {"op.b.on", 0},      {"op.b.out", 0},      {"op.b.level", 100}, {"op.c.ratio", 3},
        {"op.e.keybreak", 60}, {"op.d.env.1.curve", 0}, {"op.d.env.2.curve", 50}, {"op.f.env.6.time", 1500},
        {"op.f.env.5.level", 15},
    };
    for (const auto& [key, value] : defaults) EXPECT_EQ(get(*device, key), value) << key;
}

// A row's key, a plain value for it and the exact text display() must give.
struct DisplayCase {
    const char* key;
    double plain;
    const char* text;
};

TEST(MavilTables, ChoicesShowTheTextOfTheirPlainValue) {
    const auto device = makeMavil(Edition::Modern);
    // The text's position is counted from the row's minimum, so a.octave can start at -3, while
    // suboctave starts at 0 and shows "-1" there. op.e.keybreak has no choices and prints its
    // number.
    const DisplayCase cases[] = {
        {"a.octave", -3, "-3"},     {"a.octave", 0, "0"},         {"a.octave", 3, "+3"},
        {"suboctave", 0, "-1"},     {"suboctave", 1, "-2"},       {"fx.trailsnote", 10, "1/8D"},
        {"fx.trailsnote", 17, "2 bars"}, {"lfo1.sync", 13, "4 bars"}, {"arp.rate", 5, "1/8D"},
        {"op.c.ratio", 3, "1"},     {"op.c.ratio", 24, "32"},     {"op.c.ratio", 0, "0.25"},
        {"op.c.ratio", 4, "1.5"},   {"op.e.keybreak", 60, "60"},  {"model", 0, "Classic"},
        {"lmod1.dest", 26, "Envelope Time"},
    };
    for (const DisplayCase& c : cases) {
        const Parameter* row = device->parameter(c.key);
        ASSERT_NE(row, nullptr) << c.key;
        // display() takes a normalized value, so each case also passes through normalizedOf(); an
        // error in either conversion shows as a neighbouring text.
        EXPECT_EQ(device->display(row->index, device->normalizedOf(row->index, c.plain)), c.text) << c.key;
    }
}

TEST(MavilTables, TheMidpointOfALogarithmicRowIsTheGeometricMean) {
    const auto device = makeMavil(Edition::Modern);
    // The geometric mean is the square root of minimum times maximum: ends of 20 and 20000, for
    // example, give the square root of 400000, about 632.456.
    const std::pair<const char*, double> midpoints[] = {
        {"cutoff", 632.456},      {"lfo1.rate", 0.632456}, {"lfo2.rate", 0.632456}, {"amp.attack", 70.711},
        {"fenv.attack", 70.711},  {"amp.decay", 100.0},    {"menv.release", 141.421}, {"fx.halodecay", 2.12132},
        {"op.a.hz", 141.421},
    };
    // The tolerance is relative because the figures are rounded and differ widely in size: about
    // 0.0063 at 632.456 but 0.0000063 at 0.632456.
    for (const auto& [key, expected] : midpoints)
        EXPECT_NEAR(device->plain(device->parameter(key)->index, 0.5), expected, expected * 1e-5) << key;
    // A time from 0 cannot be logarithmic.
    EXPECT_EQ(device->plain(device->parameter("lfo1.delay")->index, 0.5), 2500.0);
}

TEST(MavilTables, DefaultStatesListEveryRowAndStoredValuesAreClampedAndRounded) {
    // Counts newlines, so the last line is counted only if it ends in one.
    const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    const auto classic = makeMavil(Edition::Classic);
    const auto modern = makeMavil(Edition::Modern);
    EXPECT_EQ(lines(classic->state()), 121);  // header and 120 rows, no editor line
    EXPECT_EQ(lines(modern->state()), 522);   // header, 520 rows and the editor line

    // Bad values don't make the load fail. 99 falls to the maximum of 13, 0 rises to the minimum
    // of 1, 3.4 rounds to 3, and nan leaves cutoff at its default of 6500.
    ASSERT_TRUE(modern->setState("stock 1\nlfo1.sync=99\nvoice.poly=0\na.semi=3.4\ncutoff=nan\n"));
    EXPECT_EQ(get(*modern, "lfo1.sync"), 13.0);
    EXPECT_EQ(get(*modern, "voice.poly"), 1.0);
    EXPECT_EQ(get(*modern, "a.semi"), 3.0);
    EXPECT_EQ(get(*modern, "cutoff"), 6500.0);

    // A stored state loads back value for value.
    set(*modern, "op.c.hz", 1234.5678);
    set(*modern, "fx.halodecay", 0.3);
    // The copy starts at the defaults, so equal texts mean that the changed values came from the
    // stored state.
    const auto copy = makeMavil(Edition::Modern);
    ASSERT_TRUE(copy->setState(modern->state()));
    EXPECT_EQ(copy->state(), modern->state());
}

} // namespace
} // namespace quorl::stock::test
