#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace quorl::studio {

class PluginModel;

// One preset a live plug-in offers. `number` is what the instance loads it by: the engine's own
// preset index for a plug-in the engine reaches, an Audio Unit preset's own number (which may
// be negative) for one in the application.
struct PluginPreset {
    std::int64_t number = 0;
    std::string name;
    bool isFactory = false;
    // "f" for a factory preset, "u" for a user's, then the number: "f3", "u-1".
    std::string id() const { return (isFactory ? "f" : "u") + std::to_string(number); }
    friend bool operator==(const PluginPreset&, const PluginPreset&) = default;
};

// The one interface through which plug-in management drives a live plug-in, wherever it runs.
// Values are in the model scale of the instance's `LiveParameter`s; operations that change a
// value answer what they applied and leave the model to the caller. Main thread only. The
// bodies here are those of a plug-in that offers nothing.
class PluginInstance {
public:
    // (address, value applied in the model scale)
    using Applied = std::pair<std::uint64_t, double>;
    // Called once with the editor, or null when there is none; the receiver parents it.
    using EditorReply = std::function<void(QWidget*)>;

    virtual ~PluginInstance() = default;

    // Passes on what changed inside the plug-in; whether it asks for every value to be read again.
    virtual bool poll() { return false; }
    // Brings the model's values up to date with the plug-in.
    virtual void refresh(PluginModel&) {}
    // Sets a parameter named by a key; none for an unknown key or a read-only parameter.
    virtual std::optional<Applied> set(const std::string& /*key*/, double /*value*/) { return std::nullopt; }
    virtual std::vector<PluginPreset> presets() const { return {}; }
    virtual std::optional<std::string> currentPresetName() const { return std::nullopt; }
    virtual bool loadPreset(const PluginPreset&) { return false; }
    // The plug-in's state as text (standard Base64 without line breaks); none without one.
    virtual std::optional<std::string> encodedState() const { return std::nullopt; }
    // Puts a stored state into the plug-in; a missing, empty or unreadable text does nothing.
    virtual void restore(const std::optional<std::string>& /*state*/) {}
    virtual void requestEditor(EditorReply reply) { reply(nullptr); }
    // A new generic editor, or null; the caller owns it.
    virtual QWidget* genericEditor() { return nullptr; }
    // Lets go of the plug-in: observers, editor and callbacks.
    virtual void detach() {}
    // Shows an automated value (0 to 1) in the plug-in; the value in the model scale, none for
    // an unknown address.
    virtual std::optional<double> showAutomated(std::uint64_t /*address*/, double /*normalized*/) {
        return std::nullopt;
    }
    virtual std::optional<std::uint64_t> resolve(const std::string& /*key*/) const { return std::nullopt; }
    // The plug-in's plain value of a model value, and back.
    virtual std::optional<double> plain(std::uint64_t /*address*/, double /*value*/) const { return std::nullopt; }
    virtual std::optional<double> value(std::uint64_t /*address*/, double /*plain*/) const { return std::nullopt; }
    // `live` and `base` merged on `addresses`, as the plug-in's own merge does it; none when
    // the instance cannot merge them.
    virtual std::optional<std::string> rebased(const std::string& /*live*/, const std::string& /*base*/,
                                               const std::set<std::uint64_t>& /*addresses*/) const {
        return std::nullopt;
    }
};

} // namespace quorl::studio
