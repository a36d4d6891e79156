// Export: checking the options, the export job and its thread, progress with collection,
// and cancelling.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/domain/SongMetadataFields.h"
#include "core/engine/Bounce.h"
#include "core/interface/CurrentState.h"
#include "core/interface/MetadataEntries.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/Publish.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/media/writers/AudioFileFormat.h"
#include "core/media/writers/Mp3Encoder.h"
#include "core/platform/plugins/ControllablePlugin.h"
#include "core/tags/FileTags.h"

using quorl::interface::fillResult;
using quorl::interface::protect;

// The record's layout is part of the interface: callers of any language build it by offset.
static_assert(offsetof(quorl_export_options, start_frame) == 8);
static_assert(offsetof(quorl_export_options, file_type) == 24);
static_assert(offsetof(quorl_export_options, sample_rate) == 28);
static_assert(offsetof(quorl_export_options, tail_seconds) == 40);
static_assert(offsetof(quorl_export_options, stem_paths) == 72);
// The second block of the options begins here, so kFirstBlock must equal this offset. In the same
// way kSecondBlock is the offset of embed_metadata, 116, and kThirdBlock the full size, 152.
static_assert(offsetof(quorl_export_options, stem_pre_fader) == 80);
static_assert(offsetof(quorl_export_options, normalize) == 88);
static_assert(offsetof(quorl_export_options, bit_rate_kbps) == 112);
static_assert(offsetof(quorl_export_options, embed_metadata) == 116);
static_assert(offsetof(quorl_export_options, metadata_count) == 144);
static_assert(sizeof(quorl_export_options) == 152);
static_assert(offsetof(quorl_export_progress, state) == 4);
static_assert(offsetof(quorl_export_progress, frames) == 16);
// Progress records of 24 to 47 bytes do not hold all the loudness fields;
// quorl_project_export_progress fills those from 48 bytes on.
static_assert(offsetof(quorl_export_progress, lufs) == 24);
static_assert(sizeof(quorl_export_progress) == 48);
static_assert(sizeof(quorl_metadata_entry) == 24);

