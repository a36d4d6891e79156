/*
 * Stores export settings as a JSON object under one preference key and reads them back, and
 * supplies titles and sample rates for display. Reading starts from default settings and fills in
 * one member after another through the overloaded read() functions. A missing member keeps its
 * default, but a single unreadable one rejects the whole object, and saved() then answers with the
 * defaults. The member names in encoded() and decoded() must stay the same on both sides.
 */
#include "studio/model/values/ExportSettings.h"

#include "studio/model/seams/Preferences.h"
#include "studio/model/text/Localized.h"
#include "studio/model/text/NumberText.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace quorl::studio {
namespace exportsettings {

using Json = nlohmann::json;

// A stored member that is absent or null keeps the field's default.
const Json* member(const Json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) return nullptr;
    // Points into the parsed object, so it must not be kept longer than that object lives.
    return &*found;
}

// Each reader leaves the field alone when the member is absent, and answers false when the
// member is there but cannot be the field.
bool read(const Json& object, const char* name, bool& field) {
    const Json* value = member(object, name);
    if (value == nullptr) return true;
    // Numbers and strings do not convert: 1 or "true" makes the settings unreadable.
    if (!value->is_boolean()) return false;
    field = value->get<bool>();
    return true;
}

bool read(const Json& object, const char* name, std::int64_t& field) {
    const Json* value = member(object, name);
    if (value == nullptr) return true;
    // The library counts unsigned values as integers too, hence the second test. Its parser stores
    // non-negative whole numbers as unsigned, so a rate of 48000 takes the next branch and only
    // negatives are read here.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        field = value->get<std::int64_t>();
        return true;
    }
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        // Larger values would not fit the signed field, so they are refused instead of wrapping to
        // a negative number.
        if (unsignedValue > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return false;
        field = std::int64_t(unsignedValue);
        return true;
    }
    if (value->is_number_float()) {
        // A whole number written with a point ("24.0") is still that number.
        const double number = value->get<double>();
        if (!std::isfinite(number) || number != std::trunc(number)) return false;
        // As a double this literal is exactly 2^63. The lowest std::int64_t is -2^63 and is let
        // in, while 2^63 itself is one too large, hence < on one side and >= on the other. Without
        // this check the cast below would be undefined for such numbers.
        if (number < -9.2233720368547758e18 || number >= 9.2233720368547758e18) return false;
        field = std::int64_t(number);
        return true;
    }
    return false;
}

bool read(const Json& object, const char* name, double& field) {
    const Json* value = member(object, name);
    if (value == nullptr) return true;
    // Whole numbers are accepted as well, so -14 and -14.0 both read as the same level.
    if (!value->is_number()) return false;
    const double number = value->get<double>();
    if (!std::isfinite(number)) return false;
    field = number;
    return true;
}

// Fields of exactly bool, std::int64_t or double take the overloads above; other types land here.
// A numeric field of another type, such as int, would therefore be read as an enumeration name.
template <class Enumeration> bool read(const Json& object, const char* name, Enumeration& field) {
    const Json* value = member(object, name);
    if (value == nullptr) return true;
    if (!value->is_string()) return false;
    const auto found = ExportSettings::fromRaw<Enumeration>(value->get_ref<const std::string&>());
    // An unknown name is a failure and does not fall back to the field's default.
    if (!found) return false;
    field = *found;
    return true;
}

} // namespace exportsettings

std::string ExportSettings::title(FileType value) {
    switch (value) {
    case FileType::wav: return localized("WAV");
    case FileType::aiff: return localized("AIFF");
    case FileType::m4a: return localized("AAC (.m4a)");
    case FileType::mp3: return localized("MP3 (.mp3)");
    }
    return {};
}

std::string ExportSettings::title(Normalize value) {
    switch (value) {
    case Normalize::off: return localized("Off");
    case Normalize::peak: return localized("Peak to -1 dBTP");
    case Normalize::loudness: return localized("Loudness");
    }
    return {};
}

std::vector<std::int64_t> ExportSettings::availableRates() const {
    if (isLossy(fileType)) return {44100, 48000};
    return {44100, 48000, 88200, 96000};
}

// Whole kilohertz show no decimal: 48000 gives "48 kHz", 44100 gives "44.1 kHz".
std::string ExportSettings::rateTitle(std::int64_t rate) {
    if (rate % 1000 == 0) return decimalText(rate / 1000) + " kHz";
    return fixedText(double(rate) / 1000.0, 1) + " kHz";
}

std::optional<std::string> ExportSettings::encoded() const {
    // JSON has no place for a number that is not finite.
    if (!std::isfinite(tailSeconds) || !std::isfinite(targetLufs)) return std::nullopt;
    // The ordered type writes members in the order they are assigned here; the plain json type
    // would sort them by name.
    nlohmann::ordered_json object;
    object["contents"] = std::string(rawValue(contents));
    object["range"] = std::string(rawValue(range));
    object["fileType"] = std::string(rawValue(fileType));
    object["bitDepth"] = bitDepth;
    object["sampleRate"] = sampleRate;
    object["untilSilent"] = untilSilent;
    object["tailSeconds"] = tailSeconds;
    object["stemsPreFader"] = stemsPreFader;
    object["includeBuses"] = includeBuses;
    object["normalize"] = std::string(rawValue(normalize));
    object["targetLufs"] = targetLufs;
    object["bitRate"] = bitRate;
    object["embedMetadata"] = embedMetadata;
    // -1 writes everything on one line, and the replace handler substitutes invalid UTF-8 where
    // the default would throw.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<ExportSettings> ExportSettings::decoded(std::string_view bytes) {
    using exportsettings::read;
    // The last argument turns exceptions off, so malformed text comes back as a discarded value,
    // tested next. Valid JSON that is not an object, such as a bare number, is refused there too.
    const auto object = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    ExportSettings settings;
    // The chain stops at the first unreadable member. The fields already filled by then are
    // dropped with the local settings, so a caller never gets a half-read result.
    const bool readable = read(object, "contents", settings.contents) && read(object, "range", settings.range) &&
                          read(object, "fileType", settings.fileType) && read(object, "bitDepth", settings.bitDepth) &&
                          read(object, "sampleRate", settings.sampleRate) &&
                          read(object, "untilSilent", settings.untilSilent) &&
                          read(object, "tailSeconds", settings.tailSeconds) &&
                          read(object, "stemsPreFader", settings.stemsPreFader) &&
                          read(object, "includeBuses", settings.includeBuses) &&
                          read(object, "normalize", settings.normalize) &&
                          read(object, "targetLufs", settings.targetLufs) &&
                          read(object, "bitRate", settings.bitRate) &&
                          read(object, "embedMetadata", settings.embedMetadata);
    if (!readable) return std::nullopt;
    return settings;
}

ExportSettings ExportSettings::saved(const Preferences& preferences) {
    const auto stored = preferences.text(preferenceKey);
    // Nothing stored and stored text that cannot be decoded both give default settings, so the
    // caller cannot tell the two apart.
    if (!stored) return {};
    return decoded(*stored).value_or(ExportSettings{});
}

void ExportSettings::save(Preferences& preferences) const {
    // When a number is not finite nothing is written, and the settings stored earlier stay in
    // place.
    if (const auto bytes = encoded()) preferences.setData(preferenceKey, *bytes);
}

} // namespace quorl::studio
