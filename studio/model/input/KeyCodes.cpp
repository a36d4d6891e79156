/*
 * Translates key numbers from Linux input events and from Qt into the studio's key codes, and
 * codes and modifier flags back into Qt's terms. Input event numbers index a fixed table directly,
 * while Qt keys go through a letter array and a searched list that serve both directions. The
 * functions keep no state, and a key without a translation gives a marker value instead of an
 * error.
 */
#include "studio/model/input/KeyCodes.h"

#include <Qt>

#include <array>

namespace quorl::studio::KeyCodes {
namespace {

// A short name that keeps the table's columns aligned. Gaps cannot be marked with 0, because 0 is
// the code of the A key.
constexpr std::uint16_t U = unknown;

// Indexed by evdev key number (linux/input-event-codes.h), 0 … 127.
constexpr std::array<std::uint16_t, 128> evdevTable{
    U,   53,  18,  19,  20,  21,  23,  22,  26,  28,  25,  29,  27,  24,  51,  48,  //   0 …  15
    12,  13,  14,  15,  17,  16,  32,  34,  31,  35,  33,  30,  36,  55,  0,   1,   //  16 …  31
    2,   3,   5,   4,   38,  40,  37,  41,  39,  50,  56,  42,  6,   7,   8,   9,   //  32 …  47
    11,  45,  46,  43,  47,  44,  56,  67,  58,  49,  57,  122, 120, 99,  118, 96,  //  48 …  63
    97,  98,  100, 101, 109, 71,  U,   89,  91,  92,  78,  86,  87,  88,  69,  83,  //  64 …  79
    84,  85,  82,  65,  U,   U,   10,  103, 111, U,   U,   U,   U,   U,   U,   U,   //  80 …  95
    76,  55,  75,  U,   58,  U,   115, 126, 116, 123, 124, 119, 125, 121, 114, 117, //  96 … 111
    U,   U,   U,   U,   U,   81,  U,   U,   U,   U,   U,   U,   U,   59,  59,  U,   // 112 … 127
};

// In alphabetical order, so a letter's distance from A is its index. The codes themselves follow
// no such order: B is 11 and C is 8.
constexpr std::array<std::uint16_t, 26> letters{a, b, c, d, e, f, g, h, i, j, k, l, m,
                                                n, o, p, q, r, s, t, u, v, w, x, y, z};

// The Qt keys of the main keyboard with the key each names: the first entry of a code is the
// key a code turns back into; `shifted` is the character the same key types with Shift.
struct QtKeyEntry {
    int qt;
    int shifted;
    std::uint16_t code;
};
// Shifted characters follow the US layout, so Key_1 and Key_Exclam both give 18, while 18 turns
// back into Key_1 only. Letters are absent because the array above handles them.
constexpr QtKeyEntry qtKeys[] = {
    {Qt::Key_1, Qt::Key_Exclam, 18},
    {Qt::Key_2, Qt::Key_At, 19},
    {Qt::Key_3, Qt::Key_NumberSign, 20},
    {Qt::Key_4, Qt::Key_Dollar, 21},
    {Qt::Key_5, Qt::Key_Percent, 23},
    {Qt::Key_6, Qt::Key_AsciiCircum, 22},
    {Qt::Key_7, Qt::Key_Ampersand, 26},
    {Qt::Key_8, Qt::Key_Asterisk, 28},
    {Qt::Key_9, Qt::Key_ParenLeft, 25},
    {Qt::Key_0, Qt::Key_ParenRight, 29},
    {Qt::Key_Minus, Qt::Key_Underscore, 27},
    {Qt::Key_Equal, Qt::Key_Plus, 24},
    {Qt::Key_BracketLeft, Qt::Key_BraceLeft, 33},
    {Qt::Key_BracketRight, Qt::Key_BraceRight, 30},
    {Qt::Key_Backslash, Qt::Key_Bar, 42},
    {Qt::Key_Semicolon, Qt::Key_Colon, semicolon},
    {Qt::Key_Apostrophe, Qt::Key_QuoteDbl, quote},
    {Qt::Key_Comma, Qt::Key_Less, comma},
    {Qt::Key_Period, Qt::Key_Greater, period},
    {Qt::Key_Slash, Qt::Key_Question, slash},
    {Qt::Key_QuoteLeft, Qt::Key_AsciiTilde, 50},
    {Qt::Key_Return, 0, returnKey},
    {Qt::Key_Enter, 0, keypadEnter},
    {Qt::Key_Tab, Qt::Key_Backtab, tab},
    {Qt::Key_Space, 0, space},
    {Qt::Key_Backspace, 0, deleteKey},
    {Qt::Key_Escape, 0, escape},
    {Qt::Key_Delete, 0, forwardDelete},
    {Qt::Key_Left, 0, left},
    {Qt::Key_Right, 0, right},
    {Qt::Key_Down, 0, down},
    {Qt::Key_Up, 0, up},
    {Qt::Key_Home, 0, 115},
    {Qt::Key_End, 0, 119},
    {Qt::Key_PageUp, 0, 116},
    {Qt::Key_PageDown, 0, 121},
    {Qt::Key_F1, 0, 122},
    {Qt::Key_F2, 0, 120},
    {Qt::Key_F3, 0, 99},
    {Qt::Key_F4, 0, 118},
    {Qt::Key_F5, 0, 96},
    {Qt::Key_F6, 0, 97},
    {Qt::Key_F7, 0, 98},
    {Qt::Key_F8, 0, 100},
    {Qt::Key_F9, 0, 101},
    {Qt::Key_F10, 0, 109},
    {Qt::Key_F11, 0, 103},
    {Qt::Key_F12, 0, 111},
    {Qt::Key_Shift, 0, shift},
    {Qt::Key_Control, 0, command}, // Qt's Control is the Command key
    {Qt::Key_Meta, 0, control},
    {Qt::Key_Alt, 0, option},
    {Qt::Key_CapsLock, 0, capsLock},
};

} // namespace

// Numbers from 128 up give the same result as a gap in the table. Number 30, the A key, gives 0.
// Both Control keys, 29 and 97, give the command code 55 and both Meta keys, 125 and 126, give 59,
// which agrees with how the Qt list maps Control and Meta.
std::uint16_t fromEvdev(std::uint32_t evdev) noexcept {
    return evdev < evdevTable.size() ? evdevTable[evdev] : unknown;
}

// The keypad keys are tried first because Qt uses one key value for both places: Key_7 is 89 on
// the keypad and 26 on the main keyboard.
std::uint16_t fromQtKey(int qtKey, bool keypad) noexcept {
    if (keypad) {
        switch (qtKey) {
        case Qt::Key_0: return 82;
        case Qt::Key_1: return 83;
        case Qt::Key_2: return 84;
        case Qt::Key_3: return 85;
        case Qt::Key_4: return 86;
        case Qt::Key_5: return 87;
        case Qt::Key_6: return 88;
        case Qt::Key_7: return 89;
        case Qt::Key_8: return 91;
        case Qt::Key_9: return 92;
        case Qt::Key_Period: return 65;
        case Qt::Key_Asterisk: return 67;
        case Qt::Key_Plus: return 69;
        case Qt::Key_Minus: return 78;
        case Qt::Key_Slash: return 75;
        case Qt::Key_Equal: return 81;
        case Qt::Key_Enter:
        case Qt::Key_Return: return keypadEnter;
        // Other keypad keys, such as arrows, fall through to the main keyboard's lookup.
        default: break;
        }
    }
    // Relies on Qt numbering A to Z without gaps: Key_C is two past Key_A and gives letters[2],
    // which is 8.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return letters[static_cast<std::size_t>(qtKey - Qt::Key_A)];
    // Either character of a key matches, so Key_Plus without the keypad flag finds the Equal key's
    // 24.
    for (const auto& entry : qtKeys)
        if (entry.qt == qtKey || entry.shifted == qtKey) return entry.code;
    return unknown;
}

// Searches by code, so 8 is found at position 2 and becomes Key_C. Keypad digits and operators are
// in neither list and give 0, so a keypad 7, code 89, does not come back as Key_7.
int toQtKey(std::uint16_t code) noexcept {
    for (std::size_t letter = 0; letter < letters.size(); ++letter)
        if (letters[letter] == code) return Qt::Key_A + int(letter);
    for (const auto& entry : qtKeys)
        if (entry.code == code) return entry.qt;
    return 0;
}

// Bits without a Qt counterpart here, caps lock among them, are ignored. Shift with Command,
// 0x120000, becomes ShiftModifier with ControlModifier.
unsigned toQtModifiers(std::uint32_t flags) noexcept {
    unsigned modifiers = Qt::NoModifier;
    // Qt names the Command key Control and the Control key Meta.
    if ((flags & shiftFlag) != 0) modifiers |= Qt::ShiftModifier;
    if ((flags & commandFlag) != 0) modifiers |= Qt::ControlModifier;
    if ((flags & controlFlag) != 0) modifiers |= Qt::MetaModifier;
    if ((flags & optionFlag) != 0) modifiers |= Qt::AltModifier;
    return modifiers;
}

} // namespace quorl::studio::KeyCodes
