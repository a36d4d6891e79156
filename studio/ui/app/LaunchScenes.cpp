/*
 * Drives an open session into demonstration states and holds the pure arithmetic behind them. A
 * scene that needs a clip, track or source takes it from the session's state, returns when there
 * is none, and then works through the session's own operations. Edits may replace what the state
 * holds, so values needed after an edit are copied first or looked up again by id. The scenes
 * finish within their call except the pitch editor's, which starts an import and then polls on the
 * session's timers.
 */
#include "studio/ui/app/LaunchScenes.h"

#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/model/devices/sampler/SliceDetector.h"
#include "studio/model/input/TrackpadPads.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/TimerService.h"
#include "studio/ui/commands/SessionCommands.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <set>

namespace quorl::studio::LaunchScenes {

using namespace std::chrono_literals;

namespace {

// The pointer leads into the state's own list, so it is good only until an edit changes the
// tracks; copy the id to use it later.
const Track* firstNotesTrack(const ProjectState& state) {
    for (const Track& track : state.tracks.notes())
        if (track.input.notes) return &track;
    return nullptr;
}

const AudioSource* firstSource(const ProjectState& state) {
    const auto& sources = state.sources.notes();
    return sources.empty() ? nullptr : &sources.front();
}

const Processor* firstSampler(const ProjectState& state) {
    for (const Processor& processor : state.processors.notes())
        if (processor.samplerPatch) return &processor;
    return nullptr;
}

// Starts from the current selection so that fields not named here keep their values. Clip, track
// and primary track are set together, so the primary track is one of the selected ones.
void selectClip(Session& session, const std::string& clipID, const std::string& trackID) {
    Selection selection = session.selection();
    selection.clipIDs = {clipID};
    selection.trackIDs = {trackID};
    selection.primaryTrackID = trackID;
    session.setSelection(std::move(selection));
}

// Looks for transients over the whole source, in its overview pyramid. The drum and sampler scenes
// share this call, so the same source is cut at the same frames in both.
std::vector<std::int64_t> slicesOf(Session& session, const AudioSource& source) {
    return SliceDetector::transients(session.clips().overviewPyramid(source.id), 0, source.frameCount, 0.6, 64);
}

// Does nothing while the editor has no clip, so it has to come after `openEditor`.
void frameEditorClip(Session& session) {
    if (const auto clip = session.notes().editorClip())
        session.pianoViewport().frame(*clip, session.notes().editorNotes());
}

} // namespace

// ---------------------------------------------------------------- arithmetic

std::int64_t barFiveTick(int numerator, int denominator) {
    // Four bars of n beats, each ticksPerWhole / d ticks long. 3/4 and 6/8 both come to three
    // whole notes: 4 * 3 quarters and 4 * 6 eighths. Raising both parts to 1 also keeps the
    // division away from zero.
    const std::int64_t n = std::max(numerator, 1);
    const std::int64_t d = std::max(denominator, 1);
    return 4 * n * (MusicalClock::ticksPerWhole / d);
}

std::vector<ControllerPoint> demoControllerPoints(const MidiClip& clip, std::int64_t lane) {
    std::vector<ControllerPoint> points;
    for (int i = 0; i < 12; ++i) {
        // Multiplying before dividing keeps the rounding from adding up: a length of 100 gives
        // offsets 0, 8, 16, 25. The last point sits at 11/12 of the clip, so none falls on its
        // end.
        const std::int64_t tick = clip.offsetTicks + clip.lengthTicks * i / 12;
        // The angle runs from 0 to pi over the twelve points. Lane 128 takes a full wave, which at
        // i = 3 reaches 8192 + 5938 = 14130; other lanes take half a wave, which at i = 5 reaches
        // 125.
        const double a = static_cast<double>(i) / 11.0 * std::numbers::pi;
        const int value = lane == 128 ? 8192 + static_cast<int>(std::trunc(std::sin(2 * a) * 6000))
                                      : static_cast<int>(std::trunc(std::sin(a) * 127));
        points.push_back({tick, value, 0});
    }
    // Goes directly behind its twin, so the list stays in tick order and the lane steps down at
    // one tick. On an ordinary lane the value falls there from 95 to 31.
    points.insert(points.begin() + 9, ControllerPoint{points[8].tick, points[8].value / 3, 0});
    return points;
}

std::vector<WarpMarker> demoWarpMarkers(const std::vector<WarpMarker>& markers, const std::vector<std::int64_t>& onsets) {
    std::vector<WarpMarker> added;
    if (markers.size() >= 2) {
        const std::size_t count = markers.size();
        for (const std::int64_t o : onsets) {
            if (added.size() == 6) break;
            // Compares with the clip's existing markers alone, so two onsets close to each other
            // can both be added.
            const bool near = std::any_of(markers.begin(), markers.end(), [o](const WarpMarker& m) {
                return std::llabs(o - m.sourceFrame) <= 47;
            });
            if (near) continue;
            // Finds the segment holding the onset, which needs markers in ascending source order.
            // The search stops at the last segment, so an onset outside the markers is extended
            // along the first or last one. Between frames 0 and 1000 at ticks 0 and 960, onset 500
            // gets tick 480. `count - 2` is unsigned and relies on the size test above.
            std::size_t f = 0;
            while (f < count - 2 && !(markers[f + 1].sourceFrame > o)) ++f;
            const WarpMarker& a = markers[f];
            const WarpMarker& b = markers[f + 1];
            // Two markers may pin the same source frame: the onset then sits on the first.
            const double tick = b.sourceFrame == a.sourceFrame
                                    ? a.tick
                                    : a.tick + static_cast<double>(o - a.sourceFrame) * (b.tick - a.tick) /
                                                   static_cast<double>(b.sourceFrame - a.sourceFrame);
            // An onset dropped here does not use up one of the six places.
            if (!std::isfinite(tick)) continue;
            added.push_back({o, tick});
        }
    }
    std::vector<WarpMarker> all = markers;
    all.insert(all.end(), added.begin(), added.end());
    // A stable sort keeps markers that share a source frame in their given order, and with it the
    // order of their ticks.
    std::stable_sort(all.begin(), all.end(),
                     [](const WarpMarker& l, const WarpMarker& r) { return l.sourceFrame < r.sourceFrame; });
    // The index is taken after the sort, so the marker that moves may be one of the clip's own or
    // an added onset.
    if (all.size() >= 5) all[3].tick += 120;
    return all;
}

std::vector<FrameRange> drumPadRanges(const std::vector<std::int64_t>& slices, std::int64_t frameCount) {
    std::vector<FrameRange> ranges;
    // Slices 0, 100 and 250 in 400 frames give 0 to 100, 100 to 250 and 250 to 400. With more than
    // seven slices the seventh range ends at the eighth slice, and the rest of the source is left
    // out.
    for (std::size_t i = 0; i < 7 && i < slices.size(); ++i)
        ranges.push_back({slices[i], i + 1 < slices.size() ? slices[i + 1] : frameCount});
    return ranges;
}

// ---------------------------------------------------------------- scenes

void tempo(Session& session) {
    const MusicalClock& clock = session.state().clock;
    session.transport().addTempoChange(barFiveTick(clock.numerator(), clock.denominator()), 72, std::nullopt);
}

void slides(Session& session) {
    const auto& clips = session.state().midiClips.notes();
    if (clips.empty()) return;
    // A copy, because `clips` refers to the live state and the clip's ids are still used after the
    // selection has changed.
    const MidiClip clip = clips.back();
    selectClip(session, clip.id, clip.trackID);
    session.notes().openEditor(clip.id);
    session.setFocus(EditingFocus::pianoRoll);
    std::vector<MidiNote> notes = session.notes().editorNotes();
    // The editor must be open by now, since the notes are read from it. Sorting by start makes the
    // picks below go by time; notes that start together keep their order.
    std::stable_sort(notes.begin(), notes.end(), [](const MidiNote& a, const MidiNote& b) { return a.start < b.start; });
    std::set<std::string> picked;
    for (std::size_t i : {std::size_t{0}, std::size_t{2}})
        if (i < notes.size() && i < 4) picked.insert(notes[i].id);
    Selection selection = session.selection();
    selection.noteIDs = picked;
    session.setSelection(std::move(selection));
    // Works on the note selection set just before, which is the first and the third note by start.
    session.notes().slideSelectionIntoNextNotes();
    // Uses the list read before the slide, for its id and length. For a length of 480 the three
    // points sit at 0, 240 and 480.
    if (notes.size() >= 7) {
        const MidiNote& seventh = notes[6];
        session.notes().setSlide(seventh.id, {{0, 0, 0.7}, {seventh.length / 2, -5, -0.6}, {seventh.length, 2, 0}},
                                 "Slide");
    }
    frameEditorClip(session);
}

void warp(Session& session) {
    const auto& clips = session.state().audioClips.notes();
    if (clips.empty()) return;
    const std::string clipID = clips.front().id;
    selectClip(session, clipID, clips.front().trackID);
    const auto analysed = session.clips().analyzeTempo(clipID);
    // When the analysis gives no result the project's own tempo stands in for the recorded one.
    const double recorded = analysed ? analysed->bpm : session.state().clock.tempo();
    session.clips().warpClip(clipID, recorded, true);
    // Looked up again by id because warping has changed the clip; its new markers are what the
    // onsets are fitted to.
    if (const AudioClip* clip = session.state().audioClip(clipID)) {
        std::vector<std::int64_t> onsets;
        if (!clip->warp.empty()) onsets = session.clips().onsets(clip->sourceID, session.clips().sourceRange(*clip));
        const std::vector<WarpMarker> all = demoWarpMarkers(clip->warp, onsets);
        session.clips().setWarpMarkers(clipID, all, "Demo Markers");
    }
    if (const AudioClip* clip = session.state().audioClip(clipID)) {
        // Read before the sound changes, as `clip` may no longer be good afterwards.
        const std::int64_t start = clip->start;
        session.clips().setClipSound(clipID, ClipSound{-2, 9600, 24000, false, 0, StretchMode::balanced, false},
                                     "Demo Sound");
        const double bar = session.state().clock.samplesPerBar();
        // Covers the second bar's length counted from the clip's start. With 96000 samples to a
        // bar and a start of 10000 it runs from 106000 to 202000.
        session.clips().setClipSelection(FrameRange{start + static_cast<std::int64_t>(bar),
                                            start + static_cast<std::int64_t>(2 * bar)});
    }
    session.notes().openEditor(clipID);
}

void history(Session& session) {
    const Track* notes = firstNotesTrack(session.state());
    if (notes == nullptr) return;
    const std::string trackID = notes->id;
    // With one history step for each call, the three undos take back the pan and the gains -9 and
    // -8, leaving -7. The edit after an undo is what opens a branch, so the order of these calls
    // shapes the map.
    for (double v : {-4.0, -5.0, -6.0, -7.0, -8.0, -9.0}) session.tracks().setGain(trackID, v);
    session.tracks().setPan(trackID, 0.2);
    for (int i = 0; i < 3; ++i) session.undo();
    session.tracks().setPan(trackID, -0.4);
    session.tracks().renameTrack(trackID, "History Check");
    session.undo();
    session.transport().setTempo(100);
    // The map opens through the menu bar, as a user would open it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const auto bars = window->findChildren<QMenuBar*>();
        for (QMenuBar* bar : bars)
            for (QAction* top : bar->actions()) {
                if (top->menu() == nullptr) continue;
                // Looks at the direct entries of each top menu, not at submenus. The text is cut
                // at the first tab, since a menu item may carry its shortcut after one. The first
                // match ends the search, so the map is opened once even with several menu bars.
                for (QAction* item : top->menu()->actions())
                    if (item->text().section(QLatin1Char('\t'), 0, 0) == QStringLiteral("History Map")) {
                        item->trigger();
                        return;
                    }
            }
    }
}

