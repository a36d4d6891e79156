#pragma once

#include <cstdint>

#include "core/instrument/MidiEvent.h"
#include "core/stock/voices/NoteRelease.h"

namespace quorl::stock::voices {

// [audio-thread] A Poly note-on among the first `count` voices, which have `active`, `held`,
// `stamp`, `stealing`, `queuedNote` and `queuedVelocity`. The first free voice starts the note
// at once. Otherwise the released voice that started first takes it, or failing one the voice
// that started first: while `sounding(voice)` it fades out first and starts the note queued
// behind the fade, else it starts the note at once.
template <typename Voice, typename Sounding, typename Start>
void takeVoice(Voice* voices, int count, std::uint64_t& stamps, std::uint8_t note, std::uint8_t velocity,
               Sounding&& sounding, Start&& start) noexcept {
    Voice* candidate = nullptr;
    for (int i = 0; i < count && !candidate; ++i)
        if (!voices[i].active) candidate = &voices[i];
    if (candidate) {
        start(*candidate);
        return;
    }
    for (int i = 0; i < count; ++i) {
        Voice& v = voices[i];
        if (!v.held && (!candidate || v.stamp < candidate->stamp)) candidate = &v;
    }
    if (!candidate) {
        candidate = &voices[0];
        for (int i = 1; i < count; ++i)
            if (voices[i].stamp < candidate->stamp) candidate = &voices[i];
    }
    if (sounding(*candidate)) {
        candidate->stealing = 1;
        candidate->queuedNote = note;
        candidate->queuedVelocity = velocity;
        candidate->held = 1;
        candidate->stamp = ++stamps;
    } else {
        start(*candidate);
    }
}

// What a key release goes by: the Mono and Legato voice modes (1 and 2) keep one voice, which a
// glide takes back to the newest key still held.
struct NoteModes {
    bool mono = false;
    bool glides = false;

    static NoteModes of(double voiceMode, double glide) noexcept {
        const int mode = static_cast<int>(voiceMode);
        return {mode == 1 || mode == 2, glide > 0.0};
    }
};

// [audio-thread] One event to an instrument: a note-on with a velocity to `noteOn`, a note-off
// or a note-on of velocity 0 releases the key by the `modes()` of that moment, all notes off
// releases every voice.
template <typename Voice, typename NoteOn, typename Modes>
void applyNoteEvent(const instrument::MidiEvent& event, Voice* voices, int voiceCount, MonoStack& stack,
                    NoteOn&& noteOn, Modes&& modes) noexcept {
    using instrument::MidiEvent;
    if (event.kind == MidiEvent::kNoteOn && event.data2 > 0) {
        noteOn(event.data1, event.data2);
    } else if (event.kind == MidiEvent::kNoteOn || event.kind == MidiEvent::kNoteOff) {
        const NoteModes now = modes();
        releaseNote(voices, voiceCount, stack, now.mono, now.glides, event.data1);
    } else if (event.kind == MidiEvent::kAllNotesOff) {
        releaseAll(voices, voiceCount, stack);
    }
}

} // namespace quorl::stock::voices
