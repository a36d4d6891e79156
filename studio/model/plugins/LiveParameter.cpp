/*
 * Holds the values and texts of a plug-in's parameters and signals when they change. Both
 * constructors meet in the one taking Fields, which makes the first display text; afterwards
 * update stores a new value and derives its text again through format. format tries the list of
 * value texts, then the plug-in's formatter, then a plain number, each taking over only when the
 * one before has no answer. PluginModel owns the parameters and finds them by address.
 */
#include "studio/model/plugins/LiveParameter.h"

#include "studio/model/plugins/AudioUnitParameter.h"

#include <QString>

#include <charconv>
#include <algorithm>
#include <cmath>
#include <string_view>

namespace quorl::studio {

namespace liveparameter_detail {

// `x` with `decimals` digits after the point, an exact half rounded away from zero (what the
// display rule asks; to_chars alone rounds ties to even). To find ties, the value is first
// written with 25 more digits than kept: a double is never that close to a tie without being
// one, so the first dropped digit decides.
std::string fixedHalfAway(double x, int decimals) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    // Room for the longest case: a double has at most 309 digits before the point, and format asks
    // for at most 2 + 25 after it. Keeping many more decimals would need a larger buffer.
    char buffer[400];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::fixed,
                                       decimals + 25);
    std::string digits(buffer, written.ec == std::errc{} ? written.ptr : buffer);
    const auto point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1);
    // One digit more than is kept stays here, the one that decides the rounding: 0.125 at 2
    // decimals has the fraction "125" and becomes 0.13.
    fraction.resize(std::size_t(decimals) + 1, '0');
    const bool roundUp = fraction[std::size_t(decimals)] >= '5';
    fraction.resize(std::size_t(decimals));
    std::string kept = whole + fraction;
    if (roundUp) {
        std::size_t at = kept.size();
        while (at > 0) {
            --at;
            if (kept[at] == '9') {
                kept[at] = '0';
                continue;
            }
            ++kept[at];
            break;
        }
        // The carry ran off the front: 999.96 at 1 decimal has kept "9999", which turns to "0000"
        // and then "10000", read as 1000.0. at is also 0 when the first digit itself was raised,
        // but then that digit is no longer '0'.
        if (at == 0 && kept[0] == '0') kept.insert(kept.begin(), '1');
    }
    const std::size_t wholeDigits = kept.size() - std::size_t(decimals);
    // The digits come from the absolute value, so the sign is put back here; -0.001 at 2 decimals
    // reads "-0.00".
    std::string out = std::signbit(x) ? "-" : "";
    out += kept.substr(0, wholeDigits);
    if (decimals > 0) out += "." + kept.substr(wholeDigits);
    return out;
}

// Whether `x` is a whole number a 64-bit integer holds.
bool fitsInt64(double x) { return x >= -9223372036854775808.0 && x < 9223372036854775808.0; }

std::map<std::uint64_t, LiveParameter*> firstByAddress(const std::vector<std::unique_ptr<LiveParameter>>& list) {
    std::map<std::uint64_t, LiveParameter*> map;
    for (const auto& parameter : list) map.emplace(parameter->address, parameter.get()); // emplace keeps the first
    return map;
}

} // namespace liveparameter_detail

LiveParameter::LiveParameter(Fields fields)
    : address(fields.address), identifier(std::move(fields.identifier)), name(std::move(fields.name)),
      displayName(std::move(fields.displayName)), group(std::move(fields.group)), minimum(fields.minimum),
      maximum(fields.maximum), unit(std::move(fields.unit)), valueStrings(std::move(fields.valueStrings)),
      writable(fields.writable), isBoolean(fields.isBoolean), defaultValue(fields.defaultValue),
      description(std::move(fields.description)), formatter(std::move(fields.formatter)), value_(fields.value) {
    // Done in the body because format reads valueStrings, minimum and formatter, which must be in
    // place by then. The formatter can therefore be called during construction already.
    display_ = format(value_);
}

namespace liveparameter_detail {

LiveParameter::Fields audioUnitFields(const AudioUnitParameter& p, double defaultValue) {
    LiveParameter::Fields fields;
    fields.address = p.address;
    fields.identifier = p.identifier;
    fields.name = p.displayName;
    fields.displayName = p.displayName;
    fields.group = LiveParameter::groupOfKeyPath(p.keyPath);
    fields.minimum = p.minimum;
    fields.maximum = p.maximum;
    fields.unit = p.unitName.empty() ? LiveParameter::unitName(p.unitCode) : p.unitName;
    fields.valueStrings = p.valueStrings;
    fields.writable = (p.flags & AudioUnitParameter::flagWritable) != 0;
    fields.isBoolean = p.unitCode == AudioUnitParameter::unitBoolean;
    fields.defaultValue = defaultValue;
    if ((p.flags & AudioUnitParameter::flagValuesHaveStrings) != 0 && p.stringFromValue) {
        // The function is copied and not reached through p, so the closure does not need the
        // parameter to stay alive. An empty text counts as none and lets format go on to the
        // number.
        fields.formatter = [text = p.stringFromValue](double x) -> std::optional<std::string> {
            std::string made = text(float(x));
            if (made.empty()) return std::nullopt;
            return made;
        };
    }
    fields.value = p.value;
    return fields;
}

} // namespace liveparameter_detail

