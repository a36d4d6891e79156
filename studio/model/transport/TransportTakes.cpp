/*
 * Arms tracks, opens the audio input, and carries a take from its start to its clips on the
 * tracks. startRecording makes sure something is armed, then beginTake reserves the files, starts
 * the engine and sets the state that the live captures depend on. stopRecording turns the captures
 * into clips through recordedNotes, commits them with the audio, and only then clears the take's
 * state. The loop is off for the length of a take and comes back afterwards. Each new file name is
 * reserved on disk first, so a take does not write over an existing file.
 */
#include "studio/model/transport/Transport.h"

#include "studio/model/document/Document.h"

#include "studio/model/text/Localized.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/document/SessionSupport.h"

#include <QDateTime>
#include <QLocale>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace quorl::studio {
namespace {

std::string lowerUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

// The user's data folder: $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path dataFolder() {
    // A relative or empty value is ignored, so the recordings folder does not depend on the
    // working directory.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') return data;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/tmp") / ".local" / "share";
}

// `stem` + `suffix` + ".wav", the stem shortened so the whole stays within the name limit.
std::string fileName(const std::string& stem, const std::string& suffix) {
    // Only the stem is shortened, by the bytes that suffix and extension need. The number in the
    // suffix therefore survives, and numbered names of a very long stem still differ.
    const std::string extension = ".wav";
    return support::cutToBytes(stem, support::longestFileName - suffix.size() - extension.size()) + suffix +
           extension;
}

} // namespace

// ---------------------------------------------------------------- arming and audio input

bool Transport::hasArmedInterface() const {
    for (const auto& track : document_.state().tracks.notes())
        if (track.input.audio == AudioInput::interface && document_.armedTrackIDs().contains(track.id)) return true;
    return false;
}

void Transport::toggleArm(const std::string& trackID) {
    const Track* track = document_.state().track(trackID);
    if (track == nullptr || track->kind == TrackKind::bus) return;
    if (document_.armedTrackIDs().contains(trackID)) {
        auto armed = document_.armedTrackIDs();
        armed.erase(trackID);
        document_.setArmedTrackIDs(std::move(armed));
        // The input stays open while another armed track uses it, and also during a take, which
        // may still be recording from it.
        if (!hasArmedInterface() && !isRecording()) closeInput();
        return;
    }
    if (track->input.audio == AudioInput::interface) {
        // The track is armed only once the input has opened, so a refused device leaves it
        // unarmed. The guard drops the answer if the document is gone by then.
        QPointer<Document> guard(&document_);
        requestInput([guard, trackID](bool opened) {
            if (!guard || !opened) return;
            auto armed = guard->armedTrackIDs();
            armed.insert(trackID);
            guard->setArmedTrackIDs(std::move(armed));
        });
        return;
    }
    // Routed audio and notes need no input device, so these tracks are armed at once.
    if (track->input.audio == AudioInput::routed || track->input.notes) {
        auto armed = document_.armedTrackIDs();
        armed.insert(trackID);
        document_.setArmedTrackIDs(std::move(armed));
        return;
    }
    document_.show(track->name + localized(" records nothing: choose its input in the inspector."), Notice::Tone::info);
}

// Calls the completion once, before returning, with true only when the engine opened the input. On
// a refusal the input name and the monitoring flag stay as they were.
void Transport::requestInput(const std::function<void(bool)>& completion) {
    // Microphone access is always granted here, so only the device itself can refuse; its
    // message is the one the user sees.
    quorl_result result{};
    const quorl_status status = quorl_project_input_open(document_.engine().handle(), &result);
    if (status != QUORL_STATUS_OK) {
        document_.show(Engine::error(status, result).message, Notice::Tone::warning);
        completion(false);
        return;
    }
    quorl_input_info info{};
    // The struct carries its own size to the engine and must be filled in before the call.
    info.size = sizeof info;
    // Stays empty when the engine gives no name; the input still counts as open.
    std::string name;
    if (quorl_project_input_info(document_.engine().handle(), &info) == 0 && info.name != nullptr)
        name = Engine::decodeUTF8(std::string_view(info.name, info.name_length));
    document_.setInputName(std::move(name));
    document_.transportClock().monitorsInput = true;
    completion(true);
}

void Transport::closeInput() {
    // Either sign of an open input is enough to close it; with neither, the call does nothing, so
    // it can be repeated.
    if (!document_.inputName() && !document_.transportClock().monitorsInput) return;
    quorl_project_input_close(document_.engine().handle());
    document_.transportClock().monitorsInput = false;
    document_.setInputName(std::nullopt);
}

