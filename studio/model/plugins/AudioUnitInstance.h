#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/audio/AudioUnitV2.h"
#include "studio/model/plugins/AudioUnitParameter.h"
#include "studio/model/plugins/LiveParameter.h"
#include "studio/model/components/PluginFormat.h"
#include "studio/model/plugins/PluginInstance.h"

namespace quorl::studio {

// An Audio Unit that runs inside the application, worked on directly through the engine's
// Audio Unit layer: its parameter tree, presets, full state as a property list and its own
// view. Values are the unit's plain values, so conversions are the identity. The host does
// not poll it: the unit reports its own changes and gestures through the two observers.
// Main thread only, but for the observers' actions, which the unit may call on any thread.
class AudioUnitInstance final : public PluginInstance {
public:
    explicit AudioUnitInstance(std::unique_ptr<platform::au::AudioUnitInstance> unit);
    ~AudioUnitInstance() override;

    // The unit, for binding to the engine; the instance keeps it.
    platform::au::AudioUnitInstance* unit() const { return unit_.get(); }
    PluginFormat format() const { return PluginFormat::audioUnit; }
    // The tree as the unit lists it, with current values; empty without a tree.
    std::vector<AudioUnitParameter> parameterTree() const;
    // Each parameter's value when the instance was made, before any state was restored.
    const std::map<std::uint64_t, double>& defaults() const { return defaults_; }

    // [any-thread actions] Changes made inside the unit, and its gestures' edges.
    void startObserving(std::function<void(std::uint64_t, double)> post);
    void startObservingGestures(std::function<void(std::uint64_t, bool)> gesture);
    bool observing() const { return valueObserver_ != nullptr; }

    std::unique_ptr<PluginModel> makeModel() const;

    bool poll() override { return false; }
    void refresh(PluginModel& model) override;
    std::optional<Applied> set(const std::string& key, double value) override;
    std::vector<PluginPreset> presets() const override;
    std::optional<std::string> currentPresetName() const override { return currentPresetName_; }
    bool loadPreset(const PluginPreset& preset) override;
    std::optional<std::string> encodedState() const override;
    void restore(const std::optional<std::string>& state) override;
    void requestEditor(EditorReply reply) override;
    QWidget* genericEditor() override;
    void detach() override;
    std::optional<double> showAutomated(std::uint64_t address, double normalized) override;
    std::optional<std::uint64_t> resolve(const std::string& key) const override;
    std::optional<double> plain(std::uint64_t, double value) const override { return value; }
    std::optional<double> value(std::uint64_t, double plainValue) const override { return plainValue; }
    std::optional<std::string> rebased(const std::string&, const std::string&,
                                       const std::set<std::uint64_t>&) const override {
        return std::nullopt; // the host keeps the unit's whole live state
    }

private:
    struct Node {
        std::uint32_t id = 0;
        std::string identifier;
        std::string displayName;
        double minimum = 0.0;
        double maximum = 1.0;
        std::uint32_t unitCode = 0;
        std::string unitName;
        std::optional<std::vector<std::string>> valueStrings;
        std::uint32_t flags = 0;
    };
    const Node* find(const std::string& key) const;
    const Node* at(std::uint64_t address) const;
    std::optional<double> current(const Node& node) const;
    // Sets the value on behalf of this instance, so its own observer does not hear it back;
    // every other listener of the parameter does.
    void apply(const Node& node, double value);
    static void valueEvent(void* self, void* object, const platform::au::Event& event, float value);
    static void gestureEvent(void* self, void* object, const platform::au::Event& event, float value);

    std::unique_ptr<platform::au::AudioUnitInstance> unit_;
    std::optional<std::vector<Node>> tree_; // none: the unit has no parameter tree
    std::map<std::uint64_t, double> defaults_;
    std::unique_ptr<platform::au::EventListener> valueObserver_;
    std::unique_ptr<platform::au::EventListener> gestureObserver_;
    std::function<void(std::uint64_t, double)> post_;
    std::function<void(std::uint64_t, bool)> gesture_;
    QPointer<QWidget> editor_;
    std::optional<std::string> currentPresetName_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quorl::studio
