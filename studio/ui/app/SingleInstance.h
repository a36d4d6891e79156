#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QSocketNotifier;

namespace quorl::studio {

// Every argument after "--files", made absolute against the current folder: how the
// desktop's launcher hands documents over ("QuorlMac --files %F").
std::vector<std::string> filesArguments(std::span<const std::string> arguments);

// One studio per user. The first launch takes a lock in the runtime folder and listens on a
// socket beside it; a later launch finds the lock taken, hands its documents (none: a request
// to raise the studio) to the first over the socket and ends. The listener only takes
// connections from processes of the same user. A launch claims before the application object
// exists (a hand-over needs no display), and the primary takes hand-overs only once `start`
// is called, after it does. Main thread only.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,    // this launch holds the lock and listens
        handedOver, // another launch holds it and took the documents: end with status 0
        unanswered, // another launch holds it but did not take them in time: end with status 1
        unavailable // no lock could be had: run without one
    };
    struct Claim {
        Role role = Role::unavailable;
        std::unique_ptr<SingleInstance> instance; // for the primary
        std::string problem;                      // for unanswered and unavailable
    };
    // `folder` is made with mode 0700 when missing and must belong to this user.
    static Claim claim(const std::string& folder, const std::vector<std::string>& documents);
    ~SingleInstance() override;

    // Starts taking hand-overs; once the application object exists, since a socket watch
    // needs its event loop. Those that connected meanwhile wait in the queue. Idempotent.
    void start();

    // Documents a later launch handed over; empty asks to raise the studio.
    std::function<void(const std::vector<std::string>&)> onReceived;

    static constexpr char lockName[] = "studio.lock";
    static constexpr char socketName[] = "studio.sock";
    // How long a later launch tries to reach the first and hear that it took the documents,
    // connecting included: a first launch that is stopped or hung must not hold it for ever.
    static constexpr int handOverDeadlineMs = 5000;

private:
    SingleInstance(int lock, int listener, std::string socketPath);
    void accept();
    void read(int connection);

    int lock_;
    int listener_;
    std::string socketPath_;
    QSocketNotifier* acceptor_ = nullptr;
    struct Pending;
    std::vector<std::unique_ptr<Pending>> pending_;
};

} // namespace quorl::studio
