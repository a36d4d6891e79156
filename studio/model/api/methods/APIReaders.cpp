// The readers every operation takes its parameters through, so all methods accept the same
// JSON kinds and word their refusals alike. Numbers from a client are checked finite and in
// range before any conversion: a double outside an integer's range has no defined conversion.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_readers {

std::string quoted(const std::string& key) { return "\u201C" + key + "\u201D"; }

// The value under `key`, or null when it is missing (or params is not an object).
const nlohmann::json& valueOf(const nlohmann::json& params, const std::string& key) {
    static const nlohmann::json missing;
    if (!params.is_object()) return missing;
    const auto found = params.find(key);
    return found == params.end() ? missing : *found;
}

// nlohmann keeps true and false apart from numbers, so is_number() never takes a Boolean.
bool isNumber(const nlohmann::json& value) { return value.is_number(); }

// nlohmann counts an unsigned number as an integer too, so the unsigned kind is asked first:
// read as signed, 2^64 - 1 would become -1.
double asDouble(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    return value.get<double>();
}

// A double truncated toward zero, when it lies within [low, high].
std::optional<std::int64_t> truncated(double value, std::int64_t low, std::int64_t high) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    // The bounds stay below 2^63, so their doubles are exact enough to compare against.
    if (whole < static_cast<double>(low) || whole > static_cast<double>(high)) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

} // namespace api_readers

using namespace api_readers;

std::string APIMethods::string(const nlohmann::json& params, const std::string& key) {
    const nlohmann::json& value = valueOf(params, key);
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        refuse(APIError::Kind::invalidParams, quoted(key) + " must be a string");
    return value.get<std::string>();
}

std::optional<std::string> APIMethods::optionalString(const nlohmann::json& params, const std::string& key) {
    const nlohmann::json& value = valueOf(params, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) refuse(APIError::Kind::invalidParams, quoted(key) + " must be a string");
    return value.get<std::string>();
}

double APIMethods::number(const nlohmann::json& params, const std::string& key) {
    const auto value = optionalNSNumber(params, key);
    if (!value) refuse(APIError::Kind::invalidParams, quoted(key) + " must be a number");
    return asDouble(*value);
}

std::optional<nlohmann::json> APIMethods::optionalNSNumber(const nlohmann::json& params, const std::string& key) {
    const nlohmann::json& value = valueOf(params, key);
    if (value.is_null()) return std::nullopt;
    // An in-process caller could put a NaN or an infinity here; the wire cannot.
    if (!isNumber(value) || (value.is_number_float() && !std::isfinite(value.get<double>())))
        refuse(APIError::Kind::invalidParams, quoted(key) + " must be a number");
    return value;
}

std::optional<bool> APIMethods::optionalBool(const nlohmann::json& params, const std::string& key) {
    const nlohmann::json& value = valueOf(params, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_boolean()) refuse(APIError::Kind::invalidParams, quoted(key) + " must be true or false");
    return value.get<bool>();
}

