// The document's live surroundings as clients read them: transport, meters, history, selection
// and the export job, each built afresh from the session at the moment of the call.

#include "studio/model/api/APIProjection.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <type_traits>
#include <variant>

#include "studio/model/engine/Engine.h"
#include "studio/model/input/MusicalKeyboard.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/session/Session.h"
#include "studio/model/theme/Themes.h"

namespace quorl::studio {

namespace apilive {

using nlohmann::json;

// Gives both ends in the unit the FrameRange holds. The transport loops below pass through here,
// so "loop" and "engineLoop" have the same shape and can be compared directly.
json range(const FrameRange& range) { return {{"start", range.start}, {"end", range.end}}; }

// Keeps the key present with null when the optional is empty, so a client can tell "nothing
// chosen" from a field it doesn't know. An optional that holds an empty text still reads as "",
// not null.
template <class Text> json textOrNull(const std::optional<Text>& text) {
    return text ? json(*text) : json(nullptr);
}

// Names every focus without a default label, so a compiler that warns about unhandled enumerators
// can point here when one is added. Arrangement leaves the switch and shares the last return,
// which also gives any value outside the enumerators a valid text.
const char* focusText(EditingFocus focus) {
    switch (focus) {
    case EditingFocus::pianoRoll: return "pianoRoll";
    case EditingFocus::mixer: return "mixer";
    case EditingFocus::arrangement: break;
    }
    return "arrangement";
}

// Seconds since the Unix epoch. The source type counts whole seconds, so the double never carries
// a fraction.
double seconds(std::chrono::sys_seconds date) { return static_cast<double>(date.time_since_epoch().count()); }

// JSON has no NaN or infinity. Turning them into null here means that code reading the value
// in-process sees the same null as a client reading the written text.
json finite(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

} // namespace apilive

// Takes a linear level where 1.0 is 0 dB, and never answers below -144. For example, 0.5 gives
// about -6.02, while 0.00000001 works out at -160 and is raised to -144.
double APIProjection::decibels(double level) noexcept {
    // Also catches NaN: a level that is not above 0 has no finite decibel value.
    if (!(level > 0.0)) return -144.0;
    const double db = 20.0 * std::log10(level);
    return db < -144.0 ? -144.0 : db;
}

nlohmann::json APIProjection::transport() const {
    using nlohmann::json;
    // The position is read from the clock once, and the tick is derived from it. Bars, seconds and
    // tempo below therefore describe the same instant even while playback moves; asking the clock
    // again for each field could mix two moments in one reply.
    TransportClock& clock = session_->transportClock();
    const ProjectState& state = session_->state();
    const MusicalClock& musical = state.clock;
    const std::int64_t position = clock.position();
    const std::int64_t tick = musical.ticksForSamples(position);
    // In the project's track order, so ids of removed tracks never appear.
    json armed = json::array();
    const auto& armedIDs = session_->armedTrackIDs();
    for (const Track& track : state.tracks.notes())
        if (armedIDs.contains(track.id)) armed.push_back(track.id);
    // Kept in a local so that the test and the id come from one answer. With no target the key
    // stays and reads null.
    const auto live = session_->transport().liveTarget();
    json object{{"playing", clock.isPlaying()},
                {"position", position},
                {"positionBars", musical.barsBeatsLabel(tick)},
                {"positionSeconds", static_cast<double>(position) / 48000.0},
                {"tempo", musical.tempoAtTick(tick)},
                {"meter", json::array({musical.numerator(), musical.denominator()})},
                {"loopEnabled", session_->transport().loopEnabled()},
                {"metronome", session_->transport().metronomeEnabled()},
                {"audioAvailable", session_->transport().audioAvailable()},
                {"recording", session_->transport().isRecording()},
                {"recordStandby", session_->transport().recordStandby()},
                {"armed", std::move(armed)},
                {"liveTarget", live ? json(live->id) : json(nullptr)},
                {"musicalTyping", session_->keyboard().isActive()},
                {"midiInputs", session_->midiSources()},
                {"theme", std::string(rawValue(chosenTheme()))}};
    // Unlike "liveTarget", the two loop keys are left out altogether when there is no range, so a
    // reader must test for the key. They come from different owners, the transport's setting and
    // the clock's engine loop, and either can be there without the other.
    if (const auto& loop = session_->transport().loopRange()) object["loop"] = apilive::range(*loop);
    if (const auto& loop = clock.engineLoop()) object["engineLoop"] = apilive::range(*loop);
    return object;
}

// Walks the project's tracks rather than the level map, so each project track gets exactly one
// entry, in project order, and a level left over for any other id is ignored.
nlohmann::json APIProjection::meters() const {
    using nlohmann::json;
    TransportClock& clock = session_->transportClock();
    const Engine& engine = session_->engine();
    const ProjectState& state = session_->state();
    // One set of levels serves the whole loop, so the tracks are compared at the same reading.
    const auto levels = clock.trackLevels();
    json tracks = json::array();
    // Starts as an explicit object because a default json value is null; with no loads to report,
    // clients still get {}.
    json loads = json::object();
    for (const Track& track : state.tracks.notes()) {
        const auto found = levels.find(track.id);
        // A track with no entry in the map counts as silent: peak 0, which decibels() turns into
        // -144.
        const float peak = found != levels.end() ? found->second : 0.0f;
        tracks.push_back({{"id", track.id}, {"peak", peak}, {"peakDb", decibels(peak)}});
        // The engine answers nothing (negative) for a track it has no runtime target for.
        if (const auto load = engine.trackDSPLoad(track.id)) loads[track.id] = *load;
    }
    const MasterLevels master = clock.masterLevels();
    const Engine::DSPLoad& dsp = clock.dsp();
    return {{"tracks", std::move(tracks)},
            {"master",
             {{"left", master.left},
              {"right", master.right},
              {"leftDb", decibels(master.left)},
              {"rightDb", decibels(master.right)},
              {"holdDb", decibels(clock.masterHold())},
              {"clipped", clock.masterClipped()}}},
            {"dsp",
             {{"average", dsp.average},
              {"peak", dsp.peak},
              {"overloads", dsp.overloads},
              {"latencyFrames", dsp.latencyFrames},
              {"chainsAtRest", dsp.chainsAtRest},
              {"invalidBlocks", dsp.invalidBlocks},
              {"threads", engine.handle() != nullptr ? engine.renderThreads() : 0u},
              {"tracks", std::move(loads)}}}};
}

// Each commit names its parent by id, so a client can rebuild the tree from the flat list. An
// empty parent id is sent as null, which marks a commit with nothing before it.
nlohmann::json APIProjection::history() const {
    using nlohmann::json;
    json commits = json::array();
    for (const HistoryEntry& entry : session_->history())
        commits.push_back({{"id", entry.id},
                           {"parent", entry.parentID.empty() ? json(nullptr) : json(entry.parentID)},
                           {"label", entry.label},
                           {"origin", entry.origin},
                           {"originName", apilive::textOrNull(entry.originLabel())},
                           {"time", apilive::seconds(entry.date)},
                           {"depth", entry.depth},
                           {"children", entry.childCount},
                           {"head", entry.isHead},
                           {"checkpoint", apilive::textOrNull(entry.checkpoint)}});
    json checkpoints = json::array();
    for (const HistoryCheckpoint& checkpoint : session_->checkpoints())
        checkpoints.push_back(
            {{"id", checkpoint.commitID}, {"name", checkpoint.name}, {"time", apilive::seconds(checkpoint.date)}});
    return {{"head", session_->historyHead()},
            {"canUndo", session_->canUndo()},
            {"canRedo", session_->redoTargetID().has_value()},
            {"commits", std::move(commits)},
            {"checkpoints", std::move(checkpoints)}};
}

// Lists are sent even when empty, while the single choices, the primary track and the editor clip,
// become null when there is none.
nlohmann::json APIProjection::selection() const {
    // The id sets are ordered by their UTF-8 bytes, which is code-point order.
    const Selection& selection = session_->selection();
    return {{"tracks", selection.trackIDs},
            {"primaryTrack", apilive::textOrNull(selection.primaryTrackID)},
            {"clips", selection.clipIDs},
            {"notes", selection.noteIDs},
            {"editorClip", apilive::textOrNull(session_->editorClipID())},
            {"focus", apilive::focusText(session_->focus())}};
}

// "files" and "state" are in every reply; the other keys depend on the state. "progress" appears
// only while running or finished, so a client must not expect it after a failure or cancellation.
nlohmann::json APIProjection::exportStatus() const {
    using nlohmann::json;
    json object{{"files", session_->exportFiles()}};
    // The lambda is compiled once per alternative of exportState. The tests must be "if
    // constexpr", because each branch reads members that only its own alternative has. An
    // alternative not named here lands in the last branch and reads "idle", so a new state needs
    // its own branch.
    std::visit(
        [&](const auto& state) {
            using State = std::decay_t<decltype(state)>;
            if constexpr (std::is_same_v<State, Engine::ExportRunning>) {
                object["state"] = "running";
                object["progress"] = state.progress;
            } else if constexpr (std::is_same_v<State, Engine::ExportFinished>) {
                object["state"] = "finished";
                object["progress"] = 1.0;
                // Length of the exported audio, not the time the export took: 480000 frames give
                // 10.0 seconds.
                object["seconds"] = static_cast<double>(state.frames) / 48000.0;
                if (state.note) object["note"] = *state.note;
                // The measured values may be non-finite and then read null; the whole object is
                // absent when the export carries no loudness.
                if (state.loudness)
                    object["loudness"] = {{"lufs", apilive::finite(state.loudness->lufs)},
                                          {"truePeakDb", apilive::finite(state.loudness->truePeakDb)},
                                          {"gainDb", state.loudness->gainDb}};
            } else if constexpr (std::is_same_v<State, Engine::ExportFailed>) {
                object["state"] = "failed";
                object["message"] = state.message;
            } else if constexpr (std::is_same_v<State, Engine::ExportCancelled>) {
                object["state"] = "cancelled";
            } else {
                object["state"] = "idle";
            }
        },
        session_->exportState);
    return object;
}

} // namespace quorl::studio
