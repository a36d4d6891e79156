/*
 * Checks the building blocks of the settings pages on their own: the preference bound to a key,
 * the chooser button tied to one, and the frame around a section. The chooser tests share the key
 * "pref.countInBars": they write it or pick an item, then compare the button's title, its
 * accessible value, its menu and the text in the INI. No event loop runs between a write and the
 * check, so a chooser has to follow its key synchronously.
 */
#include "tests/studio/ui/settings/SettingsFixture.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "studio/ui/settings/SettingsSection.h"

namespace {

using quorl::studio::BoundPreference;
using quorl::studio::ThemedChoice;
using quorl::studio::ThemedChoiceButton;

class SettingsKit : public SettingsFixture {
protected:
    // The chooser gets host as its parent, and each call replaces host, so a chooser from an
    // earlier call must not be used after the next one.
    ThemedChoiceButton* bars(const BoundPreference<std::int64_t>& preference) {
        host = std::make_unique<QWidget>();
        return ThemedChoice<std::int64_t>::bound("Count-in before recording", preference,
                                                 {{0, "Off"}, {1, "1 bar"}, {2, "2 bars"}}, host.get());
    }
    static QString accessibleValue(QWidget& chooser) {
        return QAccessible::queryAccessibleInterface(&chooser)->text(QAccessible::Value);
    }
    std::unique_ptr<QWidget> host;
};

TEST_F(SettingsKit, BoundPreferenceWritesOnlyRealChanges) {
    BoundPreference<bool> follow(*preferences, "pref.followPlayhead", true);
    QSignalSpy changes(preferences.get(), &quorl::studio::Preferences::changed);
    // True equals the fallback but still counts as a change, because the key is absent until now.
    // Of the four calls the first and third write, and the two repeats return false, which gives
    // the two signals counted below.
    EXPECT_TRUE(follow.set(true)) << "a default is not stored";
    EXPECT_EQ(stored("pref.followPlayhead").toString(), "true");
    EXPECT_FALSE(follow.set(true));
    EXPECT_TRUE(follow.set(false));
    EXPECT_FALSE(follow.set(false));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(stored("pref.followPlayhead").toString(), "false");
    // A mistyped stored value reads as the fallback.
    preferences->set("pref.countInBars", std::string("two"));
    EXPECT_EQ(BoundPreference<std::int64_t>(*preferences, "pref.countInBars", 0).get(), 0);
}

TEST_F(SettingsKit, ChoiceWithoutMatchShowsDashAndEmptyValue) {
    // 3 lies outside the offered 0, 1 and 2, so no item can match it.
    preferences->set("pref.countInBars", std::int64_t{3});
    ThemedChoiceButton* chooser = bars({*preferences, "pref.countInBars", 0});
    EXPECT_EQ(chooser->currentTitle(), "—");
    EXPECT_EQ(accessibleValue(*chooser), "");
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(chooser);
    EXPECT_EQ(menu->text(QAccessible::Name), "Count-in before recording");
    EXPECT_EQ(menu->childCount(), 3);
    QMenu* popup = chooser->openMenu();
    for (QAction* item : popup->actions()) EXPECT_FALSE(item->isChecked()) << item->text().toStdString();
    popup->close();
}

TEST_F(SettingsKit, ChoosingThroughTheAccessibleActionStoresAndChecks) {
    ThemedChoiceButton* chooser = bars({*preferences, "pref.countInBars", 0});
    EXPECT_EQ(chooser->currentTitle(), "Off");
    pickAccessibly(*chooser, "1 bar");
    EXPECT_EQ(stored("pref.countInBars").toString(), "1");
    EXPECT_EQ(chooser->currentTitle(), "1 bar");
    EXPECT_EQ(accessibleValue(*chooser), "1 bar");
    QMenu* popup = chooser->openMenu();
    ASSERT_EQ(popup->actions().size(), 3);
    std::vector<bool> checks;
    for (QAction* item : popup->actions()) checks.push_back(item->isChecked());
    // Items keep the order of the options, so the stored 1 ticks index 1, and triggering index 2
    // below stores 2.
    EXPECT_EQ(checks, (std::vector<bool>{false, true, false}));
    // The menu's own item chooses too.
    popup->actions()[2]->trigger();
    EXPECT_EQ(stored("pref.countInBars").toString(), "2");
    EXPECT_EQ(chooser->currentTitle(), "2 bars");
}

TEST_F(SettingsKit, ChoiceFollowsTheKeyChangedElsewhere) {
    ThemedChoiceButton* chooser = bars({*preferences, "pref.countInBars", 0});
    preferences->set("pref.countInBars", std::int64_t{2});
    EXPECT_EQ(chooser->currentTitle(), "2 bars");
}

struct OutlineCase {
    quorl::studio::ThemeID theme;
    double alpha;
};
class SectionOutline : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(SectionOutline, IsTranslucentByDarkness) {
    const auto& palette = quorl::studio::paletteOf(GetParam().theme);
    const QColor outline = quorl::studio::SettingsSection::outline(palette);
    // The tolerance leaves room for alpha rounded to 8 bits, as 0.13 becomes 33/255, about 0.1294,
    // yet it still tells 0.13 from 0.16.
    EXPECT_NEAR(outline.alphaF(), GetParam().alpha, 0.003);
    // rgb() fills the top byte with full alpha, so the mask leaves just red, green and blue to
    // compare.
    EXPECT_EQ(outline.rgb() & 0xFFFFFF, palette.hairlineBase);
}

INSTANTIATE_TEST_SUITE_P(Themes, SectionOutline,
                         ::testing::Values(OutlineCase{quorl::studio::ThemeID::ultramarine, 0.13},
                                           OutlineCase{quorl::studio::ThemeID::pitchBlack, 0.13},
                                           OutlineCase{quorl::studio::ThemeID::daylight, 0.16}));

TEST_F(SettingsKit, SectionUpperCasesItsTitleAndWrapsItsFooter) {
    quorl::studio::SettingsSection plain("Count-in");
    EXPECT_EQ(plain.titleLabel()->text(), "COUNT-IN");
    EXPECT_EQ(plain.footerLabel(), nullptr);
    quorl::studio::SettingsSection noted("Notes", QString("A long footer ").repeated(20));
    ASSERT_NE(noted.footerLabel(), nullptr);
    EXPECT_TRUE(noted.footerLabel()->wordWrap());
}

} // namespace
