// The device placement methods: list what can be put on a track, put a trim, a built-in device
// or a plug-in there, move a device within its stage, set a built-in device's gain, bypass any
// device and remove it. Each change is one session operation, which names its own history step;
// the commit wrapper gives it the client's origin and, when the call has one, its label. Every
// id, shape and range is checked before the session is asked, so a refusal changes nothing.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "studio/model/api/APIServer.h"
#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/LowerCase.h"

namespace quorl::studio {

namespace api_placement {

using json = nlohmann::json;
using Kind = APIError::Kind;

// The session made nothing: the notice it shows now says why, when it shows one; the commit
// wrapper puts the engine's own message in its place when a commit was refused.
[[noreturn]] void notMade(const Session& session, const std::string& fallback) {
    const auto& notice = session.notice();
    refuse(Kind::failed, notice && !notice->text.empty() ? notice->text : fallback);
}

// How a client's plug-in name is compared: lower-cased, keeping only what Unicode counts as
// letters or digits, so "hall verb", "HALL-VERB" and "Hallverb" name the same plug-in.
std::string nameKey(std::string_view text) {
    const QString lowered = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower();
    QString kept;
    kept.reserve(lowered.size());
    // Whole code points, so letters outside the basic plane are kept too.
    for (const char32_t scalar : lowered.toUcs4())
        if (QChar::isLetterOrNumber(scalar)) kept.append(QString::fromUcs4(&scalar, 1));
    return kept.toStdString();
}

const Processor* findDevice(const ProjectState& state, std::string_view id) {
    for (const Processor& device : state.processors.notes())
        if (device.id == id) return &device;
    return nullptr;
}

Processor device(const Session& session, const std::string& id, const std::string& missing) {
    if (const Processor* found = findDevice(session.state(), id)) return *found;
    refuse(Kind::notFound, missing + id);
}

// Every device on the target, in project order.
json devicesOf(const Session& session, std::string_view owner) {
    json ids = json::array();
    for (const Processor& device : session.state().processors.notes())
        if (device.trackID == owner) ids.push_back(device.id);
    return ids;
}

json addTrim(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const Track track = methods.track(APIMethods::string(params, "trackId"));
    return methods.mutate(client, params, [&] {
        session.tracks().addTrim(track.id);
        return json{{"devices", devicesOf(session, track.id)}};
    });
}

// One record per catalogue component, each naming the plug-in's other installed formats. The
// grouping is made once per call, so the list costs the catalogue's length, not its square.
json listPlugins(const json&) {
    const std::vector<PluginComponent>& all = PluginCatalogStore::shared().components();
    std::unordered_set<std::string> offered;
    for (PluginComponent& component : PluginCatalog::offered()) offered.insert(std::move(component.identifier));

    // The same grouping as `PluginCatalog::formats`: role and the match keys of manufacturer
    // and name.
    std::vector<std::string> keys;
    keys.reserve(all.size());
    std::unordered_map<std::string_view, std::vector<std::size_t>> groups;
    groups.reserve(all.size());
    for (const PluginComponent& component : all) {
        std::string key(rawValue(component.role));
        key += '|';
        key += PluginCatalog::matchKey(component.manufacturer);
        key += '|';
        key += PluginCatalog::matchKey(component.name);
        keys.push_back(std::move(key));
    }
    for (std::size_t i = 0; i < all.size(); ++i) groups[keys[i]].push_back(i);

    json records = json::array();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const PluginComponent& component = all[i];
        json formats = json::array();
        for (const std::size_t other : groups[keys[i]])
            if (other != i)
                formats.push_back({{"plugin", all[other].identifier}, {"format", rawValue(all[other].format)}});
        records.push_back({{"plugin", component.identifier},
                           {"name", component.name},
                           {"manufacturer", component.manufacturer},
                           {"format", rawValue(component.format)},
                           {"role", rawValue(component.role)},
                           {"offered", offered.count(component.identifier) != 0},
                           {"formats", std::move(formats)}});
    }
    return records;
}

json addPlugin(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string target = APIMethods::string(params, "trackId");
    if (target != masterID) methods.track(target);

    std::optional<PluginComponent> chosen;
    if (const auto plugin = APIMethods::optionalString(params, "plugin")) {
        // An identity names one component exactly; a name is not read beside it.
        for (const PluginComponent& component : PluginCatalogStore::shared().components())
            if (component.identifier == *plugin) {
                chosen = component;
                break;
            }
        if (!chosen) refuse(Kind::notFound, "That plug-in isn't installed; see plugins.list");
    } else if (const auto name = APIMethods::optionalString(params, "name")) {
        // Only the format the add menus offer, first match in their order.
        const std::string wanted = nameKey(*name);
        for (PluginComponent& component : PluginCatalog::offered())
            if (nameKey(component.name) == wanted) {
                chosen = std::move(component);
                break;
            }
        if (!chosen) refuse(Kind::notFound, "No installed plug-in called " + *name + "; see plugins.list");
    } else {
        refuse(Kind::invalidParams, "Pass plugin (an identity) or name");
    }

    return methods.mutate(client, params, [&] {
        const auto id = session.devices().addPlugin(*chosen, target, false);
        if (!id) notMade(session, "The plug-in couldn't be added");
        return json{{"devices", devicesOf(session, target)}};
    });
}

json removeDevice(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const Processor found = device(session, APIMethods::string(params, "id"), "No device ");
    return methods.mutate(client, params, [&] {
        session.devices().removeProcessor(found, false);
        if (findDevice(session.state(), found.id) != nullptr) refuse(Kind::failed, "The device couldn't be removed");
        return json{{"removed", found.id}};
    });
}

json moveDevice(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const Processor moved = device(session, APIMethods::string(params, "id"), "Unknown device ");
    const std::vector<Processor> stage = session.devices().stageDevices(moved);
    // The device itself is in its stage list, so the list is never empty.
    const auto last = static_cast<std::int64_t>(stage.size()) - 1;
    std::int64_t target = last;

    if (const auto before = APIMethods::optionalString(params, "before")) {
        const Processor other = device(session, *before, "Unknown device ");
        if (other.trackID != moved.trackID || other.stage() != moved.stage() || other.id == moved.id)
            refuse(Kind::invalidParams,
                   "before must be another " + lowercased(title(moved.stage())) + " on the same track");
        // Its place among the others of the stage, the moved device taken out.
        std::int64_t at = 0;
        for (const Processor& candidate : stage) {
            if (candidate.id == other.id) break;
            if (candidate.id != moved.id) ++at;
        }
        target = at;
    } else if (const auto index = APIMethods::optionalNSNumber(params, "index")) {
        if (index->is_number_float() && std::trunc(index->get<double>()) != index->get<double>())
            refuse(Kind::invalidParams, "index is 0 or more");
        const std::int64_t whole = APIMethods::wholeNumber(*index, "index", APIMethods::Rounding::towardZero);
        if (whole < 0) refuse(Kind::invalidParams, "index is 0 or more");
        target = std::min(whole, last);
    }

    return methods.mutate(client, params, [&] {
        const bool changed = session.devices().moveDevice(moved.id, target);
        json order = json::array();
        for (const Processor& device : session.state().devicesOn(moved.trackID)) order.push_back(device.id);
        return json{{"id", moved.id}, {"moved", changed}, {"devices", std::move(order)}};
    });
}

json setDevice(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const Processor found = device(session, APIMethods::string(params, "id"), "Unknown device ");
    // Checked finite by the reader; any JSON number kind reads as a double.
    const auto given = APIMethods::optionalNSNumber(params, "value");
    const std::optional<double> value = given ? std::optional(given->get<double>()) : std::nullopt;
    const auto bypassed = APIMethods::optionalBool(params, "bypassed");
    if (value && found.plugin) refuse(Kind::invalidParams, "Use device.setParameters for plug-ins");

    return methods.mutate(client, params, [&] {
        if (value) session.tracks().setTrim(found, std::clamp(*value, -24.0, 24.0));
        // The gain step refreshed the state: the bypass is compared with what it holds now.
        if (bypassed)
            if (const Processor* now = findDevice(session.state(), found.id); now && now->bypassed != *bypassed)
                session.toggleBypass(*now);
        return json{{"id", found.id}};
    });
}

} // namespace api_placement

void APIMethods::registerDeviceMethods() {
    using json = nlohmann::json;
    using Operation = json (*)(APIMethods&, Session&, const json&, APIClient&);
    const std::pair<const char*, Operation> operations[]{
        {"device.addTrim", api_placement::addTrim},     {"device.addPlugin", api_placement::addPlugin},
        {"device.addAudioUnit", api_placement::addPlugin}, {"device.remove", api_placement::removeDevice},
        {"device.move", api_placement::moveDevice},     {"device.set", api_placement::setDevice},
    };
    for (const auto& [name, operation] : operations)
        table.at(name).handler = [this, operation = operation](const json& params, APIClient& client) {
            return operation(*this, server_->session, params, client);
        };
    table.at("plugins.list").handler = [](const json& params, APIClient&) { return api_placement::listPlugins(params); };
}

} // namespace quorl::studio
