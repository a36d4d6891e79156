// The song's tags over the API: how each kind of field reads as JSON and what a client may
// send for it, the checks on a client's fields, custom fields and pictures before anything
// changes, and the metadata object clients read. Pictures are read when they are named, so a
// missing or unsuitable file is refused with the call instead of failing the export later.

#include "studio/model/api/APIProjection.h"

#include <nlohmann/json.hpp>

#include <QDir>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "studio/model/api/APIError.h"
#include "studio/model/engine/Engine.h"
#include "studio/model/project/SongMetadata.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_metadata {

using json = nlohmann::json;
using Kind = MetadataField::Kind;

// Callers count on this not returning: they go on to use an iterator or a variant alternative that
// the refused case would not have.
[[noreturn]] void refuseMetadata(std::string message, APIError::Kind kind = APIError::Kind::invalidParams) {
    refuse(kind, std::move(message));
}

// Here an empty text means absent, unlike the optional version used for the live data.
json textOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// An optional sign, then digits only, within 64 bits.
std::optional<std::int64_t> decimalInteger(const std::string& text) {
    // The sign is taken off and only a minus is put back, because std::from_chars rejects a
    // leading plus. So "+12" gives 12 and "-7" gives -7, while "--5", "12.5" and "" give nothing.
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const std::string signedText = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // Digits alone don't guarantee a fit: a number beyond 64 bits reports an error here and gives
    // nothing rather than a wrapped value.
    if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

// The whole text as one finite decimal number.
std::optional<double> decimalNumber(const std::string& text) {
    // The character test comes first because std::from_chars would also read words such as "inf"
    // and "nan". The end check below then refuses a text that is only partly a number, such as
    // "1.5.2".
    if (text.empty() || text.find_first_not_of("+-0123456789.eE") != std::string::npos) return std::nullopt;
    double value = 0;
    const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Starts with the closing quote, since the caller has already written the opening quote and the
// key; together they read, for example, “key” must be a number.
std::string messageEnd(Kind kind) {
    switch (kind) {
    case Kind::list:
    case Kind::languages: return "\u201D must be text or an array of text";
    case Kind::number:
    case Kind::decimal: return "\u201D must be a number";
    case Kind::flag: return "\u201D must be true or false";
    case Kind::credits: return "\u201D must be an array of {role, name}";
    default: return "\u201D must be text";
    }
}

// HOME counts only when it is an absolute path; otherwise Qt's idea of the home folder is used.
// Picture paths need an absolute result, as the expanded path is checked for a leading slash.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
    return QDir::homePath().toStdString();
}

// Built from the same table that type names are looked up in, so the error text follows any change
// to the accepted names.
std::string typeList() {
    std::string text;
    for (const auto name : SongMetadata::Picture::typeNames) text += (text.empty() ? "" : ", ") + std::string(name);
    return text;
}

} // namespace api_metadata

// Describes the field itself, not a song's value for it. A tag format in which the field has no
// name reads null.
nlohmann::json MetadataField::json() const {
    using api_metadata::textOrNull;
    return nlohmann::json{{"key", key},           {"kind", std::string(name(kind))}, {"section", section},
                          {"id3", textOrNull(id3)}, {"mp4", textOrNull(mp4)},          {"riff", textOrNull(riff)},
                          {"aiff", textOrNull(aiff)}, {"bwf", textOrNull(bwf)}};
}

// Reads stored text back as the JSON type of the field's kind, the reverse of storedValues. A null
// pointer and an empty list both mean unset and give null, which also makes the front() below
// valid.
nlohmann::json MetadataField::jsonValue(const std::vector<std::string>* values) const {
    using json = nlohmann::json;
    if (values == nullptr || values->empty()) return nullptr;
    const std::string& first = values->front();
    switch (kind) {
    case Kind::list:
    case Kind::languages: return *values;
    case Kind::number:
        // Stored text that isn't a number is handed out as it stands instead of being dropped:
        // "12" reads as 12, but "12/3" reads as the text "12/3".
        if (const auto n = api_metadata::decimalInteger(first)) return *n;
        return first;
    case Kind::decimal:
        if (const auto n = api_metadata::decimalNumber(first)) return *n;
        return first;
    case Kind::flag: return first == "1";
    case Kind::credits: {
        json pairs = json::array();
        // Credits are stored flat as role, name, role, name. Testing i + 1 keeps the read inside
        // the list, so an unpaired last entry is left out: three stored values give one pair.
        for (std::size_t i = 0; i + 1 < values->size(); i += 2)
            pairs.push_back({{"role", (*values)[i]}, {"name", (*values)[i + 1]}});
        return pairs;
    }
    default: return first;
    }
}

