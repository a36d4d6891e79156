// The plug-in methods that reach inside one live device without changing the project: show
// or hide its window, start its host process again, list its parameters and read its state.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "studio/model/api/APIProjection.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_plugins {

using json = nlohmann::json;
using Kind = APIError::Kind;

[[noreturn]] void refuse(Kind kind, std::string message) { throw APIError{kind, std::move(message), {}, {}}; }

const Processor* findDevice(const Session& session, const std::string& id) {
    for (const auto& processor : session.state().processors.notes())
        if (processor.id == id) return &processor;
    return nullptr;
}

} // namespace api_plugins

void APIMethods::registerPluginMethods() {
    using namespace api_plugins;

    table["device.showEditor"].handler = [this](const json& params, APIClient&) -> json {
        Session& session = server_->session;
        const std::string id = string(params, "id");
        // A sampler's own editor needs no live plug-in.
        const Processor* found = findDevice(session, id);
        if (found == nullptr || !found->samplerPatch) (void)loadedPlugin(id);
        const auto visible = optionalBool(params, "visible");
        if (!visible) refuse(Kind::invalidParams, "visible must be true or false");
        if (*visible) session.openPlugin(id, std::nullopt);
        else session.plugins().hideWindow(id);
        return json{{"id", id}, {"visible", *visible}};
    };

    table["device.reload"].handler = [this](const json& params, APIClient&) -> json {
        Session& session = server_->session;
        const std::string id = string(params, "id");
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
            if (plain && instance != plugins.instances.end() && instance->second) {
                const PluginInstance& live = *instance->second;
                const auto value = live.plain(parameter.address, parameter.value);
                const auto low = live.plain(parameter.address, parameter.minimum);
                const auto high = live.plain(parameter.address, parameter.maximum);
                // A range whose plain values run downward still reads low to high.
                if (value && low && high) {
                    entry["plain"] = *value;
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
        if (auto live = session.plugins().encodedState(device.id)) state = std::move(*live);
        else if (device.pluginState) state = *device.pluginState;
        return json{{"id", device.id}, {"state", state}};
    };
}

} // namespace quorl::studio
