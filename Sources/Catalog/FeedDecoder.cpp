#include "Catalog/FeedDecoder.hpp"
#include "Core/ASCII.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Catalog/Canonicaliser.hpp"
#include "Catalog/RadioURL.hpp"
#include "Core/Graphemes.hpp"
#include "Core/Iso8601.hpp"
#include "Core/URLSplitter.hpp"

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

// With releaseElements the caller owns the tree: each element is freed once decoded, so the
// memory of a stream's JSON serves the records built after it instead of both living at once.
std::vector<StreamRef> decodeStreams(const JSONValue* streams, const std::unordered_set<GenreID>& known,
                                     std::vector<DroppedItem>& dropped, bool releaseElements)
{
    std::vector<StreamRef> kept;
    if (!streams)
        return kept;
    const auto* array = streams->arrayValue();
    if (!array) {
        dropped.push_back({DroppedItem::Section::stream, -1, std::nullopt, "streams is not a list"});
        return kept;
    }
    // kept never reallocates, so the ids seen can be views into it rather than copies.
    kept.reserve(array->size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        const JSONValue& element = (*array)[i];
        const auto index = static_cast<std::int64_t>(i);
        auto stream = decodeStream(element, known);
        if (!stream) {
            const std::string* idText = stringMember(element, "id");
            dropped.push_back({DroppedItem::Section::stream, index,
                               idText ? std::optional<std::string>(*idText) : std::nullopt,
                               std::move(stream.error().text)});
        } else if (seen.contains(stream->id().rawValue())) {
            dropped.push_back({DroppedItem::Section::stream, index, stream->id().rawValue(), "duplicate id"});
        } else {
            kept.push_back(std::move(*stream));
            seen.insert(kept.back().id().rawValue());
        }
        if (releaseElements)
            const_cast<JSONValue&>(element) = JSONValue(); // the tree is not const: see decode(bytes)
    }
    return kept;
}

std::expected<FeedDecodeResult, FeedError> decodeTree(const JSONValue& value, const EngineConfig& previousEngine,
                                                      bool ownsTree);

} // namespace

std::expected<FeedDecodeResult, FeedError> decode(std::string_view bytes, const EngineConfig& previousEngine)
{
    auto value = JSONValue::parse(bytes);
    if (!value)
        return std::unexpected(FeedError::invalidJSON());
    return decodeTree(*value, previousEngine, true);
}

std::expected<FeedDecodeResult, FeedError> decode(const JSONValue& value, const EngineConfig& previousEngine)
{
    return decodeTree(value, previousEngine, false);
}

namespace {

// ownsTree: value is a tree nobody else sees (the bytes form's), which may be freed as it is read.
std::expected<FeedDecodeResult, FeedError> decodeTree(const JSONValue& value, const EngineConfig& previousEngine,
                                                      bool ownsTree)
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

    FeedDecodeResult result;
    auto genres = decodeGenres(catalogValue->member("genres"), result.dropped);
    std::unordered_set<GenreID> known;
    for (const auto& genre : genres)
        known.insert(genre.id);
    auto streams = decodeStreams(catalogValue->member("streams"), known, result.dropped, ownsTree);

    auto engine = EngineConfig::decode(value.member("engine"), previousEngine);
    result.engineIssues = std::move(engine.issues);

    result.document.schema = FeedDocument::supportedSchema;
    result.document.revision = *revision;
    result.document.generatedAt = *generatedAt;
    result.document.expiresAt = expiresAt;
    result.document.catalog = FeedCatalog(std::move(genres), std::move(streams));
    result.document.engine = std::move(engine.config);
    return result;
}

} // namespace

std::expected<StreamRef, Reason> decodeStream(const JSONValue& value, const std::unordered_set<GenreID>& knownGenres)
{
    const auto* object = value.objectValue();
    if (!object)
        return refuse("not an object");
    const std::string* sourceText = stringMember(value, "source");
    if (object->empty() || !sourceText)
        return refuse("missing source");
    auto source = sourceKindFromString(*sourceText);
    if (!source)
        return refuse("unknown source '" + *sourceText + "'");
    const std::string* refText = stringMember(value, "ref");
    if (!refText)
        return refuse("missing ref");
    auto ref = Canonicaliser::canonicalRef(*refText, *source);
    if (!ref)
        return refuse(ref.error().description());

    const std::string* idText = stringMember(value, "id");
    std::optional<StreamID> id;
    if (*source == SourceKind::radio) {
        if (idText)
            id = StreamID::fromRawValue(*idText);
        if (!id || id->source() != SourceKind::radio)
            return refuse("radio needs an id like radio:<slug>");
    } else {
        id = StreamID::make(*source, *ref);
        if (!id)
            return refuse("invalid ref");
        if (idText && *idText != id->rawValue())
            return refuse("id does not match ref (expected " + id->rawValue() + ")");
    }

    const std::string* titleText = stringMember(value, "title");
    auto title = titleText ? cleanText(*titleText) : std::nullopt;
    if (!title)
        return refuse("missing title");
    const std::string* creatorText = stringMember(value, "creator");
    auto creator = creatorText ? cleanText(*creatorText) : std::nullopt;
    if (!creator)
        return refuse("missing creator");

    StreamKind kind = defaultStreamKind(*source);
    if (*source == SourceKind::radio)
        kind = StreamKind::station;
    else if (*source == SourceKind::youtubeLive)
        kind = StreamKind::live;
    else if (const std::string* kindText = stringMember(value, "kind"))
        kind = streamKindFromString(*kindText).value_or(kind);

    const JSONValue* genresValue = value.member("genres");
    const auto* genreArray = genresValue ? genresValue->arrayValue() : nullptr;
    if (!genreArray)
        return refuse("missing genres");
    std::vector<GenreID> genres;
    for (const auto& entry : *genreArray) {
        const std::string* text = entry.stringValue();
        if (!text)
            continue;
        auto genre = GenreID::fromRawValue(*text);
        if (genre && knownGenres.contains(*genre) && std::find(genres.begin(), genres.end(), *genre) == genres.end())
            genres.push_back(std::move(*genre));
    }
    if (genres.empty())
        return refuse("no known genre");

    std::optional<std::int64_t> durationSec;
    if (const JSONValue* duration = value.member("durationSec"); duration && !duration->isNull()) {
        durationSec = duration->intValue();
        if (!durationSec || *durationSec < 0)
            return refuse("invalid durationSec");
    }

    double weight = 1.0;
    if (const JSONValue* weightValue = value.member("weight"); weightValue && !weightValue->isNull()) {
        auto number = weightValue->doubleValue();
        if (!number || !std::isfinite(*number) || !(*number > 0) || *number > 100)
            return refuse("weight must be in (0, 100]");
        weight = *number;
    }

    std::optional<std::string> homepage;
    if (const std::string* homepageText = stringMember(value, "homepage")) {
        homepage = validHomepage(*homepageText);
        if (!homepage)
            return refuse("invalid homepage");
    }
    if (*source == SourceKind::radio && !homepage)
        return refuse("radio needs a homepage");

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
    auto parts = core::URLSplitter::split(text);
    if (!parts || !parts->scheme || !parts->host)
        return std::nullopt;
    const std::string scheme = core::ASCII::lower(*parts->scheme);
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    if (parts->userinfo)
        return std::nullopt;
    if (parts->host->empty() || !RadioURLPolicy::validateHost(*parts->host))
        return std::nullopt;
    return parts->text();
}

} // namespace catalog::FeedDecoder
