// Stable identifiers of streams and genres, and their JSON coding.
//
// StreamID holds one raw string "<prefix><ref>": "yt:<video id>", "ytl:<@handle or channel id>",
// "sc:<account>/<track>", "mc:<user>/<mix>" or "radio:<slug>". A value exists only in its valid,
// canonical form: fromRawValue accepts a string unchanged or gives nothing (it never rewrites),
// make(source, ref) canonicalises the ref first (Canonicaliser::canonicalRef) and gives nothing
// when it is refused. A radio id holds the station's slug, never its stream URL.
//
// GenreID holds 1 to 32 characters of "[a-z0-9]+(-[a-z0-9]+)*".
//
// Both compare, order and hash by their raw string. JSON: a single string (encode / decode, or
// nlohmann's json(id) and json.get<StreamID>(), which throws nlohmann::json::other_error with
// "invalid stream id <text>"). Maps keyed by them are JSON objects whose member names are the raw
// ids: encodeIDObject / decodeIDObject; reading fails when a member name is not a valid id.
#pragma once

#include <compare>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Catalog/SourceKind.hpp"

namespace catalog {

// A coding key for dictionaries keyed by identifiers: only a string, never an integer.
struct IDCodingKey {
    std::string stringValue;

    std::optional<int> intValue() const { return std::nullopt; }
    static std::optional<IDCodingKey> fromInt(int) { return std::nullopt; }
    bool operator==(const IDCodingKey&) const = default;
};

// A refused identifier while decoding JSON: "invalid stream id <text>" or "invalid genre id <text>".
struct IDDecodingError {
    std::string debugDescription;
    const std::string& description() const { return debugDescription; }
    bool operator==(const IDDecodingError&) const = default;
};

class StreamID {
public:
    static std::optional<StreamID> fromRawValue(std::string_view rawValue);
    // fromRawValue, the value moved out of rawValue when it is valid (rawValue is left as it was
    // otherwise).
    static std::optional<StreamID> takeRawValue(std::string& rawValue);
    static std::optional<StreamID> make(SourceKind source, std::string_view ref);

    const std::string& rawValue() const { return raw_; }
    const std::string& description() const { return raw_; }
    SourceKind source() const;
    std::string_view ref() const; // a view into rawValue()

    IDCodingKey codingKey() const { return IDCodingKey{raw_}; }
    static std::optional<StreamID> fromCodingKey(const IDCodingKey& key) { return fromRawValue(key.stringValue); }

    nlohmann::json encode() const { return raw_; }
    static std::expected<StreamID, IDDecodingError> decode(const nlohmann::json& json);

    bool operator==(const StreamID&) const = default;
    std::strong_ordering operator<=>(const StreamID& other) const { return raw_.compare(other.raw_) <=> 0; }

private:
    explicit StreamID(std::string raw)
        : raw_(std::move(raw))
    {
    }
    std::string raw_;
};

class GenreID {
public:
    static std::optional<GenreID> fromRawValue(std::string_view rawValue);

    static constexpr std::size_t maxLength = 32;

    const std::string& rawValue() const { return raw_; }
    const std::string& description() const { return raw_; }

    IDCodingKey codingKey() const { return IDCodingKey{raw_}; }
    static std::optional<GenreID> fromCodingKey(const IDCodingKey& key) { return fromRawValue(key.stringValue); }

    nlohmann::json encode() const { return raw_; }
    static std::expected<GenreID, IDDecodingError> decode(const nlohmann::json& json);

    bool operator==(const GenreID&) const = default;
    std::strong_ordering operator<=>(const GenreID& other) const { return raw_.compare(other.raw_) <=> 0; }

private:
    explicit GenreID(std::string raw)
        : raw_(std::move(raw))
    {
    }
    std::string raw_;
};

// Writes a map keyed by StreamID or GenreID as a JSON object named by the raw ids.
template <typename ID, typename Value>
nlohmann::json encodeIDObject(const std::map<ID, Value>& map)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [id, value] : map)
        object[id.rawValue()] = nlohmann::json(value);
    return object;
}

// Reads such an object. A member name that is not a valid id, or a value nlohmann cannot
// convert to Value, fails the whole read; nothing is thrown.
template <typename ID, typename Value>
std::expected<std::map<ID, Value>, IDDecodingError> decodeIDObject(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::unexpected(IDDecodingError{"expected an object"});
    std::map<ID, Value> map;
    for (const auto& [name, member] : object.items()) {
        auto id = ID::decode(nlohmann::json(name));
        if (!id)
            return std::unexpected(id.error());
        try {
            map.insert_or_assign(*id, member.template get<Value>());
        } catch (const nlohmann::json::exception& error) {
            return std::unexpected(IDDecodingError{error.what()});
        }
    }
    return map;
}

} // namespace catalog

template <>
struct std::hash<catalog::StreamID> {
    std::size_t operator()(const catalog::StreamID& id) const noexcept
    {
        return std::hash<std::string>()(id.rawValue());
    }
};

template <>
struct std::hash<catalog::GenreID> {
    std::size_t operator()(const catalog::GenreID& id) const noexcept
    {
        return std::hash<std::string>()(id.rawValue());
    }
};

// nlohmann conversions (a single JSON string); from_json throws nlohmann::json::other_error.
template <>
struct nlohmann::adl_serializer<catalog::StreamID> {
    static catalog::StreamID from_json(const nlohmann::json& json);
    static void to_json(nlohmann::json& json, const catalog::StreamID& id) { json = id.rawValue(); }
};

template <>
struct nlohmann::adl_serializer<catalog::GenreID> {
    static catalog::GenreID from_json(const nlohmann::json& json);
    static void to_json(nlohmann::json& json, const catalog::GenreID& id) { json = id.rawValue(); }
};
