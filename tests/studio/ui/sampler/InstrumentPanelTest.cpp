// The instrument page on a real session: which view each setup shows, read from the panel's
// child; a refresh that changes nothing keeps that child; the add and replace menus as models;
// the empty state's buttons through the session; the plug-in instrument panel's states and
// steps; accessible names; off-screen pictures of the fallback views.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPushButton>

#include <set>

#include "studio/model/session/Session.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/sampler/AddInstrumentMenu.h"
#include "studio/ui/sampler/drumkit/DrumKitPanel.h"
#include "studio/ui/sampler/InstrumentPanel.h"
#include "studio/ui/sampler/PluginInstrumentPanel.h"
#include "studio/ui/sampler/SamplerPanel.h"
#include "studio/ui/shell/CenterColumn.h"
#include "studio/ui/theme/PaneStyling.h"
#include "tests/studio/model/plugins/RecordingInstance.h"
#include "tests/studio/ui/MenuListing.h"
#include "tests/studio/ui/sampler/InstrumentPageFixture.h"

namespace {

using namespace quorl::studio;
using Case = InstrumentPanel::Case;

// The model as the tests read it: "Title:" for a title line, "-" for a divider, " ▸" after a
// submenu.
std::vector<std::string> listing(const std::vector<InstrumentMenuEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        const std::string title = e.title.toStdString();
        switch (e.kind) {
        case InstrumentMenuEntry::Kind::item: out.push_back(title); break;
        case InstrumentMenuEntry::Kind::title: out.push_back(title + ":"); break;
        case InstrumentMenuEntry::Kind::divider: out.emplace_back("-"); break;
        // The entries below a submenu aren't listed here; a test that wants them calls this again
        // with the entry's children.
        case InstrumentMenuEntry::Kind::submenu: out.push_back(title + " \u25B8"); break;
        }
    }
    return out;
}
// Finds the first entry with this title on one level only, so an instrument inside a maker's
// submenu takes a second call on its children. The pointer leads into the given vector and is good
// only while that vector lives unchanged. No match gives null.
const InstrumentMenuEntry* entry(const std::vector<InstrumentMenuEntry>& entries, const std::string& title) {
    for (const auto& e : entries)
        if (e.title.toStdString() == title) return &e;
    return nullptr;
}

// Each value names a state of the session, not a view. Several of them lead to the same view on
// purpose, such as the three kinds of patch that all show the sampler.
enum class Arrangement { nothing, bus, audioBesideLiveTarget, audioAlone, emptyTrack, kitFalse, kitAbsent, unreadable, kit,
                   unknownBuiltIn, knownBuiltIn, plugin };
struct CaseRow {
    const char* name;
    Arrangement setup;
    // The view the panel must settle on for this setup.
    Case expected;
    const char* childName; // the object name of the view shown; empty for a device's editor
};

