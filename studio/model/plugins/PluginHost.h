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

#include "studio/model/engine/MainThreadScheduler.h"
#include "studio/model/plugins/PluginScanner.h"
#include "studio/model/plugins/PluginCatalog.h"
#include "studio/model/plugins/PluginCatalogStore.h"
#include "studio/model/plugins/PluginComponent.h"
#include "studio/model/plugins/LiveParameter.h"
#include "studio/model/plugins/PluginInstance.h"
#include "studio/model/plugins/PluginPanel.h"
#include "studio/model/plugins/PluginParameter.h"

class QWidget;

namespace quorl::studio {

class Engine;
struct ProjectState;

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

// The open document's plug-in management: live instances, their windows and the hooks that
// report back to the session. Until plug-in loading lands no instance is ever made: `sync`
// records what it was asked to match so callers can be checked. Main thread only.
class PluginHost {
public:
    std::map<std::string, std::shared_ptr<PluginInstance>> instances;
    std::set<std::string> missing;
    std::set<std::string> crashed;
    std::set<std::string> remote;
    std::map<std::string, std::string> appliedStates;
    std::map<std::string, std::string> baselineStates;

    // Out-of-process editors the engine shows.
    std::vector<std::string> visibleRemoteEditors;

    std::function<void(const std::string&)> onRemoteCrash;
    std::function<void(const std::string&, const std::string&)> onRemoteFailure;
    std::function<void()> onRemoteChange;
    std::function<void(const std::string&)> onRemoteWindowWillShow;
    std::function<void(std::uint16_t, bool, std::uint32_t)> onRemoteKey;
    std::function<void(std::uint16_t, std::uint32_t, const std::string&)> onRemoteUnusedKey;
    std::function<void(const std::string&, const PluginWindowEvent&)> onRemoteAccessory;
    std::function<void(const std::string&)> onSettled;
    std::function<std::set<std::uint64_t>(const std::string&)> automatedAddresses;
    std::function<void(const std::string&, std::uint64_t, double)> onParameterChange;
    std::function<void(const std::string&, std::uint64_t, bool)> onGesture;

    // What the last `sync` was asked to match, and how many calls there were.
    struct SyncCall {
        std::uint64_t revision = 0;
        std::vector<std::string> deviceIDs;
    };
    SyncCall lastSync;
    std::size_t syncCount = 0;

    // Parameter models of the devices whose parameters are loaded, by processor id.
    std::map<std::string, std::unique_ptr<PluginModel>> models;
    const PluginModel* model(const std::string& processorID) const;
    // Sets each (decimal address, value) on the live device, in the parameter's own range
    // (`plain` false) or as the device's plain value; the keys that could not be set. Values
    // set are kept in `parameterValues` and the device counts as edited.
    std::vector<std::string> setParameters(const std::string& processorID,
                                           const std::vector<std::pair<std::string, double>>& values, bool plain);
    std::map<std::string, std::map<std::uint64_t, double>> parameterValues;
    std::set<std::string> edited;

    // Brings the live instances in line with the state's devices; `onChange` runs on the main
    // thread after an instance was (re)loaded.
    void sync(const ProjectState& state, Engine& engine, std::function<void()> onChange);

    std::optional<std::string> appliedState(const std::string& id) const;

    // Runs `action` once the device has loaded, on the main thread through `post` (at once
    // without one); a device that has loaded already runs it on the next turn. The built-in
    // devices load during `sync`; nothing else loads until plug-in loading lands.
    void whenLoaded(const std::string& processorID, std::function<void()> action);
    // Marks the device loaded and hands its waiting actions to `post`, in the order asked.
    void deviceLoaded(const std::string& processorID);
    std::set<std::string> loaded;
    std::map<std::string, std::vector<std::function<void()>>> waitingForLoad;
    std::function<void(std::function<void()>)> post;

    // The studio's plug-in windows, set once at launch: the editor shown for a processor
    // without one of its own, a sampler's editor, and the accessory row of a window's title.
    static inline std::function<QWidget*(const std::string&)> parameterEditor;
    static inline std::function<QWidget*(const std::string&)> samplerEditor;
    static inline std::function<QWidget*(const std::string&)> titleAccessory;

    // ---------------------------------------------------------------- device state and windows
    // What the session's plug-in commands keep per device. The built-in devices of the engine
    // stand behind `instances` (made by `sync`); other formats have none until they load.
    // `waitingForLoad` holds the actions to run once a device has loaded (its loaded actions).
    std::map<std::string, std::set<std::uint64_t>> editedParameters;
    std::set<std::string> editedWhole;
    std::set<std::string> windowShown;
    // The state to commit: none without a live instance or a state, or when the state equals
    // the applied or the baseline state. With automated addresses their values are taken back
    // from the baseline, so automation alone never makes a state to commit.
    std::optional<std::string> capturedState(const std::string& processorID,
                                             const std::set<std::uint64_t>& automated) const;
    // Rebuilds the device's parameter model after its state changed.
    void refresh(const std::string& processorID);
    // Calls `onSettled` `settleDelay` after the device's last change (each call restarts the
    // wait) through `scheduler`; nothing without one.
    void scheduleSettle(const std::string& processorID);
    static constexpr std::chrono::milliseconds settleDelay{900};
    MainThreadScheduler* scheduler = nullptr;
    // Where the last `sync` found the engine; the built-in instances talk to it.
    const Engine* engine = nullptr;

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

    // ---------------------------------------------------------------- presets, shown values and relaunch
    // The presets each live instance offers and the name of the one it reports loaded.
    std::map<std::string, std::vector<PluginPreset>> presetLists;
    std::map<std::string, std::string> loadedPresetNames;
    // Empty when the device has no live instance.
    std::vector<PluginPreset> presets(const std::string& processorID) const;
    std::optional<std::string> currentPresetName(const std::string& processorID) const;
    // Refreshes the device's parameter model, then one snapshot per parameter of the engine's
    // list, in its order; empty without an engine or a list.
    std::vector<PluginParameter> parameters(const std::string& processorID);
    // Devices whose window shows the generic parameter view instead of their own editor.
    std::set<std::string> genericEditors;
    // Whether the device's panel is shown, or its out-of-process editor.
    bool isEditorVisible(const std::string& processorID) const;
    // Restarts the device's plug-in; the error text ("No engine" without an engine), none on
    // success.
    std::optional<std::string> relaunch(const std::string& processorID);
    // Shows the value at the position 0-1 of the parameter's range on its model, as automation
    // plays it; nothing is sent or committed, and nothing happens without a live instance or
    // the parameter. The values shown are kept by device and address.
    void showAutomated(const std::string& processorID, std::uint64_t address, double normalized);
    std::map<std::string, std::map<std::uint64_t, double>> shownValues;

private:
    // A built-in device's instance, restored from its stored state when it has one.
    void makeInstance(const std::string& processorID, const std::optional<std::string>& stored, const Engine& engine);
    // Drops the instances of devices that are gone and restores every instance whose stored
    // state differs from the one last applied.
    void syncStates(const ProjectState& state);
    std::map<std::string, std::uint64_t> settleGeneration_;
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
