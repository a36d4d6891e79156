#pragma once

#include "remotelink/transport/IQueue.h"
#include "remotelink/usb/SocketStream.h"
#include "remotelink/usb/USBTunnel.h"
#include "remotelink/wire/Bytes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorl::remotelink {

// The companion app's listener for the studio's USB streams: the phone's USB multiplexer
// delivers each as a TCP connection on the loopback interface at the app's USB port. A stream
// whose first line is the preface "QUORL-USB <computer id>" arrives as a `USBTunnel`; any other
// stream is cut. Called only by the companion app.
class USBListener : public std::enable_shared_from_this<USBListener> {
public:
    using Arrived = std::function<void(std::shared_ptr<USBTunnel>)>;
    // The preface's newline must come within this many bytes.
    static constexpr std::size_t prefaceLimit = 256;
    static constexpr std::size_t prefaceRead = 512;

    // Nothing listens yet. Without a queue the listener runs on the process's
    // "quorl.remote.usb" queue.
    static std::shared_ptr<USBListener> make(std::uint16_t port, Arrived arrived,
                                             std::shared_ptr<IQueue> queue = nullptr);

    // [any-thread] Listens on 127.0.0.1 at the port; a listener already running stays. A port
    // in use is tried again a second later, without end.
    void start();
    // [any-thread] Accepts no further streams and cuts those still to send their preface;
    // tunnels handed out go on.
    void stop();

    struct Preface {
        std::optional<std::string> macID; // none: refused
        Bytes leftover;                   // the bytes after the newline
    };
    // [owner-queue] Reads the preface line from `connection`, then calls `done` on the queue.
    static void readPreface(const std::shared_ptr<SocketStream>& connection, std::function<void(Preface)> done);

    const std::shared_ptr<IQueue>& queue() const { return queue_; }
    // [any-thread] The port listened on (the system's choice for port 0); 0 while not listening.
    std::uint16_t boundPort() const { return bound_.load(std::memory_order_acquire); }

    USBListener(std::uint16_t port, Arrived arrived, std::shared_ptr<IQueue> queue);

private:
    void listen();

    const std::uint16_t port_;
    const Arrived arrived_;
    const std::shared_ptr<IQueue> queue_;
    std::shared_ptr<SocketStream> listener_; // queue only
    // Streams accepted whose preface has not come yet (queue only). Such a stream is kept by
    // its own reading of the preface, so one that never sends it would outlive the listener.
    std::vector<std::weak_ptr<SocketStream>> waiting_;
    IQueue::TimerId restart_ = 0;
    std::atomic<std::uint16_t> bound_{0};
    bool stopped_ = false;
};

} // namespace quorl::remotelink
