// Media reads and writes for clients that cannot reach the studio's files: a compact waveform
// of a placed audio clip, and sound files sent in Base64 chunks into the project's media
// folder. An upload never replaces or extends a file the studio did not make through an
// upload in this run, so a client cannot damage a take or any other file the project plays.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>

#include "studio/model/api/APIServer.h"
#include "studio/model/api/methods/SongMethods.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_media {

using json = nlohmann::json;
using Kind = APIError::Kind;

constexpr std::int64_t uploadLimit = 536870912; // 512 MiB
constexpr int fewestPoints = 16;
constexpr int mostPoints = 2048;

// The files uploads made since the studio started; only these may be replaced or extended.
std::set<std::filesystem::path>& uploadedFiles() {
    static std::set<std::filesystem::path> files;
    return files;
}

// A peak level as a signed byte: halves away from zero, held to ±127.
std::uint8_t peakByte(float level) {
    const double scaled = std::round(static_cast<double>(level) * 127.0);
    const double held = std::isfinite(scaled) ? std::clamp(scaled, -127.0, 127.0) : 0.0;
    return static_cast<std::uint8_t>(static_cast<std::int8_t>(held));
}

int pointCount(const json& params) {
    const auto given = APIMethods::optionalNSNumber(params, "points");
    if (!given) return 256;
    const double value = given->get<double>();
    if (std::isnan(value)) refuse(Kind::invalidParams, "\u201Cpoints\u201D must be a number");
    // Held before the cast, so a value too large for a whole number counts as the most.
    return static_cast<int>(std::clamp(std::trunc(value), double{fewestPoints}, double{mostPoints}));
}

// Only clips placed on the arrangement have a waveform to draw; a take lane's clips do not.
AudioClip placedClip(const Session& session, const std::string& id) {
    if (const AudioClip* clip = session.state().audioClip(id)) return *clip;
    if (session.state().midiClip(id) != nullptr) refuse(Kind::invalidParams, id + " is a MIDI clip");
    refuse(Kind::notFound, "Unknown clip " + id);
}

