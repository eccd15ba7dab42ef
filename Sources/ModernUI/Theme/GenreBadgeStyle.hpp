// The look of a genre popover tile's badge: its symbol, a two- or three-stop vertical gradient and
// the symbol's colour. A genre's colours follow its hue, turned slightly along the hue circle,
// kept out of the yellow-green band and darkened until white stands out. Pure; any thread.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace modernui {

struct GenreBadgeStyle {
    std::string symbol;
    std::vector<RGB> colors; // the gradient, top first
    RGB glyph;               // the symbol's tint

    // The badge of a genre tile; an empty key serves recent streams shown as tiles.
    static GenreBadgeStyle genre(std::string_view key);
    // The Favourites and Surprise tiles; built once, on first use, from any thread.
    static const GenreBadgeStyle& favourites();
    static const GenreBadgeStyle& surprise();

    // The glyph colour when white would not stand out: (28, 28, 30) / 255.
    static constexpr RGB nearBlackGlyph{28.0 / 255, 28.0 / 255, 30.0 / 255};

    bool operator==(const GenreBadgeStyle&) const = default;
};

} // namespace modernui
