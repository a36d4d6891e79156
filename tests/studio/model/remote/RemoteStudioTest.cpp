// A paired phone in a studio that renders: the real session on a scripted audio device with a
// sampler on its first track, the API server and its remote listener, and the kit's remote
// client and performance link as the phone, over loopback TLS and through the USB bridge with
// a multiplexer daemon of our own. The audio thread runs only when the test pumps a block.
#include "studio/model/api/RemoteListener.h"

#include "tests/studio/model/api/ApiFixture.h"
#include "tests/studio/model/remote/FakeUsbmuxd.h"
#include "tests/studio/model/session/ScriptedSession.h"

#include "remotelink/channel/LineChannel.h"
#include "remotelink/client/PerformanceLink.h"
#include "remotelink/client/RemoteClient.h"
#include "remotelink/messages/PerformanceFrame.h"
#include "remotelink/transport/ManualQueue.h"
#include "remotelink/transport/SerialQueue.h"
#include "remotelink/transport/TlsConnection.h"
#include "remotelink/usb/USBListener.h"
#include "remotelink/usb/USBTunnel.h"
#include "remotelink/wire/Base64.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/remote/FileKeyStore.h"
#include "studio/model/remote/RemoteDevices.h"
#include "studio/model/remote/RemotePerformance.h"
#include "studio/model/document/RemoteLiveSink.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <future>
#include <mutex>

namespace remote_studio_test {

using namespace std::chrono_literals;
using quorl::remotelink::Bytes;
using quorl::remotelink::ManualQueue;
using quorl::remotelink::PerformanceFrame;
using quorl::remotelink::PerformanceStatus;
using quorl::studio::RemoteDevice;
using quorl::studio::RemoteDevices;
namespace RemoteWire = quorl::remotelink::RemoteWire;
namespace client = quorl::remotelink::client;

class SilentAdvertiser final : public quorl::studio::IAdvertiser {
public:
    void publish(const std::string&, const std::string&, std::uint16_t, const std::vector<std::string>&) override {}
    void reset() override {}
};

// The kit's performance link on the test's own queue, with what it heard.
struct Stream {
    std::shared_ptr<ManualQueue> queue = std::make_shared<ManualQueue>();
    std::unique_ptr<client::PerformanceLink> link;
    std::vector<PerformanceStatus> statuses;
    std::optional<std::optional<client::RemoteError>> started;
    bool closed = false;
    ~Stream() {
        if (link) link->close();
    }
};

// The kit's remote client on the test's own queue.
struct Phone {
    std::shared_ptr<ManualQueue> queue = std::make_shared<ManualQueue>();
    std::unique_ptr<client::RemoteClient> client;
    std::optional<client::Outcome> hello;
    bool closed = false;
    ~Phone() {
        if (client) client->close();
    }
};

class RemoteStudioTest : public ScriptedSession {
protected:
    static constexpr const char* patch = "v=1;zone=src:@keys|root:60";

    void SetUp() override {
        ::setenv("QUORL_API_SOCKET", (socketFolder / "api.sock").c_str(), 1);
        makeScripted();
        ASSERT_TRUE(addTrackOfKind("keys", 2, "Keys"));
        ASSERT_TRUE(addTrackOfKind("pads", 2, "Pads"));
        ASSERT_TRUE(takesNotes("keys"));
        ASSERT_TRUE(takesNotes("pads"));
        ASSERT_TRUE(session->commit("Add Sampler", "ui", [&](std::uint64_t base) {
            return session->engine().addSampler("keys", "sampler-1", "Sampler", patch, base);
        }));
        select("keys");
        server = std::make_unique<quorl::studio::APIServer>(*session);
        server->start(); // its 33 ms tick hands the live target to the streams
        remote = server->remote();
        remote->setAdvertiser(std::make_unique<SilentAdvertiser>());
        paired.id = "phone";
        paired.name = "Test Phone";
        paired.key = RemoteWire::newKey();
        paired.access = RemoteDevice::Access::project();
        ASSERT_TRUE(RemoteDevices::save(*preferences, paired));
        remote->reloadDevices();
    }
    void TearDown() override {
        streams.clear();
        phones.clear();
        if (remote) remote->stop();
        // The cancelled connections' last state changes, so that they let go of their channels.
        for (int turn = 0; turn < 100; ++turn) pump();
        server.reset();
        ::unsetenv("QUORL_API_SOCKET");
    }

