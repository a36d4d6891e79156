#pragma once

#include <QObject>

#include "studio/model/placement/BuiltInInstrument.h"
#include "studio/model/placement/DeviceDragText.h"
#include "studio/model/engine/Engine.h"
#include "studio/model/input/TrackpadPads.h"
#include "studio/model/components/PluginComponent.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/model/seams/TimerService.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorl::studio {

class Document;
class Tracks;
class Automation;
class Transport;

// The session's devices: chains, built-in and plug-in instruments, drum kits, the sampler,
// placement of dragged devices, plug-in windows, the plug-in host's wiring and the automation
// of plug-in parameters. Every edit is a commit of the document. It owns the drum pad bank
// shown (which notifies only when it changes), the live sampler previews and what the plug-in
// host's wiring and the automation echo remember between calls. Main thread only.
class Devices : public QObject {
    Q_OBJECT
public:
    // Values of the engine's readings that the device views hold.
    using StockDevice = Engine::StockDevice;
    using StockParameter = Engine::StockParameter;
    using SamplerPlayhead = Engine::SamplerPlayhead;

    // The pad bank starts as the preferences remember it ("drums.bank").
    Devices(Document& document, Tracks& tracks, Automation& automation, Transport& transport);
    Devices(const Devices&) = delete;
    Devices& operator=(const Devices&) = delete;

    // ---------------------------------------------------------------- observed fields
    // The bank of drum pads shown; stored in the preferences on every set.
    std::int64_t kitPadBank() const { return kitPadBank_; }
    void setKitPadBank(std::int64_t value);

    // ---------------------------------------------------------------- plain fields
    // Pads are 0-15 (labels count from 1); every pad command refuses any other number and
    // changes nothing.
    static constexpr int padCount = 16;
    // The patches pushed live while a sampler is edited, by device id.
    std::map<std::string, SamplerPatch> samplerPreviews;
    // The accessory signature last sent to each listening device, by device id.
    std::map<std::string, std::string> sentAccessories;
    // The origin of the client whose change a device's state is settling from, by device id.
    std::map<std::string, std::string> liveOrigins;
    // The automation echo: the values last shown per lane, and the position they were read at.
    std::map<std::string, double> automationEchoed;
    std::int64_t automationEchoPosition = -1;
    // The watch of open plug-in windows, and the check that closes passes of idle controls
    // after the last plug-in move.
    Timer pluginWindowWatch;
    Timer idlePassCheck;
    std::chrono::steady_clock::time_point lastPluginMove{};

    // ---------------------------------------------------------------- device chains
    // Adds a catalogue device to the end of its stage on the track; its id, none when refused.
    std::optional<std::string> addPlugin(const PluginComponent& component, const std::string& trackID,
                                         bool openWindow);
    // The track's instrument: its first device with a sampler patch or an instrument plug-in.
    std::optional<Processor> instrument(const std::string& trackID) const;
    // Asks first when `confirm` is set; "Removed …" with an undo offer on success.
    void removeProcessor(const Processor& device, bool confirm);
    // The devices of the device's track that share its stage, in chain order.
    std::vector<Processor> stageDevices(const Processor& device) const;
    // Moves the device to `index` among the other devices of its stage (clamped); whether a
    // step was made.
    bool moveDevice(const std::string& processorID, std::int64_t index);
    // Moves the device `by` places within its stage.
    bool nudgeDevice(const std::string& processorID, std::int64_t by);
    // While a trim slider is dragged: the engine plays the value at once; never a step.
    void previewTrim(const std::string& processorID, const std::string& parameterID, double value) const;
    // The built-in devices, a built-in device's parameters with their values now, a message to
    // it and its answer, its live display values (the count written into `into`) and an
    // equaliser's response at `frequencies` (band -1: the whole curve).
    static const std::vector<StockDevice>& stockDevices();
    std::vector<StockParameter> stockParameters(const std::string& processorID) const;
    std::string stockMessage(const std::string& processorID, const std::string& message) const;
    std::size_t visualize(const std::string& processorID, std::vector<float>& into) const;
    std::vector<float> eqResponse(const std::string& processorID, const std::vector<float>& frequencies,
                                  std::int32_t band) const;

