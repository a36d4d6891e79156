/*
 * Checks the device catalogue against the factory and the help tables, then the pattern matcher
 * that turns a parameter key into its help text. The catalogue supplies the identifiers,
 * makeDevice builds a device from one, and descriptions returns the table for the same identifier.
 * The last test joins all three: it walks every device and requires a text for each parameter and
 * a use for each row. Adding a device, a parameter or a help row can therefore break several tests
 * here at once.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/stock/Catalog.h"
#include "core/stock/mavil/Mavil.h"

namespace quorl::stock {
namespace {

using Role = instrument::PluginProcessor::Role;

// Both the order and the exact identifiers are pinned, and the name and category checks below rely
// on fixed positions, so inserting a device moves the indices 4, 8 and 16 as well.
TEST(Catalog, ListsTheSeventeenDevicesInBrowserOrder) {
    const std::vector<std::string> ids{"stock:effect:eq", "stock:effect:reverb", "stock:effect:delay",
                                       "stock:effect:compressor", "stock:effect:limiter", "stock:effect:tape",
                                       "stock:effect:resonator", "stock:effect:cloud", "stock:instrument:mavil",
                                       "stock:instrument:mavil-classic", "stock:instrument:tovin",
                                       "stock:instrument:fenra", "stock:effect:vocoder", "stock:effect:tune",
                                       "stock:note-effect:harmel", "stock:note-effect:arp", "stock:note-effect:strum"};
    const auto& list = catalog();
    ASSERT_EQ(list.size(), ids.size());
    // Compares addresses, not contents: a second call must return the same list object.
    EXPECT_EQ(&list, &catalog()) << "built once";
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(list[i].id, ids[i]);
    EXPECT_EQ(list[8].name, "Mavil 2");
    EXPECT_EQ(list[4].category, "Dynamics");
    EXPECT_EQ(list[16].name, "Quorl Strum");

    for (const CatalogEntry& entry : list) {
        const auto device = makeDevice(entry.id);
        // Stops the test on null, because the next line dereferences the device.
        ASSERT_NE(device, nullptr) << entry.id;
        EXPECT_EQ(static_cast<std::uint8_t>(device->role()), entry.role) << entry.id;
    }
}

// The near misses are a trailing space, other letter case, a bare prefix and one extra character.
// An unknown identifier gives a null device and an empty table.
TEST(Catalog, MakesNothingForAnIdentifierThatIsNotExactlyKnown) {
    for (const char* id : {"", "stock:effect:eq ", "STOCK:EFFECT:EQ", "stock:effect:", "stock:effect:eqx"}) {
        EXPECT_EQ(makeDevice(id), nullptr) << id;
        EXPECT_TRUE(descriptions(id).empty()) << id;
    }
}

TEST(Catalog, BothSynthesiserEditionsShareOneHelpTable) {
    const auto modern = makeDevice("stock:instrument:mavil");
    const auto classic = makeDevice("stock:instrument:mavil-classic");
    // A dynamic_cast to a reference throws std::bad_cast if the factory built some other type,
    // which fails the test.
    EXPECT_EQ(dynamic_cast<Mavil&>(*modern).edition(), Mavil::Edition::Modern);
    EXPECT_EQ(dynamic_cast<Mavil&>(*classic).edition(), Mavil::Edition::Classic);
    EXPECT_EQ(classic->parameters().size(), 120u);
    EXPECT_EQ(modern->parameters().size(), 520u);
    // Equal data pointers mean both editions use the same rows in memory, not two equal copies.
    // Patterns let its 138 rows serve all 520 parameters of the modern edition.
    EXPECT_EQ(descriptions("stock:instrument:mavil").data(), descriptions("stock:instrument:mavil-classic").data());
    EXPECT_EQ(descriptions("stock:instrument:mavil").size(), 138u);
    EXPECT_EQ(modern->parameter("a.on")->description, classic->parameter("a.on")->description);
}

// Captures count from 1 in the order of the stars, and a caret capitalises the first letter:
// pm.a.b captures a and b, so "{2^} into {1^}." gives "B into A." The exact row pm.a.a has to
// stand before pm.*.*, which would match that key too. Anything that is not a placeholder for an
// existing capture, such as {0}, {3} or an unclosed brace, is copied as it stands.
TEST(Describe, MatchesPatternsAndFillsPlaceholders) {
    const Description table[] = {
        {"pm.a.a", "Self {1}."},
        {"pm.*.*", "{2^} into {1^}."},
        {"op.*.env.*.time", "Stage {2} of {1^}."},
        {"*.on", "Turns {1^} on."},
        {"band*.use", "Band {1}: use."},
        {"lit*", "{0} {} {1234} {3} {1"},
        {"caret*", "{1^}{1}"},
    };
    struct Case {
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {"pm.a.a", "Self {1}."},  // no captures: the placeholder is copied
        {"pm.a.b", "B into A."},
        {"op.b.env.3.time", "Stage 3 of B."},
        {"a.on", "Turns A on."},
        {"a.b.on", ""},  // "*" never crosses a "."
        {"band2.use", "Band 2: use."},
        {"band12.use", "Band 12: use."},
        {"band.use", ""},  // "*" takes at least one character
        {"litx", "{0} {} {1234} {3} {1"},
        {"caret9z", "9z9z"},
        {"carety", "Yy"},
        {"nothing", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(c.key, table), c.text) << c.key;
}

TEST(Describe, TheFirstMatchingRowWins) {
    const Description table[] = {{"a*", "first"}, {"ab", "second"}};
    EXPECT_EQ(describe("ab", table), "first");
    // Without the first row the same key reaches the second, which shows that row was shadowed and
    // not unmatched.
    EXPECT_EQ(describe("ab", std::span<const Description>(table).subspan(1)), "second");
}

// Reads the texts through built devices, so it also covers the step that attaches each description
// to its parameter.
TEST(Describe, QuotedTextsReadAsWritten) {
    const auto eq = makeDevice("stock:effect:eq");
    EXPECT_EQ(eq->parameter("band2.use")->description,
              "Band 2: unused, on, or bypassed (kept, but not heard, to compare with and without it).");
    const auto synth = makeDevice("stock:instrument:mavil");
    EXPECT_EQ(synth->parameter("op.b.env.3.time")->description,
              "How long stage 3 of operator B's envelope takes to reach its level.");
    EXPECT_EQ(synth->parameter("pm.a.b")->description,
              "How much operator B modulates operator A's phase: the more, the brighter and more complex the tone.");
    EXPECT_EQ(synth->parameter("pm.c.c")->description,
              "How much operator C modulates itself (feedback): from a pure sine towards a buzzing saw and noise.");
    EXPECT_EQ(synth->parameter("macro3")->description,
              "Macro 3: one control the modulation matrix can send to several parameters at once.");
    const auto strum = makeDevice("stock:note-effect:strum");
    EXPECT_NE(strum->parameter("direction")->description.find("up on the \"and\" by the song's"), std::string::npos);
    const auto tune = makeDevice("stock:effect:tune");
    EXPECT_EQ(tune->parameter("note7")->description,
              "Whether this note is a target: switched off, notes near it go to its neighbours.");
    EXPECT_EQ(tune->parameter("leeway")->description,
              "Leaves notes alone while they're near the target and corrects only as they stray, for a natural sound.");
}

// Every parameter of every device gets a help text, and every help row is the first match of
// at least one key (of either edition for the synthesiser), so a typo in a table or a key
// shows up as a dead row or an empty description.
TEST(Describe, EveryParameterHasHelpAndNoRowIsDead) {
    for (const CatalogEntry& entry : catalog()) {
        const auto table = descriptions(entry.id);
        ASSERT_FALSE(table.empty()) << entry.id;
        std::vector<std::string> keys;
        // The two synthesiser editions share a table, so keys are gathered from both; a row used
        // by one edition alone would otherwise look dead. For any other device both entries are
        // the same identifier, and its keys are merely collected twice.
        for (const char* id : {entry.id.c_str(), entry.id == "stock:instrument:mavil" ? "stock:instrument:mavil-classic"
                                                 : entry.id == "stock:instrument:mavil-classic" ? "stock:instrument:mavil"
                                                                                                 : entry.id.c_str()}) {
            const auto device = makeDevice(id);
            for (const Parameter& parameter : device->parameters()) {
                EXPECT_FALSE(parameter.description.empty()) << id << " " << parameter.key;
                keys.push_back(parameter.key);
            }
        }
        std::set<std::size_t> used;
        for (const std::string& key : keys) {
            for (std::size_t row = 0; row < table.size(); ++row) {
                // describe returns a text and not a row number, so each row is tried as a table of
                // its own. A row with an empty text would count as no match.
                if (describe(key, table.subspan(row, 1)).empty()) continue;
                used.insert(row);
                // Only the first match counts as used. A row whose keys are all taken by earlier
                // rows stays out of the set and is reported as dead.
                break;
            }
        }
        for (std::size_t row = 0; row < table.size(); ++row)
            EXPECT_TRUE(used.count(row)) << entry.id << " row " << row << " (" << table[row].pattern << ") is dead";
    }
}

} // namespace
} // namespace quorl::stock
