// The error of reading the audio module's JSON records, and the field readers they share.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace audio {

struct DecodingError {
    enum class Kind { typeMismatch, keyNotFound, dataCorrupted };

    Kind kind = Kind::dataCorrupted;
    std::string message;

    const std::string& description() const { return message; }
    bool operator==(const DecodingError&) const = default;

    static DecodingError typeMismatch(std::string message) { return {Kind::typeMismatch, std::move(message)}; }
    static DecodingError keyNotFound(std::string_view key);
    static DecodingError wrongType(std::string_view key, std::string_view expected);
};

namespace JsonFields {

// Each reader fails on a missing (or null) key and on a value of the wrong type.
std::expected<double, DecodingError> number(const nlohmann::json& object, std::string_view key);
std::expected<bool, DecodingError> boolean(const nlohmann::json& object, std::string_view key);
std::expected<std::string, DecodingError> string(const nlohmann::json& object, std::string_view key);
std::expected<std::vector<float>, DecodingError> floats(const nlohmann::json& object, std::string_view key);
std::expected<const nlohmann::json*, DecodingError> member(const nlohmann::json& object, std::string_view key,
                                                           nlohmann::json::value_t type);

// The value present under the key, or null when the key is missing or null.
const nlohmann::json* optional(const nlohmann::json& object, std::string_view key);

std::expected<void, DecodingError> requireObject(const nlohmann::json& value, std::string_view what);

// The shortest decimal that reads back as the same float, widened: 0.1f is written as 0.1.
double fromFloat(float value);
nlohmann::json floatArray(const std::vector<float>& values);

} // namespace JsonFields
} // namespace audio