class InstrumentPanelCases : public InstrumentPageFixture, public ::testing::WithParamInterface<CaseRow> {
protected:
    // Makes the setup; the track whose instrument should show (empty for none).
    std::string arrange(Arrangement setup) {
        // The returned id is compared with the track that the panel chooses. Setups that return an
        // empty string leave the track unchecked, and only their view is tested.
        switch (setup) {
        case Arrangement::nothing: return "";
        case Arrangement::bus: session->tracks().addTrack(NewTrack::bus); return "";
        case Arrangement::audioBesideLiveTarget: {
            // The order matters: the sampler's track is armed first, then the new audio track
            // takes the selection. The panel must pass over the selected track, which has no
            // instrument, and show the armed one.
            const std::string keys = instrumentTrack("Keys");
            EXPECT_TRUE(session->devices().addSampler(keys, SamplerPatch(), false));
            session->transport().toggleArm(keys);
            EXPECT_TRUE(session->armedTrackIDs().contains(keys));
            session->tracks().addTrack(NewTrack::audio); // selected, takes no notes, no devices
            return keys;
        }
        // The same audio track without an armed instrument beside it: there is nothing to fall
        // back on, so the view says that the track has no instrument.
        case Arrangement::audioAlone: session->tracks().addTrack(NewTrack::audio); return "";
        case Arrangement::emptyTrack: return instrumentTrack("Keys");
        case Arrangement::kitFalse:
        case Arrangement::kitAbsent:
        case Arrangement::unreadable:
        case Arrangement::kit: {
            const std::string keys = instrumentTrack("Keys");
            SamplerPatch patch;
            // Only this setup writes the kit mark, as false; the absent one leaves the patch as it
            // was constructed. Both must read as an ordinary sampler.
            if (setup == Arrangement::kitFalse) patch.kit = false;
            const auto id = setup == Arrangement::kit ? session->devices().addDrumKit(keys, false) : session->devices().addSampler(keys, patch, false);
            EXPECT_TRUE(id) << noticeText();
            // The text can only be replaced once the sampler exists, because it is stored under
            // the new device's id. The device stays a sampler, which is why the sampler's view is
            // still expected.
            if (setup == Arrangement::unreadable) storePatchText(*id, "not a patch");
            return keys;
        }
        // Both setups make the same device. What differs is whether the panel has an editor for
        // it, and the test decides that later through `knowsEditor`.
        case Arrangement::unknownBuiltIn:
        case Arrangement::knownBuiltIn: {
            const std::string synth = instrumentTrack("Synth");
            session->devices().addInstrument(BuiltInInstrument::tovin, synth);
            EXPECT_TRUE(session->devices().instrument(synth)) << noticeText();
            return synth;
        }
        case Arrangement::plugin: {
            const std::string lead = instrumentTrack("Lead");
            EXPECT_TRUE(session->devices().addPlugin(catalog().front(), lead, false)) << noticeText();
            return lead;
        }
        }
        // Every Arrangement returns inside the switch; this return only gives the function an end
        // on all paths.
        return "";
    }
};

TEST_P(InstrumentPanelCases, ShowsTheViewOfTheFirstCaseThatHolds) {
    const CaseRow row = GetParam();
    const std::string expectedTrack = arrange(row.setup);
    // Makes sure the broken text really reached the session. Otherwise the row would pass with an
    // ordinary sampler and prove nothing about unreadable patches.
    if (row.setup == Arrangement::unreadable) {
        const auto sampler = session->tracks().sampler(expectedTrack);
        ASSERT_TRUE(sampler);
        ASSERT_EQ(sampler->samplerPatch, std::optional<std::string>("not a patch"));
    }
    InstrumentPanel panel(*session);
    // The panel has already chosen a view by the time the hook is replaced, so it must be
    // refreshed to choose again, now with no editor known for any device.
    if (row.setup == Arrangement::unknownBuiltIn) {
        panel.knowsEditor = [](std::string_view) { return false; };
        panel.refresh();
    }
    EXPECT_EQ(panel.currentCase(), row.expected);
    ASSERT_NE(panel.child(), nullptr);
    // Rows with an empty name show an editor or the drum kit, and for those the case alone is
    // checked.
    if (*row.childName != '\0') {
        EXPECT_EQ(panel.child()->objectName().toStdString(), row.childName);
    }
    const auto choice = panel.choose();
    // Where a track is expected, the choice must carry exactly that one. This is what separates
    // the armed track from the selected one in the setup that has both.
    if (!expectedTrack.empty()) {
        ASSERT_TRUE(choice.track);
        EXPECT_EQ(choice.track->id, expectedTrack);
    }
    if (row.expected == Case::plugin) {
        auto* shown = qobject_cast<PluginInstrumentPanel*>(panel.child());
        ASSERT_NE(shown, nullptr);
        // Both plug-in rows get this far, but only the built-in device has its state line checked,
        // as its format is worded differently.
        if (row.setup == Arrangement::unknownBuiltIn) {
            // Loaded, a built-in device reads "Quorl" as its format.
            EXPECT_EQ(shown->stateLabel()->text().toStdString().find("Loading"), std::string::npos);
            EXPECT_EQ(shown->stateLabel()->text(), QStringLiteral("Instrument · Quorl · plays “Synth”"));
        }
    }
}

