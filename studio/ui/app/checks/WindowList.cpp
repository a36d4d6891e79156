/*
 * Reads and changes the stacking order of X windows through the window manager.
 * `WindowList::system` picks the implementation once: the xcb-ewmh one when Qt runs on an X
 * connection, otherwise one that does nothing. `read` sends its questions about the listed windows
 * in one pass and collects the answers in a second, in the same order.
 */
#include "studio/ui/app/checks/WindowList.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>

namespace quorl::studio {

namespace window_list_detail {

class NoWindowList final : public WindowList {
public:
    std::vector<ListedWindow> read() override { return {}; }
    void orderAbove(std::uint32_t, std::uint32_t) override {}
};

// The freedesktop window manager properties through xcb-ewmh, on the connection Qt opened.
class EwmhWindowList final : public WindowList {
public:
    explicit EwmhWindowList(xcb_connection_t* connection) {
        // The replies call consumes the cookies. If either step fails, `ready_` stays false,
        // `read` returns an empty list and `orderAbove` does nothing.
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &ewmh_);
        ready_ = cookies != nullptr && xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr) != 0;
    }
    ~EwmhWindowList() override {
        // Frees what xcb-ewmh allocated; the connection itself belongs to Qt and stays open.
        if (ready_) xcb_ewmh_connection_wipe(&ewmh_);
    }

    std::vector<ListedWindow> read() override {
        std::vector<ListedWindow> listed;
        if (!ready_) return listed;
        xcb_ewmh_get_windows_reply_t clients{};
        if (xcb_ewmh_get_client_list_stacking_reply(&ewmh_, xcb_ewmh_get_client_list_stacking(&ewmh_, screen), &clients,
                                                    nullptr) == 0)
            return listed;
        // Every question is sent before the first answer is awaited: one round trip in all.
        struct Asked {
            xcb_window_t window;
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_property_cookie_t pid, type;
        };
        std::vector<Asked> asked;
        asked.reserve(clients.windows_len);
        // The property lists the bottom window first; the answer starts at the front.
        for (std::uint32_t i = clients.windows_len; i-- > 0;) {
            // The test comes before the decrement, so three windows give 2, 1, 0 and an empty list
            // ends at once without wrapping the unsigned index.
            const xcb_window_t window = clients.windows[i];
            asked.push_back({window, xcb_get_window_attributes(ewmh_.connection, window),
                             xcb_ewmh_get_wm_pid(&ewmh_, window), xcb_ewmh_get_wm_window_type(&ewmh_, window)});
        }
        xcb_ewmh_get_windows_reply_wipe(&clients);
        for (const Asked& a : asked) {
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(ewmh_.connection, a.attributes, nullptr);
            // A window can close between the list and this answer; its reply is then null and it
            // is left out.
            const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            ListedWindow entry;
            entry.window = a.window;
            std::uint32_t pid = 0;
            // Collected even for windows that are not viewable, because an unclaimed reply would
            // stay queued on the shared connection.
            if (xcb_ewmh_get_wm_pid_reply(&ewmh_, a.pid, &pid, nullptr) != 0) entry.ownerPID = std::int32_t(pid);
            xcb_ewmh_get_atoms_reply_t types{};
            if (xcb_ewmh_get_wm_window_type_reply(&ewmh_, a.type, &types, nullptr) != 0) {
                // The property may hold several types; finding the utility atom anywhere among
                // them sets the layer.
                for (std::uint32_t t = 0; t < types.atoms_len; ++t)
                    if (types.atoms[t] == ewmh_._NET_WM_WINDOW_TYPE_UTILITY) entry.layer = utilityLayer;
                xcb_ewmh_get_atoms_reply_wipe(&types);
            }
            if (viewable) listed.push_back(entry);
        }
        return listed;
    }

    void orderAbove(std::uint32_t window, std::uint32_t sibling) override {
        if (!ready_) return;
        xcb_ewmh_request_restack_window(&ewmh_, screen, window, sibling, XCB_STACK_MODE_ABOVE);
        // xcb buffers requests, so without the flush this one could sit unsent until something
        // else flushes the connection.
        xcb_flush(ewmh_.connection);
    }

private:
    // The display's first screen: the studio runs on one X screen.
    static constexpr int screen = 0;
    xcb_ewmh_connection_t ewmh_{};
    bool ready_ = false;
};

} // namespace window_list_detail

std::unique_ptr<WindowList> WindowList::system() {
    // A missing GUI application, X11 interface or connection falls through to the empty list, so
    // callers get an object in each case. The connection is borrowed from Qt and must outlive the
    // returned list.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>())
            if (xcb_connection_t* connection = x11->connection())
                return std::make_unique<window_list_detail::EwmhWindowList>(connection);
    return std::make_unique<window_list_detail::NoWindowList>();
}

} // namespace quorl::studio
