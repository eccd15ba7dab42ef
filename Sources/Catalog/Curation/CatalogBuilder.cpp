/*
 * Joins a tree of separate release, engine, pin and genre files into one feed text, and takes such
 * a feed apart again. buildText turns each genre file into an entry, sorts the entries, fills the
 * engine pin from the lock and writes the text piece by piece, which fixes line breaks and member
 * order. split parses the feed, groups its streams by first genre and makes one file per genre.
 * The two mirror each other: what building fills in, a stream's own genre and the pin's digest,
 * splitting takes out. Both stop at the first error.
 */
#include "Catalog/Curation/CatalogBuilder.hpp"

#include "Catalog/Curation/CatalogLayout.hpp"
#include "Catalog/Curation/TextOrder.hpp"
#include "Catalog/Identifiers.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace curation::CatalogBuilder {

namespace {

constexpr const char* splitFile = "feed.json";

// A genre file made ready for output: json is its feed entry without the streams, which are kept
// apart because the feed has one flat stream list. order and id are copies used for sorting.
struct GenreEntry {
    std::int64_t order = 0;
    std::string id;
    OrderedJSON json;
    std::vector<OrderedJSON> streams;
};

// "[]", or one item per line, six spaces in, the closing bracket four spaces in.
void appendList(std::string& out, const std::vector<const OrderedJSON*>& items)
{
    if (items.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += "      ";
        items[i]->writeCompact(out);
        out += i + 1 < items.size() ? ",\n" : "\n";
    }
    out += "    ]";
}

void appendKey(std::string& out, std::string_view key)
{
    out += OrderedJSON::quote(key);
    out += ": ";
}

std::expected<GenreEntry, CatalogBuildError> genreEntry(const CatalogSource::File& file)
{
    const OrderedJSON* id = file.json["id"];
    if (file.json.kind() != OrderedJSON::Kind::object || !id || !id->stringValue())
        return std::unexpected(CatalogBuildError::file(file.name, "missing \"id\""));
    GenreEntry entry;
    entry.id = *id->stringValue();
    // An absent or non-integer order sorts as 0; the entry in the feed still shows whatever the
    // file holds.
    if (const OrderedJSON* order = file.json["order"])
        entry.order = order->intLiteral().value_or(0);
    if (const OrderedJSON* streams = file.json["streams"]) {
        const auto* elements = streams->elements();
        if (!elements)
            return std::unexpected(CatalogBuildError::file(file.name, "\"streams\" is not a list"));
        entry.streams.reserve(elements->size());
        const OrderedJSON ownGenre = OrderedJSON::array({OrderedJSON::string(entry.id)});
        for (const auto& stream : *elements) {
            // A stream without genres belongs to the file it stands in, so one in the "lofi" file
            // gets ["lofi"]. A list that is present stays as written, even if it names other
            // genres.
            if (stream.kind() == OrderedJSON::Kind::object && !stream["genres"])
                entry.streams.push_back(stream.setting("genres", ownGenre));
            else
                entry.streams.push_back(stream);
        }
    }
    entry.json = CatalogLayout::genre(file.json);
    return entry;
}

std::expected<OrderedJSON, CatalogBuildError> engineSection(const CatalogSource& source)
{
    OrderedJSON engine = CatalogLayout::ordered(source.engine.json, CatalogLayout::engineKeys);
    const OrderedJSON* pin = engine["pin"];
    // An engine without a pin, or with a null one, needs no digest and goes out without a look at
    // the lock.
    if (!pin || pin->kind() == OrderedJSON::Kind::null)
        return engine;
    const OrderedJSON* version = (*pin)["version"];
    if (!version || !version->stringValue())
        return std::unexpected(CatalogBuildError::file(source.engine.name, "pin needs a version"));
    const std::string& versionText = *version->stringValue();
    const auto locked = source.pins.sha256.find(versionText);
    if (locked == source.pins.sha256.end())
        return std::unexpected(CatalogBuildError::missingPin(versionText));
    // A digest written beside the version has to agree with the lock; one that is absent or not a
    // string is passed over, as the lock's digest is written in either case.
    if (const OrderedJSON* digest = (*pin)["sha256"];
        digest && digest->stringValue() && *digest->stringValue() != locked->second)
        return std::unexpected(
            CatalogBuildError::file(source.engine.name, "pin sha256 differs from pins.json for " + versionText));
    // The pin is built afresh from version and digest, so other members it had do not reach the
    // feed.
    return engine.setting("pin",
                          OrderedJSON::object({OrderedJSON::Member("version", OrderedJSON::string(versionText)),
                                               OrderedJSON::Member("sha256", OrderedJSON::string(locked->second))}));
}

// The first element of a stream's "genres" when that is a string; empty otherwise.
std::string firstGenre(const OrderedJSON& stream)
{
    const OrderedJSON* genres = stream["genres"];
    const auto* elements = genres ? genres->elements() : nullptr;
    if (!elements || elements->empty() || !elements->front().stringValue())
        return {};
    return TextOrder::canonical(*elements->front().stringValue());
}

} // namespace