// The last argument makes each row's name part of the test's name, so a failure says which setup
// broke. gtest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Setups, InstrumentPanelCases,
    ::testing::Values(CaseRow{"Nothing", Arrangement::nothing, Case::selectTrack, "selectTrack"},
                      CaseRow{"BusWithoutLiveTarget", Arrangement::bus, Case::selectTrack, "selectTrack"},
                      CaseRow{"AudioBesideLiveTarget", Arrangement::audioBesideLiveTarget, Case::sampler, "samplerPanel"},
                      CaseRow{"AudioAlone", Arrangement::audioAlone, Case::noInstrument, "noInstrument"},
                      CaseRow{"EmptyTrack", Arrangement::emptyTrack, Case::emptyState, "emptyState"},
                      CaseRow{"KitFalse", Arrangement::kitFalse, Case::sampler, "samplerPanel"},
                      CaseRow{"KitAbsent", Arrangement::kitAbsent, Case::sampler, "samplerPanel"},
                      CaseRow{"UnreadablePatch", Arrangement::unreadable, Case::sampler, "samplerPanel"},
                      CaseRow{"Kit", Arrangement::kit, Case::drumKit, ""},
                      CaseRow{"BuiltInWithoutEditor", Arrangement::unknownBuiltIn, Case::plugin, "pluginInstrumentPanel"},
                      CaseRow{"BuiltInWithEditor", Arrangement::knownBuiltIn, Case::stockEditor, ""},
                      CaseRow{"PlugIn", Arrangement::plugin, Case::plugin, "pluginInstrumentPanel"}),
    [](const auto& info) { return std::string(info.param.name); });

class InstrumentPanelTest : public InstrumentPageFixture {};

TEST_F(InstrumentPanelTest, ARefreshKeepsTheChildUntilTheDeviceChanges) {
    const std::string lead = instrumentTrack("Lead");
    const auto first = session->devices().addPlugin(catalog().front(), lead, false);
    ASSERT_TRUE(first);
    InstrumentPanel panel(*session);
    QWidget* shown = panel.child();
    // The count is kept beside the pointer because a child deleted and made again could land at
    // the same address and look unchanged.
    const int made = panel.childrenMade();
    panel.refresh();
    session->tracks().renameTrack(lead, "Lead 2"); // a state change that leaves the device alone
    settle();
    EXPECT_EQ(panel.child(), shown);
    EXPECT_EQ(panel.childrenMade(), made);
    // The record moved in place: the state line names the new track name.
    auto* plugin = qobject_cast<PluginInstrumentPanel*>(panel.child());
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->processor().id, *first);

    // Another instrument on the track is another device: a fresh panel.
    ASSERT_TRUE(session->devices().addPlugin(catalog()[1], lead, false));
    settle();
    EXPECT_NE(panel.child(), shown);
    // Exactly one more: changing the instrument must not build the view several times on the way.
    EXPECT_EQ(panel.childrenMade(), made + 1);
}

TEST_F(InstrumentPanelTest, TheAddMenuListsTheBuiltInsThenPlugInsByMaker) {
    // No track has the id "t". That does no harm here, as the entries are only read and none of
    // their actions is run.
    const auto items = AddInstrumentMenu::items(*session, "t", PluginCatalog::instruments());
    EXPECT_EQ(listing(items),
              (std::vector<std::string>{"Quorl:", "Mavil 2", "Mavil Classic", "Tovin", "Fenra", "Quorl Drums", "Sampler",
                                        "-", "Plug-ins:", "Alder ▸", "ashgrove ▸", "Brindle ▸"}));
    // Brindle's two, however the catalog interleaves them, in the catalog's order.
    const auto* brindle = entry(items, "Brindle");
    ASSERT_NE(brindle, nullptr);
    EXPECT_EQ(listing(brindle->children), (std::vector<std::string>{"Brindle One", "Brindle Two"}));

    // Without plug-in instruments (none, or only built-in ones) only the Quorl section.
    for (const auto& list : {std::vector<PluginComponent>{}, PluginCatalog::stock()}) {
        // With only built-in instruments in the list, the section must look just as it does for an
        // empty one: no divider, no second title and no built-in listed twice.
        const auto only = listing(AddInstrumentMenu::items(*session, "t", list));
        EXPECT_EQ(only, (std::vector<std::string>{"Quorl:", "Mavil 2", "Mavil Classic", "Tovin", "Fenra", "Quorl Drums",
                                                  "Sampler"}));
    }

    // The QMenu it fills: greyed section titles, the keys nowhere.
    QMenu menu;
    fillInstrumentMenu(menu, items);
    EXPECT_EQ(quorl::studio::testing::menuListing(menu).front(), "~Quorl");
    EXPECT_EQ(quorl::studio::testing::menuItem(menu, "Quorl Keys"), nullptr);
    EXPECT_NE(quorl::studio::testing::menuItem(menu, "Brindle Two"), nullptr);
}

