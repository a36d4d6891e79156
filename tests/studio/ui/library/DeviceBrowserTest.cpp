/*
 * Checks how the device list is built, searched, sorted and used. The first tests call the static
 * DeviceBrowser::items with a role, a search text and a catalogue, so they need no window. The
 * later ones put a catalogue in the shared PluginCatalogStore, build a browser on a session, act
 * on it through searches, toggles, activations, drags or accessibility actions, and read the
 * outcome from its lines, the session or the preferences. The catalogue store and the current drag
 * payload outlive a single test, so the fixture puts the one back and clears the other.
 */
#include <gtest/gtest.h>

#include <QAccessible>

#include <QCoreApplication>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QUrl>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

#include <string>
#include <vector>

#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/controls/panes/PaneSearchField.h"
#include "studio/ui/library/DeviceBrowser.h"
#include "studio/ui/library/LibraryPanel.h"
#include "studio/ui/shell/AboutView.h"
#include "tests/studio/model/session/SessionFixture.h"

using namespace quorl::studio;
using Item = DeviceBrowser::Item;

namespace {

// The identifier starts with "vst3:" whatever the format argument says, so a test that offers
// another format overwrites it. Name, maker and role are the parts a test has to choose; without
// categories, the device's category has to come from elsewhere, such as its name.
PluginComponent plugin(std::string name, std::string maker, PluginRole role, std::string categories = {},
                       PluginFormat format = PluginFormat::vst3) {
    PluginComponent c;
    // Built before name and maker are moved from below; after the moves their contents could no
    // longer be relied on. plugin("Echo", "A Audio", ...) gives "vst3:Echo:A Audio".
    c.identifier = "vst3:" + name + ":" + maker;
    c.name = std::move(name);
    c.manufacturer = std::move(maker);
    c.role = role;
    c.categories = std::move(categories);
    c.format = format;
    return c;
}

std::vector<std::string> names(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& item : items) out.push_back(item.name());
    return out;
}

// Tells apart entries that names() would show as equal, such as two devices called "Echo" from
// different makers.
std::vector<std::string> ids(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& item : items) out.push_back(item.id());
    return out;
}

// The built-in devices only: what a machine without plug-ins offers.
const std::vector<PluginComponent>& builtIns() { return PluginCatalog::stock(); }

} // namespace

// ---------------------------------------------------------------- entries, without widgets

TEST(DeviceBrowserItems, WithoutPlugInsListTheSevenInstrumentsInTheirCategories) {
    // An empty search text filters nothing out, so this is the complete list for the role.
    const auto instruments = DeviceBrowser::items(PluginRole::instrument, "", builtIns());
    // The catalogue's synthesisers are not listed twice: they are the built-in instruments.
    EXPECT_EQ(names(instruments), (std::vector<std::string>{"Fenra", "Mavil 2", "Mavil Classic", "Quorl Drums",
                                                            "Quorl Keys", "Sampler", "Tovin"}));
    // The outer loop walks the categories and the inner one the sorted list, so the pairs come out
    // by category first and by name within it. An instrument whose category is not among
    // DeviceCategory::instruments would be left out here and fail the comparison.
    std::vector<std::pair<std::string, DeviceCategory>> grouped;
    for (DeviceCategory c : DeviceCategory::instruments)
        for (const Item& item : instruments)
            if (item.category() == c) grouped.emplace_back(item.name(), c);
    EXPECT_EQ(grouped, (std::vector<std::pair<std::string, DeviceCategory>>{
                           {"Fenra", DeviceCategory::synth},
                           {"Mavil 2", DeviceCategory::synth},
                           {"Mavil Classic", DeviceCategory::synth},
                           {"Tovin", DeviceCategory::synth},
                           {"Quorl Keys", DeviceCategory::keys},
                           {"Quorl Drums", DeviceCategory::drums},
                           {"Sampler", DeviceCategory::sampler}}));
    EXPECT_EQ(instruments.front().id(), "builtin:fenra");

    // Built-in effects lose the product word in the list only.
    const auto effects = DeviceBrowser::items(PluginRole::effect, "", builtIns());
    ASSERT_EQ(effects.size(), 10u);
    const auto reverb = std::find_if(effects.begin(), effects.end(), [](const Item& i) { return i.id() == "stock:effect:reverb"; });
    // Stops the test before the end iterator is dereferenced if the reverb is not listed.
    ASSERT_NE(reverb, effects.end());
    // The entry's own name is the shortened one, while its component keeps the full product name.
    EXPECT_EQ(reverb->name(), "Reverb");
    EXPECT_EQ(reverb->component()->name, "Quorl Reverb");
    EXPECT_EQ(reverb->category(), DeviceCategory::reverb);
    EXPECT_EQ(DeviceBrowser::items(PluginRole::noteEffect, "", builtIns()).size(), 3u);
}

