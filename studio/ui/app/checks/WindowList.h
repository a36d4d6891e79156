#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorl::studio {

// One window of the window manager's stacking list.
struct ListedWindow {
    // The X window id: the client window, which for our own windows is their `winId()`.
    std::uint32_t window = 0;
    // `_NET_WM_PID`; none when the window does not name its process.
    std::optional<std::int32_t> ownerPID;
    // Above 0 for utility windows (the type `Qt::Tool` sets): the floating plug-in windows of
    // ours and of the plug-in host program. Everything else is at 0.
    int layer = 0;
    friend bool operator==(const ListedWindow&, const ListedWindow&) = default;
};

// The window manager's stacking order, read afresh at every call: the managed windows that are
// viewable, front first. Where there is no X server (offscreen, Wayland) or no window manager
// publishing the list, the list is empty. Main thread only.
class WindowList {
public:
    static constexpr int utilityLayer = 3;

    virtual ~WindowList() = default;
    virtual std::vector<ListedWindow> read() = 0;
    // Asks the window manager to stack `window` directly above `sibling`. A window manager
    // redirects a client's own configure requests, so this goes through it as a request.
    virtual void orderAbove(std::uint32_t window, std::uint32_t sibling) = 0;

    // The list over the application's own X connection on the xcb platform; elsewhere one
    // that is always empty and orders nothing.
    static std::unique_ptr<WindowList> system();
};

} // namespace quorl::studio
