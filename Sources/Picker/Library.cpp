/*
 * Edits the favourites, bans and play history, and keeps the saved copies in step with them.
 * Favourites and played streams together form keepSet; removing a favourite or trimming the
 * history drops the copies that fall outside it. Neither toggleFavourite nor recordPlay makes a
 * copy, so remember has to follow them: called earlier, it finds the stream unnamed and stores
 * nothing. Lookups ask the catalogue first and fall back to a copy, which is checked again when it
 * is rebuilt. Decoding stops at the first error except inside the saved map.
 */
#include "Picker/Library.hpp"
#include "Core/ASCII.hpp"

#include <algorithm>

#include "Catalog/Canonicaliser.hpp"
#include "Catalog/FeedDecoder.hpp"
#include "Picker/JsonFields.hpp"

namespace picker {

using catalog::StreamID;
namespace F = JsonFields;

namespace {

// "HTTPS://…" counts as https; a homepage without a scheme has none.
bool isWebAddress(const std::string& text)
{
    // Only the part before the first colon is compared, so "example.com:80/x" has the scheme
    // "example.com" and is refused.
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string scheme = core::ASCII::lower(text.substr(0, colon));
    return scheme == "http" || scheme == "https";
}

// Adapts F::streamID, which takes no key, to the read(member, key) shape that requiredWith calls.
auto streamIDReader = [](const nlohmann::json& v, std::string_view) { return F::streamID(v); };

} // namespace

SavedStream SavedStream::from(const catalog::StreamRef& s)
{
    // Filled by position, so the order must follow the field order of the struct; title and
    // creator are both strings, and swapping them would still compile.
    return SavedStream{s.id(),      s.source(), s.ref(),         s.kind(),    s.title(),
                       s.creator(), s.genres(), s.durationSec(), s.homepage()};
}

std::optional<catalog::StreamRef> SavedStream::stream() const
{
    // The id carries a source of its own, which has to agree with the stored one.
    if (id.source() != source)
        return std::nullopt;
    // A ref that canonicalising would change is refused, not repaired, because the stored id
    // belongs to the ref as written.
    const auto canonical = catalog::Canonicaliser::canonicalRef(ref, source);
    if (!canonical || *canonical != ref)
        return std::nullopt;
    // Other than for radio, the id must be exactly the one derived from source and ref, so an
    // edited ref cannot play under a different stream's id. Radio ids skip this comparison.
    if (source != catalog::SourceKind::radio) {
        const auto made = StreamID::make(source, ref);
        if (!made || *made != id)
            return std::nullopt;
    }
    // Title and creator are cleaned rather than compared, so the rebuilt stream may carry slightly
    // different text from the copy; text that cannot be cleaned rejects it.
    auto cleanTitle = catalog::FeedDecoder::cleanText(title);
    auto cleanCreator = catalog::FeedDecoder::cleanText(creator);
    if (!cleanTitle || !cleanCreator)
        return std::nullopt;
    // An unsuitable homepage costs only the link, unlike the checks above, which cost the whole
    // stream.
    std::optional<std::string> page = homepage && isWebAddress(*homepage) ? homepage : std::nullopt;
    auto rebuilt = catalog::StreamRef::make({id, source, ref, kind, std::move(*cleanTitle), std::move(*cleanCreator),
                                             genres, durationSec, 1.0, std::move(page)});
    if (!rebuilt)
        return std::nullopt;
    return std::move(*rebuilt);
}

nlohmann::json SavedStream::encode() const
{
    // Starts as an explicit array so that no genres is written as [] and not as null, which decode
    // would refuse.
    nlohmann::json genreList = nlohmann::json::array();
    for (const auto& g : genres)
        genreList.push_back(g.rawValue());
    // nlohmann turns a braced list into an object when each element is a pair starting with a
    // string; an element of another shape would turn the whole value into an array.
    nlohmann::json json = {{"id", id.rawValue()}, {"source", std::string(catalog::toString(source))},
                           {"ref", ref},          {"kind", std::string(catalog::toString(kind))},
                           {"title", title},      {"creator", creator},
                           {"genres", genreList}};
    if (durationSec)
        json["durationSec"] = *durationSec;
    if (homepage)
        json["homepage"] = *homepage;
    return json;
}

// Checks presence, types and known names only. Whether id, source and ref belong together is left
// to stream(), so a decoded copy may still fail to rebuild.
std::expected<SavedStream, DecodeError> SavedStream::decode(const nlohmann::json& json)
{
    if (auto ok = F::requireObject(json, "a saved stream"); !ok)
        return std::unexpected(ok.error());
    auto id = F::requiredWith(json, "id", streamIDReader);
    if (!id)
        return std::unexpected(id.error());
    auto sourceText = F::requiredWith(json, "source", F::textReader);
    if (!sourceText)
        return std::unexpected(sourceText.error());
    // An unknown source name fails this copy; Library::decode then skips it and carries on.
    const auto source = catalog::sourceKindFromString(*sourceText);
    if (!source)
        return std::unexpected(DecodeError{"invalid source \"" + *sourceText + "\""});
    auto ref = F::requiredWith(json, "ref", F::textReader);
    if (!ref)
        return std::unexpected(ref.error());
    auto kindText = F::requiredWith(json, "kind", F::textReader);
    if (!kindText)
        return std::unexpected(kindText.error());
    const auto kind = catalog::streamKindFromString(*kindText);
    if (!kind)
        return std::unexpected(DecodeError{"invalid stream kind \"" + *kindText + "\""});
    auto title = F::requiredWith(json, "title", F::textReader);
    if (!title)
        return std::unexpected(title.error());
    auto creator = F::requiredWith(json, "creator", F::textReader);
    if (!creator)
        return std::unexpected(creator.error());
    // An empty array is accepted, but one invalid genre fails the copy.
    auto genres = F::requiredWith(
        json, "genres",
        [](const nlohmann::json& v, std::string_view key) -> std::expected<std::vector<catalog::GenreID>, DecodeError> {
            if (!v.is_array())
                return std::unexpected(DecodeError{"expected an array for \"" + std::string(key) + "\""});
            std::vector<catalog::GenreID> list;
            for (const auto& element : v) {
                auto g = F::genreID(element);
                if (!g)
                    return std::unexpected(g.error());
                list.push_back(std::move(*g));
            }
            return list;
        });
    if (!genres)
        return std::unexpected(genres.error());
    auto duration = F::optionalWith<std::int64_t>(json, "durationSec", F::integerReader);
    if (!duration)
        return std::unexpected(duration.error());
    auto homepage = F::optionalWith<std::string>(json, "homepage", F::textReader);
    if (!homepage)
        return std::unexpected(homepage.error());
    return SavedStream{
        std::move(*id),     *source,   std::move(*ref),     *kind, std::move(*title), std::move(*creator),
        std::move(*genres), *duration, std::move(*homepage)};
}

nlohmann::json Library::Entry::encode() const
{
    nlohmann::json json = {{"stream", stream.rawValue()}, {"playedAt", F::date(playedAt)}};
    if (genre)
        json["genre"] = genre->rawValue();
    return json;
}

// The genre may be absent, but one that is present and invalid fails the entry, and with it the
// whole library.
std::expected<Library::Entry, DecodeError> Library::Entry::decode(const nlohmann::json& json)
{
    if (auto ok = F::requireObject(json, "a history entry"); !ok)
        return std::unexpected(ok.error());
    auto stream = F::requiredWith(json, "stream", streamIDReader);
    if (!stream)
        return std::unexpected(stream.error());
    auto genre = F::optionalWith<catalog::GenreID>(
        json, "genre", [](const nlohmann::json& v, std::string_view) { return F::genreID(v); });
    if (!genre)
        return std::unexpected(genre.error());
    auto playedAt = F::requiredWith(json, "playedAt", F::dateReader);
    if (!playedAt)
        return std::unexpected(playedAt.error());
    return Entry{std::move(*stream), std::move(*genre), *playedAt};
}

// For membership tests; the vector stays the master because a set would lose the ban order that
// unban relies on.
std::set<StreamID> Library::bannedSet() const
{
    return {banned.begin(), banned.end()};
}

void Library::toggleFavourite(const StreamID& stream)
{
    if (const auto it = std::find(favourites.begin(), favourites.end(), stream); it != favourites.end())
        favourites.erase(it);
    else
        favourites.push_back(stream);
    // After a removal the copy goes too, unless the history still names the stream. Toggling off
    // and on again can therefore lose the copy until remember is called.
    forgetUnnamed();
}

void Library::ban(const StreamID& stream)
{
    // Erasing first moves an existing ban to the end: with [A, B], banning A gives [B, A], and a
    // plain unban then lifts A. Favourites, history and copies are not touched.
    std::erase(banned, stream);
    banned.push_back(stream);
}

std::optional<StreamID> Library::unban(const std::optional<StreamID>& stream)
{
    if (!stream) {
        if (banned.empty())
            return std::nullopt;
        // Copied out before pop_back destroys the element.
        StreamID last = banned.back();
        banned.pop_back();
        return last;
    }
    const auto it = std::find(banned.begin(), banned.end(), *stream);
    // Nothing is returned for a stream that was not banned, so a caller can tell whether a ban was
    // lifted.
    if (it == banned.end())
        return std::nullopt;
    banned.erase(it);
    return *stream;
}

void Library::recordPlay(const StreamID& stream, const std::optional<catalog::GenreID>& genre, core::Date at)
{
    history.push_back(Entry{stream, genre, at});
    if (history.size() > historyLimit) {
        // Keeps the last 200: at 201 entries one goes from the front, and a longer history from a
        // file is cut down at the next play.
        history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(historyLimit));
        // Needed only after trimming, since adding a play cannot take a stream out of keepSet.
        forgetUnnamed();
    }
}

