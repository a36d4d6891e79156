/*
 * Converts between the studio's modifier set and Qt's flags, and turns glyph labels into portable
 * key text. Both conversions walk one table, so a pair added there works in both directions.
 */
#include "studio/ui/controls/support/Modifiers.h"

#include <array>
#include <utility>

namespace quorl::studio {

namespace {

constexpr std::array<std::pair<Modifier, Qt::KeyboardModifier>, 4> pairs{{
    {Modifier::shift, Qt::ShiftModifier},
    {Modifier::control, Qt::MetaModifier},
    {Modifier::option, Qt::AltModifier},
    {Modifier::command, Qt::ControlModifier},
}};

} // namespace

Modifiers Modifiers::fromQt(Qt::KeyboardModifiers qt) {
    Modifiers held;
    for (auto [ours, theirs] : pairs)
        if (qt.testFlag(theirs)) held = held | ours;
    return held;
}

Qt::KeyboardModifiers Modifiers::toQt() const {
    Qt::KeyboardModifiers qt;
    for (auto [ours, theirs] : pairs)
        if (contains(ours)) qt |= theirs;
    return qt;
}

// Modifiers are only noted while scanning and written afterwards in a fixed order, so "⇧⌘D" and
// "⌘⇧D" both give "Ctrl+Shift+D". A repeated glyph counts once, and other characters keep their
// order in the key.
QString shortcutText(const QString& glyphs) {
    bool command = false, option = false, shift = false, control = false;
    QString key;
    for (QChar c : glyphs) {
        switch (c.unicode()) {
        case 0x2318: command = true; break; // ⌘
        case 0x2325: option = true; break;  // ⌥
        case 0x21E7: shift = true; break;   // ⇧
        case 0x2303: control = true; break; // ⌃
        default: key += c;
        }
    }
    QString out;
    if (command) out += u"Ctrl+";
    if (option) out += u"Alt+";
    if (shift) out += u"Shift+";
    if (control) out += u"Meta+";
    return out + key;
}

} // namespace quorl::studio
