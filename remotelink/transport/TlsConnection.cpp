/*
 * Carries a TLS 1.2 link with pre-shared keys over a non-blocking socket, as a state machine on
 * the reactor thread. Public calls post commands to that thread; socket events, sends and receives
 * lead to `drive`, which advances connecting, handshaking and data transfer as far as the socket
 * allows. Results travel back as tasks on the owner's queue, so nothing is delivered before
 * `start` supplies one. `mutex` covers the fields other threads read, while the phase, the SSL
 * object and the pending operations are used on the reactor thread without it.
 */
#include "remotelink/transport/TlsConnection.h"

#include "remotelink/transport/IoReactor.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quorl::remotelink {

namespace {

enum class Role { client, server };
enum class Phase { idle, resolving, connecting, handshaking, ready, closed };

// The socket BIO of OpenSSL writes with write(2), which raises SIGPIPE on a closed peer; this one
// sends with MSG_NOSIGNAL and keeps the errno of the last failed call for the error report.
struct SocketBioState {
    int fd = -1;
    int lastErrno = 0;
    // OpenSSL asks the BIO whether a zero read was the end of the stream; only then does it
    // treat a peer that closed without close_notify as an orderly end.
    bool ended = false;
};

int tlsLinkBioWrite(BIO* bio, const char* data, int size) {
    auto* state = static_cast<SocketBioState*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const ssize_t sent = ::send(state->fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (sent < 0) {
        // A full socket buffer is not a failure: the retry flag makes SSL_get_error report
        // WANT_WRITE, and `drive` tries again on a later call. Other errors are kept in
        // `lastErrno` for the report.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            BIO_set_retry_write(bio);
        } else {
            state->lastErrno = errno;
        }
        return -1;
    }
    return static_cast<int>(sent);
}

int tlsLinkBioRead(BIO* bio, char* data, int size) {
    auto* state = static_cast<SocketBioState*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const ssize_t got = ::recv(state->fd, data, static_cast<std::size_t>(size), 0);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            BIO_set_retry_read(bio);
        } else {
            state->lastErrno = errno;
        }
        return -1;
    }
    if (got == 0) state->ended = true;
    return static_cast<int>(got);
}

long tlsLinkBioCtrl(BIO* bio, int command, long, void*) {
    // OpenSSL flushes the BIO after writing handshake messages and does not go on when the result
    // is 0, so flush reports success although nothing is buffered here.
    if (command == BIO_CTRL_FLUSH) return 1;
    if (command == BIO_CTRL_EOF) return static_cast<SocketBioState*>(BIO_get_data(bio))->ended ? 1 : 0;
    return 0;
}

BIO_METHOD* tlsLinkBioMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quorl-link-socket");
        BIO_meth_set_write(m, tlsLinkBioWrite);
        BIO_meth_set_read(m, tlsLinkBioRead);
        BIO_meth_set_ctrl(m, tlsLinkBioCtrl);
        return m;
    }();
    return method;
}

// One process-wide slot ties an SSL object to its `TlsCore`; the PSK callbacks get no user pointer
// of their own and find the keys through it.
int tlsCoreIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

unsigned int clientPsk(SSL* ssl, const char*, char* identity, unsigned int maxIdentity, unsigned char* psk,
                       unsigned int maxPsk);
unsigned int serverPsk(SSL* ssl, const char* identity, unsigned char* psk, unsigned int maxPsk);

SSL_CTX* makeContext(Role role) {
    SSL_CTX* context = SSL_CTX_new(TLS_method());
    if (context == nullptr) throw std::runtime_error("TLS could not be set up");
    // Fixing both bounds at 1.2 matters for the cipher list too: `SSL_CTX_set_cipher_list` governs
    // suites up to TLS 1.2 and has no effect on those of TLS 1.3.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    // The link has exactly one cipher suite; a library without it cannot speak the protocol.
    if (SSL_CTX_set_cipher_list(context, std::string(RemoteWire::cipherName).c_str()) == 0)
        throw std::runtime_error("This TLS library lacks the link's cipher suite");
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    // Partial writes let SSL_write report progress after a record, which `drive` tracks in
    // `offset`; the moving-buffer mode lets a retry after WANT_WRITE pass a different address for
    // the same bytes.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (role == Role::client) {
        SSL_CTX_set_psk_client_callback(context, clientPsk);
    } else {
        SSL_CTX_set_psk_server_callback(context, serverPsk);
    }
    return context;
}

