#pragma once

#include "studio/model/input/KeyCodes.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quorl::studio {

// Musical typing on the computer keyboard. Key codes are the studio's virtual key codes
// (KeyCodes.h), which the plug-in host's key messages carry too, so notes follow the physical
// keys whatever the layout.
class MusicalKeyboard {
public:
    // Caps lock is off unless the windowing layer reports it on.
    explicit MusicalKeyboard(bool capsLock = false) : capsLock(capsLock) {}

    // Key code → note offset from `baseNote`: the A row as white keys, the row above as the
    // black keys between them (A W S E D F T G Y H U J K O L P ; ').
    static const std::map<std::uint16_t, int>& noteKeys() {
        using namespace KeyCodes;
        static const std::map<std::uint16_t, int> keys{
            {a, 0},  {w, 1},  {s, 2},  {e, 3},  {d, 4},  {f, 5},  {t, 6},         {g, 7},     {y, 8},
            {h, 9},  {u, 10}, {j, 11}, {k, 12}, {o, 13}, {l, 14}, {p, 15}, {semicolon, 16}, {quote, 17}};
        return keys;
    }
    // Octave down and up, velocity down and up (Z, X, C, V).
    static const std::vector<std::uint16_t>& controlKeys() {
        static const std::vector<std::uint16_t> keys{KeyCodes::z, KeyCodes::x, KeyCodes::c, KeyCodes::v};
        return keys;
    }
    static bool isControlKey(std::uint16_t code) {
        const auto& keys = controlKeys();
        return std::find(keys.begin(), keys.end(), code) != keys.end();
    }

    // Typing plays while caps lock is on or the keyboard preview shows, and only when the
    // "pref.musicalTypingWithCapsLock" preference (mirrored in `typingWithCapsLock`) allows it.
    bool isActive() const { return (capsLock || previewActive) && typingWithCapsLock; }

    // The pitch a key plays now: none for other keys and outside 0 … 127.
    std::optional<int> pitch(std::uint16_t code) const {
        auto key = noteKeys().find(code);
        if (key == noteKeys().end()) return std::nullopt;
        const int value = baseNote + key->second;
        if (value < 0 || value > 127) return std::nullopt;
        return value;
    }
    void press(std::uint16_t code, int pitch) { held[code] = pitch; }
    // The pitch the key held, which it no longer holds.
    std::optional<int> release(std::uint16_t code) {
        auto key = held.find(code);
        if (key == held.end()) return std::nullopt;
        const int value = key->second;
        held.erase(key);
        return value;
    }
    // Every held pitch, in key order; nothing is held afterwards.
    std::vector<int> releaseAll() {
        std::vector<int> pitches;
        pitches.reserve(held.size());
        for (const auto& [code, value] : held) pitches.push_back(value);
        held.clear();
        return pitches;
    }
    void shiftOctave(int octaves) { baseNote = std::clamp(baseNote + 12 * octaves, 0, 108); }
    void shiftVelocity(int direction) {
        if (direction > 0) velocity = std::min(velocity + 20, 127);
        else if (direction < 0) velocity = std::max(velocity - 20, 7);
    }
    // Takes the caps-lock bit of modifier flags; true when the state changed.
    bool updateCapsLock(std::uint32_t flags) {
        const bool on = (flags & KeyCodes::capsLockFlag) != 0;
        if (on == capsLock) return false;
        capsLock = on;
        return true;
    }

    bool capsLock = false;
    bool previewActive = false;
    bool typingWithCapsLock = true;
    int baseNote = 60;
    int velocity = 100;
    // Held key code → the pitch it sounds.
    std::map<std::uint16_t, int> held;
    // Pitches shown as sounding on the keyboard preview.
    std::set<int> sounding;
};

} // namespace quorl::studio
