// The companion link's line channel and TLS connections, each figure printed as a ratio to a
// baseline doing the same bytes plainly in the same run:
// - 256 KiB of 32-byte lines through the channel, beside a memchr scan that copies each line;
// - one 16 MiB line arriving in 64 reads, beside a memchr scan of the same reads;
// - a TLS handshake on loopback, beside a raw TCP connect, accept and one-byte exchange;
// - the main queue's timer lateness while a peer makes 200 handshakes a second, beside the
//   lateness of the same timers with no peer.
// - a 16 KiB read of 1170 note frames decoded, beside a memcpy of the same bytes;
// - 20000 notes streamed by one performance link over loopback TLS, beside a memcpy of the same
//   bytes (the bound: all of them within one second).
// The targets are the bounds (2 ms, 50 ms, about 1 ms, 5 ms, 100 µs, 1 s) divided by each baseline
// as measured on the reference machine.

#include "bench/BenchFigures.h"
#include "remotelink/channel/LineChannel.h"
#include "remotelink/client/PerformanceLink.h"
#include "remotelink/messages/PerformanceFrame.h"
#include "remotelink/transport/Listener.h"
#include "remotelink/transport/ManualQueue.h"
#include "remotelink/transport/SerialQueue.h"
#include "remotelink/transport/TlsConnection.h"
#include "remotelink/wire/RemoteWire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

using namespace quorl::remotelink;
using Clock = std::chrono::steady_clock;

namespace {

// Reference-machine targets: bound / baseline there.
constexpr double kLinesTargetRatio = 2.0 / 0.174;     // scan baseline 0.174 ms
constexpr double kLongLineTargetRatio = 50.0 / 33.2;  // scan baseline 33.2 ms (the buffer grows to 16 MiB)
// 1.0 / 0.150 is about 6.67, so the TLS figure may cost up to that many raw exchanges. The ratios
// are printed next to the measured ones and nothing compares them, so a miss doesn't change the
// exit code.
constexpr double kHandshakeTargetRatio = 1.0 / 0.150; // raw TCP baseline 0.150 ms
constexpr double kLatencyTargetRatio = 5.0 / 0.156;   // quiet p99 lateness 0.156 ms
constexpr double kDecodeTargetRatio = 0.100 / 0.0073;  // memcpy of 16 KiB 0.0073 ms
constexpr double kStreamTargetRatio = 1000.0 / 0.0103; // memcpy of 20000 notes' bytes 0.0103 ms

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A connection fed by the bench: each receive waits for the next chunk it is given.
class FedConnection final : public Connection {
public:
    explicit FedConnection(std::shared_ptr<IQueue> queue) : queue_(std::move(queue)) {}
    ConnectionState state() const override { return ConnectionState::ready; }
    void setStateHandler(StateHandler) override {}
    void start(std::shared_ptr<IQueue>) override {}
    // Ignores both sizes and keeps a single completion, so a second receive before the next feed
    // would replace the first.
    void receive(std::size_t, std::size_t, ReceiveCompletion completion) override { pending_ = std::move(completion); }
    // Completes inline with no error, so sending adds no queue work to the measured time.
    void send(Bytes, SendCompletion completion) override { completion(std::nullopt); }
    void cancel() override {}
    std::optional<SessionSecret> sessionSecret() const override { return std::nullopt; }
    // Needs a receive to be pending. The completion is moved out before posting because running it
    // may call receive again, which stores the next one in pending_.
    void feed(Bytes chunk) {
        auto completion = std::move(pending_);
        queue_->post([completion = std::move(completion), chunk = std::move(chunk)]() mutable {
            completion(std::move(chunk), false, std::nullopt);
        });
    }

private:
    std::shared_ptr<IQueue> queue_;
    ReceiveCompletion pending_;
};

// Times the channel without threads or sockets: each chunk is posted to a manual queue that this
// thread then drains. `lines` restarts at zero on each call, so after bestOf it holds the last
// run's count, not a sum.
double channelMs(const std::vector<Bytes>& chunks, std::size_t& lines) {
    auto queue = std::make_shared<ManualQueue>();
    auto connection = std::make_shared<FedConnection>(queue);
    auto channel = LineChannel::make(connection, queue);
    lines = 0;
    channel->adoptReady([&](Bytes) { ++lines; }, [](std::optional<std::string>) {});
    const auto start = Clock::now();
    for (const Bytes& chunk : chunks) {
        // feed takes its chunk by value, so one copy of the input falls inside the timed region,
        // much as memchrMs pays for its insert.
        connection->feed(chunk);
        // Draining before the next feed lets the channel handle this chunk and ask for another;
        // the next feed depends on that new receive.
        queue->runUntilIdle();
    }
    return msSince(start);
}

// The baseline for channelMs: appends each chunk to a pending buffer, copies out every line that
// ends in it and carries the unfinished tail to the next chunk.
double memchrMs(const std::vector<Bytes>& chunks, std::size_t& lines) {
    lines = 0;
    Bytes pending;
    const auto start = Clock::now();
    for (const Bytes& chunk : chunks) {
        // Bytes carried over from earlier chunks are known to hold no newline, so the scan starts
        // at the new ones. With 262144-byte chunks and no newline yet, the second scan starts at
        // offset 262144; starting from 0 would make a long line's cost quadratic.
        std::size_t scanFrom = pending.size();
        pending.insert(pending.end(), chunk.begin(), chunk.end());
        std::size_t head = 0;
        while (const void* found = std::memchr(pending.data() + scanFrom, '\n', pending.size() - scanFrom)) {
            const auto end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - pending.data());
            // The newline is left out of the copy, and an empty line is not counted. For
            // "ab\n\ncd" the first pass copies "ab" and sets head to 3, the second finds an empty
            // line and sets head to 4, and "cd" stays pending.
            Bytes line(pending.begin() + static_cast<std::ptrdiff_t>(head), pending.begin() + static_cast<std::ptrdiff_t>(end));
            if (!line.empty()) ++lines;
            head = end + 1;
            scanFrom = head;
        }
        // Erasing once per chunk, not once per line, shifts the remaining tail a single time.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(head));
    }
    return msSince(start);
}