// A stream that is both favourite and played, or played many times, appears once.
std::set<StreamID> Library::keepSet() const
{
    std::set<StreamID> keep(favourites.begin(), favourites.end());
    for (const auto& entry : history)
        keep.insert(entry.stream);
    return keep;
}

void Library::remember(const catalog::StreamRef& stream)
{
    // Searches the lists directly instead of building keepSet for a single id.
    const bool named =
        std::find(favourites.begin(), favourites.end(), stream.id()) != favourites.end()
        || std::any_of(history.begin(), history.end(), [&](const Entry& e) { return e.stream == stream.id(); });
    // Replaces an older copy, so the saved details follow the latest entry seen.
    if (named)
        saved.insert_or_assign(stream.id(), SavedStream::from(stream));
}

void Library::remember(const catalog::FeedCatalog& catalog)
{
    const auto keep = keepSet();
    std::erase_if(saved, [&](const auto& entry) { return !keep.contains(entry.first); });
    // An id the catalogue no longer lists keeps its existing copy untouched; that copy is what
    // lets it still be found.
    for (const auto& id : keep)
        if (const auto* listed = catalog.stream(id))
            saved.insert_or_assign(id, SavedStream::from(*listed));
}

void Library::forgetUnnamed()
{
    // With no copies there is nothing to prune, which spares building the set.
    if (saved.empty())
        return;
    const auto keep = keepSet();
    std::erase_if(saved, [&](const auto& entry) { return !keep.contains(entry.first); });
}

