#include "Catalog/JSONValue.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Core/Json.hpp"
#include "Core/Utf8.hpp"

namespace catalog {

std::string JSONParseError::description() const
{
    switch (kind) {
    case Kind::invalidUTF8: return "JSON text is not valid UTF-8";
    case Kind::syntax: return "JSON syntax error";
    case Kind::tooDeep: return "JSON nesting is too deep";
    case Kind::notRepresentable: return "JSON number out of range";
    case Kind::notAJSONValue: return "not a JSON value";
    }
    return "not a JSON value";
}

std::expected<JSONValue, JSONParseError> JSONValue::parse(std::string_view bytes)
{
    if (!core::Utf8::isValid(bytes))
        return std::unexpected(JSONParseError{JSONParseError::Kind::invalidUTF8});
    // A raw NUL never stands in JSON text, and the reader would take it as the end of input.
    if (bytes.find('\0') != std::string_view::npos)
        return std::unexpected(JSONParseError{JSONParseError::Kind::syntax});
    auto json = core::Json::parse(bytes, maxDepth);
    if (!json) {
        switch (json.error()) {
        case core::JsonError::tooDeep: return std::unexpected(JSONParseError{JSONParseError::Kind::tooDeep});
        case core::JsonError::invalidUTF8: return std::unexpected(JSONParseError{JSONParseError::Kind::invalidUTF8});
        default: return std::unexpected(JSONParseError{JSONParseError::Kind::syntax});
        }
    }
    return fromJson(*json);
}

namespace {

using Kind = JSONParseError::Kind;

// Fills `out` in place (no expected<JSONValue> per level: cheaper, and GCC 12 warns spuriously
// about moved variants inside expected).
std::optional<Kind> convert(const nlohmann::json& json, JSONValue& out)
{
    using Type = nlohmann::json::value_t;
    switch (json.type()) {
    case Type::null: out = JSONValue(); return std::nullopt;
    case Type::boolean: out = JSONValue(json.get<bool>()); return std::nullopt;
    case Type::number_integer: out = JSONValue(static_cast<double>(json.get<std::int64_t>())); return std::nullopt;
    case Type::number_unsigned: out = JSONValue(static_cast<double>(json.get<std::uint64_t>())); return std::nullopt;
    case Type::number_float: {
        // The reader turns 1e400 into infinity; no double holds it, so the text is refused.
        const double d = json.get<double>();
        if (!std::isfinite(d))
            return Kind::notRepresentable;
        out = JSONValue(d);
        return std::nullopt;
    }
    case Type::string: out = JSONValue(json.get<std::string>()); return std::nullopt;
    case Type::array: {
        JSONValue::Array array(json.size());
        std::size_t i = 0;
        for (const auto& element : json)
            if (auto error = convert(element, array[i++]))
                return error;
        out = JSONValue(std::move(array));
        return std::nullopt;
    }
    case Type::object: {
        JSONValue::Object object;
        for (const auto& [name, element] : json.items()) {
            auto it = object.emplace_hint(object.end(), name, JSONValue());
            if (auto error = convert(element, it->second))
                return error;
        }
        out = JSONValue(std::move(object));
        return std::nullopt;
    }
    case Type::binary:
    case Type::discarded:
        break;
    }
    return Kind::notAJSONValue;
}

} // namespace

std::expected<JSONValue, JSONParseError> JSONValue::fromJson(const nlohmann::json& json)
{
    JSONValue value;
    if (auto error = convert(json, value))
        return std::unexpected(JSONParseError{*error});
    return value;
}

nlohmann::json JSONValue::toJson() const
{
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, Array>) {
                nlohmann::json array = nlohmann::json::array();
                for (const auto& element : v)
                    array.push_back(element.toJson());
                return array;
            } else if constexpr (std::is_same_v<T, Object>) {
                nlohmann::json object = nlohmann::json::object();
                for (const auto& [name, element] : v)
                    object[name] = element.toJson();
                return object;
            } else {
                return nlohmann::json(v);
            }
        },
        value_);
}

std::optional<bool> JSONValue::boolValue() const
{
    if (const auto* b = std::get_if<bool>(&value_))
        return *b;
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const
{
    if (const auto* d = std::get_if<double>(&value_))
        return *d;
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intValue() const
{
    const auto* d = std::get_if<double>(&value_);
    if (!d || !std::isfinite(*d) || std::trunc(*d) != *d)
        return std::nullopt;
    constexpr double limit = 9007199254740992.0; // 2^53
    if (std::fabs(*d) > limit)
        return std::nullopt;
    return static_cast<std::int64_t>(*d);
}

const std::string* JSONValue::stringValue() const { return std::get_if<std::string>(&value_); }
const JSONValue::Array* JSONValue::arrayValue() const { return std::get_if<Array>(&value_); }
const JSONValue::Object* JSONValue::objectValue() const { return std::get_if<Object>(&value_); }

const JSONValue* JSONValue::member(std::string_view name) const
{
    const auto* object = std::get_if<Object>(&value_);
    if (!object)
        return nullptr;
    auto it = object->find(name);
    return it == object->end() ? nullptr : &it->second;
}

} // namespace catalog
