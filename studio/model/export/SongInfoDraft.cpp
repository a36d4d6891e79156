/*
 * Turns a song's tags into editable text and merges edited text back into tags. The constructor
 * flattens each table field to one string and gathers the prefixed keys into a block of lines.
 * `applied` compares two drafts, parses the texts that differ through `values` and `customFields`,
 * and writes the results over a copy of the tags it is given. An edit shows only as a difference
 * from `since`, so that must be the draft the editing began with. One text that cannot be read
 * yields no tags at all, so a merge is never partial.
 */
#include "studio/model/export/SongInfoDraft.h"

#include "studio/model/engine/Engine.h"
#include "studio/model/text/Localized.h"

#include <string_view>

namespace quorl::studio {

namespace songinfodraft {

using Kind = MetadataField::Kind;

// The code point that starts at `at` and its length in bytes; invalid bytes read as one byte
// of their own value, so they are never taken for white space.
std::pair<char32_t, std::size_t> decodeAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // The high bits of the lead byte give the length: 110 means two bytes, 1110 three, 11110 four.
    // A stray continuation byte gets 0 and leaves through the next line, which returns length 1 so
    // that callers' loops always advance.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length <= 1 || at + length > text.size()) return {lead, 1};
    // The mask drops the length bits. For C2 A0 it is 0x1F, leaving 2; the loop then makes (2 <<
    // 6) | 0x20 = 0xA0, the no-break space.
    char32_t point = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {lead, 1};
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    return {point, length};
}

// Space, tab and the other Unicode space separators: white space within a line.
bool horizontalSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool whiteSpace(char32_t c) {
    return horizontalSpace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// `text` without horizontal white space at either end; line breaks stay.
std::string trimmed(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const auto [point, length] = decodeAt(text, start);
        if (!horizontalSpace(point)) break;
        start += length;
    }
    // `end` stays just past the last character that is not blank, so inner spaces survive: "a b "
    // ends at 3. The scan runs forward because a character can only be decoded from its lead byte.
    // Text that is all blank keeps `end` at `start` and gives an empty string.
    std::size_t end = start;
    for (std::size_t at = start; at < text.size();) {
        const auto [point, length] = decodeAt(text, at);
        at += length;
        if (!horizontalSpace(point)) end = at;
    }
    return std::string(text.substr(start, end - start));
}

// True for empty text as well.
bool allWhiteSpace(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto [point, length] = decodeAt(text, at);
        if (!whiteSpace(point)) return false;
        at += length;
    }
    return true;
}

// The pieces between the separators, empty pieces left out.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Without a further separator `end` is the text's size and `start` becomes one more, which
    // ends the loop. The pieces are views, so the text must outlive them.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The text cut once at its first separator, leading separators skipped and an empty rest
// dropped: "a: b" gives "a" and " b"; "a:" and ":a" give one part.
std::vector<std::string_view> cutOnce(std::string_view text, char separator) {
    const std::size_t start = text.find_first_not_of(separator);
    if (start == std::string_view::npos) return {};
    text.remove_prefix(start);
    const std::size_t at = text.find(separator);
    // Later separators stay in the second part: "a=b=c" cut at '=' gives "a" and "b=c".
    if (at == std::string_view::npos || at + 1 == text.size()) return {text.substr(0, at)};
    return {text.substr(0, at), text.substr(at + 1)};
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

bool startsWithPrefix(const std::string& key) { return key.rfind(SongInfoDraft::customPrefix, 0) == 0; }

} // namespace songinfodraft

