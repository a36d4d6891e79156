#include <algorithm>
#include <limits>

#include "studio/model/engine/Engine.h"
#include "studio/model/engine/EngineConversions.h"

namespace quorl::studio {

std::unique_ptr<Engine::ExportOptions> Engine::exportOptions(const ExportJob& job) {
    auto made = std::make_unique<ExportOptions>();
    auto& o = made->options;
    o.size = sizeof(quorl_export_options);
    o.start_frame = conversions::atLeast(job.range.start, 0);
    o.end_frame = conversions::atLeast(job.range.end, 0);
    o.file_type = static_cast<std::uint8_t>(static_cast<int>(job.fileType) + 1);
    o.bit_depth = static_cast<std::uint8_t>(std::clamp(job.bitDepth, 0, 255));
    o.sample_rate = conversions::clampTo<std::uint32_t>(job.sampleRate);
    o.until_silent = job.untilSilent ? 1 : 0;
    o.tail_seconds = job.tailSeconds;
    if (job.mixURL) {
        made->mixPath = job.mixURL->string();
        o.mix_path = made->mixPath.c_str();
    }
    for (const auto& stem : job.stems) {
        made->trackIDs.push_back(stem.trackID);
        made->paths.push_back(stem.url.string());
    }
    for (std::size_t i = 0; i < job.stems.size(); ++i) {
        made->trackPointers.push_back(made->trackIDs[i].c_str());
        made->pathPointers.push_back(made->paths[i].c_str());
    }
    made->trackPointers.push_back(nullptr); // valid arrays even without stems
    made->pathPointers.push_back(nullptr);
    o.stem_count = job.stems.size();
    o.stem_track_ids = made->trackPointers.data();
    o.stem_paths = made->pathPointers.data();
    made->preFader.assign(std::max<std::size_t>(1, job.stems.size()), job.stemsPreFader ? 1 : 0);
    o.stem_pre_fader = made->preFader.data();
    o.normalize = static_cast<std::uint8_t>(job.normalize);
    o.target_lufs = job.targetLufs;
    o.ceiling_db = job.ceilingDb;
    o.bit_rate_kbps = conversions::clampTo<std::uint32_t>(job.bitRate);
    o.embed_metadata = job.embedMetadata ? 1 : 0;
    made->songName = job.songName;
    made->software = job.software;
    o.song_name = made->songName.c_str();
    o.software = made->software.c_str();
    o.metadata_count = job.metadataOverrides.size();
    return made;
}

quorl_status Engine::withEntries(const std::map<std::string, std::vector<std::string>>& fields,
                                 const std::function<quorl_status(const quorl_metadata_entry*, std::uint64_t)>& body) {
    // std::map orders its UTF-8 keys by byte, which is code point order.
    std::vector<std::vector<const char*>> values;
    values.reserve(fields.size());
    std::vector<quorl_metadata_entry> entries;
    entries.reserve(std::max<std::size_t>(fields.size(), 1));
    for (const auto& [key, list] : fields) {
        auto& pointers = values.emplace_back();
        pointers.reserve(list.size() + 1);
        for (const auto& value : list)
            pointers.push_back(value.c_str());
        pointers.push_back(nullptr); // room for at least one pointer
        entries.push_back({key.c_str(), pointers.data(), list.size()});
    }
    return body(entries.data(), entries.size());
}

EngineResult<void> Engine::startExport(const ExportJob& job) const {
    const auto made = exportOptions(job);
    quorl_result result{};
    const quorl_status status = withEntries(job.metadataOverrides, [&](const quorl_metadata_entry* entries,
                                                                      std::uint64_t count) {
        made->options.metadata = entries;
        made->options.metadata_count = count;
        return quorl_project_export_start(handle(), &made->options, &result);
    });
    if (status != QUORL_STATUS_OK)
        return error(status, result);
    return {};
}

Engine::ExportState Engine::exportState() const {
    quorl_export_progress progress{};
    progress.size = sizeof progress;
    quorl_result result{};
    if (quorl_project_export_progress(handle(), &progress, &result) != QUORL_STATUS_OK)
        return ExportIdle{};
    switch (progress.state) {
    case 1:
        return ExportRunning{progress.progress};
    case 2: {
        ExportFinished finished;
        finished.frames = static_cast<std::int64_t>(progress.frames);
        if (!(progress.lufs == 0.0 && progress.gain_db == 0.0))
            finished.loudness = Loudness{progress.lufs, progress.true_peak_db, progress.gain_db};
        if (auto message = resultMessage(result); message != "Exported")
            finished.note = std::move(message);
        return finished;
    }
    case 3:
        return ExportFailed{resultMessage(result)};
    case 4:
        return ExportCancelled{};
    default:
        return ExportIdle{};
    }
}

} // namespace quorl::studio
