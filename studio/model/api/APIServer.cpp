#include "studio/model/api/APIServer.h"

#include <QPointer>
#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/platform/ApiSocketPath.h"
#include "core/platform/JsonNesting.h"
#include "studio/model/api/APIMessage.h"
#include "studio/model/api/DeviceCompanions.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/Preferences.h"

namespace quorl::studio {

namespace api_socket {

// The address field's size on the platform the socket rule was made for; Linux's is 108, but
// a path that fits here fits every client of the rule.
constexpr std::size_t apiSocketPathBytes = 104;
// Deeper requests are refused before parsing: copying and writing JSON recurse.
constexpr int apiMaxDepth = platform::jsonNestingLimit;

std::string listenFailure(int error) { return "Couldn't listen on the API socket (" + std::string(std::strerror(error)) + ")"; }

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes the folder and any missing parents, each new one 0700: the socket's folder is where
// the user account's boundary is kept. Errors are left to the bind that follows.
void makeFolders(const std::string& folder) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

APIError wireError(APIError::Kind kind, std::string message) { return APIError{kind, std::move(message), {}, {}}; }

// A request nested deeper than the limit, refused unparsed: parsing would build every level,
// and copying and writing what was built recurse once per level. Answered with its id when one
// can be read from the top level, so that a client waiting for that id is not left waiting.
std::string refusedAsTooDeep(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t\n\r");
    // Validated without building anything; a text that is not an object stays a parse error.
    if (first == std::string_view::npos || line[first] != '{' || !nlohmann::json::accept(line))
        return APIMessage::error(nullptr, wireError(APIError::Kind::parseError, "Parse error"));
    nlohmann::json id = nullptr;
    if (const auto text = platform::topLevelMember(line, "id"); text && !platform::nestedDeeperThan(*text, apiMaxDepth))
        id = nlohmann::json::parse(*text, nullptr, false);
    if (id.is_discarded()) id = nullptr;
    return APIMessage::error(id, wireError(APIError::Kind::invalidParams, "The request is nested more than " +
                                                                            std::to_string(apiMaxDepth) + " levels deep"));
}

} // namespace api_socket

using namespace api_socket;

APIServer::APIServer(Session& session) : session(session) {
    session.api = this;
    session.deviceCompanions = std::make_shared<DeviceCompanions>(*this);
    // A project open before the server was made gets its companions now, not at its next edit.
    session.deviceCompanions->sync();
    // Every refresh brings the companions in line with the state it read.
    QObject::connect(&session, &Session::stateRead, this, [this] {
        if (this->session.deviceCompanions && this->session.deviceCompanions->server() == this)
            this->session.deviceCompanions->sync();
    });
}

APIServer::~APIServer() {
    if (session.deviceCompanions && session.deviceCompanions->server() == this) session.deviceCompanions.reset();
    stop();
    if (session.api == this) session.api = nullptr;
}

std::string APIServer::socketURL() { return platform::apiSocketPath(); }

TimerService& APIServer::timers() const { return session.timers(); }

std::size_t APIServer::prompt(const Prompter::Choice& choice) {
    std::size_t answer = 0;
    holdingCalls([&] { answer = session.prompter().choose(choice); });
    return answer;
}

std::optional<std::size_t> APIServer::approve(const Prompter::Choice& choice, APIClient& asker) {
    if (isPrompting()) throw Busy{};
    asking_ = Asking{asker.weak_from_this(), &choice, false};
    struct Done {
        APIServer& server;
        ~Done() {
            server.asking_.reset();
            server.releaseHeld();
        }
    } done{*this};
    const std::size_t answer = session.prompter().choose(choice);
    if (asking_->left) return std::nullopt;
    return answer;
}

void APIServer::holdingCalls(const std::function<void()>& body) {
    ++holding_;
    struct Done {
        APIServer& server;
        ~Done() {
            if (--server.holding_ == 0) server.releaseHeld();
        }
    } done{*this};
    body();
}

void APIServer::releaseHeld() {
    if (isPrompting()) return;
    auto held = std::move(heldForPrompt_);
    heldForPrompt_.clear();
    for (const auto& weak : held) {
        auto client = weak.lock();
        if (!client || client->closed_) continue;
        if (client->readSource_ != nullptr && !client->paused_) client->readSource_->setEnabled(true);
        // Lines that arrived meanwhile run on the next turn, after this call has replied.
        timers().post([weak] {
            if (auto self = weak.lock(); self && !self->closed_) self->handleLines();
        });
    }
}

void APIServer::holdForPrompt(APIClient& client) {
    if (client.readSource_ != nullptr) client.readSource_->setEnabled(false);
    listHeld(client);
}

void APIServer::listHeld(APIClient& client) {
    const auto self = client.weak_from_this();
    for (const auto& held : heldForPrompt_)
        if (!held.owner_before(self) && !self.owner_before(held)) return;
    heldForPrompt_.push_back(self);
}

APIMethods& APIServer::methods() {
    if (!methods_) {
        methods_ = std::make_unique<APIMethods>(*this);
        methods_->registerAll();
    }
    return *methods_;
}

RemoteListener* APIServer::remote() {
    if (!remote_) remote_ = std::make_unique<RemoteListener>(*this);
    return remote_.get();
}

void APIServer::setRunning(bool running) {
    if (isRunning_ == running) return;
    isRunning_ = running;
    emit isRunningChanged();
}

void APIServer::fail(std::string text) {
    if (failure_ != text) {
        failure_ = std::move(text);
        emit failureChanged();
    }
}

bool APIServer::clearStaleSocket(const std::string& path) {
    struct stat found {};
    if (::lstat(path.c_str(), &found) != 0) return errno == ENOENT;
    // Another file, or a socket someone still answers on (a second studio), stays as it is.
    if (!S_ISSOCK(found.st_mode)) return false;
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    const bool refused = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) != 0 &&
                         errno == ECONNREFUSED;
    ::close(probe);
    return refused && ::unlink(path.c_str()) == 0;
}

