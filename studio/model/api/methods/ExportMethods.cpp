// Exports for clients: every option the export sheet has, checked in a fixed order before
// anything is made, the rest filled from the user's remembered settings (which a client's
// export never changes), then the session's own export. A mixdown path must say what it
// will hold, so an export cannot land on a text file or anything that is not a plain file.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <QDir>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "quorl/quorl.h"
#include "studio/model/api/APIProjection.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/api/methods/SongMethods.h"
#include "studio/model/engine/Engine.h"
#include "studio/model/values/ExportSettings.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/LowerCase.h"

namespace quorl::studio {

namespace api_export {

using json = nlohmann::json;
using Kind = APIError::Kind;
using FileType = ExportSettings::FileType;

// A path a client gives: absent when not a text or empty; "~" expanded; absolute or refused.
std::optional<std::filesystem::path> absolutePath(const json& params, const std::string& key) {
    const auto found = params.find(key);
    if (found == params.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) return std::nullopt;
    std::string path = found->get<std::string>();
    if (path == "~" || path.rfind("~/", 0) == 0) path = QDir::homePath().toStdString() + path.substr(1);
    if (path.front() != '/') refuse(Kind::invalidParams, "\u201C" + key + "\u201D must be an absolute path");
    return std::filesystem::path(path);
}

// The mixdown must end in its format's extension and be, where it exists, a regular file.
void checkMixPath(const std::filesystem::path& path, FileType type) {
    const std::string extension = asciiLowercased(path.extension().string());
    const bool fits = type == FileType::aiff ? extension == ".aif" || extension == ".aiff"
                                             : extension == "." + std::string(ExportSettings::extension(type));
    const std::string named = type == FileType::aiff ? "aif or .aiff" : std::string(ExportSettings::extension(type));
    const std::string wrong = "\u201Cpath\u201D must end in ." + named + " for this format";
    if (!fits) refuse(Kind::invalidParams, wrong);
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        refuse(Kind::invalidParams, wrong);
}

// A whole number by dropping the fraction; none when absent. Not finite or far too large is
// simply outside every accepted value.
std::optional<double> whole(const json& params, const std::string& key) {
    const auto value = APIMethods::optionalNSNumber(params, key);
    if (!value) return std::nullopt;
    const double number = value->get<double>();
    return std::isfinite(number) ? std::trunc(number) : std::numeric_limits<double>::quiet_NaN();
}

// Whether `path` lies in `root`, both resolved as far as they exist.
bool within(const std::filesystem::path& path, const std::filesystem::path& root) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error) return false;
    const std::filesystem::path base = std::filesystem::weakly_canonical(root, error);
    if (error || base.empty()) return false;
    auto at = resolved.begin();
    for (auto part = base.begin(); part != base.end(); ++part, ++at) {
        if (part->empty() && std::next(part) == base.end()) break;
        if (at == resolved.end() || *at != *part) return false;
    }
    return true;
}

// A paired remote makes no folder outside the music folder and the project's folder: the
// session refuses such an export, but only after the folders would have been made.
bool confined(const Session& session, const std::filesystem::path& folder) {
    if (within(folder, Session::musicFolder())) return true;
    std::error_code error;
    const auto& document = session.documentURL();
    return document && std::filesystem::is_directory(*document, error) && within(folder, *document);
}

