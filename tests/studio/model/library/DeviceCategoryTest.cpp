/*
 * Pins down the fixed list of device categories, the splitting of joined names into words, and the
 * rule that sorts a plugin into a category from its role, its vendor's text and its name.
 */
#include "studio/model/library/DeviceCategory.h"

#include <gtest/gtest.h>

namespace quorl::studio {
namespace {

TEST(DeviceCategory, CasesKeepTheirOrderIdsTitlesAndSymbols) {
    const auto& all = DeviceCategory::allCases();
    ASSERT_EQ(all.size(), 18u);
    EXPECT_EQ(all.front(), DeviceCategory::synth);
    EXPECT_EQ(all.back().id(), "noteEffect");
    EXPECT_EQ(DeviceCategory(DeviceCategory::distortion).title(), "Distortion & Character");
    EXPECT_EQ(DeviceCategory(DeviceCategory::utility).symbol(), "gauge.with.dots.needle.33percent");
    // Each id must lead back to its own category. The lookup is case-sensitive, as the refused
    // "Synth" below shows.
    for (DeviceCategory c : all) EXPECT_EQ(DeviceCategory::fromRawValue(c.id()), c) << c.id();
    EXPECT_FALSE(DeviceCategory::fromRawValue("Synth"));
    EXPECT_LT(DeviceCategory(DeviceCategory::keys), DeviceCategory(DeviceCategory::drums));
}

TEST(DeviceCategory, WordsSplitsJoinedCapitalisedWords) {
    struct Case {
        const char* name;
        const char* words;
    };
    // A break falls before a capital that follows a small letter, and before the last capital of a
    // run when a small letter comes next: "EQFour" gives "EQ Four". Digits cause no break, and
    // accented letters count as letters.
    for (const Case& c : {Case{"TapeEcho", "Tape Echo"}, Case{"EQFour", "EQ Four"}, Case{"SuperEQ", "Super EQ"},
                          Case{"Echo 2", "Echo 2"}, Case{"SuperCompressors", "Super Compressors"}, Case{"", ""},
                          Case{"ÉtéFort", "Été Fort"}, Case{"A2B", "A2B"}}) {
        EXPECT_EQ(DeviceCategory::words(c.name), c.words) << c.name;
    }
}

TEST(DeviceCategory, VendorTextThenNameWordsDecideByTableOrder) {
    struct Case {
        PluginRole role;
        const char* said;
        const char* name;
        DeviceCategory expected;
    };
    using C = DeviceCategory;
    const PluginRole fx = PluginRole::effect, inst = PluginRole::instrument;
    // Vendor text outranks the name: "Fx|Delay" with "Reverb Echo" is delay. Within one text the
    // table's order decides, not the position: "Fx|Delay|Reverb" is reverb. Words match whole, so
    // "Gates" is dynamics but "Gated" is not. A bare "Instrument" falls back to synth, an empty
    // text to otherInstrument.
    for (const Case& c : {
             Case{PluginRole::noteEffect, "Instrument|Drum", "Reverb", C::noteEffect},
             Case{inst, "", "Big Piano", C::keys},
             Case{inst, "", "Nebula", C::otherInstrument},
             Case{inst, "Instrument", "Nebula", C::synth},
             Case{inst, "Instrument|Drum", "Piano", C::drums},
             Case{inst, "", "Rhodes Mk1", C::keys},
             Case{inst, "Instrument|Drum Machine", "", C::drums},
             Case{fx, "", "SuperCompressors", C::dynamics},
             Case{fx, "Fx", "TapeEcho", C::delay},
             Case{fx, "", "Drum Machine Verb", C::otherEffect},
             Case{fx, "Fx|Pitch Shift", "", C::pitch},
             Case{fx, "Fx|Delay", "Reverb Echo", C::delay},
             Case{fx, "Fx|Modulation|Delay", "", C::delay},
             Case{fx, "Fx|Delay|Reverb", "", C::reverb},
             Case{fx, "Fx|De-Esser", "", C::dynamics},
             Case{fx, "", "Lo Fi", C::otherEffect},
             Case{fx, "", "Lo-Fi Box", C::distortion},
             Case{fx, "", "Gated", C::otherEffect},
             Case{fx, "", "Gates", C::dynamics},
             Case{fx, "", "Granularity", C::otherEffect},
             Case{fx, "Fx", "Nothing Here", C::otherEffect},
         }) {
        // Names the failing row, since all rows share one assertion.
        SCOPED_TRACE(std::string(c.said) + " / " + c.name);
        EXPECT_EQ(DeviceCategory::of(c.role, c.said, c.name), c.expected);
    }
}

} // namespace
} // namespace quorl::studio
