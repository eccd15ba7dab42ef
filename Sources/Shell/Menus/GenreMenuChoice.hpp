// What an entry of a genre picker stands for, and the tag text that menu items carry for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Catalog/Identifiers.hpp"

class QAction;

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

    static GenreMenuChoice genre(catalog::GenreID id) { return {Genre{std::move(id)}}; }
    static GenreMenuChoice stream(catalog::StreamID id) { return {Stream{std::move(id)}}; }
    static GenreMenuChoice surprise() { return {Surprise{}}; }
    static GenreMenuChoice favourites() { return {Favourites{}}; }

    // "surprise", "favourites", "stream:<id>", else a genre id; nothing when none of them fits.
    static std::optional<GenreMenuChoice> fromTag(std::string_view tag);
    // The choice an action stands for: its data must be a text that fromTag accepts.
    static std::optional<GenreMenuChoice> fromAction(const QAction* action);

    // The genre id, "stream:" and the stream id, "surprise" or "favourites".
    std::string tag() const;

    std::optional<catalog::GenreID> genreID() const;
    bool isSurprise() const { return std::holds_alternative<Surprise>(value); }
    bool isFavourites() const { return std::holds_alternative<Favourites>(value); }

    bool operator==(const GenreMenuChoice&) const = default;
};

} // namespace shell
