/*
 * Loads a project from a file or from a folder holding "project.state", and returns a result with
 * a message instead of throwing standard exceptions. The first line decides the route: the known
 * package header leads to the section parser, another package version is refused, and anything
 * else is decoded as a plain project. A package is split into state, settings and ledger lines,
 * and the state must decode before the ledger is tried. Relative media paths are made absolute in
 * the state and throughout the ledger, so that the history's lines keep matching those of the
 * loaded project.
 */
#include "core/adapters/ProjectPackage.h"

#include "core/adapters/DurableWrite.h"
#include "core/adapters/ProjectTextFields.h"
#include "core/adapters/PackageLines.h"
#include "core/adapters/ProjectFile.h"

#include <cerrno>
#include <exception>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorl::adapters {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view packageHeader = "QUORL_PACKAGE\t1";
constexpr std::string_view packagePrefix = "QUORL_PACKAGE\t";

// Sets only the message; the other fields keep their defaults, so no partly read contents reach
// the caller.
PackageLoadResult failure(std::string message) {
    PackageLoadResult result;
    result.message = std::move(message);
    return result;
}

// The whole file, or nothing when it cannot be opened or is not a regular file (a
// pipe or device named "project.state" would otherwise block the load).
std::optional<std::string> readRegularFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> text;
    // The check is made on the open descriptor, so it concerns the very file that is read next.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // An empty regular file thus gives an empty string, which differs from nullopt for a
        // failed read.
        text.emplace();
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // Text read before the error is dropped, so a truncated project is never decoded.
                text.reset();
                break;
            }
            if (n == 0) break;
            text->append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return text;
}

// Relative media paths become absolute inside the package, resolved in the text only.
void resolveMediaPath(std::string& line, const fs::path& folder) {
    auto reference = detail::findMediaReference(line);
    if (!reference || reference->path.empty()) return;
    const fs::path path(reference->path);
    if (path.has_root_directory()) return;
    // With folder "/music/song", the path "media/take.wav" becomes "/music/song/media/take.wav".
    line = detail::withMediaPath(line, *reference, (folder / path).lexically_normal().string());
}

PackageLoadResult loadFile(const fs::path& path) {
    std::error_code ec;
    // A path that does not exist is simply not a directory here; the failed open below then
    // reports it.
    const bool folderGiven = fs::is_directory(path, ec);
    const fs::path file = folderGiven ? path / "project.state" : path;
    // A bare file name has an empty parent, which absolute() refuses: its folder is the
    // current one, or relative media paths would come back relative.
    fs::path parent = folderGiven ? path : path.parent_path();
    if (parent.empty()) parent = ".";
    const fs::path folder = fs::absolute(parent, ec).lexically_normal();

    const std::optional<std::string> text = readRegularFile(file);
    if (!text) return failure("Unable to open the project");

    std::string_view firstLine = std::string_view(*text).substr(0, text->find('\n'));
    // Accepts a header line that ends in CR LF.
    if (firstLine.ends_with('\r')) firstLine.remove_suffix(1);
    if (firstLine != packageHeader) {
        if (firstLine.starts_with(packagePrefix)) {
            return failure(std::string(ProjectFile::newerVersionMessage));
        }
        // A plain project has no sections, so only the revision and state are filled in.
        ProjectLoadResult plain = ProjectFile::decode(*text);
        if (!plain.ok) return failure(std::move(plain.message));
        PackageLoadResult result;
        result.ok = true;
        result.contents.revision = plain.revision;
        result.contents.state = std::move(plain.state);
        result.message = "Project loaded";
        return result;
    }

    const std::vector<std::string> lines = detail::splitLines(*text);
    enum class Section { None, State, Settings, Ledger };
    Section section = Section::None;
    std::string stateText;
    std::map<std::string, std::string> settings;
    std::vector<std::string> ledgerLines;
    // Starts at 1 to skip the header. Sections may come in any order, and text before the first
    // section heading is an error.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == "[state]") {
            section = Section::State;
        } else if (line == "[settings]") {
            section = Section::Settings;
        } else if (line == "[ledger]") {
            section = Section::Ledger;
        } else if (section == Section::None) {
            return failure("Project package is malformed");
        } else if (section == Section::State) {
            std::string resolved = line;
            resolveMediaPath(resolved, folder);
            stateText.append(resolved).push_back('\n');
        } else if (section == Section::Settings) {
            if (line.empty()) continue;
            // "setting\t" is 8 characters, so the key starts at 8. In "setting\ttempo\t120" the
            // second tab is at 13: the key is the 5 characters from 8 and the value starts at 14.
            // The prefix and tab tests come first because substr() throws when its start lies past
            // the end.
            const std::size_t second = line.find('\t', 8);
            std::string key;
            std::string value;
            if (!line.starts_with("setting\t") || second == std::string::npos ||
                !detail::decodeField(std::string_view(line).substr(8, second - 8), key) ||
                !detail::decodeField(std::string_view(line).substr(second + 1), value)) {
                return failure("Project settings are malformed");
            }
            // When a key appears twice, the later line wins.
            settings.insert_or_assign(std::move(key), std::move(value));
        } else if (!line.empty()) {
            ledgerLines.push_back(line);
        }
    }

    ProjectLoadResult decoded = ProjectFile::decode(stateText);
    if (!decoded.ok) return failure(std::move(decoded.message));

    PackageLoadResult result;
    if (!ledgerLines.empty()) {
        std::string error;
        std::optional<ProjectLedger> ledger = ProjectLedger::decode(ledgerLines, error);
        if (!ledger) return failure(std::move(error));
        // Only line texts change; commit ids stay as decoded, so the links between commits, which
        // go by id, still hold.
        for (LedgerCommit& commit : ledger->commits) {
            if (commit.keyframe) {
                for (std::string& line : commit.lines) resolveMediaPath(line, folder);
            }
            for (LedgerHunk& hunk : commit.hunks) {
                for (std::string& line : hunk.lines) resolveMediaPath(line, folder);
            }
        }
        // The cached head body needs the same rewrite, because bodyAt() returns it directly and
        // commit() diffs against it.
        for (std::string& line : ledger->headBody) resolveMediaPath(line, folder);
        result.contents.ledger = std::move(ledger);
    }
    result.ok = true;
    result.contents.revision = decoded.revision;
    result.contents.state = std::move(decoded.state);
    result.contents.settings = std::move(settings);
    result.message = "Project loaded";
    return result;
}

} // namespace

// Standard exceptions, such as a failed allocation or a filesystem error, end as a failed result
// with a general message.
PackageLoadResult ProjectPackage::load(const fs::path& path) {
    try {
        std::error_code ec;
        // Leftovers of a save that was killed before its rename; a save still running,
        // in this process or another, keeps its file.
        removeStaleTemporaries(fs::is_directory(path, ec) ? path / "project.state" : path, false);
        return loadFile(path);
    } catch (const std::exception&) {
        return failure("This project file is damaged and can't be opened");
    }
}

} // namespace quorl::adapters