void APIServer::start() {
    if (isRunning_) return;
    const std::string path = socketURL();
    // The path and its NUL must fit the address field; checked before anything is made.
    if (path.size() + 1 > apiSocketPathBytes) {
        fail("API socket path is too long");
        return;
    }
    const std::string folder = folderOf(path);
    makeFolders(folder);
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
        fail("The API socket's folder is open to other users (" + folder + ")");
        return;
    }
    if (!clearStaleSocket(path)) {
        fail(listenFailure(EADDRINUSE));
        return;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        fail("Couldn't create the API socket");
        return;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    // The socket file is 0600 from the moment it exists, never briefly open to others.
    const mode_t before = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length);
    const int bindError = errno;
    ::umask(before);
    if (bound != 0) {
        ::close(fd);
        fail(listenFailure(bindError));
        return;
    }
    struct stat made {};
    if (::lstat(path.c_str(), &made) != 0 || !S_ISSOCK(made.st_mode) || made.st_uid != ::geteuid() ||
        (made.st_mode & 0077) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        fail(listenFailure(EACCES));
        return;
    }
    if (::listen(fd, 16) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        fail(listenFailure(error));
        return;
    }
    listener_ = fd;
    socketPath_ = path;
    socketFile_ = std::make_pair(made.st_dev, made.st_ino);
    acceptSource_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    QObject::connect(acceptSource_, &QSocketNotifier::activated, this, &APIServer::acceptPending);

    QPointer<APIServer> self(this);
    auto tick = [self] {
        if (self && self->isRunning_) self->publishEvents();
    };
    timers().post(tick); // the first tick comes at once, the next after one interval
    eventTimer_ = Timer(timers(), timers().poll(eventInterval, tick));

    setRunning(true);
    if (failure_) {
        failure_.reset();
        emit failureChanged();
    }
    if (session.preferences().boolean("remote.enabled")) remote()->start(std::nullopt, true);
}

void APIServer::acceptPending() {
    if (listener_ < 0) return;
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            admit(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // The pending connection stays readable, so the watch would fire again at once:
            // rest instead of spinning, and try again after a moment.
            if (acceptSource_ != nullptr) acceptSource_->setEnabled(false);
            QPointer<APIServer> self(this);
            acceptRest_ = Timer(timers(), timers().singleShot(acceptPause, [self] {
                if (!self || self->acceptSource_ == nullptr) return;
                self->acceptSource_->setEnabled(true);
                self->acceptPending();
            }));
        }
        return; // nothing pending (EAGAIN), or an error of that one connection
    }
}

