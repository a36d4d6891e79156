/*
 * Reads decimal numbers, dotted versions and JSON update feeds, and writes the last two back as
 * text. AppVersion::read splits at the dots and leaves each piece to readDecimal. UpdateFeed::read
 * checks the fields one after another through small helpers that throw FeedError; it catches that
 * and the JSON library's own exceptions, so a bad feed ends in none and a message.
 */
#include "studio/ui/app/AppVersion.h"

#include <nlohmann/json.hpp>

#include <QUrl>

#include <charconv>

namespace quorl::studio {

std::optional<std::int64_t> readDecimal(std::string_view text) {
    // std::from_chars takes a leading "-" but refuses "+": the sign is read here.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Read as unsigned so that the lowest value (-9223372036854775808) reads too.
    std::uint64_t magnitude = 0;
    // Reports an error above 18446744073709551615; smaller values that still do not fit the signed
    // range are refused below.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t highest = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > highest + 1) return std::nullopt;
        // The lowest value has no positive counterpart in 64 bits, so it cannot be made by
        // negating a cast and is returned by name.
        return magnitude == highest + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > highest) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::optional<AppVersion> AppVersion::read(std::string_view text) {
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    // The bound includes text.size(), so a final dot gives one more, empty piece: "1.4." yields
    // "1", "4" and "", and reads as 1.4.0.
    while (start <= text.size()) {
        const std::size_t dot = text.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? text.size() : dot;
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            const auto number = readDecimal(piece);
            if (!number || numbers.size() == 3) return std::nullopt;
            numbers.push_back(*number);
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (numbers.empty()) return std::nullopt;
    // "14" becomes 14, 0, 0 and so compares equal to "14.0.0".
    numbers.resize(3, 0);
    return AppVersion{numbers[0], numbers[1], numbers[2]};
}

std::string AppVersion::description() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

namespace {

using nlohmann::json;

// Carries the message from the helpers below to UpdateFeed::read, the one place that catches it.
struct FeedError {
    std::string text;
};

const json& required(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) throw FeedError{std::string("The key \u201C") + key + "\u201D is missing."};
    return *found;
}

std::string stringValue(const json& value, const char* key) {
    if (!value.is_string()) throw FeedError{std::string("The value of \u201C") + key + "\u201D is not text."};
    return value.get<std::string>();
}

std::optional<std::string> optionalString(const json& object, const char* key) {
    const auto found = object.find(key);
    // A null counts as absent, but any other value that is not text still throws.
    if (found == object.end() || found->is_null()) return std::nullopt;
    return stringValue(*found, key);
}

} // namespace

std::optional<UpdateFeed> UpdateFeed::read(std::string_view text, std::string* error) {
    try {
        const json document = json::parse(text.begin(), text.end());
        if (!document.is_object()) throw FeedError{"The feed is not a JSON object."};
        UpdateFeed feed;
        feed.version = stringValue(required(document, "version"), "version");
        const json& build = required(document, "build");
        // A JSON integer only: 12.0, 1e3 and "12" are not build numbers.
        if (build.is_number_integer() && build.is_number_unsigned()) {
            // The parser stores a non-negative integer as unsigned, which reaches past the signed
            // range, hence the test before the cast.
            const auto value = build.get<std::uint64_t>();
            if (value > static_cast<std::uint64_t>(INT64_MAX)) throw FeedError{"The build number is too large."};
            feed.build = static_cast<std::int64_t>(value);
        } else if (build.is_number_integer()) {
            feed.build = build.get<std::int64_t>();
        } else {
            // An integer too wide for 64 bits also ends here, because the parser keeps it as
            // floating point.
            throw FeedError{"The value of \u201Cbuild\u201D is not an integer."};
        }
        feed.url = stringValue(required(document, "url"), "url");
        const QUrl url(QString::fromStdString(feed.url), QUrl::StrictMode);
        // A text without a scheme, such as "example/app", can be valid but is relative, so
        // isRelative() is what keeps it out.
        if (feed.url.empty() || !url.isValid() || url.isRelative())
            throw FeedError{"The value of \u201Curl\u201D is not a URL."};
        feed.notes = optionalString(document, "notes");
        feed.date = optionalString(document, "date");
        if (const auto list = document.find("notesList"); list != document.end() && !list->is_null()) {
            if (!list->is_array()) throw FeedError{"The value of \u201CnotesList\u201D is not a list."};
            std::vector<std::string> notes;
            // One entry that is not text refuses the whole feed.
            for (const json& note : *list) notes.push_back(stringValue(note, "notesList"));
            feed.notesList = std::move(notes);
        }
        feed.minimumSystem = optionalString(document, "minimumSystem");
        feed.remote = optionalString(document, "remote");
        return feed;
    } catch (const FeedError& failure) {
        // The half-filled feed is dropped. The message is written on failure only; after a success
        // the caller's string is as it was.
        if (error != nullptr) *error = failure.text;
    } catch (const json::exception&) {
        if (error != nullptr) *error = "The feed is not valid JSON.";
    }
    return std::nullopt;
}

std::string UpdateFeed::write() const {
    json document = json::object();
    document["version"] = version;
    document["build"] = build;
    document["url"] = url;
    if (notes) document["notes"] = *notes;
    if (date) document["date"] = *date;
    if (notesList) document["notesList"] = *notesList;
    if (minimumSystem) document["minimumSystem"] = *minimumSystem;
    if (remote) document["remote"] = *remote;
    // A feed read from the network may hold text that is not UTF-8: it is written replaced, not refused.
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace quorl::studio
