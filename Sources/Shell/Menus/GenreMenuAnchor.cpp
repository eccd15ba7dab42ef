/*
 * Turns menu anchors into fixed names and back; parsing compares the text with what toString
 * returns, so both directions share one set of names.
 */
#include "Shell/Menus/GenreMenuAnchor.hpp"

namespace shell {

std::string_view toString(GenreMenuAnchor anchor)
{
    switch (anchor) {
    case GenreMenuAnchor::autoAnchor:
        return "auto";
    case GenreMenuAnchor::marquee:
        return "marquee";
    case GenreMenuAnchor::options:
        return "options";
    case GenreMenuAnchor::contextMenu:
        return "contextMenu";
    case GenreMenuAnchor::menuBar:
        return "menuBar";
    case GenreMenuAnchor::statusItem:
        return "statusItem";
    case GenreMenuAnchor::dock:
        return "dock";
    }
    // Reached only by a value outside the enumerators.
    return "auto";
}

std::optional<GenreMenuAnchor> genreMenuAnchorFromString(std::string_view text)
{
    // An anchor left out of allGenreMenuAnchors is not found here, even when toString names it.
    for (GenreMenuAnchor anchor : allGenreMenuAnchors) {
        if (toString(anchor) == text)
            return anchor;
    }
    return std::nullopt;
}

} // namespace shell
