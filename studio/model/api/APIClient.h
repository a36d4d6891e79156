#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "studio/model/api/APILink.h"
#include "studio/model/project/Selection.h"
#include "studio/model/remote/RemoteDevice.h"
#include "studio/model/document/EditContext.h"
#include "studio/model/seams/TimerService.h"

class QSocketNotifier;

namespace quorl::studio {

class APIServer;

// One connection of the local API: an accepted socket, a paired remote's channel in the
// process (`link`) or an in-process client without either (events through `sink`). Shared
// by the server's list and whoever works with it; its identity is `serial`, a number never
// given to another client in this process, which is what a history group records as owner.
// Main thread only.
class APIClient final : public std::enable_shared_from_this<APIClient> {
public:
    enum class Access { none, read, control };
    static std::string_view text(Access access);

    // What the client may change: nothing, one track, or the whole project.
    struct Scope {
        enum class Kind { read, track, project };
        Kind kind = Kind::project;
        std::string trackID; // for `track` only

        static Scope read() { return {Kind::read, {}}; }
        static Scope track(std::string id) { return {Kind::track, std::move(id)}; }
        static Scope project() { return {Kind::project, {}}; }
        // {"kind":"read"}, {"kind":"project"} or {"kind":"track","trackId":id}.
        nlohmann::json projected() const;
        friend bool operator==(const Scope& a, const Scope& b) {
            return a.kind == b.kind && (a.kind != Kind::track || a.trackID == b.trackID);
        }
    };

    // Bytes a client may leave waiting in either direction: a longer partial line, or more
    // output already pending when the next message comes, closes the connection.
    static constexpr std::size_t bufferCap = 4 * 1024 * 1024;
    // Most bytes taken from the socket per readiness event, and most lines handled, and most
    // time spent on them, per turn of the event loop before the client's reading pauses for
    // the other clients. A turn runs at least one line, however long that one takes.
    static constexpr std::size_t readChunk = 65536;
    static constexpr int linesPerTurn = 256;
    static constexpr std::chrono::milliseconds turnTime{4};

    // Wraps an accepted socket (made non-blocking here too), or -1 for an in-process client.
    APIClient(int fd, APIServer& server);
    ~APIClient();
    APIClient(const APIClient&) = delete;
    APIClient& operator=(const APIClient&) = delete;

    const int fd;
    const std::uint64_t serial;
    std::string name = "unnamed";
    Access access = Access::none;
    Scope scope = Scope::project();
    std::optional<std::string> deviceID;
    std::optional<RemoteDevice> remote;
    std::string linkName;
    // Lines handed to the server, read by the window's connections list.
    std::int64_t requestCount = 0;

    // Subscriptions and what each topic last sent.
    std::set<std::string> topics;
    bool wantsFullState = false;
    double rateHz = 30.0;
    std::uint64_t lastRevision = std::numeric_limits<std::uint64_t>::max();
    std::string lastHistory;
    std::optional<Selection> lastSelection;
    std::int64_t lastPosition = -1;
    bool lastPlaying = false;
    bool lastMetersSilent = false;
    std::string lastChords;
    std::string lastExport;
    std::string lastTransportSignature;
    std::map<std::string, double> lastSent;

    // For a rate-limited topic: whether it is subscribed and its interval (1/hz seconds, held
    // to 1/60 to 1 s) has passed on the session's monotonic clock; true records the time.
    bool shouldSend(const std::string& topic);

    // Continuous gestures started and not yet committed, by gesture key.
    std::map<std::string, double> openGestures;

    // Events go here instead of being encoded, when set.
    std::function<void(const std::string& topic, const nlohmann::json& payload)> sink;
    // Replies go to this channel instead of a socket, when set.
    std::shared_ptr<APILink> link;

    APIServer* server() const { return server_; }
    // "remote:" + remote name, else "device:" + device id + ":" + name, else "api:" + name.
    std::string origin() const;
    // An edit made for this client: its origin and id number, with the call's label and sink.
    EditContext edit(std::optional<std::string> label = std::nullopt, EditErrors* errors = nullptr) const;
    bool isClosed() const { return closed_; }
    // Bytes queued for the socket and not yet written.
    std::size_t pendingOutput() const { return outbound_.size() - outboundSent_; }
    // Whether the client's reading waits for its queued lines to be worked off.
    bool readingPaused() const { return paused_; }

    // Stops the connection for good: no more reading or sending. The caller removes it from
    // the server. Idempotent.
    void close();
    // Watches the socket for requests.
    void startReading();
    // One line from an in-process channel; ignored once closed or when empty.
    void receive(std::string_view line);
    // Queues one encoded message (the line feed is added). A lossy message is dropped while
    // output is pending. False when dropped, closed, or when the output already waiting passed
    // the cap (the client is then closed and removed).
    bool send(std::string_view message, bool lossy);

private:
    friend class APIServer;
    void readable();
    // Reads one chunk of what the socket holds onto `inbound_`; answers what recv answered.
    ssize_t receiveChunk();
    void handleLines();
    // Whether a whole line waits in `inbound_`, not yet handled.
    bool lineWaiting() const;
    // Takes in what the socket already holds without handling it, so that a line sent while
    // the main thread was busy counts as said before the client is judged silent. True when a
    // whole line waits (its handling is posted when it was only read now); a peer that left
    // is closed and removed.
    bool lineArrived();
    void flush();
    void fail(); // close and remove from the server
    void setWriteWatch(bool on);
    void endBatch(); // writes what this turn's replies left waiting

    APIServer* server_;
    bool closed_ = false;
    bool paused_ = false;
    bool handling_ = false;
    bool batching_ = false;
    static constexpr std::size_t batchedWrite = 65536;
    QSocketNotifier* readSource_ = nullptr;  // children of the server, so they never outlive it
    QSocketNotifier* writeSource_ = nullptr;
    std::string inbound_;
    std::size_t inboundStart_ = 0;   // bytes of handled lines at the front, dropped in bulk
    std::size_t inboundScanned_ = 0; // bytes past inboundStart_ known to hold no line feed
    std::string outbound_;
    std::size_t outboundSent_ = 0;   // output drains from this offset
    // A socket client's time to send its first whole line, set by the server when it admits it.
    Timer firstLine_;
    // Until its grace ends a connection not let in is not counted against the server's limit:
    // a burst that arrives while the main thread is busy is read before it is judged.
    Timer grace_;
    bool graceOver_ = false;
};

} // namespace quorl::studio
