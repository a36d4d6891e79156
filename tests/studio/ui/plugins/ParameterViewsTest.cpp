// The generic parameter list (rows by kind, filter, row cap, header) and the generic parameter
// panel (cards by group, tiles by kind, tapers, the pill as assistive technology reads it,
// tiles made as they scroll in).

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "studio/model/plugins/LiveParameter.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/inspector/InspectorRows.h"
#include "studio/ui/inspector/ParameterSlider.h"
#include "studio/ui/plugins/PluginControlsView.h"
#include "studio/ui/plugins/PluginParameterPanel.h"
#include "tests/studio/ui/plugins/PluginWindowsFixture.h"
#include "tests/studio/model/plugins/RecordingInstance.h"

namespace {

using namespace quorl::studio;

// Drives the generic parameter list, its rows and the tiled panel from parameter models built in
// the test. Fields made by field() go through model() into the host under the device id "d", and
// the views look the parameters up there, so a model has to be set before a view is built. What
// the views write is read back in one of two ways: rows built alone call a recording callback,
// while the hosted panel writes to the host, where sent() finds the values. The static rules for
// text, taper, columns and grouping are tested without building a view.
LiveParameter::Fields field(std::uint64_t address, std::string name, std::string group = {}) {
    LiveParameter::Fields f;
    f.address = address;
    f.identifier = "p" + std::to_string(address);
    f.name = name;
    f.displayName = name;
    f.group = std::move(group);
    return f;
}

std::unique_ptr<LiveParameter> made(LiveParameter::Fields f) { return std::make_unique<LiveParameter>(std::move(f)); }

class ParameterViews : public PluginWindowsFixture {
protected:
    // Gives the device "d" a live model of these parameters.
    void model(std::vector<LiveParameter::Fields> fields) {
        std::vector<std::unique_ptr<LiveParameter>> list;
        for (auto& f : fields) list.push_back(made(std::move(f)));
        // Replaces any earlier model of "d" and destroys it, so a reference taken from parameter()
        // must not be used after another call to model().
        plugins().models["d"] = std::make_unique<PluginModel>(std::move(list));
        // A live instance that takes whatever the views set, so their writes reach the host.
        if (!plugins().instances.contains("d")) plugins().instances["d"] = std::make_shared<test::RecordingInstance>();
    }
    void model(std::size_t count) {
        std::vector<LiveParameter::Fields> fields;
        // The address equals the index, so with 2000 parameters the last is address 1999, named
        // "Param 1999".
        for (std::size_t i = 0; i < count; ++i) fields.push_back(field(i, "Param " + std::to_string(i)));
        model(std::move(fields));
    }
    Processor processor() const {
        Processor p;
        p.id = "d";
        p.plugin = "clap:effect:test";
        return p;
    }
    // Needs a model that holds this address: the result of both lookups is dereferenced without a
    // check.
    const LiveParameter& parameter(std::uint64_t address) { return *plugins().models["d"]->parameter(address); }
    // Returns a copy of what the host holds now. In the tests, at() on it throws for an address
    // that was never sent, so a missing write fails the test instead of reading as zero.
    std::map<std::uint64_t, double> sent() { return plugins().parameterValues["d"]; }
    // The panel of "d" in a 500 × 400 window.
    PluginParameterPanel* host_view() {
        return host(std::make_unique<PluginParameterPanel>(*session, "d"), QSize(500, 400));
    }
};

// ---------------------------------------------------------------- list

TEST_F(ParameterViews, TheFilterFieldShowsFromElevenControlsAndRowsStopAt120) {
    // Ten and eleven parameters pin both sides of the limit at which the filter field appears.
    model(10);
    EXPECT_EQ(PluginControlsView(*session, processor(), true, false).filterField(), nullptr);
    model(11);
    PluginControlsView eleven(*session, processor(), true, false);
    ASSERT_NE(eleven.filterField(), nullptr);
    EXPECT_EQ(eleven.filterField()->placeholderText(), "Filter controls");
    EXPECT_EQ(eleven.filterField()->accessibleName(), "Filter controls");

    // Ten above the row cap, so 120 rows are made and the note counts the other 130 - 120 = 10.
    model(130);
    PluginControlsView many(*session, processor(), true, false);
    EXPECT_EQ(many.rows().size(), 120u);
    EXPECT_FALSE(many.moreNote()->isHidden());
    EXPECT_EQ(many.moreNote()->text(), "10 more; filter to find them");
    EXPECT_EQ(many.toggleButton()->text(), "130 controls");
    many.filterField()->setText("Param 12"); // 12 and 120 to 129
    // The filter runs over all 130 parameters before the cap applies: 120 to 129 match, though
    // most of them had no row until now. Eleven matches fit under the cap, so the note goes.
    EXPECT_EQ(many.rows().size(), 11u);
    EXPECT_TRUE(many.moreNote()->isHidden());
    EXPECT_EQ(many.toggleButton()->text(), "130 controls") << "the count is of visible controls, not filtered ones";
}

TEST_F(ParameterViews, TheFilterMatchesTheNameAndTheGroupButNotTheDisplayName) {
    auto shown = field(1, "cutoff", "Filter");
    // field() copies the name into the display name, so the two must be set apart here to tell
    // which one the filter reads.
    shown.displayName = "Brightness";
    auto grouped = field(2, "q", "Tone Shaping");
    model({shown, grouped, field(3, "mix")});
    PluginControlsView list(*session, processor(), false, true);
    EXPECT_EQ(list.toggleButton(), nullptr) << "controls only: no header";
    EXPECT_FALSE(list.rows().empty()) << "the rows show though not expanded";
    // "bright" occurs in the display name alone, so an empty result proves that this text is not
    // searched.
    list.setQuery("bright");
    EXPECT_TRUE(list.rows().empty());
    // The name is stored in lower case, so a match here also shows that case is ignored.
    list.setQuery("CUTOFF");
    EXPECT_EQ(list.rows().size(), 1u);
    // Matches the second word of the group "Tone Shaping"; the parameter's own name, "q", could
    // not match.
    list.setQuery("shaping");
    EXPECT_EQ(list.rows().size(), 1u);
}

TEST_F(ParameterViews, CollapsedListsKeepTheirHeaderAndAnEmptyListHasNoButton) {
    model(3);
    PluginControlsView list(*session, processor(), false, false);
    EXPECT_TRUE(list.findChild<QWidget*>() != nullptr);
    // The list is never shown on screen, so isVisible() would be false in either state.
    // isVisibleTo() asks whether the row would show if the list did, which is what expanding
    // changes.
    EXPECT_EQ(list.rows().front()->isVisibleTo(&list), false);
    list.toggleButton()->click();
    EXPECT_TRUE(list.expanded());
    EXPECT_TRUE(list.rows().front()->isVisibleTo(&list));
    // A model with no parameters is a different case from no model at all, which the erase below
    // sets up.
    model(0);
    PluginControlsView empty(*session, processor(), true, false);
    EXPECT_EQ(empty.toggleButton(), nullptr);
    plugins().models.erase("d");
    PluginControlsView none(*session, processor(), true, false);
    EXPECT_EQ(none.presetBrowser(), nullptr) << "without a model the list shows nothing";
}

TEST_F(ParameterViews, RowsTakeTheirControlFromTheParameterKind) {
    auto flag = field(1, "Bypass");
    flag.isBoolean = true;
    flag.value = 0.5;
    auto menu = field(2, "Mode");
    // The range starts at 1 so that the value sent and the index of the chosen string differ.
    menu.minimum = 1;
    menu.maximum = 3;
    menu.valueStrings = std::vector<std::string>{"One", "Two", "Three"};
    auto slider = field(3, "Level");
    auto fixed = field(4, "Fixed");
    // Equal limits leave nothing to adjust, so this row gets no control at all.
    fixed.minimum = fixed.maximum = 1;
    auto noStrings = field(5, "Plain");
    // A list of strings that is present but empty must not make a menu without choices.
    noStrings.valueStrings = std::vector<std::string>{};
    model({flag, menu, slider, fixed, noStrings});
    std::vector<double> set;
    // Only collects the values. Nothing is written to the parameter, so its own value stays as it
    // was until update() is called on it.
    auto record = [&](double v) { set.push_back(v); };

    ParameterRow toggle(parameter(1), record);
    ASSERT_EQ(toggle.kind(), ParameterRow::Kind::toggle);
    auto* box = qobject_cast<QCheckBox*>(toggle.control());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked()) << "0.5 is on";
    box->click();
    EXPECT_EQ(set, std::vector<double>{0.0}) << "off sends the minimum";

