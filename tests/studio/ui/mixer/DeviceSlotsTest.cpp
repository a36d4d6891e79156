/*
 * Drives the mixer's device rack, master strip and sidechain chooser against a session, and checks
 * both the model and the widgets. A test usually notes steps(), performs a gesture, menu action or
 * direct drop, then expects the count to rise by one, or to stay put when nothing may change.
 * Session state can be read straight after an edit, while the widgets are generally read after
 * settle(). DeviceDrag::current() is shared state that outlives a test body, so the device fixture
 * clears it on the way out. The compressor tests at the end need a real plug-in on disk and are
 * skipped without it.
 */
#include "tests/studio/ui/mixer/MixerFixture.h"

#include <QAccessible>
#include <QDrag>
#include <QDropEvent>
#include <QEnterEvent>
#include <QMenu>
#include <QMimeData>

#include "studio/model/session/Session.h"
#include "studio/ui/controls/buttons/StateToggle.h"
#include "studio/ui/controls/gain/Fader.h"
#include "studio/ui/mixer/DeviceSlots.h"
#include "studio/ui/mixer/MasterStrip.h"
#include "studio/ui/mixer/PluginWindowSidechain.h"

#include <QScrollArea>
#include <filesystem>

#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/document/TransportClock.h"
#include "studio/ui/controls/meters/LayerMeter.h"
#include "tests/studio/ui/MenuListing.h"

using namespace quorl::studio;
using quorl::studio::testing::menuItem;
using quorl::studio::testing::menuListing;

