/*
 * Speaks JSON-RPC 2.0 to the studio over a Unix stream socket, one JSON object per line and one
 * request at a time. call discards a socket whose peer has gone, connects if none is open, then
 * hands over to request, which sends the method and reads lines until one carries its id. connect
 * uses request too, for the hello that must succeed before other methods. Errors leave as a thrown
 * Failure; a lost or silent connection is also dropped, so the next call starts a fresh one.
 * Nothing here takes a lock, so calls must not overlap.
 */
#include "mcp/Connection.h"

#include "mcp/Failure.h"

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace quorl::mcp {

// The whole text must be digits after an optional sign: an empty text, a lone sign, a space or a
// number outside 64 bits gives none.
std::optional<int64_t> readDecimal(const std::string& text) {
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at == text.size()) return std::nullopt;
    // Accumulate as a negative number so the most negative value fits too.
    int64_t value = 0;
    constexpr int64_t least = std::numeric_limits<int64_t>::min();
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Division rounds toward zero, so this refuses exactly the digits that would overflow. At
        // -922337203685477580 a digit 8 passes and gives the least value; a digit 9 makes the
        // bound ...579 and is refused.
        if (value < (least + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The least value has no positive counterpart, so 9223372036854775808 is accepted only
        // with a minus.
        if (value == least) return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<std::string> nonEmpty(const Environment& environment, const std::string& name) {
    const auto found = environment.find(name);
    if (found == environment.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

namespace {

// The studio's socket address keeps its designed 104-byte path field (103 bytes and the NUL),
// although sun_path holds 108 here, so a path works the same for every client of the socket.
constexpr size_t socketPathField = 104;

// The number of an error answer as an integer: a finite number in range, else none.
std::optional<int64_t> integerOf(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        // The library counts unsigned numbers as integers too, so the upper range is checked here
        // before the cast.
        if (value.is_number_unsigned()) {
            const auto u = value.get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
            return static_cast<int64_t>(u);
        }
        return value.get<int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bounds lie just inside the 64-bit range, because casting a double outside it is
        // undefined. A fraction is cut off: 2.7 gives 2.
        if (!std::isfinite(d) || d <= -9.2e18 || d >= 9.2e18) return std::nullopt;
        return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

Failure lost(const std::string& message) { return Failure{-32099, message, "failed", std::nullopt, std::nullopt}; }

} // namespace

Connection::Connection(const Environment& environment, std::string path, int64_t helloWaitSeconds)
    : path_(std::move(path)), helloWait_(helloWaitSeconds < 1 ? 1 : helloWaitSeconds) {
    scope_ = nonEmpty(environment, "QUORL_MCP_SCOPE");
    track_ = nonEmpty(environment, "QUORL_MCP_TRACK");
    if (const auto set = nonEmpty(environment, "QUORL_MCP_TIMEOUT")) {
        // Text that isn't a number leaves the default. Values below 1 are raised because a zero
        // receive timeout would mean waiting forever.
        if (const auto seconds = readDecimal(*set)) timeout_ = *seconds < 1 ? 1 : *seconds;
    }
}

Connection::~Connection() {
    if (fd_ >= 0) ::close(fd_);
}

void Connection::drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Half a line from the old socket must not be joined to the first bytes of the next one.
    inbound_.clear();
    taken_ = 0;
    scanned_ = 0;
}

nlohmann::json Connection::call(const std::string& method, const nlohmann::json& params) {
    if (fd_ >= 0) {
        // One non-blocking peek finds a studio that went away since the last call without
        // sending anything.
        char byte = 0;
        ssize_t n = 0;
        do n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        // Zero bytes means the peer closed; EAGAIN means it is there but quiet. Bytes already
        // waiting also keep the socket, and the peek leaves them for request to read.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) drop();
    }
    if (fd_ < 0) connect();
    return request(method, params, timeout_);
}

void Connection::connect() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw Failure::notRunning(path_);
    // The 1 is for the NUL: 103 bytes pass, 104 don't. The copy below relies on this limit, and
    // the zeroed address supplies the NUL itself.
    if (path_.size() + 1 > socketPathField) {
        ::close(fd);
        throw Failure{-32000, "The socket path is too long: " + path_, "failed", std::nullopt, std::nullopt};
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path_.size() + 1);
    int rc = 0;
    do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        ::close(fd);
        throw Failure::notRunning(path_);
    }
    // No per-socket option against the broken-pipe signal here: sends pass MSG_NOSIGNAL and the
    // process ignores SIGPIPE.
    fd_ = fd;
    // Any scope other than "read", or none at all, asks for control access.
    nlohmann::json hello = {{"client", client_}, {"access", scope_ == "read" ? "read" : "control"}};
    if (scope_) hello["scope"] = *scope_;
    if (track_) hello["trackId"] = *track_;
    try {
        // request works on fd_, so the socket is stored before this. The hello has its own wait,
        // apart from the timeout of ordinary calls.
        request("hello", hello, helloWait_);
    } catch (const Failure&) {
        // A socket left open after a failed hello would be taken by the next call as ready for
        // use.
        drop();
        throw;
    }
}

nlohmann::json Connection::request(const std::string& method, const nlohmann::json& params, int64_t timeoutSeconds) {
    const int64_t id = nextID_++;
    std::string bytes;
    try {
        // dump escapes line breaks inside strings, so the one added below is the only one in the
        // message. It throws on text that isn't valid UTF-8, before anything is sent, and the
        // connection stays usable.
        bytes = nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump();
    } catch (const nlohmann::json::exception&) {
        throw Failure{-32602, "Those parameters aren't valid JSON", "invalidParams", std::nullopt, std::nullopt};
    }
    bytes.push_back('\n');

    timeval wait{};
    // Set for each request, since the hello and other calls may wait for different times. The
    // limit holds for each recv, so every piece that arrives starts the wait again.
    wait.tv_sec = static_cast<time_t>(timeoutSeconds);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    ssize_t sent = 0;
    do sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    // After a partial send the peer holds half a line, and another request would run into it.
    if (sent < 0 || static_cast<size_t>(sent) != bytes.size()) {
        drop();
        throw lost("Lost the connection to Quorl; open it and try again");
    }

    constexpr size_t readSize = 65536;
    for (;;) {
        // Bytes before scanned_ are known to hold no untaken line end, so a long answer arriving
        // in pieces isn't searched from its start each time.
        const size_t feed = inbound_.find('\n', scanned_);
        if (feed == std::string::npos) {
            // Drop the lines already taken once, before reading more, never line by line.
            if (taken_ > 0) {
                inbound_.erase(0, taken_);
                taken_ = 0;
            }
            scanned_ = inbound_.size();
            const size_t before = inbound_.size();
            inbound_.resize(before + readSize);
            ssize_t n = 0;
            do n = ::recv(fd_, inbound_.data() + before, readSize, 0);
            while (n < 0 && errno == EINTR);
            // Saved because the resize below may change errno.
            const int error = errno;
            inbound_.resize(before + (n > 0 ? static_cast<size_t>(n) : 0));
            if (n > 0) continue;
            if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
                drop();
                std::string message = "Quorl didn't answer within " + std::to_string(timeoutSeconds) + " seconds";
                if (method == "hello") message += " (it may be asking you to allow this assistant)";
                message += ": it may be busy, opening a project or showing a ";
                message += "dialog. Ask the user to look at Quorl, then try again; a change may already have been made, so check ";
                message += "quorl_history before repeating one";
                throw Failure{-32000, message, "conflict", std::nullopt, std::nullopt};
            }
            drop();
            throw lost("Lost the connection to Quorl while it worked on " + method +
                       "; check quorl_history before repeating a change");
        }
        const std::string_view line(inbound_.data() + taken_, feed - taken_);
        // Moved past the line before it is parsed, so each `continue` below goes on to the next
        // line. The view stays valid because the buffer isn't resized until the loop comes round.
        taken_ = feed + 1;
        scanned_ = taken_;
        nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
        // Lines that aren't JSON objects, carry no numeric id or answer another request are
        // skipped, not treated as errors.
        if (answer.is_discarded() || !answer.is_object()) continue;
        const auto idMember = answer.find("id");
        if (idMember == answer.end() || !idMember->is_number()) continue;
        // An id that is a whole number equal to ours; 2.0 counts, 2.5 does not.
        if (idMember->is_number_float()) {
            const double d = idMember->get<double>();
            if (!(d == static_cast<double>(id))) continue;
        } else if (integerOf(*idMember) != id) {
            continue;
        }
        // Only an object counts as an error; with "error": null the result is returned.
        if (const auto error = answer.find("error"); error != answer.end() && error->is_object()) {
            static const nlohmann::json none = nlohmann::json::object();
            const auto dataMember = error->find("data");
            const nlohmann::json& data = dataMember != error->end() && dataMember->is_object() ? *dataMember : none;
            Failure failure;
            const auto code = error->find("code");
            failure.code = code != error->end() ? integerOf(*code).value_or(-32010) : -32010;
            const auto message = error->find("message");
            failure.message = message != error->end() && message->is_string() ? message->get<std::string>() : "";
            const auto kind = data.find("kind");
            failure.kind = kind != data.end() && kind->is_string() ? kind->get<std::string>() : "failed";
            if (const auto index = data.find("index"); index != data.end()) failure.index = integerOf(*index);
            if (const auto m = data.find("method"); m != data.end() && m->is_string()) failure.method = m->get<std::string>();
            // The studio did answer, so the socket stays open for the next call.
            throw failure;
        }
        const auto result = answer.find("result");
        // An answer with neither an error object nor a result gives null.
        return result != answer.end() ? std::move(*result) : nlohmann::json();
    }
}

} // namespace quorl::mcp
