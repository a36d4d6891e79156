// The USB bridge against a fake multiplexer daemon of our own, on virtual time: device counts,
// two standing tunnels per device, their preface, replacement, retries and a clean stop. The
// far end of each tunnel is the kit's companion USB listener; the near end a plain TCP server
// standing in for the remote listener.
#include "studio/model/remote/USBBridge.h"

#include "FakeUsbmuxd.h"

#include "remotelink/transport/ManualQueue.h"
#include "remotelink/transport/SerialQueue.h"
#include "remotelink/usb/SocketStream.h"
#include "remotelink/usb/USBListener.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace quorl::studio {
namespace {

using namespace std::chrono_literals;
using remotelink::Bytes;
using json = nlohmann::json;

// Debug lines are read once per process: on before any bridge exists.
const bool debugOn = [] {
    ::setenv("QUORL_REMOTE_DEBUG", "1", 1);
    return USBBridge::debug();
}();

// The studio's listener as the bridge sees it: accepts, keeps what each connection sent, and
// counts the connections whose peer ended.
class StudioServer {
public:
    StudioServer() : fd_(remotelink::listenLoopback(0)) {
        port = remotelink::SocketStream(::dup(fd_), nullptr).localPort();
        thread_ = std::thread([this] { run(); });
    }
    ~StudioServer() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        for (auto& c : connections_) ::close(c.fd);
        ::close(fd_);
    }
    int accepted() {
        std::lock_guard lock(mutex_);
        return int(connections_.size());
    }
    int ended() {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (auto& c : connections_) count += c.ended ? 1 : 0;
        return count;
    }
    std::string received(std::size_t index) {
        std::lock_guard lock(mutex_);
        return index < connections_.size() ? connections_[index].bytes : "";
    }
    std::uint16_t port = 0;

private:
    struct Peer {
        int fd;
        std::string bytes;
        bool ended = false;
    };
    void run() {
        while (!stopping_) {
            std::vector<pollfd> watched{{fd_, POLLIN, 0}};
            {
                std::lock_guard lock(mutex_);
                for (auto& c : connections_)
                    if (!c.ended) watched.push_back({c.fd, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), 50) <= 0) continue;
            if (watched[0].revents != 0) {
                const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    std::lock_guard lock(mutex_);
                    connections_.push_back({client, {}});
                }
            }
            for (std::size_t i = 1; i < watched.size(); ++i) {
                if (watched[i].revents == 0) continue;
                char chunk[65536];
                const ssize_t got = ::recv(watched[i].fd, chunk, sizeof chunk, 0);
                std::lock_guard lock(mutex_);
                for (auto& c : connections_)
                    if (c.fd == watched[i].fd) {
                        if (got <= 0) c.ended = true;
                        else c.bytes.append(chunk, std::size_t(got));
                    }
            }
        }
    }
    int fd_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Peer> connections_;
};

class USBBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(debugOn);
        companion->start();
        // The port the system chose (a port picked beforehand could be taken by another test
        // program meanwhile); the listen step ran once a task posted after it has.
        std::promise<void> listening;
        companion->queue()->post([&] { listening.set_value(); });
        listening.get_future().wait();
        daemon.splicePort = companion->boundPort();
        ASSERT_NE(daemon.splicePort, 0);
    }
    void TearDown() override {
        if (bridge) stopBridge();
        companion->stop();
        // The stop has run (and cut the streams still to send their preface) once a task
        // posted after it has: nothing of this test is left for the next or the exit.
        std::promise<void> stopped;
        companion->queue()->post([&] { stopped.set_value(); });
        stopped.get_future().wait();
    }

    void makeBridge() {
        bridge = USBBridge::make(
            macID,
            [this](int count) {
                std::lock_guard lock(mutex);
                counts.push_back(count);
            },
            folder.filePath("usbmuxd").toStdString(), queue);
        bridge->setListenerPort(studio.port);
    }
    // stop() waits for the queue, which only this thread runs: it is called from another.
    void stopBridge() {
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            bridge->stop();
            stopped = true;
            queue->post([] {}); // wakes the wait below
        });
        queue->runUntil([&] { return stopped.load(); });
        stopper.join();
        bridge.reset();
    }
    int lastCount() {
        std::lock_guard lock(mutex);
        return counts.empty() ? -1 : counts.back();
    }
    std::size_t arrivals() {
        std::lock_guard lock(arrived->mutex);
        return arrived->tunnels.size();
    }
    std::shared_ptr<remotelink::USBTunnel> tunnel(std::size_t index) {
        std::lock_guard lock(arrived->mutex);
        return arrived->tunnels.at(index);
    }
    // Runs the bridge's queue until `done` holds. Some conditions change on other threads (the
    // companion's queue, the studio server) without posting here, so the wait rechecks them.
    bool until(const std::function<bool()>& done) {
        for (int round = 0; round < 2000; ++round)
            if (queue->runUntil(done, 5ms)) return true;
        return false;
    }

    QTemporaryDir folder;
    testing::FakeUsbmuxd daemon{folder.filePath("usbmuxd").toStdString()};
    StudioServer studio;
    std::string macID = "5B0E2C1A-0000-4000-8000-00000000ABCD";
    std::shared_ptr<remotelink::ManualQueue> queue = std::make_shared<remotelink::ManualQueue>();
    std::mutex mutex;
    std::vector<int> counts;
    // Shared with the companion's queue, which may still hand over a stream after the test.
    struct Arrived {
        std::mutex mutex;
        std::vector<std::shared_ptr<remotelink::USBTunnel>> tunnels;
    };
    std::shared_ptr<Arrived> arrived = std::make_shared<Arrived>();
    std::shared_ptr<remotelink::USBListener> companion = remotelink::USBListener::make(
        0, [arrived = arrived](std::shared_ptr<remotelink::USBTunnel> tunnel) {
            std::lock_guard lock(arrived->mutex);
            arrived->tunnels.push_back(std::move(tunnel));
        });
    std::shared_ptr<USBBridge> bridge;
};

