#pragma once

#include <functional>
#include <map>
#include <memory>

#include "core/platform/plugins/PluginEventLoop.h"

class QTimer;
class QSocketNotifier;

namespace quorl::pluginhost {

// The plug-in editors' timers and descriptor watches served by the program's Qt main loop:
// each timer is a precise QTimer, each watch up to three QSocketNotifiers (read, write, error).
// A callback may remove its own timer or watch: the Qt objects are deleted later, by the loop.
//
// [main-thread] Every call, and every callback runs on it.
class QtEventLoop final : public platform::PluginEventLoop {
public:
    QtEventLoop();
    ~QtEventLoop() override;

    Id addTimer(std::uint32_t periodMs, std::function<void()> fire) override;
    void removeTimer(Id timer) override;
    Id addFdWatch(int fd, std::uint32_t flags, std::function<void(std::uint32_t)> ready) override;
    bool modifyFdWatch(Id watch, std::uint32_t flags) override;
    void removeFdWatch(Id watch) override;

private:
    struct Watch;

    std::map<Id, QTimer*> timers_;
    std::map<Id, std::unique_ptr<Watch>> watches_;
    Id next_ = 1;
};

} // namespace quorl::pluginhost
