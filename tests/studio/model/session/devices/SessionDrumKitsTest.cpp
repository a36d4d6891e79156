// Drum kits and their pads, and the built-in instruments put on tracks, on the real engine.

#include "tests/studio/model/session/devices/DevicesFixture.h"

#include "studio/model/placement/PadDrag.h"

#include <climits>

using namespace quorl::studio;

namespace {

// Edits drum kits and built-in instruments in a live session, then reads back the stored patch,
// the step count, the newest undo label and the notice. Pad tests start from kit(), which puts an
// empty kit on a new track, and look at a pad through pad(), which reads the patch afresh after an
// edit. Pads are numbered from 0 in calls and from 1 in labels, so pad 6 is "Pad 7". A refusal is
// proved by comparing steps() before and after the call.
class DrumKitsTest : public DevicesFixture {
protected:
    // padZone gives an index into zones, which need not equal the pad number. The zone is returned
    // as a copy, so it outlives the local patch but does not follow later edits; call again after
    // a change.
    std::optional<SamplerPatch::Zone> pad(const std::string& id, int number) const {
        const auto patch = patchOf(id);
        const auto at = Devices::padZone(patch, number);
        if (!at) return std::nullopt;
        return patch.zones[*at];
    }
    // Google Test's ASSERT macros need a function that returns void, so a failure here is recorded
    // with EXPECT and the test carries on with an empty id.
    std::string kit() {
        const auto id = session->devices().addDrumKit(track(), false);
        EXPECT_TRUE(id) << noticeText();
        return id.value_or("");
    }
};

TEST_F(DrumKitsTest, PadNumbersOutsideTheKitAreRefusedAndChangeNothing) {
    const std::string id = kit();
    // One loaded pad gives the swaps below something to move. Between two empty pads a swap
    // changes nothing anyway, and the check would prove little.
    session->devices().loadPad(id, 0, "@keys", std::nullopt);
    const auto before = steps();
    const auto patch = patchOf(id);
    // 16 is the first number past the last pad, 15. The two extremes catch a range check done
    // after arithmetic: a pad's key is 36 + pad, which overflows int for INT_MAX.
    for (int outside : {-1, 16, 1000, INT_MAX, INT_MIN}) {
        session->devices().loadPad(id, outside, "@keys", std::nullopt);
        session->devices().loadPads(id, outside, {"/nowhere/a.wav"});
        session->devices().clearPad(id, outside);
        session->devices().swapPads(id, 0, outside);
        session->devices().swapPads(id, outside, 0);
        EXPECT_FALSE(Devices::padZone(patch, outside)) << outside;
        EXPECT_EQ(steps(), before) << outside;
    }
    // Comparing the whole patch also catches an edit that changed the kit without recording a
    // step.
    EXPECT_EQ(patchOf(id), patch);
}

TEST(PadDragText, OnlyThePadsOfTheKitRead) {
    for (int pad : {0, 7, 15}) EXPECT_EQ(PadDrag::parse(PadDrag::text(pad)), pad);
    // Signs, spaces and hex are forms that lenient number readers accept, and 2147483648 is one
    // more than a 32-bit int holds. A reader that wrapped or stopped early would return a pad for
    // some of these.
    for (const char* text : {"pad:16", "pad:-1", "pad:", "pad:2147483648", "pad:99999999999", "pad: 3", "pad:3 ",
                             "pad:+3", "pad:0x3", "Pad:3", "3", ""})
        EXPECT_FALSE(PadDrag::parse(text)) << text;
}

TEST_F(DrumKitsTest, LoadingAPadMakesAOneShotZoneOnItsKeyAndReloadingKeepsItsSound) {
    const std::string id = kit();
    EXPECT_TRUE(patchOf(id).kit.value_or(false));
    EXPECT_EQ(labels().back(), "Add Sampler");
    // Pads 6, 8 and 10 are expected in choke 1 while 5 and 0 stay at 0, so one default for the
    // whole kit would fail.
    const struct {
        int pad;
        int choke;
    } cases[] = {{6, 1}, {5, 0}, {8, 1}, {10, 1}, {0, 0}};
    for (const auto& c : cases) {
        session->devices().loadPad(id, c.pad, "@keys", FrameRange{10, 400});
        EXPECT_EQ(labels().back(), "Load “Sound” on Pad " + std::to_string(c.pad + 1));
        const auto zone = pad(id, c.pad);
        ASSERT_TRUE(zone) << c.pad;
        // The key follows from the pad alone: pad 6 sits on key 42, pad 10 on key 46.
        EXPECT_EQ(zone->root, 36 + c.pad);
        EXPECT_EQ(zone->choke, c.choke) << c.pad;
        EXPECT_EQ(zone->start, 10);
        EXPECT_EQ(zone->end, 400);
        EXPECT_TRUE(zone->fixedPitch);
        ASSERT_TRUE(zone->sound);
        EXPECT_TRUE(zone->sound->oneShot);
    }

    // tuned is a local copy and six refers into its zones, so changes to six reach the session
    // only through setSamplerPatch. Adding or removing zones in tuned would leave six dangling.
    auto tuned = patchOf(id);
    auto& six = tuned.zones[*Devices::padZone(tuned, 6)];
    six.tune = -3.0;
    six.slices = {0, 100};
    session->devices().setSamplerPatch(id, tuned, "Tune");
    EXPECT_FALSE(pad(id, 6)) << "a zone with slices is not a pad";
    // Without slices the zone counts as pad 6 again, so the load that follows finds a zone to
    // reload instead of an empty pad.
    six.slices.clear();
    session->devices().setSamplerPatch(id, tuned, "Tune");
    session->devices().loadPad(id, 6, "@keys", std::nullopt);
    const auto reloaded = pad(id, 6);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->tune, -3.0);
    EXPECT_EQ(reloaded->choke, 1);
    // Reloading without a range drops the old one: end goes from 400 to 0, while the tuning of -3
    // and choke 1 are kept.
    EXPECT_EQ(reloaded->end, 0);
}

