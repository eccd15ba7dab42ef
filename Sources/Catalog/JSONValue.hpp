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
// numbers a double cannot hold (1e400), and keeps the last of repeated member names. It builds the
// tree in one pass of nlohmann's SAX reader, with no tree of nlohmann's own in between.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

class JSONValue;

// The members of a JSON object: unique names, kept sorted in one block (a tree node per member
// would cost more than the member itself). Read like a const std::map.
class JSONObject {
public:
    using value_type = std::pair<std::string, JSONValue>;
    using const_iterator = std::vector<value_type>::const_iterator;

    JSONObject() = default;
    // Members in any order; of repeated names the last one stays.
    explicit JSONObject(std::vector<value_type> members);
    JSONObject(std::initializer_list<value_type> members);

    const_iterator begin() const;
    const_iterator end() const;
    std::size_t size() const;
    bool empty() const;
    const_iterator find(std::string_view name) const;
    bool contains(std::string_view name) const;

    bool operator==(const JSONObject& other) const;

private:
    std::vector<value_type> members_;
};

class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = JSONObject;

    // Maximum nesting of arrays and objects that parse() accepts.
    static constexpr int maxDepth = 512;

    JSONValue()
        : value_(nullptr)
    {
    } // null
    explicit JSONValue(std::nullptr_t)
        : value_(nullptr)
    {
    }
    explicit JSONValue(bool value)
        : value_(value)
    {
    }
    explicit JSONValue(double value)
        : value_(value)
    {
    }
    explicit JSONValue(std::string value)
        : value_(std::move(value))
    {
    }
    explicit JSONValue(Array value)
        : value_(std::move(value))
    {
    }
    explicit JSONValue(Object value)
        : value_(std::move(value))
    {
    }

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

inline JSONObject::const_iterator JSONObject::begin() const
{
    return members_.begin();
}
inline JSONObject::const_iterator JSONObject::end() const
{
    return members_.end();
}
inline std::size_t JSONObject::size() const
{
    return members_.size();
}
inline bool JSONObject::empty() const
{
    return members_.empty();
}
inline bool JSONObject::contains(std::string_view name) const
{
    return find(name) != end();
}
inline bool JSONObject::operator==(const JSONObject& other) const
{
    return members_ == other.members_;
}

} // namespace catalog
