/*
 * Builds the iTunes-style metadata items of an M4A file as nested atoms in memory. `mp4Items`
 * walks the metadata table, and the id and kind of a row decide whether its value becomes a small
 * integer, a number pair, text or a freeform "----" item. `data` wraps a value, `atom` puts size
 * and type in front, and `Items` gathers the results. Along with the bytes, `Items` keeps the
 * types added through `add`, which the merge with an existing list uses to decide what to replace.
 */
#include "core/tags/Mp4Items.h"

#include <charconv>
#include <cmath>

#include "core/domain/SongMetadataFields.h"
#include "core/tags/Chunks.h"
#include "core/tags/Id3Tag.h"

namespace quorl::tags {

namespace {

// The leading decimal digits of the key's first value; none, or too many for 16 bits, give 0.
std::uint32_t leadingNumber(const FieldMap& fields, std::string_view key) {
    // Reading stops at the first character that isn't a digit, so "3/12" gives 3 and "A3" gives 0.
    const std::string value = first(fields, key);
    std::uint32_t number = 0;
    std::size_t digits = 0;
    for (char c : value) {
        if (c < '0' || c > '9') break;
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so a long run of digits can't wrap the 32-bit value: "70000"
        // returns 0 at its fifth digit.
        if (number > 65535) return 0;
        ++digits;
    }
    return digits == 0 ? 0 : number;
}

// Cuts off the fraction, where the ID3 tag rounds: "127.6" gives 127 here and 128 there. Values
// above the 16-bit range, infinity included, become 65535; negative or unreadable ones become 0.
std::uint32_t tempo(std::string_view value) {
    double number = 0.0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    (void)end;
    if (error != std::errc() || std::isnan(number)) return 0;
    number = std::trunc(number);
    if (number < 0.0) return 0;
    if (number > 65535.0) return 65535;
    return static_cast<std::uint32_t>(number);
}

// Two zero bytes, then number and total in two bytes each. Track 3 of 12 with `trailing` gives 0 0
// 0 3 0 12 0 0; discs use the six-byte form without the last two zeros.
std::string pair(std::uint32_t number, std::uint32_t total, bool trailing) {
    std::string payload(2, '\0');
    appendBig(payload, number, 2);
    appendBig(payload, total, 2);
    if (trailing) payload.append(2, '\0');
    return data(0, payload);
}

} // namespace

std::string atom(std::string_view type, std::string_view body) {
    std::string bytes;
    bytes.reserve(body.size() + 8);
    // The size counts its own four bytes and the four type bytes, so an empty body gives 8.
    appendBig(bytes, body.size() + 8, 4);
    bytes.append(type);
    bytes.append(body);
    return bytes;
}

std::string data(std::uint32_t type, std::string_view payload) {
    std::string body(1, '\0');
    appendBig(body, type, 3);
    body.append(4, '\0');
    body.append(payload);
    return atom("data", body);
}

std::string integer(std::uint32_t value, int width) {
    std::string payload;
    appendBig(payload, value, width);
    return data(21, payload);
}

std::string itemType(std::string_view name) {
    if (name.substr(0, 2) != "\xC2\xA9") return std::string(name);
    std::string type(1, '\xA9');
    type.append(name.substr(2));
    return type;
}

void Items::add(std::string_view name, std::string_view body) {
    std::string type = itemType(name);
    // The atom is built before the type is moved into `names`. `mergeIlst` later drops old items
    // whose type is in that set.
    bytes += atom(type, body);
    names.insert(std::move(type));
}

void Items::freeform(std::string_view name, std::span<const std::string> values) {
    // "mean" and "name" both start with four zero bytes of version and flags before their text.
    std::string body = atom("mean", std::string(4, '\0') + "com.apple.iTunes");
    body += atom("name", std::string(4, '\0') + std::string(name));
    for (const auto& value : values) body += data(1, value);
    bytes += atom("----", body);
}

void Items::freeform(std::string_view name, std::string_view value) {
    const std::string one[] = {std::string(value)};
    freeform(name, one);
}

std::string newMeta(const Items& items) {
    // The eight zeros are version, flags and a reserved field. The nine after "mdirappl" are the
    // remaining reserved bytes and an empty, zero-ended name.
    std::string hdlr(8, '\0');
    hdlr += "mdirappl";
    hdlr.append(9, '\0');
    std::string body(4, '\0');
    body += atom("hdlr", hdlr);
    body += atom("ilst", items.bytes);
    return atom("meta", body);
}

Items mp4Items(const FileTags& tags, std::span<const Picture> pictures) {
    const FieldMap& fields = tags.fields;
    Items items;
    for (const auto& row : domain::metadataFields()) {
        const std::string_view id = row.mp4;
        const auto* list = values(fields, row.key);
        if (id.empty() || !list) continue;
        const std::string& value = list->front();
        if (row.kind == domain::MetadataKind::advisory) {
            items.add(id, integer(value == "explicit" ? 1 : value == "clean" ? 2 : 0, 1));
        } else if (row.kind == domain::MetadataKind::flag) {
            if (value == "1") items.add(id, integer(1, 1));
        } else if (id == "trkn") {
            // Number and total share one item, so it is written on the number's row, or on the
            // total's row when there is no number. A total of 12 alone gives the pair 0 and 12.
            if (row.key == "trackNumber" || !values(fields, "trackNumber")) {
                items.add(id, pair(leadingNumber(fields, "trackNumber"), leadingNumber(fields, "trackTotal"), true));
            }
        } else if (id == "disk") {
            if (row.key == "discNumber" || !values(fields, "discNumber")) {
                items.add(id, pair(leadingNumber(fields, "discNumber"), leadingNumber(fields, "discTotal"), false));
            }
        } else if (id == "tmpo") {
            items.add(id, integer(tempo(value), 2));
        } else if (row.key == "movementNumber" || row.key == "movementTotal") {
            items.add(id, integer(leadingNumber(fields, row.key), 2));
        } else if (id.substr(0, 5) == "----:") {
            if (row.kind == domain::MetadataKind::credits) {
                std::vector<std::string> credits;
                // The list is read in pairs and each is turned round: "mix", "Ann" becomes "Ann
                // (mix)". An unpaired last entry is ignored.
                for (std::size_t i = 0; i + 1 < list->size(); i += 2) {
                    credits.push_back((*list)[i + 1] + " (" + (*list)[i] + ")");
                }
                items.freeform(id.substr(5), credits);
            } else {
                items.freeform(id.substr(5), *list);
            }
        } else {
            items.add(id, data(1, joined(*list, ", ")));
            // The joined text can't be split reliably again, so two or more artists are also
            // stored as separate values.
            if ((row.key == "artist" || row.key == "albumArtist") && list->size() >= 2) {
                items.freeform(row.key == "artist" ? "ARTISTS" : "ALBUMARTISTS", *list);
            }
        }
    }

    const bool released = values(fields, "releaseDate") != nullptr;
    if (!released) {
        const std::string recorded = first(fields, "recordingDate");
        // The literal is split because "d" and "a" are hex digits and would otherwise extend the
        // escape.
        if (!recorded.empty()) items.add("\xC2\xA9" "day", data(1, recorded));
    } else {
        items.freeform("RELEASEDATE", first(fields, "releaseDate"));
    }
    constexpr std::string_view kCustom = "custom:";
    for (const auto& [key, list] : fields) {
        if (!list.empty() && key.compare(0, kCustom.size(), kCustom) == 0) {
            items.freeform(std::string_view(key).substr(kCustom.size()), list);
        }
    }
    if (!tags.software.empty()) items.add("\xC2\xA9" "too", data(1, tags.software));
    if (tags.loudness && measured(*tags.loudness)) {
        items.freeform("REPLAYGAIN_TRACK_GAIN", replayGain(*tags.loudness));
        items.freeform("REPLAYGAIN_TRACK_PEAK", replayPeak(*tags.loudness));
    }
    if (!pictures.empty()) {
        std::string covers;
        // All pictures go into one "covr" item. The first pass takes those of type 3, the front
        // cover, and the second the rest, so a front cover leads while the order within each group
        // stays.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& picture : pictures) {
                if ((picture.type == 3) != (pass == 0)) continue;
                // Type 14 marks PNG data and 13 marks JPEG; any picture type name other than
                // "image/png" is labelled 13.
                covers += data(picture.mime == "image/png" ? 14 : 13, picture.data);
            }
        }
        items.add("covr", covers);
    }
    return items;
}

} // namespace quorl::tags
