#pragma once

#include <functional>
#include <memory>

#include "studio/model/remote/IAdvertiser.h"

namespace quorl::studio {

// DNS-SD announcements through the Avahi daemon: the client runs on Avahi's own poll thread,
// every call from the main thread takes that poll's lock, and the daemon's callbacks are handed
// to the main thread through `toMain`. A name taken by another service is replaced by Avahi's
// alternative; a daemon that goes away makes a new client, which publishes again once the
// daemon is back. Without a system bus nothing is announced, and the next publish tries again.
class AvahiAdvertiser final : public IAdvertiser {
public:
    using ToMain = std::function<void(std::function<void()>)>;
    explicit AvahiAdvertiser(ToMain toMain);
    ~AvahiAdvertiser() override;
    AvahiAdvertiser(const AvahiAdvertiser&) = delete;
    AvahiAdvertiser& operator=(const AvahiAdvertiser&) = delete;

    void publish(const std::string& name, const std::string& type, std::uint16_t port,
                 const std::vector<std::string>& txt) override;
    void reset() override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace quorl::studio
