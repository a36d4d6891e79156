/*
 * Finds the manual's HTML pages on disk and has them opened. `url` maps a page name to the first
 * existing file in the search places; `open` falls back from the page to the index and hands the
 * file to the current opener. A failure, known at once or reported later, becomes a warning in the
 * session if there is one. The places and the opener are process-wide and replaceable, and a
 * replacement counts from the next call.
 */
#include "studio/ui/support/Manual.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include "studio/model/text/Localized.h"
#include "studio/model/session/Session.h"
#include "studio/ui/support/BuildConstants.h"
#include "studio/ui/support/DesktopOpen.h"

#include <filesystem>

namespace quorl::studio {

namespace fs = std::filesystem;

namespace {

// With the error code a path that cannot be examined counts as no file instead of throwing.
bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::optional<Manual::Places>& placesOverride() {
    static std::optional<Manual::Places> places;
    return places;
}

// Opens a page; false when nothing could be asked, the callback when the desktop found no
// program only later.
using Opener = std::function<bool(const QUrl&, std::function<void()>)>;

Opener& opener() {
    static Opener open = DesktopOpen::open;
    return open;
}

} // namespace

std::vector<std::string> resourceFolders() {
    std::vector<std::string> folders;
    std::error_code error;
    // A program at /opt/app/bin/studio gives /opt/app/share/quorl, then /opt/app/bin/assets. When
    // the link cannot be read the list stays empty.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        folders.push_back((program.parent_path().parent_path() / "share" / "quorl").string());
        folders.push_back((program.parent_path() / "assets").string());
    }
    return folders;
}

Manual::Places Manual::defaultPlaces() { return {resourceFolders(), QUORL_SOURCE_ROOT}; }
void Manual::setPlaces(std::optional<Places> places) { placesOverride() = std::move(places); }
void Manual::setOpener(std::function<bool(const QUrl&)> open) {
    // A replacement takes only the URL, so the late-failure callback is dropped and its return
    // value alone reports failure. An empty function restores the desktop's opener.
    if (open) opener() = [open = std::move(open)](const QUrl& url, std::function<void()>) { return open(url); };
    else opener() = DesktopOpen::open;
}

std::optional<std::string> Manual::url(const std::string& page) {
    // A page name is a plain name: never a path that leaves the manual's folder.
    if (page.empty() || page.find('/') != std::string::npos || page.find('\0') != std::string::npos || page == "..")
        return std::nullopt;
    const Places places = placesOverride() ? *placesOverride() : defaultPlaces();
    const std::string file = page + ".html";
    // The "Manual" subfolder of every folder is tried before any folder itself, so a page in the
    // last folder's "Manual" wins over a loose one in the first.
    for (const auto& folder : places.resources)
        if (isFile(fs::path(folder) / "Manual" / file)) return (fs::path(folder) / "Manual" / file).string();
    for (const auto& folder : places.resources)
        if (isFile(fs::path(folder) / file)) return (fs::path(folder) / file).string();
    if (!places.sourceRoot.empty()) {
        const fs::path built = fs::path(places.sourceRoot) / "build" / "manual" / file;
        if (isFile(built)) return built.string();
    }
    return std::nullopt;
}

void Manual::open(const std::string& page, Session* session) {
    auto found = url(page);
    if (!found) found = url("index");
    if (found) {
        // A desktop without a web browser opens nothing: the notice gives the page's place.
        QPointer<Session> guard(session);
        // From here `page` is the path of the file found, possibly the index, and no longer the
        // name asked for. The callback keeps its own copy because it can run after this function
        // has returned.
        const std::string page = *found;
        const auto unopened = [guard, page] {
            if (guard) guard->show(localized("No program could open the manual: ") + page, Notice::Tone::warning, false);
        };
        // A refusal is reported here, a later failure by the opener through the same callback.
        if (!opener()(QUrl::fromLocalFile(QString::fromStdString(page)), unopened)) unopened();
        return;
    }
    if (session != nullptr) session->show(localized(missingText), Notice::Tone::warning, false);
}

} // namespace quorl::studio
