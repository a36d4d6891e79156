#pragma once

#include <QObject>

#include "studio/model/engine/Engine.h"
#include "studio/model/notes/music/RepeatPattern.h"
#include "studio/model/project/Curves.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/project/Waveform.h"
#include "studio/model/seams/TimerService.h"
#include "studio/model/document/SessionTypes.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorl::studio {

class Document;
class Transport;
class Devices;

// The session's clips: placing, moving, splitting and selecting them, their sound, warping and
// audio edits, the pooled sources and their waveforms, take lanes, repeats and track freezing.
// Every edit goes through the document's `commit`. It owns what only the clips' commands and
// views keep: the waveforms, the tempos found, the tapped tempo, the noise print, the clip
// editor's time selection, the running freeze and the last repeat. Each observed field
// notifies through its own signal, and only when the new value differs. Main thread only.
class Clips : public QObject {
    Q_OBJECT
public:
    Clips(Document& document, Transport& transport, Devices& devices) noexcept
        : document_(document), transport_(transport), devices_(devices) {}
    Clips(const Clips&) = delete;
    Clips& operator=(const Clips&) = delete;

    // ---------------------------------------------------------------- observed fields
    // The tempos found in audio clips, by clip id.
    const std::map<std::string, ClipTempo>& knownTempos() const { return knownTempos_; }
    // Shown while taps come in, until it is committed.
    const std::optional<double>& tappedTempo() const { return tappedTempo_; }
    // The noise print that a noise reduction removes.
    const std::optional<NoiseSample>& noiseSample() const { return noiseSample_; }
    // The time selection of the clip editor, in timeline frames.
    const std::optional<FrameRange>& clipSelection() const { return clipSelection_; }
    // The track a freeze renders, and how far it is (0-1).
    const std::optional<std::string>& freezingTrackID() const { return freezingTrackID_; }
    double freezeProgress() const { return freezeProgress_; }
    void setKnownTempos(std::map<std::string, ClipTempo> value);
    void setTappedTempo(std::optional<double> value);
    void setNoiseSample(std::optional<NoiseSample> value);
    void setClipSelection(std::optional<FrameRange> value);
    void setFreezingTrackID(std::optional<std::string> value);
    void setFreezeProgress(double value);
    // The open document's waveforms; emptied on every swap.
    WaveformCache& waveforms() { return waveforms_; }
    // The overview pyramid of a source: from the waveform cache, else made from the engine's
    // stored overview (no finer peaks are fetched here).
    std::shared_ptr<WaveformPyramid> overviewPyramid(const std::string& sourceID);

