// All genres and streams of the active feed, with the lookups the player needs.
//
// Genres are sorted by (order, name), stably; streams keep feed order. Lookups by stream id, by
// genre id and of a genre's streams go through maps built once per catalogue, so asking every
// genre for its streams costs the streams' genre lists, not genres times streams. When two streams
// share an id the first wins the id lookup, though both stay in streams() and in their genres.
// Pointers and spans handed out stay valid as long as the catalogue they came from, or a copy of it.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "Catalog/PositionIndex.hpp"
#include "Catalog/StreamRef.hpp"

namespace catalog {

class FeedCatalog {
public:
    FeedCatalog();
    FeedCatalog(std::vector<Genre> genres, std::vector<StreamRef> streams);
    // Copies share the one immutable catalogue (a copy costs a reference count, not the streams);
    // there is no move of its own, so a moved-from catalogue still holds what it held.
    FeedCatalog(const FeedCatalog&) = default;
    FeedCatalog& operator=(const FeedCatalog&) = default;

    const std::vector<Genre>& genres() const { return data_->genres; }
    const std::vector<StreamRef>& streams() const { return data_->streams; }

    // The stream with that id, or null.
    const StreamRef* stream(const StreamID& id) const;
    const StreamRef* operator[](const StreamID& id) const { return stream(id); }

    // The first genre with that id in sorted order, or null.
    const Genre* genre(const GenreID& id) const;

    // Every stream that lists the genre, in feed order.
    std::vector<const StreamRef*> streams(const GenreID& genre) const;
    // The same streams as positions in streams(), without building a list.
    std::span<const std::size_t> streamIndices(const GenreID& genre) const;

    bool operator==(const FeedCatalog& other) const
    {
        return data_ == other.data_ || (genres() == other.genres() && streams() == other.streams());
    }

private:
    // The maps hold positions and view the ids in genres and streams, which never change.
    struct Data {
        std::vector<Genre> genres;
        std::vector<StreamRef> streams;
        PositionIndex byID;      // positions in streams, by stream id: the first of each id
        PositionIndex genreByID; // positions in genres, by genre id: the first in sorted order
        // Every genre the streams list, by id, as a position in listed; its streams' positions are
        // members[memberStart[g]] up to members[memberStart[g + 1]], ascending.
        PositionIndex byGenre;
        std::vector<std::string_view> listed;
        std::vector<std::size_t> memberStart;
        std::vector<std::size_t> members;
    };
    std::shared_ptr<const Data> data_;
};

} // namespace catalog
