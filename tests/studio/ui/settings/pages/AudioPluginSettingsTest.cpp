/*
 * Drives the Audio and Plug-ins settings pages through their widgets and checks what reaches the
 * preferences. A test puts its starting state in place first, as stored preferences, catalogue
 * components or the scanner's static problem list, then opens a page and reads titles and rows
 * back from the child widgets. Picks and clicks go the other way, from the widget to the stored
 * value, which is compared as text or parsed JSON. The render thread hook and the problem list are
 * static, so the fixtures clear them after each test.
 */
#include "tests/studio/ui/settings/SettingsFixture.h"

#include <QPushButton>
#include <QTest>

#include <nlohmann/json.hpp>

#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/catalog/PluginScanner.h"
#include "studio/ui/library/DeviceBrowser.h"
#include "studio/ui/settings/pages/AudioSettings.h"
#include "studio/ui/settings/pages/PluginSettings.h"
#include "studio/ui/settings/SettingRow.h"
#include "studio/ui/settings/ThemedChoice.h"

namespace {

using quorl::studio::AudioSettings;
using quorl::studio::DeviceBrowser;
using quorl::studio::PluginCatalogStore;
using quorl::studio::PluginComponent;
using quorl::studio::PluginFormat;
using quorl::studio::PluginRole;
using quorl::studio::PluginScanner;
using quorl::studio::PluginSettings;
using quorl::studio::Preferences;
using quorl::studio::ThemedChoiceButton;

// Records each count handed to the static render thread hook, in order, so a test can tell a
// missing call from a repeated one.
class AudioPage : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        Preferences::onRenderThreadsChange = [this](std::int64_t count) { calls.push_back(count); };
    }
    void TearDown() override {
        // The lambda holds this fixture's address. Left in place, a later change would push into
        // the vector of a fixture that is gone.
        Preferences::onRenderThreadsChange = nullptr;
        SettingsFixture::TearDown();
    }
    std::vector<std::int64_t> calls;
};

TEST_F(AudioPage, HookHearsOnlyPicksThatChangeTheCount) {
    // The hook is already installed when 4 is stored, so the empty check below covers this write
    // as well as the opening of the page.
    preferences->set("pref.renderThreads", std::int64_t{4});
    AudioSettings page(*preferences);
    EXPECT_EQ(page.choice()->currentTitle(), "4");
    EXPECT_TRUE(calls.empty()) << "opening the page called the hook";
    pickAccessibly(*page.choice(), "Automatic");
    EXPECT_EQ(calls, std::vector<std::int64_t>{0});
    // Picking the title that is already current must add nothing: the list stays at the single 0
    // that the first pick of Automatic sent.
    pickAccessibly(*page.choice(), "Automatic");
    EXPECT_EQ(calls, std::vector<std::int64_t>{0});
    EXPECT_EQ(stored("pref.renderThreads").toString(), "0");
}

// The Plug-ins page over a catalogue and scanner problems of the test's own.
PluginComponent component(const char* identifier, const char* name, PluginFormat format, PluginRole role) {
    PluginComponent c;
    c.identifier = identifier;
    c.name = name;
    c.format = format;
    c.role = role;
    return c;
}

// Pages here are built on the fixture's preferences and its one catalogue, so a test can change
// either before opening a page or while one is open.
class PluginPage : public SettingsFixture {
protected:
    void TearDown() override {
        // The problem list is static and outlives the fixture; entries left in it would give rows
        // to the pages of later tests.
        PluginScanner::problems.clear();
        pages.clear();
        SettingsFixture::TearDown();
    }
    // The returned reference stays good when more pages are opened, since a growing vector moves
    // the pointers and not the pages. Earlier pages live on until TearDown.
    PluginSettings& open() {
        pages.push_back(std::make_unique<PluginSettings>(*preferences, catalog));
        pages.back()->resize(640, 400);
        pages.back()->show();
        return *pages.back();
    }
    // Names come in the order findChildren meets the rows, which is what the order checks compare.
    // Visibility is asked relative to the page, so a row hidden inside it is left out whether or
    // not the window itself is on screen.
    std::vector<std::string> grantRows(PluginSettings& page) {
        std::vector<std::string> out;
        for (auto* row : page.findChildren<quorl::studio::SettingRow*>())
            if (row->isVisibleTo(&page) && row->objectName().startsWith("pluginGrant:"))
                out.push_back(row->label()->text().toStdString());
        return out;
    }
    // Pairs each problem's label with its message. The cast is unchecked and relies on rows named
    // pluginProblem having a QLabel as their control.
    std::vector<std::pair<std::string, std::string>> problemRows(PluginSettings& page) {
        std::vector<std::pair<std::string, std::string>> out;
        for (auto* row : page.findChildren<quorl::studio::SettingRow*>())
            if (row->objectName() == "pluginProblem")
                out.emplace_back(row->label()->text().toStdString(),
                                 static_cast<QLabel*>(row->control())->text().toStdString());
        return out;
    }
    // Parsing throws on text that isn't JSON, so this is for use once pluginGrants has been
    // stored.
    nlohmann::json storedGrants() { return nlohmann::json::parse(stored("pluginGrants").toString().toStdString()); }

