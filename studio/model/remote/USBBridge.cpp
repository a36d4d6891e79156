/*
 * Relays byte streams between a port on USB-attached devices and a listener on this machine's
 * loopback, through a local daemon on a Unix socket. One long-lived connection reports devices
 * coming and going; each tunnel uses a connection of its own, which turns from property-list
 * messages into a raw stream once the daemon accepts the request. Device and tunnel bookkeeping
 * happens on the queue, where connecting blocks for a bounded time. The descriptor in use and the
 * stream list are guarded by a mutex instead, so that stopping can interrupt a blocked exchange
 * from another thread.
 */
#include "studio/model/remote/USBBridge.h"

#include "remotelink/transport/SerialQueue.h"
#include "remotelink/usb/Pipe.h"
#include "remotelink/usb/SocketStream.h"
#include "remotelink/wire/RemoteWire.h"

#include <nlohmann/json.hpp>
#include <plist/plist.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

namespace quorl::studio {

using remotelink::Bytes;
using remotelink::SocketStream;
using json = nlohmann::json;

namespace usb_bridge {

constexpr std::size_t listenRead = 16384;
constexpr std::size_t deviceRead = 65536;
constexpr std::size_t listenerRead = 262144;
// A lost listen connection is reopened by this timer or by the retry tick, whichever runs first;
// both look at listen_ beforehand, so the later one opens nothing.
constexpr auto restartDelay = std::chrono::seconds(2);
constexpr auto retryInterval = std::chrono::seconds(2);
constexpr auto replaceDelay = std::chrono::milliseconds(300);

// Assembled byte by byte, so neither the host's byte order nor alignment matters: 10 01 00 00 in
// hex reads as 0x110, which is 272.
std::uint32_t le32(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

void putLe32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(value >> shift));
}

// Builds the node tree recursively. A null, an array or another unsupported value anywhere inside
// makes the whole conversion return null, so a message is never sent with a field missing.
plist_t toPlist(const json& value) {
    switch (value.type()) {
    case json::value_t::object: {
        plist_t dict = plist_new_dict();
        for (const auto& [key, item] : value.items()) {
            plist_t node = toPlist(item);
            if (node == nullptr) {
                plist_free(dict);
                return nullptr;
            }
            // The dictionary takes over the node, so freeing the dictionary, here on failure or
            // later by the caller, frees everything below it.
            plist_dict_set_item(dict, key.c_str(), node);
        }
        return dict;
    }
    case json::value_t::string: return plist_new_string(value.get_ref<const std::string&>().c_str());
    case json::value_t::boolean: return plist_new_bool(value.get<bool>() ? 1 : 0);
    case json::value_t::number_unsigned: return plist_new_uint(value.get<std::uint64_t>());
    case json::value_t::number_integer: return plist_new_uint(std::uint64_t(value.get<std::int64_t>()));
    case json::value_t::number_float: return plist_new_real(value.get<double>());
    default: return nullptr;
    }
}

// Strings, numbers (unsigned or real), booleans and dictionaries with text keys; other nodes
// read as null, which no field the bridge looks at accepts.
json fromPlist(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        json out = json::object();
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        while (true) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            if (item == nullptr) {
                std::free(key);
                break;
            }
            std::string name = key != nullptr ? key : "";
            // libplist allocates the key, the string values and the iterator for the caller, hence
            // the explicit frees after each has been copied or finished with.
            std::free(key);
            out[name] = fromPlist(item);
        }
        std::free(iterator);
        return out;
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        json out = text != nullptr ? json(std::string(text)) : json();
        std::free(text);
        return out;
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return value;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        // NaN and infinity become null, which integerOf refuses.
        return std::isfinite(value) ? json(value) : json();
    }
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }
    default: return json();
    }
}

std::optional<json> decode(const std::uint8_t* bytes, std::size_t size) {
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes), std::uint32_t(size), &root);
    if (root == nullptr) return std::nullopt;
    std::optional<json> out;
    // A readable plist whose root is not a dictionary gives nothing, the same result as unreadable
    // bytes.
    if (plist_get_node_type(root) == PLIST_DICT) out = fromPlist(root);
    plist_free(root);
    return out;
}

// A number's integer value: unsigned as is, a real only when finite and within range.
std::optional<std::int64_t> integerOf(const json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // Rejected, because the cast would otherwise turn such a number into a negative id.
        if (number > std::uint64_t(INT64_MAX)) return std::nullopt;
        return std::int64_t(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound lies just below 2^53, up to which a double holds every integer exactly. The
        // cast then cuts the fraction: 5.7 becomes 5.
        if (!std::isfinite(number) || std::abs(number) > 9.0e15) return std::nullopt;
        return std::int64_t(number);
    }
    return std::nullopt;
}