// Takes the minimum since scheduling and cache noise can only lengthen a run. `f` returns its own
// elapsed time, which lets it do setup outside the clock. With zero runs the result is the 1e300
// start value.
template <typename F> double bestOf(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) best = std::min(best, f());
    return best;
}

// The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname reads it
// back. The caller owns the descriptor left in `fd`.
std::uint16_t rawListen(int& fd) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd, 64);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Mean time for `count` sequential connections, with an acceptor thread that serves exactly that
// many and then ends. Both loops must use the same count, or the join would wait on an accept that
// never returns.
double rawHandshakeMs(int count) {
    int server = -1;
    const std::uint16_t port = rawListen(server);
    std::thread acceptor([&] {
        for (int i = 0; i < count; ++i) {
            const int peer = accept(server, nullptr, nullptr);
            char byte = 0;
            // The echo makes the client wait for the acceptor. connect alone can return once the
            // kernel has queued the connection, before accept has run. MSG_NOSIGNAL turns a closed
            // peer into an error return instead of a SIGPIPE that would end the process.
            if (recv(peer, &byte, 1, 0) == 1) send(peer, &byte, 1, MSG_NOSIGNAL);
            close(peer);
        }
    });
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        char byte = 'x';
        send(fd, &byte, 1, MSG_NOSIGNAL);
        [[maybe_unused]] const auto got = recv(fd, &byte, 1, 0);
        close(fd);
    }
    // Read before the join, so thread shutdown isn't charged to the connections.
    const double ms = msSince(start) / count;
    acceptor.join();
    close(server);
    return ms;
}

// Handshakes one client connection at a time against `port`; waits on a latch-like flag.
struct Dialer {
    // main builds this struct by aggregate initialisation, so the member order (queue, parameters,
    // port) is part of its interface.
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>();
    ConnectionParameters parameters;
    std::uint16_t port;

    // Blocks the caller until the connection settles and returns true only if it became ready.
    // State changes arrive through the handler, so this must not be called from work running on
    // `queue`, which would then be waiting for itself.
    bool once() {
        std::mutex mutex;
        std::condition_variable done;
        // 0 while undecided, 1 for ready, 2 for failed or waiting. The first result sticks, so a
        // later state change can't overwrite it.
        int outcome = 0;
        auto connection = TlsConnection::connect("127.0.0.1", port, parameters);
        connection->setStateHandler([&](ConnectionState state, std::optional<RemoteError>) {
            // Waiting counts as a failure because the wait below has no timeout: a connection that
            // stayed in that state would hang the bench.
            if (state == ConnectionState::ready || state == ConnectionState::failed || state == ConnectionState::waiting) {
                std::lock_guard lock(mutex);
                if (outcome == 0) outcome = state == ConnectionState::ready ? 1 : 2;
                done.notify_all();
            }
        });
        connection->start(queue);
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return outcome != 0; });
        // The handler takes this mutex too, so it is released before the connection is touched
        // again.
        lock.unlock();
        // The handler refers to this call's mutex, condition variable and outcome, so it is
        // detached before they go out of scope.
        connection->setStateHandler({});
        connection->cancel();
        return outcome == 1;
    }
};

