#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

struct AudioUnitParameter;

// One parameter of one live plug-in as the studio shows and edits it. Everything but `value`
// and `display` is fixed when it is made; views observe those two, and each signal fires only
// when the stored content really changes, so a view redraws only the value that moved.
// Main thread only.
class LiveParameter final : public QObject {
    Q_OBJECT
public:
    // Everything a member-wise construction gives; `display` starts as `format(value)`.
    struct Fields {
        std::uint64_t address = 0;
        std::string identifier{};
        std::string name{};
        std::string displayName{};
        std::string group{}; // empty: none
        double minimum = 0.0;
        double maximum = 1.0;
        std::string unit{};
        std::optional<std::vector<std::string>> valueStrings{}; // one per whole value from trunc(minimum)
        bool writable = true;
        bool isBoolean = false;
        double defaultValue = 0.0;
        std::string description{};
        std::function<std::optional<std::string>(double)> formatter{}; // the plug-in's own text
        double value = 0.0;
    };

    explicit LiveParameter(Fields fields);
    // From an Audio Unit parameter: its plain values are the model scale; the group is its key
    // path without the last piece, the pieces joined with " › ".
    LiveParameter(const AudioUnitParameter& parameter, double defaultValue);
    static std::string groupOfKeyPath(const std::string& keyPath);

    const std::uint64_t address;
    const std::string identifier;
    const std::string name;
    const std::string displayName;
    const std::string group;
    const double minimum;
    const double maximum;
    const std::string unit;
    const std::optional<std::vector<std::string>> valueStrings;
    const bool writable;
    const bool isBoolean;
    const double defaultValue;
    const std::string description;
    const std::function<std::optional<std::string>(double)> formatter;

    std::uint64_t id() const { return address; }
    double value() const { return value_; }
    const std::string& display() const { return display_; }
    void setValue(double value);
    void setDisplay(std::string display);

    // The host's way in: a new value and its text; the same value changes nothing. Not clamped
    // (the instances clamp when they set the plug-in).
    void update(double value);
    // The text of a value: its entry in `valueStrings`, else the plug-in's own text, else a
    // number with 0, 1 or 2 decimals by magnitude, halves rounded away from zero, a point as
    // separator whatever the locale.
    std::string format(double value) const;
    // The display followed by a blank and the unit, unless the display already ends with it.
    std::string displayWithUnit() const;
    // The label of an Audio Unit parameter unit code ("Hz" for 8); empty for codes without one.
    static std::string unitName(std::uint32_t code);

signals:
    void valueChanged(double value);
    void displayChanged();

private:
    double value_ = 0.0;
    std::string display_;
};

// The parameters of one live plug-in in the order it reports them, a lookup by address, and
// the name of its current preset. Main thread only.
class PluginModel final : public QObject {
    Q_OBJECT
public:
    PluginModel() = default;
    explicit PluginModel(std::vector<std::unique_ptr<LiveParameter>> parameters,
                         std::optional<std::string> presetName = std::nullopt);

    // Fixed once made; the model owns them.
    const std::vector<std::unique_ptr<LiveParameter>> parameters{};
    // Where two parameters share an address the earlier one wins.
    const std::map<std::uint64_t, LiveParameter*> byAddress{};

    const std::optional<std::string>& presetName() const { return presetName_; }
    void setPresetName(std::optional<std::string> name);
    // The parameter at `address`, or null.
    LiveParameter* parameter(std::uint64_t address) const;

signals:
    void presetNameChanged();
    // Every parameter may have changed at once (a preset or a whole state was loaded):
    // observers read all of them again.
    void rebuilt();

private:
    std::optional<std::string> presetName_;
};

} // namespace quorl::studio
