/*
 * Checks how a session lists a track's automatable parameters as titled sections, folds those
 * sections into a menu, and picks and evaluates automation lanes. Tests add devices with made-up
 * parameter groups to a track, ask session->automation() for targets or a menu, and compare
 * titles, order and parameters. Later tests write lanes with setAutomation, then read back which
 * one a toggle shows and the value at a position.
 */
#include "tests/studio/model/session/editing/EditingFixture.h"

using namespace quorl::studio;

class AutomationTargets : public EditingFixture {
protected:
    // Id of the track made for each test, and the one plugin() uses when no other owner is named.
    std::string keys;
    void SetUp() override {
        EditingFixture::SetUp();
        keys = track();
    }
    // A plug-in device on the track whose loaded model has `count` writable parameters, the
    // i-th in group `groupOf(i)`.
    void plugin(const std::string& id, const std::string& name, std::size_t count,
                const std::function<std::string(std::size_t)>& groupOf, const std::string& onto = "") {
        // An empty `onto` stands for `keys`, because a default argument cannot name a non-static
        // member. A failed assertion returns from this helper only, so no model is stored but the
        // calling test carries on.
        ASSERT_TRUE(addPlugin(onto.empty() ? keys : onto, id, "clap:effect:test." + id, name)) << noticeText();
        std::vector<std::unique_ptr<LiveParameter>> parameters;
        // Addresses run up from 100, and the decimal address is the key tests look up: three
        // parameters give "100", "101" and "102".
        for (std::size_t i = 0; i < count; ++i)
            parameters.push_back(std::make_unique<LiveParameter>(LiveParameter::Fields{.address = 100 + i, .group = groupOf(i)}));
        // Models are keyed by device id, so a second call with the same id would replace the first
        // model.
        session->plugins().models[id] = std::make_unique<PluginModel>(std::move(parameters));
    }
    static std::vector<std::string> titles(const std::vector<Automation::AutomationSection>& sections) {
        std::vector<std::string> out;
        for (const auto& s : sections) out.push_back(s.title);
        return out;
    }
    static std::string section(const std::string& device, const std::string& group) {
        return device + std::string(Automation::automationSection) + group;
    }
};

TEST_F(AutomationTargets, AnOrdinaryTrackOffersItselfSendsAndDevicesButNoMacros) {
    const auto bus = session->tracks().addTrack(NewTrack::bus);
    ASSERT_TRUE(bus);
    const auto send = session->tracks().addSend(keys, *bus, -6, false);
    ASSERT_TRUE(send);
    // A macro exists here, so the missing "Macros" section below comes from the track being an
    // ordinary one.
    ASSERT_TRUE(session->addMacro(std::nullopt, {}, 0.5));
    ASSERT_TRUE(addSampler(keys, "sampler-1"));
    plugin("fx-1", "Echo", 3, [](std::size_t) { return std::string(); });
    ASSERT_TRUE(addPlugin(keys, "fx-unloaded", "clap:effect:test.none", "Quiet")); // no model: nothing

    const auto sections = session->automation().automationTargets(keys);
    EXPECT_EQ(titles(sections), (std::vector<std::string>{"Track", "Sends", "Sampler", "Echo"}));
    EXPECT_EQ(sections[0].parameters, AutomationParameter::allCases());
    // The send is identified by its own id, not by the id of the bus it feeds.
    EXPECT_EQ(sections[1].parameters, std::vector{AutomationParameter::send(*send)});
    ASSERT_EQ(sections[2].parameters.size(), AutomationParameter::samplerKeys().size());
    EXPECT_EQ(sections[2].parameters.front(), AutomationParameter::device("sampler-1", "cutoff"));
    EXPECT_EQ(sections[3].parameters.back(), AutomationParameter::device("fx-1", "102"));

    // An unknown track id still gives the "Track" section, not an empty list.
    EXPECT_EQ(titles(session->automation().automationTargets("no-such-track")), std::vector<std::string>{"Track"});
}