// The accepting end for the handshake and lateness cases. The listener and every connection it
// accepts run on `main`, the same queue whose timers are sampled later, so handshake work there
// shows up as timer lateness.
struct Studio {
    std::shared_ptr<SerialQueue> main = std::make_shared<SerialQueue>();
    const Bytes key = RemoteWire::newKey();
    std::unique_ptr<Listener> listener;
    std::mutex mutex;
    std::deque<std::shared_ptr<Connection>> open;

    Studio() {
        listener = std::make_unique<Listener>(RemoteWire::parameters({{key, "bench"}}, true), main);
        // The handler captures `this`, so a Studio has to stay at one address while its listener
        // is active.
        listener->setNewConnectionHandler([this](std::shared_ptr<Connection> connection) {
            connection->start(main);
            std::lock_guard lock(mutex);
            open.push_back(connection);
            if (open.size() > 64) open.pop_front(); // keeps a bounded set alive, as triage would
        });
        // Port 0 asks for a free port; the dialer reads the chosen one through listener->port().
        listener->listen("127.0.0.1", 0);
    }
};

// The studio end of performance channels: acknowledges the first line and counts note frames.
struct PerformanceStudio {
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>();
    const Bytes key = RemoteWire::newKey();
    std::unique_ptr<Listener> listener;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t notes = 0;
    // Holds the owning references: the state and receive handlers keep only weak ones, since a
    // connection owning a handler that owned it back would never be freed.
    std::vector<std::shared_ptr<Connection>> open;

    PerformanceStudio() {
        listener = std::make_unique<Listener>(RemoteWire::parameters({{key, "bench"}}, true), queue);
        listener->setNewConnectionHandler([this](std::shared_ptr<Connection> connection) {
            open.push_back(connection);
            // The buffer and flag are shared by every receive on this connection, so a partial
            // line or frame survives from one read to the next.
            auto buffer = std::make_shared<Bytes>();
            auto acknowledged = std::make_shared<bool>(false);
            std::weak_ptr<Connection> weak = connection;
            connection->setStateHandler([this, weak, buffer, acknowledged](ConnectionState state, std::optional<RemoteError>) {
                if (state == ConnectionState::ready) read(weak, buffer, acknowledged);
            });
            connection->start(queue);
        });
        listener->listen("127.0.0.1", 0);
    }

    // Handles one receive and then arms the next from its completion, so reads on a connection
    // never overlap and bytes are appended in order.
    void read(std::weak_ptr<Connection> weak, std::shared_ptr<Bytes> buffer, std::shared_ptr<bool> acknowledged) {
        const auto connection = weak.lock();
        if (!connection) return;
        connection->receive(1, 65536, [this, weak, buffer, acknowledged](Bytes content, bool complete, std::optional<RemoteError> error) {
            buffer->insert(buffer->end(), content.begin(), content.end());
            if (!*acknowledged) {
                const auto newline = std::find(buffer->begin(), buffer->end(), std::uint8_t('\n'));
                if (newline != buffer->end()) {
                    // Only the line and its newline go. Frame bytes that came in the same read
                    // stay in the buffer and are decoded just below, which is why that step is a
                    // second `if` and not an `else`.
                    buffer->erase(buffer->begin(), newline + 1);
                    *acknowledged = true;
                    if (const auto c = weak.lock()) c->send(bytesOf("{\"performance\":\"ok\"}\n"), [](std::optional<RemoteError>) {});
                }
            }
            if (*acknowledged) {
                std::size_t count = 0;
                // The buffer isn't cleared here, so the count relies on decode taking out the
                // frames it returns and leaving a partial one for the next read. Decoding happens
                // before the lock, which covers only the shared total.
                for (const auto& frame : PerformanceFrame::decode(*buffer))
                    count += std::holds_alternative<PerformanceFrame::Note>(frame.value) ? 1 : 0;
                std::lock_guard lock(mutex);
                notes += count;
                changed.notify_all();
            }
            // Checked after decoding, so bytes delivered along with the end of the stream still
            // count.
            if (complete || error) return;
            read(weak, buffer, acknowledged);
        });
    }
};