namespace {

// A track with three trims (one effect stage), its rack shown 88 points wide.
class DeviceChain : public MixerFixture {
protected:
    void SetUp() override {
        // The name holds an ampersand and tags, which Qt may read as a mnemonic marker and as rich
        // text when a label or menu shows it raw.
        t = add(NewTrack::audio, "Lead & <b>Vox</b>");
        for (int i = 0; i < 3; ++i) session->tracks().addTrim(t);
        settle();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use rows 0
        // to 2 without checking the size first.
        ASSERT_EQ(order().size(), 3u) << noticeText();
        original = order();
        // host() takes over the unique_ptr and hands back a plain pointer, so the rack is not
        // deleted by this class.
        rack = host(std::make_unique<DeviceSlots>(*session, t), QSize(88, 120));
    }
    // Some tests finish with an add drag still set. Without this reset, the payload would be seen
    // by whichever test runs next in the same process.
    void TearDown() override { DeviceDrag::current().reset(); }
    // Reads the ids from session state and not from the rack, so it can be compared right after an
    // edit, before settle() has run.
    std::vector<std::string> order() const {
        std::vector<std::string> ids;
        for (const auto& device : session->state().devicesOn(t)) ids.push_back(device.id);
        return ids;
    }
    // Asks the rack again on each call. Call it anew after an edit instead of holding the pointer,
    // since the rack follows the model.
    DeviceSlotRow* row(std::size_t i) const { return rack->rows().at(i); }
    // Sends a drag-enter and then a drop of `data` to `target` at height `y`; whether each was
    // accepted.
    std::pair<bool, bool> dragOnto(QWidget& target, const QMimeData& data, double y) {
        // sendEvent delivers at once and without Qt's drag loop. The drop is sent even when the
        // enter was refused, so the two results are independent and a target that ignores its own
        // refusal is caught.
        QDragEnterEvent enter(QPoint(10, int(y)), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&target, &enter);
        QDropEvent drop(QPointF(10, y), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&target, &drop);
        settle();
        return {enter.isAccepted(), drop.isAccepted()};
    }
    std::string t;
    // Device ids in their starting order. Expected orders are built from this list, so it must
    // stay as SetUp filled it.
    std::vector<std::string> original;
    DeviceSlots* rack = nullptr;
};

TEST_F(DeviceChain, ReorderDropOfOurRowMovesOneStepBeforeOrAfter) {
    const Processor last = row(2)->device();
    // The data names the device by id and not by position, which is why the same object still
    // works for the second drop, after the device has moved.
    const std::unique_ptr<QMimeData> data(deviceDragData(last));
    EXPECT_EQ(data->text().toStdString(), "quorl-device:" + last.id);
    const std::size_t before = steps();
    EXPECT_TRUE(DeviceDrop::proposes(*session, row(0)->device(), *data, true));
    // The last two arguments are the drop height and the row height. 3 of 17 lies above the middle
    // at 8.5, so the device lands before the target; 9 of 17 further down lies just below it, so
    // it lands after.
    EXPECT_TRUE(DeviceDrop::perform(*session, row(0)->device(), *data, true, 3, 17));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(order(), (std::vector<std::string>{original[2], original[0], original[1]}));
    // order() already shows the move, but row() goes through the rack, which has to catch up
    // before its rows are used as targets.
    settle();
    // The rack follows, and dropping the first after the last puts it back at the end.
    ASSERT_EQ(row(0)->device().id, original[2]);
    EXPECT_TRUE(DeviceDrop::perform(*session, row(2)->device(), *data, true, 9, 17));
    EXPECT_EQ(order(), original);
    // Onto itself: the indicator may show, but nothing moves and nothing is taken.
    EXPECT_FALSE(DeviceDrop::perform(*session, row(2)->device(), *data, true, 3, 17));
    // Two moves were counted; the refused drop onto itself added no step.
    EXPECT_EQ(steps(), before + 2);
}

TEST_F(DeviceChain, ForeignAndOutsideDropsAreIgnoredAndTheirDataUntouched) {
    const Processor last = row(2)->device();
    const std::string text = "quorl-device:" + last.id;
    QMimeData foreign; // plain text from another program, even one naming a device
    foreign.setText(QString::fromStdString(text));
    const std::unique_ptr<QMimeData> ours(deviceDragData(last));
    QMimeData addText;
    addText.setText(QStringLiteral("quorl-add-device:stock:effect:nothing"));
    const std::size_t before = steps();
    // Synthetic events carry no source: they are what a drop from outside the application is.
    for (const QMimeData* data : {&foreign, ours.get(), &addText}) {
        EXPECT_EQ(dragOnto(*row(0), *data, 3), (std::pair{false, false}));
        EXPECT_FALSE(row(0)->placement().has_value());
    }
    // Calls perform directly, past the event's source check, so the refusal has to come from the
    // data itself.
    EXPECT_FALSE(DeviceDrop::perform(*session, row(0)->device(), foreign, true, 3, 17)) << "no private type";
    EXPECT_EQ(foreign.text().toStdString(), text);
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(order(), original);
    // The master's inserts take only an add-device drag of ours.
    DeviceSlots master(*session, "@master");
    EXPECT_EQ(dragOnto(master, addText, 5), (std::pair{false, false}));
    // With an add drag in progress the payload and the text prefix both look right, which leaves
    // the absent event source as the reason to refuse.
    DeviceDrag::current() = DeviceDrag::Payload{BuiltInInstrument(BuiltInInstrument::keys)};
    EXPECT_EQ(dragOnto(master, addText, 5), (std::pair{false, false})) << "still from outside";
    EXPECT_EQ(steps(), before);
}

TEST_F(DeviceChain, AddModeDropsPlaceAPluginByZone) {
    const auto& components = PluginCatalog::effects();
    ASSERT_FALSE(components.empty());
    const PluginComponent effect = components.front();
    QMimeData data;
    // The text and the current payload describe the same effect, as they would in a real add drag.
    data.setText(QString::fromStdString(DeviceDrag::text(DeviceDrag::Payload{effect})));
    const std::size_t before = steps();
    DeviceDrag::current() = DeviceDrag::Payload{effect};
    // An add drop splits the row in thirds, unlike the halves of a reorder. With a height of 17
    // the middle third runs from about 5.7 to 11.3, so 8.5 replaces the device: the count stays at
    // 3 and just the middle id changes.
    EXPECT_TRUE(DeviceDrop::perform(*session, row(1)->device(), data, true, 8.5, 17)) << noticeText();
    EXPECT_FALSE(DeviceDrag::current().has_value()) << "reading the drop ends the add drag";
    EXPECT_EQ(steps(), before + 1);
    const auto now = order();
    ASSERT_EQ(now.size(), 3u) << "the middle third replaces";
    EXPECT_EQ(now[0], original[0]);
    EXPECT_EQ(now[2], original[2]);
    EXPECT_NE(now[1], original[1]);
    // A text that names nothing is not taken.
    QMimeData nothing;
    nothing.setText(QStringLiteral("quorl-add-device:"));
    // The earlier drop cleared the payload, so it is set again. The refusal then comes from the
    // text, which has the prefix but no device after it.
    DeviceDrag::current() = DeviceDrag::Payload{effect};
    EXPECT_FALSE(DeviceDrop::perform(*session, row(0)->device(), nothing, true, 8, 17));
    EXPECT_EQ(steps(), before + 1);
}

TEST_F(DeviceChain, EachOrderMenuItemMakesOneStep) {
    struct Case {
        const char* item;
        std::size_t from;
        std::vector<std::size_t> after; // positions of the original devices
    };
    const std::vector<Case> cases = {
        {"Move Up", 1, {1, 0, 2}},
        {"Move Down", 1, {0, 2, 1}},
        {"Move to Top", 2, {2, 0, 1}},
        {"Move to Bottom", 0, {1, 2, 0}},
    };
    for (const auto& c : cases) {
        // The menu is held in a variable because its actions must still exist when one is
        // triggered.
        const std::unique_ptr<QMenu> menu = row(c.from)->menu();
        QAction* action = menuItem(*menu, c.item);
        ASSERT_NE(action, nullptr) << c.item;
        const std::size_t before = steps();
        action->trigger();
        settle();
        EXPECT_EQ(steps(), before + 1) << c.item;
        std::vector<std::string> expected;
        // Each entry picks the original device expected at that place. For "Move to Top" from 2,
        // {2, 0, 1} gives original[2], original[0], original[1].
        for (std::size_t i : c.after) expected.push_back(original[i]);
        EXPECT_EQ(order(), expected) << c.item;
        // Brings back the starting order so that the cases do not build on one another. The
        // assertion below ends the test if that fails, as later cases would compare against a
        // wrong start.
        session->undo();
        settle();
        ASSERT_EQ(order(), original);
    }
    // The ends are greyed; a trim's menu starts with "Bypass".
    const auto first = menuListing(*row(0)->menu());
    // In a listing "~" marks a greyed item and "-" a separator. Row 0 is already first, so the two
    // upward moves are greyed and the two downward ones are not.
    EXPECT_EQ(first, (std::vector<std::string>{"Bypass", "-", "~Move Up", "Move Down", "~Move to Top",
                                               "Move to Bottom", "-", "Remove"}));
}

TEST_F(DeviceChain, BypassThenEnable) {
    // The temporary menu lives until the end of the full expression, so the action still exists
    // while trigger() runs.
    menuItem(*row(0)->menu(), "Bypass")->trigger();
    settle();
    EXPECT_EQ(newest().label, "Bypass Device");
    EXPECT_TRUE(row(0)->device().bypassed);
    EXPECT_TRUE(row(0)->look().dimmed);
    // The same entry changes its name with the device's state, so looking for "Enable" also checks
    // that the menu noticed the bypass.
    menuItem(*row(0)->menu(), "Enable")->trigger();
    settle();
    EXPECT_EQ(newest().label, "Enable Device");
    EXPECT_FALSE(row(0)->device().bypassed);
}

TEST_F(DeviceChain, ASamplerSlotOpensOrEditsItsPatchInTheDock) {
    const std::string keys = add(NewTrack::instrument, "Keys");
    ASSERT_TRUE(session->devices().addSampler(keys, SamplerPatch{}, false).has_value()) << noticeText();
    settle();
    // A second rack, for the instrument track; the fixture's own rack stays on the audio track and
    // serves as the contrast at the end.
    DeviceSlots samplerRack(*session, keys);
    ASSERT_EQ(samplerRack.rows().size(), 1u);
    const auto menu = samplerRack.rows().front()->menu();
    const auto listing = menuListing(*menu);
    ASSERT_GE(listing.size(), 2u);
    EXPECT_EQ(listing[0], "Open");
    EXPECT_EQ(listing[1], "Edit in the Dock");
    // Selects the other track first, so that finding exactly the sampler's track selected
    // afterwards proves the menu action replaced the selection.
    session->selectTrack(t, false, false);
    menuItem(*menu, "Edit in the Dock")->trigger();
    settle();
    EXPECT_EQ(session->selectedTrackIDs(), std::vector<std::string>{keys});
    EXPECT_EQ(session->lowerPanel(), LowerPanel::instrument);
    // Plain effects offer neither, nor output channels.
    const auto trim = menuListing(*row(0)->menu());
    EXPECT_EQ(std::count(trim.begin(), trim.end(), "Edit in the Dock"), 0);
    EXPECT_EQ(std::count(trim.begin(), trim.end(), "Add Output Channels"), 0);
}

TEST_F(DeviceChain, SlotsNameTheirDevicesToAccessibility) {
    for (DeviceSlotRow* slot : rack->rows()) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(slot);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name).toStdString(), slot->look().text);
        // A prefix check, because the slot's text may go on after the device name, while the line
        // above demands that the spoken and the drawn text agree.
        EXPECT_TRUE(face->text(QAccessible::Name).startsWith(QString::fromStdString(slot->device().name)));
    }
    EXPECT_TRUE(rack->addButton()->compact());
    // A fresh track has no devices, and there the add button takes its full form; beside existing
    // rows it is compact.
    DeviceSlots empty(*session, add());
    EXPECT_TRUE(empty.rows().empty());
    EXPECT_FALSE(empty.addButton()->compact());
}

