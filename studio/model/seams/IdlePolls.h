#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>

class QTimer;

namespace quorl::studio {

// Display-rate polls that rest while the program is idle: a repeating timer added here stops
// after half a second of frames in which nothing happened (no input, no posted call or socket
// traffic, no repaint asked for, no other timer) while the engine's output is quiet, and starts
// again at the next such event. The engine's wake posts one, so sound that starts while the
// polls rest (a preview, a live note, a remote command) brings them back at once; sound that
// starts on its own (a plug-in that keeps running while stopped) ends the output's quiet, which
// a check a few times a second sees while polls rest. Main thread only, but for `outputWoke`.
class IdlePolls final : public QObject {
public:
    static IdlePolls& shared();

    // The timer rests from now on; it is forgotten when destroyed or given to `forget`.
    void add(QTimer* timer);
    // The timer is its owner's again (which may stop it for good): a resting timer that is
    // cancelled must never be started by a wake.
    void forget(QTimer* timer);
    // The same for a timer that may never have been added, without making the registry.
    static void release(QTimer* timer);
    // Whether the engine's output is quiet; while none is given nothing rests.
    void setOutputQuiet(std::function<bool()> quiet) { outputQuiet_ = std::move(quiet); }
    // [any-thread] The engine was handed something: resting polls start again.
    static void outputWoke() noexcept;
    // Work a poll's frame still has to do without asking for a repaint (tiles to prefetch)
    // counts as activity: the polls keep going until it is done.
    void noteActivity() { ++activity_; }

    // Polls resting now.
    int resting() const { return resting_; }

    // How often resting polls ask whether the output is still quiet.
    static constexpr int kWatchMilliseconds = 250;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IdlePolls();
    struct Poll {
        std::uint64_t seen = 0;  // the activity count at the last frame
        int quietFrames = 0;
        bool resting = false;
    };
    void frame(QTimer* timer);
    void wake();
    void forgetGone(QTimer* timer);
    void rested();
    void watch();

    std::map<QTimer*, Poll> polls_;
    std::uint64_t activity_ = 0;
    int resting_ = 0;
    std::function<bool()> outputQuiet_;
    QTimer* watch_ = nullptr;  // runs while a poll rests
    bool filtering_ = false;
    static std::atomic<bool> anyResting_;
};

} // namespace quorl::studio