SongInfoDraft::SongInfoDraft(const SongMetadata& metadata) {
    using namespace songinfodraft;
    for (const MetadataField& field : Engine::metadataFields()) {
        const auto found = metadata.fields.find(field.key);
        // A field missing from the tags gets no entry, which `applied` tells apart from an entry
        // with empty text.
        if (found == metadata.fields.end()) continue;
        const std::vector<std::string>& values = found->second;
        switch (field.kind) {
        case Kind::list:
        case Kind::languages: text[field.key] = joined(values, "; "); break;
        case Kind::credits: {
            std::vector<std::string> pairs;
            // Credits are stored flat, role then name: {"Mix", "Ann", "Bass", "Bo"} becomes "Mix:
            // Ann; Bass: Bo".
            for (std::size_t i = 0; i + 1 < values.size(); i += 2) pairs.push_back(values[i] + ": " + values[i + 1]);
            text[field.key] = joined(pairs, "; ");
            break;
        }
        default: text[field.key] = values.empty() ? std::string() : values.front(); break;
        }
    }
    std::vector<std::string> lines;
    for (const auto& [key, values] : metadata.fields) // a map: keys in byte order
        if (startsWithPrefix(key))
            lines.push_back(key.substr(std::string_view(customPrefix).size()) + " = " +
                            (values.empty() ? std::string() : values.front()));
    // The fixed key order gives equal own fields equal text, so `applied` can detect an edit by
    // comparing strings.
    custom = joined(lines, "\n");
}

std::optional<std::vector<std::string>> SongInfoDraft::values(const MetadataField& field, const std::string& text) {
    using namespace songinfodraft;
    std::vector<std::string> out;
    switch (field.kind) {
    case Kind::list:
    case Kind::languages:
        for (const auto piece : pieces(text, ';'))
            if (std::string value = trimmed(piece); !value.empty()) out.push_back(std::move(value));
        return out;
    case Kind::credits:
        for (const auto piece : pieces(text, ';')) {
            const auto parts = cutOnce(piece, ':');
            // One malformed credit rejects the whole field, so no shortened list can replace the
            // stored one.
            if (parts.size() != 2) return std::nullopt;
            std::string role = trimmed(parts[0]), name = trimmed(parts[1]);
            if (role.empty() || name.empty()) return std::nullopt;
            out.push_back(std::move(role));
            out.push_back(std::move(name));
        }
        return out;
    default:
        // Other kinds keep the text exactly as typed, outer spaces included.
        if (!text.empty()) out.push_back(text);
        return out;
    }
}

std::optional<std::map<std::string, std::vector<std::string>>> SongInfoDraft::customFields() const {
    using namespace songinfodraft;
    std::map<std::string, std::vector<std::string>> out;
    for (const auto line : pieces(custom, '\n')) {
        if (allWhiteSpace(line)) continue;
        const auto parts = cutOnce(line, '=');
        if (parts.size() != 2) return std::nullopt;
        const std::string name = trimmed(parts[0]);
        if (name.empty()) return std::nullopt;
        // A name given twice keeps its last value. An empty value, written by the constructor as
        // "NAME = ", reads back as one empty string, so the field stays.
        out[customPrefix + name] = {trimmed(parts[1])};
    }
    return out;
}

// `problem` is written only on failure and is not cleared on success, so the result itself tells
// whether the merge worked.
std::optional<SongMetadata> SongInfoDraft::applied(const SongMetadata& current, const SongInfoDraft& since,
                                                   std::optional<std::string>& problem) const {
    using namespace songinfodraft;
    // Starting from a copy carries over pictures and keys that no text here stands for.
    SongMetadata merged = current;
    for (const MetadataField& field : Engine::metadataFields()) {
        const auto edited = text.find(field.key);
        const auto original = since.text.find(field.key);
        const bool hasEdited = edited != text.end(), hasOriginal = original != since.text.end();
        if (hasEdited == hasOriginal && (!hasEdited || edited->second == original->second)) continue;
        // A text gone from the draft is read as empty, which gives an empty list for every kind
        // and so removes the field below.
        const auto read = values(field, hasEdited ? edited->second : std::string());
        if (!read) {
            problem = localized("Write credits as role: name, with semicolons between them");
            return std::nullopt;
        }
        if (read->empty()) merged.fields.erase(field.key);
        else merged.fields[field.key] = *read;
    }
    // The own fields are merged as one block: a change to any line replaces them all.
    if (custom != since.custom) {
        const auto own = customFields();
        if (!own) {
            problem = localized("Write your own fields as NAME = value, one a line");
            return std::nullopt;
        }
        // Clearing the old keys first makes a deleted or renamed line disappear from the tags. It
        // runs after parsing has succeeded.
        std::erase_if(merged.fields, [](const auto& entry) { return startsWithPrefix(entry.first); });
        for (const auto& [key, values] : *own) merged.fields[key] = values;
    }
    return merged;
}

} // namespace quorl::studio
