// The X server's window list behind WindowList, over xcb: the root's children in stacking order,
// their map state, geometry and _NET_WM_WINDOW_OPACITY, and the EWMH desktop properties.
// Thread: main thread only (it shares Qt's xcb connection).
#pragma once

#include "ModernUI/Window/WindowVisibility.hpp"

#include <memory>

namespace modernui {

// None unless the application runs on the xcb platform.
std::unique_ptr<WindowList> makeXcbWindowList();

} // namespace modernui
