/*
 * Converts heights between y-up and y-down screen coordinates by subtracting from the main
 * screen's height.
 */
#include "Core/ScreenFlip.hpp"

namespace core::ScreenFlip {

double yDown(double yUp, double mainScreenHeight)
{
    return mainScreenHeight - yUp;
}
double yUp(double yDown, double mainScreenHeight)
{
    return mainScreenHeight - yDown;
}

double topYDown(double bottomYUp, double height, double mainScreenHeight)
{
    // With a screen height of 1000, bottom 100 and height 300 give top 600; bottomYUp turns 600
    // back into 100.
    return mainScreenHeight - (bottomYUp + height);
}

double bottomYUp(double topYDown, double height, double mainScreenHeight)
{
    return mainScreenHeight - (topYDown + height);
}

} // namespace core::ScreenFlip
