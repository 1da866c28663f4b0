#pragma once

class QWidget;

namespace quelvane {

// The state a hidden top-level window asks the window manager for when it is next mapped. On X11
// the manager follows the initial state in WM_HINTS before _NET_WM_STATE_HIDDEN, and Qt writes that
// hint only when it changes the state itself: a window that the manager minimized after Qt had
// restored it would map normally again on showMinimized(). Elsewhere this does nothing.
void setInitialMapState(QWidget& window, bool iconic);

} // namespace quelvane
