#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "studio/model/plugins/ParameterChangeQueue.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/seams/TimerService.h"
#include "studio/model/catalog/PluginScanner.h"
#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/components/PluginComponent.h"
#include "studio/model/plugins/LiveParameter.h"
#include "studio/model/plugins/PluginInstance.h"
#include "studio/model/plugins/PluginPanel.h"
#include "studio/model/plugins/PluginParameter.h"

class QWidget;

namespace quorl::studio {

class Engine;
class Preferences;

// What an out-of-process plug-in window reports from its accessory menus.
struct PluginWindowEvent {
    enum class Kind { preset, sidechain };
    Kind kind = Kind::preset;
    std::int64_t value = 0;
};

// Which of a device's live parameters the generic parameter list shows (and the session offers
// as automation targets). The list view itself is the studio's.
struct PluginControls {
    // Every parameter, in order, except for the built-in synthesiser with a "model" parameter:
    // below it only its voice, arpeggiator, effect, volume, LFO, vibrato and glow parameters,
    // above it all; never "model" itself.
    static std::vector<const LiveParameter*> visible(const std::vector<std::unique_ptr<LiveParameter>>& parameters,
                                                     const std::optional<std::string>& plugin);
    // Whether the inspector's parameter lists open expanded; the launch option that adds a
    // plug-in with its window open sets it.
    static inline bool expandedByDefault = false;
};

// The open document's plug-in management: one live instance for every device that names a
// plug-in or a built-in device, placed where the placement rules put it, kept in step with the
// project after every refresh, polled at display rate, and handed back to the session for one
// commit once its edits have settled. Main thread only.
class PluginHost {
public:
    // State texts by processor id; `appliedState(id)` reads one (none when absent).
    struct StateTexts : std::map<std::string, std::string> {
        std::optional<std::string> operator()(const std::string& processorID) const;
    };
    // A host program start that is not ready yet: what to apply once it is.
    struct RemoteLoading {
        std::optional<std::string> state;
        PluginFormat format = PluginFormat::stock;
        std::function<void()> onChange;
    };

    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    std::map<std::string, std::shared_ptr<PluginInstance>> instances;
    std::set<std::string> missing;
    // The last state text applied to, or committed from, each instance.
    StateTexts appliedState;
    // The instance's own state right after the last apply or commit: the base for rebasing.
    StateTexts baselineState;
    // The instance's state right after it loaded, before a stored state was applied; never for
    // an in-application Audio Unit.
    StateTexts pristineState;
    std::map<std::string, std::set<std::uint64_t>> editedParameters;
    std::set<std::string> editedWhole;
    std::set<std::string> windowShown;
    std::function<std::set<std::uint64_t>(const std::string&)> automatedAddresses;
    // In-application Audio Units being made, and starts in the host program not yet ready.
    std::set<std::string> loading;
    std::map<std::string, std::unique_ptr<PluginModel>> models;
    std::function<void(const std::string&)> onSettled;
    std::function<void(const std::string&, std::uint64_t, double)> onParameterChange;
    std::function<void(const std::string&, std::uint64_t, bool)> onGesture;
    std::set<std::string> remote;
    std::map<std::string, RemoteLoading> remoteLoading;
    std::set<std::string> crashed;
    // The engine of the last start in the host program or out-of-process Audio Unit; the
    // session replaces the host whenever it replaces the engine, so it never dangles.
    const Engine* remoteEngine = nullptr;
    std::function<void(const std::string&)> onRemoteCrash;
    std::function<void(const std::string&, const std::string&)> onRemoteFailure;
    std::function<void()> onRemoteChange;
    std::function<void(const std::string&)> onRemoteWindowWillShow;
    std::function<void(std::uint16_t, bool, std::uint32_t)> onRemoteKey;
    std::function<void(std::uint16_t, std::uint32_t, const std::string&)> onRemoteUnusedKey;
    std::function<void(const std::string&, const PluginWindowEvent&)> onRemoteAccessory;
    // In-application Audio Units the system runs out of process: watched for failure, reloaded.
    std::map<std::string, AudioComponentDescription> audioUnitDescriptions;
    // Units replaced by a reload: the engine may still hold them, so they live as long as the host.
    std::vector<std::shared_ptr<PluginInstance>> retiredUnits;
    // Actions waiting for a processor's instance, in the order asked.
    std::map<std::string, std::vector<std::function<void()>>> loadedActions;

