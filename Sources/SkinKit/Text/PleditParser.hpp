// "pledit.txt": the playlist colours and font from the INI section "text". Keys the file lacks
// or gets wrong keep their defaults.
//
//   [Text]
//   NormalBG=#000000
//   Font=Arial
#pragma once

#include <optional>
#include <string_view>

#include "SkinKit/Image/RGBA.hpp"
#include "SkinKit/Text/PlaylistStyle.hpp"

namespace skinkit::PleditParser {

PlaylistStyle parse(std::string_view text, const PlaylistStyle& defaults);

// "#RRGGBB", "RRGGBB", "#RGB" or "RGB", opaque; anything after the sixth digit is ignored.
std::optional<RGBA> parseColor(std::string_view text);

} // namespace skinkit::PleditParser
