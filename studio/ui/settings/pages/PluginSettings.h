#pragma once

#include <QString>

#include <map>
#include <string>

#include "studio/model/api/methods/Companions.h"
#include "studio/model/components/PluginFormat.h"
#include "studio/ui/settings/BoundPreference.h"
#include "studio/ui/settings/SettingsPage.h"

class QLabel;
class QVBoxLayout;

namespace quorl::studio {

class APIServer;
class PluginCatalogStore;

// The Plug-ins tab: the preferred format, separate processes, the project access each plug-in
// was given through the live API (changed or removed here), what is installed by format and
// role, and the bundles that could not be used. The grants are read when the page is made and
// again after each change it makes; the installed counts follow a running scan. Identifiers and
// bundle paths are listed in code-point order. Main thread only; the catalogue outlives the page.
class PluginSettings final : public SettingsPage {
    Q_OBJECT
public:
    // `server`: the live API whose connected companions lose at once what is withdrawn here.
    explicit PluginSettings(Preferences& preferences, APIServer* server = nullptr, QWidget* parent = nullptr);
    PluginSettings(Preferences& preferences, PluginCatalogStore& catalog, APIServer* server = nullptr,
                   QWidget* parent = nullptr);

    BoundPreference<std::string> format;
    BoundPreference<bool> outOfProcess;

    using Grants = std::map<std::string, PluginGrants::Grant>;
    const Grants& grants() const { return grants_; }
    // The entries under "pluginGrants" whose value is a text naming a grant; nothing else.
    static Grants storedGrants(Preferences& preferences);

    // "n instruments, n effects, n note effects" for the catalogue's components of a format.
    QString installedText(PluginFormat format) const;
    // A bundle's row label: its file name less its last extension.
    static QString bundleLabel(const std::string& path);

private:
    void showGrants();
    void showInstalled();
    std::string nameOf(const std::string& identifier) const;

    Preferences& preferences_;
    PluginCatalogStore& catalog_;
    APIServer* server_;
    Grants grants_;
    QWidget* grantRows_ = nullptr;
    std::map<PluginFormat, QLabel*> installed_;
};

} // namespace quorl::studio