TEST_F(InstrumentPanelTest, ChoosingFromTheAddMenuPutsTheInstrumentOnTheTrack) {
    const std::string track = instrumentTrack("Synth");
    const auto items = AddInstrumentMenu::items(*session, track, PluginCatalog::instruments());
    // The instrument sits one level down, so the maker's submenu is looked up first and the
    // instrument among its children.
    entry(entry(items, "Alder")->children, "Organ")->action();
    const auto organ = session->devices().instrument(track);
    ASSERT_TRUE(organ) << noticeText();
    EXPECT_EQ(organ->plugin, std::optional<std::string>("clap:instrument:alder.organ"));
    // This choice comes from the same entries, built before the first choice changed the track,
    // and still has to replace the instrument that is there now.
    entry(items, "Tovin")->action();
    const auto tovin = session->devices().instrument(track);
    ASSERT_TRUE(tovin);
    EXPECT_EQ(tovin->plugin, std::optional<std::string>("stock:instrument:tovin"));
    EXPECT_EQ(labels(*session).back(), "Instrument: Tovin");
}

TEST_F(InstrumentPanelTest, TheReplaceMenuLeavesOutTheCurrentInstrument) {
    const std::string track = instrumentTrack("Lead");
    const auto id = session->devices().addPlugin(catalog().back(), track, false); // Alder's only instrument
    ASSERT_TRUE(id);
    // A copy, because device() returns a pointer into the session's state and the action further
    // down changes that state.
    const Processor current = *device(*id);
    const auto items =
        PluginInstrumentPanel::replaceItems(*session, current, *session->state().track(track), PluginCatalog::instruments());
    // Unlike the add menu, this one has no titles or dividers: the sampler comes first, then the
    // makers, and the built-in instruments form one more submenu at the end.
    EXPECT_EQ(listing(items), (std::vector<std::string>{"Sampler", "Alder ▸", "ashgrove ▸", "Brindle ▸", "Quorl ▸"}));
    EXPECT_TRUE(entry(items, "Alder")->children.empty()) << "its maker stays, with an empty submenu";
    EXPECT_EQ(listing(entry(items, "Brindle")->children), (std::vector<std::string>{"Brindle One", "Brindle Two"}));
    // "Sampler" replaces the instrument with a new sampler.
    entry(items, "Sampler")->action();
    const auto sampler = session->tracks().sampler(track);
    ASSERT_TRUE(sampler) << noticeText();
    // The new sampler starts from the default patch and carries nothing over from the instrument
    // it replaces.
    EXPECT_EQ(sampler->samplerPatch, std::optional<std::string>(SamplerPatch().text()));
    EXPECT_EQ(labels(*session).back(), "Instrument: Sampler");
}

TEST_F(InstrumentPanelTest, TheMakersSortWithoutRegardToCase) {
    // Four instruments come in and three groups come out, as the two "Brindle" entries are joined
    // though another maker stands between them. Sorting by character code would have put
    // "ashgrove" last, since lower-case letters come after upper-case ones.
    const auto groups = instrumentsByMaker(catalog());
    std::vector<std::string> makers;
    for (const auto& g : groups) makers.push_back(g.first);
    EXPECT_EQ(makers, (std::vector<std::string>{"Alder", "ashgrove", "Brindle"}));
}

