#include "studio/model/input/KeyCodes.h"

#include <Qt>

#include <array>

namespace quorl::studio::KeyCodes {
namespace {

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

} // namespace

std::uint16_t fromEvdev(std::uint32_t evdev) noexcept {
    return evdev < evdevTable.size() ? evdevTable[evdev] : unknown;
}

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
        default: break;
        }
    }
    static constexpr std::array<std::uint16_t, 26> letters{a, b, c, d, e, f, g, h, i, j, k, l, m,
                                                           n, o, p, q, r, s, t, u, v, w, x, y, z};
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return letters[static_cast<std::size_t>(qtKey - Qt::Key_A)];
    switch (qtKey) {
    case Qt::Key_1: case Qt::Key_Exclam: return 18;
    case Qt::Key_2: case Qt::Key_At: return 19;
    case Qt::Key_3: case Qt::Key_NumberSign: return 20;
    case Qt::Key_4: case Qt::Key_Dollar: return 21;
    case Qt::Key_5: case Qt::Key_Percent: return 23;
    case Qt::Key_6: case Qt::Key_AsciiCircum: return 22;
    case Qt::Key_7: case Qt::Key_Ampersand: return 26;
    case Qt::Key_8: case Qt::Key_Asterisk: return 28;
    case Qt::Key_9: case Qt::Key_ParenLeft: return 25;
    case Qt::Key_0: case Qt::Key_ParenRight: return 29;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 27;
    case Qt::Key_Equal: case Qt::Key_Plus: return 24;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 33;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 30;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 42;
    case Qt::Key_Semicolon: case Qt::Key_Colon: return semicolon;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return quote;
    case Qt::Key_Comma: case Qt::Key_Less: return comma;
    case Qt::Key_Period: case Qt::Key_Greater: return period;
    case Qt::Key_Slash: case Qt::Key_Question: return slash;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 50;
    case Qt::Key_Return: return returnKey;
    case Qt::Key_Enter: return keypadEnter;
    case Qt::Key_Tab: case Qt::Key_Backtab: return tab;
    case Qt::Key_Space: return space;
    case Qt::Key_Backspace: return deleteKey;
    case Qt::Key_Escape: return escape;
    case Qt::Key_Delete: return forwardDelete;
    case Qt::Key_Left: return left;
    case Qt::Key_Right: return right;
    case Qt::Key_Down: return down;
    case Qt::Key_Up: return up;
    case Qt::Key_Home: return 115;
    case Qt::Key_End: return 119;
    case Qt::Key_PageUp: return 116;
    case Qt::Key_PageDown: return 121;
    case Qt::Key_F1: return 122;
    case Qt::Key_F2: return 120;
    case Qt::Key_F3: return 99;
    case Qt::Key_F4: return 118;
    case Qt::Key_F5: return 96;
    case Qt::Key_F6: return 97;
    case Qt::Key_F7: return 98;
    case Qt::Key_F8: return 100;
    case Qt::Key_F9: return 101;
    case Qt::Key_F10: return 109;
    case Qt::Key_F11: return 103;
    case Qt::Key_F12: return 111;
    case Qt::Key_Shift: return shift;
    case Qt::Key_Control: return command; // Qt's Control is the Command key
    case Qt::Key_Meta: return control;
    case Qt::Key_Alt: return option;
    case Qt::Key_CapsLock: return capsLock;
    default: return unknown;
    }
}

} // namespace quorl::studio::KeyCodes
