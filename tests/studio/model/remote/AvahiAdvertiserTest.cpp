// The Avahi advertiser against a real avahi-daemon on a system bus of our own: a dbus-daemon on
// a socket in a temporary folder, and avahi-daemon in a mount and network namespace of its own
// (its pid file, which it keeps at a fixed path, lands in the temporary folder; its only
// interface is a loopback no other program announces on). What is announced is read back with
// avahi-browse. Every wait is on a program's output or end, bounded by a deadline.
#include "studio/model/remote/AvahiAdvertiser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// avahi-daemon and avahi-browse inherit this environment, and with it the DBUS_SYSTEM_BUS_ADDRESS
// that leads them to the test's own bus.
extern char** environ;

namespace avahi_advertiser_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Gives a full path because neither posix_spawn nor execv searches PATH; the first folder with a
// match wins.
std::optional<std::string> program(const std::string& name) {
    for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

// Reads from `fd` into `into` until `done` holds, the writer closes or the deadline passes;
// whether `done` held.
bool readUntil(int fd, std::string& into, const std::function<bool(const std::string&)>& done,
               Clock::time_point deadline) {
    while (!done(into)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd wait{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the time left is worked out
        // anew.
        if (::poll(&wait, 1, int(left)) <= 0) continue;
        char chunk[4096];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return done(into);
        into.append(chunk, std::size_t(got));
    }
    return true;
}

// A program we started, ended by its pid.
struct Child {
    pid_t pid = -1;
    int output = -1; // its stdout or stderr, as the start chose
    std::string heard;
    void end() {
        // The check matters: kill with -1 signals every process the user may signal, and waitpid
        // with -1 takes any child. Setting the pid back to -1 makes a second end() do nothing.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
            pid = -1;
        }
        if (output >= 0) ::close(output);
        output = -1;
    }
    ~Child() { end(); }
};

// Starts `argv` with its stdout (or stderr) on a pipe.
bool spawn(Child& child, const std::vector<std::string>& argv, bool stderrToo) {
    int pipes[2];
    // Close-on-exec keeps the pipe out of other children, where a stray write end would stop the
    // reader from seeing the end of the output. The copies dup2 makes at 1 and 2 lose the flag and
    // stay open in this child.
    if (::pipe2(pipes, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
    if (stderrToo) posix_spawn_file_actions_adddup2(&actions, pipes[1], 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int failed = ::posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipes[1]);
    if (failed != 0) {
        // After a failed start the pid's content is unspecified, and end() must not signal it.
        child.pid = -1;
        ::close(pipes[0]);
        return false;
    }
    child.output = pipes[0];
    return true;
}

// What avahi-browse resolves for the type: one entry per service name.
struct Found {
    std::uint16_t port = 0;
    std::set<std::string> txt;
};

// Keeps one private bus for the suite and starts an avahi-daemon for each test. SetUpTestSuite
// records in static strings why it stopped, and SetUp turns that into a skip or a failure.
// Callbacks from the advertisers gather in `tasks` and run on the test's thread when browseUntil
// calls runTasks.
class AvahiAdvertiserTest : public ::testing::Test {
protected:
    // One system bus for the whole program: libdbus reads its address once per process.
    static void SetUpTestSuite() {
        const auto dbus = program("dbus-daemon");
        if (!dbus || !program("avahi-daemon") || !program("avahi-browse")) {
            missing = "dbus-daemon, avahi-daemon and avahi-browse are needed (packages dbus, avahi-daemon, avahi-utils)";
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "quorl-avahi-XXXXXX").string();
        // mkdtemp writes the real name over the X's; a failure leaves `folder` empty, which SetUp
        // reports.
        if (::mkdtemp(pattern.data()) == nullptr) return;
        folder = pattern;
        const std::string socket = folder + "/system_bus_socket";
        {
            // The inner block closes the stream, so the text is written out before dbus-daemon
            // reads it. The policy lets any user own any name; without such a rule a system bus
            // refuses, and avahi-daemon could not take its name.
            std::ofstream conf(folder + "/bus.conf");
            conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>system</type><listen>unix:path=" << socket << "</listen><auth>EXTERNAL</auth>"
                    "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                    "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
        }
        {
            std::ofstream conf(folder + "/avahi.conf");
            conf << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                    "ratelimit-interval-usec=0\n[wide-area]\nenable-wide-area=no\n"
                    "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
        }
        bus = new Child;
        // --nofork keeps the daemon under the pid held here, so end() reaches it. A full line of
        // output means that the address has been printed.
        if (!spawn(*bus, {*dbus, "--config-file=" + folder + "/bus.conf", "--address=unix:path=" + socket, "--nofork",
                          "--print-address=1"},
                   false) ||
            !readUntil(bus->output, bus->heard, [](const std::string& s) { return s.find('\n') != std::string::npos; },
                       Clock::now() + 20s)) {
            busFailure = "dbus-daemon gave no address: " + bus->heard;
            return;
        }
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
    }
    static void TearDownTestSuite() {
        // The bus ends before the folder with its socket and configuration is removed.
        delete bus;
        bus = nullptr;
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
    void SetUp() override {
        // Comes first: missing programs also leave `folder` empty, and that should skip the test,
        // not fail it.
        if (!missing.empty()) GTEST_SKIP() << missing;
        ASSERT_FALSE(folder.empty()) << "no temporary folder";
        ASSERT_TRUE(busFailure.empty()) << busFailure;
        browser = *program("avahi-browse");
        // Stays last, since a skip or failed assertion inside startAvahi returns only from
        // startAvahi; gtest then leaves out the test body.
        startAvahi(*program("avahi-daemon"));
    }
    void TearDown() override { avahiDaemon.end(); }

    // avahi-daemon as root in a namespace of its own, in the foreground; ready once it says so.
    void startAvahi(const std::string& path) {
        // `logs` carries the daemon's output. `status` reports on the start: the child writes one
        // letter for a step that failed, while a successful exec closes its end and the read below
        // gets 0 bytes.
        int logs[2], status[2];
        ASSERT_EQ(::pipe2(logs, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(status, O_CLOEXEC), 0);
        const std::string run = folder + "/run";
        ::mkdir(run.c_str(), 0755);
        const std::string conf = folder + "/avahi.conf";
        // Built before the fork, because allocating in the child could hang on a lock that another
        // thread held at that moment.
        const char* argv[] = {path.c_str(), "--no-drop-root", "--no-chroot", "--no-rlimits", "-f", conf.c_str(), nullptr};
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Only system calls from here to the exec: the test program has threads.
            const auto fail = [&](char step) {
                [[maybe_unused]] const auto wrote = ::write(status[1], &step, 1);
                ::_exit(127);
            };
            // The new network namespace has only a loopback, which starts out down. The bus stays
            // within reach because its socket is a path in the file system, which a network
            // namespace does not separate.
            if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) fail('n');
            // Without this the bind mount below could spread to the mounts outside, where / is
            // shared.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail('p');
            if (::mount(run.c_str(), "/run", nullptr, MS_BIND, nullptr) != 0) fail('m');
            ::mkdir("/run/avahi-daemon", 0755);
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ifreq request{};
            std::memcpy(request.ifr_name, "lo", 3);
            if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &request) != 0) fail('l');
            request.ifr_flags = short(request.ifr_flags | IFF_UP);
            if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) fail('l');
            ::dup2(logs[1], 2);
            ::dup2(logs[1], 1);
            ::execv(argv[0], const_cast<char* const*>(argv));
            fail('e');
        }
        ::close(logs[1]);
        ::close(status[1]);
        avahiDaemon.pid = pid;
        avahiDaemon.output = logs[0];
        char step = 0;
        // Returns at the exec only because the parent has closed its own write end; a copy left
        // open here would keep it waiting.
        const ssize_t got = ::read(status[0], &step, 1); // nothing once the exec closed it
        ::close(status[0]);
        if (got == 1) {
            avahiDaemon.end();
            // These steps need rights the user may lack, so they skip the test; 'l' and 'e' make
            // it fail.
            if (step == 'n' || step == 'p' || step == 'm')
                GTEST_SKIP() << "avahi-daemon keeps its pid file at a fixed path, so it runs here in a mount and "
                                "network namespace of its own, which this user or container may not make";
            FAIL() << "avahi-daemon could not be started (step " << step << ")";
        }
        ASSERT_TRUE(readUntil(avahiDaemon.output, avahiDaemon.heard,
                              [](const std::string& s) { return s.find("Server startup complete") != std::string::npos; },
                              Clock::now() + 20s))
            << "avahi-daemon did not start:\n" << avahiDaemon.heard;
    }

    // The advertiser's callbacks, run here on the test's thread as the main thread would.
    quorl::studio::AvahiAdvertiser::ToMain toMain() {
        // The function can be called from another thread. It points at the fixture, so the
        // advertisers, which are locals of the test bodies, have to go before it does. The notice
        // wakes the wait in browseUntil.
        return [this](std::function<void()> task) {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
            posted.notify_all();
        };
    }
    void runTasks() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex);
                if (tasks.empty()) return;
                // Taken out under the lock but run after its release: a task that posts another
                // would otherwise block on the same mutex. The loop then picks up the new task
                // too.
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
    }

    // One avahi-browse pass over the type, resolved, as it stands now.
    std::map<std::string, Found> browse() {
        Child child;
        std::map<std::string, Found> found;
        if (!spawn(child, {browser, "-p", "-r", "-t", "_quorl._tcp"}, false)) return found;
        // The condition never holds, so this reads to the end of the output; -t makes avahi-browse
        // leave once it has listed what is there.
        readUntil(child.output, child.heard, [](const std::string&) { return false; }, Clock::now() + 20s);
        std::size_t at = 0;
        while (at < child.heard.size()) {
            const std::size_t end = child.heard.find('\n', at);
            const std::string line = child.heard.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? child.heard.size() : end + 1;
            // =;interface;protocol;name;type;domain;host;address;port;txt
            std::vector<std::string> fields;
            std::size_t from = 0;
            // Cuts off nine fields and leaves `from` at the text entries, which stay whole because
            // they may contain ';' themselves.
            for (int i = 0; i < 9; ++i) {
                const std::size_t cut = line.find(';', from);
                if (cut == std::string::npos) break;
                fields.push_back(line.substr(from, cut - from));
                from = cut + 1;
            }
            // Lines that start with "+" only report a name and carry no port; "=" marks a resolved
            // service.
            if (fields.size() != 9 || fields[0] != "=") continue;
            Found entry;
            entry.port = std::uint16_t(std::stoi(fields[8]));
            const std::string txt = line.substr(from);
            // Walks the quotes in pairs: "a=1" "b=2" gives the entries a=1 and b=2. An unclosed
            // quote ends the walk.
            for (std::size_t open = txt.find('"'); open != std::string::npos; open = txt.find('"', open)) {
                const std::size_t close = txt.find('"', open + 1);
                if (close == std::string::npos) break;
                entry.txt.insert(txt.substr(open + 1, close - open - 1));
                open = close + 1;
            }
            found[unescape(fields[3])] = entry;
        }
        return found;
    }
    // avahi-browse's "\032" is a byte in decimal.
    static std::string unescape(const std::string& name) {
        std::string out;
        for (std::size_t i = 0; i < name.size(); ++i) {
            // Needs three characters after the backslash: in "Quorl\032Test" the digits 032 are
            // read as decimal 32, a space, and `i` moves past them. A backslash with no digit
            // after it is copied as it is.
            if (name[i] == '\\' && i + 3 < name.size() && std::isdigit(static_cast<unsigned char>(name[i + 1]))) {
                out += char(std::stoi(name.substr(i + 1, 3)));
                i += 3;
            } else {
                out += name[i];
            }
        }
        return out;
    }
    // Browses (running the advertisers' callbacks between passes) until `done` holds.
    bool browseUntil(const std::function<bool(const std::map<std::string, Found>&)>& done) {
        const auto deadline = Clock::now() + 30s;
        for (;;) {
            // Comes before the pass, because an advertiser may be waiting for a posted task before
            // it can announce.
            runTasks();
            const auto found = browse();
            if (done(found)) return true;
            if (Clock::now() > deadline) {
                std::string names;
                for (const auto& [name, entry] : found) names += " \"" + name + "\"";
                ADD_FAILURE() << "announced:" << names;
                return false;
            }
            std::unique_lock lock(mutex);
            // Wakes early for a posted task and otherwise after 50 ms, so the browsing is repeated
            // even when nothing is posted.
            posted.wait_for(lock, 50ms, [&] { return !tasks.empty(); });
        }
    }

    static inline std::string missing;
    static inline std::string folder;
    static inline std::string busFailure;
    static inline Child* bus = nullptr;
    std::string browser;
    Child avahiDaemon;
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> tasks;
};

