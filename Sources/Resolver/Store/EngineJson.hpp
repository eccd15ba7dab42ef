// Strict readers for the engine store's JSON records: required keys must be there with the right
// type; optional keys may be missing or null. They throw nlohmann errors, which the decode
// functions catch at the edge.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Core/Json.hpp"

namespace resolver::EngineJson {

inline std::int64_t integer(const nlohmann::json& value)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.2e18)
            return static_cast<std::int64_t>(number);
    }
    throw nlohmann::json::type_error::create(302, "expected an integer", &value);
}

template <typename T>
T required(const nlohmann::json& object, const char* key)
{
    const auto& value = object.at(key);
    if constexpr (std::is_same_v<T, std::int64_t>)
        return integer(value);
    else
        return value.template get<T>();
}

template <typename T>
std::optional<T> optional(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if constexpr (std::is_same_v<T, std::int64_t>)
        return integer(*it);
    else
        return it->template get<T>();
}

template <typename T>
void put(nlohmann::json& object, const char* key, const std::optional<T>& value)
{
    if (value)
        object[key] = *value;
}

// Parses and converts outside bytes; none on any failure.
template <typename T>
std::optional<T> decode(std::string_view bytes)
{
    auto parsed = core::Json::parse(bytes);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    try {
        return parsed->template get<T>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Indented, sorted keys. Every value written here is finite text and numbers, so it cannot fail.
inline std::string encode(const nlohmann::json& value)
{
    auto text = core::Json::write(value, core::JsonWriteOptions{.escapeSlash = false, .indented = true});
    return text ? *text + "\n" : std::string("{}\n");
}

} // namespace resolver::EngineJson