TEST_F(DrumKitsTest, MovingAPadOntoAnEmptyOneMovesItAndTwoLoadedPadsSwap) {
    const std::string id = kit();
    // The end frame marks which sound is which: 100 for this one, 200 for the one loaded below.
    // After the swap pad 2 must show 100 and pad 9 must show 200.
    session->devices().loadPad(id, 2, "@keys", FrameRange{0, 100});
    session->devices().swapPads(id, 2, 9);
    EXPECT_EQ(labels().back(), "Move Pad 3 to Pad 10");
    EXPECT_FALSE(pad(id, 2));
    ASSERT_TRUE(pad(id, 9));
    EXPECT_EQ(pad(id, 9)->end, 100);

    session->devices().loadPad(id, 2, "@keys", FrameRange{0, 200});
    session->devices().swapPads(id, 2, 9);
    EXPECT_EQ(pad(id, 2)->end, 100);
    EXPECT_EQ(pad(id, 9)->end, 200);
    const auto before = steps();
    session->devices().swapPads(id, 4, 5); // both empty
    session->devices().swapPads(id, 2, 2);
    EXPECT_EQ(steps(), before);

    session->devices().clearPad(id, 9);
    EXPECT_EQ(labels().back(), "Clear Pad 10");
    EXPECT_FALSE(pad(id, 9));
}

TEST_F(DrumKitsTest, AKitTakesAnEmptySamplerAndRefusesOneWithSounds) {
    const std::string keys = track();
    const auto sampler = session->devices().addSampler(keys, SamplerPatch{}, false);
    ASSERT_TRUE(sampler);
    // The same id coming back means the empty sampler was turned into a kit in place, with its own
    // label, and no second device was added.
    EXPECT_EQ(session->devices().addDrumKit(keys, false), sampler);
    EXPECT_EQ(labels().back(), "Drum Pads");
    const auto before = steps();
    EXPECT_EQ(session->devices().addDrumKit(keys, false), sampler) << "already a kit: nothing changes";
    EXPECT_EQ(steps(), before);

    const std::string other = track();
    ASSERT_TRUE(addSampler(other, "full"));
    EXPECT_FALSE(session->devices().addDrumKit(other, false));
    EXPECT_EQ(noticeText(), "This track's sampler has sounds: make a new track for the drums");
    // kit is an optional, so this asks that it was never set; a stored false would fail as well.
    EXPECT_FALSE(patchOf("full").kit);
}

