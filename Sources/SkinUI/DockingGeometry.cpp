/*
 * Works out where docked windows go, by pure arithmetic on a map of role to frame, so a call
 * leaves nothing behind for the next. Touching frames are linked into clusters, and dragging,
 * placing below and pulling back on screen all build on those clusters. A drag runs in order:
 * beginDrag records the starting frames, dragOffset turns each pointer position into one offset,
 * and apply adds it to the recorded frames. Resizing and rescaling test contact on the old frames
 * and write new ones beside them, because half-moved frames would no longer touch.
 */
#include "SkinUI/DockingGeometry.hpp"

#include <algorithm>
#include <deque>
#include <iterator>

#include "SkinUI/Rounding.hpp"

namespace skinui::DockingGeometry {

namespace {

using skinkit::IntPoint;
using skinkit::IntRect;
using skinkit::IntSize;
namespace S = skinkit::SnapGeometry;

// Keys in map order, which fixes the order of groups and makes the results repeatable.
std::vector<SkinWindowRole> presentRoles(const Frames& frames)
{
    std::vector<SkinWindowRole> roles;
    for (const auto& [role, frame] : frames)
        roles.push_back(role);
    return roles;
}

std::int64_t overlapArea(const IntRect& a, const IntRect& b)
{
    const IntRect overlap = a.intersection(b);
    // Checked before multiplying, since two negative sides would give a positive area.
    if (overlap.width <= 0 || overlap.height <= 0)
        return 0;
    return overlap.width * overlap.height;
}

// Squared gap between two rectangles, 0 when they overlap.
std::int64_t squaredDistance(const IntRect& screen, const IntRect& r)
{
    // At most one of the two differences is positive, and 0 stands in when the spans meet. With a
    // screen from 0 to 1920 and a window starting at 2000, dx is 80.
    const std::int64_t dx = std::max({screen.x - S::right(r), S::left(r) - S::right(screen), std::int64_t{0}});
    const std::int64_t dy = std::max({screen.y - S::bottom(r), S::top(r) - S::bottom(screen), std::int64_t{0}});
    return dx * dx + dy * dy;
}

std::int64_t scaled(double t, std::int64_t value)
{
    return roundHalfAway(t * static_cast<double>(value));
}

// One coordinate of a window placed next to an already placed one, keeping shared edges.
std::int64_t placeAxis(std::int64_t oldStartW, std::int64_t oldEndW, std::int64_t oldStartC, std::int64_t oldEndC,
                       std::int64_t newStartC, std::int64_t newEndC, std::int64_t newLengthW, double t)
{
    // Abutting edges: the window keeps starting where its neighbour ends. If the neighbour went
    // from 0..275 to 0..550, a window that began at 275 now begins at 550.
    if (oldStartW == oldEndC)
        return newEndC;
    if (oldEndW == oldStartC)
        return newStartC - newLengthW;
    // Aligned starts are tried before aligned ends, so when both edges lined up and the new
    // lengths differ, the left or top edge is the one that stays shared.
    if (oldStartW == oldStartC)
        return newStartC;
    if (oldEndW == oldEndC)
        return newEndC - newLengthW;
    // No shared edge on this axis, so the old distance between the starts is scaled: 30 points at
    // t = 2 become 60.
    return newStartC + scaled(t, oldStartW - oldStartC);
}

std::vector<IntRect> framesOf(const Roles& roles, const Frames& frames)
{
    std::vector<IntRect> rects;
    for (SkinWindowRole role : roles) {
        if (const auto found = frames.find(role); found != frames.end())
            rects.push_back(found->second);
    }
    return rects;
}

} // namespace

// The top edge is maxY, so its negation becomes y: a rectangle with y 100 and height 116 gets y
// -216. Position and size are rounded separately, so with fractional input the far edge can differ
// by a point from the rounded true edge.
IntRect topLeft(const Rect& rect)
{
    return {roundHalfAway(rect.minX()), roundHalfAway(-rect.maxY()), roundHalfAway(rect.width),
            roundHalfAway(rect.height)};
}

IntPoint topLeft(Point point)
{
    return {roundHalfAway(point.x), roundHalfAway(-point.y)};
}

// Undoes topLeft for whole coordinates: y -216 with height 116 gives -(-216 + 116) = 100.
Rect appKit(const IntRect& frame)
{
    return {static_cast<double>(frame.x), static_cast<double>(-(frame.y + frame.height)),
            static_cast<double>(frame.width), static_cast<double>(frame.height)};
}

// Follows contact from window to window over the frames given, hidden windows included if the
// caller passes them. A role without a frame connects to nothing.
Roles cluster(SkinWindowRole role, const Frames& frames)
{
    const auto connected = [&frames](SkinWindowRole a, SkinWindowRole b) {
        const auto fa = frames.find(a);
        const auto fb = frames.find(b);
        return fa != frames.end() && fb != frames.end() && S::areTouching(fa->second, fb->second);
    };
    const std::vector<SkinWindowRole> reached = S::traceConnection(presentRoles(frames), role, connected);
    Roles result(reached.begin(), reached.end());
    // Keeps the role in its own cluster even when it has no frame. The loop in groups also counts
    // on this to shrink its list on every pass.
    result.insert(role);
    return result;
}

// Takes the first role left, removes its whole cluster from the list and repeats, so a role
// already grouped cannot start a second group.
std::vector<Roles> groups(const Frames& frames)
{
    std::vector<Roles> result;
    std::vector<SkinWindowRole> remaining = presentRoles(frames);
    while (!remaining.empty()) {
        Roles group = cluster(remaining.front(), frames);
        std::erase_if(remaining, [&group](SkinWindowRole role) { return group.contains(role); });
        result.push_back(std::move(group));
    }
    return result;
}

DockDrag beginDrag(SkinWindowRole lead, const Frames& frames, IntPoint mouse)
{
    DockDrag drag;
    drag.lead = lead;
    // Only the main window carries its cluster; the others come off whatever they were docked to.
    drag.moving = lead == SkinWindowRole::main ? cluster(lead, frames) : Roles{lead};
    // A moving role without a frame stays in moving but gets no start entry, so apply produces
    // nothing for it.
    for (SkinWindowRole role : drag.moving) {
        if (const auto found = frames.find(role); found != frames.end())
            drag.start.emplace(role, found->second);
    }
    drag.startMouse = mouse;
    return drag;
}

// Measures from the frames at the start of the drag, not from the current ones, so repeated calls
// do not add up rounding or earlier snaps. The moving windows are treated as one box. If it
// started at (100, 100) and the pointer went 40 right and 5 down, the box is tried at (140, 105),
// and without a snap the result is (40, 5).
IntPoint dragOffset(const DockDrag& drag, IntPoint mouse, const Frames& frames, const Roles& visible,
                    std::span<const DockScreen> screens)
{
    std::vector<IntRect> startFrames;
    for (const auto& [role, frame] : drag.start)
        startFrames.push_back(frame);
    const auto box = S::boundingBox(startFrames);
    // No recorded frames means nothing to move.
    if (!box)
        return IntPoint::zero;
    const IntRect p = box->offsetBy(mouse.x - drag.startMouse.x, mouse.y - drag.startMouse.y);

    std::vector<IntRect> others;
    for (const auto& [role, frame] : frames) {
        // Moving windows are left out, or the box would snap to its own parts; hidden ones are
        // left out because the user cannot see what they would snap to.
        if (visible.contains(role) && !drag.moving.contains(role))
            others.push_back(frame);
    }
    IntPoint snapped = S::applySnap(p.origin(), {S::snapToMany(p, others)});
    // Screen edges are tested against the unsnapped rectangle and win on each axis they snap.
    if (const auto screen = bestScreen(p, screens))
        snapped = S::applySnap(snapped, {snapToEdges(p, screen->visible)});

    // A window is never dropped under a top panel: its top goes to the panel's lower edge.
    const std::int64_t centre = snapped.x + box->width / 2;
    for (const DockScreen& screen : screens) {
        const auto bar = screen.menuBar();
        if (!bar)
            continue;
        // The box's horizontal centre decides which panel applies, and the top may be up to
        // snapDistance above it. With a panel from 0 to 25, a top at 10 is set to 25. The first
        // match ends the search.
        if (centre >= bar->x && centre < S::right(*bar) && snapped.y >= bar->y - S::snapDistance
            && snapped.y < S::bottom(*bar)) {
            snapped.y = S::bottom(*bar);
            break;
        }
    }
    // Turns the final corner back into a distance from the starting corner, so that one offset
    // fits each window in the drag.
    return {snapped.x - box->x, snapped.y - box->y};
}

// Adds the offset to the starting frames, so it can be called for each pointer move without the
// offsets piling up.
Frames apply(const DockDrag& drag, IntPoint offset)
{
    Frames moved;
    for (const auto& [role, frame] : drag.start)
        moved.emplace(role, frame.offsetBy(offset.x, offset.y));
    return moved;
}

// Picks the screen with the largest overlap, measured on the full frame rather than the visible
// part. Without any overlap the nearest one is taken, and ties go to the earlier screen. The
// result is empty only for an empty list.
std::optional<DockScreen> bestScreen(const IntRect& rect, std::span<const DockScreen> screens)
{
    if (screens.empty())
        return std::nullopt;
    const DockScreen* best = nullptr;
    std::int64_t bestArea = 0;
    for (const DockScreen& screen : screens) {
        const std::int64_t area = overlapArea(screen.frame, rect);
        if (!best || area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    if (bestArea > 0)
        return *best;
    // The first pass leaves best on the first screen even with zero overlap, so it is cleared
    // before distances are compared.
    best = nullptr;
    std::int64_t bestDistance = 0;
    for (const DockScreen& screen : screens) {
        const std::int64_t distance = squaredDistance(screen.frame, rect);
        if (!best || distance < bestDistance) {
            best = &screen;
            bestDistance = distance;
        }
    }
    return *best;
}

// The offset holds target positions for the top-left corner, not distances to move. Snapping a
// window 275 wide to a right edge at 1920 therefore gives x = 1645. An axis with neither edge near
// is not set.
skinkit::SnapOffset snapToEdges(const IntRect& r, const IntRect& area)
{
    skinkit::SnapOffset offset;
    if (S::near(r.x, area.x))
        offset.x = area.x;
    else if (S::near(S::right(r), S::right(area)))
        offset.x = S::right(area) - r.width;
    if (S::near(r.y, area.y))
        offset.y = area.y;
    else if (S::near(S::bottom(r), S::bottom(area)))
        offset.y = S::bottom(area) - r.height;
    return offset;
}

// Keeps the top-left corner, then shifts the windows hanging below by the height difference. If
// the height goes from 116 to 14, delta is -102 and a window docked at y 116 moves to 14. An
// unknown role returns the frames unchanged.
Frames resize(SkinWindowRole role, IntSize size, const Frames& frames)
{
    const auto found = frames.find(role);
    if (found == frames.end())
        return frames;
    const IntRect old = found->second;
    Frames result = frames;
    result[role] = IntRect(old.origin(), size);
    // A change of width alone moves no other window.
    if (size.height == old.height)
        return result;

    const std::int64_t delta = size.height - old.height;
    Roles below;
    const auto joins = [&](const IntRect& o) {
        const auto dockedUnder = [&o](const IntRect& anchor) {
            // The edges must match exactly and the spans must overlap by more than a corner.
            return S::top(o) == S::bottom(anchor) && anchor.x < S::right(o) && o.x < S::right(anchor);
        };
        if (dockedUnder(old))
            return true;
        for (SkinWindowRole member : below) {
            const IntRect& anchor = frames.at(member);
            // Also takes along a window beside one that moves, provided it starts no higher than
            // the old bottom edge. Windows next to the resized one itself stay put.
            if (dockedUnder(anchor) || (S::areTouching(o, anchor) && S::top(o) >= S::bottom(old)))
                return true;
        }
        return false;
    };
    // Repeats until a pass adds nothing, because map order can visit a window before the one it
    // hangs from has been found.
    for (bool added = true; added;) {
        added = false;
        for (const auto& [other, frame] : frames) {
            if (other == role || below.contains(other))
                continue;
            if (joins(frame)) {
                below.insert(other);
                added = true;
            }
        }
    }
    for (SkinWindowRole member : below)
        result[member] = frames.at(member).offsetBy(0, delta);
    return result;
}

// Places the windows outwards from the anchor, each against the neighbour it was reached from, so
// rounding cannot open a gap on an edge those two share.
Frames rescale(const Frames& frames, const Sizes& sizes, SkinWindowRole anchor, double oldScale, double newScale)
{
    const auto anchorFound = frames.find(anchor);
    // Also keeps the division below from a zero scale.
    if (anchorFound == frames.end() || oldScale <= 0)
        return frames;
    const double t = newScale / oldScale;
    const IntRect a = anchorFound->second;
    const auto newSize = [&](SkinWindowRole role) {
        if (const auto given = sizes.find(role); given != sizes.end())
            return given->second;
        const IntRect& old = frames.at(role);
        return IntSize{scaled(t, old.width), scaled(t, old.height)};
    };

    // The anchor goes first so its cluster is laid out from it. It appears again in the loop
    // below, where the placed check skips it.
    std::vector<SkinWindowRole> seeds{anchor};
    for (const auto& [role, frame] : frames)
        seeds.push_back(role);

    Frames placed;
    for (SkinWindowRole seed : seeds) {
        if (placed.contains(seed))
            continue;
        const IntRect& old = frames.at(seed);
        // A seed's distance from the anchor is scaled, which is zero for the anchor itself. With
        // the anchor at x 100 and t = 2, a detached window at 400 goes to 100 + 600 = 700.
        placed.emplace(seed, IntRect{{a.x + scaled(t, old.x - a.x), a.y + scaled(t, old.y - a.y)}, newSize(seed)});
        std::deque<SkinWindowRole> queue{seed};
        while (!queue.empty()) {
            const SkinWindowRole c = queue.front();
            queue.pop_front();
            const IntRect& oldC = frames.at(c);
            const IntRect newC = placed.at(c);
            for (const auto& [w, oldW] : frames) {
                // Contact is judged on old frames, since the new ones are still being built.
                if (placed.contains(w) || !S::areTouching(oldC, oldW))
                    continue;
                const IntSize size = newSize(w);
                const std::int64_t x = placeAxis(S::left(oldW), S::right(oldW), S::left(oldC), S::right(oldC),
                                                 S::left(newC), S::right(newC), size.width, t);
                const std::int64_t y = placeAxis(S::top(oldW), S::bottom(oldW), S::top(oldC), S::bottom(oldC),
                                                 S::top(newC), S::bottom(newC), size.height, t);
                placed.emplace(w, IntRect{{x, y}, size});
                queue.push_back(w);
            }
        }
    }
    return placed;
}

// The first role in order that has a size gets the given corner, whichever role it is.
Frames stacked(IntPoint mainTopLeft, const Sizes& sizes, std::span<const SkinWindowRole> order)
{
    Frames result;
    std::int64_t y = mainTopLeft.y;
    for (SkinWindowRole role : order) {
        const auto size = sizes.find(role);
        if (size == sizes.end())
            continue;
        result[role] = IntRect{{mainTopLeft.x, y}, size->second};
        y += size->second.height;
    }
    return result;
}

IntRect dockedBelowCluster(SkinWindowRole role, IntSize size, const Frames& frames)
{
    Frames others = frames;
    // The window's own old frame must not count as the lowest one or link others to the cluster.
    others.erase(role);
    const auto main = others.find(SkinWindowRole::main);
    // Without a main frame, or when the role is main itself, the window goes to the origin.
    if (main == others.end())
        return {{0, 0}, size};
    std::int64_t lowest = S::bottom(main->second);
    for (const IntRect& frame : framesOf(cluster(SkinWindowRole::main, others), others))
        lowest = std::max(lowest, S::bottom(frame));
    return {{main->second.x, lowest}, size};
}

// Unlike bestScreen, falls back to the first area rather than the nearest when nothing overlaps.
std::optional<IntRect> clampScreen(const IntRect& rect, std::span<const IntRect> visibleFrames)
{
    if (visibleFrames.empty())
        return std::nullopt;
    const IntRect* best = nullptr;
    std::int64_t bestArea = 0;
    for (const IntRect& frame : visibleFrames) {
        const std::int64_t area = overlapArea(frame, rect);
        if (area > bestArea) {
            best = &frame;
            bestArea = area;
        }
    }
    return best ? *best : visibleFrames.front();
}

// The smallest shift that brings the rectangle inside, each axis on its own. In an area from 0 to
// 1920, a start of 1800 with length 275 gives 1920 - 2075 = -155.
IntPoint clampOffset(const IntRect& r, const IntRect& area)
{
    const auto axis = [](std::int64_t start, std::int64_t length, std::int64_t areaStart, std::int64_t areaLength) {
        // Too large for the area: aligned with its left or top edge.
        if (areaLength < length || start < areaStart)
            return areaStart - start;
        if (areaStart + areaLength < start + length)
            return areaStart + areaLength - (start + length);
        return std::int64_t{0};
    };
    return {axis(r.x, r.width, area.x, area.width), axis(r.y, r.height, area.y, area.height)};
}

// Each cluster is shifted as a whole, so docked windows stay docked.
Frames clamp(const Frames& frames, const Roles& visible, std::span<const IntRect> visibleFrames)
{
    struct OutOfBounds {
        Roles members;
        IntRect unionBox;
        IntPoint offset;
    };
    std::vector<OutOfBounds> listed;
    for (const Roles& group : groups(frames)) {
        Roles shown;
        std::ranges::copy_if(group, std::inserter(shown, shown.end()),
                             [&visible](SkinWindowRole role) { return visible.contains(role); });
        // Shown members decide whether the group is out of bounds; a fully hidden group is judged
        // by all its frames. Either way the offset later applies to hidden members too.
        const auto unionBox = S::boundingBox(framesOf(shown.empty() ? group : shown, frames));
        if (!unionBox)
            continue;
        const auto screen = clampScreen(*unionBox, visibleFrames);
        if (!screen)
            continue;
        const IntPoint offset = clampOffset(*unionBox, *screen);
        if (offset != IntPoint::zero)
            listed.push_back({group, *unionBox, offset});
    }
    if (listed.empty())
        return {};

    // Several groups off screen move together when their combined box fits, keeping their arrangement.
    if (listed.size() >= 2) {
        std::vector<IntRect> unions;
        for (const OutOfBounds& entry : listed)
            unions.push_back(entry.unionBox);
        const auto combined = S::boundingBox(unions);
        const auto screen = combined ? clampScreen(*combined, visibleFrames) : std::nullopt;
        // If the combined box is larger than the screen, each group keeps the offset worked out
        // for it alone.
        if (screen && screen->width >= combined->width && screen->height >= combined->height) {
            const IntPoint offset = clampOffset(*combined, *screen);
            for (OutOfBounds& entry : listed)
                entry.offset = offset;
        }
    }

    Frames moved;
    for (const OutOfBounds& entry : listed) {
        if (entry.offset == IntPoint::zero)
            continue;
        for (SkinWindowRole role : entry.members)
            moved[role] = frames.at(role).offsetBy(entry.offset.x, entry.offset.y);
    }
    return moved;
}

} // namespace skinui::DockingGeometry
