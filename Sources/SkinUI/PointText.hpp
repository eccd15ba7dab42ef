// "@x,y" with whole coordinates, as event and output descriptions write a screen point.
#pragma once

#include <string>

#include "Core/Numbers.hpp"
#include "SkinUI/Geometry.hpp"
#include "SkinUI/Rounding.hpp"

namespace skinui {

inline std::string pointText(Point point)
{
    return "@" + core::Numbers::format(roundHalfAway(point.x)) + "," + core::Numbers::format(roundHalfAway(point.y));
}

} // namespace skinui
