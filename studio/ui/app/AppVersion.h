#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::studio {

// A version as three numbers, read from dotted text ("14", "1.4", "1.4.2"). Plain value.
struct AppVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    // None unless the text is one to three dot-separated decimal integers (empty pieces are
    // dropped, so "1..2" reads as 1.2): each an optional sign and ASCII digits only, within
    // the signed 64-bit range; nothing else, not even a space.
    static std::optional<AppVersion> read(std::string_view text);
    // Always all three numbers: "14.0.0".
    std::string description() const;

    friend auto operator<=>(const AppVersion&, const AppVersion&) = default;
};

// Reads `text` whole as a signed decimal integer: an optional "+" or "-", then ASCII digits
// only. None for anything else, including an empty text or a value past 64 bits.
std::optional<std::int64_t> readDecimal(std::string_view text);

// The release the update feed announces. The JSON keys are the feed's external format.
struct UpdateFeed {
    std::string version;
    std::int64_t build = 0;
    std::string url; // an absolute URL, as written
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::optional<std::vector<std::string>> notesList;
    std::optional<std::string> minimumSystem;
    std::optional<std::string> remote;

    // The feed document, or none with the reason in `error`: a missing required key, a value of
    // the wrong JSON type ("build" must be a JSON integer), a "url" that is not an absolute URL,
    // or text that is not a JSON object. Unknown keys are ignored; null optional keys are absent.
    static std::optional<UpdateFeed> read(std::string_view json, std::string* error = nullptr);
    // Every present field under its key; absent optional fields are left out.
    std::string write() const;

    friend bool operator==(const UpdateFeed&, const UpdateFeed&) = default;
};

} // namespace quorl::studio
