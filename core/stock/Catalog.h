#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/stock/CatalogEntry.h"
#include "core/stock/Description.h"
#include "core/stock/Device.h"

namespace quorl::stock {

// [any-thread] The 17 built-in devices in browser order, built once on first use and kept
// until the process ends.
const std::vector<CatalogEntry>& catalog();

// [control-thread] A new built-in device for its identifier ("stock:effect:…",
// "stock:instrument:…", "stock:note-effect:…", compared whole and case-sensitively) with its
// parameter help texts attached, or null for an identifier it does not know. Throws only
// what allocation throws.
std::unique_ptr<Device> makeDevice(std::string_view identifier);

// [any-thread] The help-text table of a device identifier; empty for an unknown one.
std::span<const Description> descriptions(std::string_view identifier) noexcept;

// [any-thread] The help text of one parameter key: the text of the first row whose pattern
// matches it, with its placeholders filled; empty when no row matches.
std::string describe(std::string_view key, std::span<const Description> table);

} // namespace quorl::stock
