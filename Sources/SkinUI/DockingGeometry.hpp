// How the three skinned windows dock: touching windows form a cluster, the main window drags
// its cluster and the others move alone, dragged windows snap to windows and screen edges,
// docked windows follow height and scale changes, and windows off screen are pulled back.
// Pure functions over frames in top-left coordinates: whole screen points, y negated so that
// it grows downwards (not skin pixels: a window at scale 2 is twice as large here).
//
//   auto drag = DockingGeometry::beginDrag(SkinWindowRole::main, frames, mouse);
//   auto moved = DockingGeometry::apply(drag, DockingGeometry::dragOffset(drag, now, frames, shown, screens));
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "SkinKit/Docking/SnapGeometry.hpp"
#include "SkinKit/Image/IntGeometry.hpp"
#include "SkinUI/DockDrag.hpp"
#include "SkinUI/DockScreen.hpp"
#include "SkinUI/Geometry.hpp"
#include "SkinUI/SkinWindowRole.hpp"

namespace skinui::DockingGeometry {

// Keyed by role, so iteration runs main, equalizer, playlist.
using Frames = std::map<SkinWindowRole, skinkit::IntRect>;
using Sizes = std::map<SkinWindowRole, skinkit::IntSize>;
using Roles = std::set<SkinWindowRole>;

// Windowing-system rectangle or point (y up) -> top-left coordinates, halves away from zero.
skinkit::IntRect topLeft(const Rect& rect);
skinkit::IntPoint topLeft(Point point);
// Top-left frame -> windowing-system rectangle.
Rect appKit(const skinkit::IntRect& frame);

// Every window touching the role's window directly or through others, and the role itself.
Roles cluster(SkinWindowRole role, const Frames& frames);
// Each present window in exactly one group; the main window's group first.
std::vector<Roles> groups(const Frames& frames);

DockDrag beginDrag(SkinWindowRole lead, const Frames& frames, skinkit::IntPoint mouse);
// The offset to add to every frame of drag.start.
skinkit::IntPoint dragOffset(const DockDrag& drag, skinkit::IntPoint mouse, const Frames& frames, const Roles& visible,
                             std::span<const DockScreen> screens);
// The moving roles' frames at that offset.
Frames apply(const DockDrag& drag, skinkit::IntPoint offset);

std::optional<DockScreen> bestScreen(const skinkit::IntRect& rect, std::span<const DockScreen> screens);
// Against the inner edges of the area; left beats right, top beats bottom.
skinkit::SnapOffset snapToEdges(const skinkit::IntRect& rect, const skinkit::IntRect& area);

// All frames after one window takes a new size; windows docked under it follow a height change.
Frames resize(SkinWindowRole role, skinkit::IntSize size, const Frames& frames);
// All frames after a scale change; the anchor keeps its top-left corner and shared edges stay shared.
Frames rescale(const Frames& frames, const Sizes& sizes, SkinWindowRole anchor, double oldScale, double newScale);
// One column from the main window's top-left corner; roles without a size leave no gap.
Frames stacked(skinkit::IntPoint mainTopLeft, const Sizes& sizes, std::span<const SkinWindowRole> order);
// Flush under the lowest window of the main window's cluster, left-aligned with main.
skinkit::IntRect dockedBelowCluster(SkinWindowRole role, skinkit::IntSize size, const Frames& frames);

std::optional<skinkit::IntRect> clampScreen(const skinkit::IntRect& rect,
                                            std::span<const skinkit::IntRect> visibleFrames);
skinkit::IntPoint clampOffset(const skinkit::IntRect& rect, const skinkit::IntRect& area);
// Only the frames that must move to be visible; the caller merges them.
Frames clamp(const Frames& frames, const Roles& visible, std::span<const skinkit::IntRect> visibleFrames);

} // namespace skinui::DockingGeometry
