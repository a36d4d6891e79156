#include "studio/model/remote/RemoteDevices.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include "studio/model/session/seams/Preferences.h"

namespace quorl::studio {

namespace remote_devices {

RemoteDevice::Access accessOf(const nlohmann::json& entry) {
    const auto access = entry.find("access");
    const auto track = entry.find("trackId");
    if (access != entry.end() && *access == "project") return {RemoteDevice::Access::Kind::project, {}};
    if (access != entry.end() && *access == "track" && track != entry.end() && track->is_string())
        return {RemoteDevice::Access::Kind::track, track->get<std::string>()};
    return {RemoteDevice::Access::Kind::read, {}};
}

} // namespace remote_devices

std::vector<RemoteDevice> RemoteDevices::all(Preferences& preferences) {
    std::vector<RemoteDevice> out;
    const auto text = preferences.text("remoteDevices");
    if (!text) return out;
    const auto stored = nlohmann::json::parse(*text, nullptr, false);
    if (!stored.is_object()) return out;
    for (const auto& [id, entry] : stored.items()) {
        if (!entry.is_object()) continue;
        const auto name = entry.find("name");
        out.push_back({id, name != entry.end() && name->is_string() ? name->get<std::string>() : "Device",
                       remote_devices::accessOf(entry)});
    }
    return out;
}

std::optional<RemoteDevice> RemoteDevices::device(Preferences& preferences, const std::string& id) {
    for (RemoteDevice& device : all(preferences))
        if (device.id == id) return std::move(device);
    return std::nullopt;
}

std::string RemoteDevices::macID(Preferences& preferences) {
    if (auto stored = preferences.text("remoteMacID"); stored && !stored->empty()) return *stored;
    const std::string made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    preferences.set("remoteMacID", made);
    return made;
}

} // namespace quorl::studio