namespace {

constexpr std::uint32_t kFirstBlock = 80;
constexpr std::uint32_t kSecondBlock = 116;
constexpr std::uint32_t kThirdBlock = 152;

using Plugins = std::vector<quorl::instrument::PluginProcessor*>;

// The blocks the caller's size covers; the fields of the others at their defaults.
quorl_export_options readOptions(const quorl_export_options& given) {
    quorl_export_options o{};
    // The size is rounded down to a whole block: 100 copies 80 bytes, 120 copies 116 and 200
    // copies 152, so nothing past the known record is read. At least 80 bytes are copied, so a
    // smaller size must be refused before the call.
    const std::uint32_t bytes = given.size >= kThirdBlock ? kThirdBlock
                                : given.size >= kSecondBlock ? kSecondBlock
                                                             : kFirstBlock;
    std::memcpy(static_cast<void*>(&o), &given, bytes);
    // The initializer has already zeroed what was not copied. The two loudness values are the ones
    // whose defaults are not zero.
    if (bytes < kSecondBlock) {
        o.stem_pre_fader = nullptr;
        o.normalize = 0;
        o.target_lufs = -14.0;
        o.ceiling_db = -1.0;
        o.bit_rate_kbps = 0;
    }
    if (bytes < kThirdBlock) {
        o.embed_metadata = 0;
        o.song_name = nullptr;
        o.software = nullptr;
        o.metadata = nullptr;
        o.metadata_count = 0;
    }
    // Holds for records of every size: a caller that knows the field can pass 0 to get 256 kbps.
    if (o.bit_rate_kbps == 0) o.bit_rate_kbps = 256;
    return o;
}

// The pointers are borrowed from the engine, with empty slots left out. The list is a copy made at
// the call, so the export thread walks its own list and not the engine's collection.
Plugins livePlugins(const quorl_project& project) {
    Plugins plugins;
    for (const auto& [id, processor] : project.engine.livePlugins)
        if (processor) plugins.push_back(processor.get());
    return plugins;
}

// Plug-ins that are not a ControllablePlugin fail the cast and are skipped.
void setRendering(const quorl_project& project, bool on) {
    for (auto* processor : livePlugins(project))
        if (auto* controllable = dynamic_cast<quorl::platform::ControllablePlugin*>(processor))
            controllable->setRendering(on);
}

// Live playback as it was before the export: the exporting flag down, plug-ins out of
// rendering, the metronome, loop and playhead back, the engine running again if it ran
// (its start switches publishing on and republishes with force).
void restoreLive(quorl_project& project, const quorl_project::ExportJob& job) {
    // Lowered before the engine start at the end, which refuses while an export counts as running.
    project.exporting.store(false, std::memory_order_release);
    setRendering(project, false);
    project.engine.metronome.setEnabled(job.savedMetronomeEnabled.value_or(false));
    // 0 to 0 is the loop switched off. quorl_project_set_loop and quorl_project_set_metronome may
    // have replaced the saved values during the export, so the last choice made wins over the
    // state at its start.
    const auto loop = job.savedLoop.value_or(std::pair<std::uint64_t, std::uint64_t>{0, 0});
    (void)project.engine.transport.trySetLoop(loop.first, loop.second);
    (void)project.engine.transport.trySeek(job.savedPosition);
    // Latencies are refreshed after the plug-ins leave rendering and before the engine start
    // republishes the project.
    for (auto* processor : livePlugins(project)) (void)processor->refreshLatency();
    if (job.engineWasRunning) (void)quorl_project_engine_start(&project, nullptr);
}

// Body of the export thread. It owns the request and the plug-in list but only borrows project and
// job, so both must stay alive until the thread is joined.
void runExport(quorl_project* project, quorl_project::ExportJob* job, quorl::engine::BounceRequest request,
               Plugins plugins) {
    // Offline mode is entered on this thread before the bounce, and left again below whether the
    // bounce succeeds or throws.
    for (auto* processor : plugins) {
        processor->setOffline(true);
        processor->reset();
    }
    // An exception that leaves a std::thread's function ends the process, so each one becomes ok =
    // false with a message.
    try {
        const quorl::engine::BounceResult result =
            quorl::engine::bounce(*project->engine.outputEngine, project->engine.transport, request, *job);
        job->ok = result.ok != 0;
        job->cancelled = result.cancelled != 0;
        job->message = result.message;
        job->frames = result.frames;
        job->note = result.note;
        job->lufs = result.lufs;
        job->truePeakDb = result.truePeakDb;
        job->gainDb = result.gainDb;
    } catch (const std::exception& error) {
        job->ok = false;
        job->message = error.what();
    } catch (...) {
        job->ok = false;
        job->message = "Unknown internal error";
    }
    for (auto* processor : plugins) processor->setOffline(false);
    // Must stay the thread's last write to the job. The release pairs with the acquire load in
    // quorl_project_export_progress, so a caller that sees done also sees the plain result fields
    // written above.
    job->done.store(true, std::memory_order_release);
}

// Called once isSupported has refused the format. The text is chosen by type alone and lists the
// whole accepted range, without telling which value was wrong.
std::string formatProblem(quorl::media::AudioFileType type) {
    switch (type) {
    case quorl::media::AudioFileType::aac: return "AAC needs 44.1 or 48 kHz and 64-320 kbps";
    case quorl::media::AudioFileType::mp3: return "MP3 needs 44.1 or 48 kHz and 128-320 kbps";
    default: return "Bit depth must be 16, 24 or 32 and the rate 44.1, 48, 88.2 or 96 kHz";
    }
}

// Two outputs aimed at one file would each be written in full, and the last to finish would
// replace the other: refused before anything is written. Paths are compared as the files
// they name (made absolute, links of existing folders resolved), so "a/../x.wav" and
// "x.wav" are one file.
bool sharesAFile(const quorl::engine::BounceRequest& request) {
    std::vector<std::filesystem::path> paths;
    auto add = [&](const std::string& path) {
        std::error_code ec;
        std::filesystem::path made = std::filesystem::absolute(path, ec);
        if (!ec) made = std::filesystem::weakly_canonical(made, ec);
        // A path that cannot be resolved is compared by its text with the dots folded, so the
        // error alone does not refuse the export.
        paths.push_back(ec ? std::filesystem::path(path).lexically_normal() : made);
    };
    if (request.mixPath) add(*request.mixPath);
    for (const auto& stem : request.stems) add(stem.path);
    // Sorting puts equal paths next to each other, and neighbours are all that adjacent_find
    // compares.
    std::sort(paths.begin(), paths.end());
    return std::adjacent_find(paths.begin(), paths.end()) != paths.end();
}

// The first clip of the state whose render is still not installed.
std::string unrenderedClip(const quorl_project& project, const quorl::domain::ProjectState& state) {
    for (const auto& region : state.regions)
        if (project.engine.warpRenders.rendering(region.id.value())) return region.id.value();
    return {};
}

} // namespace

