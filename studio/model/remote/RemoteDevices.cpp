/*
 * Joins two places into one list of paired remotes: entries in the settings, held as one JSON
 * text, and keys in a key store, matched by device id. A change parses the current settings text,
 * edits it and writes it back whole, so the entries of other devices are carried along. Saving
 * stores the key before the entry, and listing leaves out an entry that has no key of the right
 * size. Stored fields of the wrong type fall back to defaults instead of failing the read.
 */
#include "studio/model/remote/RemoteDevices.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

#include "remotelink/wire/Base64.h"
#include "remotelink/wire/RemoteWire.h"
#include "studio/model/remote/FileKeyStore.h"
#include "studio/model/remote/KeyStoreChain.h"
#include "studio/model/remote/SecretServiceKeyStore.h"
#include "studio/model/seams/Preferences.h"

namespace quorl::studio {

namespace remote_devices {

using Time = RemoteDevice::Time;

// A stored time in seconds since 1970, when it is a finite number within ±30,000 years (a
// larger one would overflow the clock's count).
std::optional<Time> timeOf(const nlohmann::json& entry, const char* key) {
    const auto found = entry.find(key);
    // A missing value or one that is not a number gives no time; for "paired" the caller then uses
    // the epoch.
    if (found == entry.end() || !found->is_number()) return std::nullopt;
    const double seconds = found->get<double>();
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e12) return std::nullopt;
    // A double holds about a microsecond at today's dates: rounded there, a stored time reads
    // back as the time that was saved.
    return Time(std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(seconds)));
}

// The inverse of timeOf: a time 1500 ms after the epoch is stored as 1.5, so fractions of a second
// are kept.
double secondsOf(Time time) { return std::chrono::duration<double>(time.time_since_epoch()).count(); }

std::string textOf(const nlohmann::json& entry, const char* key, const char* fallback) {
    const auto found = entry.find(key);
    // A value of another type counts as missing, because get would throw on it.
    return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string(fallback);
}

RemoteDevice::Access accessOf(const nlohmann::json& entry) {
    const auto access = entry.find("access");
    const auto track = entry.find("trackId");
    if (access != entry.end() && *access == "project") return RemoteDevice::Access::project();
    if (access != entry.end() && *access == "track" && track != entry.end() && track->is_string())
        return RemoteDevice::Access::track(track->get<std::string>());
    // Anything unknown or incomplete ends at the least access: "track" without a text in "trackId"
    // gives read.
    return RemoteDevice::Access::read();
}

// The stored dictionary; anything else reads as empty (and is replaced by the next write).
nlohmann::json stored(Preferences& preferences) {
    const auto text = preferences.text("remoteDevices");
    if (!text) return nlohmann::json::object();
    // With exceptions turned off, a text that does not parse gives a discarded value, which is not
    // an object and so reads as empty.
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

bool write(Preferences& preferences, const nlohmann::json& devices) {
    try {
        preferences.set("remoteDevices", devices.dump());
        return true;
    } catch (const nlohmann::json::exception&) {
        return false; // a text that is not UTF-8; nothing was written
    }
}

// The store in place of the process's own, while a scope holds one.
IKeyStore* replacedKeyStore = nullptr;

} // namespace remote_devices

RemoteDevices::KeyStoreScope::KeyStoreScope(IKeyStore& store)
    : previous_(std::exchange(remote_devices::replacedKeyStore, &store)) {}

// Each scope puts back what it found, so nested scopes must end in the reverse order of their
// making; otherwise a pointer to a store already gone could return.
RemoteDevices::KeyStoreScope::~KeyStoreScope() { remote_devices::replacedKeyStore = previous_; }

IKeyStore& RemoteDevices::keyStore() {
    if (remote_devices::replacedKeyStore != nullptr) return *remote_devices::replacedKeyStore;
    // Built on the first call that finds no replacement in place. The chain holds references to
    // the other two, so they are made before it and destroyed after it.
    static SecretServiceKeyStore secrets;
    static FileKeyStore file;
    static KeyStoreChain chain(secrets, file);
    return chain;
}

