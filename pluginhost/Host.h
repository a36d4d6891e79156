#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/instrument/PluginProcessor.h"
#include "core/instrument/PluginTransport.h"
#include "core/platform/plugins/ControllablePlugin.h"
#include "core/platform/plugins/remote/RemoteProtocol.h"
#include "pluginhost/Arguments.h"

class QObject;
class QTimer;

namespace quorl::pluginhost {

class HostWindow;

// The one plug-in of a hosting process and its control channel: loads the plug-in named on the
// command line, describes it to the application, handles the application's messages one at a
// time on the main thread, reports what changes inside the plug-in from a poll every 1/60 s,
// and starts the render thread on the shared block. It exists once per process and is never
// destroyed: the process always ends directly (`_exit`), so no plug-in destructor runs.
//
// Threads: the reader thread only reads frames and posts each to the main thread; everything
// else runs on the main thread. The render thread shares with it only the stop flag and the
// transport record.
class Host {
public:
    // [main-thread] Needs a Qt application object. `block` stays mapped for the process's life.
    Host(Arguments arguments, int socket, platform::remote::Block* block);
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The process's one host; null before it exists.
    static Host* instance() noexcept;

    // [main-thread] Queues `load` on the main queue; it runs once the event loop starts.
    void queueLoad();
    // [main-thread] Starts and detaches the reader thread. Every frame it reads is handled on
    // the main thread after the load, since the load was queued first.
    void startReader();

    // [main-thread] Loads the plug-in and, when it loaded, announces it, starts the render
    // thread and the change poll; when it did not, reports why and waits for the end.
    void load();
    // [any-thread] Writes one whole frame under the send lock; a frame that cannot be written
    // ends the process with status 0, since the application has gone away.
    void send(platform::remote::Message message, std::uint32_t requestId, const platform::remote::Writer& writer);
    // [main-thread] Message 4 with every parameter's id, value and display text, in list order.
    void sendAllValues();
    // [main-thread] One message from the application.
    void handle(platform::remote::Message message, std::uint32_t requestId, const std::vector<std::uint8_t>& payload);
    // [main-thread] One tick of the change poll: restart, then changes, then gestures.
    void poll();

    // [main-thread] The key codes the editor window forwards as musical typing.
    const std::set<std::uint32_t>& musicalKeys() const noexcept { return musicalKeys_; }
    // [main-thread] The editor window; null until the editor was first shown.
    HostWindow* window() const noexcept { return window_; }

private:
    void read();
    void writeDescription(platform::remote::Writer& w);
    [[noreturn]] void quit();
    void showEditor(const std::vector<std::uint8_t>& payload);
    void setAppearance(bool dark);

    std::set<std::uint32_t> musicalKeys_;
    Arguments arguments_;
    int socket_;
    platform::remote::Block* block_;
    std::mutex sendLock_;
    std::unique_ptr<instrument::PluginProcessor> plugin_;
    platform::ControllablePlugin* controllable_ = nullptr;
    instrument::PluginTransport transport_{};
    std::thread render_;
    std::atomic<bool> stop_{false};
    // Parent of the poll timer and the receiver that frames are posted to.
    QObject* context_ = nullptr;
    QTimer* poll_ = nullptr;
    // The editor window: made by the first request to show it, never destroyed.
    HostWindow* window_ = nullptr;
};

} // namespace quorl::pluginhost