// The three offers of the empty state, each through the real session, then the page shows
// what was made.
TEST_F(InstrumentPanelTest, TheEmptyStateMakesASamplerAKitOrTheKeysInASampler) {
    struct Offer {
        const char* button;
        Case shows;
    };
    for (const Offer offer : {Offer{"newSampler", Case::sampler}, Offer{"drumPads", Case::drumKit},
                              Offer{"keysSampler", Case::sampler}}) {
        SCOPED_TRACE(offer.button);
        // Each offer gets a track of its own, and the panel made after it finds that track empty.
        // What an earlier offer put on its track therefore doesn't get in the way.
        const std::string track = instrumentTrack("Piano");
        InstrumentPanel panel(*session);
        ASSERT_EQ(panel.currentCase(), Case::emptyState);
        // The button is found by its object name, so its wording can change without touching this
        // test, but its object name can't.
        auto* button = panel.child()->findChild<QPushButton*>(offer.button);
        ASSERT_NE(button, nullptr);
        button->click();
        settle();
        const auto sampler = session->tracks().sampler(track);
        ASSERT_TRUE(sampler) << noticeText();
        const std::string text = sampler->samplerPatch.value_or("");
        const std::string plain = SamplerPatch().text();
        if (offer.shows == Case::drumKit) {
            // The session's kit patch: the kit mark after the patch's own fields, no pads yet.
            EXPECT_EQ(text, Devices::newKitPatch().text());
            EXPECT_TRUE(text.ends_with(";rr=cycle;kit=1")) << text;
            EXPECT_EQ(labels(*session).back(), "Add Sampler");
            auto* kit = qobject_cast<DrumKitPanel*>(panel.child());
            ASSERT_NE(kit, nullptr) << "the drum kit panel, in the dock";
            // No pads are filled yet, out of sixteen.
            EXPECT_EQ(kit->countText(), "0/16");
        } else if (std::string(offer.button) == "newSampler") {
            EXPECT_EQ(text, plain);
        } else {
            // The stored text is searched for single settings first and then read back as a whole.
            // The first check catches a change in how the patch is written, the second a value
            // lost or altered on the way through the text.
            for (const char* part : {"gain=-4", "velamp=1", "amp=0.001,0,1,0.22", "src:@keys"})
                EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
            const auto read = SamplerPatch::fromText(text);
            ASSERT_TRUE(read);
            EXPECT_EQ(*read, InstrumentPanel::keysPatch());
        }
        // Nothing calls refresh() here: the panel, made before the click, must follow the session
        // on its own once events have been handled.
        EXPECT_EQ(panel.currentCase(), offer.shows);
        // Each offer also leaves the lower panel on the instrument page, where the new sampler or
        // kit is shown.
        EXPECT_EQ(session->lowerPanel(), std::optional<LowerPanel>(LowerPanel::instrument));
    }
}

TEST_F(InstrumentPanelTest, NewInstrumentTrackFromTheSelectView) {
    InstrumentPanel panel(*session);
    ASSERT_EQ(panel.currentCase(), Case::selectTrack);
    auto* button = panel.child()->findChild<QPushButton*>("newInstrumentTrack");
    ASSERT_NE(button, nullptr);
    button->click();
    settle();
    // The complete list has a single label, so making the track is one step. The panel then moves
    // to the empty state without being told, because the new track has no instrument.
    EXPECT_EQ(labels(*session), (std::vector<std::string>{"New Instrument Track"}));
    EXPECT_EQ(panel.currentCase(), Case::emptyState);
}

TEST_F(InstrumentPanelTest, TheAddMenuIsAnAccessibleMenuOfItsItems) {
    AddInstrumentMenu menu(*session, "t", true);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&menu);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Add Instrument"));
    EXPECT_EQ(iface->text(QAccessible::Value), QString());
    EXPECT_EQ(iface->text(QAccessible::Description), QString());
    // Six built-ins and four plug-ins.
    ASSERT_EQ(iface->childCount(), 10);
    // The children form a flat list: titles, dividers and makers aren't counted. Places 0 to 5 are
    // the built-ins, and the plug-ins follow by maker, "Organ" at 6, "Ash Pad" at 7 and the two
    // from "Brindle" at 8 and 9.
    EXPECT_EQ(iface->child(0)->text(QAccessible::Name), QStringLiteral("Mavil 2"));
    EXPECT_EQ(iface->child(9)->text(QAccessible::Name), QStringLiteral("Brindle Two"));
}

// ---------------------------------------------------------------- the plug-in instrument panel

class PluginPanelTest : public InstrumentPageFixture {
protected:
    // Every test of this fixture starts with the catalog's first instrument, "Brindle One", on a
    // track called "Lead"; the texts expected below depend on both names.
    void SetUp() override {
        track = instrumentTrack("Lead");
        const auto made = session->devices().addPlugin(catalog().front(), track, false);
        ASSERT_TRUE(made) << noticeText();
        id = *made;
    }
    // Makes a panel on its own, without the page around it, from the device and track as they are
    // at the time of the call. device() must find the device, since its result is dereferenced
    // unchecked.
    std::unique_ptr<PluginInstrumentPanel> panel() {
        return std::make_unique<PluginInstrumentPanel>(*session, *device(id), *session->state().track(track));
    }
    // The tests change the host's sets directly, which tells nobody. Emitting the session's signal
    // by hand is what makes a panel read them again.
    void tick() { emit session->pluginGenerationChanged(); }
    std::string track, id;
};