// ---------------------------------------------------------------- media locations

std::filesystem::path Transport::takeURL(const std::optional<std::string>& name) const {
    std::string stem = "Take " + QDateTime::currentDateTime().toString("yyyy-MM-dd HH.mm.ss").toStdString();
    if (name) {
        std::string cleaned = *name;
        // A slash in a track name would otherwise split the file name into folders: "Gtr/Left"
        // becomes "Gtr-Left".
        std::replace(cleaned.begin(), cleaned.end(), '/', '-');
        std::replace(cleaned.begin(), cleaned.end(), ':', '-');
        stem += " " + cleaned;
    }
    std::filesystem::path folder = dataFolder() / "Quorl" / "Recordings";
    if (document_.documentURL()) {
        std::error_code error;
        // The document's own media folder is used only if it already exists as a directory;
        // otherwise the take goes to the shared recordings folder.
        const std::filesystem::path media = std::filesystem::path(*document_.documentURL()) / "media";
        if (std::filesystem::is_directory(media, error)) folder = media;
    }
    return folder / fileName(stem, "");
}

std::filesystem::path Transport::reserveTakeFile(const std::optional<std::string>& name) {
    const std::filesystem::path first = takeURL(name);
    const std::filesystem::path folder = first.parent_path();
    std::string stem = first.filename().string();
    // fileName adds the extension again after the suffix, so it is taken off here to get "Take
    // 2.wav" and not "Take.wav 2.wav".
    stem.resize(stem.size() - 4); // ".wav"
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (int number = 1; number < 10000; ++number) {
        std::string suffix;
        if (number > 1) suffix.append(" ").append(std::to_string(number));
        const std::filesystem::path candidate = folder / fileName(stem, suffix);
        if (takeNamesHandedOut_.contains(candidate.string())) continue;
        // O_EXCL makes the check and the creation one step: if the name exists, even since a
        // moment ago, the open fails with EEXIST and the next number is tried.
        const int file = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file < 0) {
            if (errno == EEXIST) continue;
            return candidate; // the folder cannot take it: the engine says why
        }
        ::close(file);
        // Noted only for files really made here, since beginTake may delete what is in the
        // reserved list.
        takeNamesHandedOut_.insert(candidate.string());
        reservedTakeFiles_.push_back(candidate);
        return candidate;
    }
    return first;
}

// ---------------------------------------------------------------- takes

void Transport::startRecording() {
    if (isRecording()) return;
    if (document_.exportRunning()) {
        document_.show(localized("Recording waits for the export to finish"), Notice::Tone::info);
        return;
    }
    if (!audioAvailable()) {
        document_.show(localized("Audio output is unavailable"), Notice::Tone::warning);
        return;
    }
    // Cleared only after the checks above, so a refused start keeps standby on. Once past them,
    // the next start is plain playback again.
    setRecordStandby(false);
    if (!document_.armedTrackIDs().empty()) {
        beginTake();
        return;
    }
    if (!document_.services().preferences.boolean("pref.autoArmSelectedTrack")) {
        document_.show(localized("Arm a track to record into: press R on its header."), Notice::Tone::warning);
        return;
    }
    // With nothing armed, the primary track is armed by itself. One that takes notes or routed
    // audio can start at once; one on the interface has to wait for the input to open.
    const auto primary = document_.primaryTrack();
    if (primary && primary->kind != TrackKind::bus && primary->input.audio != AudioInput::interface &&
        (primary->input.notes || primary->input.audio == AudioInput::routed)) {
        document_.setArmedTrackIDs({primary->id});
        beginTake();
        return;
    }
    // Without an interface track to arm a new one would be added, which the track commands do.
    if (!primary || primary->input.audio != AudioInput::interface) return;
    QPointer<Document> guard(&document_);
    const std::string target = primary->id;
    requestInput([this, guard, target](bool opened) {
        if (!guard || !opened) return;
        guard->setArmedTrackIDs({target});
        beginTake();
    });
}

