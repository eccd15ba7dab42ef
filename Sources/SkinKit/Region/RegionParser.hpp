// "region.txt": the shapes of the skinned windows, one INI section per shape with a list of
// polygon sizes ("NumPoints") and their corners ("PointList"). Nothing is ever reported; what
// cannot be read is dropped.
//
//   [Normal]
//   NumPoints=4
//   PointList=0,0 275,0 275,116 0,116
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SkinKit/Region/RegionPoint.hpp"

namespace skinkit {

using RegionPolygon = std::vector<RegionPoint>;
// Section name (lower case) to its polygons in file order; only sections with a polygon appear.
using SkinRegions = std::map<std::string, std::vector<RegionPolygon>>;

namespace RegionParser {

inline constexpr std::array<std::string_view, 4> windowSections{"normal", "windowshade", "equalizer", "equalizerws"};

// No real skin comes near this; a hostile file of millions of points would make every composed
// window scan every edge on each row. Points past it are dropped.
inline constexpr std::size_t maxPointsPerSection = 65'536;

SkinRegions parse(std::string_view text);

// The pieces between separators (ASCII characters), each trimmed of blanks; empty ones dropped.
std::vector<std::string_view> split(std::string_view text, std::string_view separators);

// Digits, ".", "+" and "-" only, read whole as a decimal number, finite and at most 1e9 in size.
std::optional<double> jsNumber(std::string_view text);

} // namespace RegionParser
} // namespace skinkit
