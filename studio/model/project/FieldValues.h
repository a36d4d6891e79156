#pragma once

// The studio's side of the engine's field tables (quorl/quorl_fields.h): how a value of a view
// record becomes the studio's, and the members, defaults and equality the rows make. A
// member's default is the row's default read the way a record is read, so a fresh entity of
// the engine reads as the studio's fresh value.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/interface/include/quorl/quorl_fields.h"
#include "studio/model/text/SameText.h"

// The text record of the engine's views; only its name is needed here.
struct quorl_string_view;

namespace quorl::studio::fields {

template <typename T>
inline constexpr bool isText = std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>>;

// Engine positions, lengths and counts cross as unsigned 64-bit values; the model keeps signed
// ones. Values past the signed range (no real position) are held at its top rather than
// wrapping to negative. Enumerations read through the `fromRaw` declared beside them.
template <typename Studio, typename Raw>
Studio fromNumber(Raw raw) noexcept {
    if constexpr (std::is_same_v<Studio, bool>) {
        return raw != 0;
    } else if constexpr (std::is_same_v<Studio, std::int64_t> && std::is_unsigned_v<Raw>) {
        constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return static_cast<std::int64_t>(std::min<std::uint64_t>(raw, top));
    } else if constexpr (std::is_enum_v<Studio>) {
        return fromRaw(Studio{}, raw);
    } else {
        return static_cast<Studio>(raw);
    }
}

// No text is an empty text, and an absent one where the studio keeps an optional.
template <typename Studio>
Studio fromText(std::string text) {
    if constexpr (std::is_same_v<Studio, std::optional<std::string>>) {
        if (text.empty()) return std::nullopt;
        return text;
    } else {
        return text;
    }
}

template <typename Studio, typename C, typename Default>
Studio initial(Default value) {
    if constexpr (std::is_same_v<C, quorl_string_view>)
        return fromText<Studio>(std::string(value));
    else
        return fromNumber<Studio>(static_cast<C>(value));
}

template <typename T>
bool sameNumber(const T& a, const T& b) noexcept {
    if constexpr (isText<T>)
        return true;
    else
        return a == b;
}

template <typename T>
bool sameText(const T& a, const T& b) noexcept {
    if constexpr (isText<T>)
        return studio::sameText(a, b);
    else
        return true;
}

} // namespace quorl::studio::fields

#define QUORL_STUDIO_FIELD(ctype, cname, dtype, dname, stype, sname, key, def) \
    stype sname = ::quorl::studio::fields::initial<stype, ctype>(def);
#define QUORL_STUDIO_LIST(cname, dname, stype, sname, key) stype sname;
// The studio's members of a table, in its order.
#define QUORL_STUDIO_MEMBERS(list) list(QUORL_STUDIO_FIELD, QUORL_NO_ROW, QUORL_STUDIO_LIST, QUORL_NO_ROW)

#define QUORL_BIND_FIELD(ctype, cname, dtype, dname, stype, sname, ...) sname##_,
#define QUORL_BIND_LIST(cname, dname, stype, sname, key) sname##_,
// Names for a structured binding of the table's members, each followed by a comma.
#define QUORL_BINDING_NAMES(list) list(QUORL_BIND_FIELD, QUORL_NO_ROW, QUORL_BIND_LIST, QUORL_NO_ROW)

#define QUORL_SAME_NUMBER(ctype, cname, dtype, dname, stype, sname, ...) \
    &&::quorl::studio::fields::sameNumber(a.sname, b.sname)
#define QUORL_SAME_TEXT(ctype, cname, dtype, dname, stype, sname, ...) \
    &&::quorl::studio::fields::sameText(a.sname, b.sname)
#define QUORL_SAME_LIST(cname, dname, stype, sname, key) &&a.sname == b.sname
// `&&` terms comparing the table's members of `a` and `b`: numbers and flags, then texts,
// then lists, so that two entities that differ mostly stop at a number.
#define QUORL_SAME_FIELDS(list)                                   \
    list(QUORL_SAME_NUMBER, QUORL_NO_ROW, QUORL_NO_ROW, QUORL_NO_ROW) \
    list(QUORL_SAME_TEXT, QUORL_NO_ROW, QUORL_NO_ROW, QUORL_NO_ROW)   \
    list(QUORL_NO_ROW, QUORL_NO_ROW, QUORL_SAME_LIST, QUORL_NO_ROW)
