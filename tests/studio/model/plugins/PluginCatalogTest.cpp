/*
 * Checks the catalog's queries on fixed lists: identifier text to codes and back, name matching,
 * the choice of one format per plug-in, and role lookup. Queries called without a list read the
 * shared store, and the preferred format comes from a static hook; both are process-wide, so the
 * test that changes them restores the list and clears the hook. Audio Units are read from a
 * component registry, which is filled with test components for one scan and emptied again.
 */
#include "studio/model/catalog/PluginCatalog.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/plugins/PluginParameter.h"
#include "studio/model/seams/Preferences.h"

namespace quorl::studio {
namespace {

// Leaves the bundle path and class unset, so the outcomes here depend on the other fields alone.
PluginComponent entry(std::string identifier, std::string name, std::string maker, PluginFormat format,
                      PluginRole role, std::string categories = "") {
    return {std::move(identifier), std::move(name), std::move(maker), format, role, std::nullopt, std::nullopt,
            std::move(categories)};
}

TEST(PluginIdentifiers, FourCCShowsPrintableBytesAndMarksTheRest) {
    EXPECT_EQ(PluginCatalog::fourCC(0x61756678), "aufx");
    // Bytes are read from the most significant down: 0x61 is "a", 0x1F lies below the printable
    // range, 0x7F is the delete character, and 0x78 is "x". Each unprintable byte becomes one "?",
    // so the text stays four characters long.
    EXPECT_EQ(PluginCatalog::fourCC(0x611F7F78), "a??x");
    EXPECT_EQ(PluginCatalog::fourCC(0x20202020), "    ");
    EXPECT_EQ(PluginCatalog::code("aufx"), 0x61756678u);
    // A code needs exactly four bytes; shorter text is refused, not padded.
    EXPECT_EQ(PluginCatalog::code("auf"), std::nullopt);
    EXPECT_EQ(PluginCatalog::code("é12"), 0xC3A93132u); // four UTF-8 bytes, the first most significant
}

TEST(PluginIdentifiers, DescriptionIsTheInverseOfIdentifierAndRefusesOtherShapes) {
    const auto parsed = PluginCatalog::description("aufx:abcd:Wxyz");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->type, 0x61756678u);
    // The identifier text has no place for flags, so a parsed description has zero there and the
    // round trip keeps just type, subtype and maker.
    EXPECT_EQ(parsed->flags, 0u);
    EXPECT_EQ(PluginCatalog::identifier(*parsed), "aufx:abcd:Wxyz");
    // In turn: two parts, a three-byte subtype, an empty subtype, four parts, nothing at all, and
    // a trailing colon, which adds an empty fourth part.
    for (const char* text : {"aufx:abcd", "aufx:abc:defg", "aufx::defg", "aufx:abcd:efgh:ijkl", "", "aufx:abcd:efgh:"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(PluginCatalog::description(text));
    }
}

TEST(PluginValues, FormatsAndRolesReadBackTheirRawValues) {
    for (PluginFormat format : allPluginFormats) EXPECT_EQ(pluginFormatFrom(rawValue(format)), format);
    EXPECT_EQ(rawValue(PluginFormat::audioUnit), "Audio Unit");
    EXPECT_EQ(rawValue(PluginFormat::stock), "Quorl");
    // Raw values match exactly: case counts, and "AudioUnit" fails for want of its space. A stored
    // preference with such a spelling is therefore unreadable.
    for (const char* text : {"vst3", "Clap", "", "AudioUnit"}) EXPECT_FALSE(pluginFormatFrom(text)) << text;
    EXPECT_EQ(rawValue(PluginRole::noteEffect), "note-effect");
    EXPECT_EQ(pluginRoleFrom("noteEffect"), std::nullopt);
}

TEST(PluginValues, PresetIdNamesKindAndNumber) {
    // The flag picks the prefix "f" or "u" and the number follows with its sign, so -1 gives "u-1"
    // and presets of the two kinds can't collide on a number.
    EXPECT_EQ((PluginPreset{3, "Warm", true}).id(), "f3");
    EXPECT_EQ((PluginPreset{-1, "Mine", false}).id(), "u-1");
    PluginParameter a;
    a.address = 7;
    PluginParameter b = a;
    EXPECT_EQ(a, b);
    // The display text takes part in equality: a parameter whose text alone changed counts as
    // different.
    b.displayValue = "1 dB";
    EXPECT_NE(a, b);
}

TEST(PluginCatalogQueries, MatchKeyIgnoresCaseSpacesAndPunctuationButKeepsMarks) {
    EXPECT_EQ(PluginCatalog::matchKey("Deep Bass-2"), "deepbass2");
    EXPECT_EQ(PluginCatalog::matchKey("deep bass 2"), "deepbass2");
    // Lower-casing reaches beyond ASCII, and symbols such as © are dropped along with spaces and
    // punctuation.
    EXPECT_EQ(PluginCatalog::matchKey("ÄRGER ©®!"), "ärger");
    // A combining accent belongs to its letter: "é" written decomposed keeps both scalars.
    EXPECT_EQ(PluginCatalog::matchKey("Cafe\xCC\x81"), "cafe\xCC\x81");
}

TEST(PluginCatalogQueries, StockListsTheEngineTableWithTheBrandAsMaker) {
    const auto& stock = PluginCatalog::stock();
    // Length and positions are pinned, so a device added to the table or moved within it may need
    // these numbers changed.
    ASSERT_EQ(stock.size(), 17u);
    EXPECT_EQ(stock.front(), entry("stock:effect:eq", "Quorl EQ", "Quorl", PluginFormat::stock, PluginRole::effect, "EQ"));
    EXPECT_EQ(stock.back().identifier, "stock:note-effect:strum");
    EXPECT_EQ(stock.back().role, PluginRole::noteEffect);
    EXPECT_EQ(stock[8].categories, "Synthesizer");
}

// One plug-in in three formats, one only as Audio Unit and CLAP, a pair apart by role, and the
// same VST3 bundle in two folders.
std::vector<PluginComponent> mixedList() {
    // The first three entries share the match keys "echoboy" and "acme", which makes them one
    // plug-in. The two Bass entries agree in name and maker but not in role, so they stay two.
    return {entry("aufx:dlay:Acme", "Echo Boy", "Acme", PluginFormat::audioUnit, PluginRole::effect, "Effect|Delay"),
            entry("clap:effect:acme.echo", "echo boy", "ACME", PluginFormat::clap, PluginRole::effect, "delay"),
            entry("vst3:effect:E1", "Echo-Boy", "Acme!", PluginFormat::vst3, PluginRole::effect, ""),
            entry("aumu:padz:Nova", "Pads", "Nova", PluginFormat::audioUnit, PluginRole::instrument),
            entry("clap:instrument:nova.pads", "Pads", "Nova", PluginFormat::clap, PluginRole::instrument),
            entry("aumu:bass:Deep", "Bass", "Deep", PluginFormat::audioUnit, PluginRole::instrument),
            entry("vst3:effect:B1", "Bass", "Deep", PluginFormat::vst3, PluginRole::effect),
            entry("vst3:effect:T1", "Twin", "Dup", PluginFormat::vst3, PluginRole::effect, "Fx"),
            entry("vst3:effect:T1", "Twin", "Dup", PluginFormat::vst3, PluginRole::effect, "Fx")};
}

std::vector<std::string> catalogIdentifiers(const std::vector<PluginComponent>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.identifier);
    return out;
}

TEST(PluginCatalogQueries, OfferedListsEachPluginOnceInTheFirstFormatOfThePreferredOrder) {
    struct Case {
        PluginFormat preferred;
        std::vector<std::string> offered;
    };
    // When the preferred format is missing, Audio Unit comes before CLAP: with VST3 preferred,
    // Pads is offered as "aumu:padz:Nova". The twins share one format, so neither replaces the
    // other and both are listed.
    for (const Case& c :
         {Case{PluginFormat::audioUnit, {"aufx:dlay:Acme", "aumu:padz:Nova", "aumu:bass:Deep", "vst3:effect:B1",
                                         "vst3:effect:T1", "vst3:effect:T1"}},
          Case{PluginFormat::vst3, {"vst3:effect:E1", "aumu:padz:Nova", "aumu:bass:Deep", "vst3:effect:B1",
                                    "vst3:effect:T1", "vst3:effect:T1"}},
          Case{PluginFormat::clap, {"clap:effect:acme.echo", "clap:instrument:nova.pads", "aumu:bass:Deep",
                                    "vst3:effect:B1", "vst3:effect:T1", "vst3:effect:T1"}}}) {
        SCOPED_TRACE(rawValue(c.preferred));
        const auto offered = PluginCatalog::offered(mixedList(), c.preferred);
        // "Effect|Delay" and "delay" are joined with a bar; the VST3 entry's empty categories add
        // nothing, and the two spellings of delay both stay.
        EXPECT_EQ(catalogIdentifiers(offered), c.offered);
        // The chosen entry carries the categories of every format that has any, in list order.
        EXPECT_EQ(offered.front().categories, "Effect|Delay|delay");
    }
}

TEST(PluginCatalogQueries, OfferedReadsThePreferenceAndFallsBackToClap) {
    QTemporaryDir folder;
    // A preferences file in a temporary folder keeps the test away from the user's own settings.
    Preferences preferences(folder.filePath("p.conf").toStdString());
    preferences.registerDefaults();
    auto& store = PluginCatalogStore::shared();
    const auto before = store.components();
    store.setComponents(mixedList());
    struct Case {
        std::optional<std::string> stored;
        std::string first;
    };
    // A stored Audio Unit choice is kept; nothing readable stored means CLAP.
    for (const Case& c : {Case{std::nullopt, "clap:effect:acme.echo"}, Case{"vst3", "clap:effect:acme.echo"},
                          Case{"Audio Unit", "aufx:dlay:Acme"}, Case{"VST3", "vst3:effect:E1"},
                          Case{"CLAP", "clap:effect:acme.echo"}}) {
        SCOPED_TRACE(c.stored.value_or("absent"));
        if (c.stored) preferences.set("pref.pluginFormat", *c.stored);
        else preferences.remove("pref.pluginFormat");
        // The hook refers to the local `preferences`, so it must be cleared before this test
        // returns.
        PluginCatalog::preferredFormat = [&] { return preferences.pluginFormat(); };
        EXPECT_EQ(PluginCatalog::offered().front().identifier, c.first);
    }
    // The loop's last case left CLAP stored. Pads is therefore offered as CLAP, while Bass exists
    // as an instrument only as an Audio Unit and falls back to it.
    EXPECT_EQ(catalogIdentifiers(PluginCatalog::instruments()), (std::vector<std::string>{"clap:instrument:nova.pads", "aumu:bass:Deep"}));
    EXPECT_TRUE(PluginCatalog::noteEffects().empty());
    // Echo Boy once, the Bass effect, and Twin twice.
    EXPECT_EQ(PluginCatalog::effects().size(), 4u);
    PluginCatalog::preferredFormat = nullptr;
    EXPECT_EQ(PluginCatalog::offered().front().identifier, "clap:effect:acme.echo");
    // Asked with the CLAP entry, it finds every format of that plug-in in the shared store, so
    // this has to come before the store is restored.
    EXPECT_EQ(catalogIdentifiers(PluginCatalog::formats(mixedList()[1])),
              (std::vector<std::string>{"aufx:dlay:Acme", "clap:effect:acme.echo", "vst3:effect:E1"}));
    // The checks above are EXPECTs, which carry on after a failure, so the earlier list is put
    // back even then.
    store.setComponents(before);
}

TEST(PluginCatalogQueries, RoleComesFromTheListThenFromTheIdentifiersForm) {
    // The listed role contradicts the identifier on purpose: "vst3:effect:Z" is an instrument
    // here, which shows that the list wins over the text.
    const std::vector<PluginComponent> list{
        entry("vst3:effect:Z", "Z", "M", PluginFormat::vst3, PluginRole::instrument)};
    struct Case {
        const char* identifier;
        PluginRole role;
    };
    // For identifiers not in the list, an Audio Unit's type code decides and its middle part is
    // ignored, so "aufx:instrument:x" is an effect. Other formats name the role in the middle part
    // and may hold more colons after it, but an empty last part voids it. Whatever can't be read
    // counts as an effect.
    for (const Case& c : {Case{"vst3:effect:Z", PluginRole::instrument}, Case{"aumu:abcd:efgh", PluginRole::instrument},
                          Case{"aumi:abcd:efgh", PluginRole::noteEffect}, Case{"vst3:note-effect:X", PluginRole::noteEffect},
                          Case{"aufx:instrument:x", PluginRole::effect}, Case{"vst3:instrument:a:b", PluginRole::instrument},
                          Case{"stock::x", PluginRole::effect}, Case{"nocolons", PluginRole::effect},
                          Case{"clap:instrument:", PluginRole::effect}, Case{"stock:note-effect:arp", PluginRole::noteEffect}}) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(PluginCatalog::role(c.identifier, list), c.role);
    }
}

