#pragma once

#include <QObject>

#include <optional>

namespace quorl::studio {

class APIServer;

// The companion remote's listener that the API server creates on first use and starts when the
// remote is enabled. Until the remote link fills it in, it listens nowhere: starting, stopping
// and publishing the instrument targets do nothing. The settings window holds it as a QObject.
class RemoteListener final : public QObject {
public:
    explicit RemoteListener(APIServer& server) : server_(&server) {}

    // Listens on `port` (the configured port when none) and, with `usb`, through the USB bridge.
    void start(std::optional<int> port, bool usb) {
        (void)port;
        (void)usb;
    }
    void stop() {}
    // Hands the live-target instrument to the remotes' live channel when it changed (always
    // with `force`).
    void publishTargets(bool force) { (void)force; }

    APIServer* server() const { return server_; }

private:
    APIServer* server_; // non-owning: the server owns this listener
};

} // namespace quorl::studio
