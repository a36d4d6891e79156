// The plug-in methods that reach inside one live device: show or hide its window, start its
// host process again, list and set its parameters, list and load its presets, talk to a
// built-in device, and read or replace its whole state.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <algorithm>

#include "studio/model/api/APIProjection.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_plugins {

using json = nlohmann::json;
using Kind = APIError::Kind;

// Walks the session's device list by id and gives back a pointer into that list, or nullptr when
// no device has the id. Nothing is copied, so use the pointer at once, before any call that may
// change the devices.
const Processor* findDevice(const Session& session, const std::string& id) {
    for (const auto& processor : session.state().processors.notes())
        if (processor.id == id) return &processor;
    return nullptr;
}

// The call's parameters with the device's own step name ("<name> Setting") where the client
// gave no label; a label that is not text is still refused by the commit wrapper.
json withDeviceLabel(const json& params, const Processor& device) {
    // The client's parameters are const, so the label goes into a copy. A missing label and an
    // explicit null are treated alike: a device named Echo gives "Echo Setting". A label of 5
    // stays 5, and parameters that aren't an object pass through untouched.
    json named = params;
    if (named.is_object() && (!named.contains("label") || named.at("label").is_null()))
        named["label"] = device.name + " Setting";
    return named;
}

} // namespace api_plugins

