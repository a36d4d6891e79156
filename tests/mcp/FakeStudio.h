#pragma once

// A stand-in for the studio's API socket: a thread that accepts one connection at a time on a
// temporary Unix socket, answers each request line as the test's script says and records what
// it received.

#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorl::mcptest {

// What the studio does with one request: the lines it writes back (each gets a line feed;
// several go out in one write), then optionally closing the connection.
struct Answer {
    std::vector<std::string> lines;
    bool close = false;
};

inline std::string resultLine(const nlohmann::json& request, const nlohmann::json& result) {
    return nlohmann::json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", result}}.dump();
}

// A private temporary folder, removed with everything in it.
struct TemporaryFolder {
    TemporaryFolder() {
        char name[] = "/tmp/quorl-mcp-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

class FakeStudio {
public:
    using Script = std::function<Answer(const nlohmann::json& request)>;

    // Answers "hello" with an empty result and everything else through the script.
    FakeStudio(std::string path, Script script) : path_(std::move(path)), script_(std::move(script)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path_.data(), path_.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path_.size() + 1);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(listener_, 4) != 0)
            std::abort();
        if (::pipe(wake_) != 0) std::abort();
        thread_ = std::thread([this] { serve(); });
    }

    ~FakeStudio() {
        const char stop = 's';
        [[maybe_unused]] const auto n = ::write(wake_[1], &stop, 1);
        thread_.join();
        if (client_ >= 0) ::close(client_);
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        ::unlink(path_.c_str());
    }

    std::vector<nlohmann::json> received() {
        const std::lock_guard hold(lock_);
        return received_;
    }

    // Blocks until the studio has closed `count` connections itself (a latch, not a sleep).
    void waitForCloses(int count) {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return closes_ >= count; });
    }

    // Blocks until `count` requests have arrived.
    void waitForRequests(size_t count) {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return received_.size() >= count; });
    }

    int accepted() {
        const std::lock_guard hold(lock_);
        return accepted_;
    }

private:
    void serve() {
        std::string pending;
        for (;;) {
            pollfd watched[3] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}, {client_, POLLIN, 0}};
            if (::poll(watched, client_ >= 0 ? 3 : 2, -1) < 0) continue;
            if (watched[0].revents != 0) return;
            if (watched[1].revents & POLLIN) {
                if (client_ >= 0) ::close(client_);
                client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                pending.clear();
                const std::lock_guard hold(lock_);
                ++accepted_;
                continue;
            }
            if (client_ < 0 || watched[2].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(client_);
                client_ = -1;
                continue;
            }
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t feed = pending.find('\n'); feed != std::string::npos && client_ >= 0; feed = pending.find('\n')) {
                const nlohmann::json request = nlohmann::json::parse(pending.substr(0, feed));
                pending.erase(0, feed + 1);
                {
                    // Recorded before answering, so a caller that has its answer sees it here.
                    const std::lock_guard hold(lock_);
                    received_.push_back(request);
                    changed_.notify_all();
                }
                Answer answer = request["method"] == "hello" ? Answer{{resultLine(request, nlohmann::json::object())}}
                                                             : script_(request);
                std::string out;
                for (const std::string& line : answer.lines) out += line + "\n";
                for (size_t done = 0; done < out.size();) {
                    const ssize_t w = ::send(client_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
                    if (w <= 0) break;
                    done += static_cast<size_t>(w);
                }
                const std::lock_guard hold(lock_);
                if (answer.close) {
                    ::close(client_);
                    client_ = -1;
                    ++closes_;
                }
                changed_.notify_all();
            }
        }
    }

    std::string path_;
    Script script_;
    int listener_ = -1;
    int client_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<nlohmann::json> received_;
    int closes_ = 0;
    int accepted_ = 0;
};

} // namespace quorl::mcptest
