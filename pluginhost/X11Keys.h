#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <utility>

// The few X11 calls the host window needs that Qt has no interface for, kept apart because
// Xlib's macros (None, Bool, KeyPress) break Qt headers that follow them. Every function does
// nothing (or answers nothing) when the application does not run on xcb.
namespace quorl::pluginhost::x11 {

// [main-thread] The X server sends the grabbed keys to `window` even while the pointer is over
// a plug-in's own child window, which would otherwise take them. Space is grabbed with and
// without Shift; each musical key only together with the Caps Lock bit, so the grab is active
// exactly while Caps Lock is on; and Ctrl+W, which closes the window. Num Lock is covered both
// ways. Replaces earlier grabs on it.
void grabKeys(std::uint32_t window, const std::set<std::uint32_t>& musicalKeyCodes);
// [main-thread] Asks for repeats as presses without releases in between (detectable repeat),
// so a held key reads as one press and one release.
void useDetectableRepeat();
// [main-thread] The Unicode scalar value the key types without modifiers (first level of the
// first group); 0 when it types none.
std::uint32_t characterOf(std::uint32_t xKeycode);
// [main-thread] The X keycode of a studio key code (evdev + 8 by the shared table); 0 for none.
std::uint32_t xKeycodeOf(std::uint32_t keyCode);
// [main-thread] The size of the first child X window of `window`; none when it has no child.
std::optional<std::pair<int, int>> firstChildSize(std::uint32_t window);

// A key event as the X server sent it: the window it went to, its keycode and modifier state.
struct NativeKey {
    bool press = false;
    std::uint32_t window = 0;
    std::uint32_t keycode = 0;
    std::uint32_t state = 0;
};
// Reads a key press or release out of an xcb event; none for every other event.
std::optional<NativeKey> readKey(const void* xcbEvent);

// X modifier bits.
inline constexpr std::uint32_t kShiftMask = 1u << 0, kLockMask = 1u << 1, kControlMask = 1u << 2,
                               kMod1Mask = 1u << 3, kMod4Mask = 1u << 6;

} // namespace quorl::pluginhost::x11