    bool takesNotes(const std::string& id) {
        return session->commit("Track Input", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_set_track_input(handle(), revision, id.c_str(), 0, 1, key, result);
            });
        });
    }
    void select(const std::string& id) {
        quorl::studio::Selection selected;
        selected.trackIDs = {id};
        selected.primaryTrackID = id;
        session->setSelection(selected);
    }
    void pump() {
        QCoreApplication::processEvents();
        timers.runPending();
    }
    // Runs the main thread (time standing still) and the peer's queue until `done` holds.
    bool until(const std::function<bool()>& done, ManualQueue* queue = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pump();
            if (queue != nullptr) queue->runUntil(done, 2ms);
        }
        return true;
    }
    // Renders one block, then whether the sampler's track has a voice.
    bool sounding() {
        EXPECT_TRUE(device->pump(512));
        return !session->engine().samplerPlayheads("keys").empty();
    }
    client::RemoteClient::Credentials credentials() const {
        return {RemoteDevices::macID(*preferences), paired.id, paired.name, paired.key};
    }
    client::Endpoint loopback() const { return {"127.0.0.1", *remote->port()}; }

    Stream& perform(client::Endpoint endpoint) {
        auto stream = std::make_unique<Stream>();
        Stream* raw = stream.get();
        raw->link = std::make_unique<client::PerformanceLink>(endpoint, credentials(), false, raw->queue);
        raw->link->start([raw](PerformanceStatus status) { raw->statuses.push_back(status); },
                         [raw](std::optional<std::string>) { raw->closed = true; },
                         [raw](std::optional<client::RemoteError> error) { raw->started = error; });
        streams.push_back(std::move(stream));
        EXPECT_TRUE(until([&] { return raw->started.has_value(); }, raw->queue.get()));
        return *raw;
    }
    Phone& connect(client::Endpoint endpoint) {
        auto phone = std::make_unique<Phone>();
        Phone* raw = phone.get();
        raw->client = std::make_unique<client::RemoteClient>(endpoint, credentials(), false, raw->queue);
        raw->client->connect({}, [](const std::string&, const client::JSON&) {},
                             [raw](std::optional<std::string>) { raw->closed = true; },
                             [raw](client::Outcome outcome) { raw->hello = std::move(outcome); });
        phones.push_back(std::move(phone));
        EXPECT_TRUE(until([&] { return raw->hello.has_value(); }, raw->queue.get()));
        return *raw;
    }
    std::optional<std::string> sinkTarget() {
        auto& sink = session->remoteSink();
        std::lock_guard guard(sink.lock);
        return sink.liveTarget;
    }

    apitest::TempFolder socketFolder;
    QTemporaryDir data;
    quorl::studio::FileKeyStore keys{data.path().toStdString()};
    // The process's key store is this test's key file, for the listener and the API's hello.
    RemoteDevices::KeyStoreScope keyScope{keys};
    std::unique_ptr<quorl::studio::APIServer> server;
    quorl::studio::RemoteListener* remote = nullptr;
    RemoteDevice paired;
    std::vector<std::unique_ptr<Stream>> streams;
    std::vector<std::unique_ptr<Phone>> phones;
};

TEST_F(RemoteStudioTest, ANoteFromThePhoneSoundsOnTheSamplerUntilStopReleasesIt) {
    remote->start(0, false);
    session->setArmedTrackIDs({"keys"});
    session->transport().startRecording();
    ASSERT_TRUE(session->transport().isRecording());
    Stream& stream = perform(loopback());
    ASSERT_FALSE(*stream.started) << (*stream.started)->message;
    EXPECT_EQ(sinkTarget(), "keys") << "the target is handed over as the stream starts";

    stream.link->note(60, 100, true, 0);
    bool heard = false;
    ASSERT_TRUE(until([&] {
        if (!sounding()) return false;
        const auto meters = session->engine().readMeters(2);
        heard = heard || (meters && !meters->levels.empty() && meters->levels[0] > 0.0f);
        return heard;
    })) << "the sampler plays the note and its track's meter reads it";
    stream.queue->runUntilIdle();
    EXPECT_TRUE(stream.statuses.empty()) << "a played note is no news for the phone";
    const auto take = [&] {
        const auto found = session->transport().midiTake().find("keys");
        return found == session->transport().midiTake().end() ? std::vector<quorl::studio::RecordedNote>{} : found->second;
    };
    ASSERT_TRUE(until([&] { return take().size() == 1; }));
    EXPECT_FALSE(take()[0].end) << "held";

    // The phone never lets go: stopping the link ends the note, in the engine and in the take.
    remote->stop();
    ASSERT_TRUE(until([&] { return stream.closed; }, stream.queue.get()));
    ASSERT_TRUE(until([&] { return take().size() == 1 && take()[0].end.has_value(); }));
    session->transport().stopRecording();
}

