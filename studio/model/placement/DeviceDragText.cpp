/*
 * Turns a drag payload into one line of text and back. The prefix decides which kind is looked up,
 * and parsing succeeds only for an identifier or raw value that is known at that moment.
 */
#include "studio/model/placement/DeviceDragText.h"

namespace quorl::studio {

std::optional<DeviceDragText::Payload> DeviceDragText::parse(std::string_view text) {
    if (text.starts_with(devicePrefix)) {
        const std::string_view identifier = text.substr(devicePrefix.size());
        // The payload is a copy of the catalogue's entry, since the text carries nothing but the
        // identifier.
        for (const PluginComponent& component : PluginCatalogStore::shared().components())
            if (component.identifier == identifier) return Payload{component};
        return std::nullopt;
    }
    if (text.starts_with(instrumentPrefix)) {
        if (auto instrument = BuiltInInstrument::fromRawValue(text.substr(instrumentPrefix.size())))
            return Payload{*instrument};
    }
    return std::nullopt;
}

std::string DeviceDragText::text(const Payload& payload) {
    if (const auto* component = std::get_if<PluginComponent>(&payload))
        return std::string(devicePrefix) + component->identifier;
    return std::string(instrumentPrefix) + std::string(std::get<BuiltInInstrument>(payload).rawValue());
}

} // namespace quorl::studio
