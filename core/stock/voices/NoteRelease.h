#pragma once

#include <array>
#include <cstdint>

namespace quorl::stock::voices {

// The note stack of the Mono and Legato modes: the keys held, oldest first, at most 16.
struct MonoStack {
    std::array<std::uint8_t, 16> notes{};
    std::int32_t count = 0;

    void push(std::uint8_t note) noexcept {
        if (count < 16) notes[static_cast<std::size_t>(count++)] = note;
    }
    // Removes every copy of the note, keeping the others in order.
    void remove(std::uint8_t note) noexcept {
        std::int32_t kept = 0;
        for (std::int32_t i = 0; i < count; ++i)
            if (notes[static_cast<std::size_t>(i)] != note) notes[static_cast<std::size_t>(kept++)] = notes[static_cast<std::size_t>(i)];
        count = kept;
    }
    std::uint8_t newest() const noexcept { return notes[static_cast<std::size_t>(count - 1)]; }
};

// [audio-thread] A key released on an instrument whose voices have `held`, `active`,
// `stealing`, `note`, `pitch`, `targetPitch`, `queuedNote` and an envelope with `release()`.
// In Mono and Legato the one voice goes back to the newest key still held (at once, or by its
// glide) or is released when none is left; in Poly every voice holding the key is released, and
// a start queued behind a steal fade for it is dropped.
template <typename Voice>
void releaseNote(Voice* voices, int voiceCount, MonoStack& stack, bool mono, bool glides, std::uint8_t note) noexcept {
    if (mono) {
        stack.remove(note);
        Voice& voice = voices[0];
        if (stack.count > 0) {
            const std::uint8_t last = stack.newest();
            voice.note = last;
            voice.targetPitch = last;
            if (!glides) voice.pitch = last;
        } else {
            voice.held = 0;
            voice.envelope.release();
        }
        return;
    }
    for (int i = 0; i < voiceCount; ++i) {
        Voice& v = voices[i];
        if (v.queuedNote == note) v.queuedNote = -1;
        if (v.active && v.held && !v.stealing && v.note == note) {
            v.held = 0;
            v.envelope.release();
        }
    }
}

// [audio-thread] All notes off: every voice released and the note stack emptied. A start queued
// behind a steal fade would begin after every key is up and hold for ever: it is dropped too.
template <typename Voice>
void releaseAll(Voice* voices, int voiceCount, MonoStack& stack) noexcept {
    for (int i = 0; i < voiceCount; ++i) {
        Voice& v = voices[i];
        v.held = 0;
        v.envelope.release();
        v.queuedNote = -1;
    }
    stack.count = 0;
}

} // namespace quorl::stock::voices
