// The preset strip and list: the stepping rule, the list's height, headings, search and the
// loads they make through the session.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include "studio/model/plugins/LiveParameter.h"
#include "studio/ui/plugins/PresetBrowser.h"
#include "tests/studio/ui/plugins/PluginWindowsFixture.h"

namespace {

using namespace quorl::studio;

PluginPreset preset(std::int64_t number, const std::string& name, bool factory = true) {
    return PluginPreset{number, name, factory};
}

std::vector<std::string> names(const std::vector<PluginPreset>& presets) {
    std::vector<std::string> out;
    for (const auto& p : presets) out.push_back(p.name);
    return out;
}

// The target is found by the current name alone, since that is all the strip knows about what is
// loaded. The expected values cover the middle of the list, both ends, a name that isn't in it and
// no name at all.
TEST(PresetStepping, StepsWrapAndStartFromTheFirstMatchingName) {
    const std::vector<PluginPreset> abc{preset(0, "A"), preset(1, "B"), preset(2, "C")};
    struct Case {
        std::optional<std::string> current;
        int step;
        std::string target;
    };
    // From "C" at index 2, +1 gives 3, which wraps to "A"; from "A", -1 wraps to "C". A name that
    // isn't in the list counts as no name: forward starts at the first preset, backward at the
    // last.
    for (const Case& c : {Case{"B", -1, "A"}, Case{"B", +1, "C"}, Case{"C", +1, "A"}, Case{"A", -1, "C"},
                          Case{"Z", -1, "C"}, Case{"Z", +1, "A"}, Case{std::nullopt, -1, "C"},
                          Case{std::nullopt, +1, "A"}})
        EXPECT_EQ(PresetBrowser::target(abc, c.current, c.step)->name, c.target)
            << c.current.value_or("<none>") << " " << c.step;
    // A factory and a user preset named alike: stepping starts from the first.
    const std::vector<PluginPreset> twins{preset(0, "X"), preset(0, "X", false), preset(1, "Y", false)};
    // From the first "X" at index 0, +1 lands on the user's "X" at index 1; starting from the
    // second would have given "Y". Both have the same name, so isFactory tells them apart.
    EXPECT_FALSE(PresetBrowser::target(twins, "X", +1)->isFactory);
    // From index 0, -1 wraps to "Y" at index 2, where starting from the second "X" would only have
    // reached the first.
    EXPECT_EQ(PresetBrowser::target(twins, "X", -1)->name, "Y");
    EXPECT_EQ(PresetBrowser::target({}, "X", +1), std::nullopt);
}

// Ten presets fit at 264, while 20 and 5000 both stop at 360. No presets still leave 44, the room
// for the note that nothing matches.
TEST(PresetListHeight, GrowsWithTheFilteredPresetsUpToTheCap) {
    EXPECT_EQ(PresetList::listHeight(0), 44);
    EXPECT_EQ(PresetList::listHeight(10), 264);
    EXPECT_EQ(PresetList::listHeight(20), 360);
    EXPECT_EQ(PresetList::listHeight(5000), 360);
}

class PresetListTest : public MixerFixture {
protected:
    // Reads every row of the model in order, so headings and the note for an empty search appear
    // in the result beside the presets.
    std::vector<std::string> rowTexts(const PresetList& list) const {
        std::vector<std::string> out;
        for (const auto& row : list.model()->rows()) out.push_back(row.text.toStdString());
        return out;
    }
    std::vector<PluginPreset> loaded;
};

// Factory presets alone get no heading, but user presets alone keep theirs, so a list without
// headings is known to hold factory presets only.
TEST_F(PresetListTest, HeadingsTellFactoryFromUserPresetsOnlyWhenBothShow) {
    std::vector<PluginPreset> mixed{preset(0, "Warm"), preset(1, "Bright"), preset(0, "Mine", false)};
    PresetList both(mixed, std::string("Bright"), nullptr);
    EXPECT_EQ(rowTexts(both), (std::vector<std::string>{"FACTORY", "Warm", "Bright", "USER", "Mine"}));
    PresetList factory({preset(0, "Warm"), preset(1, "Bright")}, std::nullopt, nullptr);
    EXPECT_EQ(rowTexts(factory), (std::vector<std::string>{"Warm", "Bright"}));
    PresetList user({preset(0, "Mine", false)}, std::nullopt, nullptr);
    EXPECT_EQ(rowTexts(user), (std::vector<std::string>{"USER", "Mine"}));
    // Two presets named alike are both current.
    PresetList twins({preset(0, "X"), preset(0, "X", false)}, std::string("X"), nullptr);
    // The sum runs over all four rows, the two headings included, so a total of 2 also shows that
    // no heading is checked.
    int checked = 0;
    for (int row = 0; row < twins.model()->rowCount(); ++row)
        checked += twins.model()->data(twins.model()->index(row), Qt::CheckStateRole) == Qt::Checked;
    EXPECT_EQ(checked, 2);
}

TEST_F(PresetListTest, SearchNarrowsTheListButThePlaceholderCountsEveryPreset) {
    std::vector<PluginPreset> twenty;
    // Odd numbers become "Pad 1", "Pad 3" and so on, even ones "Lead 0", "Lead 2", ten of each.
    for (int i = 0; i < 20; ++i) twenty.push_back(preset(i, (i % 2 ? "Pad " : "Lead ") + std::to_string(i)));
    PresetList list(twenty, std::nullopt, [&](const PluginPreset& p) { loaded.push_back(p); });
    EXPECT_EQ(list.searchField()->placeholderText(), "Search 20 presets");
    EXPECT_EQ(list.searchField()->accessibleName(), "Search presets");
    EXPECT_EQ(list.width(), 260);
    EXPECT_EQ(list.list()->height(), 360);
    list.searchField()->setText("pad");
    EXPECT_EQ(list.model()->filteredCount(), 10u) << "compared without case";
    EXPECT_EQ(list.list()->height(), 264);
    EXPECT_EQ(list.searchField()->placeholderText(), "Search 20 presets");
    // The index counts within the narrowed list: 0 is "Pad 1" here, though "Lead 0" is first in
    // the full list.
    list.choose(0);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].name, "Pad 1");
    list.searchField()->setText("nothing like it");
    EXPECT_EQ(rowTexts(list), std::vector<std::string>{"No presets match"});
    EXPECT_EQ(list.list()->height(), 44);
    list.choose(0); // the note loads nothing
    EXPECT_EQ(loaded.size(), 1u);
}

