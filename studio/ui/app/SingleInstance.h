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
// connections from processes of the same user. Main thread only.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,    // this launch holds the lock and listens
        handedOver, // another launch holds it and took the documents: end with status 0
        unavailable // no lock could be had or handed over: run without one
    };
    struct Claim {
        Role role = Role::unavailable;
        std::unique_ptr<SingleInstance> instance; // for the primary
        std::string problem;                      // for unavailable
    };
    // `folder` is made with mode 0700 when missing and must belong to this user.
    static Claim claim(const std::string& folder, const std::vector<std::string>& documents);
    ~SingleInstance() override;

    // Documents a later launch handed over; empty asks to raise the studio.
    std::function<void(const std::vector<std::string>&)> onReceived;

    static constexpr char lockName[] = "studio.lock";
    static constexpr char socketName[] = "studio.sock";

private:
    SingleInstance(int lock, int listener, std::string socketPath);
    void accept();
    void read(int connection);

    int lock_;
    int listener_;
    std::string socketPath_;
    QSocketNotifier* acceptor_;
    struct Pending;
    std::vector<std::unique_ptr<Pending>> pending_;
};

} // namespace quorl::studio
