#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorl::studio {

// The studio's MIDI input: one client connected to every source, reporting notes, controllers
// and the list of source names through three callbacks. The callbacks run on the MIDI thread;
// the session hands each event to its main thread before acting on it. Until the sequencer
// client lands, events arrive only through the `deliver…` calls (the tests' way in).
class MidiInput {
public:
    struct Note {
        int pitch = 0;
        int velocity = 0;
        bool on = false;
        int channel = 0;
    };
    // number 0 to 127; 128 pitch bend, 129 channel pressure, 130 polyphonic key pressure
    struct Controller {
        int number = 0;
        int value = 0;
        int channel = 0;
        int key = 0; // the note, for polyphonic key pressure
    };

    MidiInput(std::function<void(const Note&)> deliver, std::function<void(const Controller&)> controller,
              std::function<void(const std::vector<std::string>&)> sourcesChanged)
        : deliver_(std::move(deliver)), controller_(std::move(controller)), sourcesChanged_(std::move(sourcesChanged)) {}

    void deliverNote(const Note& note) const { if (deliver_) deliver_(note); }
    void deliverController(const Controller& value) const { if (controller_) controller_(value); }
    void deliverSources(const std::vector<std::string>& names) const { if (sourcesChanged_) sourcesChanged_(names); }

private:
    std::function<void(const Note&)> deliver_;
    std::function<void(const Controller&)> controller_;
    std::function<void(const std::vector<std::string>&)> sourcesChanged_;
};

} // namespace quorl::studio