    // ---------------------------------------------------------------- device placement
    // Where a device dropped on another goes.
    enum class DevicePlacement { before, replace, after };
    // A dragged device or built-in instrument added to the track, or to a new track without
    // one; false (with a notice) when the rules refuse it there.
    bool add(const DeviceDragText::Payload& payload, const std::optional<std::string>& trackID);
    bool addDevice(const PluginComponent& component, const std::optional<std::string>& trackID);
    // A plug-in dropped before, instead of or after a device, as one step.
    bool placeDevice(const PluginComponent& component, DevicePlacement placement, const std::string& targetID);
    // Dropped items, given by the text each holds (none for an item without text): the first
    // text is read as a device drag on a later turn and added to the track. Whether an item held
    // text, that is, whether the drop is taken.
    bool acceptDeviceDrop(const std::vector<std::optional<std::string>>& itemTexts, const std::string& trackID);
    // Moves the device before another of its stage (none: to the stage's end), or after one.
    bool moveDeviceBefore(const std::string& processorID, const std::optional<std::string>& otherID);
    bool moveDeviceAfter(const std::string& processorID, const std::string& otherID);
    // "Replaced …" with an undo offer once the previous instrument is gone from the project.
    void announceReplaced(const Processor& previous, const std::string& newName);

    // ---------------------------------------------------------------- drum kits and built-in instruments
    // Whether the number is a pad (0-15); every pad command refuses any other and changes nothing.
    static bool isPad(int pad);
    // The patch of a new kit: no pads yet.
    static SamplerPatch newKitPatch();
    // Turns the track's empty sampler into a kit, or adds a sampler carrying a new kit; the
    // kit's device id, or none when refused.
    std::optional<std::string> addDrumKit(const std::string& trackID, bool reveal);
    // Puts the source (or a range of its frames) on the pad; a loaded pad keeps its tuning,
    // gain, choke group and own sound.
    void loadPad(const std::string& processorID, int pad, const std::string& sourceID,
                 const std::optional<FrameRange>& range);
    // Imports the files (one step each) and loads them on consecutive pads from `first` in one
    // step; those past pad 15 are left out.
    void loadPads(const std::string& processorID, int first, const std::vector<std::string>& files);
    void clearPad(const std::string& processorID, int pad);
    // Moves pad a's sound to pad b, and b's to a.
    void swapPads(const std::string& processorID, int a, int b);
    // The track the computer keyboard and the trackpad pads play.
    std::optional<Track> instrumentTrack() const;
    // Puts the built-in instrument on the track, or on a new track when the id names no track
    // or a bus, the master or none.
    void addInstrument(BuiltInInstrument instrument, const std::optional<std::string>& trackID);
    // Adds the key source to the device, or removes it when it is there.
    void toggleSidechain(const Processor& processor, const std::string& trackID, int input);
    void toggleSendPreFader(const Send& send);

    // ---------------------------------------------------------------- sampler
    // A sampler on the track (replacing its instrument), or the sampler it already has; with
    // `reveal` the track is selected and the instrument panel shown. None when refused.
    std::optional<std::string> addSampler(const std::string& trackID, const SamplerPatch& patch, bool reveal);
    // Ends the device's live preview, keeps the values automation is recording, and commits the
    // patch unless it equals the stored one. A patch the engine would not play (a zone source
    // empty or holding ";", "|" or a line break) is refused with a warning and makes no step.
    void setSamplerPatch(const std::string& processorID, const SamplerPatch& patch, const std::string& label);
    // Adds a zone playing the source (or a frame range of it); without keys the zones are laid
    // out one key apart above the highest key in use. At most 16 zones.
    void addSamplerZone(const std::string& processorID, const std::string& sourceID,
                        const std::optional<FrameRange>& range = std::nullopt,
                        const std::optional<std::pair<int, int>>& keys = std::nullopt,
                        const std::optional<int>& root = std::nullopt);
    // The device's patch; the default patch when it has no readable one.
    SamplerPatch samplerPatch(const Processor& device) const;
    // The zone of a drum kit that pad `pad` (key 36 + pad) plays: the first single-key zone on
    // that key without slices.
    static std::optional<std::size_t> padZone(const SamplerPatch& patch, int pad);
    // Plays the patch on the device at once, without a history step; while automation is
    // recorded, the values that moved since the device's last preview are recorded too. A patch
    // the engine would not play is refused with a warning, as by `setSamplerPatch`.
    void previewSamplerPatch(const std::string& processorID, const SamplerPatch& patch);
    // Ends the device's live patch: the engine plays the stored one again.
    void endSamplerPreview(const std::string& processorID) const;
    // Where the voices of the track's samplers are playing now.
    std::vector<SamplerPlayhead> samplerPlayheads(const std::string& trackID) const;
    // A MIDI clip on the device's track, from the playhead's bar, with one note per slice of the
    // zone, rising from the zone's root; the track and the clip become the selection.
    void sliceToNotes(const std::string& processorID, std::int64_t zoneIndex);
    // Writes the device's patch, with the paths of the files it plays, as a preset file.
    void saveSamplerPreset(const std::string& processorID, const std::filesystem::path& file);
    // Imports a preset's files and commits its patch on the device; zones whose file is missing
    // are left out and named in a warning.
    void loadSamplerPreset(const std::filesystem::path& file, const std::string& processorID);
    // A new instrument track named after the source (or `name`) with a sampler playing it.
    std::optional<std::string> sendToSampler(const std::string& sourceID, const std::optional<FrameRange>& range,
                                             const std::optional<std::string>& name = std::nullopt);
    // The trackpad pads for the live target: a kit's pads in banks, else the patch's layout.
    std::vector<TrackpadPads::Pad> currentPads() const;

