// The listener's own collection ("library.json"): favourites, bans, the play history, and saved
// copies of the catalogue entries of favourite and played streams, so they stay playable after the
// catalogue drops them.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Catalog/Catalog.hpp"
#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"
#include "Catalog/StreamKind.hpp"
#include "Catalog/StreamRef.hpp"
#include "Core/TimeSource.hpp"
#include "Picker/DecodeError.hpp"

namespace picker {

// A copy of a catalogue entry without its weight.
struct SavedStream {
    catalog::StreamID id;
    catalog::SourceKind source;
    std::string ref;
    catalog::StreamKind kind;
    std::string title;
    std::string creator;
    std::vector<catalog::GenreID> genres;
    std::optional<std::int64_t> durationSec;
    std::optional<std::string> homepage;

    static SavedStream from(const catalog::StreamRef& stream);

    // Rebuilt only while the copy still passes the catalogue's rules; a homepage that is not
    // http(s) is dropped, the weight is 1.
    std::optional<catalog::StreamRef> stream() const;

    nlohmann::json encode() const;
    static std::expected<SavedStream, DecodeError> decode(const nlohmann::json& json);

    bool operator==(const SavedStream&) const = default;
};

struct Library {
    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::size_t historyLimit = 200;

    // One play.
    struct Entry {
        catalog::StreamID stream;
        std::optional<catalog::GenreID> genre;
        core::Date playedAt;

        nlohmann::json encode() const;
        static std::expected<Entry, DecodeError> decode(const nlohmann::json& json);

        bool operator==(const Entry&) const = default;
    };

    // A loaded library keeps the version it was read with.
    std::int64_t version = currentVersion;
    std::vector<catalog::StreamID> favourites; // in the order added
    std::vector<catalog::StreamID> banned;     // oldest ban first
    std::vector<Entry> history;                // oldest play first
    std::map<catalog::StreamID, SavedStream> saved;

    std::set<catalog::StreamID> bannedSet() const;

    void toggleFavourite(const catalog::StreamID& stream);
    // Banned at most once; banning again makes it the most recent ban.
    void ban(const catalog::StreamID& stream);
    // Lifts that ban, or with nothing the most recent one; gives the id whose ban was lifted.
    std::optional<catalog::StreamID> unban(const std::optional<catalog::StreamID>& stream);
    // Keeps the newest 200 plays.
    void recordPlay(const catalog::StreamID& stream, const std::optional<catalog::GenreID>& genre, core::Date at);
    // Saves a copy for a favourite or played stream; nothing otherwise.
    void remember(const catalog::StreamRef& stream);
    // Drops copies of streams neither favourite nor played, refreshes the rest the catalogue lists.
    void remember(const catalog::FeedCatalog& catalog);
    // The catalogue's entry, else the saved copy's rebuilt stream.
    std::optional<catalog::StreamRef> stream(const catalog::StreamID& id, const catalog::FeedCatalog& catalog) const;

    // All five members written. Reading is strict but for "saved", where a copy that cannot be read
    // or is filed under another id is dropped alone.
    nlohmann::json encode() const;
    static std::expected<Library, DecodeError> decode(const nlohmann::json& json);

    bool operator==(const Library&) const = default;

private:
    std::set<catalog::StreamID> keepSet() const;
    void forgetUnnamed();
};

} // namespace picker
