/*
 * Builds the studio's key record from a Qt key event: the physical key is tried first, the Qt key
 * second, and Qt's modifiers become the studio's flags.
 */
#include "studio/ui/keys/KeyEventInfo.h"

#include <QChar>
#include <QGuiApplication>
#include <QKeyEvent>

namespace quorl::studio {
namespace {

constexpr std::uint32_t xLockMask = 0x2;

// Wayland's native modifiers are not X's; there caps lock reads as unknown.
bool nativeLockBitMeansCaps() {
    // Read once and kept, so the first call must come after the application object exists.
    static const bool x = QGuiApplication::platformName() != QLatin1String("wayland");
    return x;
}

} // namespace

KeyEventInfo KeyEventInfo::from(const QKeyEvent& event, QWidget* window) {
    KeyEventInfo info;
    info.window = window;
    info.isRepeat = event.isAutoRepeat();
    const int key = event.key();
    // The guard keeps the unsigned subtraction from wrapping: scan code 38 gives evdev 30, while
    // 0, as in events built without one, leaves the code unknown for the Qt key to settle.
    if (event.nativeScanCode() > 8) info.keyCode = KeyCodes::fromEvdev(event.nativeScanCode() - 8);
    if (info.keyCode == KeyCodes::unknown)
        info.keyCode = KeyCodes::fromQtKey(key, event.modifiers().testFlag(Qt::KeypadModifier));

    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers.testFlag(Qt::ShiftModifier)) info.flags |= KeyCodes::shiftFlag;
    if (modifiers.testFlag(Qt::ControlModifier)) info.flags |= KeyCodes::commandFlag;
    if (modifiers.testFlag(Qt::AltModifier)) info.flags |= KeyCodes::optionFlag;
    if (modifiers.testFlag(Qt::MetaModifier)) info.flags |= KeyCodes::controlFlag;
    if (nativeLockBitMeansCaps() && (event.nativeModifiers() & xLockMask) != 0) info.flags |= KeyCodes::capsLockFlag;

    // Qt keys below the special range are the Unicode character the key names.
    if (key > 0 && key < 0x01000000) info.character = QChar::toLower(static_cast<char32_t>(key));
    return info;
}

} // namespace quorl::studio
