#pragma once

#include <QObject>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "studio/model/api/APIClient.h"
#include "studio/model/api/APIMethods.h"
#include "studio/model/api/RemoteListener.h"
#include "studio/model/seams/Clocks.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/seams/TimerService.h"

class QSocketNotifier;

namespace quorl::studio {

class Session;

// The studio's one local API server: a Unix-domain socket that only this user can reach, the
// connected clients, the 33 ms event tick and the timer that ends an abandoned history group.
// It serves one JSON-RPC request per line and answers each in order on the same connection.
// A client that misbehaves (overlong lines, output it never reads, a flood of requests) loses
// its own connection at worst. Main thread only; the timers run on the session's scheduler.
class APIServer final : public QObject {
    Q_OBJECT
public:
    explicit APIServer(Session& session);
    ~APIServer() override;

    // The socket's file path (see core/platform/ApiSocketPath.h).
    static std::string socketURL();

    // Opens the socket and starts the event tick; does nothing while running. A failure is
    // kept in `failure` rather than thrown.
    void start();
    // Closes every client and the socket, stops the tick and removes the socket file. Keeps
    // `failure`.
    void stop();

    bool isRunning() const { return isRunning_; }
    const std::optional<std::string>& failure() const { return failure_; }
    const std::vector<std::shared_ptr<APIClient>>& clients() const { return clients_; }

    // The dispatcher and the companion remote's listener, made on first use.
    APIMethods& methods();
    RemoteListener* remote();

    // Adds an in-process client unless it is listed already.
    void connect(const std::shared_ptr<APIClient>& client);
    // Takes a client off the list and cleans up after it: its open history group ends.
    void remove(const std::shared_ptr<APIClient>& client);
    void remove(APIClient& client);
    // Disconnects every client of this one's name and forgets the name's grant.
    void revoke(const std::shared_ptr<APIClient>& client);
    // Restarts the 30 s idle timer when `client` owns the open history group.
    void groupTouched(const APIClient& client);
    // Ends the open history group with the notice "Ended “label”: " + reason.
    void endGroup(const std::string& reason);

    // One request line (without its line feed) from `client`: parses it, dispatches it and
    // sends at most one reply. False when the request has to wait for the open question to
    // close (a second approval would ask the person while the first is on screen): nothing
    // was replied, and the socket client hands the same line over again once it has closed.
    bool handle(std::string_view line, APIClient& client);
    // The event tick.
    void publishEvents();

    // Asks the person through the session's prompter. While the question is open no client's
    // lines are read: one prompt at a time, and no call starts in the middle of another.
    std::size_t prompt(const Prompter::Choice& choice);
    // Asks the person whether to let `asker` in. Only the asker waits for the answer; the
    // other clients are served meanwhile. When the asker leaves first the question is closed
    // and there is no answer. With another question open this one waits for it to close: the
    // call throws `Busy`, which `handle` turns into a wait (never seen by the client).
    std::optional<std::size_t> approve(const Prompter::Choice& choice, APIClient& asker);
    struct Busy {};
    // Runs `body` (which may ask the person through the session) with every client's lines
    // held back as during `prompt`.
    void holdingCalls(const std::function<void()>& body);
    bool isPrompting() const { return holding_ > 0 || asking_.has_value(); }
    // Whether every client's lines wait (`prompt` and `holdingCalls`), not only an asker's.
    bool holdsEveryone() const { return holding_ > 0; }

    Session& session;
    // The product's name in texts for people; the studio gives its brand.
    std::string displayName = "Quorl";
    // The monotonic clock that paces rate-limited events and bounds a client's turn; the
    // system's when unset.
    Clocks* clocks = nullptr;
    // Event ticks on which some client had topics.
    std::int64_t chordTick = 0;
    // How long accepting rests when the process or system is out of descriptors.
    static constexpr std::chrono::milliseconds acceptPause{100};
    // A socket connection has this long to send its first whole line, and at most
    // `unidentifiedLimit` may be open without having been let in by a hello once their
    // `unidentifiedGrace` has passed, `unidentifiedCeiling` however young: the oldest beyond
    // that is cut. Otherwise any local program could hold idle connections until the studio
    // runs out of descriptors, and then no save could open its file. A connection whose line
    // waits to be handled is never cut, and what the sockets hold is read before anyone is
    // judged, so clients that arrive in a burst while the main thread is busy (a long call, a
    // save) are let in.
    static constexpr std::chrono::seconds firstLineLimit{10};
    static constexpr std::size_t unidentifiedLimit = 32;
    static constexpr std::chrono::seconds unidentifiedGrace{2};
    static constexpr std::size_t unidentifiedCeiling = 256;
    static constexpr std::chrono::milliseconds eventInterval{33};
    static constexpr std::chrono::seconds groupIdle{30};

signals:
    void clientsChanged();
    void isRunningChanged();
    void failureChanged();

private:
    friend class APIClient;
    TimerService& timers() const;
    void fail(std::string text);
    void setRunning(bool running);
    void acceptPending();
    void admit(int fd);
    void cutOldestUnidentified();
    // Takes in and handles the lines the other socket clients sent meanwhile, before `next`
    // starts its next turn: a flood waits behind them however the event loop orders its work.
    void serveOthers(const APIClient& next);
    // Leaves the socket file in place unless it is a socket nobody answers on.
    bool clearStaleSocket(const std::string& path);

    std::vector<std::shared_ptr<APIClient>> clients_;
    bool isRunning_ = false;
    std::optional<std::string> failure_;
    int listener_ = -1;
    QSocketNotifier* acceptSource_ = nullptr;
    // The socket file this server made, so stopping removes it and never another's.
    std::optional<std::pair<dev_t, ino_t>> socketFile_;
    std::string socketPath_;
    Timer eventTimer_;
    Timer groupTimer_;
    Timer acceptRest_;
    std::unique_ptr<APIMethods> methods_;
    std::unique_ptr<RemoteListener> remote_;
    // Clients whose reading, or whose next line, waits for the open question to close.
    void holdForPrompt(APIClient& client);
    void listHeld(APIClient& client);
    void releaseHeld();
    int holding_ = 0;
    struct Asking {
        std::weak_ptr<APIClient> asker;
        const Prompter::Choice* choice = nullptr;
        bool left = false;
    };
    std::optional<Asking> asking_;
    std::vector<std::weak_ptr<APIClient>> heldForPrompt_;
};

} // namespace quorl::studio
