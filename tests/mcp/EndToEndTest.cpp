/*
 * Runs the real studio and the real bridge program as child processes and follows a change from a
 * tool call to the project's history. The test writes a grant into a temporary home, starts the
 * studio, and polls its socket with plain hello requests until it answers. It then drives the
 * bridge over its pipes, one request and one reply at a time. The temporary home is declared
 * first, so it outlives both processes.
 */
#include "tests/mcp/Bridge.h"
#include "tests/mcp/FakeStudio.h"
#include "tests/support/SanitizerOptions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <time.h>

using nlohmann::json;
using namespace quorl::mcptest;

namespace {

// The studio on the offscreen platform and the null audio device, everything it writes kept in
// a temporary home; its output goes to a log file so it never blocks on a full pipe.
class Studio {
public:
    // Starts the program and returns at once, without waiting for its socket; a failed start shows
    // up as running() being false.
    explicit Studio(const TemporaryFolder& home, const std::string& socket) {
        // This is the child's whole environment apart from the sanitizers' options and PATH added
        // below, so the user's own settings don't reach it.
        std::map<std::string, std::string> environment = {
            {"QT_QPA_PLATFORM", "offscreen"}, {"QUORL_RUNNING_TESTS", "1"}, {"QUORL_RENDER_CACHE", ""},
            {"HOME", home.path}, {"QUORL_API_SOCKET", socket}, {"XDG_RUNTIME_DIR", home.path + "/run"},
            {"XDG_DATA_HOME", home.path + "/data"}, {"XDG_CACHE_HOME", home.path + "/cache"},
            {"XDG_CONFIG_HOME", home.path + "/config"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
        std::filesystem::create_directories(home.path + "/run");
        // The XDG rules ask for a runtime folder that its owner alone can enter.
        std::filesystem::permissions(home.path + "/run", std::filesystem::perms::owner_all);
        std::vector<std::string> texts;
        for (const auto& [name, value] : environment) texts.push_back(name + "=" + value);
        for (const auto& [name, value] : quorl::test::sanitizerOptions())
            if (environment.count(name) == 0) texts.push_back(name + "=" + value);
        if (const char* path = std::getenv("PATH")) texts.push_back(std::string("PATH=") + path);
        // These pointers lead into the strings of texts, so they are taken only once that list is
        // complete: a later push_back could move the strings.
        std::vector<char*> envp;
        for (std::string& t : texts) envp.push_back(t.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = home.path + "/studio.log";
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Must follow the open above, because it copies descriptor 1 as it is then; standard error
        // joins the same log.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string program = QUORL_MAC_PROGRAM;
        char* argv[] = {program.data(), nullptr};
        started_ = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Asks the studio to end and waits until it has, so it no longer writes into the home when
    // that is removed.
    ~Studio() {
        if (!started_) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // Doesn't block: with WNOHANG, waitpid gives 0 while the child is alive.
    bool running() {
        return started_ && ::waitpid(pid_, nullptr, WNOHANG) == 0;
    }

private:
    pid_t pid_ = -1;
    bool started_ = false;
};

// A hello on a fresh connection to the studio's socket, the way any client says it, then
// `method` when one is named; the answer to the last request sent.
json helloAnswer(const std::string& path, const std::string& client, const std::string& method = {}) {
    // Null means no answer came, either because nothing accepted the connection or because it
    // ended first. The caller relies on this to try again.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::string line =
        json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "hello"}, {"params", {{"client", client}, {"access", "control"}}}}
            .dump() + "\n";
    // The id to wait for: 1 when hello goes alone, 2 when a method follows it.
    const int last = method.empty() ? 1 : 2;
    if (!method.empty())
        line += json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", method}, {"params", json::object()}}.dump() + "\n";
    // Both lines go out together, without waiting for the answer to hello. MSG_NOSIGNAL turns a
    // closed peer into an error instead of a signal that would end the test program.
    [[maybe_unused]] const auto sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string pending;
    char buffer[4096];
    for (;;) {
        if (const size_t feed = pending.find('\n'); feed != std::string::npos) {
            // Parsing without exceptions gives a discarded value for bad text, which is not an
            // object and so is skipped like an event or the answer to hello.
            const json answer = json::parse(pending.substr(0, feed), nullptr, false);
            if (answer.is_object() && answer.value("id", json()) == last) {
                ::close(fd);
                return answer;
            }
            pending.erase(0, feed + 1);
            continue;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return nullptr;
}

// Takes the next output line as the reply, so requests must go one at a time. The tool's result is
// JSON inside a text field and is therefore parsed twice. If the bridge has ended, a plain string
// comes back, which fails the caller's checks with a readable text.
json toolText(Bridge& bridge, int id, const std::string& tool, const json& arguments) {
    bridge.writeLine(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                          {"params", {{"name", tool}, {"arguments", arguments}}}}.dump());
    const auto line = bridge.readLine();
    if (!line) return "end of output";
    const json reply = json::parse(*line);
    EXPECT_EQ(reply["result"]["isError"], false) << *line;
    return json::parse(reply["result"]["content"][0]["text"].get<std::string>());
}

TEST(EndToEnd, AnAssistantReadsAndChangesTheOpenProjectThroughTheStudio) {
    TemporaryFolder home;
    const std::string socket = home.path + "/api.sock";
    const std::string client = "bridge-e2e";
    // The client is granted control beforehand, so the studio asks the user nothing.
    std::filesystem::create_directories(home.path + "/config/Quorl");
    // Writes apiGrants="{\"bridge-e2e\":\"control\"}" under [General]. The stream is a temporary,
    // so the file is closed by the end of this statement, before the studio starts.
    std::ofstream(home.path + "/config/Quorl/Quorl.ini")
        << "[General]\napiGrants=\"{\\\"" << client << "\\\":\\\"control\\\"}\"\n";
    Studio studio(home, socket);
    json hello;
    // Waiting for another program to start up, not synchronising with our own threads.
    for (int attempt = 0; attempt < 1200 && studio.running() && hello.is_null(); ++attempt) {
        hello = helloAnswer(socket, client);
        if (hello.is_null()) {
            // A tenth of a second between tries, so 1200 tries allow about two minutes. A studio
            // that has ended stops the loop sooner.
            const timespec pause{0, 100'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    ASSERT_FALSE(hello.is_null()) << "the studio never answered on " << socket;
    ASSERT_TRUE(hello.contains("result")) << hello.dump();
    // A track added before the first reading, so the bridge has something to show.
    const json adding = helloAnswer(socket, client, "track.add");
    ASSERT_TRUE(adding.contains("result")) << adding.dump();

    Bridge bridge(QUORL_MCP_PROGRAM, {{"QUORL_API_SOCKET", socket}, {"QUORL_MCP_CLIENT", client}});
    // The bridge names itself to the studio with the client name it learns at initialize.
    bridge.writeLine(json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"},
                          {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()},
                                      {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}}}
                         .dump());
    // The reply to initialize has to be read here, or the first tool call would take it for its
    // own.
    ASSERT_TRUE(bridge.readLine());
    const json before = toolText(bridge, 1, "quorl_overview", json::object());
    ASSERT_TRUE(before.contains("tracks")) << before.dump();
    toolText(bridge, 2, "quorl_call", {{"method", "track.add"}, {"params", {{"label", "Add a track"}}}});
    toolText(bridge, 3, "quorl_batch",
             {{"calls", {{{"method", "track.add"}, {"params", json::object()}},
                         {{"method", "track.add"}, {"params", json::object()}}}},
              {"label", "Two more"}});
    const json after = toolText(bridge, 4, "quorl_overview", json::object());
    // One track from the single call and two from the batch.
    EXPECT_EQ(after["tracks"].size(), before["tracks"].size() + 3);
    // Two commits cover three added tracks because the batch makes one commit. If it made two,
    // "Add a track" would fall outside the last two.
    const json history = toolText(bridge, 5, "quorl_history", {{"last", 2}});
    ASSERT_EQ(history["commits"].size(), 2u) << history.dump();
    const std::string dump = history["commits"].dump();
    EXPECT_NE(dump.find("Add a track"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Two more"), std::string::npos) << dump;
    // The history names the client from QUORL_MCP_CLIENT, the name granted control above, and not
    // the "e2e" sent at initialize.
    EXPECT_NE(dump.find("api:" + client), std::string::npos) << dump;
}

} // namespace