TEST(DeviceBrowserItems, SearchMatchesNameMakerOrCategoryTitleIgnoringCase) {
    std::vector<PluginComponent> offered = builtIns();
    offered.push_back(plugin("Squash", "Acme", PluginRole::effect, "Fx|Dynamics"));
    offered.push_back(plugin("Big Room", "Acme", PluginRole::effect, "Fx"));
    offered.push_back(plugin("quorlish", "Other", PluginRole::effect));

    // The maker of everything built in finds every built-in device, and the plug-in named so.
    const auto all = DeviceBrowser::items(PluginRole::effect, "QUORL", offered);
    // Ten built-in effects match by their maker, and "quorlish" matches by its name although its
    // maker is "Other". "Squash" and "Big Room" contain the word nowhere, which leaves 10 + 1 =
    // 11.
    EXPECT_EQ(all.size(), 11u);
    EXPECT_EQ(DeviceBrowser::items(PluginRole::instrument, "quorl", offered).size(), 7u);
    EXPECT_EQ(DeviceBrowser::items(PluginRole::noteEffect, "Quorl", offered).size(), 3u);

    // A category's title finds devices whose own name and maker lack it.
    EXPECT_EQ(names(DeviceBrowser::items(PluginRole::effect, "dynamics", offered)),
              (std::vector<std::string>{"Compressor", "Limiter", "Squash"}));
    // "Big Room" reads as a reverb from its name's words; the search is as typed, spaces kept.
    EXPECT_EQ(names(DeviceBrowser::items(PluginRole::effect, "reverb", offered)),
              (std::vector<std::string>{"Big Room", "Reverb"}));
    // The leading space counts. It also shows that the shortened name is what gets searched: the
    // full "Quorl Reverb" does contain " reverb" and would have matched.
    EXPECT_TRUE(DeviceBrowser::items(PluginRole::effect, " reverb", offered).empty());
    for (PluginRole role : {PluginRole::instrument, PluginRole::effect, PluginRole::noteEffect})
        EXPECT_TRUE(DeviceBrowser::items(role, "zzz", offered).empty());
}

// The offered list holds none of the seven built-in instruments, yet they appear in the result:
// items() adds them itself for the instrument role. Effects come from the offered list alone,
// which is why just the two echoes are expected at the end.
TEST(DeviceBrowserItems, SortsNaturallyWithStableTiesAndLeavesBuiltInInstrumentPlugInsOut) {
    std::vector<PluginComponent> offered;
    // Shares its name with the built-in sampler but is a real plug-in, so it stays in the list,
    // directly after the built-in one. Only the stock format marks an instrument as a duplicate.
    offered.push_back(plugin("Sampler", "Zeta", PluginRole::instrument, "Sampler"));
    // Natural order compares the numbers as numbers and ignores case: "synth 9" comes before
    // "Synth 10", where a plain character comparison would put "1" ahead of "9".
    offered.push_back(plugin("Synth 10", "Acme", PluginRole::instrument, "Synth"));
    offered.push_back(plugin("synth 9", "Acme", PluginRole::instrument, "Synth"));
    // Offered with maker B ahead of maker A on purpose: a sort that broke ties by maker or
    // identifier would swap the two.
    offered.push_back(plugin("Echo", "B Audio", PluginRole::effect));
    offered.push_back(plugin("Echo", "A Audio", PluginRole::effect));
    // A built-in device offered as an instrument duplicates a built-in instrument.
    PluginComponent stockSynth = plugin("Extra", "Quorl", PluginRole::instrument, "Synth", PluginFormat::stock);
    stockSynth.identifier = "stock:instrument:extra";
    offered.push_back(stockSynth);

    const auto instruments = DeviceBrowser::items(PluginRole::instrument, "", offered);
    EXPECT_EQ(ids(instruments), (std::vector<std::string>{"builtin:fenra", "builtin:mavil", "builtin:mavilClassic",
                                                          "builtin:drums", "builtin:keys", "builtin:sampler",
                                                          "vst3:Sampler:Zeta", "vst3:synth 9:Acme",
                                                          "vst3:Synth 10:Acme", "builtin:tovin"}));
    // Equal names keep the catalogue's order.
    EXPECT_EQ(ids(DeviceBrowser::items(PluginRole::effect, "", offered)),
              (std::vector<std::string>{"vst3:Echo:B Audio", "vst3:Echo:A Audio"}));
}

