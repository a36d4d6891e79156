// The MIDI system over the ALSA sequencer: one client, one writable port subscribed to every
// readable port of the other clients, the System Announce port as the setup-changed notice,
// and one thread that waits in poll() and turns sequencer events into MIDI 1.0 Universal MIDI
// Packet words.

#include "studio/model/input/MidiInput.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

namespace quorl::studio {
namespace {

// Packs a MIDI 1.0 message into one word of message type 2 in group 0. Each field is masked to its
// width, so an oversized argument cannot spill into its neighbour. Note-on on channel 0 with note
// 60 and velocity 100 gives 0x20903C64.
constexpr std::uint32_t channelVoice(int status, int channel, int first, int second) {
    return (0x2u << 28) | (std::uint32_t(status & 0xF) << 20) | (std::uint32_t(channel & 0xF) << 16) |
           (std::uint32_t(first & 0x7F) << 8) | std::uint32_t(second & 0x7F);
}

// System exclusive data as seven-bit data packets (message type 3, two words each), so the
// decoder steps over them whole. `data` holds the bytes between F0 and F7 when present.
void appendSysEx(const unsigned char* bytes, std::size_t count, std::vector<std::uint32_t>& words) {
    // The framing bytes are dropped wherever they stand, because the packet's status field carries
    // start and end instead.
    std::vector<unsigned char> data;
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != 0xF0 && bytes[i] != 0xF7) data.push_back(bytes[i] & 0x7F);
    // Rounds up to packets of six bytes, with at least one so that an empty message still yields a
    // packet. Eight data bytes make two chunks, the first holding six and the second two.
    const std::size_t chunks = std::max<std::size_t>(1, (data.size() + 5) / 6);
    for (std::size_t c = 0; c < chunks; ++c) {
        // The inner minimum keeps the unsigned subtraction from wrapping.
        const std::size_t from = c * 6, n = std::min<std::size_t>(6, data.size() - std::min(from, data.size()));
        // Status 0 is a message complete in one packet, 1 a start, 2 a continuation and 3 an end.
        const unsigned status = chunks == 1 ? 0x0 : c == 0 ? 0x1 : c + 1 == chunks ? 0x3 : 0x2;
        // Zeroed for each packet, so the unused bytes of a short chunk go out as 0 and the count
        // field tells how many are real.
        unsigned char b[6] = {};
        for (std::size_t i = 0; i < n; ++i) b[i] = data[from + i];
        words.push_back((0x3u << 28) | (status << 20) | (std::uint32_t(n) << 16) | (std::uint32_t(b[0]) << 8) | b[1]);
        words.push_back((std::uint32_t(b[2]) << 24) | (std::uint32_t(b[3]) << 16) | (std::uint32_t(b[4]) << 8) | b[5]);
    }
}

// One sequencer event as words; nothing for events that carry no MIDI message.
void appendWords(const snd_seq_event_t& event, std::vector<std::uint32_t>& words) {
    // Both names refer to the same union, so only the one that matches the event's type may be
    // read.
    const auto& n = event.data.note;
    const auto& c = event.data.control;
    switch (event.type) {
    case SND_SEQ_EVENT_NOTEON: words.push_back(channelVoice(0x9, n.channel, n.note, n.velocity)); break;
    case SND_SEQ_EVENT_NOTEOFF: words.push_back(channelVoice(0x8, n.channel, n.note, n.velocity)); break;
    case SND_SEQ_EVENT_KEYPRESS: words.push_back(channelVoice(0xA, n.channel, n.note, n.velocity)); break;
    case SND_SEQ_EVENT_CONTROLLER: words.push_back(channelVoice(0xB, c.channel, int(c.param), c.value)); break;
    // Program change has a single data byte, so the second stays 0.
    case SND_SEQ_EVENT_PGMCHANGE: words.push_back(channelVoice(0xC, c.channel, c.value, 0)); break;
    case SND_SEQ_EVENT_CHANPRESS: words.push_back(channelVoice(0xD, c.channel, c.value, 0)); break;
    case SND_SEQ_EVENT_PITCHBEND: {
        // ALSA's bend is signed around 0; the wire value is 0 to 16383 around 8192.
        const int value = std::clamp(c.value + 8192, 0, 16383);
        // The low seven bits go first, then the high seven: a centred bend of 0 becomes 8192 and
        // is sent as 0 and 64.
        words.push_back(channelVoice(0xE, c.channel, value & 0x7F, value >> 7));
        break;
    }
    case SND_SEQ_EVENT_SYSEX:
        // The bytes belong to the event, so they are copied into words here, before the next event
        // is read.
        appendSysEx(static_cast<const unsigned char*>(event.data.ext.ptr), event.data.ext.len, words);
        break;
    default: break;
    }
}

// Subscription announcements are left out, so connecting a source does not itself ask for another
// round of connecting.
bool isSetupChange(const snd_seq_event_t& event) {
    switch (event.type) {
    case SND_SEQ_EVENT_CLIENT_START:
    case SND_SEQ_EVENT_CLIENT_EXIT:
    case SND_SEQ_EVENT_CLIENT_CHANGE:
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_EXIT:
    case SND_SEQ_EVENT_PORT_CHANGE: return true;
    default: return false;
    }
}

// Calls go in the order createClient, createPort, then close. From createPort on, the thread
// shares the sequencer handle with the callers, and handle_ keeps their use of it apart.
class AlsaMidiSystem final : public IMidiSystem {
public:
    ~AlsaMidiSystem() override { close(); }

