#pragma once

#include "remotelink/transport/IQueue.h"
#include "remotelink/wire/Bytes.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorl::remotelink {

class LineChannel;
class Connection;

// The companion's side of the link: what the phone runs against the studio. The studio never
// makes these; its tests use them as the peer.
namespace client {

// Where the studio listens.
struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
};

// Why an operation of the kit's clients failed: "link" for the transport, else the kind the
// studio gave (or "failed"). The message is a sentence for the user.
struct RemoteError {
    std::string kind;
    std::string message;
    const std::string& description() const { return message; }
    bool operator==(const RemoteError&) const = default;
};

// Any decoded JSON value, shared and immutable.
class JSON {
public:
    using Object = std::map<std::string, JSON>;
    using Array = std::vector<JSON>;

    JSON(); // null
    explicit JSON(const nlohmann::json& value);
    JSON(const Object& object);

    const nlohmann::json& value() const { return *value_; }
    // The value as an object or array; empty when it is not one.
    Object object() const;
    Array array() const;
    bool isNull() const;
    std::string dump() const;

private:
    std::shared_ptr<const nlohmann::json> value_;
};

// Lets only the first of several racing completions through.
class Once {
public:
    bool pass() {
        std::lock_guard lock(mutex_);
        if (done_) return false;
        done_ = true;
        return true;
    }

private:
    std::mutex mutex_;
    bool done_ = false;
};

// The answer of a call: a result, or the error it failed with.
struct Outcome {
    JSON result;
    std::optional<RemoteError> error;
};

// The local API over the link: proves the device key in its hello, then calls methods and
// receives change events. Results arrive on the client's queue.
class RemoteClient {
public:
    struct Credentials {
        std::string macID;
        std::string device;
        std::string name;
        Bytes key;
    };

    using Done = std::function<void(Outcome)>;
    using Events = std::function<void(const std::string& topic, const JSON& data)>;
    using Closed = std::function<void(std::optional<std::string> reason)>;

    // Nothing is started. Without a queue the client runs on the process's API-client queue.
    RemoteClient(Endpoint endpoint, Credentials credentials, bool peerToPeer,
                 std::shared_ptr<IQueue> queue = nullptr);
    ~RemoteClient();
    RemoteClient(const RemoteClient&) = delete;
    RemoteClient& operator=(const RemoteClient&) = delete;

    // Connects, proves the device key and calls "hello" with `hello` and the proof.
    void connect(JSON::Object hello, Events events, Closed closed, Done done);
    // [any-thread]
    void call(const std::string& method, const JSON::Object& params, Done done);
    void call(const std::string& method, const JSON& params, Done done);
    void notify(const std::string& method, const JSON::Object& params);
    std::size_t backlog() const;
    void close();

    // "USB" over loopback (the USB relay), else "Wi-Fi", "Wired" or "Local" by the interface the
    // studio is reached through; empty before connecting.
    std::string linkName() const;

    const Credentials& credentials() const { return credentials_; }
    const std::shared_ptr<IQueue>& queue() const { return queue_; }

    struct Core;

private:
    Credentials credentials_;
    Endpoint endpoint_;
    std::shared_ptr<IQueue> queue_;
    std::shared_ptr<Core> core_;
};

// The interface name type of the route to `host`: "USB" for loopback, "Wi-Fi", "Wired", or
// "Local" when it cannot be told.
std::string linkNameFor(const std::string& host);

} // namespace client

} // namespace quorl::remotelink
