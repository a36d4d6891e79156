// Exporting the song: the range, the stem file names, the engine's job with its polling, and
// the notice that closes it.
#include "studio/model/session/Session.h"

#include "studio/model/seams/Preferences.h"
#include "studio/model/text/Localized.h"
#include "studio/model/text/NumberText.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <system_error>

namespace quorl::studio {
namespace sessionexport {

namespace fs = std::filesystem;

// The engine's state is read ten times a second while an export runs.
constexpr auto pollInterval = std::chrono::milliseconds(100);
constexpr std::size_t longestName = 255; // bytes in one file name, extension included

// The last component a person would call the folder's name, also for "a/b/".
std::string lastComponent(const fs::path& path) {
    // "a/b/" has no file name of its own, so its parent path "a/b" is taken, which gives "b".
    if (path.has_filename()) return path.filename().string();
    return path.parent_path().filename().string();
}

// `text` cut to at most `bytes` bytes without splitting a UTF-8 character.
std::string cutToBytes(std::string text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // `text[end]` is the first byte to be dropped. While it is a continuation byte the cut would
    // split a character, so it moves back. Cutting "aé" (61 C3 A9) to 2 bytes finds A9 at index 2,
    // steps back to C3 and leaves "a".
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// Changes only A to Z and ignores the locale; other bytes, including those of UTF-8 characters,
// stay as they are.
std::string lowercase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Whether `path` lies inside `root` (or is it) once symbolic links and ".." are resolved.
bool liesUnder(const fs::path& path, const fs::path& root) {
    std::error_code error;
    // The weak form also accepts paths whose last parts don't exist yet, as with a file about to
    // be exported. An error counts as lying outside.
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error) return false;
    const fs::path base = fs::weakly_canonical(root, error);
    if (error || base.empty()) return false;
    // Whole components are compared, not text: "/home/u/Music2" starts with the text
    // "/home/u/Music" but isn't inside it, and fails at the third name.
    auto at = resolved.begin();
    for (auto part = base.begin(); part != base.end(); ++part, ++at) {
        if (part->empty() && std::next(part) == base.end()) break; // a trailing separator
        if (at == resolved.end() || *at != *part) return false;
    }
    return true;
}

// Whether an existing file at `path` may be replaced: it must be a regular file (not a link)
// that begins like a WAV, AIFF, M4A or MP3 file. A missing file may always be written.
bool mayReplace(const fs::path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    // A missing file may come with or without an error, so the type decides. Any other error means
    // the file can't be judged and mustn't be replaced.
    if (error || status.type() == fs::file_type::not_found) return status.type() == fs::file_type::not_found;
    if (status.type() != fs::file_type::regular) return false;
    // The path may have changed since the status was read. `O_NOFOLLOW` refuses a link put there
    // meanwhile, and `O_NONBLOCK` keeps the open from hanging on a pipe.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) return false;
    unsigned char head[12] = {};
    ssize_t got = 0;
    // Reads until 12 bytes have arrived, the file ends or an error occurs. A short file just
    // leaves `got` small, and the tests below compare against it, so an existing empty file
    // matches nothing and isn't replaced.
    while (got < ssize_t(sizeof head)) {
        const ssize_t n = ::pread(descriptor, head + got, sizeof head - std::size_t(got), got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    ::close(descriptor);
    const auto at = [&](std::size_t offset, const char* tag) {
        return got >= ssize_t(offset + 4) && std::equal(tag, tag + 4, head + offset);
    };
    // RIFF is a general container that also holds other kinds of file, so the form name at byte 8
    // must match too. The same goes for FORM below.
    const bool wave = (at(0, "RIFF") || at(0, "RF64") || at(0, "BW64")) && at(8, "WAVE");
    const bool aiff = at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"));
    const bool mpeg4 = at(4, "ftyp");
    // An MP3 starts either with an ID3 tag or directly with a frame, whose first 11 bits are all
    // set: in FF FB the first byte is FF, and FB & E0 gives E0.
    const bool mp3 = (got >= 3 && head[0] == 'I' && head[1] == 'D' && head[2] == '3') ||
                     (got >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0);
    return wave || aiff || mpeg4 || mp3;
}

// The loudness part of the finish notice: " · was -9.8 LUFS, -0.3 dBTP; -4.2 dB".
std::string loudnessText(const Engine::Loudness& loudness) {
    // Silence has no finite loudness, so a word takes the place of the number.
    const std::string measured =
        std::isfinite(loudness.lufs) ? fixedText(loudness.lufs, 1) + " LUFS" : localized("silent");
    std::string gain = fixedText(loudness.gainDb, 1);
    // A gain without a minus sign gets a plus, so that "2.0" reads as the change "+2.0".
    if (gain.empty() || gain.front() != '-') gain.insert(0, 1, '+');
    return " \u00B7 " + localized("was ") + measured + ", " + fixedText(loudness.truePeakDb, 1) + " dBTP; " + gain +
           " dB";
}

} // namespace sessionexport

namespace fs = std::filesystem;

fs::path Session::musicFolder() {
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // Qt may know no music folder; "Music" in the home folder then stands in for it.
    if (music.isEmpty()) music = QDir::home().filePath(QStringLiteral("Music"));
    return fs::path(music.toStdString());
}

void Session::setExportState(Engine::ExportState value) {
    // The poll calls this on every tick, so an unchanged state must not emit the signal again.
    if (exportState == value) return;
    exportState = std::move(value);
    emit exportStateChanged();
}

// An empty result means there is nothing to export: no loop, a loop whose end isn't after its
// start, or a song without content. `runExport` picks its notice from the same `range` setting.
std::optional<FrameRange> Session::exportRange(ExportSettings::Range range) const {
    if (range == ExportSettings::Range::loop) {
        const auto& loop = transport_.loopRange();
        if (loop && loop->end > loop->start) return loop;
        return std::nullopt;
    }
    const std::int64_t end = state_.contentEnd();
    if (end < 1) return std::nullopt;
    return FrameRange{0, end};
}

std::vector<Engine::ExportStem> Session::stemURLs(const fs::path& folder, ExportSettings::FileType fileType,
                                                  bool includeBuses) const {
    const std::string extension(ExportSettings::extension(fileType));
    std::vector<Engine::ExportStem> stems;
    std::int64_t position = 0;
    for (const auto& track : state_.tracks.notes()) {
        // Counted before buses are skipped, so a stem's number is the track's place in the song
        // whether or not buses are included. Drums, a bus and Bass without buses give "1 Drums"
        // and "3 Bass".
        ++position;
        if (!includeBuses && track.kind == TrackKind::bus) continue;
        // The number keeps the names apart whatever the tracks are called, in any letter case.
        std::string name = decimalText(position) + " " + track.name;
        // A slash in a track name would otherwise be read as a folder within the path.
        std::replace(name.begin(), name.end(), '/', '-');
        std::replace(name.begin(), name.end(), ':', '-');
        // Leaves room for the dot and the extension: with three letters, 255 - 1 - 3 = 251 bytes.
        // The cut is made at the end, so the number that tells the names apart survives.
        name = sessionexport::cutToBytes(std::move(name), sessionexport::longestName - 1 - extension.size());
        stems.push_back({track.id, folder / (name + "." + extension)});
    }
    return stems;
}

// Returns true once the engine has accepted the job, not when the files are done; the poll set up
// at the end follows it from there. The order matters: paths are settled first, then checked, and
// playback, the saved settings and the export state are touched only after the checks have passed.
bool Session::runExport(const ExportSettings& settings, std::optional<fs::path> mixPath,
                        std::optional<fs::path> stemsFolder, std::optional<FrameRange> range, bool remember,
                        const std::map<std::string, std::vector<std::string>>& metadataOverrides, bool confine) {
    using namespace sessionexport;
    if (exportRunning()) return false;
    const bool wantsStems = settings.contents != ExportSettings::Contents::mix;
    // `contents` overrules the arguments: a mix path is dropped when only stems are wanted, and a
    // stems folder when only the mix is.
    if (settings.contents == ExportSettings::Contents::stems) mixPath.reset();
    if (!wantsStems) stemsFolder.reset();

    // The written file always says what it is, so an export never lands on "notes.txt".
    const std::string extension(ExportSettings::extension(settings.fileType));
    // "song.txt" becomes "song.wav" for a WAV export, while "song.WAV" is kept. This has to come
    // before the folder and replacement checks, so that they judge the path that is really
    // written.
    if (mixPath && lowercase(mixPath->extension().string()) != "." + extension) mixPath->replace_extension(extension);

    // A remote client writes only where exports belong, never over the user's other files.
    if (confine) {
        std::vector<fs::path> roots{musicFolder()};
        std::error_code error;
        // The project counts as a root only if it has a location that is a folder; an error in
        // finding out counts as no.
        if (documentURL_ && fs::is_directory(*documentURL_, error)) roots.emplace_back(*documentURL_);
        const auto allowed = [&](const fs::path& path) {
            // A relative path would depend on the process's working folder, so it is refused
            // outright.
            return path.is_absolute() && std::any_of(roots.begin(), roots.end(),
                                                     [&](const fs::path& root) { return liesUnder(path, root); });
        };
        if ((mixPath && !allowed(*mixPath)) || (stemsFolder && !allowed(*stemsFolder))) {
            show(localized("Export to the music folder or the project's folder"), Notice::Tone::warning);
            return false;
        }
    }

    // A range given by the caller takes precedence over the one in the settings.
    if (!range) range = exportRange(settings.range);
    if (!range) {
        show(settings.range == ExportSettings::Range::loop ? localized("Set a loop to export it")
                                                           : localized("There's nothing to export yet"),
             Notice::Tone::warning);
        return false;
    }

    std::vector<Engine::ExportStem> stems;
    if (stemsFolder) {
        std::error_code error;
        // Comes after the confinement and range checks, so a refused export leaves no new folder
        // behind.
        fs::create_directories(*stemsFolder, error);
        if (error) {
            show(localized("Couldn't create ") + lastComponent(*stemsFolder) + ": " + error.message(),
                 Notice::Tone::warning);
            return false;
        }
        stems = stemURLs(*stemsFolder, settings.fileType, settings.includeBuses);
    }
    // The list can be empty even with a stems folder, for instance when the song has only buses
    // and they are excluded.
    if (!mixPath && stems.empty()) {
        show(localized("Choose where to export"), Notice::Tone::warning);
        return false;
    }
    // One file that may not be replaced refuses the whole export, before any is written.
    const bool replaceable = (!mixPath || mayReplace(*mixPath)) &&
                             std::all_of(stems.begin(), stems.end(),
                                         [](const Engine::ExportStem& stem) { return mayReplace(stem.url); });
    if (!replaceable) {
        show(localized("That file isn't an export Quorl may replace"), Notice::Tone::warning);
        return false;
    }

    if (transportClock_.isPlaying()) transport().stopPlayback();

    Engine::ExportJob job;
    job.range = *range;
    job.fileType = settings.fileType;
    // The clamp precedes the cast so that a huge 64-bit setting can't wrap into a small, plausible
    // bit depth.
    job.bitDepth = int(std::clamp<std::int64_t>(settings.bitDepth, INT_MIN, INT_MAX));
    job.sampleRate = settings.sampleRate;
    job.untilSilent = settings.untilSilent;
    job.tailSeconds = settings.tailSeconds;
    job.mixURL = mixPath;
    job.stems = stems;
    job.stemsPreFader = settings.stemsPreFader;
    job.normalize = settings.normalize;
    job.targetLufs = settings.targetLufs;
    // The ceiling is the same for every export, unlike the loudness target, which comes from the
    // settings.
    job.ceilingDb = -1.0;
    job.bitRate = settings.bitRate;
    job.embedMetadata = settings.embedMetadata;
    job.songName = metadataTitleFallback();
    job.software = exportSoftware;
    job.metadataOverrides = metadataOverrides;
    if (auto started = engine_->startExport(job); !started) {
        show(started.error().message, Notice::Tone::warning);
        return false;
    }
    // Saved only after the engine has accepted the job, so settings it refused aren't remembered.
    if (remember) settings.save(services_.preferences);

    // Set at once, so that listeners needn't wait 100 ms for the first poll.
    setExportState(Engine::ExportRunning{0.0});
    std::vector<std::string> files;
    // The mix goes first because `exportFinished` opens the folder of the first entry.
    if (mixPath) files.push_back(mixPath->string());
    for (const auto& stem : stems) files.push_back(stem.url.string());
    setExportFiles(std::move(files));

    exportPoll.cancel();
    // The timer can outlast the session. The guarded pointer turns null when the session is
    // destroyed, and a late tick then does nothing.
    QPointer<Session> guard(this);
    exportPoll = Timer(services_.timers, services_.timers.repeating(pollInterval, [guard] {
        if (!guard) return;
        Session& session = *guard;
        Engine::ExportState state =
            session.readExportState ? session.readExportState(*session.engine_) : session.engine_->exportState();
        session.setExportState(state);
        if (std::holds_alternative<Engine::ExportRunning>(state)) return;
        // Cancelled first: the finish may start the next export, which stores its own poll.
        session.exportPoll.cancel();
        // Receives the local copy, so a new export started while finishing can't change the state
        // being reported.
        session.exportFinished(state);
    }));
    return true;
}

// Closes an export with a notice. Only a finished one reaches the end, where the export view is
// hidden; after a failure or a cancellation it is left as it was.
void Session::exportFinished(const Engine::ExportState& state) {
    if (const auto* failed = std::get_if<Engine::ExportFailed>(&state)) {
        show(localized("Export failed: ") + failed->message, Notice::Tone::warning);
        return;
    }
    if (std::holds_alternative<Engine::ExportCancelled>(state)) {
        show(localized("Export cancelled"), Notice::Tone::info);
        return;
    }
    const auto* finished = std::get_if<Engine::ExportFinished>(&state);
    if (finished == nullptr) return; // idle: the engine knows of no job

    std::string text = localized("Exported ");
    // A single file is named, several are counted, as in "Exported 3 files".
    if (exportFiles_.size() == 1)
        text += sessionexport::lastComponent(fs::path(exportFiles_.front()));
    else
        text += decimalText(std::int64_t(exportFiles_.size())) + localized(" files");
    if (finished->loudness) text += sessionexport::loudnessText(*finished->loudness);
    Notice::Tone tone = Notice::Tone::success;
    // A note from the engine turns the notice into a warning although the files were written.
    if (finished->note) {
        text += ". " + *finished->note;
        tone = Notice::Tone::warning;
    }
    // The file manager opens the folder holding the first file: the mixdown's, else the stems'.
    // Where no program can show folders, the notice says where the files went.
    if (!exportFiles_.empty() && revealInFileManager) {
        // The text is complete before the request because the callback may run after this function
        // has returned; it therefore holds its own copy.
        const std::string unopened =
            text + localized(". No program could open its folder: ") + fs::path(exportFiles_.front()).parent_path().string();
        QPointer<Session> guard(this);
        // Failure can show in two ways. A false return is known right away and replaces the notice
        // below, while the callback reports a later failure with a second notice.
        const bool asked = revealInFileManager(exportFiles_.front(), [guard, unopened] {
            if (guard) guard->show(unopened, Notice::Tone::warning);
        });
        if (!asked) {
            text = unopened;
            tone = Notice::Tone::warning;
        }
    }
    show(text, tone);
    setShowsExport(false);
}

int Session::exportFileTypeAvailable(std::uint32_t fileType) { return quorl_export_file_type_available(fileType); }

// Only asks the engine to stop. The notice follows when the poll reads the cancelled state, and a
// refusal is ignored.
void Session::cancelExport() const {
    quorl_result result{};
    (void)quorl_project_export_cancel(engine_->handle(), &result);
}

} // namespace quorl::studio