// Kept to the end of the process: the last reference may go on the queue's own thread, which
// cannot join itself.
const std::shared_ptr<remotelink::SerialQueue>& sharedQueue() {
    static const auto* queue =
        new std::shared_ptr<remotelink::SerialQueue>(std::make_shared<remotelink::SerialQueue>("quorl.remote.usb"));
    return *queue;
}

} // namespace usb_bridge

// One relayed stream: the daemon socket that became a byte stream to the app's USB port, and a
// plain TCP connection to the listener's port.
struct USBBridge::Tunnel : std::enable_shared_from_this<Tunnel> {
    std::shared_ptr<SocketStream> device;
    std::shared_ptr<SocketStream> listener;
    // Runs at most once, from close(). The bridge uses it to forget the tunnel and plan a
    // replacement; clearing it beforehand makes the close final.
    std::function<void(const Tunnel&)> ended;
    bool closed = false;

    void close() {
        // Several paths can end the same tunnel, among them the pipe, a detached device and
        // stop(); the first one does the work.
        if (closed) return;
        closed = true;
        device->close();
        if (listener) listener->close();
        // Moved out before the call, so the tunnel no longer holds it while it runs. The handler
        // drops the bridge's reference to this tunnel, so whoever calls close() must hold one of
        // its own.
        auto handler = std::move(ended);
        ended = nullptr;
        if (handler) handler(*this);
    }
};

