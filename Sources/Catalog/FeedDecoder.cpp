#include "Catalog/FeedDecoder.hpp"
#include "Core/ASCII.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iterator>
#include <span>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Catalog/Canonicaliser.hpp"
#include "Catalog/PositionIndex.hpp"
#include "Catalog/RadioURL.hpp"
#include "Catalog/SourceKind.hpp"
#include "Core/Graphemes.hpp"
#include "Core/Iso8601.hpp"
#include "Core/URLSplitter.hpp"
#include "Catalog/StrictJSONReader.hpp"

namespace catalog::FeedDecoder {

namespace {

std::unexpected<Reason> refuse(std::string text)
{
    return std::unexpected(Reason{std::move(text)});
}

const std::string* stringMember(const JSONValue& value, std::string_view name)
{
    const JSONValue* member = value.member(name);
    return member ? member->stringValue() : nullptr;
}

bool isRemoved(UChar32 c)
{
    const auto type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool isSeparator(UChar32 c)
{
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isPlainASCII(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

void append(std::string& out, UChar32 c)
{
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    [[maybe_unused]] UBool error = false;
    U8_APPEND(buffer, length, U8_MAX_LENGTH, c, error);
    out.append(buffer, static_cast<std::size_t>(length));
}

std::vector<Genre> decodeGenres(const JSONValue* genres, std::vector<DroppedItem>& dropped)
{
    std::vector<Genre> kept;
    if (!genres)
        return kept;
    const auto* array = genres->arrayValue();
    if (!array) {
        dropped.push_back({DroppedItem::Section::genre, -1, std::nullopt, "genres is not a list"});
        return kept;
    }
    std::unordered_set<GenreID> seen;
    for (std::size_t i = 0; i < array->size(); ++i) {
        const JSONValue& element = (*array)[i];
        const auto index = static_cast<std::int64_t>(i);
        const auto* object = element.objectValue();
        const std::string* idText = stringMember(element, "id");
        if (!object || object->empty() || !idText) {
            dropped.push_back({DroppedItem::Section::genre, index, std::nullopt, "invalid or missing id"});
            continue;
        }
        auto id = GenreID::fromRawValue(*idText);
        if (!id) {
            dropped.push_back({DroppedItem::Section::genre, index, *idText, "invalid or missing id"});
            continue;
        }
        const std::string* nameText = stringMember(element, "name");
        std::optional<std::string> name = nameText ? cleanText(*nameText) : std::nullopt;
        if (!name) {
            dropped.push_back({DroppedItem::Section::genre, index, id->rawValue(), "invalid or missing name"});
            continue;
        }
        const JSONValue* orderValue = element.member("order");
        const std::int64_t order = orderValue ? orderValue->intValue().value_or(0) : 0;
        if (seen.contains(*id)) {
            dropped.push_back({DroppedItem::Section::genre, index, id->rawValue(), "duplicate id"});
            continue;
        }
        std::optional<GenreSeason> season;
        if (const JSONValue* seasonValue = element.member("season"); seasonValue && seasonValue->isObject()) {
            auto text = [&](std::string_view key) -> std::optional<std::string> {
                const std::string* s = stringMember(*seasonValue, key);
                return s ? std::optional<std::string>(*s) : std::nullopt;
            };
            season = GenreSeason::make(text(GenreSeason::keys[0]), text(GenreSeason::keys[1]));
        }
        const JSONValue* surprise = element.member("surprise");
        const bool inSurpriseMe = surprise ? surprise->boolValue().value_or(true) : true;
        seen.insert(*id);
        kept.push_back(Genre{*id, std::move(*name), order, inSurpriseMe, season});
    }
    return kept;
}

// What decoding a stream tells on the way: its id once it is known, and each genre it keeps,
// in order, as isKnown gave it. For a caller that has nothing to do with them:
struct NoNotes {
    void id(std::string_view) const { }
    void genre(const GenreID*) const { }
};

// mayTake: the caller owns the value and drops it after, so its strings may be moved into the
// record instead of copied; only its "id" is read again, for a drop.
template <typename IsKnown, typename Notes>
std::expected<StreamRef, Reason> decodeStreamAgainst(const JSONValue& value, const IsKnown& isKnown, bool mayTake,
                                                     Notes& notes);
// The same for an object's members in any order, of repeated names the last one counting.
template <typename IsKnown, typename Notes>
std::expected<StreamRef, Reason> decodeStreamMembers(std::span<const JSONObject::value_type> members,
                                                     const IsKnown& isKnown, bool mayTake, Notes& notes);

// stringMember of an object given as its members (see decodeStreamMembers).
const std::string* lastStringMember(std::span<const JSONObject::value_type> members, std::string_view name)
{
    const JSONValue* last = nullptr;
    for (const auto& member : members)
        if (member.first == name)
            last = &member.second;
    return last ? last->stringValue() : nullptr;
}

// The ids of the kept genres, looked up by text: the kept genre id of that text, or null.
class KnownGenres {
public:
    explicit KnownGenres(const std::vector<Genre>& genres)
        : index_(genres.size())
    {
        ids_.reserve(genres.size());
        for (const auto& genre : genres) {
            ids_.push_back(genre.id);
            index_.insert(static_cast<std::uint32_t>(ids_.size() - 1), idOf());
        }
    }

    const GenreID* operator()(std::string_view text) const
    {
        const auto i = index_.find(text, idOf());
        return i == PositionIndex::none ? nullptr : &ids_[i];
    }

    // Starts fetching the memory a lookup of the text begins with, for a caller with other work
    // to do before the lookup.
    void prefetch(std::string_view text) const { index_.prefetch(PositionIndex::hashOf(text)); }

    // Where a genre this gave is among the genres it was made with.
    std::uint32_t positionOf(const GenreID* id) const { return static_cast<std::uint32_t>(id - ids_.data()); }

private:
    struct IDOf {
        const std::vector<GenreID>* ids;
        std::string_view operator()(std::uint32_t i) const { return (*ids)[i].rawValue(); }
    };
    IDOf idOf() const { return IDOf{&ids_}; }
    std::vector<GenreID> ids_;
    PositionIndex index_;
};

// Keeps the streams that decode, in order, in the catalogue it builds, and drops the rest with
// their reasons.
class StreamCollector {
public:
    explicit StreamCollector(std::vector<Genre> genres)
        : known_(genres)
        , catalog_(std::move(genres))
    {
    }
    StreamCollector(const StreamCollector&) = delete;
    StreamCollector& operator=(const StreamCollector&) = delete;

    void reserve(std::size_t count) { catalog_.reserve(count); }

    // mayTake: see decodeStreamAgainst.
    void add(const JSONValue& element, bool mayTake)
    {
        positions_.clear();
        Notes notes{*this};
        keep(decodeStreamAgainst(element, known_, mayTake, notes), [&] { return stringMember(element, "id"); });
    }

    // An element that is an object, as its members, which may be moved from.
    void addMembers(std::span<const JSONObject::value_type> members)
    {
        positions_.clear();
        Notes notes{*this};
        keep(decodeStreamMembers(members, known_, true, notes), [&] { return lastStringMember(members, "id"); });
    }

    FeedCatalog build() { return std::move(catalog_).build(); }
    std::vector<DroppedItem>& dropped() { return dropped_; }

private:
    // The catalogue starts fetching what the id's lookup needs while the rest of the stream is
    // decoded, and learns where each genre is among the kept ones without looking it up again.
    struct Notes {
        StreamCollector& collector;
        void id(std::string_view id) const { collector.catalog_.expect(id); }
        void genre(const GenreID* known) const { collector.positions_.push_back(collector.known_.positionOf(known)); }
    };

    // idTextOf: the element's "id" text, read only when the stream is dropped.
    template <typename IDTextOf>
    void keep(std::expected<StreamRef, Reason> stream, const IDTextOf& idTextOf)
    {
        const auto index = static_cast<std::int64_t>(next_++);
        if (!stream) {
            const std::string* idText = idTextOf();
            dropped_.push_back({DroppedItem::Section::stream, index,
                                idText ? std::optional<std::string>(*idText) : std::nullopt,
                                std::move(stream.error().text)});
            return;
        }
        // The catalogue's own id lookup finds a repeated id: the decode hashes each id once.
        if (auto repeated = catalog_.addIfNew(std::move(*stream), positions_))
            dropped_.push_back({DroppedItem::Section::stream, index, repeated->id().rawValue(), "duplicate id"});
    }

    KnownGenres known_;
    FeedCatalog::Builder catalog_;
    std::vector<std::uint32_t> positions_; // of the genres of the stream being decoded, in known_
    std::vector<DroppedItem> dropped_;
    std::size_t next_ = 0;
};

// The catalogue of the genres and the streams against them, with their drops: genre drops first.
struct CatalogParts {
    std::vector<DroppedItem> dropped;
    FeedCatalog catalog;
};

// With releaseElements the caller owns the tree: each element is freed once decoded, so the
// memory of a stream's JSON serves the records built after it instead of both living at once.
CatalogParts decodeCatalog(const JSONValue& catalog, bool releaseElements)
{
    CatalogParts parts;
    auto genres = decodeGenres(catalog.member("genres"), parts.dropped);
    const JSONValue* streams = catalog.member("streams");
    if (!streams) {
        parts.catalog = FeedCatalog(std::move(genres), {});
        return parts;
    }
    const auto* array = streams->arrayValue();
    if (!array) {
        parts.dropped.push_back({DroppedItem::Section::stream, -1, std::nullopt, "streams is not a list"});
        parts.catalog = FeedCatalog(std::move(genres), {});
        return parts;
    }
    StreamCollector collector(std::move(genres));
    collector.reserve(array->size());
    for (const JSONValue& element : *array) {
        collector.add(element, releaseElements);
        if (releaseElements)
            const_cast<JSONValue&>(element) = JSONValue(); // the tree is not const: see decode(bytes)
    }
    parts.catalog = collector.build();
    std::move(collector.dropped().begin(), collector.dropped().end(), std::back_inserter(parts.dropped));
    return parts;
}

// Decodes the catalogue's streams while the reader reads them, so the tree of the whole list never
// exists. The genres come before the streams in a feed; they are decoded when the list starts.
// The result is the tree walk's only when nothing the walk would read differently came up: a
// repeated name on the path, or genres after the streams. Otherwise the caller walks a fresh tree.
class StreamsAsRead final : public StrictJSONReader::ArrayTap {
public:
    // textSize: the size of the whole text, from which the count of streams is guessed.
    explicit StreamsAsRead(std::size_t textSize)
        : textSize_(textSize)
    {
    }

    std::span<const std::string_view> path() const override { return names_; }

    void begin(std::span<const JSONObject::value_type> membersBefore) override
    {
        if (collector_) {
            unsure_ = true;
            return;
        }
        const JSONValue* genres = nullptr;
        for (const auto& [name, value] : membersBefore)
            if (name == "genres")
                genres = &value;
        sawGenres_ = genres != nullptr;
        collector_.emplace(decodeGenres(genres, parts_.dropped));
        // A stream takes some 300 bytes of a feed's text. Room made for that many at once saves
        // growing the list while it is read: each growth moves every record kept so far, and
        // frees a large block, which makes the allocator sweep every small block freed until then.
        constexpr std::size_t bytesPerStream = 256;
        collector_->reserve(textSize_ / bytesPerStream);
    }

    void element(JSONValue&& value) override
    {
        collector_->add(value, true);
        value = JSONValue();
    }

    void elementMembers(std::span<JSONObject::value_type> members) override { collector_->addMembers(members); }

    void repeatedName() override { unsure_ = true; }

    bool began() const { return collector_.has_value(); }

    // The parts, when they are what decodeCatalog would give for the tree's catalogue.
    std::optional<CatalogParts> parts(const JSONValue& tree)
    {
        if (unsure_ || !collector_)
            return std::nullopt;
        const JSONValue* catalog = tree.member("catalog");
        if (!catalog || (catalog->member("genres") != nullptr) != sawGenres_)
            return std::nullopt;
        parts_.catalog = collector_->build();
        std::move(collector_->dropped().begin(), collector_->dropped().end(), std::back_inserter(parts_.dropped));
        return std::move(parts_);
    }

private:
    static constexpr std::string_view names_[] = {"catalog", "streams"};
    std::size_t textSize_;
    CatalogParts parts_;
    std::optional<StreamCollector> collector_;
    bool sawGenres_ = false;
    bool unsure_ = false;
};

// ownsTree: value is a tree nobody else sees (the bytes form's), which may be freed as it is read.
// decoded: the catalogue's parts, already decoded from the same text while it was read.
std::expected<FeedDecodeResult, FeedError> decodeTree(const JSONValue& value, const EngineConfig& previousEngine,
                                                      bool ownsTree, std::optional<CatalogParts> decoded);

} // namespace

std::expected<FeedDecodeResult, FeedError> decode(std::string_view bytes, const EngineConfig& previousEngine)
{
    StreamsAsRead tap(bytes.size());
    if (auto tree = StrictJSONReader::read(bytes, JSONValue::maxDepth, tap)) {
        if (!tap.began())
            return decodeTree(*tree, previousEngine, true, std::nullopt);
        if (auto parts = tap.parts(*tree))
            return decodeTree(*tree, previousEngine, true, std::move(parts));
    }
    // Text the strict reader leaves, or whose streams it could not decode on the way: the whole tree.
    auto value = JSONValue::parse(bytes);
    if (!value)
        return std::unexpected(FeedError::invalidJSON());
    return decodeTree(*value, previousEngine, true, std::nullopt);
}

std::expected<FeedDecodeResult, FeedError> decode(const JSONValue& value, const EngineConfig& previousEngine)
{
    return decodeTree(value, previousEngine, false, std::nullopt);
}

namespace {

std::expected<FeedDecodeResult, FeedError> decodeTree(const JSONValue& value, const EngineConfig& previousEngine,
                                                      bool ownsTree, std::optional<CatalogParts> decoded)
{
    if (!value.isObject())
        return std::unexpected(FeedError::invalidJSON());

    const JSONValue* schemaValue = value.member("schema");
    if (!schemaValue)
        return std::unexpected(FeedError::missingField("schema"));
    auto schema = schemaValue->intValue();
    if (!schema)
        return std::unexpected(FeedError::invalidField("schema"));
    if (*schema != FeedDocument::supportedSchema)
        return std::unexpected(FeedError::unsupportedSchema(*schema));

    const JSONValue* revisionValue = value.member("revision");
    if (!revisionValue)
        return std::unexpected(FeedError::missingField("revision"));
    auto revision = revisionValue->intValue();
    if (!revision || *revision < 0)
        return std::unexpected(FeedError::invalidField("revision"));

    const JSONValue* generatedValue = value.member("generatedAt");
    if (!generatedValue)
        return std::unexpected(FeedError::missingField("generatedAt"));
    const std::string* generatedText = generatedValue->stringValue();
    auto generatedAt = generatedText ? parseDate(*generatedText) : std::nullopt;
    if (!generatedAt)
        return std::unexpected(FeedError::invalidField("generatedAt"));

    std::optional<core::Date> expiresAt;
    if (const JSONValue* expiresValue = value.member("expiresAt"); expiresValue && !expiresValue->isNull()) {
        const std::string* expiresText = expiresValue->stringValue();
        expiresAt = expiresText ? parseDate(*expiresText) : std::nullopt;
        if (!expiresAt)
            return std::unexpected(FeedError::invalidField("expiresAt"));
    }

    const JSONValue* catalogValue = value.member("catalog");
    if (!catalogValue)
        return std::unexpected(FeedError::missingField("catalog"));
    if (!catalogValue->isObject())
        return std::unexpected(FeedError::invalidField("catalog"));

    CatalogParts parts = decoded ? std::move(*decoded) : decodeCatalog(*catalogValue, ownsTree);
    FeedDecodeResult result;
    result.dropped = std::move(parts.dropped);

    auto engine = EngineConfig::decode(value.member("engine"), previousEngine);
    result.engineIssues = std::move(engine.issues);

    result.document.schema = FeedDocument::supportedSchema;
    result.document.revision = *revision;
    result.document.generatedAt = *generatedAt;
    result.document.expiresAt = expiresAt;
    result.document.catalog = parts.catalog;
    result.document.engine = std::move(engine.config);
    return result;
}

} // namespace

std::expected<StreamRef, Reason> decodeStream(const JSONValue& value, const std::unordered_set<GenreID>& knownGenres)
{
    struct InSet {
        const std::unordered_set<GenreID>& set;
        const GenreID* operator()(std::string_view text) const
        {
            auto genre = GenreID::fromRawValue(text);
            if (!genre)
                return nullptr;
            auto found = set.find(*genre);
            return found == set.end() ? nullptr : &*found;
        }
        void prefetch(std::string_view) const { }
    };
    NoNotes notes;
    return decodeStreamAgainst(value, InSet{knownGenres}, false, notes);
}

namespace {

// A homepage's parts, checked on views of the text: nothing is made until the answer.
std::optional<core::URLPartViews> homepageParts(std::string_view text)
{
    auto parts = core::URLSplitter::splitViews(text);
    if (!parts || !parts->scheme || !parts->host)
        return std::nullopt;
    if (!core::ASCII::lowerEquals(*parts->scheme, "http") && !core::ASCII::lowerEquals(*parts->scheme, "https"))
        return std::nullopt;
    if (parts->userinfo)
        return std::nullopt;
    if (parts->host->empty() || !RadioURLPolicy::isValidHost(*parts->host))
        return std::nullopt;
    return *parts;
}

// The members a stream is read from, found in one walk over its object rather than a search each.
struct StreamMembers {
    const JSONValue* source = nullptr;
    const JSONValue* ref = nullptr;
    const JSONValue* id = nullptr;
    const JSONValue* title = nullptr;
    const JSONValue* creator = nullptr;
    const JSONValue* kind = nullptr;
    const JSONValue* genres = nullptr;
    const JSONValue* durationSec = nullptr;
    const JSONValue* weight = nullptr;
    const JSONValue* homepage = nullptr;

    explicit StreamMembers(std::span<const JSONObject::value_type> object)
    {
        for (const auto& [name, value] : object) {
            if (const JSONValue** slot = slotFor(name))
                *slot = &value;
        }
    }

private:
    const JSONValue** slotFor(std::string_view name)
    {
        switch (name.size()) {
        case 2:
            return name == "id" ? &id : nullptr;
        case 3:
            return name == "ref" ? &ref : nullptr;
        case 4:
            return name == "kind" ? &kind : nullptr;
        case 5:
            return name == "title" ? &title : nullptr;
        case 6:
            return name == "source" ? &source : name == "genres" ? &genres : name == "weight" ? &weight : nullptr;
        case 7:
            return name == "creator" ? &creator : nullptr;
        case 8:
            return name == "homepage" ? &homepage : nullptr;
        case 11:
            return name == "durationSec" ? &durationSec : nullptr;
        default:
            return nullptr;
        }
    }
};

const std::string* textOf(const JSONValue* value)
{
    return value ? value->stringValue() : nullptr;
}

// The string of a value the caller owns (see decodeStreamAgainst): the tree was made by this
// decoder and is not const, only walked through const accessors.
std::string& ownedText(const std::string& text)
{
    return const_cast<std::string&>(text);
}

std::string taken(const std::string& text)
{
    return std::move(ownedText(text));
}

// cleanText(text); a text already clean is taken rather than copied when mayTake.
std::optional<std::string> cleanTaken(const std::string& text, bool mayTake)
{
    const bool clean = !text.empty() && text.front() != ' ' && text.back() != ' ' && text.size() <= maxTitleLength
                       && isPlainASCII(text);
    if (mayTake && clean)
        return taken(text);
    return cleanText(text);
}

// validHomepage(text); a text that is already its answer is taken rather than copied when mayTake.
std::optional<std::string> homepageTaken(const std::string& text, bool mayTake)
{
    auto parts = homepageParts(text);
    if (!parts)
        return std::nullopt;
    // text() only drops what was written of a port (leading zeros, an empty one), so a text() of
    // the same size is the text itself.
    if (mayTake && parts->textSize() == text.size())
        return taken(text);
    return parts->text();
}

// isKnown(text): the kept genre's id when the text names one, or null; isKnown.prefetch(text) is
// told of each genre text first.
template <typename IsKnown, typename Notes>
std::expected<StreamRef, Reason> decodeStreamAgainst(const JSONValue& value, const IsKnown& isKnown, bool mayTake,
                                                     Notes& notes)
{
    const auto* object = value.objectValue();
    if (!object)
        return refuse("not an object");
    return decodeStreamMembers(std::span<const JSONObject::value_type>(object->begin(), object->end()), isKnown,
                               mayTake, notes);
}

template <typename IsKnown, typename Notes>
std::expected<StreamRef, Reason> decodeStreamMembers(std::span<const JSONObject::value_type> members,
                                                     const IsKnown& isKnown, bool mayTake, Notes& notes)
{
    const StreamMembers m(members);
    // The genres' lookups start fetching now, while the rest is checked.
    if (const auto* entries = m.genres ? m.genres->arrayValue() : nullptr) {
        for (const auto& entry : *entries)
            if (const std::string* text = entry.stringValue())
                isKnown.prefetch(*text);
    }
    const std::string* sourceText = textOf(m.source);
    if (members.empty() || !sourceText)
        return refuse("missing source");
    auto source = sourceKindFromString(*sourceText);
    if (!source)
        return refuse("unknown source '" + *sourceText + "'");
    const std::string* refText = textOf(m.ref);
    if (!refText)
        return refuse("missing ref");
    // A station's ref is its normal URL, which a feed's ref already is: taken then, not copied.
    auto ref = mayTake && *source == SourceKind::radio ? RadioURLPolicy::takeNormalText(ownedText(*refText))
                                                       : Canonicaliser::canonicalRef(*refText, *source);
    if (!ref)
        return refuse(ref.error().description());

    const std::string* idText = textOf(m.id);
    // A station's id is checked here and made last, so that it can be taken from the element
    // once nothing can refuse the stream any more (a drop reports the element's id as written).
    std::optional<StreamID> id;
    if (*source == SourceKind::radio) {
        const std::string_view prefix = streamIDPrefix(SourceKind::radio);
        if (!idText || !idText->starts_with(prefix)
            || !Canonicaliser::isValidRadioSlug(std::string_view(*idText).substr(prefix.size())))
            return refuse("radio needs an id like radio:<slug>");
        notes.id(*idText);
    } else {
        id = StreamID::make(*source, *ref);
        if (!id)
            return refuse("invalid ref");
        if (idText && *idText != id->rawValue())
            return refuse("id does not match ref (expected " + id->rawValue() + ")");
        notes.id(id->rawValue());
    }

    const std::string* titleText = textOf(m.title);
    auto title = titleText ? cleanTaken(*titleText, mayTake) : std::nullopt;
    if (!title)
        return refuse("missing title");
    const std::string* creatorText = textOf(m.creator);
    auto creator = creatorText ? cleanTaken(*creatorText, mayTake) : std::nullopt;
    if (!creator)
        return refuse("missing creator");

    StreamKind kind = defaultStreamKind(*source);
    if (*source == SourceKind::radio)
        kind = StreamKind::station;
    else if (*source == SourceKind::youtubeLive)
        kind = StreamKind::live;
    else if (const std::string* kindText = textOf(m.kind))
        kind = streamKindFromString(*kindText).value_or(kind);

    const JSONValue* genresValue = m.genres;
    const auto* genreArray = genresValue ? genresValue->arrayValue() : nullptr;
    if (!genreArray)
        return refuse("missing genres");
    std::vector<GenreID> genres;
    genres.reserve(genreArray->size());
    for (const auto& entry : *genreArray) {
        const std::string* text = entry.stringValue();
        const GenreID* known = text ? isKnown(*text) : nullptr;
        if (!known)
            continue;
        if (std::none_of(genres.begin(), genres.end(), [&](const GenreID& g) { return g == *known; })) {
            genres.push_back(*known);
            notes.genre(known);
        }
    }
    if (genres.empty())
        return refuse("no known genre");

    std::optional<std::int64_t> durationSec;
    if (const JSONValue* duration = m.durationSec; duration && !duration->isNull()) {
        durationSec = duration->intValue();
        if (!durationSec || *durationSec < 0)
            return refuse("invalid durationSec");
    }

    double weight = 1.0;
    if (const JSONValue* weightValue = m.weight; weightValue && !weightValue->isNull()) {
        auto number = weightValue->doubleValue();
        if (!number || !std::isfinite(*number) || !(*number > 0) || *number > 100)
            return refuse("weight must be in (0, 100]");
        weight = *number;
    }

    std::optional<std::string> homepage;
    if (const std::string* homepageText = textOf(m.homepage)) {
        homepage = homepageTaken(*homepageText, mayTake);
        if (!homepage)
            return refuse("invalid homepage");
    }
    if (*source == SourceKind::radio && !homepage)
        return refuse("radio needs a homepage");

    if (!id) {
        id = mayTake ? StreamID::takeRawValue(ownedText(*idText)) : StreamID::fromRawValue(*idText);
        if (!id) // the same check as above; the text is left as it was
            return refuse("radio needs an id like radio:<slug>");
    }

    // The ref is canonicalRef's own answer above: the record need not check it again.
    auto stream =
        StreamRef::makeCanonical({std::move(*id), *source, std::move(*ref), kind, std::move(*title),
                                  std::move(*creator), std::move(genres), durationSec, weight, std::move(homepage)});
    if (!stream) {
        // The checks above guarantee a valid record; a failure here is a bug, not bad input.
        assert(false && "feed stream passed every check but is no valid StreamRef");
        return refuse("invalid ref");
    }
    return std::move(*stream);
}

} // namespace

std::optional<core::Date> parseDate(std::string_view text)
{
    // core::Date counts nanoseconds, which covers only the years 1678 to 2261; a feed date
    // outside them cannot be held (and would overflow while converting).
    if (text.size() < 4 || !std::all_of(text.begin(), text.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int year = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
    if (year < 1678 || year > 2261)
        return std::nullopt;
    return core::Iso8601::parse(text);
}

std::optional<std::string> cleanText(std::string_view text)
{
    std::string cleaned;
    if (isPlainASCII(text)) {
        const auto first = text.find_first_not_of(' ');
        if (first == std::string_view::npos)
            return std::nullopt;
        const auto last = text.find_last_not_of(' ');
        cleaned.assign(text.substr(first, last - first + 1));
    } else {
        std::vector<UChar32> kept;
        kept.reserve(text.size());
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
        for (int32_t i = 0; i < length;) {
            UChar32 c;
            U8_NEXT(bytes, i, length, c);
            if (c < 0)
                c = 0xFFFD;
            if (!isRemoved(c))
                kept.push_back(c);
        }
        auto begin = std::find_if_not(kept.begin(), kept.end(), isSeparator);
        auto end = std::find_if_not(kept.rbegin(), std::make_reverse_iterator(begin), isSeparator).base();
        if (begin == end)
            return std::nullopt;
        for (auto it = begin; it != end; ++it)
            append(cleaned, *it);
    }
    if (cleaned.size() > maxTitleLength)
        cleaned = core::Graphemes::prefix(cleaned, maxTitleLength);
    return cleaned;
}

std::optional<std::string> validHomepage(std::string_view text)
{
    auto parts = homepageParts(text);
    if (!parts)
        return std::nullopt;
    return parts->text();
}

} // namespace catalog::FeedDecoder
