// What an entry of a genre picker stands for. The menus will add the tag text stored on menu items.
#pragma once

#include "Catalog/Identifiers.hpp"

#include <variant>

namespace shell {

struct GenreMenuChoice {
    struct Genre {
        catalog::GenreID id;
        bool operator==(const Genre&) const = default;
    };
    struct Stream {
        catalog::StreamID id;
        bool operator==(const Stream&) const = default;
    };
    struct Surprise {
        bool operator==(const Surprise&) const = default;
    };
    struct Favourites {
        bool operator==(const Favourites&) const = default;
    };

    std::variant<Genre, Stream, Surprise, Favourites> value;

    bool operator==(const GenreMenuChoice&) const = default;
};

} // namespace shell
