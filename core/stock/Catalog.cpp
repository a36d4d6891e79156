#include "core/stock/Catalog.h"

namespace quorl::stock {

// No built-in device is catalogued yet.
std::unique_ptr<Device> makeDevice(std::string_view) { return nullptr; }

} // namespace quorl::stock
