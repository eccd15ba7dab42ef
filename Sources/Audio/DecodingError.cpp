/*
 * Turns fields of a parsed JSON object into typed values, or into an error with a kind and a
 * readable message. The typed readers look their key up through optional(), so a missing key and
 * an explicit null end in the same keyNotFound error; only then do they check the JSON type and
 * convert. fromFloat() and floatArray() work in the other direction and prepare floats for
 * writing. No state is shared, and failures travel back as return values.
 */
#include "Audio/DecodingError.hpp"

#include <charconv>
#include <cmath>

namespace audio {

DecodingError DecodingError::keyNotFound(std::string_view key)
{
    return {Kind::keyNotFound, "No value associated with key \"" + std::string(key) + "\"."};
}

DecodingError DecodingError::wrongType(std::string_view key, std::string_view expected)
{
    return {Kind::typeMismatch,
            "Expected to decode " + std::string(expected) + " for key \"" + std::string(key) + "\"."};
}

namespace JsonFields {

const nlohmann::json* optional(const nlohmann::json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    // Points into the caller's document, so the result is usable only while that document lives
    // and is not changed.
    return &*it;
}

std::expected<void, DecodingError> requireObject(const nlohmann::json& value, std::string_view what)
{
    if (!value.is_object())
        return std::unexpected(
            DecodingError::typeMismatch("Expected to decode " + std::string(what) + " as an object."));
    return {};
}

std::expected<double, DecodingError> number(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* value = optional(object, key);
    if (!value)
        return std::unexpected(DecodingError::keyNotFound(key));
    // Integers pass as well as fractions, so 3 reads as 3.0; a quoted "3" is a type mismatch.
    if (!value->is_number())
        return std::unexpected(DecodingError::wrongType(key, "a number"));
    return value->get<double>();
}

std::expected<bool, DecodingError> boolean(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* value = optional(object, key);
    if (!value)
        return std::unexpected(DecodingError::keyNotFound(key));
    if (!value->is_boolean())
        return std::unexpected(DecodingError::wrongType(key, "a boolean"));
    return value->get<bool>();
}

std::expected<std::string, DecodingError> string(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* value = optional(object, key);
    if (!value)
        return std::unexpected(DecodingError::keyNotFound(key));
    if (!value->is_string())
        return std::unexpected(DecodingError::wrongType(key, "a string"));
    return value->get<std::string>();
}

std::expected<std::vector<float>, DecodingError> floats(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* value = optional(object, key);
    if (!value)
        return std::unexpected(DecodingError::keyNotFound(key));
    if (!value->is_array())
        return std::unexpected(DecodingError::wrongType(key, "an array of numbers"));
    std::vector<float> result;
    result.reserve(value->size());
    for (const auto& element : *value) {
        // One bad element, null included, rejects the whole list. An empty array succeeds with an
        // empty vector.
        if (!element.is_number())
            return std::unexpected(DecodingError::wrongType(key, "an array of numbers"));
        result.push_back(static_cast<float>(element.get<double>()));
    }
    return result;
}

std::expected<const nlohmann::json*, DecodingError> member(const nlohmann::json& object, std::string_view key,
                                                           nlohmann::json::value_t type)
{
    const nlohmann::json* value = optional(object, key);
    if (!value)
        return std::unexpected(DecodingError::keyNotFound(key));
    // Compares the exact JSON type. The message can only say "an array" or "an object", so callers
    // should ask for one of these two.
    if (value->type() != type)
        return std::unexpected(
            DecodingError::wrongType(key, type == nlohmann::json::value_t::array ? "an array" : "an object"));
    return value;
}

double fromFloat(float value)
{
    // Infinity and NaN have no shortest decimal to pass through.
    if (!std::isfinite(value))
        return static_cast<double>(value);
    // The shortest text of a float has at most nine significant digits, as in -1.17549435e-38 with
    // 15 characters, so 32 is enough and the result needs no error check.
    char text[32];
    auto written = std::to_chars(text, text + sizeof text, value);
    double widened = 0;
    std::from_chars(text, written.ptr, widened);
    return widened;
}

nlohmann::json floatArray(const std::vector<float>& values)
{
    // Created explicitly as an array so that an empty vector is written as [] and not as null.
    nlohmann::json array = nlohmann::json::array();
    for (float value : values)
        array.push_back(fromFloat(value));
    return array;
}

} // namespace JsonFields
} // namespace audio
