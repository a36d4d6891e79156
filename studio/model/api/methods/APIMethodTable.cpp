// The API's method table: every name a client can call, with its grant, its params text, what
// it may change and its operation. Each row starts with a handler that refuses, then its family
// puts its operation in; a name no family took answers with a plain error rather than nothing
// (a test checks that every name has its operation).

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <array>
#include <unordered_map>

#include "studio/model/api/APIServer.h"
#include "studio/model/api/methods/Companions.h"
#include "studio/model/library/LibraryCategory.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_table {

using Access = APIClient::Access;

// One entry of the table, filled by position, so the order of these fields must match the braces
// in rows(). The pointers refer to string literals, which live as long as the program, so a Row
// can be copied freely and owns nothing.
struct Row {
    const char* name;
    Access access;
    const char* params;
    // A null here is a signal to registerAll, not an absent text: it swaps in
    // librarySearchSummary(). Only library.search uses it, because its sentence depends on a list
    // held elsewhere.
    const char* summary; // null for the one assembled when the table is built
};

// Builds the sentence from allLibraryCategories, so a category added to that list shows up in what
// clients read without an edit here. It can't be a literal in the table for that reason.
std::string librarySearchSummary() {
    std::string text = "Find sounds and sampler presets. Words match names and folders; category is one of ";
    bool first = true;
    for (const LibraryCategory category : allLibraryCategories) {
        // The separator goes before each entry but the first, so there is no trailing comma to
        // strip. Three categories a, b and c end the text as "one of a, b, c", and the return adds
        // the full stop.
        if (!first) text += ", ";
        text += std::string(libraryCategoryText(category));
        first = false;
    }
    return text + ".";
}