    // ---------------------------------------------------------------- clips
    // True when committed, or when the list is empty.
    bool placeClips(const std::vector<ClipPlacement>& placements);
    // A drag of clips by a time offset in frames and a track offset: moves them, or places
    // copies (sharing their MIDI sources when `linked`).
    void moveClips(const std::set<std::string>& clipIDs, std::int64_t bySamples, std::int64_t tracks, bool duplicate,
                   bool linked);
    // The selected clips in project order (audio clips first).
    std::vector<Clip> selectedClips() const;
    // Pulls the markers inside the visible part of an audio clip towards a grid in song time;
    // whether a step was committed.
    bool quantizeWarpMarkers(const std::string& clipID, std::int64_t step, double strength);
    // Gives each selected linked MIDI clip a source of its own.
    void makeSelectionUnique();
    // True when committed, or when the list is empty.
    bool removeClips(const std::vector<std::string>& clipIDs);
    void setClipsMuted(const std::vector<std::string>& clipIDs, bool muted);
    // The ids of the right-hand parts, in the order of `clipIDs`; empty when refused.
    std::vector<std::string> splitClips(const std::vector<std::string>& clipIDs, std::int64_t at);
    // Places decoded audio files at `at`, one step per file: the first onto `trackID` when
    // given, every other onto a new track named after its file. The number of files placed.
    std::int64_t importDecoded(const std::vector<std::filesystem::path>& files,
                               const std::optional<std::string>& trackID, std::int64_t at);
    // The MIDI sources that more than one placed clip plays.
    std::set<std::string> linkedSourceIDs() const;
    // One step each; a clip that would not change makes none.
    void resizeMidiClip(const std::string& clipID, std::int64_t startTicks, std::int64_t offsetTicks,
                        std::int64_t lengthTicks);
    void trimAudioClip(const std::string& clipID, std::int64_t start, std::int64_t sourceOffset, std::int64_t length);
    // The track's take `lane` plays over [start, end) of the comp; true when committed.
    bool compTake(const std::string& trackID, int lane, std::int64_t start, std::int64_t end,
                  const std::string& label);
    // The sound of a clip being shaped, played at once; no clip ends the preview.
    void previewClipSound(const std::optional<std::string>& clipID, const ClipSound& sound) const;
    // The note onsets the engine finds in a stretch of a source, in source frames.
    std::vector<std::int64_t> onsets(const std::string& sourceID, FrameRange range) const;
    // Reads of the sources' audio that may run on another thread: each holds the engine it
    // was made on, so a document swap during the read leaves it valid.
    struct SourceReads {
        std::function<std::vector<WavePeak>(const std::string&)> overview;
        std::function<std::vector<std::int64_t>(const std::string&, FrameRange)> onsets;
        std::function<std::optional<std::vector<float>>(const std::string&, FrameRange, std::int64_t, std::int64_t)>
            spectrogram;
    };
    SourceReads sourceReads() const;
    // The engine's reads behind a source's peak pyramid, for `waveforms().pyramid`.
    WaveformEngine waveformReads() const;
    // The source frames behind one point of the engine's stored waveform overview.
    static std::uint32_t waveformFramesPerPoint();

    // ---------------------------------------------------------------- clip selection
    // A click on a clip; with `extending` it toggles the clip in the selection. Unknown ids are ignored.
    void selectClip(const std::string& clipID, bool extending);
    // Tracks, the primary track and notes stay selected.
    void clearClipSelection();

    // ---------------------------------------------------------------- clip sound, normalise, crop and split
    // Clamps the sound to the clip; changed stretch settings go to the engine as a step of
    // their own (after the sound step, under the same label). True when the first step was
    // committed. Ends any live sound preview when nothing is to be done.
    bool setClipSound(const std::string& clipID, const ClipSound& sound, const std::string& label);
    // The clip gain that brings the loudest sample of what the clip plays to full scale.
    void normalizeClip(const std::string& clipID);
    // The tempo of a stretch of the clip; not remembered.
    std::optional<ClipTempo> detectTempo(const AudioClip& clip, FrameRange timeline);
    void cropClip(const std::string& clipID, FrameRange timeline);
    // Cuts at the range's end, then at its start: up to two steps.
    void splitClip(const std::string& clipID, FrameRange around);
    // The source frames heard in a timeline range of the clip (at least one), and the source
    // frames the whole clip plays.
    FrameRange sourceRange(const AudioClip& clip, FrameRange timeline) const;
    FrameRange sourceRange(const AudioClip& clip) const;
    // The tick at which the clip's source frame 0 sits, and the clip's warp map.
    double anchorTick(const AudioClip& clip) const;
    WarpMap warpMap(const AudioClip& clip) const;

    // ---------------------------------------------------------------- tempo detection and warping
    // Remembered in `knownTempos`; a warning notice when nothing steady is found.
    std::optional<ClipTempo> analyzeTempo(const std::string& clipID);
    bool warpClip(const std::string& clipID, double recordedAt, bool alignDownbeat);
    void useClipTempoForProject(const std::string& clipID);
    std::optional<double> recordedTempo(const AudioClip& clip) const;
    void unwarpClip(const std::string& clipID);
    bool setWarpMarkers(const std::string& clipID, const std::vector<WarpMarker>& markers, const std::string& label);

    // ---------------------------------------------------------------- warp selection
    // Re-times the passage as played at `tempo` (20-400 BPM): up to three steps.
    void warpSelection(const std::string& clipID, FrameRange range, double tempo);