std::expected<std::string, CatalogBuildError> buildText(const CatalogSource& source)
{
    if (source.release.json.kind() != OrderedJSON::Kind::object)
        return std::unexpected(CatalogBuildError::file(source.release.name, "not an object"));
    if (source.engine.json.kind() != OrderedJSON::Kind::object)
        return std::unexpected(CatalogBuildError::file(source.engine.name, "not an object"));

    std::vector<GenreEntry> entries;
    entries.reserve(source.genres.size());
    for (const auto& file : source.genres) {
        auto entry = genreEntry(file);
        if (!entry)
            return std::unexpected(entry.error());
        entries.push_back(std::move(*entry));
    }
    // The order number decides first and the id breaks ties, so 5 comes before 10 whatever the
    // ids. Without the tie-break, genres with equal numbers would follow the order in which the
    // files were loaded.
    std::stable_sort(entries.begin(), entries.end(), [](const GenreEntry& a, const GenreEntry& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return TextOrder::compare(a.id, b.id) < 0;
    });

    auto engine = engineSection(source);
    if (!engine)
        return std::unexpected(engine.error());

    // These are pointers into entries, which must not grow or be reordered from here on.
    std::vector<const OrderedJSON*> genres;
    std::vector<OrderedJSON> streams;
    genres.reserve(entries.size());
    for (const auto& entry : entries) {
        genres.push_back(&entry.json);
        for (const auto& stream : entry.streams)
            streams.push_back(CatalogLayout::ordered(stream, CatalogLayout::streamKeys));
    }
    // Addresses are taken only once streams is full, because push_back may move its elements and
    // leave earlier pointers dangling.
    std::vector<const OrderedJSON*> streamItems;
    streamItems.reserve(streams.size());
    for (const auto& stream : streams)
        streamItems.push_back(&stream);

    std::string text = "{\n";
    for (auto key : CatalogLayout::releaseKeys) {
        // Missing release members are left out. Each one written can end in a comma, because
        // "catalog" always follows.
        if (const OrderedJSON* value = source.release.json[key]) {
            text += "  ";
            appendKey(text, key);
            value->writeCompact(text);
            text += ",\n";
        }
    }
    text += "  ";
    appendKey(text, "catalog");
    text += "{\n    ";
    appendKey(text, "genres");
    appendList(text, genres);
    text += ",\n    ";
    appendKey(text, "streams");
    appendList(text, streamItems);
    text += "\n  },\n  ";
    appendKey(text, "engine");
    text += engine->pretty(1);
    text += "\n}\n";
    return text;
}

std::expected<std::string, CatalogBuildError> build(const CatalogSource& source)
{
    // std::string holds the UTF-8 bytes as they are.
    return buildText(source);
}

