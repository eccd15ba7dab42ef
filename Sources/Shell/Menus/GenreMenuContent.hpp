// Everything a genre menu shows, as one value that every front end builds its menu from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Catalog/Identifiers.hpp"
#include "Catalog/StreamRef.hpp"
#include "Playback/GenreMenuModel.hpp"
#include "Shell/Menus/GenreMenuChoice.hpp"

namespace shell {

struct GenreMenuContent {
    // One played, favourite or banned stream as a menu shows it.
    struct StreamRow {
        catalog::StreamID id;
        std::string title; // the station name for radio, else "creator - title"
        std::string tag;   // "YT", "SC", "MC" or "FM"
        bool operator==(const StreamRow&) const = default;
    };

    std::vector<playback::GenreMenuItem> rows; // genres, separator, Surprise Me, in menu order
    std::int64_t favouritesCount = 0;
    bool favouritesActive = false;
    std::vector<StreamRow> recent; // newest first, at most 10

    static StreamRow streamRow(const catalog::StreamRef& ref);
    // "List your 1 favourite in the playlist", "List your 2 favourites in the playlist".
    static std::string favouritesHelp(std::int64_t count);
    // The text the menu shows for a choice; nothing when the content does not offer it.
    std::optional<std::string> title(const GenreMenuChoice& choice) const;

    static constexpr std::string_view favouritesTitle = "\u2605 Favourites";
    // The favourite key is Ctrl+F here (the menus put Control where the original platform has Command).
    static constexpr std::string_view noFavouritesHint = "Press Ctrl+F while a stream plays to add it";
    static constexpr std::string_view recentTitle = "Recently Played";
    static constexpr std::string_view nothingPlayedTitle = "Nothing played yet";

    bool operator==(const GenreMenuContent&) const = default;
};

} // namespace shell
