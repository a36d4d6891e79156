/*
 * Turns the library index's cache into one compact JSON text and back. Encoding builds the text by
 * hand; reading loads the file in one go and decodes it, trying for a large text to cut the item
 * array into parts read side by side, then falling back to one pass over the whole. Both ways feed
 * the same event-driven reader, a small state machine that fills a cache as the parser calls it. A
 * file that cannot be read in full, or a text that does not fit the format, gives no cache instead
 * of a partial one.
 */
#include "studio/model/library/LibraryIndex.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <charconv>
#include <cmath>
#include <algorithm>
#include <iterator>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quorl::studio {
namespace {

using json = nlohmann::json;

// Escapes what JSON demands and copies the rest, so UTF-8 passes through byte for byte. A quote
// inside a path comes out as a backslash and a quote, which the search patterns in
// `decodeCacheInPieces` rely on.
void appendCacheString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        // `char` may be signed; a UTF-8 byte such as 0xC3 would then be negative and pass the test
        // for control characters below.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (byte < 0x20) {
                constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                // Byte 0x1F gives the digits 1 and f, so the escape ends in 001f.
                out += hex[byte >> 4];
                out += hex[byte & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// `to_chars` ignores the locale, so the decimal sign stays a point, and for a double it writes the
// shortest text that reads back as the same value.
template <typename Number>
void appendCacheNumber(std::string& out, Number value) {
    // Enough for both uses: a 64-bit integer takes at most 20 characters and a shortest double 24.
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, error == std::errc() ? end : buffer);
}

// Reads the cache straight into items, without a document tree in between: 250,000 items
// would otherwise cost a quarter of a million small maps. Any deviation from the format (a
// missing or mistyped key, an unknown kind, a number that is not finite) fails the read;
// keys it does not know are passed over, whatever they hold.
class LibraryCacheReader final : public json::json_sax_t {
public:
    // Filled while parsing, so after a failed read it may hold part of the text; take it only once
    // `complete` or `itemsComplete` agrees.
    LibraryIndex::Cache cache;

    // An empty array counts as seen, because its flag is set when the array opens. `done_` needs
    // the closing brace of the outer object.
    bool complete() const { return done_ && sawFolders_ && sawItems_ && sawDate_; }

    // A reader of the item array alone, one piece of a large cache read in parallel.
    static LibraryCacheReader forItems() {
        // Starts in the state that follows the key "items", so the bracket that opens the text is
        // taken as the start of the item array. No outer brace closes such a text, so
        // `itemsComplete` looks for the return to `At::top` instead of `done_`.
        LibraryCacheReader reader;
        reader.at_ = At::top;
        reader.field_ = Field::items;
        return reader;
    }
    bool itemsComplete() const { return at_ == At::top && sawItems_; }

