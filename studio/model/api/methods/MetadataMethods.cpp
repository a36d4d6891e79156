// The song's tags for clients: the engine's field table, the song's fields, custom fields and
// pictures, and one-step changes of them. The value forms read here are also what an export
// takes for a change of the tags that lasts only for that export.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <QDir>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "studio/model/api/APIServer.h"
#include "studio/model/api/methods/SongMethods.h"
#include "studio/model/engine/Engine.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/NumberText.h"

namespace quorl::studio {

namespace api_song_tags {

using json = nlohmann::json;
using Kind = APIError::Kind;
using FieldKind = MetadataField::Kind;

[[noreturn]] void refuse(Kind kind, std::string message) { throw APIError{kind, std::move(message), {}, {}}; }
std::string quoted(const std::string& text) { return "\u201C" + text + "\u201D"; }

constexpr std::string_view customPrefix = "custom:";

json formatID(const std::string& id) { return id.empty() ? json(nullptr) : json(id); }

json description(const MetadataField& field) {
    return {{"key", field.key},          {"kind", std::string(MetadataField::name(field.kind))},
            {"section", field.section},  {"id3", formatID(field.id3)},
            {"mp4", formatID(field.mp4)}, {"riff", formatID(field.riff)},
            {"aiff", formatID(field.aiff)}, {"bwf", formatID(field.bwf)}};
}

const MetadataField* fieldNamed(const std::string& key) {
    for (const MetadataField& field : Engine::metadataFields())
        if (field.key == key) return &field;
    return nullptr;
}

// An optional sign and decimal digits that fit 64 bits.
std::optional<std::int64_t> wholeText(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    if (begin == end || (*begin == '-' && begin + 1 == end)) return std::nullopt;
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

std::optional<double> decimalNumber(const std::string& text) {
    double value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (begin == end || error != std::errc{} || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// How a stored field reads back for its kind.
json reported(FieldKind kind, const std::vector<std::string>& texts) {
    if (texts.empty()) return nullptr;
    switch (kind) {
    case FieldKind::list:
    case FieldKind::languages: return texts;
    case FieldKind::number:
        if (const auto whole = wholeText(texts.front())) return *whole;
        return texts.front();
    case FieldKind::decimal:
        if (const auto number = decimalNumber(texts.front())) return *number;
        return texts.front();
    case FieldKind::flag: return texts.front() == "1";
    case FieldKind::credits: {
        json out = json::array();
        for (std::size_t i = 0; i + 1 < texts.size(); i += 2) out.push_back({{"role", texts[i]}, {"name", texts[i + 1]}});
        return out;
    }
    default: return texts.front();
    }
}

// A client's number as the text a "number" or "decimal" field keeps.
std::string numberText(const json& value) {
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer()) return decimalText(value.get<std::int64_t>());
    const double number = value.get<double>();
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    return error == std::errc{} ? std::string(buffer, end) : std::string();
}

// The texts a client's value stores for the field's kind; none for null.
std::optional<std::vector<std::string>> storedValues(const MetadataField& field, const json& value) {
    if (value.is_null()) return std::nullopt;
    const std::string& key = field.key;
    switch (field.kind) {
    case FieldKind::list:
    case FieldKind::languages: {
        if (value.is_string()) return std::vector<std::string>{value.get<std::string>()};
        if (value.is_array()) {
            std::vector<std::string> texts;
            for (const json& element : value) {
                if (!element.is_string()) refuse(Kind::invalidParams, quoted(key) + " must be text or an array of text");
                texts.push_back(element.get<std::string>());
            }
            return texts;
        }
        refuse(Kind::invalidParams, quoted(key) + " must be text or an array of text");
    }
    case FieldKind::number:
    case FieldKind::decimal:
        if (value.is_string()) return std::vector<std::string>{value.get<std::string>()};
        if (value.is_number()) {
            if (value.is_number_float() && !std::isfinite(value.get<double>()))
                refuse(Kind::invalidParams, quoted(key) + " must be a number");
            return std::vector<std::string>{numberText(value)};
        }
        refuse(Kind::invalidParams, quoted(key) + " must be a number");
    case FieldKind::flag:
        if (value.is_boolean()) return std::vector<std::string>{value.get<bool>() ? "1" : "0"};
        if (value.is_number()) {
            const double number = value.get<double>();
            return std::vector<std::string>{number == 0 ? "0" : "1"}; // NaN is not 0: true
        }
        refuse(Kind::invalidParams, quoted(key) + " must be true or false");
    case FieldKind::credits: {
        const std::string wrong = quoted(key) + " must be an array of {role, name}";
        if (!value.is_array()) refuse(Kind::invalidParams, wrong);
        std::vector<std::string> texts;
        for (const json& credit : value) {
            if (!credit.is_object()) refuse(Kind::invalidParams, wrong);
            const auto role = credit.find("role");
            const auto name = credit.find("name");
            if (role == credit.end() || name == credit.end() || !role->is_string() || !name->is_string())
                refuse(Kind::invalidParams, wrong);
            texts.push_back(role->get<std::string>());
            texts.push_back(name->get<std::string>());
        }
        return texts;
    }
    default:
        if (!value.is_string()) refuse(Kind::invalidParams, quoted(key) + " must be text");
        return std::vector<std::string>{value.get<std::string>()};
    }
}

} // namespace api_song_tags

MetadataChanges requestedMetadata(const nlohmann::json& params) {
    using namespace api_song_tags;
    MetadataChanges changes;
    if (const auto fields = params.find("fields"); fields != params.end() && !fields->is_null()) {
        if (!fields->is_object()) refuse(Kind::invalidParams, "\u201Cfields\u201D must be an object of keys and values");
        for (const auto& [key, value] : fields->items()) {
            const MetadataField* field = fieldNamed(key);
            if (field == nullptr)
                refuse(Kind::invalidParams,
                       "There's no metadata field called " + quoted(key) + "; project.metadataFields lists them");
            std::optional<std::vector<std::string>> texts = storedValues(*field, value);
            // A field never holds an empty list: an empty one removes it.
            if (texts && texts->empty()) texts.reset();
            changes[key] = std::move(texts);
        }
    }
    if (const auto custom = params.find("custom"); custom != params.end() && !custom->is_null()) {
        if (!custom->is_object()) refuse(Kind::invalidParams, "\u201Ccustom\u201D must be an object of names and text");
        for (const auto& [name, value] : custom->items()) {
            if (!value.is_null() && !value.is_string())
                refuse(Kind::invalidParams, "Custom field " + quoted(name) + " must be text or null");
            changes[std::string(customPrefix) + name] =
                value.is_null() ? std::nullopt : std::optional(std::vector<std::string>{value.get<std::string>()});
        }
    }
    return changes;
}

void applyMetadata(SongMetadata& metadata, const MetadataChanges& changes) {
    for (const auto& [key, texts] : changes) {
        if (texts) metadata.fields[key] = *texts;
        else metadata.fields.erase(key);
    }
}

namespace api_song_tags {

std::string expandedPath(const std::string& path) {
    if (path == "~") return QDir::homePath().toStdString();
    if (path.rfind("~/", 0) == 0) return QDir::homePath().toStdString() + path.substr(1);
    return path;
}

std::vector<SongMetadata::Picture> requestedPictures(const json& list) {
    std::vector<SongMetadata::Picture> pictures;
    if (list.is_null()) return pictures;
    if (!list.is_array()) refuse(Kind::invalidParams, "\u201Cpictures\u201D must be an array");
    for (const json& request : list) {
        const auto path = request.is_object() ? request.find("path") : request.end();
        if (!request.is_object() || path == request.end() || !path->is_string() || path->get_ref<const std::string&>().empty())
            refuse(Kind::invalidParams, "Each picture needs a path");
        const std::string file = expandedPath(path->get<std::string>());
        if (file.empty() || file.front() != '/') refuse(Kind::invalidParams, "A picture's path must be absolute");
        int type = 3;
        if (const auto given = request.find("type"); given != request.end() && !given->is_null()) {
            const auto& names = SongMetadata::Picture::typeNames;
            std::optional<int> found;
            if (given->is_string())
                for (std::size_t i = 0; i < names.size(); ++i)
                    if (names[i] == given->get_ref<const std::string&>()) found = static_cast<int>(i);
            if (given->is_number()) {
                // Taken as it is; only a number that is no whole int is refused.
                const double number = given->get<double>();
                if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) <= 2147483647.0)
                    found = static_cast<int>(number);
            }
            if (!found) {
                std::string all;
                for (const std::string_view name : names) all += (all.empty() ? "" : ", ") + std::string(name);
                refuse(Kind::invalidParams, "type is one of " + all);
            }
            type = *found;
        }
        const auto text = request.find("description");
        const std::string description = text != request.end() && text->is_string() ? text->get<std::string>() : "";
        auto read = SongMetadata::Picture::reading(file, type, description);
        if (const auto* failure = std::get_if<SongMetadata::Picture::Failure>(&read)) {
            switch (*failure) {
            case SongMetadata::Picture::Failure::unreadable: refuse(Kind::notFound, "No such picture: " + file);
            case SongMetadata::Picture::Failure::tooLarge:
                refuse(Kind::invalidParams, "Pictures are at most 32 MB: " + file);
            case SongMetadata::Picture::Failure::unsupportedFormat:
                refuse(Kind::invalidParams, "Pictures are JPEG or PNG: " + file);
            }
        }
        pictures.push_back(std::get<SongMetadata::Picture>(std::move(read)));
    }
    return pictures;
}

json projection(const Session& session) {
    const SongMetadata& metadata = session.state().metadata;
    json fields = json::object();
    for (const MetadataField& field : Engine::metadataFields()) {
        const auto found = metadata.fields.find(field.key);
        fields[field.key] = found == metadata.fields.end() ? json(nullptr) : reported(field.kind, found->second);
    }
    json custom = json::object();
    for (const auto& [key, texts] : metadata.fields)
        if (key.rfind(customPrefix, 0) == 0)
            custom[key.substr(customPrefix.size())] = texts.empty() ? std::string() : texts.front();
    json pictures = json::array();
    for (const SongMetadata::Picture& picture : metadata.pictures) {
        const auto& names = SongMetadata::Picture::typeNames;
        const bool named = picture.type >= 0 && picture.type < static_cast<int>(names.size());
        std::error_code error;
        pictures.push_back({{"path", picture.path},
                            {"mime", picture.mimeType},
                            {"description", picture.description},
                            {"type", std::string(named ? names[static_cast<std::size_t>(picture.type)] : names[0])},
                            {"found", std::filesystem::exists(picture.path, error)}});
    }
    json fallback = json::object();
    if (!metadata.fields.contains("title")) {
        const std::string title = session.metadataTitleFallback();
        if (!title.empty()) fallback["title"] = title;
    }
    if (!metadata.fields.contains("bpm")) fallback["bpm"] = session.state().clock.tempo();
    return {{"fields", fields}, {"custom", custom}, {"pictures", pictures}, {"fallback", fallback}};
}

json setMetadata(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const bool replace = APIMethods::optionalBool(params, "replace").value_or(false);
    SongMetadata next = replace ? SongMetadata{} : session.state().metadata;
    applyMetadata(next, requestedMetadata(params));
    if (const auto pictures = params.find("pictures"); pictures != params.end()) next.pictures = requestedPictures(*pictures);
    if (const auto problem = Engine::metadataProblem(next)) refuse(Kind::invalidParams, *problem);
    return methods.mutate(client, params, [&] {
        if (next != session.state().metadata) session.setMetadata(next);
        return projection(session);
    });
}

} // namespace api_song_tags

nlohmann::json metadataProjection(const Session& session) { return api_song_tags::projection(session); }

void registerMetadataMethods(APIMethods& methods, Session& session) {
    using json = nlohmann::json;
    methods.table.at("project.metadataFields").handler = [](const json&, APIClient&) {
        static const json fields = [] {
            json all = json::array();
            for (const MetadataField& field : Engine::metadataFields()) all.push_back(api_song_tags::description(field));
            return all;
        }();
        return fields;
    };
    methods.table.at("project.metadata").handler = [&session](const json&, APIClient&) {
        return api_song_tags::projection(session);
    };
    methods.table.at("project.setMetadata").handler = [&methods, &session](const json& params, APIClient& client) {
        return api_song_tags::setMetadata(methods, session, params, client);
    };
}

} // namespace quorl::studio