// Rows in the order clients see them listed.
const std::vector<Row>& rows() {
    // Built once, on the first call, and shared by reference after that. Nothing here refers to an
    // APIMethods object: a row holds text and an access level, while footprints and handlers are
    // attached in registerAll. The access level matters beyond its display, since control is what
    // makes registerAll ask for a footprint; a new control row therefore also needs its name in
    // one of the lists in footprint().
    static const std::vector<Row> all{
        {"hello", Access::none, "{client: string, access?: \"read\"|\"control\", scope?: \"read\"|\"track\"|\"project\", trackId?} | {device, token, scope?: \"read\"} (a plug-in: QUORL_DEVICE_ID, QUORL_API_TOKEN)",
         "Identify this client and request access. The user approves new clients once. scope narrows what a control client may change: \"track\" (with trackId: its clips, notes, lanes and devices) or \"project\" (the default); \"read\" changes nothing."},
        {"device.self", Access::read, "",
         "For a plug-in's own connection (hello with its token): its device, track, role, identity and scope."},
        {"batch", Access::control, "{calls: [{method, params?}], label?}",
         "Run several calls as one undo step, in order. If one fails, the ones before it are rolled back and the error names the call (its index). Results come back in order."},
        {"group.begin", Access::control, "{label: string}",
         "Start a group: every change this client makes until group.end is one undo step named label, across as many calls as it takes (a script's steps, each using the last one's result). The user's edits meanwhile stay steps of their own: one ends the step so far, and the group's next change starts another. One group at a time; it ends on its own when the client leaves or makes no call for 30 seconds."},
        {"group.end", Access::control, "",
         "End this client's group. steps lists the history steps it made (one, unless the user edited in between; none when nothing changed)."},
        {"group.cancel", Access::control, "",
         "End this client's group and undo what it changed: possible while its one step is the latest in history (conflict otherwise, and the group is ended with its steps kept)."},
        {"project.clientData", Access::read, "{key?, client?}",
         "Data a client keeps in the project (saved with it, outside history): this client's, or another's by client. One key's value, or every key's."},
        {"project.setClientData", Access::control, "{key, value}",
         "Keep a value (any JSON; null removes it) in the project under this client's name and key. Saved with the project, outside history (it marks the project changed); at most 4 MB per client."},
        {"describe", Access::none, "",
         "List every method with its access level and parameters."},
        {"state.get", Access::read, "{notes?: \"all\"|\"outline\"|\"none\", takes?: bool, automation?: bool}",
         "The whole project: tracks, clips, notes, devices, sources, tempo. Lighter for remotes: notes \"outline\" (each MIDI clip's notes as a drawing outline, full notes from midi.notes) or \"none\"; takes: false; automation: false."},
        {"midi.notes", Access::read, "{clipId}",
         "One MIDI clip with all its notes and controller lanes (as in state.get)."},
        {"transport.get", Access::read, "",
         "Playhead, play state, loop, metronome, tempo."},
        {"meters.get", Access::read, "",
         "Last known peak levels per track and on the master, linear and dB."},
        {"history.get", Access::read, "",
         "Every commit in branching history, with the head."},
        {"selection.get", Access::read, "",
         "What the user has selected and is editing."},
        {"subscribe", Access::read, "{topics: [string], hz?: number, fullState?: bool}",
         "Stream events: state, history, selection, transport, meters, parameters, chords, export. Rate-limited topics use hz (1–60)."},
        {"track.add", Access::control, "{kind: \"audio\"|\"instrument\"|\"bus\", name?: string, label?}",
         "Add an audio, instrument or bus track at the end. One step."},
        {"track.update", Access::control, "{id, name?, gainDb?, pan?, muted?, soloed?, input?: {audio?: \"interface\"|\"routed\"|\"none\", notes?: bool}, label?}",
         "Change any of a track's name, volume, pan, mute, solo, or input (what arming records). One commit per field."},
        {"track.preview", Access::control, "{id, gainDb?, pan?}",
         "Audition gain or pan live without committing (for continuous gestures). Commit with track.update."},
        {"master.update", Access::control, "{gainDb, label?}",
         "Set the master bus volume (dB, -144 to +24). One commit."},
        {"master.preview", Access::control, "{gainDb}",
         "Audition the master volume live without committing; commit with master.update."},
        {"meters.resetClip", Access::control, "",
         "Clear every clip indicator of the meters."},
        {"track.move", Access::control, "{id, index}",
         "Move a track to another index (0 first). One step."},
        {"track.freeze", Access::control, "{id, frozen: bool}",
         "Freeze a track (render it and unload its devices) or unfreeze it."},
        {"track.setOutput", Access::control, "{id, output: trackId|busId|null, label?}",
         "Send a track's output to the master (null) or to a bus. One step."},
        {"track.group", Access::control, "{ids, name?, label?}",
         "Route tracks into a new bus, named name. One step."},
        {"send.add", Access::control, "{trackId, busId, gainDb?: number, preFader?: bool, label?}",
         "Add a send from a track to a bus, at gainDb, before or after the fader. One step."},
        {"send.update", Access::control, "{id, gainDb?, preFader?, label?}",
         "Change a send's level or whether it's before the fader. One commit per field."},
        {"send.preview", Access::control, "{id, gainDb}",
         "Audition a send's level live without committing; commit with send.update."},
        {"device.setSidechain", Access::control, "{id, source?: trackId|null, sources?: [trackId|{track, input}], label?}",
         "Set the key inputs of a device: one source track, or up to 8 sources; null clears them."},
        {"device.addOutputChannels", Access::control, "{id, label?}",
         "Give an instrument's extra outputs channels of their own in the mixer."},
        {"send.remove", Access::control, "{id, label?}",
         "Remove a send. One step."},
        {"track.duplicate", Access::control, "{id}",
         "Copy a track right after itself: settings (not solo), devices with their settings, clips and automation."},
        {"track.remove", Access::control, "{ids: [string]}",
         "Remove tracks with their clips, devices and lanes. One step."},
        {"clip.place", Access::control, "{placements: [{id, start, trackId?}]}",
         "Move clips to new starts (samples), and to other tracks with trackId. One step."},
        {"clip.duplicate", Access::control, "{ids, bySamples, byTracks?, linked?}",
         "Copy clips bySamples later, and byTracks tracks down; linked copies share their source. One step."},
        {"clip.repeat", Access::control, "{ids, times? | until?, linked?}",
         "Place times whole copies of the clips edge to edge after them, or copies up to until (samples, the last copy cut there). One step."},
        {"clip.detectTempo", Access::read, "{id}",
         "The tempo an audio clip plays at, with its beats."},
        {"clip.warp", Access::control, "{id, bpm?, markers?, warp?}",
         "Stretch an audio clip to a tempo or to warp markers, or turn warping off."},
        {"clip.quantize", Access::control, "{id, grid | gridTicks, strength?, label?}",
         "Move an audio clip's warp markers toward the grid. One step."},
        {"clip.setSound", Access::control, "{id, gainDb?, fadeIn?, fadeOut?, reversed?, transpose?}",
         "How an audio clip sounds: gainDb (-96…24), fadeIn/fadeOut (samples), reversed, transpose (semitones, timing kept). Fields left out keep their value."},
        {"clip.pitch.get", Access::read, "{id, curve?, from?, count?}",
         "The pitch analysis of an audio clip: its notes, and the curve when asked; from and count (curve frames) read a long curve in ranges."},
        {"clip.pitch.set", Access::control, "{id, edits? | notes?, by?, correct?, straighten?, vibrato?, glideMs?, reset?}",
         "Edit the pitch of an audio clip's notes: move, correct, straighten, vibrato, glide, or reset."},
        {"clip.editAudio", Access::control, "{id, operation, range?, amount?, curve?, noise?, label?}",
         "Apply an audio edit (gain, fade, silence, noise reduction…) to a clip or a range of it. One step."},
        {"clip.makeUnique", Access::control, "{ids}",
         "Give linked clips sources of their own. One step."},
        {"clip.remove", Access::control, "{ids}",
         "Remove clips. One step."},
        {"clip.setMuted", Access::control, "{ids, muted}",
         "Mute or unmute clips. One step."},
        {"clip.split", Access::control, "{ids, at | bar | seconds}",
         "Split clips at a position. One step."},
        {"clip.trim", Access::control, "{id, start, sourceOffset, length}",
         "Set an audio clip's start, source offset and length (samples). One step."},
        {"audio.import", Access::control, "{paths: [string], trackId?, at | bar | seconds}",
         "Import sound files onto a track (a new one without trackId) at a position. One step."},
        {"midi.createClip", Access::control, "{trackId, startTicks, lengthTicks}",
         "Create an empty MIDI clip on a track (ticks, 960 per quarter)."},
        {"midi.writeNotes", Access::control, "{clipId, notes?: [{id?, pitch, velocity?, start, length, slide?}], remove?: [id]}",
         "Add, change or remove a MIDI clip's notes. One step."},
        {"midi.setMuted", Access::control, "{clipId, ids, muted}",
         "Mute or unmute notes of a MIDI clip. One step."},
        {"midi.setController", Access::control, "{clipId, controller, points: [{tick, value}]}",
         "Replace a clip's lane for one controller (0-127 a CC, 128 pitch bend 0-16383, 129 channel pressure); no points removes it. Ticks are clip-source ticks."},
        {"midi.quantize", Access::control, "{clipId, grid | gridTicks, noteIds?, strength?, ends?: bool, label?}",
         "Move a clip's notes (all, or noteIds) toward the song's grid: grid as a whole-note division (16 sixteenths, 12 eighth triplets) or gridTicks; strength 0–1 (1 lands on the grid); ends: true snaps note ends too. One commit."},
        {"takes.comp", Access::control, "{trackId, lane, start?, end?}",
         "Choose which take lane plays over a range of a track. One step."},
        {"takes.flatten", Access::control, "{trackId}",
         "Keep only the comped takes of a track. One step."},
        {"midi.audition", Access::control, "{trackId, pitch, velocity?, durationMs?}",
         "Play one note on a track's instrument without recording it."},
        {"automation.set", Access::control, "{trackId, parameter, points: [{tick, value}]}",
         "Replace a lane's points (timeline ticks; an empty list clears it). parameter: \"gain\" (dB) or \"pan\" (-1…1) of the track; \"send:<sendId>\" (dB); \"device:<processorId>:<key>\" (plug-ins: the parameter's address, 0…1; samplers: cutoff, resonance, gain, lfoAmount, filterEnvelopeAmount, glide in their units); or \"master\" (dB) with trackId \"@master\" (whose devices' parameters take device:… there too); \"macro:<macroId>\" (0…1) with trackId \"@master\", played through the macro's targets."},
        {"macro.add", Access::control, "{name?, value?, targets?: [{deviceId, parameter, min?, max?}]}",
         "Add a macro: a control of the song's own, 0…1, moving plug-in parameters (on any track or the master), each from its min (at 0) to its max (at 1), normalized 0…1. targets: [{deviceId, parameter (its address, identifier or name, as device.setParameters takes), min?, max?}]; given a value, the targets move to it. Automate it with automation.set {trackId: \"@master\", parameter: \"macro:<id>\"}."},
        {"macro.update", Access::control, "{id, name?, value?, targets?: [{deviceId, parameter, min?, max?}]}",
         "Change a macro's name, value (moving its targets, one step), or targets (replacing them all)."},
        {"macro.preview", Access::control, "{id, value}",
         "Move a macro's targets while a control is dragged, without a history step; end with macro.update {id, value}."},
        {"macro.remove", Access::control, "{id}",
         "Remove a macro and its automation. One step."},
        {"project.setTempo", Access::control, "{bpm}",
         "Set the starting tempo (BPM). One step."},
        {"project.setTempoChanges", Access::control, "{changes: [{tick, bpm, ramp?}]}",
         "Replace the tempo changes after the start (ticks > 0). The starting tempo is project.setTempo. ramp: true glides to a change from the tempo before it."},
        {"project.setMeter", Access::control, "{numerator, denominator}",
         "Set the time signature. One step."},
        {"project.open", Access::control, "{path}",
         "Open a project package. Refused while the open project has unsaved changes."},
        {"project.new", Access::control, "",
         "Start a new, empty project. Refused while the open project has unsaved changes."},
        {"project.close", Access::control, "",
         "Close the project and return to the start screen. Refused while it has unsaved changes (save it first)."},
        {"project.save", Access::control, "{path?}",
         "Save the project, to path when given."},
        {"project.metadataFields", Access::read, "",
         "The song metadata fields a project can carry."},
        {"project.metadata", Access::read, "",
         "The song's metadata: fields, custom fields and pictures."},
        {"project.setMetadata", Access::control, "{fields?: {key: value|null}, custom?: {name: text|null}, pictures?: [{path, type?, description?}]|null, replace?: bool}",
         "Change the song's metadata; null removes a field. One step."},
        {"export.start", Access::control, "{path?, stemsFolder?, stemsPreFader?: bool, includeBuses?: bool, range?: \"song\"|\"loop\", start?, end?, format?: \"wav\"|\"aiff\"|\"m4a\"|\"mp3\", bitDepth?: 16|24|32, bitRate?: 128-320, sampleRate?, normalize?: \"off\"|\"peak\"|\"loudness\", targetLufs?, tail?: {untilSilent?, seconds?}, metadata?: bool|{fields?, custom?}}",
         "Render to a mixdown file (path) and/or stems, one file per track and bus (stemsFolder), after their faders or before (stemsPreFader). Files carry the song's metadata; metadata: false leaves them untagged, and {fields?, custom?} changes it for this export alone (null leaves a field out). Follow the export event or poll export.status."},
        {"export.status", Access::read, "",
         "The running or last export: progress, files and errors."},
        {"export.cancel", Access::control, "",
         "Stop the running export."},
        {"device.addTrim", Access::control, "{trackId}",
         "Add a trim device to a track. One step."},
        {"plugins.list", Access::read, "",
         "The plug-ins that can be added, with their kinds."},
        {"device.addPlugin", Access::control, "{trackId, plugin? | name?}",
         "Add a plug-in to a track, by its identifier or its name. One step."},
        {"device.remove", Access::control, "{id, label?}",
         "Remove a device. One step."},
        {"device.move", Access::control, "{id, index? | before?: deviceId, label?}",
         "Reorder a track's devices. Each moves among its stage's (note effects, the instrument, effects: signal order, as state.get lists them): to index (0 first) or just before another of them; neither, to the end of its stage. One step."},
        {"device.set", Access::control, "{id, value?, bypassed?}",
         "Set a built-in device's value, or bypass it. One step."},
        {"library.folders", Access::read, "",
         "The sound library's folders."},
        {"library.search", Access::read, "{query?, category?, kind?: \"audio\"|\"preset\", favorites?: bool, limit?}",
         nullptr},
        {"library.rescan", Access::control, "",
         "Scan the sound library's folders again."},
        {"library.preview", Access::control, "{path}",
         "Play a library sound."},
        {"library.stopPreview", Access::control, "",
         "Stop the library preview."},
        {"library.previewStatus", Access::read, "",
         "What the library preview is playing."},
        {"audio.importSource", Access::control, "{path, label?}",
         "Add a sound file to the project's audio without placing it. One step."},
        {"sampler.add", Access::control, "{trackId, patch?: SamplerPatch, label?}",
         "Give a track a sampler (returns the existing one if it has one). A patch holds up to 16 zones."},
        {"sampler.get", Access::read, "{id} | {trackId}",
         "A sampler's patch, by its device id or its track."},
        {"sampler.set", Access::control, "{id, patch, label?}",
         "Replace a sampler's patch (as returned by sampler.get) in one step. A sampler holds up to 16 zones."},
        {"sampler.addZone", Access::control, "{id, sourceId, low?, high?, root?, label?}",
         "Add a zone playing project audio (a sampler holds up to 16)."},
        {"sampler.slice", Access::control, "{id, zone?, sensitivity? | count?, label?}",
         "Cut a zone's sound into slices at its hits, or into count equal parts. One step."},
        {"device.showEditor", Access::control, "{id, visible}",
         "Show or hide a plug-in's editor window."},
        {"device.reload", Access::control, "{id}",
         "Load a plug-in again, keeping its state."},
        {"device.parameters", Access::read, "{id, plain?: bool}",
         "A plug-in's parameters with their values and ranges."},
        {"device.setParameters", Access::control, "{id, values: {key: number}, units?: \"value\"|\"plain\", live?: bool, label?}",
         "Set plug-in parameters by address, identifier or name. Values are as device.parameters reports them (value, between min and max), or with units: \"plain\" in the plug-in's own units (Hz, dB, ms…: plain in device.parameters). One history step per call, or with live: true, one step once changes pause (for continuous control). Keys not set are listed as unknown."},
        {"device.presets", Access::read, "{id}",
         "A plug-in's presets, its own and the factory's."},
        {"device.message", Access::control, "{id, request, label?}",
         "Send a plug-in a request it understands and return its answer."},
        {"device.loadPreset", Access::control, "{id, name? | number?, factory?}",
         "Load a plug-in preset by name or number. One step."},
        {"device.getState", Access::read, "{id}",
         "A plug-in's saved state."},
        {"device.setState", Access::control, "{id, state, label?}",
         "Replace a plug-in's saved state. One step."},
        {"transport.record", Access::control, "{enabled}",
         "Start or stop recording on the armed tracks."},
        {"track.setArmed", Access::control, "{id, armed}",
         "Arm a track for recording, or disarm it."},
        {"midi.liveNote", Access::control, "{pitch, velocity?, on, trackId?}",
         "Play a note on or off on a track's instrument (the selected track without trackId), as a keyboard would."},
        {"clip.peaks", Access::read, "{id, points?: 16–2048}",
         "An audio clip's waveform for drawing: points min/max pairs across the clip, as signed bytes (-127…127) in base64, interleaved low, high."},
        {"audio.upload", Access::control, "{name, data, offset, final?}",
         "Send a sound file in chunks (base64, in order from offset 0) from another device; final: true returns its path on this computer, beside the project's takes, for audio.import or a sampler. At most 512 MB."},
        {"chords.get", Access::read, "",
         "The chords heard in the song so far."},
        {"transport.play", Access::control, "",
         "Start playback (refused while an export runs)."},
        {"transport.stop", Access::control, "",
         "Stop playback or recording."},
        {"transport.seek", Access::control, "{at | bar | seconds}",
         "Move the playhead."},
        {"transport.setLoop", Access::control, "{enabled, start?, end?}",
         "Set or clear the loop (samples). Enabling without a range when there is none loops the selection, or four bars at the playhead."},
        {"transport.setMetronome", Access::control, "{enabled}",
         "Turn the metronome on or off."},
        {"history.undo", Access::control, "",
         "Undo (move the head to its parent)."},
        {"history.redo", Access::control, "",
         "Redo along the last visited branch."},
        {"history.checkout", Access::control, "{id}",
         "Move the project to any commit. Editing from there branches."},
        {"history.nameCheckpoint", Access::control, "{name, id?}",
         "Name a commit (the head without id) as a checkpoint."},
        {"history.removeCheckpoint", Access::control, "{id}",
         "Remove a checkpoint; its commit stays."},
        {"history.goToCheckpoint", Access::control, "{name | id}",
         "Move the project to a checkpoint, by name (ignoring case) or commit."},
    };
    return all;
}

