#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "studio/model/seams/TimerService.h"

class QSocketNotifier;

namespace quorl::studio {

// Tells its owner, at most once a second, that something changed below a set of folders. The
// kernel's inotify watches one folder each, so the watcher holds one watch per folder the
// last scan visited (`sync`) and adds one for a new sub-folder as soon as it appears. The
// first event opens a window of one second that ends in one call of the action; events inside
// the window only ride along, so a steady trickle cannot put the action off for ever. A lost
// event queue asks for the action too. Made, used and released on the main thread; releasing
// it closes the descriptor and drops an open window.
class FolderWatcher {
public:
    static constexpr std::chrono::milliseconds window{1000};
    static constexpr std::uint32_t events = 0x00000100 /*IN_CREATE*/ | 0x00000200 /*IN_DELETE*/ |
                                            0x00000040 /*IN_MOVED_FROM*/ | 0x00000080 /*IN_MOVED_TO*/ |
                                            0x00000008 /*IN_CLOSE_WRITE*/ | 0x00000004 /*IN_ATTRIB*/ |
                                            0x00000400 /*IN_DELETE_SELF*/;

    // How a watch is added: `inotify_add_watch` unless a test stands in for the kernel.
    using AddWatch = std::function<int(int descriptor, const char* path, std::uint32_t mask)>;

    // A watcher on the folders `roots`; none when there are no roots or no inotify instance.
    // `timers` must outlive it.
    static std::unique_ptr<FolderWatcher> make(std::vector<std::string> roots, std::function<void()> action,
                                               TimerService& timers, AddWatch addWatch = {});
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Watches the roots and exactly those of `folders` that lie below one of them. A folder
    // the kernel has no room for stays unwatched: the scan that listed it has just read it,
    // and asking for another scan would only meet the same full table again.
    void sync(const std::vector<std::string>& folders);
    // Reads every queued event (the socket notifier calls it when the descriptor is readable).
    void readEvents();

    std::size_t watchCount() const { return paths_.size(); }
    bool watches(const std::string& folder) const { return paths_.count(folder) != 0; }
    bool windowOpen() const { return window_.active(); }

private:
    FolderWatcher(int descriptor, std::vector<std::string> roots, std::function<void()> action, TimerService& timers,
                  AddWatch addWatch);
    enum class WhenFull { ignore, askForScan };
    void add(const std::string& folder, WhenFull whenFull);
    void remove(const std::string& folder);
    void changed();
    void handle(int wd, std::uint32_t mask, const char* name);

    int descriptor_ = -1;
    std::vector<std::string> roots_;
    std::function<void()> action_;
    TimerService& timers_;
    AddWatch addWatch_;
    std::unique_ptr<QSocketNotifier> notifier_;
    Timer window_;
    std::map<std::string, int> paths_;             // watched folder → its watch
    std::map<int, std::set<std::string>> folders_; // watch → the folders it stands for (one inode)
};

} // namespace quorl::studio
