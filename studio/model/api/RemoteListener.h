#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "remotelink/wire/RemoteWire.h"
#include "studio/model/remote/IAdvertiser.h"
#include "studio/model/remote/RemoteDevice.h"
#include "studio/model/seams/TimerService.h"

namespace quorl::remotelink {
class Connection;
class LineChannel;
class Listener;
struct PairRequest;
} // namespace quorl::remotelink

namespace quorl::studio {

class APIClient;
class APIServer;
class RemoteMainQueue;
class USBBridge;
class RemotePerformance;

// The studio's end of the companion remote link: while running it listens on the network
// (dual-stack TLS with pre-shared keys) for paired remotes and, while a pairing window is open,
// for a new one; it advertises itself, sorts every new connection by its first line, pairs new
// phones with the person's consent and, with USB on, keeps the USB bridge. A plain QObject that
// the settings window observes through the change signals (each emitted only on a real change).
// Main thread only.
class RemoteListener final : public QObject {
    Q_OBJECT
public:
    struct PairingWindow {
        std::string code;     // six digits
        std::string qrSecret; // 24 URL-safe base64 characters
        std::chrono::system_clock::time_point expires;
        int failures = 0; // handshakes refused for a key mismatch while open
        bool operator==(const PairingWindow&) const = default;
    };
    struct Connected {
        std::uint64_t id = 0; // the API client's serial
        std::string device;
        std::string name;
        std::string link;
        bool operator==(const Connected&) const = default;
    };

    // Every accepted connection has this long to finish its handshake and send its first line,
    // and at most `pendingLimit` may be waiting to: the oldest beyond that is cut. Without these
    // any host could hold silent connections until the process runs out of descriptors.
    static constexpr std::chrono::seconds firstLineLimit{10};
    static constexpr std::size_t pendingLimit = 32;
    static constexpr std::chrono::milliseconds retryDelay{100};
    static constexpr std::chrono::milliseconds refusalCut{500};

    explicit RemoteListener(APIServer& server);
    ~RemoteListener() override;

    // Listens on `port` (the configured port when none) and, with `usb`, through the USB bridge.
    // Nothing happens while running.
    void start(std::optional<std::uint16_t> port, bool usb);
    // Ends listening, the pairing window, the bridge and every remote connection.
    void stop();
    // Listens again with the current keys (on the last bound port); only while running.
    void relisten();
    // The keys offered: each paired device's under its id, then the pairing window's two.
    std::vector<remotelink::KeyEntry> keys() const;
    // QUORL_REMOTE_PORT when it is 0 to 65535 in decimal digits (an optional "+" first); else 47809.
    static std::uint16_t configuredPort();

    // Opens (or renews) a pairing window for `seconds`; only while running.
    void beginPairing(std::chrono::seconds seconds);
    void endPairing();
    // The QR code's link while a window is open.
    std::optional<std::string> pairingURL() const;

    // Hands the live target to the remotes' performance streams (none yet).
    void publishTargets(bool force);
    // Rebuilds `connected` from the server's clients.
    void refreshConnected();
    // Closes the API clients of the device (its performance streams go on).
    void disconnect(const std::string& device);
    // Ends the device's performance streams, their held notes first: after the device is
    // forgotten or its access changed, it must not keep playing under its old access.
    void endPerformances(const std::string& device);
    std::size_t performanceCount() const { return performances_.size(); }

    // The computer's name as remotes see it: PRETTY_HOSTNAME, else the host name, else "Mac",
    // cut to 63 bytes on a character boundary.
    static std::string computerName();

    // The network announcement; Avahi unless replaced (tests record it).
    void setAdvertiser(std::unique_ptr<IAdvertiser> advertiser);
    // Where the USB multiplexer daemon listens, for the next start with USB; tests give a
    // daemon of their own.
    void setUSBDaemonPath(std::string path) { usbDaemonPath_ = std::move(path); }
    // Reads `devices` afresh from the store; for the settings pane after its own changes.
    void reloadDevices();