std::optional<catalog::StreamRef> Library::stream(const StreamID& id, const catalog::FeedCatalog& catalog) const
{
    if (const auto* listed = catalog.stream(id))
        return *listed;
    // A copy that fails the checks in SavedStream::stream gives nothing, the same as having no
    // copy.
    if (const auto it = saved.find(id); it != saved.end())
        return it->second.stream();
    return std::nullopt;
}

nlohmann::json Library::encode() const
{
    auto ids = [](const std::vector<StreamID>& list) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& id : list)
            array.push_back(id.rawValue());
        return array;
    };
    nlohmann::json plays = nlohmann::json::array();
    for (const auto& entry : history)
        plays.push_back(entry.encode());
    // Writes the version the library holds, which after a load is the one read from the file.
    return {{"version", version},
            {"favourites", ids(favourites)},
            {"banned", ids(banned)},
            {"history", plays},
            {"saved", F::idObject(saved, [](const SavedStream& s) { return s.encode(); })}};
}

// Reads the required members into locals first and fills the library only once all of them have
// succeeded.
std::expected<Library, DecodeError> Library::decode(const nlohmann::json& json)
{
    if (auto ok = F::requireObject(json, "the library"); !ok)
        return std::unexpected(ok.error());
    Library library;
    auto version = F::requiredWith(json, "version", F::integerReader);
    if (!version)
        return std::unexpected(version.error());
    auto favourites = F::requiredWith(json, "favourites", F::streamIDsReader);
    if (!favourites)
        return std::unexpected(favourites.error());
    auto banned = F::requiredWith(json, "banned", F::streamIDsReader);
    if (!banned)
        return std::unexpected(banned.error());
    // Entries keep their file order, which has to be oldest first for recordPlay to trim the right
    // end. The limit is not applied here.
    auto history = F::requiredWith(
        json, "history",
        [](const nlohmann::json& v, std::string_view key) -> std::expected<std::vector<Entry>, DecodeError> {
            if (!v.is_array())
                return std::unexpected(DecodeError{"expected an array for \"" + std::string(key) + "\""});
            std::vector<Entry> entries;
            for (const auto& element : v) {
                auto entry = Entry::decode(element);
                if (!entry)
                    return std::unexpected(entry.error());
                entries.push_back(std::move(*entry));
            }
            return entries;
        });
    if (!history)
        return std::unexpected(history.error());
    library.version = *version;
    library.favourites = std::move(*favourites);
    library.banned = std::move(*banned);
    library.history = std::move(*history);
    // A missing or null "saved" leaves the map empty, while another type that is not an object
    // still fails the load.
    if (const auto* saved = F::optional(json, "saved")) {
        if (!saved->is_object())
            return std::unexpected(DecodeError{"expected an object for \"saved\""});
        // Lenient: a copy that cannot be read costs only that copy.
        for (const auto& [name, member] : saved->items()) {
            const auto id = StreamID::fromRawValue(name);
            if (!id)
                continue;
            auto copy = SavedStream::decode(member);
            // A copy filed under a different id would make a lookup of one stream return another.
            if (!copy || copy->id != *id)
                continue;
            library.saved.insert_or_assign(*id, std::move(*copy));
        }
    }
    return library;
}

} // namespace picker
