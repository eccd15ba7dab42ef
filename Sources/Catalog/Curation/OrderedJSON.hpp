// The maintenance library's JSON value: object members stay in document order and numbers keep the
// text they were written with, so a file read and printed again comes back byte for byte.
//
//   auto json = OrderedJSON::parse(bytes);             // expected<OrderedJSON, OrderedJSON::ParseError>
//   if (!json) report(json.error().description());    // "JSON error at byte 7: expected a key"
//   auto edited = json->setting("revision", OrderedJSON::number("6"));
//   write(edited.pretty(0) + "\n");
//
// Values are immutable; a copy shares its payload (one reference count), and every change returns
// a new value. Keys and strings compare by canonical equivalence (TextOrder). The parser is strict
// (no byte-order mark, no trailing commas, nesting up to maxDepth) and reports the first fault with
// its byte offset; it never returns a partial value.
//
// Pointers returned by the accessors point into the shared payload: they stay valid while this
// value, or a copy of it, lives. Thread-safe: values may be read from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Catalog/JSONValue.hpp"

namespace curation {

class OrderedJSON {
public:
    enum class Kind { boolean, number, string, array, object, null };

    struct Member;

    struct ParseError {
        std::int64_t offset = 0;
        std::string message;
        // "JSON error at byte <offset>: <message>"
        std::string description() const;
        bool operator==(const ParseError&) const = default;
    };

    static constexpr int maxDepth = 64;

    OrderedJSON() = default; // null
    static OrderedJSON null() { return {}; }
    static OrderedJSON boolean(bool value);
    // Printed as given, without any check.
    static OrderedJSON number(std::string text);
    static OrderedJSON string(std::string text);
    static OrderedJSON array(std::vector<OrderedJSON> elements);
    // Members in the given order; code may repeat a key.
    static OrderedJSON object(std::vector<Member> members);

    // Parses the whole input (UTF-8 bytes); offsets count bytes.
    static std::expected<OrderedJSON, ParseError> parse(std::string_view input);

    Kind kind() const { return kind_; }

    // An object's value of the first member whose key equals `key`; nothing otherwise.
    const OrderedJSON* operator[](std::string_view key) const;
    const std::vector<Member>* members() const;
    // An object's keys in member order, repeats included; empty for any other case.
    std::vector<std::string> keys() const;
    const std::vector<OrderedJSON>* elements() const;
    const std::string* stringValue() const;
    std::optional<bool> boolValue() const;
    // A number's text; nothing for any other case.
    const std::string* numberText() const;
    // "-?(0|[1-9][0-9]{0,15})" as an integer (-0 gives 0); nothing for any other text or case.
    std::optional<std::int64_t> intLiteral() const;
    // Numbers beyond the double range become ±infinity, below it ±0; a text that is not a number
    // NaN. Of a repeated key the first member wins.
    catalog::JSONValue jsonValue() const;

    // For an object: the first member with the key gets the value in place, else a member is
    // appended. Any other case comes back unchanged.
    OrderedJSON setting(std::string_view key, OrderedJSON value) const;
    // For an object: without every member of the key. Any other case comes back unchanged.
    OrderedJSON removing(std::string_view key) const;

    // One line, ", " between items and ": " after keys.
    std::string compact() const;
    void writeCompact(std::string& out) const;
    // Two spaces per level; nothing follows the closing bracket, not even a line feed.
    std::string pretty(int level) const;
    // The JSON string literal: only '"', '\\' and controls are escaped ("\u001f" in lower case).
    static std::string quote(std::string_view text);

    bool operator==(const OrderedJSON& other) const;

private:
    class Parser;
    void writePretty(std::string& out, int level) const;
    void writeScalar(std::string& out) const;
    static void writeQuoted(std::string& out, std::string_view text);

    Kind kind_ = Kind::null;
    bool bool_ = false;
    // std::string for number and string, std::vector<OrderedJSON> for array, std::vector<Member>
    // for object.
    std::shared_ptr<const void> payload_;
};

struct OrderedJSON::Member {
    std::string key;
    OrderedJSON value;

    Member(std::string key, OrderedJSON value)
        : key(std::move(key))
        , value(std::move(value))
    {
    }
    bool operator==(const Member& other) const;
};

} // namespace curation
