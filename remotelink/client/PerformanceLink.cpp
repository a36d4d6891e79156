/*
 * Carries one connection from proof to end and learns the studio's clock on the way. Once the
 * connection is ready, prove sends the proof line and readAcknowledgement waits for the answer;
 * begin then opens send and starts two loops, one reading frames and one sending pings. Pongs feed
 * the clock, which now reads to stamp notes and controllers. Connection and timer callbacks reach
 * the shared Core through weak references, and its mutex guards the clock, flags, timer and
 * handlers. App handlers run with that mutex released, because it is not recursive.
 */
#include "remotelink/client/PerformanceLink.h"

#include "remotelink/channel/LineChannel.h"
#include "remotelink/transport/Connection.h"
#include "remotelink/transport/SerialQueue.h"
#include "remotelink/transport/TlsConnection.h"
#include "remotelink/wire/Base64.h"
#include "remotelink/wire/RemoteWire.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

namespace quorl::remotelink::client {

// The transport's error, told apart from the kit's error the app sees.
using TransportError = quorl::remotelink::RemoteError;

namespace performance_link_detail {

// One queue for every performance link of the process, kept until exit: a client released while one of its
// callbacks runs then never takes the queue's thread down from inside that thread.
std::shared_ptr<IQueue> defaultQueue() {
    static const std::shared_ptr<IQueue> queue = std::make_shared<SerialQueue>();
    return queue;
}

// high has to fit in T, or the cast would wrap after the clamp. With high 255, 300 becomes 255 and
// -5 becomes 0, where a bare cast to eight bits would give 44 and 251.
template <typename T>
T clamped(int value, int high) {
    return T(std::clamp(value, 0, high));
}

} // namespace performance_link_detail

// Core owns the connection, so a strong capture of Core in the connection's state handler would
// form a cycle that keeps both alive.
struct PerformanceLink::Core : std::enable_shared_from_this<PerformanceLink::Core> {
    std::shared_ptr<Connection> connection;
    std::shared_ptr<IQueue> queue;
    RemoteClient::Credentials credentials;
    std::chrono::nanoseconds tick{};

    mutable std::mutex lock;
    ClockSync clock;
    bool ready = false;
    Bytes inbound;
    std::optional<IQueue::TimerId> timer;
    StatusHandler statusHandler;
    Closed closedHandler;
    bool isClosed = false;
    int pingCount = 0;
    Once once;
    Started started;

    // Reports how the start went, at most once: the first call wins, so after a successful start
    // an error reaches the app through finish alone. The callback runs after the lock is released
    // and may itself call note or close.
    void outcome(std::optional<RemoteError> error) {
        if (!once.pass()) return;
        Started done;
        {
            std::lock_guard guard(lock);
            done = std::move(started);
            started = nullptr;
        }
        if (done) done(std::move(error));
    }

    void onState(ConnectionState state, const std::optional<TransportError>& error) {
        switch (state) {
        // Waiting ends the link just as failed does; nothing here tries again. outcome precedes
        // finish, so the app hears that the start failed before its closed handler runs.
        case ConnectionState::waiting:
        case ConnectionState::failed: {
            const std::string text = error ? LineChannel::describe(*error) : "The connection failed";
            outcome(RemoteError{"link", text});
            finish(text);
            break;
        }
        // finish cancels the connection itself, so this state may follow an end already reported;
        // once and isClosed then stop a second report. When the app closes during the handshake,
        // this outcome answers the start, since finish does not.
        case ConnectionState::cancelled:
            outcome(RemoteError{"link", "Closed"});
            finish(std::nullopt);
            break;
        case ConnectionState::ready:
            prove();
            break;
        case ConnectionState::setup:
        case ConnectionState::preparing:
            break;
        }
    }

    void prove() {
        // The proof is computed from the device key and this connection's session secret, so each
        // connection needs its own.
        const auto secret = connection->sessionSecret();
        if (!secret) {
            // The connection is left as it is; the app closes the link.
            outcome(RemoteError{"link", "No session secret"});
            return;
        }
        const nlohmann::json request = {
            {"performance",
             {{"device", credentials.device}, {"proof", base64::encode(RemoteWire::proof(credentials.key, *secret))}}}};
        Bytes line = bytesOf(request.dump());
        line.push_back('\n');
        connection->send(std::move(line), [](std::optional<TransportError>) {});
        readAcknowledgement(std::make_shared<Bytes>());
    }

