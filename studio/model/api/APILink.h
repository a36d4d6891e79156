#pragma once

#include <cstddef>
#include <string_view>

namespace quorl::studio {

// An API channel inside the process (a paired remote's line channel): the server hands it whole
// messages instead of writing a socket. Main thread.
class APILink {
public:
    virtual ~APILink() = default;
    // Bytes handed to the channel and not yet confirmed sent.
    virtual std::size_t backlog() const = 0;
    // Sends one message; the channel adds the line feed.
    virtual void send(std::string_view message) = 0;
    // Ends the channel's connection.
    virtual void cancel() = 0;
};

} // namespace quorl::studio