TEST_F(USBBridgeTest, KeepsTwoTunnelsPerDeviceEachOpeningWithThePreface) {
    daemon.attach(1);
    makeBridge();
    ASSERT_TRUE(until([&] { return lastCount() == 1 && arrivals() == 2 && studio.accepted() == 2; }));
    for (std::size_t i = 0; i < arrivals(); ++i)
        EXPECT_EQ(tunnel(i)->macID(), macID) << "read from \"QUORL-USB <id>\\n\"";
    for (int tick = 0; tick < 5; ++tick) queue->advance(2s);
    daemon.drain();
    EXPECT_EQ(daemon.connects(), 2) << "never a third";

    // Bytes from the phone's local connection reach the studio's listener through both relays.
    const std::shared_ptr<remotelink::USBTunnel> first = tunnel(0);
    std::promise<remotelink::USBTunnel::Opened> opened;
    first->open([] {}, [&](remotelink::USBTunnel::Opened result) { opened.set_value(result); });
    const auto endpoint = opened.get_future().get().endpoint;
    ASSERT_TRUE(endpoint);
    const int phone = remotelink::connectLoopback(endpoint->port);
    ASSERT_GE(phone, 0);
    ASSERT_EQ(::send(phone, "hello", 5, MSG_NOSIGNAL), 5);
    ASSERT_TRUE(until([&] { return studio.received(0) == "hello" || studio.received(1) == "hello"; }));
    ::close(phone);
}

TEST_F(USBBridgeTest, ARefusedConnectIsLoggedAndTriedAgainOnTheNextPass) {
    daemon.refuseConnects = true;
    daemon.attach(1);
    ::testing::internal::CaptureStdout();
    makeBridge();
    ASSERT_TRUE(until([&] { return lastCount() == 1; }));
    daemon.drain();
    const int first = daemon.connects();
    EXPECT_GE(first, 1);
    queue->advance(2s);
    daemon.drain();
    EXPECT_GT(daemon.connects(), first) << "tried again within 2 s";
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("usb: message Attached 1\n"), std::string::npos) << output;
    EXPECT_NE(output.find("usb: connect to 1 refused\n"), std::string::npos) << output;
    EXPECT_EQ(output.find(macID), std::string::npos) << "the debug lines name devices, not this computer";

    daemon.refuseConnects = false;
    queue->advance(2s);
    ASSERT_TRUE(until([&] { return arrivals() == 2; }));
}

TEST_F(USBBridgeTest, AClosedTunnelIsReplacedAfterAThirdOfASecond) {
    daemon.attach(1);
    makeBridge();
    ASSERT_TRUE(until([&] { return arrivals() == 2 && studio.accepted() == 2; }));
    tunnel(0)->close(); // the phone ends one stream
    // The bridge closes its listener side in the same step that schedules the replacement.
    ASSERT_TRUE(until([&] { return studio.ended() == 1; }));
    queue->advance(299ms);
    daemon.drain();
    EXPECT_EQ(daemon.connects(), 2);
    queue->advance(1ms);
    daemon.drain();
    EXPECT_EQ(daemon.connects(), 3);
    ASSERT_TRUE(until([&] { return arrivals() == 3; }));
}