bool USBBridge::debug() {
    // The environment is read once per process, and nothing but exactly "1" turns logging on.
    static const bool on = [] {
        const char* value = std::getenv("QUORL_REMOTE_DEBUG");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return on;
}

void USBBridge::log(const std::string& line) const {
    if (!debug()) return;
    std::fwrite("usb: ", 1, 5, stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::shared_ptr<USBBridge> USBBridge::make(std::string macID, DevicesChanged devicesChanged, std::string daemonPath,
                                           std::shared_ptr<remotelink::IQueue> queue) {
    if (!queue) queue = usb_bridge::sharedQueue();
    auto bridge = std::make_shared<USBBridge>(std::move(macID), std::move(devicesChanged), std::move(daemonPath),
                                              std::move(queue));
    // Posted from here and not from the constructor, where no shared pointer owns the bridge yet
    // and a weak one could not be made. A bridge released before the queue gets to it starts
    // nothing.
    bridge->queue_->post([weak = std::weak_ptr(bridge)] {
        if (const auto self = weak.lock()) self->startListening();
    });
    return bridge;
}

USBBridge::USBBridge(std::string macID, DevicesChanged devicesChanged, std::string daemonPath,
                     std::shared_ptr<remotelink::IQueue> queue)
    : macID_(std::move(macID)), devicesChanged_(std::move(devicesChanged)), daemonPath_(std::move(daemonPath)),
      queue_(std::move(queue)) {}

USBBridge::~USBBridge() {
    stopped_ = true;
    shutDownAll();
}

// ---------------------------------------------------------------- the daemon's messages

int USBBridge::open(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Bounded exchanges: a daemon that stops answering costs 3 s, never the queue for good.
    timeval limit{exchangeTimeoutMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero: where sun_path has 108 bytes, 107 characters
    // fit and 108 are refused.
    if (path.size() >= sizeof address.sun_path) {
        ::close(fd);
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Frames one request: four little-endian words, then the dictionary as XML. The caller's
// dictionary is copied before the two client names are added.
std::optional<Bytes> USBBridge::message(const json& dictionary) {
    if (!dictionary.is_object()) return std::nullopt;
    json full = dictionary;
    full["ClientVersionString"] = "Quorl";
    full["ProgName"] = "Quorl";
    plist_t root = usb_bridge::toPlist(full);
    if (root == nullptr) return std::nullopt;
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    plist_free(root);
    if (xml == nullptr) return std::nullopt;
    Bytes out;
    out.reserve(headerSize + length);
    // The length counts the header too, which is why both readers subtract headerSize: 300 bytes
    // of XML are announced as 300 + headerSize.
    usb_bridge::putLe32(out, length + headerSize);
    usb_bridge::putLe32(out, 1); // version
    usb_bridge::putLe32(out, 8); // a property-list message
    usb_bridge::putLe32(out, 1); // tag
    out.insert(out.end(), xml, xml + length);
    plist_to_xml_free(xml);
    return out;
}

bool USBBridge::writeAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A socket may take just part of the bytes, so the loop goes on from done. MSG_NOSIGNAL
        // turns a closed peer into an error return; without it SIGPIPE could end the process.
        const ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += std::size_t(put);
    }
    return true;
}

namespace usb_bridge {

bool readExactly(int fd, std::uint8_t* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::recv(fd, into + done, size - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false; // the end, an error or the 3 s limit
        done += std::size_t(got);
    }
    return true;
}

} // namespace usb_bridge

// Takes exactly one message and not a byte more. After an accepted connect request the same
// descriptor carries the app's stream, and bytes read too far would be lost to the tunnel.
std::optional<json> USBBridge::readMessage(int fd) {
    std::uint8_t header[headerSize];
    if (!usb_bridge::readExactly(fd, header, headerSize)) return std::nullopt;
    const std::uint32_t length = usb_bridge::le32(header);
    // Checked before the subtraction, which would wrap around for a short length, and before the
    // allocation, which messageLimit keeps bounded.
    if (length < headerSize || length >= messageLimit) return std::nullopt;
    Bytes payload(length - headerSize);
    if (!usb_bridge::readExactly(fd, payload.data(), payload.size())) return std::nullopt;
    return usb_bridge::decode(payload.data(), payload.size());
}

// Takes at most one message off the front of the buffer. An incomplete one is left untouched until
// more bytes arrive, so the caller repeats the call until it hears incomplete or broken.
USBBridge::Parsed USBBridge::parse(Bytes& buffer, json& out) {
    if (buffer.size() < headerSize) return Parsed::incomplete;
    const std::uint32_t length = usb_bridge::le32(buffer.data());
    // A length below the header's own cannot describe a message, and nothing after it can be
    // framed again: the connection is dropped (and restarts).
    if (length < headerSize) return Parsed::broken;
    if (buffer.size() < length) return Parsed::incomplete;
    auto decoded = usb_bridge::decode(buffer.data() + headerSize, length - headerSize);
    // Removed before the decoding result is looked at: an unreadable message is skipped whole and
    // the next one still starts at the front.
    buffer.erase(buffer.begin(), buffer.begin() + length);
    if (!decoded) return Parsed::dropped;
    out = std::move(*decoded);
    return Parsed::message;
}

// ---------------------------------------------------------------- listening

void USBBridge::exchanging(int fd) {
    std::lock_guard lock(socketsMutex_);
    exchangeFd_ = fd;
}

void USBBridge::startListening() {
    if (stopped_) return;
    const int fd = open(daemonPath_);
    exchanging(fd);
    const auto listen = fd >= 0 ? message({{"MessageType", "Listen"}}) : std::nullopt;
    // stopped_ is tested after the descriptor was published: a stop() that came earlier is seen
    // here, and a later one finds the descriptor and shuts it down. The daemon's answer is not
    // awaited; whatever it sends arrives in readListen, which skips messages without a device id.
    const bool sent = listen && !stopped_ && writeAll(fd, *listen);
    exchanging(-1);
    if (!sent) {
        if (fd >= 0) ::close(fd);
        scheduleRetry();
        return;
    }
    listen_ = SocketStream::adopt(fd, queue_);
    {
        std::lock_guard lock(socketsMutex_);
        streams_.push_back(listen_);
    }
    listen_->watch([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->readListen();
    });
    // Needed after success as well, since the tick also refills missing tunnels.
    scheduleRetry();
}

void USBBridge::dropListen() {
    if (!listen_) return;
    listen_->close();
    listen_.reset();
    // Half a message left over from the old connection would put the framing of the new one out of
    // step.
    listenBuffer_.clear();
    // The devices are forgotten until a new connection announces them, so no tunnels are added
    // meanwhile. Open tunnels have sockets of their own and carry on.
    devices_.clear();
    if (devicesChanged_) devicesChanged_(0);
    // Weak: a bridge let go of meanwhile restarts nothing, and a queue never run again (a test's)
    // keeps no bridge alive.
    queue_->postAfter(usb_bridge::restartDelay, [weak = weak_from_this()] {
        if (const auto self = weak.lock(); self && !self->listen_) self->startListening();
    });
}

void USBBridge::readListen() {
    if (stopped_ || !listen_) return;
    std::uint8_t chunk[usb_bridge::listenRead];
    bool delivered = false;
    // Reads until the socket would block. Both loops test listen_ because dropListen clears it
    // from inside them.
    while (listen_) {
        const auto got = listen_->read(chunk, sizeof chunk);
        if (got.kind == SocketStream::Read::wouldBlock) break;
        if (got.kind == SocketStream::Read::ended) {
            dropListen();
            break;
        }
        delivered = true;
        listenBuffer_.insert(listenBuffer_.end(), chunk, chunk + got.size);
        while (listen_) {
            json message;
            const Parsed parsed = parse(listenBuffer_, message);
            if (parsed == Parsed::incomplete) break;
            if (parsed == Parsed::broken) {
                dropListen();
                break;
            }
            if (parsed == Parsed::dropped) continue;
            const auto type = message.find("MessageType");
            const auto id = message.find("DeviceID");
            if (debug()) {
                std::string line = "message ";
                line += type != message.end() && type->is_string() ? type->get<std::string>() : "?";
                line += ' ';
                if (id != message.end()) line += id->is_string() ? id->get<std::string>() : id->is_number() ? id->dump() : "";
                log(line);
            }
            const auto device = id != message.end() ? usb_bridge::integerOf(*id) : std::nullopt;
            // Messages without a text type or a usable device id are passed over.
            if (type == message.end() || !type->is_string() || !device) continue;
            const std::string& kind = type->get_ref<const std::string&>();
            if (kind == "Attached") {
                const auto properties = message.find("Properties");
                const json* connection = nullptr;
                if (properties != message.end() && properties->is_object()) {
                    const auto found = properties->find("ConnectionType");
                    if (found != properties->end()) connection = &*found;
                }
                // Devices reached over the network are never used.
                if (connection == nullptr || !connection->is_string() || *connection != "USB") continue;
                devices_.insert(*device);
            } else if (kind == "Detached") {
                devices_.erase(*device);
                if (const auto found = tunnels_.find(*device); found != tunnels_.end()) {
                    // Taken out of the table before closing: each close runs the ended handler,
                    // which looks into tunnels_ and would otherwise erase from the very map being
                    // walked. The moved map also keeps the tunnels alive through the loop.
                    auto open = std::move(found->second);
                    tunnels_.erase(found);
                    for (auto& [key, tunnel] : open) tunnel->close();
                }
            }
            if (devicesChanged_) devicesChanged_(int(devices_.size()));
        }
    }
    // Waits until the whole batch is read, so a device attached and detached within it gets no
    // tunnel.
    if (delivered) connectAll();
}

void USBBridge::scheduleRetry() {
    // retryMade_ stays set, so repeated calls never start a second chain of ticks.
    if (retryMade_ || stopped_) return;
    retryMade_ = true;
    retry_ = queue_->postAfter(usb_bridge::retryInterval, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->retryTick();
    });
}

void USBBridge::retryTick() {
    if (stopped_) return;
    // Renewed before the work, and retry_ always names the latest timer, the one stop() has to
    // cancel.
    retry_ = queue_->postAfter(usb_bridge::retryInterval, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->retryTick();
    });
    if (!listen_) startListening();
    connectAll();
}

// ---------------------------------------------------------------- tunnels

void USBBridge::setListenerPort(std::optional<std::uint16_t> port) {
    // The port belongs to the queue, so it is changed there. Without a port no new tunnels are
    // opened, while those already open stay.
    queue_->post([weak = weak_from_this(), port] {
        const auto self = weak.lock();
        if (!self) return;
        self->port_ = port;
        self->connectAll();
    });
}

// Brings each attached device up to two tunnels. It can be called at any time on the queue: a
// device with one tunnel gets one more, and a device with two gets none.
void USBBridge::connectAll() {
    if (debug()) {
        std::string line = "connectAll port=" + (port_ ? std::to_string(*port_) : std::string("nil")) + " devices=[";
        bool first = true;
        for (const auto id : devices_) {
            line += (first ? "" : ",") + std::to_string(id);
            first = false;
        }
        line += "] tunnels=[";
        first = true;
        for (const auto& [id, open] : tunnels_) {
            line += (first ? "" : ",") + std::to_string(id) + ":" + std::to_string(open.size());
            first = false;
        }
        log(line + "]");
    }
    if (stopped_ || !port_) return;
    // Walks a copy, so a change to devices_ during the pass cannot invalidate the iteration.
    for (const auto id : std::set<std::int64_t>(devices_)) {
        while (!stopped_ && tunnels_[id].size() < 2) {
            const int fd = open(daemonPath_);
            if (fd < 0) return; // the daemon is gone: the next pass tries again
            exchanging(fd);
            const auto request =
                message({{"MessageType", "Connect"}, {"DeviceID", id}, {"PortNumber", portNumber}});
            std::optional<json> reply;
            if (request && !stopped_ && writeAll(fd, *request)) reply = readMessage(fd);
            exchanging(-1);
            bool accepted = false;
            if (reply) {
                const auto number = reply->find("Number");
                // Only a numeric zero means the daemon connected. A missing reply, a timeout or
                // any other number counts as a refusal.
                accepted = number != reply->end() && number->is_number() &&
                           usb_bridge::integerOf(*number) == std::int64_t(0);
            }
            if (!accepted || stopped_) {
                if (!stopped_) log("connect to " + std::to_string(id) + " refused");
                ::close(fd);
                // Goes on to the next device; trying again here would loop for as long as the
                // device refuses. The next retry tick asks again.
                break;
            }
            auto tunnel = std::make_shared<Tunnel>();
            tunnel->device = SocketStream::adopt(fd, queue_);
            tunnel->ended = [weak = weak_from_this(), id](const Tunnel& ended) {
                const auto self = weak.lock();
                if (!self) return;
                if (const auto found = self->tunnels_.find(id); found != self->tunnels_.end())
                    found->second.erase(&ended);
                // The pause keeps a listener that is absent or hangs up at once from causing a
                // tight loop of connecting and closing.
                self->queue_->postAfter(usb_bridge::replaceDelay, [weak] {
                    if (const auto bridge = weak.lock(); bridge && !bridge->stopped_) bridge->connectAll();
                });
            };
            // Keyed by the tunnel's address, which is what the ended handler erases by; the value
            // is the bridge's owning reference.
            tunnels_[id].emplace(tunnel.get(), tunnel);
            {
                std::lock_guard lock(socketsMutex_);
                streams_.push_back(tunnel->device);
            }
            // The preface goes first and whole, before any relayed byte.
            const std::string preface = std::string(remotelink::RemoteWire::usbPrefix) + macID_ + "\n";
            tunnel->device->writeAll(reinterpret_cast<const std::uint8_t*>(preface.data()), preface.size());
            const int local = remotelink::connectLoopback(*port_);
            // The close is posted and not made on the spot. An immediate one would take the tunnel
            // out of the table, the count would never reach two, and this loop would keep opening
            // tunnels. Left in the table, failed tunnels still count, so the pass ends after two.
            if (local < 0) {
                // The listener is not there (yet): the tunnel ends, and is replaced 0.3 s later.
                queue_->post([tunnel] { tunnel->close(); });
            } else {
                tunnel->listener = SocketStream::adopt(local, queue_);
                {
                    std::lock_guard lock(socketsMutex_);
                    streams_.push_back(tunnel->listener);
                }
                remotelink::Pipe::join(
                    tunnel->device, tunnel->listener,
                    [weak = std::weak_ptr(tunnel)] {
                        if (const auto ended = weak.lock()) ended->close();
                    },
                    usb_bridge::deviceRead, usb_bridge::listenerRead);
            }
            log("tunnel to " + std::to_string(id) + " open (" + std::to_string(tunnels_[id].size()) + ")");
        }
    }
}

// ---------------------------------------------------------------- stopping

void USBBridge::shutDownAll() {
    std::lock_guard lock(socketsMutex_);
    // Shutting down wakes a blocked send or receive but leaves the descriptor open; the thread
    // running the exchange still owns it and closes it.
    if (exchangeFd_ >= 0) ::shutdown(exchangeFd_, SHUT_RDWR);
    for (const auto& weak : streams_)
        if (const auto stream = weak.lock()) stream->shutdown();
    streams_.clear();
}

// The order matters: the flag keeps new exchanges from starting, the shutdown wakes one that is
// blocking the queue, and then the cleanup can get its turn there. Returns once that cleanup has
// run.
void USBBridge::stop() {
    stopped_ = true;
    shutDownAll();
    std::promise<void> done;
    auto finished = done.get_future();
    // Refers to the promise on this stack frame, which holds because stop() does not return before
    // set_value, the last step.
    const auto work = [self = shared_from_this(), &done] {
        if (self->retry_ != 0) self->queue_->cancel(self->retry_);
        if (self->listen_) self->listen_->close();
        self->listen_.reset();
        auto open = std::move(self->tunnels_);
        self->tunnels_.clear();
        for (auto& [id, tunnels] : open)
            for (auto& [key, tunnel] : tunnels) {
                tunnel->ended = nullptr; // stopping replaces nothing
                tunnel->close();
            }
        done.set_value();
    };
    // Only a SerialQueue can say whether this is its own thread. With another kind of queue,
    // someone else has to run it while stop() waits.
    const auto* serial = dynamic_cast<const remotelink::SerialQueue*>(queue_.get());
    if (serial != nullptr && serial->isCurrent()) {
        work(); // a misuse, but waiting here would never end
        return;
    }
    queue_->post(work);
    finished.wait();
}

} // namespace quorl::studio