// Both contexts are built on the first call, whichever role asks, and are then shared by the
// connections for the life of the process. If building one throws, its static stays uninitialised
// and the next call tries again.
SSL_CTX* contextFor(Role role) {
    static SSL_CTX* client = makeContext(Role::client);
    static SSL_CTX* server = makeContext(Role::server);
    return role == Role::client ? client : server;
}

struct PendingReceive {
    std::size_t minimum;
    std::size_t maximum;
    Connection::ReceiveCompletion completion;
};

struct PendingSend {
    Bytes bytes;
    std::size_t offset = 0;
    Connection::SendCompletion completion;
};

} // namespace

struct TlsCore : std::enable_shared_from_this<TlsCore> {
    Role role = Role::client;
    ConnectionParameters parameters;
    std::string host;
    std::uint16_t port = 0;

    // Guarded by `mutex`: what other threads read.
    mutable std::mutex mutex;
    ConnectionState state = ConnectionState::setup;
    Connection::StateHandler stateHandler;
    // Weak: the queue's pending tasks hold this core, and the queue's owner decides its life.
    std::weak_ptr<IQueue> queue;
    std::optional<SessionSecret> secret;
    std::uint16_t cipher = 0;
    bool wasResumed = false;
    bool started = false;

    // Reactor thread only.
    Phase phase = Phase::idle;
    int fd = -1;
    SSL* ssl = nullptr;
    SocketBioState bio;
    bool registered = false;
    bool peerEnded = false;
    bool cancelled = false;
    std::optional<RemoteError> failure;
    Bytes received;
    std::optional<sockaddr_storage> localAddress; // this end's address once secured; under `mutex`
    std::deque<PendingReceive> receives;
    std::deque<PendingSend> sends;

    ~TlsCore() {
        if (secret) OPENSSL_cleanse(secret->data(), secret->size());
        releaseSocket();
    }

    // SSL_free also frees the BIO attached to it, but that BIO has no destroy hook, so the
    // descriptor stays open until `close`. Resetting both fields lets this run again without a
    // double release.
    void releaseSocket() {
        if (ssl != nullptr) {
            SSL_free(ssl);
            ssl = nullptr;
        }
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }

    // The lock covers just the pointer copy; the queue's own `post` runs without it. If the queue
    // has gone, the task is dropped, and with it the handler or completion it would have called.
    void post(IQueue::Task task) {
        std::shared_ptr<IQueue> target;
        {
            std::lock_guard lock(mutex);
            target = queue.lock();
        }
        if (target) target->post(std::move(task));
    }

    // `state` changes inside the posted task, so it moves in step with what the handler is told
    // rather than with `phase`. The handler is looked up at delivery, not at posting, and copied
    // out of the lock so that it may call back into the connection without deadlock.
    void postState(ConnectionState next, std::optional<RemoteError> error) {
        post([self = shared_from_this(), next, error] {
            Connection::StateHandler handler;
            {
                std::lock_guard lock(self->mutex);
                self->state = next;
                handler = self->stateHandler;
            }
            if (handler) handler(next, error);
        });
    }

    void postReceive(Connection::ReceiveCompletion completion, Bytes content, bool complete,
                     std::optional<RemoteError> error) {
        post([completion = std::move(completion), content = std::move(content), complete, error]() mutable {
            completion(std::move(content), complete, error);
        });
    }

    void postSend(Connection::SendCompletion completion, std::optional<RemoteError> error) {
        if (!completion) return;
        post([completion = std::move(completion), error] { completion(error); });
    }

    // What pending and later operations complete with once the connection is over.
    RemoteError endError() const { return failure.value_or(RemoteError::posix(ECANCELED)); }

    // Removal comes before closing: the kernel can give a closed descriptor's number to a new
    // socket at once, and a late `remove` could then hit the wrong one.
    void unregister() {
        if (registered) {
            IoReactor::shared().remove(fd);
            registered = false;
        }
        releaseSocket();
    }

    void completePendingWith(RemoteError error) {
        while (!receives.empty()) {
            postReceive(std::move(receives.front().completion), {}, false, error);
            receives.pop_front();
        }
        while (!sends.empty()) {
            postSend(std::move(sends.front().completion), error);
            sends.pop_front();
        }
    }

