/*
 * Builds the plug-in page and writes its choices through to the preferences. A changed or removed
 * grant takes one path: it is stored, passed on for the plug-in's clients on the server, read back
 * into grants_ and shown by rebuilding the rows. grants_ is therefore a copy for display, and the
 * preferences hold the real state. The installed counts follow the catalog's signal, while the
 * format choices and the list of unusable plug-ins are read once, when the page is made.
 */
#include "studio/ui/settings/pages/PluginSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

#include "studio/model/placement/BuiltInInstrument.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/catalog/PluginScanner.h"
#include "studio/model/text/NumberText.h"
#include "studio/ui/settings/pages/ClientAccess.h"
#include "studio/ui/settings/SettingRow.h"
#include "studio/ui/settings/SettingsSection.h"
#include "studio/ui/settings/SettingsText.h"
#include "studio/ui/settings/Switch.h"
#include "studio/ui/settings/ThemedChoice.h"

namespace quorl::studio {
namespace {

// The switch has no default, so a compiler can warn when a new grant has no title. The return
// after it covers a value outside the enum.
QString grantChoiceTitle(PluginGrants::Grant grant) {
    switch (grant) {
    case PluginGrants::Grant::denied: return settingsText("Not Allowed");
    case PluginGrants::Grant::read: return settingsText("Read Only");
    case PluginGrants::Grant::track: return settingsText("Its Track");
    case PluginGrants::Grant::project: return settingsText("Whole Project");
    }
    return {};
}

// Drops a list's widgets without deleting them under a click that may have come from them.
void discardChildren(QWidget& holder) {
    // Direct children are enough: whatever is nested in a row is deleted along with it.
    for (QWidget* child : holder.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        // Takes the widget out of the holder's layout at once, so a list rebuilt straight
        // afterwards doesn't stand below the old one.
        child->setParent(nullptr);
        child->deleteLater();
    }
}

} // namespace

// Uses the shared catalog; the constructor below takes the catalog as an argument, and the page
// keeps a reference to it.
PluginSettings::PluginSettings(Preferences& preferences, APIServer* server, QWidget* parent)
    : PluginSettings(preferences, PluginCatalogStore::shared(), server, parent) {}

PluginSettings::PluginSettings(Preferences& preferences, PluginCatalogStore& catalog, APIServer* server, QWidget* parent)
    : SettingsPage(parent), format(preferences, "pref.pluginFormat", "CLAP"),
      outOfProcess(preferences, "pref.pluginsOutOfProcess", true), preferences_(preferences), catalog_(catalog), server_(server),
      grants_(storedGrants(preferences)) {
    setObjectName(QStringLiteral("pluginSettings"));

    auto* formats = new SettingsSection(settingsText("Formats"), settingsText("Projects keep the format each device was added with."));
    std::vector<ThemedChoice<std::string>::Option> formatOptions;
    // Audio Units are a choice only where the registry lists some (none do on Linux), or while
    // they are the stored choice, so the page shows what is stored.
    const auto& components = catalog_.components();
    const bool units = std::any_of(components.begin(), components.end(),
                                   [](const PluginComponent& c) { return c.format == PluginFormat::audioUnit; });
    for (PluginFormat f : allPluginFormats) {
        // The raw name is both the option's value and its title, so the value can be compared
        // directly with the stored preference.
        const std::string raw(rawValue(f));
        if (f == PluginFormat::audioUnit && !units && format.get() != raw) continue;
        formatOptions.push_back({raw, QString::fromStdString(raw)});
    }
    formats->add(new SettingRow(settingsText("When a plug-in is installed in several formats, use"),
                                ThemedChoice<std::string>::bound(settingsText("Preferred plug-in format"), format,
                                                                 std::move(formatOptions))));
    add(formats);

    auto* safety = new SettingsSection(
        settingsText("Safety"),
        settingsText("Each VST3 and CLAP plug-in runs in a process of its own: if one crashes, the studio keeps playing "
                     "and the plug-in can be reloaded with its settings, and a plug-in that takes a while to load doesn't "
                     "hold up the studio. Takes effect for plug-ins loaded from now on (reopen the project to apply it to "
                     "all)."));
    const QString separate = settingsText("Run plug-ins in their own processes");
    safety->add(new SettingRow(separate, Switch::bound(separate, outOfProcess)));
    add(safety);

    auto* access = new SettingsSection(
        settingsText("Project access"),
        settingsText("Plug-ins that asked to see the project (through the live API), and what you let them do: read it, "
                     "change their own track's clips, notes and devices, or change anything. Their changes appear in "
                     "History under their names and can be undone. Remove one to be asked again."));
    grantRows_ = new QWidget;
    grantRows_->setObjectName(QStringLiteral("pluginGrantRows"));
    // showGrants casts the holder's layout to QVBoxLayout, so the type must stay the same here and
    // there, and the layout must exist before the first call.
    auto* rows = new QVBoxLayout(grantRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    access->add(grantRows_);
    add(access);
    showGrants();

    auto* installed = new SettingsSection(settingsText("Installed"));
    for (PluginFormat f : allPluginFormats) {
        QLabel* count = settingsLabel(QString(), 11.5, QFont::Normal, &ThemeColors::muted, false);
        // The label starts empty and is remembered by format. showInstalled can then rewrite the
        // texts without rebuilding the section.
        installed_[f] = count;
        installed->add(new SettingRow(QString::fromStdString(std::string(rawValue(f))), count));
    }
    add(installed);
    showInstalled();
    connect(&catalog_, &PluginCatalogStore::componentsChanged, this, &PluginSettings::showInstalled);

    if (!PluginScanner::problems.empty()) {
        auto* unusable = new SettingsSection(settingsText("Can't be used"));
        // std::map orders the paths by their bytes: code-point order for UTF-8.
        for (const auto& [path, problem] : PluginScanner::problems) {
            // This one fixed message goes through settingsText; other problems are shown in the
            // words they were recorded with.
            const QString text = problem == "Crashed while being scanned" ? settingsText(problem)
                                                                          : QString::fromStdString(problem);
            QLabel* why = settingsLabel(text, 11, QFont::Normal, &ThemeColors::muteAmber, true);
            why->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            auto* row = new SettingRow(bundleLabel(path), why);
            row->setObjectName(QStringLiteral("pluginProblem"));
            unusable->add(row);
        }
        add(unusable);
    }
}

// Reads the grants from a JSON object that maps plug-in identifiers to grant names. Missing or
// malformed data gives an empty map and a bad entry is skipped, so one wrong value doesn't cost
// the others.
PluginSettings::Grants PluginSettings::storedGrants(Preferences& preferences) {
    Grants grants;
    const auto text = preferences.text("pluginGrants");
    if (!text) return grants;
    // The last argument turns exceptions off: malformed text gives a discarded value, which isn't
    // an object and so ends in the empty map below.
    const auto all = nlohmann::json::parse(*text, nullptr, false);
    if (!all.is_object()) return grants;
    for (const auto& [identifier, value] : all.items()) {
        // Getting a string from another JSON type would throw. An entry such as
        // "com.example.synth": 5 is passed over here, and an unknown grant name on the next line.
        if (!value.is_string()) continue;
        if (auto grant = PluginGrants::grantNamed(value.get<std::string>())) grants.emplace(identifier, *grant);
    }
    return grants;
}

// Takes the first component with this identifier. A plug-in that the catalog doesn't list is shown
// by its identifier, so its row still has a title and can be removed.
std::string PluginSettings::nameOf(const std::string& identifier) const {
    for (const PluginComponent& component : catalog_.components())
        if (component.identifier == identifier) return component.name;
    return identifier;
}

// Rebuilds the list from grants_, so a caller that has changed the preferences must reload grants_
// first. It may run from a handler of one of the very rows it discards.
void PluginSettings::showGrants() {
    discardChildren(*grantRows_);
    auto* rows = static_cast<QVBoxLayout*>(grantRows_->layout());
    if (grants_.empty()) {
        QLabel* none = settingsLabel(settingsText("No plug-in has asked yet"), 11.5, QFont::Normal, &ThemeColors::dim,
                                     false, grantRows_);
        none->setObjectName(QStringLiteral("noPluginGrants"));
        rows->addWidget(none);
        // Widgets added to a shown parent would only show at the next turn.
        none->show();
        return;
    }
    Preferences* preferences = &preferences_;
    for (const auto& [identifier, grant] : grants_) {
        // The handlers need their own copy: they replace grants_ while they run, which destroys
        // the key that identifier refers to.
        const std::string id = identifier;
        const QString name = QString::fromStdString(nameOf(id));
        std::vector<ThemedChoice<std::string>::Option> options;
        // The options run from the least access to the most. Their values are the names that
        // grantNamed reads back in the handler.
        for (auto g : {PluginGrants::Grant::denied, PluginGrants::Grant::read, PluginGrants::Grant::track,
                       PluginGrants::Grant::project})
            options.push_back({PluginGrants::text(g), grantChoiceTitle(g)});
        auto* controls = new QWidget;
        auto* line = new QHBoxLayout(controls);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(ThemedChoice<std::string>::make(
            settingsText("Project access for ") + name,
            {[preferences, id] {
                 // Asks the preferences and not grants_, so the choice shows what is stored now;
                 // with nothing stored it shows the denied option.
                 const auto stored = PluginGrants::grant(*preferences, id);
                 return std::string(PluginGrants::text(stored.value_or(PluginGrants::Grant::denied)));
             },
             [this, preferences, id](const std::string& text) {
                 const auto grant = PluginGrants::grantNamed(text);
                 // Stored first, then applied to the clients, so both get the same grant. The
                 // rebuild comes last because it discards the control that made this call.
                 PluginGrants::set(*preferences, grant, id);
                 ClientAccess::limitPluginClients(server_, id, grant);
                 grants_ = storedGrants(*preferences);
                 showGrants();
             }},
            std::move(options)));
        auto* remove = new QPushButton(settingsText("Remove"));
        connect(remove, &QPushButton::clicked, this, [this, preferences, id] {
            // Passes no grant at all, which differs from denied: a denied plug-in keeps its row
            // and its answer, while a removed one can ask again.
            PluginGrants::set(*preferences, std::nullopt, id);
            ClientAccess::limitPluginClients(server_, id, std::nullopt);
            grants_ = storedGrants(*preferences);
            showGrants();
        });
        line->addWidget(remove);
        auto* row = new SettingRow(name, controls, grantRows_);
        row->setObjectName(QString::fromStdString("pluginGrant:" + id));
        rows->addWidget(row);
        row->show();
    }
}

QString PluginSettings::installedText(PluginFormat f) const {
    std::int64_t instruments = 0, effects = 0, noteEffects = 0;
    // The library lists the studio's own instruments in place of the stock synthesisers among
    // them: the count says what it lists.
    const bool stock = f == PluginFormat::stock;
    // The stock format starts from the studio's own instruments, and the loop then leaves out the
    // catalog's stock ones. With 5 of its own and 3 stock instruments in the catalog the count is
    // 5, not 8. Effects and note effects are counted from the catalog for every format.
    if (stock) instruments = std::int64_t(BuiltInInstrument::allCases.size());
    for (const PluginComponent& component : catalog_.components()) {
        if (component.format != f) continue;
        switch (component.role) {
        case PluginRole::instrument:
            if (!stock) ++instruments;
            break;
        case PluginRole::effect: ++effects; break;
        case PluginRole::noteEffect: ++noteEffects; break;
        }
    }
    QString text = settingsText("%lld instruments, %lld effects, %lld note effects");
    // Each turn fills the first placeholder still left, so the counts must stand in the order of
    // the words: 3, 10 and 2 give "3 instruments, 10 effects, 2 note effects".
    for (std::int64_t count : {instruments, effects, noteEffects}) {
        const qsizetype at = text.indexOf(QLatin1String("%lld"));
        // A text with fewer placeholders leaves the remaining counts out.
        if (at < 0) break;
        text.replace(at, 4, QString::fromStdString(decimalText(count)));
    }
    return text;
}

// Goes through the whole catalog once for each format, and changes the label texts alone.
void PluginSettings::showInstalled() {
    for (const auto& [f, label] : installed_) label->setText(installedText(f));
}

// Trailing slashes go first, since the stem of a path that ends in one is empty.
// "/plugins/Echo.vst3/" gives "Echo"; just the last extension is dropped, so "Echo.2.vst3" gives
// "Echo.2".
QString PluginSettings::bundleLabel(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return QString::fromStdString(std::filesystem::path(trimmed).stem().string());
}

} // namespace quorl::studio
