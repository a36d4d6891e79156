#pragma once

#include <memory>
#include <string_view>

#include "core/stock/Device.h"

namespace quorl::stock {

// A new built-in device for its identifier ("stock:effect:…", "stock:instrument:…",
// "stock:note-effect:…") with its parameter help texts attached, or null for an identifier it
// does not know.
std::unique_ptr<Device> makeDevice(std::string_view identifier);

} // namespace quorl::stock