TEST_F(AutomationTargets, TheMasterOffersItsVolumeThenMacrosThenItsDevices) {
    const std::string master(masterID);
    // With no macros and no devices, their sections are left out instead of appearing empty.
    EXPECT_EQ(titles(session->automation().automationTargets(master)), std::vector<std::string>{"Track"});
    const auto first = session->addMacro(std::nullopt, {}, 0);
    const auto second = session->addMacro(std::nullopt, {}, 0);
    plugin("fx-m", "Glue", 2, [](std::size_t) { return std::string(); }, master);
    const auto sections = session->automation().automationTargets(master);
    EXPECT_EQ(titles(sections), (std::vector<std::string>{"Track", "Macros", "Glue"}));
    EXPECT_EQ(sections[0].parameters, std::vector{AutomationParameter::master()});
    EXPECT_EQ(sections[1].parameters,
              (std::vector{AutomationParameter::macro(*first), AutomationParameter::macro(*second)}));
}

// When many parameters are split by group, and how the menu folds them.
TEST_F(AutomationTargets, ManyGroupedParametersAreSplitByGroup) {
    EXPECT_EQ(Automation::automationSection, std::string_view(" \xE2\x80\xBA ")); // " › " in UTF-8
    struct Case {
        const char* name;
        std::size_t count;
        std::function<std::string(std::size_t)> group;
        std::vector<std::string> sections;
    };
    // Index 0 falls in "Filter", so expecting Filter before Amp pins order of first appearance,
    // not alphabetical order.
    const auto two = [](std::size_t i) { return std::string(i % 2 == 0 ? "Filter" : "Amp"); };
    // Splitting needs both more than 40 parameters and more than one group: 40 in two groups stay
    // whole, as do 41 in one group.
    const std::vector<Case> cases{
        {"FortyInTwoGroups", 40, two, {"Synth"}},
        {"FortyOneInTwoGroups", 41, two, {section("Synth", "Filter"), section("Synth", "Amp")}},
        {"FortyOneInOneGroup", 41, [](std::size_t) { return std::string("Main"); }, {"Synth"}},
        {"UnnamedGroupIsOther", 41, [](std::size_t i) { return std::string(i < 20 ? "" : "Env"); },
         {section("Synth", "Other"), section("Synth", "Env")}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new track for each case keeps earlier cases' devices out of the sections compared.
        const std::string owner = track();
        plugin("fx-" + std::to_string(n++), "Synth", c.count, c.group, owner);
        auto sections = session->automation().automationTargets(owner);
        sections.erase(sections.begin()); // "Track"
        EXPECT_EQ(titles(sections), c.sections);
        // The sum shows that splitting neither drops nor repeats parameters: 41 in two alternating
        // groups is 21 + 20.
        std::size_t total = 0;
        for (const auto& s : sections) total += s.parameters.size();
        EXPECT_EQ(total, c.count);
    }
}

TEST_F(AutomationTargets, TheMenuFoldsOneDevicesGroupsIntoOneSubmenu) {
    const auto two = [](std::size_t i) { return std::string(i % 2 == 0 ? "Filter" : "Amp"); };
    plugin("fx-a", "Synth", 41, two);
    plugin("fx-b", "Synth", 41, [](std::size_t) { return std::string("Mod"); }); // one section "Synth"
    plugin("fx-c", "Synth", 41, [](std::size_t i) { return std::string(i < 30 ? "Mod" : "Out"); });
    plugin("fx-d", "Pad", 41, two);
    plugin("fx-e", "Pad", 41, [](std::size_t i) { return std::string(i < 30 ? "Env" : "Out"); });
    const auto menu = session->automation().automationMenu(keys);
    std::vector<std::string> shape;
    // Each submenu becomes one line, such as "Synth: [Filter] [Amp]", so a single comparison
    // covers titles, nesting and order.
    for (const auto& group : menu) {
        std::string line = group.title + ":";
        for (const auto& s : group.sections) line += " [" + s.title + "]";
        shape.push_back(line);
    }
    // "Synth" ungrouped ends the first submenu, and a grouped device after it starts its own;
    // two grouped devices of one name in a row share one.
    EXPECT_EQ(shape, (std::vector<std::string>{"Track: [Track]", "Synth: [Filter] [Amp]", "Synth: [Synth]",
                                               "Synth: [Mod] [Out]", "Pad: [Filter] [Amp] [Env] [Out]"}));
    EXPECT_TRUE(session->automation().automationMenu("no-track").size() == 1);
}

TEST_F(AutomationTargets, ATitleSplitMoreThanOnceStaysAGroupOfItsOwn) {
    // The device name already holds two separators, so each section title holds three, as in "A ›
    // B › C › X".
    const std::string odd = section("A", "B") + std::string(Automation::automationSection) + "C";
    plugin("fx-odd", odd, 41, [](std::size_t i) { return std::string(i % 2 == 0 ? "X" : "Y"); });
    const auto menu = session->automation().automationMenu(keys);
    // "Track" plus one entry each for X and Y: the two groups are not folded together.
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[1].title, section(odd, "X"));
    ASSERT_EQ(menu[1].sections.size(), 1u);
    EXPECT_EQ(menu[1].sections[0].title, section(odd, "X"));
}

