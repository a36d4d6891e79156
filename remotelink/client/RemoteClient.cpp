/*
 * Matches JSON-RPC calls with their answers over a line channel, and finds out what kind of
 * network leads to the studio. connect starts the channel, and once it is ready sends "hello" with
 * the proof as an ordinary call. Each call waits in a map under its id until receive finds the
 * answer, the line proves unwritable or closedStep fails what is left; whichever removes the entry
 * runs its callback, so no call is answered twice. The mutex in Core guards that map, the handlers
 * and the flags, and is released before app callbacks run.
 */
#include "remotelink/client/RemoteClient.h"

#include "remotelink/channel/LineChannel.h"
#include "remotelink/transport/SerialQueue.h"
#include "remotelink/transport/TlsConnection.h"
#include "remotelink/wire/Base64.h"
#include "remotelink/wire/RemoteWire.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

namespace quorl::remotelink::client {

using nlohmann::json;

namespace remote_client_detail {

// One queue for every API client of the process, kept until exit: a client released while one of its
// callbacks runs then never takes the queue's thread down from inside that thread.
std::shared_ptr<IQueue> defaultQueue() {
    static const std::shared_ptr<IQueue> queue = std::make_shared<SerialQueue>();
    return queue;
}

} // namespace remote_client_detail

using remote_client_detail::defaultQueue;

// value_ points to a JSON null here, not to nothing, so the other methods can dereference it
// without a check.
JSON::JSON() : value_(std::make_shared<const json>()) {}
JSON::JSON(const json& value) : value_(std::make_shared<const json>(value)) {}
JSON::JSON(const Object& object) {
    // Starts as an object so that an empty map becomes {} and not null.
    json value = json::object();
    for (const auto& [key, member] : object) value[key] = member.value();
    value_ = std::make_shared<const json>(std::move(value));
}

JSON::Object JSON::object() const {
    Object result;
    if (value_->is_object())
        for (const auto& [key, member] : value_->items()) result.emplace(key, JSON(member));
    return result;
}

JSON::Array JSON::array() const {
    Array result;
    if (value_->is_array())
        for (const auto& member : *value_) result.emplace_back(member);
    return result;
}

bool JSON::isNull() const { return value_->is_null(); }

std::string JSON::dump() const { return value_->dump(); }

struct RemoteClient::Core {
    std::shared_ptr<LineChannel> channel;
    std::shared_ptr<IQueue> queue;
    Credentials credentials;
    std::string host;

    std::mutex lock;
    std::int64_t nextID = 1;
    std::map<std::int64_t, Done> pending;
    Events events;
    Closed closedHandler;
    bool isClosed = false;
    bool started = false;

    // Posts the callback instead of running it, because call invokes this with the lock held and a
    // callback that made another call would deadlock.
    void fail(Done done, RemoteError error) {
        queue->post([done = std::move(done), error = std::move(error)] { done({JSON(), error}); });
    }