    // The first failure is the one that counts, and `endError` repeats it to later operations. The
    // state change is posted before the completions, so the owner's queue hears of the failure
    // itself first.
    void fail(RemoteError error) {
        if (phase == Phase::closed) return;
        phase = Phase::closed;
        failure = error;
        unregister();
        // A refused or unreachable peer leaves the connection waiting, as a path that may come
        // back would; it is not retried here, and its owner cancels it.
        const bool beforeTls = role == Role::client && error.domain != RemoteError::Domain::tls && !sslStarted;
        // A failed name lookup counts as before TLS too and gives `waiting`; a connection reset
        // during the handshake gives `failed`, since `sslStarted` is set by then.
        postState(beforeTls ? ConnectionState::waiting : ConnectionState::failed, error);
        completePendingWith(error);
    }
    bool sslStarted = false;

    // Reads the oldest queued error, which belongs to the call just made because `drive` clears
    // the queue before its handshake, read and write calls. For a failed system call it uses the
    // errno saved by the BIO, as the global one may have changed since.
    RemoteError errorFromSsl(int code) {
        if (code == SSL_ERROR_SSL) {
            const unsigned long error = ERR_get_error();
            ERR_clear_error();
            return RemoteError::tls(ERR_GET_REASON(error));
        }
        ERR_clear_error();
        if (code == SSL_ERROR_SYSCALL && bio.lastErrno != 0) return RemoteError::posix(bio.lastErrno);
        // The peer went away in the middle of the handshake without an alert.
        return RemoteError::posix(ECONNRESET);
    }

