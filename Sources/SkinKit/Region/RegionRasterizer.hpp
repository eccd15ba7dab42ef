// Window-shape polygons to a mask of one byte per pixel (255 inside, 0 outside), row-major, top
// row first. Polygons are filled by the even-odd rule sampled at pixel centres and unite where
// they overlap.
#pragma once

#include <cstdint>
#include <vector>

#include "SkinKit/Image/IntGeometry.hpp"
#include "SkinKit/Region/RegionParser.hpp"

namespace skinkit::RegionRasterizer {

// `size` must not be negative; polygons of fewer than three points are skipped.
std::vector<std::uint8_t> mask(const std::vector<RegionPolygon>& polygons, IntSize size);

// False outside the size; `mask` holds width * height bytes.
bool contains(const std::vector<std::uint8_t>& mask, IntSize size, IntPoint point);

// Scan-line fill of one polygon into a mask of the size; only ever sets bytes to 255.
void fill(const RegionPolygon& polygon, IntSize size, std::vector<std::uint8_t>& mask);

} // namespace skinkit::RegionRasterizer
