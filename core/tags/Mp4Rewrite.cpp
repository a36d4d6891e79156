/*
 * Copies an M4A file to an output with new metadata items in its movie atom. `embedMp4` lists the
 * top-level atoms, loads the movie atom and has the rebuild functions descend through "udta" and
 * "meta" to "ilst", copying what they don't change. The new movie atom may differ in size and free
 * space is dropped, so the audio can move; `shiftChunkOffsets` then corrects the absolute
 * positions in the chunk tables. Output starts only after these steps have succeeded, so a refusal
 * writes nothing. An empty result string means success.
 */
#include "core/tags/Mp4Rewrite.h"

#include <optional>

#include "core/tags/Mp4Items.h"

namespace quorl::tags {

namespace {

constexpr std::string_view kNotTaggableMp4 = "It isn't an M4A file the tags can go in";

// Does no bounds check, so callers make sure `at + width` lies inside `bytes`. The cast to
// unsigned char keeps bytes from 0x80 up from being sign-extended into the higher bits.
std::uint64_t big(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Overwrites existing bytes and never changes the length, so atom offsets found earlier stay
// valid.
void putBig(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        bytes[at + static_cast<std::size_t>(width - 1 - i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Reads one atom header at `position` of a range of `length` bytes: `head` holds the
// (up to 16) bytes there. Sizes are tested against what is left, never as a sum that
// could wrap.
std::optional<Atom> header(std::string_view head, std::uint64_t position, std::uint64_t length) {
    // Needs `position` to be no greater than `length`, or the subtraction wraps. Both walking
    // loops keep to this, because an accepted atom never exceeds what is left.
    const std::uint64_t left = length - position;
    if (left < 8 || head.size() < 8) return std::nullopt;
    Atom atom{std::string(head.substr(4, 4)), position, 8, big(head, 0, 4)};
    // A size field of 0 means that the atom runs to the end of its range; 1 means that the real
    // size follows in eight more bytes, making the header 16 bytes long.
    if (atom.size == 0) {
        atom.size = left;
    } else if (atom.size == 1) {
        if (left < 16 || head.size() < 16) return std::nullopt;
        atom.header = 16;
        atom.size = big(head, 8, 8);
    }
    // Refusing sizes below the header length also guarantees progress: a walk moves on by at least
    // 8 bytes per atom and can't loop forever.
    if (atom.size < atom.header || atom.size > left) return std::nullopt;
    return atom;
}

using Rebuild = std::optional<std::string>;

// The returned string is always empty and only signals success; the result is in `atoms`, with
// offsets relative to `body`.
Rebuild children(std::string_view body, std::vector<Atom>& atoms) {
    if (!atomsIn(body, 0, atoms)) return std::nullopt;
    return std::string();
}

std::string_view slice(std::string_view bytes, const Atom& atom) { return bytes.substr(atom.offset, atom.size); }
std::string_view bodyOf(std::string_view bytes, const Atom& atom) {
    return bytes.substr(atom.offset + atom.header, atom.size - atom.header);
}

Rebuild mergeIlst(std::string_view body, const Items& items) {
    std::vector<Atom> atoms;
    if (!children(body, atoms)) return std::nullopt;
    std::string merged;
    for (const auto& a : atoms) {
        // Old items give way only to new ones of the same type; the rest keep their order ahead of
        // the new bytes. If the file has "©nam" and "©gen" and only "©nam" is new, "©gen"
        // survives.
        if (!items.names.contains(a.type)) merged += slice(body, a);
    }
    merged += items.bytes;
    return atom("ilst", merged);
}

Rebuild rebuildMeta(std::string_view body, const Items& items) {
    // "meta" has four bytes of version and flags before its children. They are cut off for the
    // walk, so the offsets in `atoms` refer to `rest` and not to `body`.
    if (body.size() < 4) return std::nullopt;
    const std::string_view rest = body.substr(4);
    std::vector<Atom> atoms;
    if (!children(rest, atoms)) return std::nullopt;
    std::string out(4, '\0');
    bool found = false;
    for (const auto& a : atoms) {
        if (a.type == "ilst") {
            auto ilst = mergeIlst(bodyOf(rest, a), items);
            if (!ilst) return std::nullopt;
            out += *ilst;
            found = true;
        } else {
            out += slice(rest, a);
        }
    }
    // Adds the list when the atom had none; the levels above do the same for a missing "meta" or
    // "udta".
    if (!found) out += atom("ilst", items.bytes);
    return atom("meta", out);
}

Rebuild rebuildUdta(std::string_view body, const Items& items) {
    std::vector<Atom> atoms;
    if (!children(body, atoms)) return std::nullopt;
    std::string out;
    bool found = false;
    for (const auto& a : atoms) {
        if (a.type == "meta") {
            auto meta = rebuildMeta(bodyOf(body, a), items);
            if (!meta) return std::nullopt;
            out += *meta;
            found = true;
        } else {
            out += slice(body, a);
        }
    }
    if (!found) out += newMeta(items);
    return atom("udta", out);
}

// The body of the new movie atom (without its header).
Rebuild rebuildMoovBody(std::string_view body, const Items& items) {
    std::vector<Atom> atoms;
    if (!children(body, atoms)) return std::nullopt;
    std::string out;
    bool found = false;
    for (const auto& a : atoms) {
        if (a.type == "udta") {
            auto udta = rebuildUdta(bodyOf(body, a), items);
            if (!udta) return std::nullopt;
            out += *udta;
            found = true;
        } else {
            out += slice(body, a);
        }
    }
    if (!found) out += atom("udta", newMeta(items));
    return out;
}

} // namespace

bool atomsIn(std::string_view bytes, std::uint64_t base, std::vector<Atom>& atoms) {
    atoms.clear();
    std::uint64_t position = 0;
    while (position < bytes.size()) {
        // The header is read with a position relative to `bytes`, and `base` is added only
        // afterwards, so the bounds test compares like with like. One to seven stray bytes at the
        // end make the walk fail.
        auto found = header(bytes.substr(position, 16), position, bytes.size());
        if (!found) return false;
        position += found->size;
        found->offset += base;
        atoms.push_back(std::move(*found));
    }
    return true;
}

// Adds `delta` to the chunk offsets between `begin` and `end`, descending only through the atoms
// that lead to the sample tables. Entries are changed in place, so on failure some may already
// have moved and the buffer must be discarded, as `embedMp4` does.
bool shiftChunkOffsets(std::string& moov, std::uint64_t begin, std::uint64_t end, std::int64_t delta) {
    if (begin > end || end > moov.size()) return false;
    std::vector<Atom> atoms;
    if (!atomsIn(std::string_view(moov).substr(begin, end - begin), begin, atoms)) return false;
    for (const auto& a : atoms) {
        const std::uint64_t bodyStart = a.offset + a.header;
        const std::uint64_t bodyEnd = a.offset + a.size;
        if (a.type == "trak" || a.type == "mdia" || a.type == "minf" || a.type == "stbl") {
            if (!shiftChunkOffsets(moov, bodyStart, bodyEnd, delta)) return false;
        } else if (a.type == "stco" || a.type == "co64") {
            const int width = a.type == "stco" ? 4 : 8;
            const std::uint64_t bodySize = bodyEnd - bodyStart;
            if (bodySize < 8) return false;
            // The body holds four bytes of version and flags, a four-byte count and then the
            // entries. The count is checked against the bytes present before any entry is touched;
            // its product with 8 can't overflow 64 bits.
            const std::uint64_t count = big(moov, bodyStart + 4, 4);
            if (count * static_cast<std::uint64_t>(width) > bodySize - 8) return false;
            const std::uint64_t limit = width == 4 ? 0xFFFFFFFFull : ~std::uint64_t{0};
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::size_t at = bodyStart + 8 + i * static_cast<std::uint64_t>(width);
                const std::uint64_t entry = big(moov, at, width);
                std::uint64_t moved = 0;
                if (delta < 0) {
                    // Negating the smallest 64-bit value directly would overflow, so one is added
                    // before and after: -100 gives 99, then 100.
                    const std::uint64_t down = static_cast<std::uint64_t>(-(delta + 1)) + 1;
                    if (entry < down) return false;
                    moved = entry - down;
                } else {
                    const std::uint64_t up = static_cast<std::uint64_t>(delta);
                    // Testing `up` first keeps `limit - up` from wrapping. A 32-bit table isn't
                    // widened to 64-bit entries; an offset past its limit fails the whole
                    // operation.
                    if (up > limit || entry > limit - up) return false;
                    moved = entry + up;
                }
                putBig(moov, at, moved, width);
            }
        }
    }
    return true;
}

std::string embedMp4(int in, Output& out, std::uint64_t fileSize, const FileTags& tags,
                     std::span<const Picture> pictures) {
    std::vector<Atom> top;
    std::string head;
    std::uint64_t position = 0;
    // Stops when fewer than 8 bytes are left, since no atom header fits in them.
    while (fileSize - position >= 8) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(16, fileSize - position));
        if (!readBytes(in, position, want, head)) return std::string(kNotTaggableMp4);
        auto found = header(head, position, fileSize);
        if (!found) return std::string(kNotTaggableMp4);
        position += found->size;
        top.push_back(std::move(*found));
    }

    const Atom* moov = nullptr;
    const Atom* mdat = nullptr;
    for (const auto& a : top) {
        if (a.type == "moov" && !moov) moov = &a;
        if (a.type == "mdat") {
            // One shift is applied to every chunk offset, which only works with a single block of
            // audio data, so a second "mdat" is refused.
            if (mdat) return std::string(kNotTaggableMp4);
            mdat = &a;
        }
    }
    if (!moov || !mdat) return std::string(kNotTaggableMp4);
    // Checked before reading, because the whole movie atom is loaded into memory.
    if (moov->size > kMaxMovieBytes) return std::string(kTooLarge);

    std::string old;
    if (!readBytes(in, moov->offset, static_cast<std::size_t>(moov->size), old)) return std::string(kNotTaggableMp4);

    const Items items = mp4Items(tags, pictures);
    auto body = rebuildMoovBody(std::string_view(old).substr(moov->header), items);
    if (!body) return std::string(kNotTaggableMp4);
    // Every atom written here has an 8-byte header; the movie atom holds all the others.
    if (body->size() + 8 > 0xFFFFFFFFull) return std::string(kTooLarge);
    std::string moovBytes = atom("moov", *body);
    body.reset();

    // Finds where "mdat" will start by adding up the atoms written before it. With "ftyp" of 32
    // bytes, "moov" growing from 1000 to 1200, "free" of 500 and "mdat" at 1532, it lands at 1232
    // and the shift is -300.
    std::uint64_t landing = 0;
    for (const auto& a : top) {
        if (&a == mdat) break;
        if (a.type == "free" || a.type == "skip") continue;
        landing += a.type == "moov" ? moovBytes.size() : a.size;
    }
    const std::int64_t shift = static_cast<std::int64_t>(landing) - static_cast<std::int64_t>(mdat->offset);
    // The range starts at 8 to skip the movie atom's own header. The patch keeps the length, so
    // the landing position just computed still holds.
    if (!shiftChunkOffsets(moovBytes, 8, moovBytes.size(), shift)) return std::string(kNotTaggableMp4);

    for (const auto& a : top) {
        // Must leave out the same atoms as the landing loop above, or the corrected offsets would
        // point to the wrong bytes.
        if (a.type == "free" || a.type == "skip") continue;
        if (a.type == "moov") {
            // The rebuilt atom takes the place of the old one, so the top-level order is kept; the
            // other atoms are copied from the input by range without being loaded here.
            out.write(moovBytes);
        } else if (!copyRange(in, out, a.offset, a.size)) {
            return "Copying the audio failed";
        }
    }
    return {};
}

} // namespace quorl::tags
