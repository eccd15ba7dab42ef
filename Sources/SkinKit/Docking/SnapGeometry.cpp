/*
 * Works out where a rectangle lands when it comes near others or the edge of an area, treating the
 * two axes independently. snap compares one pair and yields absolute positions; snapDiff and
 * snapWithinDiff turn such positions into movements, which applyDiff and applyMultipleDiffs add to
 * a point, while applySnap writes the absolute positions directly. The functions hold no state and
 * never change their input rectangles.
 */
#include "SkinKit/Docking/SnapGeometry.hpp"

#include <algorithm>
#include <cstdlib>

namespace skinkit::SnapGeometry {

// The limit is exclusive: edges 14 apart are near, edges 15 apart are not.
bool near(std::int64_t a, std::int64_t b)
{
    return std::llabs(a - b) < snapDistance;
}

// Pads the gap by snapDistance, inclusively: if b ends at x = 100, an a starting at 115 still
// counts, one at 116 does not.
bool overlapX(const IntRect& a, const IntRect& b)
{
    return right(b) + snapDistance >= left(a) && right(a) + snapDistance >= left(b);
}

bool overlapY(const IntRect& a, const IntRect& b)
{
    return bottom(b) + snapDistance >= top(a) && bottom(a) + snapDistance >= top(b);
}

SnapOffset snap(const IntRect& a, const IntRect& b)
{
    SnapOffset offset;
    // The first matching test wins, not the closest edge, so placing the rectangles side by side
    // comes before lining up equal edges. With b spanning 0 to 100 and a starting at 110, a gets x
    // = 100.
    if (overlapY(a, b)) {
        if (near(left(a), right(b)))
            offset.x = right(b);
        else if (near(right(a), left(b)))
            offset.x = left(b) - a.width;
        else if (near(left(a), left(b)))
            offset.x = left(b);
        else if (near(right(a), right(b)))
            offset.x = right(b) - a.width;
    }
    // Tests the unsnapped a again, so a corner approach can snap on both axes.
    if (overlapX(a, b)) {
        if (near(top(a), bottom(b)))
            offset.y = bottom(b);
        else if (near(bottom(a), top(b)))
            offset.y = top(b) - a.height;
        else if (near(top(a), top(b)))
            offset.y = top(b);
        else if (near(bottom(a), bottom(b)))
            offset.y = bottom(b) - a.height;
    }
    return offset;
}

namespace {

// An absent axis becomes 0, and so does an axis already in its snapped position; the two cannot be
// told apart afterwards.
IntPoint diff(const IntRect& a, const SnapOffset& offset)
{
    return {offset.x ? *offset.x - a.x : 0, offset.y ? *offset.y - a.y : 0};
}

} // namespace

IntPoint snapDiff(const IntRect& a, const IntRect& b)
{
    return diff(a, snap(a, b));
}

SnapOffset snapToMany(const IntRect& a, std::span<const IntRect> others)
{
    SnapOffset result;
    // Each rectangle is compared with the original a, and a later match overrides an earlier one
    // per axis, so the order of others matters.
    for (const IntRect& b : others) {
        const SnapOffset offset = snap(a, b);
        if (offset.x)
            result.x = offset.x;
        if (offset.y)
            result.y = offset.y;
    }
    return result;
}

IntPoint snapDiffManyToMany(std::span<const IntRect> as, std::span<const IntRect> bs)
{
    IntPoint result;
    for (const IntRect& a : as) {
        for (const IntRect& b : bs) {
            const IntPoint d = snapDiff(a, b);
            // Here the first non-zero movement per axis is kept, the reverse of snapToMany. An
            // already aligned pair gives 0 and does not end the search.
            if (result.x == 0 && d.x != 0)
                result.x = d.x;
            if (result.y == 0 && d.y != 0)
                result.y = d.y;
        }
    }
    return result;
}

SnapOffset snapWithin(const IntRect& a, const IntSize& size)
{
    SnapOffset offset;
    // Also catches negative positions of any size, which pulls a rectangle back inside. The near
    // edge wins if both are in reach. In a width of 275, a 100 wide rectangle at 170 ends at 270,
    // so it moves to 175.
    if (a.x < snapDistance)
        offset.x = 0;
    else if (size.width - right(a) < snapDistance)
        offset.x = size.width - a.width;
    if (a.y < snapDistance)
        offset.y = 0;
    else if (size.height - bottom(a) < snapDistance)
        offset.y = size.height - a.height;
    return offset;
}

IntPoint snapWithinDiff(const IntRect& a, const IntSize& size)
{
    return diff(a, snapWithin(a, size));
}

IntPoint applySnap(IntPoint point, std::initializer_list<SnapOffset> offsets)
{
    // Later offsets override earlier ones on the axes they carry; absent axes keep the point's
    // value.
    for (const SnapOffset& offset : offsets) {
        if (offset.x)
            point.x = *offset.x;
        if (offset.y)
            point.y = *offset.y;
    }
    return point;
}

IntPoint applyDiff(IntPoint a, IntPoint b)
{
    return {a.x + b.x, a.y + b.y};
}

IntPoint applyMultipleDiffs(IntPoint point, std::initializer_list<IntPoint> diffs)
{
    for (const IntPoint& d : diffs)
        point = applyDiff(point, d);
    return point;
}

std::optional<IntRect> boundingBox(std::span<const IntRect> rects)
{
    if (rects.empty())
        return std::nullopt;
    // Seeded from the first rectangle, because starting from zero would wrongly pull the origin
    // into the box.
    std::int64_t minX = left(rects[0]), minY = top(rects[0]), maxX = right(rects[0]), maxY = bottom(rects[0]);
    for (const IntRect& r : rects) {
        minX = std::min(minX, left(r));
        minY = std::min(minY, top(r));
        maxX = std::max(maxX, right(r));
        maxY = std::max(maxY, bottom(r));
    }
    return IntRect{minX, minY, maxX - minX, maxY - minY};
}

bool areTouching(const IntRect& a, const IntRect& b)
{
    // Strict comparisons demand a shared stretch of positive length, which excludes corner
    // contact; the edges themselves must then be exactly equal, with no snapDistance tolerance.
    const bool overlapVertically = top(a) < bottom(b) && top(b) < bottom(a);
    const bool overlapHorizontally = left(a) < right(b) && left(b) < right(a);
    return (overlapVertically && (right(a) == left(b) || left(a) == right(b)))
           || (overlapHorizontally && (bottom(a) == top(b) || top(a) == bottom(b)));
}

} // namespace skinkit::SnapGeometry