    // Where settle waits, the poll timer and queued actions run; set by the session.
    TimerService* scheduler = nullptr;
    // Where "pref.pluginsOutOfProcess" is read; without one it counts as on.
    const Preferences* preferences = nullptr;
    // Where the last `sync` found the engine; the built-in instances talk to it.
    const Engine* engine = nullptr;

    // "QUORL_AUDIO_UNITS_IN_APP" is "1"; read once.
    static bool audioUnitsInApp();
    // "QUORL_TIMING" is set, whatever its value; read once.
    static bool timing();
    // Whether the plug-in host program was found; tests put their own answer here.
    static inline std::function<bool()> hostProgramAvailable;
    // Bundles the catalog is still describing; tests put their own count here.
    static inline std::function<int()> scanningCount;
    // Whether this process lists the installed plug-ins (the studio does, tests and tools
    // don't); tests put their own answer here.
    static inline std::function<bool()> listsInstalledPlugins;

    // The sentence that says plug-ins run inside the studio and why: the installed plug-ins
    // are listed and meant to run in host processes, but no host program stands beside the
    // studio. Given once per process, none after that or while nothing is missing.
    std::optional<std::string> missingHostNotice() const;
    static constexpr char missingHostText[] =
        "Plug-ins run inside the studio: the plug-in host program (QuorlPluginHost) isn't installed beside it, "
        "so a plug-in that crashes takes the studio with it.";
    // Whether the sentence was given; tests start afresh.
    static inline bool missingHostTold = false;

    // Brings the live instances in step with the project; `onChange` runs whenever something
    // changed for the views (a restore of a stored state is not such a change).
    void sync(const ProjectState& state, Engine& engine, std::function<void()> onChange);
    // Reloads a failed in-application Audio Unit or restarts a plug-in's host program; the
    // error text, none on success.
    std::optional<std::string> relaunch(const std::string& processorID);
    // Runs `action` once the device has a live instance: on a later turn when it has one now
    // or when it is still loading (in the order asked); never for a missing device.
    void whenLoaded(const std::string& processorID, std::function<void()> action);
    const PluginModel* model(const std::string& processorID) const;
    // One snapshot per live parameter in model order, after bringing the model up to date.
    std::vector<PluginParameter> parameters(const std::string& processorID);
    // Empty when the device has no live instance.
    std::vector<PluginPreset> presets(const std::string& processorID) const;
    std::optional<std::string> currentPresetName(const std::string& processorID) const;
    // The live state of the instance.
    std::optional<std::string> encodedState(const std::string& processorID) const;

    // Sets parameters by key (a decimal address, the key or the title), each in the model
    // scale (`plain` false) or as the plug-in's plain value; the keys that could not be set.
    // The others are marked edited and the settle restarts.
    std::vector<std::string> setParameters(const std::string& processorID,
                                           const std::vector<std::pair<std::string, double>>& values, bool plain);
    // The last value set through `setParameters`, by device and address, in the model scale.
    // The device editors' tests read their writes here; the editors themselves follow the model.
    std::map<std::string, std::map<std::uint64_t, double>> parameterValues;
    // Shows an automated value (0 to 1) in the plug-in and its model: no edit, no settle.
    void showAutomated(const std::string& processorID, std::uint64_t address, double normalized);
    // The state to commit: the baseline with only the edited, non-automated parameters taken
    // from the live state; none when there is nothing to commit.
    std::optional<std::string> capturedState(const std::string& processorID, const std::set<std::uint64_t>& automated);
    // Edited, a preset loaded, or its editor opened or shown.
    bool wasTouched(const std::string& processorID) const;
    // Sets both the applied and the baseline state (both removed for none).
    void noteCommitted(const std::string& processorID, const std::optional<std::string>& state);
    void clearEdits(const std::string& processorID);
    // Loads a preset into the live instance; the whole state then counts as edited.
    bool loadPreset(const std::string& processorID, const PluginPreset& preset);
    // Brings the device's parameter model up to date with its instance.
    void refresh(const std::string& processorID);
    // Calls `onSettled` `settleDelay` after the device's last change; each call restarts it.
    void scheduleSettle(const std::string& processorID);
    static constexpr std::chrono::milliseconds settleDelay{900};
    static constexpr std::chrono::nanoseconds pollInterval{33'333'333};
    // How long a plug-in's host program keeps running after its device left the project. The
    // history can bring any device back (undo, redo, a checkpoint, the history map), so no step
    // marks a device as gone for good: its host ends once the device has been away this long,
    // and starts again, with the plug-in's last state, when the device comes back.
    static constexpr std::chrono::seconds hostGrace{30};
    // Devices whose host program was ended that way.
    std::set<std::string> endedHosts;