std::expected<CatalogSource, CatalogBuildError> split(std::string_view feed)
{
    auto fail = [](std::string message) {
        return std::unexpected(CatalogBuildError::file(splitFile, std::move(message)));
    };

    auto root = OrderedJSON::parse(feed);
    if (!root)
        return fail(root.error().description());
    const OrderedJSON* catalogValue = (*root)["catalog"];
    const OrderedJSON* genresValue = catalogValue ? (*catalogValue)["genres"] : nullptr;
    const OrderedJSON* streamsValue = catalogValue ? (*catalogValue)["streams"] : nullptr;
    const auto* genres = genresValue ? genresValue->elements() : nullptr;
    const auto* streams = streamsValue ? streamsValue->elements() : nullptr;
    if (!genres || !streams)
        return fail("missing catalog");

    CatalogSource::File release{CatalogSource::releaseFile, CatalogLayout::ordered(*root, CatalogLayout::releaseKeys)};

    OrderedJSON engine = (*root)["engine"] ? *(*root)["engine"] : OrderedJSON::object({});
    PinLock pins;
    if (const OrderedJSON* pin = engine["pin"]) {
        if (const OrderedJSON* version = (*pin)["version"]; version && version->stringValue()) {
            if (const OrderedJSON* digest = (*pin)["sha256"]; digest && digest->stringValue())
                pins.sha256.insert_or_assign(*version->stringValue(), *digest->stringValue());
            // version and digest point into engine, so the digest is copied to the lock before
            // this assignment replaces what they point to. The new pin holds the version alone.
            engine = engine.setting("pin", OrderedJSON::object({OrderedJSON::Member("version", *version)}));
        }
    }

    // Genre ids are collected before the streams are read, so that each stream can be checked as
    // it comes. A genre without a usable id is passed over here and refused in the loop over the
    // genres below.
    std::unordered_set<std::string> ids;
    for (const auto& genre : *genres)
        if (const OrderedJSON* id = genre["id"]; id && id->stringValue() && genre.kind() == OrderedJSON::Kind::object)
            ids.insert(TextOrder::canonical(*id->stringValue()));

    // Streams by their first genre, in feed order.
    std::unordered_map<std::string, std::vector<const OrderedJSON*>> byGenre;
    for (const auto& stream : *streams) {
        std::string first = firstGenre(stream);
        // A stream whose first genre is unknown would end up in no file, so the split fails
        // instead of losing it. The label falls back to "?" when the stream has no string id.
        if (!ids.contains(first)) {
            const OrderedJSON* id = stream["id"];
            const std::string label = id && id->stringValue() ? *id->stringValue() : std::string("?");
            return fail("stream " + label + "'s first genre is not in the genre list");
        }
        if (stream.kind() == OrderedJSON::Kind::object)
            byGenre[std::move(first)].push_back(&stream);
    }

    std::vector<CatalogSource::File> files;
    files.reserve(genres->size());
    for (const auto& genre : *genres) {
        const OrderedJSON* idValue = genre["id"];
        if (genre.kind() != OrderedJSON::Kind::object || !idValue || !idValue->stringValue())
            return fail("genre without id");
        const std::string& id = *idValue->stringValue();
        // The id becomes a file name: only a real genre id may.
        if (!catalog::GenreID::fromRawValue(id))
            return fail("invalid genre id " + OrderedJSON::quote(id));
        const OrderedJSON ownGenre = OrderedJSON::array({OrderedJSON::string(id)});
        std::vector<OrderedJSON> own;
        // A genre that no stream names first still gets a file, with an empty stream list.
        if (auto found = byGenre.find(id); found != byGenre.end()) {
            own.reserve(found->second.size());
            for (const OrderedJSON* stream : found->second) {
                const OrderedJSON* list = (*stream)["genres"];
                // Only a list that holds exactly the genre's own id is removed, as genreEntry can
                // restore it: in "lofi", ["lofi"] goes while ["lofi", "jazz"] stays.
                own.push_back(list && *list == ownGenre ? stream->removing("genres") : *stream);
            }
        }
        files.push_back({"genres/" + id + ".json",
                         CatalogLayout::genre(genre).setting("streams", OrderedJSON::array(std::move(own)))});
    }

    return CatalogSource(std::move(release), CatalogSource::File{CatalogSource::engineFile, std::move(engine)},
                         std::move(pins), std::move(files));
}

std::vector<std::string> missingPins(const CatalogSource& source)
{
    // This asks the same question of the lock as engineSection but reports no error: an absent pin
    // or a version that is not a string gives an empty list, as does a version already in the
    // lock.
    if (source.engine.json.kind() != OrderedJSON::Kind::object)
        return {};
    const OrderedJSON* pin = source.engine.json["pin"];
    const OrderedJSON* version = pin ? (*pin)["version"] : nullptr;
    if (!version || !version->stringValue() || source.pins.sha256.contains(*version->stringValue()))
        return {};
    return {*version->stringValue()};
}

} // namespace curation::CatalogBuilder
