// "plugins.list" through the real method table over 2 000 catalogue components (1 000 plug-ins,
// each as VST3 and CLAP), beside nlohmann building the same array of records from a plain
// vector in the same run, in interleaved rounds (each path first in every other round).
// Target: ratio <= 2. The device commits cost what the session's own commits cost, so only the
// list is measured here.

#include "bench/StudioBenchFixture.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/BenchFigures.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/catalog/PluginCatalogStore.h"

using namespace quorl::studio;
using nlohmann::json;

namespace {

constexpr int plugins = 1000;
// Calls per timed sample. A sample is the mean over these 20 calls, so one slow call is spread out
// rather than becoming a sample of its own.
constexpr int roundsOf = 20;
constexpr int rounds = 10;
constexpr double targetRatio = 2.0;

// What the baseline builds from: the records already worked out, as plain values.
struct PlainRecord {
    std::string plugin, name, manufacturer, format, role;
    bool offered = false;
    // Pairs are plugin first, format second. Filling and reading both rely on that order, and the
    // types would not catch a swap.
    std::vector<std::pair<std::string, std::string>> formats;
};

// Gives 32 uppercase hex digits padded with zeros, so 255 ends in FF after thirty zeros. The
// buffer holds those digits and the terminator.
std::string hex(int n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032X", n);
    return text;
}

std::vector<PluginComponent> catalogue() {
    std::vector<PluginComponent> list;
    list.reserve(2 * plugins);
    for (int p = 0; p < plugins; ++p) {
        const std::string name = "Plugin " + std::to_string(p);
        const std::string maker = "Maker " + std::to_string(p % 50);
        // Over 1000 plug-ins this gives 100 instruments and 900 effects. Both components of a pair
        // share name, maker and role, and differ in identifier and format.
        const PluginRole role = p % 10 == 0 ? PluginRole::instrument : PluginRole::effect;
        const std::string word(rawValue(role));
        list.push_back({"vst3:" + word + ":" + hex(p), name, maker, PluginFormat::vst3, role, std::nullopt, std::nullopt, ""});
        list.push_back({"clap:" + word + ":bench." + std::to_string(p), name, maker, PluginFormat::clap, role, std::nullopt,
                        std::nullopt, ""});
    }
    return list;
}

// Uses the same seven keys as the records main reads back, so both paths produce records of the
// same form. A key added to the answer has to be added here, in PlainRecord and in the read-back,
// or the baseline does less work.
json build(const std::vector<PlainRecord>& records) {
    json out = json::array();
    for (const PlainRecord& r : records) {
        json formats = json::array();
        for (const auto& [plugin, format] : r.formats) formats.push_back({{"plugin", plugin}, {"format", format}});
        out.push_back({{"plugin", r.plugin},
                       {"name", r.name},
                       {"manufacturer", r.manufacturer},
                       {"format", r.format},
                       {"role", r.role},
                       {"offered", r.offered},
                       {"formats", std::move(formats)}});
    }
    return out;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QCoreApplication application(argc, argv);
    // Declared before the server, which is built on its session, so the session outlives the
    // server on the early return too.
    quorl::bench::StudioSession rig;
    ::setenv("QUORL_API_SOCKET", (rig.folder.path().toStdString() + "/api.sock").c_str(), 1);
    auto server = std::make_unique<APIServer>(*rig.session);
    auto client = std::make_shared<APIClient>(-1, *server);
    client->name = "bench";
    client->access = APIClient::Access::read;
    server->connect(client);
    // Has to come before the first call, whose answer becomes the baseline's input.
    PluginCatalogStore::shared().setComponents(catalogue());

    // The baseline's input: the answer itself, read back into plain values once.
    const auto first = server->methods().call("plugins.list", json::object(), *client);
    // Checked once here. The timed loop takes the json alternative directly, and std::get would
    // throw there on an error.
    if (!std::holds_alternative<json>(first)) {
        std::printf("plugins.list failed: %s\n", std::get<APIError>(first).message.c_str());
        return 1;
    }
    std::vector<PlainRecord> plain;
    for (const json& r : std::get<json>(first)) {
        PlainRecord record{r.at("plugin"), r.at("name"), r.at("manufacturer"), r.at("format"), r.at("role"),
                           r.at("offered").get<bool>(), {}};
        for (const json& f : r.at("formats")) record.formats.emplace_back(f.at("plugin"), f.at("format"));
        plain.push_back(std::move(record));
    }

    std::vector<double> api, baseline;
    // Adds up the array lengths from both paths, which also keeps the results in use. 10 rounds of
    // 20 calls on 2 paths make 400 arrays, so dividing by 400 gives the records per array.
    std::size_t sizes = 0;
    for (int round = 0; round < rounds; ++round) {
        auto viaAPI = [&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < roundsOf; ++i) {
                // The outcome is destroyed within the iteration, so freeing the array counts in
                // the time, as it does for the temporary in the baseline.
                const auto outcome = server->methods().call("plugins.list", json::object(), *client);
                sizes += std::get<json>(outcome).size();
            }
            api.push_back(msSince(start) / roundsOf);
        };
        auto viaPlain = [&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < roundsOf; ++i) sizes += build(plain).size();
            baseline.push_back(msSince(start) / roundsOf);
        };
        if (round % 2 == 0) {
            viaAPI();
            viaPlain();
        } else {
            viaPlain();
            viaAPI();
        }
    }
    // The median of ten per-round means, in milliseconds per request.
    const double a = quorl::bench::percentile(api, 0.5);
    const double b = quorl::bench::percentile(baseline, 0.5);
    std::printf("plugins.list over %zu components: %.3f ms per request, nlohmann from a plain vector %.3f ms; "
                "ratio %.2f (target <= %.1f); records %zu\n",
                PluginCatalogStore::shared().components().size(), a, b, a / b, targetRatio, sizes / (2 * rounds * roundsOf));
    // Ends the server while the client and session still exist; at scope exit the local client
    // pointer would go first.
    server.reset();
    return 0;
}