void Transport::beginTake() {
    // Both are read before anything changes: whether the transport was running decides the
    // count-in and whether the engine needs a start, and the position becomes the start of the
    // take.
    const bool wasPlaying = document_.transportClock().isPlaying();
    const std::int64_t start = document_.transportClock().position();
    takeNamesHandedOut_.clear();
    reservedTakeFiles_.clear();
    // The loop is switched off for the take. The flag tells stopRecording, or the failure path
    // below, to switch it on again.
    if (loopEnabled()) {
        loopBeforeRecording = true;
        setLoop(loopRange(), false);
    }
    // A transport already playing is recorded into on the fly, so there is no count-in.
    const std::int64_t countIn = wasPlaying ? 0 : countInFrames(start);
    setMidiTake({});
    midiTakeControllers.clear();

    const bool interface = hasArmedInterface();
    std::optional<std::filesystem::path> interfaceFile;
    // The armed interface tracks share one file, while each armed routed track gets a file of its
    // own, named after it.
    if (interface) interfaceFile = reserveTakeFile(std::nullopt);
    std::vector<Engine::RoutedTake> routed;
    for (const auto& track : document_.state().tracks.notes())
        if (track.input.audio == AudioInput::routed && document_.armedTrackIDs().contains(track.id))
            routed.push_back({track.id, reserveTakeFile(track.name)});
    const bool hasAudio = interface || !routed.empty();

    if (hasAudio) {
        const auto began = document_.engine().beginRecording(interfaceFile, routed, start, countIn);
        if (!began) {
            // Drop the files made for this take while they are still empty.
            for (const auto& file : reservedTakeFiles_) {
                std::error_code error;
                // The size check keeps a file that already holds data. A failed size query sets
                // the error and also leaves the file alone.
                if (std::filesystem::file_size(file, error) == 0 && !error) std::filesystem::remove(file, error);
            }
            reservedTakeFiles_.clear();
            document_.show(began.error().message, Notice::Tone::warning);
            if (loopBeforeRecording.value_or(false)) setLoop(loopRange(), true);
            loopBeforeRecording.reset();
            return;
        }
    } else if (!wasPlaying) {
        // A take of notes alone needs only a running transport, so the engine is started as for
        // playback; if it was already playing, nothing is sent.
        quorl_result result{};
        if (countIn >= 1)
            (void)quorl_project_transport_play_with_count_in(document_.engine().handle(), std::uint64_t(countIn),
                                                             &result);
        else
            (void)quorl_project_transport_play(document_.engine().handle(), &result);
    }
    // From here the files belong to the running take and must no longer be on the list of files
    // that may be removed.
    reservedTakeFiles_.clear();
    // Captures are accepted from this point, after the old ones were cleared and the engine has
    // started.
    setIsRecording(true);
    setRecordStart(start);
    document_.playStartPosition = start;
    // A copy, so arming or disarming during the take does not change which tracks stopRecording
    // looks at.
    takeTracks = document_.armedTrackIDs();
    takeHasAudio = hasAudio;
    document_.transportClock().setPlaying(true);
}

// During the count-in the answer is the take's start, so notes played early land on its first
// frame. The result is never before that start while the engine can be read; without a reading the
// document's clock answers.
std::int64_t Transport::takePosition() {
    const auto reading = document_.engine().readTransport();
    if (!reading) return document_.transportClock().position();
    if (reading->countIn > 0) return recordStart();
    return std::max(recordStart(), reading->position);
}