// Typing keeps the field where it was and the list right under it: the popup shrinks from
// its bottom edge, and Return loads the first preset the search leaves.
TEST_F(PresetListTest, TheListNarrowsFromTheBottomAndReturnLoadsTheFirstMatch) {
    std::vector<PluginPreset> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(preset(i, (i % 2 ? "Pad " : "Lead ") + std::to_string(i)));
    PresetList list(twenty, std::nullopt, [&](const PluginPreset& p) { loaded.push_back(p); });
    list.show();
    QCoreApplication::processEvents();
    // The field's place is read only after the popup has been shown and its events handled, when
    // the layout is final.
    const QRect field = list.searchField()->geometry();
    // The queries go from all twenty presets down to none, so the list passes from its cap to its
    // smallest height.
    for (const char* query : {"", "pad", "lead 1", "pad 19", "nothing like it"}) {
        SCOPED_TRACE(query);
        list.searchField()->setText(QString::fromUtf8(query));
        QCoreApplication::processEvents();
        EXPECT_EQ(list.searchField()->geometry(), field);
        // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first one below
        // it. The list then keeps a gap of 6 under the field, and the popup ends 10 below the
        // list.
        EXPECT_EQ(list.list()->y(), field.bottom() + 1 + 6);
        EXPECT_EQ(list.height(), list.list()->geometry().bottom() + 1 + 10) << "no room left below the list";
        EXPECT_EQ(list.width(), 260);
    }
    list.searchField()->setText(QStringLiteral("PAD 1"));
    QTest::keyClick(list.searchField(), Qt::Key_Return);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].name, "Pad 1");
    list.searchField()->setText(QStringLiteral("nothing like it"));
    QTest::keyClick(list.searchField(), Qt::Key_Return);
    EXPECT_EQ(loaded.size(), 1u) << "no match: Return loads nothing";
}

// An instance with presets that records what it was asked to load.
class PresetInstance final : public PluginInstance {
public:
    // Reports success without touching the model, so what the strip takes as the current preset is
    // whatever the test puts there.
    bool loadPreset(const PluginPreset& p) override {
        asked.push_back(p);
        return true;
    }
    std::vector<PluginPreset> asked;
    std::vector<PluginPreset> list;
    std::vector<PluginPreset> presets() const override { return list; }
};