    PluginCatalogStore catalog{PluginCatalogStore::Sources{}};
    std::vector<std::unique_ptr<PluginSettings>> pages;
};

TEST_F(PluginPage, NoGrantsSaysNoPluginAsked) {
    PluginSettings& page = open();
    EXPECT_TRUE(page.grants().empty());
    EXPECT_TRUE(showsText(page, "No plug-in has asked yet"));
}

TEST_F(PluginPage, GrantsListInCodePointOrderAndKeepWhatTheyCannotRead) {
    // Two entries can be read as grants. The number under x and the unknown word under y can't, so
    // they get no row, yet must survive a later write.
    preferences->set("pluginGrants", std::string(R"({"Zed": "read", "alpha": "project", "x": 5, "y": "all"})"));
    catalog.setComponents({component("alpha", "Alpha Synth", PluginFormat::clap, PluginRole::instrument)});
    PluginSettings& page = open();
    EXPECT_FALSE(showsText(page, "No plug-in has asked yet"));
    // Upper case sorts before lower case; a catalogue component lends its name.
    EXPECT_EQ(grantRows(page), (std::vector<std::string>{"Zed", "Alpha Synth"}));
    EXPECT_EQ(choice(page, "Project access for Zed")->currentTitle(), "Read Only");
    EXPECT_EQ(choice(page, "Project access for Alpha Synth")->currentTitle(), "Whole Project");

    // One pick writes the whole object back. Zed goes from read to track, while x must still be 5
    // and y still "all"; writing only the grants the page understands would lose both.
    pickAccessibly(*choice(page, "Project access for Zed"), "Its Track");
    const auto grants = storedGrants();
    EXPECT_EQ(grants["Zed"], "track");
    EXPECT_EQ(grants["x"], 5);
    EXPECT_EQ(grants["y"], "all");
    EXPECT_EQ(page.grants().at("Zed"), quorl::studio::PluginGrants::Grant::track);
    EXPECT_EQ(choice(page, "Project access for Zed")->currentTitle(), "Its Track");
}

TEST_F(PluginPage, RemovingTheLastGrantBringsTheEmptyTextBack) {
    // Here y is unreadable, so removing the one readable grant leaves the page with no rows
    // although the stored object isn't empty. The empty text therefore follows the readable grants
    // and not the stored size.
    preferences->set("pluginGrants", std::string(R"({"only": "denied", "y": "all"})"));
    PluginSettings& page = open();
    ASSERT_EQ(grantRows(page), std::vector<std::string>{"only"});
    EXPECT_EQ(choice(page, "Project access for only")->currentTitle(), "Not Allowed");
    QPushButton* remove = named<QPushButton>(page, "");
    // Takes the last visible button that reads Remove. It doesn't tell rows apart, which is enough
    // with a single grant row on the page.
    for (QPushButton* button : page.findChildren<QPushButton*>())
        if (button->isVisibleTo(&page) && button->text() == "Remove") remove = button;
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_TRUE(grantRows(page).empty());
    EXPECT_TRUE(showsText(page, "No plug-in has asked yet"));
    EXPECT_EQ(storedGrants(), nlohmann::json::parse(R"({"y": "all"})"));
}