extern "C" {

// Type 4 depends on the MP3 encoder being found. Unknown numbers, 0 included, answer 0.
int quorl_export_file_type_available(uint32_t file_type) {
    if (file_type >= 1 && file_type <= 3) return 1;
    if (file_type == 4) return quorl::media::mp3EncoderAvailable() ? 1 : 0;
    return 0;
}

// Runs in two halves. Up to the metadata, options and project are only checked, so a refusal
// leaves live playback as it was. Then the live state is saved, the device stopped, the snapshot
// published and the thread started; a failed publish or thread start goes through restoreLive.
quorl_status quorl_project_export_start(quorl_project* project, const quorl_export_options* options,
                                        quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        using quorl::media::AudioFileType;
        constexpr quorl_status invalid = QUORL_STATUS_INVALID_ARGUMENT;
        if (project == nullptr || options == nullptr || options->size < kFirstBlock)
            return fillResult(result, invalid, 0, "Project and export options are required");
        if (project->exportRunning())
            return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "An export is already running");
        if (project->recordingRunning())
            return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "Stop recording before exporting");
        // From here on only this copy is read, since a shorter record from the caller does not
        // hold the later fields.
        const quorl_export_options o = readOptions(*options);
        if (o.end_frame <= o.start_frame) return fillResult(result, invalid, 0, "The export range is empty");
        if (o.file_type < 1 || o.file_type > 4) return fillResult(result, invalid, 0, "Export as WAV, AIFF, AAC or MP3");
        if (o.file_type == 4 && !quorl::media::mp3EncoderAvailable())
            return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "MP3 export needs libmp3lame, which was not found");
        // isfinite is needed for NaN, which neither of the two range comparisons would refuse.
        if (!std::isfinite(o.tail_seconds) || o.tail_seconds < 0.0 || o.tail_seconds > 60.0)
            return fillResult(result, invalid, 0, "The tail must be 0 to 60 seconds");
        if (o.normalize > 2) return fillResult(result, invalid, 0, "Unknown normalizing");
        // The loudness values count only with normalizing on, so with normalize 0 whatever they
        // hold is not refused.
        if (o.normalize != 0 &&
            !(std::isfinite(o.target_lufs) && o.target_lufs >= -40.0 && o.target_lufs <= 0.0 &&
              std::isfinite(o.ceiling_db) && o.ceiling_db >= -12.0 && o.ceiling_db <= 0.0))
            return fillResult(result, invalid, 0, "Loudness target -40 to 0 LUFS, ceiling -12 to 0 dB");

        quorl::engine::BounceRequest request;
        request.rangeStart = o.start_frame;
        request.rangeEnd = o.end_frame;
        // The interface counts file types from 1 and the enumeration from 0, so 4 for MP3 becomes
        // 3. The check for 1 to 4 above keeps a 0 from wrapping here.
        request.format.type = static_cast<AudioFileType>(o.file_type - 1);
        request.format.bitDepth = o.bit_depth;
        request.format.sampleRate = o.sample_rate;
        request.format.bitRate = o.bit_rate_kbps;
        if (!quorl::media::isSupported(request.format))
            return fillResult(result, invalid, 0, formatProblem(request.format.type));
        // A null mix path means no mixdown is wanted, while an empty one is an error.
        if (o.mix_path != nullptr && o.mix_path[0] == '\0')
            return fillResult(result, invalid, 0, "The mix path is invalid");
        if (o.mix_path != nullptr) request.mixPath = o.mix_path;

        // Serves only to look up the stems' tracks. When the read is refused it has no tracks, so
        // a stem answers "No such track", while a mixdown alone goes on to the access check
        // further down.
        const quorl::domain::ProjectState current = quorl::interface::currentState(*project);
        // Runs parallel to request.stems: stemNames[i] is the name of the track behind stems[i].
        // The stem tags below rely on both being filled together.
        std::vector<std::string> stemNames;
        if (o.stem_count > 0) {
            if (o.stem_track_ids == nullptr || o.stem_paths == nullptr)
                return fillResult(result, invalid, 0, "Stems need track IDs and paths");
            for (std::uint64_t i = 0; i < o.stem_count; ++i) {
                const char* id = o.stem_track_ids[i];
                const char* path = o.stem_paths[i];
                if (id == nullptr || id[0] == '\0' || path == nullptr || path[0] == '\0')
                    return fillResult(result, invalid, 0, "Every stem needs a track and a path");
                // Runtime targets outlive their tracks: a deleted track would export silence.
                const quorl::foundation::EntityId trackId(id);
                const auto* track = current.tracks.find(trackId);
                const auto target = project->engine.bridge->targetFor(trackId);
                if (track == nullptr || !target)
                    return fillResult(result, QUORL_STATUS_NOT_FOUND, 0, std::string("No such track: ") + id);
                // A null stem_pre_fader means no stem is taken before the fader, which is also
                // what callers with the 80-byte record get.
                const bool preFader = o.stem_pre_fader != nullptr && o.stem_pre_fader[i] != 0;
                request.stems.push_back({*target, path, static_cast<std::uint8_t>(preFader ? 1 : 0), std::nullopt});
                stemNames.push_back(track->name);
            }
        }
        if (!request.mixPath && request.stems.empty())
            return fillResult(result, invalid, 0, "Choose a mixdown, stems, or both");
        if (sharesAFile(request))
            return fillResult(result, invalid, 0, "The mixdown and the stems need different file names");

        // This snapshot supplies the clips, tempo, metadata and revision of the export, and here a
        // refused read is reported as one.
        auto access = project->service.snapshot(project->principal);
        if (!access.allowed) return fillResult(result, QUORL_STATUS_UNAUTHORIZED, 0, access.message);
        const quorl::application::ProjectSnapshot& snapshot = access.snapshot;

        // Warped clips play rendered copies: an export must not go ahead without one.
        if (!project->engine.warpRenders.finishAll(snapshot.state, project->engine.warpSources()))
            return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0,
                              "A warped clip could not be rendered: " + unrenderedClip(*project, snapshot.state));

        request.untilSilent = o.until_silent != 0 ? 1 : 0;
        request.tailSeconds = o.tail_seconds;
        request.normalize = o.normalize;
        request.targetLufs = o.target_lufs;
        request.ceilingDb = o.ceiling_db;
        request.software = o.software != nullptr ? o.software : "Quorl";
        if (o.embed_metadata != 0) {
            // A copy, so the entries passed for this export are laid over the project's metadata
            // without changing the project. It is normalized before the tags are made from it, and
            // a problem text refuses the export.
            quorl::domain::SongMetadata metadata = snapshot.state.metadata;
            if ((o.metadata == nullptr && o.metadata_count != 0) ||
                !quorl::interface::readMetadataEntries(o.metadata, static_cast<std::size_t>(o.metadata_count), metadata))
                return fillResult(result, invalid, 0, "Each metadata field needs a key and its values");
            const std::string problem = quorl::domain::normalizeMetadata(metadata);
            if (!problem.empty()) return fillResult(result, invalid, 0, problem);
            const quorl::tags::FieldMap fields =
                quorl::tags::resolve(metadata, o.song_name != nullptr ? o.song_name : "", snapshot.state.clock.tempo);
            if (request.mixPath) request.mixTags = fields;
            for (std::size_t i = 0; i < request.stems.size(); ++i)
                request.stems[i].tags = quorl::tags::stemFields(fields, stemNames[i]);
            request.pictures = metadata.pictures;
        }

        // The job stays local until its thread has started, so a failure before then leaves an
        // earlier exportJob and its result in place.
        auto job = std::make_unique<quorl_project::ExportJob>();
        quorl::transport::Snapshot reading;
        // Read before the transport is stopped. Without a new reading the cached one serves, and
        // with none at all the loop is saved as off and the playhead as 0.
        if (project->engine.transport.tryReadLatest(reading)) project->engine.publicationCaches.latestTransport = reading;
        const auto& latest = project->engine.publicationCaches.latestTransport;
        // Has to be read before the stops below, or restoreLive would find an engine that was not
        // running and leave it off. The same holds for the metronome, which is switched off
        // further down.
        job->engineWasRunning = project->engine.outputEngine->running();
        job->savedMetronomeEnabled = project->engine.metronome.enabled();
        job->savedLoop.emplace(latest ? latest->loopStart : 0, latest ? latest->loopEnd : 0);
        job->savedPosition = latest ? latest->position : 0;

        (void)project->engine.transport.tryStop();
        // The device is stopped before the plug-ins change to rendering and the bounce takes over
        // the transport, so live playback and the export do not drive them together.
        project->engine.outputEngine->stop();
        project->engine.bridge->setPublishingEnabled(false);
        project->engine.metronome.setEnabled(false);
        setRendering(*project, true);

        // From here on every failure puts live playback back before it answers.
        bool published = false;
        try {
            // The export thread plays MIDI through the bank: it is made before that starts.
            (void)project->engine.instrumentBank();
            published = project->engine.publishRealtime(snapshot, true);
        } catch (...) {
            restoreLive(*project, *job);
            throw;
        }
        if (!published) {
            restoreLive(*project, *job);
            return fillResult(result, QUORL_STATUS_REALTIME, snapshot.revision,
                              "The project could not be prepared for export");
        }
        // Raised before the thread exists, so the two never run with the flag down. If the thread
        // cannot be created, restoreLive lowers it again.
        project->exporting.store(true, std::memory_order_release);
        try {
            // The thread keeps a plain pointer to the job. Moving the unique_ptr into the project
            // below does not move the job itself, so the pointer stays valid.
            job->thread = std::thread(runExport, project, job.get(), std::move(request), livePlugins(*project));
        } catch (...) {
            restoreLive(*project, *job);
            throw;
        }
        // An earlier job may still hold a joinable thread, and destroying a joinable std::thread
        // ends the process, so it is joined before the job is replaced.
        if (project->exportJob && project->exportJob->thread.joinable()) project->exportJob->thread.join();
        project->exportJob = std::move(job);
        return fillResult(result, QUORL_STATUS_OK, snapshot.revision, "Export started");
    });
}

