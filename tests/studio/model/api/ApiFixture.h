#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "studio/model/api/APIServer.h"
#include "tests/studio/model/session/SessionFixture.h"

namespace apitest {

// A private folder from mkdtemp, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorl-api-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// A line client on a real socket. The server runs on this thread, so every wait turns the
// event loop and the scheduler's posted work until the condition holds (bounded, so a broken
// server fails the test instead of hanging it).
class LineClient {
public:
    LineClient(const std::string& socketPath, std::function<void()> pump) : pump_(std::move(pump)) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~LineClient() {
        if (fd >= 0) ::close(fd);
    }
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    // Writes all of `bytes`, turning the loop whenever the socket is full.
    bool write(const std::string& bytes) {
        std::size_t at = 0;
        return until([&] {
            while (at < bytes.size()) {
                const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
                if (n > 0) at += static_cast<std::size_t>(n);
                else if (n < 0 && errno == EAGAIN) return false;
                else return true; // closed: stop trying
            }
            return true;
        }) && at == bytes.size();
    }
    // The next line the server sent, or none when the connection closed first.
    std::optional<std::string> readLine() {
        std::optional<std::string> line;
        until([&] {
            if (auto cut = buffer_.find('\n'); cut != std::string::npos) {
                line = buffer_.substr(0, cut);
                buffer_.erase(0, cut + 1);
                return true;
            }
            return !fill();
        });
        return line;
    }
    std::optional<nlohmann::json> readJSON() {
        auto line = readLine();
        if (!line) return std::nullopt;
        return nlohmann::json::parse(*line, nullptr, false);
    }
    // True when the server closed the connection (after any lines it still sent).
    bool closedByServer() {
        until([&] { return !fill(); });
        return eof_;
    }
    // Reads what has arrived without waiting; false once the peer closed.
    bool fill() {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                eof_ = true;
                return false;
            }
            return true;
        }
    }
    bool until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pump_();
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, 1);
        }
        return true;
    }
    std::string& buffered() { return buffer_; }

    int fd = -1;
    bool connected = false;

private:
    std::function<void()> pump_;
    std::string buffer_;
    bool eof_ = false;
};

// Captures what the server hands an in-process channel.
class CapturingLink final : public quorl::studio::APILink {
public:
    std::size_t backlog() const override { return backlogBytes; }
    void send(std::string_view message) override { sent.emplace_back(message); }
    void cancel() override { cancelled = true; }
    std::vector<std::string> sent;
    std::size_t backlogBytes = 0;
    bool cancelled = false;
};

// A session on the null audio device, its API server with the socket in a private folder.
class ApiFixture : public SessionFixture {
protected:
    void SetUp() override {
        ::setenv("QUORL_API_SOCKET", socketPath().c_str(), 1);
        make();
        server = std::make_unique<quorl::studio::APIServer>(*session);
    }
    void TearDown() override {
        server.reset();
        ::unsetenv("QUORL_API_SOCKET");
    }
    virtual std::string socketPath() const { return socketFolder / "api.sock"; }

    void pump() {
        QCoreApplication::processEvents();
        timers.runPending();
    }
    // Turns only the event loop (sockets), never the scheduler's posted work.
    static bool turnUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents();
        }
        return true;
    }
    std::unique_ptr<LineClient> dial() {
        auto client = std::make_unique<LineClient>(server->socketURL(), [this] { pump(); });
        EXPECT_TRUE(client->connected);
        // Accepted once the loop turns.
        const auto before = server->clients().size();
        client->until([&] { return server->clients().size() > before; });
        return client;
    }
    // An in-process client whose replies land in `link`.
    std::shared_ptr<quorl::studio::APIClient> inProcess(std::shared_ptr<CapturingLink> link,
                                                        const std::string& name = "unnamed") {
        auto client = std::make_shared<quorl::studio::APIClient>(-1, *server);
        client->link = std::move(link);
        client->name = name;
        server->connect(client);
        return client;
    }
    // A row that answers {"ok": method name}.
    void addRow(const std::string& name, quorl::studio::APIClient::Access access, const std::string& params = "",
                std::optional<quorl::studio::APIMethods::Touch> touches = std::nullopt) {
        quorl::studio::APIMethods::Method row;
        row.name = name;
        row.access = access;
        row.params = params;
        row.touches = std::move(touches);
        row.handler = [name](const nlohmann::json&, quorl::studio::APIClient&) { return nlohmann::json{{"ok", name}}; };
        server->methods().add(std::move(row));
    }

    apitest::TempFolder socketFolder;
    std::unique_ptr<quorl::studio::APIServer> server;
};

} // namespace apitest
