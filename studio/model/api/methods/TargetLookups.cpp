// Finding what a device or macro call names: a device whose plug-in runs now, and the
// parameters a macro moves. Clients name a parameter the way they know it: by its address,
// by the plug-in's identifier or by the name the studio shows, in that order of trust.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/LowerCase.h"

namespace quorl::studio {

namespace api_targets {

using json = nlohmann::json;
using Kind = APIError::Kind;

constexpr std::size_t mostTargets = 64;

// The first parameter of the first pass that finds one: an address is exact, so it beats an
// identifier, and an identifier beats a display name that may repeat.
const LiveParameter* findParameter(const PluginModel& model, const std::string& named) {
    const auto& parameters = model.parameters;
    const auto first = [&](auto&& matches) -> const LiveParameter* {
        const auto found = std::find_if(parameters.begin(), parameters.end(),
                                        [&](const std::unique_ptr<LiveParameter>& p) { return matches(*p); });
        return found != parameters.end() ? found->get() : nullptr;
    };
    if (const auto* p = first([&](const LiveParameter& p) { return std::to_string(p.address) == named; })) return p;
    const std::string small = lowercased(named);
    if (const auto* p = first([&](const LiveParameter& p) { return lowercased(p.identifier) == small; })) return p;
    return first([&](const LiveParameter& p) { return lowercased(p.displayName) == small; });
}

} // namespace api_targets

Processor APIMethods::loadedPlugin(const std::string& id) const {
    using Kind = APIError::Kind;
    Session& session = server_->session;
    const auto& devices = session.state().processors.notes();
    const auto device = std::find_if(devices.begin(), devices.end(), [&](const Processor& p) { return p.id == id; });
    if (device == devices.end()) refuse(Kind::notFound, "Unknown device " + id);
    if (!device->plugin) refuse(Kind::invalidParams, device->name + " is a built-in device; use device.set");
    if (!session.plugins().instances.contains(id))
        refuse(Kind::conflict, device->name + " is not loaded (missing or still loading)");
    return *device;
}

std::vector<Macro::Target> APIMethods::macroTargets(const nlohmann::json& value) const {
    using json = nlohmann::json;
    using Kind = APIError::Kind;
    if (value.is_null()) return {};
    const bool objects =
        value.is_array() && std::all_of(value.begin(), value.end(), [](const json& t) { return t.is_object(); });
    if (!objects) refuse(Kind::invalidParams, "targets must be an array of {deviceId, parameter, min?, max?}");
    Session& session = server_->session;
    std::vector<Macro::Target> targets;
    for (const json& element : value) {
        const Processor device = loadedPlugin(string(element, "deviceId"));
        const auto parameter = element.find("parameter");
        const std::string named = parameter != element.end() && parameter->is_number()
                                      ? parameter->dump()
                                      : string(element, "parameter");
        const PluginModel* model = session.plugins().model(device.id);
        if (model == nullptr) refuse(Kind::conflict, device.name + " is still loading");
        const LiveParameter* match = api_targets::findParameter(*model, named);
        if (match == nullptr) refuse(Kind::notFound, device.name + " has no parameter \u201C" + named + "\u201D");
        const double minimum = optionalNSNumber(element, "min").value_or(json(0.0)).get<double>();
        const double maximum = optionalNSNumber(element, "max").value_or(json(1.0)).get<double>();
        // Written so that a value that is not a finite number fails too.
        if (!(minimum >= 0 && minimum <= 1 && maximum >= 0 && maximum <= 1))
            refuse(Kind::invalidParams, "A target's min and max are 0 to 1");
        Macro::Target target{device.id, std::to_string(match->address), minimum, maximum};
        if (std::any_of(targets.begin(), targets.end(), [&](const Macro::Target& t) {
                return t.processorID == target.processorID && t.key == target.key;
            }))
            refuse(Kind::invalidParams, "A macro moves each parameter once");
        targets.push_back(std::move(target));
    }
    if (targets.size() > api_targets::mostTargets)
        refuse(Kind::invalidParams, "A macro moves at most 64 parameters");
    return targets;
}

} // namespace quorl::studio