TEST_F(DeviceChain, AddMenuFitsTheTrackAndAddsATrim) {
    const std::unique_ptr<QMenu> menu = rack->addButton()->menu();
    const auto listing = menuListing(*menu);
    ASSERT_GE(listing.size(), 4u);
    EXPECT_EQ(listing[0], "~Instrument");
    EXPECT_EQ(listing[1], "Sampler");
    EXPECT_EQ(listing[2], "Quorl Drums");
    const std::size_t before = steps();
    menuItem(*menu, "Trim")->trigger();
    settle();
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(newest().label, "Add Trim");
    // The rack was not told about the new device by the test; its fourth row shows that it follows
    // the session.
    EXPECT_EQ(rack->rows().size(), 4u);

    DeviceSlots master(*session, "@master");
    const auto masterListing = menuListing(*master.addButton()->menu());
    EXPECT_EQ(masterListing.front(), "~Master effects (before the master fader)");
    EXPECT_EQ(std::count(masterListing.begin(), masterListing.end(), "Trim"), 0);
}

// Its face is reused between repaints, so hovering must still light it and leaving dim it again.
TEST_F(DeviceChain, TheAddButtonLightsWhileHovered) {
    AddDeviceMenu* button = rack->addButton();
    const QImage plain = button->grab().toImage();
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    // The event is handled before sendEvent returns, so the next grab() already paints the hovered
    // state and no settle() is needed.
    QCoreApplication::sendEvent(button, &enter);
    const QImage hovered = button->grab().toImage();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    const QImage left = button->grab().toImage();
    EXPECT_NE(hovered, plain);
    // Compares with the first picture pixel by pixel, which catches a hovered face kept after the
    // pointer has gone.
    EXPECT_EQ(left, plain);
}

