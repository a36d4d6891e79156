// The companion's end of the USB path on loopback: the preface that admits a stream, the
// one-shot relay that joins it to one local connection, and the single end of a tunnel.
#include "remotelink/usb/SocketStream.h"
#include "remotelink/usb/USBListener.h"
#include "remotelink/usb/USBTunnel.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace quorl::remotelink {
namespace {


// Reads until `size` bytes came or the peer ended (blocking; the peer is in this process).
std::string readSome(int fd, std::size_t size) {
    std::string out;
    char chunk[4096];
    while (out.size() < size) {
        const ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, size - out.size()), 0);
        if (got <= 0) break;
        out.append(chunk, std::size_t(got));
    }
    return out;
}

// Whether the peer closed: a read that ends (or is reset, for a connection the relay never
// took) instead of delivering.
bool ended(int fd) {
    char byte = 0;
    return ::recv(fd, &byte, 1, 0) <= 0;
}

void sendText(int fd, const std::string& text) { ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }

class USBListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        listener->start();
        // The port the system chose; the listen step ran once a task posted after it has.
        std::promise<void> listening;
        listener->queue()->post([&] { listening.set_value(); });
        listening.get_future().wait();
        port = listener->boundPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        listener->stop();
        // The stop has run once a task posted after it has: left on the queue, it could run
        // while the process ends and the reactor it closes sockets through is gone.
        std::promise<void> stopped;
        listener->queue()->post([&] { stopped.set_value(); });
        stopped.get_future().wait();
    }

    // A stream as the multiplexer delivers it; retried while the listener is starting.
    int stream() {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const int fd = connectLoopback(port);
            if (fd >= 0) return fd;
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::milliseconds(5));
        }
        return -1;
    }
    std::shared_ptr<USBTunnel> nextTunnel() {
        std::unique_lock lock(state->mutex);
        state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return !state->arrived.empty(); });
        if (state->arrived.empty()) return nullptr;
        auto tunnel = state->arrived.front();
        state->arrived.erase(state->arrived.begin());
        return tunnel;
    }
    static USBTunnel::Opened open(const std::shared_ptr<USBTunnel>& tunnel, USBTunnel::Handler closed = [] {}) {
        std::promise<USBTunnel::Opened> done;
        tunnel->open(std::move(closed), [&](USBTunnel::Opened result) { done.set_value(result); });
        return done.get_future().get();
    }

    // Shared with the listener's queue, which may still hand over a stream after the test.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::shared_ptr<USBTunnel>> arrived;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::mutex mutex;
    std::condition_variable changed;
    std::uint16_t port = 0;
    std::shared_ptr<USBListener> listener = USBListener::make(0, [state = state](std::shared_ptr<USBTunnel> tunnel) {
        std::lock_guard lock(state->mutex);
        state->arrived.push_back(std::move(tunnel));
        state->changed.notify_all();
    });
};

TEST_F(USBListenerTest, APrefacedStreamArrivesAndItsEarlyBytesReachTheLocalConnectionFirst) {
    const int usb = stream();
    ASSERT_GE(usb, 0);
    sendText(usb, "QUORL-USB 5B0E2C1A-ABCD\nfirst");
    const auto tunnel = nextTunnel();
    ASSERT_TRUE(tunnel);
    EXPECT_EQ(tunnel->macID(), "5B0E2C1A-ABCD");
    EXPECT_EQ(tunnel->id().size(), 36u);
    sendText(usb, "-second"); // waits in the stream until a local connection joins
    const auto opened = open(tunnel);
    ASSERT_TRUE(opened.endpoint) << opened.error->message;
    EXPECT_EQ(opened.endpoint->host, "127.0.0.1");
    const int local = connectLoopback(opened.endpoint->port);
    ASSERT_GE(local, 0);
    EXPECT_EQ(readSome(local, 12), "first-second");
    sendText(local, "reply");
    EXPECT_EQ(readSome(usb, 5), "reply");

    // The relay served its one connection and is gone.
    EXPECT_LT(connectLoopback(opened.endpoint->port), 0);

    // The app's end closing ends the USB stream too.
    ::close(local);
    EXPECT_TRUE(ended(usb));
    ::close(usb);
}