    // [reactor-thread] Does every step the socket allows now; called on each event and command.
    void drive() {
        // SO_ERROR is 0 both when the connect succeeded and when it is still under way, so
        // getpeername, which fails until there is a peer, tells the two apart.
        if (phase == Phase::connecting) {
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) return fail(RemoteError::posix(error));
            sockaddr_storage peer{};
            socklen_t peerLength = sizeof peer;
            if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) return; // still connecting
            beginTls();
        }
        if (phase == Phase::handshaking) {
            ERR_clear_error();
            const int result = SSL_do_handshake(ssl);
            if (result != 1) {
                const int code = SSL_get_error(ssl, result);
                if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) return;
                return fail(errorFromSsl(code));
            }
            const SSL_CIPHER* negotiated = SSL_get_current_cipher(ssl);
            const std::uint16_t suite =
                negotiated == nullptr ? 0 : static_cast<std::uint16_t>(SSL_CIPHER_get_protocol_id(negotiated));
            if (suite != RemoteWire::cipherSuite) return fail(RemoteError::tls(SSL_R_WRONG_CIPHER_RETURNED));
            SessionSecret exported{};
            // The exporter yields the same bytes at both ends only for the same label, length and
            // context, so changing an argument on one side alone makes the secrets differ.
            if (SSL_export_keying_material(ssl, exported.data(), exported.size(), RemoteWire::exporterLabel.data(),
                                           RemoteWire::exporterLabel.size(), nullptr, 0, 0) != 1) {
                OPENSSL_cleanse(exported.data(), exported.size());
                return fail(RemoteError::tls(ERR_GET_REASON(ERR_get_error())));
            }
            sockaddr_storage local{};
            socklen_t localLength = sizeof local;
            const bool named = getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0;
            {
                // Stored before `ready` is posted, so a state handler told of `ready` can already
                // read the secret and the suite. The address stays empty if getsockname failed.
                std::lock_guard lock(mutex);
                secret = exported;
                if (named) localAddress = local;
                cipher = suite;
                wasResumed = SSL_session_reused(ssl) == 1;
            }
            OPENSSL_cleanse(exported.data(), exported.size());
            phase = Phase::ready;
            postState(ConnectionState::ready, std::nullopt);
        }
        if (phase != Phase::ready) return;
        // Sends go out strictly in order, each completing once SSL_write has taken its last byte,
        // not when the peer has it. An empty send skips the write and completes in its turn. A TLS
        // record carries at most 16384 bytes, so 40000 bytes may go as 16384, 16384 and 7232, with
        // `offset` adding them up.
        while (!sends.empty()) {
            PendingSend& front = sends.front();
            if (front.offset < front.bytes.size()) {
                ERR_clear_error();
                const int written = SSL_write(ssl, front.bytes.data() + front.offset,
                                              static_cast<int>(front.bytes.size() - front.offset));
                if (written <= 0) {
                    const int code = SSL_get_error(ssl, written);
                    if (code == SSL_ERROR_WANT_WRITE || code == SSL_ERROR_WANT_READ) break;
                    // `fail` empties `sends`, so `front` dangles afterwards and the method must
                    // return at once.
                    return fail(errorFromSsl(code));
                }
                front.offset += static_cast<std::size_t>(written);
                if (front.offset < front.bytes.size()) continue;
            }
            postSend(std::move(front.completion), std::nullopt);
            sends.pop_front();
        }
        // Nothing is read without a pending receive, so unread data waits and in time TCP flow
        // control holds the peer back. `received` collects bytes for the front receive alone. With
        // minimum 4 and maximum 10, a first 3 bytes are kept and the loop stops; 2 more make 5,
        // which are delivered.
        while (!receives.empty()) {
            PendingReceive& want = receives.front();
            while (!peerEnded && received.size() < want.maximum) {
                const std::size_t before = received.size();
                const std::size_t room = want.maximum - before;
                received.resize(before + room);
                ERR_clear_error();
                const int got = SSL_read(ssl, received.data() + before, static_cast<int>(room));
                received.resize(before + static_cast<std::size_t>(std::max(got, 0)));
                if (got > 0) continue;
                const int code = SSL_get_error(ssl, got);
                if (code == SSL_ERROR_ZERO_RETURN) {
                    peerEnded = true;
                    break;
                }
                if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) break;
                return fail(errorFromSsl(code));
            }
            // A minimum of 0 counts as 1, so a receive does not complete empty while the stream is
            // open. After the peer's end each pending receive completes at once, with what is left
            // or nothing, marked complete.
            if (!peerEnded && received.size() < std::max<std::size_t>(want.minimum, 1)) break;
            postReceive(std::move(want.completion), std::move(received), peerEnded, std::nullopt);
            received = Bytes();
            receives.pop_front();
        }
    }

    void beginTls() {
        ssl = SSL_new(contextFor(role));
        if (ssl == nullptr) return fail(RemoteError::tls(ERR_GET_REASON(ERR_get_error())));
        sslStarted = true;
        SSL_set_ex_data(ssl, tlsCoreIndex(), this);
        BIO* socketBio = BIO_new(tlsLinkBioMethod());
        bio.fd = fd;
        // The BIO keeps a pointer into this core, so the SSL object must be freed while the core
        // still exists; `releaseSocket` in the destructor sees to that at the latest.
        BIO_set_data(socketBio, &bio);
        BIO_set_init(socketBio, 1);
        SSL_set_bio(ssl, socketBio, socketBio);
        if (role == Role::client) {
            SSL_set_connect_state(ssl);
        } else {
            SSL_set_accept_state(ssl);
        }
        phase = Phase::handshaking;
    }

    bool watch() {
        // The reactor holds the core while the socket is open, so a connection keeps running
        // until it ends even when its owner's handle goes first.
        registered = IoReactor::shared().add(fd, [self = shared_from_this()](std::uint32_t) { self->drive(); });
        return registered;
    }

    // [reactor-thread]
    void connectNow(const addrinfo* address) {
        fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) return fail(RemoteError::posix(errno));
        applyLinkSocketOptions(fd, parameters.interactiveVoice);
        // EINPROGRESS is the usual answer of a non-blocking connect; the outcome is picked up
        // later by `drive`.
        if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0 && errno != EINPROGRESS)
            return fail(RemoteError::posix(errno));
        phase = Phase::connecting;
        if (!watch()) return fail(RemoteError::posix(errno));
        drive();
    }

    // [reactor-thread]
    void begin() {
        if (cancelled || phase != Phase::idle) return;
        postState(ConnectionState::preparing, std::nullopt);
        if (role == Role::server) {
            beginTls();
            if (!watch()) return fail(RemoteError::posix(errno));
            return drive();
        }
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        // AI_NUMERICHOST makes this lookup fail at once for a name instead of asking the resolver,
        // so it does not hold up the reactor thread.
        hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(port);
        if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) {
            connectNow(found);
            freeaddrinfo(found);
            return;
        }
        // A name needs the resolver, which may block: it runs off the reactor thread.
        phase = Phase::resolving;
        // The thread reads only `host`, which does not change after `connect`, and hands its
        // result back to the reactor thread. A cancel cannot interrupt getaddrinfo; the phase
        // check then discards the answer, and the list is freed either way.
        std::thread([self = shared_from_this(), service] {
            addrinfo nameHints{};
            nameHints.ai_socktype = SOCK_STREAM;
            nameHints.ai_flags = AI_NUMERICSERV;
            addrinfo* result = nullptr;
            const int status = getaddrinfo(self->host.c_str(), service.c_str(), &nameHints, &result);
            IoReactor::shared().execute([self, status, result] {
                if (self->phase == Phase::resolving) {
                    if (status != 0) {
                        self->fail(RemoteError::resolve(status));
                    } else {
                        self->phase = Phase::idle;
                        self->connectNow(result);
                    }
                }
                if (result != nullptr) freeaddrinfo(result);
            });
        }).detach();
    }

    // [reactor-thread]
    void cancelNow() {
        if (cancelled) return;
        // A failed connection can still be cancelled: its state moves on to `cancelled`, while
        // `failure` stays, so later operations keep reporting the first cause.
        cancelled = true;
        if (phase == Phase::ready && ssl != nullptr) {
            ERR_clear_error();
            SSL_shutdown(ssl); // best effort: a close_notify lets the peer see an orderly end
            ERR_clear_error();
        }
        const bool wasOpen = phase != Phase::closed;
        phase = Phase::closed;
        unregister();
        bool hasQueue = false;
        {
            // Without a queue no task can publish the state, so it is set here directly; this is
            // also the case for a cancel before `start`.
            std::lock_guard lock(mutex);
            hasQueue = !queue.expired();
            if (!hasQueue) state = ConnectionState::cancelled;
        }
        if (hasQueue) postState(ConnectionState::cancelled, std::nullopt);
        if (wasOpen) completePendingWith(RemoteError::posix(ECANCELED));
    }
};

