#pragma once

// Parameter tables and factory presets written as constant data, and their conversion into the
// records a device hands to its base.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/stock/ParameterRow.h"
#include "core/stock/Preset.h"

namespace quorl::stock {

// One parameter row as constant data; choices are added by the device after conversion.
struct StaticRow {
    std::string_view key, name, unit, group;
    double minimum, maximum, defaultValue;
    Parameter::Scale scale;
};

// One value a preset sets.
struct StaticSetting {
    std::string_view key;
    double value;
};

// One factory preset with room for N values, in order; an empty key ends the list.
template <std::size_t N>
struct StaticPreset {
    std::string_view name, category;
    std::array<StaticSetting, N> values;
};

inline std::vector<Parameter> parameterTable(std::span<const StaticRow> rows) {
    std::vector<Parameter> table;
    table.reserve(rows.size());
    for (const StaticRow& r : rows)
        table.push_back(parameterRow(std::string(r.key), std::string(r.name), std::string(r.unit), std::string(r.group),
                                     r.minimum, r.maximum, r.defaultValue, r.scale));
    return table;
}

template <std::size_t N>
std::vector<Preset> presetList(std::span<const StaticPreset<N>> rows) {
    std::vector<Preset> out;
    out.reserve(rows.size());
    for (const StaticPreset<N>& row : rows) {
        Preset p{std::string(row.name), std::string(row.category), {}, ""};
        for (const StaticSetting& s : row.values)
            if (!s.key.empty()) p.values.emplace_back(std::string(s.key), s.value);
        out.push_back(std::move(p));
    }
    return out;
}

} // namespace quorl::stock
