#include "studio/model/api/DeviceCompanions.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

DeviceCompanions::DeviceCompanions(APIServer& server)
    : server_(&server), messenger_(std::make_shared<HarmelCompanion::Messenger>()) {}

DeviceCompanions::~DeviceCompanions() = default;

APIServer* DeviceCompanions::server() const { return server_.data(); }

void DeviceCompanions::sync() {
    if (!server_) return;
    if (syncing_) {
        syncAgain_ = true;
        return;
    }
    syncing_ = true;
    do {
        syncAgain_ = false;
        std::map<std::string, std::string> wanted; // device id -> its track
        for (const Processor& device : server_->session.state().processors.notes())
            if (device.plugin == harmelIdentifier) wanted.emplace(device.id, device.trackID);
        // Ids restart in every project: another document's device of the same id on a track of
        // the same id is another device, so a new document gets new companions. The outgoing
        // engine is still alive while the incoming one is made, so their addresses differ.
        const Engine* engine = &server_->session.engine();
        const bool newDocument = engine != engine_;
        engine_ = engine;

        const auto existing = harmels_;
        for (const auto& [deviceID, companion] : existing) {
            const auto found = wanted.find(deviceID);
            if (!newDocument && found != wanted.end() && found->second == companion->trackID) continue;
            harmels_.erase(deviceID);
            companion->drop();
            if (!server_) break;
        }
        if (!server_) break;
        for (const auto& [deviceID, trackID] : wanted)
            if (!harmels_.contains(deviceID))
                harmels_.emplace(deviceID, HarmelCompanion::make(deviceID, trackID, *server_, messenger_));
    } while (syncAgain_ && server_);
    syncing_ = false;
}

std::shared_ptr<HarmelCompanion> DeviceCompanions::harmel(const std::string& deviceID) const {
    const auto found = harmels_.find(deviceID);
    return found != harmels_.end() ? found->second : nullptr;
}

nlohmann::json DeviceCompanions::chordReadings() const {
    nlohmann::json readings = nlohmann::json::array();
    if (!server_) return readings;
    // The map is ordered by device id already.
    for (const auto& [deviceID, companion] : harmels_) readings.push_back(companion->readingObject());
    return readings;
}

void DeviceCompanions::setMessenger(HarmelCompanion::Messenger messenger) { *messenger_ = std::move(messenger); }

} // namespace quorl::studio
