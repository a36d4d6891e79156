#pragma once

#include "studio/model/plugins/PluginInstance.h"

#include <QByteArray>

#include <charconv>
#include <map>
#include <string>
#include <vector>

namespace quorl::studio::test {

// A live instance that takes any value at a decimal address and whose state is the values it
// holds, so a test sees what the host set and what a commit would store.
class RecordingInstance final : public PluginInstance {
public:
    std::map<std::uint64_t, double> values;
    // Automated values shown, 0 to 1, by address.
    std::map<std::uint64_t, double> shown;
    std::vector<PluginPreset> presetList;
    std::optional<std::string> presetName;

    std::vector<PluginPreset> presets() const override { return presetList; }
    std::optional<std::string> currentPresetName() const override { return presetName; }
    std::optional<double> showAutomated(std::uint64_t address, double normalized) override {
        shown[address] = normalized;
        return normalized;
    }

    std::optional<Applied> set(const std::string& key, double value) override {
        std::uint64_t address = 0;
        const auto [end, problem] = std::from_chars(key.data(), key.data() + key.size(), address);
        if (key.empty() || problem != std::errc{} || end != key.data() + key.size()) return std::nullopt;
        values[address] = value;
        return Applied{address, value};
    }
    std::optional<std::uint64_t> resolve(const std::string& key) const override {
        std::uint64_t address = 0;
        const auto [end, problem] = std::from_chars(key.data(), key.data() + key.size(), address);
        if (key.empty() || problem != std::errc{} || end != key.data() + key.size()) return std::nullopt;
        return address;
    }
    std::optional<double> value(std::uint64_t, double plain) const override { return plain; }
    std::optional<std::string> encodedState() const override {
        std::string text;
        for (const auto& [address, value] : values) text += std::to_string(address) + "=" + std::to_string(value) + ";";
        return QByteArray::fromStdString(text).toBase64().toStdString();
    }
};

} // namespace quorl::studio::test