    ParameterRow choice(parameter(2), record);
    ASSERT_NE(qobject_cast<ChoiceRow*>(choice.control()), nullptr);
    // Index 2 is added to the minimum: 1 + 2 = 3.
    choice.choose(2);
    EXPECT_EQ(set.back(), 3.0) << "the third string of a parameter from 1";
    plugins().models["d"]->parameter(2)->update(3); // the plug-in reports the new value
    settle();
    ASSERT_NE(qobject_cast<ChoiceRow*>(choice.control()), nullptr);
    // The row followed the parameter's reported value, 3, back to the string at index 3 - 1 = 2.
    EXPECT_EQ(qobject_cast<ChoiceRow*>(choice.control())->value, "Three");

    ParameterRow level(parameter(3), record);
    EXPECT_NE(qobject_cast<ParameterSlider*>(level.control()), nullptr);
    EXPECT_EQ(ParameterRow(parameter(4), record).control(), nullptr);
    EXPECT_EQ(ParameterRow::kindOf(parameter(5)), ParameterRow::Kind::slider) << "no strings: a slider";
}

TEST_F(ParameterViews, ReadOnlyRowsCannotBeChanged) {
    auto flag = field(1, "Locked");
    flag.isBoolean = true;
    flag.writable = false;
    model({flag});
    std::vector<double> set;
    ParameterRow row(parameter(1), [&](double v) { set.push_back(v); });
    EXPECT_FALSE(row.control()->isEnabled());
    // Calls the row directly, past the disabled check box, so the row itself has to refuse the
    // write.
    row.toggle(true);
    EXPECT_TRUE(set.empty());
}

