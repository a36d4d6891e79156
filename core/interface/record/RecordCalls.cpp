// Recording through the interface: a pass captures the audio input and the signals routed
// into tracks into take files; its stop places the takes, with the MIDI the application
// captured, as clips in one history step.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/domain/ApplyCommands.h"
#include "core/domain/Takes.h"
#include "core/interface/Publish.h"
#include "core/interface/CommitPath.h"
#include "core/interface/CurrentState.h"
#include "core/interface/InputCapture.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/Publish.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/edits/ImportAudio.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/interface/record/RecordedSource.h"
#include "core/media/DecodeMedia.h"
#include "core/engine/InsertPlan.h"

using quorl::foundation::EntityId;
using quorl::interface::fillResult;
using quorl::interface::inputCapture;
using quorl::interface::protect;
namespace domain = quorl::domain;
namespace platform = quorl::platform;

namespace {

// The least value accepted in the options' size field. A larger one passes, and the fields known
// here are read.
constexpr std::uint64_t kOptionsSize = 56;
constexpr std::uint64_t kMaxRoutedTakes = 16;
constexpr double kRoutedRateHz = 48000.0;
constexpr const char* kOrigin = "native-ui.record";

using quorl::interface::frame::given;

// The input capture does not exist until something has asked for it, hence the null test before
// its writer is consulted.
bool interfaceTakeRecording(const quorl_project& project) {
    return project.inputCapture != nullptr && project.inputCapture->takeWriter().recording();
}

// A pass has no flag of its own. It runs while the input's writer records or the list of routed
// takes is not empty, so begin must fill that list only after nothing can be refused any more, and
// stop must empty it.
bool passRunning(const quorl_project& project) {
    return interfaceTakeRecording(project) || !project.recording.routedTakes.empty();
}

} // namespace

bool quorl_project::recordingRunning() const noexcept { return passRunning(*this); }