TEST_F(DeviceChain, SamplerFromTheAddMenuStartsWithThePlainPatch) {
    const std::unique_ptr<QMenu> menu = rack->addButton()->menu();
    menuItem(*menu, "Sampler")->trigger();
    settle();
    const auto sampler = session->tracks().sampler(t);
    ASSERT_TRUE(sampler) << noticeText();
    EXPECT_EQ(session->devices().samplerPatch(*sampler), SamplerPatch::starting());
    // With a sampler the title names it and no second sampler is offered.
    const auto listing = menuListing(*rack->addButton()->menu());
    EXPECT_EQ(listing[0], "~Replace instrument (" + sampler->name + ")");
    EXPECT_EQ(std::count(listing.begin(), listing.end(), "Sampler"), 0);
}

} // namespace

namespace {

TEST_F(DeviceChain, TrimClickSelectsTheTrackAndShowsTheInspector) {
    // Hidden first, so that seeing it afterwards must be the click's doing. Press and release
    // share one point, which makes this a click and not a drag.
    session->setShowsInspector(false);
    press(*row(0), QPoint(20, 8));
    release(*row(0), QPoint(20, 8));
    EXPECT_TRUE(session->showsInspector());
    EXPECT_TRUE(session->selection().trackIDs.contains(t));
}

TEST_F(DeviceChain, SidechainChooserHidesForADeviceWithoutAKey) {
    PluginWindowSidechain trim(*session, row(0)->device().id);
    EXPECT_TRUE(trim.isHidden()) << "a trim takes no key";
    // An id that matches no device must give a hidden chooser with an empty menu, not a failure.
    PluginWindowSidechain gone(*session, "no-such-device");
    EXPECT_TRUE(gone.isHidden());
    EXPECT_TRUE(gone.menu()->actions().isEmpty());
}

class Master : public MixerFixture {};

TEST_F(Master, FaderReleaseCommitsOnlyAChange) {
    MasterStrip strip(*session);
    const std::size_t before = steps();
    // A preview changes what is heard or shown during the gesture but records no step. Committing
    // the stored gain then adds none either, and committing -3 adds one.
    strip.preview(-3);
    strip.commit(session->state().masterGainDB);
    EXPECT_EQ(steps(), before) << "released at the stored value";
    strip.commit(-3);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(newest().label, "Master Volume");
    EXPECT_EQ(session->state().masterGainDB, -3);
    settle();
    EXPECT_EQ(strip.fader()->value(), -3);
}

TEST_F(Master, InsertsAndPeakGiveWayWhenShort) {
    // Starts one pixel below the height at which the inserts appear: hidden at 199, shown at 200
    // with a box 20 high.
    auto* strip = host(std::make_unique<MasterStrip>(*session), QSize(MasterStrip::width, 199));
    EXPECT_TRUE(strip->insertsBox()->isHidden());
    EXPECT_FALSE(strip->peak()->isHidden());
    window->resize(MasterStrip::width, 200);
    strip->resize(MasterStrip::width, 200);
    settle();
    EXPECT_FALSE(strip->insertsBox()->isHidden());
    EXPECT_EQ(strip->insertsBox()->height(), 20);
    // Shorter still, the peak readout goes as well; it was visible at 199 and is hidden at 169.
    // Its text can be read all the same.
    strip->resize(MasterStrip::width, 169);
    settle();
    EXPECT_TRUE(strip->peak()->isHidden());
    EXPECT_EQ(strip->peak()->text().toStdString(), "\u2212\u221e") << "nothing held yet";
}

TEST_F(Master, MetersAndPeakFollowTheMasterLevels) {
    auto* strip = host(std::make_unique<MasterStrip>(*session), QSize(MasterStrip::width, 300));
    const QList<MeterLayerView*> meters = strip->findChildren<MeterLayerView*>();
    ASSERT_EQ(meters.size(), 2);
    TransportClock& clock = session->transportClock();
    // Stands in for the engine's meters, so the levels are known: silence on each track and an
    // uneven master pair that tells left from right.
    clock.sources.meters = [](std::size_t count, MeterReading& reading) {
        reading.levels.assign(count, 0.0f);
        reading.master = {0.5f, 0.125f};
        return true;
    };
    clock.tick();
    settle();
    // Refreshes by hand, so the result does not wait for a repaint.
    for (MeterLayerView* meter : meters) meter->refresh();
    const double left = meters[0]->shown, right = meters[1]->shown;
    EXPECT_GT(left, right) << "the left meter reads the louder side";
    EXPECT_GT(right, 0);
    // The readout takes the louder side: 20 * log10(0.5) is about -6.02, shown as 6.0 behind a
    // true minus sign (U+2212), not a hyphen. The quieter side would be about -18.1.
    EXPECT_EQ(strip->peak()->text().toStdString(), "\u22126.0");
    EXPECT_FALSE(strip->peak()->inClipColour());
}

TEST_F(Master, ClipLightClearsOnClick) {
    MasterStrip strip(*session);
    // The clip state lives in the transport clock, not in the light. The strip must follow it in
    // both directions without a settle(), and the click must clear it at the source.
    session->transportClock().setMasterClipped(true);
    EXPECT_TRUE(strip.clip()->clipped());
    strip.clip()->click();
    EXPECT_FALSE(session->transportClock().masterClipped());
    EXPECT_FALSE(strip.clip()->clipped());
}

TEST_F(Master, AutomationToggleFollowsTheLane) {
    MasterStrip strip(*session);
    EXPECT_FALSE(strip.automationToggle()->isOn);
    strip.automationToggle()->click();
    settle();
    // The button is compared with the session's set of visible lanes, then with true, so a toggle
    // that flips without showing the lane fails.
    EXPECT_EQ(strip.automationToggle()->isOn, session->visibleAutomation().contains("@master"));
    EXPECT_TRUE(strip.automationToggle()->isOn);
}

} // namespace

