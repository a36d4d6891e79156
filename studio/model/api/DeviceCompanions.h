#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QPointer>

#include <map>
#include <memory>
#include <string>

#include "studio/model/api/HarmelCompanion.h"

namespace quorl::studio {

class APIServer;

// The companions of the project's built-in devices that listen to the song: one per Harmel
// note effect, kept in line with the project state by `sync` after every refresh. Made by the
// API server and kept by the session. Main thread only.
class DeviceCompanions {
public:
    explicit DeviceCompanions(APIServer& server);
    ~DeviceCompanions();
    DeviceCompanions(const DeviceCompanions&) = delete;
    DeviceCompanions& operator=(const DeviceCompanions&) = delete;

    // Makes a companion for every Harmel device of the session's state that has none and drops
    // those whose device is gone or now sits on another track (a moved device gets a new one).
    void sync();
    // The companion of that device, or none.
    std::shared_ptr<HarmelCompanion> harmel(const std::string& deviceID) const;
    const std::map<std::string, std::shared_ptr<HarmelCompanion>>& harmels() const { return harmels_; }
    // One chord reading object per companion, by ascending device id.
    nlohmann::json chordReadings() const;
    // Replaces how device messages are sent (the engine's built-in device messages by default),
    // for every companion, present and future.
    void setMessenger(HarmelCompanion::Messenger messenger);
    APIServer* server() const;

    static constexpr const char* harmelIdentifier = "stock:note-effect:harmel";

private:
    QPointer<APIServer> server_;
    std::shared_ptr<HarmelCompanion::Messenger> messenger_;
    std::map<std::string, std::shared_ptr<HarmelCompanion>> harmels_;
    // The document the companions were made for, by its engine; compared, never followed.
    const class Engine* engine_ = nullptr;
    // A client leaving can end a history group and refresh the session, which syncs again.
    bool syncing_ = false;
    bool syncAgain_ = false;
};

} // namespace quorl::studio
