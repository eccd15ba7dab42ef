// How a moved rectangle snaps to other rectangles and to an area's edges, and which
// rectangles touch. Works in whatever unit the rectangles carry; y grows downwards.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "SkinKit/Image/IntGeometry.hpp"

namespace skinkit {

// New absolute left (x) or top (y) of the moved rectangle; absent: no snap on that axis.
struct SnapOffset {
    std::optional<std::int64_t> x;
    std::optional<std::int64_t> y;

    bool operator==(const SnapOffset&) const = default;
};

namespace SnapGeometry {

inline constexpr std::int64_t snapDistance = 15;

constexpr std::int64_t top(const IntRect& r)
{
    return r.y;
}
constexpr std::int64_t bottom(const IntRect& r)
{
    return r.y + r.height;
}
constexpr std::int64_t left(const IntRect& r)
{
    return r.x;
}
constexpr std::int64_t right(const IntRect& r)
{
    return r.x + r.width;
}
bool near(std::int64_t a, std::int64_t b);
bool overlapX(const IntRect& a, const IntRect& b);
bool overlapY(const IntRect& a, const IntRect& b);

SnapOffset snap(const IntRect& a, const IntRect& b);
IntPoint snapDiff(const IntRect& a, const IntRect& b);
SnapOffset snapToMany(const IntRect& a, std::span<const IntRect> others);
IntPoint snapDiffManyToMany(std::span<const IntRect> as, std::span<const IntRect> bs);
SnapOffset snapWithin(const IntRect& a, const IntSize& size);
IntPoint snapWithinDiff(const IntRect& a, const IntSize& size);
IntPoint applySnap(IntPoint point, std::initializer_list<SnapOffset> offsets);
IntPoint applyDiff(IntPoint a, IntPoint b);
IntPoint applyMultipleDiffs(IntPoint point, std::initializer_list<IntPoint> diffs);
std::optional<IntRect> boundingBox(std::span<const IntRect> rects);
// Shares part of an edge; corners and overlaps do not count.
bool areTouching(const IntRect& a, const IntRect& b);

// Depth-first from start; start itself is not marked visited, so it appears when reached back.
template <typename Item, typename Connected>
std::vector<Item> traceConnection(const std::vector<Item>& items, const Item& start, Connected connected)
{
    std::vector<Item> found;
    std::vector<bool> visited(items.size(), false);
    std::function<void(const Item&)> visit = [&](const Item& current) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (visited[i] || !connected(items[i], current))
                continue;
            visited[i] = true;
            found.push_back(items[i]);
            visit(items[i]);
        }
    };
    visit(start);
    return found;
}

} // namespace SnapGeometry

} // namespace skinkit
