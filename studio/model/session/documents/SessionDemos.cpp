// The shipped demo songs, opened as untitled copies, and the built-in demo project.
#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"
#include "studio/model/session/documents/DemoSession.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/session/documents/ProjectPackage.h"
#include "studio/model/session/documents/RecentProjects.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef QUORL_SOURCE_DIR
#define QUORL_SOURCE_DIR ""
#endif

namespace quorl::studio {
namespace {

namespace fs = std::filesystem;

// A path that cannot be examined counts as absent; the error code keeps exists() from throwing.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The folders the shipped songs may lie in, in the order they are tried: the resources beside
// the program (a build tree's "assets", an installed "share/quorl"), then the source tree the
// program was built from.
std::vector<fs::path> demoFolders() {
    // An override replaces the whole search, so the usual folders are not tried as a fallback.
    if (Session::demoFolderOverride) return {*Session::demoFolderOverride};
    std::vector<fs::path> folders;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        folders.push_back(program.parent_path() / "assets" / "Demos");
        // For a program at /opt/q/bin/app the two places are /opt/q/bin/assets/Demos and
        // /opt/q/share/quorl/Demos. If the link cannot be read, neither is added.
        folders.push_back(program.parent_path().parent_path() / "share" / "quorl" / "Demos");
    }
    if (const std::string source = QUORL_SOURCE_DIR; !source.empty())
        folders.push_back(fs::path(source) / "assets" / "Demos");
    return folders;
}

} // namespace

// ---------------------------------------------------------------- demo songs

const std::vector<Session::DemoSong>& Session::demoSongs() {
    // Built on the first call and kept, so the descriptions stay in the language they had then.
    // The names are left untranslated because url() builds the package's file name from them.
    static const std::vector<DemoSong> songs = {
        {"Vigil", localized("A hymn: organ, choir, flute and cello over slow drums and an 808.")},
        {"Daybreak", localized("Euphoric house: supersaw chords, piano and a pumping four-on-the-floor.")},
        {"Night Bus", localized("Late trip-hop: trap hats, dusty drums, an 808 bass, electric piano and a muted trumpet.")},
    };
    return songs;
}

// Looks on disk at each call; the first folder that holds the package wins.
std::optional<fs::path> Session::DemoSong::url() const {
    for (const auto& folder : demoFolders()) {
        const fs::path package = folder / (name + "." + std::string(ProjectPackage::extension));
        if (present(package)) return package;
    }
    return std::nullopt;
}

// Gives each opening a folder of its own, so saving or editing the copy leaves the shipped package
// alone and two copies of one song do not collide. The package keeps its file name inside that
// folder.
std::optional<fs::path> Session::demoCopy(const DemoSong& song) {
    const auto shipped = song.url();
    if (!shipped) return std::nullopt;
    const std::string folderName =
        "Quorl Demo " + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    std::error_code error;
    const fs::path destination = fs::temp_directory_path(error) / folderName / shipped->filename();
    // The path above was built even if the temporary folder was not found; this test comes before
    // anything is created on disk.
    if (error) return std::nullopt;
    fs::create_directories(destination.parent_path(), error);
    if (error) return std::nullopt;
    // A package is a folder, and the recursive option brings its nested folders along too.
    fs::copy(*shipped, destination, fs::copy_options::recursive, error);
    if (error) return std::nullopt;
    return destination;
}

void Session::openDemoSong(const DemoSong& song) {
    if (!confirmDiscardingChanges(localized("open “") + song.name + localized("”"))) return;
    const auto copy = demoCopy(song);
    if (!copy) {
        show(localized("“") + song.name + localized("” is missing from this build"), Notice::Tone::warning);
        return;
    }
    QPointer<Session> guard(this);
    const std::string url = copy->string();
    const std::string name = song.name;
    // Passed as confirmed, since the question was asked above. The callback runs after
    // replaceEngine() has made the temporary copy the document and put it among the recent
    // projects, and it undoes both. With no document URL the next save() goes to saveAs(), so the
    // user picks a lasting place. The name is set here because replaceEngine() clears it.
    open(url, true, [guard, url, name] {
        if (!guard) return;
        Session& session = *guard;
        session.setDocumentURL(std::nullopt);
        session.setRecoveredName(name);
        RecentProjects::remove(session.services_.preferences, url);
        session.reloadRecentProjects();
        session.markSaved();
    });
}

// Does the work of openDemoSong() before returning and without asking about unsaved changes. An
// unknown name or a failed copy returns with no notice.
void Session::openDemoSongNow(const std::string& name) {
    const auto& songs = demoSongs();
    const QString wanted = QString::fromStdString(name);
    const auto song = std::find_if(songs.begin(), songs.end(), [&](const DemoSong& s) {
        // "night bus" finds "Night Bus".
        return QString::fromStdString(s.name).compare(wanted, Qt::CaseInsensitive) == 0;
    });
    if (song == songs.end()) return;
    const auto copy = demoCopy(*song);
    if (!copy) return;
    const std::string url = copy->string();
    auto opened = Engine::load(*copy, services_.timers);
    if (!opened) {
        show(localized("Couldn't open “") + copy->filename().string() + localized("”: ") + opened.error().message,
             Notice::Tone::warning);
        RecentProjects::remove(services_.preferences, url);
        reloadRecentProjects();
        return;
    }
    const std::string note = opened.value().message;
    replaceEngine(std::move(opened.value().engine), url);
    // Any other message says something about the load that the user should see, so it is shown
    // once the new project is in place.
    if (note != "Project loaded") show(note, Notice::Tone::warning);
    // The same steps as the callback in openDemoSong(), and after replaceEngine() for the same
    // reason: it sets the URL, clears the recovered name and records the path.
    setDocumentURL(std::nullopt);
    setRecoveredName(song->name);
    RecentProjects::remove(services_.preferences, url);
    reloadRecentProjects();
    markSaved();
}

// ---------------------------------------------------------------- the built-in demo project

void Session::loadDemo() {
    if (!confirmDiscardingChanges(localized("load the demo"))) return;
    // The current engine is kept while the history has fewer than two entries, the tracks' notes()
    // is empty and there is no document URL. With two entries, or a URL, the demo goes into a
    // fresh engine so it does not mix with the user's project.
    if (!(history_.size() < 2 && state_.tracks.notes().empty() && !documentURL_)) {
        auto made = Engine::init(services_.timers);
        if (!made) {
            std::fprintf(stderr, "Quorl can't start its engine: %s\n", made.error().message.c_str());
            std::abort();
        }
        replaceEngine(std::move(made).value(), std::nullopt);
    }
    DemoSession::build(*this);
}

} // namespace quorl::studio
