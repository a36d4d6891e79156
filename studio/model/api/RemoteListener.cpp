/*
 * Accepts connections from remotes and lets the first line of each decide whether it pairs a
 * device, becomes an API client or becomes a live performance stream. accept() files a connection
 * in pending_ under a deadline, and firstLine() hands it to pair(), hello() or startPerformance(),
 * which check a proof against that session's secret. hello() moves the entry to linked_;
 * startPerformance() detaches the channel and keeps the stream in performances_. A listener gets
 * its keys when it is built, so opening or closing the pairing window goes through relisten().
 * generation_ tells late connections and retries which listener they belong to.
 */
#include "studio/model/api/RemoteListener.h"

#include <QPointer>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <set>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>

#include "remotelink/channel/LineChannel.h"
#include "remotelink/messages/PairMessages.h"
#include "remotelink/transport/Listener.h"
#include "remotelink/wire/Base64.h"
#include "studio/model/api/APIClient.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/remote/AvahiAdvertiser.h"
#include "studio/model/remote/RemoteDevices.h"
#include "studio/model/api/RemoteLink.h"
#include "studio/model/remote/RemotePerformance.h"
#include "studio/model/document/RemoteLiveSink.h"
#include "studio/model/remote/RemoteMainQueue.h"
#include "studio/model/remote/USBBridge.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

using remotelink::Bytes;
using remotelink::LineChannel;
namespace RemoteWire = remotelink::RemoteWire;

// One accepted connection until it becomes an API client or a performance stream, or ends.
struct RemoteListener::Pending {
    // The channel's address is the entry's key in pending_ and linked_. The entry owns the
    // channel, so that address cannot be reused while the entry is in either map.
    std::shared_ptr<LineChannel> channel;
    std::shared_ptr<APIClient> client; // the API client it became, when it did
    std::uint64_t order = 0;           // arrival, for cutting the oldest
    bool lineSeen = false;             // its first line arrived
    Timer deadline;                    // cuts it when no first line came in time
};

// A pairing request that came while the person was answering another.
struct RemoteListener::PairWaiting {
    // Kept as it arrived, because pairNext() runs the request through pair() from the beginning,
    // with the checks made against the pairing window of that moment.
    std::string line;
    remotelink::SessionSecret secret;
    // Weak, so that a queued request does not keep an ended connection alive; pairNext() skips it
    // when the channel is gone.
    std::weak_ptr<LineChannel> channel;
};

namespace remote_listener {

// Counts accepted connections across relistens, so a larger number is always the later arrival.
// The maps are keyed by pointer and say nothing about age.
std::uint64_t arrivals = 0;

// Cut to at most `limit` bytes without splitting a UTF-8 character.
std::string cutUTF8(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte to be dropped. While it is a continuation byte the cut lies
    // inside a character and moves back: with a limit of 63 and a two-byte character at 62 and 63,
    // the result has 62 bytes.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// PRETTY_HOSTNAME of /etc/machine-info, without its quotes.
std::string prettyHostname() {
    std::ifstream in("/etc/machine-info");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_HOSTNAME=", 0) != 0) continue;
        // 16 is the length of "PRETTY_HOSTNAME=". Only a matching pair of quotes around the value
        // is taken off; a single stray quote stays.
        std::string value = line.substr(16);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the character after it kept, whatever it is, so \"
            // becomes a plain quote. A backslash at the very end has nothing to escape and is
            // kept.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            unescaped += value[i];
        }
        return unescaped;
    }
    return {};
}

