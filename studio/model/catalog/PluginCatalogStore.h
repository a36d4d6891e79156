#pragma once

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/components/PluginComponent.h"
#include "studio/model/catalog/PluginScanner.h"

namespace quorl::studio {

class BackgroundExecutor;

// Every device that can be put on a track, for the life of the process: the Audio Units and
// the scanned VST3 and CLAP plug-ins sorted by manufacturer and name, then the built-in devices.
// Built at once from what is cheap to know (the scan caches), then once more after the bundles
// that had to be described afresh were described in the background. Main thread only.
class PluginCatalogStore final : public QObject {
    Q_OBJECT
public:
    // What the store is built from; tests give their own.
    struct Sources {
        std::function<PluginScanner::Snapshot()> cached;
        std::function<PluginScanner::Snapshot(const std::vector<PluginScanner::Pending>&,
                                              const std::optional<std::string>&)> describe;
        std::function<std::optional<std::string>()> hostPath;
        std::function<std::vector<PluginComponent>()> audioUnits;
        std::function<std::vector<PluginComponent>()> stock;
        BackgroundExecutor* executor = nullptr; // where `describe` runs
        // Hands the background result to the main thread; empty: a queued call to the store.
        std::function<void(std::function<void()>)> post;
    };

    // The process's store, built on first use. It scans the installed bundles only when the
    // program asked for that with `useInstalledPlugins()` before; otherwise (tests, tools) it
    // lists the built-in devices alone and touches no plug-in or cache.
    static PluginCatalogStore& shared();
    static void useInstalledPlugins();
    static bool usesInstalledPlugins();
    // The sources of a store that scans the installed bundles: the scanner, the host program's
    // path, the Audio Unit registry, the built-in devices and a low-priority background thread.
    static Sources installed();

    explicit PluginCatalogStore(Sources sources, QObject* parent = nullptr);
    ~PluginCatalogStore() override;

    const std::vector<PluginComponent>& components() const { return components_; }
    // Bundles being described in the background; 0 when none.
    int scanning() const { return scanning_; }
    // Called on the main thread once the background description has been published.
    std::function<void()> onScanned;

    // The catalog order: by lower-cased manufacturer, then lower-cased name, compared by code
    // point after canonical composition; equal entries keep their order.
    static void sort(std::vector<PluginComponent>& list);

    // Replaces the list as a test fixture would; notifies only on a real change.
    void setComponents(std::vector<PluginComponent> list);

signals:
    void componentsChanged();
    void scanningChanged();

private:
    void setScanning(int count);
    void publish(PluginScanner::Snapshot described);

    Sources sources_;
    std::vector<PluginComponent> components_;
    int scanning_ = 0;
};

} // namespace quorl::studio