json start(Session& session, const json& params, APIClient& client) {
    // 1-2: where it goes, and the remembered settings as the start.
    std::optional<std::filesystem::path> mixPath = absolutePath(params, "path");
    std::optional<std::filesystem::path> stemsFolder = absolutePath(params, "stemsFolder");
    if (!mixPath && !stemsFolder) refuse(Kind::invalidParams, "Give a path for the mixdown, a stemsFolder, or both");
    ExportSettings settings = ExportSettings::saved(session.preferences());
    settings.contents = mixPath && stemsFolder ? ExportSettings::Contents::both
                        : mixPath              ? ExportSettings::Contents::mix
                                               : ExportSettings::Contents::stems;
    // 3-4
    if (const auto range = APIMethods::optionalString(params, "range")) {
        const auto read = ExportSettings::fromRaw<ExportSettings::Range>(*range);
        if (!read) refuse(Kind::invalidParams, "range is song or loop");
        settings.range = *read;
    }
    if (const auto format = APIMethods::optionalString(params, "format")) {
        const auto read = ExportSettings::fromRaw<FileType>(*format);
        if (!read) refuse(Kind::invalidParams, "format is wav, aiff, m4a or mp3");
        if (quorl_export_file_type_available(std::uint32_t(ExportSettings::engineNumber(*read))) == 0)
            refuse(Kind::conflict, ExportSettings::title(*read) + " export needs libmp3lame, which this build doesn't have");
        settings.fileType = *read;
    }
    // 5-9
    if (const auto depth = whole(params, "bitDepth")) {
        if (!(*depth == 16 || *depth == 24 || *depth == 32)) refuse(Kind::invalidParams, "bitDepth is 16, 24 or 32");
        settings.bitDepth = std::int64_t(*depth);
    }
    if (const auto rate = whole(params, "sampleRate")) {
        if (!(*rate == 44100 || *rate == 48000 || *rate == 88200 || *rate == 96000))
            refuse(Kind::invalidParams, "sampleRate is 44100, 48000, 88200 or 96000");
        settings.sampleRate = std::int64_t(*rate);
    }
    if (const auto rate = whole(params, "bitRate")) {
        if (!(*rate >= 64 && *rate <= 320)) refuse(Kind::invalidParams, "bitRate is 64 to 320 (kbps; MP3 128 to 320)");
        settings.bitRate = std::int64_t(*rate);
    }
    if (const auto normalize = APIMethods::optionalString(params, "normalize")) {
        const auto read = ExportSettings::fromRaw<ExportSettings::Normalize>(*normalize);
        if (!read) refuse(Kind::invalidParams, "normalize is off, peak or loudness");
        settings.normalize = *read;
    }
    if (const auto target = APIMethods::optionalNSNumber(params, "targetLufs")) {
        const double lufs = target->get<double>();
        if (!(std::isfinite(lufs) && lufs >= -40 && lufs <= 0)) refuse(Kind::invalidParams, "targetLufs is -40 to 0");
        settings.targetLufs = lufs;
    }
    // 10: a lossy format is held to the rates it offers.
    if (ExportSettings::isLossy(settings.fileType) && settings.sampleRate != 44100 && settings.sampleRate != 48000)
        settings.sampleRate = 48000;
    // 11-12
    if (const auto pre = APIMethods::optionalBool(params, "stemsPreFader")) settings.stemsPreFader = *pre;
    if (const auto buses = APIMethods::optionalBool(params, "includeBuses")) settings.includeBuses = *buses;
    if (const auto tail = params.find("tail"); tail != params.end() && tail->is_object()) {
        if (const auto until = tail->find("untilSilent"); until != tail->end() && until->is_boolean())
            settings.untilSilent = until->get<bool>();
        if (const auto seconds = tail->find("seconds"); seconds != tail->end() && seconds->is_number()) {
            const double value = seconds->get<double>();
            if (std::isfinite(value)) settings.tailSeconds = std::clamp(value, 0.0, 60.0);
        }
    }
    // 13: tags, or a change of them for this export alone (an empty list leaves a field out).
    std::map<std::string, std::vector<std::string>> overrides;
    if (const auto metadata = params.find("metadata"); metadata != params.end() && !metadata->is_null()) {
        if (metadata->is_boolean()) settings.embedMetadata = metadata->get<bool>();
        else if (metadata->is_object()) {
            settings.embedMetadata = true;
            const auto changes = SongMetadata::requested(*metadata);
            SongMetadata changed = session.state().metadata;
            changed.apply(changes);
            if (const auto problem = Engine::metadataProblem(changed)) refuse(Kind::invalidParams, *problem);
            overrides = changes;
        } else refuse(Kind::invalidParams, "metadata is true, false, or {fields?, custom?}");
    }
    // 14: both ends or neither.
    std::optional<FrameRange> range;
    const auto from = APIMethods::optionalNSNumber(params, "start");
    const auto to = APIMethods::optionalNSNumber(params, "end");
    if (from && to) {
        const double first = from->get<double>();
        const double last = to->get<double>();
        if (!(std::isfinite(first) && std::isfinite(last) && first >= 0 && std::trunc(last) > std::trunc(first)))
            refuse(Kind::invalidParams, "end must be after start");
        if (std::trunc(last) >= APIMethods::positionLimit) refuse(Kind::invalidParams, "\u201Cend\u201D is out of range");
        range = FrameRange{std::int64_t(std::trunc(first)), std::int64_t(std::trunc(last))};
    }
    if (mixPath) checkMixPath(*mixPath, settings.fileType);
    // 15-16
    if (session.exportRunning()) refuse(Kind::conflict, "An export is already running");
    const bool confine = client.remote.has_value();
    for (const std::optional<std::filesystem::path>& folder : {mixPath ? std::optional(mixPath->parent_path()) : std::nullopt, stemsFolder}) {
        if (!folder || (confine && !confined(session, *folder))) continue; // the session refuses it next
        std::error_code error;
        std::filesystem::create_directories(*folder, error);
        if (error) refuse(Kind::failed, "Couldn't make the folder " + folder->string() + ": " + error.message());
    }
    // 17: a paired remote writes only under the music folder or the project's folder.
    if (!session.runExport(settings, mixPath, stemsFolder, range, false, overrides, confine)) {
        const auto& notice = session.notice();
        refuse(Kind::failed, notice && !notice->text.empty() ? notice->text : "The export couldn't start");
    }
    return APIProjection(session).exportStatus();
}

} // namespace api_export

void registerExportMethods(APIMethods& methods, Session& session) {
    using json = nlohmann::json;
    methods.table.at("export.start").handler = [&session](const json& params, APIClient& client) {
        return api_export::start(session, params, client);
    };
    methods.table.at("export.cancel").handler = [&session](const json&, APIClient&) {
        // Whatever the engine answers (no export running included), the reply is the state now.
        quorl_result result{};
        (void)quorl_project_export_cancel(session.engine().handle(), &result);
        return APIProjection(session).exportStatus();
    };
}

} // namespace quorl::studio
