#include "studio/model/catalog/PluginCatalogStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/seams/BackgroundExecutor.h"

namespace quorl::studio {
namespace {

// Role, bundle and class are the same for each entry, so the order and comparisons checked here
// hang on identifier, name, maker and format.
PluginComponent plugin(std::string identifier, std::string name, std::string maker,
                       PluginFormat format = PluginFormat::vst3) {
    return {std::move(identifier), std::move(name), std::move(maker), format, PluginRole::effect, "/b", "x", ""};
}

// Counts a signal's emissions.
struct Emissions {
    int count = 0;
    template <typename Signal>
    Emissions(PluginCatalogStore& store, Signal signal) {
        // The store is the context object, so the connection ends with it. The lambda holds this
        // counter's address: the counter must not be moved, and the store must not emit once it is
        // gone.
        QObject::connect(&store, signal, &store, [this] { ++count; });
    }
};

std::vector<std::string> storeIdentifiers(const std::vector<PluginComponent>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.identifier);
    return out;
}

// The scanner's answers, the background executor and the main-thread hop, all by hand.
struct FakeSources {
    ManualExecutor executor;
    std::vector<std::function<void()>> posted;
    PluginScanner::Snapshot first;
    PluginScanner::Snapshot described;
    std::vector<PluginScanner::Pending> asked;
    std::optional<std::string> askedHost;

