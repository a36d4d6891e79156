#pragma once

// How deep a JSON text nests, read from its bytes without building anything. The studio's API
// and the assistant bridge refuse requests that nest deeper than `jsonNestingLimit` before
// parsing them, since copying and writing a parsed value recurse once per level; both still
// answer such a request with its id, read here from the top level alone. No Qt and no JSON
// library: the bridge is a plain program.

#include <optional>
#include <string_view>

namespace quorl::platform {

// The deepest nesting either side accepts.
inline constexpr int jsonNestingLimit = 256;

// Whether brackets outside strings nest deeper than `limit`.
inline bool nestedDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > limit) return true;
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
    return false;
}

// The text of the value of the member `name` of the object `text` holds, trimmed, found by
// one scan that keeps only the depth: none when the text is not an object or has no such
// member. A key is compared as written (a key spelt with escapes is not found). The text is
// not validated; callers parse what they get.
inline std::optional<std::string_view> topLevelMember(std::string_view text, std::string_view name) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t at = 0;
    while (at < text.size() && blank(text[at])) ++at;
    if (at == text.size() || text[at] != '{') return std::nullopt;
    int depth = 0;
    bool inString = false, escaped = false, wantKey = true;
    std::size_t stringStart = 0, valueStart = std::string_view::npos;
    // The member's key, once read (a plain view and a flag: an optional view here made g++
    // warn of a use before it was set, in the optimised build).
    std::string_view key;
    bool keyed = false;
    const auto value = [&](std::size_t end) -> std::optional<std::string_view> {
        std::size_t from = valueStart, to = end;
        while (from < to && blank(text[from])) ++from;
        while (to > from && blank(text[to - 1])) --to;
        return text.substr(from, to - from);
    };
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') {
                inString = false;
                if (depth == 1 && wantKey) {
                    key = text.substr(stringStart, at - stringStart);
                    keyed = true;
                }
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            stringStart = at + 1;
            break;
        case ':':
            if (depth == 1 && wantKey) {
                wantKey = false;
                valueStart = at + 1;
            }
            break;
        case ',':
        case '}':
            if (depth == 1 && !wantKey) {
                if (keyed && key == name) return value(at);
                wantKey = true;
                keyed = false;
            }
            if (c == '}' && --depth == 0) return std::nullopt;
            break;
        case ']': --depth; break;
        case '[':
        case '{': ++depth; break;
        default: break;
        }
    }
    return std::nullopt;
}

} // namespace quorl::platform
