#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace quorl::studio {

// What the MIDI input needs of the system's MIDI service: one client with one input port,
// the list of sources, connecting the port to a source, a setup-changed notice and the
// incoming events as MIDI 1.0 Universal MIDI Packet words. The real one is the ALSA
// sequencer; tests script a fake. Both callbacks may run on a thread of the system; `close`
// stops them, and none runs after it returns.
class IMidiSystem {
public:
    using Source = std::uint64_t;
    using Receive = std::function<void(std::span<const std::uint32_t>)>;

    virtual ~IMidiSystem() = default;
    // Makes the client; false when the system refuses (or there is none).
    virtual bool createClient(const std::string& name, std::function<void()> setupChanged) = 0;
    // Makes the input port on the client; false on failure.
    virtual bool createPort(const std::string& name, Receive receive) = 0;
    // The sources present now, in the system's order.
    virtual std::vector<Source> sources() = 0;
    // Connects the port to a source; false when that failed.
    virtual bool connect(Source source) = 0;
    // The source's name for people; none when it has none.
    virtual std::optional<std::string> displayName(Source source) = 0;
    // Disposes the port, then the client; safe to call more than once.
    virtual void close() = 0;
};

// The studio's MIDI input: one client connected to every source, reporting notes, controllers
// and the list of source names through three callbacks. The callbacks run on the MIDI thread;
// the session hands each event to its main thread before acting on it.
class MidiInput {
public:
    struct Note {
        int pitch = 0;
        int velocity = 0;
        bool on = false;
        int channel = 0;
        friend bool operator==(const Note&, const Note&) = default;
    };
    // number 0 to 127; 128 pitch bend, 129 channel pressure, 130 polyphonic key pressure
    struct Controller {
        int number = 0;
        int value = 0;
        int channel = 0;
        int key = 0; // the note, for polyphonic key pressure
        friend bool operator==(const Controller&, const Controller&) = default;
    };
    using DeliverNote = std::function<void(const Note&)>;
    using DeliverController = std::function<void(const Controller&)>;
    using SourcesChanged = std::function<void(const std::vector<std::string>&)>;
    using SystemFactory = std::function<std::unique_ptr<IMidiSystem>()>;

    // Creates the input over the system: client "Quorl", port "Quorl Input", then connects
    // every source, so the first source list has been reported when it returns. None when the
    // client or the port cannot be made.
    static std::unique_ptr<MidiInput> make(DeliverNote deliver, DeliverController controller,
                                           SourcesChanged sourcesChanged, std::unique_ptr<IMidiSystem> system);
    // The same over the process's system (`systemFactory`, the ALSA sequencer unless replaced).
    static std::unique_ptr<MidiInput> make(DeliverNote deliver, DeliverController controller,
                                           SourcesChanged sourcesChanged);
    // What `make` without a system uses; tests replace it.
    static SystemFactory& systemFactory();

    // An input without a system: events arrive only through the `deliver…` calls.
    MidiInput(DeliverNote deliver, DeliverController controller, SourcesChanged sourcesChanged);
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // Connects every source not yet connected, forgets the ones that left and reports the
    // names of those present. Runs at creation and at every setup change; runs take turns.
    void connectAll();
    // Decodes Universal MIDI Packet words: MIDI 1.0 channel-voice messages become calls, in
    // order; longer packets are stepped over whole, so their data never reads as notes.
    void receive(std::span<const std::uint32_t> words) const;

    // The sources the port is connected to, under the lock.
    std::set<IMidiSystem::Source> connected() const;

    void deliverNote(const Note& note) const { if (deliver_) deliver_(note); }
    void deliverController(const Controller& value) const { if (controller_) controller_(value); }
    void deliverSources(const std::vector<std::string>& names) const { if (sourcesChanged_) sourcesChanged_(names); }

    // Words in a packet of this message type (bits 31 to 28 of its first word).
    static std::size_t packetLength(std::uint32_t firstWord) noexcept;

private:
    DeliverNote deliver_;
    DeliverController controller_;
    SourcesChanged sourcesChanged_;
    std::unique_ptr<IMidiSystem> system_;
    std::set<IMidiSystem::Source> connected_;
    mutable std::mutex lock_;
};

// The ALSA sequencer as the MIDI system; none on a machine without one.
std::unique_ptr<IMidiSystem> makeAlsaMidiSystem();

} // namespace quorl::studio