    PluginCatalogStore::Sources sources() {
        PluginCatalogStore::Sources s;
        s.cached = [this] { return first; };
        // Runs inside `executor.runAll()`, so `asked` and `askedHost` stay unset until then, and
        // `described` can still be filled up to that point.
        s.describe = [this](const std::vector<PluginScanner::Pending>& pending, const std::optional<std::string>& host) {
            asked = pending;
            askedHost = host;
            return described;
        };
        s.hostPath = [] { return std::optional<std::string>("/bin/host"); };
        s.audioUnits = [] { return std::vector<PluginComponent>{plugin("aufx:a:b", "Zed", "acme", PluginFormat::audioUnit)}; };
        s.stock = [] { return std::vector<PluginComponent>{plugin("stock:effect:eq", "Quorl EQ", "Quorl", PluginFormat::stock)}; };
        s.executor = &executor;
        s.post = [this](std::function<void()> work) { posted.push_back(std::move(work)); };
        return s;
    }
    void runPosted() {
        // Takes the list before running it: work that posts more appends to the emptied `posted`,
        // not to the vector being iterated, and waits for the next call.
        auto work = std::move(posted);
        posted.clear();
        for (auto& w : work) w();
    }
};

TEST(PluginCatalogStore, ThreePendingBundlesScanOnceInTheBackgroundThenPublishSorted) {
    FakeSources fake;
    fake.first.components = {plugin("vst3:effect:1", "Alpha", "Acme")};
    fake.first.problems = {{"/bad.vst3", "Couldn't be scanned"}};
    fake.first.pending = {{PluginFormat::vst3, "/1.vst3", 1}, {PluginFormat::vst3, "/2.vst3", 2}, {PluginFormat::clap, "/3.clap", 3}};
    fake.described.components = {plugin("clap:effect:3", "Beta", "ACME", PluginFormat::clap), plugin("vst3:effect:2", "Aa", "Basic")};
    fake.described.problems = {{"/bad.vst3", "Crashed while being scanned"}};
    PluginCatalogStore store(fake.sources());
    int scanned = 0;
    store.onScanned = [&] { ++scanned; };
    Emissions components(store, &PluginCatalogStore::componentsChanged);
    Emissions scanning(store, &PluginCatalogStore::scanningChanged);

    // Audio Units and cached plug-ins sorted together, the built-in devices last.
    EXPECT_EQ(storeIdentifiers(store.components()), (std::vector<std::string>{"vst3:effect:1", "aufx:a:b", "stock:effect:eq"}));
    EXPECT_EQ(store.scanning(), 3);
    EXPECT_EQ(PluginScanner::problems.at("/bad.vst3"), "Couldn't be scanned");
    // Three pending bundles make one job, not three.
    ASSERT_EQ(fake.executor.pending(), 1u);
    fake.executor.runAll();
    EXPECT_EQ(fake.asked, fake.first.pending);
    EXPECT_EQ(fake.askedHost, "/bin/host");
    // Described but not yet handed to the main thread.
    EXPECT_EQ(store.scanning(), 3);
    EXPECT_EQ(scanned, 0);
    fake.runPosted();
    EXPECT_EQ(store.scanning(), 0);
    EXPECT_EQ(scanned, 1);
    // Both counters were connected after construction, so they count only the finished scan: one
    // emission each, with the count going from 3 to 0 in one step.
    EXPECT_EQ(components.count, 1);
    EXPECT_EQ(scanning.count, 1);
    // Maker outranks name: Alpha, Beta and Zed share the maker "acme" once lower-cased, so "Aa" by
    // Basic follows them. The stock device comes last whatever its maker.
    EXPECT_EQ(storeIdentifiers(store.components()),
              (std::vector<std::string>{"vst3:effect:1", "clap:effect:3", "aufx:a:b", "vst3:effect:2", "stock:effect:eq"}));
    EXPECT_EQ(PluginScanner::problems.at("/bad.vst3"), "Crashed while being scanned");
    // The map is shared by the whole process; entries left here would show up in later tests.
    PluginScanner::problems.clear();
}

TEST(PluginCatalogStore, NothingPendingMeansNoBackgroundWorkAndNoScannedCall) {
    FakeSources fake;
    fake.first.components = {plugin("vst3:effect:1", "Alpha", "Acme")};
    PluginCatalogStore store(fake.sources());
    bool called = false;
    store.onScanned = [&] { called = true; };
    EXPECT_EQ(store.scanning(), 0);
    EXPECT_EQ(fake.executor.pending(), 0u);
    EXPECT_EQ(store.components().size(), 3u);
    Emissions components(store, &PluginCatalogStore::componentsChanged);
    // Setting an equal list must emit nothing, so views don't rebuild for no change.
    store.setComponents(store.components());
    EXPECT_EQ(components.count, 0);
    EXPECT_FALSE(called);
}

TEST(PluginCatalogStore, ResultForAStoreThatIsGoneIsDropped) {
    FakeSources fake;
    fake.first.pending = {{PluginFormat::vst3, "/1.vst3", 1}};
    {
        PluginCatalogStore store(fake.sources());
        // The job finishes while the store lives, which leaves its result in `posted`; the store
        // is then destroyed before that work runs.
        fake.executor.runAll();
    }
    fake.runPosted(); // must not touch the destroyed store
    SUCCEED();
}

TEST(PluginCatalogStore, SortComparesLowerCasedMakerThenNameAndKeepsTies) {
    // The literal of entry 5 is split because a hex escape takes in every hex digit after it: the
    // "c" of "clair" would otherwise join \x81. Entries 1 and 2 tie as acme/b, as do 4 and 5, so
    // each pair must keep its order here.
    std::vector<PluginComponent> list{plugin("1", "b", "acme", PluginFormat::audioUnit), plugin("2", "B", "Acme"),
                                      plugin("3", "a", "ACME"), plugin("4", "Z", "Éclair"), plugin("5", "z", "E\xCC\x81" "clair"),
                                      plugin("6", "x", "Zeta")};
    PluginCatalogStore::sort(list);
    // "Éclair" in either Unicode form sorts after every ASCII maker, and both forms are equal.
    EXPECT_EQ(storeIdentifiers(list), (std::vector<std::string>{"3", "1", "2", "6", "4", "5"}));
}

TEST(PluginCatalogStore, SharedStoreOfATestListsOnlyTheBuiltInDevices) {
    // The shared store is one per process, so this holds only while tests that replace its
    // components put the earlier list back.
    const auto& components = PluginCatalogStore::shared().components();
    EXPECT_EQ(components, PluginCatalog::stock());
    EXPECT_EQ(PluginCatalogStore::shared().scanning(), 0);
}

} // namespace
} // namespace quorl::studio