std::vector<std::string> APIMethods::strings(const nlohmann::json& params, const std::string& key) {
    const nlohmann::json& value = valueOf(params, key);
    auto fail = [&] { refuse(APIError::Kind::invalidParams, quoted(key) + " must be an array of strings"); };
    if (!value.is_array()) fail();
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const nlohmann::json& element : value) {
        if (!element.is_string()) fail();
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::int64_t APIMethods::wholeNumber(const nlohmann::json& value, std::string_view key, Rounding rounding) {
    // The key becomes text only for a refusal: a call may read tens of thousands of numbers.
    auto fail = [&](const char* ending) { refuse(APIError::Kind::invalidParams, quoted(std::string(key)) + ending); };
    // The type is asked first: nlohmann would read true as 1.0.
    if (!isNumber(value)) fail(" must be a number");
    if (value.is_number_unsigned()) {
        const auto whole = value.get<std::uint64_t>();
        if (whole > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fail(" is out of range");
        return static_cast<std::int64_t>(whole);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    const double raw = value.get<double>();
    if (!std::isfinite(raw)) fail(" must be a number");
    const double whole = rounding == Rounding::halfAwayFromZero ? std::round(raw) : std::trunc(raw);
    // -2^63 and 2^63 are exact doubles; a value from 2^63 up has no int64_t, and converting it
    // would be undefined.
    constexpr double lowest = -9223372036854775808.0;
    if (!(whole >= lowest && whole < -lowest)) fail(" is out of range");
    return static_cast<std::int64_t>(whole);
}

std::int64_t APIMethods::integer(const nlohmann::json& value, const std::string& key, std::int64_t low,
                                 std::int64_t high) {
    const std::int64_t whole = wholeNumber(value, key, Rounding::towardZero);
    if (whole < low || whole > high) refuse(APIError::Kind::invalidParams, quoted(key) + " is out of range");
    return whole;
}

Track APIMethods::track(const std::string& id) const {
    const ProjectState* project = state();
    if (project != nullptr)
        for (const Track& track : project->tracks.notes())
            if (track.id == id) return track;
    refuse(APIError::Kind::notFound, "Unknown track " + id);
}

AudioClip APIMethods::audioClip(const std::string& id) const {
    const ProjectState* project = state();
    if (project != nullptr) {
        if (const AudioClip* clip = project->audioClip(id)) return *clip;
        if (project->midiClip(id) != nullptr) refuse(APIError::Kind::invalidParams, id + " is a MIDI clip");
    }
    refuse(APIError::Kind::notFound, "Unknown audio clip " + id);
}

MidiClip APIMethods::midiClip(const std::string& id) const {
    const ProjectState* project = state();
    if (project != nullptr) {
        if (const MidiClip* clip = project->midiClip(id)) return *clip;
        if (project->audioClip(id) != nullptr) refuse(APIError::Kind::invalidParams, id + " is an audio clip");
    }
    refuse(APIError::Kind::notFound, "Unknown MIDI clip " + id);
}

std::vector<std::string> APIMethods::clips(const std::vector<std::string>& ids) const {
    const ProjectState* project = state();
    for (const std::string& id : ids)
        if (project == nullptr || (project->audioClip(id) == nullptr && project->midiClip(id) == nullptr))
            refuse(APIError::Kind::notFound, "Unknown clip " + id);
    return ids;
}

Processor APIMethods::sampler(const nlohmann::json& params) const {
    const ProjectState* project = state();
    const nlohmann::json& id = valueOf(params, "id");
    if (id.is_string()) {
        if (project != nullptr)
            for (const Processor& device : project->processors.notes())
                if (device.id == id.get_ref<const std::string&>() && device.samplerPatch) return device;
        refuse(APIError::Kind::notFound, "No sampler " + id.get<std::string>());
    }
    const Track owner = track(string(params, "trackId"));
    if (server_ != nullptr)
        if (auto found = server_->session.tracks().sampler(owner.id)) return *found;
    refuse(APIError::Kind::notFound, "That track has no sampler");
}

std::int64_t APIMethods::position(const nlohmann::json& params, const std::string& samples) const {
    const std::int64_t limit = positionLimit;
    if (const auto at = optionalNSNumber(params, samples)) return integer(*at, samples, -limit, limit);
    if (const auto bar = optionalNSNumber(params, "bar")) {
        const ProjectState* project = state();
        const double perBar = project != nullptr ? project->clock.samplesPerBar() : 0.0;
        const auto frames = truncated((asDouble(*bar) - 1.0) * perBar, -limit, limit);
        if (!frames) refuse(APIError::Kind::invalidParams, quoted("bar") + " is out of range");
        return *frames;
    }
    if (const auto seconds = optionalNSNumber(params, "seconds")) {
        const auto frames = truncated(asDouble(*seconds) * 48000.0, -limit, limit);
        if (!frames) refuse(APIError::Kind::invalidParams, quoted("seconds") + " is out of range");
        return *frames;
    }
    refuse(APIError::Kind::invalidParams,
           "Give a position as " + quoted(samples) + " (samples), \u201Cbar\u201D, or \u201Cseconds\u201D");
}

std::int64_t APIMethods::gridStep(const nlohmann::json& params) {
    if (const auto ticks = optionalNSNumber(params, "gridTicks")) {
        const double value = asDouble(*ticks);
        // 1 to 15360 inclusive, before truncation: 0.5 is refused, 15360.5 too.
        if (!(value >= 1.0 && value <= 15360.0))
            refuse(APIError::Kind::invalidParams, "gridTicks must be 1 to 4 bars of ticks");
        return static_cast<std::int64_t>(std::trunc(value));
    }
    if (const auto grid = optionalNSNumber(params, "grid")) {
        const double value = asDouble(*grid);
        if (!(value >= 1.0 && value <= 128.0) || value != std::trunc(value) ||
            3840 % static_cast<std::int64_t>(value) != 0)
            refuse(APIError::Kind::invalidParams,
                   "grid must divide a whole note evenly (1\u2013128: 4, 8, 16, 32, 12, 24\u2026)");
        return 3840 / static_cast<std::int64_t>(value);
    }
    refuse(APIError::Kind::invalidParams, "Give grid (4, 8, 16, 32; 12, 24 triplets) or gridTicks");
}

double APIMethods::strength(const nlohmann::json& params) {
    const auto value = optionalNSNumber(params, "strength");
    if (!value) return 1.0;
    const double strength = asDouble(*value);
    if (!(strength >= 0.0 && strength <= 1.0)) refuse(APIError::Kind::invalidParams, "strength is 0 to 1");
    return strength;
}

} // namespace quorl::studio