// Ids become pre-shared-key identities: the pairing identities would shadow the pairing keys
// (the first match wins), and an identity TLS cannot carry pairs a device that never connects.
bool acceptableID(const std::string& id) {
    // The length is counted in bytes, not characters. Below, control bytes including zero are
    // refused, while the bytes of non-ASCII UTF-8 characters pass because they are compared as
    // unsigned.
    if (id.empty() || id.size() > 128) return false;
    if (id == RemoteWire::pairingCodeIdentity || id == RemoteWire::pairingQRIdentity) return false;
    return std::none_of(id.begin(), id.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

} // namespace remote_listener

// The server must outlive this object: its session, timers and preferences are reached through the
// stored pointer throughout, the destructor's wait for the streams included.
RemoteListener::RemoteListener(APIServer& server)
    : server_(&server), main_(std::make_shared<RemoteMainQueue>(server.session.timers())),
      devices_(RemoteDevices::all(server.session.preferences())) {
    // The signal reports only changes, so a recording already running at this point has to be read
    // once by hand.
    recording_->store(server.session.transport().isRecording(), std::memory_order_relaxed);
    // Relaxed: the flag only spares the main thread captures it would drop anyway.
    connect(&server.session.transport(), &Transport::isRecordingChanged, this,
            [this] { recording_->store(server_->session.transport().isRecording(), std::memory_order_relaxed); });
}

RemoteListener::~RemoteListener() {
    // The server is going too: only what this listener owns is ended here.
    pairingTimer_.cancel();
    retryTimer_.cancel();
    if (listener_) listener_->cancel();
    if (usb_) usb_->stop();
    for (auto& [key, pending] : pending_) pending->channel->close();
    pending_.clear();
    for (auto& [key, linked] : linked_) linked->channel->close();
    linked_.clear();
    // The streams play into the session's sink, which goes with the session: here (unlike a
    // stop) their ends are waited for, held notes released while the sink is still there.
    if (!performances_.empty()) {
        for (auto& [key, performance] : performances_) performance->finish();
        performances_.clear();
        // The empty task is queued behind the work that finish() started, so once it has run that
        // work is done. This blocks the calling thread, so the destructor must not run on the
        // performance queue itself, where the task could never get its turn.
        std::promise<void> drained;
        RemotePerformance::sharedQueue()->post([&drained] { drained.set_value(); });
        drained.get_future().wait();
    }
}

void RemoteListener::setAdvertiser(std::unique_ptr<IAdvertiser> advertiser) { advertiser_ = std::move(advertiser); }

IAdvertiser& RemoteListener::advertiser() {
    // Made on first use, so an advertiser given through setAdvertiser() before then is used
    // instead. The callback holds the main queue weakly: a task that arrives after the queue has
    // gone is dropped.
    if (!advertiser_) {
        std::weak_ptr<RemoteMainQueue> main = main_;
        advertiser_ = std::make_unique<AvahiAdvertiser>([main](std::function<void()> task) {
            if (const auto queue = main.lock()) queue->post(std::move(task));
        });
    }
    return *advertiser_;
}

// ---------------------------------------------------------------- observed state

void RemoteListener::setRunning(bool value) {
    // The setters in this group return early on an equal value, so a signal means a real change.
    // Methods such as relisten() and refreshConnected() can therefore set state freely without
    // waking views for nothing. The member is assigned before the signal, so a slot reads the new
    // value.
    if (isRunning_ == value) return;
    isRunning_ = value;
    emit isRunningChanged();
}
void RemoteListener::setPort(std::optional<std::uint16_t> value) {
    if (port_ == value) return;
    port_ = value;
    emit portChanged();
}
void RemoteListener::setListening(bool value) {
    if (isListening_ == value) return;
    isListening_ = value;
    emit isListeningChanged();
}
void RemoteListener::setFailure(std::optional<std::string> value) {
    if (failure_ == value) return;
    failure_ = std::move(value);
    emit failureChanged();
}
void RemoteListener::setPairing(std::optional<PairingWindow> value) {
    if (pairing_ == value) return;
    pairing_ = std::move(value);
    emit pairingChanged();
}
void RemoteListener::setConnected(std::vector<Connected> value) {
    if (connected_ == value) return;
    connected_ = std::move(value);
    emit connectedChanged();
}
void RemoteListener::setDevices(std::vector<RemoteDevice> value) {
    if (devices_ == value) return;
    devices_ = std::move(value);
    emit devicesChanged();
}
void RemoteListener::setUsbDevices(int value) {
    if (usbDevices_ == value) return;
    usbDevices_ = value;
    emit usbDevicesChanged();
}

// Reads the list back from the preferences instead of editing devices_, so what is shown is what
// was stored. Call it after each successful save.
void RemoteListener::reloadDevices() { setDevices(RemoteDevices::all(server_->session.preferences())); }

// ---------------------------------------------------------------- starting and listening

std::uint16_t RemoteListener::configuredPort() {
    const char* value = std::getenv("QUORL_REMOTE_PORT");
    if (value == nullptr) return RemoteWire::preferredPort;
    std::string_view text(value);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return RemoteWire::preferredPort;
    // At most five digits get here, so the value is 99999 or less and cannot overflow; the range
    // test below then only has to catch 65536 and up.
    unsigned number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number <= 65535 ? std::uint16_t(number) : RemoteWire::preferredPort;
}

std::string RemoteListener::computerName() {
    std::string name = remote_listener::prettyHostname();
    if (name.empty()) {
        // The buffer is zeroed and gethostname is told of one byte less, so the text ends in a
        // zero even if the name was truncated.
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0) name = host;
    }
    if (name.empty()) name = "Mac";
    return remote_listener::cutUTF8(std::move(name), 63);
}