// The handler each row begins with. It ignores its arguments and throws, so the declared json
// result is never produced. Because it is a real function and not an empty handler, calling a name
// that nobody claimed ends in an APIError of kind failed instead of a call through an empty
// std::function.
nlohmann::json unclaimed(const nlohmann::json&, APIClient&) {
    throw APIError{APIError::Kind::failed, "This method isn't available in this build", {}, {}};
}

} // namespace api_table

// Fills the table in three passes whose order matters: first an entry per name with the refusing
// handler, then the handlers this class implements itself, then the register calls of the
// families. Were the loop to run last, it would be adding placeholder entries after the real
// operations had been put in.
void APIMethods::registerAll() {
    // Everything but the handler comes from the row or is derived from its name, so the later
    // passes have just the operation left to supply.
    for (const api_table::Row& row : api_table::rows()) {
        // "device.addAudioUnit" is a second name of the same operation, with its own entry.
        const bool addsPlugin = std::string_view(row.name) == "device.addPlugin";
        // Usually this list is the row's name and a null, which the next line skips. For
        // device.addPlugin it holds both names, so the body runs twice and makes two entries with
        // the same access, params and summary.
        for (const char* name : {row.name, addsPlugin ? "device.addAudioUnit" : nullptr}) {
            if (name == nullptr) continue;
            // A fresh Method for each name, because the one filled here is moved into the table at
            // the end of the body. Sharing one between the two names would leave the second pass
            // working on a moved-from object.
            Method method;
            method.name = name;
            method.access = row.access;
            method.params = row.params;
            // The two branches differ in type, so the result is a std::string either way. The
            // assembled sentence is computed only for a row whose summary is null.
            method.summary = row.summary != nullptr ? row.summary : api_table::librarySearchSummary();
            // Read and open methods keep the default touches, as footprint() is asked about
            // control methods alone. It receives the name being registered, not row.name, so a
            // second name has to appear in footprint's lists in its own right.
            if (row.access == api_table::Access::control) method.touches = footprint(name);
            // A placeholder until a later pass assigns the operation. It has to be set before
            // add(), which takes the Method away.
            method.handler = api_table::unclaimed;
            add(std::move(method));
        }
    }
    // These assignments replace the handler alone and leave the name, access, params and touches
    // from the row in place, so the key must be spelled exactly as in the table. Each lambda holds
    // this, so the object has to stay at the same address for as long as its handlers can be
    // called.
    table["batch"].handler = [this](const nlohmann::json& p, APIClient& c) { return runBatch(p, c); };
    table["group.begin"].handler = [this](const nlohmann::json& p, APIClient& c) { return beginGroup(p, c); };
    table["group.end"].handler = [this](const nlohmann::json& p, APIClient& c) { return endGroup(p, c); };
    table["group.cancel"].handler = [this](const nlohmann::json& p, APIClient& c) { return cancelGroup(p, c); };
    table["subscribe"].handler = [this](const nlohmann::json& p, APIClient& c) { return subscribe(p, c); };
    // From here each family puts in its own operations. These calls belong after the loop above,
    // which creates the entries with their access and footprint.
    registerIdentity();
    registerProjectionMethods();
    registerTrackMethods();
    registerMidiMethods();
    registerAutomationMethods();
    registerDocumentMethods();
    registerTransportMethods();
    registerHistoryMethods();
    registerClipMethods();
    registerDeviceMethods();
    registerPluginMethods();
    registerMixerMethods();
    registerAudioClipMethods();
    registerSongMethods();
    registerSamplerMethods();
    registerLibraryMethods();
}

