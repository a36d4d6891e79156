#pragma once

// The constant tables of the classic engine's oscillators and formant filter.

#include <array>

namespace quorl::stock::mavil {

// The FM engine's modulator ratios, chosen by the shape.
inline constexpr std::array<double, 15> fmRatios{0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 5, 6, 7, 8, 9, 11, 14};

// The Modal engine's five materials of eight modes: frequency ratios and levels. The shape
// crossfades between neighbouring materials.
inline constexpr std::array<std::array<double, 8>, 5> modeRatios{{
    {1, 3.99, 10.65, 20, 31.9, 46, 62.5, 81.5},
    {1, 4, 10, 18, 28, 40, 54, 70},
    {1, 2.756, 5.404, 8.933, 13.34, 18.64, 24.81, 31.87},
    {0.5, 1, 1.183, 1.506, 2, 2.514, 2.662, 3.011},
    {1, 2.32, 4.25, 6.63, 9.38, 12.5, 15.8, 19.6},
}};
inline constexpr std::array<std::array<double, 8>, 5> modeLevels{{
    {1, 0.32, 0.1, 0.03, 0.015, 0.01, 0.005, 0.003},
    {1, 0.3, 0.1, 0.04, 0.02, 0.01, 0.005, 0.003},
    {0.9, 0.4, 0.22, 0.11, 0.05, 0.03, 0.02, 0.01},
    {0.25, 0.5, 0.35, 0.22, 0.3, 0.18, 0.12, 0.08},
    {0.85, 0.42, 0.25, 0.17, 0.1, 0.07, 0.04, 0.03},
}};

// The formant filter's five vowel positions: three formant frequencies (Hz) and their levels.
inline constexpr std::array<std::array<double, 3>, 5> formantHz{{
    {800, 1150, 2900},
    {400, 2100, 2800},
    {270, 2300, 3000},
    {450, 800, 2830},
    {325, 700, 2530},
}};
inline constexpr std::array<std::array<double, 3>, 5> formantLevel{{
    {1, 0.63, 0.1},
    {1, 0.25, 0.18},
    {1, 0.18, 0.13},
    {1, 0.35, 0.03},
    {1, 0.25, 0.03},
}};

} // namespace quorl::stock::mavil