// ---------------------------------------------------------------- the browser on a session

class DeviceBrowserView : public SessionFixture {
protected:
    DeviceBrowserView() {
        ThemeStore::shared().load(*preferences);
        make();
        // The store is shared by the whole process, so the catalogue found here is kept for the
        // destructor to put back.
        saved = PluginCatalogStore::shared().components();
    }
    // The browser goes first, so it is gone before the catalogue changes back and before the base
    // fixture takes down the session it was built on. Objects handed to deleteLater normally wait
    // for an event loop; sending the DeferredDelete events by name destroys them now instead of
    // during a later test.
    ~DeviceBrowserView() override {
        browser.reset();
        PluginCatalogStore::shared().setComponents(saved);
        DeviceDrag::current().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The catalogue is set before the browser is built, so its first lines already reflect it. The
    // fixed size and the processed events give the list a real layout, which the drag test needs
    // for its row positions.
    void show(std::vector<PluginComponent> offered) {
        PluginCatalogStore::shared().setComponents(std::move(offered));
        browser = std::make_unique<DeviceBrowser>(*session);
        browser->resize(260, 600);
        browser->show();
        QCoreApplication::processEvents();
    }
    std::vector<DeviceBrowser::Line::Kind> kinds() const {
        std::vector<DeviceBrowser::Line::Kind> out;
        for (const auto& line : browser->lines()) out.push_back(line.kind);
        return out;
    }
    // Null when the role has no section, as when a search matches nothing. The pointer leads into
    // the browser's own lines, so the tests ask again after a toggle or a new search instead of
    // keeping it.
    const DeviceBrowser::Line* section(PluginRole role) const {
        for (const auto& line : browser->lines())
            if (line.kind == DeviceBrowser::Line::Kind::section && line.role == role) return &line;
        return nullptr;
    }
    // Adds one for a line that is a row of this role; headings and the section line do not count,
    // so a collapsed section gives 0.
    std::size_t rows(PluginRole role) const {
        std::size_t n = 0;
        for (const auto& line : browser->lines()) n += line.kind == DeviceBrowser::Line::Kind::row && line.role == role;
        return n;
    }
    // Finds only what is listed at the moment: a device in a collapsed section or outside the
    // search is missing. Throwing makes the test fail with the identifier in the message instead
    // of returning a reference to nothing.
    const Item& item(const std::string& id) const {
        for (const auto& line : browser->lines())
            if (line.item && line.item->id() == id) return *line.item;
        throw std::runtime_error("no row " + id);
    }
    // A divider becomes "—", so one comparison covers the titles, their order and where the
    // dividers stand.
    std::vector<QString> menuTitles(const Item& i) const {
        std::vector<QString> out;
        for (const auto& entry : browser->menu(i)) out.push_back(entry.divider ? QStringLiteral("—") : entry.title);
        return out;
    }

    std::vector<PluginComponent> saved;
    // Null until show() is called; a test that builds its own panel leaves it so.
    std::unique_ptr<DeviceBrowser> browser;
};

TEST_F(DeviceBrowserView, ShowsHeadingsHintAndNoMatchLineAsTheSearchAsks) {
    show(builtIns());
    using K = DeviceBrowser::Line::Kind;
    // Instruments: four headings over seven rows; note effects: no heading; the plug-in hint last.
    const auto k = kinds();
    EXPECT_EQ(std::count(k.begin(), k.end(), K::section), 3);
    EXPECT_EQ(k.back(), K::hint);
    EXPECT_EQ(browser->lines().back().text,
              "Quorl finds your VST3 and CLAP plug-ins on its own; they appear here beside its devices.");
    const auto noteSection = std::find_if(browser->lines().begin(), browser->lines().end(), [](const auto& l) {
        return l.kind == K::section && l.role == PluginRole::noteEffect;
    });
    // Guards the step to the line after the section, which would be out of bounds if the section
    // were not found.
    ASSERT_NE(noteSection, browser->lines().end());
    EXPECT_EQ((noteSection + 1)->kind, K::row);
    EXPECT_EQ(section(PluginRole::instrument)->count, 7);
    EXPECT_EQ(browser->lines()[1].kind, K::heading);
    EXPECT_EQ(browser->lines()[1].text, "Synths");

    browser->setSearch("zzz");
    // One line is the whole list: without a match the sections, headings and hint all disappear.
    EXPECT_EQ(kinds(), (std::vector<K>{K::noMatch}));
    EXPECT_EQ(browser->lines().front().text, "No device matches “zzz”.");

    // A plug-in found: no hint.
    auto offered = builtIns();
    offered.push_back(plugin("Echo", "Echo", PluginRole::effect));
    PluginCatalogStore::shared().setComponents(offered);
    browser->setSearch("");
    EXPECT_NE(browser->lines().back().kind, K::hint);
    // A maker equal to the name (ignoring case) gives no detail; the description names the format.
    EXPECT_FALSE(browser->fieldsOf(item("vst3:Echo:Echo")).detail.has_value());
    EXPECT_EQ(browser->explanation(item("vst3:Echo:Echo")).second,
              "Echo · VST3 Double-click to add it to the selected track, or drag it onto a track.");
    // The maker stays as detail because the shown name is "Reverb", which differs from "Quorl".
    // The explanation's title uses the full product name instead.
    EXPECT_EQ(browser->fieldsOf(item("stock:effect:reverb")).detail, "Quorl");
    EXPECT_EQ(browser->explanation(item("stock:effect:reverb")).first, "Quorl Reverb");
}

// A plug-in installed as VST3 and as CLAP is listed once, in the preferred format; choosing
// the other format in the settings swaps the row at once.
TEST_F(DeviceBrowserView, ThePreferredFormatTakesEffectAtOnce) {
    preferences->set("pref.pluginFormat", std::string("CLAP"));
    auto offered = builtIns();
    offered.push_back(plugin("Echo", "Maker", PluginRole::effect, {}, PluginFormat::vst3));
    PluginComponent clap = plugin("Echo", "Maker", PluginRole::effect, {}, PluginFormat::clap);
    // Replaces the "vst3:" identifier from the helper. Name and maker stay equal to the other
    // entry's, which is what makes the two one device in two formats.
    clap.identifier = "clap:Echo:Maker";
    offered.push_back(clap);
    show(offered);
    // Reads the lines anew at each call and collects all matches, so the comparisons below also
    // prove that there is exactly one row.
    const auto echoes = [this] {
        std::vector<std::string> out;
        for (const auto& line : browser->lines())
            if (line.item && line.item->name() == "Echo") out.push_back(line.item->id());
        return out;
    };
    EXPECT_EQ(echoes(), std::vector<std::string>{"clap:Echo:Maker"});
    // Nothing else happens before the next check, no new search and no event processing, so the
    // change of preference itself has to rebuild the lines.
    preferences->set("pref.pluginFormat", std::string("VST3"));
    EXPECT_EQ(echoes(), std::vector<std::string>{"vst3:Echo:Maker"});
}

TEST_F(DeviceBrowserView, ACollapsedSectionOpensWhileASearchMatchesAndClosesAfter) {
    show(builtIns());
    browser->toggleSection(PluginRole::effect);
    EXPECT_FALSE(preferences->boolean(DeviceBrowser::effectsOpenKey));
    EXPECT_FALSE(section(PluginRole::effect)->open);
    EXPECT_EQ(rows(PluginRole::effect), 0u);

    // Typed through the field rather than setSearch, which also covers the link from the field to
    // the list. "rev" leaves a single effect, the reverb.
    browser->searchField()->setText("rev");
    EXPECT_TRUE(section(PluginRole::effect)->open);
    EXPECT_EQ(rows(PluginRole::effect), 1u);

    // The search opened the section without touching the stored choice, so clearing the text
    // brings the collapsed state back.
    browser->searchField()->setText("");
    EXPECT_FALSE(section(PluginRole::effect)->open);
    EXPECT_EQ(rows(PluginRole::effect), 0u);

    // A click while searching writes what closes the section once the search is gone.
    browser->toggleSection(PluginRole::effect);
    EXPECT_TRUE(section(PluginRole::effect)->open);
    browser->setSearch("rev");
    browser->toggleSection(PluginRole::effect);
    // What is stored and what is shown differ here: the preference now says closed, while the
    // section stays open as long as the search has matches in it.
    EXPECT_FALSE(preferences->boolean(DeviceBrowser::effectsOpenKey));
    EXPECT_TRUE(section(PluginRole::effect)->open);
}

TEST_F(DeviceBrowserView, RowsAddThroughTheSessionAndFollowTheSelectedTrack) {
    show(builtIns());
    EXPECT_EQ(browser->footerText(), "Select a track for effects");
    // The length of the history stands for "something was changed": an activation that adds
    // nothing must leave it alone.
    const std::size_t before = session->history().size();
    // An effect with no track selected adds nothing (the session asks for a track).
    browser->activate(item("stock:effect:eq"));
    EXPECT_EQ(session->history().size(), before);
    EXPECT_EQ(menuTitles(item("stock:effect:eq")), (std::vector<QString>{"—", "Open in the Manual"}));

    const auto track = session->tracks().addTrack(NewTrack::audio, std::string("Lead Vocal"));
    ASSERT_TRUE(track);
    // No select call was made: a track is selected once it has been added, and the footer and
    // menus follow it.
    EXPECT_EQ(browser->footerText(), "Effects go on “Lead Vocal”");
    EXPECT_EQ(menuTitles(item("stock:effect:eq")),
              (std::vector<QString>{"Add to “Lead Vocal”", "—", "Open in the Manual"}));
    browser->activate(item("stock:effect:eq"));
    ASSERT_EQ(session->state().devicesOn(*track).size(), 1u);
    EXPECT_EQ(session->state().devicesOn(*track).front().plugin, "stock:effect:eq");

    // Built-in instruments go on a new track; their menu loads only on an instrument track.
    const auto tracks = session->state().tracks.notes().size();
    // The selected track is an audio track, so the menu begins with the new track and has no entry
    // for loading into the selected one.
    EXPECT_EQ(menuTitles(item("builtin:tovin")).front(), "Add on a New Track");
    browser->activate(item("builtin:tovin"));
    EXPECT_EQ(session->state().tracks.notes().size(), tracks + 1);

    // A built-in device's manual page, in the manual that ships with the program.
    QDir(folder.path()).mkpath("resources/Manual");
    // An empty file is enough, since only the address passed to the opener is checked. "eq" in the
    // file name is the last part of the device's identifier.
    QFile page(folder.filePath("resources/Manual/device-eq.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    Manual::setPlaces(Manual::Places{{folder.filePath("resources").toStdString()}, {}});
    std::vector<QUrl> opened;
    Manual::setOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // The manual entry is the last one, as the menu titles compared above show.
    browser->menu(item("stock:effect:eq")).back().action();
    // Both settings are static, and the opener refers to the local vector. They are cleared before
    // the next ASSERT, which would otherwise leave the test early with them still in place.
    Manual::setOpener({});
    Manual::setPlaces(std::nullopt);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened.front().toString().endsWith("Manual/device-eq.html")) << opened.front().toString().toStdString();

    browser->select(item("builtin:tovin"));
    EXPECT_EQ(browser->selected(), "builtin:tovin");
    EXPECT_TRUE(browser->fieldsOf(item("builtin:tovin")).selected);
}

TEST_F(DeviceBrowserView, AssistiveTechnologyReadsRowsAsButtonsThatAdd) {
    show(builtIns());
    const auto track = session->tracks().addTrack(NewTrack::audio, std::string("Lead Vocal"));
    ASSERT_TRUE(track);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(browser->list());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    // One accessible child per line, in the same order. The rest of the test depends on this when
    // it uses a line's index as a child's index.
    ASSERT_EQ(list->childCount(), int(browser->lines().size()));
    // -1 means not found; the ASSERT_GE checks stop the test before such an index reaches child().
    int eq = -1, hint = -1;
    for (int i = 0; i < list->childCount(); ++i) {
        const auto& line = browser->lines()[std::size_t(i)];
        if (line.item && line.item->id() == "stock:effect:eq") eq = i;
        if (line.kind == DeviceBrowser::Line::Kind::hint) hint = i;
    }
    ASSERT_GE(eq, 0);
    QAccessibleInterface* row = list->child(eq);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::Button);
    EXPECT_EQ(row->text(QAccessible::Name), browser->explanation(item("stock:effect:eq")).first);
    EXPECT_FALSE(row->text(QAccessible::Description).isEmpty());
    EXPECT_EQ(row->parent(), list);
    // The default action adds the device to the selected track, as a double-click does.
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(session->state().devicesOn(*track).size(), 1u);
    EXPECT_EQ(session->state().devicesOn(*track).front().plugin, "stock:effect:eq");
    ASSERT_GE(hint, 0);
    EXPECT_EQ(list->child(hint)->role(), QAccessible::StaticText);
    EXPECT_TRUE(list->child(hint)->actionInterface()->actionNames().isEmpty());
    // A section header opens and closes its section.
    const auto role = browser->lines().front().role;
    const bool open = browser->lines().front().open;
    list->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_NE(section(role)->open, open);
}

TEST_F(DeviceBrowserView, DragsCarryTheDeviceTextAndSetTheCurrentPayloadOnlyWhileRunning) {
    show(builtIns());
    std::vector<std::string> seen;
    bool currentDuring = false;
    // Stands in for QDrag::exec, which would block until a real drop. The payload is looked at
    // inside the call, the only time it is set, and the returned action plays the part of a
    // completed copy.
    const DeviceDrag::Exec exec = [&](QDrag& drag, Qt::DropActions) {
        seen.push_back(drag.mimeData()->text().toStdString());
        currentDuring = DeviceDrag::current().has_value();
        return Qt::CopyAction;
    };
    browser->drag(item("stock:effect:delay"), exec);
    EXPECT_TRUE(currentDuring);
    browser->drag(item("builtin:drums"), exec);
    // Devices carry their whole identifier after the prefix, while built-in instruments have a
    // prefix of their own and drop "builtin:", so "builtin:drums" becomes
    // "quorl-add-instrument:drums".
    EXPECT_EQ(seen, (std::vector<std::string>{"quorl-add-device:stock:effect:delay", "quorl-add-instrument:drums"}));
    EXPECT_FALSE(DeviceDrag::current());

    // A press on a row and a move past the drag distance start the row's drag (the rows are
    // never selected in the list view's sense, so its own drag would never start).
    browser->dragExec = exec;
    QListView* list = browser->list();
    int row = -1;
    for (std::size_t i = 0; i < browser->lines().size(); ++i)
        if (browser->lines()[i].item && browser->lines()[i].item->id() == "builtin:keys") row = int(i);
    ASSERT_GE(row, 0);
    // The model's row number equals the index in lines(), so the position found above can be used
    // directly.
    const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    // In a move event the button is NoButton and the held one appears among the buttons; without
    // the left button there it would read as a move with nothing pressed. sendEvent delivers at
    // once, so the drag has already run when the next line checks it.
    QMouseEvent moved(QEvent::MouseMove, QPointF(at + QPoint(20, 0)), list->viewport()->mapToGlobal(QPointF(at + QPoint(20, 0))),
                      Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(list->viewport(), &moved);
    EXPECT_EQ(seen.back(), "quorl-add-instrument:keys");
    EXPECT_EQ(browser->selected(), "builtin:keys");
}

TEST_F(DeviceBrowserView, TheLibraryPaneShowsAFreshBrowserEachTimeItsTabShows) {
    PluginCatalogStore::shared().setComponents(builtIns());
    // Set before the panel is built, since its constructor takes the first tab and the width from
    // the preferences.
    preferences->set("library.tab", std::string("devices"));
    preferences->set("libraryWidth", 240.0);
    LibraryPanel panel(*session);
    EXPECT_EQ(panel.tab(), LibraryPanel::Tab::devices);
    auto* first = qobject_cast<DeviceBrowser*>(panel.content());
    ASSERT_NE(first, nullptr);
    first->setSearch("rev");
    panel.showTab(LibraryPanel::Tab::project);
    EXPECT_EQ(qobject_cast<DeviceBrowser*>(panel.content()), nullptr);
    EXPECT_EQ(preferences->text("library.tab"), "project");
    panel.showTab(LibraryPanel::Tab::devices);
    auto* second = qobject_cast<DeviceBrowser*>(panel.content());
    ASSERT_NE(second, nullptr);
    // The "rev" typed into the first browser is gone, which shows that the tab built a new one.
    // The first pointer is not used again after the tab changed.
    EXPECT_TRUE(second->search().isEmpty());
    EXPECT_EQ(panel.width(), 240);
    // The argument acts as an upper limit on the preferred width of 240: with 250 the panel stays
    // at 240, with 200 it shrinks to 200.
    panel.setWidths(250.0);
    EXPECT_EQ(panel.width(), 240);
    panel.setWidths(200.0);
    EXPECT_EQ(panel.width(), 200);
}
