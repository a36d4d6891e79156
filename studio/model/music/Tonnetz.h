#pragma once

#include <array>
#include <string_view>

namespace quorl::studio {

// The harmony view's lattice of pitch classes. Its names spell each class the way the keys of
// the lattice are read: sharps for C♯ and F♯, flats for E♭, A♭ and B♭.
struct Tonnetz {
    static constexpr std::array<std::string_view, 12> names{"C", "C♯", "D", "E♭", "E", "F",
                                                            "F♯", "G", "A♭", "A", "B♭", "B"};
};

} // namespace quorl::studio