namespace {

// The entries carry plain pointers to writers, which stay owned by the engine's pool; only the set
// itself passes to the output engine.
void publishRoutedSet(quorl_project& project, std::vector<quorl::engine::RoutedTakeSet::Entry> entries) {
    auto set = std::make_unique<quorl::engine::RoutedTakeSet>();
    set->entries = std::move(entries);
    // Published even when empty: an empty set, unlike none, makes the audio side let go.
    project.engine.outputEngine->publishRoutedTakes(std::move(set));
}

// A track without an entry counts as having no latency, so its take is placed from its first
// frame.
std::uint32_t arrivalLatency(const quorl_project& project, const EntityId& trackId) {
    const auto found = project.engine.routingPublication.arrivalLatencies.find(trackId.value());
    return found == project.engine.routingPublication.arrivalLatencies.end() ? 0 : found->second;
}

// The first writer of the pool that records nothing, or a new one.
std::size_t freeWriter(quorl_project& project) {
    // A writer counts as free until it is started, so the caller has to start the one it got
    // before asking for the next, or two takes would share it. With two writers of which only the
    // first records, the answer is 1; with both recording, a third is added and the answer is 2.
    // The pool holds pointers, so growing it does not move a writer that the audio side already
    // refers to.
    auto& pool = project.engine.takeWriters;
    for (std::size_t i = 0; i < pool.size(); ++i)
        if (!pool[i]->recording()) return i;
    pool.push_back(std::make_unique<quorl::media::TakeWriter>());
    return pool.size() - 1;
}

// One take file of a stopped pass.
struct FinishedTake {
    std::string path;
    std::uint64_t frames = 0;     // as written, at the file's own rate
    std::uint64_t offset = 0;     // source frames before the pass's start
    // The tracks that get a region from this file: all armed tracks for the interface take, just
    // one for a routed take.
    std::vector<EntityId> tracks;
    // Keeps the asset ids of one stop apart: empty for the interface take, "-routed-0",
    // "-routed-1" and so on for the others.
    std::string suffix;
};

// A decoded take, ready to become clips.
struct PlacedTake {
    EntityId assetId;
    std::uint64_t frames = 0;
    std::uint64_t offset = 0;
    std::vector<EntityId> tracks;
};

// What placing the takes of one stop has made so far.
struct Placing {
    // A private copy of the project on which the commands are tried in the order they are
    // collected, so that a later edit sees what the earlier ones added. The project itself changes
    // only when the collected list is applied as one transaction.
    domain::ProjectState working;
    std::string sequence;
    std::string key;
    std::vector<domain::Command> commands;
    std::vector<domain::Command> imports;  // the takes' sources alone, for a pass that cannot be placed
    std::vector<quorl::engine::ProjectEngine::ImportedRuntime> records;
    std::vector<PlacedTake> placed;
    std::vector<std::string> storedPaths;
};

// Decodes one take file into the store and the working state; a failure's text, else none.
std::optional<std::string> placeTake(quorl_project& project, Placing& placing, const FinishedTake& take) {
    std::string message;
    std::optional<quorl::media::DecodedWav> decoded = quorl::media::decodeMedia(take.path, message);
    if (!decoded) return "The take could not be read: " + message;
    // A file that decodes to no samples is no failure: it adds no asset and no region, and the
    // stop goes on with the next take. It also guarantees at least one frame for the subtraction
    // further down.
    if (decoded->left.empty()) return std::nullopt;

    // Sequence 7 and key "k" give "take-7-k" for the interface take and "take-7-routed-0-k" for
    // the first routed one.
    const EntityId assetId("take-" + placing.sequence + take.suffix + "-" + placing.key);
    const std::uint32_t channels = decoded->right.empty() ? 1 : 2;
    // Channels and length have to be read before the decoded samples are moved into the store.
    // This length counts decoded frames and may differ from the take's own `frames`, which counts
    // them at the file's rate.
    const std::uint64_t frames = decoded->left.size();
    std::optional<quorl::engine::ProjectEngine::ImportedRuntime> record =
        quorl::interface::storeDecoded(project, std::move(*decoded), assetId);
    if (!record) return std::string("The session's media store is full");
    // Noted before the command is tried: if the command is refused, releaseTakes finds the record
    // here and discards the stored samples.
    placing.records.push_back(std::move(*record));

    const std::string stored = std::filesystem::absolute(take.path).string();
    domain::Command command = domain::ImportAudioAsset{domain::AudioAsset{assetId, stored, 48000, channels, frames}};
    if (!domain::applyCommands(placing.working, {command}).accepted) return std::string("The take could not be added");
    // The copy for the fallback list comes first, because the next line moves the command away.
    placing.imports.push_back(command);
    placing.commands.push_back(std::move(command));
    placing.storedPaths.push_back(stored);
    // The offset is held below the length so that the region keeps at least one frame: 300 decoded
    // frames with an offset of 480 give offset 299 and a region one frame long.
    placing.placed.push_back(PlacedTake{assetId, frames, std::min(take.offset, frames - 1), take.tracks});
    return std::nullopt;
}

// Applies one take edit to the working state and keeps its commands; a refusal's text.
std::optional<std::string> applyTakeEdit(Placing& placing, domain::TakeEdit edit) {
    // An edit can fail in two places: while it was being built, which leaves a text in `error`, or
    // when its commands are tried. Its commands join the list only after both have passed, so the
    // list never holds half an edit.
    if (!edit.error.empty()) return std::move(edit.error);
    if (!domain::applyCommands(placing.working, edit.commands).accepted) return std::string("The take could not be placed");
    for (domain::Command& command : edit.commands) placing.commands.push_back(std::move(command));
    return std::nullopt;
}

// Every take file of the pass that holds audio, one per line: what the user may have to
// recover when nothing of the pass was placed.
std::string unplacedFiles(const std::optional<FinishedTake>& interfaceTake, const std::vector<FinishedTake>& routed) {
    std::string text;
    // Files without audio are left out. The interface take comes first and the routed ones follow
    // in their order, with a line break between paths and none at the end.
    auto add = [&](const FinishedTake& take) {
        if (take.frames == 0) return;
        if (!text.empty()) text += '\n';
        text += take.path;
    };
    if (interfaceTake) add(*interfaceTake);
    for (const FinishedTake& take : routed) add(take);
    return text;
}

// The records of a stop that placed nothing go again, with their samples, unless the
// committed state holds their source (a throw after the service applied the change).
void releaseTakes(quorl_project& project, const Placing& placing, std::size_t handedOver) {
    // Collects which of the takes the committed project now refers to. Their runtimes and samples
    // must stay, or the project would point at audio that is gone.
    std::vector<EntityId> held;
    project.service.read(project.principal, [&](const domain::ProjectState& now, std::uint64_t) {
        for (const quorl::engine::ProjectEngine::ImportedRuntime& record : placing.records)
            if (now.assets.find(record.sourceId) != nullptr) held.push_back(record.sourceId);
    });
    auto isHeld = [&](const EntityId& id) {
        for (const EntityId& h : held)
            if (h == id) return true;
        return false;
    };
    auto& list = project.engine.importedRuntimes;
    // The runtimes handed over by this stop are the last `handedOver` entries of the list, so they
    // are taken off from the back: with two handed over, two go, and earlier entries are not
    // touched. The walk ends at the first one whose source is held.
    for (std::size_t i = 0; i < handedOver && !list.empty(); ++i) {
        if (isHeld(list.back().sourceId)) break;
        list.pop_back();
    }
    // Covers all stored takes, including those that had not been handed over yet. It runs after
    // the list is trimmed, so that no listed runtime is left with discarded samples.
    for (const quorl::engine::ProjectEngine::ImportedRuntime& record : placing.records)
        if (!isHeld(record.sourceId)) project.engine.assetStore.discard(record.assetNumber);
}

// The two lists run in parallel: the source and the clip at one index come from the same entry.
struct CheckedNotes {
    std::vector<domain::MidiSource> sources;
    std::vector<domain::MidiClip> clips;
};

// The notes entries as sources and clips, or the refusal's text. The sources are checked
// against the current state, as the stop will add them.
std::optional<std::string> checkNotes(quorl_project& project, const quorl_recorded_notes* notes, std::uint64_t count,
                                      CheckedNotes& out) {
    std::vector<domain::Command> adds;
    for (std::uint64_t i = 0; i < count; ++i) {
        const quorl_recorded_notes& entry = notes[i];
        // A null note list is accepted with a count of 0, so a clip may be recorded empty; its
        // length, however, must not be 0.
        if (!given(entry.track_id) || !given(entry.clip_id) || !given(entry.source_id) || entry.length_ticks == 0 ||
            (entry.notes == nullptr && entry.note_count != 0))
            return std::string("Recorded notes need a track, clip, source and a nonzero length");
        quorl::interface::BuiltSource built =
            quorl::interface::recordedSource(EntityId(entry.source_id), entry.length_ticks, entry.notes,
                                             entry.note_count, entry.lanes, entry.lane_count);
        if (!built.source) return std::move(built.error);
        // The source is copied for the trial before the next line moves it into the result.
        adds.push_back(domain::AddMidiSource{*built.source});
        out.sources.push_back(std::move(*built.source));
        domain::MidiClip clip;
        clip.id = EntityId(entry.clip_id);
        clip.trackId = EntityId(entry.track_id);
        clip.sourceId = EntityId(entry.source_id);
        clip.startTicks = entry.start_ticks;
        // The clip shows its source from the start and over its whole length.
        clip.offsetTicks = 0;
        clip.lengthTicks = entry.length_ticks;
        out.clips.push_back(std::move(clip));
    }
    if (!adds.empty()) {
        // Tried on a copy, with all sources together, so that a clash between two entries can show
        // as well as one with the project. Clips are not tried here; whether they fit their tracks
        // is found only when the stop places them.
        domain::ProjectState trial = quorl::interface::currentState(project);
        if (!domain::applyCommandHandlers(trial, adds).accepted)
            return std::string("The recorded notes could not be added");
    }
    return std::nullopt;
}

} // namespace

