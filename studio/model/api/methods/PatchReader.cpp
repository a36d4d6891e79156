// A sampler patch from a client: it may send only the members it cares about. Everything it
// leaves out comes from fixed defaults laid under its object, then the patch's own JSON
// reader decodes the result, so one JSON form serves "sampler.get", presets and clients.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "studio/model/devices/sampler/SamplerPatch.h"

namespace quorl::studio {

namespace api_patch {

using json = nlohmann::json;

[[noreturn]] void refusePatch(std::string message) {
    throw APIError{APIError::Kind::invalidParams, std::move(message), {}, {}};
}

// A model value's JSON form as an object; an empty object should the writer ever fail, which
// the decoding then refuses.
template <typename Value>
json object(const Value& value) {
    json parsed = json::parse(value.toJson(), nullptr, false);
    return parsed.is_object() ? parsed : json::object();
}

// The default zone and modulation, each written alone through the patch writer.
json defaultZone() {
    SamplerPatch holder;
    holder.zones.push_back(SamplerPatch::Zone{});
    json whole = object(holder);
    const json& zones = whole["zones"];
    return zones.is_array() && !zones.empty() ? zones[0] : json::object();
}

json defaultModulation() {
    SamplerPatch holder;
    holder.modulations.push_back({SamplerPatch::ModSource::env, SamplerPatch::ModTarget::pitch, 0.0});
    json whole = object(holder);
    const json& modulations = whole["modulations"];
    return modulations.is_array() && !modulations.empty() ? modulations[0] : json::object();
}

// `over`'s members replace those of `under`, whole.
json laid(json under, const json& over) {
    for (const auto& [key, value] : over.items()) under[key] = value;
    return under;
}

void fillEach(json& patch, const char* key, const json& defaults) {
    json& items = patch[key];
    if (!items.is_array()) return;
    if (!std::all_of(items.begin(), items.end(), [](const json& item) { return item.is_object(); })) return;
    for (json& item : items) item = laid(defaults, item);
}

} // namespace api_patch

SamplerPatch APIMethods::decodePatch(const nlohmann::json& value) {
    using namespace api_patch;
    if (!value.is_object()) refusePatch("patch must be an object (see sampler.get)");
    json patch = laid(object(SamplerPatch{}), value);
    fillEach(patch, "zones", defaultZone());
    fillEach(patch, "modulations", defaultModulation());
    // An envelope sent in part takes its missing members from a neutral envelope; one not
    // sent at all keeps the default patch's own.
    const json envelope{{"attack", 0.005}, {"decay", 0.2}, {"sustain", 1.0}, {"release", 0.25}};
    for (const char* key : {"amp", "filterEnvelope", "modEnvelope"})
        if (patch[key].is_object()) patch[key] = laid(envelope, patch[key]);
    const auto text = patch.dump(-1, ' ', false, json::error_handler_t::replace);
    auto decoded = SamplerPatch::fromJson(text);
    if (!decoded) refusePatch("patch must be a sampler patch object (see sampler.get)");
    if (decoded->zones.size() > SamplerPatch::maxZones)
        refusePatch("A sampler holds up to 16 zones; this patch has " + std::to_string(decoded->zones.size()));
    return std::move(*decoded);
}

} // namespace quorl::studio