void editor(Session& session, const std::optional<std::string>& trackID, std::optional<std::int64_t> lane) {
    const auto& clips = session.state().midiClips.notes();
    const MidiClip* found = nullptr;
    if (trackID)
        for (const MidiClip& clip : clips)
            if (clip.trackID == *trackID) {
                found = &clip;
                break;
            }
    // A track without a MIDI clip falls back to the first clip, just as a missing track id does.
    if (found == nullptr && !clips.empty()) found = &clips.front();
    if (found == nullptr) return;
    const MidiClip clip = *found;
    selectClip(session, clip.id, clip.trackID);
    session.notes().openEditor(clip.id);
    session.setFocus(EditingFocus::pianoRoll);
    if (const MidiSource* source = session.state().midiSource(clip.sourceID)) {
        std::set<std::string> ids;
        const auto& notes = source->notes.notes();
        for (std::size_t i = 0; i < notes.size() && i < 5; ++i) ids.insert(notes[i].id);
        Selection selection = session.selection();
        selection.noteIDs = std::move(ids);
        session.setSelection(std::move(selection));
    }
    if (!lane) return;
    // Set before the range test, so the editor shows the requested lane even when no points can be
    // written to it.
    session.setEditorLane(*lane);
    // A lane outside the controller numbers cannot hold points.
    if (*lane < 0 || *lane > 129) return;
    const int controller = static_cast<int>(*lane);
    // Points that are already there stay; the demonstration curve is written to an empty lane
    // alone.
    if (!session.notes().editorControllerPoints(controller).empty()) return;
    session.notes().setEditorController(controller, demoControllerPoints(clip, *lane), "Demo Controller");
}