TEST_F(RemoteStudioTest, ATargetChangeReachesTheSinkWithinOneTickAndUnchangedTicksWriteNothing) {
    ASSERT_TRUE(session->commit("Add Sampler", "ui", [&](std::uint64_t base) {
        return session->engine().addSampler("pads", "sampler-2", "Sampler", patch, base);
    }));
    remote->start(0, false);
    Stream& stream = perform(loopback());
    ASSERT_FALSE(*stream.started);
    ASSERT_EQ(sinkTarget(), "keys");

    select("pads");
    EXPECT_EQ(sinkTarget(), "keys") << "the sink is written on the tick, not by the selection";
    timers.advance(quorl::studio::APIServer::eventInterval);
    EXPECT_EQ(sinkTarget(), "pads") << "one tick after the selection";
    // The next note sounds there, and not on the track it was selected from.
    stream.link->note(62, 90, true, 0);
    ASSERT_TRUE(until([&] {
        EXPECT_TRUE(device->pump(512));
        return !session->engine().samplerPlayheads("pads").empty();
    }, stream.queue.get()));
    EXPECT_TRUE(session->engine().samplerPlayheads("keys").empty());

    // Target and revision unchanged: the ticks leave the sink alone.
    {
        auto& sink = session->remoteSink();
        std::lock_guard guard(sink.lock);
        sink.liveTarget = "untouched";
    }
    for (int tick = 0; tick < 3; ++tick) timers.advance(quorl::studio::APIServer::eventInterval);
    EXPECT_EQ(sinkTarget(), "untouched");
    // A new revision is written at the next tick.
    ASSERT_TRUE(renameTrack("keys", "Keys 2"));
    timers.advance(quorl::studio::APIServer::eventInterval);
    EXPECT_EQ(sinkTarget(), "pads");
}

TEST_F(RemoteStudioTest, AnArmedTakeHoldsThePlayedNotesBackDatedToWhenTheyWerePlayed) {
    remote->start(0, false);
    session->setArmedTrackIDs({"keys"});
    session->transport().startRecording();
    ASSERT_TRUE(session->transport().isRecording());
    play(60); // far enough into the take that back-dating is not held at its start
    const std::int64_t now = session->transportClock().position();
    ASSERT_GT(now - session->transport().recordStart(), 24000);

    // A stream of our own, whose frames carry stamps of the studio's clock chosen here: a note
    // played 100 ms ago and let go 50 ms ago.
    auto queue = std::make_shared<ManualQueue>();
    std::vector<std::string> lines;
    auto channel = quorl::remotelink::LineChannel::make(
        quorl::remotelink::TlsConnection::connect("127.0.0.1", *remote->port(),
                                                  RemoteWire::parameters({{paired.key, paired.id}}, true)),
        queue);
    channel->start(
        [&] {
            const auto secret = channel->connection()->sessionSecret();
            ASSERT_TRUE(secret);
            const auto proof = quorl::remotelink::base64::encode(RemoteWire::proof(paired.key, *secret));
            channel->send(std::string_view(
                nlohmann::json{{"performance", {{"device", paired.id}, {"proof", proof}}}}.dump()));
        },
        [&](Bytes line) { lines.emplace_back(line.begin(), line.end()); },
        [](std::optional<std::string>) {});
    ASSERT_TRUE(until([&] { return !lines.empty(); }, queue.get()));
    EXPECT_EQ(lines[0], "{\"performance\":\"ok\"}");

    const auto studio = std::uint64_t(quorl::studio::RemotePerformance::sharedQueue()->now().count());
    Bytes frames;
    PerformanceFrame{PerformanceFrame::Note{studio - 100'000'000, 0, 64, 100, true}}.encode(frames);
    PerformanceFrame{PerformanceFrame::Note{studio - 50'000'000, 0, 64, 0, false}}.encode(frames);
    channel->connection()->send(std::move(frames), [](std::optional<quorl::remotelink::RemoteError>) {});

    const auto ended = [&] {
        const auto take = session->transport().midiTake().find("keys");
        return take != session->transport().midiTake().end() && !take->second.empty() && take->second[0].end.has_value();
    };
    ASSERT_TRUE(until(ended, queue.get()));
    const auto& notes = session->transport().midiTake().at("keys");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].pitch, 64);
    EXPECT_EQ(notes[0].velocity, 100);
    // 100 ms is 4800 frames; the way over loopback only adds to the age.
    EXPECT_LE(notes[0].start, now - 4800);
    EXPECT_GT(notes[0].start, now - 24000);
    EXPECT_LE(*notes[0].end, now - 2400);
    EXPECT_GT(*notes[0].end, notes[0].start);
    channel->close();
    session->transport().stopRecording();
}

