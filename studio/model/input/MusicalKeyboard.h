#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace quorl::studio {

// Musical typing on the computer keyboard. Key codes are the studio's key values (the
// upper-case letter or punctuation a key types), which plug-in host windows compare with.
class MusicalKeyboard {
public:
    // Caps lock is off unless the windowing layer reports it on.
    explicit MusicalKeyboard(bool capsLock = false) : capsLock(capsLock) {}

    // Key code → note offset from `baseNote`: a row of white keys with the black keys above.
    static const std::map<std::uint16_t, int>& noteKeys() {
        static const std::map<std::uint16_t, int> keys{
            {'A', 0}, {'W', 1}, {'S', 2}, {'E', 3}, {'D', 4}, {'F', 5}, {'T', 6}, {'G', 7}, {'Y', 8},
            {'H', 9}, {'U', 10}, {'J', 11}, {'K', 12}, {'O', 13}, {'L', 14}, {'P', 15}, {';', 16}, {'\'', 17}};
        return keys;
    }
    // Octave down and up, velocity down and up.
    static const std::vector<std::uint16_t>& controlKeys() {
        static const std::vector<std::uint16_t> keys{'Z', 'X', 'C', 'V'};
        return keys;
    }

    bool capsLock = false;
    int baseNote = 60;
    int velocity = 100;
    std::set<int> held;
    std::set<int> sounding;
};

} // namespace quorl::studio