// Lateness (ms) of 1 ms timers on the main queue, sampled `count` times.
std::vector<double> timerLateness(IQueue& queue, int count) {
    std::vector<double> late;
    std::mutex mutex;
    std::condition_variable done;
    int remaining = count;
    // A std::function declared first, so that the lambda can call itself through the reference it
    // captures.
    std::function<void()> arm;
    arm = [&] {
        const auto due = Clock::now() + std::chrono::milliseconds(1);
        // `due` is captured by value because it belongs to this arming; the other captures are
        // references that stay valid until the last callback has run. The callback arms the next
        // timer while holding the mutex, so postAfter must not run its work inline.
        queue.postAfter(std::chrono::milliseconds(1), [&, due] {
            std::lock_guard lock(mutex);
            late.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(Clock::now() - due).count()));
            if (--remaining > 0) {
                arm();
            } else {
                done.notify_all();
            }
        });
    };
    arm();
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return remaining == 0; });
    return late;
}

} // namespace

int main() {
    std::printf("%-72s %12s %10s %10s\n", "case", "figure", "ratio", "target");

    // 256 KiB of 32-byte lines in one read.
    {
        Bytes block;
        // 262144 / 32 gives 8192 whole lines, each of 31 letters and a newline.
        while (block.size() < 256 * 1024) {
            Bytes line(31, 'a');
            line.push_back('\n');
            block.insert(block.end(), line.begin(), line.end());
        }
        const std::vector<Bytes> chunks{block};
        std::size_t ours = 0, plain = 0;
        const double baseline = bestOf(20, [&] { return memchrMs(chunks, plain); });
        const double channel = bestOf(20, [&] { return channelMs(chunks, ours); });
        std::printf("%-72s %12.3f %10s %10s\n", "memchr scan copying 8192 lines of 32 bytes: ms", baseline, "", "");
        std::printf("%-72s %12.3f %10.2f %10.2f%s\n", "line channel, the same 256 KiB: ms, over the scan", channel,
                    channel / baseline, kLinesTargetRatio, ours == plain ? "" : "  (line counts differ)");
    }

    // One 16 MiB line in 64 reads of 256 KiB, the newline in the last.
    {
        std::vector<Bytes> chunks(64, Bytes(262144, 'q'));
        // The first 63 reads complete no line, so the whole cost is buffering and searching. A
        // scan that restarted at the front on each read would look at about 32 times as many
        // bytes.
        chunks.back().back() = '\n';
        std::size_t ours = 0, plain = 0;
        const double baseline = bestOf(5, [&] { return memchrMs(chunks, plain); });
        const double channel = bestOf(5, [&] { return channelMs(chunks, ours); });
        std::printf("%-72s %12.3f %10s %10s\n", "memchr scan of one 16 MiB line in 64 reads: ms", baseline, "", "");
        std::printf("%-72s %12.3f %10.2f %10.2f%s\n", "line channel, the same reads: ms, over the scan", channel,
                    channel / baseline, kLongLineTargetRatio, ours == plain && ours == 1 ? "" : "  (line counts differ)");
    }

    // Handshakes on loopback.
    Studio studio;
    Dialer dialer{std::make_shared<SerialQueue>(), RemoteWire::parameters({{studio.key, "bench"}}, false),
                  studio.listener->port()};
    {
        const int count = 200;
        const double raw = rawHandshakeMs(count);
        const auto start = Clock::now();
        int failed = 0;
        // Handshakes run one after another, so the mean is the time of a single one, including
        // creating and cancelling the connection.
        for (int i = 0; i < count; ++i) failed += dialer.once() ? 0 : 1;
        const double tls = msSince(start) / count;
        std::printf("%-72s %12.3f %10s %10s\n", "raw TCP connect, accept and one-byte exchange: ms each", raw, "", "");
        std::printf("%-72s %12.3f %10.2f %10.2f%s\n", "TLS 1.2 PSK handshake to ready on both ends: ms each, over raw",
                    tls, tls / raw, kHandshakeTargetRatio, failed == 0 ? "" : "  (handshakes failed)");
    }

    // Main-queue timer lateness, alone and under 200 handshakes a second.
    {
        const int samples = 1000;
        // The quiet figure is taken on the same queue before the peer thread starts, so the two
        // percentiles differ only in the load.
        const double quiet = quorl::bench::percentile(timerLateness(*studio.main, samples), 0.99);
        std::atomic<bool> stop = false;
        std::thread peer([&] {
            auto next = Clock::now();
            while (!stop.load()) {
                dialer.once();
                // Advances from the schedule and not from the current time: 5 ms steps give 200 a
                // second. After a 2 ms handshake the thread sleeps 3 ms; after a 7 ms one it
                // doesn't sleep and catches up on the next round.
                next += std::chrono::milliseconds(5);
                std::this_thread::sleep_until(next); // paces the peer; not a test synchronisation
            }
        });
        const double loaded = quorl::bench::percentile(timerLateness(*studio.main, samples), 0.99);
        stop = true;
        peer.join();
        std::printf("%-72s %12.3f %10s %10s\n", "main-queue 1 ms timer lateness p99, no peer: ms", quiet, "", "");
        // Lateness is clamped at zero, so a quiet figure of 0 is possible; the 0.001 ms floor
        // keeps the division finite.
        std::printf("%-72s %12.3f %10.2f %10.2f\n", "the same under 200 handshakes/s from a peer: ms, over no peer",
                    loaded, loaded / std::max(quiet, 1e-3), kLatencyTargetRatio);
    }
    studio.listener->cancel();

    // A 16 KiB read of note frames, decoded at once.
    {
        Bytes read;
        // Each note takes 14 bytes, so 1170 of them make 16380, the most whole frames that fit in
        // 16384.
        for (int i = 0; i < 1170; ++i)
            PerformanceFrame{PerformanceFrame::Note{std::uint64_t(i) * 1000, 0, std::uint8_t(i % 128), 100, true}}.encode(read);
        Bytes copy(read.size());
        // The volatile sink uses a copied byte, so the compiler can't drop the memcpy as having no
        // effect.
        volatile std::uint8_t sink = 0;
        const double baseline = bestOf(200, [&] {
            const auto start = Clock::now();
            std::memcpy(copy.data(), read.data(), read.size());
            sink = sink + copy[read.size() / 2];
            return msSince(start);
        });
        std::size_t decoded = 0;
        const double ours = bestOf(200, [&] {
            // Each run decodes its own copy, made before the clock starts, so a decode that
            // consumes its input neither affects the next run nor has the copy charged to it.
            Bytes buffer = read;
            const auto start = Clock::now();
            decoded = PerformanceFrame::decode(buffer).size();
            return msSince(start);
        });
        std::printf("%-72s %12.4f %10s %10s\n", "memcpy of 16380 bytes: ms", baseline, "", "");
        std::printf("%-72s %12.4f %10.2f %10.2f%s\n", "decode of the same 1170 notes: ms, over memcpy", ours,
                    ours / baseline, kDecodeTargetRatio, decoded == 1170 ? "" : "  (notes lost)");
    }

    // 20000 notes through one performance link over loopback TLS.
    {
        const std::size_t count = 20000;
        PerformanceStudio peer;
        quorl::remotelink::client::PerformanceLink link({"127.0.0.1", peer.listener->port()},
                                                        {"mac", "bench", "bench", peer.key}, false);
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<bool> started;
        link.start({}, {}, [&](std::optional<quorl::remotelink::client::RemoteError> error) {
            std::lock_guard lock(mutex);
            started = !error;
            changed.notify_all();
        });
        {
            std::unique_lock lock(mutex);
            // If there is no answer within 10 seconds `started` stays empty, which value_or(false)
            // below treats like a reported error: streaming is skipped and the row prints 0 with
            // the notes-lost mark.
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return started.has_value(); });
        }
        // 20000 frames of 14 bytes are 280000 bytes, the volume the stream carries before TLS adds
        // its own.
        Bytes bytes(count * 14, 1), copy(count * 14);
        volatile std::uint8_t sink = 0;
        const double baseline = bestOf(50, [&] {
            const auto start = Clock::now();
            std::memcpy(copy.data(), bytes.data(), bytes.size());
            sink = sink + copy[bytes.size() / 2];
            return msSince(start);
        });
        double streamed = 0;
        bool complete = false;
        if (started.value_or(false)) {
            const auto start = Clock::now();
            for (std::size_t i = 0; i < count; ++i) link.note(int(i % 128), 100, (i % 2) == 0, 0);
            std::unique_lock lock(peer.mutex);
            // Waits on the receiver's total, so the time runs from the first note call until the
            // last note is decoded at the far end. After 30 seconds `complete` is false and the
            // row is marked.
            complete = peer.changed.wait_for(lock, std::chrono::seconds(30), [&] { return peer.notes >= count; });
            streamed = msSince(start);
        }
        link.close();
        peer.listener->cancel();
        std::printf("%-72s %12.4f %10s %10s\n", "memcpy of 20000 notes' 280000 bytes: ms", baseline, "", "");
        std::printf("%-72s %12.3f %10.2f %10.2f%s\n", "20000 notes sent and decoded over loopback TLS: ms, over memcpy",
                    streamed, streamed / baseline, kStreamTargetRatio, complete ? "" : "  (notes lost)");
        // Skips the rate when nothing was streamed, which would divide by zero. A run of 200 ms
        // would print 20000 / 0.2 = 100000.
        if (streamed > 0)
            std::printf("%-72s %12.0f\n", "  frames per second sustained", double(count) / (streamed / 1000.0));
    }
    return 0;
}