    void call(const std::string& method, const json& params, Done done) {
        std::int64_t id = 0;
        {
            std::lock_guard guard(lock);
            if (isClosed) {
                fail(std::move(done), {"link", "Not connected"});
                return;
            }
            id = nextID++;
            // Registered before the line leaves, so no answer can beat its waiter.
            pending.emplace(id, std::move(done));
        }
        try {
            channel->send(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
        } catch (const std::invalid_argument&) {
            // The line was not sent, so the waiter is taken back and failed here. If it is already
            // gone, closedStep or an answer got to it first and there is nothing left to report.
            Done taken;
            {
                std::lock_guard guard(lock);
                const auto found = pending.find(id);
                if (found == pending.end()) return;
                taken = std::move(found->second);
                pending.erase(found);
            }
            fail(std::move(taken), {"failed", "The call could not be written as JSON"});
        }
    }

    // Sorts a line into an event or an answer. Lines that are not JSON objects, events without a
    // text topic and answers with an unknown id are dropped silently, and the connection stays up.
    void receive(const Bytes& line) {
        const json message = json::parse(line.begin(), line.end(), nullptr, false);
        if (message.is_discarded() || !message.is_object()) return;
        const auto method = message.find("method");
        if (method != message.end() && method->is_string() && *method == "event") {
            const auto params = message.find("params");
            if (params == message.end() || !params->is_object()) return;
            const auto topic = params->find("topic");
            if (topic == params->end() || !topic->is_string()) return;
            Events handler;
            {
                std::lock_guard guard(lock);
                handler = events;
            }
            if (!handler) return;
            const auto data = params->find("data");
            handler(topic->get<std::string>(), data == params->end() ? JSON() : JSON(*data));
            return;
        }
        const auto idField = message.find("id");
        if (idField == message.end() || !idField->is_number()) return;
        std::int64_t id = 0;
        // An id may come back in another number form: 7.0 is accepted as 7, and a fraction such as
        // 7.9 is cut to 7 as well. The bounds lie just inside the signed 64-bit range, about
        // 9.223e18, because casting a double beyond it is undefined.
        if (idField->is_number_float()) {
            const double value = idField->get<double>();
            if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18) return;
            id = std::int64_t(value);
        } else if (idField->is_number_unsigned()) {
            // The parser stores non-negative integers as unsigned, so an ordinary id such as 7
            // takes this branch.
            if (idField->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return;
            id = std::int64_t(idField->get<std::uint64_t>());
        } else {
            id = idField->get<std::int64_t>();
        }
        Done done;
        {
            std::lock_guard guard(lock);
            const auto found = pending.find(id);
            if (found == pending.end()) return;
            done = std::move(found->second);
            pending.erase(found);
        }
        // An error object wins over a result in the same message. An error that is null or not an
        // object is ignored, and an answer with neither counts as success with a null result.
        const auto error = message.find("error");
        if (error != message.end() && error->is_object()) {
            RemoteError failure{"failed", "Failed"};
            const auto data = error->find("data");
            if (data != error->end() && data->is_object()) {
                const auto kind = data->find("kind");
                if (kind != data->end() && kind->is_string()) failure.kind = kind->get<std::string>();
            }
            const auto text = error->find("message");
            if (text != error->end() && text->is_string()) failure.message = text->get<std::string>();
            done({JSON(), failure});
            return;
        }
        const auto result = message.find("result");
        done({result == message.end() ? JSON() : JSON(*result), std::nullopt});
    }

    // Setting isClosed and emptying the map under one lock leaves no gap: a call made meanwhile is
    // either in taken or sees isClosed and fails. Waiters are answered in id order, then the
    // closed handler runs; it gets the bare reason, without the default text the waiters see.
    void closedStep(const std::optional<std::string>& reason) {
        std::map<std::int64_t, Done> taken;
        Closed handler;
        {
            std::lock_guard guard(lock);
            isClosed = true;
            taken.swap(pending);
            handler = std::move(closedHandler);
            closedHandler = nullptr;
        }
        const RemoteError error{"link", reason.value_or("The connection closed")};
        for (auto& [id, done] : taken) done({JSON(), error});
        if (handler) handler(reason);
    }
};

RemoteClient::RemoteClient(Endpoint endpoint, Credentials credentials, bool peerToPeer, std::shared_ptr<IQueue> queue)
    : credentials_(std::move(credentials)), endpoint_(std::move(endpoint)),
      queue_(queue ? std::move(queue) : defaultQueue()), core_(std::make_shared<Core>()) {
    // Reads the members, since the arguments they were built from have been moved.
    auto parameters = RemoteWire::parameters({{credentials_.key, credentials_.device}}, peerToPeer);
    auto connection = TlsConnection::connect(endpoint_.host, endpoint_.port, std::move(parameters));
    core_->channel = LineChannel::make(connection, queue_);
    core_->queue = queue_;
    core_->credentials = credentials_;
    core_->host = endpoint_.host;
}

RemoteClient::~RemoteClient() = default;

void RemoteClient::connect(JSON::Object hello, Events events, Closed closed, Done done) {
    {
        std::lock_guard guard(core_->lock);
        core_->events = std::move(events);
        core_->closedHandler = std::move(closed);
        core_->started = true;
    }
    // The ready and closed callbacks share one waiter, and once decides which of them may use it.
    // After ready has passed, the waiter moves into the pending map, so a later close fails it
    // through closedStep.
    auto once = std::make_shared<Once>();
    std::weak_ptr<Core> weak = core_;
    auto waiter = std::make_shared<Done>(std::move(done));
    auto helloParams = std::make_shared<JSON::Object>(std::move(hello));
    core_->channel->start(
        [weak, once, waiter, helloParams] {
            const auto core = weak.lock();
            // The order matters: when the client is gone, once stays unspent and the closed
            // callback can still answer the waiter.
            if (!core || !once->pass()) return;
            const auto secret = core->channel->connection()->sessionSecret();
            if (!secret) {
                core->channel->connection()->cancel();
                (*waiter)({JSON(), RemoteError{"link", "The secure connection gave no session secret"}});
                return;
            }
            json params = JSON(*helloParams).value();
            // Written after the app's own fields, so "client" and "remote" replace any the app put
            // in hello.
            params["client"] = core->credentials.name;
            params["remote"] = {
                {"device", core->credentials.device},
                {"proof", base64::encode(RemoteWire::proof(core->credentials.key, *secret))},
                {"protocol", RemoteWire::protocolVersion},
            };
            core->call("hello", params, std::move(*waiter));
        },
        [weak](Bytes line) {
            if (const auto core = weak.lock()) core->receive(line);
        },
        [weak, once, waiter](std::optional<std::string> reason) {
            if (once->pass()) (*waiter)({JSON(), RemoteError{"link", reason.value_or("The connection closed")}});
            if (const auto core = weak.lock()) core->closedStep(reason);
        });
}

// Sends {} for an empty map, while the overload below passes on whatever value it gets, null and
// arrays included.
void RemoteClient::call(const std::string& method, const JSON::Object& params, Done done) {
    core_->call(method, JSON(params).value(), std::move(done));
}

void RemoteClient::call(const std::string& method, const JSON& params, Done done) {
    core_->call(method, params.value(), std::move(done));
}

// Carries no id, so nothing is registered in the pending map.
void RemoteClient::notify(const std::string& method, const JSON::Object& params) {
    try {
        core_->channel->send(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", JSON(params).value()}});
    } catch (const std::invalid_argument&) {
        // Nothing is sent and nothing waits for an answer.
    }
}

std::size_t RemoteClient::backlog() const { return core_->channel->backlog(); }

// Answers no waiting call itself; closedStep does that when the channel reports its end.
void RemoteClient::close() { core_->channel->close(); }

std::string RemoteClient::linkName() const {
    {
        // The lock covers the flag alone, because the name lookup that follows can block.
        std::lock_guard guard(core_->lock);
        if (!core_->started) return {};
    }
    return linkNameFor(endpoint_.host);
}

// Finds the local address the system would use towards the host, then the interface that owns it.
// Each failure on the way gives "Local". Resolving a host name may block, and the first address
// found is the one used.
std::string linkNameFor(const std::string& host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), "9", &hints, &found) != 0 || !found) return "Local";
    std::string result = "Local";
    // A datagram socket "connected" to the host sends nothing but learns the route's own address.
    const int fd = socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // Each step runs only if the one before it worked, so a failed socket skips the rest; the
    // cleanup below still runs in either case.
    const bool routed = fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0 &&
                        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    if (fd >= 0) ::close(fd);
    freeaddrinfo(found);
    if (!routed) return result;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return result;
    for (ifaddrs* each = interfaces; each; each = each->ifa_next) {
        // Interfaces may have no address at all, and the casts below are valid only for the
        // matching family.
        if (!each->ifa_addr || each->ifa_addr->sa_family != local.ss_family) continue;
        bool same = false;
        if (local.ss_family == AF_INET)
            same = reinterpret_cast<sockaddr_in*>(each->ifa_addr)->sin_addr.s_addr ==
                   reinterpret_cast<sockaddr_in*>(&local)->sin_addr.s_addr;
        else if (local.ss_family == AF_INET6)
            same = std::memcmp(&reinterpret_cast<sockaddr_in6*>(each->ifa_addr)->sin6_addr,
                               &reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr, sizeof(in6_addr)) == 0;
        if (!same) continue;
        struct stat info{};
        const std::string sys = std::string("/sys/class/net/") + each->ifa_name;
        // Wireless is tested before device because a Wi-Fi adapter usually has both entries in
        // sysfs. For wlan0 the first path is /sys/class/net/wlan0/wireless. An interface with
        // neither, such as a bridge or tunnel, stays "Local".
        if (each->ifa_flags & IFF_LOOPBACK) result = "USB";
        else if (stat((sys + "/wireless").c_str(), &info) == 0) result = "Wi-Fi";
        else if (stat((sys + "/device").c_str(), &info) == 0) result = "Wired";
        break;
    }
    freeifaddrs(interfaces);
    return result;
}

} // namespace quorl::remotelink::client