// Checks a client's value against the kind and turns it into the text list kept in the song. An
// empty result means "remove the field" once it reaches apply(), which is what null gives for
// every kind and an empty array gives for lists and credits.
std::vector<std::string> MetadataField::storedValues(const nlohmann::json& value) const {
    // The declared return type only lets callers write "return fail()"; the lambda never gets to
    // return, because the refusal leaves by another way.
    const auto fail = [&]() -> std::vector<std::string> {
        api_metadata::refuseMetadata("\u201C" + key + api_metadata::messageEnd(kind));
    };
    if (value.is_null()) return {};
    switch (kind) {
    case Kind::list:
    case Kind::languages:
        // A single text is accepted as a list of one, so it still reads back as an array.
        if (value.is_string()) return {value.get<std::string>()};
        if (value.is_array() && std::all_of(value.begin(), value.end(), [](const auto& v) { return v.is_string(); }))
            return value.get<std::vector<std::string>>();
        return fail();
    case Kind::number:
    case Kind::decimal:
        // Text is stored without being parsed, which is why jsonValue has to cope with text that
        // isn't a number.
        if (value.is_string()) return {value.get<std::string>()};
        if (value.is_boolean()) return {value.get<bool>() ? "1" : "0"};
        if (value.is_number()) {
            // A client built in-process can hand over NaN or infinity, which prints as "null".
            if (value.is_number_float() && !std::isfinite(value.get<double>())) return fail();
            return {value.dump()}; // shortest text that reads back the same
        }
        return fail();
    case Kind::flag:
        if (value.is_boolean()) return {value.get<bool>() ? "1" : "0"};
        // Any number other than 0 turns the flag on, and it is stored as "1", the only text
        // jsonValue reads as true.
        if (value.is_number()) return {value.get<double>() != 0 ? "1" : "0"};
        return fail();
    case Kind::credits: {
        if (!value.is_array()) return fail();
        std::vector<std::string> out;
        for (const auto& credit : value) {
            if (!credit.is_object()) return fail();
            const auto role = credit.find("role");
            const auto who = credit.find("name");
            // Both texts are required before either is added, so the flat list stays in step and
            // always has an even length.
            if (role == credit.end() || !role->is_string() || who == credit.end() || !who->is_string()) return fail();
            out.push_back(role->get<std::string>());
            out.push_back(who->get<std::string>());
        }
        return out;
    }
    default:
        if (value.is_string()) return {value.get<std::string>()};
        return fail();
    }
}

// Gathers the changes without touching the song, so a refusal at the last entry leaves nothing
// half applied; apply() carries them out. A missing or null "fields" or "custom" asks for no
// change to that group.
std::map<std::string, std::vector<std::string>> SongMetadata::requested(const nlohmann::json& params) {
    using api_metadata::refuseMetadata;
    std::map<std::string, std::vector<std::string>> changes;
    const auto& table = Engine::metadataFields();
    if (const auto given = params.find("fields"); given != params.end() && !given->is_null()) {
        if (!given->is_object()) refuseMetadata("\u201Cfields\u201D must be an object of keys and values");
        for (const auto& [key, value] : given->items()) {
            const auto field = std::find_if(table.begin(), table.end(),
                                            [&name = key](const MetadataField& f) { return f.key == name; });
            if (field == table.end())
                refuseMetadata("There's no metadata field called \u201C" + key + "\u201D; project.metadataFields lists them");
            changes[key] = field->storedValues(value);
        }
    }
    if (const auto given = params.find("custom"); given != params.end() && !given->is_null()) {
        if (!given->is_object()) refuseMetadata("\u201Ccustom\u201D must be an object of names and text");
        for (const auto& [name, value] : given->items()) {
            // Custom names share one map with the known fields and are kept apart by the prefix.
            // Null removes the entry, whereas "" keeps it with an empty text.
            if (value.is_null()) changes["custom:" + name] = {};
            else if (value.is_string()) changes["custom:" + name] = {value.get<std::string>()};
            else refuseMetadata("Custom field \u201C" + name + "\u201D must be text or null");
        }
    }
    return changes;
}