extern "C" {

// Checks the whole request first, then starts the writers, and only then marks the pass as running
// and moves the transport. A refusal therefore leaves no pass behind. The interface take and the
// routed takes are both optional, but one of them must be asked for.
quorl_status quorl_project_record_begin(quorl_project* project, const quorl_record_options* options,
                                        quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // A null take path means no interface take, whereas an empty one is refused as a mistake.
        if (project == nullptr || options == nullptr || options->size < kOptionsSize ||
            (options->take_path != nullptr && options->take_path[0] == '\0') ||
            options->routed_count > kMaxRoutedTakes ||
            (options->routed_count != 0 && (options->track_ids == nullptr || options->take_paths == nullptr)))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Project and recording options are required");
        const quorl_record_options o = *options;
        if (project->exportRunning()) return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "Exporting");
        if (o.take_path == nullptr && o.routed_count == 0)
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Nothing to record");
        if (passRunning(*project)) return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "Already recording");

        const domain::ProjectState state = quorl::interface::currentState(*project);
        for (std::uint64_t i = 0; i < o.routed_count; ++i) {
            if (!given(o.track_ids[i]) || !given(o.take_paths[i]))
                return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Every routed take needs a track and a path");
            // Tracks are checked before the input opens or a file is created, so a wrong id costs
            // nothing. Unknown tracks and buses are both refused.
            const domain::Track* track = state.tracks.find(EntityId(o.track_ids[i]));
            if (track == nullptr || track->kind == domain::kTrackKindBus)
                return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Routed takes record onto tracks");
        }

        auto& rec = project->recording;
        bool interfaceStarted = false;
        if (o.take_path != nullptr) {
            if (inputCapture(*project).open() != 0)
                return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0,
                                  "The input device could not open. Check microphone access in system settings.");
            std::string error;
            if (!project->inputCapture->startTake(o.take_path, error))
                return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, error);
            // Kept because the stop needs the path for the report, for decoding and for removing
            // an empty file.
            rec.interfaceTakePath = o.take_path;
            interfaceStarted = true;
        }

        std::vector<quorl_project::RoutedTake> takes;
        std::vector<quorl::engine::RoutedTakeSet::Entry> entries;
        for (std::uint64_t i = 0; i < o.routed_count; ++i) {
            const EntityId trackId(o.track_ids[i]);
            const std::optional<std::uint32_t> target = project->engine.bridge->targetFor(trackId);
            const std::size_t index = freeWriter(*project);
            quorl::media::TakeWriter& writer = *project->engine.takeWriters[index];
            std::string error;
            // The target is tested first, so no file is started for a track the engine does not
            // know yet. The writer that fails here is not in `takes`, so the clean-up below
            // finishes only those that did start.
            if (!target || !writer.start(o.take_paths[i], kRoutedRateHz, 2, error)) {
                // Nothing of a refused pass keeps recording; its files stay where they are.
                for (const quorl_project::RoutedTake& started : takes) project->engine.takeWriters[started.writer]->finish();
                if (interfaceStarted) project->inputCapture->finishTake();
                return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0,
                                  target ? error : std::string("The track isn't playing yet"));
            }
            // The latency is noted now, with the routing under which the pass begins; the stop
            // uses this value even if the routing has changed by then.
            takes.push_back({trackId, o.take_paths[i], index, arrivalLatency(*project, trackId)});
            entries.push_back({*target, &writer});
        }

        // The writers reach the audio side before the transport is told to seek and play, so that
        // they are in place when playback starts.
        publishRoutedSet(*project, std::move(entries));
        rec.routedTakes = std::move(takes);
        rec.recordStart = o.start_frame;
        rec.countIn = o.count_in_frames;
        // Like the routed latencies, this is the value at the start of the pass; it becomes part
        // of the interface take's offset.
        rec.engineLatency = project->engine.outputEngine->publishedLatency();
        // A full transport queue is not reported: the takes record either way.
        (void)project->engine.transport.trySeek(o.start_frame);
        if (o.count_in_frames != 0)
            (void)project->engine.transport.tryPlayWithCountIn(o.count_in_frames);
        else
            (void)project->engine.transport.tryPlay();
        return fillResult(result, QUORL_STATUS_OK, 0, "Recording");
    });
}

