// All genres and streams of the active feed, with the lookups the player needs.
//
// Genres are sorted by (order, name), stably; streams keep feed order. Lookup by stream id is a
// hash map built once; when two streams share an id the first wins there, though both stay in
// streams(). Pointers handed out stay valid as long as the catalogue they came from.
#pragma once

#include <unordered_map>
#include <vector>

#include "Catalog/StreamRef.hpp"

namespace catalog {

class FeedCatalog {
public:
    FeedCatalog() = default;
    FeedCatalog(std::vector<Genre> genres, std::vector<StreamRef> streams);

    const std::vector<Genre>& genres() const { return genres_; }
    const std::vector<StreamRef>& streams() const { return streams_; }

    // The stream with that id, or null.
    const StreamRef* stream(const StreamID& id) const;
    const StreamRef* operator[](const StreamID& id) const { return stream(id); }

    // The first genre with that id in sorted order, or null.
    const Genre* genre(const GenreID& id) const;

    // Every stream that lists the genre, in feed order.
    std::vector<const StreamRef*> streams(const GenreID& genre) const;

    bool operator==(const FeedCatalog& other) const { return genres_ == other.genres_ && streams_ == other.streams_; }

private:
    std::vector<Genre> genres_;
    std::vector<StreamRef> streams_;
    std::unordered_map<StreamID, std::size_t> byID_; // index into streams_
};

} // namespace catalog
