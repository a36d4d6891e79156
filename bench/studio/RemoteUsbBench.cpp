// The USB path and the paired-device store, each figure printed as a ratio to a baseline doing
// the same work plainly in the same run:
// - 10 MB from the phone's local connection through the companion's relay, the fake multiplexer
//   daemon's splice and the studio's bridge to the listener's port, beside the same bytes through
//   a bare socketpair copy (the bound: 1 s);
// - `RemoteDevices::all` with 10 paired devices and their keys in the key file, beside parsing
//   the same stored text (the bound: 20 ms, with one key-store call per device).
// The targets are the bounds divided by each baseline as measured on the reference machine.

#include "studio/model/remote/FileKeyStore.h"
#include "studio/model/remote/RemoteDevices.h"
#include "studio/model/remote/USBBridge.h"
#include "studio/model/seams/Preferences.h"
#include "tests/studio/model/remote/FakeUsbmuxd.h"

#include "remotelink/usb/SocketStream.h"
#include "remotelink/usb/USBListener.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace quorl;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kRelayTargetRatio = 1000.0 / 4.67; // socketpair copy of 10 MB: 4.67 ms
constexpr double kAllTargetRatio = 20.0 / 0.0099;  // parsing the stored text: 0.0099 ms
constexpr std::size_t kBytes = 10 * 1000 * 1000;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Writes `kBytes` to `out` on a thread of its own while this thread reads them from `in`.
double copyThrough(int out, int in) {
    std::vector<std::uint8_t> chunk(65536, 0x5a);
    const auto start = Clock::now();
    std::thread writer([&] {
        std::size_t sent = 0;
        while (sent < kBytes) {
            const ssize_t put = ::send(out, chunk.data(), std::min(chunk.size(), kBytes - sent), MSG_NOSIGNAL);
            if (put <= 0) break;
            sent += std::size_t(put);
        }
    });
    std::vector<std::uint8_t> buffer(262144);
    std::size_t got = 0;
    while (got < kBytes) {
        const ssize_t read = ::recv(in, buffer.data(), buffer.size(), 0);
        if (read <= 0) break;
        got += std::size_t(read);
    }
    const double ms = msSince(start);
    writer.join();
    return got == kBytes ? ms : -1.0;
}

std::uint16_t portOf(int fd) { return remotelink::SocketStream(::dup(fd), nullptr).localPort(); }

double relayMs() {
    QTemporaryDir folder;
    const std::string daemonPath = folder.filePath("usbmuxd").toStdString();
    studio::testing::FakeUsbmuxd daemon(daemonPath);

    std::mutex mutex;
    std::condition_variable arrivedCv;
    std::vector<std::shared_ptr<remotelink::USBTunnel>> tunnels;
    auto companion = remotelink::USBListener::make(0, [&](std::shared_ptr<remotelink::USBTunnel> tunnel) {
        std::lock_guard lock(mutex);
        tunnels.push_back(std::move(tunnel));
        arrivedCv.notify_all();
    });
    companion->start();
    std::promise<void> listening;
    companion->queue()->post([&] { listening.set_value(); });
    listening.get_future().wait();
    daemon.splicePort = companion->boundPort();

    const int studioSocket = remotelink::listenLoopback(0);
    auto bridge = studio::USBBridge::make("BENCH", [](int) {}, daemonPath);
    bridge->setListenerPort(portOf(studioSocket));
    daemon.attach(1);
    std::shared_ptr<remotelink::USBTunnel> tunnel;
    {
        std::unique_lock lock(mutex);
        if (!arrivedCv.wait_for(lock, std::chrono::seconds(10), [&] { return tunnels.size() == 2; })) return -1.0;
        tunnel = tunnels[0];
    }
    // The studio side: the two relayed connections, each beginning with nothing but the stream.
    const int first = ::accept(studioSocket, nullptr, nullptr);
    const int second = ::accept(studioSocket, nullptr, nullptr);
    std::promise<remotelink::USBTunnel::Opened> opened;
    tunnel->open([] {}, [&](remotelink::USBTunnel::Opened result) { opened.set_value(result); });
    const auto endpoint = opened.get_future().get().endpoint;
    if (!endpoint) return -1.0;
    const int phone = remotelink::connectLoopback(endpoint->port);
    // Which studio connection the opened tunnel feeds: the first byte tells.
    ::send(phone, "x", 1, MSG_NOSIGNAL);
    pollfd both[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    ::poll(both, 2, 10000);
    const int studioEnd = both[0].revents != 0 ? first : second;
    char byte = 0;
    ::recv(studioEnd, &byte, 1, 0);
    const double ms = copyThrough(phone, studioEnd);
    ::close(phone);
    bridge->stop();
    companion->stop();
    for (int fd : {first, second, studioSocket}) ::close(fd);
    return ms;
}

double socketpairMs() {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    const double ms = copyThrough(pair[0], pair[1]);
    ::close(pair[0]);
    ::close(pair[1]);
    return ms;
}

// The key file's store, counting the reads `all` makes.
class CountingStore final : public studio::IKeyStore {
public:
    explicit CountingStore(studio::IKeyStore& inner) : inner_(inner) {}
    bool available() override { return inner_.available(); }
    std::optional<remotelink::Bytes> read(const std::string& id) override {
        ++reads;
        return inner_.read(id);
    }
    bool write(const std::string& id, const remotelink::Bytes& key) override { return inner_.write(id, key); }
    bool remove(const std::string& id) override { return inner_.remove(id); }
    int reads = 0;

private:
    studio::IKeyStore& inner_;
};

} // namespace