std::vector<RemoteDevice> RemoteDevices::all(Preferences& preferences, IKeyStore& keys) {
    std::vector<RemoteDevice> out;
    nlohmann::json devices = remote_devices::stored(preferences);
    bool moved = false;
    // The entry refers into `devices`, so erasing its "key" further down changes the text that is
    // written back after the loop.
    for (auto& [id, entry] : devices.items()) {
        if (!entry.is_object()) continue;
        auto key = keys.read(id);
        bool legacy = false;
        if (!key) {
            const auto text = entry.find("key");
            if (text != entry.end() && text->is_string()) key = remotelink::base64::decode(text->get_ref<const std::string&>());
            legacy = key.has_value();
        }
        // The entry is only left out of the result, not deleted from the settings, so the device
        // is listed again once its key can be read.
        if (!key || key->size() != remotelink::RemoteWire::keySize) continue;
        RemoteDevice device;
        device.id = id;
        device.name = remote_devices::textOf(entry, "name", "Device");
        device.model = remote_devices::textOf(entry, "model", "");
        device.access = remote_devices::accessOf(entry);
        device.key = std::move(*key);
        device.paired = remote_devices::timeOf(entry, "paired").value_or(RemoteDevice::Time{});
        device.lastSeen = remote_devices::timeOf(entry, "lastSeen");
        // The key leaves the settings only once the store holds it; a failed move is tried
        // again on a later call.
        if (legacy && keys.write(id, device.key)) {
            entry.erase("key");
            moved = true;
        }
        out.push_back(std::move(device));
    }
    if (moved) remote_devices::write(preferences, devices);
    // A device with no recorded pairing time has the epoch and sorts first; equal times keep the
    // order of the loop above.
    std::stable_sort(out.begin(), out.end(),
                     [](const RemoteDevice& a, const RemoteDevice& b) { return a.paired < b.paired; });
    return out;
}

std::optional<RemoteDevice> RemoteDevices::device(Preferences& preferences, const std::string& id, IKeyStore& keys) {
    // Goes through the full list, so looking up one device can also move keys of others out of the
    // settings.
    for (RemoteDevice& device : all(preferences, keys))
        if (device.id == id) return std::move(device);
    return std::nullopt;
}

bool RemoteDevices::save(Preferences& preferences, const RemoteDevice& device, IKeyStore& keys) {
    if (device.key.size() != remotelink::RemoteWire::keySize || !keys.write(device.id, device.key)) return false;
    nlohmann::json entry = {{"name", device.name},
                            {"model", device.model},
                            {"access", device.access.word()},
                            {"paired", remote_devices::secondsOf(device.paired)}};
    // Written for track access only; accessOf needs both fields to give the track back.
    if (device.access.kind == RemoteDevice::Access::Kind::track) entry["trackId"] = device.access.trackID;
    if (device.lastSeen) entry["lastSeen"] = remote_devices::secondsOf(*device.lastSeen);
    nlohmann::json devices = remote_devices::stored(preferences);
    // Replaces the earlier entry whole. The new one has no "key" field, so a key still kept in the
    // settings goes with the old entry.
    devices[device.id] = std::move(entry);
    return remote_devices::write(preferences, devices);
}

void RemoteDevices::remove(Preferences& preferences, const std::string& id, IKeyStore& keys) {
    nlohmann::json devices = remote_devices::stored(preferences);
    if (devices.erase(id) > 0) remote_devices::write(preferences, devices);
    // Runs even when there was no entry, so a key left in the store without one is removed too.
    keys.remove(id);
}

std::string RemoteDevices::macID(Preferences& preferences) {
    // An empty stored text counts as none and is replaced by a new id.
    if (auto stored = preferences.text("remoteMacID"); stored && !stored->empty()) return *stored;
    const std::string made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    preferences.set("remoteMacID", made);
    return made;
}

} // namespace quorl::studio