// Returns the full list or refuses, so one bad picture rejects them all. Null gives an empty list.
std::vector<SongMetadata::Picture> SongMetadata::requestedPictures(const nlohmann::json& value) {
    using api_metadata::refuseMetadata;
    if (value.is_null()) return {};
    if (!value.is_array() || !std::all_of(value.begin(), value.end(), [](const auto& v) { return v.is_object(); }))
        refuseMetadata("\u201Cpictures\u201D must be an array of {path, type?, description?}, or null");
    std::vector<Picture> pictures;
    for (const auto& element : value) {
        const auto path = element.find("path");
        if (path == element.end() || !path->is_string() || path->get<std::string>().empty())
            refuseMetadata("Each picture needs a path");
        std::string expanded = path->get<std::string>();
        // With a home folder of /home/user, "~/cover.png" becomes /home/user/cover.png. This must
        // come before the absolute path test, which a leading ~ would fail.
        if (expanded.front() == '~') expanded = api_metadata::homeFolder() + expanded.substr(1);
        if (expanded.empty() || expanded.front() != '/') refuseMetadata("A picture's path must be absolute");
        // Used when the client gives no type.
        int type = 3;
        if (const auto given = element.find("type"); given != element.end()) {
            if (given->is_string()) {
                const auto& names = Picture::typeNames;
                const auto found = std::find(names.begin(), names.end(), given->get<std::string>());
                if (found == names.end()) refuseMetadata("type is one of " + api_metadata::typeList());
                // A name's place in typeNames is its type number, so the order of that table must
                // not change; metadata() uses the same index to get back to the name.
                type = static_cast<int>(found - names.begin());
            } else if (given->is_number() && !given->is_boolean()) {
                // Whole and within int; the engine's own check bounds the type further.
                const double n = given->get<double>();
                if (std::isfinite(n) && n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
                    type = static_cast<int>(n);
                else refuseMetadata("type is one of " + api_metadata::typeList());
            }
        }
        const auto description = element.find("description");
        const std::string text =
            description != element.end() && description->is_string() ? description->get<std::string>() : "";
        const auto read = Picture::reading(expanded, type, text);
        // Each failure needs a case that refuses. One without a case would fall out of the switch
        // and reach std::get, which throws because the variant holds no picture.
        if (const auto* failure = std::get_if<Picture::Failure>(&read)) {
            switch (*failure) {
            case Picture::Failure::unreadable: refuseMetadata("No such picture: " + expanded, APIError::Kind::notFound);
            case Picture::Failure::tooLarge: refuseMetadata("Pictures are at most 32 MB: " + expanded);
            case Picture::Failure::unsupportedFormat: refuseMetadata("Pictures are JPEG or PNG: " + expanded);
            }
        }
        pictures.push_back(std::get<Picture>(read));
    }
    return pictures;
}

// Merges rather than replaces: keys not in the map keep their values, an empty list removes a key,
// and anything else overwrites the whole list stored for it.
void SongMetadata::apply(const std::map<std::string, std::vector<std::string>>& changes) {
    for (const auto& [key, values] : changes) {
        if (values.empty()) fields.erase(key);
        else fields[key] = values;
    }
}

nlohmann::json APIProjection::metadata() const {
    using json = nlohmann::json;
    const ProjectState& state = session_->state();
    const SongMetadata& song = state.metadata;
    json fields = json::object();
    // Goes through the field table, not the song, so every known field appears and the unset ones
    // read null.
    for (const MetadataField& field : Engine::metadataFields()) {
        const auto stored = song.fields.find(field.key);
        fields[field.key] = field.jsonValue(stored != song.fields.end() ? &stored->second : nullptr);
    }
    json custom = json::object();
    static const std::string prefix = "custom:";
    // Picks out the prefixed keys and strips the prefix: "custom:mood" is shown as "mood", the
    // same name a client sends to change it.
    for (const auto& [key, values] : song.fields)
        if (key.starts_with(prefix)) custom[key.substr(prefix.size())] = values.empty() ? "" : values.front();
    json pictures = json::array();
    for (const auto& picture : song.pictures) {
        // Guards the index into typeNames below; a number outside 0 to 20 is shown as "other"
        // instead of reading past the table.
        const bool named = picture.type >= 0 && picture.type <= 20;
        // Passing an error code selects the form of exists() that doesn't throw, so a path that
        // can't be examined reads as not found. The file is looked up on each call, since it can
        // vanish after being named.
        std::error_code ignored;
        pictures.push_back({{"path", picture.path},
                            {"mime", picture.mimeType},
                            {"description", picture.description},
                            {"type", named ? std::string(SongMetadata::Picture::typeNames[picture.type]) : "other"},
                            {"found", std::filesystem::exists(picture.path, ignored)}});
    }
    // Offers values only for a title or bpm the song itself doesn't set, and keeps them out of
    // "fields" so a client can tell them from stored tags. An empty fallback title is left out.
    json fallbacks = json::object();
    if (!song.first("title"))
        if (const std::string title = session_->metadataTitleFallback(); !title.empty()) fallbacks["title"] = title;
    if (!song.first("bpm")) fallbacks["bpm"] = state.clock.tempo();
    return json{{"fields", fields}, {"custom", custom}, {"pictures", pictures}, {"fallbacks", fallbacks}};
}

} // namespace quorl::studio
