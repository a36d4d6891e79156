#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quorl::studio {

class Session;

// Where keys that a plug-in editor in the host program did not use go: the studio's key
// routing sets it (its shortcuts and menus live with the widgets). Unset: the key is dropped.
using UnusedKeyHandler = std::function<void(Session&, std::uint16_t key, std::uint32_t flags, const std::string& character)>;
UnusedKeyHandler& unusedKeyHandler();

} // namespace quorl::studio
