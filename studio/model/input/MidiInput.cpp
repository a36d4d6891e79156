/*
 * Connects every available MIDI source to one input port and turns the incoming packet words into
 * note and controller deliveries. Creation sets up the client and port and then makes a first
 * round of connections; each setup change repeats that round. The system's callbacks hold a plain
 * pointer to the object, so the destructor closes the system before the members go. A lock guards
 * the system pointer and the set of connected sources.
 */
#include "studio/model/input/MidiInput.h"

namespace quorl::studio {

MidiInput::MidiInput(DeliverNote deliver, DeliverController controller, SourcesChanged sourcesChanged)
    : deliver_(std::move(deliver)), controller_(std::move(controller)), sourcesChanged_(std::move(sourcesChanged)) {}

MidiInput::~MidiInput() {
    // The port goes before the client, and no callback runs once this returns.
    if (system_) system_->close();
}

// Returned by reference, so a factory assigned here serves each later make(); an empty one makes
// make() return null.
MidiInput::SystemFactory& MidiInput::systemFactory() {
    static SystemFactory factory = [] { return makeAlsaMidiSystem(); };
    return factory;
}

std::unique_ptr<MidiInput> MidiInput::make(DeliverNote deliver, DeliverController controller,
                                           SourcesChanged sourcesChanged) {
    auto& factory = systemFactory();
    return make(std::move(deliver), std::move(controller), std::move(sourcesChanged),
                factory ? factory() : nullptr);
}

std::unique_ptr<MidiInput> MidiInput::make(DeliverNote deliver, DeliverController controller,
                                           SourcesChanged sourcesChanged, std::unique_ptr<IMidiSystem> system) {
    if (!system) return nullptr;
    std::unique_ptr<MidiInput> input(new MidiInput(std::move(deliver), std::move(controller), std::move(sourcesChanged)));
    MidiInput* self = input.get();
    if (!system->createClient("Quorl", [self] { self->connectAll(); })) return nullptr;
    if (!system->createPort("Quorl Input", [self](std::span<const std::uint32_t> words) { self->receive(words); })) {
        system->close();
        return nullptr;
    }
    {
        // The system's thread may already ask for a setup change.
        std::lock_guard guard(input->lock_);
        input->system_ = std::move(system);
    }
    // Sources that were present before the client existed are picked up here; a setup change that
    // came before system_ was stored returned without doing anything.
    input->connectAll();
    return input;
}

void MidiInput::connectAll() {
    std::vector<std::string> names;
    {
        std::lock_guard guard(lock_);
        if (!system_) return;
        std::set<IMidiSystem::Source> present;
        for (const auto source : system_->sources()) {
            present.insert(source);
            // A source that fails stays out and is tried again at the next setup change.
            if (!connected_.contains(source) && system_->connect(source)) connected_.insert(source);
            if (auto name = system_->displayName(source)) names.push_back(std::move(*name));
        }
        // Forgetting sources that have gone lets one that returns under the same number be
        // connected again.
        std::erase_if(connected_, [&](auto source) { return !present.contains(source); });
    }
    // Called after the lock is released, so the receiver may call connected() without deadlock.
    // The names include sources that failed to connect.
    deliverSources(names);
}

std::set<IMidiSystem::Source> MidiInput::connected() const {
    std::lock_guard guard(lock_);
    return connected_;
}

// The message type in the top four bits fixes the length in words. It is at least 1, so the loop
// in receive() always advances.
std::size_t MidiInput::packetLength(std::uint32_t firstWord) noexcept {
    switch (firstWord >> 28) {
    case 0x3: case 0x4: case 0x8: case 0x9: case 0xA: return 2;
    case 0xB: case 0xC: return 3;
    case 0x5: case 0xD: case 0xE: case 0xF: return 4;
    default: return 1;
    }
}

void MidiInput::receive(std::span<const std::uint32_t> words) const {
    for (std::size_t i = 0; i < words.size(); i += packetLength(words[i])) {
        const std::uint32_t word = words[i];
        // Other message types are stepped over whole, so their data words are not mistaken for
        // messages.
        if ((word >> 28) != 0x2) continue;
        const int status = int((word >> 20) & 0xF);
        const int channel = int((word >> 16) & 0xF);
        const int first = int((word >> 8) & 0x7F);
        const int second = int(word & 0x7F);
        switch (status) {
        case 0x8: deliverNote({first, second, false, channel}); break;
        // A note-on with velocity 0 counts as a note-off, as MIDI 1.0 defines it.
        case 0x9: deliverNote({first, second, second != 0, channel}); break;
        // Pressure and bend use numbers from 128 up, which a control change, limited to 0 to 127,
        // cannot produce. Here the note number goes along as the last value.
        case 0xA: deliverController({130, second, channel, first}); break;
        case 0xB: deliverController({first, second, channel, 0}); break;
        case 0xD: deliverController({129, first, channel, 0}); break;
        // Rebuilds the 14-bit bend, low part first on the wire: 0 and 64 give 8192, the centre.
        case 0xE: deliverController({128, second * 128 + first, channel, 0}); break;
        default: break;
        }
    }
}

} // namespace quorl::studio
