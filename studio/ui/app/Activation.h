#pragma once

#include <memory>
#include <optional>

namespace quorl::studio {

// Who became active when we stopped being the active application. On the xcb platform the
// window manager says which window is active and which process owns it; elsewhere nothing
// can be told, and any deactivation counts as another application's turn.
class ActivationSource {
public:
    virtual ~ActivationSource() = default;
    // The process id owning the active window, when it can be read.
    virtual std::optional<int> activeProcess() = 0;
};

// The xcb reader when the application runs on xcb, else one that never knows.
std::unique_ptr<ActivationSource> systemActivationSource();

} // namespace quorl::studio
