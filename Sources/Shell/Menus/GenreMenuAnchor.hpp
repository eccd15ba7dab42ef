// Where a genre picker was opened from; automation names anchors by their raw values.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace shell {

enum class GenreMenuAnchor {
    autoAnchor, // "auto"
    marquee,
    options,
    contextMenu,
    menuBar,
    statusItem,
    dock,
};

inline constexpr std::array<GenreMenuAnchor, 7> allGenreMenuAnchors{
    GenreMenuAnchor::autoAnchor, GenreMenuAnchor::marquee,    GenreMenuAnchor::options, GenreMenuAnchor::contextMenu,
    GenreMenuAnchor::menuBar,    GenreMenuAnchor::statusItem, GenreMenuAnchor::dock};

std::string_view toString(GenreMenuAnchor anchor);
// Exact, case-sensitive.
std::optional<GenreMenuAnchor> genreMenuAnchorFromString(std::string_view text);

} // namespace shell
