#pragma once

// The iTunes-style item list of an M4A file and the atoms around it.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tags/FileTags.h"

namespace quorl::tags {

// 32-bit big-endian size (body + 8), the four type bytes, the body. Callers keep the
// whole atom below 4 GiB; `embedMp4` refuses a file whose rebuilt movie atom is not.
std::string atom(std::string_view type, std::string_view body);
// A "data" atom: version 0, the 24-bit type code, locale 0, the payload.
std::string data(std::uint32_t type, std::string_view payload);
// A type-21 data atom of `width` (1 or 2) big-endian bytes.
std::string integer(std::uint32_t value, int width);

// The item list being built.
struct Items {
    std::string bytes;                          // the item atoms so far, in order
    std::set<std::string, std::less<>> names;   // names added with `add` (after the 0xA9 conversion)

    // Appends the item `name` (a leading UTF-8 "©" becomes the byte 0xA9) with `body`,
    // one or more data atoms.
    void add(std::string_view name, std::string_view body);
    // A "----" item of the "com.apple.iTunes" space with one data atom per value.
    void freeform(std::string_view name, std::span<const std::string> values);
    void freeform(std::string_view name, std::string_view value);
};

// The four-byte atom type of an item name: "©nam" gives 0xA9 'n' 'a' 'm'.
std::string itemType(std::string_view name);

// A whole "meta" atom for a file without one: version and flags, an "hdlr" of type
// "mdir", and "ilst" holding the items.
std::string newMeta(const Items& items);

// [any-thread] The items of one file, from its fields, software, loudness and pictures.
Items mp4Items(const FileTags& tags, std::span<const Picture> pictures);

} // namespace quorl::tags
