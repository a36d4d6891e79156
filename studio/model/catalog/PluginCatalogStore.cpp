/*
 * Builds the list of devices in two steps. The constructor fills `components_` at once from the
 * caches, the Audio Units and the built-in devices, and hands any bundles still pending to an
 * executor. That work uses copies of the sources it needs; its result comes back through `post` or
 * a queued call to publish(), which merges it into the list as it then stands, sorts again and
 * signals what changed. The choice made with useInstalledPlugins() counts only if it comes before
 * the first shared().
 */
#include "studio/model/catalog/PluginCatalogStore.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

#include "studio/model/engine/Engine.h"
#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/seams/BackgroundExecutor.h"

namespace quorl::studio {

namespace {

std::atomic<bool> installedWanted{false};

// Describing can take long and load foreign code: one thread at a time, below the studio's
// own work. Never destroyed, so leaving the program never waits for a hanging bundle.
class LowPriorityExecutor final : public BackgroundExecutor {
public:
    LowPriorityExecutor() {
        pool_->setMaxThreadCount(1);
        pool_->setThreadPriority(QThread::LowPriority);
    }
    void run(std::function<void()> work) override { pool_->start(std::move(work)); }

private:
    QThreadPool* pool_ = new QThreadPool;
};

// Composing after lowering makes an é written as one code point and an e followed by a combining
// accent give the same bytes, so both sort alike.
std::string sortText(const std::string& text) {
    return QString::fromStdString(text).toLower().normalized(QString::NormalizationForm_C).toStdString();
}

} // namespace

void PluginCatalogStore::useInstalledPlugins() { installedWanted.store(true); }
bool PluginCatalogStore::usesInstalledPlugins() { return installedWanted.load(); }

PluginCatalogStore::Sources PluginCatalogStore::installed() {
    // Made on the first call and shared by later ones, so several stores built this way take turns
    // on the same single thread.
    static LowPriorityExecutor* executor = new LowPriorityExecutor;
    Sources sources;
    sources.cached = [] { return PluginScanner::cached(); };
    sources.describe = [](const std::vector<PluginScanner::Pending>& pending, const std::optional<std::string>& host) {
        return PluginScanner::describe(pending, host);
    };
    sources.hostPath = []() -> std::optional<std::string> {
        const auto path = Engine::pluginHostPath();
        return path ? std::optional<std::string>(path->string()) : std::nullopt;
    };
    sources.audioUnits = [] { return PluginCatalog::scanAudioUnits(); };
    sources.stock = [] { return PluginCatalog::stock(); };
    sources.executor = executor;
    return sources;
}

PluginCatalogStore& PluginCatalogStore::shared() {
    static PluginCatalogStore* store = [] {
        Sources sources;
        if (installedWanted.load()) {
            sources = installed();
        } else {
            sources.stock = [] { return PluginCatalog::stock(); };
        }
        return new PluginCatalogStore(std::move(sources));
    }();
    return *store;
}

PluginCatalogStore::PluginCatalogStore(Sources sources, QObject* parent) : QObject(parent), sources_(std::move(sources)) {
    PluginScanner::Snapshot snapshot = sources_.cached ? sources_.cached() : PluginScanner::Snapshot{};
    // The problems map belongs to the scanner, not to this store: results are merged by path, and
    // a newer problem replaces the older one.
    for (const auto& [path, problem] : snapshot.problems) PluginScanner::problems[path] = problem;
    std::vector<PluginComponent> list = sources_.audioUnits ? sources_.audioUnits() : std::vector<PluginComponent>{};
    list.insert(list.end(), snapshot.components.begin(), snapshot.components.end());
    // Sorted before the built-in devices are appended, which keeps those last and in their own
    // order.
    sort(list);
    if (sources_.stock) {
        const auto stock = sources_.stock();
        list.insert(list.end(), stock.begin(), stock.end());
    }
    components_ = std::move(list);
    if (snapshot.pending.empty() || !sources_.describe || sources_.executor == nullptr) return;

    // Set before the work is handed over: an executor and a `post` that run at once would reach
    // publish() inside run(), and its reset to 0 would then be overwritten.
    setScanning(static_cast<int>(snapshot.pending.size()));
    const std::optional<std::string> host = sources_.hostPath ? sources_.hostPath() : std::nullopt;
    // Made here on the main thread; the background only moves it and runs it once.
    QPointer<PluginCatalogStore> guard(this);
    auto post = sources_.post;
    auto describe = sources_.describe;
    sources_.executor->run([guard, post, describe, host, pending = std::move(snapshot.pending)]() mutable {
        // std::function needs a copyable callable; sharing the snapshot lets `apply` be copied
        // without copying the lists.
        auto result = std::make_shared<PluginScanner::Snapshot>(describe(pending, host));
        auto apply = [guard, result] {
            if (guard) guard->publish(std::move(*result));
        };
        if (post) {
            post(std::move(apply));
        } else if (guard) {
            // The store is never destroyed while the program runs, so reading the pointer from
            // this thread is safe; the call itself runs on the store's thread.
            QMetaObject::invokeMethod(guard.data(), std::move(apply), Qt::QueuedConnection);
        }
    });
}

PluginCatalogStore::~PluginCatalogStore() = default;

void PluginCatalogStore::sort(std::vector<PluginComponent>& list) {
    // Keys are made once per entry rather than in each comparison, and indices are sorted instead
    // of entries. Pairs compare the manufacturer first, the name only on a tie.
    std::vector<std::pair<std::string, std::string>> keys;
    keys.reserve(list.size());
    for (const PluginComponent& c : list) keys.emplace_back(sortText(c.manufacturer), sortText(c.name));
    std::vector<std::size_t> order(list.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // UTF-8 bytes compare in code point order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<PluginComponent> sorted;
    sorted.reserve(list.size());
    for (std::size_t i : order) sorted.push_back(std::move(list[i]));
    list = std::move(sorted);
}

void PluginCatalogStore::setComponents(std::vector<PluginComponent> list) {
    if (list == components_) return;
    components_ = std::move(list);
    emit componentsChanged();
}

void PluginCatalogStore::setScanning(int count) {
    if (count == scanning_) return;
    scanning_ = count;
    emit scanningChanged();
}

void PluginCatalogStore::publish(PluginScanner::Snapshot described) {
    for (const auto& [path, problem] : described.problems) PluginScanner::problems[path] = problem;
    // Built from the list as it is now, not as it was when the description started.
    std::vector<PluginComponent> list;
    // The built-in devices are taken out so that they can go back in after the sort. With the
    // installed sources the bundles just described are not in the list yet, since cached() puts a
    // bundle either in the components or in the pending ones.
    for (const PluginComponent& c : components_)
        if (c.format != PluginFormat::stock) list.push_back(c);
    list.insert(list.end(), described.components.begin(), described.components.end());
    sort(list);
    if (sources_.stock) {
        const auto stock = sources_.stock();
        list.insert(list.end(), stock.begin(), stock.end());
    }
    // The list changes before the count, so whoever hears scanningChanged with 0 already finds the
    // new plug-ins in components().
    setComponents(std::move(list));
    setScanning(0);
    if (onScanned) onScanned();
}

} // namespace quorl::studio