json peaks(Session& session, const json& params) {
    const AudioClip clip = placedClip(session, APIMethods::string(params, "id"));
    const int n = pointCount(params);
    std::string bytes(static_cast<std::size_t>(2 * n), '\0');
    const std::shared_ptr<WaveformPyramid> pyramid = session.clips().overviewPyramid(clip.sourceID);
    const double frames = std::max(1.0, static_cast<double>(clip.length) / n);
    if (pyramid)
        for (int i = 0; i < n; ++i) {
            const std::int64_t from = clip.sourceOffset + static_cast<std::int64_t>(frames * i);
            const std::int64_t to =
                std::max(from + 1, clip.sourceOffset + static_cast<std::int64_t>(frames * (i + 1)));
            // Finer than the overview, the session's pyramid has no detail to give; its finest
            // level still draws the point rather than leaving it blank.
            std::optional<WavePeak> peak = pyramid->peak(from, to, frames);
            if (!peak && frames < pyramid->baseFrames())
                peak = pyramid->peak(from, to, static_cast<double>(pyramid->baseFrames()));
            if (peak) {
                bytes[static_cast<std::size_t>(2 * i)] = static_cast<char>(peakByte(peak->low));
                bytes[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>(peakByte(peak->high));
            }
        }
    const QByteArray encoded = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
    return {{"id", clip.id}, {"points", n}, {"data", encoded.toStdString()}};
}

// The request's name as a file name in the media folder.
std::string uploadName(const json& params) {
    const auto found = params.find("name");
    if (found == params.end() || !found->is_string()) refuse(Kind::invalidParams, "\u201Cname\u201D must be a string");
    std::string name = found->get<std::string>();
    std::replace(name.begin(), name.end(), '/', '-');
    std::replace(name.begin(), name.end(), ':', '-');
    if (name.empty() || name.front() == '.' || name.find('\0') != std::string::npos)
        refuse(Kind::invalidParams, "name must be a plain file name");
    return name;
}

// Standard Base64, strictly: whole groups of four, "=" only as the last one or two. A table
// turns each group into three bytes; a chunk is a megabyte, so this is most of an upload's work.
std::optional<std::string> decodedBase64(std::string_view text) {
    static const std::array<std::int8_t, 256> values = [] {
        std::array<std::int8_t, 256> table{};
        table.fill(-1);
        const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = std::int8_t(i);
        return table;
    }();
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::string out((text.size() / 4) * 3 - padding, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t whole = text.size() / 4 - (padding > 0 ? 1 : 0);
    char* to = out.data();
    for (std::size_t group = 0; group < whole; ++group, in += 4) {
        const int a = values[in[0]], b = values[in[1]], c = values[in[2]], d = values[in[3]];
        if ((a | b | c | d) < 0) return std::nullopt;
        const std::uint32_t bits = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6 | std::uint32_t(d);
        *to++ = char(bits >> 16);
        *to++ = char(bits >> 8);
        *to++ = char(bits);
    }
    if (padding > 0) {
        const int a = values[in[0]], b = values[in[1]];
        const int c = padding == 1 ? values[in[2]] : 0;
        if ((a | b | c) < 0) return std::nullopt;
        const std::uint32_t bits = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6;
        *to++ = char(bits >> 16);
        if (padding == 1) *to++ = char(bits >> 8);
    }
    return out;
}

std::string uploadData(const json& params) {
    const auto found = params.find("data");
    if (found == params.end() || !found->is_string()) refuse(Kind::invalidParams, "data must be base64");
    auto decoded = decodedBase64(found->get_ref<const std::string&>());
    if (!decoded) refuse(Kind::invalidParams, "data must be base64");
    return std::move(*decoded);
}

// The offset, rounded; one too large for a whole number would pass the limit anyway.
std::int64_t uploadOffset(const json& params) {
    const auto given = APIMethods::optionalNSNumber(params, "offset");
    if (!given) refuse(Kind::invalidParams, "\u201Coffset\u201D must be a number");
    const double value = given->get<double>();
    if (!std::isfinite(value)) refuse(Kind::invalidParams, "\u201Coffset\u201D must be a number");
    if (std::round(value) >= 9.2e18) refuse(Kind::invalidParams, "At most 512 MB");
    if (std::round(value) <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return APIMethods::wholeNumber(*given, "offset", APIMethods::Rounding::halfAwayFromZero);
}

[[noreturn]] void systemFailure(int error) { refuse(Kind::failed, std::strerror(error)); }

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_); // a failure to close changes nothing the client can act on
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

void writeAll(int fd, const std::string& bytes) {
    const char* at = bytes.data();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, at, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            systemFailure(errno);
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
}

bool projectUses(const Session& session, const std::filesystem::path& file) {
    std::error_code error;
    for (const AudioSource& source : session.state().sources.notes()) {
        if (source.path.empty()) continue;
        const std::filesystem::path used(source.path);
        if (used == file || std::filesystem::equivalent(used, file, error)) return true;
    }
    return false;
}

json upload(Session& session, const json& params) {
    const std::string name = uploadName(params);
    const std::string data = uploadData(params);
    const std::int64_t offset = uploadOffset(params);
    const std::filesystem::path folder = session.transport().takeURL(std::nullopt).parent_path();
    const std::filesystem::path file = folder / name;
    // The limit comes before any write, counted from the offset asked for.
    if (offset > uploadLimit || static_cast<std::int64_t>(data.size()) > uploadLimit - std::max<std::int64_t>(offset, 0))
        refuse(Kind::invalidParams, "At most 512 MB");

    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) refuse(Kind::failed, made.message());

    const bool ours = uploadedFiles().contains(file) && !projectUses(session, file);
    const std::string taken = "A file called " + name + " is already there; upload under another name";
    std::int64_t received = 0;
    if (offset == 0) {
        struct stat there {};
        const bool exists = ::lstat(file.c_str(), &there) == 0;
        if (exists && !ours) refuse(Kind::conflict, taken);
        FileHandle handle(::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (handle.fd() < 0) systemFailure(errno);
        struct stat opened {};
        if (::fstat(handle.fd(), &opened) != 0) systemFailure(errno);
        if (!S_ISREG(opened.st_mode)) refuse(Kind::conflict, taken);
        if (::ftruncate(handle.fd(), 0) != 0) systemFailure(errno);
        uploadedFiles().insert(file);
        writeAll(handle.fd(), data);
        received = data.size();
    } else {
        FileHandle handle(::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
        if (handle.fd() < 0) systemFailure(errno);
        struct stat opened {};
        if (::fstat(handle.fd(), &opened) != 0) systemFailure(errno);
        if (!S_ISREG(opened.st_mode) || !ours) refuse(Kind::conflict, taken);
        if (opened.st_size != offset)
            refuse(Kind::invalidParams, "Chunks arrive in order: expected offset " + std::to_string(opened.st_size));
        writeAll(handle.fd(), data);
        received = offset + data.size();
    }
    const std::optional<bool> last = APIMethods::optionalBool(params, "final");
    return {{"path", file.string()}, {"received", received}, {"final", last.value_or(false)}};
}

} // namespace api_media

void registerMediaMethods(APIMethods& methods, Session& session) {
    using json = nlohmann::json;
    methods.table.at("clip.peaks").handler = [&session](const json& params, APIClient&) {
        return api_media::peaks(session, params);
    };
    methods.table.at("audio.upload").handler = [&session](const json& params, APIClient&) {
        return api_media::upload(session, params);
    };
    methods.table.at("chords.get").handler = [&methods](const json&, APIClient&) { return methods.chordReadings(); };
}

void APIMethods::registerSongMethods() {
    Session& session = server_->session;
    registerMetadataMethods(*this, session);
    registerExportMethods(*this, session);
    registerAuditionMethods(*this, session);
    registerMediaMethods(*this, session);
}

} // namespace quorl::studio
