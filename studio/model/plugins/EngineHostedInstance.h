#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/engine/Engine.h"
#include "studio/model/plugins/LiveParameter.h"
#include "studio/model/plugins/PluginEditorController.h"
#include "studio/model/components/PluginFormat.h"
#include "studio/model/plugins/PluginInstance.h"

namespace quorl::studio {

// A live plug-in the engine reaches by processor id: a built-in device, a VST3 or CLAP
// plug-in inside the engine, or anything in the plug-in host program. All its work goes
// through the engine bridge.
//
// Model scale, with s a parameter's step count: a continuous parameter (s ≤ 0) is its
// normalised value 0..1; a stepped one is the step index round(n × s), halves away from zero,
// 0..s (s = 1 is a switch). Every value sent to the engine is clamped to 0..1, NaN being 0.
// An address is the parameter id widened to 64 bits; one handed in is cut to its low 32 bits.
// Main thread only.
class EngineHostedInstance final : public PluginInstance {
public:
    EngineHostedInstance(const Engine& engine, std::string processorID, PluginFormat format);

    // The model of the visible parameters, in the engine's order; made once by the host.
    std::unique_ptr<PluginModel> makeModel();

    // Set by the host: changes and gesture edges made inside the plug-in, from `poll`.
    std::function<void(std::uint64_t, double)> post;
    std::function<void(std::uint64_t, bool)> gesture;

    PluginFormat format() const { return format_; }
    const std::string& processorID() const { return processorID_; }
    // The last editor made, while it exists.
    PluginEditorController* editor() const { return editor_.data(); }

    // The model value of a normalised one, and the normalised value the engine is sent for a
    // model value.
    static double modelValue(double normalized, std::int64_t steps);
    static double normalizedValue(double value, std::int64_t steps);

    bool poll() override;
    void refresh(PluginModel& model) override;
    std::optional<Applied> set(const std::string& key, double value) override;
    std::vector<PluginPreset> presets() const override;
    // A plug-in whose state keeps its preset's name (a built-in device) answers from that state,
    // so the name follows undo and a reopened project; any other gives the last name loaded here.
    std::optional<std::string> currentPresetName() const override;
    bool loadPreset(const PluginPreset& preset) override;
    std::optional<std::string> encodedState() const override;
    void restore(const std::optional<std::string>& state) override;
    void requestEditor(EditorReply reply) override;
    QWidget* genericEditor() override { return nullptr; }
    void detach() override;
    std::optional<double> showAutomated(std::uint64_t address, double normalized) override;
    std::optional<std::uint64_t> resolve(const std::string& key) const override;
    std::optional<double> plain(std::uint64_t address, double value) const override;
    std::optional<double> value(std::uint64_t address, double plain) const override;
    std::optional<std::string> rebased(const std::string& live, const std::string& base,
                                       const std::set<std::uint64_t>& addresses) const override;

private:
    using Info = Engine::PluginParameterInfo;
    // A visible parameter by key: its id in decimal first, then its key, then its title.
    const Info* info(const std::string& key) const;
    const Info* infoAt(std::uint64_t address) const;
    std::string displayName(const Info& entry, const std::map<std::string, std::string>& groups,
                            const std::map<std::string, std::string>& titles) const;

    const Engine& engine_;
    const std::string processorID_;
    const PluginFormat format_;
    std::map<std::uint32_t, Info> infos_;
    std::vector<std::uint32_t> order_; // the visible ids in the engine's order
    QPointer<PluginEditorController> editor_;
    std::optional<std::string> currentPresetName_;
};

} // namespace quorl::studio