TEST_F(DrumKitsTest, BuiltInInstrumentsGoOnTracksOrOnNewOnes) {
    const std::string bus = track(NewTrack::bus);
    const auto tracks = session->state().tracks.notes().size();
    session->devices().addInstrument(BuiltInInstrument::fenra, bus);
    ASSERT_EQ(session->state().tracks.notes().size(), tracks + 1) << "a bus gets a new track instead";
    // Taken as a copy, so the name and id stay usable whatever later edits do to the track list.
    const Track made = session->state().tracks.notes().back();
    EXPECT_EQ(made.name, "Fenra");
    ASSERT_TRUE(session->devices().instrument(made.id));
    EXPECT_EQ(session->lowerPanel(), LowerPanel::instrument);
    EXPECT_EQ(session->selection().primaryTrackID, made.id);

    const std::string keys = track();
    ASSERT_TRUE(addSampler(keys, "sampler-a"));
    // Choosing the keys on a track that has a sampler takes the sampler away and puts no device in
    // its place: instrument() is empty afterwards. That is why the same choice made again has
    // nothing to change.
    session->devices().addInstrument(BuiltInInstrument::keys, keys);
    EXPECT_EQ(labels().back(), "Instrument: Quorl Keys");
    EXPECT_FALSE(session->devices().instrument(keys));
    const auto before = steps();
    session->devices().addInstrument(BuiltInInstrument::keys, keys);
    EXPECT_EQ(steps(), before) << "notes in and no instrument: only selected";
    EXPECT_EQ(session->devices().instrumentTrack()->id, keys);

    // The master cannot hold the drums, so they get a new track, whose sampler must already be
    // marked as a kit.
    session->devices().addInstrument(BuiltInInstrument::drums, "@master");
    const Track drums = session->state().tracks.notes().back();
    EXPECT_EQ(drums.name, "Drums");
    ASSERT_TRUE(session->tracks().sampler(drums.id));
    EXPECT_TRUE(session->devices().samplerPatch(*session->tracks().sampler(drums.id)).kit.value_or(false));
}

TEST_F(DrumKitsTest, SidechainTogglesAndTheSendSwitch) {
    const std::string keys = track();
    const std::string other = track();
    ASSERT_TRUE(addPlugin(keys, "comp", "stock:effect:compressor", "Compressor"));
    // The device is looked up again for each toggle, so the call gets the sources as the previous
    // toggle left them.
    session->devices().toggleSidechain(*device("comp"), other, 0);
    EXPECT_EQ(device("comp")->sidechains, (std::vector<KeySource>{{other, 0}}));
    session->devices().toggleSidechain(*device("comp"), other, 1);
    EXPECT_EQ(device("comp")->sidechains.size(), 2u) << "another input is another source";
    // A source is the pair of track and input. From inputs 0 and 1, this toggle leaves input 1 and
    // the next leaves none.
    session->devices().toggleSidechain(*device("comp"), other, 0);
    session->devices().toggleSidechain(*device("comp"), other, 1);
    EXPECT_TRUE(device("comp")->sidechains.empty());

    const std::string bus = track(NewTrack::bus);
    ASSERT_TRUE(session->tracks().addSend(keys, bus, 0.0, true));
    // A copy from before the toggle. It still says pre-fader afterwards, which is what the last
    // line compares the stored send with; the label names the state switched to.
    const Send send = session->state().sendsFrom(keys).front();
    session->devices().toggleSendPreFader(send);
    ASSERT_TRUE(send.preFader);
    EXPECT_EQ(labels().back(), "Send Post-Fader");
    EXPECT_NE(session->state().sendsFrom(keys).front().preFader, send.preFader);
}

} // namespace