    bool createClient(const std::string& name, std::function<void()> setupChanged) override {
        // No sequencer device, no client: the caller runs without MIDI input.
        if (::access("/dev/snd/seq", R_OK | W_OK) != 0) return false;
        // Non-blocking mode is what lets run() read until the queue is empty without getting stuck
        // while it holds the lock.
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return false;
        }
        snd_seq_set_client_name(seq_, name.c_str());
        // Kept so that sources() can leave out this client's own ports.
        self_ = snd_seq_client_id(seq_);
        setupChanged_ = std::move(setupChanged);
        return true;
    }

    // A failure part way leaves the client, and perhaps the port, open; close() releases whatever
    // was made.
    bool createPort(const std::string& name, Receive receive) override {
        if (seq_ == nullptr) return false;
        // The two write capabilities let other clients send to this port and let subscriptions be
        // made towards it.
        port_ = snd_seq_create_simple_port(seq_, name.c_str(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port_ < 0) return false;
        // Hot-plug: the system client announces every client and port that comes and goes.
        snd_seq_connect_from(seq_, port_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) return false;
        // Both callbacks must be in place before the thread starts, since run() reads them without
        // a lock.
        receive_ = std::move(receive);
        thread_ = std::thread([this] { run(); });
        return true;
    }

    std::vector<Source> sources() override {
        std::vector<Source> found;
        std::lock_guard guard(handle_);
        if (seq_ == nullptr) return found;
        snd_seq_client_info_t* client;
        snd_seq_port_info_t* port;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        // Starting from -1 makes the query begin with the lowest client number; the port query
        // below starts the same way for each client.
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq_, client) >= 0) {
            const int id = snd_seq_client_info_get_client(client);
            if (id == self_ || id == SND_SEQ_CLIENT_SYSTEM) continue;
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq_, port) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(port);
                const unsigned wanted = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
                // A port must be both readable and open to subscription, and must not ask to be
                // left out of outside routing.
                if ((caps & wanted) != wanted || (caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) continue;
                // Client in the upper bits, port in the lower 16: client 128, port 1 becomes
                // 8388609. connect() and displayName() take the number apart again.
                found.push_back((Source(id) << 16) | Source(snd_seq_port_info_get_port(port)));
            }
        }
        return found;
    }

    bool connect(Source source) override {
        std::lock_guard guard(handle_);
        if (seq_ == nullptr) return false;
        return snd_seq_connect_from(seq_, port_, int(source >> 16), int(source & 0xFFFF)) >= 0;
    }

    // Gives nothing when the client or port has gone since it was listed, or when both names are
    // empty.
    std::optional<std::string> displayName(Source source) override {
        std::lock_guard guard(handle_);
        if (seq_ == nullptr) return std::nullopt;
        snd_seq_client_info_t* client;
        snd_seq_port_info_t* port;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        if (snd_seq_get_any_client_info(seq_, int(source >> 16), client) < 0) return std::nullopt;
        if (snd_seq_get_any_port_info(seq_, int(source >> 16), int(source & 0xFFFF), port) < 0) return std::nullopt;
        const std::string clientName = snd_seq_client_info_get_name(client) ? snd_seq_client_info_get_name(client) : "";
        const std::string portName = snd_seq_port_info_get_name(port) ? snd_seq_port_info_get_name(port) : "";
        // Port names often repeat their client's name; say it once.
        if (portName.empty()) return clientName.empty() ? std::nullopt : std::optional(clientName);
        // Client "Piano" with port "Piano MIDI 1" gives the port name alone; with port "MIDI 1"
        // the two are joined to the same text.
        if (clientName.empty() || portName.rfind(clientName, 0) == 0) return portName;
        return clientName + " " + portName;
    }

    // A second call finds nothing left to release, so the destructor may follow an explicit close.
    // It must not be called from a callback on the system's thread, which would then wait for
    // itself.
    void close() override {
        if (thread_.joinable()) {
            // Set before the wake-up is written, so the woken thread sees it.
            stopping_ = true;
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
            // Joined before handle_ is taken, because the thread needs that lock to finish its
            // round, and before wake_ is closed, because the thread is polling it.
            thread_.join();
        }
        if (wake_ >= 0) ::close(wake_);
        wake_ = -1;
        std::lock_guard guard(handle_);
        if (seq_ == nullptr) return;
        if (port_ >= 0) snd_seq_delete_simple_port(seq_, port_);
        port_ = -1;
        snd_seq_close(seq_);
        seq_ = nullptr;
    }