namespace {

unsigned int clientPsk(SSL* ssl, const char*, char* identity, unsigned int maxIdentity, unsigned char* psk,
                       unsigned int maxPsk) {
    auto* core = static_cast<TlsCore*>(SSL_get_ex_data(ssl, tlsCoreIndex()));
    if (core == nullptr || !core->parameters.keys || core->parameters.keys->empty()) return 0;
    // A companion offers exactly one identity: the first of its list.
    const KeyEntry& entry = core->parameters.keys->front();
    // Returning 0 means no key, on which OpenSSL fails the handshake. The identity needs room for
    // its terminating NUL, so 10 characters take 11 bytes of `maxIdentity`. Nothing is copied
    // until both sizes are known to fit.
    if (entry.identity.size() + 1 > maxIdentity || entry.key.size() > maxPsk || entry.key.empty()) return 0;
    std::memcpy(identity, entry.identity.c_str(), entry.identity.size() + 1);
    std::memcpy(psk, entry.key.data(), entry.key.size());
    return static_cast<unsigned int>(entry.key.size());
}

unsigned int serverPsk(SSL* ssl, const char* identity, unsigned char* psk, unsigned int maxPsk) {
    auto* core = static_cast<TlsCore*>(SSL_get_ex_data(ssl, tlsCoreIndex()));
    if (core == nullptr || identity == nullptr || !core->parameters.keys) return 0;
    for (const KeyEntry& entry : *core->parameters.keys) {
        if (entry.identity != identity) continue;
        // The first entry under this identity decides, even when its key is unusable.
        if (entry.key.size() != RemoteWire::keySize || entry.key.size() > maxPsk) return 0;
        std::memcpy(psk, entry.key.data(), entry.key.size());
        return static_cast<unsigned int>(entry.key.size());
    }
    return 0;
}

} // namespace

