/*
 * Checks on raw text: UTF-8 structure, control characters, and numbers that must fill the whole
 * text.
 */
#include "core/domain/TextChecks.h"

#include <charconv>

namespace quorl::domain::detail {

// Reads the sequence length from the lead byte, then requires that many bytes of the form 10xxxxxx
// after it. Empty text passes.
bool isValidUtf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        if (lead < 0x80) length = 1;
        else if ((lead & 0xE0) == 0xC0) length = 2;
        else if ((lead & 0xF0) == 0xE0) length = 3;
        else if ((lead & 0xF8) == 0xF0) length = 4;
        else return false;
        // Compares with the bytes left, so a sequence cut off at the end is never read past it.
        if (length > text.size() - i) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

bool hasControlCharacter(std::string_view text) noexcept {
    for (char c : text) {
        // Where char is signed, bytes from 128 up would be negative and count as below 32 without
        // this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) return true;
    }
    return false;
}

std::optional<double> parseWholeDouble(std::string_view text) noexcept {
    // from_chars takes no leading "+", which the C conversion accepts.
    if (text.size() >= 2 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    // "12x" yields 12 but stops at the "x", so the end test below rejects it.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out-of-range results (1e999, 1e-999) are not the whole-number cases callers accept.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace quorl::domain::detail
