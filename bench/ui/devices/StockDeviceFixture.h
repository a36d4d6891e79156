#pragma once

// The built-in devices the device editor benches open: one added on a track by its catalogue
// identifier, and the live model of its parameters that the plug-in host keeps for a loaded
// device, made from the engine's definitions.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "studio/model/plugins/LiveParameter.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/session/Session.h"

namespace quorl::bench {

// The device `identifier` added on `track`; a bench cannot run without it, so a missing track
// or device ends the program with the session's notice.
inline std::string addStockDevice(studio::Session& session, const std::optional<std::string>& track,
                                  const std::string& identifier) {
    std::string device;
    for (const auto& component : studio::PluginCatalogStore::shared().components())
        if (component.identifier == identifier && track) device = session.devices().addPlugin(component, *track, false).value_or("");
    if (device.empty()) {
        std::fprintf(stderr, "no %s: %s\n", identifier.c_str(), session.notice() ? session.notice()->text.c_str() : "");
        std::abort();
    }
    return device;
}

// Gives `device` the live model of its parameters; `announce` tells the views it was added,
// as the host does once the model is in place.
inline void addLiveModel(studio::Session& session, const std::string& device, bool announce) {
    std::vector<std::unique_ptr<studio::LiveParameter>> parameters;
    for (const auto& definition : session.engine().stockParameters(device)) {
        studio::LiveParameter::Fields fields;
        fields.address = definition.id;
        fields.identifier = definition.key;
        const bool stepped = definition.scale == studio::Engine::StockParameter::Scale::steps;
        fields.maximum = stepped ? definition.maximum - definition.minimum : 1;
        fields.value = stepped ? definition.value - definition.minimum : definition.normalized(definition.value);
        parameters.push_back(std::make_unique<studio::LiveParameter>(std::move(fields)));
    }
    session.plugins().models[device] = std::make_unique<studio::PluginModel>(std::move(parameters));
    if (announce) session.plugins().modelAdded(device);
}

} // namespace quorl::bench
