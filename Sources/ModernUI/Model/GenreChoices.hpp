// What the modern window's genre popover offers: the genre tiles, the Favourites and Surprise
// tiles and the recently played streams. The shell builds it from the genre menu's content; the
// popover, the menu dump and the preview harness read it. A plain value, usable from any thread.
#pragma once

#include "ModernUI/Model/ModernPlayerState.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace modernui {

struct GenreChoices {
    struct Item {
        // A catalogue genre; its key chooses the tile's symbol and colours.
        struct Genre {
            std::string key;
            bool operator==(const Genre&) const = default;
        };
        // A recently played stream, with its source's badge when known.
        struct Recent {
            std::optional<ModernPlayerState::SourceTag> source;
            bool operator==(const Recent&) const = default;
        };
        struct Favourites {
            bool operator==(const Favourites&) const = default;
        };
        struct Surprise {
            bool operator==(const Surprise&) const = default;
        };
        using Kind = std::variant<Genre, Recent, Favourites, Surprise>;

        Kind kind;
        std::string tag; // handed back with the pick; the popover does not read it
        std::string title;
        bool isEnabled = true;
        bool isCurrent = false;
        std::optional<std::string> note; // why a disabled entry is unavailable
        std::optional<std::string> help; // tooltip of an enabled entry

        bool operator==(const Item&) const = default;
    };

    // The popover's section header over the recent streams, and its text when there are none.
    static constexpr std::string_view recentTitle = "Recently Played";
    static constexpr std::string_view nothingRecent = "Nothing played yet";

    std::vector<Item> genres; // in tile order: left to right, then row by row
    Item favourites{Item::Favourites{}, {}, {}, true, false, std::nullopt, std::nullopt};
    Item surprise{Item::Surprise{}, {}, {}, true, false, std::nullopt, std::nullopt};
    std::vector<Item> recent; // newest first

    // Every entry in popover order: the genres, Favourites, Surprise, then the recent streams.
    std::vector<Item> all() const;
    // The first entry of all() that is marked current.
    std::optional<Item> current() const;

    bool operator==(const GenreChoices&) const = default;
};

} // namespace modernui