    // The studio's plug-in windows, set once at launch: the editor shown for a processor
    // without one of its own, a sampler's editor, and the accessory row of a window's title.
    static inline std::function<QWidget*(const std::string&)> parameterEditor;
    static inline std::function<QWidget*(const std::string&)> samplerEditor;
    static inline std::function<QWidget*(const std::string&)> titleAccessory;
    // The studio window's X window id, sent with every show of an out-of-process editor so the
    // host program makes its window transient for the studio's (stacking with our windows
    // rather than staying on top of everything); 0 or unset where there is none.
    static inline std::function<std::uint32_t()> studioWindowNumber;

    // ---------------------------------------------------------------- windows
    // The application's own panels by processor id, kept (hidden) after closing; out-of-process
    // editors are the host program's windows, shown and watched through the engine.
    using Window = PluginPanel;
    std::map<std::string, std::unique_ptr<Window>> windows;
    // The close and focus actions of out-of-process editors.
    struct RemoteWindow {
        std::function<void()> onClose;
        std::function<void()> onFocus;
    };
    std::map<std::string, RemoteWindow> remoteWindows;
    // The studio's panel maker, installed at launch; headless panels without one.
    static inline PluginWindowFactory* windowFactory = nullptr;
    // Retries of an editor that has no size yet: every 20 ms, 41 looks in all.
    static constexpr std::chrono::milliseconds sizeRetry{20};
    static constexpr int lastSizeAttempt = 40;

    // Opens or raises the device's editor with the title: its panel, or its out-of-process
    // editor for a device in the host program. The close action runs when it closes, the focus
    // action when the user presses into it.
    void openWindow(const std::string& processorID, const std::string& title, std::function<void()> onClose,
                    std::function<void()> onFocus);
    // Shows an editor the studio builds itself (the sampler's) in a panel; an open panel is
    // raised instead and the builder is not called.
    void openOwnWindow(const std::string& processorID, const std::string& title, const std::function<QWidget*()>& editor,
                       std::function<void()> onFocus);
    // Shows a given editor in a new panel for the device.
    void present(QWidget* editor, const std::string& processorID, const std::string& title,
                 std::function<void()> onClose, std::function<void()> onFocus, QWidget* accessory);
    // Looks at the editor's size now and then every `sizeRetry` up to `lastSizeAttempt`, and
    // reports (true, size) at the first that qualifies or (false, {}) when it gives up.
    void awaitSize(QWidget* editor, int attempt, std::function<void(bool, QSize)> then);
    // Closes the panel as its close button does: its close action runs.
    void performClose(const std::string& processorID);
    // A press into the panel: it comes forward and its focus action runs.
    void focusWindow(const std::string& processorID);
    // Closes the panel as its close button would, or hides the out-of-process editor.
    void hideWindow(const std::string& processorID);
    // The panel, whether visible or not.
    Window* window(const std::string& processorID) const;
    // The panel's content size and where the editor sits in it; none without a panel.
    std::optional<PluginEditorLayout> editorLayout(const std::string& processorID) const;
    // Process ids of the out-of-process plug-in hosts run for the engine (only those above 0).
    std::set<int> hostPIDs(Engine& engine) const;
    // Visible panels in id order, then out-of-process editors the engine reports visible.
    std::vector<std::string> openWindowIDs() const;
    // The visible panels, in id order.
    std::vector<std::string> visiblePanels() const;
    // Activation: panels hide while another application is frontmost and the same ones come
    // back when the studio is active again.
    bool localWindowsShown = true;
    std::function<void(bool)> onLocalWindowsShown;
    std::vector<std::string> hiddenWhileInactive;
    void setLocalWindowsShown(bool shown);
    // Hides every out-of-process editor, lets every instance go (so embedded editors close
    // before their windows), then closes and forgets every panel.
    void closeAll();

