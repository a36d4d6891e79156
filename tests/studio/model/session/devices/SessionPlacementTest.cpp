// Dropped devices and built-in instruments over the real built-in catalogue: where they may go,
// where they land and what the user is told.

#include "tests/studio/model/session/devices/DevicesFixture.h"

#include "studio/model/placement/DevicePlacement.h"

using namespace quorl::studio;

namespace {

// Drops catalogue devices and built-in instruments on tracks, buses, the master and the space
// below the tracks, then checks where they land and what the notice says. add() in the fixture
// prepares a chain without going through a drop. The tests then call the session's add,
// placeDevice, the move methods or acceptDeviceDrop, and compare the order of ids from chain() and
// the step count from steps(). A refused drop must leave the step count alone.
class PlacementTest : public DevicesFixture {
protected:
    // A refusal becomes an empty id, which matches no device and so shows up in the chain checks
    // that follow.
    std::string add(const std::string& identifier, const std::string& trackID) {
        return session->devices().addPlugin(stock(identifier), trackID, false).value_or("");
    }
};

TEST_F(PlacementTest, TheRulesRefuseWhatDoesNotFitWithANoticeAndNoChange) {
    const std::string bus = track(NewTrack::bus);
    const std::string keys = track();
    const std::string instrumentsNote =
        "Instruments go on a track, not a bus or the master. Drop it below the tracks for a new one.";
    // Names come from the catalogue, so the expected texts follow a renamed device.
    const std::string delayName = stock("stock:effect:delay").name;
    using Payload = DeviceDragText::Payload;
    // A missing target stands for the space below the tracks. There an instrument would get a new
    // track, but effects and note effects are refused because they need an existing one. The
    // master takes the delay, yet neither instruments nor note effects.
    const struct {
        Payload payload;
        std::optional<std::string> target;
        bool taken;
        std::string notice;
    } cases[] = {
        {Payload{BuiltInInstrument(BuiltInInstrument::fenra)}, bus, false, instrumentsNote},
        {Payload{BuiltInInstrument(BuiltInInstrument::sampler)}, std::string("@master"), false, instrumentsNote},
        {Payload{stock("stock:instrument:fenra")}, bus, false, instrumentsNote},
        {Payload{stock("stock:instrument:fenra")}, std::string("@master"), false, instrumentsNote},
        {Payload{stock("stock:effect:delay")}, std::nullopt, false,
         delayName + " goes on a track: drop it on a track's header or mixer strip."},
        {Payload{stock("stock:note-effect:arp")}, std::nullopt, false,
         stock("stock:note-effect:arp").name + " goes on a track: drop it on a track's header or mixer strip."},
        {Payload{stock("stock:note-effect:arp")}, std::string("@master"), false,
         "Note effects go on a track that plays notes."},
        {Payload{stock("stock:effect:delay")}, std::string("@master"), true, ""},
        {Payload{stock("stock:effect:delay")}, keys, true, ""},
        {Payload{stock("stock:instrument:tovin")}, keys, true, ""},
    };
    for (const auto& c : cases) {
        // Cleared for each row, since several rows in a row expect the same text and a leftover
        // notice would pass for a new one.
        session->setNotice(std::nullopt);
        const auto before = steps();
        EXPECT_EQ(session->devices().add(c.payload, c.target), c.taken) << DeviceDragText::text(c.payload);
        if (c.taken) {
            // An accepted drop has to change the project, but the number of steps is left open
            // here. Its notice is not compared.
            EXPECT_GT(steps(), before) << DeviceDragText::text(c.payload);
        } else {
            EXPECT_EQ(steps(), before) << DeviceDragText::text(c.payload);
            EXPECT_EQ(noticeText(), c.notice);
        }
    }
    // The pure rule agrees for a note effect on a bus: it passes.
    EXPECT_FALSE(DevicePlacementRules::refusal(Payload{stock("stock:note-effect:arp")},
                                               DevicePlacementRules::Target::bus));
}

TEST_F(PlacementTest, AReplacedInstrumentIsNamedWithAnUndoOffer) {
    const std::string keys = track();
    const std::string old = add("stock:instrument:fenra", keys);
    // Read before the drop, because the old instrument is no longer on the track once it has been
    // replaced.
    const std::string oldName = session->devices().instrument(keys)->name;
    ASSERT_TRUE(session->devices().add(DeviceDragText::Payload{stock("stock:instrument:tovin")}, keys));
    EXPECT_EQ(noticeText(), "Replaced " + oldName + " with " + stock("stock:instrument:tovin").name);
    // The revision stored in the notice is what makes it an undo offer and not just a message.
    EXPECT_TRUE(session->notice()->undoRevision);

    // Below the tracks: a new instrument track named after the plug-in, selected, its panel shown.
    const auto tracks = session->state().tracks.notes().size();
    // No target means below the tracks. The same missing target is refused for an effect, but an
    // instrument makes a track for itself.
    ASSERT_TRUE(session->devices().add(DeviceDragText::Payload{stock("stock:instrument:fenra")}, std::nullopt));
    ASSERT_EQ(session->state().tracks.notes().size(), tracks + 1);
    const Track made = session->state().tracks.notes().back();
    EXPECT_EQ(made.name, stock("stock:instrument:fenra").name);
    EXPECT_EQ(session->selection().primaryTrackID, made.id);
    EXPECT_EQ(session->lowerPanel(), LowerPanel::instrument);
    for (const auto& open : session->plugins().openWindowIDs())
        EXPECT_NE(open, session->devices().instrument(made.id)->id) << "no window for a device added below the tracks";
}

TEST_F(PlacementTest, ADeviceDroppedOnAnotherGoesBeforeInsteadOrAfterIt) {
    const std::string keys = track();
    const std::string first = add("stock:effect:delay", keys);
    const std::string second = add("stock:effect:compressor", keys);
    const auto delay = stock("stock:effect:delay");

    auto before = steps();
    ASSERT_TRUE(session->devices().placeDevice(delay, Devices::DevicePlacement::before, second));
    // Adding the device and putting it in position count as one step, so a single undo takes back
    // the whole drop.
    EXPECT_EQ(steps(), before + 1) << "one step";
    auto ids = chain(keys);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], first);
    EXPECT_EQ(ids[2], second);
    // Kept to show that the next replacement leaves its neighbours alone: this device must still
    // be at index 1.
    const std::string placed = ids[1];

    before = steps();
    // Both devices are delays, so the names cannot tell them apart. The chain keeps its length of
    // 3, and the missing old id proves that the device was really exchanged.
    ASSERT_TRUE(session->devices().placeDevice(delay, Devices::DevicePlacement::replace, first));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(labels().back(), "Replace " + delay.name + " with " + delay.name);
    ids = chain(keys);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(std::find(ids.begin(), ids.end(), first), ids.end());
    EXPECT_EQ(ids[1], placed);
    EXPECT_EQ(noticeText(), "Replaced " + delay.name + " with " + delay.name);

    // A note effect put in place of an effect joins its own stage and removes nothing.
    ASSERT_TRUE(
        session->devices().placeDevice(stock("stock:note-effect:arp"), Devices::DevicePlacement::replace, second));
    // The compressor stays although replace was asked for, because the arp belongs to another
    // stage: 3 devices plus the arp make 4.
    EXPECT_EQ(chain(keys).size(), 4u);
    // A neighbour that does not exist refuses the drop; the device is not simply added at the end.
    EXPECT_FALSE(session->devices().placeDevice(delay, Devices::DevicePlacement::after, "gone"));
}

