/*
 * Paints polygons into a byte mask one pixel row at a time. For each row it finds where the
 * polygon's edges cross the row's centre line, sorts those positions and fills between them in
 * pairs. Because filling never clears a byte, the order of the polygons does not matter. A
 * finished mask does not carry its size, so lookups must pass the one it was made with.
 */
#include "SkinKit/Region/RegionRasterizer.hpp"

#include <algorithm>
#include <cmath>

namespace skinkit::RegionRasterizer {

std::vector<std::uint8_t> mask(const std::vector<RegionPolygon>& polygons, IntSize size)
{
    if (size.width <= 0 || size.height <= 0)
        return {};
    std::vector<std::uint8_t> result(static_cast<std::size_t>(size.width * size.height), 0);
    for (const RegionPolygon& polygon : polygons) {
        if (polygon.size() >= 3)
            fill(polygon, size, result);
    }
    return result;
}

bool contains(const std::vector<std::uint8_t>& mask, IntSize size, IntPoint point)
{
    if (point.x < 0 || point.y < 0 || point.x >= size.width || point.y >= size.height)
        return false;
    // The width is the row stride: in a mask 10 wide, point (3,2) is byte 23.
    return mask[static_cast<std::size_t>(point.y * size.width + point.x)] != 0;
}

void fill(const RegionPolygon& polygon, IntSize size, std::vector<std::uint8_t>& mask)
{
    const double w = static_cast<double>(size.width);
    const double h = static_cast<double>(size.height);
    bool any = false;
    double minY = 0, maxY = 0;
    for (const RegionPoint& p : polygon) {
        if (!std::isfinite(p.y))
            continue;
        minY = any ? std::min(minY, p.y) : p.y;
        maxY = any ? std::max(maxY, p.y) : p.y;
        any = true;
    }
    if (!any)
        return;
    // Rows whose centre lies in [minY, maxY).
    const auto firstRow =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(std::clamp(minY, -1.0, h + 1) - 0.5)));
    // A row counts when its centre is inside: minY 0.5 and maxY 2.5 give rows 0 and 1, since
    // centre 2.5 is excluded. Clamping comes before the cast, as converting a double beyond the
    // integer range is undefined; the bounds lie just outside the mask, so no row is gained or
    // lost.
    const auto lastRow = std::min<std::int64_t>(
        size.height - 1, static_cast<std::int64_t>(std::ceil(std::clamp(maxY, -1.0, h + 1) - 0.5)) - 1);
    std::vector<double> crossings;
    crossings.reserve(polygon.size());
    const std::size_t n = polygon.size();
    for (std::int64_t row = firstRow; row <= lastRow; ++row) {
        const double yc = static_cast<double>(row) + 0.5;
        crossings.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const RegionPoint& a = polygon[i];
            // The modulo closes the polygon by joining the last point to the first.
            const RegionPoint& b = polygon[(i + 1) % n];
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y) || a.y == b.y)
                continue;
            const RegionPoint& low = a.y < b.y ? a : b;
            const RegionPoint& high = a.y < b.y ? b : a;
            // The lower end is included and the upper one is not, so a corner where the outline
            // passes through the centre line counts once, not twice. The x is interpolated: the
            // edge (0,0) to (10,10) meets yc 2.5 at x 2.5. Horizontal edges were skipped above, so
            // the divisor is never zero.
            if (low.y <= yc && yc < high.y)
                crossings.push_back(low.x + (yc - low.y) * (high.x - low.x) / (high.y - low.y));
        }
        std::sort(crossings.begin(), crossings.end());
        std::uint8_t* line = mask.data() + row * size.width;
        // Even-odd rule: the inside runs from the first crossing to the second, then from the
        // third to the fourth.
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // Columns whose centre lies in [xl, xr).
            const auto first = std::max<std::int64_t>(
                0, static_cast<std::int64_t>(std::ceil(std::clamp(crossings[i], -1.0, w + 1) - 0.5)));
            // Crossings at 2.5 and 6 give first 2 and end 6, so columns 2 to 5 are filled.
            const auto end = std::min<std::int64_t>(
                size.width, static_cast<std::int64_t>(std::ceil(std::clamp(crossings[i + 1], -1.0, w + 1) - 0.5)));
            // A narrow span may hold no pixel centre: 2.6 to 3.4 gives 3 for both, and nothing is
            // painted.
            if (first < end)
                std::fill(line + first, line + end, std::uint8_t{255});
        }
    }
}

} // namespace skinkit::RegionRasterizer