    bool isRunning() const { return isRunning_; }
    std::optional<std::uint16_t> port() const { return port_; }
    bool isListening() const { return isListening_; }
    const std::optional<std::string>& failure() const { return failure_; }
    const std::optional<PairingWindow>& pairing() const { return pairing_; }
    const std::vector<Connected>& connected() const { return connected_; }
    const std::vector<RemoteDevice>& devices() const { return devices_; }
    int usbDevices() const { return usbDevices_; }
    // Accepted connections that are not yet an API client or a performance stream.
    std::size_t pendingCount() const { return pending_.size(); }

    APIServer* server() const { return server_; }

signals:
    void isRunningChanged();
    void portChanged();
    void isListeningChanged();
    void failureChanged();
    void pairingChanged();
    void connectedChanged();
    void devicesChanged();
    void usbDevicesChanged();

private:
    struct Pending;
    struct PairWaiting;

    void listen(std::uint16_t port, int attempt);
    void ready(std::uint16_t port);
    void accept(const std::shared_ptr<remotelink::Connection>& connection, std::uint64_t generation);
    void closed(const std::shared_ptr<Pending>& pending, const std::optional<std::string>& reason);
    void firstLine(const std::shared_ptr<Pending>& pending, const remotelink::Bytes& line);
    // A remote's performance stream: the proof checked, then the channel handed over.
    void startPerformance(const std::shared_ptr<Pending>& pending, const std::string& device,
                          const std::string& proof, const remotelink::SessionSecret& secret);
    // A remote's API channel: the proof checked against the device's key, then an API client.
    void hello(const std::shared_ptr<Pending>& pending, const std::string& line, const std::string& device,
               const std::string& proof, const remotelink::SessionSecret& secret);
    void pair(const std::string& line, const remotelink::SessionSecret& secret,
              const std::shared_ptr<remotelink::LineChannel>& channel);
    void pairNext();
    void refuse(const std::shared_ptr<remotelink::LineChannel>& channel, const std::string& reason);
    std::optional<RemoteDevice::Access> askToPair(const remotelink::PairRequest& request);
    void cut(const std::shared_ptr<Pending>& pending);
    void cutOldestWaiting();
    void advertise(std::uint16_t port);
    IAdvertiser& advertiser();

    void setRunning(bool value);
    void setPort(std::optional<std::uint16_t> value);
    void setListening(bool value);
    void setFailure(std::optional<std::string> value);
    void setPairing(std::optional<PairingWindow> value);
    void setConnected(std::vector<Connected> value);
    void setDevices(std::vector<RemoteDevice> value);
    void setUsbDevices(int value);

    APIServer* server_; // non-owning: the server owns this listener
    std::shared_ptr<RemoteMainQueue> main_;
    std::unique_ptr<IAdvertiser> advertiser_;
    std::unique_ptr<remotelink::Listener> listener_;
    std::uint64_t generation_ = 0; // of the current listener; older ones' events are dropped
    std::shared_ptr<USBBridge> usb_;
    std::string usbDaemonPath_ = "/var/run/usbmuxd";
    Timer pairingTimer_;
    Timer retryTimer_;
    std::uint16_t requestedPort_ = remotelink::RemoteWire::preferredPort;
    std::map<const remotelink::LineChannel*, std::shared_ptr<Pending>> pending_;
    // Channels that became API clients, kept until they close.
    std::map<const remotelink::LineChannel*, std::shared_ptr<Pending>> linked_;
    std::deque<std::shared_ptr<PairWaiting>> pairQueue_;
    std::map<std::string, std::shared_ptr<RemotePerformance>> performances_; // by a fresh UUID
    // Whether the session records, for the performance queue: captures reach the main thread
    // only while it does (the session checks again there).
    std::shared_ptr<std::atomic<bool>> recording_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<std::string> publishedTarget_;
    std::uint64_t publishedRevision_ = UINT64_MAX;
    bool askingToPair_ = false;
    // Lets the listener's callbacks find out that it is gone.
    std::shared_ptr<RemoteListener*> alive_;

    bool isRunning_ = false;
    std::optional<std::uint16_t> port_;
    bool isListening_ = false;
    std::optional<std::string> failure_;
    std::optional<PairingWindow> pairing_;
    std::vector<Connected> connected_;
    std::vector<RemoteDevice> devices_;
    int usbDevices_ = 0;
};

} // namespace quorl::studio
