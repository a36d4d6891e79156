// The core reads every client relies on ("describe", "state.get", "midi.notes"), the reads of
// the transport, meters, history, selection and export job, and the small JSON document each
// client keeps inside the project ("project.clientData", "project.setClientData"). None of them
// adds a history step.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "studio/model/api/APIProjection.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace statemethods {

using nlohmann::json;

std::string settingKey(const std::string& client) { return "client:" + client; }

const char* touchText(const APIMethods::Method& method) {
    if (method.access != APIClient::Access::control) return "none";
    if (!method.touches) return "undeclared";
    switch (method.touches->kind) {
    case APIMethods::Touch::Kind::tracks: return "track";
    case APIMethods::Touch::Kind::nothing: return "none";
    case APIMethods::Touch::Kind::project: break;
    }
    return "project";
}

// NaN and the infinities have no JSON form: the writer would turn them into null silently.
bool allFinite(const json& value) {
    switch (value.type()) {
    case json::value_t::number_float: return std::isfinite(value.get<double>());
    case json::value_t::array:
    case json::value_t::object:
        for (const json& item : value)
            if (!allFinite(item)) return false;
        return true;
    default: return true;
    }
}

} // namespace statemethods

nlohmann::json APIMethods::clientData(const std::string& of) const {
    if (server_ == nullptr) return nlohmann::json::object();
    const auto text = server_->session.engine().setting(statemethods::settingKey(of));
    if (!text) return nlohmann::json::object();
    nlohmann::json data = nlohmann::json::parse(*text, nullptr, false);
    return data.is_object() ? data : nlohmann::json::object();
}

nlohmann::json APIMethods::setClientData(const nlohmann::json& params, APIClient& client) {
    using nlohmann::json;
    const std::string key = string(params, "key");
    const auto value = params.find("value");
    if (value == params.end())
        refuse(APIError::Kind::invalidParams, "\u201Cvalue\u201D is required (null removes the key)");
    // A client writes only its own data, under its own name.
    json data = clientData(client.name);
    if (value->is_null()) data.erase(key);
    else data[key] = *value;

    std::optional<std::string> text;
    if (!data.empty()) {
        if (!statemethods::allFinite(data)) refuse(APIError::Kind::invalidParams, "value must be JSON");
        try {
            text = data.dump(); // strict: bytes that are not UTF-8 throw
        } catch (const json::exception&) {
            refuse(APIError::Kind::invalidParams, "value must be JSON");
        }
        if (text->size() > clientDataLimit)
            refuse(APIError::Kind::invalidParams, "A client's data is at most 4 MB");
    }
    Session& session = server_->session;
    session.engine().setSetting(statemethods::settingKey(client.name),
                                text ? std::optional<std::string_view>(*text) : std::nullopt);
    // Outside the history, yet the document has changed until it is saved.
    session.clientDataEdited = true;

    json keys = json::array();
    for (const auto& [name, ignored] : data.items()) keys.push_back(name); // object keys come sorted
    return {{"client", client.name}, {"key", key}, {"keys", std::move(keys)}};
}

void APIMethods::registerProjectionMethods() {
    using nlohmann::json;
    table["describe"].handler = [this](const json&, APIClient&) {
        // The table is ordered by name bytes, which for UTF-8 is code-point order.
        json methods = json::array();
        for (const auto& [name, method] : table)
            methods.push_back({{"method", name},
                               {"access", std::string(APIClient::text(method.access))},
                               {"summary", method.summary},
                               {"params", method.params},
                               {"touches", statemethods::touchText(method)}});
        return methods;
    };
    table["state.get"].handler = [this](const json& params, APIClient&) {
        APIProjection::Options options;
        if (const auto notes = optionalString(params, "notes")) {
            const auto mode = APIProjection::notesFromRaw(*notes);
            if (!mode) refuse(APIError::Kind::invalidParams, "notes is all, outline or none");
            options.notes = *mode;
        }
        options.takes = optionalBool(params, "takes").value_or(true);
        options.automation = optionalBool(params, "automation").value_or(true);
        return APIProjection(server_->session).state(options);
    };
    table["midi.notes"].handler = [this](const json& params, APIClient&) {
        // Placed MIDI clips only: an audio clip's id or a take's is as unknown as no clip.
        const std::string id = string(params, "clipId");
        const MidiClip* clip = server_->session.state().midiClip(id);
        if (clip == nullptr) refuse(APIError::Kind::notFound, "Unknown MIDI clip " + id);
        return APIProjection(server_->session).clip(Clip{*clip}, APIProjection::Notes::all);
    };
    table["project.clientData"].handler = [this](const json& params, APIClient& client) {
        // Any read client may read any client's data by its name.
        const std::string name = optionalString(params, "client").value_or(client.name);
        json data = clientData(name);
        const auto key = optionalString(params, "key");
        if (!key) return json{{"client", name}, {"data", std::move(data)}};
        const auto found = data.find(*key);
        return json{{"client", name}, {"key", *key}, {"value", found != data.end() ? *found : json(nullptr)}};
    };
    table["project.setClientData"].handler = [this](const json& params, APIClient& client) {
        return setClientData(params, client);
    };
    // The reads of the live surroundings answer their projection as it is now.
    table["transport.get"].handler = [this](const json&, APIClient&) { return APIProjection(server_->session).transport(); };
    table["meters.get"].handler = [this](const json&, APIClient&) { return APIProjection(server_->session).meters(); };
    table["history.get"].handler = [this](const json&, APIClient&) { return APIProjection(server_->session).history(); };
    table["selection.get"].handler = [this](const json&, APIClient&) { return APIProjection(server_->session).selection(); };
    table["export.status"].handler = [this](const json&, APIClient&) {
        return APIProjection(server_->session).exportStatus();
    };
}

} // namespace quorl::studio