TEST(PluginCatalogQueries, EngineHostedFindsOnlyEngineFormats) {
    const std::vector<PluginComponent> list{entry("aufx:abcd:efgh", "U", "M", PluginFormat::audioUnit, PluginRole::effect),
                                            entry("clap:effect:x", "X", "M", PluginFormat::clap, PluginRole::effect)};
    // Being listed isn't enough: an Audio Unit is refused for its format, while "clap:effect:y"
    // below is refused because the list lacks it.
    EXPECT_FALSE(PluginCatalog::engineHosted("aufx:abcd:efgh", list));
    EXPECT_EQ(PluginCatalog::engineHosted("clap:effect:x", list), list[1]);
    EXPECT_FALSE(PluginCatalog::engineHosted("clap:effect:y", list));
    ASSERT_TRUE(PluginCatalog::engineHosted("stock:effect:eq", PluginCatalog::stock()));
}

TEST(PluginCatalogQueries, AudioUnitsComeFromTheRegistryWithTheirRoles) {
    // Needs an empty registry, so a test that installs components has to remove them again.
    EXPECT_TRUE(PluginCatalog::scanAudioUnits().empty());
    const auto music = PluginCatalog::description("aumf:ring:Test");
    const auto midi = PluginCatalog::description("aumi:arps:Test");
    // The factory may return null because the scan lists a unit from its description without
    // needing an instance.
    platform::au::ComponentRegistry::installTestComponent(*music, [] { return nullptr; });
    platform::au::ComponentRegistry::installTestComponent(*midi, [] { return nullptr; });
    const auto units = PluginCatalog::scanAudioUnits();
    // Removed before the ASSERT below, which leaves the test on failure and would otherwise keep
    // the components registered for later tests.
    platform::au::ComponentRegistry::removeTestComponents();
    ASSERT_EQ(units.size(), 2u);
    // No name was registered, so name and maker are the subtype and manufacturer codes. The type
    // "aumf" yields an effect with the category "Music Effect".
    EXPECT_EQ(units[0], entry("aumf:ring:Test", "ring", "Test", PluginFormat::audioUnit, PluginRole::effect, "Music Effect"));
    EXPECT_EQ(units[1].role, PluginRole::noteEffect);
}

} // namespace
} // namespace quorl::studio
