// The one place where y-up screen coordinates (origin bottom-left of the main screen) meet
// Qt's y-down global coordinates (origin top-left). Pure; the caller passes the main screen's
// height, read from QGuiApplication::primaryScreen().
#pragma once

namespace core::ScreenFlip {

// A point's y.
double yDown(double yUp, double mainScreenHeight);
double yUp(double yDown, double mainScreenHeight);
// A rectangle's top edge (y-down) from its bottom edge and height (y-up), and back.
double topYDown(double bottomYUp, double height, double mainScreenHeight);
double bottomYUp(double topYDown, double height, double mainScreenHeight);

} // namespace core::ScreenFlip