// The phone's USB work runs apart from the studio's bridge, on a queue that lives as long as the
// program: the tunnels' last references may be let go on it.
std::shared_ptr<quorl::remotelink::IQueue> phoneQueue() {
    static const auto queue = std::make_shared<quorl::remotelink::SerialQueue>("test.phone.usb");
    return queue;
}

TEST_F(RemoteStudioTest, TheAPIAndAStreamRunThroughTheUSBBridge) {
    // The phone's end: the companion's USB listener, which our multiplexer daemon splices to.
    QTemporaryDir folder;
    const std::string daemonPath = folder.filePath("usbmuxd").toStdString();
    quorl::studio::testing::FakeUsbmuxd daemon(daemonPath);
    struct Arrived {
        std::mutex mutex;
        std::vector<std::shared_ptr<quorl::remotelink::USBTunnel>> tunnels;
    };
    auto arrived = std::make_shared<Arrived>();
    const auto arrivals = [&] {
        std::lock_guard lock(arrived->mutex);
        return arrived->tunnels.size();
    };
    auto phoneSide = quorl::remotelink::USBListener::make(
        0,
        [arrived](std::shared_ptr<quorl::remotelink::USBTunnel> tunnel) {
            std::lock_guard lock(arrived->mutex);
            arrived->tunnels.push_back(std::move(tunnel));
        },
        phoneQueue());
    phoneSide->start();
    std::promise<void> listening;
    phoneSide->queue()->post([&] { listening.set_value(); });
    listening.get_future().wait();
    daemon.splicePort = phoneSide->boundPort();
    ASSERT_NE(daemon.splicePort, 0);

    remote->setUSBDaemonPath(daemonPath);
    remote->start(0, true);
    daemon.attach(1);
    ASSERT_TRUE(until([&] { return remote->usbDevices() == 1 && arrivals() == 2; }));
    const auto open = [&](std::size_t index) {
        std::promise<quorl::remotelink::USBTunnel::Opened> done;
        std::shared_ptr<quorl::remotelink::USBTunnel> tunnel;
        {
            std::lock_guard lock(arrived->mutex);
            tunnel = arrived->tunnels.at(index);
        }
        tunnel->open([] {}, [&](quorl::remotelink::USBTunnel::Opened opened) { done.set_value(opened); });
        return done.get_future().get();
    };

    const auto api = open(0);
    ASSERT_TRUE(api.endpoint) << api.error->message;
    Phone& phone = connect(*api.endpoint);
    ASSERT_FALSE(phone.hello->error) << phone.hello->error->message;
    EXPECT_EQ(phone.hello->result.value()["granted"], "control");
    EXPECT_EQ(phone.hello->result.value()["remoteProtocol"], 1);
    ASSERT_EQ(remote->connected().size(), 1u);
    EXPECT_EQ(remote->connected()[0].link, "USB");

    std::optional<client::Outcome> tempo;
    phone.client->call("project.setTempo", client::JSON::Object{{"bpm", client::JSON(nlohmann::json(100))}},
                       [&](client::Outcome outcome) { tempo = std::move(outcome); });
    ASSERT_TRUE(until([&] { return tempo.has_value(); }, phone.queue.get()));
    ASSERT_FALSE(tempo->error) << tempo->error->message;
    EXPECT_DOUBLE_EQ(session->state().clock.tempo(), 100.0);
    EXPECT_EQ(session->history().back().origin, "remote:Test Phone");

    const auto played = open(1);
    ASSERT_TRUE(played.endpoint) << played.error->message;
    Stream& stream = perform(*played.endpoint);
    ASSERT_FALSE(*stream.started) << (*stream.started)->message;
    stream.link->note(67, 100, true, 0);
    EXPECT_TRUE(until([&] { return sounding(); })) << "the note came through the cable";

    remote->stop();
    EXPECT_EQ(remote->usbDevices(), 0);
    ASSERT_TRUE(until([&] { return phone.closed; }, phone.queue.get()));
    ASSERT_TRUE(until([&] { return stream.closed; }, stream.queue.get()));
    phoneSide->stop();
    // Run before the test ends: left on the queue, the stop could run while the process ends.
    std::promise<void> stopped;
    phoneSide->queue()->post([&] { stopped.set_value(); });
    stopped.get_future().wait();
}

} // namespace remote_studio_test
