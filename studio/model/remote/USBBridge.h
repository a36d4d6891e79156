#pragma once

#include "remotelink/transport/IQueue.h"
#include "remotelink/wire/Bytes.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::remotelink {
class SocketStream;
}

namespace quorl::studio {

// The studio's end of the USB path to the companion app. One connection to the USB multiplexer
// daemon tells which phones and tablets are attached by cable; through the same daemon two byte
// streams stand open to the app's USB port on each, and each is relayed to the remote listener's
// own port on 127.0.0.1 after a preface line naming this computer. TLS and everything inside it
// run end to end through the relay. Everything runs on the bridge's one serial queue, whose
// daemon exchanges are blocking calls bounded by 3 s socket time limits.
class USBBridge : public std::enable_shared_from_this<USBBridge> {
public:
    // [bridge-queue] The number of devices attached by USB after each device message, 0 when
    // the daemon's listen connection is lost.
    using DevicesChanged = std::function<void(int)>;

    // The app's USB port (47810) as the daemon takes it: in network byte order.
    static constexpr std::uint16_t portNumber = 49850;
    static constexpr std::uint32_t headerSize = 16;
    static constexpr std::uint32_t messageLimit = 0x100000;
    static constexpr int exchangeTimeoutMs = 3000;

    // Starts listening to the daemon at once (asynchronously). Without a queue the bridge runs
    // on the process's "quorl.remote.usb" queue.
    static std::shared_ptr<USBBridge> make(std::string macID, DevicesChanged devicesChanged,
                                           std::string daemonPath = "/var/run/usbmuxd",
                                           std::shared_ptr<remotelink::IQueue> queue = nullptr);
    ~USBBridge();
    USBBridge(const USBBridge&) = delete;
    USBBridge& operator=(const USBBridge&) = delete;

    // [any-thread] The listener's port, or none when it has no socket: stored on the queue,
    // which then opens the missing tunnels.
    void setListenerPort(std::optional<std::uint16_t> port);
    // [any-thread, never the bridge queue] Ends everything and waits for the queue to have
    // done so: the sockets are shut down first, so a daemon exchange in progress returns at
    // once. Nothing reopens afterwards.
    void stop();

    // Whether QUORL_REMOTE_DEBUG is "1", read once.
    static bool debug();

    // The daemon's framing and messages, as the bridge uses them.
    // A connected Unix stream socket to the daemon with 3 s send and receive limits; -1 when
    // the daemon cannot be reached.
    static int open(const std::string& path);
    // The dictionary (with "ClientVersionString" and "ProgName" added) as an XML property list
    // behind the 16-byte header; none when it does not convert.
    static std::optional<remotelink::Bytes> message(const nlohmann::json& dictionary);
    static bool writeAll(int fd, const remotelink::Bytes& bytes);
    // One reply, blocking (bounded by the socket's receive limit); none on an end, a bad length
    // or a payload that is not a dictionary.
    static std::optional<nlohmann::json> readMessage(int fd);
    enum class Parsed { message, incomplete, dropped, broken };
    // Takes one message off the front of `buffer`. `dropped`: a complete message that is not a
    // dictionary, removed; `broken`: a header whose length cannot describe a message.
    static Parsed parse(remotelink::Bytes& buffer, nlohmann::json& out);

    struct Tunnel;
    USBBridge(std::string macID, DevicesChanged devicesChanged, std::string daemonPath,
              std::shared_ptr<remotelink::IQueue> queue);

private:
    void startListening();
    void readListen();
    void dropListen();
    void connectAll();
    void scheduleRetry();
    void retryTick();
    void shutDownAll();
    void log(const std::string& line) const;
    // The daemon socket of the exchange in progress, shut down by `stop()`.
    void exchanging(int fd);

    const std::string macID_;
    const DevicesChanged devicesChanged_;
    const std::string daemonPath_;
    const std::shared_ptr<remotelink::IQueue> queue_;
    std::atomic<bool> stopped_{false};

    // Queue only:
    std::optional<std::uint16_t> port_;
    std::shared_ptr<remotelink::SocketStream> listen_;
    remotelink::Bytes listenBuffer_;
    std::set<std::int64_t> devices_;
    std::map<std::int64_t, std::map<const Tunnel*, std::shared_ptr<Tunnel>>> tunnels_;
    bool retryMade_ = false;
    remotelink::IQueue::TimerId retry_ = 0;
    bool finished_ = false;

    // Shared with `stop()` on the caller's thread.
    std::mutex socketsMutex_;
    int exchangeFd_ = -1;
    std::vector<std::weak_ptr<remotelink::SocketStream>> streams_;
};

} // namespace quorl::studio