    // Calls itself with the same buffer until a newline has come, as the line may arrive in
    // pieces. Frames may follow it in the same read: of 27 bytes that begin with a 21-byte line,
    // newline included, the last 6 go to inbound.
    void readAcknowledgement(std::shared_ptr<Bytes> buffer) {
        std::weak_ptr<Core> weak = weak_from_this();
        connection->receive(1, 4096, [weak, buffer](Bytes content, bool complete, std::optional<TransportError> error) {
            const auto self = weak.lock();
            if (!self) return;
            buffer->insert(buffer->end(), content.begin(), content.end());
            const auto newline = std::find(buffer->begin(), buffer->end(), std::uint8_t('\n'));
            if (newline == buffer->end()) {
                if (complete || error) self->outcome(RemoteError{"link", "The studio refused the performance channel"});
                else self->readAcknowledgement(buffer);
                return;
            }
            // Bad text parses to a discarded value instead of throwing, and counts as a refusal
            // because it is not an object. The contains check must come before the lookup, since
            // operator[] on a const object requires the key to exist.
            const auto answer = nlohmann::json::parse(buffer->begin(), newline, nullptr, false);
            const bool accepted = answer.is_object() && answer.contains("performance") &&
                                  answer["performance"].is_string() && answer["performance"] == "ok";
            {
                std::lock_guard guard(self->lock);
                self->inbound.assign(newline + 1, buffer->end());
            }
            if (!accepted) {
                // A refusing studio closes the connection, which ends the link.
                self->outcome(RemoteError{"link", "The studio refused the performance channel"});
                return;
            }
            // Runs before success is reported, so a note sent from inside the app's callback
            // already passes the ready check.
            self->begin();
            self->outcome(std::nullopt);
        });
    }

    void begin() {
        {
            std::lock_guard guard(lock);
            ready = true;
        }
        // Frames the studio sent right behind its acknowledgement.
        handleInbound({}, hostNanoseconds());
        receiveLoop();
        onTick();
    }

    // Arms the next tick, then picks a frame by count. Counts 1 to 16 each ping; after that 17
    // sends nothing, 18 a heartbeat, 19 nothing and 20 a ping, so with a 125 ms tick pings are
    // then 500 ms apart.
    void onTick() {
        int n = 0;
        {
            // Checking isClosed and arming the timer share one lock, so finish either stops this
            // tick or finds the new timer to cancel.
            std::lock_guard guard(lock);
            if (isClosed) return;
            n = ++pingCount;
            std::weak_ptr<Core> weak = weak_from_this();
            timer = queue->postAfter(tick, [weak] {
                if (const auto self = weak.lock()) self->onTick();
            });
        }
        if (n <= 16 || n % 4 == 0) send({PerformanceFrame::Ping{hostNanoseconds()}});
        else if (n % 2 == 0) send({PerformanceFrame::Heartbeat{}});
    }

    // The caller reads arrival before this method locks or decodes, so that work does not count as
    // travel time in the clock's samples.
    void handleInbound(const Bytes& content, std::uint64_t arrival) {
        std::vector<PerformanceFrame> frames;
        {
            std::lock_guard guard(lock);
            inbound.insert(inbound.end(), content.begin(), content.end());
            frames = PerformanceFrame::decode(inbound);
        }
        for (const PerformanceFrame& frame : frames) {
            if (const auto* pong = std::get_if<PerformanceFrame::Pong>(&frame.value)) {
                std::lock_guard guard(lock);
                clock.add(pong->sent, pong->studio, arrival);
            } else if (const auto* status = std::get_if<PerformanceFrame::Status>(&frame.value)) {
                StatusHandler handler;
                {
                    std::lock_guard guard(lock);
                    handler = statusHandler;
                }
                if (handler) handler(status->status);
            }
        }
    }

    void receiveLoop() {
        std::weak_ptr<Core> weak = weak_from_this();
        connection->receive(1, 16384, [weak](Bytes content, bool complete, std::optional<TransportError> error) {
            const auto self = weak.lock();
            if (!self) return;
            // Content comes before the end check, because the last bytes can arrive together with
            // complete or an error.
            if (!content.empty()) self->handleInbound(content, hostNanoseconds());
            if (complete || error) {
                self->finish(error ? std::optional<std::string>(LineChannel::describe(*error)) : std::nullopt);
                return;
            }
            self->receiveLoop();
        });
    }