// Builds the list of keys a new listener will accept: one for each stored device, and two more
// while a pairing window is open, for the typed code and for the QR secret. A running listener
// does not see later changes, so whoever changes pairing_ or the stored devices must relisten for
// the change to count.
std::vector<remotelink::KeyEntry> RemoteListener::keys() const {
    std::vector<remotelink::KeyEntry> out;
    for (const RemoteDevice& device : RemoteDevices::all(server_->session.preferences()))
        out.push_back({device.key, device.id});
    if (pairing_) {
        out.push_back({RemoteWire::pairingKey(pairing_->code), std::string(RemoteWire::pairingCodeIdentity)});
        out.push_back({RemoteWire::pairingKey(pairing_->qrSecret), std::string(RemoteWire::pairingQRIdentity)});
    }
    return out;
}

void RemoteListener::start(std::optional<std::uint16_t> port, bool usb) {
    // A second start is ignored, even with another port; stop() has to come first.
    if (isRunning_) return;
    setRunning(true);
    setFailure(std::nullopt);
    // Remembered for relisten(), which falls back to it while no port is bound.
    requestedPort_ = port.value_or(configuredPort());
    listen(requestedPort_, 0);
    if (usb) {
        std::weak_ptr<RemoteMainQueue> main = main_;
        // The count callback takes no step on this object itself. It posts to the main queue, and
        // the pointer is tested when the task runs, by which time the listener may have been
        // destroyed.
        QPointer<RemoteListener> self(this);
        usb_ = USBBridge::make(RemoteDevices::macID(server_->session.preferences()), [main, self](int count) {
            if (const auto queue = main.lock())
                queue->post([self, count] {
                    if (self) self->setUsbDevices(count);
                });
        }, usbDaemonPath_);
        // ready() may already have run inside listen(), before usb_ existed, so the port is handed
        // over here. If listen() is still retrying, ready() passes it on later.
        if (port_ && isListening_) usb_->setListenerPort(*port_);
    }
}

// Replaces any current listener with one built from the present keys. The outcome is one of four:
// ready() on success, a timed retry while the port is busy, a fresh try with port 0, or a failure
// message once port 0 fails as well.
void RemoteListener::listen(std::uint16_t port, int attempt) {
    retryTimer_.cancel();
    if (listener_) listener_->cancel();
    listener_.reset();
    // From here on, connections and retries that carry the older number are turned away, even if
    // they were already queued when the old listener was cancelled.
    ++generation_;
    auto keys = this->keys();
    if (keys.empty()) {
        // Nothing to offer: no socket, no announcement, until a relisten brings keys.
        setPort(std::nullopt);
        setListening(false);
        if (usb_) usb_->setListenerPort(std::nullopt);
        advertiser().reset();
        return;
    }
    auto listener = std::make_unique<remotelink::Listener>(RemoteWire::parameters(std::move(keys), true), main_);
    QPointer<RemoteListener> self(this);
    const std::uint64_t generation = generation_;
    // The connection is cancelled explicitly when this object is gone, because nobody else would
    // take charge of it.
    listener->setNewConnectionHandler([self, generation](std::shared_ptr<remotelink::Connection> connection) {
        if (self) self->accept(connection, generation);
        else connection->cancel();
    });
    const auto error = listener->listen("::", port);
    // listener_ is set only after success, so a failed attempt leaves it empty and the local
    // object is destroyed on return.
    if (!error) {
        listener_ = std::move(listener);
        ready(listener_->port());
        return;
    }
    if (error->domain == remotelink::RemoteError::Domain::posix && error->code == EADDRINUSE && port != 0) {
        // Busy: tried six times in all, 0.1 s apart, then any free port.
        if (attempt > 4) {
            listen(0, 0);
            return;
        }
        TimerService& timers = server_->session.timers();
        retryTimer_ = Timer(timers, timers.singleShot(retryDelay, [self, port, attempt, generation] {
            // The timer may fire after a stop or a newer listen(); the running flag and the
            // generation make the retry lapse in both cases.
            if (self && self->isRunning_ && self->generation_ == generation) self->listen(port, attempt + 1);
        }));
        return;
    }
    // Errors other than a busy port are not retried, since waiting would not help; the port is
    // given up at once. The test for 0 also ends the recursion.
    if (port != 0) {
        listen(0, 0);
        return;
    }
    setFailure("Couldn't listen for Quorl Remote: " + std::string(error->domain == remotelink::RemoteError::Domain::posix
                                                                      ? std::strerror(error->code)
                                                                      : "the address could not be used"));
}

