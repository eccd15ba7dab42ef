// The Qt platform of a harness mode that shows windows, chosen before its application object
// exists. The skinned windows place themselves, so they run on X11 (XWayland under Wayland); a
// missing or unreachable display falls back to offscreen instead of aborting.
//
//   HarnessPlatform::useForWindows();
//   QApplication application(argc, argv);
#pragma once

#include <string>

#include "Core/TimeSource.hpp"

namespace shell::HarnessPlatform {

// QT_QPA_PLATFORM when set and not empty; else "xcb;offscreen" when DISPLAY is set (Qt tries the
// names in order, so a display that cannot be reached gives offscreen); else "offscreen".
std::string forWindows(const core::Environment& environment);

// Sets QT_QPA_PLATFORM to forWindows() of the process environment. Main thread, before the
// QGuiApplication is made.
void useForWindows();

} // namespace shell::HarnessPlatform