// The first call that finds the job done also collects it: it joins the thread and brings live
// playback back, on the caller's thread. Before that only the atomics done and progress are read,
// because the export thread may still be writing the other fields.
quorl_status quorl_project_export_progress(quorl_project* project, quorl_export_progress* progress,
                                           quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // A record too small for the first fields gets nothing written into it.
        if (project == nullptr || progress == nullptr || progress->size < offsetof(quorl_export_progress, lufs))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Project and output are required");
        const bool loudness = progress->size >= sizeof(quorl_export_progress);
        // Cleared first, so that the "No export" answer leaves no old values in the caller's
        // record.
        progress->state = 0;
        progress->progress = 0.0;
        progress->frames = 0;
        if (loudness) {
            progress->lufs = 0.0;
            progress->true_peak_db = 0.0;
            progress->gain_db = 0.0;
        }
        quorl_project::ExportJob* job = project->exportJob.get();
        if (job == nullptr) return fillResult(result, QUORL_STATUS_OK, 0, "No export");
        if (!job->done.load(std::memory_order_acquire)) {
            progress->state = 1;
            progress->progress = job->progress.load(std::memory_order_relaxed);
            return fillResult(result, QUORL_STATUS_OK, 0, "Exporting");
        }
        // collected is set right after the join, because joining the same thread again would
        // throw. Later polls skip this block and report the same result again.
        if (!job->collected) {
            job->thread.join();
            job->collected = true;
            restoreLive(*project, *job);
        }
        // 0 is no export, 1 running, 2 finished, 3 failed and 4 cancelled. ok is tested first, so
        // a job with both flags set reports 2.
        progress->state = job->ok ? 2 : job->cancelled ? 4 : 3;
        // A job that did not finish keeps the last progress it reached: one cancelled at 0.4
        // reports state 4 with 0.4.
        progress->progress = job->ok ? 1.0 : job->progress.load(std::memory_order_relaxed);
        progress->frames = job->frames;
        if (loudness) {
            progress->lufs = job->lufs;
            progress->true_peak_db = job->truePeakDb;
            progress->gain_db = job->gainDb;
        }
        // A note from the bounce takes the place of its message when there is one.
        return fillResult(result, QUORL_STATUS_OK, 0, job->note.empty() ? job->message : job->note);
    });
}

quorl_status quorl_project_export_cancel(quorl_project* project, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr) return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Valid project is required");
        if (!project->exportRunning()) return fillResult(result, QUORL_STATUS_NOT_FOUND, 0, "No export is running");
        // Only raises the flag and returns without joining. The caller keeps polling
        // quorl_project_export_progress until the state is no longer 1, and that poll also
        // restores live playback.
        project->exportJob->cancel.store(true, std::memory_order_release);
        return fillResult(result, QUORL_STATUS_OK, 0, "Cancelling export");
    });
}

} // extern "C"