void RemoteListener::ready(std::uint16_t port) {
    // The port is stored before the USB bridge is told, because the bridge is given port_. A port
    // of 0 means none is known and is stored as empty.
    setPort(port == 0 ? std::nullopt : std::optional<std::uint16_t>(port));
    setListening(true);
    if (usb_) usb_->setListenerPort(port_);
    setFailure(std::nullopt);
    advertise(port);
}

void RemoteListener::advertise(std::uint16_t port) {
    const std::string macID = RemoteDevices::macID(server_->session.preferences());
    advertiser().publish(computerName(), std::string(RemoteWire::serviceType), port,
                         {"mac=" + macID, "protocol=" + std::to_string(RemoteWire::protocolVersion)});
}

// Rebuilds the listener so that changed keys take effect. It asks for the port already in use, so
// remotes that know it can find it again, and withdraws the announcement until ready() publishes a
// new one. It does nothing while stopped, which lets stop() call endPairing() without opening a
// socket.
void RemoteListener::relisten() {
    if (!isRunning_) return;
    setListening(false);
    advertiser().reset();
    listen(port_.value_or(requestedPort_), 0);
}

void RemoteListener::stop() {
    // Must come before endPairing(), whose relisten() would otherwise start a new listener in the
    // middle of the stop.
    setRunning(false);
    endPairing();
    retryTimer_.cancel();
    if (listener_) listener_->cancel();
    listener_.reset();
    // Makes connections that the old listener has already queued fail the check in accept().
    ++generation_;
    setListening(false);
    if (advertiser_) advertiser_->reset();
    if (usb_) usb_->stop();
    usb_.reset();
    setUsbDevices(0);
    setPort(std::nullopt);
    // Collected first, because removing a client changes the server's list and must not happen
    // while that list is being walked. Clients without a remote are left alone.
    std::vector<std::shared_ptr<APIClient>> remotes;
    for (const auto& client : server_->clients())
        if (client->remote) remotes.push_back(client);
    for (const auto& client : remotes) {
        if (!client->isClosed()) client->close();
        server_->remove(client);
    }
    // Moved into a local map so that closed(), which erases from pending_, cannot disturb the loop
    // if closing a channel leads there.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [key, entry] : pending) entry->channel->close();
    linked_.clear(); // their clients were closed above
    pairQueue_.clear();
    // Each stream ends on its own queue, its held notes first; nothing waits for it here.
    for (auto& [key, performance] : performances_) performance->finish();
    performances_.clear();
    refreshConnected();
}

// ---------------------------------------------------------------- connections

void RemoteListener::accept(const std::shared_ptr<remotelink::Connection>& connection, std::uint64_t generation) {
    if (!isRunning_ || generation != generation_) {
        connection->cancel(); // from a listener that was replaced
        return;
    }
    auto pending = std::make_shared<Pending>();
    pending->channel = LineChannel::make(connection, main_);
    pending->order = ++remote_listener::arrivals;
    // Filed before the waiting ones are counted, so the new connection is included in the limit.
    pending_[pending->channel.get()] = pending;
    cutOldestWaiting();
    QPointer<RemoteListener> self(this);
    // The entry owns the channel and the timer, and both hold these callbacks. A strong pointer in
    // them would form a cycle and the entry would never be freed.
    std::weak_ptr<Pending> weak = pending;
    TimerService& timers = server_->session.timers();
    pending->deadline = Timer(timers, timers.singleShot(firstLineLimit, [self, weak] {
        const auto entry = weak.lock();
        if (self && entry && !entry->lineSeen) self->cut(entry);
    }));
    pending->channel->start([] {},
                            [self, weak](Bytes line) {
                                const auto entry = weak.lock();
                                if (!self || !entry) return;
                                // Once hello() has set the client, later lines go straight to it;
                                // until then a line is treated as the first one.
                                if (entry->client) entry->client->receive(std::string_view(
                                    reinterpret_cast<const char*>(line.data()), line.size()));
                                else self->firstLine(entry, line);
                            },
                            [self, weak](std::optional<std::string> reason) {
                                const auto entry = weak.lock();
                                if (self && entry) self->closed(entry, reason);
                            });
}