// Runs in three stages. Arguments and notes are checked while the pass still records; then the
// pass ends and its files are closed; then the takes are decoded, tried on a working copy and
// applied as one change. A failure in the last stage no longer brings the pass back, so the take
// report names the files instead.
quorl_status quorl_project_record_stop_with_notes(quorl_project* project, uint64_t base_revision,
                                                  const char* const* armed_track_ids, uint64_t armed_track_count,
                                                  const quorl_recorded_notes* notes, uint64_t notes_count,
                                                  const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(key) || (notes == nullptr && notes_count != 0))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Project and key are required");
        if (!passRunning(*project))
            return fillResult(result, QUORL_STATUS_UNAVAILABLE, base_revision, "Not recording");

        // Checked while the pass still records, so that a caller can correct the call and
        // stop again without losing the pass.
        std::vector<EntityId> armed;
        // A null list means no armed tracks, whatever the count.
        for (std::uint64_t i = 0; armed_track_ids != nullptr && i < armed_track_count; ++i) {
            if (!given(armed_track_ids[i]))
                return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, "Every armed track needs an ID");
            armed.emplace_back(armed_track_ids[i]);
        }
        CheckedNotes checked;
        if (std::optional<std::string> refused = checkNotes(*project, notes, notes_count, checked))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, *refused);

        // From here on the pass ends, whatever follows.
        auto& rec = project->recording;
        (void)project->engine.transport.tryStop();
        // The empty set goes out before the writers are finished below, so that the audio side is
        // told to let go of them before their files are closed.
        publishRoutedSet(*project, {});
        std::vector<quorl_project::RoutedTake> routedTakes = std::move(rec.routedTakes);
        rec.routedTakes.clear();
        // Reset only now: a call refused above leaves the report of the previous stop readable.
        rec.report = {};

        std::vector<FinishedTake> routed;
        for (std::size_t j = 0; j < routedTakes.size(); ++j) {
            quorl::media::TakeWriter& writer = *project->engine.takeWriters[routedTakes[j].writer];
            // The writer's loss count and failure flag are read after finish, when the file has
            // taken all it will get. Losses add up over all takes of the pass, and one failed
            // write marks the whole report.
            const std::uint64_t frames = writer.finish();
            rec.report.lostFrames += writer.droppedFrames();
            rec.report.writeFailed = rec.report.writeFailed || writer.writeFailed();
            routed.push_back({routedTakes[j].path, frames, routedTakes[j].arrivalLatency, {routedTakes[j].trackId},
                              "-routed-" + std::to_string(j)});
        }

        std::optional<FinishedTake> interfaceTake;
        bool placeInterface = false;
        std::string interfaceUnplaced;
        if (interfaceTakeRecording(*project)) {
            platform::RtAudioInput& input = *project->inputCapture;
            const std::uint64_t frames = input.finishTake();
            rec.report.lostFrames += input.takeWriter().droppedFrames();
            rec.report.writeFailed = rec.report.writeFailed || input.takeWriter().writeFailed();
            interfaceTake = FinishedTake{rec.interfaceTakePath, frames,
                                         rec.countIn + rec.engineLatency + input.latencyFrames(), armed, ""};
            placeInterface = frames > 0 && !armed.empty();
            // Audio that was captured with no track armed is not placed; its path is kept so that
            // the report can name it at the end.
            if (frames > 0 && !placeInterface) interfaceUnplaced = rec.interfaceTakePath;
            if (frames == 0) {
                std::error_code ignored;
                // The form with an error code does not throw, so a file that cannot be removed
                // does not disturb the stop.
                std::filesystem::remove(rec.interfaceTakePath, ignored);
            }
        }

        // Until one of the endings below writes its own text, the report names the first take file
        // with audio, the interface take before the routed ones.
        if (interfaceTake && interfaceTake->frames > 0) {
            rec.report.text = interfaceTake->path;
        } else {
            for (const FinishedTake& take : routed)
                if (take.frames > 0) {
                    rec.report.text = take.path;
                    break;
                }
        }

        Placing placing;
        placing.working = quorl::interface::currentState(*project);
        // The number is used up even when this stop fails, so the ids of the next stop do not
        // repeat those made here.
        placing.sequence = std::to_string(project->identifierSequence++);
        placing.key = key;
        std::size_t handedOver = 0;

        // Nothing of the pass is placed: every take file with audio is named for recovery
        // and the samples stored for them are let go.
        auto giveUp = [&] {
            releaseTakes(*project, placing, handedOver);
            rec.report.text = unplacedFiles(interfaceTake, routed);
        };
        auto failed = [&](quorl_status status, std::uint64_t revision, const std::string& message) {
            giveUp();
            return fillResult(result, status, revision, message);
        };
        auto handOver = [&] {
            for (quorl::engine::ProjectEngine::ImportedRuntime& record : placing.records) {
                // Copied, not moved, because releaseTakes still needs the ids in placing.records.
                // The count grows with each entry, so that an exception halfway takes back just
                // what was added.
                project->engine.importedRuntimes.push_back(record);
                ++handedOver;
            }
        };
        // Takes that were read but cannot go onto their tracks (a track full of take lanes is
        // found only now) stay in the project as its sources, in the one step of this stop, so
        // that nothing recorded is left only on disk. The caller hears the refusal with the
        // revision that holds them; the take report names their files.
        auto keepAsSources = [&](const std::string& refusal) -> quorl_status {
            // Without a decoded take, for example when only notes were recorded, there is nothing
            // to keep and the refusal goes out as a plain failure.
            if (placing.imports.empty()) return failed(QUORL_STATUS_INVALID_ARGUMENT, base_revision, refusal);
            handOver();
            // The same key can be used here because the main transaction further down has not been
            // sent: the paths that lead here return before it.
            const quorl::application::ApplyResult kept = quorl::interface::applyAndRecord(
                *project, quorl::interface::transaction(*project, base_revision, key, std::move(placing.imports),
                                                        kOrigin));
            // A replayed answer is treated like a refusal, since it does not stand for a change
            // made by this call.
            if (kept.status != 0 || kept.replayed) return failed(QUORL_STATUS_INVALID_ARGUMENT, base_revision, refusal);
            rec.report.text = unplacedFiles(interfaceTake, routed);
            for (const std::string& path : placing.storedPaths) project->engine.decodedMediaPaths.insert(path);
            if (auto unpublished = quorl::interface::publishAfterCommit(
                    *project, kept.revision, "Committed, but the audio engine could not be updated", result))
                return *unpublished;
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, kept.revision, refusal);
        };

        quorl::application::ApplyResult applied;
        try {
            // The interface take goes first, which fixes the order of the imports and of the
            // region numbers.
            if (placeInterface)
                if (std::optional<std::string> refused = placeTake(*project, placing, *interfaceTake))
                    return failed(QUORL_STATUS_INTERNAL, base_revision, *refused);
            for (const FinishedTake& take : routed) {
                if (take.frames == 0) continue;
                if (std::optional<std::string> refused = placeTake(*project, placing, take))
                    return failed(QUORL_STATUS_INTERNAL, base_revision, *refused);
            }

            if (placing.placed.empty() && notes_count == 0) {
                rec.report.text = interfaceUnplaced;
                return fillResult(result, QUORL_STATUS_OK, base_revision, "Nothing was recorded");
            }

            // Sources go in before the clips, because the take edits below are built on the
            // working state and the clips refer to these sources by id.
            for (const domain::MidiSource& source : checked.sources) {
                domain::Command add = domain::AddMidiSource{source};
                if (!domain::applyCommands(placing.working, {add}).accepted)
                    return keepAsSources("The recorded notes could not be added");
                placing.commands.push_back(std::move(add));
            }

            // Marks the clips that went in together with an audio take, so that the last loop does
            // not place them a second time.
            std::vector<bool> paired(checked.clips.size(), false);
            std::uint64_t n = 0;
            for (const PlacedTake& take : placing.placed) {
                for (const EntityId& trackId : take.tracks) {
                    // The counter runs across all takes and tracks of the stop: with sequence 7
                    // the ids are "take-region-7-0", "take-region-7-1" and so on. A number already
                    // present in the working state is skipped, and the next region continues after
                    // it.
                    EntityId regionId("take-region-" + placing.sequence + "-" + std::to_string(n++));
                    while (placing.working.regions.peek(regionId) != nullptr)
                        regionId = EntityId("take-region-" + placing.sequence + "-" + std::to_string(n++));
                    domain::AudioRegion region;
                    region.id = regionId;
                    region.trackId = trackId;
                    region.assetId = take.assetId;
                    // The region sits where the recording was to start; the latency and count-in
                    // are skipped inside the source instead of moving the region.
                    region.start = rec.recordStart;
                    region.sourceOffset = take.offset;
                    region.length = take.frames - take.offset;

                    // The list's size stands for "no clip found", and the search stops at the
                    // first clip on this track. With clips on tracks A and B, an audio take on B
                    // finds index 1 and the two go in as one edit, while the clip on A waits for
                    // the last loop. A second audio take on B finds the same clip already paired
                    // and goes in alone.
                    std::size_t first = checked.clips.size();
                    for (std::size_t c = 0; c < checked.clips.size() && first == checked.clips.size(); ++c)
                        if (checked.clips[c].trackId == trackId) first = c;
                    domain::TakeEdit edit;
                    if (first < checked.clips.size() && !paired[first]) {
                        paired[first] = true;
                        edit = domain::recordTakes(placing.working, region, checked.clips[first], regionId.value());
                    } else {
                        edit = domain::recordTake(placing.working, region, regionId.value());
                    }
                    if (std::optional<std::string> refused = applyTakeEdit(placing, std::move(edit)))
                        return keepAsSources(*refused);
                }
            }
            // What remains are clips on tracks without an audio take and further clips on a track
            // whose first clip was paired.
            for (std::size_t c = 0; c < checked.clips.size(); ++c) {
                if (paired[c]) continue;
                domain::TakeEdit edit =
                    domain::recordMidiTake(placing.working, checked.clips[c], checked.clips[c].id.value() + "-take");
                if (std::optional<std::string> refused = applyTakeEdit(placing, std::move(edit)))
                    return keepAsSources(*refused);
            }

            if (placing.commands.empty()) return fillResult(result, QUORL_STATUS_OK, base_revision, "Nothing to place");

            // The runtimes are listed before the change is applied, so that the engine already has
            // them when the project starts to refer to the new assets. If the change is refused,
            // giveUp takes them off again.
            handOver();
            applied = quorl::interface::applyAndRecord(
                *project, quorl::interface::transaction(*project, base_revision, key, std::move(placing.commands),
                                                        kOrigin));
            if (applied.status != 0 || applied.replayed) {
                giveUp();
                return quorl::interface::mapApply(applied, result);
            }
        } catch (...) {
            // Samples are released and files named before the exception goes on. If it came after
            // the change was committed, releaseTakes finds the sources held and leaves them alone.
            giveUp();
            throw;
        }

        // After a successful stop the report names just the interface take that had no armed
        // track, and is empty otherwise.
        rec.report.text = interfaceUnplaced;
        for (const std::string& path : placing.storedPaths) project->engine.decodedMediaPaths.insert(path);
        // The change is already committed at this point, so a failed publication is answered with
        // the new revision and nothing is taken back.
        if (auto failed = quorl::interface::publishAfterCommit(
                *project, applied.revision, "Committed, but the audio engine could not be updated", result))
            return *failed;
        return quorl::interface::mapApply(applied, result);
    });
}

// Reads the report of the last stop that ended a pass. Each output is optional, and a null project
// gives 0, 0 and an empty text.
void quorl_project_take_report(quorl_project* project, uint64_t* lost_frames, uint8_t* write_failed, char* buffer,
                               uint64_t capacity) {
    const quorl_project::TakeReport* report = project != nullptr ? &project->recording.report : nullptr;
    if (lost_frames != nullptr) *lost_frames = report != nullptr ? report->lostFrames : 0;
    if (write_failed != nullptr) *write_failed = report != nullptr && report->writeFailed ? 1 : 0;
    if (buffer == nullptr || capacity == 0) return;
    const std::string empty;
    const std::string& text = report != nullptr ? report->text : empty;
    // Leaves room for the closing NUL: a text of 10 bytes in a buffer of 8 gives 7 bytes and the
    // NUL. The comparison is done in 64 bits, the type of the capacity, before it is narrowed.
    const std::size_t copied = static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), capacity - 1));
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
}

} // extern "C"
