/*
 * Checks the mixer's size rules as plain arithmetic, without a window or session. Device and send
 * counts give the height one rack needs, the neediest track sets the height shared by the panel,
 * and a strip's height decides which parts it shows.
 */
#include <gtest/gtest.h>

#include "studio/ui/mixer/MixerLayout.h"

using namespace quorl::studio;

namespace {

// The entries are default-made, as only their number matters; both naturalRack() overloads must
// agree on it.
TrackSlice sliceWith(std::size_t devices, std::size_t sends) {
    TrackSlice slice;
    slice.devices.resize(devices);
    slice.sends.resize(sends);
    return slice;
}

} // namespace

struct RackCase {
    std::size_t devices, sends;
    double height;
};
class NaturalRack : public ::testing::TestWithParam<RackCase> {};
TEST_P(NaturalRack, CountsDevicesSendsAndTheAddButtons) {
    const auto [devices, sends, height] = GetParam();
    EXPECT_EQ(MixerLayout::naturalRack(devices, sends), height);
    EXPECT_EQ(MixerLayout::naturalRack(sliceWith(devices, sends)), height);
}
INSTANTIATE_TEST_SUITE_P(Racks, NaturalRack,
                         ::testing::Values(RackCase{0, 0, 40}, RackCase{2, 1, 114}, RackCase{3, 2, 168}));

TEST(PanelRack, IsTheLargestNeedCappedAndZeroWithoutTracks) {
    // No tracks differs from an empty track, which still needs 40.
    EXPECT_EQ(MixerLayout::panelRack({}), 0);
    EXPECT_EQ(MixerLayout::panelRack({sliceWith(0, 0)}), 40);
    EXPECT_EQ(MixerLayout::panelRack({sliceWith(0, 0), sliceWith(2, 1), sliceWith(1, 0)}), 114);
    // 168 needed by one track: every strip gets the 132 cap, and that one scrolls.
    EXPECT_EQ(MixerLayout::panelRack({sliceWith(0, 0), sliceWith(3, 2)}), 132);
}

struct ModeCase {
    double height;
    bool showsPan, tiny;
};
class StripModes : public ::testing::TestWithParam<ModeCase> {};
TEST_P(StripModes, PanFrom298AndCompactBelow220) {
    const auto [height, showsPan, tiny] = GetParam();
    EXPECT_EQ(MixerLayout::stripMode(height), (MixerLayout::StripMode{showsPan, tiny}));
}
// Each limit is tried on both sides: 219 is tiny and 220 is not, 297 lacks the pan and 298 has it.
INSTANTIATE_TEST_SUITE_P(Heights, StripModes,
                         ::testing::Values(ModeCase{219, false, true}, ModeCase{220, false, false},
                                           ModeCase{297, false, false}, ModeCase{298, true, false}));
