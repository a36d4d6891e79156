#pragma once

#include "core/interface/include/quorl/quorl_fields.h"
#include "studio/model/project/ProjectState.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorl::studio {

namespace track_verbs {
// A verb's argument for a value of its edit's studio type: a text comes as the caller's string.
template <typename Value>
struct ArgumentOf {
    using type = Value;
};
template <>
struct ArgumentOf<std::string_view> {
    using type = const std::string&;
};
template <typename Value>
using Argument = typename ArgumentOf<Value>::type;
} // namespace track_verbs

class Document;
class Automation;
class Transport;

// The session's tracks and buses: the mixer (gain, pan, mute, solo, trim, the master), sends,
// routing and sidechain keys. Every edit goes through the document's `commit`; the state it
// reads and the signals it raises stay on the document.
class Tracks {
public:
    // Writes what a live plug-in holds now into its device's state: the devices' rule, which
    // sit above the tracks and are given by the session.
    using CommitPluginState = std::function<void(const std::string& processorID)>;

    Tracks(Document& document, Automation& automation, Transport& transport, CommitPluginState commitPluginState) noexcept
        : document_(document), automation_(automation), transport_(transport),
          commitPluginState_(std::move(commitPluginState)) {}
    Tracks(const Tracks&) = delete;
    Tracks& operator=(const Tracks&) = delete;

    // ---------------------------------------------------------------- one value of a track
    // One verb per track edit (QUORL_TRACK_EDITS): setGain, setMute, setPan, setSolo and
    // renameTrack, each (trackID, value). Each is at most one step, under the edit's label; a
    // track that holds the value already makes none, and one not in the project is the
    // engine's to refuse. Before the step each asks its rule (below).
#define QUORL_TRACK_VERB(call, ctype, cname, command, method, stype, sname, ...) \
    void method(const std::string& trackID, track_verbs::Argument<stype> sname);
    QUORL_TRACK_EDITS(QUORL_TRACK_VERB)
#undef QUORL_TRACK_VERB

    // ---------------------------------------------------------------- mixer
    // Each is at most one step; a command that finds nothing to change makes none.
    void setMasterGain(double gainDB);
    void toggleMute(const std::string& trackID);
    void toggleSolo(const std::string& trackID);
    // Each one step however many tracks it touches.
    void toggleMute(const std::vector<std::string>& trackIDs);
    void toggleSolo(const std::vector<std::string>& trackIDs);
    void addTrim(const std::string& trackID);
    void setTrim(const Processor& device, double value);
    // While a fader or knob is dragged: the engine plays the value at once; never a step.
    void previewGain(const std::string& trackID, double gainDB) const;
    void previewPan(const std::string& trackID, double pan) const;
    void previewMasterGain(double gainDB) const;
    // The share of a render cycle the track's processing took, when measured, and the render
    // threads the engine runs.
    std::optional<double> trackDSPLoad(const std::string& trackID) const;
    std::uint32_t renderThreads() const;

    // ---------------------------------------------------------------- tracks
    // Each command is at most one step; one that finds nothing to change makes none.
    // A new track or bus named `name` (unchanged), else by its kind and count ("Audio 3");
    // selected on success. None when the engine refused.
    std::optional<std::string> addTrack(NewTrack kind, const std::optional<std::string>& name = std::nullopt);
    // Keeps arming in step with the new input: a track that would record nothing is disarmed,
    // and the audio input closes when no armed track records the interface.
    void setTrackInput(const std::string& trackID, const TrackInput& input);
    // The index counts tracks and buses; one outside the list does nothing.
    void moveTrack(const std::string& trackID, std::int64_t index);
    // No bus routes to the master.
    void setOutput(const std::string& trackID, const std::optional<std::string>& busID);
    // A new bus fed by the given tracks (in project order); ids that name no track drop out.
    std::optional<std::string> groupIntoBus(const std::vector<std::string>& trackIDs,
                                            const std::optional<std::string>& name = std::nullopt);
    // The copy carries the source's colour and lane height, and is selected outside API calls.
    std::optional<std::string> duplicateTrack(const std::string& trackID);
    // One step for the whole list; true when it was committed or the list is empty.
    bool removeTracks(const std::vector<std::string>& trackIDs);
    // The track's first device with a sampler patch, in project order.
    std::optional<Processor> sampler(const std::string& trackID) const;

    // ---------------------------------------------------------------- sends
    // None when the track already sends to that bus (a notice says so) or the engine refused.
    std::optional<std::string> addSend(const std::string& trackID, const std::string& busID, double gainDB,
                                       bool preFader);
    // Compares with the level inside `send` as the caller read it.
    void setSendLevel(const Send& send, double gainDB);
    // While a level control is dragged: the engine plays the level at once; never a step.
    void previewSendLevel(const Send& send, double gainDB);
    void removeSend(const Send& send);
    // The tracks and buses that may key a device on `trackID` without closing a loop.
    std::vector<Track> sidechainSources(const std::string& trackID) const;
    // One short text naming the device's key sources: `none` without any; names of tracks that
    // are gone are left out, so only deleted sources give an empty text. With two or more key
    // inputs each keyed input is named ("Voice: Vox · Carrier: Pad + Strings"); more than two
    // names of one list read as a count ("3 sources").
    std::string sidechainLabel(const Processor& device, const std::string& none) const;
    static std::string sidechainText(const Processor& device, const std::vector<std::string>& inputs,
                                     const ProjectState& state, const std::string& none);
    void setSidechains(const Processor& device, const std::vector<KeySource>& sources);
    // The ids of the channels added, in project order; empty when none was.
    std::vector<std::string> createOutputChannels(const Processor& device);
    // Whether the device takes a sidechain key, the names of its key inputs and the stereo
    // output pairs of an instrument.
    bool acceptsSidechain(const std::string& processorID) const;
    std::vector<std::string> sidechainInputs(const std::string& processorID) const;
    std::int64_t outputPairs(const std::string& processorID) const;
    // Whether the sound of `from` reaches `into` through outputs, sends and sidechain keys; a
    // track reaches itself.
    bool keys(const std::string& from, const std::string& into) const;

private:
    // The rules of the verbs that set one value of a track, each named by its edit's row:
    // whether the edit goes on, with the value in its final form.
    bool anyValue(const std::string&, const auto&) const { return true; }
    // A gain or pan let go while its automation records: the pass owns the result.
    bool faderGain(const std::string& trackID, double& gainDB);
    // As the fader's, and a pan that is no finite number is refused with a notice.
    bool knobPan(const std::string& trackID, double& pan);
    // The name is trimmed first; nothing left does nothing.
    bool trimmedName(const std::string& trackID, std::string& name);

    Document& document_;
    Automation& automation_;
    Transport& transport_;
    CommitPluginState commitPluginState_;
};

} // namespace quorl::studio
