// What the modern window's genre popover offers, in the order genres, favourites, surprise, recent.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ModernUI/ModernPlayerState.hpp"

namespace modernui {

// Equality goes member by member, so two sets are equal only when every entry matches and the
// lists have the same order.
struct GenreChoices {
    struct Item {
        struct Genre {
            std::string key;
            bool operator==(const Genre&) const = default;
        };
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

        // A default-made item holds a Genre with an empty key, since Genre is the variant's first
        // alternative.
        Kind kind;
        std::string tag;
        std::string title;
        bool isEnabled = true;
        bool isCurrent = false;
        std::optional<std::string> note;
        std::optional<std::string> help;

        bool operator==(const Item&) const = default;
    };

    std::vector<Item> genres;
    // Filled by position in Item's member order: kind, tag, title, isEnabled, isCurrent, note,
    // help. Moving a member there would shift these values, and without a named kind the item
    // would start as a Genre.
    Item favourites{Item::Favourites{}, {}, {}, true, false, std::nullopt, std::nullopt};
    Item surprise{Item::Surprise{}, {}, {}, true, false, std::nullopt, std::nullopt};
    std::vector<Item> recent;

    bool operator==(const GenreChoices&) const = default;
};

} // namespace modernui