void drums(Session& session) {
    const AudioSource* found = firstSource(session.state());
    if (found == nullptr) return;
    // Copied because adding the kit edits the state that `found` points into.
    const AudioSource source = *found;
    const Track* notes = firstNotesTrack(session.state());
    if (notes == nullptr) return;
    const auto kit = session.devices().addDrumKit(notes->id, true);
    if (!kit) return;
    const auto ranges = drumPadRanges(slicesOf(session, source), source.frameCount);
    // Groups the loads under one name; pad i takes slice i.
    session.batch("Load Pads", [&] {
        for (std::size_t i = 0; i < ranges.size(); ++i) session.devices().loadPad(*kit, static_cast<int>(i), source.id, ranges[i]);
    });
    session.setLowerPanel(LowerPanel::instrument);
    session.keyboard().sounding = {37};
}

void sampler(Session& session) {
    const AudioSource* found = firstSource(session.state());
    if (found == nullptr) return;
    const AudioSource source = *found;
    const auto id = session.devices().sendToSampler(source.id, std::nullopt, std::nullopt);
    if (!id) return;
    const auto& processors = session.state().processors.notes();
    const auto device = std::find_if(processors.begin(), processors.end(), [&](const Processor& p) { return p.id == *id; });
    if (device == processors.end()) return;
    // The patch is shaped as a copy and written back once, so the device gets all the changes in a
    // single edit.
    SamplerPatch patch = session.devices().samplerPatch(*device);
    // A patch without a zone takes the patch-wide changes alone.
    if (!patch.zones.empty()) {
        patch.zones.front().slices = slicesOf(session, source);
        patch.zones.front().root = 36;
        patch.zones.front().choke = 1;
    }
    patch.filter = SamplerPatch::FilterType::lp;
    patch.cutoff = 4200;
    patch.resonance = 0.35;
    patch.filterEnvelopeAmount = 2.0;
    patch.lfoTarget = SamplerPatch::LfoTarget::cutoff;
    patch.lfoAmount = 0.2;
    patch.lfoSync = 4;
    patch.modulations = {{SamplerPatch::ModSource::env, SamplerPatch::ModTarget::pitch, 0.12},
                         {SamplerPatch::ModSource::vel, SamplerPatch::ModTarget::cutoff, 0.3}};
    session.devices().setSamplerPatch(*id, patch, "Shape Sampler");
    session.setLowerPanel(LowerPanel::instrument);
    session.keyboard().sounding = {36, 38, 42};
}