// Keeps the number of silent connections at pendingLimit or below. Entries whose first line has
// arrived are not counted or cut, so a device whose pairing question is still open keeps its
// place.
void RemoteListener::cutOldestWaiting() {
    std::size_t waiting = 0;
    for (const auto& [key, entry] : pending_) waiting += entry->lineSeen ? 0 : 1;
    while (waiting > pendingLimit) {
        std::shared_ptr<Pending> oldest;
        for (const auto& [key, entry] : pending_)
            if (!entry->lineSeen && (!oldest || entry->order < oldest->order)) oldest = entry;
        cut(oldest);
        --waiting;
    }
}

// The caller must hold its own shared pointer, not a reference to the one in the map: the erase
// drops the map's share, and the entry is still used on the next line.
void RemoteListener::cut(const std::shared_ptr<Pending>& pending) {
    pending->deadline.cancel();
    pending_.erase(pending->channel.get());
    pending->channel->close();
}

// Runs when a channel ends, in whichever map its entry is; erasing a key that is not there does
// nothing. A connection that never became a client may have failed on its key, which counts
// against an open pairing window.
void RemoteListener::closed(const std::shared_ptr<Pending>& pending, const std::optional<std::string>& reason) {
    pending->deadline.cancel();
    pending_.erase(pending->channel.get());
    linked_.erase(pending->channel.get());
    if (pending->client) {
        if (!pending->client->isClosed()) {
            pending->client->close();
            server_->remove(pending->client);
        }
    } else if (reason == "The keys didn't match" && pairing_) {
        // A changed copy goes through setPairing() so that views hear of the new count. The third
        // failure closes the window, which also takes its two keys out of the listener.
        PairingWindow window = *pairing_;
        ++window.failures;
        setPairing(window);
        if (window.failures >= 3) {
            endPairing();
            server_->session.show("Pairing closed after three wrong codes", Notice::Tone::info);
        }
    }
    refreshConnected();
}

// Decides what a connection becomes from the shape of one JSON line: a "pair" member, a "hello"
// method with device and proof, or a "performance" object with device and proof. A line that fits
// none of these closes the channel without a reply.
void RemoteListener::firstLine(const std::shared_ptr<Pending>& pending, const Bytes& line) {
    // Set before anything else, because pair() may wait on a question for a long time and the
    // entry must no longer count as silent.
    pending->lineSeen = true;
    pending->deadline.cancel();
    const auto& channel = pending->channel;
    const auto secret = RemoteWire::sessionSecret(*channel->connection());
    const std::string text(line.begin(), line.end());
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // so fails the next test.
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!secret || !parsed.is_object()) {
        channel->close();
        return;
    }
    if (parsed.contains("pair")) {
        pair(text, *secret, channel);
        return;
    }
    const auto params = parsed.find("params");
    // The default is a JSON value, not a string, so a "method" of another type simply compares
    // unequal instead of throwing.
    if (parsed.value("method", nlohmann::json()) == "hello" && params != parsed.end() && params->is_object()) {
        const auto remote = params->find("remote");
        if (remote != params->end() && remote->is_object() && remote->contains("device") &&
            (*remote)["device"].is_string() && remote->contains("proof") && (*remote)["proof"].is_string()) {
            hello(pending, text, (*remote)["device"].get<std::string>(), (*remote)["proof"].get<std::string>(),
                  *secret);
            return;
        }
    }
    const auto performance = parsed.find("performance");
    if (performance != parsed.end() && performance->is_object()) {
        const auto device = performance->find("device");
        const auto proof = performance->find("proof");
        if (device != performance->end() && device->is_string() && proof != performance->end() && proof->is_string()) {
            startPerformance(pending, device->get<std::string>(), proof->get<std::string>(), *secret);
            return;
        }
    }
    channel->close();
}