TEST_F(USBBridgeTest, DetachingClosesTheDevicesTunnelsAndReportsTheCount) {
    daemon.attach(1);
    daemon.attach(2);
    makeBridge();
    ASSERT_TRUE(until([&] { return lastCount() == 2 && studio.accepted() == 4; }));
    daemon.detach(1);
    ASSERT_TRUE(until([&] { return lastCount() == 1 && studio.ended() == 2; }));
    queue->advance(3s);
    daemon.drain();
    EXPECT_EQ(daemon.connects(), 4) << "no new tunnel for a detached device";
}

TEST_F(USBBridgeTest, ALostListenConnectionZeroesTheCountAndReconnectsOnce) {
    daemon.attach(1);
    makeBridge();
    ASSERT_TRUE(until([&] { return lastCount() == 1 && studio.accepted() == 2; }));
    daemon.closeListens();
    ASSERT_TRUE(until([&] { return lastCount() == 0; }));
    EXPECT_EQ(studio.ended(), 0) << "open tunnels stay";
    queue->advance(2s);
    daemon.drain();
    EXPECT_EQ(daemon.listens(), 2);
    ASSERT_TRUE(until([&] { return lastCount() == 1; }));
    queue->advance(4s);
    daemon.drain();
    EXPECT_EQ(daemon.listens(), 2) << "one listen connection at a time";
}

TEST_F(USBBridgeTest, AHeaderTooShortForAMessageDropsTheListenConnection) {
    daemon.attach(1);
    makeBridge();
    ASSERT_TRUE(until([&] { return lastCount() == 1; }));
    daemon.sendRaw(Bytes{8, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0});
    ASSERT_TRUE(until([&] { return lastCount() == 0; }));
    queue->advance(2s);
    daemon.drain();
    EXPECT_EQ(daemon.listens(), 2) << "and it restarts";
}

TEST_F(USBBridgeTest, ANetworkAttachedDeviceIsNeitherCountedNorTunnelled) {
    daemon.attach(7, "Network");
    daemon.attach(1);
    makeBridge();
    ASSERT_TRUE(until([&] { return lastCount() == 1 && arrivals() == 2; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(counts, (std::vector<int>{1})) << "the network device's Attached reports nothing";
    }
    queue->advance(4s);
    daemon.drain();
    EXPECT_EQ(daemon.connects(), 2);
}

TEST_F(USBBridgeTest, MessagesSplitOverReadsAreTakenWhenComplete) {
    Bytes buffer = *USBBridge::message({{"MessageType", "Attached"}, {"DeviceID", 3}});
    Bytes tail(buffer.begin() + 20, buffer.end());
    buffer.resize(20);
    json out;
    EXPECT_EQ(USBBridge::parse(buffer, out), USBBridge::Parsed::incomplete);
    buffer.insert(buffer.end(), tail.begin(), tail.end());
    ASSERT_EQ(USBBridge::parse(buffer, out), USBBridge::Parsed::message);
    EXPECT_EQ(out["DeviceID"], 3);
    EXPECT_EQ(out["ProgName"], "Quorl");
    EXPECT_TRUE(buffer.empty());
    Bytes notADictionary = {24, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 'n', 'o', 't', ' ', 'p', 'l', 'i', 's'};
    EXPECT_EQ(USBBridge::parse(notADictionary, out), USBBridge::Parsed::dropped);
    EXPECT_TRUE(notADictionary.empty()) << "its bytes are taken all the same";
}

TEST(USBBridgeStop, ADaemonThatNeverAnswersConnectDoesNotHoldStop) {
    QTemporaryDir folder;
    testing::FakeUsbmuxd daemon(folder.filePath("usbmuxd").toStdString());
    daemon.silentConnects = true;
    daemon.attach(1);
    StudioServer studio;
    auto queue = std::make_shared<remotelink::SerialQueue>("quorl.remote.usb");
    auto bridge = USBBridge::make("MAC", [](int) {}, folder.filePath("usbmuxd").toStdString(), queue);
    bridge->setListenerPort(studio.port);
    while (daemon.connects() == 0) daemon.drain(); // the bridge now waits for a reply
    const auto before = std::chrono::steady_clock::now();
    bridge->stop();
    // Not a timing assertion: the exchange's own 3 s limit would end it too; printed for the log.
    std::printf("stop returned after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - before)
                                           .count()));
    bridge->setListenerPort(studio.port); // after stop: stored, but opens nothing
    std::promise<void> flushed;
    queue->post([&] { flushed.set_value(); });
    flushed.get_future().wait();
    daemon.drain();
    EXPECT_EQ(daemon.connects(), 1) << "nothing reopens after stop";
}

} // namespace
} // namespace quorl::studio
