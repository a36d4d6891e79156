/*
 * Watches folders through one inotify descriptor and runs an action once for a burst of changes.
 * The socket notifier calls `readEvents` from the Qt event loop, `handle` updates the watches for
 * each event, and `changed` starts a timer that runs the action. A watch covers one folder and not
 * those below it, so `sync` and `handle` add one per folder. `paths_` and `folders_` map paths to
 * watches and back and must change together.
 */
#include "studio/model/library/FolderWatcher.h"

#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "studio/model/session/documents/ProjectPackage.h"

namespace quorl::studio {

static_assert(FolderWatcher::events ==
              (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF));

namespace {

bool watchedBelow(const std::string& folder, const std::string& root) {
    // The slash test keeps "/music2" from counting as below "/music". Roots are expected without a
    // closing slash, or their subfolders fail this test.
    return folder == root || (folder.size() > root.size() && folder.starts_with(root) && folder[root.size()] == '/');
}

} // namespace

std::unique_ptr<FolderWatcher> FolderWatcher::make(std::vector<std::string> roots, std::function<void()> action,
                                                   TimerService& timers, AddWatch addWatch) {
    if (roots.empty()) return nullptr;
    // Non-blocking, because `readEvents` reads until nothing is left and would otherwise hang the
    // event loop there.
    const int descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0) return nullptr;
    if (!addWatch) addWatch = [](int fd, const char* path, std::uint32_t mask) { return ::inotify_add_watch(fd, path, mask); };
    return std::unique_ptr<FolderWatcher>(
        new FolderWatcher(descriptor, std::move(roots), std::move(action), timers, std::move(addWatch)));
}

FolderWatcher::FolderWatcher(int descriptor, std::vector<std::string> roots, std::function<void()> action,
                             TimerService& timers, AddWatch addWatch)
    : descriptor_(descriptor), roots_(std::move(roots)), action_(std::move(action)), timers_(timers),
      addWatch_(std::move(addWatch)) {
    notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
    for (const std::string& root : roots_) add(root, WhenFull::ignore);
}

FolderWatcher::~FolderWatcher() {
    // The notifier goes before its descriptor is closed, and the timer is cancelled because its
    // callback uses this object. Closing the descriptor drops the remaining watches.
    notifier_.reset();
    window_.cancel();
    ::close(descriptor_);
}

void FolderWatcher::add(const std::string& folder, WhenFull whenFull) {
    if (paths_.count(folder) != 0) return;
    // A root may be a link the user chose; folders watchedBelow it are never links (the scan does
    // not follow them).
    const int wd = addWatch_(descriptor_, folder.c_str(), events | IN_ONLYDIR);
    if (wd < 0) {
        // Without a watch, later changes in this folder go unseen: a scan now at least picks
        // up what it holds.
        if (errno == ENOSPC && whenFull == WhenFull::askForScan) changed();
        return;
    }
    paths_[folder] = wd;
    // inotify gives the same number for the same folder reached by two paths, such as a root that
    // is a link, so one watch may hold several paths.
    folders_[wd].insert(folder);
}

void FolderWatcher::remove(const std::string& folder) {
    const auto found = paths_.find(folder);
    if (found == paths_.end()) return;
    const int wd = found->second;
    paths_.erase(found);
    auto& shared = folders_[wd];
    shared.erase(folder);
    // The watch is given up with its last path; removing it earlier would blind the other paths
    // that share it.
    if (shared.empty()) {
        folders_.erase(wd);
        ::inotify_rm_watch(descriptor_, wd);
    }
}

void FolderWatcher::sync(const std::vector<std::string>& folders) {
    // Roots are wanted whatever the list says, so one whose watch was lost is tried again at each
    // `sync`.
    std::set<std::string> wanted(roots_.begin(), roots_.end());
    for (const std::string& folder : folders)
        for (const std::string& root : roots_)
            if (watchedBelow(folder, root)) {
                wanted.insert(folder);
                break;
            }
    // Collected first, since `remove` erases from `paths_` and would upset a loop over it.
    std::vector<std::string> gone;
    for (const auto& [path, wd] : paths_)
        if (wanted.count(path) == 0) gone.push_back(path);
    for (const std::string& path : gone) remove(path);
    // Doesn't ask for a scan when watches run out: an action that ends in `sync` would then set
    // itself off again and again.
    for (const std::string& path : wanted) add(path, WhenFull::ignore);
}

void FolderWatcher::readEvents() {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(descriptor_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        // Normally means the queue is empty, which is how the loop ends.
        if (length <= 0) return;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = event.len > 0 ? buffer + at + sizeof(inotify_event) : "";
            handle(event.wd, event.mask, name);
            // `len` counts the name with its padding: a 16-byte header and a `len` of 16 move on
            // by 32 bytes, to the next header.
            at += ssize_t(sizeof(inotify_event) + event.len);
        }
    }
}

void FolderWatcher::handle(int wd, std::uint32_t mask, const char* name) {
    // Events were lost and this one belongs to no folder, so it is handled before the lookup and
    // reported as a change.
    if ((mask & IN_Q_OVERFLOW) != 0) {
        changed();
        return;
    }
    const auto watched = folders_.find(wd);
    if ((mask & IN_IGNORED) != 0) {
        // The watch is gone (its folder was deleted, or `sync` removed it).
        if (watched != folders_.end()) {
            for (const std::string& folder : watched->second) paths_.erase(folder);
            folders_.erase(watched);
        }
        return;
    }
    // Events queued before a watch was removed can still arrive; their number is no longer known
    // and they are dropped.
    if ((mask & events) == 0 || watched == folders_.end()) return;
    if ((mask & IN_ISDIR) != 0 && (mask & (IN_CREATE | IN_MOVED_TO)) != 0 && name[0] != '.' &&
        !ProjectPackage::hasPackageName(name)) {
        // Copied because `add` changes `folders_` while the parents are walked.
        const std::vector<std::string> parents(watched->second.begin(), watched->second.end());
        for (const std::string& parent : parents) add(parent + "/" + name, WhenFull::askForScan);
    }
    changed();
}

void FolderWatcher::changed() {
    // The first change opens the window and later ones join it without extending it, so a steady
    // stream of changes can't put the action off for ever.
    if (window_.active()) return;
    window_ = Timer(timers_, timers_.singleShot(window, [this] {
                        // Cleared before the action runs, so a change made during it can open a
                        // new window.
                        window_ = Timer();
                        // The action may destroy this watcher and `action_` with it; the local
                        // copy keeps the running function alive, and no member is used after the
                        // call.
                        const auto action = action_;
                        if (action) action();
                    }));
}

} // namespace quorl::studio
