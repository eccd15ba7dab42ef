// Reading and writing the members of the picker's stored records.
//
// Keys equal the field names; an absent optional is left out; a null member reads as absent;
// unknown members are ignored. Dates are "2025-03-01T18:04:05Z" texts, read with "Z" or an offset
// and never with a fraction of a second.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Catalog/Identifiers.hpp"
#include "Core/TimeSource.hpp"
#include "Picker/DecodeError.hpp"

namespace picker::JsonFields {

// The member, or a "missing key" error. `object` must be an object (see requireObject).
std::expected<const nlohmann::json*, DecodeError> required(const nlohmann::json& object, std::string_view key);
// The member, or null when it is missing or null.
const nlohmann::json* optional(const nlohmann::json& object, std::string_view key);

std::expected<void, DecodeError> requireObject(const nlohmann::json& value, std::string_view what);

std::expected<std::int64_t, DecodeError> integer(const nlohmann::json& value, std::string_view key);
std::expected<double, DecodeError> number(const nlohmann::json& value, std::string_view key);
std::expected<bool, DecodeError> boolean(const nlohmann::json& value, std::string_view key);
std::expected<std::string, DecodeError> text(const nlohmann::json& value, std::string_view key);
std::expected<core::Date, DecodeError> date(const nlohmann::json& value, std::string_view key);
std::expected<catalog::StreamID, DecodeError> streamID(const nlohmann::json& value);
std::expected<catalog::GenreID, DecodeError> genreID(const nlohmann::json& value);
std::expected<std::vector<catalog::StreamID>, DecodeError> streamIDs(const nlohmann::json& value, std::string_view key);

nlohmann::json date(core::Date value);

// The readers above as values, for requiredWith and optionalWith.
inline constexpr auto integerReader = [](const nlohmann::json& v, std::string_view key) { return integer(v, key); };
inline constexpr auto numberReader = [](const nlohmann::json& v, std::string_view key) { return number(v, key); };
inline constexpr auto booleanReader = [](const nlohmann::json& v, std::string_view key) { return boolean(v, key); };
inline constexpr auto textReader = [](const nlohmann::json& v, std::string_view key) { return text(v, key); };
inline constexpr auto dateReader = [](const nlohmann::json& v, std::string_view key) { return date(v, key); };
inline constexpr auto streamIDsReader = [](const nlohmann::json& v, std::string_view key) { return streamIDs(v, key); };

// A required member read through the reader: read(member, key).
template <typename Read>
auto requiredWith(const nlohmann::json& object, std::string_view key, Read read) -> decltype(read(object, key))
{
    auto member = required(object, key);
    if (!member)
        return std::unexpected(member.error());
    return read(**member, key);
}

// Optional members: read through the reader when present and not null.
template <typename T, typename Read>
std::expected<std::optional<T>, DecodeError> optionalWith(const nlohmann::json& object, std::string_view key, Read read)
{
    const auto* member = optional(object, key);
    if (!member)
        return std::optional<T>{};
    auto value = read(*member, key);
    if (!value)
        return std::unexpected(value.error());
    return std::optional<T>{std::move(*value)};
}

// An object keyed by identifier texts; a member name that is no valid id fails the whole map.
template <typename ID, typename Value, typename Read>
std::expected<std::map<ID, Value>, DecodeError> idObject(const nlohmann::json& value, std::string_view key, Read read)
{
    if (!value.is_object())
        return std::unexpected(DecodeError{"expected an object for \"" + std::string(key) + "\""});
    std::map<ID, Value> map;
    for (const auto& [name, member] : value.items()) {
        auto id = ID::decode(nlohmann::json(name));
        if (!id)
            return std::unexpected(DecodeError{id.error().description()});
        auto decoded = read(member);
        if (!decoded)
            return std::unexpected(decoded.error());
        map.insert_or_assign(std::move(*id), std::move(*decoded));
    }
    return map;
}

template <typename ID, typename Value, typename Write>
nlohmann::json idObject(const std::map<ID, Value>& map, Write write)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [id, value] : map)
        object[id.rawValue()] = write(value);
    return object;
}

} // namespace picker::JsonFields