std::vector<RecordedNotes> Transport::recordedNotes(std::int64_t end) const {
    const MusicalClock& clock = document_.state().clock;
    const std::int64_t bar = clock.barTicks();
    const std::int64_t beat = MusicalClock::ticksPerWhole / std::int64_t(std::max(clock.denominator(), 1));
    const std::int64_t quantize = document_.services().preferences.integer("pref.recordQuantize");
    // Grid step in ticks: with 3840 ticks to a whole note, a setting of 16 gives 240. A setting
    // below 1 means no snapping, and one finer than a tick gives 0, which the rounding below has
    // to skip.
    const std::int64_t grid = quantize >= 1 ? MusicalClock::ticksPerWhole / quantize : 0;
    const std::int64_t startTick = clock.ticksForSamples(recordStart());
    // The clip begins on the bar line at or before the take's start: with 3840 ticks a bar, a
    // start at tick 5000 gives 3840.
    const std::int64_t clipStart = std::max<std::int64_t>(bar * (startTick / bar), 0);

    std::vector<RecordedNotes> clips;
    for (const auto& track : document_.state().tracks.notes()) {
        const auto notes = midiTake().find(track.id);
        const auto controllers = midiTakeControllers.find(track.id);
        const bool anyNote = notes != midiTake().end() && !notes->second.empty();
        bool anyMove = false;
        if (controllers != midiTakeControllers.end())
            for (const auto& [number, moves] : controllers->second) anyMove = anyMove || !moves.empty();
        if (!anyNote && !anyMove) continue;

        // The clip covers at least the whole take, and notes still held count as ending with it.
        std::int64_t lastFrame = end;
        if (anyNote)
            for (const auto& note : notes->second) lastFrame = std::max(lastFrame, note.end.value_or(end));
        const std::int64_t lastTick = clock.ticksForSamples(lastFrame);
        // Rounds up to whole bars, one at the least. With 3840 ticks a bar and a clip from 0, a
        // last tick of 3840 gives one bar and 3841 gives two, 7680 ticks.
        const std::int64_t length = std::max((lastTick - clipStart + bar - 1) / bar * bar, bar);

        RecordedNotes clip;
        clip.trackID = track.id;
        clip.clipID = "clip-" + lowerUUID();
        clip.sourceID = "midi-source-" + lowerUUID();
        clip.startTicks = clipStart;
        clip.lengthTicks = length;
        if (anyNote)
            for (const auto& note : notes->second) {
                const std::int64_t played = clock.ticksForSamples(note.start);
                std::int64_t snapped = played;
                if (quantize >= 1) {
                    // Snaps to the nearest grid line: on a grid of 240, tick 1000 is 4.17 steps
                    // and becomes 960.
                    if (grid > 0) snapped = std::int64_t(std::round(double(played) / double(grid))) * grid;
                    snapped = std::max<std::int64_t>(snapped, 0);
                }
                NoteWrite write;
                write.id = "note-" + lowerUUID();
                write.pitch = note.pitch;
                write.velocity = std::max(note.velocity, 1);
                // Relative to the clip. Snapping can pull a note ahead of the clip's first bar
                // line, and it then starts at 0.
                write.start = std::max<std::int64_t>(snapped - clipStart, 0);
                // Measured from the tick as played, not as snapped, so quantizing moves a note
                // without stretching it. Very short notes are held to a 32nd of a beat.
                write.length = std::max(clock.ticksForSamples(note.end.value_or(end)) - played, beat / 32);
                clip.notes.push_back(std::move(write));
            }
        // Controller moves keep their played timing; the quantize setting applies to notes only.
        if (controllers != midiTakeControllers.end())
            for (const auto& [number, moves] : controllers->second)
                for (const auto& [frame, value] : moves)
                    clip.controllers[int(number)].push_back(
                        {std::max<std::int64_t>(clock.ticksForSamples(frame) - clipStart, 0), int(value), 0.0});
        clips.push_back(std::move(clip));
    }
    return clips;
}

void Transport::commitRecordedMidi(const std::vector<RecordedNotes>& clips) {
    // One commit per clip, and a refused clip does not keep the later ones from being tried.
    for (const auto& clip : clips)
        document_.commit(localized("Record MIDI"), "ui", [&](std::uint64_t base) {
            return document_.engine().createMidiClip(clip.trackID, clip.clipID, clip.sourceID, clip.startTicks,
                                           clip.lengthTicks, clip.notes, clip.controllers, base);
        });
}