void RemoteListener::startPerformance(const std::shared_ptr<Pending>& pending, const std::string& id,
                                      const std::string& proofText, const remotelink::SessionSecret& secret) {
    const auto& channel = pending->channel;
    const auto proof = remotelink::base64::decode(proofText);
    const auto device = proof ? RemoteDevices::device(server_->session.preferences(), id) : std::nullopt;
    // The proof is checked with the stored key of the device named in the line and with this
    // session's secret, so one made for another session does not match. An unknown device and a
    // wrong proof end alike.
    if (!device || !RemoteWire::verify(*proof, device->key, secret)) {
        channel->close();
        return;
    }
    // The bytes after the first line are the start of the frame stream.
    Bytes leftover = channel->detach();
    pending->deadline.cancel();
    // The connection leaves pending_ because from here the stream owns its life, and the limits on
    // waiting connections no longer concern it.
    pending_.erase(channel.get());
    // A fresh name for each stream: the end callback erases by this key, possibly late, and must
    // not hit another stream from the same device.
    const std::string key = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    std::weak_ptr<RemoteMainQueue> main = main_;
    QPointer<RemoteListener> self(this);
    QPointer<Session> session(&server_->session);
    auto performance = RemotePerformance::make(
        channel->connection(), server_->session.remoteSink(), device->access, device->id,
        [main, session, recording = recording_](const RemotePerformance::Captured& event) {
            // Tested before posting, so that playing without recording puts no work on the main
            // queue. The flag is captured by itself, so the callback does not need this listener
            // to be alive.
            if (!recording->load(std::memory_order_relaxed)) return;
            if (const auto queue = main.lock())
                queue->post([session, event] {
                    if (session)
                        session->transport().captureRemote(event.track, event.pitch, event.velocity, event.on,
                                                           event.controller, event.value, event.ageNanos);
                });
        },
        [main, self, key] {
            if (const auto queue = main.lock())
                queue->post([self, key] {
                    if (self) self->performances_.erase(key);
                });
        },
        std::move(leftover));
    performances_[key] = performance;
    // Forced, because targets are not refreshed while no stream plays and the sink may hold old
    // ones. This has to come before start(), so that the first notes meet current targets.
    publishTargets(true);
    performance->start();
}

void RemoteListener::endPerformances(const std::string& device) {
    for (auto it = performances_.begin(); it != performances_.end();) {
        if (it->second->device() == device) {
            // Erasing here does not wait for the end callback; when its posted erase runs later,
            // the key is simply absent. erase() returns the next element, which keeps the loop
            // valid.
            it->second->finish();
            it = performances_.erase(it);
        } else {
            ++it;
        }
    }
}

void RemoteListener::hello(const std::shared_ptr<Pending>& pending, const std::string& line, const std::string& id,
                           const std::string& proofText, const remotelink::SessionSecret& secret) {
    const auto& channel = pending->channel;
    const auto proof = remotelink::base64::decode(proofText);
    Preferences& preferences = server_->session.preferences();
    auto device = proof ? RemoteDevices::device(preferences, id) : std::nullopt;
    if (!device || !RemoteWire::verify(*proof, device->key, secret)) {
        channel->close(); // no reply: a peer without the key learns nothing
        return;
    }
    // Records the visit. The client below gets this same copy of the device, so its access is the
    // one stored at this moment.
    device->lastSeen = std::chrono::system_clock::now();
    if (RemoteDevices::save(preferences, *device)) reloadDevices();
    auto client = std::make_shared<APIClient>(-1, *server_);
    client->link = std::make_shared<RemoteLink>(channel);
    client->remote = *device;
    client->linkName = RemoteLink::linkName(*channel->connection());
    pending->client = client;
    pending_.erase(channel.get());
    // The channel's callbacks hold the entry only weakly, so linked_ now has to keep it alive;
    // without this, later lines would find no entry and be dropped.
    linked_[channel.get()] = pending;
    server_->connect(client);
    // The hello line was used up by firstLine(), so it is passed on by hand. The client must be
    // connected to the server first, as any later line would find it.
    client->receive(line);
    refreshConnected();
}

// ---------------------------------------------------------------- pairing