const std::string macID = "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0";
// Has to stay below macID: globals in one file are initialized in the order they are written.
const std::vector<std::string> txt = {"mac=" + macID, "protocol=1"};

TEST_F(AvahiAdvertiserTest, PublishesTheServiceRenamesOnACollisionAndWithdraws) {
    quorl::studio::AvahiAdvertiser first(toMain());
    first.publish("Quorl Test Studio", "_quorl._tcp", 47809, txt);
    ASSERT_TRUE(browseUntil([](const auto& found) { return found.contains("Quorl Test Studio"); }));
    const auto announced = browse().at("Quorl Test Studio");
    EXPECT_EQ(announced.port, 47809);
    EXPECT_EQ(announced.txt, (std::set<std::string>{"mac=" + macID, "protocol=1"})) << "exactly these two entries";

    {
        // Another service already holds the name: the second takes Avahi's alternative.
        quorl::studio::AvahiAdvertiser second(toMain());
        second.publish("Quorl Test Studio", "_quorl._tcp", 47900, txt);
        ASSERT_TRUE(browseUntil([](const auto& found) { return found.contains("Quorl Test Studio #2"); }));
        const auto both = browse();
        EXPECT_EQ(both.at("Quorl Test Studio").port, 47809) << "the first keeps its name";
        EXPECT_EQ(both.at("Quorl Test Studio #2").port, 47900);
    }
    // A new port replaces the announcement; a reset withdraws it.
    first.publish("Quorl Test Studio", "_quorl._tcp", 47811, txt);
    ASSERT_TRUE(browseUntil([](const auto& found) {
        // The port is part of the condition because the old announcement had the same name. The
        // size shows that the second service, whose advertiser ended with its block, is gone too.
        return found.size() == 1 && found.contains("Quorl Test Studio") && found.at("Quorl Test Studio").port == 47811;
    }));
    first.reset();
    ASSERT_TRUE(browseUntil([](const auto& found) { return found.empty(); }));
}

// publish is called once; the second announcement has to come from the advertiser itself, with the
// help of the tasks that browseUntil runs.
TEST_F(AvahiAdvertiserTest, ADaemonThatComesBackIsToldAgain) {
    quorl::studio::AvahiAdvertiser advertiser(toMain());
    advertiser.publish("Quorl Test Studio", "_quorl._tcp", 47809, txt);
    ASSERT_TRUE(browseUntil([](const auto& found) { return found.contains("Quorl Test Studio"); }));
    // Waits until the daemon has exited, so a service found after this is announced by the new
    // one.
    avahiDaemon.end();
    startAvahi(*program("avahi-daemon"));
    // The lost client is replaced on the main thread; the new one publishes once the daemon runs.
    ASSERT_TRUE(browseUntil([](const auto& found) { return found.contains("Quorl Test Studio"); }));
}

} // namespace avahi_advertiser_test