bool Transport::stopRecording() {
    if (!isRecording()) return true;
    // Read while the engine still runs, because this is the frame at which held notes are closed.
    const std::int64_t end = takePosition();
    // Ends capturing before the clips are built, so they are made from a take that no longer
    // grows.
    setIsRecording(false);
    document_.transportClock().setPlaying(false);

    std::vector<std::string> interfaceTracks;
    std::vector<std::string> laneTracks;
    for (const auto& track : document_.state().tracks.notes()) {
        if (!takeTracks.contains(track.id)) continue;
        if (track.input.audio == AudioInput::interface) interfaceTracks.push_back(track.id);
        if (track.input.audio != AudioInput::none) laneTracks.push_back(track.id);
    }
    // The captures stay until a step has taken them: a refused stop must not lose what was played.
    const auto clips = recordedNotes(end);
    // Tracks that recorded only notes can gain a lane too, so they join the list, each once.
    for (const auto& clip : clips)
        if (std::find(laneTracks.begin(), laneTracks.end(), clip.trackID) == laneTracks.end())
            laneTracks.push_back(clip.trackID);
    std::map<std::string, std::size_t> lanesBefore;
    // Counted before the commits, to tell afterwards which tracks really gained a lane.
    for (const auto& id : laneTracks) lanesBefore[id] = document_.state().takeLanes(id).size();

    bool answer = true;
    if (takeHasAudio) {
        const EditContext take = document_.editFor(localized("Record"));
        // apply answers with an error on refusal and with nothing on success, so the recovery
        // below runs only when the stop with audio and notes together was refused.
        if (const auto refused = document_.apply(take, [&](std::uint64_t base) {
                return document_.engine().stopRecording(interfaceTracks, clips, base);
            })) {
            document_.report(take, refused->message);
            // A stop refused for its notes leaves the pass running: place the audio alone, then
            // the notes by themselves. A pass that already ended answers "Not recording".
            const auto audio = document_.apply(take, [&](std::uint64_t base) {
                return document_.engine().stopRecording(interfaceTracks, {}, base);
            });
            if (audio && audio->kind != EngineError::Kind::unavailable) document_.report(take, audio->message);
            quorl_result result{};
            (void)quorl_project_transport_stop(document_.engine().handle(), &result);
            commitRecordedMidi(clips);
        }
        answer = reportTake();
    } else {
        // Without audio there is no recording pass to end: the transport is stopped and the notes
        // are committed by themselves.
        quorl_result result{};
        (void)quorl_project_transport_stop(document_.engine().handle(), &result);
        commitRecordedMidi(clips);
    }
    setMidiTake({});
    midiTakeControllers.clear();
    takeTracks.clear();
    takeHasAudio = false;

    auto visible = document_.visibleTakes();
    // Only tracks whose lane count grew are opened; takes that were already shown stay shown.
    for (const auto& [id, before] : lanesBefore)
        if (document_.state().takeLanes(id).size() > before) visible.insert(id);
    document_.setVisibleTakes(std::move(visible));
    // Comes after the clock has stopped, so switching the loop on again does not pull the playhead
    // into it.
    if (loopBeforeRecording.value_or(false)) setLoop(loopRange(), true);
    loopBeforeRecording.reset();
    // Uses the take's own start, because a seek during the take may have moved the playback start.
    if (returnToStartOnStop()) seek(recordStart());
    return answer;
}

void Transport::flattenTakes(const std::string& target, bool confirm) {
    const std::string trackID = target; // outlives the refresh
    const std::size_t lanes = document_.state().takeLanes(trackID).size();
    if (confirm) {
        const std::string title = localized("Flatten ") + std::to_string(lanes) +
                                  localized(lanes == 1 ? " take" : " takes") + localized("?");
        if (!document_.confirmDeletion(title, localized("What plays stays; the take lanes go. You can undo this."),
                             localized("Flatten")))
            return;
    }
    document_.commit(localized("Flatten Takes"), "ui",
                    [&](std::uint64_t base) { return document_.engine().flattenTakes(trackID, base); });
    // Hidden whatever the engine answered.
    auto visible = document_.visibleTakes();
    visible.erase(trackID);
    document_.setVisibleTakes(std::move(visible));
}

bool Transport::reportTake() {
    // A failed write outranks lost seconds, so at most one of the two notices appears. Whether the
    // take was placed is judged separately and alone decides the answer.
    const auto report = document_.engine().takeReport();
    if (report.writeFailed)
        document_.show(
            localized("The disk stopped taking the recording: the take ends early. Free some space and record again."),
            Notice::Tone::warning);
    else if (report.lostSeconds > 0)
        document_.show(localized("The disk couldn't keep up: ") +
                          QLocale().toString(report.lostSeconds, 'f', 1).toStdString() +
                          localized(" s of the take are silent."),
                      Notice::Tone::warning);
    if (!report.unplaced) return true;
    // The report names one file per line; the first is the one to reveal.
    std::string path = *report.unplaced;
    if (const auto newline = path.find('\n'); newline != std::string::npos) path.resize(newline);
    // A stop that could not place the pass keeps its audio as sources of the project.
    std::error_code ignored;
    // Sources are compared by exact path text, so the reported path is made absolute first. The
    // result only chooses between the two wordings of the notice.
    const std::string absolute = std::filesystem::absolute(path, ignored).string();
    const auto& sources = document_.state().sources.notes();
    const bool kept = std::any_of(sources.begin(), sources.end(),
                                  [&](const AudioSource& source) { return source.path == absolute; });
    const std::string lead = kept ? localized("This take couldn't be placed on its track, so it's kept among the "
                                              "project's sources as “")
                                  : localized("This take couldn't be placed on its track, so it's kept on disk as “");
    document_.show(lead + std::filesystem::path(path).filename().string() + localized("”."), Notice::Tone::warning,
                  false, path);
    return false;
}

} // namespace quorl::studio