void RemoteListener::beginPairing(std::chrono::seconds seconds) {
    if (!isRunning_) return;
    const Bytes random = RemoteWire::newKey(); // 32 secure random bytes; 18 are used
    // 18 bytes are a multiple of 3, so they encode to exactly 24 characters with no "=" at the
    // end. With "+" and "/" exchanged below, the secret can stand in a URL without escaping.
    std::string secret = remotelink::base64::encode(Bytes(random.begin(), random.begin() + 18));
    std::replace(secret.begin(), secret.end(), '+', '-');
    std::replace(secret.begin(), secret.end(), '/', '_');
    setPairing(PairingWindow{RemoteWire::newCode(), secret, std::chrono::system_clock::now() + seconds, 0});
    TimerService& timers = server_->session.timers();
    QPointer<RemoteListener> self(this);
    pairingTimer_ = Timer(timers, timers.singleShot(seconds, [self] {
        if (self) self->endPairing();
    }));
    // Comes after setPairing(), because keys() adds the pairing keys only while pairing_ is set.
    relisten();
}

void RemoteListener::endPairing() {
    pairingTimer_.cancel();
    if (!pairing_) return;
    // Cleared before the relisten, so that the new listener is built without the pairing keys.
    // With no paired device either, listen() then finds no keys and opens no socket.
    setPairing(std::nullopt);
    relisten();
}

// Carries the QR secret, not the typed code, and is empty while no window is open. A new window
// means a new URL, so the result should not be kept.
std::optional<std::string> RemoteListener::pairingURL() const {
    if (!pairing_) return std::nullopt;
    return RemoteWire::pairingURL(RemoteDevices::macID(server_->session.preferences()), computerName(),
                                  pairing_->qrSecret);
}

void RemoteListener::refuse(const std::shared_ptr<LineChannel>& channel, const std::string& reason) {
    remotelink::PairReply reply;
    reply.reason = reason;
    if (const auto line = remotelink::PairMessages::replyLine(reply)) channel->send(std::string_view(*line));
    // Cut a moment later, so that the reply leaves first.
    TimerService& timers = server_->session.timers();
    // The callback's shared pointer keeps the channel alive until the cut, even if its entry is
    // dropped in the meantime.
    timers.singleShot(refusalCut, [channel] { channel->close(); });
}

std::optional<RemoteDevice::Access> RemoteListener::askToPair(const remotelink::PairRequest& request) {
    Prompter::Choice choice;
    choice.title = "Pair " + remote_listener::quoted(request.name) + " with " + server_->displayName + "?";
    choice.message = request.model + ", " + request.system +
                     ". Quorl Remote on it will connect over USB or the network. "
                     "Whole Project lets it play and change anything; Read Only lets it see the project, levels "
                     "and playback. Every change appears in History under its name and can be undone. Change this "
                     "in Settings \u203A Connections.";
    choice.buttons = {"Whole Project", "Read Only", "Don't Pair"};
    choice.style = Prompter::Style::informational;
    // The answer is an index into `buttons`, so the order above and the tests below must change
    // together. Any index other than 0 or 1 counts as a refusal.
    const std::size_t answer = server_->prompt(choice);
    if (answer == 0) return RemoteDevice::Access::project();
    if (answer == 1) return RemoteDevice::Access::read();
    return std::nullopt;
}