    void send(const PerformanceFrame& frame) {
        std::lock_guard guard(lock);
        if (!ready || isClosed) return;
        // Handed over under the lock so frames keep the order they were made in.
        connection->send(frame.encoded(), [](std::optional<TransportError>) {});
    }

    // Several ends can meet here: close, a read error, a state change. The first call takes the
    // closed handler and later ones find none, though they still cancel the connection. No message
    // means an end without an error.
    void finish(std::optional<std::string> message) {
        Closed handler;
        std::optional<IQueue::TimerId> pending;
        {
            std::lock_guard guard(lock);
            if (!isClosed) {
                isClosed = true;
                handler = std::move(closedHandler);
                closedHandler = nullptr;
            }
            pending = timer;
            timer.reset();
        }
        if (pending) queue->cancel(*pending);
        connection->cancel();
        if (handler) handler(std::move(message));
    }
};

PerformanceLink::PerformanceLink(Endpoint endpoint, RemoteClient::Credentials credentials, bool peerToPeer,
                                 std::shared_ptr<IQueue> queue, std::chrono::nanoseconds tick)
    : core_(std::make_shared<Core>()) {
    core_->queue = queue ? std::move(queue) : performance_link_detail::defaultQueue();
    core_->tick = tick;
    core_->credentials = std::move(credentials);
    auto parameters = RemoteWire::parameters({{core_->credentials.key, core_->credentials.device}}, peerToPeer);
    parameters.interactiveVoice = true;
    core_->connection = TlsConnection::connect(endpoint.host, endpoint.port, std::move(parameters));
}

// Does not go through finish, so destroying the link does not itself call the closed handler.
PerformanceLink::~PerformanceLink() {
    std::optional<IQueue::TimerId> pending;
    {
        std::lock_guard guard(core_->lock);
        pending = core_->timer;
    }
    if (pending) core_->queue->cancel(*pending);
    core_->connection->cancel();
}

void PerformanceLink::start(StatusHandler status, Closed closed, Started done) {
    {
        // The handlers must be in place before the connection starts, since its callbacks may come
        // at once on the queue's thread.
        std::lock_guard guard(core_->lock);
        core_->statusHandler = std::move(status);
        core_->closedHandler = std::move(closed);
        core_->started = std::move(done);
    }
    std::weak_ptr<Core> weak = core_;
    core_->connection->setStateHandler([weak](ConnectionState state, std::optional<TransportError> error) {
        if (const auto self = weak.lock()) self->onState(state, error);
    });
    core_->connection->start(core_->queue);
}

// now releases the lock before send takes it. Values out of range are pinned, not rejected, so a
// velocity of -1 goes out as 0.
void PerformanceLink::note(int pitch, int velocity, bool on, int channel) {
    using performance_link_detail::clamped;
    core_->send({PerformanceFrame::Note{now(), clamped<std::uint8_t>(channel, 255), clamped<std::uint8_t>(pitch, 255),
                                        clamped<std::uint8_t>(velocity, 255), on}});
}

void PerformanceLink::controller(int number, int value, int channel, int key) {
    using performance_link_detail::clamped;
    core_->send({PerformanceFrame::Controller{now(), clamped<std::uint8_t>(channel, 255), clamped<std::uint8_t>(key, 255),
                                              clamped<std::uint16_t>(number, 65535),
                                              clamped<std::uint16_t>(value, 65535)}});
}

// No track and an empty track name produce the same frame.
void PerformanceLink::target(const std::optional<std::string>& track) {
    core_->send({PerformanceFrame::Target{track.value_or(std::string())}});
}

void PerformanceLink::timing(bool steady, int delayMs) {
    core_->send({PerformanceFrame::Timing{steady, performance_link_detail::clamped<std::uint16_t>(delayMs, 65535)}});
}

void PerformanceLink::panic() { core_->send({PerformanceFrame::Panic{}}); }

std::uint64_t PerformanceLink::now() const {
    std::lock_guard guard(core_->lock);
    return core_->clock.studioTime(hostNanoseconds());
}

// The copy is made under the lock, so the caller can read it while new pongs change the original.
ClockSync PerformanceLink::sync() const {
    std::lock_guard guard(core_->lock);
    return core_->clock;
}

// If the link has not ended yet, the closed handler runs on the calling thread, without a reason.
void PerformanceLink::close() { core_->finish(std::nullopt); }

} // namespace quorl::remotelink::client