TEST_F(USBListenerTest, StreamsWithoutAValidPrefaceAreCut) {
    const std::string noNewline(300, 'x');
    for (const std::string& sent : {std::string("HELLO 5B0E\n"), std::string("QUORL-USB"), noNewline}) {
        const int usb = stream();
        ASSERT_GE(usb, 0);
        sendText(usb, sent);
        if (sent == "QUORL-USB") ::shutdown(usb, SHUT_WR); // the stream ends before a newline
        EXPECT_TRUE(ended(usb)) << sent.substr(0, 20);
        ::close(usb);
    }
    // A newline past the limit in the same read still counts; an empty id is an id.
    const int usb = stream();
    sendText(usb, "QUORL-USB \n");
    const auto tunnel = nextTunnel();
    ASSERT_TRUE(tunnel);
    EXPECT_EQ(tunnel->macID(), "");
    std::lock_guard lock(state->mutex);
    EXPECT_TRUE(state->arrived.empty()) << "none of the refused streams arrived";
    ::close(usb);
}

// A stream that has not sent its whole preface when the listener stops is cut: kept by its
// own reading of the preface, it would otherwise stay open (and be handed out after the stop)
// for as long as its peer keeps it.
TEST_F(USBListenerTest, StoppingCutsTheStreamsStillToSendTheirPreface) {
    const int waiting = stream();
    ASSERT_GE(waiting, 0);
    sendText(waiting, "QUORL-USB 5B0E");
    // Accepted in order: once the later stream's tunnel arrives, the first has been taken.
    const int usb = stream();
    ASSERT_GE(usb, 0);
    sendText(usb, "QUORL-USB 5B0E2C1A-ABCD\n");
    const auto tunnel = nextTunnel();
    ASSERT_TRUE(tunnel);
    TearDown();  // the stop, run
    pollfd watch{waiting, POLLIN, 0};
    ASSERT_EQ(::poll(&watch, 1, 10000), 1) << "the stream still open 10 s after the stop";
    EXPECT_TRUE(ended(waiting));
    ::close(waiting);
    ::close(usb);
}

TEST_F(USBListenerTest, ATunnelEndsOnceAndLateHandlersRunAtOnce) {
    const int usb = stream();
    sendText(usb, "QUORL-USB M\n");
    const auto tunnel = nextTunnel();
    ASSERT_TRUE(tunnel);
    std::mutex order;
    std::vector<std::string> calls;
    std::promise<void> late;
    const auto record = [&](std::string name) {
        std::lock_guard lock(order);
        calls.push_back(std::move(name));
    };
    tunnel->onEnd([&] { record("end 1"); });
    ASSERT_TRUE(open(tunnel, [&] { record("closed"); }).endpoint);
    tunnel->onEnd([&] { record("end 2"); });
    tunnel->close();
    tunnel->close();
    tunnel->onEnd([&] {
        record("late");
        late.set_value();
    });
    late.get_future().wait();
    EXPECT_EQ(calls, (std::vector<std::string>{"closed", "end 1", "end 2", "late"}));
    EXPECT_TRUE(ended(usb)) << "closing cancels the USB stream";
    // Opening a closed tunnel fails at once instead of waiting for a relay that never comes.
    const auto reopened = open(tunnel);
    EXPECT_FALSE(reopened.endpoint);
    ASSERT_TRUE(reopened.error);
    EXPECT_EQ(reopened.error->message, "Closed");
    ::close(usb);
}

TEST_F(USBListenerTest, TheStudioEndingTheStreamClosesTheTunnel) {
    const int usb = stream();
    sendText(usb, "QUORL-USB M\n");
    const auto tunnel = nextTunnel();
    ASSERT_TRUE(tunnel);
    const auto opened = open(tunnel);
    const int local = connectLoopback(opened.endpoint->port);
    std::promise<void> closed;
    tunnel->onEnd([&] { closed.set_value(); });
    ::close(usb);
    closed.get_future().wait();
    EXPECT_TRUE(ended(local));
    ::close(local);
}

} // namespace
} // namespace quorl::remotelink