// Tells what a control method may change, by name. The answer is worked out once, at registration,
// but a tracks rule is a function that runs later with a call's own params. Rules that need the
// project capture this and look it up when they run, so they see the clips and devices as they are
// then, not as they were at registration. Within a rule, a list names the tracks concerned, and
// nullopt says the call can't be tied down to named tracks.
std::optional<APIMethods::Touch> APIMethods::footprint(const std::string& name) const {
    using Rule = std::function<std::optional<std::vector<std::string>>(const nlohmann::json&)>;
    using Names = std::initializer_list<std::string_view>;
    // An exact comparison against a short list, walked in order. That is cheap enough here because
    // it happens while the table is being filled and not on each call. It refers to name, so it
    // must not outlive this function, and the rules below don't capture it.
    auto among = [&](Names names) { return std::find(names.begin(), names.end(), name) != names.end(); };
    // Wraps a function as a Touch of the tracks kind. The rule is moved in and kept with the
    // method, which is why the lambdas below capture this or nothing, and never a local of this
    // function by reference.
    auto rule = [](Rule r) { return Touch::tracks(std::move(r)); };

    // These carry or bracket other calls. The entries inside a batch are method names with params,
    // and each such name has a footprint of its own, so the wrapper declares no tracks itself.
    if (among({"batch", "group.begin", "group.end", "group.cancel"})) return Touch::nothing();
    // Methods declared as touching the whole project, whatever their params say. Some name a
    // single track, such as track.update or device.remove, and still belong here: no rule looks at
    // their params. Both device.addPlugin and device.addAudioUnit are listed, since each is
    // registered under its own name; with one left out, that name would fall through to the
    // nullopt at the end.
    if (among({"project.setClientData", "track.add", "track.update", "track.preview", "master.update", "master.preview", "meters.resetClip", "track.move", "track.freeze", "track.setOutput", "track.group", "send.add", "send.update", "send.preview", "device.setSidechain", "device.addOutputChannels", "send.remove", "track.duplicate", "track.remove", "macro.add", "macro.update", "macro.preview", "macro.remove", "project.setTempo", "project.setTempoChanges", "project.setMeter", "project.open", "project.new", "project.close", "project.save", "project.setMetadata", "export.start", "export.cancel", "device.addTrim", "device.addPlugin", "device.addAudioUnit", "device.remove", "library.rescan", "library.preview", "library.stopPreview", "audio.importSource", "sampler.add", "transport.record", "track.setArmed", "audio.upload", "transport.play", "transport.stop", "transport.seek", "transport.setLoop", "transport.setMetronome", "history.undo", "history.redo", "history.checkout", "history.nameCheckpoint", "history.removeCheckpoint", "history.goToCheckpoint"})) return Touch::project();
    // The clips are listed under "ids", so one call can span several tracks and the rule returns
    // an entry for each clip it finds. Split and repeat leave their new clips on the track of the
    // clip they came from, so the source tracks are the whole answer.
    if (among({"clip.repeat", "clip.makeUnique", "clip.remove", "clip.setMuted", "clip.split"}))
        return rule([this](const nlohmann::json& p) { return std::optional(clipTracks(p, "ids")); });
    // The same lookup for methods that take a single clip under "id". The key has to match the
    // param the operation reads: with "ids" here, the lookup would find nothing and return an
    // empty list.
    if (among({"clip.warp", "clip.quantize", "clip.setSound", "clip.pitch.set", "clip.editAudio", "clip.trim"}))
        return rule([this](const nlohmann::json& p) { return std::optional(clipTracks(p, "id")); });
    // MIDI edits name their clip by "clipId", because "id" and "ids" in these calls refer to
    // notes. In midi.setMuted, for instance, "ids" holds note ids, and looking those up as clips
    // would give the wrong answer.
    if (among({"midi.writeNotes", "midi.setMuted", "midi.setController", "midi.quantize"}))
        return rule([this](const nlohmann::json& p) { return std::optional(clipTracks(p, "clipId")); });
    // The params name the track outright, so the text is taken as it stands with no lookup in the
    // project. These rules capture nothing for that reason.
    if (among({"midi.createClip", "takes.comp", "takes.flatten", "midi.audition"}))
        return rule([](const nlohmann::json& p) { return std::optional(trackParameter(p, "trackId")); });
    // Changes to a device that already exists, traced through its id to the track it sits on.
    // Adding and removing devices is not in this list; those names are declared as touching the
    // project above.
    if (among({"device.move", "device.set", "device.showEditor", "device.reload", "device.setParameters", "device.message", "device.loadPreset", "device.setState"}))
        return rule([this](const nlohmann::json& p) { return std::optional(deviceTrack(p, "id")); });
    // Returns the device's track together with any track named in the params, so a call that gives
    // both is measured against both. With sampler d1 on track t1, {id: "d1", trackId: "t2"} gives
    // t1 and t2; {id: "d1"} gives t1 alone.
    if (among({"sampler.set", "sampler.addZone", "sampler.slice"}))
        return rule([this](const nlohmann::json& p) {
            std::vector<std::string> out = deviceTrack(p, "id");
            // The list returned by the call is a temporary that the loop keeps alive to its end,
            // so its strings can be moved out instead of copied. The same pattern is used for
            // clip.place below.
            for (std::string& id : trackParameter(p, "trackId")) out.push_back(std::move(id));
            return std::optional(std::move(out));
        });
    if (among({"audio.import", "midi.liveNote"}))
        // Only a text names a track: a null or a number would give an empty list, which passes
        // the scope check, and the operation would then pick a track of its own.
        return rule([](const nlohmann::json& p) -> std::optional<std::vector<std::string>> {
            const auto found = p.is_object() ? p.find("trackId") : p.end();
            // A missing trackId is treated like a null one. So {paths: [...]} and {trackId: null}
            // both give nullopt, while {trackId: "t1"} gives the list holding t1.
            if (!p.is_object() || found == p.end() || !found->is_string()) return std::nullopt;
            return trackParameter(p, "trackId");
        });
    // The target is a track's lane unless trackId is the text "@master", which stands for the
    // master and the macros and belongs to no single track. That case gives nullopt; any other
    // text comes back as the one track named.
    if (among({"automation.set"}))
        return rule([](const nlohmann::json& p) -> std::optional<std::vector<std::string>> {
            const auto found = p.is_object() ? p.find("trackId") : p.end();
            // The text test comes before the comparison, so only a string can match the master's
            // name.
            if (p.is_object() && found != p.end() && found->is_string() && *found == "@master") return std::nullopt;
            return trackParameter(p, "trackId");
        });
    if (among({"clip.duplicate"}))
        // Copies stay on their tracks only when "byTracks" is missing, null, false or exactly
        // 0; anything else (0.5, "1", an object) may move them elsewhere.
        return rule([this](const nlohmann::json& p) -> std::optional<std::vector<std::string>> {
            // Params that aren't an object skip this test and go on to clipTracks, which returns
            // an empty list for them.
            if (p.is_object()) {
                const auto found = p.find("byTracks");
                if (found != p.end()) {
                    const nlohmann::json& by = *found;
                    // The library keeps unsigned, signed and floating numbers as separate kinds,
                    // and is_number_integer() is also true for unsigned ones, hence the extra
                    // exclusion. Each kind is read in its own type so that nothing is rounded on
                    // the way: 0.5 read as an integer would become 0 and look like a copy that
                    // stays. As written, 0 and 0.0 stay, while 0.5, 1 and -1 do not.
                    const bool stays = by.is_null() || (by.is_boolean() && !by.get<bool>()) ||
                                       (by.is_number_unsigned() && by.get<std::uint64_t>() == 0) ||
                                       (by.is_number_integer() && !by.is_number_unsigned() &&
                                        by.get<std::int64_t>() == 0) ||
                                       (by.is_number_float() && by.get<double>() == 0.0);
                    // The destination depends on the order of the tracks, which this rule doesn't
                    // work out, so it gives up on naming tracks instead of returning the source
                    // tracks alone.
                    if (!stays) return std::nullopt;
                }
            }
            // The copies land on the tracks of their originals, so those tracks are all that the
            // call touches.
            return clipTracks(p, "ids");
        });
    // A move concerns two tracks, the one the clip leaves and the one it goes to, and both must be
    // in the list. With clip c1 on t1, the placement {id: "c1", start: 0, trackId: "t2"} gives t1
    // and t2; without trackId it gives t1 alone.
    if (among({"clip.place"}))
        return rule([this](const nlohmann::json& p) -> std::optional<std::vector<std::string>> {
            std::vector<std::string> out;
            const auto found = p.is_object() ? p.find("placements") : p.end();
            // No placements, or placements that aren't an array, name no clip and give an empty
            // list.
            if (!p.is_object() || found == p.end() || !found->is_array()) return out;
            // A pass of its own before anything is collected: one entry that isn't an object makes
            // the whole answer empty, wherever it stands in the array, so the result never
            // describes just the well-formed part of a call.
            for (const nlohmann::json& placement : *found)
                if (!placement.is_object()) return std::vector<std::string>{};
            for (const nlohmann::json& placement : *found) {
                // Each placement is looked up on its own, normally by the single-id path of
                // clipTracks, so the cost grows with placements times clips. Repeated tracks are
                // kept; ten clips moved within t1 give t1 ten times.
                for (std::string& id : clipTracks(placement, "id")) out.push_back(std::move(id));
                for (std::string& id : trackParameter(placement, "trackId")) out.push_back(std::move(id));
            }
            return out;
        });
    // A name in none of the lists has no footprint at all, which is different from
    // Touch::nothing(). A control method added to the table ends up here until it is given a place
    // above.
    return std::nullopt;
}