namespace {

TEST_F(DeviceChain, SidechainItemsKeyFromATrackWithItsNameAsPlainText) {
    const std::string drums = add(NewTrack::bus, "Drum & Bass");
    // A hosted effect's record (nothing runs it): a trim takes no key.
    ASSERT_TRUE(session->commit("Add Device", "ui", [&](std::uint64_t revision) {
        return session->engine().run([&](const char* key, quorl_result* result) {
            return quorl_project_add_audio_unit(session->engine().handle(), revision, t.c_str(), "comp",
                                                "clap:effect:comp", "Comp", key, result);
        });
    })) << noticeText();
    settle();
    ASSERT_EQ(rack->rows().size(), 4u);
    // A lambda rather than a stored pointer, so each use fetches the present last row after the
    // rack has followed an edit.
    const auto keyedRow = [&] { return rack->rows().back(); };
    ASSERT_EQ(keyedRow()->device().id, "comp");
    const Processor keyed = keyedRow()->device();
    QMenu menu;
    SidechainItems(menu, *session, keyed);
    const auto listing = menuListing(menu);
    ASSERT_EQ(listing.front(), "None");
    QAction* source = menuItem(menu, "Drum & Bass");
    ASSERT_NE(source, nullptr);
    // Qt draws "&&" as one ampersand, whereas a single one would vanish and underline the next
    // character. menuItem and the listing use the plain name.
    EXPECT_EQ(source->text().toStdString(), "Drum && Bass") << "no mnemonic made of the name";
    EXPECT_EQ(std::count(listing.begin(), listing.end(), track(t).name), 0) << "never its own track";
    const std::size_t before = steps();
    source->trigger();
    settle();
    EXPECT_EQ(steps(), before + 1);
    ASSERT_EQ(keyedRow()->device().sidechains.size(), 1u);
    EXPECT_EQ(keyedRow()->device().sidechains[0].track, drums);
    EXPECT_EQ(session->tracks().sidechainLabel(keyedRow()->device(), ""), "Drum & Bass");
    QMenu again;
    // Fills a second menu from the updated device, because the first was built from a copy taken
    // before the key was set.
    SidechainItems(again, *session, keyedRow()->device());
    EXPECT_TRUE(menuItem(again, "Drum & Bass")->isChecked());
    EXPECT_FALSE(menuItem(again, "None")->isChecked());
}

} // namespace

