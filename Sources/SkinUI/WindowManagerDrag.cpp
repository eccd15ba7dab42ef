// Window drags: the main window carries the windows docked to it, the others move alone, and the
// moved box snaps to the other open windows, the screen edges and below the top panel. X11 has no
// child window that follows its parent, so every moving window is moved here in the same step.
#include "SkinUI/WindowManager.hpp"

#include "SkinUI/WindowManager_p.hpp"

namespace skinui {

bool WindowManager::isDragging() const
{
    return d_->drag.has_value();
}

const std::optional<DockDrag>& WindowManager::drag() const
{
    return d_->drag;
}

std::vector<SkinWindowRole> WindowManager::dragChildren() const
{
    std::vector<SkinWindowRole> roles;
    for (const SkinWindow* child : d_->dragChildren)
        roles.push_back(child->role());
    return roles;
}

void WindowManager::beginDrag(SkinWindowRole role, Point mouse)
{
    if (d_->drag)
        endDrag();
    d_->drag = DockingGeometry::beginDrag(role, frames(), DockingGeometry::topLeft(mouse));
    if (!d_->configuration.ordersWindows || role != SkinWindowRole::main)
        return;
    for (SkinWindowRole member : d_->drag->moving) {
        SkinWindow* child = window(member);
        if (member != SkinWindowRole::main && child && child->isVisible())
            d_->dragChildren.push_back(child);
    }
}

void WindowManager::continueDrag(Point mouse)
{
    if (!d_->drag)
        return;
    const skinkit::IntPoint offset =
        DockingGeometry::dragOffset(*d_->drag, DockingGeometry::topLeft(mouse), frames(), d_->openWindows, screens());
    apply(DockingGeometry::apply(*d_->drag, offset));
}

void WindowManager::endDrag()
{
    if (!d_->drag)
        return;
    d_->dragChildren.clear();
    d_->drag.reset();
    d_->saveAndNotify();
}

} // namespace skinui
