// "viscolor.txt": the visualiser's 24 colours, one line of three decimal numbers each. Lines that
// are not colours are skipped without using up a slot; whatever the file lacks keeps its default.
//
//   24, 33 ,43  // comment   -> (24, 33, 43, 255)
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "SkinKit/Image/RGBA.hpp"

namespace skinkit::ViscolorParser {

inline constexpr std::size_t count = 24;

// `defaults` holds `count` colours; so does the result.
std::vector<RGBA> parse(std::string_view text, const std::vector<RGBA>& defaults);

} // namespace skinkit::ViscolorParser