class PresetStrip : public PluginWindowsFixture {
protected:
    // Sets up both halves the strip reads under the id "d": the instance, which holds the presets,
    // and the model, which holds the current name. The returned reference stays good as long as
    // the instance is in the session's map.
    PresetInstance& device(std::vector<PluginPreset> presets, std::optional<std::string> current) {
        auto instance = std::make_shared<PresetInstance>();
        plugins().instances["d"] = instance;
        instance->list = std::move(presets);
        plugins().models["d"] = std::make_unique<PluginModel>(std::vector<std::unique_ptr<LiveParameter>>{}, current);
        return *instance;
    }
};

TEST_F(PresetStrip, StepsLoadThroughTheSessionAndTheNameOpensTheList) {
    auto& instance = device({preset(0, "A"), preset(1, "B"), preset(2, "C")}, std::string("B"));
    PresetBrowser strip(*session, "d");
    EXPECT_FALSE(strip.isHidden());
    EXPECT_EQ(strip.nameButton()->text(), "B");
    strip.nextButton()->click();
    ASSERT_EQ(names(instance.asked), std::vector<std::string>{"C"});

    // Putting the current name back to "B" makes the backward step independent of what the first
    // load did to the model: from "B" it must ask for "A". After each such swap the strip is
    // refreshed to pick up the new model.
    plugins().models["d"] = std::make_unique<PluginModel>(std::vector<std::unique_ptr<LiveParameter>>{}, std::string("B"));
    strip.refresh();
    strip.previousButton()->click();
    EXPECT_EQ(names(instance.asked), (std::vector<std::string>{"C", "A"}));

    // Without a current name the button shows a general word, so there is still something to click
    // to open the list.
    plugins().models["d"] = std::make_unique<PluginModel>(std::vector<std::unique_ptr<LiveParameter>>{}, std::nullopt);
    strip.refresh();
    EXPECT_EQ(strip.nameButton()->text(), "Presets");
    strip.toggleList();
    ASSERT_TRUE(strip.showing());
    strip.list()->choose(1);
    EXPECT_EQ(names(instance.asked), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_FALSE(strip.showing()) << "a choice closes the list";
}

TEST_F(PresetStrip, TheCompactNameKeepsItsWidthAndNoPresetsHideTheStrip) {
    device({preset(0, "A name far longer than any field could hold at all")}, std::string("x"));
    PresetBrowser compact(*session, "d", true);
    // The current name is the short "x" and the only preset has a very long one, yet the width is
    // 130 for the text plus 12 around it.
    EXPECT_EQ(compact.nameButton()->width(), 130 + 12);
    plugins().models["d"] = std::make_unique<PluginModel>(std::vector<std::unique_ptr<LiveParameter>>{},
                                                       std::string("A name far longer than any field could hold"));
    // The ordinary strip asks for its name's width up to 180, and gives way down to 40.
    PresetBrowser normal(*session, "d");
    // This name needs more than 180, so the hint stops at the cap; the 12 around the text come on
    // top in each of these widths.
    EXPECT_EQ(normal.nameButton()->sizeHint().width(), 180 + 12);
    EXPECT_EQ(normal.nameButton()->minimumSizeHint().width(), 40 + 12);
    // At its smallest size the button can't hold the name, so the text is cut at the end: the
    // beginning stays readable and an ellipsis closes it.
    normal.resize(normal.minimumSizeHint());
    normal.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(normal.nameButton()->width(), 40 + 12);
    EXPECT_TRUE(normal.nameButton()->text().startsWith(QStringLiteral("A na"))) << normal.nameButton()->text().toStdString();
    EXPECT_TRUE(normal.nameButton()->text().endsWith(QStringLiteral("\u2026")));
    normal.hide();
    plugins().models["d"] = std::make_unique<PluginModel>(std::vector<std::unique_ptr<LiveParameter>>{}, std::string("A"));
    normal.refresh();
    // A single letter needs less than 40, so here the lower limit sets the hint.
    EXPECT_EQ(normal.nameButton()->sizeHint().width(), 40 + 12);

    // The cast holds because device() put a PresetInstance under this id.
    static_cast<PresetInstance&>(*plugins().instances["d"]).list.clear();
    normal.refresh();
    EXPECT_TRUE(normal.isHidden());
    plugins().models.erase("d");
    // Above, a refresh hid a strip that already existed; here, with the model gone too, a new one
    // has to start out hidden.
    PresetBrowser none(*session, "d");
    EXPECT_TRUE(none.isHidden());
}

} // namespace
