/*
 * Checks the symbols, descriptions and manual pages that are looked up for devices. Some tests use
 * fixed cases for the edges of a lookup, others walk the whole stock catalogue, so a device added
 * there without its own entries makes them fail. An unknown identifier gets a fallback symbol and
 * no description.
 */
#include <gtest/gtest.h>

#include <string>

#include "studio/model/catalog/PluginCatalog.h"
#include "studio/ui/library/DeviceBrowser.h"
#include "studio/ui/library/StockDeviceText.h"
#include "studio/ui/controls/symbols/SymbolImages.h"

using namespace quorl::studio;

struct SymbolCase {
    const char* identifier;
    const char* symbol;
    // Tells only whether there is a description; its wording is not compared.
    bool described;
};
class StockSymbols : public ::testing::TestWithParam<SymbolCase> {};
TEST_P(StockSymbols, MatchExactIdentifiersOnly) {
    const auto [identifier, symbol, described] = GetParam();
    EXPECT_EQ(StockDeviceText::symbol(identifier), symbol);
    EXPECT_EQ(!StockDeviceText::about(identifier).empty(), described) << identifier;
}
// Symbol and description are independent: the mavil instrument has a symbol of its own and still
// no description.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, StockSymbols,
    ::testing::Values(SymbolCase{"stock:effect:eq", "slider.horizontal.3", true},
                      // Another case is another identifier: the fallback and no text.
                      SymbolCase{"stock:effect:EQ", "slider.vertical.3", false},
                      SymbolCase{"stock:note-effect:strum", "hand.draw", true},
                      SymbolCase{"stock:instrument:mavil", "waveform.path.ecg", false},
                      SymbolCase{"vst3:effect:0123456789abcdef", "slider.vertical.3", false},
                      SymbolCase{"", "slider.vertical.3", false}));

TEST(StockDeviceText, DescribesEveryBuiltInEffectAndNoteEffectOfTheCatalog) {
    int described = 0;
    for (const PluginComponent& c : PluginCatalog::stock()) {
        if (c.role == PluginRole::instrument) continue;
        EXPECT_FALSE(StockDeviceText::about(c.identifier).empty()) << c.identifier;
        // Getting the fallback symbol would mean that the device has no entry of its own.
        EXPECT_NE(StockDeviceText::symbol(c.identifier), "slider.vertical.3") << c.identifier;
        ++described;
    }
    // Without the count the loop would also pass on an empty catalogue. It has to change together
    // with the catalogue's effects and note effects.
    EXPECT_EQ(described, 13);
    EXPECT_EQ(StockDeviceText::about("stock:note-effect:strum"),
              "Plays each chord as a guitar strum: down on the beat, up on the \"and\".");
}

struct PageCase {
    const char* name;
    const char* page;
};
class ManualPages : public ::testing::TestWithParam<PageCase> {};
// The name is split at everything but letters and digits, each Quorl is dropped and the rest is
// joined in lower case: "  Quorl EQ -- (Quorl x2)" leaves EQ and x2 and gives device-eq-x2. An
// empty name leaves the bare prefix.
TEST_P(ManualPages, DropTheProductWordAndJoinRunsOfLettersAndDigits) {
    EXPECT_EQ(Manual::pageForDevice(GetParam().name), GetParam().page);
}
INSTANTIATE_TEST_SUITE_P(Names, ManualPages,
                         ::testing::Values(PageCase{"Quorl Big Room Reverb", "device-big-room-reverb"},
                                           PageCase{"Quorl Reverb", "device-reverb"},
                                           PageCase{"Mavil 2", "device-mavil-2"},
                                           PageCase{"  Quorl EQ -- (Quorl x2)", "device-eq-x2"},
                                           PageCase{"", "device-"}));

// Every symbol the device lists name is one the studio's own set draws.
TEST(DeviceSymbols, EveryBuiltInDeviceCategoryAndInstrumentSymbolIsDrawn) {
    std::vector<QString> names;
    for (const PluginComponent& c : PluginCatalog::stock()) names.push_back(QString::fromStdString(StockDeviceText::symbol(c.identifier)));
    // The fallback must be drawable too, as any unknown plug-in shows it.
    names.push_back(QString::fromStdString(StockDeviceText::symbol("vst3:unknown")));
    // The length is passed along, so the symbol's text need not end with a zero.
    for (DeviceCategory c : DeviceCategory::allCases()) names.push_back(QString::fromUtf8(c.symbol().data(), qsizetype(c.symbol().size())));
    for (BuiltInInstrument::Value i : BuiltInInstrument::allCases)
        names.push_back(DeviceBrowser::symbol(DeviceBrowser::Item{BuiltInInstrument(i)}));
    for (const char* other : {"arrow.turn.down.right", "arrow.triangle.merge", "plus"}) names.push_back(other);
    // An expectation and not an assertion, so one run names all the missing symbols.
    for (const QString& name : names) EXPECT_TRUE(SymbolImages::exists(name)) << name.toStdString();
}