TEST_F(PluginPage, InstalledCountsFollowTheCatalogue) {
    PluginSettings& page = open();
    // The stock format is left out of this loop because its row counts instruments even with an
    // empty catalogue.
    for (PluginFormat format : {PluginFormat::audioUnit, PluginFormat::vst3, PluginFormat::clap})
        EXPECT_EQ(page.installedText(format), "0 instruments, 0 effects, 0 note effects");
    // The components arrive while the page is open, so its texts must follow the catalogue. VST3
    // gets A as an instrument with B and C as effects, giving 1, 2 and 0; CLAP gets only D, giving
    // 0, 0 and 1.
    catalog.setComponents({component("a", "A", PluginFormat::vst3, PluginRole::instrument),
                           component("b", "B", PluginFormat::vst3, PluginRole::effect),
                           component("c", "C", PluginFormat::vst3, PluginRole::effect),
                           component("d", "D", PluginFormat::clap, PluginRole::noteEffect),
                           component("quorl.mavil", "Quorl Mavil", PluginFormat::stock, PluginRole::instrument),
                           component("quorl.delay", "Quorl Delay", PluginFormat::stock, PluginRole::effect)});
    EXPECT_TRUE(showsText(page, "1 instruments, 2 effects, 0 note effects"));
    EXPECT_TRUE(showsText(page, "0 instruments, 0 effects, 1 note effects"));
    // The studio's own row counts the instruments the library lists under the studio's name,
    // the stock synthesisers among them once.
    const auto listed = DeviceBrowser::items(PluginRole::instrument, "", {});
    EXPECT_EQ(page.installedText(PluginFormat::stock),
              QString::number(listed.size()) + " instruments, 1 effects, 0 note effects");
}

// The preferred format starts at CLAP; Audio Units are offered only where some are installed,
// and a stored Audio Unit choice is kept and shown.
TEST_F(PluginPage, PreferredFormatIsClapAndOffersAudioUnitsOnlyWhereTheyExist) {
    // Both returns of a lambda without a declared return type must agree, hence the cast on the
    // null pointer. A null result means the page has no chooser of that name.
    auto chooser = [](PluginSettings& page) {
        for (auto* choice : page.findChildren<quorl::studio::ThemedChoiceButton*>())
            if (choice->name == "Preferred plug-in format") return choice;
        return static_cast<quorl::studio::ThemedChoiceButton*>(nullptr);
    };
    ThemedChoiceButton* fresh = chooser(open());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->titles, (QStringList{"VST3", "CLAP", "Quorl"}));
    EXPECT_EQ(fresh->currentTitle(), "CLAP");

    // The catalogue is still empty here, so the stored choice alone brings the Audio Unit title
    // into the list.
    preferences->set("pref.pluginFormat", std::string("Audio Unit"));
    ThemedChoiceButton* kept = chooser(open());
    EXPECT_EQ(kept->titles, (QStringList{"Audio Unit", "VST3", "CLAP", "Quorl"}));
    EXPECT_EQ(kept->currentTitle(), "Audio Unit");
    EXPECT_EQ(preferences->pluginFormat(), PluginFormat::audioUnit);

    // Now the reverse: nothing is stored but an Audio Unit is installed. The title is offered,
    // while the current choice falls back to CLAP.
    preferences->remove("pref.pluginFormat");
    catalog.setComponents({component("aufx:dlay:Acme", "Delay", PluginFormat::audioUnit, PluginRole::effect)});
    ThemedChoiceButton* units = chooser(open());
    EXPECT_EQ(units->titles, (QStringList{"Audio Unit", "VST3", "CLAP", "Quorl"}));
    EXPECT_EQ(units->currentTitle(), "CLAP");
}

TEST_F(PluginPage, ProblemsListOneRowPerBundleInPathOrder) {
    EXPECT_TRUE(problemRows(open()).empty()) << "a section without problems";
    // Given out of path order on purpose. By path, /home/u comes before /usr/lib/clap and that
    // before /usr/lib/vst3. Two bundles share the label Comp and must keep separate rows. Only the
    // last suffix is dropped from a label, so gate.v2.clap reads gate.v2.
    PluginScanner::problems = {{"/usr/lib/vst3/Comp.vst3", "Didn't respond while being scanned"},
                               {"/home/u/.vst3/Comp.vst3", "Crashed while being scanned"},
                               {"/usr/lib/clap/gate.v2.clap", "Wrong architecture"}};
    EXPECT_EQ(problemRows(open()), (std::vector<std::pair<std::string, std::string>>{
                                       {"Comp", "Crashed while being scanned"},
                                       {"gate.v2", "Wrong architecture"},
                                       {"Comp", "Didn't respond while being scanned"}}));
}

} // namespace