    // Devices whose window shows the generic parameter view instead of their own editor.
    std::set<std::string> genericEditors;
    // Whether the device's panel is shown, or its out-of-process editor.
    bool isEditorVisible(const std::string& processorID) const;

private:
    void loadEngineHosted(const Processor& processor, const PluginComponent& component, Engine& engine,
                          const std::function<void()>& onChange);
    // Adopts a plug-in the engine reaches, recording its pristine state and applying the stored one.
    void adoptEngineHosted(const std::string& processorID, const std::optional<std::string>& stored,
                           PluginFormat format, const Engine& engine);
    void loadAudioUnit(const Processor& processor, const AudioComponentDescription& description, Engine& engine,
                       std::function<void()> onChange);
    void adopt(std::shared_ptr<PluginInstance> instance, const std::string& processorID,
               const std::optional<std::string>& state);
    void reloadAudioUnit(const std::string& processorID, const AudioComponentDescription& description);
    // Puts the stored state into a live instance when it differs from the one last applied.
    void applyStored(const Processor& processor, PluginInstance& instance);
    void startRemote(const Processor& processor, PluginFormat format, const std::string& bundlePath,
                     const std::string& pluginID, const std::string& name, PluginRole role, Engine& engine,
                     const std::function<void()>& onChange, bool logFailure);
    void markMissing(const std::string& processorID, const std::function<void()>& onChange);
    // Lets go of an instance loaded for another plug-in under the same processor id.
    void forget(const std::string& processorID);
    bool outOfProcess() const;
    bool hostAvailable() const;

    // Starts the grace of every host whose device is not in `present`, and brings back the
    // hosts of devices that returned.
    void followAbsentDevices(const std::function<bool(const std::string&)>& present);
    void endHost(const std::string& processorID);
    void restartHost(const std::string& processorID);

    void startPolling();
    void pollInstances();
    void updateRemote(const Engine& engine);
    ParameterChangeQueue& changes();
    void apply(const ParameterChangeQueue::Batch& pending);
    void moveModel(const std::string& processorID, std::uint64_t address, double value);

    std::unique_ptr<ParameterChangeQueue> changes_;
    Timer pollTimer_;
    // Settle waits by processor: a wait runs only while its generation is the latest.
    std::map<std::string, std::uint64_t> settleGeneration_;
    // The identifier each processor id was loaded (or tried) for.
    std::map<std::string, std::string> identifiers_;
    // Processors whose failure in the host program was reported since they last entered it.
    std::set<std::string> failureReported_;
    // The grace of each host whose device is away; kept after it ran, until the device returns.
    std::map<std::string, Timer> hostGrace_;
    // Ended hosts whose device returned: started again once their end is seen (`restartOnStop_`),
    // then followed until they are ready (`restarting_`).
    std::set<std::string> restartOnStop_;
    std::set<std::string> restarting_;
    // The processors of the last sync, kept so that the state texts compared against stay
    // alive: an unchanged text is the very same string object in the next state.
    SharedList<Processor> syncedProcessors_;
    std::map<std::string, const std::string*> appliedSource_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

public:
    // ---------------------------------------------------------------- model observers
    // Told the processor id after a parameter model was put in `models` (made or replaced),
    // so views that read a device without a model can start following the new one. The
    // number `observeModels` answers is what `stopObservingModels` takes.
    using ModelObserver = std::function<void(const std::string& processorID)>;
    std::uint64_t observeModels(ModelObserver observer) {
        modelObservers_.emplace(++lastModelObserver_, std::move(observer));
        return lastModelObserver_;
    }
    void stopObservingModels(std::uint64_t token) { modelObservers_.erase(token); }
    void modelAdded(const std::string& processorID) {
        // A copy: an observer may stop observing (or start) while being told.
        const auto observers = modelObservers_;
        for (const auto& [token, observer] : observers)
            if (modelObservers_.contains(token)) observer(processorID);
    }

private:
    std::map<std::uint64_t, ModelObserver> modelObservers_;
    std::uint64_t lastModelObserver_ = 0;
};

} // namespace quorl::studio