namespace {

TEST_F(DeviceChain, DraggingARowCarriesItsDeviceAndEndsAnyAddDrag) {
    // Leaves an add drag pending on purpose, to show that starting a row drag clears it before the
    // drag runs.
    DeviceDrag::current() = DeviceDrag::Payload{BuiltInInstrument(BuiltInInstrument::keys)};
    std::optional<std::string> carried;
    bool privateType = false;
    // Starts at the failing value, like the two variables above, so the test also fails if the
    // hook is never called.
    bool addDragDuringLoop = true;
    // Replaces the blocking drag loop with a function that looks at the data and performs the drop
    // at once.
    row(1)->dragExec = [&](QDrag& drag, Qt::DropActions) {
        carried = drag.mimeData()->text().toStdString();
        privateType = drag.mimeData()->hasFormat(QString::fromLatin1(deviceRowMimeType));
        addDragDuringLoop = DeviceDrag::current().has_value();
        // What the target does with it, taken as a drop from inside.
        DeviceDrop::perform(*session, row(0)->device(), *drag.mimeData(), true, 2, 17);
        return Qt::MoveAction;
    };
    const std::size_t before = steps();
    press(*row(1), QPoint(20, 8));
    // The pointer goes 6 and then 22 pixels below the press, so the gesture turns into a drag. The
    // drop at 2 of 17 on row 0 puts the second device first.
    move(*row(1), QPoint(20, 14));
    move(*row(1), QPoint(20, 30));
    release(*row(1), QPoint(20, 30));
    EXPECT_EQ(carried, "quorl-device:" + original[1]);
    EXPECT_TRUE(privateType);
    EXPECT_FALSE(addDragDuringLoop) << "a row drag is a move, never an add";
    EXPECT_EQ(steps(), before + 1) << "the drop moved it, and the release was no click";
    EXPECT_EQ(order(), (std::vector<std::string>{original[1], original[0], original[2]}));
}

} // namespace