void APIServer::admit(int fd) {
    // The user account is the boundary: a program of another user is turned away unread,
    // whatever the socket's permissions say.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer ||
        peer.uid != ::geteuid()) {
        ::close(fd);
        return;
    }
    auto client = std::make_shared<APIClient>(fd, *this);
    clients_.push_back(client);
    std::weak_ptr<APIClient> weak = client;
    // The timers fire once the main thread is free again, perhaps long after they were due:
    // a line that came meanwhile is read before the client is taken for silent.
    client->firstLine_ = Timer(timers(), timers().singleShot(firstLineLimit, [weak] {
        if (auto silent = weak.lock(); silent && !silent->closed_ && !silent->lineArrived() && !silent->closed_)
            silent->fail();
    }));
    client->grace_ = Timer(timers(), timers().singleShot(unidentifiedGrace, [weak] {
        auto waited = weak.lock();
        if (!waited || waited->closed_) return;
        waited->graceOver_ = true;
        if (waited->access == APIClient::Access::none && waited->server_ != nullptr)
            waited->server_->cutOldestUnidentified();
    }));
    client->startReading();
    emit clientsChanged();
    cutOldestUnidentified();
}

void APIServer::cutOldestUnidentified() {
    // Socket clients only: a paired remote's channel has the remote listener's own bounds.
    // The one whose approval is on screen has said its hello and waits for the person, and
    // one whose call runs or whose line waits (for the open question, or for its turn) is not
    // idle either.
    const auto asker = asking_ ? asking_->asker.lock() : nullptr;
    std::vector<std::shared_ptr<APIClient>> idle, waited;
    for (const auto& each : clients_) {
        if (each->fd < 0 || each->closed_ || each->access != APIClient::Access::none || each == asker ||
            each->handling_ || each->lineWaiting())
            continue;
        idle.push_back(each);
        if (each->graceOver_) waited.push_back(each);
    }
    // The oldest beyond `keep` go, the list being oldest first. Only when there are too many
    // are the sockets read: a hello that came while the main thread was busy lets its client off.
    const auto cutBeyond = [](std::vector<std::shared_ptr<APIClient>>& clients, std::size_t keep) {
        std::erase_if(clients, [](const std::shared_ptr<APIClient>& each) { return each->closed_; });
        if (clients.size() <= keep) return;
        std::erase_if(clients, [](const std::shared_ptr<APIClient>& each) { return each->lineArrived() || each->closed_; });
        if (clients.size() <= keep) return;
        clients.resize(clients.size() - keep);
        for (const auto& oldest : clients) oldest->fail();
    };
    cutBeyond(waited, unidentifiedLimit);
    cutBeyond(idle, unidentifiedCeiling);
}

void APIServer::serveOthers(const APIClient& next) {
    // A flooding client already waits for its own turn. The others' replies that did not fit
    // their sockets go on (a large reply would otherwise wait a turn for each socketful), then
    // the others are asked whether their sockets hold anything (one poll), and only those that
    // do are read.
    std::vector<std::shared_ptr<APIClient>> others;
    std::vector<pollfd> watched;
    const auto all = clients_; // a failed write removes its client
    for (const auto& each : all) {
        if (each.get() == &next || each->fd < 0 || each->link || each->closed_) continue;
        if (each->pendingOutput() > 0 && !each->batching_) each->flush();
        if (each->closed_ || each->paused_ || each->handling_) continue;
        others.push_back(each);
        watched.push_back(pollfd{each->fd, POLLIN, 0});
    }
    if (holdsEveryone() || watched.empty() || ::poll(watched.data(), watched.size(), 0) <= 0) return;
    for (std::size_t i = 0; i < others.size(); ++i)
        if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !others[i]->closed_) others[i]->readable();
}

void APIServer::stop() {
    bool hadClients = !clients_.empty();
    for (const auto& client : clients_)
        if (!client->isClosed()) client->close();
    clients_.clear();
    if (acceptSource_ != nullptr) {
        acceptSource_->setEnabled(false);
        acceptSource_->deleteLater();
        acceptSource_ = nullptr;
    }
    eventTimer_.cancel();
    acceptRest_.cancel();
    if (listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
    }
    // Only the file this server made goes: after a failed start the path may be another
    // studio's live socket.
    if (socketFile_) {
        struct stat found {};
        if (::lstat(socketPath_.c_str(), &found) == 0 && S_ISSOCK(found.st_mode) &&
            std::make_pair(found.st_dev, found.st_ino) == *socketFile_)
            ::unlink(socketPath_.c_str());
        socketFile_.reset();
    }
    setRunning(false);
    if (hadClients) emit clientsChanged();
}