// Checks one pairing request, asks the person and stores the new device. The question is only
// asked once the proof has matched the typed code or the QR secret. The early refusals return
// without pairNext(), whose loop carries on by itself.
void RemoteListener::pair(const std::string& line, const remotelink::SessionSecret& secret,
                          const std::shared_ptr<LineChannel>& channel) {
    if (askingToPair_) {
        // One question at a time: this request waits for the open one to be answered.
        pairQueue_.push_back(std::make_shared<PairWaiting>(PairWaiting{line, secret, channel}));
        return;
    }
    const std::string notOpen = "Pairing isn't open on this computer";
    if (!pairing_) return refuse(channel, notOpen);
    const auto request = remotelink::PairMessages::decodeRequestLine(line);
    if (!request) return refuse(channel, notOpen);
    const auto proof = remotelink::base64::decode(request->proof);
    if (!proof) return refuse(channel, notOpen);
    // Either secret will do, since the request does not say whether the code was typed or scanned.
    if (!RemoteWire::verify(*proof, RemoteWire::pairingKey(pairing_->code), secret) &&
        !RemoteWire::verify(*proof, RemoteWire::pairingKey(pairing_->qrSecret), secret))
        return refuse(channel, notOpen); // a wrong proof and a closed window answer alike
    if (request->protocolVersion < RemoteWire::protocolVersion)
        return refuse(channel, "Update Quorl Remote to pair with this computer");
    if (request->protocolVersion > RemoteWire::protocolVersion)
        return refuse(channel, "Update Quorl on this computer to pair");
    if (!remote_listener::acceptableID(request->device)) return refuse(channel, notOpen);

    // The prompt lets other events run, so another pairing line can enter this method before the
    // answer comes; the flag sends it to the queue instead of opening a second question.
    askingToPair_ = true;
    const auto access = askToPair(*request);
    askingToPair_ = false;
    // The question ran an event loop: the listener, the window or the connection may be gone.
    const bool still = isRunning_ && pairing_ && pending_.count(channel.get()) > 0;
    if (!still) {
        if (pending_.count(channel.get()) > 0) refuse(channel, notOpen);
    } else if (!access) {
        refuse(channel, "The computer declined");
    } else {
        RemoteDevice device;
        device.id = request->device;
        device.name = request->name;
        device.model = request->model;
        // The device gets a key of its own, so the code and the QR secret are of no use to it
        // after pairing.
        device.key = RemoteWire::newKey();
        device.access = *access;
        device.paired = std::chrono::system_clock::now();
        Preferences& preferences = server_->session.preferences();
        if (!RemoteDevices::save(preferences, device)) {
            // The phone must not believe it is paired with a key this computer does not hold.
            refuse(channel, "The computer declined");
            server_->session.show("Couldn't store the key for " + remote_listener::quoted(device.name),
                                  Notice::Tone::warning);
        } else {
            reloadDevices();
            remotelink::PairReply reply;
            reply.accepted = true;
            reply.mac = RemoteDevices::macID(preferences);
            reply.macName = computerName();
            reply.key = remotelink::base64::encode(device.key);
            reply.access = std::string(device.access.word());
            if (const auto text = remotelink::PairMessages::replyLine(reply)) channel->send(std::string_view(*text));
            // After the save, so that the listener rebuilt here already includes the new device's
            // key, and after the reply has been handed to the channel. One window therefore pairs
            // one device; requests still queued are refused.
            endPairing();
            server_->session.show("Paired " + remote_listener::quoted(device.name), Notice::Tone::info);
        }
    }
    pairNext();
}

void RemoteListener::pairNext() {
    // A loop, because pair() may refuse a request and return without asking. When pair() does ask,
    // it calls back here at its end, and this loop then finds what is left, often nothing.
    while (!askingToPair_ && !pairQueue_.empty()) {
        const auto next = pairQueue_.front();
        pairQueue_.pop_front();
        const auto channel = next->channel.lock();
        if (channel && pending_.count(channel.get()) > 0) pair(next->line, next->secret, channel);
    }
}

// ---------------------------------------------------------------- remote API clients

void RemoteListener::publishTargets(bool force) {
    // Every 33 ms: nothing is computed while no stream plays, nothing written while unchanged.
    if (!force && performances_.empty()) return;
    Session& session = server_->session;
    const auto live = session.transport().liveTarget();
    std::optional<std::string> target = live ? std::optional<std::string>(live->id) : std::nullopt;
    const std::uint64_t revision = session.state().revision;
    if (!force && target == publishedTarget_ && revision == publishedRevision_) return;
    publishedTarget_ = target;
    publishedRevision_ = revision;
    // Built before the lock is taken, so the lock covers just two moves and the thread that plays
    // the notes is hardly held up.
    std::set<std::string> playable;
    for (const Track& track : session.state().tracks.notes())
        if (track.input.notes) playable.insert(track.id);
    RemoteLiveSink& sink = session.remoteSink();
    std::lock_guard guard(sink.lock);
    sink.liveTarget = std::move(target);
    sink.playable = std::move(playable);
}

// Rebuilds the list from the server's clients, so call it after clients come or go; an unchanged
// list raises no signal.
void RemoteListener::refreshConnected() {
    std::vector<Connected> list;
    for (const auto& client : server_->clients())
        if (client->remote) list.push_back({client->serial, client->remote->id, client->remote->name, client->linkName});
    setConnected(std::move(list));
}

void RemoteListener::disconnect(const std::string& device) {
    // Copied out first, since remove() changes the list being walked. One device may have several
    // connections, and all of its API clients are ended; its performance streams are left to
    // endPerformances().
    std::vector<std::shared_ptr<APIClient>> matching;
    for (const auto& client : server_->clients())
        if (client->remote && client->remote->id == device) matching.push_back(client);
    for (const auto& client : matching) {
        if (!client->isClosed()) client->close();
        server_->remove(client);
    }
    refreshConnected();
}

} // namespace quorl::studio
