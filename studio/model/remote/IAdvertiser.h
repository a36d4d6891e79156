#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorl::studio {

// Where the remote listener announces itself on the local network (DNS-SD): one service at a
// time. Main thread; an advertiser that cannot reach its daemon does nothing and tries again
// at the next publish.
class IAdvertiser {
public:
    virtual ~IAdvertiser() = default;
    // Replaces whatever was published with this service.
    virtual void publish(const std::string& name, const std::string& type, std::uint16_t port,
                         const std::vector<std::string>& txt) = 0;
    // Withdraws the service; nothing when none is published.
    virtual void reset() = 0;
};

} // namespace quorl::studio