TEST(ParameterTexts, HoverTextsJoinGroupNameAndDescription) {
    // The row's text keeps the group in front in each case. The tile's text drops the group once
    // there is a description and falls back to group and name without one.
    struct Case {
        std::string group, description, row, tile;
    };
    for (const Case& c : {Case{"Filter", "How bright", "Filter \u203A Cutoff: How bright", "Cutoff: How bright"},
                          Case{"Filter", "", "Filter \u203A Cutoff", "Filter \u203A Cutoff"},
                          Case{"", "", "Cutoff", "Cutoff"}}) {
        auto f = field(1, "Cutoff", c.group);
        f.description = c.description;
        const LiveParameter p(f);
        EXPECT_EQ(ParameterRow::tooltip(p).toStdString(), c.row);
        EXPECT_EQ(PluginParameterPanel::hoverText(p).toStdString(), c.tile);
    }
}

// ---------------------------------------------------------------- panel

TEST(ParameterPanelRules, TapersBipolarityAndColumns) {
    struct Case {
        double minimum, maximum;
        std::string unit;
        KnobTaper taper;
        bool bipolar;
    };
    // A log taper needs a unit of frequency or time, a minimum above zero and a wide enough range.
    // 1 to 100 seconds, a ratio of 100, is log, while 10 to 200 ms, a ratio of 20, stays linear. A
    // minimum of 0 has no logarithm, and % and dB stay linear even at ratios of 1000 and 100. A
    // knob is bipolar when its range runs from below zero to above it, as -24 to 24 does and 0 to
    // 24 does not.
    for (const Case& c : {Case{20, 20000, "Hz", KnobTaper::log, false}, Case{20, 20000, "%", KnobTaper::linear, false},
                          Case{0, 20000, "Hz", KnobTaper::linear, false}, Case{10, 200, "ms", KnobTaper::linear, false},
                          Case{1, 100, "Sec", KnobTaper::log, false}, Case{1, 100, "s", KnobTaper::log, false},
                          Case{1, 100, "dB", KnobTaper::linear, false}, Case{-24, 24, "dB", KnobTaper::linear, true},
                          Case{0, 24, "dB", KnobTaper::linear, false}}) {
        auto f = field(1, "x");
        f.minimum = c.minimum;
        f.maximum = c.maximum;
        f.unit = c.unit;
        const LiveParameter p(f);
        EXPECT_EQ(PluginParameterPanel::taper(p), c.taper) << c.minimum << "…" << c.maximum << " " << c.unit;
        EXPECT_EQ(PluginParameterPanel::bipolar(p), c.bipolar) << c.minimum << "…" << c.maximum;
    }
    // Width 0 still gives one column, so the grid has a column even before the panel has a width.
    for (const auto& [width, columns] : std::vector<std::pair<double, int>>{{0, 1}, {78, 1}, {164, 2}, {476, 5}})
        EXPECT_EQ(PluginParameterPanel::columns(width), columns) << width;
}