// Each handler captures this and reaches the session through server_ at call time, so this object
// must outlive the table's use. The lambdas handed to mutate capture locals by reference, so they
// rely on mutate running them before the handler returns.
void APIMethods::registerPluginMethods() {
    using namespace api_plugins;

    table["device.showEditor"].handler = [this](const json& params, APIClient&) -> json {
        Session& session = server_->session;
        const std::string id = string(params, "id");
        // A sampler's own editor needs no live plug-in.
        const Processor* found = findDevice(session, id);
        // The result is thrown away: loadedPlugin is called only so that it can refuse. An unknown
        // id goes this way too, since found is nullptr then and the patch isn't looked at.
        if (found == nullptr || !found->samplerPatch) (void)loadedPlugin(id);
        const auto visible = optionalBool(params, "visible");
        // There is no default: leaving visible out is refused rather than taken as show or hide.
        if (!visible) refuse(Kind::invalidParams, "visible must be true or false");
        if (*visible) session.devices().openPlugin(id, std::nullopt);
        else session.plugins().hideWindow(id);
        return json{{"id", id}, {"visible", *visible}};
    };

    table["device.reload"].handler = [this](const json& params, APIClient&) -> json {
        Session& session = server_->session;
        const std::string id = string(params, "id");
        // Only presence in the session's state is asked for here, without loadedPlugin, because a
        // device listed in crashed must still get as far as relaunch.
        if (findDevice(session, id) == nullptr) refuse(Kind::notFound, "Unknown device " + id);
        PluginHost& plugins = session.plugins();
        if (!plugins.remote.contains(id) && !plugins.crashed.contains(id))
            refuse(Kind::invalidParams, "That device doesn't run in a process of its own");
        if (const auto problem = plugins.relaunch(id)) refuse(Kind::failed, *problem);
        return json{{"id", id}, {"reloading", true}};
    };

    table["device.parameters"].handler = [this](const json& params, APIClient&) -> json {
        Session& session = server_->session;
        const Processor device = loadedPlugin(string(params, "id"));
        const bool plain = optionalBool(params, "plain").value_or(false);
        PluginHost& plugins = session.plugins();
        json list = json::array();
        for (const PluginParameter& parameter : plugins.parameters(device.id)) {
            json entry = APIProjection::parameter(parameter);
            const auto instance = plugins.instances.find(device.id);
            // The plain fields need a non-null instance for this device. Without one, or when
            // plain wasn't asked for, the entry still goes out with what the projection put in it.
            if (plain && instance != plugins.instances.end() && instance->second) {
                const PluginInstance& live = *instance->second;
                const auto value = live.plain(parameter.address, parameter.value);
                const auto low = live.plain(parameter.address, parameter.minimum);
                const auto high = live.plain(parameter.address, parameter.maximum);
                // A range whose plain values run downward still reads low to high.
                if (value && low && high) {
                    entry["plain"] = *value;
                    // Say the minimum converts to 0 and the maximum to -60: plainMin becomes -60
                    // and plainMax 0. The three fields go in together or not at all, so a client
                    // gets no plain value without its range.
                    entry["plainMin"] = std::min(*low, *high);
                    entry["plainMax"] = std::max(*low, *high);
                }
            }
            list.push_back(std::move(entry));
        }
        return list;
    };

    table["device.getState"].handler = [this](const json& params, APIClient&) -> json {
        Session& session = server_->session;
        const Processor device = loadedPlugin(string(params, "id"));
        std::string state;
        // The running plug-in's own state comes first, since live parameter changes can put it
        // ahead of the stored one. The stored pluginState is used only when encodedState gives
        // nothing.
        if (auto live = session.plugins().encodedState(device.id)) state = std::move(*live);
        else if (device.pluginState) state = *device.pluginState;
        return json{{"id", device.id}, {"state", state}};
    };

    table["device.presets"].handler = [this](const json& params, APIClient&) -> json {
        Session& session = server_->session;
        const Processor device = loadedPlugin(string(params, "id"));
        PluginHost& plugins = session.plugins();
        json presets = json::array();
        const auto list = plugins.presets(device.id);
        for (const PluginPreset& preset : list)
            presets.push_back({{"number", preset.number}, {"name", preset.name}, {"factory", preset.isFactory}});
        const auto current = plugins.currentPresetName(device.id);
        json reply{{"current", current ? json(*current) : json(nullptr)}, {"presets", std::move(presets)}};
        // With presets to show, or with no plug-in identifier to look up, the reply ends here. A
        // note and formats are added only for a plug-in that lists no presets and is found in the
        // catalog.
        if (!list.empty() || !device.plugin) return reply;
        const auto& catalog = PluginCatalogStore::shared().components();
        const auto own = std::find_if(catalog.begin(), catalog.end(),
                                      [&](const PluginComponent& c) { return c.identifier == *device.plugin; });
        if (own == catalog.end()) return reply;
        std::vector<PluginComponent> others;
        // The component itself is filtered out by equality; otherwise the note could advise trying
        // the very format that is already loaded.
        for (PluginComponent& other : PluginCatalog::formats(*own, catalog))
            if (!(other == *own)) others.push_back(std::move(other));
        json formats = json::array();
        std::string names;
        for (const PluginComponent& other : others) {
            const std::string format(rawValue(other.format));
            formats.push_back({{"plugin", other.identifier}, {"format", format}});
            names += (names.empty() ? "" : ", ") + format;
        }
        reply["note"] = others.empty()
                            ? std::string("This plug-in publishes no presets to hosts; its own window may have its own browser.")
                            : "This " + std::string(rawValue(own->format)) +
                                  " build publishes no presets; try its other formats: " + names + ".";
        reply["formats"] = std::move(formats);
        return reply;
    };

    table["device.setParameters"].handler = [this](const json& params, APIClient& client) -> json {
        Session& session = server_->session;
        const Processor device = loadedPlugin(string(params, "id"));
        // For parameters that aren't an object this is end(), so the test below asks is_object
        // first and looks into values last. An empty map is refused as well, as there would be
        // nothing to set.
        const auto values = params.is_object() ? params.find("values") : params.end();
        if (!params.is_object() || values == params.end() || !values->is_object() || values->empty())
            refuse(Kind::invalidParams, "values must map keys to numbers");
        std::vector<std::pair<std::string, double>> pairs;
        // Every entry is checked before one is applied, so {"a": 1, "b": "x"} is refused because
        // of b and leaves a unchanged too.
        for (auto entry = values->begin(); entry != values->end(); ++entry) {
            if (!entry->is_number()) refuse(Kind::invalidParams, entry.key() + " must be a number");
            pairs.emplace_back(entry.key(), entry->get<double>());
        }
        const std::string units = optionalString(params, "units").value_or("value");
        if (units != "value" && units != "plain")
            refuse(Kind::invalidParams, "units must be \"value\" or \"plain\", not \"" + units + "\"");
        const bool plain = units == "plain";
        if (optionalBool(params, "live").value_or(false)) {
            // One step once the changes pause, in the name of the last client that moved it.
            session.devices().liveOrigins[device.id] = client.origin();
            const auto unknown = session.plugins().setParameters(device.id, pairs, plain);
            return json{{"id", device.id}, {"unknown", unknown}, {"committed", false}};
        }
        return mutate(client, withDeviceLabel(params, device), [&] {
            // The head is noted before the change and compared after commitPluginState; an equal
            // head means no step was made. Read any later, it could already include the step and
            // committed would be false for a real one.
            const std::string before = session.historyHead();
            const auto unknown = session.plugins().setParameters(device.id, pairs, plain);
            session.devices().commitPluginState(device.id);
            // A plug-in that takes its parameters on the audio thread may not show them in its
            // state yet: then no step was made, and the reply says so rather than claim one.
            return json{{"id", device.id}, {"unknown", unknown}, {"committed", session.historyHead() != before}};
        });
    };

    table["device.message"].handler = [this](const json& params, APIClient& client) -> json {
        Session& session = server_->session;
        const Processor device = loadedPlugin(string(params, "id"));
        if (!device.plugin || !device.plugin->starts_with("stock:"))
            refuse(Kind::invalidParams, device.name + " isn't one of the studio's own devices");
        const std::string request = string(params, "request");
        return mutate(client, withDeviceLabel(params, device), [&] {
            // Everything the request changes is captured, not only parameters.
            session.plugins().editedWhole.insert(device.id);
            // The answer is plain text with three cases: empty means not understood, a leading
            // "error:" is a refusal with its reason, and the rest is the device's reply, sent on
            // unchanged. Only that last case reaches commitPluginState.
            const std::string reply = session.engine().stockMessage(device.id, request);
            if (reply.empty())
                refuse(Kind::invalidParams, device.name + " doesn't understand \u201C" + request + "\u201D");
            if (reply.starts_with("error:")) {
                // Six is the length of "error:". From "error:  bad step " the trimming leaves "bad
                // step". When only blanks follow, first is npos, and substr would throw on that,
                // hence the separate case.
                std::string why = reply.substr(6);
                const auto first = why.find_first_not_of(" \t\r\n");
                const auto last = why.find_last_not_of(" \t\r\n");
                why = first == std::string::npos ? std::string() : why.substr(first, last - first + 1);
                refuse(Kind::invalidParams, why);
            }
            session.devices().commitPluginState(device.id);
            return json{{"id", device.id}, {"reply", reply}};
        });
    };

    table["device.loadPreset"].handler = [this](const json& params, APIClient& client) -> json {
        Session& session = server_->session;
        const Processor device = loadedPlugin(string(params, "id"));
        const auto factory = optionalBool(params, "factory");
        const auto name = optionalString(params, "name");
        std::optional<std::int64_t> number;
        if (const auto given = optionalNSNumber(params, "number"))
            number = wholeNumber(*given, "number", Rounding::towardZero);
        std::optional<PluginPreset> chosen;
        for (const PluginPreset& preset : session.plugins().presets(device.id)) {
            if (factory && preset.isFactory != *factory) continue;
            // A name beats a number when both are given, and it must match in full, though not in
            // case. With neither, nothing matches and the call ends in "No such preset". The first
            // hit wins, so of two presets sharing a name the later one needs its number, or
            // factory if they differ in that.
            const bool matches = name ? QString::fromStdString(preset.name).compare(QString::fromStdString(*name),
                                                                                    Qt::CaseInsensitive) == 0
                                      : number && preset.number == *number;
            if (matches) {
                chosen = preset;
                break;
            }
        }
        // The search runs before mutate, so an unknown preset is refused without entering the
        // wrapper.
        if (!chosen) refuse(Kind::notFound, "No such preset");
        return mutate(client, withDeviceLabel(params, device), [&] {
            if (!session.devices().loadPluginPreset(device.id, *chosen))
                refuse(Kind::failed, "The plug-in refused the preset");
            session.devices().commitPluginState(device.id);
            return json{{"id", device.id}, {"preset", chosen->name}};
        });
    };

    table["device.setState"].handler = [this](const json& params, APIClient& client) -> json {
        Session& session = server_->session;
        const Processor device = loadedPlugin(string(params, "id"));
        const auto state = params.is_object() ? params.find("state") : params.end();
        // The text itself is stored; it only has to be a plug-in state text.
        if (!params.is_object() || state == params.end() || !state->is_string() ||
            !APIProjection::base64Length(state->get_ref<const std::string&>()))
            refuse(Kind::invalidParams, "state must be base64");
        const std::string text = state->get<std::string>();
        return mutate(client, withDeviceLabel(params, device), [&] {
            // Unlike the parameter, message and preset handlers, this one makes no
            // commitPluginState call: the new text is handed straight to the session.
            session.devices().setPluginState(device.id, text);
            return json{{"id", device.id}};
        });
    };
}

} // namespace quorl::studio