TEST_F(PluginPanelTest, TheStateLineFollowsPlugInManagement) {
    auto& host = session->plugins();
    // Clears whatever adding the plug-in left behind, so the first row really starts with a device
    // that is neither missing nor live.
    host.missing.erase(id);
    host.instances.erase(id);
    auto shown = panel();
    struct Row {
        bool missing, crashed, live;
        const char* line;
        bool amber, editorEnabled, reload;
    };
    // The rows give the precedence: missing wins over crashed in the state line. The reload button
    // follows the crash alone, so it is offered for a missing device that crashed (fourth row) and
    // not for one that is only missing (fifth row).
    for (const Row row : {Row{false, false, false, "Loading…", false, false, false},
                          Row{false, false, true, "Instrument · CLAP · plays “Lead”", false, true, false},
                          Row{false, true, false, "Stopped working · everything else plays on", true, false, true},
                          Row{true, true, false, "Not installed on this computer · its settings are kept", true, false, true},
                          Row{true, false, false, "Not installed on this computer · its settings are kept", true, false,
                              false}}) {
        SCOPED_TRACE(row.line);
        // All rows run on one panel, so each flag is both set and cleared; otherwise a crash from
        // one row would still be there in the next.
        if (row.missing) host.missing.insert(id);
        else host.missing.erase(id);
        if (row.crashed) host.crashed.insert(id);
        else host.crashed.erase(id);
        if (row.live) host.instances[id] = std::make_shared<test::RecordingInstance>();
        else host.instances.erase(id);
        tick();
        EXPECT_EQ(shown->stateLabel()->text().toStdString(), row.line);
        EXPECT_EQ(shown->stateLabel()->role() == &Palette::muteAmber, row.amber);
        EXPECT_EQ(shown->editorButton()->isEnabled(), row.editorEnabled);
        // The panel itself is never shown, so isVisible() would be false for every button.
        // isVisibleTo() asks whether the button would show if the panel did.
        EXPECT_EQ(shown->reloadButton()->isVisibleTo(shown.get()), row.reload);
        // The name is dimmed for a missing device only; one that crashed but is installed keeps
        // its normal colour.
        EXPECT_EQ(shown->nameLabel()->role() == &Palette::dim, row.missing);
    }
    // The parameter list was made once, when the device first was live, whatever ticked since.
    EXPECT_EQ(shown->controlsMade(), 1);
    tick();
    EXPECT_EQ(shown->controlsMade(), 1);
}

TEST_F(PluginPanelTest, FormatWordsByIdentifier) {
    // The part of the identifier before the first colon decides the word. An "aumu" identifier and
    // no identifier at all both read as Audio Unit.
    EXPECT_EQ(PluginInstrumentPanel::formatWord(std::string("vst3:instrument:ABC")), "VST3");
    EXPECT_EQ(PluginInstrumentPanel::formatWord(std::string("clap:instrument:x")), "CLAP");
    EXPECT_EQ(PluginInstrumentPanel::formatWord(std::string("stock:instrument:tovin")), "Quorl");
    EXPECT_EQ(PluginInstrumentPanel::formatWord(std::string("aumu:abcd:efgh")), "Audio Unit");
    EXPECT_EQ(PluginInstrumentPanel::formatWord(std::nullopt), "Audio Unit");
}