    bool null() override { return scalar(Scalar::other); }
    bool boolean(bool) override { return scalar(Scalar::other); }
    bool number_integer(number_integer_t value) override {
        // Both forms are kept: "size" takes the integer, while "date" and "modified" take the
        // double and accept either kind of number.
        integer_ = value;
        number_ = double(value);
        return scalar(Scalar::integer);
    }
    bool number_unsigned(number_unsigned_t value) override {
        // A value above the signed 64-bit maximum goes on as a plain number: good enough for a
        // date, but refused as a size.
        if (value > number_unsigned_t(std::numeric_limits<std::int64_t>::max())) {
            number_ = double(value);
            return scalar(Scalar::number);
        }
        integer_ = std::int64_t(value);
        number_ = double(value);
        return scalar(Scalar::integer);
    }
    bool number_float(number_float_t value, const string_t&) override {
        if (!std::isfinite(value)) return false;
        number_ = value;
        return scalar(Scalar::number);
    }
    bool string(string_t& value) override {
        // The pointer is to the parser's own string and is used within this one call; `scalar` may
        // move the text out of it.
        text_ = &value;
        return scalar(Scalar::text);
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        // This has to come before the state is looked at, since it also counts nesting; an object
        // inside a passed-over value must not change `at_`.
        if (skipping()) return true;
        switch (at_) {
        case At::start: at_ = At::top; return true;
        case At::items:
            at_ = At::item;
            item_ = {};
            seen_ = 0;
            return true;
        default: return false;
        }
    }
    bool key(string_t& key) override {
        if (depth_ > 0) return true;
        if (at_ == At::top) {
            field_ = key == "folders" ? Field::folders : key == "items" ? Field::items : key == "date" ? Field::date : Field::unknown;
        } else if (at_ == At::item) {
            field_ = key == "path" ? Field::path : key == "folder" ? Field::folder : key == "kind" ? Field::kind
                   : key == "size" ? Field::size : key == "modified" ? Field::modified : Field::unknown;
        } else {
            return false;
        }
        // The next event, whether a scalar, an object or an array, is this key's value and is to
        // be passed over.
        if (field_ == Field::unknown) skipNext_ = true;
        return true;
    }
    bool end_object() override {
        if (depth_ > 0) return leave();
        if (at_ == At::item) {
            // Each of the five keys sets one bit, 1 to 16, which makes 31 together. An item
            // without "size" ends at 0b10111 and fails the read. A repeated key sets the same bit
            // again, and its later value wins.
            if (seen_ != 0b11111) return false;
            cache.items.push_back(std::move(item_));
            at_ = At::items;
            return true;
        }
        if (at_ == At::top) {
            at_ = At::end;
            done_ = true;
            return true;
        }
        return false;
    }
    bool start_array(std::size_t) override {
        if (skipping()) return true;
        if (at_ != At::top) return false;
        if (field_ == Field::folders) {
            // Clearing makes a second "folders" key replace the first list instead of adding to
            // it; "items" does the same.
            cache.folders.clear();
            sawFolders_ = true;
            at_ = At::folders;
            return true;
        }
        if (field_ == Field::items) {
            cache.items.clear();
            sawItems_ = true;
            at_ = At::items;
            return true;
        }
        return false;
    }
    bool end_array() override {
        if (depth_ > 0) return leave();
        if (at_ != At::folders && at_ != At::items) return false;
        at_ = At::top;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class At { start, top, folders, items, item, end };
    enum class Field { folders, items, date, path, folder, kind, size, modified, unknown };
    enum class Scalar { integer, number, text, other };

    // An unknown key's value is passed over, however deeply it nests.
    bool skipping() {
        // The first opening after an unknown key sets the depth to 1, each nested one adds 1, and
        // `leave` takes 1 off. A value {"a":[1]} thus runs 1, 2, 1, 0, and at 0 normal reading
        // goes on.
        if (skipNext_) {
            skipNext_ = false;
            depth_ = 1;
            return true;
        }
        if (depth_ > 0) {
            ++depth_;
            return true;
        }
        return false;
    }
    bool leave() {
        --depth_;
        return true;
    }

    // All scalar events end here, and `at_` with `field_` decides where the value goes. Returning
    // false stops the parser and so fails the whole read.
    bool scalar(Scalar kind) {
        if (skipNext_) {
            skipNext_ = false;
            return true;
        }
        if (depth_ > 0) return true;
        if (at_ == At::folders) {
            if (kind != Scalar::text) return false;
            cache.folders.push_back(std::move(*text_));
            return true;
        }
        if (at_ == At::top && field_ == Field::date) {
            if (kind != Scalar::integer && kind != Scalar::number) return false;
            cache.date = number_;
            sawDate_ = true;
            return true;
        }
        // Reached by a scalar where an array or object belongs, such as "items":5 or a bare number
        // in the item array.
        if (at_ != At::item) return false;
        switch (field_) {
        case Field::path:
        case Field::folder:
        case Field::kind: {
            if (kind != Scalar::text) return false;
            if (field_ == Field::path) {
                item_.path = std::move(*text_);
                seen_ |= 1;
            } else if (field_ == Field::folder) {
                item_.folder = std::move(*text_);
                seen_ |= 2;
            } else {
                const auto named = LibraryItem::kindNamed(*text_);
                if (!named) return false;
                item_.kind = *named;
                seen_ |= 4;
            }
            return true;
        }
        case Field::size:
            // A size written as 12.0 arrives as a floating-point number and fails the read,
            // although its value is whole.
            if (kind != Scalar::integer) return false;
            item_.size = integer_;
            seen_ |= 8;
            return true;
        case Field::modified:
            if (kind != Scalar::integer && kind != Scalar::number) return false;
            item_.modified = number_;
            seen_ |= 16;
            return true;
        default: return false;
        }
    }

    At at_ = At::start;
    // The last key read outside passed-over values; it has a meaning only together with `at_`.
    Field field_ = Field::unknown;
    // Set between an unknown key and its value; after that, `depth_` counts the objects and arrays
    // still open inside that value.
    bool skipNext_ = false;
    int depth_ = 0;
    LibraryItem item_;
    unsigned seen_ = 0;
    std::int64_t integer_ = 0;
    double number_ = 0;
    string_t* text_ = nullptr;
    bool done_ = false, sawFolders_ = false, sawItems_ = false, sawDate_ = false;
};

} // namespace

// The order of the keys, "path" coming first in each item, and the absence of spaces matter:
// `decodeCacheInPieces` searches for these exact bytes. Another layout would still decode, but in
// a single pass.
std::string LibraryIndex::encodeCache(const Cache& cache) {
    std::string out;
    // An estimate that spares repeated growth: 250,000 items reserve about 40 MB. Longer paths
    // merely make the string grow.
    out.reserve(64 + cache.items.size() * 160);
    out += "{\"folders\":[";
    for (std::size_t i = 0; i < cache.folders.size(); ++i) {
        if (i > 0) out += ',';
        appendCacheString(out, cache.folders[i]);
    }
    out += "],\"items\":[";
    for (std::size_t i = 0; i < cache.items.size(); ++i) {
        const LibraryItem& item = cache.items[i];
        out += i > 0 ? ",{\"path\":" : "{\"path\":";
        appendCacheString(out, item.path);
        out += ",\"folder\":";
        appendCacheString(out, item.folder);
        out += ",\"kind\":\"";
        out += LibraryItem::kindText(item.kind);
        out += "\",\"size\":";
        appendCacheNumber(out, item.size);
        out += ",\"modified\":";
        // JSON has no infinity or NaN; writing one would make the whole cache unreadable, so a
        // stand-by date takes its place.
        appendCacheNumber(out, std::isfinite(item.modified) ? item.modified : LibraryItem::distantPast);
        out += '}';
    }
    out += "],\"date\":";
    appendCacheNumber(out, std::isfinite(cache.date) ? cache.date : 0.0);
    out += '}';
    return out;
}

namespace {

// The parser also refuses text after the closing brace, so a valid cache with trailing bytes gives
// none.
std::optional<LibraryIndex::Cache> decodeWholeCache(std::string_view bytes) {
    LibraryCacheReader reader;
    const bool parsed = json::sax_parse(bytes.begin(), bytes.end(), &reader);
    if (!parsed || !reader.complete()) return std::nullopt;
    return std::move(reader.cache);
}

// The cache as this program writes it, read in `pieces` parallel parts: the text around the
// item array, and the array cut between two items. An unescaped quote only ever delimits a
// string, so the byte patterns below cannot occur inside one; each part is read as a JSON
// document of its own, and when every part reads, the whole text is what they make together.
// Anything unexpected gives none, and the caller reads the text whole.
std::optional<LibraryIndex::Cache> decodeCacheInPieces(std::string_view bytes, std::size_t pieces) {
    // The first pattern is searched from the front and the second from the back. A cache without
    // items has "[]" here, matches neither, and is left to the single pass.
    constexpr std::string_view opening = R"(],"items":[{)";
    constexpr std::string_view closing = R"(}],"date":)";
    constexpr std::string_view between = R"(},{"path":)";
    const std::size_t open = bytes.find(opening);
    const std::size_t close = bytes.rfind(closing);
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;

    // Joins the text up to the bracket that closes the folders, an empty item array, and the text
    // from the comma before "date", so that folders and date are checked by the normal reader.
    std::string envelope(bytes.substr(0, open + 1));
    envelope += R"(,"items":[])";
    envelope += bytes.substr(close + 2);
    auto cache = decodeWholeCache(envelope);
    // The array put in above is empty, so an item here comes from another "items" key, which the
    // parts would not reproduce.
    if (!cache || !cache->items.empty()) return std::nullopt;

    // `first` is the opening brace of the first item and `last` lies just past the closing brace
    // of the last one; the array's brackets are outside the range.
    const std::size_t first = open + opening.size() - 1, last = close + 1;
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    std::size_t start = first;
    for (std::size_t k = 1; k < pieces; ++k) {
        // With 4 pieces over 1,000 bytes the targets lie 250, 500 and 750 bytes in, and each cut
        // moves on to the next border between items.
        const std::size_t target = first + (last - first) * k / pieces;
        // A long item can carry the previous cut beyond this target; there are then fewer parts,
        // not an empty one.
        if (target <= start) continue;
        const std::size_t cut = bytes.find(between, target);
        if (cut == std::string_view::npos || cut + 1 >= last) break;
        // `cut` is the closing brace of an item: this part keeps it, the comma after it belongs to
        // no part, and the next starts at the following brace.
        parts.emplace_back(start, cut + 1);
        start = cut + 2;
    }
    parts.emplace_back(start, last);

    // One slot for each part, written by the one thread that reads it, so no lock is needed. A
    // slot left empty means that its part did not read.
    std::vector<std::optional<std::vector<LibraryItem>>> read(parts.size());
    const auto readPart = [&](std::size_t p) {
        std::string text = "[";
        text.append(bytes.substr(parts[p].first, parts[p].second - parts[p].first));
        text += ']';
        LibraryCacheReader reader = LibraryCacheReader::forItems();
        if (json::sax_parse(text.begin(), text.end(), &reader) && reader.itemsComplete())
            read[p] = std::move(reader.cache.items);
    };
    try {
        std::vector<std::thread> threads;
        for (std::size_t p = 1; p < parts.size(); ++p) threads.emplace_back(readPart, p);
        // The calling thread takes the first part itself, so four parts need three more threads.
        readPart(0);
        for (std::thread& thread : threads) thread.join();
    } catch (const std::system_error&) {
        return std::nullopt; // no thread to be had: read it whole
    }
    std::size_t total = 0;
    for (const auto& part : read) {
        if (!part) return std::nullopt;
        total += part->size();
    }
    // The slots are joined by index, so items keep the order of the text whichever thread finished
    // first.
    cache->items.reserve(total);
    for (auto& part : read)
        cache->items.insert(cache->items.end(), std::make_move_iterator(part->begin()), std::make_move_iterator(part->end()));
    return cache;
}

} // namespace

std::optional<LibraryIndex::Cache> LibraryIndex::decodeCache(std::string_view bytes, std::size_t pieces) {
    if (pieces == 0) {
        // Below a few megabytes, threads cost more than they save.
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        // A 30 MB text is cut in 4 on eight cores and in 2 on two. `hardware_concurrency` may
        // answer 0 when it does not know, hence the lower bound of 1 above.
        pieces = bytes.size() < (4u << 20) ? 1 : std::min<std::size_t>(4, cores);
    }
    // Failure in pieces is not final: a valid text laid out differently still reads in the single
    // pass.
    if (pieces > 1)
        if (auto cache = decodeCacheInPieces(bytes, pieces)) return cache;
    return decodeWholeCache(bytes);
}

std::optional<LibraryIndex::Cache> LibraryIndex::readCache(const std::filesystem::path& file) {
    // One read of the whole file: the cache is tens of megabytes.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::string bytes;
    // Only a regular file has a size that tells how many bytes to expect.
    bool failed = ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
    if (!failed) bytes.resize(std::size_t(info.st_size));
    for (std::size_t done = 0; !failed && done < bytes.size();) {
        // `read` may deliver less than asked, so the loop goes on from `done` until the size is
        // reached.
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        // A result of 0 before that point means the file has become shorter; the rest of the
        // buffer would be zero bytes, so the read fails.
        if (got <= 0) failed = true;
        else done += std::size_t(got);
    }
    ::close(fd);
    if (failed) return std::nullopt;
    return decodeCache(bytes);
}

} // namespace quorl::studio
