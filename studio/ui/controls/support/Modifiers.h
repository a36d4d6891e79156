#pragma once

#include <QString>
#include <QtCore/qnamespace.h>

#include <cstdint>

namespace quorl::studio {

// The modifier keys by the names the studio's commands, gestures and menus use, over Qt's own:
// Command is Ctrl, Option is Alt, Control is Meta and Shift is Shift.
enum class Modifier : std::uint8_t { shift = 1, control = 2, option = 4, command = 8 };

// A set of held modifier keys.
class Modifiers {
public:
    constexpr Modifiers() = default;
    constexpr Modifiers(Modifier m) : bits_(static_cast<std::uint8_t>(m)) {}

    constexpr bool contains(Modifier m) const { return (bits_ & static_cast<std::uint8_t>(m)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr Modifiers operator|(Modifiers other) const { return fromBits(bits_ | other.bits_); }
    constexpr bool operator==(const Modifiers&) const = default;

    // Keypad and group-switch flags carry no modifier of ours and are dropped.
    static Modifiers fromQt(Qt::KeyboardModifiers qt);
    Qt::KeyboardModifiers toQt() const;

private:
    static constexpr Modifiers fromBits(unsigned bits) {
        Modifiers m;
        m.bits_ = static_cast<std::uint8_t>(bits);
        return m;
    }
    std::uint8_t bits_ = 0;
};

constexpr Modifiers operator|(Modifier a, Modifier b) { return Modifiers(a) | Modifiers(b); }

// A designed key label ("⇧⌘D") in the portable key text shown here ("Ctrl+Shift+D"): the
// modifier glyphs become their names, the key itself stays as it is ("⇧↑" is "Shift+↑").
QString shortcutText(const QString& glyphs);

} // namespace quorl::studio