TEST_F(PluginPanelTest, BypassThenTurnOnAreTwoSteps) {
    // The whole page is used here, not a panel alone, because the page is what passes the changed
    // record on to the panel it already shows.
    InstrumentPanel page(*session);
    auto* shown = qobject_cast<PluginInstrumentPanel*>(page.child());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->bypassButton()->text(), QStringLiteral("Bypass"));
    shown->bypassButton()->click();
    settle();
    EXPECT_TRUE(device(id)->bypassed);
    ASSERT_EQ(page.child(), shown) << "the same panel, its record moved in place";
    EXPECT_EQ(shown->bypassButton()->text(), QStringLiteral("Turn On"));
    // A bypassed instrument has its name dimmed, just like a missing one.
    EXPECT_EQ(shown->nameLabel()->role(), &Palette::dim);
    shown->bypassButton()->click();
    settle();
    EXPECT_FALSE(device(id)->bypassed);
    const auto steps = labels(*session);
    // SetUp has left steps of its own in the list, so only the last two are compared. The size is
    // asserted first because stepping back two places in a shorter list would run past its
    // beginning.
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(steps.end() - 2, steps.end()),
              (std::vector<std::string>{"Bypass Device", "Enable Device"}));
}

TEST_F(PluginPanelTest, RemovingAsksFirstAndTheTrackPlaysTheKeysAgain) {
    InstrumentPanel page(*session);
    auto* shown = qobject_cast<PluginInstrumentPanel*>(page.child());
    ASSERT_NE(shown, nullptr);
    // The answer is an index into the question's choices and must be set before the click, because
    // the question is asked while the click is handled. Here 1 declines and 0 confirms.
    prompter.choices = {1}; // declined
    shown->removeButton()->click();
    settle();
    // After declining, the device must still be there; the question alone changes nothing.
    ASSERT_NE(device(id), nullptr);
    EXPECT_EQ(prompter.asked.back(), "Remove “Brindle One”?");
    prompter.choices = {0};
    shown->removeButton()->click();
    settle();
    EXPECT_EQ(device(id), nullptr);
    EXPECT_EQ(labels(*session).back(), "Remove Device");
    EXPECT_EQ(page.currentCase(), Case::emptyState);
}

// ---------------------------------------------------------------- in the dock

// The sampler's parts scroll inside it, so it has no height of its own: in the dock it takes the
// whole page, whichever way it comes to be shown there. Made before the page opens, as the
// launch scene sends audio to a sampler and then opens the page; or chosen from Add Instrument
// on the next track while the page shows a drum kit.
class SamplerInTheDock : public InstrumentPageFixture {
protected:
    ~SamplerInTheDock() override { column.reset(); }
    // Climbs from the instrument pane through its parents to the nearest FittedPane. The result is
    // null when there is none, so the test asserts it before using it.
    FittedPane* fitted() const {
        QWidget* at = column->pane(LowerPanel::instrument);
        while (at != nullptr && qobject_cast<FittedPane*>(at) == nullptr) at = at->parentWidget();
        return qobject_cast<FittedPane*>(at);
    }
    std::unique_ptr<CenterColumn> column;
};