LiveParameter::LiveParameter(const AudioUnitParameter& parameter, double defaultValue)
    : LiveParameter(liveparameter_detail::audioUnitFields(parameter, defaultValue)) {}

std::string LiveParameter::groupOfKeyPath(const std::string& keyPath) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= keyPath.size()) {
        const std::size_t dot = std::min(keyPath.find('.', start), keyPath.size());
        // Empty pieces are skipped, so "a..b.c" gives "a › b"; a path of one piece gives an empty
        // group.
        if (dot > start) pieces.push_back(keyPath.substr(start, dot - start));
        start = dot + 1;
    }
    if (!pieces.empty()) pieces.pop_back();
    std::string group;
    for (const auto& piece : pieces) group += (group.empty() ? "" : " › ") + piece;
    return group;
}

void LiveParameter::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    emit valueChanged(value);
}

void LiveParameter::setDisplay(std::string display) {
    if (display == display_) return;
    display_ = std::move(display);
    emit displayChanged();
}

void LiveParameter::update(double value) {
    if (value == value_) return;
    // The value goes first: a slot connected directly to valueChanged still reads the former
    // display, and displayChanged follows only if the text differs.
    setValue(value);
    setDisplay(format(value));
}

std::string LiveParameter::format(double x) const {
    using namespace liveparameter_detail;
    // A value that is not finite, or whose index a 64-bit integer cannot hold, has no entry in
    // the list; it goes on to the plug-in's text and the number like any other miss.
    if (valueStrings && std::isfinite(x) && std::isfinite(minimum)) {
        const double rounded = std::round(x); // halves away from zero
        const double base = std::trunc(minimum);
        // 2^63 is itself a double but not a 64-bit integer, hence the open upper bound in
        // fitsInt64; outside the range the casts below would be undefined.
        if (fitsInt64(rounded) && fitsInt64(base)) {
            // The difference of two 64-bit integers can overflow 64 bits, so it is taken in 128.
            // With a minimum of 1, the value 3 has index 2.
            const __int128 index = __int128(std::int64_t(rounded)) - __int128(std::int64_t(base));
            if (index >= 0 && index < __int128(valueStrings->size())) return (*valueStrings)[std::size_t(index)];
        }
    }
    if (formatter)
        if (auto text = formatter(x)) return *text;
    const double magnitude = std::fabs(x);
    // 1234.5 gives "1235", 12.34 gives "12.3" and 0.5 gives "0.50". The magnitude is judged before
    // rounding, so 999.96 keeps its decimal.
    return fixedHalfAway(x, magnitude >= 1000 ? 0 : magnitude >= 10 ? 1 : 2);
}

std::string LiveParameter::displayWithUnit() const {
    const std::string_view blanks = " \t";
    const auto first = unit.find_first_not_of(blanks);
    if (first == std::string::npos) return display_;
    const std::string trimmed = unit.substr(first, unit.find_last_not_of(blanks) - first + 1);
    const QString lowerDisplay = QString::fromStdString(display_).toLower();
    const QString lowerUnit = QString::fromStdString(trimmed).toLower();
    if (lowerDisplay.endsWith(lowerUnit)) return display_;
    return display_ + " " + trimmed;
}

std::string LiveParameter::unitName(std::uint32_t code) {
    switch (code) {
    case 3: return "%";
    case 4: return "s";
    case 8: return "Hz";
    case 9: return "cents";
    case 10:
    case 11: return "st";
    case 13: return "dB";
    case 15: return "\u00B0";
    case 22: return "BPM";
    case 24: return "ms";
    case 25: return ":1";
    // displayWithUnit takes the empty label as no unit and returns the display alone.
    default: return "";
    }
}

// firstByAddress reads the member and not the moved-from argument, which works only because
// parameters is declared before byAddress. The const list keeps its elements, so the bare pointers
// in the map last as long as the model.
PluginModel::PluginModel(std::vector<std::unique_ptr<LiveParameter>> list, std::optional<std::string> presetName)
    : parameters(std::move(list)), byAddress(liveparameter_detail::firstByAddress(parameters)),
      presetName_(std::move(presetName)) {}

void PluginModel::setPresetName(std::optional<std::string> name) {
    if (name == presetName_) return;
    presetName_ = std::move(name);
    emit presetNameChanged();
}

LiveParameter* PluginModel::parameter(std::uint64_t address) const {
    const auto found = byAddress.find(address);
    return found == byAddress.end() ? nullptr : found->second;
}

} // namespace quorl::studio
