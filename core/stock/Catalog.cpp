/*
 * Serves the built-in devices from one fixed table: the list to browse, new instances by
 * identifier, and help text by parameter key. makeDevice and descriptions look up a row and call
 * its function pointers, so a device and its help come from the same row. describe works on
 * whatever table it is passed: match pairs the key with a pattern and collects what the stars
 * took, and placeholder reads the marks in the text where those captures go.
 */
#include "core/stock/Catalog.h"

#include <array>
#include <functional>

#include "core/stock/Cloud.h"
#include "core/stock/Compressor.h"
#include "core/stock/Delay.h"
#include "core/stock/Eq.h"
#include "core/stock/HelpTexts.h"
#include "core/stock/Limiter.h"
#include "core/stock/mavil/Mavil.h"
#include "core/stock/Reverb.h"
#include "core/stock/Tune.h"
#include "core/stock/Tape.h"
#include "core/stock/fenra/Fenra.h"
#include "core/stock/tovin/Tovin.h"
#include "core/stock/Resonator.h"
#include "core/stock/Vocoder.h"
#include "core/stock/notes/Arp.h"
#include "core/stock/notes/Harmel.h"
#include "core/stock/notes/Strum.h"

namespace quorl::stock {
namespace {

// The views point at string literals and the factories are plain function pointers, so the table
// can be constexpr; no device exists until make is called.
struct Row {
    std::string_view id;
    std::string_view name;
    std::string_view category;
    std::uint8_t role;
    std::span<const Description> (*help)() noexcept;
    std::unique_ptr<Device> (*make)();
};

template <typename T>
std::unique_ptr<Device> make() {
    return std::make_unique<T>();
}
// The make template passes no constructor arguments, so the two editions of this class need
// functions of their own.
std::unique_ptr<Device> makeMavil() { return std::make_unique<Mavil>(Mavil::Edition::Modern); }
std::unique_ptr<Device> makeMavilClassic() { return std::make_unique<Mavil>(Mavil::Edition::Classic); }

// The browser hands devices out by position, so the order is part of the interface.
constexpr std::array<Row, 17> kRows{{
    {"stock:effect:eq", "Quorl EQ", "EQ", 0, help::eq, make<Eq>},
    {"stock:effect:reverb", "Quorl Reverb", "Reverb", 0, help::reverb, make<Reverb>},
    {"stock:effect:delay", "Quorl Delay", "Delay", 0, help::delay, make<Delay>},
    {"stock:effect:compressor", "Quorl Compressor", "Dynamics", 0, help::compressor, make<Compressor>},
    {"stock:effect:limiter", "Quorl Limiter", "Dynamics", 0, help::limiter, make<Limiter>},
    {"stock:effect:tape", "Quorl Tape", "Character", 0, help::tape, make<Tape>},
    {"stock:effect:resonator", "Quorl Resonator", "Resonance", 0, help::resonator, make<Resonator>},
    {"stock:effect:cloud", "Quorl Cloud", "Granular", 0, help::cloud, make<Cloud>},
    {"stock:instrument:mavil", "Mavil 2", "Synthesizer", 1, help::synth, makeMavil},
    {"stock:instrument:mavil-classic", "Mavil Classic", "Synthesizer", 1, help::synth, makeMavilClassic},
    {"stock:instrument:tovin", "Tovin", "Synthesizer", 1, help::tovin, make<Tovin>},
    {"stock:instrument:fenra", "Fenra", "Synthesizer", 1, help::fenra, make<Fenra>},
    {"stock:effect:vocoder", "Quorl Vocoder", "Vocoder", 0, help::vocoder, make<Vocoder>},
    {"stock:effect:tune", "Quorl Tune", "Pitch", 0, help::tune, make<Tune>},
    {"stock:note-effect:harmel", "Harmel", "Harmony", 2, help::harmel, make<Harmel>},
    {"stock:note-effect:arp", "Quorl Arp", "Arpeggiator", 2, help::arp, make<Arp>},
    {"stock:note-effect:strum", "Quorl Strum", "Strummer", 2, help::strum, make<Strum>},
}};

const Row* find(std::string_view id) noexcept {
    for (const Row& row : kRows)
        if (row.id == id) return &row;
    return nullptr;
}

// "*" takes one or more characters other than ".", the shortest run that lets the rest match.
bool match(std::string_view pattern, std::string_view key, std::vector<std::string_view>& captures) {
    if (pattern.empty()) return key.empty();
    if (pattern.front() != '*') {
        return !key.empty() && key.front() == pattern.front() && match(pattern.substr(1), key.substr(1), captures);
    }
    // With pattern "band.*.gain" and key "band.12.gain", the run "1" leaves "2.gain", which does
    // not match, so it is popped and "12" is tried. Popping means a false result leaves captures
    // as it was on entry.
    for (std::size_t run = 1; run <= key.size() && key[run - 1] != '.'; ++run) {
        captures.push_back(key.substr(0, run));
        if (match(pattern.substr(1), key.substr(run), captures)) return true;
        captures.pop_back();
    }
    return false;
}

// "{", one to three characters, "}": digits 1 to 9, then an optional "^". The length of the
// placeholder, or 0 when `text` does not start with a valid one.
std::size_t placeholder(std::string_view text, std::size_t& number, bool& upper) {
    // inner counts the characters between the braces. For "{2^}" it stops at 2: the content is
    // "2^", number becomes 2, upper is true and the length returned is 4. The caller has already
    // checked that text starts with "{".
    for (std::size_t inner = 1; inner <= 3 && inner + 1 < text.size(); ++inner) {
        if (text[inner + 1] != '}') continue;
        const std::string_view content = text.substr(1, inner);
        upper = content.back() == '^';
        const std::string_view digits = upper ? content.substr(0, content.size() - 1) : content;
        if (digits.empty()) return 0;
        number = 0;
        for (char c : digits) {
            // Zero is refused in any position, so number is at least 1 and the caller can subtract
            // 1 to index its captures; "{10}" is no placeholder.
            if (c < '1' || c > '9') return 0;
            number = number * 10 + static_cast<std::size_t>(c - '0');
        }
        return inner + 2;
    }
    return 0;
}

} // namespace

const std::vector<CatalogEntry>& catalog() {
    // Built once, on the first call, in table order; the returned reference stays valid for later
    // callers.
    static const std::vector<CatalogEntry> entries = [] {
        std::vector<CatalogEntry> list;
        list.reserve(kRows.size());
        for (const Row& row : kRows)
            list.push_back({std::string(row.id), std::string(row.name), std::string(row.category), row.role});
        return list;
    }();
    return entries;
}

std::unique_ptr<Device> makeDevice(std::string_view identifier) {
    const Row* row = find(identifier);
    if (!row) return nullptr;
    std::unique_ptr<Device> device = row->make();
    // The help table is handed over here, before the caller receives the device.
    device->describe(row->help());
    return device;
}

std::span<const Description> descriptions(std::string_view identifier) noexcept {
    const Row* row = find(identifier);
    // An unknown identifier gives an empty span, for which describe returns an empty string.
    return row ? row->help() : std::span<const Description>{};
}

std::string describe(std::string_view key, std::span<const Description> table) {
    std::vector<std::string_view> captures;
    // The first matching row wins, so a specific pattern has to stand before a wider one that also
    // matches its keys.
    for (const Description& row : table) {
        captures.clear();
        if (!match(row.pattern, key, captures)) continue;
        std::string text;
        text.reserve(row.text.size() + 8);
        for (std::size_t at = 0; at < row.text.size();) {
            std::size_t number = 0;
            bool upper = false;
            const std::size_t length = row.text[at] == '{' ? placeholder(row.text.substr(at), number, upper) : 0;
            // Text that is no valid placeholder, or that names a capture the pattern did not make,
            // is copied one character at a time: with a single capture, "{2}" appears as written.
            if (length == 0 || number > captures.size()) {
                text += row.text[at++];
                continue;
            }
            // Remembers where the capture begins, so that "^" raises just its first letter: "low"
            // becomes "Low", while "3" stays as it is.
            const std::size_t first = text.size();
            text += captures[number - 1];
            if (upper && first < text.size() && text[first] >= 'a' && text[first] <= 'z')
                text[first] = static_cast<char>(text[first] - 'a' + 'A');
            at += length;
        }
        return text;
    }
    return {};
}

} // namespace quorl::stock