TEST_F(SamplerInTheDock, FillsThePageHoweverItComesThere) {
    struct Way {
        const char* name;
        std::function<void()> before; // with the page closed
        std::function<void()> after;  // with the page open
    };
    // The lambdas use the fixture's session and column as they are when the loop calls them. An
    // ASSERT that fails inside one returns from that lambda only, and the test itself goes on to
    // its own checks.
    const std::vector<Way> ways{
        {"sent to a sampler, then the page opened",
         [&] {
             // The demo provides the audio source that is sent to the sampler; a new session can't
             // be counted on to have one, hence the check that follows.
             session->loadDemo();
             ASSERT_FALSE(session->state().sources.notes().empty());
             const auto id = session->devices().sendToSampler(session->state().sources.notes().front().id,
                                                              std::nullopt, std::nullopt);
             ASSERT_TRUE(id) << noticeText();
             SamplerPatch patch = session->devices().samplerPatch(*device(*id));
             // One value is changed and stored, so the page opens on a sampler that has already
             // been edited.
             patch.cutoff = 4200;
             session->devices().setSamplerPatch(*id, patch, "Shape Sampler");
         },
         [] {}},
        {"Add Instrument \u203A Sampler after a drum kit",
         [&] {
             const std::string drums = instrumentTrack("Drums");
             ASSERT_TRUE(session->devices().addDrumKit(drums, true)) << noticeText();
         },
         [&] {
             // Checks the starting point: the page really shows a kit, without a scroll area,
             // before the sampler takes its place. Without this the second way could pass without
             // ever making that change.
             ASSERT_EQ(qobject_cast<InstrumentPanel*>(column->pane(LowerPanel::instrument)->content())->currentCase(),
                       Case::drumKit);
             ASSERT_EQ(fitted()->scrollArea(), nullptr) << "the kit fits the page";
             const std::string next = instrumentTrack("Next");
             // Settling lets the page move to the new, empty track before the sampler is put on
             // it.
             settle();
             const auto items = AddInstrumentMenu::items(*session, next, PluginCatalog::instruments());
             entry(items, "Sampler")->action();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way starts again with a session of its own, so nothing the first one made can
        // decide what the second one shows.
        make();
        // The height is stored before the column is built, and the sizes checked below are worked
        // out from these 700.
        preferences->set("lowerPanelHeight", 700.0);
        session->setLowerPanel(std::nullopt);
        way.before();
        column = std::make_unique<CenterColumn>(*session);
        column->resize(1000, 1200);
        column->show();
        settle();
        // The page opens only now, after `before` has run and the column has settled, which is the
        // difference between the two ways.
        session->setLowerPanel(LowerPanel::instrument);
        settle();
        way.after();
        settle();
        SessionPane* pane = column->pane(LowerPanel::instrument);
        ASSERT_NE(pane, nullptr);
        auto* page = qobject_cast<InstrumentPanel*>(pane->content());
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->currentCase(), Case::sampler);
        auto* sampler = qobject_cast<SamplerPanel*>(page->child());
        ASSERT_NE(sampler, nullptr);
        const FittedPane* area = fitted();
        ASSERT_NE(area, nullptr);
        // 700 less 35 for the tabs leaves 665.
        EXPECT_EQ(area->height(), 700 - 35) << "the page under the tabs";
        // No scroll area around the page: the sampler is given the full height and scrolls its own
        // parts instead. The two checks after this follow that size down, from the area to the
        // pane and from the page to the sampler.
        EXPECT_EQ(area->scrollArea(), nullptr);
        EXPECT_EQ(pane->geometry(), area->rect());
        EXPECT_EQ(sampler->geometry(), page->rect());
        // Beside the sample column the cards scroll in an area as tall as the page below the header.
        EXPECT_TRUE(sampler->layoutNow().sideBySide);
        // Of the 665, the header takes 41 and another 20 go as well, which leaves 604 for the
        // sample column.
        EXPECT_EQ(sampler->sampleColumn()->height(), area->height() - 41 - 20);
        // visibleRegion() is clipped by the parents, so this measures what can really be seen of
        // the cards and not how tall they are laid out.
        EXPECT_GT(sampler->grid()->visibleRegion().boundingRect().height(), 200);
        // The column works on the current session, so it has to be gone, deferred deletions
        // included, before the next round makes another.
        column.reset();
        settle();
    }
}

// ---------------------------------------------------------------- pictures

TEST_F(InstrumentPanelTest, TheFallbackViewsDrawOnGraphite) {
    const QColor graphite = paletteColor(ThemeStore::shared().palette().graphite);
    // QImage::save() doesn't create folders, so the target folder has to exist before the first
    // picture is written.
    QDir().mkpath(QStringLiteral(QUORL_GRAB_DIR));
    // show() gives the panel to the fixture's window as its child, and the window deletes it; the
    // test must not.
    auto* panel = show(new InstrumentPanel(*session), QSize(720, 300));
    // One panel serves both pictures, so the order is fixed: the first needs a session without
    // tracks, and adding one then brings up the empty state.
    for (const char* name : {"select-a-track", "empty-state"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "empty-state") {
            instrumentTrack("Piano");
            settle();
            ASSERT_EQ(panel->currentCase(), Case::emptyState);
        }
        const QImage image = panel->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QStringLiteral(QUORL_GRAB_DIR "/instrument-%1.png").arg(name)));
        // A pixel near the corner lies outside everything the view draws in its middle, so it
        // shows the plain background.
        EXPECT_EQ(image.pixelColor(4, 4), graphite);
        // Something is drawn in the middle band: the symbol, the text, the chips.
        std::set<QRgb> colours;
        // One row and one column through the centre are sampled at every third pixel. A blank view
        // would give one colour, and the test wants at least four.
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, image.height() / 2));
        for (int y = 0; y < image.height(); y += 3) colours.insert(image.pixel(image.width() / 2, y));
        EXPECT_GT(colours.size(), 3u);
    }
}

} // namespace
