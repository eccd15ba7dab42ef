// A plain JSON tree for walking outside documents member by member.
//
// Every number is a double (integers are read through intValue(), which only answers inside the
// range where a double holds every integer exactly); objects are unordered maps. Accessors give
// nothing when the value has another case, so a walk never throws:
//
//   auto value = JSONValue::parse(bytes);              // expected<JSONValue, JSONParseError>
//   if (auto* n = value->member("revision"); n && n->intValue()) ...
//
// parse() reads UTF-8 JSON text with the Core reader (depth limited), refuses invalid UTF-8 and
// numbers a double cannot hold (1e400), and keeps the last of repeated member names.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace catalog {

// Why bytes did not become a JSONValue.
struct JSONParseError {
    enum class Kind { invalidUTF8, syntax, tooDeep, notRepresentable, notAJSONValue };
    Kind kind;
    std::string description() const;
    bool operator==(const JSONParseError&) const = default;
};

class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, std::less<>>;

    // Maximum nesting of arrays and objects that parse() accepts.
    static constexpr int maxDepth = 512;

    JSONValue() : value_(nullptr) {} // null
    explicit JSONValue(std::nullptr_t) : value_(nullptr) {}
    explicit JSONValue(bool value) : value_(value) {}
    explicit JSONValue(double value) : value_(value) {}
    explicit JSONValue(std::string value) : value_(std::move(value)) {}
    explicit JSONValue(Array value) : value_(std::move(value)) {}
    explicit JSONValue(Object value) : value_(std::move(value)) {}

    static std::expected<JSONValue, JSONParseError> parse(std::string_view bytes);

    // From / to nlohmann's tree. fromJson fails with notAJSONValue for binary or discarded values
    // and with notRepresentable for non-finite numbers.
    static std::expected<JSONValue, JSONParseError> fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    std::optional<bool> boolValue() const;
    std::optional<double> doubleValue() const;
    // Integral, finite and at most 2^53 in magnitude; otherwise nothing.
    std::optional<std::int64_t> intValue() const;
    const std::string* stringValue() const;
    const Array* arrayValue() const;
    const Object* objectValue() const;
    bool isNull() const { return std::holds_alternative<std::nullptr_t>(value_); }
    bool isObject() const { return std::holds_alternative<Object>(value_); }

    // The member's value when this is an object holding that member; nothing otherwise.
    const JSONValue* member(std::string_view name) const;
    const JSONValue* operator[](std::string_view name) const { return member(name); }

    bool operator==(const JSONValue&) const = default;

private:
    std::variant<bool, double, std::string, Array, Object, std::nullptr_t> value_;
};

} // namespace catalog