void deviceWindow(Session& session) {
    if (const Processor* device = firstSampler(session.state())) {
        const std::string id = device->id;
        session.devices().openPlugin(id, std::nullopt);
    }
}

void pads(Session& session, bool sampler) {
    if (sampler)
        if (const Processor* device = firstSampler(session.state())) {
            const std::string id = device->id;
            SamplerPatch patch = session.devices().samplerPatch(*device);
            SamplerPatch::Zone zone;
            // The new zone reuses the first zone's source, and takes "@keys" when the patch has no
            // zone.
            zone.source = patch.zones.empty() ? std::string("@keys") : patch.zones.front().source;
            zone.root = 60;
            patch.zones.push_back(zone);
            // Comes after the new zone is added, so that it is mapped along with the others.
            patch.mapZonesToKeys(36);
            session.devices().setSamplerPatch(id, patch, "Map Zones to Keys");
        }
    TrackpadPads::of(session).setActive(true, false);
    const auto current = session.devices().currentPads();
    // With fewer than two pads the pads stay active, but none is played or lit.
    if (current.size() < 2) return;
    session.transport().liveNote(current[1].pitch, 100, true, 0, std::nullopt);
    TrackpadPads::of(session).light(current[1].index);
}

void keys(Session& session) {
    const Track* notes = firstNotesTrack(session.state());
    if (notes == nullptr) return;
    session.selectTrack(notes->id, false, false);
    session.keyboard().previewActive = true;
    session.keyboard().sounding = {60, 64, 67, 70};
}

