// Importing sound files from this computer onto the song. Every path is checked to be a
// readable audio file before the first import, so a bad path anywhere in the list changes
// nothing; each file is then its own history step, and one refused file does not stop the rest.

#include "studio/model/api/methods/AudioClipMethods.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <unordered_set>

#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_audio_clips {

using Kind = APIError::Kind;

namespace import_detail {

// A leading "~" (alone or before a slash) is the user's home folder; "~name" stays as written.
std::filesystem::path expanded(const std::string& path) {
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return path;
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return path;
    return std::string(home) + path.substr(1);
}

// Only a regular file (after symlinks) counts: a pipe or device named like a sound file would
// make the decoder wait for data that may never come, and the studio would hang.
bool isRegularFile(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace import_detail

json importAudio(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::vector<std::string> given = APIMethods::strings(params, "paths");
    if (given.empty()) refuse(Kind::invalidParams, "paths is empty");
    std::vector<std::filesystem::path> files;
    files.reserve(given.size());
    for (const std::string& path : given) files.push_back(import_detail::expanded(path));
    for (const auto& file : files)
        if (!import_detail::isRegularFile(file)) refuse(Kind::notFound, "No file at " + file.string());
    for (const auto& file : files)
        if (!Session::isAudioFile(file.string()))
            refuse(Kind::invalidParams, file.filename().string() + " isn't an audio file");

    std::optional<std::string> trackID = APIMethods::optionalString(params, "trackId");
    if (trackID) methods.track(*trackID);

    // A position that cannot be read is not an error here: the files go to the playhead.
    std::int64_t at = 0;
    try {
        at = methods.position(params, "at");
    } catch (const APIError&) {
        at = session.transportClock().position();
    }

    return methods.mutate(client, params, [&] {
        std::unordered_set<std::string> before;
        for (const AudioClip& clip : session.state().audioClips.notes()) before.insert(clip.id);
        const std::int64_t placed = session.clips().importDecoded(files, trackID, at);
        if (placed == 0) {
            const auto& notice = session.notice();
            refuse(Kind::failed, notice && !notice->text.empty() ? notice->text : "Nothing imported");
        }
        json created = json::array();
        for (const AudioClip& clip : session.state().audioClips.notes())
            if (!before.contains(clip.id)) created.push_back(clip.id);
        return json{{"created", std::move(created)}};
    });
}

} // namespace api_audio_clips

} // namespace quorl::studio