// Fetched anew at each use and not stored, since the state belongs to the server's session. It is
// null while there is no server, and the lookups below answer that with an empty list.
const ProjectState* APIMethods::state() const { return server_ != nullptr ? &server_->session.state() : nullptr; }

// Finds the tracks of the clips named under key, which may hold one id or an array of them. Audio
// and MIDI clips are both searched. Ids that match no clip, and array elements that aren't text,
// add nothing, so the result can be shorter than the input. It follows the order of the ids and
// keeps repeats: with a on t1 and b on t2, ["a", "x", "b", "a"] gives t1, t2, t1.
std::vector<std::string> APIMethods::clipTracks(const nlohmann::json& params, const std::string& key) const {
    std::vector<std::string> out;
    const ProjectState* project = state();
    if (project == nullptr || !params.is_object()) return out;
    const auto found = params.find(key);
    if (found == params.end()) return out;
    // Pointers into the strings held by params, to avoid copying each id. They stay good because
    // params is const here and outlives the call.
    std::vector<const std::string*> ids;
    if (found->is_string()) ids.push_back(found->get_ptr<const std::string*>());
    else if (found->is_array())
        for (const nlohmann::json& id : *found)
            if (id.is_string()) ids.push_back(id.get_ptr<const std::string*>());
    if (ids.empty()) return out;
    // An array with one usable id takes this path too, since the count is made after the elements
    // that aren't text have been dropped.
    if (ids.size() == 1) {
        // One id: a walk of the lists costs less than a map.
        if (const AudioClip* clip = project->audioClip(*ids.front())) out.push_back(clip->trackID);
        else if (const MidiClip* midi = project->midiClip(*ids.front())) out.push_back(midi->trackID);
        return out;
    }
    // Many ids: one map of the placed clips per call, so the rule costs ids + clips.
    std::unordered_map<std::string_view, const std::string*> owners;
    // In these lists notes() yields the clips themselves, not MIDI notes. Reserving for both lists
    // at once keeps the map from rehashing as it fills.
    owners.reserve(project->audioClips.notes().size() + project->midiClips.notes().size());
    // Keys and values point into the project's own clips, so the map must not outlive this call or
    // see the project change. Audio goes in first and try_emplace keeps an existing entry, so an
    // id found in both lists resolves to the audio clip, as it does on the single-id path above.
    for (const AudioClip& clip : project->audioClips.notes()) owners.try_emplace(clip.id, &clip.trackID);
    for (const MidiClip& clip : project->midiClips.notes()) owners.try_emplace(clip.id, &clip.trackID);
    // An upper bound: each id adds one track at most.
    out.reserve(ids.size());
    for (const std::string* id : ids)
        if (const auto owner = owners.find(*id); owner != owners.end()) out.push_back(*owner->second);
    return out;
}

