#pragma once

#include "studio/model/input/KeyCodes.h"

#include <QObject>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quorl::studio {

class Preferences;

// Musical typing on the computer keyboard. Key codes are the studio's virtual key codes
// (KeyCodes.h), which the plug-in host's key messages carry too, so notes follow the physical
// keys whatever the layout. The model takes no events itself: the key router feeds it and turns
// its answers into live notes. Every change made through its members emits `changed`; a change
// that leaves a value as it was emits nothing, but `press`, `release` and `releaseAll` always
// do. Main thread only.
class MusicalKeyboard final : public QObject {
    Q_OBJECT
public:
    // Caps lock is off unless the windowing layer reports it on.
    explicit MusicalKeyboard(bool capsLockOn = false, QObject* parent = nullptr)
        : QObject(parent), capsLockOn(capsLockOn) {}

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

    // Where "pref.musicalTypingWithCapsLock" is read; without preferences it counts as on.
    void setPreferences(const Preferences* preferences) { preferences_ = preferences; }
    // Typing plays while caps lock is on or the keyboard preview shows, and only while the
    // preference allows it; the preference is read at every call.
    bool isActive() const { return (capsLockOn || previewActive) && typingAllowed(); }

    // The pitch a key plays now: none for other keys and outside 0 … 127.
    std::optional<int> pitch(std::uint16_t code) const {
        auto key = noteKeys().find(code);
        if (key == noteKeys().end()) return std::nullopt;
        const int value = baseNote + key->second;
        if (value < 0 || value > 127) return std::nullopt;
        return value;
    }
    void press(std::uint16_t code, int pitch) {
        held[code] = pitch;
        emit changed();
    }
    // The pitch the key held, which it no longer holds.
    std::optional<int> release(std::uint16_t code) {
        std::optional<int> value;
        if (auto key = held.find(code); key != held.end()) {
            value = key->second;
            held.erase(key);
        }
        emit changed();
        return value;
    }
    // Every held pitch, in key order; nothing is held afterwards.
    std::vector<int> releaseAll() {
        std::vector<int> pitches;
        pitches.reserve(held.size());
        for (const auto& [code, value] : held) pitches.push_back(value);
        held.clear();
        emit changed();
        return pitches;
    }
    void shiftOctave(int octaves) { assign(baseNote, std::clamp(baseNote + 12 * octaves, 0, 108)); }
    // Only the sign counts: up 20 to at most 127, down 20 to at least 7.
    void shiftVelocity(int direction) {
        assign(velocity, direction > 0 ? std::min(velocity + 20, 127) : std::max(velocity - 20, 7));
    }
    // Takes the caps-lock bit of modifier flags; true when the state changed.
    bool updateCapsLock(std::uint32_t flags) { return assign(capsLockOn, (flags & KeyCodes::capsLockFlag) != 0); }
    void setPreviewActive(bool on) { assign(previewActive, on); }
    // The session's record of live pitches, whatever plays them.
    void setSounding(std::set<int> pitches) { assign(sounding, std::move(pitches)); }
    void addSounding(int pitch) {
        if (sounding.insert(pitch).second) emit changed();
    }
    void removeSounding(int pitch) {
        if (sounding.erase(pitch) != 0) emit changed();
    }

    // Readable by anyone; written through the members above so that views hear of it.
    bool capsLockOn = false;
    int baseNote = 60;
    int velocity = 100;
    // Held key code → the pitch it started, which is the pitch it ends.
    std::map<std::uint16_t, int> held;
    // Pitches sounding live now.
    std::set<int> sounding;
    bool previewActive = false;

signals:
    void changed();

private:
    bool typingAllowed() const;
    template <typename T> bool assign(T& field, T value) {
        if (field == value) return false;
        field = std::move(value);
        emit changed();
        return true;
    }
    const Preferences* preferences_ = nullptr;
};

} // namespace quorl::studio
