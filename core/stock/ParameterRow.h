#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/stock/Parameter.h"

namespace quorl::stock {

// One row of a device's parameter table, written in the order the tables list their columns.
inline Parameter parameterRow(std::string key, std::string name, std::string unit, std::string group, double minimum,
                              double maximum, double defaultValue, Parameter::Scale scale = Parameter::Scale::Linear,
                              std::vector<std::string> choices = {}) {
    Parameter row;
    row.key = std::move(key);
    row.name = std::move(name);
    row.unit = std::move(unit);
    row.group = std::move(group);
    row.minimum = minimum;
    row.maximum = maximum;
    row.defaultValue = defaultValue;
    row.scale = scale;
    row.choices = std::move(choices);
    return row;
}

} // namespace quorl::stock
