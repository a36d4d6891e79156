/*
 * Bundles engine readings into callbacks that waveform code can call without knowing the document.
 * The callbacks differ in how they hold the engine: a borrowed pointer for the lookup made on the
 * spot, a shared one for reads handed to a caller, and a weak one for finer peaks. Waveform reads
 * also carry the document's generation number.
 */
#include "studio/model/engine/Engine.h"
#include "studio/model/document/Document.h"
#include "studio/model/clips/Clips.h"

namespace quorl::studio {

std::shared_ptr<WaveformPyramid> Clips::overviewPyramid(const std::string& sourceID) {
    WaveformEngine engine;
    engine.document = static_cast<std::uint64_t>(document_.documentGeneration());
    Engine* bridge = &document_.engine();
    engine.waveform = [bridge](const std::string& id) { return bridge->waveform(id); };
    return waveforms_.pyramid(sourceID, engine);
}

Clips::SourceReads Clips::sourceReads() const {
    // Each callback copies this pointer, so the engine lives as long as one of them is held, even
    // if the document lets go of it.
    const std::shared_ptr<const Engine> engine = document_.sharedEngine();
    SourceReads reads;
    reads.overview = [engine](const std::string& id) { return engine->waveform(id); };
    reads.onsets = [engine](const std::string& id, FrameRange range) { return engine->onsets(id, range); };
    reads.spectrogram = [engine](const std::string& id, FrameRange range, std::int64_t columns, std::int64_t rows) {
        return engine->spectrogram(id, range, columns, rows);
    };
    return reads;
}

std::uint32_t Clips::waveformFramesPerPoint() { return quorl_waveform_frames_per_point(); }

WaveformEngine Clips::waveformReads() const {
    const std::shared_ptr<const Engine> engine = document_.sharedEngine();
    WaveformEngine reads;
    reads.document = static_cast<std::uint64_t>(document_.documentGeneration());
    reads.waveform = [engine](const std::string& id) { return engine->waveform(id); };
    // The finer peaks hold the engine only while they read: a pyramid outlives its document.
    reads.peaks = [weak = std::weak_ptr<const Engine>(engine)](const std::string& id, std::int64_t start,
                                                                int framesPerPoint, int count) {
        // Once the last owner is gone the lock gives null and the answer is an empty list.
        const auto held = weak.lock();
        return held ? held->peaks(id, start, framesPerPoint, count) : std::vector<WavePeak>{};
    };
    // Lets a holder test whether the engine still exists without keeping it alive.
    reads.alive = std::weak_ptr<const void>(engine);
    return reads;
}

} // namespace quorl::studio
