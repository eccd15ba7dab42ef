// All genres and streams of the active feed, with the lookups the player needs.
//
// Genres are sorted by (order, name), stably; streams keep feed order. Lookups by stream id, by
// genre id and of a genre's streams go through maps built once per catalogue, so asking every
// genre for its streams costs the streams' genre lists, not genres times streams. When two streams
// share an id the first wins the id lookup, though both stay in streams() and in their genres.
// Pointers and spans handed out stay valid as long as the catalogue they came from, or a copy of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "Catalog/PositionIndex.hpp"
#include "Catalog/StreamRef.hpp"

namespace catalog {

class FeedCatalog {
    struct Data; // below

public:
    FeedCatalog();
    FeedCatalog(std::vector<Genre> genres, std::vector<StreamRef> streams);

    // Makes a catalogue a stream at a time, indexing each stream as it is added, while it is
    // fresh in memory, rather than walking them all again at the end; the constructor above uses
    // it too, so both give the same catalogue.
    class Builder {
    public:
        explicit Builder(std::vector<Genre> genres);
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;
        Builder(Builder&&) = default;
        Builder& operator=(Builder&&) = default;

        void reserve(std::size_t streams);
        // Keeps the stream; the first of each id wins the id lookup.
        void add(StreamRef stream);
        // Keeps the stream unless one with its id is kept already, and then gives it back.
        // genrePositions: for each of the stream's genres in order, the position of that genre
        // in the genres the builder was made with, as the caller has found them already.
        std::optional<StreamRef> addIfNew(StreamRef&& stream, std::span<const std::uint32_t> genrePositions);
        // The id of a stream about to be added: the memory its lookup needs is fetched meanwhile.
        void expect(std::string_view id) const;

        FeedCatalog build() &&;

    private:
        bool insert(StreamRef&& stream, bool keepRepeated, std::span<const std::uint32_t> genrePositions);
        std::uint32_t slotOf(const GenreID& genre);
        std::shared_ptr<FeedCatalog::Data> data_;
        struct Entry {
            std::uint32_t slot;   // in listed
            std::uint32_t stream; // in streams
        };
        std::vector<Entry> entries_;             // every genre each stream lists, in order
        std::vector<std::size_t> counts_;        // entries of each slot
        std::vector<std::uint32_t> slotOfGiven_; // by position in the genres given, or none
    };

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
        // Their own copies, side by side: a lookup while the streams are added then touches this
        // small block, not the genre list of whichever stream named the genre first.
        std::vector<GenreID> listed;
        std::vector<std::size_t> memberStart;
        std::vector<std::size_t> members;
    };
    explicit FeedCatalog(std::shared_ptr<const Data> data)
        : data_(std::move(data))
    {
    }
    std::shared_ptr<const Data> data_;
};

} // namespace catalog
