/*
 * Serves the host window's keyboard and child-window needs through Xlib, on the display connection
 * that Qt already holds. Studio key codes become X keycodes by a search of the shared evdev table,
 * and the key grabs are built from the result. Functions that need the display fetch it anew on
 * each call, while the code search and the event reader work without it.
 */
#include "pluginhost/X11Keys.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include "studio/model/input/KeyCodes.h"

// Last: Xlib's macros would rename what the headers above declare.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace quorl::pluginhost::x11 {
namespace {

// Null before the application object exists as well as on another platform. The connection belongs
// to Qt, so callers must not close it.
Display* display() {
    auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 == nullptr ? nullptr : x11->display();
}

constexpr std::uint32_t kNumLockMask = Mod2Mask;
constexpr std::uint32_t kSpaceKeyCode = studio::KeyCodes::space;

// An X grab matches the modifier state exactly, so each combination needs a grab of its own:
// Ctrl+W takes one for Control alone and one for Control with Mod2.
void grabWithLocks(Display* x, ::Window window, unsigned keycode, unsigned modifiers) {
    for (unsigned numLock : {0u, kNumLockMask})
        XGrabKey(x, static_cast<int>(keycode), modifiers | numLock, window, True, GrabModeAsync, GrabModeAsync);
}

} // namespace

// Tries the evdev codes 0 to 127 in order and takes the first match, so evdev 17 would give 25.
// The smallest real result is 8, which leaves 0 free to mean none.
std::uint32_t xKeycodeOf(std::uint32_t keyCode) {
    for (std::uint32_t evdev = 0; evdev < 128; ++evdev)
        if (studio::KeyCodes::fromEvdev(evdev) == keyCode) return evdev + 8;
    return 0;
}

void grabKeys(std::uint32_t window, const std::set<std::uint32_t>& musicalKeyCodes) {
    Display* x = display();
    if (x == nullptr || window == 0) return;
    // Clearing first keeps keys that have left the set from staying grabbed.
    XUngrabKey(x, AnyKey, AnyModifier, window);
    if (const std::uint32_t space = xKeycodeOf(kSpaceKeyCode); space != 0)
        for (unsigned shift : {0u, unsigned(ShiftMask)})
            for (unsigned lock : {0u, unsigned(LockMask)}) grabWithLocks(x, window, space, shift | lock);
    // Ctrl+W closes the window wherever the pointer is; Ctrl+Shift+W does not.
    if (const std::uint32_t w = xKeycodeOf(studio::KeyCodes::w); w != 0)
        for (unsigned lock : {0u, unsigned(LockMask)}) grabWithLocks(x, window, w, ControlMask | lock);
    for (std::uint32_t code : musicalKeyCodes) {
        const std::uint32_t keycode = xKeycodeOf(code);
        // Xlib's AnyKey is 0, so passing on a missing keycode would grab the whole keyboard. Space
        // already has its grabs for both Caps Lock states.
        if (keycode == 0 || code == kSpaceKeyCode) continue;
        for (unsigned shift : {0u, unsigned(ShiftMask)}) grabWithLocks(x, window, keycode, LockMask | shift);
    }
    // Xlib buffers requests; without the flush the grabs could wait for a later call.
    XFlush(x);
}

void useDetectableRepeat() {
    if (Display* x = display()) XkbSetDetectableAutoRepeat(x, True, nullptr);
}

std::uint32_t characterOf(std::uint32_t xKeycode) {
    Display* x = display();
    // X keycodes fit in 8 bits, and the cast below would cut a larger one down to a different key.
    if (x == nullptr || xKeycode > 255) return 0;
    const KeySym sym = XkbKeycodeToKeysym(x, static_cast<KeyCode>(xKeycode), 0, 0);
    // Latin-1 keysyms are their code points; others of the Unicode block carry it plus 0x01000000.
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) return static_cast<std::uint32_t>(sym);
    // For example, 0x01000416 becomes 0x0416.
    if (sym >= 0x01000100 && sym <= 0x0110ffff) return static_cast<std::uint32_t>(sym - 0x01000000);
    return 0;
}

std::optional<std::pair<int, int>> firstChildSize(std::uint32_t window) {
    Display* x = display();
    if (x == nullptr || window == 0) return std::nullopt;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, window, &root, &parent, &children, &count) == 0) return std::nullopt;
    std::optional<std::pair<int, int>> size;
    // Xlib lists children from the bottom of the stack up, so the first is the lowest one.
    if (count > 0) {
        int px = 0, py = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (XGetGeometry(x, children[0], &root, &px, &py, &width, &height, &border, &depth) != 0)
            size = std::make_pair(static_cast<int>(width), static_cast<int>(height));
    }
    // Xlib allocated the list, so it is freed even when the geometry call failed.
    if (children != nullptr) XFree(children);
    return size;
}

std::optional<NativeKey> readKey(const void* xcbEvent) {
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    // The top bit only marks events sent by another client; masking it off lets those match too.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return std::nullopt;
    const auto* key = static_cast<const xcb_key_press_event_t*>(xcbEvent);
    return NativeKey{type == XCB_KEY_PRESS, key->event, key->detail, key->state};
}

} // namespace quorl::pluginhost::x11
