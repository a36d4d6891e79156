/*
 * Checks the rules behind the device chain as plain functions, without a widget: where a drop
 * lands, what the menus offer and how slots and the master strip read. The helpers make small
 * Processor and Track values, which the tests pass directly or place in a ProjectState. A menu
 * comes back as a list of items, and an item carries its command as data, so the tests compare
 * titles, checks and commands without running anything.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "studio/ui/mixer/DeviceChainModel.h"

using namespace quorl::studio;

namespace {

// The labels use the real minus sign and not the hyphen, so the two would not compare equal.
const std::string minus = "\u2212";
const std::string infinity = "\u2212\u221e";

// The device lies on track t. Passing nullopt makes one without a plug-in, which the tests use for
// trims and, with a patch added, for samplers.
Processor device(std::string id, std::string name, std::optional<std::string> plugin = "stock:effect:x") {
    Processor made;
    made.id = std::move(id);
    made.trackID = "t";
    made.name = std::move(name);
    made.plugin = std::move(plugin);
    return made;
}

Track track(std::string id, std::string name, TrackKind kind = TrackKind::track) {
    Track made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.kind = kind;
    return made;
}

// Dividers become "---", so one comparison covers both the order and the grouping. Only the top
// level is listed: a submenu appears as its own title.
std::vector<std::string> titles(const DeviceMenu& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu) out.push_back(item.divider ? "---" : item.title);
    return out;
}

// ---------------------------------------------------------------- drop zones

struct ZoneCase {
    double y, height;
    DropMode mode;
    Placement zone;
};

// In a 30-point row, reordering changes over at 15, which itself counts as after. Adding replaces
// from 10 to 20, both ends included. A height of 0 is treated as 1: 0.6 lies between one third and
// two thirds and so replaces.
TEST(DeviceDropZone, SplitsReorderInHalvesAndAddInThirds) {
    // A position or height that is not a number still needs an answer: after when reordering,
    // replace when adding.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<ZoneCase> cases = {
        {15, 30, DropMode::reorder, Placement::after},   {14.9, 30, DropMode::reorder, Placement::before},
        {0, 30, DropMode::reorder, Placement::before},   {9.9, 30, DropMode::add, Placement::before},
        {10, 30, DropMode::add, Placement::replace},     {20, 30, DropMode::add, Placement::replace},
        {20.1, 30, DropMode::add, Placement::after},     {0.4, 1, DropMode::reorder, Placement::before},
        {0.6, 0.5, DropMode::reorder, Placement::after}, {0.6, 0, DropMode::add, Placement::replace},
        {nan, 30, DropMode::reorder, Placement::after},  {nan, 30, DropMode::add, Placement::replace},
        {15, nan, DropMode::reorder, Placement::after},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dropZone(c.y, c.height, c.mode), c.zone) << c.y << " of " << c.height << " mode " << int(c.mode);
}

TEST(DeviceRowText, NamesOnlyOurOwnPrefixWithAnId) {
    EXPECT_EQ(deviceRowSource(deviceRowText("p7")), "p7");
    // The prefix alone has no id and names no row.
    EXPECT_EQ(deviceRowSource("quorl-device:"), std::nullopt);
    // A device dragged from the list of new ones has a different prefix and must not be taken for
    // a row being moved.
    EXPECT_EQ(deviceRowSource("quorl-add-device:stock:effect:x"), std::nullopt);
    EXPECT_EQ(deviceRowSource("some text someone dragged"), std::nullopt);
}

TEST(DeviceRowText, MovesOnlyWithinTheTargetsTrackAndStage) {
    ProjectState state;
    Processor a = device("a", "A"), b = device("b", "B"), elsewhere = device("c", "C");
    elsewhere.trackID = "u";
    Processor sampler = device("s", "S", std::nullopt);
    // The patch makes this device a sampler, which belongs to another stage than the effects
    // although it lies on the same track.
    sampler.samplerPatch = SamplerPatch().text();
    state.processors.edit().notes = {a, b, elsewhere, sampler};
    EXPECT_TRUE(movesWithin(state, "b", a));
    EXPECT_FALSE(movesWithin(state, "a", a)) << "onto itself";
    EXPECT_FALSE(movesWithin(state, "c", a)) << "another track";
    EXPECT_FALSE(movesWithin(state, "s", a)) << "another stage";
    // An id that is no longer in the state cannot be moved.
    EXPECT_FALSE(movesWithin(state, "gone", a));
}

// ---------------------------------------------------------------- order menu

TEST(DeviceOrderMenu, GreysTheEndsOfTheStage) {
    const std::vector<Processor> three = {device("a", "A"), device("b", "B"), device("c", "C")};
    struct Case {
        const char* what;
        std::vector<Processor> stage;
        Processor of;
        std::vector<bool> enabled; // up, down, top, bottom
    };
    const std::vector<Case> cases = {
        {"first", three, three[0], {false, true, false, true}},
        {"middle", three, three[1], {true, true, true, true}},
        {"last", three, three[2], {true, false, true, false}},
        {"second of two", {three[0], three[1]}, three[1], {true, false, true, false}},
        {"not in the stage counts as first", three, device("x", "X"), {false, true, false, true}},
    };
    for (const auto& c : cases) {
        const DeviceMenu menu = deviceOrderMenuModel(c.stage, c.of);
        ASSERT_EQ(titles(menu), (std::vector<std::string>{"---", "Move Up", "Move Down", "Move to Top",
                                                          "Move to Bottom", "---"}))
            << c.what;
        // The menu starts with a divider, so the four moves are items 1 to 4.
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(menu[i + 1].enabled, c.enabled[i]) << c.what << " item " << i;
    }
    const DeviceMenu menu = deviceOrderMenuModel(three, three[1]);
    // Up and down carry a step relative to the device's place, -1 or 1, whereas Move to Bottom
    // carries the place itself: 2 for the last of three.
    EXPECT_EQ(menu[1].command.index, -1);
    EXPECT_EQ(menu[2].command.index, 1);
    EXPECT_EQ(menu[4].command, (DeviceCommand{DeviceCommand::Kind::moveTo, "b", "t", 2, std::nullopt}));
}

// With nothing to reorder the dividers are left out as well, so the menu around it shows no empty
// group.
TEST(DeviceOrderMenu, StageOfOneOrNoneAddsNothing) {
    EXPECT_TRUE(deviceOrderMenuModel({device("a", "A")}, device("a", "A")).empty());
    EXPECT_TRUE(deviceOrderMenuModel({}, device("a", "A")).empty());
}

// ---------------------------------------------------------------- sidechain

TEST(SidechainLabel, NamesSourcesPerInput) {
    ProjectState state;
    state.tracks.edit().notes = {track("k", "Kick"),   track("s", "Snare"),  track("h", "Hats"),
                                 track("v", "Vox"),    track("p", "Pad"),    track("st", "Strings")};
    struct Case {
        const char* what;
        // A key is the source track's id and the number of the input it feeds.
        std::vector<KeySource> keys;
        std::vector<std::string> inputs;
        std::string label;
    };
    // With no input names or just one, the input numbers are ignored, so a source on input 3 still
    // counts. With two names each input gets its own part, and sources on other inputs are
    // dropped. Three sources on one input become a count. The text for no sidechain appears only
    // when the device has no keys: one key to a deleted track gives an empty label.
    const std::vector<Case> cases = {
        {"one", {{"k", 0}}, {}, "Kick"},
        {"two", {{"k", 0}, {"s", 0}}, {"Key"}, "Kick + Snare"},
        {"three", {{"k", 0}, {"s", 0}, {"h", 0}}, {}, "3 sources"},
        {"every source counts on one input", {{"k", 0}, {"s", 3}}, {}, "Kick + Snare"},
        {"named inputs",
         {{"v", 0}, {"p", 1}, {"st", 1}},
         {"Voice", "Carrier"},
         "Voice: Vox \u00b7 Carrier: Pad + Strings"},
        {"an input past the named ones is left out", {{"v", 0}, {"p", 2}}, {"Voice", "Carrier"}, "Voice: Vox"},
        {"none", {}, {"Voice", "Carrier"}, "No sidechain"},
        {"only deleted sources", {{"gone", 0}}, {}, ""},
        {"a deleted source among others", {{"gone", 0}, {"k", 0}}, {}, "Kick"},
    };
    for (const auto& c : cases) {
        Processor keyed = device("c", "Comp");
        keyed.sidechains = c.keys;
        EXPECT_EQ(Tracks::sidechainText(keyed, c.inputs, state, "No sidechain"), c.label) << c.what;
    }
}

TEST(SidechainItems, NoneThenEachInputWithItsChecks) {
    Processor keyed = device("c", "Comp");
    // The ampersand must come through unchanged. The model holds plain text, while a Qt menu would
    // read a single one as the mark of a shortcut letter.
    const std::vector<Track> sources = {track("k", "Kick"), track("b", "Drum & Bass")};
    {
        const DeviceMenu menu = sidechainItemsModel(keyed, {}, sources);
        EXPECT_EQ(titles(menu), (std::vector<std::string>{"None", "---", "Kick", "Drum & Bass"}));
        EXPECT_TRUE(menu[0].checked);
    }
    keyed.sidechains = {{"k", 0}, {"b", 1}};
    const DeviceMenu one = sidechainItemsModel(keyed, {"Only"}, sources);
    // None loses its check as soon as the device has a source.
    EXPECT_FALSE(one[0].checked);
    EXPECT_TRUE(one[2].checked) << "input 0's source";
    EXPECT_FALSE(one[3].checked) << "a source of input 1 is not checked on a one-input device";

    const DeviceMenu two = sidechainItemsModel(keyed, {"Voice", "Carrier"}, sources);
    EXPECT_EQ(titles(two), (std::vector<std::string>{"None", "---", "Voice", "Kick", "Drum & Bass", "---",
                                                     "Carrier", "Kick", "Drum & Bass"}));
    EXPECT_FALSE(two[2].enabled) << "the input's name is a title";
    // Items 3 and 4 belong to Voice, 7 and 8 to Carrier. Kick feeds input 0 and Drum & Bass input
    // 1, so each is checked under one heading only.
    EXPECT_EQ((std::vector<bool>{two[3].checked, two[4].checked, two[7].checked, two[8].checked}),
              (std::vector<bool>{true, false, false, true}));
    // The command's index is the input, so the same track can be switched for each input
    // separately.
    EXPECT_EQ(two[7].command, (DeviceCommand{DeviceCommand::Kind::toggleSource, "c", "k", 1, std::nullopt}));
}

// ---------------------------------------------------------------- slots

TEST(SlotLabel, NamesStateAndLevel) {
    Processor reverb = device("r", "Quorl Reverb");
    // Taking the prefix off this name would leave nothing, so the label keeps it whole.
    Processor sampler = device("s", "Quorl ", std::nullopt);
    sampler.samplerPatch = SamplerPatch().text();
    // A plug-in that is not a stock one keeps its full name, even when it begins with the same
    // word.
    Processor hosted = device("h", "Quorl X", "clap:com.maker.x");
    Processor trim = device("t", "Trim", std::nullopt);
    trim.value = -6;
    Processor quiet = trim;
    // At -60 the level is shown as minus infinity and not as a number.
    quiet.value = -60;
    Processor bypassed = trim;
    bypassed.bypassed = true;
    struct Case {
        const char* what;
        Processor of;
        DeviceStatus status;
        SlotLook look;
    };
    using Dot = SlotLook::Dot;
    // In a look, the first flag is set for bypassed and missing devices and the second while a
    // device is loading. Missing is also told in the text and the hover text, stopped in the text
    // and by the amber dot.
    const std::vector<Case> cases = {
        {"built-in", reverb, DeviceStatus::running, {"Reverb", Dot::accent, false, false, "Click to open"}},
        {"sampler of the bare prefix", sampler, DeviceStatus::running,
         {"Quorl ", Dot::accent, false, false, "Click to open the sampler"}},
        {"hosted keeps its name", hosted, DeviceStatus::loading, {"Quorl X", Dot::accent, false, true, "Click to open"}},
        {"trim", trim, DeviceStatus::running, {"Trim " + minus + "6.0", Dot::accent, false, false, "Built-in trim"}},
        {"quiet trim", quiet, DeviceStatus::running, {"Trim " + infinity, Dot::accent, false, false, "Built-in trim"}},
        {"bypassed trim", bypassed, DeviceStatus::running,
         {"Trim " + minus + "6.0", Dot::dim, true, false, "Built-in trim"}},
        {"missing", hosted, DeviceStatus::missing,
         {"Quorl X (missing)", Dot::dim, true, false, "This plug-in isn't installed. Its settings are kept."}},
        {"stopped", hosted, DeviceStatus::stopped, {"Quorl X (stopped)", Dot::amber, false, false, "Click to open"}},
    };
    for (const auto& c : cases) EXPECT_EQ(slotLabel(c.of, c.status), c.look) << c.what;

    // The master's slot: no trim level, no stopped state, no half opacity, no hover text.
    EXPECT_EQ(slotLabel(trim, DeviceStatus::running, true), (SlotLook{"Trim", Dot::accent, false, false, ""}));
    // On the master a stopped device looks like a running one, but a missing one still says so.
    EXPECT_EQ(slotLabel(hosted, DeviceStatus::stopped, true), (SlotLook{"Quorl X", Dot::accent, false, false, ""}));
    EXPECT_EQ(slotLabel(hosted, DeviceStatus::missing, true).text, "Quorl X (missing)");
}

TEST(SlotStatus, MissingBeforeStoppedBeforeLive) {
    PluginHost host;
    const Processor hosted = device("h", "X", "clap:x");
    // The host knows nothing of this device yet, which counts as loading and not as an error.
    EXPECT_EQ(deviceStatus(hosted, host), DeviceStatus::loading);
    host.crashed.insert("h");
    EXPECT_EQ(deviceStatus(hosted, host), DeviceStatus::stopped);
    // The id is now in both sets, and missing must win over stopped.
    host.missing.insert("h");
    EXPECT_EQ(deviceStatus(hosted, host), DeviceStatus::missing);
    Processor trim = device("t", "Trim", std::nullopt);
    EXPECT_EQ(deviceStatus(trim, host), DeviceStatus::running) << "a trim is never waiting for an instance";
}

// ---------------------------------------------------------------- add-device menu

PluginComponent component(std::string name, std::string maker, PluginRole role = PluginRole::effect) {
    // The identifier is built from the name, so components in one test need different names to be
    // told apart.
    return PluginComponent{"id:" + name, name, std::move(maker), PluginFormat::clap, role, std::nullopt, std::nullopt, ""};
}

TEST(AddDeviceMenu, OffersWhatFitsTheTrack) {
    ProjectState state;
    state.tracks.edit().notes = {track("t", "Lead"), track("b", "Bus", TrackKind::bus)};
    AddDeviceContext context;
    // The context only points to the state, so the state must outlive it.
    context.state = &state;
    context.instruments = {component("Synth", "Maker", PluginRole::instrument)};
    context.effects = {component("EQ", "Maker")};

    // A group with nothing to offer stays in the menu and says so, as the note effects do here.
    // Plug-ins are one level down under their maker, so only Maker is listed.
    EXPECT_EQ(titles(addDeviceMenuModel(context, "t")),
              (std::vector<std::string>{"Instrument", "Sampler", "Quorl Drums", "Maker", "---",
                                        "Note effects (before the instrument)", "None installed", "---", "Trim",
                                        "---", "Effects", "Maker"}));
    Processor sampler = device("s", "Keys & Pads", std::nullopt);
    sampler.samplerPatch = SamplerPatch().text();
    // A track has one instrument, so once it is there the heading offers to replace it.
    context.instrument = sampler;
    EXPECT_EQ(titles(addDeviceMenuModel(context, "t"))[0], "Replace instrument (Keys & Pads)");
    EXPECT_EQ(titles(addDeviceMenuModel(context, "t"))[1], "Quorl Drums") << "no second sampler";
    context.hasDrumKit = true;
    EXPECT_EQ(titles(addDeviceMenuModel(context, "t"))[1], "Maker") << "nor drums on a kit";

    // A bus takes no instrument and no note effects. A track id the state does not know gets the
    // same short menu.
    const auto bus = titles(addDeviceMenuModel(context, "b"));
    EXPECT_EQ(bus, (std::vector<std::string>{"Trim", "---", "Effects", "Maker"}));
    EXPECT_EQ(titles(addDeviceMenuModel(context, "unknown")), bus);
    // The master is addressed by a fixed id and needs no track in the state.
    const DeviceMenu master = addDeviceMenuModel(context, "@master");
    EXPECT_EQ(titles(master), (std::vector<std::string>{"Master effects (before the master fader)", "Maker"}));
    EXPECT_FALSE(master[0].enabled);
    EXPECT_EQ(master[1].children[0].command,
              (DeviceCommand{DeviceCommand::Kind::addPlugin, "", "@master", 0, context.effects[0]}));
    // The command above was compared with the first effect, so the list is emptied only now.
    context.effects.clear();
    const DeviceMenu empty = addDeviceMenuModel(context, "@master");
    EXPECT_EQ(empty[1].title, "None installed");
    EXPECT_FALSE(empty[1].enabled);
}

TEST(AddDeviceMenu, GroupsByMakerIgnoringCaseAndKeepsCatalogueOrder) {
    AddDeviceContext context;
    // The makers are out of order on purpose, and acme is in lower case: a plain comparison of
    // characters would put it after Zeta.
    context.effects = {component("Z1", "Zeta"), component("A1", "acme"), component("Z2", "Zeta"),
                       component("B1", "Beta"), component("A2", "acme")};
    const DeviceMenu menu = addDeviceMenuModel(context, "@master");
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Master effects (before the master fader)", "acme", "Beta",
                                                      "Zeta"}));
    // Within a maker the order is that of the given list, even where another maker's plug-ins
    // stand between.
    EXPECT_EQ(titles(menu[1].children), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(titles(menu[3].children), (std::vector<std::string>{"Z1", "Z2"}));
}

TEST(StartingSampler, IsAPlainPolyPatchWithoutZones) {
    const SamplerPatch patch = SamplerPatch::starting();
    EXPECT_EQ(patch.voices, 32);
    EXPECT_EQ(patch.amp, (SamplerPatch::Envelope{0.002, 0.3, 1, 0.3}));
    EXPECT_EQ(patch.lfo2Shape, SamplerPatch::LfoShape::tri);
    EXPECT_FALSE(patch.kit.has_value());
}

// ---------------------------------------------------------------- master strip

TEST(MasterPeak, TextAndColourOfTheHeldLevel) {
    // Turns decibels into a linear level, 10 to the power of dB / 20: -20 dB gives 0.1.
    const auto at = [](double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); };
    struct Case {
        float hold;
        PeakText shown;
    };
    // The level is turned back into decibels and rounded to one decimal: 0.5 is about -6.02 and
    // reads 6.0 below zero, and -0.04 reads 0.0 without a minus sign. Zero, negative levels and
    // values that are not a number read as minus infinity, and so does a level as low as -70 dB.
    const std::vector<Case> cases = {
        {1.0f, {"0.0", true}},
        {0.5f, {minus + "6.0", false}},
        {0.0f, {infinity, false}},
        {-1.0f, {infinity, false}},
        {std::numeric_limits<float>::quiet_NaN(), {infinity, false}},
        {at(-0.04), {"0.0", true}},
        {at(-0.11), {minus + "0.1", false}},
        {at(-70), {infinity, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(masterPeakText(c.hold), c.shown) << c.hold;
    // The clip colour starts just above −0.1 dB.
    EXPECT_TRUE(masterPeakText(at(-0.05)).clip);
    EXPECT_FALSE(masterPeakText(at(-0.1)).clip);
}

TEST(MasterInserts, GiveWayWhenTheStripIsShort) {
    EXPECT_EQ(masterInsertsNaturalHeight(3), 81);
    // Below 200 the inserts go altogether. From there they grow with the strip between two limits:
    // 200 gives the least height of 20, 250 gives 60, and 400 is held at the natural 81.
    EXPECT_EQ(masterInsertsHeight(199, 81), std::nullopt);
    EXPECT_EQ(masterInsertsHeight(200, 81), 20) << "at least 20 points";
    EXPECT_EQ(masterInsertsHeight(250, 81), 60);
    EXPECT_EQ(masterInsertsHeight(400, 81), 81);
    EXPECT_EQ(masterInsertsHeight(std::numeric_limits<double>::quiet_NaN(), 81), std::nullopt);
    // The peak needs only 170 points and the inserts 200, so on a shrinking strip the inserts
    // disappear first.
    EXPECT_FALSE(masterShowsPeak(169));
    EXPECT_TRUE(masterShowsPeak(170));
}

} // namespace