// Gives the track of the device named under key, as a list of one, or an empty list when there is
// no project, the value isn't text or no device has that id. Unlike clipTracks it takes no array.
// The search walks the processors in order and stops at the first match.
std::vector<std::string> APIMethods::deviceTrack(const nlohmann::json& params, const std::string& key) const {
    const ProjectState* project = state();
    if (project == nullptr || !params.is_object()) return {};
    const auto found = params.find(key);
    if (found == params.end() || !found->is_string()) return {};
    // Here notes() yields the project's devices. The id is compared by reference, so the string in
    // params isn't copied for each device.
    for (const Processor& device : project->processors.notes())
        if (device.id == found->get_ref<const std::string&>()) return {device.trackID};
    return {};
}

// Returns the text under key as a list of one, without asking whether such a track exists:
// {trackId: "t9"} gives t9 even when the project has no t9. A missing key, a null or a number
// gives an empty list, so a rule that has to tell those apart, like the one for audio.import,
// tests the params before calling this.
std::vector<std::string> APIMethods::trackParameter(const nlohmann::json& params, const std::string& key) {
    if (!params.is_object()) return {};
    const auto found = params.find(key);
    if (found == params.end() || !found->is_string()) return {};
    return {found->get<std::string>()};
}

} // namespace quorl::studio
