/*
 * Asks the X server which process owns the active window, by way of two properties read one after
 * the other. systemActivationSource() picks the reader from the platform Qt is running on; without
 * an X11 connection, or when built without the xcb header, it hands out a source that answers
 * none. A failed step in the chain of reads also ends in none.
 */
#include "studio/ui/app/Activation.h"

#include <QGuiApplication>

#if __has_include(<xcb/xcb.h>)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#define QUORL_HAS_XCB 1
#endif

#include <cstdlib>
#include <cstring>

namespace quorl::studio {

namespace {

class UnknownSource final : public ActivationSource {
public:
    std::optional<int> activeProcess() override { return std::nullopt; }
};

#ifdef QUORL_HAS_XCB
// Reads _NET_ACTIVE_WINDOW on the root window, then that window's _NET_WM_PID.
class XcbSource final : public ActivationSource {
public:
    explicit XcbSource(xcb_connection_t* connection) : connection_(connection) {}

    std::optional<int> activeProcess() override {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        if (setup == nullptr) return std::nullopt;
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        if (screens.rem == 0) return std::nullopt;
        const xcb_window_t root = screens.data->root;
        const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW"), pid = atom("_NET_WM_PID");
        if (active == XCB_ATOM_NONE || pid == XCB_ATOM_NONE) return std::nullopt;
        const auto window = cardinal(root, active, XCB_ATOM_WINDOW);
        if (!window || *window == 0) return std::nullopt;
        const auto process = cardinal(*window, pid, XCB_ATOM_CARDINAL);
        if (!process || *process == 0) return std::nullopt;
        return static_cast<int>(*process);
    }

private:
    xcb_atom_t atom(const char* name) {
        // The 1 asks for an existing atom only: a name nobody has interned yields XCB_ATOM_NONE
        // and is not created on the server.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        if (reply == nullptr) return XCB_ATOM_NONE;
        const xcb_atom_t value = reply->atom;
        std::free(reply);
        return value;
    }

    std::optional<std::uint32_t> cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        // Asks for one 32-bit unit from offset 0. A property that is missing or of another type
        // comes back without a value, which the length test turns into none.
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, property, type, 0, 1), nullptr);
        if (reply == nullptr) return std::nullopt;
        std::optional<std::uint32_t> value;
        if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
            std::uint32_t v = 0;
            std::memcpy(&v, xcb_get_property_value(reply), sizeof v);
            value = v;
        }
        std::free(reply);
        return value;
    }

    // Borrowed from Qt's X11 interface and not closed here, so this object must not be used once
    // the application object is gone.
    xcb_connection_t* connection_;
};
#endif

} // namespace

std::unique_ptr<ActivationSource> systemActivationSource() {
#ifdef QUORL_HAS_XCB
    // Each step can give null: no QGuiApplication, another platform, no connection. All three fall
    // through to the source that never knows.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>())
            if (xcb_connection_t* connection = x11->connection()) return std::make_unique<XcbSource>(connection);
#endif
    return std::make_unique<UnknownSource>();
}

} // namespace quorl::studio
