// The Qt platform of a harness mode, chosen before its application object exists. The skinned
// windows place themselves, so a mode that shows them runs on X11 (XWayland under Wayland); a
// missing or unreachable display falls back to offscreen instead of aborting. A mode that shows
// no window stays offscreen, so it runs with or without a display.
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

// A mode that shows no window (snapshots): QT_QPA_PLATFORM when set and not empty, else
// "offscreen", whatever the display.
std::string withoutWindows(const core::Environment& environment);

// Sets QT_QPA_PLATFORM to withoutWindows() of the process environment; same rules as useForWindows().
void useWithoutWindows();

} // namespace shell::HarnessPlatform