    // ---------------------------------------------------------------- clip audio edits and noise reduction
    // Renders the edit of the range (the whole clip without one) into a new file beside the
    // takes and makes it the clip's source; a refused edit leaves no file behind.
    bool editClipAudio(const std::string& clipID, const Engine::AudioEdit& edit, std::optional<FrameRange> timeline,
                       const std::string& label);
    std::filesystem::path editedAudioURL(const AudioClip& clip) const;
    void learnNoise(const std::string& clipID, FrameRange timeline);
    void reduceNoise(const std::string& clipID, std::optional<FrameRange> timeline, double decibels);

    // ---------------------------------------------------------------- repeat and loop fill
    // Places the copies that `pattern` plans up to `until` (frames) as one step; false when
    // there was nothing to place or the engine refused. On success the run is remembered and
    // its last block selected.
    bool repeatSelection(const RepeatPattern& pattern, std::int64_t until, bool linked);
    // Repeats the selected clips `times` times, at most 64 whatever is asked.
    void repeatSelection(int times, bool linked);
    // Repeats the selected clips up to the end of the loop range.
    void fillLoopWithSelection(bool linked);
    // The pattern a repeat drag continues: the last run when the selection is its end and the
    // run is unchanged, else a new pattern of the selection.
    std::optional<RepeatPattern> repeatPattern() const;
    // The last repeat run, which a repeat drag continues, and the ids of its last block.
    std::optional<RepeatPattern> lastRepeat;
    std::vector<std::string> lastRepeatTailIDs;

    // ---------------------------------------------------------------- take lanes
    void toggleTakes(const std::string& trackID);
    // Deletes every take on one lane of one track after asking; clips cut from them stay.
    void deleteTakeLane(const std::string& trackID, int lane);

    // ---------------------------------------------------------------- clip mute and unused sources
    // Mutes the clips when any is playing, else unmutes them.
    void toggleClipsMuted(const std::vector<std::string>& clipIDs);
    // The pooled sources no clip, take or sampler patch plays, in pool order; worked out once
    // per revision of each document.
    const std::vector<AudioSource>& unusedSources() const;
    static std::vector<AudioSource> unusedSourcesOf(const ProjectState& state);
    bool removeSources(const std::vector<std::string>& sourceIDs);

    // ---------------------------------------------------------------- track freezing
    // Why the track cannot be frozen now; none when it can.
    std::optional<std::string> freezeProblem(const std::string& trackID) const;
    // Renders the track on the engine's export job and polls it every 0.1 s; a problem is a
    // warning notice.
    void freezeTrack(const std::string& trackID);
    // Ends a freeze with the job's final state; the poll calls it.
    void freezeFinished(const std::string& trackID, const std::filesystem::path& render,
                        const Engine::ExportState& outcome);
    void unfreezeTrack(const std::string& trackID);
    // "Quorl/Freeze" in the user's data folder; made by the first freeze.
    static std::filesystem::path freezeFolder();

    // ---------------------------------------------------------------- tap tempo
    // Each tap keeps the taps of the last two seconds; two or more set the tapped tempo, which
    // is committed 2 s after the last tap.
    void tapTempo();
    std::vector<double> tapTimes;
    Timer tapCommit;

signals:
    void knownTemposChanged();
    void tappedTempoChanged();
    void noiseSampleChanged();
    void clipSelectionChanged();
    void freezingTrackIDChanged();
    void freezeProgressChanged();

private:
    // After a warp: the clip ends where the audio it ended on now plays, as a step "Trim Clip".
    void keepAudioEnd(const std::string& clipID, double sourceFrame);
    Document& document_;
    Transport& transport_;
    Devices& devices_;
    std::map<std::string, ClipTempo> knownTempos_{};
    std::optional<double> tappedTempo_{};
    std::optional<NoiseSample> noiseSample_{};
    std::optional<FrameRange> clipSelection_{};
    std::optional<std::string> freezingTrackID_{};
    double freezeProgress_{0.0};
    WaveformCache waveforms_;
    // `unusedSources` of one revision of one document.
    struct UnusedSourcesCache {
        std::uint64_t revision = 0;
        std::int64_t document = 0;
        std::vector<AudioSource> sources;
    };
    mutable std::optional<UnusedSourcesCache> unusedSourcesCache_;
};

} // namespace quorl::studio
