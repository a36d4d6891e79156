/*
 * Builds the table of instruments and note effects per slot and checks which plugins each slot
 * receives. The fixture maps three of its four tracks to fixed slots; the tests add live, absent
 * and mismatched plugins to those tracks, build once and read the slots by index.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/engine/plans/InstrumentTable.h"
#include "tests/core/interface/PlanFixture.h"

namespace {

using quorl::instrument::InstrumentPlugins;
using quorl::testing::FixedProcessor;
using Role = quorl::instrument::PluginProcessor::Role;

class InstrumentTable : public quorl::testing::PlanFixture {
protected:
    void SetUp() override {
        for (const char* id : {"late", "missing", "early", "loose"}) addTrack(id, 2);
        // The slots are assigned by hand, so index 0 is late, 1 is missing and 2 is early in both
        // tests, whatever order the tracks were added in.
        auto& slots = project->engine.instrumentPublication.slotOfTrack;
        slots = {{"late", 0}, {"missing", 1}, {"early", 2}};  // "loose" has no slot
    }
    std::unique_ptr<InstrumentPlugins> build() { return quorl::engine::buildInstrumentPlugins(project->engine, snapshot()); }
};

TEST_F(InstrumentTable, FirstLiveInstrumentOfATrackWinsAndAMissingOneSilencesTheSlot) {
    // Given no role, this plugin stays in the project without a live processor, which is what
    // marks it as missing to the build.
    plugin("gone", "late", "clap:instrument:gone");
    FixedProcessor* second = plugin("second", "late", "vst3:instrument:0123456789abcdef0123456789abcdef", Role::Instrument);
    plugin("third", "late", "stock:instrument:third", Role::Instrument);
    plugin("only", "missing", "aumu:only:test");
    FixedProcessor* first = plugin("first", "early", "clap:instrument:first", Role::Instrument);
    plugin("after", "early", "clap:instrument:after");
    plugin("unslotted", "loose", "clap:instrument:unslotted", Role::Instrument);

    const auto table = build();
    // A missing instrument before a live one is forgiven once the live one fills the slot.
    EXPECT_EQ(table->instruments[0], second);
    EXPECT_EQ(table->instrumentMissing[0], 0);
    EXPECT_EQ(table->instruments[1], nullptr);
    EXPECT_EQ(table->instrumentMissing[1], 1);
    EXPECT_EQ(table->instruments[2], first);
    EXPECT_EQ(table->instrumentMissing[2], 0);
    // Slots with no track stay empty, and the instrument on loose must not turn up in one of them.
    for (std::size_t slot = 3; slot < InstrumentPlugins::kSlots; ++slot) EXPECT_EQ(table->instruments[slot], nullptr);
}

TEST_F(InstrumentTable, EachSlotTakesUpToEightLiveNoteEffectsInProjectOrder) {
    std::vector<FixedProcessor*> effects;
    // Nine effects are one more than a slot takes, so notes0 to notes7 are kept in order and
    // notes8 is left out.
    for (int i = 0; i < 9; ++i) {
        const std::string id = "notes" + std::to_string(i);
        effects.push_back(plugin(id, "late", "clap:note-effect:" + id, Role::NoteEffect));
    }
    plugin("dead", "early", "clap:note-effect:dead");
    // The identifier names a note effect but the live processor has the role of an audio effect,
    // so it is not taken and slot 2 stays at 0.
    plugin("mismatch", "early", "clap:note-effect:mismatch", Role::AudioEffect);
    plugin("unslotted", "loose", "clap:note-effect:unslotted", Role::NoteEffect);

    const auto table = build();
    ASSERT_EQ(table->noteEffectCounts[0], 8);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(table->noteEffects[0][i], effects[i]);
    EXPECT_EQ(table->noteEffectCounts[2], 0);
    // A slot with note effects but no instrument in the project is not missing one; that flag
    // needs an instrument that failed to be live.
    EXPECT_EQ(table->instrumentMissing[0], 0);
}

} // namespace