void APIServer::connect(const std::shared_ptr<APIClient>& client) {
    if (!client || std::find(clients_.begin(), clients_.end(), client) != clients_.end()) return;
    clients_.push_back(client);
    emit clientsChanged();
}

void APIServer::remove(APIClient& client) {
    if (auto held = client.weak_from_this().lock()) remove(held);
}

void APIServer::remove(const std::shared_ptr<APIClient>& client) {
    if (!client) return;
    const auto before = clients_.size();
    std::erase(clients_, client);
    if (clients_.size() != before) emit clientsChanged();
    // Nobody is left to let in: the question goes, unanswered.
    if (asking_ && !asking_->left && asking_->asker.lock() == client) {
        asking_->left = true;
        session.prompter().dismiss(*asking_->choice);
    }
    if (session.ownsGroup(client->edit())) endGroup("its client left");
    if (!client->openGestures.empty()) methods().commitOpenGestures(*client);
    if (client->remote && remote_) remote_->refreshConnected();
}

void APIServer::revoke(const std::shared_ptr<APIClient>& client) {
    if (!client) return;
    const std::string name = client->name;
    // Every connection under the name goes, or another one would keep the access revoked.
    std::vector<std::shared_ptr<APIClient>> named{client};
    for (const auto& other : clients_)
        if (other != client && other->name == name) named.push_back(other);
    for (const auto& each : named) {
        each->close();
        remove(each);
    }
    session.show("Disconnected \u201C" + name + "\u201D and removed its access", Notice::Tone::info);
}

void APIServer::groupTouched(const APIClient& client) {
    if (!session.ownsGroup(client.edit())) return;
    QPointer<APIServer> self(this);
    groupTimer_ = Timer(timers(), timers().singleShot(groupIdle, [self] {
        if (self) self->endGroup("no call came for " + std::to_string(groupIdle.count()) + " seconds");
    }));
}

void APIServer::endGroup(const std::string& reason) {
    groupTimer_.cancel();
    if (!session.openGroup()) return;
    const std::string label = session.openGroup()->label;
    session.endGroup();
    session.show("Ended \u201C" + label + "\u201D: " + reason, Notice::Tone::info);
}

bool APIServer::handle(std::string_view line, APIClient& client) {
    ++client.requestCount;
    auto reply = [&client](const std::string& message) { client.send(message, false); };

    if (platform::nestedDeeperThan(line, apiMaxDepth)) {
        reply(refusedAsTooDeep(line));
        return true;
    }
    nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        reply(APIMessage::error(nullptr, wireError(APIError::Kind::parseError, "Parse error")));
        return true;
    }
    nlohmann::json id = nullptr;
    bool hasID = false;
    if (auto found = request.find("id"); found != request.end()) {
        id = std::move(*found);
        hasID = !id.is_null();
    }
    const auto method = request.find("method");
    if (method == request.end() || !method->is_string()) {
        reply(APIMessage::error(id, wireError(APIError::Kind::invalidRequest, "Invalid request")));
        return true;
    }
    nlohmann::json params = nlohmann::json::object();
    if (auto found = request.find("params"); found != request.end() && !found->is_null()) {
        if (!found->is_object()) {
            reply(APIMessage::error(id, wireError(APIError::Kind::invalidParams, "params must be an object")));
            return true;
        }
        params = std::move(*found);
    }
    const std::string name = method->get<std::string>();
    auto held = client.weak_from_this().lock(); // the call may remove the client
    APIMethods::Outcome outcome;
    try {
        outcome = methods().call(name, params, client);
    } catch (const Busy&) {
        // A socket client's line waits in its buffer; a channel's lines cannot be held back.
        if (client.fd >= 0) {
            listHeld(client);
            return false;
        }
        outcome = APIError{APIError::Kind::conflict,
                           "Another app is waiting for the user's answer; try again once it is given", {}, {}};
    }
    if (!hasID) return true; // a notification: no reply, whatever the outcome
    if (auto* failure = std::get_if<APIError>(&outcome)) reply(APIMessage::error(id, *failure));
    else reply(APIMessage::result(id, std::get<nlohmann::json>(outcome)));
    return true;
}

} // namespace quorl::studio