TEST_F(AutomationTargets, ToggleShowsGainUnlessOnlyPanIsAutomated) {
    const std::string panned = track();
    const std::string both = track();
    session->automation().setAutomation(panned, AutomationParameter::pan(), {{0, 0.5, 0}}, "Draw");
    session->automation().setAutomation(both, AutomationParameter::pan(), {{0, 0.5, 0}}, "Draw");
    // Gain is written after pan, so choosing it below cannot come from taking the first lane
    // written.
    session->automation().setAutomation(both, AutomationParameter::gain(), {{0, -3, 0}}, "Draw");
    session->automation().toggleAutomation(keys);
    session->automation().toggleAutomation(panned);
    session->automation().toggleAutomation(both);
    EXPECT_EQ(session->visibleAutomation().at(keys), AutomationParameter::gain());
    EXPECT_EQ(session->visibleAutomation().at(panned), AutomationParameter::pan());
    EXPECT_EQ(session->visibleAutomation().at(both), AutomationParameter::gain());
    // A second toggle hides the lane by removing the track's entry from the map.
    session->automation().toggleAutomation(panned);
    EXPECT_FALSE(session->visibleAutomation().contains(panned));
}

TEST_F(AutomationTargets, EffectiveValueReadsTheLaneElseTheCurrentSetting) {
    const auto gain = AutomationParameter::gain();
    session->tracks().setGain(keys, -7);
    // Copied after setGain, so it carries the -7 that is read while no lane exists.
    const Track current = *session->state().track(keys);
    EXPECT_DOUBLE_EQ(session->automation().effectiveValue(current, gain, 0), -7);
    session->automation().setAutomation(keys, gain, {{960, -12, 0}, {1920, -24, 0}}, "Draw");
    // Lane points are placed in ticks but effectiveValue is asked in units 25 times finer. Tick
    // 1440 is midway between 960 and 1920, hence -18, midway between -12 and -24.
    constexpr std::int64_t perTick = 25;
    // Before its first point a lane holds that point's value, so the track's own -7 no longer
    // counts; past the last point it holds -24.
    EXPECT_DOUBLE_EQ(session->automation().effectiveValue(keys, gain, 0), -12);
    EXPECT_DOUBLE_EQ(session->automation().effectiveValue(keys, gain, 1440 * perTick), -18);
    EXPECT_DOUBLE_EQ(session->automation().effectiveValue(keys, gain, 100000 * perTick), -24);
    EXPECT_DOUBLE_EQ(session->automation().effectiveValue(keys, AutomationParameter::pan(), 0), 0.0);
}