namespace {

// The pitch editor's follow-up: polls every 50 ms for the imported take, then for its pitch
// analysis when the sung notes are to be corrected. Ends quietly when the session goes.
struct PitchFollowUp : std::enable_shared_from_this<PitchFollowUp> {
    QPointer<Session> session;
    // The ids of the clips present before the import; the take is recognised by not being among
    // them.
    std::set<std::string> before;
    int checks = 0;
    std::string clipID;
    std::string sourceID;

    void schedule(void (PitchFollowUp::*step)()) {
        // Once `pitchEditor` returns, the pending timer's callback is the sole owner of this
        // object. When a step schedules nothing further, the last reference goes and the object
        // with it.
        auto self = shared_from_this();
        session->timers().singleShot(50ms, [self, step] {
            if (self->session) ((*self).*step)();
        });
    }
    void waitForClip() {
        for (const AudioClip& clip : session->state().audioClips.notes())
            if (!before.count(clip.id)) {
                clipID = clip.id;
                sourceID = clip.sourceID;
                found();
                return;
            }
        // A hundred looks 50 ms apart give the import about five seconds.
        if (++checks >= 100) {
            std::printf("pitch editor: the take didn't import\n");
            std::fflush(stdout);
            return;
        }
        schedule(&PitchFollowUp::waitForClip);
    }
    void found() {
        const char* view = std::getenv("QUORL_CLIP_VIEW");
        // The view is stored before the editor opens.
        session->preferences().set("clipEditor.view", std::string(view != nullptr ? view : "pitch"));
        if (const AudioClip* clip = session->state().audioClip(clipID)) selectClip(*session, clipID, clip->trackID);
        session->notes().openEditor(clipID);
        session->notes().requestPitchAnalysis(sourceID);
        const char* correct = std::getenv("QUORL_PITCH_CORRECT");
        if (correct == nullptr || std::string_view(correct) != "1") return;
        // The counter is shared by both waits, so the second one starts from zero.
        checks = 0;
        waitForAnalysis();
    }
    void waitForAnalysis() {
        // The first look comes at once, then up to 200 more follow, about ten seconds. After that
        // the correction goes ahead with whatever notes the session returns.
        if (!session->notes().pitchAnalyses().count(sourceID) && checks++ < 200) {
            schedule(&PitchFollowUp::waitForAnalysis);
            return;
        }
        if (const AudioClip* clip = session->state().audioClip(clipID)) {
            const AudioClip copy = *clip;
            session->notes().snapPitchNotes(copy.id, session->notes().pitchNotes(copy), std::vector<bool>(12, true), 1);
        }
    }
};

} // namespace

void pitchEditor(Session& session, const std::string& path) {
    auto followUp = std::make_shared<PitchFollowUp>();
    followUp->session = &session;
    // The ids have to be gathered before the import starts, or a take that arrived at once would
    // count as old.
    for (const AudioClip& clip : session.state().audioClips.notes()) followUp->before.insert(clip.id);
    session.importAudio({path}, std::nullopt, 0);
    followUp->schedule(&PitchFollowUp::waitForClip);
}

} // namespace quorl::studio::LaunchScenes