    // ---------------------------------------------------------------- plug-in windows and state
    // Loads the device's preset of this index and keeps its state as a step; whether it loaded.
    bool loadPluginPreset(const std::string& processorID, std::int64_t index);
    // The live instance's text for a normalised value; none for an empty text.
    std::optional<std::string> pluginParameterText(const std::string& processorID, std::uint32_t id,
                                                   double normalized) const;
    // The process an out-of-process instance runs in; 0 when it runs in none.
    std::int32_t pluginHostPID(const std::string& processorID) const;
    // At start-up, before any plug-in loads: keeps loaded plug-in images from disturbing the
    // studio's drawing (once per process; later calls do nothing more).
    static void installPluginDrawingGuard();
    // Stores a whole state text as one step named after the device; the live device follows
    // at the refresh.
    void setPluginState(const std::string& processorID, const std::string& state);
    // Loads the preset into the live instance; the state reaches the project through the
    // settle commit. False without a live instance or when the instance refuses.
    bool loadPluginPreset(const std::string& processorID, const PluginPreset& preset);
    // Relaunches a crashed out-of-process plug-in; a warning says why when that fails.
    void reloadPlugin(const std::string& processorID);
    // Selects the device's track alone unless it already is the selection.
    void focusPluginTrack(const std::string& processorID);
    // Whether an open automation pass records one of the device's parameters.
    bool isRecordingPlugin(const std::string& processorID) const;
    // Lets go every touching device pass idle for more than `seconds`, unless its control's
    // gesture is still held.
    void releaseIdlePasses(double seconds);
    // "Master" for the master, else the track's name (empty for an unknown track).
    std::string trackPart(const std::string& trackID) const;

    // ---------------------------------------------------------------- plug-in hooks, gestures and host wiring
    void echoPluginAutomation();
    void watchPluginWindows();
    void sendRemoteAccessory(const std::string& processorID, bool onlyIfChanged);
    void openPlugin(const std::string& processorID, std::optional<std::string> title = std::nullopt);
    void commitPluginState(const std::string& processorID);
    std::set<std::uint64_t> automatedAddresses(const std::string& processorID) const;
    void pluginParameterMoved(const std::string& processorID, std::uint64_t address, double value);
    void pluginGesture(const std::string& processorID, std::uint64_t address, bool began);
    void remoteKey(std::uint16_t key, bool down, std::uint32_t flags);
    void remoteAccessoryChosen(const std::string& processorID, const PluginWindowEvent& event);
    // Where keys replayed from an out-of-process editor go: a key event with the Qt key, the
    // modifiers and the Caps Lock state posted to the studio window; false when there is no
    // studio window. Key routing fills it.
    struct RemoteKeyRoute {
        std::function<bool(Document&, int qtKey, unsigned qtModifiers, bool capsLock, bool down)> post;
    };
    static RemoteKeyRoute& remoteKeyRoute();
    // Recomputes `visiblePluginWindows` from the panels shown and the remote editors the engine
    // reports; assigns it only when it changed.
    void refreshPluginWindowState();
    // Shows or hides the device's editor window.
    void togglePluginWindow(const std::string& processorID);
    // The live instance's presets and, for a device that takes sidechain input, "no sidechain"
    // (none) then the tracks it may listen to; none for an unknown device.
    struct AccessoryLists {
        std::vector<PluginPreset> presets;
        std::vector<std::optional<Track>> sidechains;
    };
    std::optional<AccessoryLists> remoteAccessoryLists(const std::string& processorID) const;
    // The settle of a plug-in's edits: its state is committed under the origin of the API
    // client that moved it live, when one did.
    void pluginSettled(const std::string& processorID);

signals:
    void kitPadBankChanged();

private:
    Document& document_;
    Tracks& tracks_;
    Automation& automation_;
    Transport& transport_;
    std::int64_t kitPadBank_{0};
};

} // namespace quorl::studio
