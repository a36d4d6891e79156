#pragma once

#include <cstdint>

namespace quorl::studio::KeyCodes {

// Keys are told apart by the studio's virtual key codes, the same numbers the plug-in host's
// key messages carry: physical keys of the ANSI layout (A is 0, Return 36, Space 49 …).

inline constexpr std::uint16_t a = 0, s = 1, d = 2, f = 3, h = 4, g = 5, z = 6, x = 7, c = 8, v = 9, b = 11,
                               q = 12, w = 13, e = 14, r = 15, y = 16, t = 17, o = 31, u = 32, i = 34, p = 35,
                               l = 37, j = 38, quote = 39, k = 40, semicolon = 41, comma = 43, slash = 44, n = 45,
                               m = 46, period = 47;
inline constexpr std::uint16_t returnKey = 36, tab = 48, space = 49, deleteKey = 51, escape = 53, command = 55,
                               shift = 56, capsLock = 57, option = 58, control = 59, keypadEnter = 76,
                               forwardDelete = 117, left = 123, right = 124, down = 125, up = 126;
// No key of the table.
inline constexpr std::uint16_t unknown = 0xFFFF;

// Modifier flags in the bits the plug-in host's key messages use.
inline constexpr std::uint32_t capsLockFlag = 1u << 16, shiftFlag = 1u << 17, controlFlag = 1u << 18,
                               optionFlag = 1u << 19, commandFlag = 1u << 20;
inline constexpr std::uint32_t modifierMask = shiftFlag | controlFlag | optionFlag | commandFlag;

// The key of a Linux input (evdev) key number; `unknown` when the table has none.
std::uint16_t fromEvdev(std::uint32_t evdev) noexcept;
// The key of a Qt::Key value (the key a synthesised event names, without a scan code);
// `keypad` picks the keypad's keys for digits, Enter and the operators.
std::uint16_t fromQtKey(int qtKey, bool keypad = false) noexcept;
// The Qt::Key value of a key of the main keyboard (and of the keypad's Enter); 0 for a key
// the table does not hold.
int toQtKey(std::uint16_t code) noexcept;
// The Qt::KeyboardModifiers bits of modifier flags.
unsigned toQtModifiers(std::uint32_t flags) noexcept;

} // namespace quorl::studio::KeyCodes
