/*
 * Rewrites the initial state in an unmapped X11 window's WM_HINTS and leaves its other hints as
 * they were. The property is read, changed in a local array and written back whole, so the call
 * waits for a round trip to the X server. Without an X11 connection it does nothing.
 */
#include "tray/InitialMapState.h"

#include <QGuiApplication>
#include <QWidget>

#if QUELVANE_HAVE_XCB_XFIXES
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#endif

namespace quelvane {

void setInitialMapState(QWidget& window, bool iconic)
{
#if QUELVANE_HAVE_XCB_XFIXES
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    // Only an unmapped window: a mapped one is the manager's to change.
    if (!connection || window.isVisible())
        return;
    // winId() creates the native window if the widget has none yet.
    const auto id = xcb_window_t(window.winId());

    // WM_HINTS as ICCCM lays it out: nine 32-bit fields, the flags first, the initial state third.
    enum : uint32_t
    {
        StateHint = 1u << 1,
        NormalState = 1,
        IconicState = 3
    };
    // Zeros stand for whatever a missing or shorter property does not supply.
    std::array<uint32_t, 9> hints{};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr);
    if (reply && reply->format == 32) {
        const int length = xcb_get_property_value_length(reply);
        std::memcpy(hints.data(), xcb_get_property_value(reply),
                    std::min<std::size_t>(std::size_t(std::max(length, 0)), sizeof hints));
    }
    free(reply);
    // Or-ed in, so flags already set for other fields stay valid.
    hints[0] |= StateHint;
    hints[2] = iconic ? IconicState : NormalState;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        uint32_t(hints.size()), hints.data());
    xcb_flush(connection);
#else
    Q_UNUSED(window);
    Q_UNUSED(iconic);
#endif
}

} // namespace quelvane