int main() {
    std::printf("%-72s %12s %10s %10s\n", "case", "figure", "ratio", "target");
    {
        std::vector<double> ours, plain;
        for (int round = 0; round < 5; ++round) {
            plain.push_back(socketpairMs());
            ours.push_back(relayMs());
        }
        std::sort(ours.begin(), ours.end());
        std::sort(plain.begin(), plain.end());
        const double relay = ours[ours.size() / 2], baseline = plain[plain.size() / 2];
        std::printf("%-72s %12.3f %10s %10s\n", "10 MB through a bare socketpair copy: ms", baseline, "", "");
        std::printf("%-72s %12.3f %10.1f %10.1f%s\n", "10 MB through relay, fake daemon and bridge: ms (median of 5)",
                    relay, relay / baseline, kRelayTargetRatio, relay < 0 ? "  (bytes lost)" : "");
    }
    {
        QTemporaryDir folder;
        studio::Preferences preferences(folder.filePath("prefs.ini").toStdString());
        studio::FileKeyStore file(folder.filePath("data").toStdString());
        CountingStore keys(file);
        for (int i = 0; i < 10; ++i) {
            studio::RemoteDevice device;
            device.id = "device-" + std::to_string(i);
            device.name = "Phone " + std::to_string(i);
            device.key = remotelink::Bytes(32, std::uint8_t(i));
            device.paired = studio::RemoteDevice::Time(std::chrono::seconds(1700000000 + i));
            if (!studio::RemoteDevices::save(preferences, device, keys)) std::printf("(a key was not stored)\n");
        }
        const std::string text = preferences.text("remoteDevices").value_or("{}");
        std::vector<double> ours, plain;
        std::size_t seen = 0;
        for (int round = 0; round < 50; ++round) {
            auto start = Clock::now();
            const auto parsed = nlohmann::json::parse(text);
            for (const auto& [id, entry] : parsed.items()) seen += entry.contains("name") ? 1 : 0;
            plain.push_back(msSince(start));
            keys.reads = 0;
            start = Clock::now();
            seen += studio::RemoteDevices::all(preferences, keys).size();
            ours.push_back(msSince(start));
        }
        std::sort(ours.begin(), ours.end());
        std::sort(plain.begin(), plain.end());
        const double all = ours[ours.size() / 2], baseline = plain[plain.size() / 2];
        std::printf("%-72s %12.4f %10s %10s\n", "parsing the stored text of 10 devices: ms", baseline, "", "");
        std::printf("%-72s %12.4f %10.1f %10.1f  (%d key-store reads%s)\n", "RemoteDevices::all, 10 devices: ms", all,
                    all / baseline, kAllTargetRatio, keys.reads, seen == 50 * 20 ? "" : ", devices lost");
    }
    return 0;
}
