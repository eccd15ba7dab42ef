// One window drag in progress: who was pressed, what moves with the pointer, and where
// everything stood when it began (top-left coordinates).
#pragma once

#include <map>
#include <set>

#include "SkinKit/Image/IntGeometry.hpp"
#include "SkinUI/SkinWindowRole.hpp"

namespace skinui {

struct DockDrag {
    SkinWindowRole lead = SkinWindowRole::main;
    std::set<SkinWindowRole> moving;
    std::map<SkinWindowRole, skinkit::IntRect> start;
    skinkit::IntPoint startMouse;

    bool operator==(const DockDrag&) const = default;
};

} // namespace skinui