private:
    void run() {
        std::vector<pollfd> fds;
        {
            std::lock_guard guard(handle_);
            const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
            // One extra slot at the front holds the wake-up descriptor; the sequencer's own follow
            // from index 1.
            fds.resize(std::size_t(count) + 1);
            snd_seq_poll_descriptors(seq_, fds.data() + 1, unsigned(count), POLLIN);
        }
        fds[0] = {wake_, POLLIN, 0};
        std::vector<std::uint32_t> words;
        while (!stopping_) {
            // Waits without a timeout. An interrupted wait goes on to the read below, which simply
            // finds an empty queue if nothing came.
            if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0 && errno != EINTR) break;
            if (stopping_) break;
            bool changed = false;
            words.clear();
            {
                std::lock_guard guard(handle_);
                snd_seq_event_t* event = nullptr;
                // Drains the queue until a read fails, so everything pending goes out in one batch
                // and several announcements lead to a single setup notice.
                while (snd_seq_event_input(seq_, &event) >= 0 && event != nullptr) {
                    if (event->source.client == SND_SEQ_CLIENT_SYSTEM) changed = changed || isSetupChange(*event);
                    else appendWords(*event, words);
                    event = nullptr;
                }
            }
            // Outside the handle's lock: both callbacks come back into the sequencer.
            if (!words.empty() && receive_) receive_(words);
            // connectAll() calls methods that take handle_, which is not recursive, so holding it
            // here would deadlock.
            if (changed && setupChanged_) setupChanged_();
        }
    }

    // Null while no client is open, which the public methods test before using it.
    snd_seq_t* seq_ = nullptr;
    int self_ = -1;
    int port_ = -1;
    // An eventfd written only by close(), to end the endless poll.
    int wake_ = -1;
    std::mutex handle_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::function<void()> setupChanged_;
    Receive receive_;
};

} // namespace

// Opens nothing yet: the sequencer device is first touched in createClient().
std::unique_ptr<IMidiSystem> makeAlsaMidiSystem() { return std::make_unique<AlsaMidiSystem>(); }

} // namespace quorl::studio