TEST_F(ParameterViews, CardsFollowTheFirstAppearanceOfEachGroup) {
    // The parameter without a group stands between the two of group A. It gets a card of its own
    // under an empty name, and "a2" still joins the first card instead of opening a second A.
    model({field(1, "a1", "A"), field(2, "none"), field(3, "a2", "A"), field(4, "b", "B")});
    const auto groups = PluginParameterPanel::groups(*plugins().model("d"));
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].first, "A");
    EXPECT_EQ(groups[1].first, "");
    EXPECT_EQ(groups[2].first, "B");
    ASSERT_EQ(groups[0].second.size(), 2u);
    EXPECT_EQ(groups[0].second[1]->address, 3u);
}

TEST_F(ParameterViews, TilesSendWhatTheirKindAsks) {
    auto flag = field(1, "Power");
    flag.isBoolean = true;
    flag.value = 1;
    flag.description = "Turns it on";
    auto menu = field(2, "Shape");
    // Three strings have the indices 0 to 2, but the range runs to 3. The 2 expected below shows
    // that the index is added to the minimum; spreading the strings over the range would send 3
    // for the last.
    menu.maximum = 3;
    menu.valueStrings = std::vector<std::string>{"Sine", "Saw", "Square"};
    auto knob = field(3, "Cutoff");
    knob.minimum = 20;
    knob.maximum = 20000;
    knob.unit = "Hz";
    auto nothing = field(4, "Fixed");
    nothing.minimum = nothing.maximum = 0;
    auto locked = field(5, "Locked");
    locked.writable = false;
    model({flag, menu, knob, nothing, locked});
    auto* panel = host_view();
    // The fixed parameter counts too: it keeps its cell in the grid though it has no control.
    ASSERT_EQ(panel->tilesMade(), 5);

    auto* pill = panel->tile(1)->findChild<TogglePill*>();
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(pill->on());
    // Reads the pill as a screen reader would: the state must come through as role, value and
    // checked flag, not only as drawing.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(pill);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::CheckBox);
    EXPECT_EQ(spoken->text(QAccessible::Name), "Power");
    EXPECT_EQ(spoken->text(QAccessible::Value), "On");
    EXPECT_EQ(spoken->text(QAccessible::Description), "Turns it on");
    EXPECT_TRUE(spoken->state().checked);
    pill->click();
    EXPECT_EQ(sent().at(1), 0.0) << "pressing an on pill sends the minimum";

    auto* shape = panel->tile(2)->findChild<QPushButton*>();
    ASSERT_NE(shape, nullptr);
    QAccessibleInterface* chooser = QAccessible::queryAccessibleInterface(shape);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->text(QAccessible::Name), "Shape");
    ASSERT_EQ(chooser->childCount(), 3);
    // Chooses through the accessible child, which counts from 0, so no menu has to be opened on
    // screen.
    chooser->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(sent().at(2), 2.0) << "the third string from 0";

    auto* dial = panel->tile(3)->findChild<Knob*>();
    ASSERT_NE(dial, nullptr);
    EXPECT_EQ(dial->taper(), KnobTaper::log);
    EXPECT_EQ(dial->size(), 38);
    EXPECT_EQ(dial->spokenName(), "Cutoff");
    // The tile exists, but it holds neither a button of any type nor a knob.
    EXPECT_TRUE(panel->tile(4)->findChildren<QAbstractButton*>().empty());
    EXPECT_EQ(panel->tile(4)->findChild<Knob*>(), nullptr) << "an empty cell";
    EXPECT_FALSE(panel->tile(5)->isEnabled());
    EXPECT_EQ(panel->emptyNote(), nullptr);
}

TEST_F(ParameterViews, APlugInWithoutParametersSaysSo) {
    model(0);
    auto* panel = host_view();
    ASSERT_NE(panel->emptyNote(), nullptr);
    EXPECT_EQ(panel->emptyNote()->text(), "This plug-in has no controls to show.");
    EXPECT_EQ(panel->tilesMade(), 0);
    plugins().models.erase("d"); // gone under the panel: it empties without reaching the old model
    settle();
    EXPECT_EQ(panel->tilesMade(), 0);
}

TEST_F(ParameterViews, TilesAreMadeAsTheyScrollIntoView) {
    // Far more rows than the 400 pixel high window can show, so making every tile at once would
    // break the limits below.
    model(2000);
    auto* panel = host_view();
    const int first = panel->tilesMade();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 100) << "only the rows in view";
    EXPECT_EQ(panel->tile(1999), nullptr);
    // Jumps straight to the end. The limit of 200 below holds only if the rows passed over on the
    // way are not made.
    panel->verticalScrollBar()->setValue(panel->verticalScrollBar()->maximum());
    settle();
    EXPECT_NE(panel->tile(1999), nullptr);
    EXPECT_LT(panel->tilesMade(), 200);
}

} // namespace