namespace {

// A real zam-plugins compressor with a key input, loaded in the engine: its slot shows the key,
// the "Sidechain" submenu lists the other tracks, and picking one routes it as one step.
class ZamKey : public MixerFixture {
protected:
    void SetUp() override {
        const std::filesystem::path bundle = "/usr/lib/clap/ZamCompX2.clap";
        // Skipping in SetUp also skips the test body, but TearDown still runs. It then finds the
        // saved list empty and leaves the store alone.
        if (!std::filesystem::exists(bundle)) GTEST_SKIP() << "zam-plugins is not installed";
        const auto plugins = Engine::describeClap(bundle);
        ASSERT_TRUE(plugins.ok() && !plugins->empty());
        listed = PluginCatalogStore::shared().components();
        compressor = PluginComponent{"clap:effect:" + plugins->front().id, "ZamCompX2", "Damien Zammit",
                                     PluginFormat::clap, PluginRole::effect, bundle.string(), plugins->front().id, ""};
        // Extends a copy, because the untouched list is what TearDown puts back into the store
        // shared by the whole process.
        auto list = listed;
        list.push_back(compressor);
        PluginCatalogStore::shared().setComponents(list);
        preferences->set("pref.pluginsOutOfProcess", false); // in the engine, so it is live at once
    }
    void TearDown() override {
        // Drops the window and the widgets hosted in it before the plug-in list is changed back.
        window.reset();
        if (!listed.empty()) PluginCatalogStore::shared().setComponents(listed);
    }
    std::vector<PluginComponent> listed;
    PluginComponent compressor;
};

TEST_F(ZamKey, TheCompressorIsKeyedFromATrackThroughItsMenu) {
    const std::string vox = add(NewTrack::audio, "Vox");
    const std::string kick = add(NewTrack::audio, "Kick");
    const auto id = session->devices().addPlugin(compressor, vox, false);
    ASSERT_TRUE(id.has_value()) << noticeText();
    settle();
    // Stops here if the plug-in is not running, since the slot's key and its submenu depend on
    // what the live plug-in accepts.
    ASSERT_TRUE(session->engine().acceptsSidechain(*id)) << "the plug-in is live and has a key input";
    auto* rack = host(std::make_unique<DeviceSlots>(*session, vox), QSize(88, 60));
    ASSERT_EQ(rack->rows().size(), 1u);
    DeviceSlotRow& slot = *rack->rows().front();
    EXPECT_TRUE(slot.takesKey());

    const std::unique_ptr<QMenu> menu = slot.menu();
    const auto listing = menuListing(*menu);
    ASSERT_NE(std::find(listing.begin(), listing.end(), "Sidechain ▸"), listing.end());
    // The search starts at the top menu, yet finds a track listed inside the "Sidechain" submenu.
    QAction* source = menuItem(*menu, "Kick");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(menuItem(*menu, "Vox"), nullptr) << "never its own track";
    const std::size_t before = steps();
    source->trigger();
    settle();
    ASSERT_EQ(steps(), before + 1) << noticeText();
    // Goes back to the rack for the row instead of reusing the slot reference from before the
    // edit.
    const Processor keyed = rack->rows().front()->device();
    ASSERT_EQ(keyed.sidechains.size(), 1u);
    EXPECT_EQ(keyed.sidechains[0].track, kick);
    EXPECT_EQ(session->tracks().sidechainLabel(keyed, ""), "Kick");
    EXPECT_EQ(rack->rows().front()->keyExplanation().contains(QStringLiteral("Kick")), true)
        << rack->rows().front()->keyExplanation().toStdString();
    // Undone, the key is gone again.
    session->undo();
    // One undo is enough because the routing was a single step; the device itself stays in the
    // rack with no key.
    settle();
    EXPECT_TRUE(rack->rows().front()->device().sidechains.empty());
}

} // namespace