TEST_F(PlacementTest, MovesBeforeAndAfterStayWithinTheStage) {
    const std::string keys = track();
    const std::string a = add("stock:effect:delay", keys);
    const std::string b = add("stock:effect:compressor", keys);
    const std::string c = add("stock:effect:delay", keys);
    EXPECT_FALSE(session->devices().moveDeviceBefore(a, b)) << "it already goes before it";
    // With no device to go before, the move goes to the end: a, b, c becomes b, c, a.
    ASSERT_TRUE(session->devices().moveDeviceBefore(a, std::nullopt));
    EXPECT_EQ(chain(keys), (std::vector<std::string>{b, c, a}));
    // Only b changes places: b, c, a becomes c, b, a.
    ASSERT_TRUE(session->devices().moveDeviceAfter(b, c));
    EXPECT_EQ(chain(keys), (std::vector<std::string>{c, b, a}));
    EXPECT_FALSE(session->devices().moveDeviceAfter(b, "gone"));
    // c is already first, so a step to the left has nowhere to go and the call reports that
    // nothing moved.
    EXPECT_FALSE(session->devices().nudgeDevice(c, -1));
}

TEST_F(PlacementTest, ADroppedTextIsReadLaterAndOnlyCataloguedDevicesAreAdded) {
    const std::string keys = track();
    // A drop without any text is refused at once, since there will be nothing to read.
    EXPECT_FALSE(session->devices().acceptDeviceDrop({std::nullopt}, keys));
    // True means that a text was found and will be read, not that a device was added. The empty
    // entry before it is passed over.
    EXPECT_TRUE(
        session->devices().acceptDeviceDrop({std::nullopt, std::string("quorl-add-device:no.such.device")}, keys));
    const auto before = steps();
    // The identifier has colons of its own, so the prefix must be taken off as a whole; splitting
    // at the last colon would leave just "delay".
    ASSERT_TRUE(session->devices().acceptDeviceDrop({std::string("quorl-add-device:stock:effect:delay")}, keys));
    EXPECT_EQ(steps(), before) << "not before the text has arrived";
    timers.runPending();
    // No timers were run after the drop with the unknown device, so its text is read by now too.
    // One step in total shows that it added nothing.
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(chain(keys).size(), 1u);
}

} // namespace
