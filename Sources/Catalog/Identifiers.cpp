/*
 * Builds and validates stream and genre ids, so that an id object holds text that has passed its
 * checks. A stream id is a source prefix ending in a colon, then a ref. The raw-value paths accept
 * a ref just when it is already canonical, while make() canonicalises a non-radio ref first. JSON
 * decoding goes through the same raw-value checks, and the serializers at the end turn its errors
 * into exceptions.
 */
#include "Catalog/Identifiers.hpp"

#include "Catalog/Canonicaliser.hpp"
#include "Catalog/Patterns.hpp"

#include <string>
#include <utility>

namespace catalog {

namespace {

// The ref is a view into the text given to parseRaw and must not outlive it.
struct ParsedID {
    SourceKind source;
    std::string_view ref;
};

// Prefix up to the first ":" gives the source; the ref must already be canonical for it.
std::optional<ParsedID> parseRaw(std::string_view raw)
{
    auto colon = raw.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    // The colon stays in the prefix because streamIDPrefix values include it. "radio:night-jazz"
    // splits into "radio:" and "night-jazz"; later colons would belong to the ref.
    std::string_view prefix = raw.substr(0, colon + 1);
    std::string_view ref = raw.substr(colon + 1);
    for (SourceKind source : allSourceKinds) {
        if (streamIDPrefix(source) != prefix)
            continue;
        if (source == SourceKind::radio) {
            if (!Canonicaliser::isValidRadioSlug(ref))
                return std::nullopt;
        } else {
            auto canonical = Canonicaliser::canonicalRef(ref, source);
            // A ref that differs from its canonical form is refused, not corrected, so two
            // spellings of one ref cannot become two unequal ids.
            if (!canonical || *canonical != ref)
                return std::nullopt;
        }
        return ParsedID{source, ref};
    }
    return std::nullopt;
}

std::optional<std::string_view> jsonString(const nlohmann::json& json)
{
    // get_ptr gives null for a value of another type instead of throwing. The view returned
    // borrows from the JSON value, which must stay alive while it is used.
    if (const auto* text = json.get_ptr<const std::string*>())
        return std::string_view(*text);
    return std::nullopt;
}

} // namespace

std::optional<StreamID> StreamID::fromRawValue(std::string_view rawValue)
{
    if (!parseRaw(rawValue))
        return std::nullopt;
    return StreamID(std::string(rawValue));
}

// Validates before moving, so on failure the caller's string is untouched and can still be quoted
// in a message; on success its content is gone.
std::optional<StreamID> StreamID::takeRawValue(std::string& rawValue)
{
    if (!parseRaw(rawValue))
        return std::nullopt;
    return StreamID(std::move(rawValue));
}

std::optional<StreamID> StreamID::make(SourceKind source, std::string_view ref)
{
    if (source == SourceKind::radio) {
        // A radio slug is checked as it stands, with no canonical form to convert to.
        if (!Canonicaliser::isValidRadioSlug(ref))
            return std::nullopt;
        return StreamID(std::string(streamIDPrefix(source)) + std::string(ref));
    }
    auto canonical = Canonicaliser::canonicalRef(ref, source);
    if (!canonical)
        return std::nullopt;
    // One allocation: this runs for every stream of a feed.
    const std::string_view prefix = streamIDPrefix(source);
    std::string raw;
    raw.reserve(prefix.size() + canonical->size());
    raw += prefix;
    raw += *canonical;
    return StreamID(std::move(raw));
}

// The raw value is valid by construction, so splitting at the first ":" is the whole parse.
SourceKind StreamID::source() const
{
    // The +1 keeps the colon in the prefix, to match streamIDPrefix.
    std::string_view prefix = std::string_view(raw_).substr(0, raw_.find(':') + 1);
    for (SourceKind source : allSourceKinds)
        if (streamIDPrefix(source) == prefix)
            return source;
    // Not reached for an id built by the functions above, whose prefix matches a known source; it
    // gives the function a result on this path too.
    return SourceKind::radio;
}

// The view points into this id's own string, so it must not outlive the id or be taken from a
// temporary.
std::string_view StreamID::ref() const
{
    return std::string_view(raw_).substr(raw_.find(':') + 1);
}

std::expected<StreamID, IDDecodingError> StreamID::decode(const nlohmann::json& json)
{
    auto text = jsonString(json);
    if (!text)
        return std::unexpected(IDDecodingError{"expected a string"});
    auto id = fromRawValue(*text);
    if (!id)
        return std::unexpected(IDDecodingError{"invalid stream id " + std::string(*text)});
    return *id;
}

std::optional<GenreID> GenreID::fromRawValue(std::string_view rawValue)
{
    // The size test counts bytes and runs first, so overlong text never reaches the pattern check.
    if (rawValue.size() > maxLength || !Patterns::isHyphenatedWords(rawValue))
        return std::nullopt;
    return GenreID(std::string(rawValue));
}

std::expected<GenreID, IDDecodingError> GenreID::decode(const nlohmann::json& json)
{
    auto text = jsonString(json);
    if (!text)
        return std::unexpected(IDDecodingError{"expected a string"});
    auto id = fromRawValue(*text);
    if (!id)
        return std::unexpected(IDDecodingError{"invalid genre id " + std::string(*text)});
    return *id;
}

} // namespace catalog

// Returning the id by value lets nlohmann's get<StreamID>() work without a default-constructed,
// invalid id to fill in.
catalog::StreamID nlohmann::adl_serializer<catalog::StreamID>::from_json(const nlohmann::json& json)
{
    auto id = catalog::StreamID::decode(json);
    // The library's conversion interface has no error result, so failure must be thrown; callers
    // that want a value to test use decode() directly.
    if (!id)
        throw nlohmann::json::other_error::create(501, id.error().debugDescription, &json);
    return *id;
}

catalog::GenreID nlohmann::adl_serializer<catalog::GenreID>::from_json(const nlohmann::json& json)
{
    auto id = catalog::GenreID::decode(json);
    if (!id)
        throw nlohmann::json::other_error::create(501, id.error().debugDescription, &json);
    return *id;
}
