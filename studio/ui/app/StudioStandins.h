#pragma once

// Entry points of studio parts that later work fills in. Each keeps only what start-up calls
// and records it, so the launch sequence can be checked before the parts exist.

#include <QSize>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/sampler/SamplerPatch.h"
#include "studio/model/session/Session.h"
#include "studio/ui/mixer/PluginWindowSidechain.h"
#include "studio/ui/support/Folders.h"
#include "studio/ui/windows/SecondaryWindows.h"

namespace quorl::studio {

// A program connected to the local API server; the object is its identity in lists.
struct APIClient {
    enum class Access { none, read, control };
    std::string name;
    Access access = Access::none;
    std::int64_t requestCount = 0; // the requests it has made
};

// The local API server. It listens only once `start` runs; snapshot launches never call it.
// The client list, running flag and failure notify through their own signals, only on a real
// change; the socket and the grants come with the local API itself, until then `revoke` does
// what the window sees of it: the client leaves the list and a notice names it.
class APIServer final : public QObject {
    Q_OBJECT
public:
    explicit APIServer(Session& session) : session(session) { session.api = this; }
    ~APIServer() override {
        if (session.api == this) session.api = nullptr;
    }
    void start() {
        listening = true;
        setIsRunning(true);
    }
    void stop() {
        listening = false;
        ++stops;
        setIsRunning(false);
    }
    int stops = 0;
    // The companion remote's listener, handed to the settings; none until the remote lands.
    QObject* remote() const { return nullptr; }
    Session& session;
    bool listening = false;

    const std::vector<std::shared_ptr<APIClient>>& clients() const { return clients_; }
    bool isRunning() const { return isRunning_; }
    const std::optional<std::string>& failure() const { return failure_; }
    void setClients(std::vector<std::shared_ptr<APIClient>> value) {
        clients_ = std::move(value);
        emit clientsChanged();
    }
    void setIsRunning(bool value) {
        if (isRunning_ == value) return;
        isRunning_ = value;
        emit isRunningChanged();
    }
    void setFailure(std::optional<std::string> value) {
        if (failure_ == value) return;
        failure_ = std::move(value);
        emit failureChanged();
    }
    // QUORL_API_SOCKET when set and not empty, else "Quorl/api.sock" in the data folder.
    static std::string socketURL() {
        const char* set = std::getenv("QUORL_API_SOCKET");
        if (set != nullptr && *set != '\0') return set;
        return Folders::quorl(Folders::data()) + "/api.sock";
    }
    void revoke(const std::shared_ptr<APIClient>& client) {
        auto it = std::find(clients_.begin(), clients_.end(), client);
        if (it == clients_.end()) return;
        const std::string name = client->name;
        clients_.erase(it);
        emit clientsChanged();
        session.show("Disconnected \u201C" + name + "\u201D and removed its access", Notice::Tone::info);
    }

signals:
    void clientsChanged();
    void isRunningChanged();
    void failureChanged();

private:
    std::vector<std::shared_ptr<APIClient>> clients_;
    bool isRunning_ = false;
    std::optional<std::string> failure_;
};

class LibraryIndex {
public:
    static LibraryIndex& shared() {
        static LibraryIndex index;
        return index;
    }
    bool hasWatcher() const { return watching; }
    void watch() { watching = true; }
    void rescan() { ++rescans; }
    bool watching = false;
    int rescans = 0;
};

// The editor window of a plug-in without one of its own: its content, initial and minimum
// size, and the key its size is stored under.
class FittingEditorController final : public QWidget {
    Q_OBJECT
public:
    FittingEditorController(QWidget* content, QSize size, QSize minimum, std::string sizeKey)
        : sizeKey(std::move(sizeKey)) {
        if (content != nullptr) content->setParent(this);
        resize(size);
        setMinimumSize(minimum);
    }
    const std::string sizeKey;
};

class PluginParameterPanel final : public QWidget {
    Q_OBJECT
public:
    PluginParameterPanel(Session&, std::string processorID) : processorID(std::move(processorID)) {}
    const std::string processorID;
    // Whether the parameter lists open expanded; a launch that adds a plug-in for a picture sets it.
    static inline bool expandedByDefault = false;
};

class PresetBrowser final : public QWidget {
    Q_OBJECT
public:
    PresetBrowser(Session&, std::string processorID) : processorID(std::move(processorID)) {}
    const std::string processorID;
    bool menuOpen = false;
};

namespace StockEditors {
// The built-in editor of a processor; none are built yet.
inline QWidget* controller(const std::string& /*processorID*/, Session&) { return nullptr; }
} // namespace StockEditors

namespace SamplerWindowContent {
inline QWidget* controller(Session&, const std::string& /*processorID*/) { return nullptr; }
} // namespace SamplerWindowContent

// ---------------------------------------------------------------- zone mapping, pad lights
// Gives each zone, in order, one key from `from` upwards, so the patch plays as a row of pads.
inline void mapZonesToKeys(SamplerPatch& patch, int from) {
    int key = from;
    for (auto& zone : patch.zones) {
        const int k = std::min(key++, 127);
        zone.root = zone.low = zone.high = k;
    }
}
// Lights a trackpad pad; the pads draw no lights yet.
inline void lightPad(Session&, int /*index*/) {}

} // namespace quorl::studio