// With these values a silent idle peer is given up after about 5 seconds: 2 s idle, then 3 probes
// 1 s apart. Keepalive does not cover sent data still awaiting acknowledgement, so
// TCP_USER_TIMEOUT sets the same 5000 ms bound there. Results are ignored: a refused option leaves
// the socket usable.
void applyLinkSocketOptions(int fd, bool interactiveVoice) {
    const int on = 1;
    const int idle = 2;
    const int interval = 1;
    const int probes = 3;
    const unsigned int userTimeoutMs = 5000;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
    if (interactiveVoice) {
        // Only the option of the socket's own family takes; the other one's refusal is expected.
        const int voice = 0xB8;
        setsockopt(fd, IPPROTO_IP, IP_TOS, &voice, sizeof voice);
        setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &voice, sizeof voice);
    }
}

TlsConnection::TlsConnection(std::shared_ptr<TlsCore> core) : core_(std::move(core)) {}

std::shared_ptr<TlsConnection> TlsConnection::connect(std::string host, std::uint16_t port,
                                                      ConnectionParameters parameters) {
    contextFor(Role::client); // a missing cipher suite fails here, on the caller's thread
    auto core = std::make_shared<TlsCore>();
    core->role = Role::client;
    core->host = std::move(host);
    core->port = port;
    core->parameters = std::move(parameters);
    return std::make_shared<TlsConnection>(std::move(core));
}

// The core takes ownership of `fd` and closes it in `releaseSocket`. No TLS step is taken until
// `start`.
std::shared_ptr<TlsConnection> TlsConnection::accepted(int fd, ConnectionParameters parameters) {
    contextFor(Role::server);
    auto core = std::make_shared<TlsCore>();
    core->role = Role::server;
    core->fd = fd;
    core->parameters = std::move(parameters);
    return std::make_shared<TlsConnection>(std::move(core));
}

// Cancelling is only posted, so destruction does not wait for it; the command's own pointer keeps
// the core alive until it has run.
TlsConnection::~TlsConnection() { cancel(); }

ConnectionState TlsConnection::state() const {
    std::lock_guard lock(core_->mutex);
    return core_->state;
}

void TlsConnection::setStateHandler(StateHandler handler) {
    std::lock_guard lock(core_->mutex);
    core_->stateHandler = std::move(handler);
}

void TlsConnection::start(std::shared_ptr<IQueue> queue) {
    {
        std::lock_guard lock(core_->mutex);
        // A second start is ignored, and so is a null queue, which leaves a later start possible.
        // The core keeps only a weak reference, so the caller must hold the queue for as long as
        // it wants results.
        if (core_->started || !queue) return;
        core_->started = true;
        core_->queue = std::move(queue);
    }
    IoReactor::shared().execute([core = core_] { core->begin(); });
}

void TlsConnection::receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion) {
    IoReactor::shared().execute([core = core_, minimum, maximum, completion = std::move(completion)]() mutable {
        if (core->phase == Phase::closed || core->cancelled) {
            core->postReceive(std::move(completion), {}, false, core->endError());
            return;
        }
        core->receives.push_back(PendingReceive{minimum, std::max(maximum, std::size_t{1}), std::move(completion)});
        // Needed even without a socket event, because bytes already decrypted inside the SSL
        // object raise none. Before the connection is ready, the request simply waits in
        // `receives`.
        core->drive();
    });
}

void TlsConnection::send(Bytes bytes, SendCompletion completion) {
    IoReactor::shared().execute([core = core_, bytes = std::move(bytes), completion = std::move(completion)]() mutable {
        if (core->phase == Phase::closed || core->cancelled) {
            core->postSend(std::move(completion), core->endError());
            return;
        }
        core->sends.push_back(PendingSend{std::move(bytes), 0, std::move(completion)});
        core->drive();
    });
}

void TlsConnection::cancel() {
    IoReactor::shared().execute([core = core_] { core->cancelNow(); });
}

std::optional<SessionSecret> TlsConnection::sessionSecret() const {
    std::lock_guard lock(core_->mutex);
    return core_->secret;
}

std::optional<sockaddr_storage> TlsConnection::localAddress() const {
    std::lock_guard lock(core_->mutex);
    return core_->localAddress;
}

std::uint16_t TlsConnection::cipherSuite() const {
    std::lock_guard lock(core_->mutex);
    return core_->cipher;
}

bool TlsConnection::resumed() const {
    std::lock_guard lock(core_->mutex);
    return core_->wasResumed;
}

} // namespace quorl::remotelink
